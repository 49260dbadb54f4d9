#include "SwfFrameBudget.h"

#include <cmath>

namespace swf {

void FrameBudget::Start(Clock::time_point deadline, FrameProgress* progress, const int64_t* layerWork)
{
    FDeadline = deadline;
    FAntialiased = 0;
    FWork = 0;
    FDrawWork = 0;
    FLate = false;
    FProgress = progress;
    FLayerWork = layerWork;
    FNext = 0;
    FDepth = 0;
    FBegun = false;
    FSure = progress != nullptr;
    FRedrawn = false;
    if (progress) {
        progress->Steps.resize(progress->Taken);
        ++progress->Passes;
        FWork = progress->Work;
        FAntialiased = progress->Antialiased;
    }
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

bool FrameBudget::PastDeadline(double work) const
{
    return !FSure && FDeadline != Clock::time_point::max()
        && Clock::now() + std::chrono::duration<double>(work / kDrawWorkPerSecond) >= FDeadline;
}

bool FrameBudget::Fits(double work) const
{
    return !FLate && std::isfinite(work) && work <= kMaxDrawWork / 4 && FWork + work <= kMaxDrawWork;
}

bool FrameBudget::Admit(const DrawPlan& plan, double edges, double pixels, bool timed)
{
    const double work = plan.Work + edges + pixels / kPixelsPerEdge;
    if (timed)
        FDrawWork = 0;
    if (!Fits(work) || FDrawWork + work > kMaxDrawWork / 4) {
        if (!FLate)
            FWork += plan.Weighing;
        return false;
    }
    if (timed && PastDeadline(work)) {
        FLate = true;
        return false;
    }
    FWork += work;
    FAntialiased += plan.Antialiased;
    FDrawWork += work;
    return true;
}

bool FrameBudget::BeginStep()
{
    if (FLate)
        return false;
    // Everything before this step is in the target: a later pass goes on from here.
    FProgress->Taken = FNext;
    FProgress->Work = FWork;
    FProgress->Antialiased = FAntialiased;
    FProgress->LayerWork = FLayerWork ? *FLayerWork : 0;
    FSure = FSure && !FBegun;
    FBegun = true;
    if (PastDeadline(0)) {
        FLate = true;
        return false;
    }
    return true;
}

bool FrameBudget::Draw(const DrawPlan& plan, double edges, double pixels)
{
    FRedrawn = false;
    if (Replaying()) {
        FRedrawn = FProgress->Steps[FNext++];
        return FRedrawn;
    }
    if (!Step())
        return Admit(plan, edges, pixels, true);
    if (!BeginStep())
        return false;
    const bool drawn = Admit(plan, edges, pixels, true);
    FProgress->Steps.push_back(drawn);
    ++FNext;
    return drawn;
}

bool FrameBudget::PassOver()
{
    if (!Replaying())
        return false;
    ++FNext;
    return true;
}

bool FrameBudget::Charge(double edges, double pixels)
{
    return Admit(DrawPlan {}, edges, pixels, false);
}

FrameBudget::Group FrameBudget::BeginGroup()
{
    FDrawWork = 0;
    if (!Step())
        return Group::Make;
    if (Replaying())
        return FProgress->Steps[FNext++] ? Group::Drawn : Group::Plain;
    return BeginStep() ? Group::Make : Group::Stop;
}

void FrameBudget::LayersMade(bool made)
{
    if (!Step())
        return;
    FProgress->Steps.push_back(made);
    ++FNext;
}

bool FrameBudget::Late()
{
    if (!FLate && PastDeadline(0))
        FLate = true;
    return FLate;
}

} // namespace swf
