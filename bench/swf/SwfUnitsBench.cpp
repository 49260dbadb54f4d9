// What each kind of work the frame budget counts costs on this machine: the CPU time of the whole process (Qt fills
// on worker threads) per unit, beside what the budget charges for it. Counters: "ns" the median over iterations of
// the measured nanoseconds per unit, "charged_ns" the nanoseconds the budget's constants stand for (one unit of
// drawing work being 1e9 / kDrawWorkPerSecond ns), and "ratio" measured / charged. A constant is right when ratio
// lies between a half and two.

#include "SwfBitmapFill.h"
#include "SwfFrameBudget.h"
#include "SwfGradientFill.h"
#include "SwfLayers.h"
#include "SwfPathCost.h"
#include "SwfShape.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <ctime>
#include <functional>
#include <random>
#include <tuple>
#include <vector>

namespace {

void AddPoint(swf::Path& path, swf::PathCommand::Verb verb, double x, double y)
{
    swf::PathCommand c;
    c.Kind = verb;
    c.X = float(x);
    c.Y = float(y);
    path.push_back(c);
}

constexpr double kNsPerUnit = 1e9 / swf::kDrawWorkPerSecond;

double CpuNs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Times work (units of it per call) once per iteration, setup excluded.
void Measure(benchmark::State& state, double units, double chargedNs, const std::function<void()>& work,
    const std::function<void()>& setup = {})
{
    std::vector<double> ns;
    for (auto _ : state) {
        if (setup) {
            state.PauseTiming();
            setup();
            state.ResumeTiming();
        }
        const double t0 = CpuNs();
        work();
        ns.push_back((CpuNs() - t0) / units);
    }
    const double measured = Median(ns);
    state.counters["ns"] = measured;
    state.counters["charged_ns"] = chargedNs;
    state.counters["ratio"] = measured / chargedNs;
}

QImage View(int w = 2048, int h = 2048)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(0xFFFFFFFF);
    return image;
}

void Fill(QImage& image, const QPainterPath& path, const QBrush& brush, bool antialias = true)
{
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, antialias);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.fillPath(path, brush);
}

swf::RowSteps StepsOf(const swf::Path& path)
{
    return swf::CountRowSteps(
        swf::SegmentsOf(path), swf::PathBounds(path), swf::Matrix {}, swf::ViewRect { 0, 0, 2048, 2048 });
}

// Fills of a staircase one pixel wide, each its own fill, spread over the view: with few edges a fill, what handing
// it to the painter costs shows; with many, what its edges cost (their rows cross the staircase twice).
std::vector<QPainterPath> Staircases(int edges, int count)
{
    std::vector<QPainterPath> fills;
    const int steps = std::max(1, edges / 4);
    for (int i = 0; i < count; ++i) {
        const double x = 8 + (i * 37) % 1900, y = 8 + (i * 53) % std::max(1, 2030 - steps);
        QPainterPath path;
        path.moveTo(x, y);
        for (int k = 0; k < steps; ++k) {
            path.lineTo(x + k + 1, y + k);
            path.lineTo(x + k + 1, y + k + 1);
        }
        for (int k = steps; k > 0; --k) {
            path.lineTo(x + k - 1, y + k);
            path.lineTo(x + k - 1, y + k - 1);
        }
        path.closeSubpath();
        fills.push_back(path);
    }
    return fills;
}

// Discs of many edges, each its own fill, spread over the view.
std::vector<QPainterPath> Discs(int edges, double radius, int count)
{
    std::vector<QPainterPath> fills;
    for (int i = 0; i < count; ++i) {
        const double x = 24 + (i * 37) % 1990, y = 24 + (i * 53) % 1990;
        QPainterPath path;
        for (int k = 0; k < edges; ++k) {
            const double a = 2 * M_PI * k / edges;
            const QPointF p(x + radius * std::cos(a), y + radius * std::sin(a));
            k == 0 ? path.moveTo(p) : path.lineTo(p);
        }
        path.closeSubpath();
        fills.push_back(path);
    }
    return fills;
}

