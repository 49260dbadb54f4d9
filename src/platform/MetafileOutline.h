#pragma once

// Outlines handed to the painter in pieces. Qt's stroker walks an outline whole in one call: every dash of a wide pen
// along its full length, seen or not, and every segment of its curves flattened. A dear outline is instead cut to the
// part of the target it can reach and given in pieces of bounded length, segments and dashes, so that its cost can be
// known before drawing and the play's CPU ceiling can stop it between two pieces. Each piece resumes the dash pattern
// where the one before left it, and pieces meet in the middle of a straight segment, so that every join is drawn whole
// by one of them.

#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QTransform>

#include <functional>

namespace metafile {

// The segments a curve of these target-pixel control points is flattened into.
int CurveSegments(QPointF p0, QPointF p1, QPointF p2, QPointF p3);

// The dashes along a path of target pixels whose pattern repeats every dashPeriod pixels with dashesPerPeriod dashes.
double DashesAlong(const QPainterPath& device, double dashPeriod, double dashesPerPeriod);

// What drawing a path's outline in one call costs the painter: OutlineWork, and for a wide pen each dash along the
// whole length and each segment of the flattened outline by the pen's width. penPixels is the pen's width in target
// pixels (0: lines of one pixel), dashPeriod the length in target pixels its dash pattern repeats after (0: solid),
// holding dashesPerPeriod dashes.
double WholeOutlineWork(
    const QPainterPath& device, const QRect& clip, double penPixels, double dashPeriod, double dashesPerPeriod);

// Calls piece(logicalPiece, dashOffset) for each piece of the outline of a logical path drawn with pen through
// toDevice, leaving out what lies farther than the pen can reach from view (target pixels); the piece is to be
// stroked with the pen at that dash offset. Stops when piece returns false, or when keepGoing does (asked between
// curves, which may lie far outside the view and cost only their walk).
void ForEachOutlinePiece(const QPainterPath& logical, const QTransform& toDevice, const QPen& pen, const QRectF& view,
    const std::function<bool(const QPainterPath&, double)>& piece, const std::function<bool()>& keepGoing);

} // namespace metafile
