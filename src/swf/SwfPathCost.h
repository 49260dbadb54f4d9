#pragma once

// What a path costs Qt's scan converters beyond its edges. The antialiased one keeps the crossings of each pixel row in
// a list sorted by x, which every edge that crosses the row walks: a row that c edges cross at d different places costs
// about c x d steps, d being at most the pixels the path spans across. A circle costs two steps a row; a comb of thin
// teeth as tall as the view, millions. It also works in bands of rows, as many as its small store of cells holds (about
// kBandCrossings crossings: a row crossed more often is a band of its own), and for each band it reads every edge of
// the path again (kPassSteps each) and walks every cell of each slanted edge that reaches the band from the edge's
// start (kWalkSteps each; an upright edge is walked only within the band). Strips of few teeth one under another pay
// for the first, a star of long slanted edges for the second. Beside these, a path whose tall edges cross n rows in
// all, over h rows, costs about the sum of each leaning edge's rows squared, times n / h, in band steps. The one
// without antialiasing sorts each row's crossings in a tree, taking the edges in the order of the rows they begin at:
// edges beginning at different rows come in no order of x, and a crossing costs about log2 d steps, but edges beginning
// at one row come in the order of x when they form a comb, and each of their crossings walks past half of them. Edges
// that overtake one another from row to row, as a star's do, cost kOvertakeSteps each time, about as many as a row's
// crossings times the part of the row their slopes sweep. A star of 3,000 edges each crossing thousands of rows costs
// tens of millions of steps so, where the antialiased one takes billions; a comb as tall as the view costs about as
// much either way.

#include "SwfRecords.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace swf {

// A path's edges as straight segments (a curve by its control polygon, which a row crosses no less often), the edge
// that closes each contour included, with the copies of a segment counted rather than repeated: edges drawn back and
// forth over one line cross a row at one place.
struct PathSegments {
    struct Segment {
        float X0, Y0, X1, Y1;
        uint32_t Copies;
    };
    std::vector<Segment> Segments;
    double Edges = 0; // copies included
};
PathSegments SegmentsOf(const Path& path);

// The row steps of drawing a path mapped by m into a view of which the pixels from (left, top) to before
// (right, bottom) are drawn. Antialiased, the rasteriser gathers what lies left or right of the view at its sides;
// without antialiasing it sorts the crossings of the rows in view.
struct RowSteps {
    double Antialiased = 0, Aliased = 0;
    double Bands = 0; // band steps, antialiased
    double Rows = 0; // rows of the view the path's box crosses
};
struct ViewRect {
    int Left, Top, Right, Bottom;
};
// A bound of the row steps from the box of a path of so many segments: every segment crossing every row of the box
// at a place of its own. A path of few segments and few steps need not be
// counted row by row: its band steps are negligible then.
RowSteps BoundRowSteps(double segments, const Rect& bounds, const Matrix& m, const ViewRect& view);
inline constexpr double kFewRowSteps = 4096;
// What making a row's crossing at a place of its own costs the rasteriser without antialiasing, in steps of its tree.
inline constexpr double kCrossingSteps = 16;
inline constexpr double kFewSegments = 64;
inline constexpr double kFewRows = 64;
inline bool FewRowSteps(const RowSteps& bound, double segments)
{
    return std::max(bound.Antialiased, bound.Aliased) <= kFewRowSteps && segments <= kFewSegments
        && bound.Rows <= kFewRows;
}
// Measured against Qt's antialiased rasteriser (bench_swf_units, BM_RowStep: strips of few teeth, tall combs,
// ribbons and stars fit one model within a factor of two).
inline constexpr double kBandCrossings = 48;
inline constexpr double kPassSteps = 2;
inline constexpr double kWalkSteps = 6;
// Measured against Qt's rasteriser without antialiasing (BM_AliasedStep: stars of 3,000 to 30,000 edges).
inline constexpr double kOvertakeSteps = 160;
RowSteps CountRowSteps(const PathSegments& path, const Rect& bounds, const Matrix& m, const ViewRect& view);

} // namespace swf