// What a fill costs the painter, its pixels and rows included, against what a shape's fill is charged: a staircase
// (shape 0) or a disc 20 pixels across (1) of so many edges, in a colour Qt fills (opaque) or blends (translucent).
void BM_Fill(benchmark::State& state)
{
    const int shape = int(state.range(0)), edges = int(state.range(1));
    const bool blended = state.range(2) != 0;
    const int count = std::max(64, 400000 / edges);
    const std::vector<QPainterPath> fills = shape == 0 ? Staircases(edges, count) : Discs(edges, 10, count);
    double charged = 0;
    for (const QPainterPath& fill : fills) {
        swf::Path path;
        for (int k = 0; k < fill.elementCount(); ++k)
            AddPoint(path, k == 0 ? swf::PathCommand::Move : swf::PathCommand::Line, fill.elementAt(k).x,
                     fill.elementAt(k).y);
        // The pixels it covers (rather than its box, as a shape of many fills is charged): a staircase's box is
        // far larger.
        double area = 0;
        for (size_t k = 0; k < path.size(); ++k) {
            const swf::PathCommand &a = path[k], &b = path[(k + 1) % path.size()];
            area += (double(a.X) * b.Y - double(b.X) * a.Y) / 2;
        }
        const swf::RowSteps steps = StepsOf(path);
        charged += swf::kFillWork + double(path.size()) / swf::kFillEdgesPerEdge
            + (blended ? swf::FrameBudget::BlendedRowsWork(steps.Rows) : 0) + std::fabs(area) / swf::kPixelsPerEdge
            + steps.Antialiased / swf::kRowStepsPerEdge + steps.Bands / swf::kBandStepsPerEdge;
    }
    QImage image = View();
    const QColor colour(200, 0, 0, blended ? 128 : 255);
    auto fill = [&] {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        for (const QPainterPath& path : fills)
            p.fillPath(path, colour);
    };
    // The first fill of a path kept (as the renderer keeps a shape's) gives it memory of its own, which the system
    // hands over page by page: timed apart, as "first_ns".
    const double t0 = CpuNs();
    fill();
    const double first = (CpuNs() - t0) / double(fills.size());
    Measure(state, double(fills.size()), charged * kNsPerUnit / double(fills.size()), fill);
    state.counters["first_ns"] = first;
}
BENCHMARK(BM_Fill)
    ->ArgsProduct({ { 0 }, { 8, 64, 1024, 4096 }, { 0, 1 } })
    ->ArgsProduct({ { 1 }, { 8, 64 }, { 0, 1 } })
    ->ArgNames({ "shape", "edges", "blended" })
    ->Unit(benchmark::kMillisecond);

// A disc over most of the view (Qt fills a rectangle by a quicker road than any other shape).
void BM_CoveredPixel(benchmark::State& state)
{
    QPainterPath path;
    path.addEllipse(QPointF(1024, 1024), 1020, 1020);
    QImage image = View();
    Measure(state, M_PI * 1020 * 1020, kNsPerUnit / swf::kPixelsPerEdge,
        [&] { Fill(image, path, QColor(200, 0, 0, 128)); });
}
BENCHMARK(BM_CoveredPixel)->Unit(benchmark::kMillisecond);

// Combs of thin teeth, strips of them one under another: many edges crossing each row at many places.
swf::Path Combs(int teeth, int strips, double height, double pitch)
{
    swf::Path path;
    auto to = [&](swf::PathCommand::Verb verb, double x, double y) { AddPoint(path, verb, x, y); };
    for (int s = 0; s < strips; ++s) {
        const double top = s * height, bottom = top + height;
        to(swf::PathCommand::Move, 0, top);
        for (int i = 0; i < teeth; ++i) {
            to(swf::PathCommand::Line, i * pitch, bottom);
            to(swf::PathCommand::Line, i * pitch + pitch / 2, bottom);
            to(swf::PathCommand::Line, i * pitch + pitch / 2, top);
            to(swf::PathCommand::Line, (i + 1) * pitch, top);
        }
        to(swf::PathCommand::Line, 0, top);
    }
    return path;
}

