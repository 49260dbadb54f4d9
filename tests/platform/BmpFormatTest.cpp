// BMP reading and writing on small files made by the tests themselves.

#include "Graphics.h"
#include "SysUtils.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

using namespace kvtest;

namespace {

using Bytes = std::vector<uint8_t>;
using Grid = std::vector<std::vector<uint32_t>>; // rows top first

// Writes v into the four bytes starting at at, low byte first, overwriting what is there, so at +
// 3 must already lie inside b; the damage cases use it to patch fields of a file that MakeBmp has
// already built.
void Set32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

// Stores rows as a file does: padded to 4 bytes, bottom row first unless top-down. Values are indexes for
// 1, 4 and 8 bits, little-endian words for 16 and 32, and 0xRRGGBB for 24.
Bytes PackRows(int bits, const Grid& rows, bool topDown = false)
{
    // Rows are appended one after another with no gap, so the result is exactly what goes after
    // the headers as pixel data.
    Bytes out;
    for (size_t i = 0; i < rows.size(); ++i) {
        // For a bottom-up file i = 0 takes the last grid row, so the bottom of the picture comes
        // first in the bytes.
        const auto& row = rows[topDown ? i : rows.size() - 1 - i];
        // Each stored row is rounded up to whole 32-bit words: 3 pixels at 4 bits need 12 bits,
        // (12 + 31) / 32 * 4 = 4 bytes, and 13 pixels at 24 bits need 39 bytes, rounded up to 40.
        Bytes packed((row.size() * bits + 31) / 32 * 4, 0);
        for (size_t x = 0; x < row.size(); ++x) {
            uint32_t v = row[x];
            switch (bits) {
            case 1:
                // The leftmost pixel goes in the high bit, so x = 0 shifts by 7; v has to be 0 or
                // 1 here, and the bytes start at zero so pixels can be ORed in.
                packed[x / 8] |= uint8_t(v << (7 - x % 8));
                break;
            case 4:
                // An even x takes the high nibble and an odd x the low one, so the row { 1, 2, 3 }
                // packs as 0x12, 0x30.
                packed[x / 2] |= uint8_t(x % 2 ? v : v << 4);
                break;
            case 8:
                packed[x] = uint8_t(v);
                break;
            case 16:
                // Sixteen-bit pixels are stored low byte first, so 0x7C00 becomes 00 7C.
                packed[2 * x] = uint8_t(v), packed[2 * x + 1] = uint8_t(v >> 8);
                break;
            case 24:
                // Writing 0xRRGGBB low byte first gives blue, green, red order: 0x112233 is stored
                // as 33 22 11.
                packed[3 * x] = uint8_t(v), packed[3 * x + 1] = uint8_t(v >> 8), packed[3 * x + 2] = uint8_t(v >> 16);
                break;
            default:
                // Any bit count not handled above, 32 in these tests, is written as a four-byte
                // little-endian word.
                for (int k = 0; k < 4; ++k)
                    packed[4 * x + k] = uint8_t(v >> (8 * k));
            }
        }
        // Row padding stays zero, because packed was created zero-filled at its padded size.
        out.insert(out.end(), packed.begin(), packed.end());
    }
    // The returned bytes are used both as BmpFields::Pixels and for the image size that MakeBmp
    // writes.
    return out;
}

// The fields of a BMP file; MakeBmp lays them out in file order.
struct BmpFields {
    // A value of 12 selects the core layout with 16-bit width and height; any other value uses the
    // 40-byte layout, cut or zero-padded to this size.
    uint32_t HeaderSize = 40;
    int32_t Width = 0;
    // It is written as a raw 32-bit word, so -2 is stored in two's complement.
    int32_t Height = 0; // negative: top-down
    uint16_t Bits = 8;
    // It is copied as is into the compression field; the tests use 1 with 8 bits and 2 with 4 bits
    // for run-length data, and 3 or 6 with masks.
    uint32_t Compression = 0;
    std::vector<uint32_t> Palette; // 0xRRGGBB
    // A 52-byte header keeps only the first three masks, because the header is cut back to 52
    // bytes after all four have been written.
    std::vector<uint32_t> Masks; // inside a V2+ header, or after a 40-byte one
    Bytes Pixels;
    // It is written as is, so 0 leaves the colour count unstated in the file.
    uint32_t ColorsUsed = 0;
    // When false, the file size and image size fields are both written as 0, and only the data
    // that is actually present says how long the picture is.
    bool WriteSizes = true; // file size and image size filled in (else 0)
};

// Builds the 14-byte file header, the info header, any masks, the colour table and the pixel data
// in file order, working out the pixel data offset from what comes before the pixels.
Bytes MakeBmp(const BmpFields& s)
{
    Bytes info;
    // The core header has no compression, size or colour count fields, so those members of s are
    // ignored for it.
    if (s.HeaderSize == 12) {
        Put32(info, 12);
        // Width and height are cut to 16 bits here.
        Put16(info, uint32_t(s.Width));
        Put16(info, uint32_t(s.Height));
        Put16(info, 1);
        Put16(info, s.Bits);
    } else {
        Put32(info, s.HeaderSize);
        Put32(info, uint32_t(s.Width));
        Put32(info, uint32_t(s.Height));
        Put16(info, 1);
        Put16(info, s.Bits);
        Put32(info, s.Compression);
        // Image size is the length of the pixel bytes, or 0 when sizes are left out.
        Put32(info, s.WriteSizes ? uint32_t(s.Pixels.size()) : 0);
        // Both density fields get the same fixed value; the damage cases overwrite them at offsets
        // 38 and 42.
        Put32(info, 2835);
        Put32(info, 2835);
        Put32(info, s.ColorsUsed);
        // The important-colours count is always written as 0.
        Put32(info, 0);
        // Mask slots begin right after the 40-byte part; a 64-byte header gets none and is only
        // zero-padded, which is how the Huffman case builds its header.
        if (s.HeaderSize >= 52 && s.HeaderSize != 64)
            for (size_t i = 0; i < 4; ++i)
                Put32(info, i < s.Masks.size() ? s.Masks[i] : 0);
        // This cuts or pads the header to exactly HeaderSize bytes: a 16-byte header keeps the
        // size, width, height, planes and bits, while 108 and 124 get zeros after the masks.
        info.resize(s.HeaderSize, 0);
        // With a 40-byte header the masks follow it as separate words, three or four according to
        // Masks.size().
        if (s.HeaderSize == 40)
            for (uint32_t m : s.Masks)
                Put32(info, m);
    }
    for (uint32_t c : s.Palette) {
        // Colours are stored blue, green, red.
        info.insert(info.end(), { uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16) });
        // Core-header tables use three bytes per entry; every other header adds a zero fourth
        // byte.
        if (s.HeaderSize != 12)
            info.push_back(0);
    }
    // The 14-byte file header: signature, file size, a reserved word that is always zero, and the
    // pixel data offset.
    Bytes file { 'B', 'M' };
    // The offset counts from the signature: a 40-byte header with four colours gives 14 + 40 + 16
    // = 70.
    uint32_t offBits = uint32_t(14 + info.size());
    Put32(file, s.WriteSizes ? uint32_t(offBits + s.Pixels.size()) : 0);
    Put32(file, 0);
    Put32(file, offBits);
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), s.Pixels.begin(), s.Pixels.end());
    return file;
}

