#pragma once

#include "Types.h"

#include <string>

// The frame a click at x on the player row's seek bar goes to: p = x * 100 / width and f = frames * p / 100, each
// kept in single precision, rounded with halves to even. x is clamped to the bar and the frame to the last one;
// a bar of width 0 or a movie without frames seeks nothing (-1).
int SeekFrame(int x, int barWidth, int totalFrames);

// The player row's counter: the 0-based current frame, a slash and the frame count ("59/120").
std::string FrameCounterText(int currentFrame, int totalFrames);

// The widest text the counter shows for a movie of totalFrames: as many of the font's widest digit as the count has
// digits, a slash and the count.
std::string WidestFrameCounterText(int totalFrames, char widestDigit);

// Width of the seek bar that starts at barLeft in a player row of rowWidth pixels: the row less the room of the
// buttons and a counter of the usual size, less still when the counter needs more room on its right.
int SeekBarWidth(int rowWidth, int barLeft, int counterWidth);
// Room between the seek bar and the counter, and right of the counter.
inline constexpr int CounterGap = 3;

// The counter's text colour on a row of the given colour (an explicit RGB colour): black on a light row, white on
// a dark one, by the row's luma.
TColor FrameCounterColor(TColor rowColor);

// The FSCommand box text: "Command: " + command, a line break, "Args: " + arguments.
std::string FsCommandText(const std::string& command, const std::string& arguments);