QPainterPath ToQt(const swf::Path& path)
{
    QPainterPath q;
    for (const swf::PathCommand& c : path) {
        if (c.Kind == swf::PathCommand::Move)
            q.moveTo(c.X, c.Y);
        else if (c.Kind == swf::PathCommand::Line)
            q.lineTo(c.X, c.Y);
        else
            q.quadTo(c.Cx, c.Cy, c.X, c.Y);
    }
    q.closeSubpath();
    return q;
}

// A star of many edges winding round the middle of the view several times, at random distances from it.
swf::Path Star(int points, double radius)
{
    std::mt19937 random(27);
    std::uniform_real_distribution<double> distance(0.1 * radius, radius);
    swf::Path path;
    for (int i = 0; i < points; ++i) {
        const double a = i * 7 * 2 * M_PI / points, r = distance(random);
        AddPoint(path, i == 0 ? swf::PathCommand::Move : swf::PathCommand::Line, 1024 + r * std::cos(a),
                 1024 + r * std::sin(a));
    }
    return path;
}

// Ribbons two pixels wide, each a fill of its own, as tall as the view: few crossings a row, but slanted edges that
// each band of the rasteriser walks from their start.
std::vector<swf::Path> Ribbons(int count, double height)
{
    std::vector<swf::Path> ribbons;
    for (int i = 0; i < count; ++i) {
        const double x = 100 + 40 * i;
        swf::Path path;
        for (auto [verb, dx, dy] :
            { std::tuple { swf::PathCommand::Move, 0.3, 0.2 }, { swf::PathCommand::Line, 2.3, 0.4 },
                { swf::PathCommand::Line, 2.1, height + 0.3 }, { swf::PathCommand::Line, 0.2, height + 0.1 } })
            AddPoint(path, verb, x + dx, 20 + dy);
        ribbons.push_back(path);
    }
    return ribbons;
}

// Antialiased row steps, by shape: 0 combs in strips of the given rows (few teeth: every band reads all the edges);
// 1 one comb as tall as the view (many crossings a row); 2 ribbons of the given height; 3 a star (long slanted
// edges crossing each row hundreds of times).
void BM_RowStep(benchmark::State& state)
{
    const int kind = int(state.range(0)), count = int(state.range(1)), rows = int(state.range(2));
    std::vector<swf::Path> shapes;
    if (kind == 0)
        shapes.push_back(Combs(count, 2000 / rows, rows, 2000.0 / count));
    else if (kind == 1)
        shapes.push_back(Combs(count, 1, 2000, 2000.0 / count));
    else if (kind == 2)
        shapes = Ribbons(count, rows);
    else
        shapes.push_back(Star(count, 1020));
    double steps = 0, bands = 0;
    std::vector<QPainterPath> paths;
    for (const swf::Path& shape : shapes) {
        const swf::RowSteps s = StepsOf(shape);
        steps += s.Antialiased;
        bands += s.Bands;
        paths.push_back(ToQt(shape));
        paths.back().setFillRule(Qt::OddEvenFill);
    }
    QImage image = View();
    Measure(state, steps, kNsPerUnit / swf::kRowStepsPerEdge, [&] {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        for (const QPainterPath& path : paths)
            p.fillPath(path, QColor(0, 0, 200));
    });
    state.counters["steps"] = steps;
    // The band steps are charged beside them: the measure against both.
    const double charged = steps * kNsPerUnit / swf::kRowStepsPerEdge + bands * kNsPerUnit / swf::kBandStepsPerEdge;
    state.counters["ratio_with_bands"] = state.counters["ns"] * steps / charged;
}
BENCHMARK(BM_RowStep)
    ->Args({ 0, 250, 4 })
    ->Args({ 0, 50, 4 })
    ->Args({ 0, 10, 4 })
    ->Args({ 0, 2, 1 })
    ->Args({ 0, 250, 32 })
    ->Args({ 0, 50, 32 })
    ->Args({ 0, 10, 32 })
    ->Args({ 1, 250, 0 })
    ->Args({ 1, 50, 0 })
    ->Args({ 2, 4, 2000 })
    ->Args({ 2, 4, 256 })
    ->Args({ 3, 300, 0 })
    ->Args({ 3, 1000, 0 })
    ->Args({ 3, 3000, 0 })
    ->ArgNames({ "shape", "count", "rows" })
    ->Unit(benchmark::kMillisecond);

