#include "Graphics.h"

#include <algorithm>
#include <array>
#include <bit>
#include <string>
#include <vector>

// BMP reading and writing for TBitmap: OS/2 and Windows headers, 1 to 32 bits per pixel, RLE4, RLE8 and bit-field
// pixels, bottom-up and top-down rows. Every size is checked against the bytes the stream really holds before
// anything is allocated.

namespace {

constexpr int64_t kFileHeaderSize = 14;

// Header sizes: OS/2 1.x core; OS/2 2.x short and full; Windows info and its V2, V3, V4 and V5 successors.
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kOs2ShortHeaderSize = 16;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kV2HeaderSize = 52;
constexpr uint32_t kV3HeaderSize = 56;
constexpr uint32_t kOs2HeaderSize = 64;
constexpr uint32_t kV4HeaderSize = 108;
constexpr uint32_t kV5HeaderSize = 124;

// Compression codes of the Windows headers.
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_RLE8 = 1;
constexpr uint32_t BI_RLE4 = 2;
constexpr uint32_t BI_BITFIELDS = 3;
constexpr uint32_t BI_ALPHABITFIELDS = 6;

// No scanner reaches this density (about 25,400 dpi); a larger value marks a damaged header.
constexpr int64_t kMaxPixelsPerMeter = 1'000'000;
// A run-length picture may describe far more pixels than it has bytes (whole rows can be skipped), but not
// without bound: beyond this floor it gets at most this many pixels per byte of data.
constexpr int64_t kRleFreePixels = int64_t(1) << 22;
constexpr int64_t kRlePixelsPerByte = 1024;

[[noreturn]] void Fail(const std::string& why)
{
    throw EInvalidGraphic("Bitmap image is not valid: " + why);
}

uint16_t Get16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t Get32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// One colour channel of a bit-field pixel: a contiguous run of bits, widened to 8 bits as v * 255 / max.
struct TBitField {
    uint32_t Mask = 0;
    int Shift = 0;
    uint32_t Max = 0;

    static TBitField From(uint32_t mask)
    {
        TBitField f;
        if (mask == 0)
            return f;
        f.Mask = mask;
        f.Shift = std::countr_zero(mask);
        f.Max = mask >> f.Shift;
        if ((f.Max & (f.Max + 1)) != 0)
            Fail("bit mask is not contiguous");
        return f;
    }
    uint8_t Extract(uint32_t pixel) const
    {
        if (Max == 0)
            return 0;
        return uint8_t(uint64_t((pixel & Mask) >> Shift) * 255 / Max);
    }
};

// The reading context: the headers in file order, then the pixels into the bitmap.
class TBmpReader {
public:
    TBmpReader(TBitmap& bitmap, TStream& stream)
        : FBitmap(bitmap)
        , FStream(stream)
    {
    }

    void Read()
    {
        ReadHeaders();
        if (Rle())
            DecodeRle();
        else
            DecodeRows();
    }

    // Everything before the pixels, with every check the pixels' reading relies on.
    void ReadHeaders()
    {
        ReadFileHeader();
        ReadInfoHeader();
        CheckHeader();
        ReadBitMasks();
        ReadColorTable();
        ChooseFormat();
    }

    TPoint Size() const { return TPoint { int(FWidth), int(FHeight) }; }

    bool Touched() const { return FTouched; }

private:
    // Bytes of the stream from the start of the file; positions below are relative to FBase.
    int64_t Available() const { return FAvailable; }
    bool Rle() const { return FCompression == BI_RLE8 || FCompression == BI_RLE4; }
    bool Indexed() const { return FBits <= 8; }

    void ReadAt(int64_t offset, void* buffer, int64_t count)
    {
        if (offset < 0 || count < 0 || offset > FAvailable || count > FAvailable - offset)
            Fail("the file is truncated");
        FStream.Seek(FBase + offset, soBeginning);
        FStream.ReadBuffer(buffer, count);
    }

