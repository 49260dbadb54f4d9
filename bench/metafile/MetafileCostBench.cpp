// What each kind of work the metafile budget counts costs the painter: every benchmark draws as the player draws (a
// 32-bit target, no antialiasing) and reports the nanoseconds of CPU per unit of that work ("ns_per_unit") beside the
// constant the budget charges for one ("constant"). A unit of the budget is meant to be about a nanosecond. Times are
// the whole process's, as Qt's raster engine fills large areas on worker threads.
//
//   build-rel/bench/bench_metafile_costs --benchmark_counters_tabular=true

#include "MetafileBudget.h"
#include "MetafileOutline.h"
#include "MetafilePlayer.h"

#include "Metafile.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRegion>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace metafile;

namespace {

constexpr int kSide = 2000;

// The 32-bit copy the player draws on, or (deep) a 24-bit target too large for one, drawn in place.
QImage& Target(bool deep = false)
{
    static QImage image[2];
    if (image[deep].isNull()) {
        EnsureGuiApplication();
        image[deep] = QImage(kSide, kSide, deep ? QImage::Format_BGR888 : QImage::Format_RGB32);
        image[deep].fill(Qt::white);
    }
    return image[deep];
}

// Runs draw(painter) each iteration and reports its CPU time per unit of work, units being what one draw counts.
template <class TDraw>
void Measure(benchmark::State& state, double units, double constant, TDraw draw, bool inPlace = false)
{
    QPainter painter(&Target(inPlace));
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (auto _ : state)
        draw(painter);
    painter.end();
    state.counters["ns_per_unit"]
        = benchmark::Counter(units * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["constant"] = constant;
}

void BM_FillCall(benchmark::State& state)
{
    QPainterPath dot;
    dot.addRect(10, 10, 1, 1);
    Measure(state, 1, kWorkPerDraw, [&](QPainter& p) { p.fillPath(dot, Qt::red); });
}
BENCHMARK(BM_FillCall)->MeasureProcessCPUTime();

void BM_CoveredPixel(benchmark::State& state)
{
    QPainterPath square;
    square.addRect(0, 0, kSide, kSide);
    Measure(state, double(kSide) * kSide, kWorkPerPixel, [&](QPainter& p) { p.fillPath(square, Qt::blue); });
}
BENCHMARK(BM_CoveredPixel)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_CoveredPixelInPlace(benchmark::State& state)
{
    QPainterPath square;
    square.addRect(0, 0, kSide, kSide);
    Measure(
        state, double(kSide) * kSide, kWorkPerPixel * kInPlaceFactor,
        [&](QPainter& p) { p.fillPath(square, Qt::blue); }, true);
}
BENCHMARK(BM_CoveredPixelInPlace)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_PatternPixel(benchmark::State& state)
{
    QPainterPath square;
    square.addRect(0, 0, kSide, kSide);
    const QBrush hatch(Qt::red, Qt::DiagCrossPattern);
    Measure(state, double(kSide) * kSide, kWorkPerPatternPixel, [&](QPainter& p) { p.fillPath(square, hatch); });
}
BENCHMARK(BM_PatternPixel)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// A comb of teeth a pixel wide from top to bottom, placed in order: each row's walk meets every tooth before it.
void BM_CrossingStep(benchmark::State& state)
{
    const int teeth = int(state.range(0)), rows = 500;
    QPainterPath comb;
    comb.moveTo(0, 0);
    for (int i = 0; i < teeth; ++i) {
        const double x = double(i) * kSide / teeth;
        comb.lineTo(x, rows);
        comb.lineTo(x + 0.25, rows);
        comb.lineTo(x + 0.25, 0);
        comb.lineTo(x + 0.5, 0);
    }
    const QRect clip(0, 0, kSide, kSide);
    const double steps = (FillWork(comb, clip, 0) - kWorkPerDraw) / kWorkPerCrossingStep;
    Measure(state, steps, kWorkPerCrossingStep, [&](QPainter& p) { p.fillPath(comb, Qt::green); });
}
BENCHMARK(BM_CrossingStep)->MeasureProcessCPUTime()->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_LinePixel(benchmark::State& state)
{
    QPainterPath lines;
    for (int i = 0; i < 100; ++i) {
        lines.moveTo(0, i * 20);
        lines.lineTo(kSide - 1, kSide - 1 - i * 20);
    }
    QPen pen(Qt::black);
    pen.setWidthF(0);
    Measure(state, 100 * std::hypot(kSide, kSide), kWorkPerLinePixel, [&](QPainter& p) { p.strokePath(lines, pen); });
}
BENCHMARK(BM_LinePixel)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// Dots of a pen 3 pixels wide along a line mostly outside the target: Qt's stroker makes every one (up to its limit
// of repetitions, past which it draws the line solid).
void BM_Dash(benchmark::State& state)
{
    QPainterPath line;
    line.moveTo(-40000, 500);
    line.lineTo(40000, 520);
    QPen pen(Qt::black);
    pen.setWidthF(3);
    pen.setStyle(Qt::DotLine);
    Measure(state, 80000.0 / 9, kWorkPerDash, [&](QPainter& p) { p.strokePath(line, pen); });
}
BENCHMARK(BM_Dash)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// A one-pixel dotted pen along a line mostly outside the target, per pixel of its whole length.
void BM_DashStep(benchmark::State& state)
{
    QPainterPath line;
    line.moveTo(-100000, 500);
    line.lineTo(100000, 520);
    QPen pen(Qt::black);
    pen.setWidthF(0);
    pen.setStyle(Qt::DotLine);
    Measure(state, 200000, kWorkPerDashStep, [&](QPainter& p) {
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.strokePath(line, pen);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    });
}
BENCHMARK(BM_DashStep)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// Segments of a wide outline with round joins, per segment and pixel of the pen's width: short segments down twenty
// staircases, few to a row, so that their sides and joins cost more than the pixels they cover and the rows they cross.
void BM_StrokeSegment(benchmark::State& state)
{
    const double width = double(state.range(0));
    QPainterPath stairs;
    int segments = 0;
    for (int s = 0; s < 20; ++s) {
        stairs.moveTo(50 + s * 95, 10);
        for (int i = 1; i <= 1200; ++i, ++segments)
            stairs.lineTo(50 + s * 95 + (i % 2) * 4, 10 + i * 1.5);
    }
    QPen pen(Qt::black);
    pen.setWidthF(width);
    pen.setJoinStyle(Qt::RoundJoin);
    Measure(state, segments * width, kWorkPerStrokeSegment, [&](QPainter& p) { p.strokePath(stairs, pen); });
    // what the outline's fill estimate counts besides, in units
    state.counters["fill_units"] = OutlineWork(stairs, QRect(0, 0, kSide, kSide), width, 0);
}
BENCHMARK(BM_StrokeSegment)->MeasureProcessCPUTime()->Arg(3)->Arg(12)->Unit(benchmark::kMillisecond);

// A picture of 2 x 2 pixels stretched over the target, per target pixel, by the way it is drawn: a large stretch
// costs Qt more per pixel than a small one.
constexpr int kPicture = 2;
void Blit(
    benchmark::State& state, QPainter::CompositionMode mode, double opacity, bool alpha, bool smooth, double constant)
{
    QImage picture(kPicture, kPicture, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < kPicture; ++y)
        for (int x = 0; x < kPicture; ++x)
            picture.setPixel(x, y, qRgba(x * 4, y * 4, 128, alpha && (x + y) % 3 == 0 ? 0 : 255));
    const bool inPlace = state.range(0) == 24;
    Measure(
        state, double(kSide) * kSide, inPlace ? constant * kInPlaceFactor : constant,
        [&](QPainter& p) {
            p.setCompositionMode(mode);
            p.setOpacity(opacity);
            p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
            p.setTransform(QTransform::fromScale(double(kSide) / kPicture, double(kSide) / kPicture));
            p.drawImage(QRectF(0, 0, kPicture, kPicture), picture, QRectF(0, 0, kPicture, kPicture));
            p.resetTransform();
            p.setOpacity(1);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        },
        inPlace);
}
void BM_BlitCopy(benchmark::State& state)
{
    Blit(state, QPainter::CompositionMode_SourceOver, 1, false, false, kWorkPerPicturePixel);
}
void BM_BlitRasterOp(benchmark::State& state)
{
    Blit(state, QPainter::RasterOp_SourceXorDestination, 1, false, false, kWorkPerRopPixel);
}
void BM_BlitNotSource(benchmark::State& state)
{
    Blit(state, QPainter::RasterOp_NotSource, 1, false, false, kWorkPerRopPixel);
}
void BM_BlitConstantAlpha(benchmark::State& state)
{
    Blit(state, QPainter::CompositionMode_SourceOver, 0.5, false, false, kWorkPerBlendPixel);
}
void BM_BlitTransparent(benchmark::State& state)
{
    Blit(state, QPainter::CompositionMode_SourceOver, 1, true, false, kWorkPerBlendPixel);
}
void BM_BlitSmooth(benchmark::State& state)
{
    Blit(state, QPainter::CompositionMode_SourceOver, 1, false, true, kWorkPerBlendPixel);
}
BENCHMARK(BM_BlitCopy)->MeasureProcessCPUTime()->Arg(32)->Arg(24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlitRasterOp)->MeasureProcessCPUTime()->Arg(32)->Arg(24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlitNotSource)->MeasureProcessCPUTime()->Arg(32)->Arg(24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlitConstantAlpha)->MeasureProcessCPUTime()->Arg(32)->Arg(24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlitTransparent)->MeasureProcessCPUTime()->Arg(32)->Arg(24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlitSmooth)->MeasureProcessCPUTime()->Arg(32)->Arg(24)->Unit(benchmark::kMillisecond);

// A 24-bit picture of a million pixels out of its record.
void BM_DibPixel(benchmark::State& state)
{
    const int side = 1000;
    std::vector<uint8_t> info(40, 0), bits(size_t(side) * side * 3, 0x5A);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            info[at + i] = uint8_t(v >> (8 * i));
    };
    put32(0, 40), put32(4, side), put32(8, side);
    info[12] = 1, info[14] = 24;
    for (auto _ : state) {
        QImage image = DecodeDib(TRecordView(info.data(), info.size()), TRecordView(bits.data(), bits.size()));
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["ns_per_unit"] = benchmark::Counter(
        double(side) * side * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["constant"] = kWorkPerDibPixel;
}
BENCHMARK(BM_DibPixel)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// Uniting rectangles one by one into a region of crossing stripes: each union walks what the region holds.
void BM_RegionRect(benchmark::State& state)
{
    const int stripes = 400;
    double walked = 0;
    for (auto _ : state) {
        QRegion region;
        walked = 0;
        for (int i = 0; i < stripes; ++i) {
            walked += region.rectCount() + 1;
            region += QRect(2 * i, 0, 1, 2 * stripes);
            walked += region.rectCount() + 1;
            region += QRect(0, 2 * i, 2 * stripes, 1);
        }
        benchmark::DoNotOptimize(region.rectCount());
    }
    state.counters["ns_per_unit"] = benchmark::Counter(
        walked * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["constant"] = kWorkPerRegionRect;
}
BENCHMARK(BM_RegionRect)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// A clip of a checkerboard's rectangles combined with another region and given to the painter.
void BM_ClipRect(benchmark::State& state)
{
    QRegion vertical, horizontal;
    for (int i = 0; i < 300; ++i) {
        vertical += QRect(2 * i, 0, 1, 600);
        horizontal += QRect(0, 2 * i, 600, 1);
    }
    const QRegion board = vertical.xored(horizontal);
    const double rects = double(board.rectCount()) + vertical.rectCount();
    Measure(state, 2 * rects, kWorkPerClipRect, [&](QPainter& p) {
        const QRegion clip = board.subtracted(vertical);
        p.setClipRegion(clip);
        p.setClipping(false);
    });
}
BENCHMARK(BM_ClipRect)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// Glyphs of a line of text at a label's size, and glyphs too large for Qt's glyph cache.
void Glyphs(benchmark::State& state, int pixels, double constant)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    const QString text = QStringLiteral("The quick brown fox jumps over the lazy dog 0123456789");
    Measure(state, double(text.size()), constant, [&](QPainter& p) {
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QPointF(10, 10 + pixels), text);
    });
}
void BM_Glyph(benchmark::State& state)
{
    Glyphs(state, 14, kWorkPerGlyph);
}
void BM_LargeGlyph(benchmark::State& state)
{
    Glyphs(state, 200, kWorkPerLargeGlyph);
}
BENCHMARK(BM_Glyph)->MeasureProcessCPUTime();
BENCHMARK(BM_LargeGlyph)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The player's own walk over a curve swinging far out of a small view, in pieces: per curve.
void BM_OutlineWalk(benchmark::State& state)
{
    QPainterPath curves;
    curves.moveTo(300, 200);
    for (int i = 0; i < 1000; ++i)
        curves.cubicTo(-32000, 32000 - i, 32000, -32000 + i, 300, 200);
    QPen pen(Qt::black);
    pen.setWidthF(3);
    for (auto _ : state) {
        double n = 0;
        ForEachOutlinePiece(
            curves, {}, pen, QRectF(0, 0, 600, 400),
            [&](const QPainterPath& piece, double) {
                n += piece.elementCount();
                return true;
            },
            [] { return true; });
        benchmark::DoNotOptimize(n);
    }
    state.counters["ns_per_unit"]
        = benchmark::Counter(1000e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["constant"] = 0;
}
BENCHMARK(BM_OutlineWalk)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

} // namespace