// Every read in these tests goes through a memory stream that starts at the first byte of the
// file.
void Load(TBitmap& bitmap, const Bytes& file)
{
    TMemoryStream stream(file);
    bitmap.LoadFromStream(stream);
}

// Colours as drawn, rows top first.
std::vector<std::vector<TColor>> Colours(const TBitmap& b)
{
    // Reads every pixel through GetPixel, so indexed, packed and widened formats can all be
    // compared as final colours.
    std::vector<std::vector<TColor>> rows(size_t(b.Height()));
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            rows[size_t(y)].push_back(b.GetPixel(x, y));
    return rows;
}

// Palette indexes of an indexed bitmap, rows top first.
Grid Indexes(TBitmap& b)
{
    // Reads the raw indexes from ScanLine rather than colours, so the tests can check that the
    // indexes are kept as they were in the file.
    Grid rows(size_t(b.Height()));
    for (int y = 0; y < b.Height(); ++y) {
        const uint8_t* row = b.ScanLine(y);
        for (int x = 0; x < b.Width(); ++x) {
            // The 4-bit case takes the high nibble for even x; any format other than pf8bit and
            // pf4bit is read as one bit per pixel, high bit first.
            uint32_t v = b.PixelFormat() == pf8bit ? row[x]
                : b.PixelFormat() == pf4bit        ? (x % 2 ? row[x / 2] & 15u : row[x / 2] >> 4u)
                                                   : (row[x / 8] >> (7 - x % 8)) & 1u;
            rows[size_t(y)].push_back(v);
        }
    }
    return rows;
}

// The fourth colour is not a primary, so a pixel that shows it proves index 3 was read through the
// table.
const std::vector<uint32_t> kFourColours = { 0x000000, 0xFF0000, 0x00FF00, 0x123456 };
// The grid uses every index from 0 to 3, and the top row ends in 3.
const Grid kIndexGrid = { { 1, 2, 3 }, { 3, 0, 1 } };

// An EInvalidGraphic gives its message; any other Exception, or no throw at all, gives a text
// without the expected prefix, so the caller's check fails and prints the reason.
std::string Message(const std::function<void()>& action)
{
    // Exceptions outside the Exception hierarchy are not caught here and fail the test directly.
    try {
        action();
    } catch (const EInvalidGraphic& e) {
        return e.Message();
    } catch (const Exception& e) {
        return "wrong exception class: " + e.Message();
    }
    return "no exception";
}

} // namespace

