#pragma once

// The display filters, on a premultiplied layer holding one object.

#include "SwfLayers.h"
#include "SwfRecords.h"

#include <QImage>
#include <vector>

namespace swf {

// How far the filters can spread an object, in device pixels each way. scale is device pixels per stage pixel.
QPoint FilterMargin(const std::vector<Filter>& filters, double scale);

// Applies the filters in order. A filter whose work the frame's budget cannot pay is left out.
void ApplyFilters(QImage& layer, const std::vector<Filter>& filters, double scale, LayerBudget& budget);

} // namespace swf
