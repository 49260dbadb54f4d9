// The area resampler: argument checks with their codes, the kernel integral, span records worked out by hand,
// the progress callback and what an abort leaves behind.

#include "SmartResize.h"
#include "ResampleTestSupport.h"
#include "VectorPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kvresample;

TEST(SmartResize, ArgumentChecksInTheOrderOfTheirCodes)
{
    auto src = MakePicture(8, 8, 20);
    TBitmap src32(8, 8, pf32bit), emptySrc(0, 8, pf24bit), dst8(4, 4, pf8bit);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct TCase {
        const char* Name;
        TBitmap* Src;
        bool EightBitDst;
        double X1, Y1, X2, Y2;
        int DX1, DY1, DX2, DY2;
        double Precision;
        int Code;
    };
    const TCase cases[] = {
        { "no source", nullptr, false, 0, 0, 8, 8, 0, 0, 3, 3, 0.9, srInvalidSource },
        { "32-bit source", &src32, false, 0, 0, 8, 8, 0, 0, 3, 3, 0.9, srInvalidSource },
        { "empty source", &emptySrc, false, 0, 0, 8, 8, 0, 0, 3, 3, 0.9, srInvalidSource },
        { "8-bit destination", src.get(), true, 0, 0, 8, 8, 0, 0, 3, 3, 0.9, srInvalidDestination },
        { "source rectangle reversed", src.get(), false, 8, 0, 0, 8, 0, 0, 3, 3, 0.9, srInvalidSourceRect },
        { "source rectangle flat", src.get(), false, 0, 2, 8, 2, 0, 0, 3, 3, 0.9, srInvalidSourceRect },
        { "source rectangle NaN", src.get(), false, nan, 0, 8, 8, 0, 0, 3, 3, 0.9, srInvalidSourceRect },
        { "source rectangle infinite", src.get(), false, -inf, 0, 8, 8, 0, 0, 3, 3, 0.9, srInvalidSourceRect },
        { "source rectangle overflowing", src.get(), false, -1e308, 0, 1e308, 8, 0, 0, 3, 3, 0.9, srInvalidSourceRect },
        { "destination right edge inclusive", src.get(), false, 0, 0, 8, 8, 0, 0, 4, 3, 0.9, srInvalidDestinationRect },
        { "destination reversed", src.get(), false, 0, 0, 8, 8, 2, 0, 1, 3, 0.9, srInvalidDestinationRect },
        { "destination negative", src.get(), false, 0, 0, 8, 8, 0, -1, 3, 3, 0.9, srInvalidDestinationRect },
        { "precision 0", src.get(), false, 0, 0, 8, 8, 0, 0, 3, 3, 0.0, srInvalidPrecision },
        { "precision 1", src.get(), false, 0, 0, 8, 8, 0, 0, 3, 3, 1.0, srInvalidPrecision },
        { "precision NaN", src.get(), false, 0, 0, 8, 8, 0, 0, 3, 3, nan, srInvalidPrecision },
        { "all fine", src.get(), false, 0, 0, 8, 8, 0, 0, 3, 3, 0.9, srOk },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto dst = MakePicture(4, 4, 21);
        const std::vector<uint8_t> before = PixelsOf(*dst);
        TBitmap* target = c.EightBitDst ? &dst8 : dst.get();
        EXPECT_EQ(
            SmartResizeBitmap(c.Src, target, c.X1, c.Y1, c.X2, c.Y2, c.DX1, c.DY1, c.DX2, c.DY2, c.Precision), c.Code);
        if (c.Code != srOk) {
            EXPECT_EQ(PixelsOf(*dst), before);
        }
    }
    EXPECT_EQ(std::string(SmartResizeErrorText(srInvalidDestinationRect)), "Invalid destination rectangle");
}

TEST(SmartResize, KernelIntegralAtItsJoints)
{
    EXPECT_DOUBLE_EQ(KernelIntegral(0.0), 0.0);
    EXPECT_DOUBLE_EQ(KernelIntegral(0.5), 0.5);
    EXPECT_DOUBLE_EQ(KernelIntegral(1.0), 9.0 / 16.0);
    EXPECT_DOUBLE_EQ(KernelIntegral(1.5), 0.5);
    EXPECT_EQ(KernelIntegral(7.0), 0.5);
    // The whole kernel holds 1; a span on one side mirrors the other.
    EXPECT_DOUBLE_EQ(KernelArea(1.5, -1.5), 1.0);
    EXPECT_DOUBLE_EQ(KernelArea(-0.2, -0.9), KernelArea(0.9, 0.2));
    EXPECT_DOUBLE_EQ(KernelArea(0.5, -0.5), 1.0);
    // A whole pixel's edge weights are the kernel's mass over it: 1/16 - 1/16 + 1 around it.
    float w0, w1, w2;
    EdgeWeights(3.0, 4.0, 3, w0, w1, w2);
    EXPECT_FLOAT_EQ(w1, 1.0f);
    EXPECT_FLOAT_EQ(w0, float(KernelArea(1.5, 0.5)));
    EXPECT_FLOAT_EQ(w0, w2);
}

