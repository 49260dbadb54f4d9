/*
 * Low-level stream and bitmap helpers for the GIF codec: raising codec errors, checked and
 * unchecked byte reads, sub-block strings of at most 255 bytes each, scanline sizes, and DIB
 * access. TDIBWriter builds a bottom-up device-independent bitmap in memory on the first ScanLine
 * call, with an 8-bit colour table or 24-bit rows, and copies it into the target bitmap when it is
 * destroyed.
 */
#include "GifCodec.h"

#include <algorithm>
#include <cstring>

void RaiseGifError(const std::string& message)
{
    throw GIFException(message);
}

void ReadCheck(TStream& stream, void* buffer, int64_t size)
{
    // A size of zero or less reads nothing and never raises.
    if (size > 0 && stream.Read(buffer, size) != size)
        RaiseGifError("Premature end of data");
}

uint8_t ReadByte(TStream& stream)
{
    uint8_t value = 0;
    // At the end of the stream this returns 0, the same as a stored zero byte.
    if (stream.Read(&value, 1) != 1)
        return 0;
    return value;
}

void WriteByte(TStream& stream, uint8_t value)
{
    stream.WriteBuffer(&value, 1);
}

void WriteStrings(TStream& stream, const std::vector<std::string>& lines)
{
    for (const std::string& line : lines) {
        size_t at = 0;
        while (at < line.size()) {
            // Each line is cut into blocks of at most 255 bytes: a 600-byte line gives blocks of
            // 255, 255 and 90. An empty line writes nothing.
            size_t size = std::min<size_t>(255, line.size() - at);
            WriteByte(stream, uint8_t(size));
            stream.WriteBuffer(line.data() + at, int64_t(size));
            at += size;
        }
    }
    // One zero byte ends the whole sequence of blocks, not each line.
    WriteByte(stream, 0);
}

void ReadStrings(TStream& stream, std::vector<std::string>& lines)
{
    lines.clear();
    uint8_t size = 0;
    char block[255];
    // Each block becomes its own entry, cut at its first zero byte; reading stops at a zero size
    // or the end of the stream.
    while (stream.Read(&size, 1) == 1 && size != 0) {
        ReadCheck(stream, block, size);
        lines.emplace_back(block, strnlen(block, size));
    }
}

int64_t BytesPerScanline(int64_t pixels, int bitsPerPixel, int alignment)
{
    // Rounds the bit count up to the alignment, which must be a power of two, then converts to
    // bytes: 10 pixels at 24 bits aligned to 32 give 240, rounded to 256 bits, so 32 bytes.
    return ((pixels * bitsPerPixel + alignment - 1) & ~int64_t(alignment - 1)) / 8;
}

int ColorsToBits(int count)
{
    if (count <= 0)
        return 0;
    if (count <= 2)
        return 1;
    int bits = 2;
    // Smallest bit count whose power of two holds count: 3 gives 2, 5 gives 3, 256 gives 8.
    while ((1 << bits) < count)
        ++bits;
    return bits;
}

TPixelFormat GetPixelFormat(const TBitmap& bitmap)
{
    return bitmap.PixelFormat();
}

void SetPixelFormat(TBitmap& bitmap, TPixelFormat format)
{
    bitmap.SetPixelFormat(format);
}

// ---- DIB access ----

TDIBReader::TDIBReader(TBitmap& bitmap, TPixelFormat format)
    : TDIB(bitmap, format)
{
    Bitmap.SetPixelFormat(format);
}

uint8_t* TDIBReader::ScanLine(int row)
{
    return Bitmap.ScanLine(row);
}

TDIBWriter::TDIBWriter(TBitmap& bitmap, TPixelFormat format, int width, int height, HPALETTE palette)
    : TDIB(bitmap, format)
    , FPalette(std::move(palette))
    , FHeight(height)
    , FWidth(width)
{
    // Only 8-bit and 24-bit DIBs can be built.
    if (format != pf8bit && format != pf24bit)
        RaiseGifError("Unsupported PixelFormat");
    if (width <= 0 || height <= 0)
        RaiseGifError("Invalid image dimensions");
}

