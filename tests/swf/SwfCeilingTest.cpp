// The measured ceiling behind the drawing estimates: a frame that has spent its CPU time leaves out the rest, within
// a draw too, over all its passes, and is done. The cost is one the estimates cannot see: a clock of the test's that
// makes every square on the target cost the same time, however cheap the estimates find it.

#include "SwfFrameBudget.h"
#include "SwfTestSupport.h"
#include "TestSupport.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using namespace swftest;
using Clock = swf::FrameBudget::Clock;

constexpr int kSquares = 20;
// Seven and a half squares' time reach the ceiling.
constexpr double kSecondsASquare = swf::kMaxFrameCpuSeconds / 7.5;

// A 200 x 40 stage: 20 red squares of 8 pixels in a row, 10 pixels apart, then a green bar under them. In "one draw"
// the squares are the fills of one shape, each of a style of its own; in "a draw each" each is a placement of its own.
std::string CeilingMovie(const kvtest::TempDir& dir, bool oneDraw)
{
    const std::string file = dir.File(oneDraw ? "one.swf" : "each.swf");
    kvtest::WriteSwf(file,
        "movie([background((0, 0, 255)),"
        " define_shape(1, (0, 4000, 0, 200), [solid((255, 0, 0, 255))] * 20, [],"
        "  __import__('functools').reduce(lambda p, i: p.rect(200 * i + 20, 20, 200 * i + 180, 180, fill1=i + 1),"
        "  range(20), Path())),"
        " define_shape(2, (0, 160, 0, 160), [solid((255, 0, 0, 255))], [], Path().rect(0, 0, 160, 160)),"
        " define_shape(3, (0, 4000, 0, 200), [solid((0, 255, 0, 255))], [], Path().rect(0, 0, 4000, 200)),"
        + std::string(oneDraw ? " place2(1, 1, mtx=matrix()),"
                              : " *[place2(1 + i, 2, mtx=matrix(tx=200 * i + 20, ty=20)) for i in range(20)],")
        + " place2(30, 3, mtx=matrix(ty=500)), show_frame()], width=200, height=40)");
    return file;
}

// The squares drawn on image, as r (drawn) and b (not); and whether the bar is.
std::string Squares(const QImage& image)
{
    std::string s;
    for (int i = 0; i < kSquares; ++i)
        s += image.pixel(10 * i + 5, 5) == qRgb(255, 0, 0) ? 'r' : 'b';
    return s;
}
bool Bar(const QImage& image, int x = 100, int y = 30)
{
    return image.pixel(x, y) == qRgb(0, 255, 0);
}

TEST(SwfCeiling, AFrameThatSpentItsCpuLeavesOutTheRestWithinADrawAndOverItsPasses)
{
    kvtest::TempDir dir;
    struct Case {
        const char* What;
        bool OneDraw;
        bool Passes; // drawn over passes of one step each, as the viewer draws a frame with no time to spare
    };
    const Case cases[] = {
        { "one draw of many fills, in one pass", true, false },
        { "one draw of many fills, the first step of a pass", true, true },
        { "a draw each, in one pass", false, false },
        { "a draw each, one a pass: the passes' time adds up", false, true },
    };
    // The squares drawn until the frame has spent its ceiling, the one that reaches it included.
    const int drawn = int(std::ceil(swf::kMaxFrameCpuSeconds / kSecondsASquare));
    ASSERT_LT(drawn, kSquares);
    const std::string expected = std::string(size_t(drawn), 'r') + std::string(size_t(kSquares - drawn), 'b');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        swf::Player player(LoadMovie(CeilingMovie(dir, c.OneDraw)));
        const QTransform view = swf::StageToView(player.Source().Stage, 0, 200, 40);
        QImage image(200, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(qRgb(0, 0, 255));
        {
            // Unbounded, every square and the bar are drawn.
            swf::Renderer renderer;
            QPainter p(&image);
            ASSERT_TRUE(renderer.Render(p, player, view, swf::RenderOptions {}));
            p.end();
            ASSERT_EQ(Squares(image), std::string(kSquares, 'r'));
            ASSERT_TRUE(Bar(image));
        }
        image.fill(qRgb(0, 0, 255));
        swf::Renderer renderer;
        swf::FrameProgress progress;
        swf::RenderOptions options;
        options.CpuSeconds = [&] {
            const std::string squares = Squares(image);
            return kSecondsASquare * double(std::count(squares.begin(), squares.end(), 'r'));
        };
        if (c.Passes)
            options.Progress = &progress;
        int passes = 0;
        for (bool done = false; !done && passes < 100; ++passes) {
            options.Deadline = c.Passes ? Clock::now() - std::chrono::seconds(1) : Clock::time_point::max();
            QPainter p(&image);
            done = renderer.Render(p, player, view, options);
        }
        EXPECT_EQ(Squares(image), expected);
        EXPECT_FALSE(Bar(image)) << "what comes after is left out";
        EXPECT_EQ(passes, c.Passes && !c.OneDraw ? drawn : 1) << "a frame that reached its ceiling is done";
    }
}

