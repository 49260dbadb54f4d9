#pragma once

// Turns shape records into fill regions and stroke polylines, and interpolates morph shapes.

#include "SwfRecords.h"

namespace swf {

// Builds the layers of a shape from its records and its first style arrays. Each fill style's region is made of
// the edges that have it as fill 1 as drawn and as fill 0 reversed, joined end to start into closed contours.
Shape BuildShape(const Rect& bounds, std::vector<FillStyle> fills, std::vector<LineStyle> lines,
                 const std::vector<ShapeRecord>& records, bool nonZero);

// A glyph: every edge with a non-zero fill on either side belongs to the one region.
Path BuildGlyph(const std::vector<ShapeRecord>& records);

// The morph at ratio t (0 start, 1 end): edge i of the start pairs with edge i of the end; a straight edge paired
// with a curve becomes a curve through its midpoint.
Shape InterpolateMorph(const MorphShape& morph, double t);

// Interpolated styles.
FillStyle LerpFill(const FillStyle& a, const FillStyle& b, double t);
LineStyle LerpLine(const LineStyle& a, const LineStyle& b, double t);

// The box around a path's points and control points (a curve lies inside it).
Rect PathBounds(const Path& path);

// The length of a path's segments, a curve counted by its control polygon (which is never shorter).
double PathLength(const Path& path);

// Point-in-region test of a closed path (even-odd), for the hit test of buttons.
bool PathContains(const Path& path, double x, double y, bool nonZero);

} // namespace swf