TEST(SmartResize, SpanRecordsWorkedOutByHand)
{
    const double p = std::sqrt(0.9);
    // Halving: [2d, 2d + 2] matches the run of two (score 1); one pixel would score 0.5 < p.
    TSpanRecord half = ComputeSpan(200, 10.0, 12.0, p);
    EXPECT_EQ(half.Start, 10);
    EXPECT_EQ(half.End, 11);
    EXPECT_FALSE(half.LeftEdge || half.RightEdge);
    EXPECT_EQ(half.Scale, 2.0f);
    // The last span ends on the source's end: the run [198, 200) is the second candidate.
    TSpanRecord last = ComputeSpan(200, 198.0, 200.0, p);
    EXPECT_EQ(last.Start, 198);
    EXPECT_EQ(last.End, 199);
    // A third of pixel 1 scores 1/3: pixel 1 goes in as a left edge with an empty run.
    TSpanRecord third = ComputeSpan(10, 1.0 + 1.0 / 3.0, 1.0 + 2.0 / 3.0, p);
    EXPECT_TRUE(third.LeftEdge);
    EXPECT_FALSE(third.RightEdge);
    EXPECT_EQ(third.Start, 2);
    EXPECT_EQ(third.End, 0);
    EXPECT_EQ(third.First, 0);
    EXPECT_EQ(third.Last, 2);
    EXPECT_EQ(third.Scale, float(1.0 / 3.0));
    EXPECT_NEAR(third.LeftWeights[0] + third.LeftWeights[1] + third.LeftWeights[2], 1.0 / 3.0, 1e-6);
    // The last pixel's third is a right edge instead, its outer tap clamped to the last pixel.
    TSpanRecord end = ComputeSpan(10, 29.0 / 3.0, 10.0, p);
    EXPECT_TRUE(end.RightEdge);
    EXPECT_FALSE(end.LeftEdge);
    EXPECT_EQ(end.First, 8);
    EXPECT_EQ(end.Last, 9);
    EXPECT_EQ(end.End, 8);
    // Spans outside the line collapse onto its end pixels; a one-pixel line has only pixel 0.
    TSpanRecord before = ComputeSpan(10, -3.0, -1.0, p);
    EXPECT_EQ(before.Start, 0);
    EXPECT_EQ(before.End, 0);
    TSpanRecord after = ComputeSpan(10, 12.0, 13.0, p);
    EXPECT_EQ(after.Start, 9);
    EXPECT_EQ(after.Last, 9);
    EXPECT_EQ(ComputeSpan(1, 0.2, 0.7, p).End, 0);
}

TEST(SmartResize, HalvingAveragesPairsWithHalvesToEven)
{
    // 200 x 2 to 100 x 1: the columns shrink more, so each row's pairs are averaged into a byte first, then
    // the two rows' bytes are averaged; each mean rounds halves to the even neighbour.
    auto meanOfTwo = [](int a, int b) { return (a + b) / 2 + ((a + b) % 2 == 1 && ((a + b) / 2) % 2 == 1); };
    auto src = MakePicture(200, 2, 22);
    TBitmap dst(100, 1, pf24bit);
    ASSERT_EQ(SmartResizeBitmap(src.get(), &dst, 0, 0, 200, 2, 0, 0, 99, 0, 0.9), srOk);
    int halves = 0;
    for (int d = 0; d < 100; ++d) {
        for (int k = 0; k < 3; ++k) {
            const uint8_t* top = src->ScanLine(0) + 6 * d + k;
            const uint8_t* bottom = src->ScanLine(1) + 6 * d + k;
            halves += (top[0] + top[3]) % 2;
            const int expected = meanOfTwo(meanOfTwo(top[0], top[3]), meanOfTwo(bottom[0], bottom[3]));
            ASSERT_EQ(dst.ScanLine(0)[3 * d + k], expected) << "pixel " << d << " byte " << k;
        }
    }
    EXPECT_GT(halves, 0); // the fixture must hold exact halves for the rounding to show
}