// A 340 x 100 stage over blue: a red square at the top-left corner; one shape of 256 red squares of 8 pixels in a grid
// of 32 x 8, 10 pixels apart from (20, 10), each a fill of its own whose top side is 160 edges; then a green bar
// along the bottom.
std::string WeighedMovie(const kvtest::TempDir& dir)
{
    const std::string file = dir.File("weighed.swf");
    const std::string reduce = "__import__('functools').reduce";
    // Square i at (x, y): a move, 160 edges of a twip to the right, and three sides.
    const std::string square = "(lambda p, x, y, i: " + reduce
        + "(lambda q, k: q.line(x + k + 1, y), range(160), p.move(x, y, fill1=i + 1))"
          ".line(x + 160, y + 160).line(x, y + 160).line(x, y))";
    const std::string grid = reduce + "(lambda p, i: " + square
        + "(p, 400 + 200 * (i % 32), 200 + 200 * (i // 32), i), range(256), Path())";
    const std::string corner
        = "define_shape(1, (0, 160, 0, 160), [solid((255, 0, 0, 255))], [], Path().rect(0, 0, 160, 160))";
    const std::string squares
        = "define_shape(2, (400, 6800, 200, 1800), [solid((255, 0, 0, 255))] * 256, [], " + grid + ")";
    const std::string bar
        = "define_shape(3, (0, 6800, 1800, 2000), [solid((0, 255, 0, 255))], [], Path().rect(0, 1800, 6800, 2000))";
    kvtest::WriteSwf(file,
        "movie([background((0, 0, 255)), " + corner + ", " + squares + ", " + bar
            + ", place2(1, 1, mtx=matrix()), place2(2, 2, mtx=matrix()), place2(3, 3, mtx=matrix()), show_frame()],"
              " width=340, height=100)");
    return file;
}

TEST(SwfCeiling, AShapeWhoseWeighingReachesTheCeilingIsLeftOutWhole)
{
    // The weighing of a shape's paths is work the estimates do not see either. Here every reading of the clock comes
    // a sixteenth of the ceiling after the one before, as if the frame did as much work between any two: the
    // ceiling falls while the grid's 41,000 edges are weighed, which reads the clock every thousand or so.
    kvtest::TempDir dir;
    swf::Player player(LoadMovie(WeighedMovie(dir)));
    const QTransform view = swf::StageToView(player.Source().Stage, 0, 340, 100);
    struct Case {
        const char* What;
        double Reading; // seconds between readings
        bool Grid, Bar;
    };
    const Case cases[] = {
        { "unbounded", 0, true, true },
        { "the ceiling reached while the grid is weighed", swf::kMaxFrameCpuSeconds / 16, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        QImage image(340, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(qRgb(0, 0, 255));
        double now = 0;
        swf::RenderOptions options;
        options.CpuSeconds = [&] { return now += c.Reading; };
        swf::Renderer renderer;
        QPainter p(&image);
        EXPECT_TRUE(renderer.Render(p, player, view, options));
        p.end();
        EXPECT_EQ(image.pixel(4, 4), qRgb(255, 0, 0)) << "the square before";
        std::string grid;
        for (int i = 0; i < 256; ++i)
            grid += image.pixel(24 + 10 * (i % 32), 14 + 10 * (i / 32)) == qRgb(255, 0, 0) ? 'r' : 'b';
        EXPECT_EQ(grid, std::string(256, c.Grid ? 'r' : 'b')) << "a draw is weighed whole or left out whole";
        EXPECT_EQ(Bar(image, 170, 95), c.Bar) << "what comes after the ceiling is left out";
    }
}

} // namespace
