#include "SwfFrameBudget.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace swf {

void CheckRule(bool kept, const char* what)
{
#if KV_CHECKS
    if (!kept) {
        std::fprintf(stderr, "rule broken: %s\n", what);
        std::abort();
    }
#else
    (void)kept;
    (void)what;
#endif
}

void FrameBudget::Start(Clock::time_point deadline, FrameProgress* progress, const int64_t* layerWork,
                        std::function<double()> cpu)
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
    FCpu = cpu ? std::move(cpu) : ProcessCpuSeconds;
    FCpuStart = FCpu();
    FSpent = false;
    FAt = 0;
    FResuming = progress && progress->Passes > 0; // until the pass reaches the step it goes on from
    FResumeStep = progress ? progress->Taken : 0;
    FResumeAt = progress ? progress->ResumeAt : 0;
    if (progress) {
        progress->Steps.resize(progress->Taken);
        ++progress->Passes;
        FWork = progress->Work;
        FAntialiased = progress->Antialiased;
        FCpuStart -= progress->Cpu;
    }
}

void FrameBudget::SetView(double pixels)
{
    const double view = std::isfinite(pixels) ? std::clamp(pixels, 0.0, kMaxViewPixels) : 0;
    FDrawLimit = kMaxDrawWork / 4 + kViewCoversPerDraw * view / kPixelsPerEdge;
    FFrameLimit = kMaxDrawWork + kViewCoversPerFrame * view / kPixelsPerEdge;
    FViewSide = std::max(1.0, std::sqrt(view / (1920.0 * 1080)));
}

void FrameBudget::Finish()
{
    if (!FProgress)
        return;
    FProgress->Cpu = FCpu() - FCpuStart;
    // A pass that ends before it reaches the step it was to go on from found fewer steps than the one before it.
    CheckRule(!FResuming || FSpent, "a resumed frame ends before the step it goes on from");
}

bool FrameBudget::Spent()
{
    if (!FSpent && FCpu() - FCpuStart >= kMaxFrameCpuSeconds)
        FSpent = true;
    return FSpent;
}

bool FrameBudget::Antialias(DrawPlan& plan, bool wanted, double deviceLength, const RowSteps& steps) const
{
    const double aliased = steps.Aliased / kAliasedStepsPerEdge;
    double smooth = steps.Antialiased / kRowStepsPerEdge + steps.Bands / kBandStepsPerEdge;
    // Within the limits antialiased edges have a budget of their own; past them they are charged by their length.
    const bool within = std::isfinite(deviceLength) && deviceLength <= kMaxAntialiasedPath * FViewSide
        && FAntialiased + plan.Antialiased + deviceLength <= kMaxAntialiasedFrame * FViewSide;
    if (!within)
        smooth += deviceLength / kAntialiasedPixelsPerEdge;
    // Within the limits a path keeps its antialiasing while the draw still fits with it, though cheaper without.
    const bool fits = within && plan.Work + smooth <= std::min(FDrawLimit, FFrameLimit - FWork);
    if (wanted && (smooth <= aliased || fits)) {
        if (within)
            plan.Antialiased += deviceLength;
        plan.Work += smooth;
        return true;
    }
    plan.Work += aliased;
    return false;
}

double FrameBudget::LineWork(double length, double width, bool translucent)
{
    if (width <= 1)
        return length / kLinePixelsPerEdge;
    return length * width / kStrokePixelsPerEdge * (translucent ? kTranslucentStrokeFactor : 1);
}

bool FrameBudget::PastDeadline(double work) const
{
    return !FSure && FDeadline != Clock::time_point::max()
        && Clock::now() + std::chrono::duration<double>(work / kDrawWorkPerSecond) >= FDeadline;
}

bool FrameBudget::Fits(double work) const
{
    return !FLate && !FSpent && std::isfinite(work) && work <= FDrawLimit && FWork + work <= FFrameLimit;
}

bool FrameBudget::Admit(const DrawPlan& plan, double edges, double pixels, bool timed)
{
    const double work = plan.Work + edges + pixels / kPixelsPerEdge;
    if (timed)
        FDrawWork = 0;
    if (Spent() || !Fits(work) || FDrawWork + work > FDrawLimit) {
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
    if (FResuming && FNext == FResumeStep) {
        CheckRule(FAt == FResumeAt, "a resumed frame goes on from another step than the one its last pass stopped at");
        FResuming = false;
    }
    // Everything before this step is in the target: a later pass goes on from here.
    FProgress->Taken = FNext;
    FProgress->ResumeAt = FAt;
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

bool FrameBudget::ChargeGroup(double pixels)
{
    const double work = pixels / kPixelsPerEdge;
    if (Spent() || !std::isfinite(work) || FWork + work > FFrameLimit)
        return false;
    FWork += work;
    return true;
}

FrameBudget::Group FrameBudget::BeginGroup()
{
    FDrawWork = 0;
    if (Spent())
        return Group::Stop;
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
    // Between the steps of a resumable frame the deadline is looked at only where the next step begins: a pass that
    // ended just after a step would leave it (a group composed after its content) to be drawn again by the next.
    if (!FLate && !Step() && PastDeadline(0))
        FLate = true;
    return FLate || Spent();
}

} // namespace swf
