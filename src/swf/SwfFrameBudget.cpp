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

bool FrameBudget::Antialias(DrawPlan& plan, bool wanted, double deviceLength, const RowSteps& steps) const
{
    const double smooth = steps.Antialiased / kRowStepsPerEdge, aliased = 2 * steps.Aliased / kRowStepsPerEdge;
    if (wanted && std::isfinite(deviceLength) && deviceLength <= kMaxAntialiasedPath
        && FAntialiased + plan.Antialiased + deviceLength <= kMaxAntialiasedFrame) {
        plan.Antialiased += deviceLength;
        plan.Work += smooth;
        return true;
    }
    // Past those limits antialiasing is charged by the length of the edges, and kept where it is the cheaper.
    const double smoothAll = smooth + deviceLength / kAntialiasedPixelsPerEdge;
    if (wanted && smoothAll < aliased) {
        plan.Work += smoothAll;
        return true;
    }
    plan.Work += aliased;
    return false;
}

double FrameBudget::LineWork(double length, double width)
{
    return width > 1 ? length * width / kStrokePixelsPerEdge : length / kLinePixelsPerEdge;
}

bool FrameBudget::Draw(const DrawPlan& plan, double edges, double pixels)
{
    const double work = plan.Work + edges + pixels / kPixelsPerEdge;
    if (!std::isfinite(work) || work > kMaxDrawWork / 4 || FWork + work > kMaxDrawWork)
        return false;
    if (FDeadline != Clock::time_point::max()
        && Clock::now() + std::chrono::duration<double>(work / kDrawWorkPerSecond) > FDeadline) {
        FLate = true;
        return false;
    }
    FWork += work;
    FAntialiased += plan.Antialiased;
    return true;
}

bool FrameBudget::Late()
{
    if (!FLate && FDeadline != Clock::time_point::max() && Clock::now() >= FDeadline)
        FLate = true;
    return FLate;
}

} // namespace swf
