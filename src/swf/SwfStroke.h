#pragma once

// Strokes: the space a line style's pen is drawn in, and the outline of a stroke whose two ends differ.

#include "SwfRecords.h"

#include <QPainterPath>
#include <QTransform>

namespace swf {

// Where a stroke is drawn: the pen is Width pen units across under PenToDevice, and the stroke's path goes from
// shape space into pen space through ShapeToPen.
struct PenSpace {
    QTransform ShapeToPen;
    QTransform PenToDevice;
    double Width = 0;
    bool Hairline = false; // one device pixel across whatever the transforms
};

// The pen space of a line style on a shape placed by objectToStage and seen through view. The pen follows the
// shape's transform; with NoHScale or NoVScale it is round on the stage instead, its width scaled by the placement's
// vertical or horizontal axis scale (the one the flags leave in), by neither with both flags. A stroke is never
// thinner than one device pixel across in any direction: width 0, or a pen under a pixel every way, is a hairline.
PenSpace StrokePenSpace(const LineStyle& line, const Matrix& objectToStage, const QTransform& view);

Qt::PenCapStyle ToQtCap(Cap cap);
Qt::PenJoinStyle ToQtJoin(Join join);

// NoClose: a subpath that ends where it starts gets caps there instead of a join. Qt joins exactly such subpaths,
// so the last point moves off the first by a hair.
void OpenClosedSubpaths(QPainterPath& path);

// The region a stroke of the given width covers, to be filled with the winding rule: joins as the line style says,
// StartCap at the first point of every open subpath and EndCap at the last. QPen has one cap for both ends.
QPainterPath StrokeOutline(const QPainterPath& path, const LineStyle& line, double width);

} // namespace swf