// Row steps without antialiasing, by shape: 0 a star of edges beginning all the way down that cross each row
// hundreds of times; 1 combs as tall as the view, their teeth all beginning at its top; 3 the same mirrored (their
// crossings come right to left); 5 leaning; 2 combs in strips a few pixels tall; 4 leaning.
void BM_AliasedStep(benchmark::State& state)
{
    const int kind = int(state.range(0)), count = int(state.range(1));
    swf::Path shape = kind == 0 ? Star(count, 1020)
        : kind % 2              ? Combs(count, 1, 2000, 2000.0 / count)
                                : Combs(count, 500, 4, 2000.0 / count);
    if (kind >= 4)
        for (swf::PathCommand& c : shape)
            c.X += float(c.Y * 0.02);
    const swf::RowSteps steps = StepsOf(shape);
    QPainterPath path = ToQt(shape);
    if (kind == 3)
        path = QTransform(-1, 0, 0, 1, 2000, 0).map(path);
    path.setFillRule(Qt::OddEvenFill);
    QImage image = View();
    Measure(state, steps.Aliased, kNsPerUnit / swf::kAliasedStepsPerEdge,
        [&] { Fill(image, path, QColor(0, 0, 200), false); });
    state.counters["steps"] = steps.Aliased;
}
BENCHMARK(BM_AliasedStep)
    ->Args({ 0, 3000 })
    ->Args({ 0, 30000 })
    ->Args({ 1, 250 })
    ->Args({ 3, 250 })
    ->Args({ 1, 2000 })
    ->Args({ 2, 250 })
    ->Args({ 4, 250 })
    ->Args({ 5, 250 })
    ->ArgNames({ "shape", "count" })
    ->Unit(benchmark::kMillisecond);

// The median CPU nanoseconds of calls to work.
double TimeOf(benchmark::State& state, const std::function<void()>& work, int rounds = 5)
{
    std::vector<double> ns;
    for (int i = 0; i < rounds; ++i) {
        const double t0 = CpuNs();
        work();
        ns.push_back(CpuNs() - t0);
    }
    (void)state;
    return Median(ns);
}

// Least squares: the weights of the units each case does (units[i][k] of kind k) that best make up its time.
std::vector<double> Fit(const std::vector<std::vector<double>>& units, const std::vector<double>& ns)
{
    const size_t k = units.front().size();
    std::vector<std::vector<double>> a(k, std::vector<double>(k + 1));
    for (size_t i = 0; i < units.size(); ++i)
        for (size_t r = 0; r < k; ++r) {
            // Each case weighs alike relative to its own time.
            const double w = 1 / (ns[i] * ns[i]);
            for (size_t c = 0; c < k; ++c)
                a[r][c] += w * units[i][r] * units[i][c];
            a[r][k] += w * units[i][r] * ns[i];
        }
    for (size_t p = 0; p < k; ++p)
        for (size_t r = 0; r < k; ++r)
            if (r != p) {
                const double f = a[r][p] / a[p][p];
                for (size_t c = p; c <= k; ++c)
                    a[r][c] -= f * a[p][c];
            }
    std::vector<double> x(k);
    for (size_t p = 0; p < k; ++p)
        x[p] = a[p][k] / a[p][p];
    return x;
}

