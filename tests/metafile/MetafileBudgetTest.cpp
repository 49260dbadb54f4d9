// What playing a metafile may cost: the work estimate of a fill, the play's budget, and small files that ask for
// huge work, each drawn by kv-decode in a child whose memory is capped and measured, ending with its picture: what
// fits the budget drawn, the rest left out.

#include "MetafileBudget.h"
#include "HostileMetafiles.h"
#include "Metafile.h"
#include "MetafilePlayer.h"
#include "TestSupport.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>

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

// ---- what a play spent and left out ----

// A picture played as TMetafile::Draw plays it, with the player's accounts.
struct Played {
    QImage Image;
    int64_t RecordsLeftOut = 0;
    double Used = 0;
    int64_t Refused = 0;
    QRgb At(int x, int y) const { return Image.pixel(x, y) & 0xFFFFFF; }
};

// A draw the estimates cannot see the cost of: the first time the play finds this pixel in this colour, the draw
// that painted it has taken the process's CPU clock past the ceiling.
struct SlowDraw {
    QPoint At;
    QRgb Colour;
};

// On a 24-bit target (BGR888) the player draws in place, as on one too large for a 32-bit copy.
Played Play(const std::vector<uint8_t>& bytes, bool enhanced, std::optional<SlowDraw> slow = std::nullopt,
    QImage::Format format = QImage::Format_RGB32)
{
    EnsureGuiApplication();
    Played p { QImage(kHostileSide, kHostileSide, format) };
    p.Image.fill(Qt::white);
    bool seen = false;
    if (slow)
        metafile::TPlayBudget::SetCpuClockForTesting([&] {
            seen = seen || (p.Image.pixel(slow->At) & 0xFFFFFF) == slow->Colour;
            return seen ? 2 * metafile::kMaxPlayCpuSeconds : 0.0;
        });
    {
        QPainter painter(&p.Image);
        metafile::TMetafilePlayer player(painter, p.Image.rect());
        const QRectF side(0, 0, kHostileSide, kHostileSide);
        // the test's files play at 96 per inch: a reference pixel is a pixel of the picture
        if (enhanced)
            player.PlayEmf(bytes.data(), bytes.size(), QTransform());
        else // after the placeable and the standard header
            player.PlayWmf(bytes.data() + 40, bytes.size() - 40, side, side, 8);
        p.RecordsLeftOut = player.RecordsLeftOut();
        p.Used = player.Budget().Used();
        p.Refused = player.Budget().Refused();
    }
    metafile::TPlayBudget::SetCpuClockForTesting(nullptr);
    return p;
}

constexpr QRgb kRed = 0xFF0000, kBlue = 0x0000FF, kWhite = 0xFFFFFF, kGreen = 0x00FF00;

TEST(MetafileCeiling, ADrawPastTheCeilingLeavesTheRestOut)
{
    // A red fill that the clock finds too slow, then a blue brush and 50 blue fills the estimates would all allow.
    WmfWriter w = HostileWmf();
    w.Brush(1, 0, Rgb(255, 0, 0)).Rectangle(100, 100, 200, 200).Brush(2, 0, Rgb(0, 0, 255));
    for (int i = 0; i < 50; ++i)
        w.Rectangle(300 + 20 * i, 300, 310 + 20 * i, 310);
    const std::vector<uint8_t> bytes = BuildHostile(w);

    const Played whole = Play(bytes, false);
    EXPECT_EQ(whole.At(300, 300), kBlue);
    EXPECT_EQ(whole.RecordsLeftOut, 0);
    EXPECT_EQ(whole.Refused, 0) << "within the estimates, everything is drawn";

    const Played cut = Play(bytes, false, SlowDraw { { 150, 150 }, kRed });
    EXPECT_EQ(cut.At(50, kHostileSide - 50), kGreen);
    EXPECT_EQ(cut.At(150, 150), kRed);
    EXPECT_EQ(cut.At(300, 300), kWhite);
    EXPECT_EQ(cut.At(1285, 305), kWhite);
    EXPECT_EQ(cut.RecordsLeftOut, 2 + 50) << "the brush and every fill after the slow one";
    EXPECT_LT(cut.Used, metafile::kMaxPlayWork / 1000) << "the estimates had allowed far more";
}

