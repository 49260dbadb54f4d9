#pragma once

// Pieces the filters share: one-channel planes, box blur passes, shifts, colour ramps and the way an effect joins
// its object.

#include "SwfRecords.h"

#include <QImage>
#include <array>
#include <cstdint>
#include <vector>

namespace swf {

// A filter's sizes in device pixels: the widths of its blur box, passes and the offset of its effect.
struct FilterGeometry {
    double Bx = 0, By = 0;
    int Passes = 1;
    int Dx = 0, Dy = 0;
};
// How far a box of the given width reaches from its middle, in whole pixels.
int BoxReach(double width);
FilterGeometry GeometryOf(const Filter& f, double scale);

// One channel of a layer, with the value that lies beyond its edges.
struct Plane {
    int Width = 0, Height = 0;
    uint8_t Pad = 0;
    std::vector<uint8_t> Values;

    uint8_t At(int x, int y) const
    {
        return x < 0 || y < 0 || x >= Width || y >= Height ? Pad : Values[size_t(y) * size_t(Width) + size_t(x)];
    }
};

// The layer's alpha, or its complement (beyond the edges: nothing, or everything when inverted).
Plane AlphaPlane(const QImage& layer, bool inverted);
// Passes of a centred box bx by by pixels wide, each rounded to 8 bits; O(1) per pixel whatever the width.
void BoxBlur(Plane& plane, double bx, double by, int passes);
// The plane moved by (dx, dy); what moves in is the pad.
Plane Shifted(const Plane& plane, int dx, int dy);

// 256 premultiplied colours: a gradient's records spread over 0-255, or one colour at alpha 0-255 of its own.
using Ramp = std::array<QRgb, 256>;
Ramp GradientRamp(const std::vector<GradientRecord>& records);
Ramp ColorRamp(Rgba color);

// Where an effect goes relative to its object.
enum class Placement : uint8_t {
    Inner, // inside the object, over it
    Outer, // under the object
    OuterCut, // under the object and only outside it
    Full // over the object, inside and out
};
// Joins an effect image to the layer: knockout leaves the effect without the object, hiding the object leaves the
// effect as placed.
void JoinEffect(QImage& layer, const QImage& effect, Placement placement, bool knockout, bool hideObject);

// The filters themselves.
void BlurFilter(QImage& layer, const FilterGeometry& g);
void ShadowFilter(QImage& layer, const Filter& f, const FilterGeometry& g);
void BevelFilter(QImage& layer, const Filter& f, const FilterGeometry& g);
void ColorMatrixFilter(QImage& layer, const std::vector<float>& matrix);
void ConvolutionFilter(QImage& layer, const Filter& f);

} // namespace swf