TEST(BmpRead, EveryHeaderKindGivesTheSamePicture)
{
    // Every case must come out as the same 3 by 2 picture, whatever its header size, bit depth or
    // row order.
    struct Case {
        uint32_t HeaderSize;
        int Bits;
        bool TopDown;
    };
    const Case cases[] = { { 12, 8, false }, { 16, 8, false }, { 40, 8, false }, { 40, 8, true }, { 52, 8, false },
        { 56, 4, false }, { 64, 8, true }, { 108, 4, true }, { 124, 8, false }, { 40, 4, false }, { 40, 1, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE("header " + std::to_string(c.HeaderSize) + " bits " + std::to_string(c.Bits)
            + (c.TopDown ? " top-down" : ""));
        BmpFields s;
        s.HeaderSize = c.HeaderSize;
        s.Width = 3;
        s.Height = c.TopDown ? -2 : 2;
        s.Bits = uint16_t(c.Bits);
        Grid grid = kIndexGrid;
        s.Palette = kFourColours;
        if (c.Bits == 1) {
            // At one bit only indexes 0 and 1 can be used, so the grid and the table are cut down
            // to two entries.
            grid = { { 1, 0, 1 }, { 0, 0, 1 } };
            s.Palette.resize(2);
        }
        // The core header has no colour-count field, so the count is left at 0 there.
        s.ColorsUsed = c.HeaderSize == 12 ? 0 : uint32_t(s.Palette.size());
        s.Pixels = PackRows(c.Bits, grid, c.TopDown);
        TBitmap b;
        Load(b, MakeBmp(s));
        EXPECT_EQ(b.PixelFormat(), c.Bits == 1 ? pf1bit : c.Bits == 4 ? pf4bit : pf8bit);
        ASSERT_EQ(b.Width(), 3);
        ASSERT_EQ(b.Height(), 2);
        EXPECT_EQ(Indexes(b), grid);
        // The palette must keep exactly the entries that were written, neither padded nor cut.
        ASSERT_EQ(b.PaletteEntries().size(), s.Palette.size());
        // Pixel (2, 0) is the top row's last value: index 3 gives 0x123456, while the 1-bit grid
        // has 1 there, which is red.
        EXPECT_EQ(b.GetPixel(2, 0), c.Bits == 1 ? RGB(0xFF, 0, 0) : RGB(0x12, 0x34, 0x56));
    }
}

TEST(BmpRead, DirectPixelsKeepTheirFormatOrWidenByMask)
{
    struct Case {
        const char* Name;
        uint32_t HeaderSize;
        int Bits;
        uint32_t Compression;
        std::vector<uint32_t> Masks;
        std::vector<uint32_t> Pixels;
        TPixelFormat Format;
        std::vector<TColor> Colours;
        std::vector<int> Alpha; // fourth byte of pf32bit pixels
    };
    // Fields are widened to eight bits as in these worked cases: 5-bit red 20 is expected as 164
    // (20 * 255 / 31 = 164.5, rounded down), 6-bit green 1 as 4, 4-bit 2 as 34, and the 10-bit
    // green 512 as 127.
    const Case cases[] = {
        { "555 plain", 40, 16, 0, {}, { 0x7C00, 0x0421, 0x8000 }, pf15bit, { RGB(255, 0, 0), RGB(8, 8, 8), clBlack },
            {} },
        { "555 fields", 40, 16, 3, { 0x7C00, 0x03E0, 0x001F }, { 0x03E0 }, pf15bit, { RGB(0, 255, 0) }, {} },
        { "565", 40, 16, 3, { 0xF800, 0x07E0, 0x001F }, { 0xF800, 0x0020, 0x0841, 0xA554 }, pf16bit,
            { RGB(255, 0, 0), RGB(0, 4, 0), RGB(8, 8, 8), RGB(164, 170, 164) }, {} },
        { "565 in a V5 header", 124, 16, 3, { 0xF800, 0x07E0, 0x001F }, { 0x001F }, pf16bit, { RGB(0, 0, 255) }, {} },
        { "4444 with alpha", 124, 16, 3, { 0x0F00, 0x00F0, 0x000F, 0xF000 }, { 0x8F21 }, pf32bit, { RGB(255, 34, 17) },
            { 136 } },
        { "24", 40, 24, 0, {}, { 0x112233 }, pf24bit, { RGB(0x11, 0x22, 0x33) }, {} },
        { "32 plain keeps the fourth byte", 40, 32, 0, {}, { 0x80112233 }, pf32bit, { RGB(0x11, 0x22, 0x33) },
            { 0x80 } },
        { "32 standard fields", 40, 32, 3, { 0xFF0000, 0xFF00, 0xFF }, { 0x00445566 }, pf32bit,
            { RGB(0x44, 0x55, 0x66) }, { 0 } },
        { "32 alpha fields after the header", 40, 32, 6, { 0xFF0000, 0xFF00, 0xFF, 0xFF000000 }, { 0x7F010203 },
            pf32bit, { RGB(1, 2, 3) }, { 0x7F } },
        { "32 xbgr", 56, 32, 3, { 0xFF000000, 0xFF0000, 0xFF00 }, { 0x11223300 }, pf24bit, { RGB(0x11, 0x22, 0x33) },
            {} },
        { "32 ten-bit fields", 40, 32, 3, { 0x3FF00000, 0x000FFC00, 0x000003FF }, { 0x3FF80000 | 1023 }, pf24bit,
            { RGB(255, 127, 255) }, {} },
    };
    // Each case is a single row whose width is the number of pixels it lists.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        BmpFields s;
        s.HeaderSize = c.HeaderSize;
        s.Width = int32_t(c.Pixels.size());
        s.Height = 1;
        s.Bits = uint16_t(c.Bits);
        s.Compression = c.Compression;
        s.Masks = c.Masks;
        // The braces make a one-row grid from the pixel list.
        s.Pixels = PackRows(c.Bits, { c.Pixels });
        TBitmap b;
        Load(b, MakeBmp(s));
        EXPECT_EQ(b.PixelFormat(), c.Format);
        EXPECT_EQ(Colours(b), std::vector<std::vector<TColor>> { c.Colours });
        // In pf32bit the fourth byte of each pixel is checked directly, because GetPixel returns
        // no alpha.
        for (size_t x = 0; x < c.Alpha.size(); ++x)
            EXPECT_EQ(b.ScanLine(0)[4 * x + 3], c.Alpha[x]) << "alpha of pixel " << x;
    }
}