    void ReadFileHeader()
    {
        FBase = FStream.Position();
        FAvailable = std::max<int64_t>(0, FStream.Size() - FBase);
        uint8_t h[kFileHeaderSize + 4];
        if (FAvailable < int64_t(sizeof h))
            Fail("the file is truncated");
        ReadAt(0, h, sizeof h);
        if (h[0] != 'B' || h[1] != 'M')
            Fail("no bitmap signature");
        uint32_t fileSize = Get32(h + 2);
        FOffBits = Get32(h + 10);
        FHeaderSize = Get32(h + 14);
        if (fileSize > FAvailable)
            Fail("the file is shorter than its header says");
    }

    void ReadInfoHeader()
    {
        switch (FHeaderSize) {
        case kCoreHeaderSize:
        case kOs2ShortHeaderSize:
        case kInfoHeaderSize:
        case kV2HeaderSize:
        case kV3HeaderSize:
        case kOs2HeaderSize:
        case kV4HeaderSize:
        case kV5HeaderSize:
            break;
        default:
            Fail("header size " + std::to_string(FHeaderSize) + " is not supported");
        }
        std::array<uint8_t, kV5HeaderSize> h {};
        ReadAt(kFileHeaderSize, h.data(), FHeaderSize);
        FTableStart = kFileHeaderSize + FHeaderSize;
        int64_t height;
        int planes;
        if (FHeaderSize == kCoreHeaderSize) {
            FWidth = Get16(&h[4]);
            height = Get16(&h[6]);
            planes = Get16(&h[8]);
            FBits = Get16(&h[10]);
            FEntrySize = 3;
        } else {
            FWidth = int32_t(Get32(&h[4]));
            height = int32_t(Get32(&h[8]));
            planes = Get16(&h[12]);
            FBits = Get16(&h[14]);
            // Fields past the end of a short header read as zero.
            FCompression = Get32(&h[16]);
            FImageSize = Get32(&h[20]);
            FPixelsPerMeterX = int32_t(Get32(&h[24]));
            FPixelsPerMeterY = int32_t(Get32(&h[28]));
            FColorsUsed = Get32(&h[32]);
            // V2 adds the colour masks to the info header and V3 the alpha mask; OS/2 2.x has other fields there.
            if (FHeaderSize >= kV2HeaderSize && FHeaderSize != kOs2HeaderSize)
                for (int i = 0; i < 4; ++i)
                    FMasks[i] = Get32(&h[40 + 4 * i]);
            FEntrySize = 4;
        }
        FTopDown = height < 0;
        FHeight = FTopDown ? -height : height;
        if (planes != 1)
            Fail("plane count " + std::to_string(planes) + " is not 1");
    }

    void CheckHeader()
    {
        if (FWidth <= 0 || FHeight <= 0)
            Fail("width and height must be positive");
        if (FWidth * FHeight > kMaxBitmapPixels)
            Fail("the picture is too large");
        if (FPixelsPerMeterX < 0 || FPixelsPerMeterX > kMaxPixelsPerMeter || FPixelsPerMeterY < 0
            || FPixelsPerMeterY > kMaxPixelsPerMeter)
            Fail("the resolution is out of range");
        // OS/2 2.x numbers its Huffman and RLE24 schemes where Windows has bit fields and JPEG.
        bool os2 = FHeaderSize == kOs2HeaderSize || FHeaderSize == kOs2ShortHeaderSize;
        bool supported = false;
        switch (FCompression) {
        case BI_RGB:
            supported = FBits == 1 || FBits == 4 || FBits == 8 || FBits == 16 || FBits == 24 || FBits == 32;
            break;
        case BI_RLE8:
            supported = FBits == 8;
            break;
        case BI_RLE4:
            supported = FBits == 4;
            break;
        case BI_BITFIELDS:
        case BI_ALPHABITFIELDS:
            supported = !os2 && (FBits == 16 || FBits == 32);
            break;
        }
        if (!supported)
            Fail("compression " + std::to_string(FCompression) + " with " + std::to_string(FBits)
                + " bits per pixel is not supported");
        if (Rle() && FTopDown)
            Fail("run-length pictures cannot be stored top-down");
    }

