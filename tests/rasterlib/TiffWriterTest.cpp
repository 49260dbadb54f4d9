// The TIFF writer: the exact bytes of its fixed layout, and every layout read back by libtiff's tools and Pillow.

#include "RasterFixtures.h"
#include "TestSupport.h"
#include "TiffWriter.h"

#include <gtest/gtest.h>

#include <random>

using namespace rasterfix;
using namespace kvtest;

namespace {

// Every file written through this helper must leave the stream position at 8, which the helper
// checks before returning the bytes.
Bytes Written(const TBitmap& bitmap)
{
    TMemoryStream stream;
    WriteTiffToStream(stream, bitmap);
    EXPECT_EQ(stream.Position(), 8);
    return stream.Data();
}

// Reads a little-endian 32-bit value, the byte order the files' II header declares.
uint32_t LE32(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The value field of the directory entry with the tag, and its type.
std::pair<uint16_t, uint32_t> Entry(const Bytes& file, uint16_t tag)
{
    // The directory offset is at byte 4; the directory begins with a 2-byte entry count, then
    // 12-byte entries of tag, type, count and value. For example, 0x00 1 3 0 1 0 0 0 1 0 0 0 is
    // tag 256, type 3, value 1.
    const uint32_t dir = LE32(file, 4);
    const uint16_t count = uint16_t(file[dir] | file[dir + 1] << 8);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t e = dir + 2 + 12 * i;
        if ((file[e] | file[e + 1] << 8) == tag)
            return { uint16_t(file[e + 2] | file[e + 3] << 8), LE32(file, e + 8) };
    }
    // {0, 0} stands for a tag that is not in the directory.
    return { 0, 0 };
}

TEST(TiffWriter, OnePixelRgbFileIsByteExact)
{
    TBitmap red(1, 1, pf24bit);
    red.SetPixel(0, 0, RGB(255, 0, 0));
    const Bytes file = Written(red);
    const Bytes expected = Concat({
        { 'I', 'I', 42, 0, 44, 0, 0, 0 }, // header: the directory follows the pixels at 41 + 3
        { 0x6D, 0x03, 0, 0, 10, 0, 0, 0, 0x6D, 0x03, 0, 0, 10, 0, 0, 0 }, // 877/10 twice
        { 8, 0, 8, 0, 8, 0 }, Text("Brenvatica"), { 0 }, { 0xFF, 0x00, 0x00 }, { 15, 0 },
        { 0xFE, 0, 4, 0, 1, 0, 0, 0, 0, 0, 0, 0 }, // NewSubfileType
        { 0x00, 1, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0 }, // ImageWidth
        { 0x01, 1, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0 }, // ImageLength
        { 0x02, 1, 3, 0, 3, 0, 0, 0, 24, 0, 0, 0 }, // BitsPerSample at 24
        { 0x03, 1, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0 }, // Compression none
        { 0x06, 1, 3, 0, 1, 0, 0, 0, 2, 0, 0, 0 }, // RGB
        { 0x11, 1, 4, 0, 1, 0, 0, 0, 41, 0, 0, 0 }, // StripOffsets
        { 0x15, 1, 3, 0, 1, 0, 0, 0, 3, 0, 0, 0 }, // SamplesPerPixel
        { 0x16, 1, 4, 0, 1, 0, 0, 0, 1, 0, 0, 0 }, // RowsPerStrip
        { 0x17, 1, 4, 0, 1, 0, 0, 0, 3, 0, 0, 0 }, // StripByteCounts
        { 0x1A, 1, 5, 0, 1, 0, 0, 0, 8, 0, 0, 0 }, // XResolution
        { 0x1B, 1, 5, 0, 1, 0, 0, 0, 16, 0, 0, 0 }, // YResolution
        { 0x1C, 1, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0 }, // chunky
        { 0x28, 1, 3, 0, 1, 0, 0, 0, 2, 0, 0, 0 }, // inch
        { 0x31, 1, 2, 0, 11, 0, 0, 0, 30, 0, 0, 0 }, // Software, its NUL counted
        { 0, 0, 0, 0 } });
    // Pixels end at 41 + 3 = 44; 15 entries give 44 + 2 + 15 x 12 + 4 = 230 bytes.
    EXPECT_EQ(file.size(), 230u);
    EXPECT_EQ(file, expected);
}

TEST(TiffWriter, SizesOfOtherPictures)
{
    TBitmap small(2, 2, pf24bit);
    const Bytes two = Written(small);
    // The 12 pixel bytes run from 41 to 52, so a pad byte at 53 moves the directory to 54.
    EXPECT_EQ(LE32(two, 4), 54u) << "the directory begins on a word boundary, after a pad byte";
    EXPECT_EQ(Entry(two, 279).second, 12u);

    // A 32-bit bitmap is written exactly like its 24-bit form.
    TBitmap deep(3, 2, pf32bit), flat(3, 2, pf24bit);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            deep.SetPixel(x, y, RGB(x * 40, y * 90, 7));
            flat.SetPixel(x, y, RGB(x * 40, y * 90, 7));
        }
    EXPECT_EQ(Written(deep), Written(flat));

