#include "SwfFilterParts.h"

#include <algorithm>
#include <cmath>

namespace swf {

namespace {

// One pass of a box exactly width pixels wide over a row: the 2k + 1 middle pixels count whole, the two beyond them
// the fraction left over (in 256ths); beyond the row lies pad. From running sums, the same cost for any width.
void BoxLine(uint8_t* v, int count, double width, uint8_t pad, std::vector<uint64_t>& sums)
{
    const int64_t k = BoxReach(width) - 1, n = 2 * k + 1;
    const uint64_t edge = uint64_t(std::lround((width - double(n)) / 2 * 256));
    const uint64_t total = uint64_t(n) * 256 + 2 * edge;
    // x / total as a multiplication: exact for every x below 2^32, which the sums stay under.
    const unsigned __int128 inverse = (~uint64_t(0)) / total + 1;
    sums.resize(size_t(count) + 1);
    sums[0] = 0;
    for (int i = 0; i < count; ++i)
        sums[size_t(i) + 1] = sums[size_t(i)] + v[i];
    // The sum of pixels a to b of the row as it was, pad standing in beyond its ends.
    auto range = [&](int64_t a, int64_t b) {
        const int64_t ca = std::max<int64_t>(a, 0), cb = std::min<int64_t>(b, count - 1);
        const int64_t inside = ca <= cb ? cb - ca + 1 : 0;
        return (inside ? sums[size_t(cb) + 1] - sums[size_t(ca)] : 0) + uint64_t(pad) * uint64_t(b - a + 1 - inside);
    };
    auto original = [&](int64_t j) { return sums[size_t(j) + 1] - sums[size_t(j)]; };
    for (int64_t i = 0; i < count; ++i) {
        uint64_t middle, ends;
        if (i - k - 1 >= 0 && i + k + 1 < count) {
            middle = sums[size_t(i + k) + 1] - sums[size_t(i - k)];
            ends = original(i - k - 1) + original(i + k + 1);
        } else {
            middle = range(i - k, i + k);
            ends = range(i - k - 1, i - k - 1) + range(i + k + 1, i + k + 1);
        }
        const uint64_t x = middle * 256 + edge * ends + total / 2;
        v[i] = uint8_t(std::min<uint64_t>(255, uint64_t((x * inverse) >> 64)));
    }
}

// Rows become columns, in tiles that stay in the cache.
std::vector<uint8_t> Transposed(const std::vector<uint8_t>& v, int w, int h)
{
    constexpr int Tile = 32;
    std::vector<uint8_t> out(v.size());
    for (int y0 = 0; y0 < h; y0 += Tile)
        for (int x0 = 0; x0 < w; x0 += Tile)
            for (int y = y0; y < std::min(h, y0 + Tile); ++y)
                for (int x = x0; x < std::min(w, x0 + Tile); ++x)
                    out[size_t(x) * size_t(h) + size_t(y)] = v[size_t(y) * size_t(w) + size_t(x)];
    return out;
}

void BoxRows(std::vector<uint8_t>& v, int w, int h, double width, int passes, uint8_t pad)
{
    std::vector<uint64_t> sums;
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < h; ++y)
            BoxLine(&v[size_t(y) * size_t(w)], w, width, pad, sums);
}

uint8_t Mix(uint8_t a, uint8_t b, double t)
{
    return uint8_t(std::lround(a + (b - a) * t));
}

inline int Div255(int x)
{
    x += 128;
    return (x + (x >> 8)) >> 8;
}

inline QRgb Scale(QRgb p, int k)
{
    return qRgba(Div255(qRed(p) * k), Div255(qGreen(p) * k), Div255(qBlue(p) * k), Div255(qAlpha(p) * k));
}

inline QRgb Over(QRgb top, QRgb under)
{
    const int k = 255 - qAlpha(top);
    return qRgba(std::min(255, qRed(top) + Div255(qRed(under) * k)),
                 std::min(255, qGreen(top) + Div255(qGreen(under) * k)),
                 std::min(255, qBlue(top) + Div255(qBlue(under) * k)),
                 std::min(255, qAlpha(top) + Div255(qAlpha(under) * k)));
}

} // namespace

Plane AlphaPlane(const QImage& layer, bool inverted)
{
    Plane p;
    p.Width = layer.width();
    p.Height = layer.height();
    p.Pad = inverted ? 255 : 0;
    p.Values.resize(size_t(p.Width) * size_t(p.Height));
    for (int y = 0; y < p.Height; ++y) {
        const QRgb* s = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
        uint8_t* d = &p.Values[size_t(y) * size_t(p.Width)];
        for (int x = 0; x < p.Width; ++x)
            d[x] = uint8_t(inverted ? 255 - qAlpha(s[x]) : qAlpha(s[x]));
    }
    return p;
}

int BoxReach(double width)
{
    return width > 1 ? int(std::floor((width - 1) / 2)) + 1 : 0;
}

