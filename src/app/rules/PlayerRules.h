#pragma once

#include "Types.h"

#include <string>

// The frame a click at x on the player row's seek bar goes to: p = x * 100 / width and f = frames * p / 100, each
// kept in single precision, rounded with halves to even. x is clamped to the bar and the frame to the last one;
// a bar of width 0 or a movie without frames seeks nothing (-1).
int SeekFrame(int x, int barWidth, int totalFrames);

// The player row's counter: the 0-based current frame, a slash and the frame count ("59/120").
std::string FrameCounterText(int currentFrame, int totalFrames);

// The counter's text colour on a row of the given colour (an explicit RGB colour): black on a light row, white on
// a dark one, by the row's luma.
TColor FrameCounterColor(TColor rowColor);

// The FSCommand box text: "Command: " + command, a line break, "Args: " + arguments.
std::string FsCommandText(const std::string& command, const std::string& arguments);
