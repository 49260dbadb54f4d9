#pragma once

// What drawing one frame may cost, so that no movie, however built, keeps the player drawing for minutes. One unit of
// work is about a microsecond.
// - Qt's antialiased rasteriser walks every pixel along a path's edges, in view or not, at up to an eighth of a
//   microsecond each (kAntialiasedPixelsPerEdge of them cost about what an edge does). A path longer than
//   kMaxAntialiasedPath device pixels, and every path once the frame has drawn kMaxAntialiasedFrame pixels of
//   antialiased edges, is charged for that length. Row steps (see SwfPathCost.h) cost twice as much without
//   antialiasing, band steps (kBandStepsPerEdge of them) only with it: a path is antialiased where that costs no
//   more than drawing it without.
// - Each draw costs its edges, the pixels it covers in the view (kPixelsPerEdge of them), the row steps of its paths
//   (kRowStepsPerEdge of them) and its lines: one wider than a pixel is filled as its outline, which costs its area
//   (kStrokePixelsPerEdge pixels of it) and row steps; a thinner one is drawn pixel by pixel along its length
//   (kLinePixelsPerEdge pixels of it). Every placement of a character is a draw of its own.
// - A draw that would take the frame past kMaxDrawWork is left out, and so is one that costs more than a quarter of
//   it alone. Once a deadline has passed, nothing more is drawn, and a draw that would end past the deadline is not
//   begun: the deadline can stop a frame only between draws. The viewer shows the frame before it instead.

#include "SwfPathCost.h"

#include <chrono>

namespace swf {

inline constexpr double kMaxAntialiasedPath = 1 << 20;
inline constexpr double kMaxAntialiasedFrame = 1 << 22;
inline constexpr double kAntialiasedPixelsPerEdge = 8;
inline constexpr double kPixelsPerEdge = 64;
inline constexpr double kStrokePixelsPerEdge = 512;
inline constexpr double kLinePixelsPerEdge = 160;
inline constexpr double kRowStepsPerEdge = 640;
inline constexpr double kBandStepsPerEdge = 1 << 17;
// About two seconds of drawing: two million long edges, or 128 million pixels (60 times a full 1920 x 1080 view).
inline constexpr double kMaxDrawWork = 1 << 21;
inline constexpr double kDrawWorkPerSecond = 1e6;

class FrameBudget {
public:
    using Clock = std::chrono::steady_clock;

    // A draw's paths are weighed one by one, then the draw is taken whole or left out.
    struct DrawPlan {
        double Work = 0;
        double Antialiased = 0; // device pixels of antialiased edges
    };

    void Start(Clock::time_point deadline);
    // Whether a path of this many device pixels of edges and these row steps is drawn antialiased (wanted: the
    // quality asks for it); its work joins the plan.
    bool Antialias(DrawPlan& plan, bool wanted, double deviceLength, const RowSteps& steps) const;
    // The work of a line of this device length and width, beside its row steps when wider than a pixel.
    static double LineWork(double length, double width);
    // Whether a draw of the planned paths and this many edges covering this many pixels of the view fits the frame;
    // counted when it does.
    bool Draw(const DrawPlan& plan, double edges, double pixels);
    bool Draw(double edges, double pixels) { return Draw(DrawPlan {}, edges, pixels); }
    // True once the deadline has passed or a draw would have ended past it; it stays true for the rest of the frame.
    bool Late();
    bool Complete() const { return !FLate; }

private:
    Clock::time_point FDeadline = Clock::time_point::max();
    double FAntialiased = 0;
    double FWork = 0;
    bool FLate = false;
};

} // namespace swf
