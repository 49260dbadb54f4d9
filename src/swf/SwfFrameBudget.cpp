#include "SwfFrameBudget.h"

#include <cmath>

namespace swf {

void FrameBudget::Start(Clock::time_point deadline)
{
    FDeadline = deadline;
    FAntialiased = 0;
    FWork = 0;
    FLate = false;
}

bool FrameBudget::Antialias(double deviceLength)
{
    if (!std::isfinite(deviceLength) || deviceLength > kMaxAntialiasedPath
        || FAntialiased + deviceLength > kMaxAntialiasedFrame)
        return false;
    FAntialiased += deviceLength;
    return true;
}

bool FrameBudget::Draw(double edges, double pixels, double strokePixels)
{
    double work = edges + pixels / kPixelsPerEdge + strokePixels / kStrokePixelsPerEdge;
    if (!std::isfinite(work) || work > kMaxDrawWork / 4 || FWork + work > kMaxDrawWork)
        return false;
    FWork += work;
    return true;
}

bool FrameBudget::Late()
{
    if (!FLate && FDeadline != Clock::time_point::max() && Clock::now() >= FDeadline)
        FLate = true;
    return FLate;
}

} // namespace swf