// The reader takes rows that are not cleared first: whatever the fresh memory held, the bitmap comes out the
// same, byte for byte, padding included.
TEST(BmpRead, EveryByteOfUnclearedRowsIsWritten)
{
    struct Case {
        const char* Name;
        int Bits;
        uint32_t Compression;
        std::vector<uint32_t> Masks;
        uint32_t ValueMask;
    };
    // ValueMask keeps each random value valid: the 8-bit case is held to 15 because only 16 table
    // entries are written.
    const Case cases[] = {
        { "1", 1, 0, {}, 1 },
        { "4", 4, 0, {}, 15 },
        { "8", 8, 0, {}, 15 },
        { "555", 16, 0, {}, 0xFFFF },
        { "565", 16, 3, { 0xF800, 0x07E0, 0x001F }, 0xFFFF },
        { "4444 widened", 16, 3, { 0x0F00, 0x00F0, 0x000F, 0xF000 }, 0xFFFF },
        { "24", 24, 0, {}, 0xFFFFFF },
        { "32", 32, 0, {}, 0xFFFFFFFF },
        { "32 ten-bit fields widened", 32, 3, { 0x3FF00000, 0x000FFC00, 0x000003FF }, 0xFFFFFFFF },
    };
    std::mt19937 random(7);
    for (const Case& c : cases)
        for (int width = 1; width <= 9; ++width)
            for (bool topDown : { false, true }) {
                SCOPED_TRACE(std::string(c.Name) + " width " + std::to_string(width) + (topDown ? " top-down" : ""));
                // There are three rows, so both row orders differ from a single-row picture.
                Grid grid(3, std::vector<uint32_t>(size_t(width)));
                for (auto& row : grid)
                    for (auto& v : row)
                        v = uint32_t(random()) & c.ValueMask;
                BmpFields s;
                s.Width = width;
                s.Height = topDown ? -3 : 3;
                s.Bits = uint16_t(c.Bits);
                s.Compression = c.Compression;
                s.Masks = c.Masks;
                // The table has 2 entries at 1 bit and 16 at 4 and 8 bits, all the same grey; only
                // the indexes matter for the comparison.
                if (c.Bits <= 8)
                    s.Palette = std::vector<uint32_t>(size_t(1) << std::min(c.Bits, 4), 0x808080);
                s.Pixels = PackRows(c.Bits, grid, topDown);
                std::vector<uint8_t> loaded[2];
                // The same file is loaded once with fresh memory filled with 0x00 and once with
                // 0xFF; fill & 1 puts the results in slots 0 and 1.
                for (int fill : { 0x00, 0xFF }) {
                    // The fill is set only around the Load, so allocations elsewhere in the test
                    // run are not affected.
                    TPixelMemory::SetUninitialisedFill(fill);
                    TBitmap b;
                    Load(b, MakeBmp(s));
                    TPixelMemory::SetUninitialisedFill(-1);
                    // The copy covers RowBytes * Height, padding bytes included, so a padding byte
                    // the reader never wrote would differ between the two fills.
                    loaded[fill & 1].assign(b.Bits(), b.Bits() + b.RowBytes() * b.Height());
                }
                EXPECT_EQ(loaded[0], loaded[1]);
            }
}

