// Fill and line styles against pixels worked out by hand: gradient ramps, stroke widths, caps, joins and clipped
// bitmap fills; and a shape of thousands of self-overlapping edges against Cairo.

#include "SwfGradientFill.h"
#include "SwfTestSupport.h"
#include "TestSupport.h"

#include <QPainter>
#include <cairo.h>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <vector>

namespace {

using swftest::ExpectPixels;
using swftest::PixelCase;

TEST(SwfStyle, GradientRampsMatchTheHandWorkedValues)
{
    // A pixel's centre x + 0.5 sits at u = (x + 0.5) / 100 of a gradient across the stage and shows entry
    // floor(256 u) of its table; a ramp from ratio a to b gives entry i the share (i + 1 - a) / (b - a).
    const PixelCase cases[] = {
        { "grad_hard_edge", 10, 50, 54, 0, 0, "entry 26: black to red, 27/128 of the way" },
        { "grad_hard_edge", 49, 50, 253, 0, 0, "entry 126: still the black-to-red half" },
        { "grad_hard_edge", 50, 50, 4, 4, 255, "entry 129: past red's own entry 128, blue to white, 2/127" },
        { "grad_hard_edge", 90, 50, 209, 209, 255, "entry 231: blue to white" },
        { "grad_hard_edge_radial", 60, 50, 255, 120, 120, "10.5 px out of 40, entry 67: white to red" },
        { "grad_hard_edge_radial", 69, 50, 255, 6, 6, "19.5 px, entry 124: just inside the edge at 20.2 px" },
        { "grad_hard_edge_radial", 71, 50, 0, 0, 235, "21.5 px, entry 137: blue to black" },
        { "grad_hard_edge_radial", 95, 50, 0, 0, 0, "past the rim: pad keeps black" },
        { "grad_inner_stops", 10, 50, 255, 0, 0, "below the first ratio (64) the first colour" },
        { "grad_inner_stops", 50, 50, 124, 0, 131, "entry 129: 66/128 of the way from 64 to 192" },
        { "grad_inner_stops", 90, 50, 0, 0, 255, "past the last ratio (192) the last colour" },
        { "grad_inner_reflect", 80, 50, 0, 0, 255, "u 1.11 reflects to entry 227: past the last ratio" },
        { "grad_inner_reflect", 90, 50, 30, 0, 225, "u 1.31 reflects to entry 176" },
        { "grad_inner_repeat", 80, 50, 255, 0, 0, "u 1.11 wraps to entry 28: before the first ratio" },
        { "grad_inner_repeat", 90, 50, 223, 0, 32, "u 1.31 wraps to entry 79" },
        { "grad_linear_rgb_edge", 25, 50, 190, 190, 190, "entry 65, black to white in linear light: 0.516 is 190" },
        { "grad_linear_rgb_edge", 75, 50, 191, 191, 191, "entry 193, the second ramp after the hard edge: 0.520" },
    };
    ExpectPixels(cases);
}

TEST(SwfStyle, SmoothRampsDrawnByQGradientShowTheTableOfTheirRecords)
{
    // Three records in ascending ratios, at most 1.8 levels an entry apart and alike at both ends, over a turned
    // gradient square 60 px across: QGradient's drawing and the table's pixels agree within half a step and
    // rounding, in every kind and spread.
    swf::FillStyle fill;
    fill.Grad.Records = { { 10, { 180, 40, 0, 200 } }, { 140, { 0, 240, 0, 200 } }, { 255, { 180, 40, 0, 200 } } };
    fill.Grad.Transform = swf::Matrix { 0.0016, 0.0008, -0.0008, 0.0016, 50, 50 };
    ASSERT_TRUE(swf::SmoothRamp(fill.Grad, swf::ColorTransform {}));
    const QRect area(0, 0, 100, 100);
    for (swf::FillKind kind : { swf::FillKind::Linear, swf::FillKind::Radial, swf::FillKind::Focal })
        for (swf::Spread spread : { swf::Spread::Pad, swf::Spread::Reflect, swf::Spread::Repeat }) {
            SCOPED_TRACE("kind " + std::to_string(int(kind)) + ", spread " + std::to_string(int(spread)));
            fill.Kind = kind;
            fill.Grad.SpreadMode = spread;
            fill.Grad.FocalPoint = kind == swf::FillKind::Focal ? -0.6 : 0;
            const QImage table = swf::GradientPixels(fill, swf::ColorTransform {}, QTransform(), area);
            QImage ramp(area.size(), QImage::Format_ARGB32_Premultiplied);
            ramp.fill(0);
            QPainter(&ramp).fillRect(area, swf::RampBrush(fill, swf::ColorTransform {}));
            int worst = 0;
            for (int y = 0; y < area.height(); ++y)
                for (int x = 0; x < area.width(); ++x) {
                    const QRgb a = table.pixel(x, y), b = ramp.pixel(x, y);
                    worst = std::max({ worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                       std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b)) });
                }
            EXPECT_LE(worst, 3);
        }
    // What QGradient would draw otherwise: a record below the one before it, records that differ in alpha, a
    // linear-RGB ramp and a step of more than two levels an entry.
    const std::vector<swf::GradientRecord> rough[] = {
        { { 0, { 0, 0, 0, 255 } }, { 255, { 255, 0, 0, 255 } }, { 128, { 255, 0, 0, 255 } } },
        { { 0, { 0, 0, 0, 255 } }, { 255, { 255, 0, 0, 254 } } },
        { { 0, { 0, 0, 0, 255 } }, { 120, { 255, 0, 0, 255 } } },
    };
    for (const auto& records : rough) {
        fill.Grad.Records = records;
        EXPECT_FALSE(swf::SmoothRamp(fill.Grad, swf::ColorTransform {}));
    }
    fill.Grad.Records = { { 0, { 0, 0, 0, 255 } }, { 255, { 255, 255, 255, 255 } } };
    fill.Grad.LinearRgb = true;
    EXPECT_FALSE(swf::SmoothRamp(fill.Grad, swf::ColorTransform {}));
}