TEST(MetafileCeiling, ARegionIsCutBetweenItsRectangles)
{
    // One fill of a region of 4,000 cells whose first cell is slow.
    const std::vector<uint8_t> bytes = EmfRegionDraws(71, 100, 40, 1);
    const Played cut = Play(bytes, true, SlowDraw { { 5, 5 }, kRed });
    EXPECT_EQ(cut.At(5, 5), kRed);
    EXPECT_EQ(cut.At(25, 5), kWhite) << "the second cell is left out";
    EXPECT_EQ(cut.At(1985, 1855), kWhite);
    EXPECT_EQ(cut.Refused, 1) << "the rest of the region is left out at once, not refused cell by cell";
    EXPECT_EQ(Play(bytes, true).At(1985, 1855), kRed);
}

// A polyline of 600 lines across the picture above the square, each 1,800 pixels, in a red dotted pen 3 pixels wide:
// far too many dots for one call of the painter, so it is drawn in pieces.
std::vector<uint8_t> DottedZigzag()
{
    EmfWriter e = HostileEmf();
    e.Pen(2, 2, 3, Rgb(255, 0, 0));
    std::vector<uint8_t> raw;
    for (int v : { 0, 0, 2000, 2000, 601 })
        Put32(raw, uint32_t(v));
    for (int i = 0; i <= 600; ++i) {
        Put32(raw, uint32_t(i % 2 ? 1900 : 100));
        Put32(raw, uint32_t(100 + 3 * i));
    }
    e.Rec(4, {}, raw);
    return BuildHostile(e);
}

// Whether any pixel of rows top to bottom (inclusive) has this colour.
bool RowsHold(const QImage& image, int top, int bottom, QRgb colour)
{
    for (int y = top; y <= bottom; ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == colour)
                return true;
    return false;
}

TEST(MetafileCeiling, AnOutlineIsCutBetweenItsPieces)
{
    const std::vector<uint8_t> bytes = DottedZigzag();
    const Played whole = Play(bytes, true);
    EXPECT_EQ(whole.Refused, 0);
    EXPECT_TRUE(RowsHold(whole.Image, 1800, 1900, kRed));
    // the first dot, with its round caps, is drawn by the first piece
    const Played cut = Play(bytes, true, SlowDraw { { 101, 100 }, kRed });
    EXPECT_EQ(cut.At(101, 100), kRed);
    EXPECT_FALSE(RowsHold(cut.Image, 1000, 1900, kRed)) << "what came after the slow piece is left out";
    EXPECT_EQ(cut.At(50, kHostileSide - 50), kGreen);
}

TEST(MetafileCeiling, APictureIsCutBetweenItsBands)
{
    // one picture stretched over the picture above the square, drawn in bands of about a million pixels
    const std::vector<uint8_t> bytes = EmfBlits(81, 0x00CC0020, 1, kHostileSide);
    constexpr QRgb cyan = 0x00FFFF;
    const Played whole = Play(bytes, true);
    EXPECT_EQ(whole.At(5, 5), cyan);
    EXPECT_EQ(whole.At(1995, 1895), cyan);
    const Played cut = Play(bytes, true, SlowDraw { { 5, 5 }, cyan });
    EXPECT_EQ(cut.At(5, 5), cyan);
    EXPECT_EQ(cut.At(5, 1000), kWhite) << "the bands after the first are left out";
    EXPECT_EQ(cut.At(1995, 1895), kWhite);
}

