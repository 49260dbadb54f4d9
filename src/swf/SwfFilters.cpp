#include "SwfFilters.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace swf {

namespace {

// Blur boxes wider than this are cut: a layer cannot need more.
constexpr int kMaxBox = 512;

// One pass of a centred box of width + 1 pixels when width is even, so that it has a middle.
void BoxPass(QRgb* data, int count, int stride, int width, std::vector<uint32_t>& tmp)
{
    if (width <= 1 || count == 0)
        return;
    tmp.resize(size_t(count));
    const int left = width / 2, right = width / 2;
    uint32_t sums[4] = {};
    auto at = [&](int i) -> QRgb { return i < 0 || i >= count ? 0 : data[size_t(i) * size_t(stride)]; };
    for (int i = -left; i <= right; ++i) {
        QRgb p = at(i);
        sums[0] += qAlpha(p), sums[1] += qRed(p), sums[2] += qGreen(p), sums[3] += qBlue(p);
    }
    const uint32_t n = uint32_t(left + right + 1), half = n / 2;
    for (int i = 0; i < count; ++i) {
        tmp[size_t(i)] = qRgba(int((sums[1] + half) / n), int((sums[2] + half) / n), int((sums[3] + half) / n),
                               int((sums[0] + half) / n));
        QRgb out = at(i - left), in = at(i + right + 1);
        sums[0] += qAlpha(in) - qAlpha(out);
        sums[1] += qRed(in) - qRed(out);
        sums[2] += qGreen(in) - qGreen(out);
        sums[3] += qBlue(in) - qBlue(out);
    }
    for (int i = 0; i < count; ++i)
        data[size_t(i) * size_t(stride)] = tmp[size_t(i)];
}

// The layer's alpha as a colour, strength multiplied, optionally inverted (inner effects).
QImage Silhouette(const QImage& layer, QColor color, double strength, bool inverted)
{
    QImage out(layer.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < layer.height(); ++y) {
        const QRgb* s = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
        QRgb* d = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < layer.width(); ++x) {
            int a = qAlpha(s[x]);
            if (inverted)
                a = 255 - a;
            d[x] = uint32_t(a) << 24; // alpha only for now; coloured after blurring
        }
    }
    (void)color;
    (void)strength;
    return out;
}

void Colorize(QImage& img, QColor color, double strength, const std::vector<GradientRecord>* ramp)
{
    for (int y = 0; y < img.height(); ++y) {
        QRgb* d = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            double a = std::min(1.0, qAlpha(d[x]) / 255.0 * strength);
            QColor c = color;
            if (ramp && !ramp->empty()) {
                int idx = int(std::lround(a * 255));
                size_t k = 0;
                while (k + 1 < ramp->size() && (*ramp)[k + 1].Ratio <= idx)
                    ++k;
                const Rgba& g = (*ramp)[k].Color;
                c = QColor(g.R, g.G, g.B, g.A);
            }
            double alpha = a * c.alphaF();
            d[x] = qRgba(int(c.red() * alpha), int(c.green() * alpha), int(c.blue() * alpha), int(alpha * 255 + 0.5));
        }
    }
}

QImage Shifted(const QImage& img, double dx, double dy)
{
    QImage out(img.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.drawImage(QPointF(dx, dy), img);
    return out;
}

// Draws effect under or over the object, inner effects clipped to it, knockout removing the object.
void Composite(QImage& layer, QImage effect, const Filter& f)
{
    QImage source = layer;
    if (f.Inner) {
        QPainter p(&effect);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, source);
    }
    layer.fill(Qt::transparent);
    QPainter p(&layer);
    if (f.Knockout) {
        p.drawImage(0, 0, effect);
        if (!f.Inner) {
            p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            p.drawImage(0, 0, source);
        }
        return;
    }
    if (f.Inner || f.OnTop) {
        if (f.CompositeSource)
            p.drawImage(0, 0, source);
        p.drawImage(0, 0, effect);
    } else {
        p.drawImage(0, 0, effect);
        if (f.CompositeSource)
            p.drawImage(0, 0, source);
    }
}

uint8_t Clamp255(double v)
{
    return uint8_t(std::clamp(std::lround(v), 0L, 255L));
}

