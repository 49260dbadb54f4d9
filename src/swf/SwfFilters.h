#pragma once

// The display filters and the blend modes that have no QPainter composition mode, on premultiplied layers.

#include "SwfRecords.h"

#include <QImage>
#include <vector>

namespace swf {

// Applies the filters in order to a layer holding one object. scale is device pixels per stage pixel.
void ApplyFilters(QImage& layer, const std::vector<Filter>& filters, double scale);

// Box blur of a premultiplied layer: boxes of the given widths in pixels, passes times.
void BoxBlur(QImage& layer, double width, double height, int passes);

// Blend modes 9 (subtract) and 10 (invert) of a layer onto the target.
void BlendByHand(QImage& target, const QImage& layer, uint8_t mode);

} // namespace swf
