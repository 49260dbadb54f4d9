// Movies that ask the renderer's layers and filters for a great deal of work, drawn by the tool in a child whose
// memory is capped and measured: each ends with its picture.

#include "SwfTestSupport.h"
#include "TestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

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
    swftest::MakeMovies("make_heavy.py", dir.Path());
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
