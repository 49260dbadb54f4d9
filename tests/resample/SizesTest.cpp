// Every filter code over a grid of small, odd and extreme sizes: under the sanitizers no read or write may
// leave either bitmap, and the only failures are the documented ones.

#include "ResampleTestSupport.h"
#include "Resize.h"

#include <gtest/gtest.h>

using namespace kvresample;

namespace {

// The failures a resize may end with for sizes it cannot handle.
bool IsDocumentedFailure(const Exception& e)
{
    return e.Message() == "Source bitmap too small" || e.Message() == SScanLine
        || dynamic_cast<const EZeroDivide*>(&e) != nullptr;
}

} // namespace

TEST(ResizeSizes, EveryCodeStaysInsideBothBitmaps)
{
    const int sides[] = { 1, 2, 3, 5, 17 };
    std::vector<std::pair<std::pair<int, int>, std::pair<int, int>>> cases;
    for (int sw : sides)
        for (int sh : sides)
            for (int dw : sides)
                for (int dh : sides)
                    cases.push_back({ { sw, sh }, { dw, dh } });
    // Extreme ratios both ways, along one axis and both.
    cases.push_back({ { 1, 1 }, { 300, 2 } });
    cases.push_back({ { 300, 2 }, { 1, 2 } });
    cases.push_back({ { 2, 300 }, { 7, 1 } });
    cases.push_back({ { 2, 2 }, { 257, 199 } });
    cases.push_back({ { 1000, 3 }, { 2, 3 } });
    cases.push_back({ { 3, 1000 }, { 3, 2 } });
    cases.push_back({ { 2, 3 }, { 1001, 2 } });

    for (int code = 1; code <= 10; ++code) {
        for (const auto& [from, to] : cases) {
            const auto [sw, sh] = from;
            const auto [dw, dh] = to;
            auto src = MakePicture(sw, sh, uint32_t(code));
            TBitmap dst(dw, dh, pf24bit);
            try {
                ResizeWithFilter(*src, dst, TResizeFilter(code), sw, sh, dw, dh);
            } catch (const Exception& e) {
                ASSERT_TRUE(IsDocumentedFailure(e))
                    << "code " << code << " " << sw << "x" << sh << " -> " << dw << "x" << dh << ": " << e.Message();
                continue;
            }
            ASSERT_EQ(dst.Width(), dw);
            ASSERT_EQ(dst.Height(), dh);
        }
    }
}

TEST(ResizeSizes, ShortSidesFailOnlyWhereTheyMust)
{
    // A picture two pixels or more each way always resizes with every code, whatever the ratio.
    for (int code = 1; code <= 10; ++code) {
        for (auto [w, h] : { std::pair { 2, 2 }, { 3, 2 }, { 2, 5 }, { 640, 2 }, { 2, 480 } }) {
            auto src = MakePicture(7, 3, 30);
            TBitmap dst(w, h, pf24bit);
            EXPECT_NO_THROW(ResizeWithFilter(*src, dst, TResizeFilter(code), 7, 3, w, h))
                << "code " << code << " to " << w << "x" << h;
        }
    }
}
