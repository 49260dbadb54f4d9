/*
 * Table-driven checks of the pure helpers behind the window layout: where a dragged window snaps,
 * where buttons sit in a row, which parts of an area a bitmap covers, how controls widen to fit
 * their texts, and how visibility and colour strings are read. Each test builds its inputs inline
 * and compares the results, with no window or shared state involved.
 */
#include "LayoutRules.h"
#include "SetSkinModule.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(SnapToWorkArea, JumpsToAnEdgeWithinFifteenPixels)
{
    const TRect area = Rect(0, 0, 1280, 994); // a work area above a 30-pixel panel
    // For this 400 by 300 window the right snap is x 880 (1280 − 400) and the bottom snap is y 694
    // (994 − 300).
    const int cx = 400, cy = 300;
    const struct {
        int x, y, expectX, expectY;
        const char* what;
    } cases[] = {
        { 10, 200, 0, 200, "10 px from the left edge snaps" },
        { 16, 200, 16, 200, "16 px from the left edge stays" },
        { 15, 200, 0, 200, "exactly the distance still snaps" },
        { -12, 200, 0, 200, "past the left edge snaps back" },
        { 1280 - 400 - 10, 200, 880, 200, "10 px from the right edge snaps" },
        { 1280 - 400 - 16, 200, 864, 200, "16 px from the right edge stays" },
        { 300, 10, 300, 0, "10 px from the top snaps" },
        { 300, 16, 300, 16, "16 px from the top stays" },
        { 300, 994 - 300 - 10, 300, 694, "10 px from the bottom snaps" },
        { 300, 994 - 300 + 14, 300, 694, "past the bottom edge snaps back" },
        { 8, 690, 0, 694, "a corner snaps both ways" },
    };
    // At 15 pixels a window still snaps and at 16 it does not. A window past an edge is pulled
    // back, as 708 on y returns to 694.
    for (const auto& c : cases) {
        TPoint p = SnapToWorkArea(area, c.x, c.y, cx, cy);
        EXPECT_EQ(p, Point(c.expectX, c.expectY)) << c.what;
    }
    // A work area that does not start at 0 (a panel on the left or top).
    EXPECT_EQ(SnapToWorkArea(Rect(48, 24, 1280, 1024), 58, 30, cx, cy), Point(48, 24));
    // A window as wide as the work area is already on both edges: nothing moves it off either.
    EXPECT_EQ(SnapToWorkArea(area, 0, 100, 1280, cy), Point(0, 100));
}

TEST(DefaultWindowBounds, HalvesTheWorkAreaTowardZero)
{
    // (1280 − 400) / 2 = 440 and (994 − 400) / 2 = 297; the odd 881 and 595 halve down to the same
    // values.
    EXPECT_EQ(DefaultWindowBounds(Rect(0, 0, 1280, 994)), Bounds(440, 297, 400, 400));
    EXPECT_EQ(DefaultWindowBounds(Rect(0, 0, 1281, 995)), Bounds(440, 297, 400, 400));
    // A work area smaller than the window gives negative offsets: (300 − 400) / 2 = −50 and (200 −
    // 400) / 2 = −100.
    EXPECT_EQ(DefaultWindowBounds(Rect(0, 0, 300, 200)), Bounds(-50, -100, 400, 400));
}

TEST(ToolButtonLefts, HiddenButtonsLeaveNoGap)
{
    const struct {
        std::vector<bool> visible;
        std::vector<int> lefts;
    } cases[] = {
        { { true, true, true, true }, { 2, 30, 58, 86 } },
        { { true, false, true, true }, { 2, 30, 30, 58 } },
        { { false, false, true, true }, { 2, 2, 2, 30 } },
        { { true, true, false, false }, { 2, 30, 58, 58 } },
    };
    // Buttons start at 2 and step 28. A hidden one takes the next free left without advancing it,
    // so in the second case two buttons share 30.
    for (const auto& c : cases)
        EXPECT_EQ(ToolButtonLefts(2, 28, c.visible), c.lefts);
}

