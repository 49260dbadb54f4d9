#include "SwfShape.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace swf {

namespace {

// One edge in absolute coordinates; a straight edge has its control point at its start.
struct Edge {
    double X0, Y0, Cx, Cy, X1, Y1;
    bool Curve;
    Edge Reversed() const { return Edge { X1, Y1, Cx, Cy, X0, Y0, Curve }; }
    auto Key() const { return std::tie(X0, Y0, Cx, Cy, X1, Y1, Curve); }
};

// A fill style's edges in an order that compares regions: even-odd counts the edges, not their directions;
// non-zero counts directions, but reversing every edge leaves the region as it is.
std::vector<Edge> Canonical(std::vector<Edge> edges, bool undirected, bool reverse)
{
    for (Edge& e : edges) {
        if (reverse)
            e = e.Reversed();
        if (undirected && std::tie(e.X1, e.Y1) < std::tie(e.X0, e.Y0))
            e = e.Reversed();
        // A straight edge keeps its control point at its start.
        if (!e.Curve)
            e.Cx = e.X0, e.Cy = e.Y0;
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.Key() < b.Key(); });
    return edges;
}

size_t HashEdges(const std::vector<Edge>& edges)
{
    size_t h = edges.size();
    for (const Edge& e : edges) {
        for (double v : { e.X0, e.Y0, e.Cx, e.Cy, e.X1, e.Y1 })
            h = h * 1000003 ^ std::hash<double>()(v);
        h = h * 31 + e.Curve;
    }
    return h;
}

bool SameEdges(const std::vector<Edge>& a, const std::vector<Edge>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const Edge& x, const Edge& y) { return x.Key() == y.Key(); });
}

// Joins the edges of one region end to start. Edges that meet no successor end their contour where they stop;
// filling closes it, as players do with regions left open by sloppy tools.
Path JoinContours(const std::vector<Edge>& edges)
{
    Path path;
    // Edge indices by start point, the latest edge first among those that share one: a search finds the run of
    // edges that go on from a point, and the run's cursor passes its used edges once for all, so that a point
    // where millions of edges meet costs no more than one where two do.
    std::vector<uint32_t> byStart(edges.size());
    std::iota(byStart.begin(), byStart.end(), 0u);
    std::sort(byStart.begin(), byStart.end(), [&](uint32_t a, uint32_t b) {
        const Edge& ea = edges[a];
        const Edge& eb = edges[b];
        return ea.X0 != eb.X0 ? ea.X0 < eb.X0 : ea.Y0 != eb.Y0 ? ea.Y0 < eb.Y0 : a > b;
    });
    std::vector<uint32_t> cursor(byStart.size()); // where the search resumes in the run that begins here
    std::iota(cursor.begin(), cursor.end(), 0u);
    std::vector<bool> used(edges.size());
    auto startsAt = [&](size_t k, double x, double y) {
        return k < byStart.size() && edges[byStart[k]].X0 == x && edges[byStart[k]].Y0 == y;
    };
    auto unusedFrom = [&](double x, double y) -> size_t {
        auto at = std::lower_bound(byStart.begin(), byStart.end(), std::pair(x, y),
                                   [&](uint32_t e, const std::pair<double, double>& p) {
                                       return edges[e].X0 != p.first ? edges[e].X0 < p.first : edges[e].Y0 < p.second;
                                   });
        size_t run = size_t(at - byStart.begin());
        if (!startsAt(run, x, y))
            return SIZE_MAX;
        uint32_t& k = cursor[run];
        while (startsAt(k, x, y) && used[byStart[k]])
            ++k;
        return startsAt(k, x, y) ? byStart[k] : SIZE_MAX;
    };
    for (size_t first = 0; first < edges.size(); ++first) {
        if (used[first])
            continue;
        size_t i = first;
        path.push_back(PathCommand { PathCommand::Move, 0, 0, float(edges[i].X0), float(edges[i].Y0) });
        for (;;) {
            used[i] = true;
            const Edge& e = edges[i];
            if (e.Curve)
                path.push_back(PathCommand { PathCommand::Quad, float(e.Cx), float(e.Cy), float(e.X1), float(e.Y1) });
            else
                path.push_back(PathCommand { PathCommand::Line, 0, 0, float(e.X1), float(e.Y1) });
            if (e.X1 == edges[first].X0 && e.Y1 == edges[first].Y0)
                break;
            // Prefer the edge that follows in record order: the usual case, and it keeps contours as drawn.
            size_t next = SIZE_MAX;
            if (i + 1 < edges.size() && !used[i + 1] && edges[i + 1].X0 == e.X1 && edges[i + 1].Y0 == e.Y1)
                next = i + 1;
            else
                next = unusedFrom(e.X1, e.Y1);
            if (next == SIZE_MAX)
                break;
            i = next;
        }
    }
    return path;
}