TEST(SmartResize, CallbackSeesEveryTileOnceInRowMajorOrder)
{
    auto src = MakePicture(90, 70, 23);
    TBitmap dst(40, 30, pf24bit);
    TileBudget = 300;
    std::vector<int> numbers;
    std::vector<int> covered(40 * 30, 0);
    int count = 0;
    int lastTop = -1, lastLeft = -1;
    const int code = SmartResizeBitmap(src.get(), &dst, 0, 0, 90, 70, 0, 0, 39, 29, 0.9,
        [&](int x1, int y1, int x2, int y2, int number, int tiles, bool& keepGoing) {
            EXPECT_TRUE(keepGoing);
            numbers.push_back(number);
            count = tiles;
            EXPECT_TRUE(y1 > lastTop || (y1 == lastTop && x1 > lastLeft));
            lastTop = y1;
            lastLeft = x1;
            for (int y = y1; y <= y2; ++y)
                for (int x = x1; x <= x2; ++x)
                    ++covered[size_t(y * 40 + x)];
        });
    TileBudget = kDefaultTileBudget;
    EXPECT_EQ(code, srOk);
    ASSERT_GT(count, 4);
    ASSERT_EQ(int(numbers.size()), count);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(numbers[size_t(i)], i + 1);
    EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), 40 * 30);
}

TEST(SmartResize, AbortAtTheFirstTileLeavesTheRestUntouched)
{
    auto src = MakePicture(90, 70, 24);
    auto dst = MakePicture(40, 30, 25);
    const std::vector<uint8_t> before = PixelsOf(*dst);
    TBitmap full(40, 30, pf24bit);
    ASSERT_EQ(SmartResizeBitmap(src.get(), &full, 0, 0, 90, 70, 0, 0, 39, 29, 0.9), srOk);
    TileBudget = 300;
    TRect first {};
    const int code = SmartResizeBitmap(src.get(), dst.get(), 0, 0, 90, 70, 0, 0, 39, 29, 0.9,
        [&](int x1, int y1, int x2, int y2, int, int, bool& keepGoing) {
            first = TRect { x1, y1, x2, y2 };
            keepGoing = false;
        });
    TileBudget = kDefaultTileBudget;
    EXPECT_EQ(code, srFailed);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            const bool inside = x >= first.Left && x <= first.Right && y >= first.Top && y <= first.Bottom;
            const uint8_t* got = dst->ScanLine(y) + 3 * x;
            const uint8_t* want = inside ? full.ScanLine(y) + 3 * x : before.data() + (y * 40 + x) * 3;
            ASSERT_TRUE(std::equal(got, got + 3, want)) << x << ", " << y << (inside ? " inside" : " outside");
        }
    }
}

TEST(SmartResize, OnlyTheDestinationRectangleIsWritten)
{
    auto src = MakePicture(20, 20, 26);
    auto dst = MakePicture(12, 12, 27);
    const std::vector<uint8_t> before = PixelsOf(*dst);
    ASSERT_EQ(SmartResizeBitmap(src.get(), dst.get(), 0, 0, 20, 20, 3, 4, 8, 10, 0.9), srOk);
    int changedOutside = 0;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            if ((x < 3 || x > 8 || y < 4 || y > 10)
                && !std::equal(
                    dst->ScanLine(y) + 3 * x, dst->ScanLine(y) + 3 * x + 3, before.data() + (y * 12 + x) * 3))
                ++changedOutside;
    EXPECT_EQ(changedOutside, 0);
    EXPECT_NE(PixelsOf(*dst), before);
}

TEST(SmartResize, EveryVectorLevelAgreesWithThePortableLoops)
{
    auto picture = MakePicture(157, 61, 28);
    // Exact halvings and thirds give many sums that divide to exact halves; the odd ratios give edges.
    for (auto [w, h] : { std::pair { 43, 17 }, { 301, 123 }, { 314, 122 }, { 471, 183 }, { 78, 30 }, { 2, 2 } }) {
        std::vector<uint8_t> portable;
        for (const TVectorLevel level : AvailableVectorLevels()) {
            SetVectorLevel(level);
            TBitmap out(w, h, pf24bit);
            ASSERT_EQ(SmartResizeBitmap(picture.get(), &out, 0, 0, 157, 61, 0, 0, w - 1, h - 1, 0.9), srOk);
            if (level == TVectorLevel::Portable)
                portable = PixelsOf(out);
            else
                EXPECT_EQ(FirstDifference(PixelsOf(out), portable, w), "") << w << "x" << h << " level " << int(level);
        }
        SetVectorLevel(TVectorLevel::Avx512);
    }
}

TEST(SmartResize, RectangleNarrowerThanADoubleStepStaysInside)
{
    // Spans that collapse to a point in double precision: zero-width edges must neither divide into garbage
    // bytes nor read outside the source.
    auto src = MakePicture(10, 10, 29);
    std::vector<uint8_t> portable;
    for (const TVectorLevel level : AvailableVectorLevels()) {
        SetVectorLevel(level);
        TBitmap dst(40, 3, pf24bit);
        EXPECT_EQ(SmartResizeBitmap(src.get(), &dst, 3.0, 2.0, 3.0 + 1e-15, 2.5, 0, 0, 39, 2, 0.9), srOk);
        if (level == TVectorLevel::Portable)
            portable = PixelsOf(dst);
        else
            EXPECT_EQ(PixelsOf(dst), portable) << "level " << int(level);
    }
    SetVectorLevel(TVectorLevel::Avx512);
}