TEST(SwfStyle, GradientsOfExtremeMatricesShowTheirEnds)
{
    // Black to white: a gradient shrunk to a speck pads to its ends on either side, one moved a million radii
    // away or with its focal point on the rim still gives every pixel a colour of the table.
    struct Case {
        swf::FillKind Kind;
        swf::Spread SpreadMode;
        swf::Matrix Transform;
        double Focal;
        int Left, Right; // grey at (10, 50) and (90, 50), or -1 for any; entry 0 is 1/255 of the way
        const char* Why;
    };
    const Case cases[] = {
        { swf::FillKind::Linear, swf::Spread::Pad, { 1e-9, 0, 0, 1e-9, 50, 50 }, 0, 1, 255, "a speck: entry 0 and 255" },
        { swf::FillKind::Radial, swf::Spread::Pad, { 1e-9, 0, 0, 1e-9, 50, 50 }, 0, 255, 255, "past the rim" },
        { swf::FillKind::Linear, swf::Spread::Repeat, { 1, 0, 0, 1, 1.6e10, 0 }, 0, -1, -1, "far away" },
        { swf::FillKind::Radial, swf::Spread::Reflect, { 1e-9, 0, 0, 1e-9, 50, 50 }, 0, -1, -1, "reflected far" },
        { swf::FillKind::Focal, swf::Spread::Pad, { 0.002, 0, 0, 0.002, 50, 50 }, 1, -1, 255, "focus on the rim" },
        { swf::FillKind::Focal, swf::Spread::Repeat, { 1e-9, 0, 0, 1e-9, 50, 50 }, -1, -1, -1, "a focal speck" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Why);
        swf::FillStyle fill;
        fill.Kind = c.Kind;
        fill.Grad.SpreadMode = c.SpreadMode;
        fill.Grad.Transform = c.Transform;
        fill.Grad.FocalPoint = c.Focal;
        fill.Grad.Records = { { 0, { 0, 0, 0, 255 } }, { 255, { 255, 255, 255, 255 } } };
        const QImage pixels = swf::GradientPixels(fill, swf::ColorTransform {}, QTransform(), QRect(0, 0, 100, 100));
        ASSERT_FALSE(pixels.isNull());
        std::vector<uchar> memory(100 * 100 * 4, 0x5A);
        EXPECT_EQ(swf::GradientPixels(fill, swf::ColorTransform {}, QTransform(), QRect(0, 0, 100, 100), memory.data()),
                  pixels)
            << "worked out in memory given";
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) {
                const QRgb p = pixels.pixel(x, y);
                ASSERT_TRUE(qAlpha(p) == 255 && qRed(p) == qGreen(p) && qGreen(p) == qBlue(p)) << x << ", " << y;
            }
        if (c.Left >= 0) {
            EXPECT_EQ(qRed(pixels.pixel(10, 50)), c.Left);
        }
        if (c.Right >= 0) {
            EXPECT_EQ(qRed(pixels.pixel(90, 50)), c.Right);
        }
    }
}

