#include "Exceptions.h"
#include "ViewRules.h"

#include <climits>
#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(ViewRules, ZoomStepsFromTheCurrentPercent)
{
    struct Case {
        int ZoomPercent, ViewWidth, Base;
        bool In;
        std::optional<int> Percent; // the step taken, nothing when the zoom does nothing
    };
    const Case cases[] = {
        { 150, 0, 100, true, 200 }, { 200, 0, 100, true, std::nullopt }, { 1, 0, 100, false, std::nullopt },
        // A fitted 250 % (no step chosen yet) goes down to 200 %; 300 % must not wrap in a byte.
        { 0, 250, 100, false, 200 }, { 0, 300, 100, false, 200 }, { 0, 300, 100, true, std::nullopt },
        // Fitted to 37 %: up to 50 %, down to 30 %.
        { 0, 37, 100, true, 50 }, { 0, 37, 100, false, 30 },
        // Rounding in, truncation out: 29.9 % is 30 going in (next step 50) and 29 going out (step 20).
        { 0, 299, 1000, true, 50 }, { 0, 299, 1000, false, 20 }, { 0, 301, 1000, false, 20 },
        // Between steps and on them.
        { 7, 0, 100, true, 10 }, { 7, 0, 100, false, 5 }, { 2, 0, 100, false, 1 }, { 120, 0, 100, false, 100 },
    };
    for (const auto& c : cases) {
        auto p = CurrentZoomPercent(c.ZoomPercent, c.ViewWidth, c.Base, c.In);
        ASSERT_TRUE(p.has_value());
        std::optional<int> step;
        if (c.In) {
            if (auto s = ZoomInStep(*p))
                step = s->Percent;
        } else {
            step = ZoomOutStep(*p);
        }
        EXPECT_EQ(step, c.Percent) << c.ZoomPercent << " " << c.ViewWidth << "/" << c.Base << (c.In ? " in" : " out");
    }
}

TEST(ViewRules, ZoomEdgesAndSizes)
{
    // No original size: nothing to divide by.
    EXPECT_EQ(CurrentZoomPercent(0, 100, 0, true), std::nullopt);
    // Below the first step the percent stays and no step is chosen.
    auto below = ZoomInStep(0);
    ASSERT_TRUE(below.has_value());
    EXPECT_EQ(below->Percent, 0);
    EXPECT_FALSE(below->Stepped);
    EXPECT_TRUE(ZoomInStep(1)->Stepped);
    // Halves go to the even neighbour: 50.5 -> 50, 51.5 -> 52; turned pictures exchange the sides.
    EXPECT_EQ(ZoomedSize(50, 101, 103, 0), (TViewSize { 50, 52 }));
    EXPECT_EQ(ZoomedSize(50, 101, 103, 180), (TViewSize { 50, 52 }));
    EXPECT_EQ(ZoomedSize(50, 101, 103, 90), (TViewSize { 52, 50 }));
    EXPECT_EQ(ZoomedSize(200, 101, 103, 270), (TViewSize { 206, 202 }));
    EXPECT_EQ(ZoomFilterFor(100, 50, 100, 50), 9);
    EXPECT_EQ(ZoomFilterFor(100, 50, 101, 20), 7);
    EXPECT_EQ(ZoomFilterFor(100, 50, 20, 51), 7);
}