void AppendEdge(Path& path, const Edge& e, char& open, double& lastX, double& lastY)
{
    if (!open || lastX != e.X0 || lastY != e.Y0)
        path.push_back(PathCommand { PathCommand::Move, 0, 0, float(e.X0), float(e.Y0) });
    if (e.Curve)
        path.push_back(PathCommand { PathCommand::Quad, float(e.Cx), float(e.Cy), float(e.X1), float(e.Y1) });
    else
        path.push_back(PathCommand { PathCommand::Line, 0, 0, float(e.X1), float(e.Y1) });
    open = true;
    lastX = e.X1;
    lastY = e.Y1;
}

// Collects edges per style of the layer being built and closes the layer into paths.
class LayerBuilder {
public:
    void Begin(std::vector<FillStyle> fills, std::vector<LineStyle> lines)
    {
        FLayer = ShapeLayer {};
        FLayer.Fills = std::move(fills);
        FLayer.Lines = std::move(lines);
        FFillEdges.assign(FLayer.Fills.size(), {});
        FStrokes.assign(FLayer.Lines.size(), {});
        FStrokeOpen.assign(FLayer.Lines.size(), 0);
        FLastX.assign(FLayer.Lines.size(), 0);
        FLastY.assign(FLayer.Lines.size(), 0);
    }
    void AddEdge(const Edge& e, uint32_t fill0, uint32_t fill1, uint32_t line)
    {
        // Out-of-range indices count as none.
        if (fill0 != fill1 && fill0 && fill1 && fill0 <= FFillEdges.size() && fill1 <= FFillEdges.size())
            FLayer.FillsMeet = true;
        if (fill1 && fill1 <= FFillEdges.size())
            FFillEdges[fill1 - 1].push_back(e);
        if (fill0 && fill0 <= FFillEdges.size())
            FFillEdges[fill0 - 1].push_back(e.Reversed());
        if (line && line <= FStrokes.size())
            AppendEdge(FStrokes[line - 1], e, FStrokeOpen[line - 1], FLastX[line - 1], FLastY[line - 1]);
    }
    // A move or a change of line style breaks every polyline.
    void BreakStrokes() { FStrokeOpen.assign(FStrokeOpen.size(), 0); }
    void End(Shape& shape)
    {
        for (size_t i = 0; i < FFillEdges.size(); ++i)
            if (!FFillEdges[i].empty())
                FLayer.FillPaths.push_back(StyledPath { uint32_t(i), JoinContours(FFillEdges[i]) });
        MarkSameRegions(shape.NonZeroWinding);
        for (size_t i = 0; i < FStrokes.size(); ++i)
            if (!FStrokes[i].empty())
                FLayer.StrokePaths.push_back(StyledPath { uint32_t(i), std::move(FStrokes[i]) });
        if (!FLayer.FillPaths.empty() || !FLayer.StrokePaths.empty())
            shape.Layers.push_back(std::move(FLayer));
    }

private:
    // Edges with both sides filled make two regions alike: an edge list with fill 0 and fill 1 on every edge of a
    // self-overlapping path, say. The renderer leaves out a region that an opaque one above covers.
    void MarkSameRegions(bool nonZero)
    {
        // Regions meet by a hash of their edges first and only a few candidates are compared in full, so a shape
        // of thousands of styles costs no more than sorting their edges.
        constexpr size_t kCandidates = 4;
        const size_t n = FLayer.FillPaths.size();
        std::vector<std::vector<Edge>> canonical(n);
        std::unordered_map<size_t, std::vector<uint32_t>> later; // the nearest fill path last
        for (size_t i = n; i-- > 0;) {
            const std::vector<Edge>& mine = FFillEdges[FLayer.FillPaths[i].Style];
            canonical[i] = Canonical(mine, !nonZero, false);
            auto match = [&](const std::vector<Edge>& edges) {
                auto it = later.find(HashEdges(edges));
                if (it == later.end())
                    return false;
                const std::vector<uint32_t>& candidates = it->second;
                for (size_t k = 0; k < std::min(candidates.size(), kCandidates); ++k) {
                    const uint32_t j = candidates[candidates.size() - 1 - k];
                    if (SameEdges(edges, canonical[j])) {
                        FLayer.FillPaths[i].SameRegionAs = j;
                        return true;
                    }
                }
                return false;
            };
            if (!match(canonical[i]) && nonZero)
                match(Canonical(mine, false, true));
            later[HashEdges(canonical[i])].push_back(uint32_t(i));
        }
    }

