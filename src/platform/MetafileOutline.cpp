#include "MetafileOutline.h"

#include "MetafileBudget.h"

#include <algorithm>
#include <cmath>

namespace metafile {

namespace {

    double Distance(QPointF a, QPointF b)
    {
        return std::hypot(b.x() - a.x(), b.y() - a.y());
    }

    QPointF Along(QPointF a, QPointF b, double u)
    {
        return u <= 0 ? a : u >= 1 ? b : a + (b - a) * u;
    }

    QPointF CurvePoint(QPointF p0, QPointF p1, QPointF p2, QPointF p3, double t)
    {
        const double s = 1 - t;
        return p0 * (s * s * s) + p1 * (3 * s * s * t) + p2 * (3 * s * t * t) + p3 * (t * t * t);
    }

    // The part [u0, u1] of the segment from a to b that lies in box (Liang-Barsky); false when none does.
    bool PartInside(QPointF a, QPointF b, const QRectF& box, double& u0, double& u1)
    {
        const QPointF d = b - a;
        const double p[4] = { -d.x(), d.x(), -d.y(), d.y() };
        const double q[4] = { a.x() - box.left(), box.right() - a.x(), a.y() - box.top(), box.bottom() - a.y() };
        u0 = 0, u1 = 1;
        for (int k = 0; k < 4; ++k) {
            if (p[k] == 0) {
                if (!(q[k] >= 0))
                    return false;
            } else {
                const double u = q[k] / p[k];
                if (p[k] < 0)
                    u0 = std::max(u0, u);
                else
                    u1 = std::min(u1, u);
                if (!(u0 <= u1))
                    return false;
            }
        }
        return true;
    }

    // Walks one outline segment by segment (curves flattened), gathering the parts within reach of the view into
    // pieces.
    class TOutlineWalk {
    public:
        TOutlineWalk(const QTransform& toDevice, const QPen& pen, const QRectF& view,
            const std::function<bool(const QPainterPath&, double)>& piece, const std::function<bool()>& keepGoing)
            : FToDevice(toDevice)
            , FPiece(piece)
            , FKeepGoing(keepGoing)
        {
            // The cosmetic stroker counts its pattern in target pixels, the wide one in pen widths along the
            // untransformed path.
            FCosmetic = pen.isCosmetic();
            FUnit = FCosmetic || !(pen.widthF() > 0) ? 1.0 : pen.widthF();
            if (pen.style() != Qt::SolidLine && pen.style() != Qt::NoPen)
                for (double d : pen.dashPattern())
                    FPeriod += d;
            FDashed = FPeriod > 0 && std::isfinite(FPeriod);
            const double m11 = toDevice.m11(), m12 = toDevice.m12(), m21 = toDevice.m21(), m22 = toDevice.m22();
            const double largest
                = std::sqrt(m11 * m11 + m12 * m12 + m21 * m21 + m22 * m22); // no direction stretches more
            const double width = FCosmetic ? 1.0 : pen.widthF() * largest;
            // caps and joins reach at most this far from the outline (square caps, miters up to their limit)
            const double margin = width * std::max(pen.miterLimit(), 1.0) + 2;
            FBox = view.adjusted(-margin, -margin, margin, margin);
            const bool roundEnds = pen.capStyle() != Qt::SquareCap && pen.joinStyle() == Qt::RoundJoin;
            FClearance = pen.capStyle() == Qt::FlatCap || roundEnds ? 0.5 : width / 2 + 2;
            FMaxLength = kMaxPieceLength;
            if (FDashed) {
                const double dashes = double(pen.dashPattern().size() / 2);
                const double periodPixels
                    = FPeriod * (FCosmetic ? 1.0 : pen.widthF() * std::sqrt(std::fabs(toDevice.determinant())));
                if (dashes > 0 && periodPixels > 0)
                    FMaxLength = std::clamp(kMaxPieceDashes * periodPixels / dashes, 1.0, kMaxPieceLength);
            }
        }

        bool Stopped() const { return FStopped; }

        // The figure of elements [first, end) of path, which starts with a move.
        void Figure(const QPainterPath& path, int first, int end)
        {
            auto point = [&](int i) { return QPointF(path.elementAt(i).x, path.elementAt(i).y); };
            const QPointF start = point(first);
            // A solid closed figure is walked from the middle of its first segment round to it, so that a split
            // never falls on the corner where it closes.
            FRotate = !FDashed && end - first > 2 && point(end - 1) == start;
            FFirstSegment = true;
            FMiddle = start;
            FDistance = 0; // every figure starts the pattern anew
            QPointF last = start;
            for (int i = first + 1; i < end && !FStopped;) {
                const QPainterPath::Element& e = path.elementAt(i);
                if (e.isCurveTo() && i + 2 < end) {
                    const QPointF c1 = point(i), c2 = point(i + 1), to = point(i + 2);
                    Curve(last, c1, c2, to, 0);
                    last = to;
                    i += 3;
                    if (++FCurves % 64 == 0 && !FKeepGoing())
                        FStopped = true;
                } else {
                    Emit(last, point(i));
                    last = point(i);
                    ++i;
                }
            }
            if (FRotate && FMiddle != start && !FStopped)
                Segment(start, FMiddle);
            Flush();
        }

