// What playing a metafile may cost: the work estimate of a fill, the play's budget, and small files that ask for
// huge work, each drawn by kv-decode in a child whose memory is capped and measured, ending with its picture: what
// fits the budget drawn, the rest left out.

#include "MetafileBudget.h"
#include "HostileMetafiles.h"
#include "Metafile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace mftest;

namespace {

// A comb of teeth as thin as a pixel, from top to bottom of a clip rows tall; in order: Qt's walk along each row
// meets every tooth placed before.
QPainterPath Comb(int teeth, int rows)
{
    QPainterPath path;
    path.moveTo(0, 0);
    for (int i = 0; i < teeth; ++i) {
        path.lineTo(i, rows);
        path.lineTo(i + 0.5, rows);
        path.lineTo(i + 0.5, 0);
        path.lineTo(i + 1, 0);
    }
    return path;
}

TEST(MetafileBudget, RowsWhereManyEdgesMeetCostTheirSquare)
{
    const QRect clip(0, 0, 2000, 2000);
    // The same 16,000 edges as a comb across the clip, and as 4,000 small squares spread over it.
    QPainterPath squares;
    for (int i = 0; i < 4000; ++i)
        squares.addRect((i * 37) % 1990, (i * 101) % 1990, 10, 10);
    const double comb = metafile::FillWork(Comb(4000, 2000), clip, metafile::kWorkPerPixel);
    const double spread = metafile::FillWork(squares, clip, metafile::kWorkPerPixel);
    EXPECT_GT(comb, metafile::kMaxPlayWork) << "over the whole play's budget";
    EXPECT_LT(spread, metafile::kMaxPlayWork / 100);
    // Only the rows of the clip count.
    EXPECT_LT(metafile::FillWork(Comb(4000, 2000), QRect(0, 3000, 2000, 100), metafile::kWorkPerPixel),
        metafile::kWorkPerDraw * 2);

    metafile::TPlayBudget budget;
    EXPECT_TRUE(budget.Spend(metafile::kMaxPlayWork - 100));
    EXPECT_FALSE(budget.Spend(comb));
    EXPECT_FALSE(budget.Spend(101));
    EXPECT_TRUE(budget.Spend(100)) << "a draw that fits what is left is still done";
}

// A busy drawing as a chart holds: 3,000 filled and outlined shapes with labels, then a green square last.
TEST(MetafileBudget, ABusyDrawingIsDrawnWhole)
{
    EmfWriter e;
    std::vector<uint8_t> font;
    for (int v : { 3, -14, 0, 0, 0, 400, 0, 0 })
        Put32(font, uint32_t(v));
    e.Rec(82, {}, font).Rec(37, { 3 }).Rec(18, { 1 });
    for (int i = 0; i < 3000; ++i) {
        int x = (i * 37) % 1900, y = (i * 91) % 1900;
        e.Pen(1, 0, 1 + i % 3, Rgb(uint8_t(i), 0, 0)).Brush(2, 0, Rgb(0, uint8_t(i * 7), 200));
        e.Rec(i % 2 ? 43 : 42, { x, y, x + 80, y + 60 });
        std::vector<uint8_t> text;
        for (int v : { 0, 0, 0, 0, 1, 0, 0, x, y, 5, 76, 0, 0, 0, 0, 0, 0 })
            Put32(text, uint32_t(v));
        for (char ch : std::string("Label"))
            Put16(text, uint8_t(ch));
        e.Rec(84, {}, text);
    }
    e.Rec(37, { 0x80000008 }).Brush(2, 0, kHostileGreen).Rectangle(1000, 1000, 1100, 1100);
    const std::vector<uint8_t> bytes = BuildHostile(e);
    TMetafile metafile;
    TMemoryStream stream(bytes.data(), bytes.size());
    metafile.LoadFromStream(stream);
    TBitmap bitmap(kHostileSide, kHostileSide, pf24bit);
    bitmap.Canvas().Draw(0, 0, &metafile);
    EXPECT_EQ(bitmap.GetPixel(1050, 1050), clLime);
}

// ---- small files of huge work ----

struct HostileCase {
    const char* Name;
    std::function<std::vector<uint8_t>()> Make;
    bool Enhanced;
    int X, Y; // a pixel of the heavy part
    TColor Colour; // its colour: drawn where the budget allowed, white where the draw was left out
};

std::ostream& operator<<(std::ostream& out, const HostileCase& c)
{
    return out << c.Name;
}

// What kv-decode may take for one of these: 600 MB, and as much again for the sanitizer's shadow memory.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kMaxPeakKb = 1600 * 1024;
#else
constexpr long kMaxPeakKb = 600 * 1024;
#endif

const HostileCase kHostileCases[] = {
    // The first fills fit, the rest are left out.
    { "wmf_fills_80k", [] { return WmfFills(80000); }, false, 1000, 1000, clRed },
    { "emf_fills_60k", [] { return EmfFills(60000); }, true, 1000, 1000, clBlue },
    // One record over the whole budget is left out.
    { "wmf_comb_400k", [] { return WmfComb(8, 50000); }, false, 1000, 1000, clWhite },
    { "emf_star_400k", [] { return EmfStar(400000); }, true, 1000, 950, clWhite },
    { "emf_star_4k", [] { return EmfStar(4000); }, true, 1000, 950, clWhite },
    // The table fills, later creations find no slot; the first brush draws.
    { "wmf_brushes_140k", [] { return WmfBrushes(140000); }, false, 1000, 1000, clRed },
    // Patterns beyond what the table may hold draw in their colour (grey).
    { "wmf_patterns_10", [] { return WmfPatterns(10); }, false, 1000, 1000, TColor(0xA4A0A0) },
    // Glyphs drawn as paths, 82,000 at one spot: the first ones draw.
    { "emf_text_stacked", [] { return EmfStackedText(5, 200); }, true, 350, 400, clRed },
    // Regions whose rectangles cross hold far more than they name: uniting and clipping with them are charged by
    // what they hold, which takes the whole budget, and the fill (of a stripe, of a pixel the clip lets through)
    // is left out.
    { "emf_crossing_region", [] { return EmfCrossingRegion(); }, true, 1000, 1000, clWhite },
    { "emf_checkerboard_clip", [] { return EmfCheckerboardClip(3000); }, true, 1001, 1000, clWhite },
    // A clip of more rectangles than the painter takes draws within its bounds.
    { "emf_dotted_clip", [] { return EmfDottedClip(); }, true, 1001, 1001, clRed },
};

class MetafileHostile : public ::testing::TestWithParam<HostileCase> { };

TEST_P(MetafileHostile, EndsWithItsPicture)
{
    const HostileCase& c = GetParam();
    kvtest::TempDir dir;
    const std::string in = dir.File(std::string(c.Name) + (c.Enhanced ? ".emf" : ".wmf"));
    const std::string out = dir.File("out.ppm");
    kvtest::WriteFile(in, c.Make());
    const kvtest::ToolRun r = kvtest::RunToolCapped({ kvtest::DecodeTool(), in, out, "--bg", "FFFFFF" });
    EXPECT_LE(r.PeakKb, kMaxPeakKb);
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    kvtest::RgbImage image = kvtest::ReadPpm(out);
    ASSERT_EQ(image.Width, kHostileSide);
    ASSERT_EQ(image.Height, kHostileSide);
    auto at = [&](int x, int y) {
        const uint8_t* p = &image.Pixels[(size_t(y) * kHostileSide + size_t(x)) * 3];
        return RGB(p[0], p[1], p[2]);
    };
    EXPECT_EQ(at(50, kHostileSide - 50), clLime) << "the records before the heavy ones are drawn";
    EXPECT_EQ(at(c.X, c.Y), c.Colour);
}

INSTANTIATE_TEST_SUITE_P(Files, MetafileHostile, ::testing::ValuesIn(kHostileCases),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.Name); });

} // namespace
