// Movies that ask the renderer's layers and filters for a great deal of work, drawn by the tool in a child whose
// memory is capped and measured: each ends with its picture.

#include "SwfLayers.h"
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

TEST(SwfLayers, ImagesForFillsThatMeetStayNearTheSizeReservedForThem)
{
    // Thin shapes across a 4000 x 4000 view, wide and tall by turns: the images kept from one draw are grown for the
    // next only where that adds little, not to the whole view for each pair.
    swf::LayerBudget budget(int64_t(4000) * 4000);
    swf::FillImages kept;
    const QSize sizes[] = { { 4000, 6 }, { 6, 4000 }, { 4000, 6 }, { 300, 200 }, { 200, 300 } };
    for (const QSize& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
        swf::FillLayers layers(budget, kept, size);
        ASSERT_TRUE(layers.Valid());
        for (const QImage* image : { &layers.Sum(), &layers.Part() }) {
            EXPECT_GE(image->width(), size.width());
            EXPECT_GE(image->height(), size.height());
            EXPECT_LE(int64_t(image->width()) * image->height(), 2 * int64_t(size.width()) * size.height());
            EXPECT_EQ(image->pixel(size.width() - 1, size.height() - 1), 0u) << "clear";
        }
    }
    swf::FillLayers smaller(budget, kept, QSize(100, 100));
    EXPECT_EQ(smaller.Sum().size(), QSize(300, 300)) << "a smaller draw uses the images kept";
}

} // namespace