// A picture's pixels cost by the way they are drawn: copied, through a raster operation, or blended; stretched a
// thousand times, every way costs the same, more, in place too; drawn in place on a 24-bit target, each of the others
// costs its picture factor.
// A raster operation or a draw in place of more than a few rows also pays for each call Qt shares among its threads.
TEST(MetafileBudget, PicturePixelsCostByHowTheyAreDrawn)
{
    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
        double PixelWork;
        QRgb Colour;
        bool Stretched = false;
    };
    constexpr int side = 64; // stretched about 30 times
    const Case cases[] = {
        { "STRETCHDIBITS, copy", EmfBlits(81, 0x00CC0020, 1, kHostileSide, side), metafile::kWorkPerPicturePixel,
            0x00FFFF },
        { "STRETCHDIBITS, SRCAND", EmfBlits(81, 0x008800C6, 1, kHostileSide, side), metafile::kWorkPerRopPixel,
            0x00FFFF },
        { "STRETCHBLT, SRCINVERT", EmfBlits(77, 0x00660046, 1, kHostileSide, side), metafile::kWorkPerRopPixel, kRed },
        { "STRETCHBLT, NOTSRCCOPY", EmfBlits(77, 0x00330008, 1, kHostileSide, side), metafile::kWorkPerRopPixel, kRed },
        { "ALPHABLEND, half", EmfBlits(114, 0x00800000, 1, kHostileSide, side), metafile::kWorkPerBlendPixel,
            0x80FFFF },
        { "TRANSPARENTBLT", EmfBlits(116, 0x00FFFFFF, 1, kHostileSide, side), metafile::kWorkPerBlendPixel, 0x00FFFF },
        { "STRETCHDIBITS of 2 x 2, copy", EmfBlits(81, 0x00CC0020, 1, kHostileSide), metafile::kWorkPerStretchedPixel,
            0x00FFFF, true },
        { "STRETCHBLT of 2 x 2, NOTSRCCOPY", EmfBlits(77, 0x00330008, 1, kHostileSide),
            metafile::kWorkPerStretchedPixel, kRed, true },
    };
    const double pixels = double(kHostileSide + 1) * (kHostileSide - 100 + 1);
    const double calls = 4 * metafile::kWorkPerSharedPicture; // bands of a million pixels
    for (const Case& c : cases)
        for (const bool inPlace : { false, true }) {
            SCOPED_TRACE(std::string(c.Name) + (inPlace ? ", in place" : ""));
            const Played p = Play(c.Bytes, true, std::nullopt, inPlace ? QImage::Format_BGR888 : QImage::Format_RGB32);
            const double work = pixels * c.PixelWork * (inPlace && !c.Stretched ? metafile::kInPlacePictureFactor : 1);
            EXPECT_GE(p.Used, work);
            EXPECT_LT(p.Used, work * 1.1 + calls);
            EXPECT_EQ(p.At(1000, 1000), c.Colour);
        }

    // A hundred pictures of 200 x 100 pixels: by a raster operation or in place each call pays for Qt's threads, which
    // cost more than its pixels; copied on the 32-bit copy, not.
    const std::vector<uint8_t> copies = EmfBlits(81, 0x00CC0020, 100, 200, side);
    const std::vector<uint8_t> ands = EmfBlits(81, 0x008800C6, 100, 200, side);
    EXPECT_LT(Play(copies, true).Used, 100 * metafile::kWorkPerSharedPicture / 4);
    EXPECT_GE(Play(ands, true).Used, 100 * metafile::kWorkPerSharedPicture);
    EXPECT_GE(Play(copies, true, std::nullopt, QImage::Format_BGR888).Used, 100 * metafile::kWorkPerSharedPicture);
}

// Region operations and draws through a clip cost the rectangles and spans the regions hold, which crossing stripes
// make far more than the records name.
TEST(MetafileBudget, ClipsCostTheRectanglesAndSpansTheyHold)
{
    auto region = [](const std::vector<std::array<int, 4>>& rects) {
        QRegion r;
        for (const std::array<int, 4>& q : rects)
            r += QRect(QPoint(q[0], q[1]), QPoint(q[2] - 1, q[3] - 1));
        return r;
    };
    const QRegion vertical = region(Stripes(100, 0, 200)), horizontal = region(Stripes(0, 100, 200));
    const QRegion grid = region(GridCells(20, 10)), far = QRegion(5000, 5000, 10, 10);
    const std::pair<QRegion, QRegion> pairs[] = {
        { vertical, horizontal },
        { grid, grid.translated(7, 5) },
        { grid, vertical },
        { horizontal, far },
        { QRegion(), vertical },
    };
    for (const auto& [a, b] : pairs) {
        const double bound = metafile::CombinedRects(a, b);
        for (const QRegion& result : { a.united(b), a.intersected(b), a.subtracted(b), b.subtracted(a), a.xored(b) })
            EXPECT_LE(result.rectCount(), bound) << a.rectCount() << " and " << b.rectCount() << " rectangles";
    }
    EXPECT_LE(metafile::CombinedRects(vertical, horizontal), 2 * vertical.xored(horizontal).rectCount())
        << "crossing stripes are counted by what they make";

    // Two records of a thousand stripes each make a checkerboard of two million rectangles: the exclusive or, two
    // differences and their union, is charged for them before it is made, at the rate of regions that large.
    const Played crossing = Play(EmfCrossingClips(1), true);
    EXPECT_GE(crossing.Used, 3 * 2e6 * metafile::kWorkPerLargeRegionRect);

    // One fill of the picture through a clip of stripes: a thousand spans a row for columns, one for each row
    // (a thousand together) for rows.
    const Played columns = Play(EmfStripedClipFills(1), true);
    EXPECT_GE(columns.Used, 1000.0 * (kHostileSide - 100) * metafile::kWorkPerClipSpan);
    EXPECT_EQ(columns.At(1000, 1000), kRed);
    EXPECT_EQ(columns.At(1001, 1000), kWhite);
    EmfWriter e = HostileEmf();
    const std::vector<uint8_t> rows = RegionData(Stripes(0, kHostileSide / 2, kHostileSide), kHostileSide);
    e.Rec(75, { int64_t(rows.size()), 5 }, rows).Brush(2, 0, Rgb(255, 0, 0)).Rectangle(0, 0, kHostileSide, 1900);
    const Played across = Play(BuildHostile(e), true);
    EXPECT_LT(across.Used, columns.Used / 10) << "the fill's pixels cost more than its thousand spans";

    // Glyphs 200 pixels tall, each cut to the columns' spans on its rows.
    const Played glyphs = Play(EmfStackedText(1, 200, 20, true), true);
    EXPECT_GE(glyphs.Used, 20 * 200 * 1000 * metafile::kWorkPerClipSpan);
    EXPECT_EQ(glyphs.At(350, 400), kRed);
    EXPECT_EQ(glyphs.At(351, 400), kWhite);
    EXPECT_EQ(across.At(1000, 1000), kRed);
    EXPECT_EQ(across.At(1000, 1001), kWhite);
}