TEST(BmpRead, RunLengthCodes)
{
    struct Case {
        const char* Name;
        int Bits;
        int Width;
        int Height;
        Bytes Data;
        Grid Expected; // top row first; unwritten pixels are index 0
    };
    // Rows are filled from the bottom up. In the first case, 3,1 writes 1 1 1 on the bottom row,
    // 0,0 ends that row, 2,2 and 1,3 write 2 2 3 on the top row, and 0,1 ends the picture.
    const Case cases[] = {
        { "runs and row ends", 8, 3, 2, { 3, 1, 0, 0, 2, 2, 1, 3, 0, 1 }, { { 2, 2, 3 }, { 1, 1, 1 } } },
        { "literal run padded to a word", 8, 3, 1, { 0, 3, 5, 6, 7, 0, 0, 1 }, { { 5, 6, 7 } } },
        { "move skips pixels", 8, 4, 3, { 0, 2, 1, 1, 2, 5, 0, 1 },
            { { 0, 0, 0, 0 }, { 0, 5, 5, 0 }, { 0, 0, 0, 0 } } },
        { "early end of picture", 8, 2, 2, { 1, 4, 0, 1 }, { { 0, 0 }, { 4, 0 } } },
        { "end marker missing after the last row", 8, 2, 2, { 2, 7, 0, 0, 2, 8, 0, 0 }, { { 8, 8 }, { 7, 7 } } },
        { "4-bit runs alternate nibbles", 4, 5, 1, { 5, 0x12, 0, 1 }, { { 1, 2, 1, 2, 1 } } },
        { "4-bit literal of an odd byte count", 4, 5, 1, { 0, 5, 0x12, 0x30, 0x50, 0, 0, 1 }, { { 1, 2, 3, 0, 5 } } },
        { "4-bit literal then run", 4, 5, 1, { 0, 3, 0x34, 0x50, 2, 0x66, 0, 1 }, { { 3, 4, 5, 6, 6 } } },
    };
    // Each index i maps to a different grey, i * 0x101010.
    std::vector<uint32_t> palette;
    for (uint32_t i = 0; i < 16; ++i)
        palette.push_back(i * 0x101010);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        BmpFields s;
        s.Width = c.Width;
        s.Height = c.Height;
        s.Bits = uint16_t(c.Bits);
        // Compression 1 goes with 8 bits and 2 with 4 bits; the damage cases check that crossing
        // them is refused.
        s.Compression = c.Bits == 8 ? 1 : 2;
        s.Palette = palette;
        s.ColorsUsed = 16;
        s.Pixels = c.Data;
        TBitmap b;
        Load(b, MakeBmp(s));
        EXPECT_EQ(b.PixelFormat(), c.Bits == 8 ? pf8bit : pf4bit);
        EXPECT_EQ(Indexes(b), c.Expected);
    }
}