void BoxBlur(Plane& plane, double bx, double by, int passes)
{
    // The passes across, then those down: boxes commute, up to the rounding of each pass. A box of one pixel or
    // less leaves the plane as it is.
    if (bx > 1)
        BoxRows(plane.Values, plane.Width, plane.Height, bx, passes, plane.Pad);
    if (by > 1) {
        std::vector<uint8_t> columns = Transposed(plane.Values, plane.Width, plane.Height);
        BoxRows(columns, plane.Height, plane.Width, by, passes, plane.Pad);
        plane.Values = Transposed(columns, plane.Height, plane.Width);
    }
}

Plane Shifted(const Plane& plane, int dx, int dy)
{
    if (dx == 0 && dy == 0)
        return plane;
    Plane out = plane;
    for (int y = 0; y < plane.Height; ++y) {
        uint8_t* d = &out.Values[size_t(y) * size_t(plane.Width)];
        for (int x = 0; x < plane.Width; ++x)
            d[x] = plane.At(x - dx, y - dy);
    }
    return out;
}

Ramp GradientRamp(const std::vector<GradientRecord>& records)
{
    Ramp ramp {};
    if (records.empty())
        return ramp;
    // Straight colours spread linearly between the records, flat before the first and after the last.
    size_t k = 0;
    for (int i = 0; i < 256; ++i) {
        while (k + 1 < records.size() && records[k + 1].Ratio <= i)
            ++k;
        const GradientRecord& a = records[k];
        const GradientRecord& b = k + 1 < records.size() ? records[k + 1] : a;
        const double t = b.Ratio > a.Ratio && i > a.Ratio ? (i - a.Ratio) / double(b.Ratio - a.Ratio) : 0.0;
        ramp[size_t(i)] = qPremultiply(qRgba(Mix(a.Color.R, b.Color.R, t), Mix(a.Color.G, b.Color.G, t),
                                             Mix(a.Color.B, b.Color.B, t), Mix(a.Color.A, b.Color.A, t)));
    }
    return ramp;
}

Ramp ColorRamp(Rgba color)
{
    Ramp ramp {};
    for (int i = 0; i < 256; ++i)
        ramp[size_t(i)] = qPremultiply(qRgba(color.R, color.G, color.B, Div255(i * color.A)));
    return ramp;
}

void JoinEffect(QImage& layer, const QImage& effect, Placement placement, bool knockout, bool hideObject)
{
    for (int y = 0; y < layer.height(); ++y) {
        QRgb* d = reinterpret_cast<QRgb*>(layer.scanLine(y));
        const QRgb* e = reinterpret_cast<const QRgb*>(effect.constScanLine(y));
        for (int x = 0; x < layer.width(); ++x) {
            const QRgb object = d[x];
            const int a = qAlpha(object);
            switch (placement) {
            case Placement::Inner: {
                const QRgb inner = Scale(e[x], a);
                d[x] = knockout || hideObject ? inner : Over(inner, object);
                break;
            }
            case Placement::Outer:
            case Placement::OuterCut: {
                const QRgb outer = Scale(e[x], 255 - a);
                if (knockout)
                    d[x] = outer;
                else
                    d[x] = hideObject ? (placement == Placement::Outer ? e[x] : outer)
                                      : Over(object, placement == Placement::Outer ? e[x] : outer);
                break;
            }
            case Placement::Full:
                d[x] = knockout || hideObject ? e[x] : Over(e[x], object);
                break;
            }
        }
    }
}

void BlurFilter(QImage& layer, const FilterGeometry& g)
{
    if (g.Bx <= 1 && g.By <= 1)
        return;
    // Each channel of the premultiplied colour is blurred on its own.
    Plane channels[4];
    for (Plane& c : channels) {
        c.Width = layer.width();
        c.Height = layer.height();
        c.Values.resize(size_t(c.Width) * size_t(c.Height));
    }
    for (int y = 0; y < layer.height(); ++y) {
        const QRgb* s = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
        const size_t row = size_t(y) * size_t(layer.width());
        for (int x = 0; x < layer.width(); ++x)
            for (int c = 0; c < 4; ++c)
                channels[c].Values[row + size_t(x)] = uint8_t(s[x] >> (8 * c));
    }
    for (Plane& c : channels)
        BoxBlur(c, g.Bx, g.By, g.Passes);
    for (int y = 0; y < layer.height(); ++y) {
        QRgb* d = reinterpret_cast<QRgb*>(layer.scanLine(y));
        const size_t row = size_t(y) * size_t(layer.width());
        for (int x = 0; x < layer.width(); ++x) {
            // Rounding may lift a colour a step above its alpha; premultiplied colour never is.
            const int a = channels[3].Values[row + size_t(x)];
            auto ch = [&](int c) { return std::min<int>(channels[c].Values[row + size_t(x)], a); };
            d[x] = qRgba(ch(2), ch(1), ch(0), a);
        }
    }
}

} // namespace swf
