#include "Exceptions.h"
#include "FitRules.h"

#include <gtest/gtest.h>

TEST(FitRules, FitSizeByMode)
{
    struct Case { int W, H, Mode, BW, BH; TFitSize Fit; };
    const Case cases[] = {
        {1600, 1200, 1, 800, 600, {800, 600}},  // shrunk to the box
        {400, 300, 1, 800, 600, {400, 300}},    // small pictures stay
        {400, 300, 2, 800, 600, {800, 600}},    // mode 2 enlarges
        {3, 599, 2, 800, 600, {3, 600}},        // only the height changes
        {1000, 1, 1, 800, 600, {800, 0}},       // a thin picture truncates to height 0
        {600, 1200, 1, 800, 600, {300, 600}},   // tall: fitted to the box height
        {2000, 100, 1, 800, 600, {800, 40}},    // wide: fitted to the box width
        {5000, 5000, 3, 800, 600, {5000, 5000}},
        {640, 480, 0, 800, 600, {640, 480}},    // a stored mode outside 1..3 keeps the original size
        {640, 480, 7, 800, 600, {640, 480}},
        {0, 480, 3, 800, 600, {0, 480}},        // mode 3 never divides
    };
    for (const auto& c : cases)
        EXPECT_EQ(CalcFitSizeFor(c.W, c.H, c.Mode, c.BW, c.BH), c.Fit)
            << c.W << "x" << c.H << " mode " << c.Mode << " box " << c.BW << "x" << c.BH;
}

TEST(FitRules, ZeroSidesRaiseInsteadOfDividingByZero)
{
    EXPECT_THROW(CalcFitSizeFor(0, 480, 1, 800, 600), EZeroDivide);
    EXPECT_THROW(CalcFitSizeFor(0, 0, 2, 800, 600), EZeroDivide);
    // A zero height divides only on the tall branch, which a positive box height never takes.
    EXPECT_EQ(CalcFitSizeFor(640, 0, 2, 800, 600), (TFitSize{800, 0}));
    EXPECT_THROW(CalcFitSizeFor(640, 0, 2, 800, 0), EZeroDivide);
}

TEST(FitRules, OriginCentresWithHalvesToEven)
{
    struct Case { int W, H, BW, BH, ThumbV, ThumbH; TPoint Origin; };
    const Case cases[] = {
        {400, 300, 800, 600, 17, 17, {200, 150}},
        {800, 600, 800, 600, 17, 17, {0, 0}},
        {1000, 300, 800, 600, 17, 17, {0, 142}},   // round((600-17)/2 - 150) = round(141.5) = 142
        {300, 1000, 800, 600, 16, 16, {242, 0}},   // round((800-16)/2 - 150) = 242
        {5, 5, 10, 10, 0, 0, {2, 2}},              // round(2.5) = 2
        {3, 3, 10, 10, 0, 0, {4, 4}},              // round(3.5) = 4
    };
    for (const auto& c : cases)
        EXPECT_EQ(CalcImageOriginFor(c.W, c.H, c.BW, c.BH, c.ThumbV, c.ThumbH), c.Origin)
            << c.W << "x" << c.H << " in " << c.BW << "x" << c.BH;
}

TEST(FitRules, JpegScaleIsTheCoarsestStillWiderThanTheFit)
{
    struct Case { int Original, Fit, Scale; };
    for (auto c : {Case{4000, 800, 4}, Case{8000, 800, 8}, Case{6400, 800, 4}, Case{6401, 800, 8},
                   Case{1700, 800, 2}, Case{1600, 800, 1}, Case{800, 1600, 1}})
        EXPECT_EQ(ChooseJpegScale(c.Original, c.Fit), c.Scale) << c.Original << " -> " << c.Fit;
}
