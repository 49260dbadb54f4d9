#pragma once

// What drawing one frame may cost, so that no movie, however built, keeps the player drawing for minutes. One unit of
// work is about a microsecond.
// - Qt's antialiased rasteriser walks every pixel along a path's edges, in view or not, at up to an eighth of a
//   microsecond each (kAntialiasedPixelsPerEdge of them cost about what an edge does). A path longer than
//   kMaxAntialiasedPath device pixels, and every path once the frame has drawn kMaxAntialiasedFrame pixels of
//   antialiased edges, is charged for that length. Row steps (see SwfPathCost.h) are counted apart for either way
//   of drawing (kRowStepsPerEdge of them antialiased, kAliasedStepsPerEdge without, costing an edge), band steps
//   (kBandStepsPerEdge of them) only with it: a path is antialiased where that costs no more than drawing it
//   without, or within those limits where the draw still fits antialiased.
// - Each draw costs its edges (kFillEdgesPerEdge of a fill's costing one unit, a line's one each, and kFillWork for
//   each path handed to the painter; the rows of a region Qt blends, BlendedRowsWork, are charged as it is drawn), the
//   pixels it covers in the view (kPixelsPerEdge of them), the row steps of its paths (kRowStepsPerEdge of them) and
//   its lines: one wider than a pixel is filled as its outline, which costs its area (kStrokePixelsPerEdge pixels of
//   it, kTranslucentStrokeFactor times more when translucent) and row steps; a thinner one is drawn pixel by pixel
//   along its length (kLinePixelsPerEdge pixels of it). Every placement of a character is a draw of its own.
// - A draw that would take the frame past its limit is left out, and so is one that costs more than the limit of a
//   draw alone (a quarter of kMaxDrawWork, and both more for a large view: see kViewCoversPerDraw); one left out
//   still costs the weighing of its paths (kEdgesWeighedPerEdge of its edges weigh about what an edge costs, or
//   kEdgesListedPerEdge when their segments are listed anew). Once
//   a deadline has passed, nothing more is drawn, and a draw that would end past the deadline is not begun: the
//   deadline can stop a frame only between draws.
// - A frame cut short by its deadline can be resumed (FrameProgress): the viewer draws a heavy frame over several
//   paints, each stopped by its deadline, with one budget for the whole frame. Each pass of a frame takes its first
//   step whatever the deadline, so that the frame is finished however little time a pass has.
// - Work a draw does beyond its plan once it has begun (Charge) is held to the frame's budget, and with the plan to the
//   limit of a draw, but not to the deadline: a draw is stopped before it begins or not at all, so no pass leaves a
//   draw half done. What is not let through is left out of the draw.
// - Behind the estimates stands a measured ceiling: the CPU time the frame has spent over all its passes, read
//   between draws and between the fills and paths of one draw. A frame that reaches kMaxFrameCpuSeconds leaves out
//   the rest, the rest of the draw under way included, and is done: it is not resumed. Only a file the estimates
//   got wrong gets there, and what it shows then depends on the machine.

#include "CpuClock.h"
#include "SwfPathCost.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace swf {