    private:
        void Emit(QPointF a, QPointF b)
        {
            if (FRotate && FFirstSegment)
                a = FMiddle = (a + b) / 2;
            FFirstSegment = false;
            Segment(a, b);
        }

        // A part of the outline out of reach: what is being gathered ends, and the pattern moves on by its length.
        void Skip(double units)
        {
            FFirstSegment = false;
            Flush();
            FDistance += units;
        }

        // A curve is halved until its halves are out of reach or flat enough to be cut into a few segments, so that
        // the long stretches outside the target cost a few steps.
        void Curve(QPointF p0, QPointF p1, QPointF p2, QPointF p3, int depth)
        {
            const QPointF d0 = FToDevice.map(p0), d1 = FToDevice.map(p1), d2 = FToDevice.map(p2),
                          d3 = FToDevice.map(p3);
            const QPointF low(
                std::min({ d0.x(), d1.x(), d2.x(), d3.x() }), std::min({ d0.y(), d1.y(), d2.y(), d3.y() }));
            const QPointF high(
                std::max({ d0.x(), d1.x(), d2.x(), d3.x() }), std::max({ d0.y(), d1.y(), d2.y(), d3.y() }));
            const bool reached = high.x() >= FBox.left() && low.x() <= FBox.right() && high.y() >= FBox.top()
                && low.y() <= FBox.bottom();
            const int n = CurveSegments(d0, d1, d2, d3);
            if (!reached) {
                double units = 0;
                if (FDashed) {
                    QPointF from = FCosmetic ? d0 : p0;
                    for (int k = 1; k <= n; ++k) {
                        const QPointF to = FCosmetic ? CurvePoint(d0, d1, d2, d3, double(k) / n)
                                                     : CurvePoint(p0, p1, p2, p3, double(k) / n);
                        units += Distance(from, to);
                        from = to;
                    }
                    units /= FUnit;
                }
                Skip(units);
                return;
            }
            if (n > 16 && depth < 32) {
                // de Casteljau halves
                const QPointF a = (p0 + p1) / 2, b = (p1 + p2) / 2, c = (p2 + p3) / 2;
                const QPointF ab = (a + b) / 2, bc = (b + c) / 2, middle = (ab + bc) / 2;
                Curve(p0, a, ab, middle, depth + 1);
                if (!FStopped)
                    Curve(middle, bc, c, p3, depth + 1);
                return;
            }
            QPointF from = p0;
            for (int k = 1; k <= n && !FStopped; ++k) {
                const QPointF to = k == n ? p3 : CurvePoint(p0, p1, p2, p3, double(k) / n);
                Emit(from, to);
                from = to;
            }
        }

        void Segment(QPointF a, QPointF b)
        {
            if (FStopped)
                return;
            const QPointF da = FToDevice.map(a), db = FToDevice.map(b);
            const double pixels = Distance(da, db);
            const double units = FCosmetic ? pixels : Distance(a, b) / FUnit;
            double u0, u1;
            if (!PartInside(da, db, FBox, u0, u1)) {
                Flush();
                FDistance += units;
                return;
            }
            if (FOpen && u0 > 0)
                Flush();
            if (!FOpen)
                Begin(Along(a, b, u0), FDistance + units * u0);
            for (double u = u0;;) {
                double room = FMaxLength - FLength;
                if (FSegments >= kMaxPieceSegments)
                    room = std::min(room, (u1 - u) * pixels / 2); // full: the next piece starts mid-segment
                // Lines of one pixel have no joins, and are stepped from where they start: their pieces end at
                // corners.
                double end = pixels > 0 && !FCosmetic ? std::min(u1, u + std::max(room, 0.0) / pixels) : u1;
                if (end < u1) {
                    // The caps at a split must stay within what the whole outline covers: off the corners, and
                    // where a square cap or a join other than round could show them, clear of the segment's ends. A
                    // segment too short for that is not split, and the piece ends a little later, at twice its
                    // bounds at most.
                    const bool over = FLength > 2 * FMaxLength || FSegments > 2 * kMaxPieceSegments;
                    const double clear = (over ? 0.5 : FClearance) / pixels;
                    end = std::clamp(end, clear, 1 - clear);
                    if (!(end > u && end - u >= clear && end < u1))
                        end = u1;
                }
                FCurrent.lineTo(Along(a, b, end));
                FLength += (end - u) * pixels;
                ++FSegments;
                if (!(end < u1))
                    break;
                Flush();
                if (FStopped)
                    return;
                Begin(Along(a, b, end), FDistance + units * end);
                u = end;
            }
            if (u1 < 1 || (FCosmetic && (FLength >= FMaxLength || FSegments >= kMaxPieceSegments)))
                Flush();
            FDistance += units;
        }

