// The colour matrix and the convolution, both on straight (not premultiplied) colours.

#include "SwfFilterParts.h"

#include <algorithm>
#include <cmath>

namespace swf {

namespace {

// Rounds to the nearest integer and clamps to 0-255; a NaN or infinite value gives 0. For example,
// 255.6 gives 255 and -0.4 gives 0.
uint8_t Clamp255(double v)
{
    return std::isfinite(v) ? uint8_t(std::clamp(std::lround(v), 0L, 255L)) : 0;
}

} // namespace

// m holds four rows of five values: four weights for red, green, blue and alpha, then an offset.
// With fewer than 20 entries the layer is left as it is. For example, row {0.5,0,0,0,10} turns red
// 100 into 60.
void ColorMatrixFilter(QImage& layer, const std::vector<float>& m)
{
    if (m.size() < 20)
        return;
    for (int y = 0; y < layer.height(); ++y) {
        QRgb* d = reinterpret_cast<QRgb*>(layer.scanLine(y));
        for (int x = 0; x < layer.width(); ++x) {
            const QRgb p = qUnpremultiply(d[x]);
            const double c[4] = { double(qRed(p)), double(qGreen(p)), double(qBlue(p)), double(qAlpha(p)) };
            double o[4];
            for (size_t r = 0; r < 4; ++r)
                o[r] = m[r * 5] * c[0] + m[r * 5 + 1] * c[1] + m[r * 5 + 2] * c[2] + m[r * 5 + 3] * c[3] + m[r * 5 + 4];
            d[x] = qPremultiply(qRgba(Clamp255(o[0]), Clamp255(o[1]), Clamp255(o[2]), Clamp255(o[3])));
        }
    }
}

void ConvolutionFilter(QImage& layer, const Filter& f)
{
    if (f.MatrixX == 0 || f.MatrixY == 0 || f.Matrix.size() < size_t(f.MatrixX) * size_t(f.MatrixY))
        return;
    // A straight-colour copy lets every tap read the unchanged source while the layer is rewritten
    // row by row.
    const QImage src = layer.convertToFormat(QImage::Format_ARGB32);
    const int w = src.width(), h = src.height();
    // A divisor of 0 or a non-finite one divides by 1.
    const double div = f.Divisor == 0 || !std::isfinite(f.Divisor) ? 1 : f.Divisor;
    // This is the kernel's centre. A 3-wide matrix gives offsets -1..1, and a 4-wide one gives
    // -2..1.
    const int ox = f.MatrixX / 2, oy = f.MatrixY / 2;
    const QRgb outside = qRgba(f.DefaultColor.R, f.DefaultColor.G, f.DefaultColor.B, f.DefaultColor.A);
    struct Tap {
        int Dx, Dy;
        double K;
    };
    // Taps that are zero or non-finite are dropped, so they cost no passes.
    std::vector<Tap> taps;
    for (int j = 0; j < f.MatrixY; ++j)
        for (int i = 0; i < f.MatrixX; ++i)
            if (const double k = f.Matrix[size_t(j) * size_t(f.MatrixX) + size_t(i)]; k != 0 && std::isfinite(k))
                taps.push_back(Tap { i - ox, j - oy, k });
    // One row of sums at a time, tap after tap, each over the whole row.
    std::vector<double> acc(size_t(w) * 4);
    for (int y = 0; y < h; ++y) {
        std::fill(acc.begin(), acc.end(), 0.0);
        for (const Tap& t : taps) {
            int sy = y + t.Dy;
            const bool rowOut = sy < 0 || sy >= h;
            // With Clamp set, a position off the image reads the nearest edge pixel. Without it,
            // the position reads DefaultColor as straight ARGB.
            if (rowOut && f.Clamp)
                sy = std::clamp(sy, 0, h - 1);
            const QRgb* s = rowOut && !f.Clamp ? nullptr : reinterpret_cast<const QRgb*>(src.constScanLine(sy));
            for (int x = 0; x < w; ++x) {
                const int sx = x + t.Dx;
                QRgb p;
                if (!s)
                    p = outside;
                else if (sx >= 0 && sx < w)
                    p = s[sx];
                else
                    p = f.Clamp ? s[std::clamp(sx, 0, w - 1)] : outside;
                double* a = &acc[size_t(x) * 4];
                a[0] += t.K * qRed(p), a[1] += t.K * qGreen(p), a[2] += t.K * qBlue(p), a[3] += t.K * qAlpha(p);
            }
        }
        const QRgb* orig = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        QRgb* d = reinterpret_cast<QRgb*>(layer.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const double* a = &acc[size_t(x) * 4];
            // Bias is added after the division. PreserveAlpha keeps each pixel's own straight
            // alpha.
            d[x] = qPremultiply(qRgba(Clamp255(a[0] / div + f.Bias), Clamp255(a[1] / div + f.Bias),
                                      Clamp255(a[2] / div + f.Bias),
                                      f.PreserveAlpha ? qAlpha(orig[x]) : Clamp255(a[3] / div + f.Bias)));
        }
    }
}

} // namespace swf