    ShapeLayer FLayer;
    std::vector<std::vector<Edge>> FFillEdges;
    std::vector<Path> FStrokes;
    std::vector<char> FStrokeOpen;
    std::vector<double> FLastX, FLastY;
};

// A box grown point by point.
struct BoundsAccumulator {
    double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    bool Any = false;
    void Add(double x, double y, double margin)
    {
        if (!Any) {
            X0 = X1 = x;
            Y0 = Y1 = y;
            Any = true;
        }
        X0 = std::min(X0, x - margin), X1 = std::max(X1, x + margin);
        Y0 = std::min(Y0, y - margin), Y1 = std::max(Y1, y + margin);
    }
    void Add(const Path& path, double margin)
    {
        for (const PathCommand& c : path) {
            Add(c.X, c.Y, margin);
            if (c.Kind == PathCommand::Quad)
                Add(c.Cx, c.Cy, margin);
        }
    }
    Rect Box() const
    {
        auto clampInt = [](double v) { return int32_t(std::clamp(v, -2147483648.0, 2147483647.0)); };
        return Rect { clampInt(std::floor(X0)), clampInt(std::ceil(X1)), clampInt(std::floor(Y0)), clampInt(std::ceil(Y1)) };
    }
};

// A file's declared bounds may say anything: the geometry's own box, strokes included, is what the renderer
// checks against its coordinate limit.
void MeasureBounds(Shape& shape)
{
    BoundsAccumulator box;
    for (const ShapeLayer& layer : shape.Layers) {
        for (const StyledPath& fp : layer.FillPaths)
            box.Add(fp.Commands, 0);
        for (const StyledPath& sp : layer.StrokePaths)
            box.Add(sp.Commands, sp.Style < layer.Lines.size() ? layer.Lines[sp.Style].Width : 0);
    }
    shape.Bounds = box.Box();
}

} // namespace

double PathLength(const Path& path)
{
    double length = 0, x = 0, y = 0;
    for (const PathCommand& c : path) {
        if (c.Kind == PathCommand::Line)
            length += std::hypot(c.X - x, c.Y - y);
        else if (c.Kind == PathCommand::Quad)
            length += std::hypot(c.Cx - x, c.Cy - y) + std::hypot(c.X - c.Cx, c.Y - c.Cy);
        x = c.X;
        y = c.Y;
    }
    return length;
}

Rect PathBounds(const Path& path)
{
    BoundsAccumulator box;
    box.Add(path, 0);
    return box.Box();
}

Shape BuildShape(const Rect& bounds, std::vector<FillStyle> fills, std::vector<LineStyle> lines,
                 const std::vector<ShapeRecord>& records, bool nonZero)
{
    Shape shape;
    shape.Bounds = bounds;
    shape.NonZeroWinding = nonZero;
    LayerBuilder layer;
    layer.Begin(std::move(fills), std::move(lines));
    double x = 0, y = 0;
    uint32_t fill0 = 0, fill1 = 0, line = 0;
    for (const ShapeRecord& r : records) {
        switch (r.Kind) {
        case ShapeRecord::Type::StyleChange:
            if (r.HasNewStyles) {
                layer.End(shape);
                layer.Begin(r.NewFills, r.NewLines);
                fill0 = fill1 = line = 0;
            }
            if (r.HasMove) {
                x = r.MoveX;
                y = r.MoveY;
                layer.BreakStrokes();
            }
            if (r.HasFill0)
                fill0 = r.Fill0;
            if (r.HasFill1)
                fill1 = r.Fill1;
            if (r.HasLine) {
                line = r.Line;
                layer.BreakStrokes();
            }
            break;
        case ShapeRecord::Type::Straight: {
            Edge e { x, y, x, y, x + r.Dx, y + r.Dy, false };
            layer.AddEdge(e, fill0, fill1, line);
            x = e.X1;
            y = e.Y1;
            break;
        }
        case ShapeRecord::Type::Curve: {
            double cx = x + r.Cx, cy = y + r.Cy;
            Edge e { x, y, cx, cy, cx + r.Dx, cy + r.Dy, true };
            layer.AddEdge(e, fill0, fill1, line);
            x = e.X1;
            y = e.Y1;
            break;
        }
        }
    }
    layer.End(shape);
    MeasureBounds(shape);
    return shape;
}