        void Begin(QPointF at, double distance)
        {
            FCurrent = QPainterPath();
            FCurrent.moveTo(at);
            FOffset = FDashed ? std::fmod(distance, FPeriod) : 0;
            FOpen = true;
            FLength = 0;
            FSegments = 0;
        }

        void Flush()
        {
            if (!FOpen)
                return;
            FOpen = false;
            if (!FPiece(FCurrent, FOffset))
                FStopped = true;
        }

        const QTransform& FToDevice;
        const std::function<bool(const QPainterPath&, double)>& FPiece;
        const std::function<bool()>& FKeepGoing;
        bool FCosmetic = false, FDashed = false;
        double FUnit = 1, FPeriod = 0;
        QRectF FBox;
        double FMaxLength = kMaxPieceLength;
        // how far from a segment's ends a piece may end in it, in target pixels
        double FClearance = 3;
        // the pattern's distance from the figure's start, in its units
        double FDistance = 0;
        // the piece being gathered
        QPainterPath FCurrent;
        bool FOpen = false;
        double FOffset = 0, FLength = 0;
        int FSegments = 0;
        int64_t FCurves = 0;
        bool FStopped = false;
        // the closed figure being walked from the middle of its first segment
        bool FRotate = false, FFirstSegment = true;
        QPointF FMiddle;
    };

} // namespace

int CurveSegments(QPointF p0, QPointF p1, QPointF p2, QPointF p3)
{
    // Cut into n equal steps of its parameter, a cubic strays from its chords by at most 3/4 of its largest second
    // difference over n squared.
    const double bend
        = std::max(Distance(p0 - p1, p1 - p2), Distance(p1 - p2, p2 - p3)); // |p0 - 2 p1 + p2|, |p1 - 2 p2 + p3|
    const double n = std::ceil(std::sqrt(0.75 * bend / kCurveFlatness));
    return n >= 1 ? int(std::min(n, double(kMaxCurveSegments))) : 1;
}

double DashesAlong(const QPainterPath& device, double dashPeriod, double dashesPerPeriod)
{
    if (!(dashPeriod > 0))
        return 0;
    double length = 0;
    QPointF last;
    for (int i = 0; i < device.elementCount(); ++i) {
        const QPointF p(device.elementAt(i).x, device.elementAt(i).y);
        if (!device.elementAt(i).isMoveTo())
            length += Distance(last, p); // a curve by its control polygon, no shorter than the curve
        last = p;
    }
    return std::ceil(length / dashPeriod) * dashesPerPeriod;
}

double WholeOutlineWork(
    const QPainterPath& device, const QRect& clip, double penPixels, double dashPeriod, double dashesPerPeriod)
{
    // Qt's fill of a dashed outline places each row's crossings in the order of the dashes: they cost as the solid
    // outline's, and every dash a share of its own.
    double work = OutlineWork(device, clip, penPixels, 0);
    double length = 0, segments = 0;
    for (int i = 1; i < device.elementCount(); ++i) {
        const QPainterPath::Element& e = device.elementAt(i);
        const QPainterPath::Element& p = device.elementAt(i - 1);
        if (e.isCurveTo() && i + 2 < device.elementCount()) {
            const QPointF p0(p.x, p.y), p1(e.x, e.y), p2(device.elementAt(i + 1).x, device.elementAt(i + 1).y),
                p3(device.elementAt(i + 2).x, device.elementAt(i + 2).y);
            segments += CurveSegments(p0, p1, p2, p3);
            length += Distance(p0, p1) + Distance(p1, p2) + Distance(p2, p3); // no shorter than the curve
            i += 2;
        } else if (e.isLineTo()) {
            segments += 1;
            length += Distance(QPointF(p.x, p.y), QPointF(e.x, e.y));
        }
    }
    if (penPixels > 0) {
        // Qt's stroker builds every segment's sides and join, and every dash, outside the clip as well
        work += segments * penPixels * kWorkPerStrokeSegment;
        if (dashPeriod > 0)
            work += DashesAlong(device, dashPeriod, dashesPerPeriod) * kWorkPerDash;
    } else if (dashPeriod > 0) {
        // the one-pixel stroker steps a pattern along the whole line, inside the clip or not
        work += length * kWorkPerDashStep;
    }
    return work;
}

void ForEachOutlinePiece(const QPainterPath& logical, const QTransform& toDevice, const QPen& pen, const QRectF& view,
    const std::function<bool(const QPainterPath&, double)>& piece, const std::function<bool()>& keepGoing)
{
    TOutlineWalk walk(toDevice, pen, view, piece, keepGoing);
    const int count = logical.elementCount();
    for (int first = 0; first < count && !walk.Stopped();) {
        int end = first + 1;
        while (end < count && !logical.elementAt(end).isMoveTo())
            ++end;
        if (logical.elementAt(first).isMoveTo())
            walk.Figure(logical, first, end);
        first = end;
    }
}

} // namespace metafile
