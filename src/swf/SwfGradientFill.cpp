#include "SwfGradientFill.h"

#include "SwfQtTypes.h"

#include <QLinearGradient>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

namespace swf {

namespace {

// The gradient square's half side, in twips before the gradient matrix.
constexpr double kGradientHalf = 16384.0;
// QGradient merges stops at one position, so the lower side of a hard edge sits this far below it.
constexpr double kHardEdgeGap = 1e-7;

struct Stop {
    double Pos;
    Rgba Color;
};

// The records as stops at strictly increasing positions. Ratios should ascend; records out of order are taken in
// ratio order, those sharing a ratio in file order.
std::vector<Stop> KeyStops(const Gradient& g)
{
    std::vector<GradientRecord> records = g.Records;
    std::stable_sort(records.begin(), records.end(),
                     [](const GradientRecord& a, const GradientRecord& b) { return a.Ratio < b.Ratio; });
    std::vector<Stop> stops;
    for (size_t first = 0; first < records.size();) {
        size_t last = first;
        while (last + 1 < records.size() && records[last + 1].Ratio == records[first].Ratio)
            ++last;
        const double pos = records[first].Ratio / 255.0;
        // Below ratio 0 the ramp is never read, so an edge there keeps its upper colour only.
        if (last > first && records[first].Ratio > 0)
            stops.push_back(Stop { pos - kHardEdgeGap, records[first].Color });
        stops.push_back(Stop { pos, records[last].Color });
        first = last + 1;
    }
    return stops;
}

double SrgbToLinear(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double LinearToSrgb(double c)
{
    return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

// The colour a fraction t of the way from a to b, blended in linear light.
Rgba MixLinearLight(Rgba a, Rgba b, double t)
{
    auto mix = [t](uint8_t x, uint8_t y) {
        double l = SrgbToLinear(x / 255.0) * (1 - t) + SrgbToLinear(y / 255.0) * t;
        return uint8_t(std::lround(std::clamp(LinearToSrgb(l), 0.0, 1.0) * 255));
    };
    return Rgba { mix(a.R, b.R), mix(a.G, b.G), mix(a.B, b.B), uint8_t(std::lround(a.A * (1 - t) + b.A * t)) };
}

QGradient::Spread ToQtSpread(Spread s)
{
    return s == Spread::Reflect ? QGradient::ReflectSpread : s == Spread::Repeat ? QGradient::RepeatSpread
                                                                                 : QGradient::PadSpread;
}

} // namespace

QGradientStops GradientStops(const Gradient& g, const ColorTransform& cx)
{
    QGradientStops out;
    if (g.Records.empty()) {
        out.push_back({ 0, Qt::black });
        out.push_back({ 1, Qt::black });
        return out;
    }
    const std::vector<Stop> stops = KeyStops(g);
    for (size_t i = 0; i < stops.size(); ++i) {
        out.push_back({ stops[i].Pos, ToQColor(cx.Apply(stops[i].Color)) });
        if (!g.LinearRgb || i + 1 == stops.size())
            continue;
        const Stop& a = stops[i];
        const Stop& b = stops[i + 1];
        const int steps = int(std::lround((b.Pos - a.Pos) * 255));
        for (int k = 1; k < steps; ++k) {
            const double t = double(k) / steps;
            out.push_back({ a.Pos + (b.Pos - a.Pos) * t, ToQColor(cx.Apply(MixLinearLight(a.Color, b.Color, t))) });
        }
    }
    return out;
}

QBrush GradientBrush(const FillStyle& fill, const ColorTransform& cx)
{
    auto brush = [&](QGradient& g) {
        g.setStops(GradientStops(fill.Grad, cx));
        g.setSpread(ToQtSpread(fill.Grad.SpreadMode));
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

} // namespace swf