Path BuildGlyph(const std::vector<ShapeRecord>& records)
{
    std::vector<Edge> edges;
    double x = 0, y = 0;
    uint32_t fill0 = 0, fill1 = 0;
    for (const ShapeRecord& r : records) {
        if (r.Kind == ShapeRecord::Type::StyleChange) {
            if (r.HasMove) {
                x = r.MoveX;
                y = r.MoveY;
            }
            if (r.HasFill0)
                fill0 = r.Fill0;
            if (r.HasFill1)
                fill1 = r.Fill1;
            continue;
        }
        Edge e = r.Kind == ShapeRecord::Type::Straight
            ? Edge { x, y, x, y, x + r.Dx, y + r.Dy, false }
            : Edge { x, y, x + r.Cx, y + r.Cy, x + r.Cx + r.Dx, y + r.Cy + r.Dy, true };
        // Fonts written without any fill selection still mean their outlines to be filled.
        if (fill1 || (!fill0 && !fill1))
            edges.push_back(e);
        if (fill0)
            edges.push_back(e.Reversed());
        x = e.X1;
        y = e.Y1;
    }
    return JoinContours(edges);
}

// ---- morphs ----

namespace {

double Lerp(double a, double b, double t)
{
    return a + (b - a) * t;
}

uint8_t LerpByte(uint8_t a, uint8_t b, double t)
{
    return uint8_t(std::lround(Lerp(a, b, t)));
}

Rgba LerpColor(Rgba a, Rgba b, double t)
{
    return Rgba { LerpByte(a.R, b.R, t), LerpByte(a.G, b.G, t), LerpByte(a.B, b.B, t), LerpByte(a.A, b.A, t) };
}

Matrix LerpMatrix(const Matrix& a, const Matrix& b, double t)
{
    return Matrix { Lerp(a.A, b.A, t), Lerp(a.B, b.B, t), Lerp(a.C, b.C, t), Lerp(a.D, b.D, t), Lerp(a.Tx, b.Tx, t),
                    Lerp(a.Ty, b.Ty, t) };
}

// The edges of one side of a morph with their style selections, in record order.
struct MorphEdge {
    Edge E;
    uint32_t Fill0, Fill1, Line;
    bool Moved; // a move preceded this edge
};

std::vector<MorphEdge> FlattenMorphEdges(const std::vector<ShapeRecord>& records)
{
    std::vector<MorphEdge> out;
    double x = 0, y = 0;
    uint32_t f0 = 0, f1 = 0, l = 0;
    bool moved = false;
    for (const ShapeRecord& r : records) {
        if (r.Kind == ShapeRecord::Type::StyleChange) {
            if (r.HasMove) {
                x = r.MoveX;
                y = r.MoveY;
                moved = true;
            }
            if (r.HasFill0)
                f0 = r.Fill0;
            if (r.HasFill1)
                f1 = r.Fill1;
            if (r.HasLine) {
                l = r.Line;
                moved = true;
            }
            continue;
        }
        Edge e = r.Kind == ShapeRecord::Type::Straight
            ? Edge { x, y, x + r.Dx / 2.0, y + r.Dy / 2.0, x + r.Dx, y + r.Dy, false }
            : Edge { x, y, x + r.Cx, y + r.Cy, x + r.Cx + r.Dx, y + r.Cy + r.Dy, true };
        out.push_back(MorphEdge { e, f0, f1, l, moved });
        moved = false;
        x = e.X1;
        y = e.Y1;
    }
    return out;
}

} // namespace

