// Kernels at hand-computed distances and the two-pass resampler's defined edge cases.

#include "FilteredStretch.h"
#include "ResampleTestSupport.h"
#include "VectorPath.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kvresample;

// The expected values repeat the float rounding steps and are compared exactly, so a change in
// evaluation order fails. For example, Mitchell at -1 is (-7/3 + 12 - 20 + 32/3) / 6 = (1/3) / 6 =
// 1/18.
TEST(FilterKernels, ValuesAtKnownDistances)
{
    struct TCase {
        const char* Name;
        TFilterKernel Kernel;
        float X;
        double Expected;
    };
    // The box covers (-0.5, 0.5]: it gives 1 at +0.5 and 0 at -0.5. The triangle is symmetric,
    // giving 1 - |x|, so -0.75 gives 0.25.
    const TCase cases[] = {
        { "box inside", BoxKernel, 0.5f, 1.0 },
        { "box edge", BoxKernel, -0.5f, 0.0 },
        { "triangle", TriangleKernel, 0.25f, 0.75 },
        { "triangle negative", TriangleKernel, -0.75f, 0.25 },
        { "hermite half", HermiteKernel, 0.5f, 0.5 },
        { "hermite centre", HermiteKernel, 0.0f, 1.0 },
        { "bell centre", BellKernel, 0.0f, 0.75 },
        { "bell one", BellKernel, 1.0f, 0.125 },
        { "b-spline centre", BSplineKernel, 0.0f, double(float(2.0 / 3.0)) },
        { "b-spline one", BSplineKernel, 1.0f, double(float(1.0 / 6.0)) },
        { "mitchell centre", MitchellKernel, 0.0f, double(float(float(16.0 / 3.0) / 6.0)) },
        { "mitchell one", MitchellKernel, -1.0f, double(float(float(-7.0 / 3.0 + 12.0 - 20.0 + 32.0 / 3.0) / 6.0)) },
        { "lanczos3 centre", Lanczos3Kernel, 0.0f, 1.0 },
        { "lanczos3 half", Lanczos3Kernel, 0.5f,
            double(float(float(std::sin(double(float(M_PI * 0.5))) / double(float(M_PI * 0.5)))
                * double(float(std::sin(double(float(M_PI / 6.0))) / double(float(M_PI / 6.0)))))) },
    };
    for (const TCase& c : cases)
        EXPECT_EQ(double(c.Kernel(c.X)), c.Expected) << c.Name;
}

TEST(FilterKernels, ZeroAtAndBeyondTheirSupport)
{
    const std::pair<TFilterKernel, float> kernels[]
        = { { TriangleKernel, 1.0f }, { HermiteKernel, 1.0f }, { BellKernel, 1.5f }, { BSplineKernel, 2.0f },
              { Lanczos3Kernel, 3.0f }, { MitchellKernel, 2.0f }, { BoxKernel, 0.5f } };
    for (auto [kernel, support] : kernels) {
        // Each kernel must be exactly zero at its support, at minus its support, a quarter past
        // it, and at four times it.
        for (float x : { support, -support, support + 0.25f, support * 4.0f }) {
            if (kernel == BoxKernel && x == support)
                continue; // the box is closed on the right
            EXPECT_EQ(kernel(x), 0.0f) << "support " << support << " at " << x;
        }
        // A non-zero value at half the support shows that the kernel is not simply zero
        // everywhere.
        EXPECT_NE(kernel(support * 0.5f), 0.0f);
    }
}

TEST(FilteredStretch, SameSizeTriangleReproducesTheSource)
{
    auto src = MakePicture(19, 10, 12);
    TBitmap dst(19, 10, pf24bit);
    // The triangle is zero at distance 1, so any mapping other than one destination pixel to one
    // source pixel would mix in neighbours and change the bytes.
    FilteredStretch(*src, dst, TriangleKernel, 1.0f);
    EXPECT_EQ(PixelsOf(dst), PixelsOf(*src));
}

TEST(FilteredStretch, TwoPixelsToThreeGiveTheMeanWithHalvesToEven)
{
    // XScale = 2: the middle pixel sits half-way with weights 0.5 and 0.5.
    TBitmap src(2, 2, pf24bit);
    for (int y = 0; y < 2; ++y) {
        src.SetPixel(0, y, RGB(10, 20, 1));
        src.SetPixel(1, y, RGB(21, 41, 2));
    }
    TBitmap dst(3, 2, pf24bit);
    FilteredStretch(src, dst, TriangleKernel, 1.0f);
    // The channel values make two means tie upward to even and one tie downward, so rounding half
    // up, or rounding half down, would each fail one channel.
    EXPECT_EQ(dst.GetPixel(1, 0), RGB(16, 30, 2)); // 15.5 -> 16, 30.5 -> 30, 1.5 -> 2
    EXPECT_EQ(dst.GetPixel(0, 1), RGB(10, 20, 1));
    EXPECT_EQ(dst.GetPixel(2, 1), RGB(21, 41, 2));
}

