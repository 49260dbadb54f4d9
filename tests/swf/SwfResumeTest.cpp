// A frame drawn over several passes, each cut short by its deadline, as the viewer draws a heavy frame: it ends the
// same as the frame drawn in one pass, each pass gets on, and the passes share one work budget.

#include "SwfFrameBudget.h"
#include "SwfTestSupport.h"
#include "TestSupport.h"

#include <QPainter>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace swftest;
using Clock = swf::FrameBudget::Clock;

TEST(SwfResume, PassesShareTheFramesWorkAndEachTakesAStep)
{
    // A deadline past at the start: each pass takes its first step whatever the deadline, and no other.
    const double quarter = swf::kMaxDrawWork / 4;
    const std::vector<double> work { quarter, quarter, quarter, quarter - 10, 11, 2 };
    swf::FrameBudget budget;
    swf::FrameProgress progress;
    std::vector<bool> drawn;
    int passes = 0;
    while (drawn.size() < work.size() && passes < 20) {
        ++passes;
        budget.Start(Clock::now() - std::chrono::seconds(1), &progress);
        for (size_t i = 0; i < work.size(); ++i) {
            const bool ok = budget.Draw(work[i], 0);
            if (!budget.Complete())
                break;
            if (i < drawn.size()) {
                EXPECT_EQ(ok, drawn[i]) << "step " << i << " passed over as it was taken";
                EXPECT_EQ(budget.Redrawn(), ok) << "step " << i << " is in the target already";
                continue;
            }
            EXPECT_FALSE(budget.Redrawn());
            drawn.push_back(ok);
        }
    }
    EXPECT_EQ(drawn, (std::vector<bool> { true, true, true, true, false, true }))
        << "past the frame's work, counted over all its passes, an 11-edge draw is left out and a 2-edge one fits";
    EXPECT_EQ(passes, 6);
}

