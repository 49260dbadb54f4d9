/*
 * Checks the Targa reader and writer by building files in memory with TargaFile, loading them
 * through Load<TTargaGraphic> and reading pixels back with Rgb, which packs red into the high
 * byte: bytes 0, 0, 1 stored blue, green, red read as 0x010000. The Origin and Depth tables feed
 * OriginFile, which stores one 5 x 3 picture from any corner, raw or run-length; every such file
 * must load to the same upright picture, both here and in Pillow run as a Python process. Other
 * tests cover palettes and depths, run-length packets crossing rows, refused and empty files,
 * header properties, the signature check and files written by SaveToStream.
 */
#include "RasterFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace rasterfix;

namespace {

// Two rows of two 24-bit pixels, stored blue, green, red.
const Bytes TwoRows = { 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4 };

TEST(Targa, RowOrderFollowsTheDescriptor)
{
    struct Case {
        const char* Name;
        uint8_t ImageType;
        uint8_t Descriptor;
        Bytes Pixels;
        uint32_t TopLeft, BottomRight;
    };
    // Bottom-up cases store the bottom row first: raw, the file's second row (3, 4) becomes the
    // top, so the top left is 0x030000 and the bottom right 0x020000. The run-length data is a raw
    // packet 0x01 of pixels 1 and 2, then a run 0x81 of two pixels 4, so the rows are (1, 2) and
    // (4, 4). Descriptor 0x28 adds 8 in the low nibble and still reads top-down.
    const Case cases[] = {
        { "raw top-down", 2, 0x20, TwoRows, 0x010000, 0x040000 },
        { "raw bottom-up", 2, 0x00, TwoRows, 0x030000, 0x020000 },
        { "rle top-down", 10, 0x28, { 0x01, 0, 0, 1, 0, 0, 2, 0x81, 0, 0, 4 }, 0x010000, 0x040000 },
        { "rle bottom-up", 10, 0x00, { 0x01, 0, 0, 1, 0, 0, 2, 0x81, 0, 0, 4 }, 0x040000, 0x020000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The spec fields used here are image type, pixel size, width, height, descriptor, map
        // type, map entry size, map length, identification field, map bytes and pixel bytes.
        auto t = Load<TTargaGraphic>(TargaFile({ c.ImageType, 24, 2, 2, c.Descriptor, 0, 0, 0, {}, {}, c.Pixels }));
        ASSERT_EQ(t->Width(), 2);
        ASSERT_EQ(t->Height(), 2);
        EXPECT_EQ(t->PixelFormat(), pf24bit);
        EXPECT_EQ(Rgb(*t, 0, 0), c.TopLeft);
        EXPECT_EQ(Rgb(*t, 1, 1), c.BottomRight);
    }
}

// The four corners a file's first pixel may stand for: descriptor bit 0x20 stores rows from the top, 0x10 pixels
// from the right.
struct Origin {
    const char* Name;
    uint8_t Descriptor;
};
// Descriptors with 0x10 set make OriginFile store each row from picture column 4 down to column 0.
const Origin Origins[]
    = { { "bottom-left", 0x00 }, { "bottom-right", 0x10 }, { "top-left", 0x20 }, { "top-right", 0x30 } };

// Image type 1 is colour-mapped, 2 true colour and 3 gray, as the property test below reports
// them.
struct Depth {
    const char* Name;
    uint8_t ImageType; // the raw type; run-length is 8 more
    uint8_t PixelSize;
    int Tolerance; // of Pillow's colours: it widens 5-bit samples by 255 / 31, we by 8
};
const Depth Depths[] = { { "8-bit mapped", 1, 8, 0 }, { "8-bit gray", 3, 8, 0 }, { "16-bit", 2, 16, 8 },
    { "16-bit gray with alpha", 3, 16, 0 }, { "24-bit", 2, 24, 0 }, { "32-bit", 2, 32, 0 } };

// Five columns match the five-pixel Concat of a raw row in OriginFile.
constexpr uint16_t OriginWidth = 5, OriginHeight = 3;

// Pixel x, y of the picture as stored bytes: distinct pixels but for a run of two at the left of each row, alpha
// (where a depth has it) opaque.
Bytes OriginPixel(const Depth& d, uint32_t x, uint32_t y)
{
    // Columns 0 and 1 share an index, giving the run of two: row 1 uses 6, 6, 7, 8, 9.
    const uint32_t i = y * OriginWidth + std::max<uint32_t>(x, 1);
    switch (d.PixelSize) {
    case 8:
        // Mapped pixels index the 16-entry map OriginFile writes, so the index is kept below 16;
        // gray pixels spread over 15 to 210.
        return { uint8_t(d.ImageType == 1 ? i % 16 : 15 * i) };
    case 16:
        // Gray-with-alpha pixels are a gray byte, then alpha 255; 16-bit colour keeps its second
        // byte below 0x80, so the top bit stays clear.
        return d.ImageType == 3 ? Bytes { uint8_t(15 * i), 255 } : Bytes { uint8_t(i * 37), uint8_t(i * 5 % 128) };
    case 24:
        return { uint8_t(10 * i), uint8_t(255 - 9 * i), uint8_t(3 * i * i) };
    default:
        // 32-bit pixels are the 24-bit bytes plus an opaque alpha byte.
        return { uint8_t(10 * i), uint8_t(255 - 9 * i), uint8_t(3 * i * i), 255 };
    }
}

// Packets of one row as Targa writers make them: runs of equal pixels, raw packets between.
Bytes TargaPackets(const std::vector<Bytes>& Pixels)
{
    Bytes out;
    size_t i = 0;
    while (i < Pixels.size()) {
        size_t run = 1;
        // A run is capped at 128 pixels so that 0x80 | (run - 1) fits in one byte.
        while (i + run < Pixels.size() && run < 128 && Pixels[i + run] == Pixels[i])
            ++run;
        // A run packet is its header with the top bit set, followed by a single pixel.
        if (run >= 2) {
            out.push_back(uint8_t(0x80 | (run - 1)));
            out.insert(out.end(), Pixels[i].begin(), Pixels[i].end());
            i += run;
            continue;
        }
        // A raw packet stops before any pixel equal to the one after it, leaving that pair to
        // start a run: for A A B C D this gives 0x81 A, then 0x02 B C D.
        size_t raw = 1;
        while (i + raw < Pixels.size() && raw < 128
            && !(i + raw + 1 < Pixels.size() && Pixels[i + raw] == Pixels[i + raw + 1]))
            ++raw;
        out.push_back(uint8_t(raw - 1));
        for (size_t k = i; k < i + raw; ++k)
            out.insert(out.end(), Pixels[k].begin(), Pixels[k].end());
        i += raw;
    }
    return out;
}

// The picture stored from the corner the origin names, raw or run-length.
Bytes OriginFile(const Depth& d, const Origin& o, bool RunLength)
{
    const bool topDown = o.Descriptor & 0x20, rightToLeft = o.Descriptor & 0x10;
    Bytes pixels;
    for (uint32_t r = 0; r < OriginHeight; ++r) {
        std::vector<Bytes> row;
        for (uint32_t c = 0; c < OriginWidth; ++c)
            row.push_back(OriginPixel(d, rightToLeft ? OriginWidth - 1 - c : c, topDown ? r : OriginHeight - 1 - r));
        const Bytes stored = RunLength ? TargaPackets(row) : Concat({ row[0], row[1], row[2], row[3], row[4] });
        pixels.insert(pixels.end(), stored.begin(), stored.end());
    }
    Bytes map;
    // Sixteen 3-byte entries, one for each index that mapped pixels use.
    for (int k = 0; k < 16; ++k)
        map.insert(map.end(), { uint8_t(16 * k), uint8_t(200 - 11 * k), uint8_t(k * k) });
    const bool mapped = d.ImageType == 1;
    // Run-length types are the raw type plus 8; 32-bit files get 8 in the descriptor's low nibble
    // for their alpha bits; only mapped files declare a 16-entry, 24-bit map.
    return TargaFile({ uint8_t(d.ImageType + (RunLength ? 8 : 0)), d.PixelSize, OriginWidth, OriginHeight,
        uint8_t(o.Descriptor | (d.PixelSize == 32 ? 8 : 0)), uint8_t(mapped ? 1 : 0), uint8_t(mapped ? 24 : 0),
        uint16_t(mapped ? 16 : 0), {}, mapped ? map : Bytes {}, pixels });
}

// Whatever corner a file starts from, raw or run-length, it shows the same picture: the one stored from the top
// left, whose pixels (24-bit) are those written.
TEST(Targa, EveryOriginShowsThePictureUpright)
{
    for (const Depth& d : Depths) {
        SCOPED_TRACE(d.Name);
        // The raw top-left file is the reference that every other corner and compression must
        // equal.
        const kvtest::RgbImage upright = kvtest::ToRgb(*Load<TTargaGraphic>(OriginFile(d, Origins[2], false)));
        // Bytes 12 to 14 are pixel x = 4 of the top row; it must differ from x = 0, or a
        // horizontal mirror would go unnoticed.
        ASSERT_NE(Bytes(upright.Pixels.begin(), upright.Pixels.begin() + 3),
            Bytes(upright.Pixels.begin() + 12, upright.Pixels.begin() + 15));
        // Only 24-bit pixels carry their colours directly, so only they are checked against the
        // written bytes, reversed from blue, green, red.
        if (d.PixelSize == 24)
            for (uint32_t y = 0; y < OriginHeight; ++y)
                for (uint32_t x = 0; x < OriginWidth; ++x) {
                    const Bytes bgr = OriginPixel(d, x, y);
                    const uint8_t* rgb = &upright.Pixels[3 * (size_t(y) * OriginWidth + x)];
                    EXPECT_EQ(Bytes(rgb, rgb + 3), (Bytes { bgr[2], bgr[1], bgr[0] })) << x << "," << y;
                }
        for (const Origin& o : Origins)
            for (const bool runLength : { false, true }) {
                SCOPED_TRACE(std::string(o.Name) + (runLength ? " run-length" : " raw"));
                EXPECT_EQ(
                    kvtest::CompareRgb(kvtest::ToRgb(*Load<TTargaGraphic>(OriginFile(d, o, runLength))), upright), "");
            }
    }
}

// The same files as Pillow reads them.
TEST(Targa, EveryOriginAsPillowShowsIt)
{
    kvtest::TempDir dir;
    std::vector<std::string> names;
    for (const Depth& d : Depths)
        for (const Origin& o : Origins)
            for (const bool runLength : { false, true }) {
                // The files are named by their index, 0.tga to 47.tga: six depths, four origins,
                // raw and run-length.
                names.push_back(dir.File(std::to_string(names.size()) + ".tga"));
                kvtest::WriteFile(names.back(), OriginFile(d, o, runLength));
            }
    // One Python run converts every file to an RGB PPM beside it, named by adding .ppm.
    const char* script = "import sys\nfrom PIL import Image\nfor f in sys.argv[1:]:\n"
                         "    Image.open(f).convert('RGB').save(f + '.ppm')\n";
    std::string command = kvtest::Quote(kvtest::Python()) + " -c " + kvtest::Quote(script);
    for (const std::string& name : names)
        command += " " + kvtest::Quote(name);
    const kvtest::RunResult pillow = kvtest::Run(command);
    // A missing Pillow module shows up as an import error in the output, so the test is skipped
    // rather than failed.
    if (pillow.Output.find("No module named") != std::string::npos)
        KV_SKIP_WITHOUT_TOOL("Pillow is not installed (package python3-pil)");
    ASSERT_EQ(pillow.ExitCode, 0) << pillow.Output;
    // n walks the names in the same nested loop order as they were written, so both loops must
    // keep that order.
    size_t n = 0;
    for (const Depth& d : Depths)
        for (const Origin& o : Origins)
            for (const bool runLength : { false, true }) {
                SCOPED_TRACE(std::string(d.Name) + ", " + o.Name + (runLength ? " run-length" : " raw"));
                const std::string& name = names[n++];
                // Only the 16-bit colour depth allows a difference, 8, for the 5-bit widening.
                EXPECT_EQ(kvtest::CompareRgb(kvtest::ToRgb(*Load<TTargaGraphic>(kvtest::ReadFile(name))),
                              kvtest::ReadPpm(name + ".ppm"), d.Tolerance),
                    "");
            }
}

TEST(Targa, PixelDepthsAndPalettes)
{
    struct Case {
        const char* Name;
        TargaSpec Spec;
        TPixelFormat Format;
        uint32_t Pixel0, Pixel1;
    };
    // Entry 0 reads as 0x1E140A (red 30, green 20, blue 10), entry 1 as 0x3C3228.
    Bytes map24 = { 10, 20, 30, 40, 50, 60 }; // blue, green, red
    Bytes map32 = { 10, 20, 30, 99, 40, 50, 60, 99 }; // blue, green, red, alpha
    // Entry 0x7FFF sets every 5-bit field, giving 0xF8 per channel (31 times 8); 0x001F sets only
    // blue, giving 0x0000F8. The 15-bit case reads the same bytes the same way.
    Bytes map16 = { 0xFF, 0x7F, 0x1F, 0x00 }; // 0x7FFF, then pure blue
    // In the entry-10 case the map covers indices 10 and 11, so pixel 9 is black and pixel 10 is
    // stored entry 0. In the gray case with a map, the three map bytes are skipped and the pixels
    // 7 and 9 stay gray. In the 16-bit pixel case, 0x7C00 sets every red bit and 0x001F every blue
    // bit. Alpha bytes 4, 8 and 99 never reach Rgb.
    const Case cases[] = {
        { "colour-mapped 24-bit map", { 1, 8, 2, 1, 0x20, 1, 24, 2, {}, map24, { 1, 0 } }, pf8bit, 0x3C3228, 0x1E140A },
        { "colour-mapped 32-bit map", { 1, 8, 2, 1, 0x20, 1, 32, 2, {}, map32, { 0, 1 } }, pf8bit, 0x1E140A, 0x3C3228 },
        { "colour-mapped 16-bit map", { 1, 8, 2, 1, 0x20, 1, 16, 2, {}, map16, { 0, 1 } }, pf8bit, 0xF8F8F8, 0x0000F8 },
        { "colour-mapped 15-bit map", { 1, 8, 2, 1, 0x20, 1, 15, 2, {}, map16, { 0, 1 } }, pf8bit, 0xF8F8F8, 0x0000F8 },
        // The stored entries begin at the first entry index; the entries before it are black.
        { "24-bit map from entry 10", { 1, 8, 2, 1, 0x20, 1, 24, 2, {}, map24, { 9, 10 }, 10 }, pf8bit, 0x000000,
            0x1E140A },
        { "16-bit map from entry 5", { 1, 8, 2, 1, 0x20, 1, 16, 2, {}, map16, { 6, 5 }, 5 }, pf8bit, 0x0000F8,
            0xF8F8F8 },
        { "32-bit map from the last entry", { 1, 8, 2, 1, 0x20, 1, 32, 2, {}, map32, { 254, 255 }, 255 }, pf8bit,
            0x000000, 0x1E140A },
        { "gray ramp", { 3, 8, 2, 1, 0x20, 0, 0, 0, {}, {}, { 0, 200 } }, pf8bit, 0x000000, 0xC8C8C8 },
        { "gray with a map stored before the pixels", { 3, 8, 2, 1, 0x20, 1, 24, 1, {}, { 1, 2, 3 }, { 7, 9 } }, pf8bit,
            0x070707, 0x090909 },
        { "16-bit pixels", { 2, 16, 2, 1, 0x20, 0, 0, 0, {}, {}, { 0x00, 0x7C, 0x1F, 0x00 } }, pf15bit, 0xFF0000,
            0x0000FF },
        { "32-bit pixels", { 2, 32, 2, 1, 0x20, 0, 0, 0, {}, {}, { 1, 2, 3, 4, 5, 6, 7, 8 } }, pf32bit, 0x030201,
            0x070605 },
        { "identification field skipped", { 2, 24, 2, 1, 0x20, 0, 0, 0, { 'i', 'd' }, {}, { 1, 2, 3, 4, 5, 6 } },
            pf24bit, 0x030201, 0x060504 },
        { "rle gray", { 11, 8, 2, 1, 0x20, 0, 0, 0, {}, {}, { 0x81, 50 } }, pf8bit, 0x323232, 0x323232 },
        // A 16-bit gray pixel is gray then alpha; the alpha is not drawn.
        { "16-bit gray with alpha", { 3, 16, 2, 1, 0x28, 0, 0, 0, {}, {}, { 200, 9, 50, 255 } }, pf8bit, 0xC8C8C8,
            0x323232 },
        { "rle 16-bit gray with alpha", { 11, 16, 2, 1, 0x28, 0, 0, 0, {}, {}, { 0x81, 70, 0 } }, pf8bit, 0x464646,
            0x464646 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto t = Load<TTargaGraphic>(TargaFile(c.Spec));
        EXPECT_EQ(t->PixelFormat(), c.Format);
        EXPECT_EQ(Rgb(*t, 0, 0), c.Pixel0);
        EXPECT_EQ(Rgb(*t, 1, 0), c.Pixel1);
    }
}

TEST(Targa, RunLengthRowsAndStreamEnd)
{
    // The last row's packets end exactly at the end of the stream: the short final read is accepted.
    auto t = Load<TTargaGraphic>(TargaFile({ 10, 24, 3, 2, 0x20, 0, 0, 0, {}, {}, { 0x82, 1, 2, 3, 0x82, 4, 5, 6 } }));
    // The run 0x82 repeats pixel 1, 2, 3 (blue first) across all three pixels of each row.
    EXPECT_EQ(Rgb(*t, 2, 0), 0x030201u);
    EXPECT_EQ(Rgb(*t, 2, 1), 0x060504u);

    // A packet crossing the end of a row goes on in the next row; what is left after the last row is dropped.
    t = Load<TTargaGraphic>(
        TargaFile({ 9, 8, 2, 2, 0x20, 1, 24, 3, {}, { 0, 0, 10, 0, 0, 20, 0, 0, 30 }, { 0x82, 1, 0x81, 2 } }));
    // Map entries are red 10, 20 and 30: the run of three index 1 fills row 0 and the start of row
    // 1, and the run of two index 2 gives its first pixel to row 1 and drops the second.
    EXPECT_EQ(Rgb(*t, 0, 0), 0x140000u);
    EXPECT_EQ(Rgb(*t, 1, 0), 0x140000u);
    EXPECT_EQ(Rgb(*t, 0, 1), 0x140000u);
    EXPECT_EQ(Rgb(*t, 1, 1), 0x1E0000u);
    // A raw packet across a bottom-up picture's rows: its pixels keep file order.
    t = Load<TTargaGraphic>(
        TargaFile({ 10, 24, 2, 2, 0x00, 0, 0, 0, {}, {}, { 0x02, 1, 1, 1, 2, 2, 2, 3, 3, 3, 0x00, 4, 4, 4 } }));
    // The first stored row is the bottom one, y = 1, so the raw packet's third pixel opens row 0.
    EXPECT_EQ(Rgb(*t, 0, 1), 0x010101u);
    EXPECT_EQ(Rgb(*t, 1, 1), 0x020202u);
    EXPECT_EQ(Rgb(*t, 0, 0), 0x030303u);
    EXPECT_EQ(Rgb(*t, 1, 0), 0x040404u);

    // Data that ends early leaves the remaining rows black.
    t = Load<TTargaGraphic>(TargaFile({ 10, 24, 1, 3, 0x20, 0, 0, 0, {}, {}, { 0x00, 9, 9, 9 } }));
    EXPECT_EQ(Rgb(*t, 0, 0), 0x090909u);
    // Only one pixel is stored for a 1 x 3 picture, so rows 1 and 2 stay zero.
    EXPECT_EQ(Rgb(*t, 0, 2), 0x000000u);
}

TEST(Targa, FailuresAndEmptyPictures)
{
    // Unknown depths leave no samples per pixel, which the colour manager refuses.
    try {
        // Twelve bits per pixel match no known depth, so the error comes from colour conversion,
        // not from reading.
        Load<TTargaGraphic>(TargaFile({ 2, 12, 1, 1, 0x20, 0, 0, 0, {}, {}, { 1, 2 } }));
        ADD_FAILURE() << "no error";
    } catch (const EColorConversionError& e) {
        EXPECT_EQ(e.Message(), gesInvalidSampleDepth);
    }
    // A 4 x 4 24-bit picture needs 48 pixel bytes; only 3 are given.
    EXPECT_THROW(Load<TTargaGraphic>(TargaFile({ 2, 24, 4, 4, 0x20, 0, 0, 0, {}, {}, { 1, 2, 3 } })), EReadError);
    // A 200-entry 24-bit map needs 600 bytes; only 3 follow the header.
    EXPECT_THROW(Load<TTargaGraphic>(TargaFile({ 1, 8, 1, 1, 0x20, 1, 24, 200, {}, { 1, 2, 3 }, {} })), EReadError);
    // A tiny run-length file cannot describe 65535 x 65535 pixels.
    try {
        Load<TTargaGraphic>(TargaFile({ 10, 32, 65535, 65535, 0x20, 0, 0, 0, {}, {}, { 0xFF, 1, 2, 3, 4 } }));
        ADD_FAILURE() << "no error";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), "Cannot load image. Invalid or unexpected Targa image format.");
    }
    // Image type 0 stores no pixels, yet the 5 x 5 size is kept and every pixel reads as zero.
    auto t = Load<TTargaGraphic>(TargaFile({ 0, 24, 5, 5, 0x20, 0, 0, 0, {}, {}, {} }));
    EXPECT_EQ(t->Width(), 5) << "image type 0 sizes the picture and reads no rows";
    EXPECT_EQ(Rgb(*t, 4, 4), 0u);
    // A 0 x 0 picture loads as an empty graphic, without an error.
    t = Load<TTargaGraphic>(TargaFile({ 2, 24, 0, 0, 0x20, 0, 0, 0, {}, {}, {} }));
    EXPECT_TRUE(t->Empty());
}

TEST(Targa, HeaderRecordAndSignature)
{
    struct Case {
        uint8_t ImageType, PixelSize;
        TColorSchemeKind Scheme;
        uint8_t Bits, Samples;
        TCompressionScheme Compression;
    };
    // Bits per pixel are expected as bits times samples, so 16-bit colour files report 15; the
    // 12-bit case gives no samples, as in the failure test above.
    const Case cases[] = {
        { 3, 8, ckGray, 8, 1, cxNone },
        { 11, 8, ckGray, 8, 1, cxRLE },
        { 1, 8, ckIndexed, 8, 1, cxNone },
        { 2, 15, ckRGB, 5, 3, cxNone },
        { 10, 16, ckRGB, 5, 3, cxRLE },
        { 3, 16, ckGrayAlpha, 8, 2, cxNone },
        { 11, 16, ckGrayAlpha, 8, 2, cxRLE },
        { 3, 15, ckRGB, 5, 3, cxNone },
        { 2, 24, ckRGB, 8, 3, cxNone },
        { 2, 32, ckRGBA, 8, 4, cxNone },
        { 2, 12, ckUnknown, 8, 0, cxNone },
    };
    for (const Case& c : cases) {
        TTargaGraphic t;
        const Bytes file = TargaFile({ c.ImageType, c.PixelSize, 7, 5, 0x20, 0, 0, 0, {}, {}, Bytes(4, 0) });
        TMemoryStream stream(file.data(), file.size());
        // Four zero pixel bytes are enough, since ReadImageProperties reads only the header.
        ASSERT_TRUE(t.ReadImageProperties(stream, 0));
        const TImageProperties& p = t.ImageProperties;
        EXPECT_EQ(p.ColorScheme, c.Scheme) << int(c.PixelSize);
        EXPECT_EQ(p.BitsPerSample, c.Bits);
        EXPECT_EQ(p.SamplesPerPixel, c.Samples);
        EXPECT_EQ(p.BitsPerPixel, c.Bits * c.Samples);
        EXPECT_EQ(p.Compression, c.Compression);
        EXPECT_EQ(p.Width, 7u);
        EXPECT_EQ(p.Height, 5u);
    }

    struct SignatureCase {
        TargaSpec Spec;
        bool Expected;
    };
    // The first file is accepted; each other one changes it in the image type, the map type, the
    // map entry size, the pixel size together with entry size 16, or by ending after the header.
    const SignatureCase signatures[] = {
        { { 2, 24, 1, 1, 0, 0, 24, 0, {}, {}, { 1, 2, 3 } }, true },
        { { 4, 24, 1, 1, 0, 0, 24, 0, {}, {}, { 1, 2, 3 } }, false },
        { { 2, 24, 1, 1, 0, 2, 24, 0, {}, {}, { 1, 2, 3 } }, false },
        { { 2, 24, 1, 1, 0, 0, 8, 0, {}, {}, { 1, 2, 3 } }, false },
        { { 2, 20, 1, 1, 0, 0, 16, 0, {}, {}, { 1, 2, 3 } }, false },
        { { 2, 24, 1, 1, 0, 0, 24, 0, {}, {}, {} }, false }, // no more than the header
    };
    for (const SignatureCase& c : signatures) {
        const Bytes file = TargaFile(c.Spec);
        TMemoryStream stream(file.data(), file.size());
        EXPECT_EQ(TTargaGraphic().CanLoadStream(stream), c.Expected);
        // The signature check must leave the stream at its start, so a later load reads the header
        // again.
        EXPECT_EQ(stream.Position(), 0);
    }
}

TEST(Targa, WriterHeaderAndRoundTrip)
{
    // Row y is red 10x, green 50y, blue 7; pixel (2, 1) is then set to 1, 1, 1.
    TBitmap source(3, 2, pf24bit);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            source.SetPixel(x, y, RGB(uint8_t(10 * x), uint8_t(50 * y), 7));
    source.SetPixel(2, 1, RGB(1, 1, 1));
    for (bool compressed : { true, false }) {
        SCOPED_TRACE(compressed ? "compressed" : "raw");
        TTargaGraphic writer;
        writer.Assign(&source);
        TMemoryStream out;
        writer.SaveToStream(out, compressed);
        const Bytes& file = out.Data();
        // The checks below read the 18-byte Targa header: map type at 1, image type at 2, map
        // length at 5 and 6 (low byte first), map entry size at 7, pixel depth at 16 and
        // descriptor at 17, where 0x20 means top-down rows.
        ASSERT_GE(file.size(), 18u);
        EXPECT_EQ(file[1], 0) << "no colour map";
        EXPECT_EQ(file[2], compressed ? 10 : 2);
        EXPECT_EQ(file[5] | file[6] << 8, 256) << "map length written even without a map";
        EXPECT_EQ(file[7], 24);
        EXPECT_EQ(file[16], 24);
        EXPECT_EQ(file[17], 0x20);
        // The first row (0,0,7), (10,0,7), (20,0,7) has no equal neighbours.
        if (compressed) {
            // The byte after the header is a raw-packet header (top bit clear), then pixel (0, 0,
            // 7) stored blue first.
            EXPECT_EQ(Bytes(file.begin() + 18, file.begin() + 22), (Bytes { 0x01, 7, 0, 0 }));
        }
        auto back = Load<TTargaGraphic>(file);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(back->GetPixel(x, y), source.GetPixel(x, y)) << x << "," << y;
    }

    // 4-bit bitmaps are written as colour-mapped 8-bit files with a 256-entry map.
    TBitmap indexed(2, 1, pf4bit);
    indexed.SetPixel(0, 0, clRed);
    indexed.SetPixel(1, 0, clBlue);
    TTargaGraphic writer;
    writer.Assign(&indexed);
    TMemoryStream out;
    writer.SaveToStream(out);
    const Bytes& file = out.Data();
    EXPECT_EQ(file[1], 1);
    // Type 9 is the run-length form of the colour-mapped type 1, and the 768 bytes are 256 map
    // entries of 3 bytes.
    EXPECT_EQ(file[2], 9);
    EXPECT_EQ(file[16], 8);
    EXPECT_EQ(file.size(), 18u + 768u + 4u) << "two distinct indices are two raw packets";
    auto back = Load<TTargaGraphic>(file);
    EXPECT_EQ(back->GetPixel(0, 0), clRed);
    EXPECT_EQ(back->GetPixel(1, 0), clBlue);

    TTargaGraphic empty;
    TMemoryStream nothing;
    // An empty graphic writes nothing at all, not even a header.
    empty.SaveToStream(nothing);
    EXPECT_EQ(nothing.Size(), 0);
}

} // namespace