TEST(FilteredStretch, NegativeLobesClampAtHardEdges)
{
    // A black-white step: Lanczos3 and Mitchell overshoot on both sides of it, and the sums are clamped
    // instead of wrapping.
    TBitmap src(8, 2, pf24bit);
    for (int x = 4; x < 8; ++x)
        for (int y = 0; y < 2; ++y)
            src.SetPixel(x, y, clWhite);
    for (TFilterKernel kernel : { Lanczos3Kernel, MitchellKernel }) {
        TBitmap dst(22, 2, pf24bit);
        FilteredStretch(src, dst, kernel, kernel == Lanczos3Kernel ? 3.0f : 2.0f);
        // A wrapped sum would turn the dark lobe bright and the bright lobe dark.
        for (int x = 0; x < 22; ++x) {
            const int v = GetRValue(dst.GetPixel(x, 0));
            // The step lands near column 11 of 22. Columns 9 to 12 are left unchecked because the
            // values pass through grey there.
            if (x > 12) {
                EXPECT_GE(v, 200) << x;
            }
            if (x < 9) {
                EXPECT_LE(v, 55) << x;
            }
        }
        // The outermost pixels must reach black and white exactly.
        EXPECT_EQ(GetRValue(dst.GetPixel(0, 0)), 0);
        EXPECT_EQ(GetRValue(dst.GetPixel(21, 0)), 255);
    }
}

TEST(FilteredStretch, FailuresAndWhenTheyHappen)
{
    struct TCase {
        const char* Name;
        int SrcWidth, SrcHeight, DstWidth, DstHeight;
        const char* Expected;
    };
    // A zero source side fails with a size message, and reducing to one column or one row fails by
    // division. A one-row source, a 1x1-to-1x1 call and an empty destination all fail with
    // SScanLine.
    const TCase cases[] = {
        { "source width 0", 0, 4, 3, 3, "Source bitmap too small" },
        { "source height 0", 4, 0, 3, 3, "Source bitmap too small" },
        { "one column from many", 5, 4, 1, 4, "Floating point division by zero" },
        { "one row from many", 5, 4, 4, 1, "Floating point division by zero" },
        { "one-row source", 5, 1, 4, 4, SScanLine },
        { "one pixel to one pixel", 1, 1, 1, 1, SScanLine },
        { "empty destination", 3, 3, 4, 0, SScanLine },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto src = MakePicture(c.SrcWidth, c.SrcHeight, 13);
        TBitmap dst(c.DstWidth, c.DstHeight, pf24bit);
        try {
            FilteredStretch(*src, dst, MitchellKernel, 2.0f);
            // Each case must throw, and a normal return is reported as a failure.
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.Expected);
            // The division failures are the library's floating-point exception, the row failures its graphic one.
            if (e.Message() == SScanLine) {
                EXPECT_NE(dynamic_cast<const EInvalidGraphicOperation*>(&e), nullptr);
            } else if (e.Message() != "Source bitmap too small") {
                EXPECT_NE(dynamic_cast<const EZeroDivide*>(&e), nullptr);
            }
        }
    }
}

TEST(FilteredStretch, EmptySourceChangesNothing)
{
    TBitmap src(0, 3, pf8bit);
    TBitmap dst(2, 2, pf8bit);
    // The call must throw and leave the pixel format of both 8-bit bitmaps unchanged.
    EXPECT_THROW(FilteredStretch(src, dst, TriangleKernel, 1.0f), Exception);
    EXPECT_EQ(src.PixelFormat(), pf8bit);
    EXPECT_EQ(dst.PixelFormat(), pf8bit);
}

TEST(FilteredStretch, EveryVectorLevelAgreesWithThePortableLoops)
{
    auto picture = MakePicture(157, 61, 14);
    for (auto [w, h] : { std::pair { 43, 17 }, { 301, 123 } }) {
        std::vector<uint8_t> portable;
        // This relies on AvailableVectorLevels listing Portable first. Otherwise the other levels
        // would be compared against an empty vector.
        for (const TVectorLevel level : AvailableVectorLevels()) {
            SetVectorLevel(level);
            TBitmap src, out(w, h, pf24bit);
            src.Assign(picture.get());
            FilteredStretch(src, out, Lanczos3Kernel, 3.0f);
            if (level == TVectorLevel::Portable)
                portable = PixelsOf(out);
            else
                EXPECT_EQ(FirstDifference(PixelsOf(out), portable, w), "") << "level " << int(level);
        }
        // The level is set back to Avx512 so the next size, and later tests, do not run at
        // whatever level the loop ended on.
        SetVectorLevel(TVectorLevel::Avx512);
    }
}
