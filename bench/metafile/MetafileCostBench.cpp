// What each kind of work the metafile budget counts costs the painter: every benchmark draws as the player draws (a
// 32-bit target, no antialiasing) and reports the nanoseconds of CPU per unit of that work ("ns_per_unit") beside the
// constant the budget charges for one ("constant"). A unit of the budget is meant to be about a nanosecond. Times are
// the whole process's, as Qt's raster engine fills large areas on worker threads. The BM_Play cases play small
// metafiles, the hostile files' shapes at several sizes among them, and report time per unit charged instead.
//
//   build-rel/bench/bench_metafile_costs --benchmark_counters_tabular=true

#include "HostileMetafiles.h"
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
using namespace mftest;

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

// A picture of n x n pixels (the second argument) stretched over the target, per target pixel, by the way it is
// drawn, on the 32-bit copy or in place (the first argument, 32 or 24). Qt draws a picture stretched more than
// kMaxFastStretch times (2 x 2 over the target) far more slowly per pixel than one stretched less.
void Blit(
    benchmark::State& state, QPainter::CompositionMode mode, double opacity, bool alpha, bool smooth, double constant)
{
    const int n = int(state.range(1));
    QImage picture(n, n, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            picture.setPixel(x, y, qRgba(x * 4, y * 4, 128, alpha && (x + y) % 3 == 0 ? 0 : 255));
    const bool inPlace = state.range(0) == 24;
    const bool stretched = double(kSide) / n > kMaxFastStretch;
    if (stretched)
        constant = kWorkPerStretchedPixel;
    Measure(
        state, double(kSide) * kSide, inPlace && !stretched ? constant * kInPlacePictureFactor : constant,
        [&](QPainter& p) {
            p.setCompositionMode(mode);
            p.setOpacity(opacity);
            p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
            p.setTransform(QTransform::fromScale(double(kSide) / n, double(kSide) / n));
            p.drawImage(QRectF(0, 0, n, n), picture, QRectF(0, 0, n, n));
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
BENCHMARK(BM_BlitCopy)
    ->MeasureProcessCPUTime()
    ->ArgsProduct({ { 32, 24 }, { 2, 64, 1000 } })
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlitRasterOp)
    ->MeasureProcessCPUTime()
    ->ArgsProduct({ { 32, 24 }, { 2, 64, 1000 } })
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlitNotSource)
    ->MeasureProcessCPUTime()
    ->ArgsProduct({ { 32, 24 }, { 2, 64, 1000 } })
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlitConstantAlpha)
    ->MeasureProcessCPUTime()
    ->ArgsProduct({ { 32, 24 }, { 2, 64, 1000 } })
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlitTransparent)
    ->MeasureProcessCPUTime()
    ->ArgsProduct({ { 32, 24 }, { 2, 64, 1000 } })
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlitSmooth)
    ->MeasureProcessCPUTime()
    ->ArgsProduct({ { 32, 24 }, { 2, 64, 1000 } })
    ->Unit(benchmark::kMillisecond);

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

