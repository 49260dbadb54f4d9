#include "TiffWriter.h"

#include "RasterBytes.h"

#include <array>
#include <cstring>
#include <vector>

namespace {

// TIFF field types: ASCII text, 16-bit SHORT, 32-bit LONG and RATIONAL, which is two LONGs.
enum : uint16_t { ttAscii = 2, ttShort = 3, ttLong = 4, ttRational = 5 };

constexpr uint32_t HeaderSize = 8;
constexpr uint32_t ResolutionNumerator = 877;
constexpr uint32_t ResolutionDenominator = 10;
// An ASCII value ends with its NUL, which the count includes.
constexpr char Software[] = "Brenvatica";
constexpr uint32_t SoftwareLength = sizeof(Software);
// Byte offsets into the export's info block, read little-endian; its colour table follows the
// 40-byte header.
constexpr uint32_t InfoWidth = 4, InfoHeight = 8, InfoBitCount = 14, InfoImageSize = 20;

// One 12-byte directory entry; Value holds the value itself when it fits in four bytes, otherwise
// the offset where it was written.
struct TEntry {
    uint16_t Tag;
    uint16_t Type;
    uint32_t Count;
    uint32_t Value;
};

class TTiffOut {
public:
    explicit TTiffOut(TStream& Stream)
        : FStream(Stream)
        , FStart(Stream.Position())
    {
    }
    // Position relative to the start of the file.
    uint32_t Here()
    {
        const int64_t at = FStream.Position() - FStart;
        // Every TIFF offset is 32 bits, so data past 4 GiB cannot be addressed.
        if (at > int64_t(UINT32_MAX))
            throw EInvalidGraphic("Picture too large for a TIFF file");
        return uint32_t(at);
    }
    void Bytes(const void* P, size_t Count) { FStream.WriteBuffer(P, int64_t(Count)); }
    void U16(uint16_t V)
    {
        const uint8_t b[2] = { uint8_t(V), uint8_t(V >> 8) };
        Bytes(b, 2);
    }
    void U32(uint32_t V)
    {
        U16(uint16_t(V));
        U16(uint16_t(V >> 16));
    }
    void Header()
    {
        // II marks little-endian byte order; the directory offset written here is replaced by
        // Directory.
        Bytes("II", 2);
        U16(42);
        U32(HeaderSize);
    }
    // Values and directories that do not lie in an entry begin on a word boundary.
    void Align()
    {
        // An odd position is padded with one zero byte, so 63 becomes 64.
        if (Here() % 2) {
            const uint8_t zero = 0;
            Bytes(&zero, 1);
        }
    }
    // Both resolutions; answers the offset of the first (the second follows 8 bytes later).
    uint32_t Resolutions()
    {
        Align();
        const uint32_t at = Here();
        // The same resolution is written for X and then Y, which is why the Y entry points 8 bytes
        // after the X one.
        for (int i = 0; i < 2; ++i) {
            U32(ResolutionNumerator);
            U32(ResolutionDenominator);
        }
        return at;
    }
    uint32_t SoftwareText()
    {
        const uint32_t at = Here();
        Bytes(Software, SoftwareLength);
        return at;
    }
    // Writes the directory and patches its offset into the header; the stream is left after the header.
    void Directory(const std::vector<TEntry>& Entries)
    {
        Align();
        const uint32_t at = Here();
        // TIFF requires the entries in ascending tag order; both lists in WriteTiffToStream are
        // built that way.
        U16(uint16_t(Entries.size()));
        for (const TEntry& e : Entries) {
            U16(e.Tag);
            U16(e.Type);
            U32(e.Count);
            U32(e.Value); // a SHORT value lies in the low two bytes
        }
        // A zero next-directory offset ends the chain after this single directory.
        U32(0);
        FStream.SetPosition(FStart + 4);
        U32(at);
    }

private:
    TStream& FStream;
    int64_t FStart;
};

// Sizes that do not fit a SHORT are written as LONG.
TEntry SizeEntry(uint16_t Tag, uint32_t Value)
{
    // Width 70000 gives a LONG entry; 640 gives a SHORT one.
    return { Tag, Value > 0xFFFF ? ttLong : ttShort, 1, Value };
}

void CheckWritable(const TBitmap& Bitmap)
{
    if (Bitmap.Empty())
        throw EInvalidGraphic("Cannot save an empty bitmap");
    // 15- and 16-bit bitmaps are among the depths refused.
    const int bits = Bitmap.PixelFormat() == pfDevice ? 24 : Bitmap.BitsPerPixel();
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        throw EInvalidGraphic(SInvalidPixelFormat);
}

// Perceived brightness of a colour table entry (blue, green, red, reserved).
uint32_t Lightness(const uint8_t* Entry)
{
    // Luma weights 0.299, 0.587 and 0.114 scaled by 1000; entries are blue, green, red, so index 2
    // is red, and white gives 255000.
    return 299u * Entry[2] + 587u * Entry[1] + 114u * Entry[0];
}

} // namespace

