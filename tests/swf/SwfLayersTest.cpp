// Movies that ask the renderer's layers and filters for a great deal of work, drawn by the tool in a child whose
// memory is capped and measured: each ends with its picture.

#include "SwfTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(SwfLayers, HeavyLayerWorkEndsInBoundedMemoryWithAPicture)
{
    kvtest::TempDir dir;
    swftest::MakeMovies("make_heavy.py", dir.Path());
    struct Case {
        const char* Movie;
        int Width, Height;
    };
    const Case cases[] = {
        { "nested_masks_4000", 4000, 4000 }, { "nested_masks_1080", 1920, 1080 },
        { "nested_masks_4000_deep", 4000, 4000 }, { "nested_small_masks_1080", 1920, 1080 },
        { "nested_blends_4000", 4000, 4000 }, { "nested_blends_1080", 1920, 1080 },
        { "masks_in_a_row", 1920, 1080 }, { "big_convolution", 550, 400 }, { "many_blurs", 1920, 1080 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Movie);
        const std::string out = dir.File(std::string(c.Movie) + ".ppm");
        const swftest::FrameRun run = swftest::DrawFrameInChild(dir.File(std::string(c.Movie) + ".swf"), 0, out);
        ASSERT_EQ(run.ExitCode, 0) << run.Output;
        EXPECT_LE(run.PeakKb, swftest::kMaxFramePeakKb);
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