// Pixels of antialiased edges, for a view up to full HD; they grow with the side of a larger one.
inline constexpr double kMaxAntialiasedPath = 1 << 20;
inline constexpr double kMaxAntialiasedFrame = 1 << 22;
inline constexpr double kAntialiasedPixelsPerEdge = 8;
// Measured against Qt's raster engine filling a disc over most of a 2048 x 2048 view in a translucent colour,
// antialiased (bench_swf_units, CPU time of the whole process): a covered pixel costs about 4 ns.
inline constexpr double kPixelsPerEdge = 256;
// Lines, measured the same way on lines across a 2048 x 2048 view (bench_swf_units, BM_LinePixel, BM_StrokePixel): a
// thin one, antialiased, costs 33-75 ns a pixel of its length. A wide one costs 2-3 ns a pixel of its area, 14-47 in
// a translucent colour (Qt hands each short span of its antialiased outline to its blending threads). Its outline's
// two sides cost 140-230 ns a pixel of its length apart (translucent, 1.4-3.6 us), but only about 20 where it runs
// back and forth over itself: they are held by the antialiased edges' budget and the row steps, as a fill's edges are.
inline constexpr double kLinePixelsPerEdge = 24;
inline constexpr double kStrokePixelsPerEdge = 512;
inline constexpr double kTranslucentStrokeFactor = 16;
// A clipped bitmap sampled into device pixels costs this many covered pixels for each pixel of its box, beside
// covering it.
inline constexpr double kSampledBitmapPixels = 4;
// Measured with bench_swf_units (BM_RowStep: strips of few teeth, tall combs, ribbons and stars, antialiased, 1.1 to
// 2.8 ns a step; BM_AliasedStep: stars of 3,000 and 30,000 edges and combs, 1.8 to 3.3 ns a step).
inline constexpr double kRowStepsPerEdge = 640;
inline constexpr double kAliasedStepsPerEdge = 320;
// Handing a path to Qt's painter costs about a microsecond whatever its edges, which cost about 60 ns each
// (bench_swf_units BM_Fill: many fills of few edges against few fills of many; a path's first fill costs some 20
// microseconds more, once, while the system hands its kept copy memory). A fill that Qt blends (a translucent colour,
// a gradient, a bitmap) over kFewBlendedRows rows or more is handed to its worker threads in batches of rows, which
// wakes them: 70 to 330 microseconds for a fill of 24 to 64 rows, 2 to 4.5 a row for a taller one (thin fills on
// whole pixels cost less).
inline constexpr double kFillWork = 1;
inline constexpr double kFillEdgesPerEdge = 16;
inline constexpr double kFewBlendedRows = 24;
inline constexpr double kBlendedFillWork = 64;
inline constexpr double kBlendedRowWork = 2;
// Measured on thin strips leaning across up to 2000 rows (bench_swf_units, BM_BandStep): 0.03-0.15 ns a band step;
// stars and ribbons, whose bands also pay their walk, ask for no more than this (BM_RowStep, ratio_with_bands).
inline constexpr double kBandStepsPerEdge = 1 << 15;
// Weighing an edge whose segments are kept costs about 30 ns; listing them anew (a morph's at a new ratio, a shape's
// the first time) 350-1000 ns more (BM_WeighEdge).
inline constexpr double kEdgesWeighedPerEdge = 32;
inline constexpr double kEdgesListedPerEdge = 2;
// About two seconds of drawing: two million long edges, or 512 million covered pixels.
inline constexpr double kMaxDrawWork = 1 << 21;
// Beside that, what the view brings: a draw may cover the view kViewCoversPerDraw times (a mask's two layers cleared
// and composed, a group's layer, a fill worked out pixel by pixel and drawn), a frame kViewCoversPerFrame times, up
// to a view of kMaxViewPixels (an 8K screen); a larger view has the allowance of that one. What the limits hold
// back is then what a file multiplies (placements, edges, nesting, passes), whatever the screen it is shown on. The
// frame's allowance keeps a frame at an 8K view within about four seconds of drawing, kMaxDrawWork's two included.
inline constexpr double kViewCoversPerDraw = 8;
inline constexpr double kViewCoversPerFrame = 16;
inline constexpr double kMaxViewPixels = 1 << 25;
inline constexpr double kDrawWorkPerSecond = 1e6;
// What a frame may spend, whatever its estimates say: about three times the two seconds of kMaxDrawWork, in CPU
// seconds of the whole process (Qt's raster engine fills on worker threads). A build with AddressSanitizer draws about
// four times slower and allows as much more, so that its tests see what the estimates decide.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr double kMaxFrameCpuSeconds = 6 * 4;
#else
inline constexpr double kMaxFrameCpuSeconds = 6;
#endif