FillStyle LerpFill(const FillStyle& a, const FillStyle& b, double t)
{
    FillStyle f = a;
    f.Color = LerpColor(a.Color, b.Color, t);
    f.Grad.Transform = LerpMatrix(a.Grad.Transform, b.Grad.Transform, t);
    f.Grad.FocalPoint = Lerp(a.Grad.FocalPoint, b.Grad.FocalPoint, t);
    for (size_t i = 0; i < f.Grad.Records.size() && i < b.Grad.Records.size(); ++i) {
        f.Grad.Records[i].Ratio = LerpByte(a.Grad.Records[i].Ratio, b.Grad.Records[i].Ratio, t);
        f.Grad.Records[i].Color = LerpColor(a.Grad.Records[i].Color, b.Grad.Records[i].Color, t);
    }
    f.BitmapMatrix = LerpMatrix(a.BitmapMatrix, b.BitmapMatrix, t);
    return f;
}

LineStyle LerpLine(const LineStyle& a, const LineStyle& b, double t)
{
    LineStyle l = a;
    l.Width = uint16_t(std::lround(Lerp(a.Width, b.Width, t)));
    l.Color = LerpColor(a.Color, b.Color, t);
    if (a.HasFill)
        l.Fill = LerpFill(a.Fill, b.Fill, t);
    return l;
}

Shape InterpolateMorph(const MorphShape& m, double t)
{
    Shape shape;
    shape.Bounds = Rect { int32_t(Lerp(m.StartBounds.XMin, m.EndBounds.XMin, t)),
                          int32_t(Lerp(m.StartBounds.XMax, m.EndBounds.XMax, t)),
                          int32_t(Lerp(m.StartBounds.YMin, m.EndBounds.YMin, t)),
                          int32_t(Lerp(m.StartBounds.YMax, m.EndBounds.YMax, t)) };
    std::vector<FillStyle> fills;
    for (const MorphFillStyle& f : m.Fills)
        fills.push_back(LerpFill(f.Start, f.End, t));
    std::vector<LineStyle> lines;
    for (const MorphLineStyle& l : m.Lines)
        lines.push_back(LerpLine(l.Start, l.End, t));
    LayerBuilder layer;
    layer.Begin(std::move(fills), std::move(lines));
    std::vector<MorphEdge> a = FlattenMorphEdges(m.StartRecords);
    std::vector<MorphEdge> b = FlattenMorphEdges(m.EndRecords);
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const Edge& s = a[i].E;
        const Edge& e = b[i].E;
        bool curve = s.Curve || e.Curve;
        Edge mixed { Lerp(s.X0, e.X0, t), Lerp(s.Y0, e.Y0, t), Lerp(s.Cx, e.Cx, t), Lerp(s.Cy, e.Cy, t),
                     Lerp(s.X1, e.X1, t), Lerp(s.Y1, e.Y1, t), curve };
        if (a[i].Moved)
            layer.BreakStrokes();
        layer.AddEdge(mixed, a[i].Fill0, a[i].Fill1, a[i].Line);
    }
    layer.End(shape);
    MeasureBounds(shape);
    return shape;
}

// ---- hit test ----

bool PathContains(const Path& path, double px, double py, bool nonZero)
{
    int winding = 0, crossings = 0;
    double sx = 0, sy = 0, x = 0, y = 0;
    auto segment = [&](double x0, double y0, double x1, double y1) {
        if ((y0 <= py) == (y1 <= py))
            return;
        double xi = x0 + (py - y0) * (x1 - x0) / (y1 - y0);
        if (xi > px) {
            ++crossings;
            winding += y1 > y0 ? 1 : -1;
        }
    };
    auto close = [&] {
        if (x != sx || y != sy)
            segment(x, y, sx, sy);
    };
    for (const PathCommand& c : path) {
        switch (c.Kind) {
        case PathCommand::Move:
            close();
            sx = x = c.X;
            sy = y = c.Y;
            break;
        case PathCommand::Line:
            segment(x, y, c.X, c.Y);
            x = c.X;
            y = c.Y;
            break;
        case PathCommand::Quad: {
            // Eight chords are plenty for a hit test at screen resolution.
            double lx = x, ly = y;
            for (int i = 1; i <= 8; ++i) {
                double t = i / 8.0, u = 1 - t;
                double qx = u * u * x + 2 * u * t * c.Cx + t * t * c.X;
                double qy = u * u * y + 2 * u * t * c.Cy + t * t * c.Y;
                segment(lx, ly, qx, qy);
                lx = qx;
                ly = qy;
            }
            x = c.X;
            y = c.Y;
            break;
        }
        }
    }
    close();
    return nonZero ? winding != 0 : (crossings & 1) != 0;
}

} // namespace swf