// Each left is counted back from the edge as the previous left minus the gap and its own width:
// 400 − 25 = 375, then 375 − 3 − 25 = 347.
TEST(RightAlignedLefts, EndAtThePanelsRightEdge)
{
    // Full screen, minimise, maximise, close of 25 pixels with a gap of 3 in a 400-pixel panel.
    EXPECT_EQ(RightAlignedLefts(400, { 25, 25, 25, 25 }, 3), (std::vector<int> { 291, 319, 347, 375 }));
    // Widths of their own (a skin), gap 0.
    EXPECT_EQ(RightAlignedLefts(100, { 10, 20, 30, 40 }, 0), (std::vector<int> { 0, 10, 30, 60 }));
    // The narrowest row: nine tool buttons of 30 with a gap of 2 from x 2 end at 290, the window buttons need
    // four gaps and their widths; in a row that wide the first of them starts one gap after the last tool.
    EXPECT_EQ(ButtonRowWidth(290, { 30, 30, 30, 30 }, 2), 418);
    // The width is 290 + 4 × 2 + 4 × 30 = 418. The lefts then end at 388, and the first is 418 −
    // 120 − 3 × 2 = 292.
    EXPECT_EQ(RightAlignedLefts(418, { 30, 30, 30, 30 }, 2)[0], 292);
    // An empty list adds no widths or gaps.
    EXPECT_EQ(ButtonRowWidth(2, {}, 3), 2);
}

