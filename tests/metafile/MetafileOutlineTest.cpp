// Outlines handed to the painter in pieces: drawn piece by piece they look as drawn whole, joins and dash pattern
// included, and what lies out of the view's reach is left out without moving the pattern.

#include "MetafileOutline.h"
#include "Metafile.h"
#include "MetafileBudget.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kSide = 320;

QPainterPath Zigzag(int segments, double step)
{
    QPainterPath path;
    path.moveTo(20, 20);
    for (int i = 1; i <= segments; ++i)
        path.lineTo(i % 2 ? 300 : 20, 20 + i * step);
    return path;
}

// A closed star polygon of many corners, all crossing the middle.
QPainterPath Star(int corners)
{
    QPainterPath path;
    for (int i = 0; i <= corners; ++i) {
        const double angle = 2 * M_PI * double(i % corners) * (corners / 2 - 1) / corners;
        const QPointF p(160 + 130 * std::cos(angle), 160 + 130 * std::sin(angle));
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    return path;
}

// A spiral of short segments: many segments to a piece before its length runs out.
QPainterPath Spiral(int segments)
{
    QPainterPath path;
    for (int i = 0; i < segments; ++i) {
        const double angle = i * 0.05, radius = 10 + 140.0 * i / segments;
        const QPointF p(160 + radius * std::cos(angle), 160 + radius * std::sin(angle));
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    return path;
}

// Lines that come from far outside the view, cross it and leave again (Qt's stroker would draw dashes along a
// longer path solid).
QPainterPath FromFarOutside()
{
    QPainterPath path;
    path.moveTo(-9000, -6000);
    path.lineTo(300, 200);
    path.lineTo(40, 260);
    path.lineTo(12000, 3000);
    path.moveTo(-7000, 300);
    path.lineTo(8000, 10);
    return path;
}

QPen Pen(double width, Qt::PenStyle style, Qt::PenJoinStyle join = Qt::RoundJoin, Qt::PenCapStyle cap = Qt::RoundCap)
{
    QPen pen(Qt::black);
    pen.setWidthF(width);
    pen.setStyle(style);
    pen.setJoinStyle(join);
    pen.setCapStyle(cap);
    return pen;
}

QImage Blank()
{
    QImage image(kSide, kSide, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

QImage Whole(const QPainterPath& path, const QPen& pen, const QTransform& t)
{
    QImage image = Blank();
    QPainter painter(&image);
    painter.setTransform(t);
    painter.strokePath(path, pen);
    return image;
}

// As the player hands an outline over: each piece with the pen at its dash offset. Counts the pieces.
QImage Pieces(const QPainterPath& path, const QPen& pen, const QTransform& t, int& count)
{
    QImage image = Blank();
    QPainter painter(&image);
    painter.setTransform(t);
    count = 0;
    metafile::ForEachOutlinePiece(
        path, t, pen, QRectF(image.rect()),
        [&](const QPainterPath& piece, double offset) {
            QPen piecePen = pen;
            if (pen.style() != Qt::SolidLine)
                piecePen.setDashOffset(offset);
            painter.strokePath(piece, piecePen);
            ++count;
            return true;
        },
        [] { return true; });
    return image;
}

// The first pixel drawn in from that has no pixel drawn in to at most a pixel away, or (-1, -1).
QPoint FirstFarPixel(const QImage& from, const QImage& to)
{
    for (int y = 1; y + 1 < kSide; ++y)
        for (int x = 1; x + 1 < kSide; ++x) {
            if (from.pixel(x, y) == 0xFFFFFFFF)
                continue;
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx)
                    found = to.pixel(x + dx, y + dy) != 0xFFFFFFFF;
            if (!found)
                return QPoint(x, y);
        }
    return QPoint(-1, -1);
}

// The first pixel where two pictures differ, or (-1, -1).
QPoint FirstDifference(const QImage& a, const QImage& b)
{
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return { x, y };
    return { -1, -1 };
}

TEST(MetafileOutline, PiecesLookLikeTheWhole)
{
    EnsureGuiApplication();
    struct Case {
        const char* Name;
        QPainterPath Path;
        QPen Pen;
        QTransform Transform;
        // A segment cut where it leaves the view is rasterised from nearer ends, and a one-pixel line's piece ends at
        // a corner, where its cap may add the corner's pixel: the edges may move by a pixel.
        bool Near = false;
    };
    const QTransform stretch = QTransform::fromScale(1.25, 0.8);
    const QTransform scaled = QTransform::fromScale(8, 8);
    QPen custom = Pen(2, Qt::CustomDashLine, Qt::MiterJoin, Qt::FlatCap);
    custom.setDashPattern({ 4, 2, 1, 2 });
    QPen thin = Pen(0.5, Qt::DashLine, Qt::BevelJoin, Qt::SquareCap);
    QPainterPath small = Zigzag(70, 4);
    small = QTransform::fromScale(1.0 / 8, 1.0 / 8).map(small);
    const Case cases[] = {
        { "mitred solid zigzag", Zigzag(70, 4), Pen(6, Qt::SolidLine, Qt::MiterJoin, Qt::FlatCap), {} },
        { "bevelled solid zigzag, square caps", Zigzag(70, 4), Pen(7, Qt::SolidLine, Qt::BevelJoin, Qt::SquareCap),
            {} },
        { "dotted zigzag", Zigzag(70, 4), Pen(3, Qt::DotLine), {} },
        { "dash-dot zigzag, flat caps", Zigzag(70, 4), Pen(4, Qt::DashDotLine, Qt::MiterJoin, Qt::FlatCap), {} },
        { "own dashes, stretched", Zigzag(70, 4), custom, stretch },
        { "half-unit dashes scaled up", small, thin, scaled },
        { "closed star, mitred", Star(1501), Pen(5, Qt::SolidLine, Qt::MiterJoin, Qt::FlatCap), {} },
        { "closed star, dashed", Star(1501), Pen(3, Qt::DashLine, Qt::MiterJoin, Qt::FlatCap), {} },
        { "spiral of short segments", Spiral(5000), Pen(4, Qt::SolidLine), {} },
        { "spiral of short segments, mitred, flat caps", Spiral(5000),
            Pen(4, Qt::SolidLine, Qt::MiterJoin, Qt::FlatCap), {} },
        { "spiral, dash-dot-dot", Spiral(5000), Pen(2, Qt::DashDotDotLine), stretch },
        { "one-pixel solid zigzag", Zigzag(70, 4), Pen(0, Qt::SolidLine), {}, true },
        { "from far outside, dotted", FromFarOutside(), Pen(3, Qt::DotLine, Qt::MiterJoin, Qt::FlatCap), {}, true },
        { "from far outside, solid", FromFarOutside(), Pen(9, Qt::SolidLine, Qt::MiterJoin, Qt::SquareCap), {}, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        int pieces = 0;
        const QImage whole = Whole(c.Path, c.Pen, c.Transform);
        const QImage cut = Pieces(c.Path, c.Pen, c.Transform, pieces);
        EXPECT_GT(pieces, 1) << "the case is drawn in pieces";
        if (c.Near) {
            EXPECT_EQ(FirstFarPixel(whole, cut), QPoint(-1, -1));
            EXPECT_EQ(FirstFarPixel(cut, whole), QPoint(-1, -1));
        } else {
            EXPECT_EQ(FirstDifference(whole, cut), QPoint(-1, -1));
        }
    }
}

// Curves are flattened before they are cut, finer than a pixel: drawn in pieces, a curve is where the painter draws
// it whole, give or take a pixel along its edges.
TEST(MetafileOutline, CurvesInPiecesKeepTheirShape)
{
    EnsureGuiApplication();
    QPainterPath loops;
    loops.moveTo(160, 160);
    for (int i = 0; i < 200; ++i) {
        const double a = i * 0.7;
        loops.cubicTo(160 + 150 * std::cos(a), 20 + 10 * (i % 7), 300 - 20 * (i % 5), 160 + 150 * std::sin(a),
            160 + 40 * std::sin(a * 3), 160 + 40 * std::cos(a * 2));
    }
    QPainterPath far;
    far.moveTo(160, 160);
    far.cubicTo(-40000, 160, 40000, 170, 150, 170);
    far.cubicTo(150, -30000, 170, 30000, 170, 150);
    // (a mitre's spike at a cusp follows the angle of the last flattened segments, which differ from Qt's)
    for (const QPen& pen : { Pen(3, Qt::SolidLine), Pen(5, Qt::SolidLine, Qt::RoundJoin, Qt::FlatCap),
             Pen(3, Qt::DashLine), Pen(0, Qt::SolidLine) }) {
        for (const QPainterPath& path : { loops, far }) {
            SCOPED_TRACE(pen.widthF());
            int pieces = 0;
            const QImage whole = Whole(path, pen, {});
            const QImage cut = Pieces(path, pen, {}, pieces);
            if (pen.style() == Qt::SolidLine) {
                EXPECT_EQ(FirstFarPixel(whole, cut), QPoint(-1, -1));
                EXPECT_EQ(FirstFarPixel(cut, whole), QPoint(-1, -1));
            } else {
                // dashes follow the flattened length: they lie on the curve, not always where Qt's would
                EXPECT_EQ(FirstFarPixel(cut, Whole(path, Pen(pen.widthF(), Qt::SolidLine), {})), QPoint(-1, -1));
            }
        }
    }
}

// Out of the view's reach, a long dashed outline costs its walk, not its dashes; in one call Qt's stroker would make
// every dash.
TEST(MetafileOutline, AWideDashedLineFarLongerThanTheViewIsChargedForItsDashes)
{
    QPainterPath line;
    line.moveTo(-1000000, 100);
    line.lineTo(1000000, 110);
    const QRect clip(0, 0, kSide, kSide);
    const double dotted = metafile::WholeOutlineWork(line, clip, 3, 9, 1);
    const double solid = metafile::WholeOutlineWork(line, clip, 3, 0, 0);
    EXPECT_GE(dotted - solid, 2000000 / 9 * metafile::kWorkPerDash);
    EXPECT_GT(dotted, metafile::kMaxPieceWork) << "drawn in pieces";
    EXPECT_LT(solid, metafile::kMaxPieceWork) << "drawn whole";

    double inPieces = 0;
    metafile::ForEachOutlinePiece(
        line, {}, Pen(3, Qt::DotLine), QRectF(clip),
        [&](const QPainterPath& piece, double) {
            inPieces += metafile::WholeOutlineWork(piece, clip, 3, 9, 1);
            EXPECT_LT(piece.boundingRect().width(), kSide + 100) << "only what the view can show";
            return true;
        },
        [] { return true; });
    EXPECT_LT(inPieces, dotted / 100);
}

} // namespace
