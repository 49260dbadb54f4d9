/*
 * Samples bitmaps for clipped fills, where points past a bitmap take its nearest edge pixel.
 * ClampedBitmapPixels maps the centre of each device pixel of the area back through the inverted
 * transform and clamps it. It then takes the pixel the point falls in, or blends the four around
 * it with Blend4. PadWithEdges instead grows the bitmap by its own edge rows and columns, for a
 * repeating brush to tile. Both work on premultiplied ARGB words and convert other formats first.
 */
#include "SwfBitmapFill.h"

#include <algorithm>
#include <cmath>

namespace swf {

namespace {

// v limited to [0, high]; a NaN goes to 0, so no coordinate ever leaves the bitmap.
double ClampCoordinate(double v, double high)
{
    // A NaN fails v > 0 and lands on 0. With high 9: -3 gives 0, 4.2 stays, 12.7 gives 9.
    return v > 0 ? (v < high ? v : high) : 0;
}

// The four pixels around a point blended with 8-bit weights, channel by channel of premultiplied ARGB.
QRgb Blend4(QRgb p00, QRgb p10, QRgb p01, QRgb p11, uint32_t fx, uint32_t fy)
{
    // The four weights add up to 65536, so after the 0x8000 rounding and the shift a channel stays
    // within 255 and never spills into the next one. With fx 64 and fy 0, blending 100 and 200
    // gives (100·49152 + 200·16384 + 32768) >> 16 = 125.
    const uint32_t w00 = (256 - fx) * (256 - fy), w10 = fx * (256 - fy), w01 = (256 - fx) * fy, w11 = fx * fy;
    QRgb out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t c = ((p00 >> shift & 0xFF) * w00 + (p10 >> shift & 0xFF) * w10 + (p01 >> shift & 0xFF) * w01
                            + (p11 >> shift & 0xFF) * w11 + 0x8000)
            >> 16;
        out |= c << shift;
    }
    return out;
}

} // namespace

QImage ClampedBitmapPixels(const QImage& bitmap, const QTransform& bitmapToDevice, const QRect& area, bool smooth)
{
    // Only affine transforms are taken, because the row loop steps coordinates by a constant per
    // pixel.
    if (bitmap.isNull() || area.isEmpty() || !bitmapToDevice.isAffine())
        return QImage();
    bool invertible = false;
    const QTransform inverse = bitmapToDevice.inverted(&invertible);
    if (!invertible)
        return QImage();
    const QImage source = bitmap.format() == QImage::Format_ARGB32_Premultiplied
        ? bitmap
        : bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage out(area.size(), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return QImage();
    const int w = source.width(), h = source.height();
    // Coordinates stop at the last pixel's index, so int() of a clamped value is always a valid
    // column or row.
    const double maxU = w - 1, maxV = h - 1;
    // Smoothed sampling puts pixel centres at whole coordinates.
    const double shift = smooth ? 0.5 : 0;
    for (int y = 0; y < out.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        const double px = area.x() + 0.5, py = area.y() + y + 0.5;
        double u = inverse.m11() * px + inverse.m21() * py + inverse.dx() - shift;
        double v = inverse.m12() * px + inverse.m22() * py + inverse.dy() - shift;
        // Moving one device pixel right adds m11 to u and m12 to v, the terms through which the
        // inverse maps x.
        for (int x = 0; x < out.width(); ++x, u += inverse.m11(), v += inverse.m12()) {
            const double cu = ClampCoordinate(u, maxU), cv = ClampCoordinate(v, maxV);
            const int iu = int(cu), iv = int(cv);
            const QRgb* line = reinterpret_cast<const QRgb*>(source.constScanLine(iv));
            if (!smooth) {
                row[x] = line[iu];
                continue;
            }
            // On the last column or row the neighbour is the edge pixel itself, so the blend stays
            // on the edge.
            const int iu1 = std::min(iu + 1, w - 1);
            const QRgb* next = reinterpret_cast<const QRgb*>(source.constScanLine(std::min(iv + 1, h - 1)));
            // cu - iu lies in [0, 1), so each weight runs from 0 to 255. For example, cu 3.25
            // gives iu 3 and fx 64.
            const auto fx = uint32_t((cu - iu) * 256), fy = uint32_t((cv - iv) * 256);
            row[x] = Blend4(line[iu], line[iu1], next[iu], next[iu1], fx, fy);
        }
    }
    return out;
}

QImage PadWithEdges(const QImage& bitmap, int pad)
{
    if (bitmap.isNull() || pad < 0)
        return QImage();
    const QImage source = bitmap.format() == QImage::Format_ARGB32_Premultiplied
        ? bitmap
        : bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = source.width(), h = source.height();
    QImage out(w + 2 * pad, h + 2 * pad, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return QImage();
    for (int y = 0; y < out.height(); ++y) {
        // Rows past the top repeat row 0 and rows past the bottom repeat the last row. With pad 2
        // and h 4, the rows read are 0, 0, 0, 1, 2, 3, 3, 3.
        const QRgb* line = reinterpret_cast<const QRgb*>(source.constScanLine(std::clamp(y - pad, 0, h - 1)));
        QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        std::fill(row, row + pad, line[0]);
        std::copy(line, line + w, row + pad);
        std::fill(row + pad + w, row + 2 * pad + w, line[w - 1]);
    }
    return out;
}

} // namespace swf
