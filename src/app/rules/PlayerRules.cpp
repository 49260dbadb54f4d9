#include "PlayerRules.h"

#include <algorithm>
#include <cmath>

int SeekFrame(int x, int barWidth, int totalFrames)
{
    if (barWidth <= 0 || totalFrames <= 0)
        return -1;
    x = std::clamp(x, 0, barWidth);
    // Computed in double, stored in single precision, as the row's variables are.
    const float p = float(x * 100.0 / barWidth);
    const float f = float(totalFrames * double(p) / 100.0);
    const int frame = int(std::nearbyint(f));
    return std::clamp(frame, 0, totalFrames - 1);
}

std::string WidestFrameCounterText(int totalFrames, char widestDigit)
{
    const std::string count = std::to_string(totalFrames);
    return std::string(count.size(), widestDigit) + "/" + count;
}

int SeekBarWidth(int rowWidth, int barLeft, int counterWidth)
{
    // What the row leaves of its width to the buttons and the counter of a movie of a few hundred frames.
    constexpr int UsualReserve = 140;
    return std::max(std::min(rowWidth - UsualReserve, rowWidth - barLeft - 2 * CounterGap - counterWidth), 0);
}

TColor FrameCounterColor(TColor rowColor)
{
    // ITU-R BT.601 weights in thousandths; the middle of the range splits light from dark.
    const int luma = (299 * GetRValue(rowColor) + 587 * GetGValue(rowColor) + 114 * GetBValue(rowColor)) / 1000;
    return luma < 128 ? clWhite : clBlack;
}

std::string FrameCounterText(int currentFrame, int totalFrames)
{
    return std::to_string(currentFrame) + "/" + std::to_string(totalFrames);
}

std::string FsCommandText(const std::string& command, const std::string& arguments)
{
    return "Command: " + command + "\r\n" + "Args: " + arguments;
}