    // Sizes above 65535 are LONG; smaller ones SHORT.
    TBitmap wide(70000, 1, pf1bit);
    const Bytes w = Written(wide);
    // Tag 256 is ImageWidth and 257 ImageLength; type 4 is LONG and type 3 SHORT.
    EXPECT_EQ(Entry(w, 256), std::make_pair(uint16_t(4), 70000u));
    EXPECT_EQ(Entry(w, 257), std::make_pair(uint16_t(3), 1u));

    // 4-bit rows keep their full width.
    TBitmap nibbles(5, 1, pf4bit);
    const Bytes n = Written(nibbles);
    EXPECT_EQ(Entry(n, 256).second, 5u);
    // Five 4-bit pixels take three bytes, the last half used.
    EXPECT_EQ(Entry(n, 279).second, 3u);
}

TEST(TiffWriter, BilevelPhotometricFollowsTheLighterEntry)
{
    TBitmap blackFirst(4, 1, pf1bit);
    blackFirst.SetPaletteEntries({ { 0, 0, 0, 0 }, { 255, 255, 255, 0 } });
    // Tag 262 is PhotometricInterpretation: 1 when entry 0 is black, 0 when entry 0 is white.
    EXPECT_EQ(Entry(Written(blackFirst), 262).second, 1u);
    TBitmap whiteFirst(4, 1, pf1bit);
    whiteFirst.SetPaletteEntries({ { 255, 255, 255, 0 }, { 0, 0, 0, 0 } });
    EXPECT_EQ(Entry(Written(whiteFirst), 262).second, 0u);
}

TEST(TiffWriter, RefusedBitmapsLeaveTheFile)
{
    TempDir dir;
    const std::string file = dir.File("keep.tif");
    const Bytes before = Text("an existing file");
    WriteFile(file, before);
    TBitmap empty;
    TBitmap sixteen(2, 2, pf16bit);
    // An empty bitmap and a 16-bit one are both refused before any byte is written: the existing
    // file keeps its content and the stream stays empty.
    for (const TBitmap* bitmap : { &empty, &sixteen }) {
        EXPECT_THROW(WriteTiffToFile(file, *bitmap), EInvalidGraphic);
        EXPECT_EQ(ReadFile(file), before);
        TMemoryStream stream;
        EXPECT_THROW(WriteTiffToStream(stream, *bitmap), EInvalidGraphic);
        EXPECT_EQ(stream.Size(), 0);
    }
}

// Palette files keep every colour: the map stores each component times 256, and our reader gives it back.
TEST(TiffWriter, PaletteFilesReadBackExactly)
{
    std::mt19937 random(9);
    for (TPixelFormat format : { pf4bit, pf8bit }) {
        SCOPED_TRACE(format == pf4bit ? "4-bit" : "8-bit");
        TBitmap bitmap(16, 16, format);
        std::vector<TRGBQuad> palette(format == pf4bit ? 16 : 256);
        for (size_t i = 0; i < palette.size(); ++i)
            palette[i] = { uint8_t(random()), uint8_t(255 - i), uint8_t(i), 0 };
        bitmap.SetPaletteEntries(palette);
        for (int y = 0; y < bitmap.Height(); ++y)
            for (int64_t i = 0; i < bitmap.RowBytes(); ++i)
                bitmap.ScanLine(y)[i] = uint8_t(y * 16 + i * (format == pf4bit ? 2 : 1));
        const auto read = Load<TTIFFGraphic>(Written(bitmap));
        EXPECT_EQ(CompareRgb(ToRgb(*read), ToRgb(bitmap)), "");
    }
}