// Each record that takes a region fills its rectangles one by one, each charged as a fill of its own; a frame is
// the band inside the region's outline, about four fills a cell.
TEST(MetafileBudget, RegionRecordsPayForEachRectangleTheyFill)
{
    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
        bool Enhanced;
        double Fills; // at least this many fills charged
        QRgb Edge, Middle; // a cell's first pixel and its middle
    };
    constexpr int cells = 100 * 40;
    const Case cases[] = {
        { "FILLREGION", WmfRegionDraws(0x0228, 100, 40, 1), false, cells, kRed, kRed },
        { "PAINTREGION", WmfRegionDraws(0x012B, 100, 40, 1), false, cells, kRed, kRed },
        { "INVERTREGION", WmfRegionDraws(0x012A, 100, 40, 1), false, cells, 0, 0 },
        { "FRAMEREGION", WmfRegionDraws(0x0429, 100, 40, 1), false, 4 * cells, kRed, kWhite },
        { "FILLRGN", EmfRegionDraws(71, 100, 40, 1), true, cells, kRed, kRed },
        { "FRAMERGN", EmfRegionDraws(72, 100, 40, 1), true, 4 * cells, kRed, kWhite },
        { "INVERTRGN", EmfRegionDraws(73, 100, 40, 1), true, cells, 0, 0 },
        { "PAINTRGN", EmfRegionDraws(74, 100, 40, 1), true, cells, kRed, kRed },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Played p = Play(c.Bytes, c.Enhanced);
        EXPECT_GE(p.Used, c.Fills * metafile::kWorkPerDraw);
        EXPECT_EQ(p.Refused, 0);
        for (QPoint cell : { QPoint(0, 0), QPoint(1980, 1846) }) {
            EXPECT_EQ(p.At(cell.x(), cell.y()), c.Edge);
            EXPECT_EQ(p.At(cell.x() + 9, cell.y() + 22), c.Middle);
        }
    }
}

// ---- small files of huge work ----

struct HostileCase {
    const char* Name;
    std::function<std::vector<uint8_t>()> Make;
    bool Enhanced;
    int X, Y; // a pixel of the heavy part
    TColor Colour; // its colour: drawn where the budget allowed, white where the draw was left out (clNone: not white)
    int Side = kHostileSide;
    bool CoversSquare = false; // what is drawn of the heavy part covers the square too
    int Height = 0; // the picture's, when not Side
};

std::ostream& operator<<(std::ostream& out, const HostileCase& c)
{
    return out << c.Name;
}