TEST(BmpRead, DamagedFilesRaiseACleanError)
{
    // plain, rle and fields are the valid base files that each damage case starts from.
    BmpFields plain;
    plain.Width = 3;
    plain.Height = 2;
    plain.Palette = kFourColours;
    plain.ColorsUsed = 4;
    plain.Pixels = PackRows(8, kIndexGrid);
    BmpFields rle = plain;
    rle.Compression = 1;
    // This is the same valid picture as the first run-length read case.
    rle.Pixels = { 3, 1, 0, 0, 2, 2, 1, 3, 0, 1 };
    BmpFields fields;
    fields.Width = 1;
    fields.Height = 1;
    fields.Bits = 16;
    fields.Compression = 3;
    // This is a valid 565 file with one white pixel; the mask cases change only the masks.
    fields.Masks = { 0xF800, 0x07E0, 0x001F };
    fields.Pixels = PackRows(16, { { 0xFFFF } });

    struct Case {
        const char* Name;
        const BmpFields* Base;
        std::function<void(BmpFields&)> EditSpec;
        std::function<void(Bytes&)> EditBytes;
        const char* Fragment;
    };
    // The cases that need no change to the fields or to the bytes use these do-nothing editors.
    auto none = [](BmpFields&) {};
    auto raw = [](Bytes&) {};
    auto masks = [](std::vector<uint32_t> m) { return [m](BmpFields& s) { s.Masks = m; }; };
    auto data = [](Bytes d) { return [d](BmpFields& s) { s.Pixels = d; }; };
    // patch returns a byte editor that overwrites one 32-bit field at a fixed file offset.
    auto patch = [](size_t at, uint32_t v) { return [=](Bytes& f) { Set32(f, at, v); }; };
    // Offsets into the file: 2 file size, 10 pixel data offset, 14 header size, 34 image size, 38 and 42 density.
    const Case cases[] = {
        { "no signature", &plain, none, [](Bytes& f) { f[1] = 'X'; }, "signature" },
        { "empty file", &plain, none, [](Bytes& f) { f.clear(); }, "truncated" },
        { "unknown header size", &plain, none, patch(14, 41), "header size 41" },
        { "zero width", &plain, [](BmpFields& s) { s.Width = 0; }, raw, "positive" },
        { "negative width", &plain, [](BmpFields& s) { s.Width = -3; }, raw, "positive" },
        { "zero height", &plain, [](BmpFields& s) { s.Height = 0; }, raw, "positive" },
        { "lowest height", &plain, [](BmpFields& s) { s.Height = INT32_MIN; }, raw, "too large" },
        { "huge size", &plain, [](BmpFields& s) { s.Width = 100000, s.Height = 100000; }, raw, "too large" },
        { "two planes", &plain, none, [](Bytes& f) { f[26] = 2; }, "plane" },
        { "2 bits per pixel", &plain, [](BmpFields& s) { s.Bits = 2; }, raw, "not supported" },
        { "JPEG inside", &plain, [](BmpFields& s) { s.Compression = 4; }, raw, "not supported" },
        { "RLE8 at 4 bits", &rle, [](BmpFields& s) { s.Bits = 4; }, raw, "not supported" },
        { "bit fields at 24 bits", &fields, [](BmpFields& s) { s.Bits = 24; }, raw, "not supported" },
        { "OS/2 Huffman code", &fields, [](BmpFields& s) { s.HeaderSize = 64; }, raw, "not supported" },
        { "file size beyond the data", &plain, none, [](Bytes& f) { Set32(f, 2, uint32_t(f.size() + 1)); }, "shorter" },
        { "image size beyond the data", &plain, none, patch(34, 1000), "shorter" },
        { "pixel data inside the headers", &plain, none, patch(10, 20), "inside the headers" },
        { "pixel data past the end", &plain, none, [](Bytes& f) { Set32(f, 10, uint32_t(f.size())); }, "pixel data" },
        { "colour count beyond the file", &plain, [](BmpFields& s) { s.ColorsUsed = 1000000; }, raw, "colour table" },
        { "index beyond the colour table", &plain, [](BmpFields& s) { s.Palette.resize(3), s.ColorsUsed = 3; }, raw,
            "colour 3" },
        { "absurd density", &plain, none, patch(38, 30000000), "resolution" },
        { "negative density", &plain, none, patch(42, uint32_t(-5)), "resolution" },
        { "overlapping masks", &fields, masks({ 0xF800, 0x0FE0, 0x001F }), raw, "overlap" },
        { "mask wider than the pixel", &fields, masks({ 0x1F800, 0x07E0, 0x001F }), raw, "exceed" },
        { "split mask", &fields, masks({ 0xF000, 0x07E0, 0x0801 }), raw, "contiguous" },
        { "no colour masks", &fields, masks({ 0, 0, 0 }), raw, "no colour" },
        { "RLE stored top-down", &rle, [](BmpFields& s) { s.Height = -2; }, raw, "top-down" },
        { "run past the row end", &rle, [](BmpFields& s) { s.Pixels[0] = 4; }, raw, "past the end of a row" },
        { "literal past the row end", &rle, data({ 0, 4, 1, 1, 1, 1 }), raw, "past the end" },
        { "run below the last row", &rle, data({ 0, 0, 0, 0, 1, 1, 0, 1 }), raw, "past the end" },
        { "move outside the picture", &rle, data({ 0, 2, 0, 3, 0, 1 }), raw, "outside" },
        { "move beyond the row", &rle, data({ 0, 2, 4, 0, 0, 1 }), raw, "outside" },
        { "data ends mid-picture", &rle, data({ 3, 1, 0, 0 }), raw, "truncated" },
        { "literal cut short", &rle, data({ 0, 3, 1, 1 }), raw, "truncated" },
        { "odd last byte", &rle, data({ 3, 1, 0 }), raw, "truncated" },
        { "run index just past the colour table", &rle, [](BmpFields& s) { s.Pixels[1] = 4; }, raw, "colour 4 of" },
        { "run-length data too short for its size", &rle,
            [](BmpFields& s) {
                // Pixels = { 0, 1 } ends the picture at once, so the two bytes are far fewer than
                // a 16000 by 16000 picture could ever need.
                s.Width = 16000, s.Height = 16000, s.Pixels = { 0, 1 };
            },
            raw, "too short" },
    };
    // The fields are edited before the file is built and the bytes after, so byte patches apply to
    // the final layout, including the offsets computed by MakeBmp.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        BmpFields s = *c.Base;
        c.EditSpec(s);
        Bytes file = MakeBmp(s);
        c.EditBytes(file);
        TBitmap b;
        std::string message = Message([&] { Load(b, file); });
        // Every message must carry the common prefix and also name the specific fault.
        EXPECT_NE(message.find("Bitmap image is not valid"), std::string::npos) << message;
        EXPECT_NE(message.find(c.Fragment), std::string::npos) << message;
    }
}

