// The three resamplers against the Python model, byte for byte, over tables of sizes that reach every branch:
// enlargement, reduction, one-pixel lines, mirrors that land outside, clamped overshoot, partial tiles.

#include "FilteredStretch.h"
#include "ResampleTestSupport.h"
#include "Resize.h"
#include "SmartResize.h"
#include "VectorPath.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

using namespace kvresample;

namespace {

// Runs an operation and names its outcome the way the model does: "ok" or the kind of failure.
template <class Operation> std::string Outcome(Operation operation)
{
    try {
        operation();
        return "ok";
    } catch (const EZeroDivide&) {
        return "divide";
    } catch (const EInvalidGraphicOperation& e) {
        return e.Message() == SScanLine ? "range" : e.Message();
    } catch (const Exception& e) {
        return e.Message();
    }
}

struct TSizeCase {
    int SrcWidth, SrcHeight, DstWidth, DstHeight;
};

std::string Describe(const TSizeCase& c)
{
    return std::to_string(c.SrcWidth) + "x" + std::to_string(c.SrcHeight) + " -> " + std::to_string(c.DstWidth) + "x"
        + std::to_string(c.DstHeight);
}

void ExpectSameAsModel(const std::string& outcome, const TBitmap& ours, const ModelAnswer& model)
{
    ASSERT_NE(model.Status, "model failed") << model.Reason;
    if (model.Status == "error") {
        EXPECT_EQ(outcome, model.Reason);
        return;
    }
    ASSERT_EQ(outcome, "ok");
    ASSERT_EQ(ours.Width(), model.Width);
    ASSERT_EQ(ours.Height(), model.Height);
    EXPECT_EQ(FirstDifference(PixelsOf(ours), model.Pixels, model.Width), "");
}

} // namespace

TEST(SmoothResizeModel, MatchesTheModelOverSizes)
{
    const TSizeCase cases[] = {
        { 2, 2, 4, 2 },
        { 4, 4, 2, 2 },
        { 5, 3, 11, 7 },
        { 7, 9, 3, 2 },
        { 1, 5, 4, 3 },
        { 1, 2, 1, 2 },
        { 13, 11, 13, 11 },
        { 6, 4, 0, 3 },
        { 6, 4, 5, 0 },
        { 3, 1, 5, 5 },
        { 5, 5, 4, 1 },
        { 40, 30, 17, 9 },
        { 9, 13, 31, 29 },
        { 2, 2, 2, 3 },
        { 3, 2, 1, 2 },
        { 100, 3, 3, 100 },
    };
    for (const TSizeCase& c : cases) {
        SCOPED_TRACE(Describe(c));
        auto src = MakePicture(c.SrcWidth, c.SrcHeight, 1);
        const ModelAnswer model
            = RunModel("smooth " + std::to_string(c.DstWidth) + " " + std::to_string(c.DstHeight), *src);
        TBitmap dst;
        const std::string outcome = Outcome([&] { SmoothResizeBitmap(c.DstWidth, c.DstHeight, *src, dst); });
        ExpectSameAsModel(outcome, dst, model);
    }
}

