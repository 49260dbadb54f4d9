// Resampling inside a decode's ceiling: the picture a decode brought is scaled within what is left of its CPU time.
// The clock is the test's and passes the ceiling at a given reading, so a resampler must read it as it goes, and
// stop at that reading; what it then leaves is the nearest-pixel stretch, whose cost is the destination's alone.

#include "CpuClock.h"
#include "PictureLimits.h"
#include "ResampleTestSupport.h"
#include "Resize.h"

#include <gtest/gtest.h>

#include <optional>

using namespace kvresample;

namespace {

class ResampleCeiling : public ::testing::Test {
protected:
    void TearDown() override { TDecodeCeiling::SetCpuClockForTesting(nullptr); }
};

std::vector<uint8_t> Resized(const TBitmap& picture, TResizeFilter code, int width, int height)
{
    TBitmap src, dst(width, height, pf24bit);
    src.Assign(&picture);
    ResizeWithFilter(src, dst, code, src.Width(), src.Height(), width, height);
    EXPECT_EQ(dst.Width(), width);
    EXPECT_EQ(dst.Height(), height);
    return PixelsOf(dst);
}

TEST_F(ResampleCeiling, AResampleThatReachesTheCeilingEndsAsTheNearestStretch)
{
    const auto picture = MakePicture(1024, 768, 11);
    const int width = 700, height = 500;
    const std::vector<uint8_t> nearest = Resized(*picture, StretchDraw, width, height);
    const std::pair<TResizeFilter, const char*> filters[]
        = { { MitchellFilter, "Mitchell" }, { Lanczos3Filter, "Lanczos3" }, { SplineFilter, "B-spline" },
              { BellFilter, "Bell" }, { TriangleFilter, "triangle" }, { HermiteFilter, "Hermite" },
              { SmartResize, "area" }, { SmoothResize, "smooth" } };
    for (const auto& [code, name] : filters) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> filtered = Resized(*picture, code, width, height);
        ASSERT_NE(filtered, nearest) << "the case cannot tell the filter from the stretch";

        // Outside any decode nothing is held to a ceiling, however late the clock says it is.
        int readings = 0;
        TDecodeCeiling::SetCpuClockForTesting([&] {
            ++readings;
            return kMaxDecodeCpuSeconds * 2;
        });
        EXPECT_EQ(Resized(*picture, code, width, height), filtered);
        EXPECT_EQ(readings, 0);

        // Just under the ceiling from the first reading on, the filter does the whole picture.
        readings = 0;
        TDecodeCeiling::SetCpuClockForTesting([&] { return readings++ == 0 ? 0.0 : kMaxDecodeCpuSeconds * 0.99; });
        {
            TDecodeCeiling decode;
            EXPECT_EQ(Resized(*picture, code, width, height), filtered);
        }
        EXPECT_GT(readings, 4) << "the clock is read as the resample goes";

        // Past it from the given reading on: the resample stops there, and the stretch fills the picture.
        for (const int past : { 2, 4 }) {
            SCOPED_TRACE(past);
            readings = 0;
            TDecodeCeiling::SetCpuClockForTesting([&] { return ++readings < past ? 0.0 : kMaxDecodeCpuSeconds; });
            TDecodeCeiling decode;
            EXPECT_EQ(Resized(*picture, code, width, height), nearest);
            EXPECT_EQ(readings, past) << "stopped at the reading that passes the ceiling";
        }
    }
}

// A decode that has already spent the ceiling leaves its resample no time at all, and one after it has its own.
TEST_F(ResampleCeiling, TheResampleSharesTheCeilingOfTheDecodeAroundIt)
{
    const auto picture = MakePicture(1024, 768, 12);
    const std::vector<uint8_t> nearest = Resized(*picture, StretchDraw, 300, 200);
    const std::vector<uint8_t> filtered = Resized(*picture, MitchellFilter, 300, 200);
    double now = 0;
    TDecodeCeiling::SetCpuClockForTesting([&] { return now; });
    {
        TDecodeCeiling decode;
        now = kMaxDecodeCpuSeconds;
        EXPECT_TRUE(TDecodeCeiling::Reached());
        EXPECT_EQ(Resized(*picture, MitchellFilter, 300, 200), nearest);
    }
    TDecodeCeiling next;
    EXPECT_EQ(Resized(*picture, MitchellFilter, 300, 200), filtered);
}

} // namespace