TEST(ParseButtonsVisible, OnlyAOneShowsAButton)
{
    const struct {
        const char* text;
        std::array<bool, 9> visible;
    } cases[] = {
        { "111111111", { 1, 1, 1, 1, 1, 1, 1, 1, 1 } },
        { "101", { 1, 0, 1, 0, 0, 0, 0, 0, 0 } },
        { "", { 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "1x1 11112111", { 1, 0, 1, 0, 1, 1, 1, 1, 0 } },
        { "0000000001", { 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
    };
    // Only '1' shows a button. 'x', ' ', '2' and missing places give false, and characters past
    // the ninth are ignored.
    for (const auto& c : cases)
        EXPECT_EQ(ParseButtonsVisible(c.text), c.visible) << c.text;
}

TEST(LoadPanelFits, NeedsItsWholeWidth)
{
    // 150 + 40 + 98 + 112 is exactly 400 and fits; with 99 the sum is 401 and does not.
    EXPECT_TRUE(LoadPanelFits(400, 150, 40, 98, 112));
    EXPECT_FALSE(LoadPanelFits(400, 150, 40, 99, 112));
}

TEST(CoveredRect, FollowsTheOffsets)
{
    const struct {
        int w, h, bw, bh, x, y;
        TRect expected;
    } cases[] = {
        { 300, 200, 100, 50, 0, 0, Rect(0, 0, 100, 50) },
        { 300, 200, 500, 400, 0, 0, Rect(0, 0, 300, 200) },
        { 300, 200, 0, 0, 0, 0, Rect(0, 0, 0, 0) },
        { 300, 200, 100, 50, 20, 10, Rect(20, 10, 120, 60) },
        { 300, 200, 500, 400, 20, 10, Rect(20, 10, 300, 200) },
        { 300, 200, 500, 400, -100, -50, Rect(0, 0, 300, 200) },
        { 300, 200, 150, 100, -100, -50, Rect(0, 0, 50, 50) },
        { 300, 200, 50, 40, -100, -50, Rect(0, 0, 0, 0) },
    };
    // The result is the bitmap at its offset, clipped to the area. A 150 by 100 bitmap at −100,
    // −50 keeps 0 to 50 each way, and a 50 by 40 one there falls wholly outside, giving an empty
    // rectangle.
    for (const auto& c : cases)
        EXPECT_EQ(CoveredRect(c.w, c.h, c.bw, c.bh, c.x, c.y), c.expected)
            << c.w << "x" << c.h << " bitmap " << c.bw << "x" << c.bh << " at " << c.x << "," << c.y;
}

TEST(MarginBands, AboveBelowLeftRightInThatOrder)
{
    EXPECT_EQ(MarginBands(300, 200, Rect(0, 0, 100, 50), 0, 0),
        (std::vector<TRect> { Bounds(0, 50, 300, 150), Bounds(100, 0, 200, 200) }));
    EXPECT_TRUE(MarginBands(300, 200, Rect(0, 0, 300, 200), 0, 0).empty());
    // The above and below bands span the full width and the left and right ones the full height,
    // so they overlap at the corners.
    EXPECT_EQ(MarginBands(300, 200, Rect(20, 10, 120, 60), 20, 10),
        (std::vector<TRect> {
            Bounds(0, 0, 300, 10), Bounds(0, 60, 300, 150), Bounds(0, 0, 20, 200), Bounds(120, 0, 200, 200) }));
}

TEST(WidenToTexts, WidensWithoutChangingTheOrderAcross)
{
    struct Case {
        const char* What;
        int Container;
        // Each item pairs its bounds with the width its text needs. A need at or below the current
        // width, 0 included, widens nothing by itself.
        std::vector<TFitItem> Items;
        std::vector<TRect> Expected;
        int ExpectedContainer;
    };
    // In the margin case the item ends at 110, 10 short of 120. Widened to 150 it ends at 160, and
    // the container grows to 170 to keep those 10. In the tall-box case the push of 20 moves the
    // box to 140 and it widens by 20 itself, so the small box on its rows moves 40 to 220.
    const Case cases[] = {
        { "wide enough already", 200, { { Bounds(10, 10, 100, 20), 80 } }, { Bounds(10, 10, 100, 20) }, 200 },
        { "room in the container", 200, { { Bounds(10, 10, 100, 20), 150 } }, { Bounds(10, 10, 150, 20) }, 200 },
        { "the right margin stays, up to the left one", 120, { { Bounds(10, 10, 100, 20), 150 } },
            { Bounds(10, 10, 150, 20) }, 170 },
        { "a neighbour on the row moves on, one below stays", 300,
            { { Bounds(10, 10, 100, 20), 130 }, { Bounds(120, 10, 50, 20), 0 }, { Bounds(120, 40, 60, 20), 0 } },
            { Bounds(10, 10, 130, 20), Bounds(150, 10, 50, 20), Bounds(120, 40, 60, 20) }, 300 },
        { "pushes pass on across a tall box", 300,
            { { Bounds(10, 10, 100, 20), 120 }, { Bounds(120, 0, 50, 100), 70 }, { Bounds(180, 80, 40, 10), 0 } },
            { Bounds(10, 10, 120, 20), Bounds(140, 0, 70, 100), Bounds(220, 80, 40, 10) }, 300 },
        { "stacked pages keep their shared edges", 310,
            { { Bounds(100, 10, 200, 300), 260 }, { Bounds(100, 10, 200, 300), 0 }, { Bounds(10, 10, 80, 300), 0 } },
            { Bounds(100, 10, 260, 300), Bounds(100, 10, 260, 300), Bounds(10, 10, 80, 300) }, 370 },
        { "so does a column, wherever it is pushed from", 300,
            { { Bounds(10, 10, 50, 20), 70 }, { Bounds(70, 10, 100, 20), 0 }, { Bounds(70, 40, 100, 20), 120 } },
            { Bounds(10, 10, 70, 20), Bounds(90, 10, 120, 20), Bounds(90, 40, 120, 20) }, 300 },
        { "a band across the whole width keeps no one from their margin", 200,
            { { Bounds(0, 0, 200, 30), 0 }, { Bounds(6, 40, 188, 20), 240 } },
            { Bounds(0, 0, 200, 30), Bounds(6, 40, 240, 20) }, 252 },
        { "an overlapping control is not pushed", 300,
            { { Bounds(0, 0, 100, 50), 150 }, { Bounds(50, 10, 20, 20), 0 } },
            { Bounds(0, 0, 150, 50), Bounds(50, 10, 20, 20) }, 300 },
    };
    // Copied, because WidenToTexts changes the items' bounds in place and the table is const.
    for (Case c : cases) {
        const int width = WidenToTexts(c.Items, c.Container);
        std::vector<TRect> bounds;
        for (const TFitItem& item : c.Items)
            bounds.push_back(item.Bounds);
        EXPECT_EQ(bounds, c.Expected) << c.What;
        // In the band case the item at 6 widens to 240, so the container becomes 6 + 240 + 6 = 252
        // while the band keeps 200.
        EXPECT_EQ(width, c.ExpectedContainer) << c.What;
    }
}

TEST(HtmlColorToColor, AcceptsOnlyUpperCaseHashRgb)
{
    const struct {
        const char* text;
        bool ok;
        TColor color;
    } cases[] = {
        { "#00FF00", true, 0x00FF00 },
        { "#FF0000", true, 0x0000FF },
        { "#376F15", true, 0x156F37 },
        { "#0000FF", true, 0xFF0000 },
        { "#00ff00", false, 0 },
        { "00FF00", false, 0 },
        { "#00FF0", false, 0 },
        { "#00FF000", false, 0 },
        { "#GG0000", false, 0 },
        { "WIN", false, 0 },
        { "", false, 0 },
    };
    for (const auto& c : cases) {
        // Seeded with a value no case expects, so a refused text that changed the colour would
        // show.
        TColor color = 0x123456;
        // Accepted text is #RRGGBB with red in the low byte: "#376F15" gives 0x156F37.
        EXPECT_EQ(HtmlColorToColor(c.text, color), c.ok) << c.text;
        EXPECT_EQ(color, c.ok ? c.color : 0x123456) << c.text << ": a refused text leaves the colour alone";
    }
}

} // namespace
