// Drop shadow, glow and gradient glow: the object's alpha (its complement for the inner kinds), blurred, moved by
// the distance along the angle (whole pixels), scaled by the strength and coloured, then joined to the object.

#include "SwfFilterParts.h"

#include <algorithm>
#include <cmath>

namespace swf {

void ShadowFilter(QImage& layer, const Filter& f, const FilterGeometry& g)
{
    Plane alpha = AlphaPlane(layer, f.Inner);
    BoxBlur(alpha, g.Bx, g.By, g.Passes);
    alpha = Shifted(alpha, g.Dx, g.Dy);
    // A gradient glow takes its colour at the strengthened alpha from the gradient, alpha included.
    const Ramp ramp = f.Kind == FilterKind::GradientGlow ? GradientRamp(f.Gradient) : ColorRamp(f.Color);
    const double strength = std::isfinite(f.Strength) ? std::max(0.0, f.Strength) : 0.0;
    QImage effect(layer.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < layer.height(); ++y) {
        QRgb* e = reinterpret_cast<QRgb*>(effect.scanLine(y));
        const uint8_t* a = &alpha.Values[size_t(y) * size_t(alpha.Width)];
        for (int x = 0; x < layer.width(); ++x)
            e[x] = ramp[size_t(std::min(255L, std::lround(a[x] * strength)))];
    }
    // Only the gradient glow has a place of its own on top (drop shadow and glow keep that bit for passes).
    const Placement placement = f.Inner ? Placement::Inner
        : f.Kind == FilterKind::GradientGlow && f.OnTop ? Placement::Full
                                                        : Placement::Outer;
    JoinEffect(layer, effect, placement, f.Knockout, !f.CompositeSource);
}

} // namespace swf