TEST(BmpRead, EveryTruncationRaisesACleanError)
{
    BmpFields core;
    core.HeaderSize = 12;
    core.Width = 3;
    core.Height = 2;
    // A core file with no colour count carries a full 256-entry table of three-byte entries.
    core.Palette = std::vector<uint32_t>(256, 0x336699);
    core.Pixels = PackRows(8, kIndexGrid);
    BmpFields rle4;
    rle4.Width = 5;
    rle4.Height = 2;
    rle4.Bits = 4;
    rle4.Compression = 2;
    rle4.Palette = kFourColours;
    rle4.ColorsUsed = 4;
    // The bytes are a 5-pixel run, end of row, a 5-pixel literal padded to a word, then end of
    // picture.
    rle4.Pixels = { 5, 0x12, 0, 0, 0, 5, 0x12, 0x30, 0x10, 0, 0, 1 };
    BmpFields fields;
    fields.HeaderSize = 124;
    fields.Width = 2;
    fields.Height = -2;
    fields.Bits = 32;
    fields.Compression = 3;
    // A top-down V5 file whose masks put red in the top byte.
    fields.Masks = { 0xFF000000, 0xFF0000, 0xFF00 };
    fields.Pixels = PackRows(32, { { 1, 2 }, { 3, 4 } });
    // s is a copy, so clearing WriteSizes does not change the three base files.
    for (BmpFields s : { core, rle4, fields }) {
        // Without the two size fields the reader has to notice the missing bytes itself.
        s.WriteSizes = false;
        Bytes file = MakeBmp(s);
        TBitmap whole;
        // The whole file must load, so any error on a shorter copy can only come from the missing
        // bytes.
        ASSERT_NO_THROW(Load(whole, file)) << "header " << s.HeaderSize;
        // Every prefix is tried, from the empty file up to one byte short.
        for (size_t length = 0; length < file.size(); ++length) {
            Bytes cut(file.begin(), file.begin() + length);
            TBitmap b;
            std::string message = Message([&] { Load(b, cut); });
            EXPECT_NE(message.find("Bitmap image is not valid"), std::string::npos)
                << "header " << s.HeaderSize << " cut at " << length << ": " << message;
        }
    }
}

TEST(BmpRead, PictureInsideALargerStreamUsesOffsetsFromItsStart)
{
    BmpFields s;
    s.Width = 3;
    s.Height = 2;
    s.Palette = kFourColours;
    s.Pixels = PackRows(8, kIndexGrid);
    // The seven filler bytes before the file and five after make any offset measured from the
    // start of the stream, or any read past the picture, give a different result.
    Bytes file = MakeBmp(s);
    Bytes stream(7, 0xEE);
    stream.insert(stream.end(), file.begin(), file.end());
    stream.insert(stream.end(), 5, 0xEE);
    TMemoryStream memory(stream);
    // Reading begins at the signature, seven bytes into the stream.
    memory.SetPosition(7);
    TBitmap b;
    b.LoadFromStream(memory);
    EXPECT_EQ(Indexes(b), kIndexGrid);
}

TEST(BmpRead, RefusedFileLeavesTheBitmapAsItWasAndAFailureMidwayLeavesItEmpty)
{
    BmpFields rle;
    rle.Width = 3;
    rle.Height = 2;
    rle.Compression = 1;
    rle.Palette = kFourColours;
    // 3,1 fills the bottom row and 0,0 ends it, then 4,2 asks for four pixels on a three-pixel
    // row.
    rle.Pixels = { 3, 1, 0, 0, 4, 2, 0, 1 }; // the second row overruns only after the first was drawn

    // The bitmap starts with known content, so any change a refused load makes can be seen.
    TBitmap b(2, 2, pf24bit);
    b.SetPixel(1, 1, clRed);
    Bytes refused = MakeBmp(rle);
    // Breaking the signature makes the file fail before any pixel is read.
    refused[0] = 'X';
    EXPECT_THROW(Load(b, refused), EInvalidGraphic);
    EXPECT_EQ(b.Width(), 2);
    EXPECT_EQ(b.GetPixel(1, 1), clRed);

    // This load gets as far as drawing the first row before it fails, and afterwards the bitmap
    // must be empty rather than half-drawn.
    EXPECT_THROW(Load(b, MakeBmp(rle)), EInvalidGraphic);
    EXPECT_TRUE(b.Empty());
}

namespace {

// A bitmap of every stored format with pseudo-random pixels (and a short palette for pf8bit, so the writer has to
// fill the table up).
std::unique_ptr<TBitmap> RandomBitmap(TPixelFormat format, int width, int height, uint32_t seed)
{
    // The palette is set before the format and size.
    auto b = std::make_unique<TBitmap>();
    std::mt19937 random(seed);
    if (format == pf1bit || format == pf4bit || format == pf8bit) {
        // pf8bit gets 40 entries, fewer than 256, while pf1bit and pf4bit get full tables of 2 and
        // 16.
        std::vector<TRGBQuad> palette(format == pf8bit ? 40 : size_t(1) << PixelFormatBits(format));
        for (auto& q : palette)
            q = TRGBQuad { uint8_t(random()), uint8_t(random()), uint8_t(random()), 0 };
        b->SetPaletteEntries(palette);
    }
    b->SetPixelFormat(format);
    b->SetSize(width, height);
    // Only bytes holding pixels are randomised and row padding is left alone: 13 pixels at 4 bits
    // use (52 + 7) / 8 = 7 bytes.
    int64_t usedBytes = (int64_t(width) * b->BitsPerPixel() + 7) / 8;
    for (int y = 0; y < height; ++y)
        for (int64_t i = 0; i < usedBytes; ++i)
            b->ScanLine(y)[i] = uint8_t(random());
    return b;
}

} // namespace