    void ReadBitMasks()
    {
        if (FCompression != BI_BITFIELDS && FCompression != BI_ALPHABITFIELDS)
            return;
        if (FHeaderSize == kInfoHeaderSize) {
            // The masks follow a plain info header: three, or four with alpha.
            int count = FCompression == BI_ALPHABITFIELDS ? 4 : 3;
            uint8_t m[16];
            ReadAt(FTableStart, m, 4 * count);
            for (int i = 0; i < count; ++i)
                FMasks[i] = Get32(m + 4 * i);
            FTableStart += 4 * count;
        }
        uint32_t limit = FBits == 16 ? 0xFFFFu : 0xFFFFFFFFu;
        uint32_t seen = 0;
        for (uint32_t mask : FMasks) {
            if ((mask & ~limit) != 0 || (mask & seen) != 0)
                Fail("bit masks overlap or exceed the pixel");
            seen |= mask;
        }
        if ((FMasks[0] | FMasks[1] | FMasks[2]) == 0)
            Fail("no colour bit masks");
        for (int i = 0; i < 4; ++i)
            FFields[i] = TBitField::From(FMasks[i]);
    }

    void ReadColorTable()
    {
        // A count the header states must fit in the file; an implied full table may be cut short by the writer,
        // and then the pixel data offset marks where it ends.
        int64_t declared = FColorsUsed;
        if (declared > (Available() - FTableStart) / FEntrySize)
            Fail("the colour table is larger than the file");
        if (declared == 0 && Indexed())
            declared = int64_t(1) << FBits;
        if (FOffBits < FTableStart)
            Fail("the pixel data starts inside the headers");
        int64_t count = std::min<int64_t>(declared, (FOffBits - FTableStart) / FEntrySize);
        if (Indexed())
            FIndexLimit = std::min<int64_t>(count, int64_t(1) << FBits);
        count = std::min<int64_t>(count, 256);
        std::vector<uint8_t> raw(static_cast<size_t>(count * FEntrySize));
        ReadAt(FTableStart, raw.data(), int64_t(raw.size()));
        FPalette.resize(size_t(count));
        for (size_t i = 0; i < FPalette.size(); ++i) {
            const uint8_t* e = raw.data() + i * FEntrySize;
            FPalette[i] = TRGBQuad { e[0], e[1], e[2], 0 };
        }
    }

    void ChooseFormat()
    {
        FRawCopy = true;
        switch (FBits) {
        case 1:
            FFormat = pf1bit;
            break;
        case 4:
            FFormat = pf4bit;
            break;
        case 8:
            FFormat = pf8bit;
            break;
        case 24:
            FFormat = pf24bit;
            break;
        case 16:
            if (FCompression == BI_RGB || MasksAre(0x7C00, 0x03E0, 0x001F))
                FFormat = pf15bit;
            else if (MasksAre(0xF800, 0x07E0, 0x001F))
                FFormat = pf16bit;
            else
                FRawCopy = false;
            break;
        default: // 32
            if (FCompression == BI_RGB || MasksAre(0xFF0000, 0xFF00, 0xFF, true))
                FFormat = pf32bit;
            else
                FRawCopy = false;
            break;
        }
        if (!FRawCopy)
            FFormat = FMasks[3] != 0 ? pf32bit : pf24bit;
    }

    // True for these colour masks with no alpha (or, where allowed, alpha in the spare top byte).
    bool MasksAre(uint32_t r, uint32_t g, uint32_t b, bool alphaInTopByte = false) const
    {
        return FMasks[0] == r && FMasks[1] == g && FMasks[2] == b
            && (FMasks[3] == 0 || (alphaInTopByte && FMasks[3] == 0xFF000000u));
    }

