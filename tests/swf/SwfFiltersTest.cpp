// Filters against a plain floating-point model of each (make_filter_cases.py): box blur passes, the shadow or glow
// from the blurred, moved alpha, the bevel's highlight and shadow from the blurred alpha seen on both sides, the
// convolution on straight colours. Every pixel within 2 per channel.

#include "SwfTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(SwfFilters, FramesMatchThePlainModelOfEachFilter)
{
    kvtest::TempDir dir;
    swftest::MakeMovies("make_filter_cases.py", dir.Path());
    const char* cases[] = {
        "shadow_outer", "shadow_far", "shadow_inner", "shadow_knockout", "shadow_inner_knockout",
        "shadow_hidden_object", "glow_outer", "glow_inner", "bevel_inner", "bevel_outer", "bevel_full",
        "bevel_knockout", "blur_passes", "blur_fractional", "convolution_sharpen", "convolution_wide",
    };
    for (const char* name : cases) {
        SCOPED_TRACE(name);
        swf::Player player(swftest::LoadMovie(dir.File(std::string(name) + ".swf")));
        const QImage ours = swftest::RenderStage(player);
        const kvtest::RgbImage model = kvtest::ReadPpm(dir.File(std::string(name) + ".ppm"));
        ASSERT_EQ(ours.width(), model.Width);
        ASSERT_EQ(ours.height(), model.Height);
        int worst = 0, wx = 0, wy = 0;
        for (int y = 0; y < model.Height; ++y)
            for (int x = 0; x < model.Width; ++x) {
                const uint8_t* m = &model.Pixels[size_t(y * model.Width + x) * 3];
                const QRgb p = ours.pixel(x, y);
                const int d = std::max({ std::abs(qRed(p) - m[0]), std::abs(qGreen(p) - m[1]),
                                         std::abs(qBlue(p) - m[2]) });
                if (d > worst)
                    worst = d, wx = x, wy = y;
            }
        EXPECT_LE(worst, 2) << "worst at (" << wx << ", " << wy << ")";
    }
}

} // namespace
