#pragma once

// Clipped bitmap fills (types 0x41 and 0x43): past its sides the bitmap's edge pixels go on, where a repeating fill
// starts the bitmap again. QBrush only repeats: a clipped fill either repeats the bitmap grown by its edge pixels
// as far as the filled region reaches, or, when that would be larger than the region on the device, is sampled
// into device pixels.

#include <QImage>
#include <QRect>
#include <QTransform>

namespace swf {

// The pixels of a premultiplied bitmap as a clipped fill shows them over area, a rectangle of device pixels: pixel
// (x, y) of the result is device pixel (area.x() + x, area.y() + y), sampled at its centre through the inverse of
// bitmapToDevice with coordinates outside the bitmap moved to its nearest edge pixel. Unsmoothed sampling takes
// the pixel the point falls in, smoothed sampling blends the four nearest pixel centres. A null image when the
// bitmap or the area is empty or the transform cannot be inverted.
QImage ClampedBitmapPixels(const QImage& bitmap, const QTransform& bitmapToDevice, const QRect& area, bool smooth);

// The bitmap with its edge pixels repeated pad times past every side, premultiplied.
QImage PadWithEdges(const QImage& bitmap, int pad);

} // namespace swf