    // The bitmap takes its new shape only once the headers passed every check. Rows that the caller writes
    // whole need not be cleared first.
    void PrepareBitmap(bool everyRowWritten)
    {
        FTouched = true;
        FBitmap.FreeImage();
        FBitmap.SetPaletteEntries(FPalette);
        FBitmap.SetPixelFormat(FFormat);
        if (everyRowWritten)
            FBitmap.SetSizeUninitialised(int(FWidth), int(FHeight));
        else
            FBitmap.SetSize(int(FWidth), int(FHeight));
    }

    // The bytes from the pixel data offset to the end of the file, which must hold the image size the header states.
    int64_t PixelDataBytes() const
    {
        int64_t dataBytes = Available() - std::min<int64_t>(FOffBits, Available());
        if (FImageSize > dataBytes)
            Fail("the pixel data is shorter than its header says");
        return dataBytes;
    }

    uint8_t* RowFromBottom(int64_t y) { return FBitmap.ScanLine(int(FHeight - 1 - y)); }

    void DecodeRows()
    {
        int64_t fileRowBytes = BytesPerScanline(FWidth, FBits);
        int64_t dataBytes = PixelDataBytes();
        if (fileRowBytes * FHeight > dataBytes)
            Fail("the pixel data is truncated");
        PrepareBitmap(true);
        FStream.Seek(FBase + FOffBits, soBeginning);
        std::vector<uint8_t> fileRow;
        if (!FRawCopy)
            fileRow.resize(size_t(fileRowBytes));
        for (int64_t i = 0; i < FHeight; ++i) {
            uint8_t* row = FTopDown ? FBitmap.ScanLine(int(i)) : RowFromBottom(i);
            if (FRawCopy) {
                // File rows and bitmap rows share the 4-byte padding, so they copy as they stand.
                FStream.ReadBuffer(row, fileRowBytes);
                CheckIndexes(row);
            } else {
                FStream.ReadBuffer(fileRow.data(), fileRowBytes);
                ExpandBitFields(fileRow.data(), row);
            }
        }
    }

    void ExpandBitFields(const uint8_t* src, uint8_t* dst) const
    {
        int step = FFormat == pf32bit ? 4 : 3;
        for (int64_t x = 0; x < FWidth; ++x, dst += step) {
            uint32_t v = FBits == 16 ? Get16(src + 2 * x) : Get32(src + 4 * x);
            dst[0] = FFields[2].Extract(v);
            dst[1] = FFields[1].Extract(v);
            dst[2] = FFields[0].Extract(v);
            if (step == 4)
                dst[3] = FFields[3].Extract(v);
        }
    }

