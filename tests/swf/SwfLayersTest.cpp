// Layers: blend modes in premultiplied 8-bit against values worked out by hand, alpha and erase on the layer of
// a layer-blended ancestor, a group's alpha; and movies that ask the layers for a great deal of work, drawn by the
// tool in a child whose memory is capped and measured.

#include "SwfTestSupport.h"
#include "TestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct PixelCase {
    const char* Movie;
    int X, Y;
    int R, G, B;
    const char* Why;
};

TEST(SwfLayers, BlendModesMatchTheHandWorkedValues)
{
    const PixelCase cases[] = {
        { "blend_multiply_half", 50, 50, 128, 80, 64, "(s.d + s(255 - da) + d(255 - sa)) / 255 of (128, 32, 0, 128)" },
        { "blend_hardlight_half", 50, 50, 192, 96, 64, "red is light: screened; green and blue dark: multiplied" },
        { "blend_alpha", 25, 50, 255, 127, 127, "the layer's red takes the half alpha of the object over it" },
        { "blend_alpha", 75, 50, 255, 255, 255, "and is gone where the alpha object is not" },
        { "blend_alpha_in_grandparent", 25, 50, 255, 127, 127, "the nearest layer-blended ancestor counts" },
        { "blend_alpha_in_grandparent", 75, 50, 255, 255, 255, "one sprite further up" },
        { "blend_alpha_without_layer", 25, 50, 255, 0, 0, "without a layer ancestor alpha draws nothing" },
        { "blend_erase", 25, 50, 255, 128, 128, "erase takes the object's alpha away from the layer" },
        { "blend_erase", 75, 50, 255, 0, 0, "and leaves the rest" },
        { "blend_erase_in_grandparent", 25, 50, 255, 128, 128, "the nearest layer-blended ancestor counts" },
        { "blend_erase_without_layer", 25, 50, 255, 0, 0, "without a layer ancestor erase draws nothing" },
        { "group_alpha_layer", 50, 50, 255, 127, 127, "a layer takes its alpha as one: the overlap is no darker" },
        { "group_alpha_layer", 20, 50, 255, 127, 127, "than one square alone" },
        { "group_alpha_normal", 50, 50, 255, 63, 63, "one by one, the overlap is three quarters red" },
        { "edit_text_shadow", 44, 30, 0, 0, 0, "an edit field's box casts its shadow 6 px to the right" },
        { "edit_text_shadow", 30, 30, 255, 255, 255, "over its own white box" },
        { "edit_text_shadow", 30, 44, 255, 255, 255, "and nothing below it at angle 0" },
        { "edit_text_shadow", 49, 30, 255, 255, 255, "nor past the moved box" },
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(std::string(c.Movie) + " (" + std::to_string(c.X) + ", " + std::to_string(c.Y) + "): " + c.Why);
        swf::Player player(swftest::LoadMovie(swftest::Fixture(c.Movie)));
        const QRgb p = swftest::RenderStage(player).pixel(c.X, c.Y);
        EXPECT_NEAR(qRed(p), c.R, 2);
        EXPECT_NEAR(qGreen(p), c.G, 2);
        EXPECT_NEAR(qBlue(p), c.B, 2);
    }
}

struct ChildRun {
    int ExitCode = -1;
    long PeakKb = 0;
};

// Runs the frame tool in a child: under the sanitizers with their RSS cap, else with RLIMIT_AS, and reports its
// peak resident memory.
ChildRun DrawInChild(const std::string& movie, const std::string& out)
{
    const pid_t pid = fork();
    if (pid == 0) {
#if defined(__SANITIZE_ADDRESS__)
        const char* old = std::getenv("ASAN_OPTIONS");
        const std::string options = std::string(old ? old : "") + ":hard_rss_limit_mb=2048:quarantine_size_mb=16";
        setenv("ASAN_OPTIONS", options.c_str(), 1);
#else
        // Qt's worker threads reserve address space well beyond what they touch.
        const rlim_t cap = rlim_t(4) << 30;
        const rlimit limit { cap, cap };
        setrlimit(RLIMIT_AS, &limit);
#endif
        execl(KV_SWF_FRAME, KV_SWF_FRAME, movie.c_str(), "0", out.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ChildRun run;
    int status = 0;
    rusage usage {};
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
        run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.PeakKb = usage.ru_maxrss;
    }
    return run;
}

TEST(SwfLayers, HeavyLayerWorkEndsInBoundedMemoryWithAPicture)
{
    kvtest::TempDir dir;
    auto r = kvtest::Run(kvtest::Quote(KV_PYTHON) + " "
                         + kvtest::Quote(std::string(KV_SOURCE_DIR) + "/tests/swf/make_heavy.py") + " "
                         + kvtest::Quote(dir.Path()));
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
#if defined(__SANITIZE_ADDRESS__)
    const long limitKb = 1536 * 1024; // the shadow memory and the quarantine on top
#else
    const long limitKb = 512 * 1024;
#endif
    struct Case {
        const char* Movie;
        int Width, Height;
    };
    const Case cases[] = {
        { "nested_masks_4000", 4000, 4000 }, { "nested_masks_1080", 1920, 1080 },
        { "nested_blends_4000", 4000, 4000 }, { "nested_blends_1080", 1920, 1080 },
        { "masks_in_a_row", 1920, 1080 }, { "big_convolution", 550, 400 }, { "many_blurs", 1920, 1080 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Movie);
        const std::string out = dir.File(std::string(c.Movie) + ".ppm");
        const ChildRun run = DrawInChild(dir.File(std::string(c.Movie) + ".swf"), out);
        ASSERT_EQ(run.ExitCode, 0);
        EXPECT_LE(run.PeakKb, limitKb);
        const kvtest::RgbImage frame = kvtest::ReadPpm(out);
        ASSERT_EQ(frame.Width, c.Width);
        ASSERT_EQ(frame.Height, c.Height);
        // Each movie has a blue square over the middle of its stage.
        const uint8_t* middle = &frame.Pixels[(size_t(c.Height / 2) * size_t(c.Width) + size_t(c.Width / 2)) * 3];
        EXPECT_LE(middle[0], 64);
        EXPECT_GE(middle[2], 192);
    }
}

} // namespace
