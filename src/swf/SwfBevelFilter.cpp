// Bevel and gradient bevel. The light falls from the side opposite the angle: at a point p, the object's blurred
// alpha A seen at p + d against p - d (d the distance along the angle) gives the slope; a positive slope is the
// highlight, a negative one the shadow, each scaled by the strength. A gradient bevel reads the slope from the
// middle of its gradient: the highlight end at ratio 0, the shadow end at 255.

#include "SwfFilterParts.h"

#include <algorithm>
#include <cmath>

namespace swf {

void BevelFilter(QImage& layer, const Filter& f, const FilterGeometry& g)
{
    Plane alpha = AlphaPlane(layer, false);
    BoxBlur(alpha, g.Bx, g.By, g.Passes);
    const double strength = std::isfinite(f.Strength) ? std::max(0.0, f.Strength) : 0.0;
    const bool gradient = f.Kind == FilterKind::GradientBevel;
    const Ramp ramp = gradient ? GradientRamp(f.Gradient) : Ramp {};
    const Ramp highlight = ColorRamp(f.Highlight), shadow = ColorRamp(f.Color);
    QImage effect(layer.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < layer.height(); ++y) {
        QRgb* e = reinterpret_cast<QRgb*>(effect.scanLine(y));
        for (int x = 0; x < layer.width(); ++x) {
            const double slope = std::clamp(
                (int(alpha.At(x + g.Dx, y + g.Dy)) - int(alpha.At(x - g.Dx, y - g.Dy))) * strength, -255.0, 255.0);
            if (gradient)
                e[x] = ramp[size_t(std::clamp(std::lround((255 - slope) / 2), 0L, 255L))];
            else
                e[x] = slope >= 0 ? highlight[size_t(std::lround(slope))] : shadow[size_t(std::lround(-slope))];
        }
    }
    // The type is stored in two bits: on top is a full bevel, else inner or outer.
    const Placement placement = f.OnTop ? Placement::Full : f.Inner ? Placement::Inner : Placement::OuterCut;
    JoinEffect(layer, effect, placement, f.Knockout, !f.CompositeSource);
}

} // namespace swf