TEST(SwfStyle, CapsJoinsAndNoCloseMatchTheirGeometry)
{
    constexpr int Blue = 255, Off = 255;
    const PixelCase cases[] = {
        // A 10 px stroke from x 20 to 80 along y 50: (17, 50) lies within a round cap, (15, 45) only within a
        // square one; (82, 50) and (84, 45) the same at the other end.
        { "cap_round_none", 17, 50, 0, 0, Blue, "round start cap" },
        { "cap_round_none", 15, 45, Off, Off, Off, "a round cap leaves the corner" },
        { "cap_round_none", 82, 50, Off, Off, Off, "no end cap" },
        { "cap_none_square", 17, 50, Off, Off, Off, "no start cap" },
        { "cap_none_square", 84, 45, 0, 0, Blue, "square end cap: its corner" },
        { "cap_square_round", 15, 45, 0, 0, Blue, "square start cap: its corner" },
        { "cap_square_round", 82, 50, 0, 0, Blue, "round end cap" },
        { "cap_square_round", 84, 45, Off, Off, Off, "a round end cap leaves the corner" },
        // Blue at alpha 128 over white is 127, 127, 255 wherever the stroke covers, once.
        { "cap_overlap", 50, 50, 127, 127, 255, "the end segment and its cap over the first segment" },
        { "cap_overlap", 50, 58, 127, 127, 255, "the round end cap alone" },
        { "cap_overlap", 15, 50, Off, Off, Off, "no start cap" },
        // A 10 px square outline from (20, 20) to (80, 80) drawn from its top-left corner and back to it.
        { "close_joined", 15, 15, 0, 0, Blue, "the corner where the outline closes is mitred" },
        { "noclose_none", 17, 17, Off, Off, Off, "NoClose: two flat caps leave the corner open" },
        { "noclose_round", 17, 17, 0, 0, Blue, "NoClose with round caps: the caps cover 3.5 px from the corner" },
        { "noclose_round", 15, 15, Off, Off, Off, "but not the mitre's corner 6.4 px away" },
        // A 20 degree wedge, vertex (70, 50.5), 10 px wide: the miter's tip is 28.8 px past the vertex; a limit
        // of 2 cuts it at 20 px, 3 at 30 px; the bevel ends 0.9 px past the vertex, the round join 5 px.
        { "join_miter2", 88, 50, 0, 0, Blue, "18.5 px: inside the cut miter" },
        { "join_miter2", 92, 50, Off, Off, Off, "22.5 px: cut off" },
        { "join_miter3", 92, 50, 0, 0, Blue, "22.5 px: inside the longer miter" },
        { "join_bevel", 72, 50, Off, Off, Off, "2.5 px: past the bevel" },
        { "join_bevel", 69, 50, 0, 0, Blue, "inside the wedge" },
        { "join_round", 73, 50, 0, 0, Blue, "3.5 px: inside the round join" },
        { "join_round", 76, 50, Off, Off, Off, "6.5 px: outside it" },
    };
    ExpectPixels(cases);
}

