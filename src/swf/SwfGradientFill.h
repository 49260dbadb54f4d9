#pragma once

// Gradient fills: the table of 256 colours a gradient's records make, and the pixels of a fill drawn from it.

#include "SwfRecords.h"

#include <QBrush>
#include <QImage>
#include <QRect>
#include <QTransform>
#include <array>

namespace swf {

// The colours a gradient shows, premultiplied: a point at position u in [0, 1) shows entry floor(256 u); pad shows
// entry 0 before the gradient and entry 255 after it, repeat and reflect repeat the table.
using GradientTable = std::array<QRgb, 256>;

// The table of a gradient's records, taken in file order, with the colour transform applied to each record.
// Entries below the first record's ratio take its colour; each next record either ramps from the previous one up
// to its own ratio or, when its ratio is not above the entries filled so far, gives the previous record's colour
// one entry of its own; the rest takes the last colour. Colour and alpha mix in straight RGBA (colour in linear
// light for linear-RGB gradients). No records at all is solid black.
GradientTable BuildGradientTable(const Gradient& g, const ColorTransform& cx);

// Whether QGradient draws the gradient's table alike, and quicker: records in ascending ratios, of one alpha
// (premultiplied mixing is then straight mixing), mixed in sRGB, whose table changes by at most kMaxRampStep in a
// channel from one entry to the next.
inline constexpr int kMaxRampStep = 2;
bool SmoothRamp(const Gradient& g, const ColorTransform& cx);

// The brush in shape space of a linear, radial or focal gradient fill with a smooth ramp: its stops sit at the
// centres of the entries where the records' colours fall, so it shows each entry's colour at the entry's centre
// and runs on between them where the table steps, by at most half a step.
QBrush RampBrush(const FillStyle& fill, const ColorTransform& cx);

// The pixels of a linear, radial or focal gradient fill over area, a rectangle of device pixels, each pixel showing
// the table's entry at its centre; shapeToDevice maps the fill's shape space to device pixels. A null image when
// the gradient's matrix has no inverse in the device or the image cannot be had. With memory (room for the area's
// pixels, 4 bytes each) the image is made there, rows packed, and valid as long as the memory is.
QImage GradientPixels(const FillStyle& fill, const ColorTransform& cx, const QTransform& shapeToDevice,
                      const QRect& area, uchar* memory = nullptr);

} // namespace swf
