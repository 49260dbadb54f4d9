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
bool Bar(const QImage& image)
{
    return image.pixel(100, 30) == qRgb(0, 255, 0);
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

} // namespace