TEST(BmpWrite, EveryFormatReadsBackIdenticallyHereAndInPillow)
{
    TempDir temp;
    std::string jobs;
    struct Written {
        std::string Name;
        RgbImage Pixels;
    };
    std::vector<Written> written;
    for (TPixelFormat format : { pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit }) {
        SCOPED_TRACE("format " + std::to_string(format));
        // The seed differs for each format, so no two formats share pixel data.
        auto original = RandomBitmap(format, 13, 5, 1234u + format);
        TMemoryStream stream;
        original->SaveToStream(stream);
        const auto& file = stream.Data();
        // A plain 40-byte header, bottom-up rows and the size fields filled in.
        ASSERT_GE(file.size(), 54u);
        // Offset 14 holds the header size.
        EXPECT_EQ(file[14], 40);
        // Offset 22 holds the height; a positive 5 means rows are stored bottom-up.
        EXPECT_EQ(file[22] | file[23] << 8 | file[24] << 16 | file[25] << 24, 5);
        // The file size at offset 2 is read from three bytes, which is enough for these small
        // files.
        EXPECT_EQ(size_t(file[2] | file[3] << 8 | file[4] << 16), file.size());

        TBitmap back;
        stream.SetPosition(0);
        back.LoadFromStream(stream);
        EXPECT_EQ(back.PixelFormat(), format);
        for (int y = 0; y < 5; ++y)
            EXPECT_EQ(std::memcmp(back.ScanLine(y), original->ScanLine(y), size_t(original->RowBytes())), 0)
                << "row " << y;
        const auto& palette = original->PaletteEntries();
        if (format <= pf8bit) {
            // The written table is padded to the full depth, so the 40 pf8bit entries come back as
            // 256, with the first 40 unchanged.
            ASSERT_EQ(back.PaletteEntries().size(), size_t(1) << original->BitsPerPixel());
            EXPECT_TRUE(std::equal(palette.begin(), palette.end(), back.PaletteEntries().begin()));
        }
        EXPECT_EQ(CompareRgb(ToRgb(back), ToRgb(*original)), "");

        std::string name = "format" + std::to_string(format);
        stream.SaveToFile(temp.File(name + ".bmp"));
        // Each job is a quoted name=pil:path argument for the oracle script, which is expected to
        // write name.ppm into the same directory.
        jobs += " " + Quote(name + "=pil:" + temp.File(name + ".bmp"));
        written.push_back({ name, ToRgb(*original) });
    }
    RunResult pillow = kvtest::Run(
        Python() + " " + Quote(KV_SOURCE_DIR "/tests/platform/bmp_oracle.py") + " " + Quote(temp.Path()) + jobs);
    // A non-zero exit shows the script's output, so a missing Python or a Pillow error can be
    // seen.
    ASSERT_EQ(pillow.ExitCode, 0) << pillow.Output;
    for (const auto& w : written)
        EXPECT_EQ(CompareRgb(ReadPpm(temp.File(w.Name + ".ppm")), w.Pixels), "") << w.Name;
}

TEST(BmpWrite, AFailedSaveKeepsTheExistingFile)
{
    TempDir temp;
    std::string target = temp.File("picture.bmp");
    // The old contents are three bytes that no successful save could produce.
    WriteFile(target, { 'o', 'l', 'd' });
    TBitmap empty;
    // An empty bitmap cannot be saved and must throw.
    EXPECT_THROW(empty.SaveToFile(target), EInvalidGraphic);
    EXPECT_EQ(ReadFile(target), (Bytes { 'o', 'l', 'd' }));
    // Exactly one file must remain in the directory, the untouched target, with no temporary file
    // left beside it.
    EXPECT_EQ(ListFiles(temp.Path()).size(), 1u) << "a temporary file was left behind";

    // A save that succeeds replaces the file whole.
    auto picture = RandomBitmap(pf24bit, 4, 4, 7);
    // Saving over the same path must replace the three old bytes completely, so the file can then
    // load as a valid picture.
    picture->SaveToFile(target);
    TBitmap back;
    back.LoadFromFile(target);
    EXPECT_EQ(CompareRgb(ToRgb(back), ToRgb(*picture)), "");
}

TEST(BmpFormats, BmpDibAndRleNamesOpenThroughTheRegistry)
{
    // The registry must know the platform formats before TPicture can pick a reader by extension.
    RegisterPlatformFormats();
    TempDir temp;
    auto picture = RandomBitmap(pf8bit, 3, 3, 99);
    // The extensions differ in case, so the lookup must match bmp, dib and rle in any case.
    for (const char* name : { "a.bmp", "b.DIB", "c.Rle" }) {
        SCOPED_TRACE(name);
        picture->SaveToFile(temp.File(name));
        TPicture loaded;
        loaded.LoadFromFile(temp.File(name));
        // The loaded graphic has to be a TBitmap; any other class fails here before its pixels are
        // compared.
        auto* bitmap = dynamic_cast<TBitmap*>(loaded.Graphic());
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(CompareRgb(ToRgb(*bitmap), ToRgb(*picture)), "");
    }
}