TEST(ViewRules, FitToggleSizesAndFilter)
{
    struct Case {
        int Angle, OW, OH, VW, VH, BW, BH;
        std::optional<TViewSize> Size;
    };
    const Case cases[] = {
        // A 100 x 50 picture at its own size in an 800 x 600 box becomes 800 x 400.
        { 0, 100, 50, 100, 50, 800, 600, TViewSize { 800, 400 } },
        { 0, 1600, 1200, 1600, 1200, 800, 600, TViewSize { 800, 600 } },
        { 0, 50, 100, 50, 100, 800, 600, TViewSize { 300, 600 } },
        // A side equal to the box's fits nothing.
        { 0, 800, 50, 800, 50, 800, 600, std::nullopt }, { 0, 100, 600, 100, 600, 800, 600, std::nullopt },
        // Turned pictures fit by the view's sides, which are turned too.
        { 90, 100, 50, 50, 100, 800, 600, TViewSize { 300, 600 } },
        { 180, 100, 50, 100, 50, 800, 600, TViewSize { 800, 400 } },
        { 270, 100, 50, 50, 600, 800, 600, std::nullopt },
        // No original size: nothing.
        { 0, 0, 50, 0, 50, 800, 600, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FitToggleSize(c.Angle, c.OW, c.OH, c.VW, c.VH, c.BW, c.BH), c.Size)
            << c.Angle << " " << c.OW << "x" << c.OH << " in " << c.BW << "x" << c.BH;
    // The enlarge filter only when the box is larger than the unturned picture both ways.
    EXPECT_EQ(FitFilterFor(800, 600, 100, 50, 1, 2), 1);
    EXPECT_EQ(FitFilterFor(800, 600, 100, 600, 1, 2), 2);
    EXPECT_EQ(FitFilterFor(800, 600, 900, 50, 1, 2), 2);
    EXPECT_TRUE(ShownAtOriginalSize(100, 50, 100, 50, 0));
    EXPECT_TRUE(ShownAtOriginalSize(50, 100, 100, 50, 270));
    EXPECT_FALSE(ShownAtOriginalSize(100, 50, 100, 50, 90));
    EXPECT_FALSE(ShownAtOriginalSize(800, 400, 100, 50, 0));
}

TEST(ViewRules, CentringInTheBox)
{
    struct Case {
        int VW, VH, BW, BH, VertPos, HorzPos;
        std::optional<int> Top, Left;
        bool ResetV, ResetH, Hand;
    };
    const int m = 17;
    const Case cases[] = {
        // Smaller both ways: centred, halves to even; 601 - 100 = 501 / 2 = 250.5 -> 250, 603 -> 251.5 -> 252.
        { 100, 100, 800, 601, 0, 0, 250, 350, true, true, false },
        { 100, 100, 800, 603, 0, 0, 252, 350, true, true, false },
        // Taller: the top stays unless the box is scrolled to its top; a horizontal bar is not expected, but the
        // vertical one narrows the width.
        { 100, 900, 800, 600, 0, 0, 0, 342, false, true, true },
        { 100, 900, 800, 600, 40, 0, std::nullopt, 342, false, true, true },
        { 790, 900, 800, 600, 0, 0, 0, 0, false, false, true },
        // Wider: the mirror image.
        { 900, 100, 800, 600, 0, 0, 242, 0, true, false, true },
        { 900, 590, 800, 600, 0, 30, 0, std::nullopt, false, false, true },
        // Both: both stay at 0 while unscrolled.
        { 900, 900, 800, 600, 0, 0, 0, 0, false, false, true },
    };
    for (const auto& c : cases) {
        TCentring r = CentringFor(c.VW, c.VH, c.BW, c.BH, c.VertPos, c.HorzPos, m, m);
        EXPECT_EQ(r.Top, c.Top) << c.VW << "x" << c.VH;
        EXPECT_EQ(r.Left, c.Left) << c.VW << "x" << c.VH;
        EXPECT_EQ(r.ResetVertical, c.ResetV) << c.VW << "x" << c.VH;
        EXPECT_EQ(r.ResetHorizontal, c.ResetH) << c.VW << "x" << c.VH;
        EXPECT_EQ(r.HandCursor, c.Hand) << c.VW << "x" << c.VH;
    }
}

TEST(ViewRules, PanningNeverShowsAMarginBeyondThePicture)
{
    struct Case {
        int L, T, VW, VH, BW, BH;
        bool Full;
        std::optional<int> Left, Top;
    };
    const int m = 10;
    const Case cases[] = {
        // Only taller.
        { 0, -50, 400, 900, 500, 400, true, std::nullopt, -50 },
        { 0, -900, 400, 900, 500, 400, true, std::nullopt, -500 },
        { 0, -900, 495, 900, 500, 400, false, 0, -510 },
        { 5, 30, 300, 900, 500, 400, false, std::nullopt, 0 },
        // Only wider.
        { -40, 0, 900, 300, 500, 400, true, -40, std::nullopt },
        { -900, 0, 900, 395, 500, 400, false, -410, 0 },
        { -900, 3, 900, 300, 500, 400, false, -400, std::nullopt },
        // Both: a 2000 x 2000 picture in a 500 x 400 box stays within its edges.
        { 100, 100, 2000, 2000, 500, 400, false, 0, 0 },
        { -5000, -5000, 2000, 2000, 500, 400, false, -1510, -1610 },
        { -5000, -5000, 2000, 2000, 500, 400, true, -1500, -1600 },
        // Neither: nothing moves.
        { -5, -5, 100, 100, 500, 400, false, std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        TPan p = PanFor(c.L, c.T, c.VW, c.VH, c.BW, c.BH, c.Full, m, m);
        EXPECT_EQ(p.Left, c.Left) << c.L << "," << c.T << " " << c.VW << "x" << c.VH << (c.Full ? " full" : "");
        EXPECT_EQ(p.Top, c.Top) << c.L << "," << c.T << " " << c.VW << "x" << c.VH << (c.Full ? " full" : "");
    }
}

TEST(ViewRules, MovieTurnMovesTheRootSoTheStageStaysInView)
{
    struct Case {
        const char* Rotation;
        int Angle;
        int Result;
        const char *X, *Y;
    };
    const TStageSize stage { 550, 400 };
    const Case cases[] = {
        { "0", 90, 90, "400", "0" }, { "90", 90, 180, "550", "400" }, { "180", 90, 270, "0", "550" },
        { "270", 90, 0, "0", "0" }, { "0", 270, 270, "0", "550" }, { "-90", 90, 0, "0", "0" },
        { "-90", 270, 180, "550", "400" }, { "45", 90, 135, nullptr, nullptr },
    };
    for (const auto& c : cases) {
        TMovieTurn t = MovieTurnFor(c.Rotation, c.Angle, stage);
        EXPECT_EQ(t.Rotation, c.Result) << c.Rotation;
        EXPECT_EQ(t.X, c.X ? std::optional<std::string>(c.X) : std::nullopt) << c.Rotation;
        EXPECT_EQ(t.Y, c.Y ? std::optional<std::string>(c.Y) : std::nullopt) << c.Rotation;
    }
    // Without a stage size the root turns but stays where it is.
    TMovieTurn blind = MovieTurnFor("0", 90, std::nullopt);
    EXPECT_EQ(blind.Rotation, 90);
    EXPECT_FALSE(blind.X.has_value());
    EXPECT_FALSE(blind.Y.has_value());
    EXPECT_THROW(MovieTurnFor("abc", 90, stage), EConvertError);
    EXPECT_EQ(SeekFrameFor(10, 5, 100), 15);
    EXPECT_EQ(SeekFrameFor(3, -5, 100), 0);
    EXPECT_EQ(SeekFrameFor(97, 5, 100), 99);
    EXPECT_EQ(SeekFrameFor(0, 5, 0), 0);
}

TEST(ViewRules, WheelStepsOncePerWholeNotch)
{
    struct Case {
        const char* Name;
        std::vector<int> Deltas;
        std::vector<int> Notches; // after each delta
    };
    const Case cases[] = {
        { "eight parts of 15", { 15, 15, 15, 15, 15, 15, 15, 15, 15 }, { 0, 0, 0, 0, 0, 0, 0, 1, 0 } },
        { "parts of 40 towards the user", { -40, -40, -40, -40 }, { 0, 0, -1, 0 } },
        { "whole notches", { 120, -120, 360 }, { 1, -1, 3 } },
        { "the rest counts", { 100, 30, 110 }, { 0, 1, 1 } },
        { "a turn back starts over", { 100, -30, -90, 60 }, { 0, 0, -1, 0 } },
        { "nothing turned", { 90, 0, 30 }, { 0, 0, 1 } },
        { "the largest deltas", { INT_MAX, INT_MIN }, { INT_MAX / 120, INT_MIN / 120 } },
    };
    for (const auto& c : cases) {
        TWheelSum sum;
        std::vector<int> notches;
        for (int delta : c.Deltas)
            notches.push_back(WheelNotches(sum, delta));
        EXPECT_EQ(notches, c.Notches) << c.Name;
    }
}

TEST(ViewRules, KeyMapTable)
{
    using A = TKeyAction;
    struct Case {
        int Key;
        const char* Ext;
        A Action;
    };
    const Case cases[] = {
        { vk::Return, "JPG", A::FullScreen }, { vk::Return, "SWF", A::FullScreen },
        { vk::Space, "JPG", A::NextFile }, { vk::Space, "SWF", A::None }, { vk::Next, "SWF", A::NextFile },
        { vk::Back, "PNG", A::PrevFile }, { vk::Back, "SWF", A::None }, { vk::Prior, "SWF", A::PrevFile },
        { vk::Home, "", A::FirstFile }, { vk::End, "", A::LastFile }, { vk::Up, "", A::ScrollUp },
        { vk::Down, "", A::ScrollDown }, { vk::Left, "", A::ScrollLeft }, { vk::Right, "", A::ScrollRight },
        { vk::F1, "", A::Settings }, { vk::F2, "GIF", A::Rename }, { vk::F4, "", A::BrowserCache },
        { vk::F11, "", A::InfoPanel }, { vk::F12, "SWF", A::PlayerRow }, { vk::F12, "JPG", A::None },
        { vk::Multiply, "JPG", A::FitToggle }, { vk::Add, "JPG", A::ZoomIn }, { vk::Subtract, "JPG", A::ZoomOut },
        { 'L', "JPG", A::RotateLeft }, { 'R', "BMP", A::RotateRight }, { 'L', "SWF", A::None },
        { 'R', "SWF", A::None }, { vk::Delete, "SWF", A::Delete }, { 'C', "JPG", A::None },
        { vk::Escape, "JPG", A::None },
    };
    for (const auto& c : cases)
        EXPECT_STREQ(KeyActionName(KeyActionFor(c.Key, c.Ext)), KeyActionName(c.Action))
            << std::hex << c.Key << " " << c.Ext;
}

TEST(ViewRules, LettersByTheirPlaceOnAnyLayout)
{
    EXPECT_EQ(LatinLetterOf('L', 0), 'L');
    EXPECT_EQ(LatinLetterOf('R', 999), 'R');
    // A Russian layout gives the Cyrillic letters of the L, R and C keys.
    EXPECT_EQ(LatinLetterOf(0x0434, 46), 'L');
    EXPECT_EQ(LatinLetterOf(0x043A, 27), 'R');
    EXPECT_EQ(LatinLetterOf(0x0441, 54), 'C');
    // Digits, signs and function keys keep their meaning wherever they are.
    EXPECT_EQ(LatinLetterOf('5', 46), 0);
    EXPECT_EQ(LatinLetterOf(0x01000030, 46), 0);
    EXPECT_EQ(LatinLetterOf(0x0434, 10), 0);
}

} // namespace