// Uniting rectangles one by one into a region of crossing stripes: each union reads what the region holds and
// writes it again.
void BM_RegionRect(benchmark::State& state)
{
    const int stripes = 400;
    double walked = 0;
    for (auto _ : state) {
        QRegion region;
        walked = 0;
        for (int i = 0; i < stripes; ++i) {
            walked += 2.0 * (region.rectCount() + 1);
            region += QRect(2 * i, 0, 1, 2 * stripes);
            walked += 2.0 * (region.rectCount() + 1);
            region += QRect(0, 2 * i, 2 * stripes, 1);
        }
        benchmark::DoNotOptimize(region.rectCount());
    }
    state.counters["ns_per_unit"] = benchmark::Counter(
        walked * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["constant"] = kWorkPerRegionRect;
}
BENCHMARK(BM_RegionRect)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// A pixel taken out of a checkerboard of side pixels (side * side / 2 rectangles), per rectangle read and written:
// past kLargeRegionRects the result takes fresh memory as it grows.
void BM_RegionDifference(benchmark::State& state)
{
    const int side = int(state.range(0));
    std::vector<QRect> columns, rows;
    for (int i = 0; i < side / 2; ++i) {
        columns.push_back(QRect(2 * i, 0, 1, side));
        rows.push_back(QRect(0, 2 * i, side, 1));
    }
    QRegion vertical, horizontal;
    vertical.setRects(columns.data(), int(columns.size()));
    horizontal.setRects(rows.data(), int(rows.size()));
    const QRegion board = vertical.xored(horizontal);
    const QRegion pixel(5, 0, 1, 1);
    for (auto _ : state) {
        const QRegion r = board.subtracted(pixel);
        benchmark::DoNotOptimize(r.rectCount());
    }
    const double rects = double(board.rectCount()) + 1 + CombinedRects(board, pixel);
    state.counters["ns_per_unit"]
        = benchmark::Counter(rects * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["constant"] = RegionWork(1, board.rectCount());
}
BENCHMARK(BM_RegionDifference)
    ->MeasureProcessCPUTime()
    ->Arg(100)
    ->Arg(200)
    ->Arg(600)
    ->Arg(1000)
    ->Arg(1200)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond);

// A clip of a checkerboard's rectangles combined with another region and given to the painter, per rectangle read
// and written.
void BM_ClipRect(benchmark::State& state)
{
    QRegion vertical, horizontal;
    for (int i = 0; i < 300; ++i) {
        vertical += QRect(2 * i, 0, 1, 600);
        horizontal += QRect(0, 2 * i, 600, 1);
    }
    const QRegion board = vertical.xored(horizontal);
    const double out = board.subtracted(vertical).rectCount();
    const double rects = double(board.rectCount()) + vertical.rectCount() + out + 2 * out;
    Measure(state, rects, kWorkPerRegionRect, [&](QPainter& p) {
        const QRegion clip = board.subtracted(vertical);
        p.setClipRegion(clip.intersected(QRect(0, 0, kSide, kSide)));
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

// ---- whole records played, per unit charged ----
//
// Each of these plays a small metafile through the player on a fresh target and reports the CPU time of the play
// per unit the budget charged for it ("ns_per_unit", 1 when the charges are right), and the units charged; the
// constant printed is the one the case is about, so its measured cost is ns_per_unit times it.

void Play(
    benchmark::State& state, const std::vector<uint8_t>& bytes, int width, int height, bool inPlace, double constant)
{
    EnsureGuiApplication();
    double used = 0, refused = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QImage target(width, height, inPlace ? QImage::Format_BGR888 : QImage::Format_RGB32);
        target.fill(Qt::white);
        state.ResumeTiming();
        QPainter painter(&target);
        TMetafilePlayer player(painter, target.rect());
        player.PlayEmf(bytes.data(), bytes.size(), QTransform());
        used = player.Budget().Used();
        refused = double(player.Budget().Refused());
    }
    state.counters["ns_per_unit"]
        = benchmark::Counter(used * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["units"] = used;
    state.counters["refused"] = refused;
    state.counters["constant"] = constant;
}

// A fill of one region of n vertical and n horizontal stripes 2n long, every second pixel: united one by one, the
// region grows to n * n rectangles. n = 2048 is emf_crossing_region.
void BM_PlayCrossingRegion(benchmark::State& state)
{
    const int n = int(state.range(0));
    EmfWriter e;
    e.Brush(2, 0, Rgb(255, 0, 0));
    const std::vector<uint8_t> data = RegionData(Stripes(n, n, 2 * n), 4 * n);
    e.Rec(71, { 0, 0, 2 * n, 2 * n, int64_t(data.size()), 2 }, data);
    Play(state, e.Build(0, 0, kSide * 2540 / 96, kSide * 2540 / 96), kSide, kSide, false, kWorkPerRegionRect);
}
BENCHMARK(BM_PlayCrossingRegion)->MeasureProcessCPUTime()->Arg(100)->Arg(400)->Arg(2048)->Unit(benchmark::kMillisecond);

// A clip of a checkerboard of side pixels, then count exclusions of a pixel each, then a fill of the picture.
// side 2000, count 3000 is emf_checkerboard_clip.
void BM_PlayCheckerboardClip(benchmark::State& state)
{
    const int side = int(state.range(0)), count = int(state.range(1));
    EmfWriter e;
    const std::vector<uint8_t> vertical = RegionData(Stripes(side / 2, 0, side), side);
    const std::vector<uint8_t> horizontal = RegionData(Stripes(0, side / 2, side), side);
    e.Rec(75, { int64_t(vertical.size()), 5 }, vertical).Rec(75, { int64_t(horizontal.size()), 3 }, horizontal);
    for (int i = 0; i < count; ++i)
        e.Rec(29, { i % side, 0, i % side + 1, 1 });
    e.Brush(2, 0, Rgb(255, 0, 0)).Rectangle(0, 0, kSide, kSide);
    Play(state, e.Build(0, 0, kSide * 2540 / 96, kSide * 2540 / 96), kSide, kSide, false, kWorkPerRegionRect);
}
BENCHMARK(BM_PlayCheckerboardClip)
    ->MeasureProcessCPUTime()
    ->Args({ 200, 100 })
    ->Args({ 600, 30 })
    ->Args({ 2000, 3000 })
    ->Unit(benchmark::kMillisecond);

// A clip of stripes of a pixel, every second column (or row) of the picture, then count fills through it, of the whole
// picture or of a column width pixels wide at its right.
void BM_PlayStripedClipFills(benchmark::State& state)
{
    const int stripes = int(state.range(0)), count = int(state.range(1));
    const bool across = state.range(2) != 0;
    const int width = state.range(3) ? int(state.range(3)) : kSide;
    EmfWriter e;
    const std::vector<uint8_t> data
        = RegionData(across ? Stripes(0, stripes, kSide) : Stripes(stripes, 0, kSide), kSide);
    e.Rec(75, { int64_t(data.size()), 5 }, data);
    e.Brush(2, 0, Rgb(255, 0, 0));
    for (int i = 0; i < count; ++i)
        e.Rectangle(kSide - width, 0, kSide, kSide);
    Play(state, e.Build(0, 0, kSide * 2540 / 96, kSide * 2540 / 96), kSide, kSide, false, kWorkPerClipSpan);
}
BENCHMARK(BM_PlayStripedClipFills)
    ->MeasureProcessCPUTime()
    ->Args({ 50, 100, 0, 0 })
    ->Args({ 1000, 100, 0, 0 })
    ->Args({ 1000, 100, 1, 0 })
    ->Args({ 1000, 1000, 0, 20 })
    ->Unit(benchmark::kMillisecond);

// A picture of source x source pixels (24 bits) stretched over dest x dest pixels of the target by STRETCHDIBITS
// with rop, count times.
std::vector<uint8_t> StretchedPicture(int source, int dest, uint32_t rop, int count, int destHeight = 0)
{
    std::vector<uint8_t> dib;
    for (uint32_t v : { 40u, uint32_t(source), uint32_t(source) })
        Put32(dib, v);
    Put16(dib, 1);
    Put16(dib, 24);
    const size_t stride = (size_t(source) * 3 + 3) / 4 * 4;
    for (uint32_t v : { 0u, uint32_t(stride * size_t(source)), 0u, 0u, 0u, 0u })
        Put32(dib, v);
    for (int y = 0; y < source; ++y) {
        for (int x = 0; x < source; ++x)
            dib.insert(dib.end(), { uint8_t(x), uint8_t(y), uint8_t(x ^ y) });
        dib.resize(dib.size() + stride - size_t(source) * 3, 0);
    }
    const int64_t bits = int64_t(dib.size()) - 40;
    EmfWriter e;
    for (int i = 0; i < count; ++i)
        e.Rec(81,
            { 0, 0, dest, dest, 0, 0, 0, 0, source, source, 80, 40, 120, bits, 0, rop, dest,
                destHeight ? destHeight : dest },
            dib);
    return e.Build(0, 0, kSide * 2540 / 96, kSide * 2540 / 96);
}

void BM_PlayStretch(benchmark::State& state)
{
    const int source = int(state.range(0)), dest = int(state.range(1));
    const uint32_t rop = state.range(2) ? 0x008800C6 : 0x00CC0020; // SRCAND, SRCCOPY
    const bool inPlace = state.range(3) != 0;
    const int count = std::max(1, 4000000 / (dest * dest));
    Play(state, StretchedPicture(source, dest, rop, count), kSide, kSide, inPlace,
        double(dest) / source > kMaxFastStretch ? kWorkPerStretchedPixel
            : rop == 0x00CC0020                 ? kWorkPerPicturePixel
                                                : kWorkPerRopPixel);
}
BENCHMARK(BM_PlayStretch)
    ->MeasureProcessCPUTime()
    ->ArgsProduct({ { 2, 64, 500 }, { 100, 500, 2000 }, { 0, 1 }, { 0, 1 } })
    ->ArgsProduct({ { 2 }, { 900, 1100, 1400, 1800 }, { 0 }, { 0 } })
    ->Unit(benchmark::kMillisecond);

// The hostile pictures' shape: a picture of n x n pixels stretched over a 24-bit target of 6000 x 6000 pixels, too
// large for a 32-bit copy, so drawn in place; copied or by a raster operation (SRCAND).
void BM_PlayInPlace(benchmark::State& state)
{
    const int n = int(state.range(0)), side = 6000;
    const uint32_t rop = state.range(1) ? 0x008800C6 : 0x00CC0020;
    const double stretch = double(side) / n;
    Play(state, EmfBlits(81, rop, 1, side, n), side, side, true,
        stretch > kMaxFastStretch ? kWorkPerStretchedPixel
                                  : kInPlacePictureFactor * (state.range(1) ? kWorkPerRopPixel : kWorkPerPicturePixel));
}
BENCHMARK(BM_PlayInPlace)
    ->MeasureProcessCPUTime()
    ->ArgsProduct({ { 2, 200 }, { 0, 1 } })
    ->Unit(benchmark::kMillisecond);

} // namespace
