// Enhanced metafile (32-bit) records: a type and a byte size, then little-endian fields.

#include "MetafilePlayer.h"

#include <QLineF>

#include <algorithm>
#include <cmath>

namespace metafile {

namespace {

    // The colour's bytes are taken in the order red, green, blue from off; a fourth byte after
    // them is not read.
    QColor ColorRef(const TRecordView& r, uint64_t off)
    {
        return QColor(r.U8(off), r.U8(off + 1), r.U8(off + 2));
    }

    // Two signed 32-bit values, x at off and y at off + 4.
    QPointF PointL(const TRecordView& r, uint64_t off)
    {
        return QPointF(r.S32(off), r.S32(off + 4));
    }

    // Point arrays of 32-bit (size 8) or 16-bit (size 4) coordinates; empty when the record is too short.
    std::vector<QPointF> Points(const TRecordView& r, uint64_t off, uint64_t count, int size)
    {
        std::vector<QPointF> points;
        // count comes from a 32-bit field, so count times size cannot overflow 64 bits; for
        // example, 3 points of size 8 need 24 bytes from off.
        if (!r.Has(off, count * uint64_t(size)))
            return points;
        // Reserving only after the length check keeps a huge count in a short record from
        // allocating.
        points.reserve(count);
        for (uint64_t i = 0; i < count; ++i) {
            uint64_t o = off + i * uint64_t(size);
            if (size == 8)
                points.emplace_back(r.S32(o), r.S32(o + 4));
            else
                points.emplace_back(r.S16(o), r.S16(o + 2));
        }
        return points;
    }

    QTransform XForm(const TRecordView& r, uint64_t off)
    {
        // The six floats go to QTransform in stored order (m11, m12, m21, m22, dx, dy); a NaN or
        // infinity becomes 0 and anything else is clamped to ±1e9.
        auto f = [&](int i) {
            double v = r.F32(off + i * 4);
            return std::isfinite(v) ? std::clamp(v, -1e9, 1e9) : 0.0;
        };
        return QTransform(f(0), f(1), f(2), f(3), f(4), f(5));
    }

