#include "SwfGradientFill.h"

#include "SwfQtTypes.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace swf {

namespace {

// The gradient square's half side, in twips before the gradient matrix.
constexpr double kGradientHalf = 16384.0;
constexpr int kTableSize = 256;
// Past this many gradient lengths from its start a position only tells which side it lies on.
constexpr double kFarPosition = 1e9;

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

// The table entry a position shows under the spread mode.
int Entry(double u, Spread spread)
{
    if (!(std::fabs(u) < kFarPosition))
        return spread == Spread::Pad && !(u < 0) ? kTableSize - 1 : 0;
    const int64_t i = int64_t(std::floor(u * kTableSize));
    switch (spread) {
    case Spread::Repeat:
        return int(i & (kTableSize - 1));
    case Spread::Reflect: {
        const int j = int(i & (2 * kTableSize - 1));
        return j < kTableSize ? j : 2 * kTableSize - 1 - j;
    }
    case Spread::Pad:
        break;
    }
    return int(std::clamp<int64_t>(i, 0, kTableSize - 1));
}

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

QImage GradientPixels(const FillStyle& fill, const ColorTransform& cx, const QTransform& shapeToDevice,
                      const QRect& area)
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
    QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    const GradientTable table = BuildGradientTable(fill.Grad, cx);
    const Spread spread = fill.Grad.SpreadMode;
    // The focal point sits on the gradient's x axis, a fraction of the radius from the centre.
    const double focal = fill.Kind == FillKind::Focal ? std::clamp(fill.Grad.FocalPoint, -1.0, 1.0) * kGradientHalf : 0;
    const double rim = kGradientHalf * kGradientHalf - focal * focal;
    auto paint = [&](auto position) {
        for (int y = 0; y < area.height(); ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            const double py = area.y() + y + 0.5;
            const double gx0 = ox + py * ixy, gy0 = oy + py * iyy;
            for (int x = 0; x < area.width(); ++x) {
                const double px = area.x() + x + 0.5;
                row[x] = table[size_t(Entry(position(gx0 + px * ixx, gy0 + px * iyx), spread))];
            }
        }
    };
    if (fill.Kind == FillKind::Linear) {
        paint([](double gx, double) { return (gx + kGradientHalf) / (2 * kGradientHalf); });
    } else if (focal == 0) {
        paint([](double gx, double gy) { return std::sqrt(gx * gx + gy * gy) / kGradientHalf; });
    } else {
        // The share of the way from the focal point to the rim along the ray through the pixel.
        paint([focal, rim](double gx, double gy) {
            const double dx = gx - focal, dd = dx * dx + gy * gy;
            return dd == 0 ? 0 : dd / (-focal * dx + std::sqrt(focal * focal * dx * dx + dd * rim));
        });
    }
    return image;
}

} // namespace swf