TEST(FilteredStretchModel, EveryKernelMatchesTheModelOverSizes)
{
    struct TKernelCase {
        const char* Name;
        TFilterKernel Kernel;
        float Support;
    };
    const TKernelCase kernels[] = {
        { "mitchell", MitchellKernel, 2.0f },
        { "lanczos3", Lanczos3Kernel, 3.0f },
        { "bspline", BSplineKernel, 2.0f },
        { "bell", BellKernel, 1.5f },
        { "triangle", TriangleKernel, 1.0f },
        { "hermite", HermiteKernel, 1.0f },
        { "box", BoxKernel, 0.5f },
    };
    // Widths of 11 and more reach the 32-byte vector blocks, 14 the 8-byte step, 13 the byte tail; heights that
    // are not multiples of 8 leave a short row block.
    const TSizeCase cases[] = {
        { 2, 2, 3, 2 },
        { 5, 4, 12, 9 },
        { 12, 9, 5, 4 },
        { 13, 7, 4, 3 },
        { 3, 3, 2, 2 },
        { 1, 4, 3, 5 },
        { 4, 3, 1, 4 },
        { 4, 3, 3, 1 },
        { 4, 1, 5, 5 },
        { 1, 1, 1, 1 },
        { 6, 6, 6, 6 },
        { 40, 3, 3, 40 },
        { 37, 5, 2, 2 },
        { 2, 2, 9, 9 },
        { 3, 17, 14, 13 },
        { 29, 10, 13, 9 },
        { 4, 3, 0, 4 },
        { 1, 3, 2, 2 },
    };
    for (const TKernelCase& k : kernels) {
        for (const TSizeCase& c : cases) {
            auto src = MakePicture(c.SrcWidth, c.SrcHeight, 2);
            const ModelAnswer model = RunModel(std::string("filtered ") + k.Name + " " + std::to_string(c.DstWidth)
                    + " " + std::to_string(c.DstHeight),
                *src);
            for (const TVectorLevel level : AvailableVectorLevels()) {
                SCOPED_TRACE(
                    std::string(k.Name) + " " + Describe(c) + " at vector level " + std::to_string(int(level)));
                SetVectorLevel(level);
                TBitmap picture, dst(c.DstWidth, c.DstHeight, pf24bit);
                picture.Assign(src.get());
                const std::string outcome = Outcome([&] { FilteredStretch(picture, dst, k.Kernel, k.Support); });
                if (model.Status == "error") {
                    EXPECT_EQ(outcome, model.Reason);
                    continue;
                }
                ExpectSameAsModel(outcome, dst, model);
            }
        }
    }
    SetVectorLevel(TVectorLevel::Avx512);
}

TEST(SmartResizeModel, MatchesTheModelWithAnyTileBudget)
{
    struct TAreaCase {
        int SrcWidth, SrcHeight;
        double X1, Y1, X2, Y2;
        int DstWidth, DstHeight;
        int DX1, DY1, DX2, DY2;
        double Precision;
    };
    const TAreaCase cases[] = {
        { 20, 6, 0, 0, 20, 6, 10, 3, 0, 0, 9, 2, 0.9 }, // exactly by 2: plain averages
        { 10, 4, 0, 0, 10, 4, 30, 12, 0, 0, 29, 11, 0.9 }, // by 3 up: edges inside one pixel
        { 7, 7, 0, 0, 7, 7, 5, 5, 0, 0, 4, 4, 0.9 }, // 7 to 5: both edges, empty runs
        { 5, 6, 0, 0, 5, 6, 7, 9, 0, 0, 6, 8, 0.9 }, // 5 to 7 up, uneven
        { 31, 23, 0, 0, 31, 23, 9, 7, 0, 0, 8, 6, 0.5 }, // reduction with a loose precision
        { 31, 23, 0, 0, 31, 23, 9, 7, 0, 0, 8, 6, 0.99 }, // and a strict one
        { 16, 12, 2.25, 1.5, 13.75, 10.1, 12, 10, 2, 3, 9, 8, 0.9 }, // a fractional part into a sub-rectangle
        { 8, 5, -1.5, -2, 11, 7.5, 6, 6, 0, 0, 5, 5, 0.9 }, // a rectangle reaching past the source on all sides
        { 1, 1, 0, 0, 1, 1, 3, 2, 0, 0, 2, 1, 0.9 }, // one-pixel source
        { 1, 9, 0, 0, 1, 9, 4, 3, 0, 0, 3, 2, 0.9 }, // one-pixel-wide source
        { 60, 2, 0, 0, 60, 2, 1, 1, 0, 0, 0, 0, 0.9 }, // everything into one pixel
        { 2, 3, 0, 0, 2, 3, 40, 1, 0, 0, 39, 0, 0.9 }, // extreme enlargement along one axis
        { 9, 9, 0, 0, 9, 9, 9, 9, 0, 0, 8, 8, 0.9 }, // same size
        { 47, 13, 0, 0, 47, 13, 19, 11, 0, 0, 18, 10, 0.9 }, // rows in blocks of four with a short last block
        { 13, 22, 0, 0, 13, 22, 35, 9, 0, 0, 34, 8, 0.9 }, // wider, shorter
        { 30, 30, 0.2, 0.2, 0.8, 0.9, 4, 4, 0, 0, 3, 3, 0.9 }, // a rectangle inside one pixel
        { 10, 10, 2.25, 1.25, 3.75, 2.75, 3, 3, 1, 1, 1, 1, 0.6 }, // a left and a right edge that tie: left stays
        { 4, 3, 0, 0, 8, 3, 4, 3, 0, 0, 3, 2, 0.9 }, // twice the width: spans from the end on repeat the last column
    };
    const int budgets[] = { kDefaultTileBudget, 40, 1 };
    for (const TAreaCase& c : cases) {
        auto src = MakePicture(c.SrcWidth, c.SrcHeight, 3);
        auto initial = MakePicture(c.DstWidth, c.DstHeight, 4);
        std::ostringstream header;
        header.precision(17);
        header << "smart " << c.X1 << ' ' << c.Y1 << ' ' << c.X2 << ' ' << c.Y2 << ' ' << c.DX1 << ' ' << c.DY1 << ' '
               << c.DX2 << ' ' << c.DY2 << ' ' << c.Precision;
        SCOPED_TRACE(header.str() + " on " + std::to_string(c.SrcWidth) + "x" + std::to_string(c.SrcHeight));
        const ModelAnswer model = RunModel(header.str(), *src, initial.get());
        ASSERT_EQ(model.Status, "code") << model.Reason;
        ASSERT_EQ(model.Code, 0);
        for (const TVectorLevel level : AvailableVectorLevels()) {
            SetVectorLevel(level);
            for (int budget : budgets) {
                SCOPED_TRACE(
                    "tile budget " + std::to_string(budget) + " at vector level " + std::to_string(int(level)));
                TileBudget = budget;
                TBitmap dst;
                dst.Assign(initial.get());
                EXPECT_EQ(
                    SmartResizeBitmap(src.get(), &dst, c.X1, c.Y1, c.X2, c.Y2, c.DX1, c.DY1, c.DX2, c.DY2, c.Precision),
                    srOk);
                EXPECT_EQ(FirstDifference(PixelsOf(dst), model.Pixels, c.DstWidth), "");
            }
        }
        SetVectorLevel(TVectorLevel::Avx512);
        TileBudget = kDefaultTileBudget;
    }
}

