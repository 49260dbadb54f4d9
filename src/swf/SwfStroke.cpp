#include "SwfStroke.h"

#include "SwfQtTypes.h"

#include <QPainterPathStroker>
#include <cmath>

namespace swf {

namespace {

// Twice the signed area of a path's points taken as one polygon: positive when it turns clockwise on the screen.
double Orientation(const QPainterPath& path)
{
    double sum = 0;
    const int n = path.elementCount();
    for (int i = 0; i < n; ++i) {
        const QPainterPath::Element a = path.elementAt(i), b = path.elementAt((i + 1) % n);
        sum += a.x * b.y - b.x * a.y;
    }
    return sum;
}

// A cap at end point p of a subpath whose direction of travel out of the line there is dir. The stroker's
// outlines all turn clockwise, so the cap does too: where they overlap the winding rule adds them up, never
// cancels them.
void AddCap(QPainterPath& outline, QPointF p, QPointF dir, Cap cap, double width)
{
    const double length = std::hypot(dir.x(), dir.y());
    if (cap == Cap::None || !(length > 0))
        return;
    const QPointF d = dir / length, n(-d.y(), d.x());
    const double r = width / 2;
    QPainterPath shape;
    if (cap == Cap::Round) {
        shape.addEllipse(p, r, r);
    } else {
        shape.moveTo(p + n * r);
        shape.lineTo(p + n * r + d * r);
        shape.lineTo(p - n * r + d * r);
        shape.lineTo(p - n * r);
        shape.closeSubpath();
    }
    if (Orientation(shape) < 0)
        shape = shape.toReversed();
    outline.addPath(shape);
}

} // namespace

PenSpace StrokePenSpace(const LineStyle& line, const Matrix& objectToStage, const QTransform& view)
{
    PenSpace space;
    space.Width = line.Width;
    space.PenToDevice = ToQt(objectToStage) * view;
    if (line.NoHScale || line.NoVScale) {
        // The pen is round on the stage, as wide as the axis scales the flags leave in make it.
        const double sx = std::hypot(objectToStage.A, objectToStage.B);
        const double sy = std::hypot(objectToStage.C, objectToStage.D);
        space.Width *= line.NoHScale && line.NoVScale ? 1 : line.NoHScale ? sy : sx;
        space.ShapeToPen = ToQt(objectToStage);
        space.PenToDevice = view;
    }
    // The pen's circle becomes an ellipse whose axes are the singular values of the linear part (x' = a x + b y,
    // y' = c x + d y) times the width.
    const QTransform& t = space.PenToDevice;
    const double a = t.m11(), b = t.m21(), c = t.m12(), d = t.m22();
    const double p = a * a + c * c, q = a * b + c * d, r = b * b + d * d;
    const double mean = (p + r) / 2, spread = std::hypot((p - r) / 2, q);
    const double sigma1 = std::sqrt(mean + spread), sigma2 = std::sqrt(std::max(mean - spread, 0.0));
    const double w = space.Width;
    if (line.Width == 0 || !(w * sigma1 >= 1)) {
        space.Hairline = true;
        return space;
    }
    if (w * sigma2 >= 1)
        return space;
    // Widen the thin axis alone to one pixel: the linear part plus (1 / width - sigma2) u2 v2^T, where v2 is the
    // pen direction the map shrinks most and u2 where it goes.
    double vx = q, vy = sigma2 * sigma2 - p;
    if (std::hypot(vx, vy) < std::hypot(sigma2 * sigma2 - r, q))
        vx = sigma2 * sigma2 - r, vy = q;
    double vl = std::hypot(vx, vy);
    if (!(vl > 0))
        vx = p <= r ? 1 : 0, vy = p <= r ? 0 : 1, vl = 1;
    vx /= vl, vy /= vl;
    // u1 follows the widest direction (-vy, vx); u2 is square to it, turned the way the map turns v2.
    const double u1x = a * -vy + b * vx, u1y = c * -vy + d * vx, u1l = std::hypot(u1x, u1y);
    double ux = -u1y / u1l, uy = u1x / u1l;
    if ((a * vx + b * vy) * ux + (c * vx + d * vy) * uy < 0)
        ux = -ux, uy = -uy;
    const double k = 1 / w - sigma2;
    const QTransform widened(a + k * ux * vx, c + k * uy * vx, b + k * ux * vy, d + k * uy * vy, t.dx(), t.dy());
    bool invertible = false;
    const QTransform back = widened.inverted(&invertible);
    if (!invertible) {
        space.Hairline = true;
        return space;
    }
    space.ShapeToPen = space.ShapeToPen * space.PenToDevice * back;
    space.PenToDevice = widened;
    return space;
}

Qt::PenCapStyle ToQtCap(Cap cap)
{
    return cap == Cap::None ? Qt::FlatCap : cap == Cap::Square ? Qt::SquareCap : Qt::RoundCap;
}

Qt::PenJoinStyle ToQtJoin(Join join)
{
    return join == Join::Bevel ? Qt::BevelJoin : join == Join::Miter ? Qt::MiterJoin : Qt::RoundJoin;
}

void OpenClosedSubpaths(QPainterPath& path)
{
    const int n = path.elementCount();
    for (int begin = 0; begin < n;) {
        int end = begin + 1;
        while (end < n && !path.elementAt(end).isMoveTo())
            ++end;
        const QPainterPath::Element first = path.elementAt(begin), last = path.elementAt(end - 1);
        if (end - begin > 1 && first.x == last.x && first.y == last.y)
            path.setElementPositionAt(end - 1, last.x + std::max(1e-3, std::fabs(last.x) * 1e-9), last.y);
        begin = end;
    }
}

QPainterPath StrokeOutline(const QPainterPath& path, const LineStyle& line, double width)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::FlatCap);
    stroker.setJoinStyle(ToQtJoin(line.JoinStyle));
    stroker.setMiterLimit(line.MiterLimit);
    QPainterPath outline = stroker.createStroke(path);
    outline.setFillRule(Qt::WindingFill);
    const int n = path.elementCount();
    for (int begin = 0; begin < n;) {
        int end = begin + 1;
        while (end < n && !path.elementAt(end).isMoveTo())
            ++end;
        const QPointF first = path.elementAt(begin), last = path.elementAt(end - 1);
        // A subpath back at its start is joined there and has no ends.
        if (first != last) {
            // The tangents at the ends: towards the nearest point (or control point) that is not the end itself.
            int next = begin + 1, previous = end - 2;
            while (next < end && QPointF(path.elementAt(next)) == first)
                ++next;
            while (previous >= begin && QPointF(path.elementAt(previous)) == last)
                --previous;
            if (next < end)
                AddCap(outline, first, first - QPointF(path.elementAt(next)), line.StartCap, width);
            if (previous >= begin)
                AddCap(outline, last, last - QPointF(path.elementAt(previous)), line.EndCap, width);
        }
        begin = end;
    }
    return outline;
}

} // namespace swf