// Band steps from thin strips leaning across the view, side by side, antialiased: a strip's rows grow with its height,
// its band steps with the square of it and with the strips beside it; a fit of their times against the band steps
// (and a cost per fill) gives the step's. (Upright edges are walked by a quicker road, and pay no band steps.)
void BM_BandStep(benchmark::State& state)
{
    struct Case {
        int Strips, Height;
    };
    const Case cases[] = { { 4, 500 }, { 4, 2000 }, { 16, 250 }, { 16, 500 }, { 16, 1000 }, { 16, 2000 }, { 64, 250 },
        { 64, 500 }, { 64, 1000 } };
    std::vector<std::vector<double>> units;
    std::vector<QPainterPath> paths;
    for (const Case& c : cases) {
        swf::Path strips;
        auto to = [&](swf::PathCommand::Verb verb, double x, double y) { AddPoint(strips, verb, x, y); };
        for (int i = 0; i < c.Strips; ++i) {
            const double x = 20 + i * 2000.0 / c.Strips;
            to(swf::PathCommand::Move, x, 20);
            to(swf::PathCommand::Line, x + 10, 20 + c.Height);
            to(swf::PathCommand::Line, x + 14, 20 + c.Height);
            to(swf::PathCommand::Line, x + 4, 20);
        }
        const swf::RowSteps steps = StepsOf(strips);
        units.push_back({ 1, steps.Bands });
        paths.push_back(ToQt(strips));
    }
    std::vector<double> ns(paths.size());
    QImage image = View();
    for (auto _ : state)
        for (size_t i = 0; i < paths.size(); ++i)
            ns[i] += TimeOf(
                state, [&] { Fill(image, paths[i], QColor(0, 0, 200), true); }, 3);
    for (double& t : ns)
        t /= double(state.iterations());
    const std::vector<double> x = Fit(units, ns);
    state.counters["ns"] = x[1];
    state.counters["charged_ns"] = kNsPerUnit / swf::kBandStepsPerEdge;
    state.counters["ratio"] = x[1] / (kNsPerUnit / swf::kBandStepsPerEdge);
    // The whole time of the dearest strips, step by step.
    state.counters["ns_64x1000"] = ns.back() / units.back()[1];
}
BENCHMARK(BM_BandStep)->Unit(benchmark::kMillisecond);

// Lines across the view side by side, none crossing another, each a little slanted, of this length and width.
QPainterPath Lines(double length, double width, double& total)
{
    const double gap = std::max(8.0, 2 * width), slant = 60;
    QPainterPath path;
    total = 0;
    for (double x = 16; x + length < 2040; x += length + 16)
        for (double y = 16 + width; y + slant + width < 2040; y += gap) {
            path.moveTo(x, y);
            path.lineTo(x + length, y + slant * length / 2016);
            total += std::hypot(length, slant * length / 2016);
        }
    return path;
}

// Thin lines, a pixel wide, drawn by Qt pixel by pixel along their length: antialiased (1) or not (0).
void BM_LinePixel(benchmark::State& state)
{
    const bool antialias = state.range(0) != 0;
    double length = 0;
    const QPainterPath path = Lines(2016, 1, length);
    QImage image = View();
    QPen pen(QColor(0, 120, 0, 200), 1, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    pen.setCosmetic(true);
    Measure(state, length, kNsPerUnit / swf::kLinePixelsPerEdge, [&] {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, antialias);
        p.strokePath(path, pen);
    });
}
BENCHMARK(BM_LinePixel)->Arg(1)->Arg(0)->ArgNames({ "antialias" })->Unit(benchmark::kMillisecond);