TEST(SmartResizeModel, SeededRandomRectanglesMatchTheModel)
{
    // Fractional rectangles reaching past the source, sub-rectangles of the destination and several precisions
    // reach the span cases that the table above names only once each.
    std::mt19937 random(7);
    auto real = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    auto whole = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const double precisions[] = { 0.2, 0.5, 0.75, 0.9, 0.99 };
    for (int round = 0; round < 60; ++round) {
        const int sw = whole(1, 24), sh = whole(1, 24), dw = whole(1, 30), dh = whole(1, 30);
        double x1 = real(-3, sw), y1 = real(-3, sh);
        double x2 = x1 + real(0.01, sw + 3), y2 = y1 + real(0.01, sh + 3);
        if (round % 3 == 0) {
            x1 = 0, y1 = 0, x2 = sw, y2 = sh;
        }
        const int dx1 = whole(0, dw - 1), dx2 = whole(dx1, dw - 1), dy1 = whole(0, dh - 1), dy2 = whole(dy1, dh - 1);
        const double precision = precisions[whole(0, 4)];
        auto src = MakePicture(sw, sh, uint32_t(round));
        auto initial = MakePicture(dw, dh, uint32_t(round + 1000));
        std::ostringstream header;
        header.precision(17);
        header << "smart " << x1 << ' ' << y1 << ' ' << x2 << ' ' << y2 << ' ' << dx1 << ' ' << dy1 << ' ' << dx2 << ' '
               << dy2 << ' ' << precision;
        SCOPED_TRACE(header.str() + " on " + std::to_string(sw) + "x" + std::to_string(sh) + " into "
            + std::to_string(dw) + "x" + std::to_string(dh));
        const ModelAnswer model = RunModel(header.str(), *src, initial.get());
        ASSERT_EQ(model.Status, "code") << model.Reason;
        for (const TVectorLevel level : AvailableVectorLevels()) {
            for (int budget : { kDefaultTileBudget, 7 }) {
                SetVectorLevel(level);
                TileBudget = budget;
                TBitmap dst;
                dst.Assign(initial.get());
                EXPECT_EQ(
                    SmartResizeBitmap(src.get(), &dst, x1, y1, x2, y2, dx1, dy1, dx2, dy2, precision), model.Code);
                EXPECT_EQ(FirstDifference(PixelsOf(dst), model.Pixels, dw), "")
                    << "level " << int(level) << ", budget " << budget;
            }
        }
    }
    TileBudget = kDefaultTileBudget;
    SetVectorLevel(TVectorLevel::Avx512);
}
