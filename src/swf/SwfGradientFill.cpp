#include "SwfGradientFill.h"

#include "SwfQtTypes.h"

#include <QLinearGradient>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <vector>

namespace swf {

namespace {

// The gradient square's half side, in twips before the gradient matrix.
constexpr double kGradientHalf = 16384.0;
constexpr int kTableSize = 256;

double SrgbToLinear(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double LinearToSrgb(double c)
{
    return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

uint8_t MixChannel(uint8_t a, uint8_t b, double t)
{
    return uint8_t(std::lround(a + (b - a) * t));
}

// The colour a fraction t of the way from a to b, each channel and alpha on its own.
Rgba Mix(Rgba a, Rgba b, double t, bool linearLight)
{
    if (!linearLight)
        return Rgba { MixChannel(a.R, b.R, t), MixChannel(a.G, b.G, t), MixChannel(a.B, b.B, t),
                      MixChannel(a.A, b.A, t) };
    auto mix = [t](uint8_t x, uint8_t y) {
        const double l = SrgbToLinear(x / 255.0) * (1 - t) + SrgbToLinear(y / 255.0) * t;
        return uint8_t(std::lround(std::clamp(LinearToSrgb(l), 0.0, 1.0) * 255));
    };
    return Rgba { mix(a.R, b.R), mix(a.G, b.G), mix(a.B, b.B), MixChannel(a.A, b.A, t) };
}

QRgb Premultiplied(Rgba c)
{
    return qPremultiply(qRgba(c.R, c.G, c.B, c.A));
}

// Positions are worked out in single precision, as v = 256 u, in entries. Past this many entries a position only
// tells its side; a multiple of both periods, it keeps repeat and reflect in step up to there.
constexpr float kFarEntries = 16777216.0f; // 2^24

// The table entry a position shows under each spread mode. Written without branches so that a row's entries are
// worked out a few at a time; a position that is not a number shows entry 0.
inline int PadEntry(float v)
{
    return int(std::min(std::max(0.0f, v), float(kTableSize - 1)));
}

inline int Floor(float v)
{
    v = std::min(std::max(-kFarEntries, v), kFarEntries);
    const int i = int(v);
    return i - int(v < float(i));
}

inline int RepeatEntry(float v)
{
    return Floor(v) & (kTableSize - 1);
}

inline int ReflectEntry(float v)
{
    const int j = Floor(v) & (2 * kTableSize - 1);
    return j < kTableSize ? j : 2 * kTableSize - 1 - j;
}

// Gradient coordinates are held within this many gradient radii: far past the rim, a focal gradient's position
// would overflow single precision.
constexpr float kFarRadii = 1e6f;

} // namespace

GradientTable BuildGradientTable(const Gradient& g, const ColorTransform& cx)
{
    GradientTable table;
    if (g.Records.empty()) {
        table.fill(qRgb(0, 0, 0));
        return table;
    }
    std::vector<Rgba> colors;
    colors.reserve(g.Records.size());
    for (const GradientRecord& r : g.Records)
        colors.push_back(cx.Apply(r.Color));
    int cursor = g.Records[0].Ratio;
    std::fill(table.begin(), table.begin() + cursor, Premultiplied(colors[0]));
    for (size_t k = 1; k < g.Records.size(); ++k) {
        const int from = g.Records[k - 1].Ratio, to = g.Records[k].Ratio;
        if (to > cursor) {
            // The ramp reaches the record's colour at the entry below its ratio.
            for (int i = cursor; i < to; ++i)
                table[size_t(i)] = Premultiplied(
                    Mix(colors[k - 1], colors[k], std::min(1.0, double(i + 1 - from) / (to - from)), g.LinearRgb));
            cursor = to;
        } else {
            // A record at or below the entries filled so far: the one before it gets an entry of its own.
            if (cursor < kTableSize)
                table[size_t(cursor)] = Premultiplied(colors[k - 1]);
            ++cursor;
        }
    }
    if (cursor < kTableSize)
        std::fill(table.begin() + cursor, table.end(), Premultiplied(colors.back()));
    return table;
}

bool SmoothRamp(const Gradient& g, const ColorTransform& cx)
{
    if (g.LinearRgb || g.Records.empty())
        return false;
    Rgba before = cx.Apply(g.Records[0].Color);
    for (size_t k = 1; k < g.Records.size(); ++k) {
        const Rgba c = cx.Apply(g.Records[k].Color);
        const int run = int(g.Records[k].Ratio) - g.Records[k - 1].Ratio;
        const int change = std::max({ std::abs(c.R - before.R), std::abs(c.G - before.G), std::abs(c.B - before.B) });
        if (run <= 0 || c.A != before.A || change > kMaxRampStep * run)
            return false;
        before = c;
    }
    return true;
}

QBrush RampBrush(const FillStyle& fill, const ColorTransform& cx)
{
    // Entry i of a ramp from ratio a to b takes the share (i + 1 - a) / (b - a): at the entry's centre,
    // u = (i + 0.5) / 256, the share is 0 at u = (a - 0.5) / 256 and 1 at (b - 0.5) / 256.
    const std::vector<GradientRecord>& records = fill.Grad.Records;
    auto at = [](const GradientRecord& r) { return (r.Ratio - 0.5) / kTableSize; };
    QGradientStops stops;
    for (size_t k = 0; k < records.size(); ++k) {
        const Rgba c = cx.Apply(records[k].Color);
        if (at(records[k]) >= 0) {
            stops.push_back({ at(records[k]), ToQColor(c) });
        } else if (k + 1 < records.size()) {
            // A record at ratio 0 stands half an entry before the gradient's start: the ramp's colour there.
            const double t = -at(records[k]) / (at(records[k + 1]) - at(records[k]));
            stops.push_back({ 0, ToQColor(Mix(c, cx.Apply(records[k + 1].Color), t, false)) });
        } else {
            stops.push_back({ 0, ToQColor(c) });
        }
    }
    auto brush = [&](QGradient& g) {
        g.setStops(stops);
        g.setSpread(fill.Grad.SpreadMode == Spread::Reflect  ? QGradient::ReflectSpread
                        : fill.Grad.SpreadMode == Spread::Repeat ? QGradient::RepeatSpread
                                                                 : QGradient::PadSpread);
        QBrush b(g);
        b.setTransform(ToQt(fill.Grad.Transform));
        return b;
    };
    if (fill.Kind == FillKind::Linear) {
        QLinearGradient g(-kGradientHalf, 0, kGradientHalf, 0);
        return brush(g);
    }
    const double focal = fill.Kind == FillKind::Focal ? fill.Grad.FocalPoint * kGradientHalf : 0;
    QRadialGradient g(QPointF(0, 0), kGradientHalf, QPointF(focal, 0));
    return brush(g);
}

QImage GradientPixels(const FillStyle& fill, const ColorTransform& cx, const QTransform& shapeToDevice,
                      const QRect& area, uchar* memory)
{
    // Device pixels back to the gradient square.
    const QTransform toDevice = ToQt(fill.Grad.Transform) * shapeToDevice;
    const double det = toDevice.m11() * toDevice.m22() - toDevice.m12() * toDevice.m21();
    if (area.isEmpty() || det == 0 || !std::isfinite(det))
        return QImage();
    const double ixx = toDevice.m22() / det, ixy = -toDevice.m21() / det;
    const double iyx = -toDevice.m12() / det, iyy = toDevice.m11() / det;
    const double ox = -(toDevice.dx() * ixx + toDevice.dy() * ixy);
    const double oy = -(toDevice.dx() * iyx + toDevice.dy() * iyy);
    if (!std::isfinite(ixx) || !std::isfinite(ixy) || !std::isfinite(iyx) || !std::isfinite(iyy)
        || !std::isfinite(ox) || !std::isfinite(oy))
        return QImage();
    QImage image = memory ? QImage(memory, area.width(), area.height(), qsizetype(area.width()) * 4,
                                   QImage::Format_ARGB32_Premultiplied)
                          : QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    const GradientTable table = BuildGradientTable(fill.Grad, cx);
    // The focal point sits on the gradient's x axis, a fraction of the radius from the centre.
    const double focal = fill.Kind == FillKind::Focal ? std::clamp(fill.Grad.FocalPoint, -1.0, 1.0) * kGradientHalf : 0;
    // Gradient coordinates in radii, for the row's first pixel and from one pixel to the next.
    const double unit = 1 / kGradientHalf;
    const float stepX = float(ixx * unit), stepY = float(iyx * unit);
    std::vector<int> entries(size_t(area.width()));
    auto paint = [&](auto position, auto entry) {
        for (int y = 0; y < area.height(); ++y) {
            const double py = area.y() + y + 0.5, px = area.x() + 0.5;
            const float startX = float((ox + py * ixy + px * ixx) * unit);
            const float startY = float((oy + py * iyy + px * iyx) * unit);
            for (int x = 0; x < area.width(); ++x) {
                const float gx = std::min(std::max(-kFarRadii, startX + float(x) * stepX), kFarRadii);
                const float gy = std::min(std::max(-kFarRadii, startY + float(x) * stepY), kFarRadii);
                entries[size_t(x)] = entry(position(gx, gy));
            }
            QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < area.width(); ++x)
                row[x] = table[size_t(entries[size_t(x)])];
        }
    };
    auto spread = [&](auto position) {
        switch (fill.Grad.SpreadMode) {
        case Spread::Pad: paint(position, [](float v) { return PadEntry(v); }); break;
        case Spread::Repeat: paint(position, [](float v) { return RepeatEntry(v); }); break;
        case Spread::Reflect: paint(position, [](float v) { return ReflectEntry(v); }); break;
        }
    };
    constexpr float half = kTableSize / 2.0f;
    if (fill.Kind == FillKind::Linear) {
        spread([](float gx, float) { return (gx + 1) * half; });
    } else if (focal == 0) {
        spread([](float gx, float gy) { return std::sqrt(gx * gx + gy * gy) * kTableSize; });
    } else {
        // The share of the way from the focal point to the rim along the ray through the pixel.
        const float f = float(focal * unit), rim = 1 - f * f;
        spread([f, rim](float gx, float gy) {
            const float dx = gx - f, dd = dx * dx + gy * gy;
            const float reach = -f * dx + std::sqrt(f * f * dx * dx + dd * rim);
            return dd > 0 ? dd / reach * kTableSize : 0.0f;
        });
    }
    return image;
}

} // namespace swf