void WriteTiffToStream(TStream& Stream, const TBitmap& Bitmap)
{
    CheckWritable(Bitmap);
    uint32_t infoSize = 0, imageSize = 0;
    if (!GetDIBSizes(Bitmap, infoSize, imageSize))
        throw EInvalidGraphic("Cannot save an empty bitmap");
    std::vector<uint8_t> info(infoSize), dib(imageSize);
    GetDIB(Bitmap, info.data(), dib.data());
    const uint32_t width = LittleEndian32(info.data() + InfoWidth);
    const uint32_t height = LittleEndian32(info.data() + InfoHeight);
    const uint32_t bits = LittleEndian16(info.data() + InfoBitCount);
    // Bytes per stored row including padding, e.g. 10 pixels at 24 bits give 32.
    const uint64_t dibRowBytes = LittleEndian32(info.data() + InfoImageSize) / height;
    const uint8_t* table = info.data() + 40;

    // Rows top first: the export holds them bottom-up.
    auto dibRow = [&](uint32_t y) { return dib.data() + uint64_t(height - 1 - y) * dibRowBytes; };

    TTiffOut out(Stream);
    out.Header();
    std::vector<TEntry> entries;
    if (bits == 24 || bits == 32) {
        const uint64_t rowBytes = uint64_t(width) * 3;
        const uint64_t dataBytes = rowBytes * height;
        // Leaves room for the header, values and directory, a few hundred bytes, so every offset
        // stays within 32 bits.
        if (dataBytes > UINT32_MAX - 512)
            throw EInvalidGraphic("Picture too large for a TIFF file");
        const uint32_t resolution = out.Resolutions();
        // Three SHORTs of 8 land at an even offset because Resolutions ended aligned.
        const uint32_t bitsPerSample = out.Here();
        for (int i = 0; i < 3; ++i)
            out.U16(8);
        const uint32_t software = out.SoftwareText();
        // The strip follows the 11-byte software text and may begin at an odd offset, since only
        // values and directories are aligned.
        const uint32_t data = out.Here();
        std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
        const uint32_t step = bits / 8;
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* src = dibRow(y);
            for (uint32_t x = 0; x < width; ++x, src += step) {
                // Export pixels are blue, green, red, plus a fourth byte at 32 bits that is
                // dropped; TIFF RGB puts red first.
                row[3 * x] = src[2];
                row[3 * x + 1] = src[1];
                row[3 * x + 2] = src[0];
            }
            out.Bytes(row.data(), row.size());
        }
        // Ascending tags: subfile type, width, length, bits per sample, no compression, RGB, strip
        // offset, 3 samples, one strip of all rows, strip bytes, X and Y resolution, chunky
        // layout, inch unit, software.
        entries = { { 254, ttLong, 1, 0 }, SizeEntry(256, width), SizeEntry(257, height),
            { 258, ttShort, 3, bitsPerSample }, { 259, ttShort, 1, 1 }, { 262, ttShort, 1, 2 },
            { 273, ttLong, 1, data }, { 277, ttShort, 1, 3 }, { 278, ttLong, 1, height },
            { 279, ttLong, 1, uint32_t(dataBytes) }, { 282, ttRational, 1, resolution },
            { 283, ttRational, 1, resolution + 8 }, { 284, ttShort, 1, 1 }, { 296, ttShort, 1, 2 },
            { 305, ttAscii, SoftwareLength, software } };
    } else {
        // Rows rounded up to whole bytes: 10 pixels give 5 bytes at 4 bits and 2 at 1 bit; the
        // export's padding to 4 bytes is not written.
        const uint64_t rowBytes = (uint64_t(width) * bits + 7) / 8;
        uint32_t colorMap = 0;
        const uint32_t colours = 1u << bits;
        if (bits != 1) {
            // Three planes of 16-bit values, each table component times 256.
            colorMap = out.Here();
            // Component 2 of an entry is red, so the planes run red, green, blue; 0xFF becomes
            // 0xFF00.
            for (int component : { 2, 1, 0 })
                for (uint32_t i = 0; i < colours; ++i)
                    out.U16(uint16_t(table[4 * i + uint32_t(component)] << 8));
        }
        uint32_t data = 0;
        auto writeRows = [&] {
            data = out.Here();
            for (uint32_t y = 0; y < height; ++y)
                out.Bytes(dibRow(y), size_t(rowBytes));
        };
        // With no colour map, bilevel rows start at offset 8; other depths write their rows after
        // the software text.
        if (bits == 1)
            writeRows();
        const uint32_t resolution = out.Resolutions();
        const uint32_t software = out.SoftwareText();
        if (bits != 1)
            writeRows();
        // A bilevel picture whose first table colour is the lighter one stores zero as white.
        const uint32_t photometric = bits == 1 ? (Lightness(table) > Lightness(table + 4) ? 0 : 1) : 3;
        // Like the colour list but without planar configuration, with one sample of `bits` bits
        // and photometric 0 or 1 for bilevel, 3 for palette.
        entries = { { 254, ttLong, 1, 0 }, SizeEntry(256, width), SizeEntry(257, height),
            { 258, ttShort, 1, bits }, { 259, ttShort, 1, 1 }, { 262, ttShort, 1, photometric },
            { 273, ttLong, 1, data }, { 277, ttShort, 1, 1 }, { 278, ttLong, 1, height },
            { 279, ttLong, 1, uint32_t(rowBytes * height) }, { 282, ttRational, 1, resolution },
            { 283, ttRational, 1, resolution + 8 }, { 296, ttShort, 1, 2 },
            { 305, ttAscii, SoftwareLength, software } };
        if (bits != 1)
            entries.push_back({ 320, ttShort, 3 * colours, colorMap });
    }
    out.Directory(entries);
}

void WriteTiffToFile(const std::string& FileName, const TBitmap& Bitmap)
{
    CheckWritable(Bitmap);
    SaveFileAtomically(FileName, [&](TStream& Stream) { WriteTiffToStream(Stream, Bitmap); });
}