TEST(SwfResume, AStepThatEndsPastTheDeadlineIsNotTakenAgain)
{
    // A pass that takes a draw, then a layer group whose composing (after its content) runs past the deadline: the
    // pass ends where the next step would begin, and the next pass passes over the group rather than composing it
    // again onto the target.
    swf::FrameBudget budget;
    swf::FrameProgress progress;
    budget.Start(Clock::now() + std::chrono::milliseconds(200), &progress);
    ASSERT_TRUE(budget.Draw(1, 0));
    ASSERT_EQ(budget.BeginGroup(), swf::FrameBudget::Group::Make);
    budget.LayersMade(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_FALSE(budget.Late()) << "between steps the deadline is looked at only where the next one begins";
    EXPECT_FALSE(budget.Draw(1, 0)) << "begun past the deadline";
    EXPECT_FALSE(budget.Complete());
    budget.Start(Clock::now() - std::chrono::seconds(1), &progress);
    EXPECT_TRUE(budget.Draw(1, 0));
    EXPECT_TRUE(budget.Redrawn());
    EXPECT_EQ(budget.BeginGroup(), swf::FrameBudget::Group::Drawn);
}

TEST(SwfResumeDeathTest, APassThatFindsAnotherStepWhereItGoesOnIsAFault)
{
#if !KV_CHECKS
    GTEST_SKIP() << "the rules are checked in builds with checks only";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Steps of objects 1, 2 and 3; the first pass takes the first and stops at the second.
    auto pass = [](swf::FrameBudget& budget, swf::FrameProgress& progress, std::vector<uint64_t> objects) {
        budget.Start(Clock::now() - std::chrono::seconds(1), &progress);
        for (uint64_t object : objects) {
            const swf::FrameBudget::At at(budget, object);
            budget.Draw(1, 0);
            if (budget.Late())
                break;
        }
        budget.Finish();
    };
    auto resumed = [&](std::vector<uint64_t> objects) {
        swf::FrameBudget budget;
        swf::FrameProgress progress;
        pass(budget, progress, { 1, 2, 3 });
        pass(budget, progress, objects);
    };
    resumed({ 1, 2, 3 });
    EXPECT_DEATH(resumed({ 2, 3 }), "rule broken: a resumed frame goes on from another step");
    EXPECT_DEATH(resumed({ 1 }), "rule broken: a resumed frame ends before the step it goes on from");
#endif
}

// Shapes with antialiased and translucent edges, which show any drawing done twice; a mask with layers, a blend
// group, a blurred shape, a sprite, fields of glyph outlines and of the system's font; and inside a second blend
// group a line whose drawing is planned at half a second (3.6 million pixels long, 70 wide, nearly all out of view).
std::string ResumeMovie(const kvtest::TempDir& dir)
{
    const std::string file = dir.File("resume.swf");
    kvtest::WriteSwf(file,
        "movie([background((255, 255, 255)),"
        " define_shape(1, (0, 1600, 0, 1200), [solid((255, 0, 0, 128))], [(60, (0, 0, 0, 200))],"
        "  Path().move(800, 0, fill1=1, line=1).curve(1600, 0, 1600, 600).curve(1600, 1200, 800, 1200)"
        "  .curve(0, 1200, 0, 600).curve(0, 0, 800, 0)),"
        " define_shape(2, (0, 1600, 0, 1600), [solid((0, 255, 0, 255))], [],"
        "  Path().move(800, 0, fill1=1).line(1600, 1600).line(0, 1600).line(800, 0)),"
        " define_shape(3, (0, 1000, 0, 1000), [solid((0, 0, 255, 160))], [], Path().rect(0, 0, 1000, 1000)),"
        " define_shape(7, (-35750000, 35750000, 300, 1700), [], [(1400, (200, 100, 0, 255))],"
        "  __import__('functools').reduce(lambda p, i: p.line(-35750000 + 65000 * (i + 1), 1000), range(1100),"
        "  Path().move(-35750000, 1000, line=1))),"
        " define_sprite(10, [place2(1, 1, mtx=matrix(tx=200, ty=100)),"
        "  place2(2, 3, mtx=matrix(a=0.9, d=0.9, b=0.3, c=-0.3, tx=600, ty=300)), show_frame()]),"
        " define_sprite(11, [place2(1, 3, mtx=matrix(tx=100)), place2(2, 7, mtx=matrix()), show_frame()]),"
        " define_font2(4, [(ord(' '), Path(), 256),"
        "  (ord('A'), Path().move(0, -512, fill1=1).line(512, -512).line(256, 0).line(0, -512), 640)], 768, 256),"
        " define_edit_text(5, (0, 2400, 0, 600), 'AA A AAA', font_id=4, height=300, color=(90, 0, 90, 200),"
        "  outlines=True, border=True),"
        " define_edit_text(6, (0, 2400, 0, 600), 'Resumed text', font_id=4, height=240, color=(0, 90, 0, 255),"
        "  border=True),"
        " place2(1, 3, mtx=matrix(a=0.2, d=0.2)), place3(2, 11, mtx=matrix(ty=1500), blend=3),"
        " place2(3, 1, mtx=matrix(tx=100, ty=100)),"
        " place2(4, 2, mtx=matrix(tx=1500, ty=50), clip_depth=6),"
        " place2(5, 1, mtx=matrix(tx=1300, ty=300)), place2(6, 3, mtx=matrix(tx=1900, ty=600)),"
        " place3(7, 10, mtx=matrix(tx=2300), blend=3),"
        " place3(8, 3, mtx=matrix(tx=3000, ty=900), filters=[blur_filter(4, 4)]),"
        " place2(9, 10, mtx=matrix(a=0.7, d=0.7, tx=100, ty=1000)),"
        " place2(10, 5, mtx=matrix(tx=800, ty=1240)), place2(11, 6, mtx=matrix(a=0.8, d=0.8, tx=2200, ty=1600)),"
        " place2(12, 1, mtx=matrix(a=0.6, d=0.6, tx=2600, ty=1000)), show_frame()], width=200, height=100)");
    return file;
}

TEST(SwfResume, AFrameDrawnOverPassesEqualsTheFrameDrawnInOne)
{
    kvtest::TempDir dir;
    swf::Player player(LoadMovie(ResumeMovie(dir)));
    const QTransform view = swf::StageToView(player.Source().Stage, 0, 200, 100);
    struct Case {
        const char* What;
        QImage::Format Format;
        // How long after its start a pass may draw.
        Clock::duration Time;
    };
    const Case cases[] = {
        // Each pass takes one step: a shape, a glyph, a run of a field's text, a field's layout or a layer group.
        { "one step a pass, layers composed", QImage::Format_ARGB32_Premultiplied, -std::chrono::seconds(1) },
        // Without layers masks clip by the painter's clip rectangle, which a resumed pass sets up again, and groups
        // draw plainly.
        { "one step a pass, masks as clips", QImage::Format_RGB32, -std::chrono::seconds(1) },
        // The long line, planned at half a second, does not fit a pass of 0.3 s after the steps before it: its group
        // is not composed, and the next pass draws the group whole.
        { "a group cut short", QImage::Format_ARGB32_Premultiplied, std::chrono::milliseconds(300) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        QImage whole(200, 100, c.Format);
        whole.fill(Qt::white);
        {
            swf::Renderer renderer;
            QPainter p(&whole);
            ASSERT_TRUE(renderer.Render(p, player, view, swf::RenderOptions {}));
        }
        swf::Renderer renderer;
        QImage resumed(200, 100, c.Format);
        resumed.fill(Qt::white);
        swf::FrameProgress progress;
        swf::RenderOptions options;
        options.Progress = &progress;
        int passes = 0;
        for (bool done = false; !done && passes < 1000; ++passes) {
            const size_t taken = progress.Taken;
            options.Deadline = Clock::now() + c.Time;
            QPainter p(&resumed);
            done = renderer.Render(p, player, view, options);
            if (!done) {
                EXPECT_GT(progress.Taken, taken) << "pass " << passes << " got on";
            }
        }
        EXPECT_GT(passes, 1) << "the frame was drawn over passes";
        ASSERT_EQ(resumed.size(), whole.size());
        int differ = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x)
                differ += resumed.pixel(x, y) != whole.pixel(x, y);
        EXPECT_EQ(differ, 0) << "pixels that differ from the frame drawn in one pass";
    }
}

} // namespace
