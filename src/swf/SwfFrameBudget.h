#pragma once

// What drawing one frame may cost, so that no movie, however built, keeps the player drawing for minutes.
// - Qt's antialiased rasteriser walks every pixel along a path's edges, in view or not, at about a quarter of a
//   microsecond each; drawn without antialiasing the same path costs next to nothing. A path longer than
//   kMaxAntialiasedPath device pixels, and every path once the frame has drawn kMaxAntialiasedFrame pixels of
//   antialiased edges, is drawn without antialiasing.
// - Each draw costs its edges, the pixels it covers in the view (kPixelsPerEdge of them cost about what an edge
//   does) and the area of its strokes (kStrokePixelsPerEdge of those). A draw that would take the frame past
//   kMaxDrawWork is left out, and so is one that costs more than a quarter of it alone: the deadline below can
//   stop a frame only between draws.
// - Once a deadline has passed, nothing more is drawn: the viewer shows the frame before it instead.

#include <chrono>

namespace swf {

inline constexpr double kMaxAntialiasedPath = 1 << 20;
inline constexpr double kMaxAntialiasedFrame = 1 << 22;
inline constexpr double kPixelsPerEdge = 64;
inline constexpr double kStrokePixelsPerEdge = 512;
// About two seconds of drawing: two million long edges, or 128 million pixels (60 times a full 1920 x 1080 view).
inline constexpr double kMaxDrawWork = 1 << 21;

class FrameBudget {
public:
    using Clock = std::chrono::steady_clock;

    void Start(Clock::time_point deadline);
    // Whether a path of this many device pixels of edges is drawn antialiased; counted when it is.
    bool Antialias(double deviceLength);
    // Whether a draw of this many edges covering this many pixels of the view, and strokes of this area, fits the
    // frame; counted when it does.
    bool Draw(double edges, double pixels, double strokePixels = 0);
    // True once the deadline has passed; it stays true for the rest of the frame.
    bool Late();
    bool Complete() const { return !FLate; }

private:
    Clock::time_point FDeadline = Clock::time_point::max();
    double FAntialiased = 0;
    double FWork = 0;
    bool FLate = false;
};

} // namespace swf
