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
#include <vector>

namespace {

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

// Small shapes of many edges, each its own fill as a movie's shapes and glyphs are: edges rather than pixels or row
// steps make the cost.
std::vector<QPainterPath> SmallShapes(int count, int corners, double& edges)
{
    std::vector<QPainterPath> shapes;
    for (int i = 0; i < count; ++i) {
        const double cx = 12 + 24 * (i % 80), cy = 12 + 24 * (i / 80 % 80);
        QPainterPath path;
        for (int k = 0; k < corners; ++k) {
            const double a = 2 * M_PI * k / corners, r = k % 2 ? 6 : 10;
            const QPointF p(cx + r * std::cos(a), cy + r * std::sin(a));
            k == 0 ? path.moveTo(p) : path.lineTo(p);
        }
        path.closeSubpath();
        shapes.push_back(path);
    }
    edges = double(count) * corners;
    return shapes;
}

void BM_Edge(benchmark::State& state)
{
    double edges = 0;
    const std::vector<QPainterPath> shapes = SmallShapes(6400, 64, edges);
    QImage image = View();
    Measure(state, edges, kNsPerUnit, [&] {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        for (const QPainterPath& path : shapes)
            p.fillPath(path, QColor(200, 0, 0, 128));
    });
}
BENCHMARK(BM_Edge)->Unit(benchmark::kMillisecond);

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
    auto to = [&](swf::PathCommand::Verb verb, double x, double y) {
        swf::PathCommand c;
        c.Kind = verb;
        c.X = float(x);
        c.Y = float(y);
        path.push_back(c);
    };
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

swf::RowSteps StepsOf(const swf::Path& path)
{
    return swf::CountRowSteps(
        swf::SegmentsOf(path), swf::PathBounds(path), swf::Matrix {}, swf::ViewRect { 0, 0, 2048, 2048 });
}

// Row steps from combs in strips a few pixels tall (the band steps of such short edges are few), antialiased.
void BM_RowStep(benchmark::State& state)
{
    const int teeth = int(state.range(0)), height = int(state.range(1));
    const swf::Path combs = Combs(teeth, 2000 / height, height, 2000.0 / teeth);
    const swf::RowSteps steps = StepsOf(combs);
    QPainterPath path = ToQt(combs);
    path.setFillRule(Qt::OddEvenFill);
    QImage image = View();
    Measure(state, steps.Antialiased, kNsPerUnit / swf::kRowStepsPerEdge,
        [&] { Fill(image, path, QColor(0, 0, 200), true); });
    state.counters["steps"] = steps.Antialiased;
}
BENCHMARK(BM_RowStep)
    ->ArgsProduct({ { 250, 50, 10 }, { 4, 32 } })
    ->ArgNames({ "teeth", "rows" })
    ->Unit(benchmark::kMillisecond);

// A star of many edges winding round the middle of the view several times, at random distances from it.
swf::Path Star(int points, double radius)
{
    std::mt19937 random(27);
    std::uniform_real_distribution<double> distance(0.1 * radius, radius);
    swf::Path path;
    for (int i = 0; i < points; ++i) {
        const double a = i * 7 * 2 * M_PI / points, r = distance(random);
        swf::PathCommand c;
        c.Kind = i == 0 ? swf::PathCommand::Move : swf::PathCommand::Line;
        c.X = float(1024 + r * std::cos(a));
        c.Y = float(1024 + r * std::sin(a));
        path.push_back(c);
    }
    return path;
}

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

// Band steps from one comb as tall as the view, antialiased: the measure also holds its row steps, a small part.
void BM_BandStep(benchmark::State& state)
{
    const swf::Path comb = Combs(250, 1, 2000, 8);
    const swf::RowSteps steps = StepsOf(comb);
    QPainterPath path = ToQt(comb);
    path.setFillRule(Qt::OddEvenFill);
    QImage image = View();
    Measure(
        state, steps.Bands, kNsPerUnit / swf::kBandStepsPerEdge, [&] { Fill(image, path, QColor(0, 0, 200), true); });
    state.counters["steps"] = steps.Bands;
    state.counters["row_steps_ns"] = steps.Antialiased * kNsPerUnit / swf::kRowStepsPerEdge / steps.Bands;
}
BENCHMARK(BM_BandStep)->Unit(benchmark::kMillisecond);

// Lines across the view side by side, none crossing another, a pixel wide (thin) or 24 (wide).
void BM_LinePixel(benchmark::State& state)
{
    const double width = double(state.range(0));
    const double gap = width > 1 ? 32 : 8;
    QPainterPath path;
    double length = 0;
    for (double y = 16; y + 80 < 2032; y += gap) {
        path.moveTo(16, y);
        path.lineTo(2032, y + 60);
        length += std::hypot(2016.0, 60.0);
    }
    QImage image = View();
    QPen pen(QColor(0, 120, 0, 200), width > 1 ? width : 1, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    pen.setCosmetic(width <= 1);
    const double units = width > 1 ? length * width : length;
    const double charged = kNsPerUnit / (width > 1 ? swf::kStrokePixelsPerEdge : swf::kLinePixelsPerEdge);
    Measure(state, units, charged, [&] {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.strokePath(path, pen);
    });
}
BENCHMARK(BM_LinePixel)->Arg(1)->Arg(24)->ArgNames({ "width" })->Unit(benchmark::kMillisecond);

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
        swf::PathCommand c;
        c.Kind = i == 0 ? swf::PathCommand::Move : swf::PathCommand::Line;
        c.X = float(at(random));
        c.Y = float(at(random));
        path.push_back(c);
    }
    const swf::Rect bounds = swf::PathBounds(path);
    const swf::PathSegments segments = swf::SegmentsOf(path);
    double sink = 0;
    Measure(state, double(path.size()), kNsPerUnit / swf::kEdgesWeighedPerEdge, [&] {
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
