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
    const double aliased = 2 * steps.Aliased / kRowStepsPerEdge;
    double smooth = steps.Antialiased / kRowStepsPerEdge + steps.Bands / kBandStepsPerEdge;
    // Within the limits antialiased edges have a budget of their own; past them they are charged by their length.
    const bool within = std::isfinite(deviceLength) && deviceLength <= kMaxAntialiasedPath
        && FAntialiased + plan.Antialiased + deviceLength <= kMaxAntialiasedFrame;
    if (!within)
        smooth += deviceLength / kAntialiasedPixelsPerEdge;
    if (wanted && smooth <= aliased) {
        if (within)
            plan.Antialiased += deviceLength;
        plan.Work += smooth;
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