// How far a frame drawn over several passes has got. Each draw that reaches the target itself (outside any layer)
// and each layer group there (a mask with layers, a blend group, a filtered object: its content reaches the target
// only when it is composed) is a step of the frame, taken whole or not at all. A pass that resumes the frame passes
// over the steps taken, with the outcome each had, so that what they set up for later steps (a mask's clip) still
// holds, and draws on from the first step not taken. The caller keeps it between passes and starts it anew (an
// empty one) for each new frame or when anything the frame shows changes.
// The rule that makes this right: every pass meets the same steps in the same order, each draw being one step
// (a draw that reaches the target is counted as a step whether it draws or not, and never split: only the CPU
// ceiling stops a draw between its fills, and that ends the frame). So nothing that decides the steps may change
// between passes: not the display list, not the view, and not the renderer's caches, which a pass of any other
// frame through the same renderer or movie restarts (a picture of the movie drawn whole meanwhile must wait until
// the frame is done). Builds with checks (KV_CHECKS) hold every resuming pass to it.
struct FrameProgress {
    std::vector<bool> Steps; // whether each step drew; those past Taken belong to a pass cut short
    size_t Taken = 0; // the steps whose drawing is in the target
    int Passes = 0;
    // The frame's budgets as the steps taken left them.
    double Work = 0;
    double Antialiased = 0;
    int64_t LayerWork = 0;
    double Cpu = 0; // seconds its passes have spent, all of them
    // For the checks of the rule: the step the next pass goes on from (see FrameBudget::At), and the frame the
    // renderer's caches were started for.
    uint64_t ResumeAt = 0;
    uint64_t CacheFrame = 0;
};

// Ends the program with what when a build with checks (KV_CHECKS) finds a rule of the drawing broken (see
// FrameProgress); nothing otherwise.
void CheckRule(bool kept, const char* what);

class FrameBudget {
public:
    using Clock = std::chrono::steady_clock;

    // A draw's paths are weighed one by one, then the draw is taken whole or left out.
    struct DrawPlan {
        double Work = 0;
        double Antialiased = 0; // device pixels of antialiased edges
        // What weighing the paths cost (WeighingWork): the frame pays it for a draw it leaves out too, so that a
        // shape too dear to draw, placed thousands of times, is not weighed each time for nothing.
        double Weighing = 0;
    };

    // Starts a pass. With a progress the pass goes on from it and keeps it up to date, the first step it takes is
    // drawn whatever the deadline (each pass gets on), and layerWork is the layers' work to keep with each step.
    // The ceiling is measured by cpu (CPU seconds; unset: ProcessCpuSeconds) from here.
    void Start(Clock::time_point deadline, FrameProgress* progress = nullptr, const int64_t* layerWork = nullptr,
               std::function<double()> cpu = {});
    // The pixels of the view the frame is drawn into, which the limits of a draw and of the frame grow with (none
    // until set: the limits of kMaxDrawWork alone). Set before Start; it holds for the passes that follow.
    void SetView(double pixels);
    // Ends a pass: its CPU time joins the frame's.
    void Finish();
    // Whether a path of this many device pixels of edges and these row steps is drawn antialiased (wanted: the
    // quality asks for it); its work joins the plan.
    bool Antialias(DrawPlan& plan, bool wanted, double deviceLength, const RowSteps& steps) const;
    // The work of weighing paths of this many edges (their lengths and the rows they cross), of which listed had
    // their segments listed anew.
    static double WeighingWork(double edges, double listed = 0)
    {
        return edges / kEdgesWeighedPerEdge + listed / kEdgesListedPerEdge;
    }
    // The work of waking Qt's worker threads for the rows of a fill it blends.
    static double BlendedRowsWork(double rows)
    {
        return rows >= kFewBlendedRows ? kBlendedFillWork + rows * kBlendedRowWork : 0;
    }
    // The work of a line of this device length and width, beside its row steps when wider than a pixel (drawn in a
    // translucent colour or not).
    static double LineWork(double length, double width, bool translucent = false);
    // Whether a draw of the planned paths and this many edges covering this many pixels of the view fits the frame;
    // counted when it does. With a progress, outside layers, it is a step of the frame (see Redrawn).
    bool Draw(const DrawPlan& plan, double edges, double pixels);
    bool Draw(double edges, double pixels) { return Draw(DrawPlan {}, edges, pixels); }
    // Whether a draw of this many edges and pixels may fit before its paths are weighed: weighing them walks their
    // edges, too dear for every placement of a large shape once the frame's work is spent. One that may not is
    // still handed to Draw, unplanned, to be left out.
    bool Affords(double edges, double pixels) const { return Fits(edges + pixels / kPixelsPerEdge); }
    // What one draw and a whole frame may cost.
    double DrawLimit() const { return FDrawLimit; }
    double FrameLimit() const { return FFrameLimit; }
    // Whether the draw just let through is one an earlier pass of the frame drew: it is passed over, not drawn again.
    bool Redrawn() const { return FRedrawn; }
    // Passes over the next step when an earlier pass took it, in place of a Draw: such a draw needs no plan.
    bool PassOver();
    // Work a draw let through does beyond what it planned (a colour transform of a bitmap's pixels, a region's
    // pixels worked out or textured): held to the frame's work, and with the draw's plan to a quarter of it, but not
    // to the deadline, since part of the draw may be done.
    bool Charge(double edges, double pixels);
    // Work a layer group does once its content is drawn (its filters over the layer): held to the frame's work, not
    // to the limit of a draw, since it is no draw of its own.
    bool ChargeGroup(double pixels);