// Wide lines as a movie's are drawn, each a path of its own: antialiased, round caps and joins, opaque or translucent.
// Qt fills each one's outline, which costs by the call, by the line's length (the outline's two sides) and by its
// area; a fit of the times of lines of several widths and lengths tells the three apart. The lines lean at 45 degrees
// and are short enough that their band steps are few.
void BM_StrokePixel(benchmark::State& state)
{
    struct Case {
        double Length, Width;
    };
    const Case cases[] = { { 256, 2 }, { 256, 8 }, { 256, 24 }, { 256, 64 }, { 128, 2 }, { 128, 8 }, { 128, 24 },
        { 128, 64 }, { 32, 2 }, { 32, 8 }, { 32, 24 }, { 32, 64 } };
    std::vector<std::vector<double>> units;
    std::vector<std::vector<QPainterPath>> lines;
    for (const Case& c : cases) {
        const double side = c.Length / std::sqrt(2.0), cell = side + c.Width + 8;
        lines.emplace_back();
        for (double y = c.Width; y + cell < 2048; y += cell)
            for (double x = c.Width; x + cell < 2048; x += cell) {
                QPainterPath path;
                path.moveTo(x, y);
                path.lineTo(x + side, y + side);
                lines.back().push_back(path);
            }
        const double n = double(lines.back().size());
        units.push_back({ n, n * c.Length, n * c.Length * c.Width });
    }
    std::vector<double> ns(lines.size());
    QImage image = View();
    for (auto _ : state)
        for (size_t i = 0; i < lines.size(); ++i) {
            const QPen pen(QColor(0, 120, 0, state.range(0) ? 200 : 255), cases[i].Width, Qt::SolidLine, Qt::RoundCap,
                Qt::RoundJoin);
            ns[i] += TimeOf(state, [&] {
                QPainter p(&image);
                p.setRenderHint(QPainter::Antialiasing, true);
                for (const QPainterPath& path : lines[i])
                    p.strokePath(path, pen);
            });
        }
    for (double& t : ns)
        t /= double(state.iterations());
    const std::vector<double> x = Fit(units, ns);
    const double factor = state.range(0) ? swf::kTranslucentStrokeFactor : 1;
    state.counters["ns"] = x[2];
    state.counters["charged_ns"] = factor * kNsPerUnit / swf::kStrokePixelsPerEdge;
    state.counters["ratio"] = x[2] / (factor * kNsPerUnit / swf::kStrokePixelsPerEdge);
    // The length's part, held by the antialiased edges' budget rather than charged as work.
    state.counters["length_ns"] = x[1];
    state.counters["call_ns"] = x[0];
}
BENCHMARK(BM_StrokePixel)->Arg(1)->Arg(0)->ArgNames({ "translucent" })->Unit(benchmark::kMillisecond);

// A layer over the view: made (its memory cleared) and composed onto the view in a blend mode, or through a mask's
// coverage; the budget charges two passes over its pixels.
void BM_LayerPixel(benchmark::State& state)
{
    const int kind = int(state.range(0)); // 0 normal, 1 multiply, 2 masked
    QImage target = View();
    QImage content(2048, 2048, QImage::Format_ARGB32_Premultiplied);
    content.fill(qRgba(0, 60, 120, 160));
    QImage coverage(2048, 2048, QImage::Format_Alpha8);
    coverage.fill(200);
    const QRect all(0, 0, 2048, 2048);
    Measure(state, 2.0 * all.width() * all.height(), kNsPerUnit / swf::kPixelsPerEdge, [&] {
        swf::LayerBudget budget(int64_t(all.width()) * all.height());
        swf::Layer layer(budget, all);
        // What the layer's content draws is charged apart: the content is copied in, as a fill of it would.
        std::copy_n(content.constBits(), content.sizeInBytes(), layer.Image.bits());
        if (kind == 2)
            swf::DrawMasked(target, QPoint(), layer.Image, coverage, QPoint(), all);
        else
            swf::BlendOnto(target, QPoint(), layer.Image, QPoint(), all, kind == 1 ? swf::kBlendMultiply : 0);
    });
}
BENCHMARK(BM_LayerPixel)->Arg(0)->Arg(1)->Arg(2)->ArgNames({ "normal_multiply_masked" })->Unit(benchmark::kMillisecond);