    // Rectangles of a region's data block, in device pixels; a region of more than kMaxRegionRects is taken as
    // its bounding box.
    std::vector<QRect> RegionRects(const TRecordView& r, uint64_t off, uint64_t size)
    {
        // The data block starts with a header of at least 32 bytes: its size at 0, the rectangle
        // count at 8 and the bounding rectangle at 16; rectangles of 16 bytes follow at
        // headerSize.
        TRecordView data = r.Sub(off, size);
        uint32_t headerSize = data.U32(0);
        uint32_t count = data.U32(8);
        std::vector<QRect> rects;
        if (!data.Ok() || headerSize < 32 || !data.Has(headerSize, uint64_t(count) * 16))
            return rects;
        auto rectAt = [&](uint64_t o) {
            constexpr int limit = kRegionCoordinateLimit;
            int l = std::clamp(data.S32(o), -limit, limit), t = std::clamp(data.S32(o + 4), -limit, limit);
            int rr = std::clamp(data.S32(o + 8), -limit, limit), b = std::clamp(data.S32(o + 12), -limit, limit);
            // The stored right and bottom are exclusive, and QRect's are inclusive: left 10 and
            // right 20 give x from 10 to 19, width 10. An empty or inverted rectangle becomes a
            // null QRect.
            return rr > l && b > t ? QRect(QPoint(l, t), QPoint(rr - 1, b - 1)) : QRect();
        };
        // Only the header's bounding rectangle at 16 is used here, so the count's rectangles need
        // not be read.
        if (count > kMaxRegionRects)
            return { rectAt(16) };
        for (uint32_t i = 0; i < count; ++i)
            rects.push_back(rectAt(headerSize + uint64_t(i) * 16));
        return rects;
    }

} // namespace

QRectF TMetafilePlayer::EmfRect(const TRecordView& r, uint64_t off) const
{
    // Left, top, right and bottom are used as corners, so (0, 0, 10, 5) gives a 10 x 5 rectangle;
    // right and bottom are not made inclusive.
    return QRectF(QPointF(r.S32(off), r.S32(off + 4)), QPointF(r.S32(off + 8), r.S32(off + 12)));
}

void TMetafilePlayer::EmfStock(uint32_t index)
{
    TMfObject obj;
    // The high bit marks a stock object and is masked off; an index not listed, such as 9 or 15,
    // returns without selecting anything, so the current selection stays.
    switch (index & 0x7FFFFFFF) {
    case 0: // WHITE_BRUSH
    case 1: // LTGRAY_BRUSH
    case 2: // GRAY_BRUSH
    case 3: // DKGRAY_BRUSH
    case 4: // BLACK_BRUSH
    case 5: // NULL_BRUSH
    case 18: {
        static constexpr int greys[] = { 255, 192, 128, 64, 0, 0 };
        obj.Kind = TMfObject::okBrush;
        // Index 18 is capped to 5 and so takes the last grey and style 1, as index 5 does.
        int i = std::min<int>(index & 0xFF, 5);
        obj.Color = QColor(greys[i], greys[i], greys[i]);
        obj.BrushStyle = i == 5 ? 1 : 0;
        break;
    }
    case 6: // WHITE_PEN
    case 7: // BLACK_PEN
    case 8: // NULL_PEN
    case 19:
        obj.Kind = TMfObject::okPen;
        // Only 6 is white; 7, 8 and 19 are black, and 8 gets pen style 5.
        obj.Color = (index & 0xFF) == 6 ? Qt::white : Qt::black;
        obj.PenStyle = (index & 0xFF) == 8 ? 5 : 0;
        break;
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 16:
    case 17: // the stock fonts
        obj.Kind = TMfObject::okFont;
        // Stock fonts 10, 11 and 16 get the "Monospace" face; the others are left with an empty
        // face name.
        obj.FaceName = (index & 0xFF) == 10 || (index & 0xFF) == 11 || (index & 0xFF) == 16
            ? QStringLiteral("Monospace")
            : QString();
        break;
    default:
        return;
    }
    Select(obj);
}

void TMetafilePlayer::PlayEmf(const uint8_t* data, size_t size, const QTransform& deviceToDest)
{
    FEnhanced = true;
    FDevice = deviceToDest;
    TRecordView all(data, size);
    FPixelsPerHmm = ReferencePixelsPerHmm(all);
    // The object table gets one more slot than the header's 16-bit handle count at 56.
    FObjects.assign(size_t(all.U16(56)) + 1, TMfObject());
    uint64_t off = 0;
    while (all.Has(off, 8)) {
        uint32_t type = all.U32(off);
        uint64_t bytes = all.U32(off + 4);
        // Playing stops at a size below 8 or not a multiple of 4, at a record running past the
        // data, or at the end-of-file record (type 14); the header record itself reaches EmfRecord
        // and falls to its default.
        if (bytes < 8 || (bytes & 3) || !all.Has(off, bytes) || type == 14) // EMR_EOF
            break;
        // Once the CPU ceiling is reached, the remaining records are only counted in
        // FRecordsLeftOut; the walk goes on so that the count covers them all.
        if (FBudget.OverCeiling())
            ++FRecordsLeftOut;
        else
            EmfRecord(type, all.Sub(off, bytes));
        // A record at offset 0 of 108 bytes puts the next one at 108.
        off += bytes;
    }
    // The painter's transform is reset so that nothing the records set stays on it after the play.
    FPainter.setTransform(QTransform());
}

void TMetafilePlayer::EmfRecord(uint32_t type, const TRecordView& r)
{
    // Offsets below count from the start of the record (type and size are at 0 and 4).
    switch (type) {
    case 2: // POLYBEZIER
    case 3: // POLYGON
    case 4: // POLYLINE
    case 5: // POLYBEZIERTO
    case 6: // POLYLINETO
    case 85: // the 16-bit forms of the same
    case 86:
    case 87:
    case 88:
    case 89: {
        int size = type >= 85 ? 4 : 8;
        // The 16-bit types map onto the 32-bit ones by subtracting 83: 85 to 2, 86 to 3, and so on
        // up to 89 to 6. The point count is at 24, after the bounds at 8, and the points start at
        // 28.
        uint32_t kind = type >= 85 ? type - 83 : type;
        std::vector<QPointF> points = Points(r, 28, r.U32(24), size);
        if (points.empty())
            break;
        switch (kind) {
        case 2:
            Bezier(points, false);
            break;
        case 3:
            PolyLine(points, true, true);
            break;
        case 4:
            PolyLine(points, false, false);
            break;
        case 5:
            Bezier(points, true);
            break;
        case 6:
            // Each point moves the current position, so the lines join up from wherever the
            // position stood.
            for (QPointF p : points)
                LineTo(p);
            break;
        }
        break;
    }
    case 7: // POLYPOLYLINE
    case 8: // POLYPOLYGON
    case 90: // POLYPOLYLINE16
    case 91: { // POLYPOLYGON16
        int size = type >= 90 ? 4 : 8;
        bool polygon = type == 8 || type == 91;
        uint32_t polys = r.U32(24), total = r.U32(28);
        // The per-figure counts start at 32 and the points follow them; with 2 figures of 3 and 4
        // points (total 7), the points start at 40, the first figure uses points 0 to 2 and the
        // second 3 to 6.
        if (!r.Ok() || !r.Has(32, uint64_t(polys) * 4))
            break;
        uint64_t pointsOff = 32 + uint64_t(polys) * 4;
        std::vector<QPointF> points = Points(r, pointsOff, total, size);
        // A record too short for total points gives no points at all, so the sizes differ and the
        // record is dropped.
        if (points.size() != total)
            break;
        QPainterPath path;
        uint64_t next = 0;
        for (uint32_t i = 0; i < polys; ++i) {
            uint64_t n = r.U32(32 + uint64_t(i) * 4);
            // A count that would run past total points abandons the whole record, so none of its
            // figures is drawn.
            if (n > total - next)
                return;
            if (n == 0)
                continue;
            path.moveTo(points[next]);
            for (uint64_t k = 1; k < n; ++k)
                path.lineTo(points[next + k]);
            if (polygon)
                path.closeSubpath();
            next += n;
        }
        DrawPath(path, polygon, true);
        break;
    }
    case 92: // POLYDRAW16
    case 56: { // POLYDRAW: points, then one type byte per point
        int size = type == 92 ? 4 : 8;
        uint32_t count = r.U32(24);
        std::vector<QPointF> points = Points(r, 28, count, size);
        uint64_t typesOff = 28 + uint64_t(count) * uint64_t(size);
        if (points.size() != count || !r.Has(typesOff, count))
            break;
        QPainterPath path;
        // The path starts at the current position, so a first line or curve runs from there.
        path.moveTo(FState.Position);
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t t = r.U8(typesOff + i);
            // Bits 6 mark a move, 4 a Bézier needing the next two points, and anything else a
            // line; bit 1 closes the figure. A Bézier without two following points is drawn as a
            // line.
            if ((t & 6) == 6)
                path.moveTo(points[i]);
            else if ((t & 6) == 4 && i + 2 < count) {
                path.cubicTo(points[i], points[i + 1], points[i + 2]);
                i += 2;
                // After a curve the type byte of its end point is read again, so that point's
                // close flag is the one applied.
                t = r.U8(typesOff + i);
            } else
                path.lineTo(points[i]);
            if (t & 1)
                path.closeSubpath();
        }
        FState.Position = path.currentPosition();
        DrawPath(path, false, true);
        break;
    }
    case 9:
        FState.WindowExt = PointL(r, 8);
        break; // SETWINDOWEXTEX
    case 10:
        FState.WindowOrg = PointL(r, 8);
        break; // SETWINDOWORGEX
    case 11:
        FState.ViewportExt = PointL(r, 8);
        break; // SETVIEWPORTEXTEX
    case 12:
        FState.ViewportOrg = PointL(r, 8);
        break; // SETVIEWPORTORGEX
    case 15: { // SETPIXELV
        QPointF p = PointL(r, 8);
        QColor c = ColorRef(r, 16);
        if (r.Ok())
            SetPixel(p, c);
        break;
    }
    case 17:
        // These mode values are stored as read; nothing here checks their range.
        FState.MapMode = int(r.U32(8));
        break; // SETMAPMODE
    case 18:
        FState.BkMode = int(r.U32(8));
        break; // SETBKMODE
    case 19:
        FState.PolyFillMode = int(r.U32(8));
        break; // SETPOLYFILLMODE
    case 20:
        FState.Rop2 = int(r.U32(8));
        break; // SETROP2
    case 21:
        FState.StretchMode = int(r.U32(8));
        break; // SETSTRETCHBLTMODE
    case 22:
        FState.TextAlign = int(r.U32(8));
        break; // SETTEXTALIGN
    case 24:
        FState.TextColor = ColorRef(r, 8);
        break; // SETTEXTCOLOR
    case 25:
        FState.BkColor = ColorRef(r, 8);
        break; // SETBKCOLOR
    case 27:
        FState.Position = PointL(r, 8);
        break; // MOVETOEX
    case 54: { // LINETO
        QPointF p = PointL(r, 8);
        if (r.Ok())
            LineTo(p);
        break;
    }
    case 29: // EXCLUDECLIPRECT
    case 30: { // INTERSECTCLIPRECT
        QRectF rect = EmfRect(r, 8);
        if (r.Ok())
            SetClipRect(rect, type == 29);
        break;
    }
    case 31: // SCALEVIEWPORTEXTEX
    case 32: { // SCALEWINDOWEXTEX
        int32_t xn = r.S32(8), xd = r.S32(12), yn = r.S32(16), yd = r.S32(20);
        // Zero denominators leave the extent unchanged; otherwise x is multiplied by xn / xd, so
        // an extent of 100 with 3 / 2 becomes 150. SaneExtent receives the old extent along with
        // the new one.
        if (!r.Ok() || !xd || !yd)
            break;
        QPointF& ext = type == 31 ? FState.ViewportExt : FState.WindowExt;
        ext = SaneExtent(QPointF(ext.x() * xn / xd, ext.y() * yn / yd), ext);
        break;
    }
    case 33:
        SaveDC();
        break; // SAVEDC
    case 34:
        RestoreDC(r.S32(8));
        break; // RESTOREDC
    case 35: { // SETWORLDTRANSFORM
        QTransform t = XForm(r, 8);
        if (r.Ok())
            FState.World = SaneTransform(t, FState.World);
        break;
    }
    case 36: { // MODIFYWORLDTRANSFORM
        QTransform t = XForm(r, 8);
        uint32_t mode = r.U32(32);
        if (!r.Ok())
            break;
        // Mode 1 resets the transform to identity. In Qt's row-vector order, t * World (mode 2)
        // applies t before the current transform and World * t (mode 3) after it; mode 4 replaces
        // it, and any other mode is ignored.
        if (mode == 1)
            FState.World = QTransform();
        else if (mode == 2)
            FState.World = SaneTransform(t * FState.World, FState.World);
        else if (mode == 3)
            FState.World = SaneTransform(FState.World * t, FState.World);
        else if (mode == 4)
            FState.World = SaneTransform(t, FState.World);
        break;
    }
    case 37: { // SELECTOBJECT
        uint32_t index = r.U32(8);
        if (!r.Ok())
            break;
        // An index with the high bit set is a stock object; any other index reaches FObjects only
        // when EmfObjectIndex accepts it.
        if (index & 0x80000000)
            EmfStock(index);
        else if (EmfObjectIndex(index))
            Select(FObjects[index]);
        break;
    }
    case 40: { // DELETEOBJECT
        uint32_t index = r.U32(8);
        if (r.Ok() && EmfObjectIndex(index))
            FObjects[index] = TMfObject();
        break;
    }
    case 38: { // CREATEPEN: index, style, width (x, y), colour
        uint32_t index = r.U32(8);
        TMfObject pen;
        pen.Kind = TMfObject::okPen;
        // The pen fields sit at 12 (style), 16 (the x width) and 24 (colour); the y width at 20 is
        // not read.
        pen.PenStyle = int(r.U32(12));
        pen.PenWidth = r.S32(16);
        pen.Color = ColorRef(r, 24);
        if (r.Ok() && EmfObjectIndex(index))
            FObjects[index] = pen;
        break;
    }
    case 95: { // EXTCREATEPEN: index, DIB offsets, style, width, brush style, colour, hatch, dash entries
        uint32_t index = r.U32(8);
        TMfObject pen;
        pen.Kind = TMfObject::okPen;
        // The style is at 28, the width at 32, the brush style at 36, the colour at 40, the entry
        // count at 48 and the dash entries from 52.
        pen.PenStyle = int(r.U32(28));
        pen.PenWidth = r.U32(32);
        pen.Color = ColorRef(r, 40);
        uint32_t entries = r.U32(48);
        if (!r.Ok() || !EmfObjectIndex(index))
            break;
        if (r.U32(36) == 1) // BS_NULL brush draws nothing
            pen.PenStyle = (pen.PenStyle & ~0xF) | 5;
        // For style 7 with 1 to 16 entries, each entry (0 is taken as 1) is divided by the pen
        // width, the width being at least 1: width 4 with entries 8 and 4 gives 2 and 1. An odd
        // count repeats its last entry.
        if ((pen.PenStyle & 0xF) == 7 && entries > 0 && entries <= 16 && r.Has(52, uint64_t(entries) * 4)) {
            double width = std::max(1.0, pen.PenWidth);
            for (uint32_t i = 0; i < entries; ++i)
                pen.Dashes.push_back(std::max(1u, r.U32(52 + i * 4)) / width);
            if (pen.Dashes.size() % 2)
                pen.Dashes.push_back(pen.Dashes.back());
        }
        FObjects[index] = pen;
        break;
    }
    case 39: { // CREATEBRUSHINDIRECT: index, style, colour, hatch
        uint32_t index = r.U32(8);
        TMfObject brush;
        brush.Kind = TMfObject::okBrush;
        brush.BrushStyle = int(r.U32(12));
        brush.Color = ColorRef(r, 16);
        brush.Hatch = int(r.U32(20));
        // Any style other than 1 or 2 is made 0.
        if (brush.BrushStyle != 1 && brush.BrushStyle != 2)
            brush.BrushStyle = 0;
        if (r.Ok() && EmfObjectIndex(index))
            FObjects[index] = brush;
        break;
    }
    case 93: // CREATEMONOBRUSH
    case 94: { // CREATEDIBPATTERNBRUSHPT: index, usage, bmi offset and size, bits offset and size
        uint32_t index = r.U32(8);
        uint32_t usage = r.U32(12);
        TMfObject brush;
        brush.Kind = TMfObject::okBrush;
        // The picture is decoded from the info and bits ranges given at 16 to 28; usage 1 is
        // passed as the decoder's palette flag, along with the budget and PatternReach().
        brush.BrushStyle = 5;
        brush.Pattern = HeldPattern(DecodeDib(
            r.Sub(r.U32(16), r.U32(20)), r.Sub(r.U32(24), r.U32(28)), usage == 1, false, &FBudget, PatternReach()));
        if (EmfObjectIndex(index))
            FObjects[index] = brush;
        break;
    }
    case 82: { // EXTCREATEFONTINDIRECTW: index, LOGFONTW (32-bit sizes, UTF-16 face name)
        uint32_t index = r.U32(8);
        QString face;
        // The UTF-16 face name at 40 runs to a NUL or 32 characters at most, and stops early where
        // the record ends.
        for (int i = 0; i < 32 && r.Has(40 + i * 2, 2); ++i) {
            char16_t ch = r.U16(40 + i * 2);
            if (!ch)
                break;
            face.append(QChar(ch));
        }
        // The height, width, escapement and weight are at 12, 16, 20 and 28; the byte fields from
        // 32 are read by MakeFont.
        TMfObject font = TMfObject::MakeFont(r.S32(12), r.S32(16), r.S32(20), r.S32(28), r, 32, face);
        if (r.Ok() && EmfObjectIndex(index))
            FObjects[index] = font;
        break;
    }
    case 49: { // CREATEPALETTE: takes its slot
        uint32_t index = r.U32(8);
        // The slot is filled only so that later selects and deletes of that index find an object
        // there.
        if (r.Ok() && EmfObjectIndex(index))
            FObjects[index] = TMfObject::Of(TMfObject::okPalette);
        break;
    }
    case 42: // ELLIPSE
    case 43: { // RECTANGLE
        QRectF box = EmfRect(r, 8);
        if (r.Ok())
            BoxShape(box, type == 42 ? bsEllipse : bsRectangle);
        break;
    }
    case 44: { // ROUNDRECT: box, corner size
        QRectF box = EmfRect(r, 8);
        QSizeF corner(r.S32(24), r.S32(28));
        if (r.Ok())
            BoxShape(box, bsRoundRect, corner);
        break;
    }
    case 45: // ARC
    case 46: // CHORD
    case 47: // PIE
    case 55: { // ARCTO
        QRectF box = EmfRect(r, 8);
        // The box is followed by the start point at 24 and the end point at 32; the last argument
        // picks arc (0), chord (1), pie (2) or arc-to (3).
        QPointF start = PointL(r, 24), end = PointL(r, 32);
        if (r.Ok())
            Arc(box, start, end, type == 45 ? 0 : type == 46 ? 1 : type == 47 ? 2 : 3);
        break;
    }
    case 41: { // ANGLEARC: centre, radius, start angle, sweep angle
        QPointF c = PointL(r, 8);
        double radius = r.U32(16);
        double start = r.F32(20), sweep = r.F32(24);
        if (!r.Ok() || !std::isfinite(start) || !std::isfinite(sweep))
            break;
        // A sweep is clamped to ten turns either way; the radius is unsigned.
        sweep = std::clamp(sweep, -3600.0, 3600.0);
        QRectF box(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
        QPainterPath path;
        path.moveTo(FState.Position);
        QPainterPath arc;
        // The scratch path serves only to find where the arc starts, so that a line can join the
        // current position to it before the arc is added.
        arc.arcMoveTo(box, start);
        path.lineTo(arc.currentPosition());
        path.arcTo(box, start, sweep);
        FState.Position = path.currentPosition();
        DrawPath(path, false, true);
        break;
    }
    case 57:
        // Only the value 2 sets Clockwise; any other value clears it.
        FState.Clockwise = r.U32(8) == 2;
        break; // SETARCDIRECTION
    case 59: // BEGINPATH
        FInPath = true;
        FPath = QPainterPath();
        break;
    case 60:
        FInPath = false;
        break; // ENDPATH
    case 61: // CLOSEFIGURE
        if (FInPath)
            FPath.closeSubpath();
        break;
    case 68: // ABORTPATH
        FInPath = false;
        FPath = QPainterPath();
        break;
    case 62: // FILLPATH
    case 63: // STROKEANDFILLPATH
    case 64: { // STROKEPATH
        // Nothing is drawn while a path is still open or when it is empty.
        if (FInPath || FPath.isEmpty())
            break;
        // The path is kept in target pixels; draw it with the page mapping taken out.
        QTransform t = FullTransform();
        bool invertible = false;
        QTransform back = t.inverted(&invertible);
        // If the mapping cannot be inverted nothing is drawn, but the path is still discarded.
        // FILLPATH passes false only as the third flag, STROKEPATH only as the second, and
        // STROKEANDFILLPATH passes both true.
        if (invertible) {
            QPainterPath logical = back.map(FPath);
            DrawPath(logical, type != 64, type != 62);
        }
        FPath = QPainterPath();
        break;
    }
    case 67: { // SELECTCLIPPATH
        // An open path is left as it is, and the clip does not change.
        if (FInPath)
            break;
        uint32_t mode = r.U32(8);
        QRegion region;
        if (Finite(FPath.boundingRect())) {
            // Cutting the path to the target plus a margin of 2 pixels keeps the region's work
            // near the visible rows; fill mode 2 gives the winding rule.
            QPainterPath inside = ClipFill(FPath, QRectF(FTarget).adjusted(-2, -2, 2, 2));
            // made row by row as a fill is; a path too dear for that clips to its bounds
            if (FBudget.Spend(FillWork(inside, FTarget, kWorkPerPixel)))
                region = QRegion(
                    inside.toFillPolygon().toPolygon(), FState.PolyFillMode == 2 ? Qt::WindingFill : Qt::OddEvenFill);
            else
                region = inside.boundingRect().toAlignedRect();
        }
        // The path is used up, and a path with non-finite bounds combines an empty region.
        FPath = QPainterPath();
        CombineClip(region, mode);
        break;
    }
    case 75: { // EXTSELECTCLIPRGN: data size, mode, region data in device pixels
        uint32_t size = r.U32(8), mode = r.U32(12);
        if (!r.Ok())
            break;
        // The data size is at 8, the mode at 12 and the region data from 16; the region's
        // rectangles are already in device pixels, so only FDevice maps them.
        if (size == 0 && mode == 5) { // RGN_COPY of nothing: no clipping
            FState.HasClip = false;
            ApplyClip();
            break;
        }
        CombineClip(FDevice.map(UniteRects(RegionRects(r, 16, size))), mode);
        break;
    }
    case 71: // FILLRGN: bounds, data size, brush index, region data
    case 72: { // FRAMERGN: bounds, data size, brush index, frame width and height, region data
        // The bounds are at 8 to 23, the data size at 24 and the brush index at 28. FRAMERGN adds
        // the frame's width and height at 32 and 36, which pushes its region data from 32 to 40.
        uint32_t size = r.U32(24), index = r.U32(28);
        QSizeF frame(r.S32(32), r.S32(36));
        if (!r.Ok() || FInPath)
            break;
        QRegion region = UniteRects(RegionRects(r, type == 71 ? 32 : 40, size));
        // The brush named by the record stands in only for this draw and is put back afterwards;
        // an index that is neither stock nor a brush leaves the current brush in use.
        TMfObject saved = FState.Brush;
        if (index & 0x80000000)
            EmfStock(index);
        else if (EmfObjectIndex(index) && FObjects[index].Kind == TMfObject::okBrush)
            FState.Brush = FObjects[index];
        // the frame is given in logical units, the region in device pixels
        const QTransform page = FState.World * PageTransform();
        auto pixels = [&](double size, QPointF dir) {
            // The mapped length of a unit step gives the page scale along each axis, with the
            // translation cancelled out: a page scale of 2 in x and a frame width of 3 give 6
            // pixels. The result is capped at kRegionCoordinateLimit before rounding.
            double length = std::fabs(size) * QLineF(page.map(QPointF(0, 0)), page.map(dir)).length();
            return int(std::lround(length < kRegionCoordinateLimit ? length : kRegionCoordinateLimit));
        };
        QSize stroke(pixels(frame.width(), QPointF(1, 0)), pixels(frame.height(), QPointF(0, 1)));
        DrawRegion(region, FDevice, type == 71 ? rdFill : rdFrame, stroke);
        FState.Brush = saved;
        break;
    }
    case 73: // INVERTRGN: bounds, data size, region data
    case 74: { // PAINTRGN: bounds, data size, region data
        uint32_t size = r.U32(24);
        if (!r.Ok() || FInPath)
            break;
        // PAINTRGN fills with the currently selected brush, since no brush is taken from the
        // record.
        DrawRegion(UniteRects(RegionRects(r, 28, size)), FDevice, type == 73 ? rdInvert : rdFill);
        break;
    }
    case 83: // EXTTEXTOUTA
    case 84: { // EXTTEXTOUTW: bounds, graphics mode, scales, reference, count, string offset, options, rect, dx
        QPointF ref = PointL(r, 36);
        // The text block starts at 36: the reference point, then the character count at 44, the
        // string offset at 48, the options at 52, the rectangle at 56 and the offset of the
        // spacing array at 72. These offsets count from the start of the record.
        uint32_t count = r.U32(44), offString = r.U32(48), options = r.U32(52);
        QRectF rect = EmfRect(r, 56);
        uint32_t offDx = r.U32(72);
        if (!r.Ok())
            break;
        int charSize = type == 84 ? 2 : 1;
        // The full count must fit before the text is capped at kMaxTextChars, so an over-long
        // string in a short record is dropped.
        if (!r.Has(offString, uint64_t(count) * uint64_t(charSize)))
            break;
        QString text;
        count = std::min(count, kMaxTextChars);
        if (type == 84) {
            text.reserve(int(count));
            for (uint32_t i = 0; i < count; ++i)
                text.append(QChar(char16_t(r.U16(offString + uint64_t(i) * 2))));
        } else {
            // One-byte text is decoded with the selected font's character set.
            text = DecodeText(r.Data() + offString, count, FState.Font.CharSet);
        }
        std::vector<double> dx;
        // Spacing is used only when its offset is non-zero and the array fits; otherwise the list
        // is left empty.
        if (offDx && r.Has(offDx, uint64_t(count) * 4) && !(options & 0x10)) // not ETO_GLYPH_INDEX
            for (uint32_t i = 0; i < count; ++i)
                dx.push_back(r.S32(offDx + uint64_t(i) * 4));
        std::optional<QRectF> box;
        // Bits 2 and 4 make the record's rectangle go to Text; Text is still called with empty
        // text when the string holds glyph indices.
        if (options & 0x6)
            box = rect;
        if (options & 0x10) // glyph indices of the font, not characters: nothing we can show
            text.clear();
        Text(ref, text, dx, int(options), box);
        break;
    }
    case 76: // BITBLT
    case 77: // STRETCHBLT
    case 114: // ALPHABLEND: the blend function stands where the raster operation is
    case 116: { // TRANSPARENTBLT: the colour left out stands there
        // The destination x, y, width and height are at 24 to 36 and the raster operation at 40.
        // The source origin is at 44 and 48, and the bitmap fields run from 80 to 96. Only the
        // stretching forms store a source size at 100 and 104; BITBLT copies at the destination's
        // size.
        QRectF dest(r.S32(24), r.S32(28), r.S32(32), r.S32(36));
        uint32_t rop = r.U32(40);
        double xSrc = r.S32(44), ySrc = r.S32(48);
        uint32_t usage = r.U32(80), offBmi = r.U32(84), cbBmi = r.U32(88), offBits = r.U32(92), cbBits = r.U32(96);
        double cxSrc = type != 76 ? r.S32(100) : dest.width(), cySrc = type != 76 ? r.S32(104) : dest.height();
        if (!r.Ok() || cbBmi == 0) {
            // With no bitmap, BITBLT and STRETCHBLT still draw by raster operation through PatBlt,
            // while the other two draw nothing.
            if (type == 76 || type == 77)
                PatBlt(dest, rop);
            break;
        }
        // the source is a DIB in its own pixels, so its transform is not needed
        bool alpha = type == 114 && ((rop >> 24) & 1); // AC_SRC_ALPHA
        QImage image = DecodeDib(r.Sub(offBmi, cbBmi), r.Sub(offBits, cbBits), usage == 1, alpha, &FBudget);
        if (type == 116 && !image.isNull()) {
            // The key colour's red, green and blue bytes are matched against each pixel's,
            // ignoring alpha, and matching pixels become fully transparent.
            QRgb key = qRgb(int(rop & 0xFF), int((rop >> 8) & 0xFF), int((rop >> 16) & 0xFF));
            image = image.convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < image.height(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x)
                    if ((row[x] & 0xFFFFFF) == (key & 0xFFFFFF))
                        row[x] = 0;
            }
        }
        if (type == 114)
            FPainter.setOpacity(((rop >> 16) & 0xFF) / 255.0); // the constant alpha
        // Only BITBLT and STRETCHBLT use their own raster operation; the other two are copied with
        // 0x00CC0020, their effect coming from the opacity or the transparent pixels. The opacity
        // is reset afterwards so that later drawing is opaque.
        Blit(image, QRectF(xSrc, ySrc, cxSrc, cySrc), dest, type == 76 || type == 77 ? rop : 0x00CC0020);
        FPainter.setOpacity(1);
        break;
    }
    case 80: { // SETDIBITSTODEVICE: drawn when the bits hold the whole picture, as they usually do; a picture
               // sent in bands of scans is left out
        double xDest = r.S32(24), yDest = r.S32(28), xSrc = r.S32(32), ySrc = r.S32(36);
        double cx = r.S32(40), cy = r.S32(44);
        uint32_t offBmi = r.U32(48), cbBmi = r.U32(52), offBits = r.U32(56), cbBits = r.U32(60);
        uint32_t usage = r.U32(64);
        if (!r.Ok())
            break;
        QImage image = DecodeDib(r.Sub(offBmi, cbBmi), r.Sub(offBits, cbBits), usage == 1, false, &FBudget);
        if (image.isNull())
            break;
        // A header of 40 bytes or more with a negative height at offset 8 is top-down; here the
        // header is read at offBmi from the record's start.
        bool topDown = r.U32(offBmi) >= 40 && r.S32(uint64_t(offBmi) + 8) < 0;
        // A bottom-up picture counts source rows from its last row: with a height of 100, ySrc 10
        // and cy 20, the copy starts at row 70.
        double top = topDown ? ySrc : image.height() - ySrc - cy;
        Blit(image, QRectF(xSrc, top, cx, cy), QRectF(xDest, yDest, cx, cy), 0x00CC0020);
        break;
    }
    case 81: { // STRETCHDIBITS
        double xDest = r.S32(24), yDest = r.S32(28), xSrc = r.S32(32), ySrc = r.S32(36);
        double cxSrc = r.S32(40), cySrc = r.S32(44);
        uint32_t offBmi = r.U32(48), cbBmi = r.U32(52), offBits = r.U32(56), cbBits = r.U32(60);
        uint32_t usage = r.U32(64), rop = r.U32(68);
        // The raster operation is at 68 and the destination size at 72 and 76, so the picture may
        // be stretched, unlike in SETDIBITSTODEVICE.
        double cxDest = r.S32(72), cyDest = r.S32(76);
        if (!r.Ok())
            break;
        TRecordView info = r.Sub(offBmi, cbBmi);
        QImage image = DecodeDib(info, r.Sub(offBits, cbBits), usage == 1, false, &FBudget);
        if (image.isNull())
            break;
        // the source rectangle of a bottom-up picture is measured from its last row
        bool topDown = info.U32(0) >= 40 && info.S32(8) < 0;
        double top = topDown ? ySrc : image.height() - ySrc - cySrc;
        Blit(image, QRectF(xSrc, top, cxSrc, cySrc), QRectF(xDest, yDest, cxDest, cyDest), rop);
        break;
    }
    default:
        break; // comments, colour management, palettes and unknown records
    }
}

} // namespace metafile
