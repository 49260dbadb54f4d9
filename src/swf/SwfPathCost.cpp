#include "SwfPathCost.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <unordered_map>

namespace swf {

namespace {

struct SegmentKey {
    float X0, Y0, X1, Y1;
    bool operator==(const SegmentKey&) const = default;
};

struct SegmentHash {
    size_t operator()(const SegmentKey& k) const
    {
        size_t h = 0;
        for (float v : { k.X0, k.Y0, k.X1, k.Y1 })
            h = h * 1000003 ^ std::hash<float>()(v);
        return h;
    }
};

// Rows are counted in at most so many bands of rows.
constexpr double kMaxBands = 4096;

} // namespace

PathSegments SegmentsOf(const Path& path)
{
    PathSegments out;
    std::unordered_map<SegmentKey, size_t, SegmentHash> index;
    auto add = [&](float x0, float y0, float x1, float y1) {
        // A segment and its reverse cross the same places.
        if (std::tie(y1, x1) < std::tie(y0, x0))
            std::swap(x0, x1), std::swap(y0, y1);
        out.Edges += 1;
        auto [it, added] = index.try_emplace(SegmentKey { x0, y0, x1, y1 }, out.Segments.size());
        if (added)
            out.Segments.push_back(PathSegments::Segment { x0, y0, x1, y1, 1 });
        else
            ++out.Segments[it->second].Copies;
    };
    float x = 0, y = 0, startX = 0, startY = 0;
    bool open = false;
    auto close = [&] {
        if (open && (x != startX || y != startY))
            add(x, y, startX, startY);
        open = false;
    };
    for (const PathCommand& c : path) {
        switch (c.Kind) {
        case PathCommand::Move:
            close();
            startX = c.X, startY = c.Y;
            break;
        case PathCommand::Line:
            add(x, y, c.X, c.Y);
            open = true;
            break;
        case PathCommand::Quad:
            add(x, y, c.Cx, c.Cy);
            add(c.Cx, c.Cy, c.X, c.Y);
            open = true;
            break;
        }
        x = c.X, y = c.Y;
    }
    close();
    return out;
}

namespace {

// The rows and columns of the view that a path's box covers: rows First to before End, Wide columns in all and
// InView of them in the view.
struct BoxInView {
    double First = 0, End = 0, Wide = 0, InView = 0;
    bool Finite = true;
};

BoxInView Place(const Rect& bounds, const Matrix& m, const ViewRect& view)
{
    double bx0 = HUGE_VAL, by0 = HUGE_VAL, bx1 = -HUGE_VAL, by1 = -HUGE_VAL;
    for (double x : { double(bounds.XMin), double(bounds.XMax) })
        for (double y : { double(bounds.YMin), double(bounds.YMax) }) {
            double vx, vy;
            m.Apply(x, y, vx, vy);
            bx0 = std::min(bx0, vx), bx1 = std::max(bx1, vx), by0 = std::min(by0, vy), by1 = std::max(by1, vy);
        }
    BoxInView box;
    if (!std::isfinite(bx0) || !std::isfinite(bx1) || !std::isfinite(by0) || !std::isfinite(by1)) {
        box.Finite = false;
        return box;
    }
    box.First = std::max(std::floor(by0), double(view.Top));
    box.End = std::min(std::ceil(by1), double(view.Bottom));
    box.Wide = std::floor(bx1) - std::floor(bx0) + 1;
    box.InView = std::max(1.0, std::min(std::floor(bx1), double(view.Right - 1))
                                   - std::max(std::floor(bx0), double(view.Left)) + 1);
    return box;
}

RowSteps Bound(const BoxInView& box, double segments, double places)
{
    if (!box.Finite)
        return { HUGE_VAL, HUGE_VAL, HUGE_VAL };
    if (box.First >= box.End)
        return {};
    const double rows = box.End - box.First;
    return { rows * segments * std::min(places, box.InView), rows * segments * std::min(places, box.Wide), 0, rows };
}

} // namespace

RowSteps BoundRowSteps(double segments, const Rect& bounds, const Matrix& m, const ViewRect& view)
{
    return Bound(Place(bounds, m, view), segments, segments);
}

RowSteps CountRowSteps(const PathSegments& path, const Rect& bounds, const Matrix& m, const ViewRect& view)
{
    const BoxInView box = Place(bounds, m, view);
    const RowSteps bound = Bound(box, path.Edges, double(path.Segments.size()));
    if (!box.Finite || !(bound.Aliased > 0) || FewRowSteps(bound, path.Edges))
        return bound;
    const double first = box.First, end = box.End, rows = end - first, inView = box.InView, wide = box.Wide;
    // Crossings and distinct segments per band of rows, as differences from the band before; a segment counts in
    // every band it reaches.
    const double band = std::ceil(rows / kMaxBands);
    const size_t n = size_t(std::ceil(rows / band));
    std::vector<int64_t> crossings(n + 1), places(n + 1), joining(n + 1);
    // Beside, the cells of the slanted segments reaching each band, which the antialiased rasteriser walks.
    std::vector<double> joinedCrossings(n), slopes(n + 1), leanings(n + 1), cells(n + 1);
    double crossed = 0, squares = 0; // rows crossed by the edges, and the sum of their squares
    for (const PathSegments::Segment& s : path.Segments) {
        double x0, y0, x1, y1;
        m.Apply(s.X0, s.Y0, x0, y0);
        m.Apply(s.X1, s.Y1, x1, y1);
        // A level segment crosses no row.
        if (y0 == y1)
            continue;
        const double a = std::max(std::floor(std::min(y0, y1)), first), b = std::min(std::ceil(std::max(y0, y1)), end);
        if (!(a < b))
            continue;
        crossed += s.Copies * (b - a);
        // The rasteriser walks an upright edge's rows by a quicker road than a leaning one's.
        if (x0 != x1)
            squares += s.Copies * (b - a) * (b - a);
        const size_t i = size_t((a - first) / band), j = size_t(std::ceil((b - first) / band));
        crossings[i] += s.Copies;
        crossings[j] -= s.Copies;
        ++places[i];
        --places[j];
        ++joining[i];
        joinedCrossings[i] += s.Copies * (b - a);
        // How far the edge moves across from row to row, at most its width, and which way: edges leaning alike, and
        // the copies of one, keep their order.
        const double across = std::fabs(x1 - x0), run = across / std::fabs(y1 - y0);
        const double slope = std::min(run, across), leaning = (x1 - x0) * (y1 - y0) < 0 ? -slope : slope;
        slopes[i] += slope;
        slopes[j] -= slope;
        leanings[i] += leaning;
        leanings[j] -= leaning;
        const double walked = across > 0 ? s.Copies * (b - a) * (1 + run) : 0;
        cells[i] += walked;
        cells[j] -= walked;
    }
    RowSteps steps;
    steps.Bands = squares * crossed / rows;
    steps.Rows = rows;
    int64_t c = 0, d = 0;
    double slant = 0, lean = 0, reaching = 0, bands = 0, walked = 0;
    for (size_t r = 0; r < n; ++r) {
        c += crossings[r];
        d += places[r];
        slant += slopes[r];
        lean += leanings[r];
        steps.Antialiased += band * double(c) * std::min(double(d), inView);
        // The antialiased rasteriser's bands: a row holds a part of one, the more the more crossings it has. Each
        // band walks every slanted edge reaching it, whole.
        reaching += cells[r];
        const double part = band * std::min(1.0, double(c) / kBandCrossings);
        bands += part;
        walked += part * reaching;
        // A crossing costs its place in the tree, and the making of its node unless it is a copy's. Edges that join
        // in one band reach the rasteriser in the order of x, as a comb's teeth do, at worst: each of their crossings
        // walks past half of the others. Edges of other bands come in no order of x, and those that overtake others
        // cost their reordering.
        steps.Aliased += band * (double(c) * std::log2(std::min(double(d), wide) + 1) + double(d) * kCrossingSteps)
            + joinedCrossings[r] * std::min(double(joining[r]), wide) / 2
            + band * double(d) * std::max(slant - std::fabs(lean), 0.0) / wide * kOvertakeSteps;
    }
    // Each band reads every edge of the path again.
    steps.Antialiased += path.Edges * bands * kPassSteps;
    steps.Antialiased += walked * kWalkSteps;
    return steps;
}

} // namespace swf
