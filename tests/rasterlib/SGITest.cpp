/*
 * Drives the SGI and Autodesk readers with files built in memory by the fixtures. For SGI, each
 * channel count, sample width and storage kind, verbatim or run-length, must yield the expected
 * pixel format and the same colours, with the file's rows flipped so that its last row is the top.
 * Damaged files either degrade to black samples or fail with a set message or EReadError.
 * CanLoadStream accepts only the listed header values and leaves the stream position at 0.
 */
#include "RasterFixtures.h"

#include <gtest/gtest.h>

using namespace rasterfix;

namespace {

// Planes of a 2 x 2 picture, bottom row first.
const Bytes Red = { 1, 2, 3, 4 }, Green = { 10, 20, 30, 40 }, Blue = { 100, 110, 120, 130 }, Alpha = { 5, 6, 7, 8 };

TEST(SGI, ChannelCountsAndStorage)
{
    struct Case {
        const char* Name;
        Bytes File;
        TPixelFormat Format;
        // The expected Rgb values of two corner pixels, as 0xRRGGBB.
        uint32_t TopLeft, BottomRight;
    };
    // Each 8-bit value becomes the high byte of a big-endian 16-bit sample, so the 16-bit cases
    // must give exactly the 8-bit cases' colours.
    auto wide = [](const Bytes& plane) {
        Bytes w;
        for (uint8_t v : plane) {
            w.push_back(v);
            w.push_back(0x99); // low byte, dropped when scaling to 8 bits
        }
        return w;
    };
    // Worked trace for rgb: the top-left pixel is index 2 of each plane, giving red 3, green 30
    // (0x1E) and blue 120 (0x78), so 0x031E78; the bottom-right pixel is index 1, giving 2, 0x14
    // and 0x6E. The gray cases show green alone, 30 and 20, in all three channels.
    const Case cases[] = {
        { "rgb verbatim", SGIFile(2, 2, { Red, Green, Blue }), pf24bit, 0x031E78, 0x02146E },
        { "rgb run-length", SGIFile(2, 2, { Red, Green, Blue }, 1, true), pf24bit, 0x031E78, 0x02146E },
        { "rgba", SGIFile(2, 2, { Red, Green, Blue, Alpha }, 1, true), pf32bit, 0x031E78, 0x02146E },
        { "16-bit rgb", SGIFile(2, 2, { wide(Red), wide(Green), wide(Blue) }, 2), pf24bit, 0x031E78, 0x02146E },
        { "16-bit rgb run-length", SGIFile(2, 2, { wide(Red), wide(Green), wide(Blue) }, 2, true), pf24bit, 0x031E78,
            0x02146E },
        { "one channel is gray", SGIFile(2, 2, { Green }, 1, false, 2), pf8bit, 0x1E1E1E, 0x141414 },
        { "one 16-bit channel", SGIFile(2, 2, { wide(Green) }, 2, true, 2), pf8bit, 0x1E1E1E, 0x141414 },
        { "two channels show the first", SGIFile(2, 2, { Green, Red }, 1, false), pf8bit, 0x1E1E1E, 0x141414 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto s = Load<TSGIGraphic>(c.File);
        EXPECT_EQ(s->PixelFormat(), c.Format);
        ASSERT_EQ(s->Width(), 2);
        ASSERT_EQ(s->Height(), 2);
        // The file's last row is the top of the picture.
        EXPECT_EQ(Rgb(*s, 0, 0), c.TopLeft);
        EXPECT_EQ(Rgb(*s, 1, 1), c.BottomRight);
    }
    auto rgba = Load<TSGIGraphic>(SGIFile(2, 2, { Red, Green, Blue, Alpha }));
    // Verbatim rgba keeps alpha as the fourth byte of each scanline pixel; for the top-left pixel
    // that is index 2 of Alpha, which is 7.
    EXPECT_EQ(rgba->ScanLine(0)[3], 7) << "alpha of the top-left pixel";
}

TEST(SGI, DamagedFiles)
{
    // A row offset past the end of the file gives a black row, not a read outside the stream.
    Bytes file = SGIFile(2, 2, { Red, Green, Blue }, 1, true);
    // The changed byte belongs to the offset of the bottom row of the red plane, so only that
    // sample turns black: the bottom-left pixel keeps green 0x0A and blue 0x64 but loses its red
    // value of 1.
    file[512] = 0x7F;
    auto s = Load<TSGIGraphic>(file);
    EXPECT_EQ(Rgb(*s, 0, 1), 0x000A64u);
    // Truncated verbatim data leaves the missing samples black.
    file = SGIFile(2, 2, { Red, Green, Blue });
    // Dropping the last 3 bytes removes the blue samples 110, 120 and 130, so the top-right pixel
    // keeps red 4 and green 40 (0x28) but gets blue 0.
    file.resize(file.size() - 3);
    s = Load<TSGIGraphic>(file);
    EXPECT_EQ(Rgb(*s, 1, 0), 0x042800u);

    Bytes wrongMagic = SGIFile(2, 2, { Red });
    // Breaking the signature gives the format message rather than a read error.
    wrongMagic[1] = 0;
    EXPECT_EQ(ErrorOf([&] { Load<TSGIGraphic>(wrongMagic); }),
        "Cannot load image. Invalid or unexpected sgi, bw or rgb(a) image format.");
    Bytes threeBytes = SGIFile(2, 2, { Red });
    // Byte 3 is the number of bytes per channel, as in the Signature test, and a value of 3 gives
    // the colour-depth error.
    threeBytes[3] = 3;
    EXPECT_EQ(ErrorOf([&] { Load<TSGIGraphic>(threeBytes); }), gesInvalidColorDepth);
    Bytes noChannels = SGIFile(2, 2, {});
    EXPECT_EQ(ErrorOf([&] { Load<TSGIGraphic>(noChannels); }), "Invalid color format in SGI file.");
    Bytes shortTables = SGIFile(2, 2, { Red, Green, Blue }, 1, true);
    // Cutting the file at 530 bytes ends it inside the run-length tables, which raises EReadError
    // instead of blacking out rows.
    shortTables.resize(530);
    EXPECT_THROW(Load<TSGIGraphic>(shortTables), EReadError);
    // Only that some error is reported is checked here, not its text.
    Bytes huge = SGIFile(65535, 65535, { Red }, 1, false, 2);
    EXPECT_NE(ErrorOf([&] { Load<TSGIGraphic>(huge); }), "");
    // A file of 100 bytes of value 1 ends before a full header can be read.
    EXPECT_THROW(Load<TSGIGraphic>(Bytes(100, 1)), EReadError);
}

TEST(SGI, Signature)
{
    struct Case {
        uint8_t BytesPerChannel;
        uint16_t Dimension;
        size_t Size;
        bool Expected;
    };
    // With 1 or 2 bytes per channel and a dimension of 1 or 3, a 600-byte file passes; 3 bytes per
    // channel, a dimension of 0 or 4, or a file cut to 512 bytes fails.
    const Case cases[] = { { 1, 3, 600, true }, { 2, 1, 600, true }, { 3, 3, 600, false }, { 1, 4, 600, false },
        { 1, 0, 600, false }, { 1, 3, 512, false } };
    for (const Case& c : cases) {
        Bytes file = SGIFile(2, 2, { Red });
        file[3] = c.BytesPerChannel;
        PutBE16(file, 4, c.Dimension);
        file.resize(c.Size, 0);
        TMemoryStream stream(file.data(), file.size());
        EXPECT_EQ(TSGIGraphic().CanLoadStream(stream), c.Expected);
        // CanLoadStream must put the stream back where it started, so that a loader can read it
        // from the beginning afterwards.
        EXPECT_EQ(stream.Position(), 0);
    }
}

TEST(Autodesk, PaletteRowsAndErrors)
{
    Bytes palette(768, 0);
    // Palette entry 1 holds the six-bit values 63, 1 and 32, which scale by 4 to 252 (0xFC), 4 and
    // 128 (0x80); entry 0 stays black.
    palette[3] = 63;
    palette[4] = 1;
    palette[5] = 32;
    // The pixels {0, 1, 1, 0}, in file order, put index 1 at the top-right and bottom-left.
    auto a = Load<TAutodeskGraphic>(AutodeskFile(2, 2, palette, { 0, 1, 1, 0 }));
    EXPECT_EQ(a->PixelFormat(), pf8bit);
    EXPECT_EQ(Rgb(*a, 1, 0), 0xFC0480u) << "six-bit values shifted by two";
    EXPECT_EQ(Rgb(*a, 0, 1), 0xFC0480u) << "rows run from the top";
    EXPECT_EQ(Rgb(*a, 0, 0), 0u);

    // A short file leaves the missing rows as index 0.
    a = Load<TAutodeskGraphic>(AutodeskFile(2, 3, palette, { 1, 1 }));
    EXPECT_EQ(Rgb(*a, 1, 0), 0xFC0480u);
    EXPECT_EQ(Rgb(*a, 1, 2), 0u);

    Bytes wrong = AutodeskFile(1, 1, palette, { 0 });
    // Zeroing the first byte breaks the signature.
    wrong[0] = 0;
    EXPECT_EQ(ErrorOf([&] { Load<TAutodeskGraphic>(wrong); }),
        "Cannot load image. Invalid or unexpected Autodesk image format.");
    // Three bytes end before the header is complete.
    EXPECT_THROW(Load<TAutodeskGraphic>(Bytes { 0x19, 0x91, 1 }), EReadError);

    Bytes file = AutodeskFile(1, 1, palette, { 0 });
    TMemoryStream stream(file.data(), file.size());
    EXPECT_TRUE(TAutodeskGraphic().CanLoadStream(stream));
    // A nonzero value at byte 11 makes CanLoadStream refuse the file.
    file[11] = 1;
    TMemoryStream compressed(file.data(), file.size());
    EXPECT_FALSE(TAutodeskGraphic().CanLoadStream(compressed));
}

} // namespace