// Every layout read back by tiffinfo, tiffdump, tifftopnm and Pillow gives the pixels that were saved.
TEST(TiffWriter, IndependentReadersReadEveryLayout)
{
    if (kvtest::Run("command -v tifftopnm && command -v tiffdump && command -v tiffinfo").ExitCode != 0)
        KV_SKIP_WITHOUT_TOOL("libtiff's tools are not installed");
    std::mt19937 random(5);
    struct Layout {
        const char* Name;
        TPixelFormat Format;
        int Width;
    };
    // Every width is odd, so 1-bit and 4-bit rows end partway through a byte.
    const Layout layouts[] = { { "1-bit", pf1bit, 21 }, { "1-bit white first", pf1bit, 9 }, { "4-bit odd width", pf4bit, 13 },
        { "8-bit", pf8bit, 17 }, { "24-bit", pf24bit, 19 }, { "32-bit", pf32bit, 11 } };
    TempDir dir;
    const std::string ppm = "from PIL import Image; import sys; Image.open(sys.argv[1]).convert('RGB').save(sys.argv[2], 'PPM')";
    // tifftopnm gives a colour map at maxval 65535; the writer stores each 8-bit component in the high byte.
    const std::string high = R"PY(
import re, sys
from PIL import Image
d = open(sys.argv[1], 'rb').read()
m = re.match(rb'P6\s+(\d+)\s+(\d+)\s+65535\s', d)
if m:
    w, h, px = int(m.group(1)), int(m.group(2)), d[m.end():]
    Image.frombytes('RGB', (w, h), bytes(px[2 * i] for i in range(w * h * 3))).save(sys.argv[2], 'PPM')
else:
    Image.open(sys.argv[1]).convert('RGB').save(sys.argv[2], 'PPM')
)PY";
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.Name);
        TBitmap bitmap(l.Width, 7, l.Format);
        // The white-first layout is picked by the word in its name.
        if (l.Format == pf1bit && std::string(l.Name).find("white") != std::string::npos)
            bitmap.SetPaletteEntries({ { 255, 255, 255, 0 }, { 0, 0, 0, 0 } });
        if (l.Format == pf4bit || l.Format == pf8bit) {
            std::vector<TRGBQuad> palette(l.Format == pf4bit ? 16 : 256);
            for (TRGBQuad& q : palette)
                q = { uint8_t(random()), uint8_t(random()), uint8_t(random()), 0 };
            bitmap.SetPaletteEntries(palette);
        }
        for (int y = 0; y < bitmap.Height(); ++y)
            for (int64_t i = 0; i < bitmap.RowBytes(); ++i)
                bitmap.ScanLine(y)[i] = uint8_t(random());
        const std::string file = dir.File("out.tif");
        WriteTiffToFile(file, bitmap);
        // Neither libtiff nor ImageMagick has anything to warn about.
        const RunResult warnings = kvtest::Run("tiffinfo " + Quote(file) + " 2>&1 >/dev/null && identify "
            + Quote(file) + " 2>&1 >/dev/null");
        EXPECT_EQ(warnings.ExitCode, 0) << warnings.Output;
        EXPECT_EQ(warnings.Output, "");
        const RunResult info = kvtest::Run("tiffinfo " + Quote(file) + " && tiffdump " + Quote(file));
        EXPECT_EQ(info.ExitCode, 0) << info.Output;
        EXPECT_NE(info.Output.find("Software: Brenvatica\n"), std::string::npos) << info.Output;
        // tifftopnm's output goes through the high-byte script before it is compared.
        const RunResult netpbm = kvtest::Run("tifftopnm " + Quote(file) + " 2>/dev/null > " + Quote(dir.File("netpbm.pnm")) + " && "
            + Python() + " -c " + Quote(high) + " " + Quote(dir.File("netpbm.pnm")) + " " + Quote(dir.File("netpbm.ppm")));
        ASSERT_EQ(netpbm.ExitCode, 0) << netpbm.Output;
        EXPECT_EQ(CompareRgb(ReadPpm(dir.File("netpbm.ppm")), ToRgb(bitmap)), "") << "tifftopnm";
        const RunResult pillow
            = kvtest::Run(Python() + " -c " + Quote(ppm) + " " + Quote(file) + " " + Quote(dir.File("pillow.ppm")));
        ASSERT_EQ(pillow.ExitCode, 0) << pillow.Output;
        EXPECT_EQ(CompareRgb(ReadPpm(dir.File("pillow.ppm")), ToRgb(bitmap)), "") << "Pillow";
    }
}

} // namespace