TDIBWriter::~TDIBWriter()
{
    // Nothing is copied when ScanLine was never called, because no DIB was made.
    if (FBits.empty())
        return;
    try {
        // The same result as loading BitmapFile(): size, format, colour table and the rows, bottom-up.
        int bits = PixelFormat == pf8bit ? 8 : 24;
        Bitmap.SetPixelFormat(PixelFormat);
        if (bits == 8) {
            std::vector<TRGBQuad> entries(256);
            for (size_t i = 0; i < 256; ++i)
                entries[i] = TRGBQuad { FInfoHeader[40 + 4 * i], FInfoHeader[41 + 4 * i], FInfoHeader[42 + 4 * i], 0 };
            Bitmap.SetPaletteEntries(std::move(entries));
        }
        Bitmap.SetSize(FWidth, FHeight);
        // Copies no more than either row length, and turns the bottom-up rows back to top-down.
        int64_t rowBytes = std::min<int64_t>(FRowBytes, Bitmap.RowBytes());
        for (int y = 0; y < FHeight; ++y)
            std::memcpy(Bitmap.ScanLine(y), FBits.data() + FRowBytes * (FHeight - 1 - y), size_t(rowBytes));
    } catch (...) {
        // A destructor must not throw; the bitmap keeps what it had.
    }
}

static void Put16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

static void Put32(uint8_t* p, uint32_t v)
{
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

void TDIBWriter::CreateDIB()
{
    int bits = PixelFormat == pf8bit ? 8 : 24;
    // 8-bit DIBs carry a 40-byte header and a 256-entry colour table of 4 bytes each; 24-bit ones
    // carry only the header.
    FInfoSize = bits == 8 ? 1064 : 40;
    FInfoHeader.assign(FInfoSize, 0);
    uint8_t* h = FInfoHeader.data();
    size_t entries = FPalette ? std::min<size_t>(256, FPalette->Entries.size()) : 0;
    Put32(h, 40);
    Put32(h + 4, uint32_t(FWidth));
    // A positive height in this header marks the rows as stored bottom-up.
    Put32(h + 8, uint32_t(FHeight));
    Put16(h + 12, 1);
    Put16(h + 14, uint16_t(bits));
    if (bits == 8) {
        // The table always holds 256 entries; the next field records how many come from the
        // palette, the rest stay black.
        Put32(h + 32, 256);
        Put32(h + 36, uint32_t(entries));
        for (size_t i = 0; i < entries; ++i) {
            const TRGBQuad& q = FPalette->Entries[i];
            h[40 + 4 * i] = q.Blue;
            h[41 + 4 * i] = q.Green;
            h[42 + 4 * i] = q.Red;
        }
    }
    FRowBytes = BytesPerScanline(FWidth, bits, 32);
    int64_t size = FRowBytes * FHeight;
    // Refused before allocating when larger than four bytes per allowed pixel.
    if (size > kGifMaxPixels * 4)
        throw EOutOfMemory("Failed to allocate memory for GIF DIB");
    FBitsSize = uint32_t(size);
    try {
        FBits.assign(size_t(size), 0);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory("Failed to allocate memory for GIF DIB");
    }
}

uint8_t* TDIBWriter::ScanLine(int row)
{
    // The DIB is made lazily, on the first row asked for.
    if (FBits.empty())
        CreateDIB();
    if (FBits.empty())
        RaiseGifError("Image has no DIB");
    if (row < 0 || row >= FHeight)
        throw EInvalidGraphicOperation(SScanLine);
    // Rows are stored bottom-up.
    return FBits.data() + FRowBytes * (FHeight - 1 - row);
}

std::vector<uint8_t> TDIBWriter::BitmapFile() const
{
    std::vector<uint8_t> file(14 + FInfoHeader.size() + FBits.size());
    Put16(file.data(), 0x4D42);
    Put32(file.data() + 2, uint32_t(file.size()));
    // The 14-byte file header holds the bitmap file signature, the total size and the offset of
    // the pixel bits.
    Put32(file.data() + 10, 14 + FInfoSize);
    std::copy(FInfoHeader.begin(), FInfoHeader.end(), file.begin() + 14);
    std::copy(FBits.begin(), FBits.end(), file.begin() + 14 + std::ptrdiff_t(FInfoHeader.size()));
    return file;
}
