// Wavefront RLA files made by the test, their pixels checked by hand. (ImageMagick 6.9, the one independent reader
// at hand, refuses every RLA file it did not write itself, and it writes none.)

#include "RasterFixtures.h"

#include <gtest/gtest.h>

using namespace rasterfix;

namespace {

// Packs one channel row as a single literal run.
Bytes Literal(const Bytes& samples)
{
    // The header byte is the sample count negated and cut to a byte, so two samples give 0xFE
    // followed by both samples; a non-negative header byte n instead repeats the next byte n + 1
    // times, as the rows below use.
    Bytes b = { uint8_t(-int(samples.size())) };
    b.insert(b.end(), samples.begin(), samples.end());
    return b;
}

// Builds a 2 x 2 RGB file whose window spans columns 0 to 1 and rows 0 to 1; each row holds one
// packed run per channel, in red, green, blue order.
RLASpec TwoByTwo()
{
    RLASpec s;
    s.Right = 1;
    s.Top = 1; // bottom 0, top 1: stored bottom-up
    // The first stored row is the bottom one, with pixels (1,3,5) and (2,4,6); the second row
    // repeats each channel byte twice, giving 9, 8, 7 for both pixels, which is why the expected
    // top row reads 0x090807 twice.
    s.Rows = { { Literal({ 1, 2 }), Literal({ 3, 4 }), Literal({ 5, 6 }) }, { { 0x01, 9 }, { 0x01, 8 }, { 0x01, 7 } } };
    return s;
}

TEST(Wavefront, Files)
{
    struct Case {
        const char* Name;
        RLASpec Spec;
        TPixelFormat Format;
        std::vector<uint32_t> Pixels; // rows from the top
    };
    // Swapping Bottom and Top keeps the height at 2 but makes the first stored row the top one, so
    // the expected rows trade places.
    RLASpec topDown = TwoByTwo();
    topDown.Bottom = 1;
    topDown.Top = 0;
    // A fourth, matte channel holding a run of 200 is appended to every row; the colours stay as
    // in the plain file, and only the format grows to 32 bits.
    RLASpec matte = TwoByTwo();
    matte.MatteChannels = 1;
    for (auto& row : matte.Rows)
        row.push_back({ 0x01, 200 });
    // Each 16-bit literal carries two big-endian words: red 0xFFFF and 0, green 0x8000 and 0, blue
    // 0x0100 and 0. Scaled to bytes these give 255, 127 and 0 for the first pixel, 0xFF7F00, and
    // the second row's runs repeat zero four times, a black row.
    RLASpec wide = TwoByTwo();
    wide.Bits = 16;
    wide.Rows = { { Literal({ 0xFF, 0xFF, 0x00, 0x00 }), Literal({ 0x80, 0x00, 0x00, 0x00 }),
                      Literal({ 0x01, 0x00, 0x00, 0x00 }) },
        { { 0x03, 0 }, { 0x03, 0 }, { 0x03, 0 } } };
    // Width is Right - Left + 1 and height Top - Bottom + 1, both 2 here; Bottom below Top keeps
    // the file bottom-up, so the pixels match the plain file.
    RLASpec shifted = TwoByTwo();
    shifted.Left = 100;
    shifted.Right = 101;
    shifted.Bottom = -5;
    shifted.Top = -4;
    const Case cases[] = {
        { "bottom-up", TwoByTwo(), pf24bit, { 0x090807, 0x090807, 0x010305, 0x020406 } },
        { "top-down", topDown, pf24bit, { 0x010305, 0x020406, 0x090807, 0x090807 } },
        { "a matte channel makes BGRA", matte, pf32bit, { 0x090807, 0x090807, 0x010305, 0x020406 } },
        { "16-bit channels are big-endian words", wide, pf24bit, { 0, 0, 0xFF7F00, 0x000000 } },
        { "window away from the origin", shifted, pf24bit, { 0x090807, 0x090807, 0x010305, 0x020406 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<TRLAGraphic> p;
        ASSERT_NO_THROW(p = Load<TRLAGraphic>(RLAFile(c.Spec)));
        ASSERT_EQ(p->Width(), 2);
        ASSERT_EQ(p->Height(), 2);
        EXPECT_EQ(p->PixelFormat(), c.Format);
        // Pixel i sits at column i % 2 and row i / 2 counted from the top; Rgb packs red, green
        // and blue as 0xRRGGBB.
        for (size_t i = 0; i < c.Pixels.size(); ++i)
            EXPECT_EQ(Rgb(*p, int(i % 2), int(i / 2)), c.Pixels[i]) << i;
    }
}

TEST(Wavefront, Gamma)
{
    struct Case {
        const char* Text;
        float Gamma;
    };
    const Case cases[] = {
        { "2.2", 2.2f }, { " 2.2 ", 2.2f }, { "", 1.0f }, { "bright", 1.0f },
        { "2,2", 1.0f }, // read the same in every locale
        { "1.75000000000001", 1.75f }, // sixteen characters, no terminating zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        RLASpec s = TwoByTwo();
        s.Gamma = c.Text;
        const Bytes file = RLAFile(s);
        TMemoryStream stream(file.data(), file.size());
        TRLAGraphic p;
        // Reading only the header properties is enough to see how the gamma text was parsed.
        ASSERT_TRUE(p.ReadImageProperties(stream, 0));
        EXPECT_FLOAT_EQ(p.ImageProperties.FileGamma, c.Gamma);
    }
    // A file gamma brightens the mid-tones; without one the samples are shown as stored.
    RLASpec plain = TwoByTwo(), corrected = TwoByTwo();
    corrected.Gamma = "2.2";
    EXPECT_EQ(Rgb(*Load<TRLAGraphic>(RLAFile(plain)), 0, 0), 0x090807u);
    // Shifting by 16 keeps the red byte of the top-left pixel, which is 9 in the plain file.
    EXPECT_GT(Rgb(*Load<TRLAGraphic>(RLAFile(corrected)), 0, 0) >> 16, 0x09u);
}

TEST(Wavefront, HeaderRecordAndRefusals)
{
    // Raising Top to 99 makes a 100-row window; the padding rows repeat the value 1 twice in each
    // channel.
    RLASpec s = TwoByTwo();
    s.Top = 99;
    s.Rows.resize(100, { { 0x01, 1 }, { 0x01, 1 }, { 0x01, 1 } });
    Bytes file = RLAFile(s);
    TMemoryStream stream(file.data(), file.size());
    TRLAGraphic p;
    ASSERT_TRUE(p.ReadImageProperties(stream, 0));
    EXPECT_EQ(p.ImageProperties.Height, 100u);
    EXPECT_EQ(p.ImageProperties.Width, 2u);
    EXPECT_TRUE(p.ImageProperties.BottomUp);
    EXPECT_EQ(p.ImageProperties.ImageFlags, ifBigEndian);
    EXPECT_EQ(p.ImageProperties.ColorScheme, ckRGB);
    EXPECT_EQ(p.ImageProperties.Compression, cxRLE);

    // Files the reader ends silently: xyz colours and a window without width.
    RLASpec xyz = TwoByTwo();
    xyz.ColorSpace = "XYZ";
    RLASpec backwards = TwoByTwo();
    backwards.Left = 5;
    // A Right far to the left of Left gives a negative width, and the load still succeeds with an
    // empty image.
    backwards.Right = -32768;
    for (const RLASpec& empty : { xyz, backwards }) {
        auto q = Load<TRLAGraphic>(RLAFile(empty));
        EXPECT_EQ(q->Width(), 0);
        EXPECT_EQ(q->Height(), 0);
    }
    RLASpec unknown = TwoByTwo();
    unknown.ColorSpace = "cmy";
    // An unrecognised colour space fails the load with some error text instead of yielding an
    // empty image.
    EXPECT_NE(ErrorOf([&] { Load<TRLAGraphic>(RLAFile(unknown)); }), "");
    RLASpec cut = TwoByTwo();
    Bytes shortFile = RLAFile(cut);
    // Dropping the last three bytes cuts the final row's packets, so the read runs out of data.
    shortFile.resize(shortFile.size() - 3);
    EXPECT_EQ(ErrorOf([&] { Load<TRLAGraphic>(shortFile); }), "Stream read error");

    // The signature check accepts a file whose colours the loader skips (XYZ) but rejects an
    // unknown colour space and revision 0.
    const std::pair<RLASpec, bool> signatures[] = { { TwoByTwo(), true }, { xyz, true }, { unknown, false },
        { [] {
             RLASpec r = TwoByTwo();
             r.Revision = 0;
             return r;
         }(),
            false } };
    for (const auto& [spec, expected] : signatures) {
        const Bytes bytes = RLAFile(spec);
        TMemoryStream in(bytes.data(), bytes.size());
        EXPECT_EQ(TRLAGraphic().CanLoadStream(in), expected) << spec.ColorSpace;
        // Whatever its answer, CanLoadStream must leave the stream where it found it.
        EXPECT_EQ(in.Position(), 0);
    }
}

} // namespace
