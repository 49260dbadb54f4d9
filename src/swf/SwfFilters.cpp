/*
 * Applies a layer's display filters one after another. Each filter record becomes device-pixel
 * geometry (box widths, passes, offset) and a cost estimate. The frame's LayerBudget must pay that
 * cost before the filter's routine from SwfFilterParts runs. FilterMargin adds up the same
 * geometry to tell how far the filters together can spread an object.
 */
#include "SwfFilters.h"

#include "SwfFilterParts.h"

#include <algorithm>
#include <cmath>

namespace swf {

namespace {

// The authoring tools give at most 255 pixels of blur and 15 passes.
constexpr double kMaxBlur = 255;
constexpr int kMaxPasses = 15;
// Nothing a view shows needs a box or an offset wider than this many device pixels.
constexpr double kMaxDevicePixels = 16384;

// Scales a stage length to device pixels and clamps it to ±16384 before rounding, so lround always
// fits an int; NaN or infinity gives 0. Example: 10.4 at scale 2 is 20.8, rounded to 21.
int DevicePixels(double v, double scale)
{
    const double d = v * scale;
    return std::isfinite(d) ? int(std::lround(std::clamp(d, -kMaxDevicePixels, kMaxDevicePixels))) : 0;
}

// A blur of b pixels is a centred box b pixels wide; one pixel or less is none.
double BoxWidth(double blur, double scale)
{
    // A non-finite blur counts as none, and the blur is held to 0..255 before scaling: a blur of
    // 300 at scale 2 gives 510.
    const double width = std::clamp(std::isfinite(blur) ? blur : 0.0, 0.0, kMaxBlur) * scale;
    return std::isfinite(width) ? std::min(width, kMaxDevicePixels) : 0;
}

bool Offsets(FilterKind k)
{
    return k == FilterKind::DropShadow || k == FilterKind::Bevel || k == FilterKind::GradientGlow
        || k == FilterKind::GradientBevel;
}

// Pixel operations of a filter over a layer of the given pixels.
int64_t Cost(const Filter& f, const FilterGeometry& g, int64_t pixels)
{
    // Each pass walks every pixel twice, once per direction; the blur filter does this for all
    // four channels. Example: 3 passes over 100 pixels give 600, so a blur costs 4*600+800 = 3200.
    const int64_t blur = int64_t(g.Passes) * 2 * pixels;
    switch (f.Kind) {
    case FilterKind::Blur: return 4 * blur + 8 * pixels;
    case FilterKind::ColorMatrix: return 4 * pixels;
    case FilterKind::Convolution: {
        // Only non-zero coefficients are counted as work.
        const int64_t taps = std::count_if(f.Matrix.begin(), f.Matrix.end(), [](float k) { return k != 0; });
        return pixels * (taps + 4);
    }
    default: return blur + 8 * pixels;
    }
}

} // namespace

FilterGeometry GeometryOf(const Filter& f, double scale)
{
    FilterGeometry g;
    g.Bx = BoxWidth(f.BlurX, scale);
    g.By = BoxWidth(f.BlurY, scale);
    // A pass count of 0 or below becomes 1.
    g.Passes = std::clamp(f.Passes, 1, kMaxPasses);
    if (Offsets(f.Kind)) {
        // Only kinds with an offset get one: a plain Glow keeps Dx = Dy = 0.
        g.Dx = DevicePixels(std::cos(f.Angle) * f.Distance, scale);
        g.Dy = DevicePixels(std::sin(f.Angle) * f.Distance, scale);
    }
    return g;
}

QPoint FilterMargin(const std::vector<Filter>& filters, double scale)
{
    int64_t mx = 0, my = 0;
    for (const Filter& f : filters) {
        if (f.Kind == FilterKind::ColorMatrix)
            continue;
        if (f.Kind == FilterKind::Convolution) {
            // A convolution spreads by half its matrix each way: a 5x5 matrix adds 2.
            mx += f.MatrixX / 2, my += f.MatrixY / 2;
            continue;
        }
        const FilterGeometry g = GeometryOf(f, scale);
        // Margins add up because each filter works on what the one before it left. Each pass
        // spreads by the box's reach, and the offset adds its size.
        mx += int64_t(g.Passes) * BoxReach(g.Bx) + std::abs(g.Dx);
        my += int64_t(g.Passes) * BoxReach(g.By) + std::abs(g.Dy);
    }
    return QPoint(int(std::min<int64_t>(mx, int64_t(kMaxDevicePixels))),
                  int(std::min<int64_t>(my, int64_t(kMaxDevicePixels))));
}

void ApplyFilters(QImage& layer, const std::vector<Filter>& filters, double scale, LayerBudget& budget)
{
    if (layer.format() != QImage::Format_ARGB32_Premultiplied)
        layer = layer.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int64_t pixels = int64_t(layer.width()) * layer.height();
    for (const Filter& f : filters) {
        const FilterGeometry g = GeometryOf(f, scale);
        // The budget refuses this filter alone; later, cheaper filters are still tried.
        if (!budget.SpendFiltering(Cost(f, g, pixels)))
            continue;
        switch (f.Kind) {
        case FilterKind::Blur: BlurFilter(layer, g); break;
        case FilterKind::DropShadow:
        case FilterKind::Glow:
        case FilterKind::GradientGlow: ShadowFilter(layer, f, g); break;
        case FilterKind::Bevel:
        case FilterKind::GradientBevel: BevelFilter(layer, f, g); break;
        case FilterKind::ColorMatrix: ColorMatrixFilter(layer, f.Matrix); break;
        case FilterKind::Convolution: ConvolutionFilter(layer, f); break;
        }
    }
}

} // namespace swf