    // A colour table shorter than the depth allows leaves indexes that name no colour.
    void CheckIndexes(const uint8_t* row) const
    {
        if (!Indexed() || FIndexLimit >= (int64_t(1) << FBits))
            return;
        for (int64_t x = 0; x < FWidth; ++x) {
            int index;
            if (FBits == 8)
                index = row[x];
            else if (FBits == 4)
                index = (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
            else
                index = (row[x >> 3] >> (7 - (x & 7))) & 1;
            if (index >= FIndexLimit)
                Fail(
                    "a pixel uses colour " + std::to_string(index) + " of a table with " + std::to_string(FIndexLimit));
        }
    }

    void DecodeRle()
    {
        int64_t dataBytes = PixelDataBytes();
        int64_t size = FImageSize != 0 ? FImageSize : dataBytes;
        if (FWidth * FHeight > std::max(kRleFreePixels, size * kRlePixelsPerByte))
            Fail("the run-length data is too short for the picture size");
        std::vector<uint8_t> data(static_cast<size_t>(size));
        ReadAt(FOffBits, data.data(), size);
        PrepareBitmap(false);

        const bool rle4 = FCompression == BI_RLE4;
        size_t pos = 0;
        int64_t x = 0, y = 0;
        auto need = [&](size_t n) {
            if (data.size() - pos < n)
                Fail("the run-length data is truncated");
        };
        auto put = [&](uint8_t* row, int value) {
            if (value >= FIndexLimit)
                Fail(
                    "a pixel uses colour " + std::to_string(value) + " of a table with " + std::to_string(FIndexLimit));
            if (!rle4) {
                row[x] = uint8_t(value);
            } else {
                uint8_t& b = row[x >> 1];
                b = (x & 1) ? uint8_t((b & 0xF0) | value) : uint8_t((b & 0x0F) | (value << 4));
            }
            ++x;
        };
        // The row a run of count pixels is drawn into, once it is known to fit.
        auto runRow = [&](int64_t count) {
            if (y >= FHeight || count > FWidth - x)
                Fail("a run goes past the end of a row");
            return RowFromBottom(y);
        };
        for (;;) {
            if (pos == data.size()) {
                // Some writers end after the last row without the end-of-picture code.
                if (y >= FHeight)
                    return;
                Fail("the run-length data is truncated");
            }
            need(2);
            int count = data[pos], value = data[pos + 1];
            pos += 2;
            if (count > 0) {
                uint8_t* row = runRow(count);
                for (int i = 0; i < count; ++i)
                    put(row, rle4 ? ((i & 1) ? value & 0x0F : value >> 4) : value);
                continue;
            }
            switch (value) {
            case 0: // end of row
                x = 0;
                ++y;
                break;
            case 1: // end of picture
                return;
            case 2: { // move right and up, leaving the pixels between unwritten
                need(2);
                int64_t dx = data[pos], dy = data[pos + 1];
                pos += 2;
                x += dx;
                y += dy;
                if (x > FWidth || y > FHeight)
                    Fail("a move goes outside the picture");
                break;
            }
            default: { // literal pixels, padded to a 16-bit boundary
                int n = value;
                size_t bytes = rle4 ? size_t(n + 1) / 2 : size_t(n);
                size_t padded = (bytes + 1) & ~size_t(1);
                need(padded);
                uint8_t* row = runRow(n);
                for (int i = 0; i < n; ++i) {
                    uint8_t b = data[pos + (rle4 ? size_t(i / 2) : size_t(i))];
                    put(row, rle4 ? ((i & 1) ? b & 0x0F : b >> 4) : b);
                }
                pos += padded;
                break;
            }
            }
        }
    }

    TBitmap& FBitmap;
    TStream& FStream;
    int64_t FBase = 0;
    int64_t FAvailable = 0;
    int64_t FOffBits = 0;
    uint32_t FHeaderSize = 0;
    int64_t FTableStart = 0;
    int FEntrySize = 4;
    int64_t FWidth = 0;
    int64_t FHeight = 0;
    bool FTopDown = false;
    int FBits = 0;
    uint32_t FCompression = BI_RGB;
    int64_t FImageSize = 0;
    int64_t FPixelsPerMeterX = 0;
    int64_t FPixelsPerMeterY = 0;
    int64_t FColorsUsed = 0;
    std::array<uint32_t, 4> FMasks {}; // red, green, blue, alpha
    std::array<TBitField, 4> FFields {};
    std::vector<TRGBQuad> FPalette;
    int64_t FIndexLimit = 0;
    TPixelFormat FFormat = pf24bit;
    bool FRawCopy = true;
    bool FTouched = false; // the bitmap has been reshaped
};

} // namespace

void ReadBmpStream(TBitmap& bitmap, TStream& stream)
{
    TBmpReader reader(bitmap, stream);
    try {
        reader.Read();
    } catch (...) {
        // A picture that failed half-way is not left half-drawn; one refused by its headers stays as it was.
        if (reader.Touched())
            bitmap.FreeImage();
        throw;
    }
}

TPoint ReadBmpSize(TStream& stream)
{
    TBitmap unused;
    TBmpReader reader(unused, stream);
    reader.ReadHeaders();
    return reader.Size();
}

namespace {

// The info header of a bitmap as a DIB, with its bit-field masks and its colour table: the part of a BMP file after
// the file header, and what the DIB export delivers before the rows.
std::vector<uint8_t> DibHeader(const TBitmap& bitmap)
{
    TPixelFormat format = bitmap.PixelFormat() == pfDevice ? pf24bit : bitmap.PixelFormat();
    const int bits = PixelFormatBits(format);
    // The full table the depth allows, with the entries the palette lacks written black as they read.
    const int tableEntries = bits <= 8 ? 1 << bits : 0;
    const int64_t imageSize = bitmap.RowBytes() * bitmap.Height();
    std::vector<uint8_t> h;
    Put32(h, kInfoHeaderSize);
    Put32(h, uint32_t(bitmap.Width()));
    Put32(h, uint32_t(bitmap.Height()));
    Put16(h, 1);
    Put16(h, uint32_t(bits));
    Put32(h, format == pf16bit ? BI_BITFIELDS : BI_RGB);
    Put32(h, uint32_t(imageSize));
    Put32(h, 0); // pixels per metre: unknown
    Put32(h, 0);
    Put32(h, uint32_t(tableEntries));
    Put32(h, 0);
    if (format == pf16bit) {
        Put32(h, 0xF800);
        Put32(h, 0x07E0);
        Put32(h, 0x001F);
    }
    const auto& palette = bitmap.PaletteEntries();
    for (int i = 0; i < tableEntries; ++i) {
        TRGBQuad q = size_t(i) < palette.size() ? palette[size_t(i)] : TRGBQuad {};
        h.insert(h.end(), { q.Blue, q.Green, q.Red, 0 });
    }
    return h;
}

} // namespace

bool GetDIBSizes(const TBitmap& bitmap, uint32_t& infoHeaderSize, uint32_t& imageSize)
{
    if (bitmap.Empty())
        return false;
    infoHeaderSize = uint32_t(DibHeader(bitmap).size());
    imageSize = uint32_t(bitmap.RowBytes() * bitmap.Height());
    return true;
}

bool GetDIB(const TBitmap& bitmap, void* info, void* bits)
{
    if (bitmap.Empty())
        return false;
    const std::vector<uint8_t> h = DibHeader(bitmap);
    std::copy(h.begin(), h.end(), static_cast<uint8_t*>(info));
    const int64_t rowBytes = bitmap.RowBytes();
    auto* out = static_cast<uint8_t*>(bits);
    for (int y = bitmap.Height() - 1; y >= 0; --y, out += rowBytes)
        std::copy(bitmap.ScanLine(y), bitmap.ScanLine(y) + rowBytes, out);
    return true;
}

void WriteBmpStream(const TBitmap& bitmap, TStream& stream)
{
    if (bitmap.Empty())
        throw EInvalidGraphic("Cannot save an empty bitmap");
    const std::vector<uint8_t> dib = DibHeader(bitmap);
    const int64_t rowBytes = bitmap.RowBytes();
    const int64_t offBits = kFileHeaderSize + int64_t(dib.size());
    const int64_t imageSize = rowBytes * bitmap.Height();

    std::vector<uint8_t> h;
    h.reserve(size_t(offBits));
    h.push_back('B');
    h.push_back('M');
    Put32(h, uint32_t(offBits + imageSize));
    Put32(h, 0);
    Put32(h, uint32_t(offBits));
    h.insert(h.end(), dib.begin(), dib.end());
    stream.WriteBuffer(h.data(), int64_t(h.size()));
    for (int y = bitmap.Height() - 1; y >= 0; --y)
        stream.WriteBuffer(bitmap.ScanLine(y), rowBytes);
}