// What kv-decode may take for one of these: 600 MB, and as much again for the sanitizer's shadow memory. (The
// sanitizer's slower drawing has a CPU ceiling grown to match, so what the estimates let through is drawn there too.)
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
    // what they hold, and one the budget cannot pay for is taken as its bounds. The crossing stripes then fill
    // their bounds, which cover the whole picture; the exclusions from the checkerboard take most of the budget,
    // until one it cannot pay for takes the clip as its bounds, which the fill then covers.
    { "emf_crossing_region", [] { return EmfCrossingRegion(); }, true, 1000, 1000, clRed, kHostileSide, true },
    { "emf_checkerboard_clip", [] { return EmfCheckerboardClip(3000); }, true, 1000, 1000, clRed },
    // A clip of more rectangles than the painter takes draws within its bounds.
    { "emf_dotted_clip", [] { return EmfDottedClip(); }, true, 1001, 1001, clRed },
    // Fills through a clip of many spans pay for them: the first fills, the rest left out. Clips made by crossing
    // stripes pay for what they hold before they are made: the fill after twenty is left out.
    { "emf_striped_clip_fills", [] { return EmfStripedClipFills(60000); }, true, 1000, 1000, clRed },
    { "emf_crossing_clips", [] { return EmfCrossingClips(20); }, true, 1000, 1000, clWhite },
    // Region records of 4,000 cells, a hundred times over: every cell's fill is charged, and all fit.
    { "wmf_frame_region", [] { return WmfRegionDraws(0x0429, 100, 40, 100); }, false, 1000, 0, clRed },
    { "wmf_frame_region_200", [] { return WmfRegionDraws(0x0429, 50, 20, 200); }, false, 1000, 0, clRed },
    { "wmf_paint_region", [] { return WmfRegionDraws(0x012B, 100, 40, 100); }, false, 1009, 22, clRed },
    { "wmf_invert_region", [] { return WmfRegionDraws(0x012A, 100, 40, 101); }, false, 1009, 22, clBlack },
    { "emf_frame_region", [] { return EmfRegionDraws(72, 100, 40, 100); }, true, 1000, 0, clRed },
    { "emf_fill_region", [] { return EmfRegionDraws(71, 100, 40, 100); }, true, 1009, 22, clRed },
    { "emf_invert_region", [] { return EmfRegionDraws(73, 100, 40, 101); }, true, 1009, 22, clBlack },
    // Outlines far dearer in one call than what they show: drawn in pieces where the view can see them. Dotted lines
    // of 125,000 pixels, curves swinging out to the corners of the 16-bit plane.
    { "emf_dotted_lines_2k", [] { return EmfDottedPolyline(2000); }, true, 275, 208, clBlue, kWideWidth, false,
        kWideHeight },
    { "emf_dotted_lines_20k", [] { return EmfDottedPolyline(20000); }, true, 275, 208, clBlue, kWideWidth, false,
        kWideHeight },
    { "emf_dotted_wide_lines_2k", [] { return EmfDottedPolyline(2000, 2); }, true, 275, 208, clBlue, kWideWidth, false,
        kWideHeight },
    { "emf_wide_bezier_3k", [] { return EmfWideBezier(3001); }, true, 285, 214, clRed, kWideWidth, false, kWideHeight },
    { "emf_wide_bezier_100k", [] { return EmfWideBezier(99999); }, true, 285, 214, clRed, kWideWidth, false,
        kWideHeight },
    // Pictures stretched over a large target with raster operations, many times over: the first ones drawn.
    { "emf_stretchdibits_srcand", [] { return EmfBlits(81, 0x008800C6, kBlitCount, kBlitSide); }, true, 3000, 3000,
        clAqua, kBlitSide },
    { "emf_stretchblt_notsrccopy", [] { return EmfBlits(77, 0x00330008, kBlitCount, kBlitSide); }, true, 3000, 3000,
        clRed, kBlitSide },
    { "emf_alphablend_half", [] { return EmfBlits(114, 0x00800000, kBlitCount, kBlitSide); }, true, 3000, 3000, clNone,
        kBlitSide },
    { "emf_transparentblt", [] { return EmfBlits(116, 0x00FFFFFF, kBlitCount, kBlitSide); }, true, 3000, 3000, clAqua,
        kBlitSide },
    // 60,000 fills of a small picture, all within the budget: the last one (blue) shows.
    { "wmf_many_fills", [] { return WmfManyFills(60000, 200); }, false, 100, 50, clBlue, 200 },
    { "emf_many_fills", [] { return EmfManyFills(60000, 200); }, true, 100, 50, clBlue, 200 },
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
    const int height = c.Height ? c.Height : c.Side;
    ASSERT_EQ(image.Width, c.Side);
    ASSERT_EQ(image.Height, height);
    auto at = [&](int x, int y) {
        const uint8_t* p = &image.Pixels[(size_t(y) * size_t(c.Side) + size_t(x)) * 3];
        return RGB(p[0], p[1], p[2]);
    };
    if (!c.CoversSquare) {
        EXPECT_EQ(at(50, height - 50), clLime) << "the records before the heavy ones are drawn";
    }
    if (c.Colour == clNone) // blended: its shade depends on how many of the draws the budget allowed
        EXPECT_NE(at(c.X, c.Y), clWhite);
    else
        EXPECT_EQ(at(c.X, c.Y), c.Colour);
}

INSTANTIATE_TEST_SUITE_P(Files, MetafileHostile, ::testing::ValuesIn(kHostileCases),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.Name); });

} // namespace