void ColorMatrixFilter(QImage& layer, const std::vector<float>& m)
{
    if (m.size() < 20)
        return;
    for (int y = 0; y < layer.height(); ++y) {
        QRgb* d = reinterpret_cast<QRgb*>(layer.scanLine(y));
        for (int x = 0; x < layer.width(); ++x) {
            QRgb p = qUnpremultiply(d[x]);
            double c[4] = { double(qRed(p)), double(qGreen(p)), double(qBlue(p)), double(qAlpha(p)) };
            double o[4];
            for (int r = 0; r < 4; ++r)
                o[r] = m[size_t(r * 5)] * c[0] + m[size_t(r * 5 + 1)] * c[1] + m[size_t(r * 5 + 2)] * c[2]
                    + m[size_t(r * 5 + 3)] * c[3] + m[size_t(r * 5 + 4)];
            d[x] = qPremultiply(qRgba(Clamp255(o[0]), Clamp255(o[1]), Clamp255(o[2]), Clamp255(o[3])));
        }
    }
}

void ConvolutionFilter(QImage& layer, const Filter& f)
{
    if (f.MatrixX == 0 || f.MatrixY == 0 || f.Matrix.size() < size_t(f.MatrixX * f.MatrixY))
        return;
    QImage src = layer.convertToFormat(QImage::Format_ARGB32);
    QImage dst(src.size(), QImage::Format_ARGB32);
    const double div = f.Divisor == 0 || !std::isfinite(f.Divisor) ? 1 : f.Divisor;
    const int ox = f.MatrixX / 2, oy = f.MatrixY / 2;
    const QRgb def = qRgba(f.DefaultColor.R, f.DefaultColor.G, f.DefaultColor.B, f.DefaultColor.A);
    for (int y = 0; y < src.height(); ++y) {
        QRgb* d = reinterpret_cast<QRgb*>(dst.scanLine(y));
        for (int x = 0; x < src.width(); ++x) {
            double acc[4] = {};
            for (int j = 0; j < f.MatrixY; ++j)
                for (int i = 0; i < f.MatrixX; ++i) {
                    int sx = x + i - ox, sy = y + j - oy;
                    QRgb p;
                    if (sx >= 0 && sy >= 0 && sx < src.width() && sy < src.height())
                        p = src.pixel(sx, sy);
                    else if (f.Clamp)
                        p = src.pixel(std::clamp(sx, 0, src.width() - 1), std::clamp(sy, 0, src.height() - 1));
                    else
                        p = def;
                    double k = f.Matrix[size_t(j * f.MatrixX + i)];
                    acc[0] += k * qRed(p), acc[1] += k * qGreen(p), acc[2] += k * qBlue(p), acc[3] += k * qAlpha(p);
                }
            QRgb orig = src.pixel(x, y);
            d[x] = qRgba(Clamp255(acc[0] / div + f.Bias), Clamp255(acc[1] / div + f.Bias),
                         Clamp255(acc[2] / div + f.Bias),
                         f.PreserveAlpha ? qAlpha(orig) : Clamp255(acc[3] / div + f.Bias));
        }
    }
    layer = dst.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

void BoxBlur(QImage& layer, double width, double height, int passes)
{
    if (layer.format() != QImage::Format_ARGB32_Premultiplied)
        layer = layer.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int bw = std::clamp(int(std::lround(std::isfinite(width) ? width : 0)), 0, kMaxBox);
    int bh = std::clamp(int(std::lround(std::isfinite(height) ? height : 0)), 0, kMaxBox);
    passes = std::clamp(passes, 1, 15);
    std::vector<uint32_t> tmp;
    QRgb* data = reinterpret_cast<QRgb*>(layer.bits());
    const int stride = int(layer.bytesPerLine() / 4);
    for (int pass = 0; pass < passes; ++pass) {
        if (bw > 1)
            for (int y = 0; y < layer.height(); ++y)
                BoxPass(data + size_t(y) * size_t(stride), layer.width(), 1, bw, tmp);
        if (bh > 1)
            for (int x = 0; x < layer.width(); ++x)
                BoxPass(data + x, layer.height(), stride, bh, tmp);
    }
}

void ApplyFilters(QImage& layer, const std::vector<Filter>& filters, double scale)
{
    for (const Filter& f : filters) {
        double bx = f.BlurX * scale, by = f.BlurY * scale;
        double dx = std::cos(f.Angle) * f.Distance * scale, dy = std::sin(f.Angle) * f.Distance * scale;
        if (!std::isfinite(dx) || !std::isfinite(dy))
            dx = dy = 0;
        switch (f.Kind) {
        case FilterKind::Blur:
            BoxBlur(layer, bx, by, f.Passes);
            break;
        case FilterKind::DropShadow:
        case FilterKind::Glow:
        case FilterKind::GradientGlow: {
            QImage effect = Silhouette(layer, QColor(), 1, f.Inner);
            BoxBlur(effect, bx, by, f.Passes);
            if (dx != 0 || dy != 0)
                effect = Shifted(effect, dx, dy);
            Colorize(effect, QColor(f.Color.R, f.Color.G, f.Color.B, f.Color.A), f.Strength,
                     f.Kind == FilterKind::GradientGlow ? &f.Gradient : nullptr);
            Composite(layer, effect, f);
            break;
        }
        case FilterKind::Bevel:
        case FilterKind::GradientBevel: {
            // Light from the angle's side, shadow from the opposite: two offset silhouettes, each cut by the other.
            QImage base = Silhouette(layer, QColor(), 1, false);
            BoxBlur(base, bx, by, f.Passes);
            QImage highlight = Shifted(base, -dx, -dy), shadow = Shifted(base, dx, dy);
            {
                QPainter p(&highlight);
                p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
                p.drawImage(0, 0, Shifted(base, dx, dy));
            }
            {
                QPainter p(&shadow);
                p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
                p.drawImage(0, 0, Shifted(base, -dx, -dy));
            }
            Rgba hi = f.Kind == FilterKind::Bevel ? f.Highlight
                                                  : (f.Gradient.empty() ? Rgba {} : f.Gradient.front().Color);
            Rgba lo = f.Kind == FilterKind::Bevel ? f.Color : (f.Gradient.empty() ? Rgba {} : f.Gradient.back().Color);
            Colorize(highlight, QColor(hi.R, hi.G, hi.B, hi.A), f.Strength, nullptr);
            Colorize(shadow, QColor(lo.R, lo.G, lo.B, lo.A), f.Strength, nullptr);
            QImage effect = highlight;
            {
                QPainter p(&effect);
                p.drawImage(0, 0, shadow);
            }
            Filter inner = f;
            inner.Inner = f.Inner || !f.OnTop;
            Composite(layer, effect, inner);
            break;
        }
        case FilterKind::ColorMatrix:
            ColorMatrixFilter(layer, f.Matrix);
            break;
        case FilterKind::Convolution:
            ConvolutionFilter(layer, f);
            break;
        }
    }
}

void BlendByHand(QImage& target, const QImage& layer, uint8_t mode)
{
    if (target.format() != QImage::Format_ARGB32_Premultiplied && target.format() != QImage::Format_RGB32
        && target.format() != QImage::Format_ARGB32)
        return;
    const int w = std::min(target.width(), layer.width()), h = std::min(target.height(), layer.height());
    for (int y = 0; y < h; ++y) {
        QRgb* d = reinterpret_cast<QRgb*>(target.scanLine(y));
        const QRgb* s = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            int a = qAlpha(s[x]);
            if (a == 0)
                continue;
            QRgb dp = d[x];
            int r, g, b;
            if (mode == 9) { // subtract: destination minus source
                r = std::max(0, qRed(dp) - qRed(s[x]));
                g = std::max(0, qGreen(dp) - qGreen(s[x]));
                b = std::max(0, qBlue(dp) - qBlue(s[x]));
            } else { // invert the destination where the source covers
                auto inv = [a](int c) { return c + (255 - 2 * c) * a / 255; };
                r = inv(qRed(dp)), g = inv(qGreen(dp)), b = inv(qBlue(dp));
            }
            d[x] = qRgba(r, g, b, qAlpha(dp));
        }
    }
}

} // namespace swf