TEST(SwfStyle, ClippedBitmapFillsExtendTheEdgePixels)
{
    // The 2 x 2 bitmap red, green / blue, yellow covers (30, 30) to (70, 70), 20 px a pixel, in a shape covering
    // the stage. Pixel centre (x + 0.5, y + 0.5) is at bitmap coordinate ((x + 0.5 - 30) / 20, (y + 0.5 - 30) / 20).
    const PixelCase cases[] = {
        { "bitmap_fill_43", 45, 45, 255, 0, 0, "inside: pixel (0, 0)" },
        { "bitmap_fill_43", 10, 40, 255, 0, 0, "left of the bitmap: its left column goes on" },
        { "bitmap_fill_43", 80, 40, 0, 255, 0, "right of it: the right column" },
        { "bitmap_fill_43", 40, 10, 255, 0, 0, "above it: the top row" },
        { "bitmap_fill_43", 80, 80, 255, 255, 0, "past the corner: the corner pixel" },
        { "bitmap_fill_43", 10, 80, 0, 0, 255, "below left: the bottom-left pixel" },
        { "bitmap_fill_42", 10, 40, 0, 255, 0, "repeating: u -0.98 wraps to pixel 1" },
        { "bitmap_fill_42", 80, 40, 255, 0, 0, "repeating: u 2.53 wraps to pixel 0" },
        { "bitmap_fill_42", 40, 10, 0, 0, 255, "repeating: v -0.98 wraps to row 1" },
        { "bitmap_fill_42", 80, 80, 255, 0, 0, "repeating: (2.53, 2.53) wraps to (0, 0)" },
        // Smoothed: pixel centres are whole coordinates after subtracting half a pixel.
        { "bitmap_fill_41", 10, 39, 255, 0, 0, "smoothed and clipped: the edge pixel, unblended" },
        { "bitmap_fill_41", 10, 60, 0, 0, 255, "the bottom-left pixel below its centre" },
        { "bitmap_fill_41", 49, 39, 134, 121, 0, "between the top pixels: 0.475 of the way from red to green" },
        { "bitmap_fill_40", 10, 39, 121, 134, 0, "smoothed and repeating: u -1.48 blends pixel 0 into pixel 1" },
        // A bitmap of four quarters shrunk to 10 px at (45, 45): far past it the quarters' outer pixels go on.
        { "bitmap_small_43", 10, 40, 255, 0, 0, "left of a shrunk bitmap: its top-left quarter's edge" },
        { "bitmap_small_43", 80, 40, 0, 255, 0, "right of it: the top-right quarter's edge" },
        { "bitmap_small_43", 80, 80, 255, 255, 0, "past the corner: the bottom-right pixel" },
        { "bitmap_small_41", 10, 80, 0, 0, 255, "smoothed: the bottom-left pixel" },
        { "bitmap_small_41", 49, 10, 255, 0, 0, "above it, left of the middle: u 45 is in the red quarter" },
        { "bitmap_small_41", 50, 10, 0, 255, 0, "right of the middle: u 55 is in the green quarter" },
        // A 20 px stroke along y 50 painted with the bitmap: its centre row is bitmap row 1.
        { "bitmap_line_43", 10, 50, 0, 0, 255, "a clipped bitmap stroke: the bottom-left pixel goes on" },
        { "bitmap_line_42", 10, 50, 255, 255, 0, "a repeating one: u -0.98 wraps to pixel 1" },
        { "bitmap_line_43", 50, 50, 255, 255, 0, "inside the bitmap both show pixel (1, 1)" },
    };
    ExpectPixels(cases);
}

// The share of a scan line a blue stroke on white covers: each pixel counts its coverage, 1 - red / 255.
double Covered(const QImage& image, int x0, int y0, int dx, int dy, int steps)
{
    double sum = 0;
    for (int i = 0; i < steps; ++i)
        sum += 1 - qRed(image.pixel(x0 + dx * i, y0 + dy * i)) / 255.0;
    return sum;
}