    // What becomes of a layer group: Make its layers and tell LayersMade whether they were made; Drawn: an earlier
    // pass composed it; Plain: it had no layers and its content is drawn plainly; Stop: the pass ends before it.
    enum class Group { Make, Drawn, Plain, Stop };
    Group BeginGroup();
    void LayersMade(bool made);
    // Held while a layer's content is drawn: draws there are no steps of their own.
    class InLayer {
    public:
        explicit InLayer(FrameBudget& budget)
            : FBudget(budget)
        {
            ++FBudget.FDepth;
        }
        ~InLayer() { --FBudget.FDepth; }
        InLayer(const InLayer&) = delete;
        InLayer& operator=(const InLayer&) = delete;

    private:
        FrameBudget& FBudget;
    };

    // True once the pass draws nothing more: a step began past the deadline or a draw would have ended past it (the
    // pass is then cut short, and stays so), or the frame has spent its ceiling.
    bool Late();
    bool Complete() const { return !FLate; }
    // True once the frame has spent kMaxFrameCpuSeconds: nothing more is drawn, not even the rest of the draw under
    // way, and the frame is done (Complete unless the deadline cut the pass short before).
    bool Spent();

    // Held while an object of the display list is drawn: the identity of the steps taken within it, which a
    // resuming pass must find again where it goes on.
    class At {
    public:
        At(FrameBudget& budget, uint64_t identity)
            : FBudget(budget), FOuter(budget.FAt)
        {
            FBudget.FAt = identity;
        }
        ~At() { FBudget.FAt = FOuter; }
        At(const At&) = delete;
        At& operator=(const At&) = delete;

    private:
        FrameBudget& FBudget;
        uint64_t FOuter;
    };

private:
    bool Fits(double work) const;
    bool Admit(const DrawPlan& plan, double edges, double pixels, bool timed);
    bool Step() const { return FProgress && FDepth == 0; }
    bool Replaying() const { return Step() && FNext < FProgress->Taken; }
    // Begins a step of a resumed frame, those before it being drawn; false when the pass ends before it.
    bool BeginStep();
    bool PastDeadline(double work) const;

    Clock::time_point FDeadline = Clock::time_point::max();
    double FDrawLimit = kMaxDrawWork / 4, FFrameLimit = kMaxDrawWork;
    double FViewSide = 1; // the view's side against a full HD one's, at least 1
    double FAntialiased = 0;
    double FWork = 0;
    double FDrawWork = 0; // what the draw let through last has cost, its charges included
    bool FLate = false;
    FrameProgress* FProgress = nullptr;
    const int64_t* FLayerWork = nullptr;
    size_t FNext = 0; // the step the frame is at
    int FDepth = 0; // layers the drawing is in
    bool FBegun = false; // the pass has begun a step
    bool FSure = false; // the pass's first step is drawn whatever the deadline
    bool FRedrawn = false;
    std::function<double()> FCpu;
    double FCpuStart = 0; // the clock's reading when the frame would have begun, its earlier passes counted
    bool FSpent = false;
    uint64_t FAt = 0; // the object being drawn
    bool FResuming = false; // the pass goes on from an earlier one, at step FResumeStep, and has not got there
    size_t FResumeStep = 0;
    uint64_t FResumeAt = 0;
};

} // namespace swf
