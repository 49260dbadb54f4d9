#pragma once

// Gradient fills: the colour ramp of a gradient's records as QGradient stops, and the brush over the gradient square.

#include "SwfRecords.h"

#include <QBrush>
#include <QGradient>

namespace swf {

// Stops of a gradient with the colour transform applied. Before the first record's ratio the ramp holds the first
// colour, after the last one the last colour. Records sharing a ratio make a hard edge: the ramp runs to the first
// of them below the ratio and starts from the last of them at it. Linear-RGB gradients are sampled at every ratio
// step, since QGradient blends in sRGB only. No records at all is solid black.
QGradientStops GradientStops(const Gradient& g, const ColorTransform& cx);

// The brush of a linear, radial or focal gradient fill in shape space.
QBrush GradientBrush(const FillStyle& fill, const ColorTransform& cx);

} // namespace swf
