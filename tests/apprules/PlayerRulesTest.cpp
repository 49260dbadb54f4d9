/*
 * Tests the player row's rules. These cover which frame a click on the seek bar picks, the counter
 * and FS command texts, how wide the bar may be beside the counter, and which text colour stands
 * out on the row.
 */
#include "PlayerRules.h"

#include <gtest/gtest.h>

namespace {

TEST(PlayerRules, SeekFrame)
{
    struct Case {
        int Frames, Width, X, Frame;
        const char* Why;
    };
    // The frame is Frames * X / Width rounded half to even, then clamped into 0..Frames-1. For
    // example, 120 * 228 / 457 = 59.87 gives 60. A zero width or zero frames gives -1.
    const Case cases[] = {
        { 120, 457, 228, 60, "round(120 * 49.89 / 100)" },
        { 1, 100, 50, 0, "0.5 rounds to the even 0" },
        { 3, 100, 50, 2, "1.5 rounds to the even 2" },
        { 120, 457, 0, 0, "the left end" },
        { 120, 457, 457, 119, "x = width would give one past the end: the last frame" },
        { 120, 457, 900, 119, "x beyond the bar is clamped to it" },
        { 120, 457, -40, 0, "x left of the bar is clamped to it" },
        { 120, 0, 10, -1, "a bar of width 0 seeks nothing" },
        { 0, 457, 10, -1, "a movie without frames seeks nothing" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(SeekFrame(c.X, c.Width, c.Frames), c.Frame) << c.Why;
}

TEST(PlayerRules, CounterAndFsCommandTexts)
{
    EXPECT_EQ(FrameCounterText(59, 120), "59/120");
    EXPECT_EQ(FsCommandText("quit", "now <b>please</b>"), "Command: quit\r\nArgs: now <b>please</b>");
    // The widest counter repeats the given digit once for each digit of the total, so 12000 gives
    // five eights.
    EXPECT_EQ(WidestFrameCounterText(12000, '8'), "88888/12000");
    EXPECT_EQ(WidestFrameCounterText(0, '4'), "4/0");
}

TEST(PlayerRules, TheSeekBarLeavesTheCounterItsRoom)
{
    // A 394-pixel row whose bar starts at 60: 140 pixels are kept for the buttons and a usual counter, more for a
    // wide one; a row too narrow for any bar gets none.
    EXPECT_EQ(SeekBarWidth(394, 60, 45), 254);
    // Counters 45 and 74 wide both leave a 254-pixel bar, while an 88-wide counter takes 14 more
    // and leaves 240.
    EXPECT_EQ(SeekBarWidth(394, 60, 74), 254);
    EXPECT_EQ(SeekBarWidth(394, 60, 88), 240);
    EXPECT_EQ(SeekBarWidth(100, 60, 88), 0);
}

TEST(PlayerRules, CounterColourStandsOutFromTheRow)
{
    // Colours are 0x00BBGGRR.
    const std::pair<TColor, TColor> cases[] = { { 0xFFFFFF, clBlack }, { 0x808080, clBlack }, { 0x00FFFF, clBlack },
        { 0x000000, clWhite }, { 0x443F3A, clWhite }, { 0x800000, clWhite }, { 0x0000FF, clWhite } };
    // Light rows such as white, mid grey and yellow get black text. Dark ones such as black, dark
    // grey, dark blue and pure red get white.
    for (auto [row, text] : cases)
        EXPECT_EQ(FrameCounterColor(row), text) << std::hex << row;
}

} // namespace