TEST(SwfStyle, StrokeWidthsFollowTheScaleFlagsAndThePixelMinimum)
{
    // A square outline scaled 2 across and 3 down, its left side on x 30 and its top on y 15. Measured across
    // the left side (y 45) and the top (x 50): the widths in pixels.
    struct Case {
        const char* Movie;
        double Left, Top;
        const char* Why;
    };
    const Case cases[] = {
        { "stroke_scale_normal", 10, 15, "5 px scaled 2 across and 3 down" },
        { "stroke_scale_noh", 15, 15, "NoHScale: round, 5 px times the vertical scale" },
        { "stroke_scale_nov", 10, 10, "NoVScale: round, 5 px times the horizontal scale" },
        { "stroke_scale_none", 5, 5, "both flags: 5 px whatever the scale" },
        { "stroke_hairline", 1, 1, "width 0: a hairline of one pixel" },
        { "stroke_thin", 1, 1, "0.2 px scaled to 0.4 and 0.6: at least one pixel" },
        { "stroke_thin_axis", 1, 1.2, "0.4 px scaled to 0.8 and 1.2: only the thin way widens" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Movie) + ": " + c.Why);
        swf::Player player(swftest::LoadMovie(swftest::Fixture(c.Movie)));
        const QImage image = swftest::RenderStage(player);
        EXPECT_NEAR(Covered(image, 0, 45, 1, 0, 50), c.Left, 0.15);
        EXPECT_NEAR(Covered(image, 50, 0, 0, 1, 45), c.Top, 0.15);
    }
}

// The star's outline drawn by Cairo in blue on white with the given fill rule, as 0xAARRGGBB rows.
std::vector<uint32_t> CairoStar(const std::vector<std::pair<double, double>>& points, cairo_fill_rule_t rule)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 400, 400);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_move_to(cr, points[0].first, points[0].second);
    for (const auto& [x, y] : points)
        cairo_line_to(cr, x, y);
    cairo_close_path(cr);
    cairo_set_fill_rule(cr, rule);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_fill(cr);
    cairo_surface_flush(surface);
    std::vector<uint32_t> pixels(400 * 400);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < 400; ++y)
        std::copy_n(reinterpret_cast<const uint32_t*>(data + ptrdiff_t(y) * stride), 400, &pixels[size_t(y) * 400]);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return pixels;
}

TEST(SwfStyle, SelfOverlappingShapeOfManyEdgesMatchesCairo)
{
    // 3000 edges winding round the centre seven times, fill 0 red and fill 1 blue: each side's region is the
    // whole star by the shape's rule, and fill 1's blue lies on top. Only flat pixels of Cairo's drawing count;
    // edges are antialiased differently.
    std::ifstream in(swftest::FixtureDir() + "/many_edges_outline.txt");
    std::vector<std::pair<double, double>> points;
    std::string item;
    while (in >> item) {
        std::istringstream pair(item);
        double x = 0, y = 0;
        char comma = 0;
        pair >> x >> comma >> y;
        points.emplace_back(x, y);
    }
    ASSERT_EQ(points.size(), 3000u);
    struct Case {
        const char* Movie;
        cairo_fill_rule_t Rule;
    };
    for (Case c : { Case { "many_edges_evenodd", CAIRO_FILL_RULE_EVEN_ODD },
                    Case { "many_edges_nonzero", CAIRO_FILL_RULE_WINDING } }) {
        SCOPED_TRACE(c.Movie);
        const std::vector<uint32_t> oracle = CairoStar(points, c.Rule);
        swf::Player player(swftest::LoadMovie(swftest::Fixture(c.Movie)));
        const QImage ours = swftest::RenderStage(player);
        ASSERT_EQ(ours.width(), 400);
        int flat = 0, off = 0, reddish = 0;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 400; ++x) {
                const uint32_t o = oracle[size_t(y) * 400 + x] & 0xFFFFFF;
                const QRgb p = ours.pixel(x, y);
                if (qRed(p) > qGreen(p) + 8)
                    ++reddish;
                if (o != 0x0000FF && o != 0xFFFFFF)
                    continue;
                ++flat;
                if (std::abs(qRed(p) - int(o >> 16)) > 2 || std::abs(qGreen(p) - int(o >> 8 & 0xFF)) > 2
                    || std::abs(qBlue(p) - int(o & 0xFF)) > 2)
                    ++off;
            }
        EXPECT_GT(flat, 400 * 400 / 4);
        EXPECT_LE(off, flat / 1000) << off << " of " << flat << " flat pixels differ";
        EXPECT_EQ(reddish, 0) << "fill 0 lies under fill 1 everywhere and shows nowhere";
    }
}

} // namespace