QImage Checks(int size)
{
    QImage bitmap(size, size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            bitmap.setPixel(x, y, (x / 4 + y / 4) % 2 ? qRgb(250, 20, 20) : qRgb(20, 20, 250));
    return bitmap;
}

// A bitmap fill over the view, on top of covering its pixels: repeated by Qt's texture brush, or clipped (sampled
// into device pixels, the dearer of its two ways).
void BM_BitmapFillPixel(benchmark::State& state)
{
    const bool repeat = state.range(0) != 0;
    const QImage bitmap = Checks(64);
    const QTransform bitmapToDevice = QTransform::fromScale(3.3, 3.3) * QTransform().rotate(10);
    QPainterPath path;
    path.addEllipse(QPointF(1024, 1024), 1020, 1020);
    const QRect area(0, 0, 2048, 2048);
    QImage image = View();
    // A repeated fill pays its pixels once more, a sampled one kSampledBitmapPixels times more.
    const double charged = (1 + (repeat ? 1 : swf::kSampledBitmapPixels)) * kNsPerUnit / swf::kPixelsPerEdge;
    Measure(state, M_PI * 1020 * 1020, charged, [&] {
        QBrush brush;
        if (repeat) {
            brush = QBrush(bitmap);
            brush.setTransform(bitmapToDevice);
        } else {
            brush = QBrush(swf::ClampedBitmapPixels(bitmap, bitmapToDevice, area, true));
        }
        Fill(image, path, brush);
    });
}
BENCHMARK(BM_BitmapFillPixel)->Arg(1)->Arg(0)->ArgNames({ "repeat" })->Unit(benchmark::kMillisecond);

// A radial gradient whose table QGradient cannot draw (records out of order), worked out over the view and filled.
void BM_GradientPixel(benchmark::State& state)
{
    swf::FillStyle fill;
    fill.Kind = swf::FillKind::Radial;
    fill.Grad.Records = { { 0, { 255, 255, 255, 255 } }, { 200, { 0, 0, 0, 255 } }, { 100, { 255, 0, 0, 255 } } };
    fill.Grad.Transform = swf::Matrix { 0.08, 0, 0, 0.08, 1024, 1024 };
    QPainterPath path;
    path.addEllipse(QPointF(1024, 1024), 1020, 1020);
    const QRect area(0, 0, 2048, 2048);
    QImage image = View();
    Measure(state, M_PI * 1020 * 1020, 2 * kNsPerUnit / swf::kPixelsPerEdge, [&] {
        QBrush brush(swf::GradientPixels(fill, swf::ColorTransform {}, QTransform(), area));
        Fill(image, path, brush);
    });
}
BENCHMARK(BM_GradientPixel)->Unit(benchmark::kMillisecond);

// Weighing a path of random edges: its length and the row steps it makes, edge by edge, its segments listed anew
// (a morph's paths, built for one frame) or kept from an earlier frame (a shape's).
void BM_WeighEdge(benchmark::State& state)
{
    const bool kept = state.range(0) != 0;
    std::mt19937 random(3);
    std::uniform_real_distribution<double> at(0, 2048);
    swf::Path path;
    for (int i = 0; i < 200000; ++i) {
        const double x = at(random), y = at(random);
        AddPoint(path, i == 0 ? swf::PathCommand::Move : swf::PathCommand::Line, x, y);
    }
    const swf::Rect bounds = swf::PathBounds(path);
    const swf::PathSegments segments = swf::SegmentsOf(path);
    double sink = 0;
    const double charged = kNsPerUnit / swf::kEdgesWeighedPerEdge + (kept ? 0 : kNsPerUnit / swf::kEdgesListedPerEdge);
    Measure(state, double(path.size()), charged, [&] {
        sink += swf::PathLength(path);
        const swf::ViewRect view { 0, 0, 2048, 2048 };
        const swf::RowSteps steps = kept ? swf::CountRowSteps(segments, bounds, swf::Matrix {}, view)
                                         : swf::CountRowSteps(swf::SegmentsOf(path), bounds, swf::Matrix {}, view);
        sink += steps.Aliased;
    });
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_WeighEdge)->Arg(1)->Arg(0)->ArgNames({ "kept" })->Unit(benchmark::kMillisecond);

} // namespace
