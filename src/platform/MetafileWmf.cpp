// Windows metafile (16-bit) records. Parameters are stored in reverse order of the drawing call's arguments,
// as 16-bit words.

#include "MetafilePlayer.h"

#include <algorithm>

namespace metafile {

namespace {

    QColor ColorRef(const TRecordView& r, uint64_t off)
    {
        return QColor(r.U8(off), r.U8(off + 1), r.U8(off + 2));
    }

    QRectF RectLTRB(int left, int top, int right, int bottom)
    {
        return QRectF(QPointF(left, top), QPointF(right, bottom));
    }

    // Points stored as x, y word pairs.
    std::vector<QPointF> Points16(const TRecordView& r, uint64_t off, uint64_t count)
    {
        std::vector<QPointF> points;
        if (!r.Has(off, count * 4))
            return points;
        points.reserve(count);
        for (uint64_t i = 0; i < count; ++i)
            points.emplace_back(r.S16(off + i * 4), r.S16(off + i * 4 + 2));
        return points;
    }

} // namespace

int TMetafilePlayer::WmfAddObject(TMfObject obj)
{
    // A new object takes the lowest free slot of the table; the free slots are kept in order, because a file may
    // create objects by the hundred thousand.
    if (!FFreeWmfSlots.empty()) {
        size_t slot = FFreeWmfSlots.top();
        FFreeWmfSlots.pop();
        FObjects[slot] = std::move(obj);
        return int(slot);
    }
    if (FObjects.size() >= kMaxWmfObjects)
        return -1;
    FObjects.push_back(std::move(obj));
    return int(FObjects.size() - 1);
}

void TMetafilePlayer::PlayWmf(
    const uint8_t* records, size_t size, const QRectF& frame, const QRectF& dest, int objectCount)
{
    FEnhanced = false;
    FWmfDest = dest;
    FState.WindowOrg = frame.topLeft();
    FState.WindowExt = QPointF(frame.width(), frame.height());
    FObjects.assign(size_t(std::clamp(objectCount, 0, int(kMaxWmfObjects))), TMfObject());
    FFreeWmfSlots = {};
    for (size_t i = 0; i < FObjects.size(); ++i)
        FFreeWmfSlots.push(i);
    TRecordView all(records, size);
    uint64_t off = 0;
    while (all.Has(off, 6)) {
        uint64_t bytes = uint64_t(all.U32(off)) * 2;
        uint16_t function = all.U16(off + 4);
        if (bytes < 6 || !all.Has(off, bytes) || function == 0)
            break;
        if (FBudget.OverCeiling())
            ++FRecordsLeftOut;
        else
            WmfRecord(function, all.Sub(off + 6, bytes - 6));
        off += bytes;
    }
    FPainter.setTransform(QTransform());
}

void TMetafilePlayer::WmfRecord(uint16_t function, const TRecordView& r)
{
    switch (function) {
    case 0x0201:
        FState.BkColor = ColorRef(r, 0);
        break; // SETBKCOLOR
    case 0x0102:
        FState.BkMode = r.U16(0);
        break; // SETBKMODE
    case 0x0103:
        FState.MapMode = r.U16(0);
        break; // SETMAPMODE
    case 0x0104:
        FState.Rop2 = r.U16(0);
        break; // SETROP2
    case 0x0106:
        FState.PolyFillMode = r.U16(0);
        break; // SETPOLYFILLMODE
    case 0x0107:
        FState.StretchMode = r.U16(0);
        break; // SETSTRETCHBLTMODE
    case 0x0209:
        FState.TextColor = ColorRef(r, 0);
        break; // SETTEXTCOLOR
    case 0x012E:
        FState.TextAlign = r.U16(0);
        break; // SETTEXTALIGN
    case 0x020B:
        FState.WindowOrg = QPointF(r.S16(2), r.S16(0));
        break; // SETWINDOWORG
    case 0x020C:
        FState.WindowExt = QPointF(r.S16(2), r.S16(0));
        break; // SETWINDOWEXT
    case 0x020F: // OFFSETWINDOWORG
        FState.WindowOrg += QPointF(r.S16(2), r.S16(0));
        break;
    case 0x0410: { // SCALEWINDOWEXT: yDenom, yNum, xDenom, xNum
        int yd = r.S16(0), yn = r.S16(2), xd = r.S16(4), xn = r.S16(6);
        if (r.Ok() && xd && yd)
            FState.WindowExt
                = SaneExtent(QPointF(FState.WindowExt.x() * xn / xd, FState.WindowExt.y() * yn / yd), FState.WindowExt);
        break;
    }
    case 0x0214:
        FState.Position = QPointF(r.S16(2), r.S16(0));
        break; // MOVETO
    case 0x0213: // LINETO
        if (r.Has(0, 4))
            LineTo(QPointF(r.S16(2), r.S16(0)));
        break;
    case 0x0415: // EXCLUDECLIPRECT
    case 0x0416: { // INTERSECTCLIPRECT
        QRectF rect = RectLTRB(r.S16(6), r.S16(4), r.S16(2), r.S16(0));
        if (r.Ok())
            SetClipRect(rect, function == 0x0415);
        break;
    }
    case 0x041B: // RECTANGLE
    case 0x0418: { // ELLIPSE
        QRectF rect = RectLTRB(r.S16(6), r.S16(4), r.S16(2), r.S16(0));
        if (r.Ok())
            BoxShape(rect, function == 0x0418 ? bsEllipse : bsRectangle);
        break;
    }
    case 0x061C: { // ROUNDRECT: height, width, bottom, right, top, left
        QSizeF corner(r.S16(2), r.S16(0));
        QRectF rect = RectLTRB(r.S16(10), r.S16(8), r.S16(6), r.S16(4));
        if (r.Ok())
            BoxShape(rect, bsRoundRect, corner);
        break;
    }
    case 0x0817: // ARC
    case 0x0830: // CHORD
    case 0x081A: { // PIE
        QPointF end(r.S16(2), r.S16(0)), start(r.S16(6), r.S16(4));
        QRectF box = RectLTRB(r.S16(14), r.S16(12), r.S16(10), r.S16(8));
        if (r.Ok())
            Arc(box, start, end, function == 0x0817 ? 0 : function == 0x0830 ? 1 : 2);
        break;
    }
    case 0x0324: // POLYGON
    case 0x0325: { // POLYLINE
        uint16_t count = r.U16(0);
        std::vector<QPointF> points = Points16(r, 2, count);
        if (r.Ok() && !points.empty())
            PolyLine(points, function == 0x0324, function == 0x0324);
        break;
    }
    case 0x0538: { // POLYPOLYGON: count of polygons, their point counts, then all points
        uint16_t polygons = r.U16(0);
        if (!r.Ok() || !r.Has(2, uint64_t(polygons) * 2))
            break;
        uint64_t off = 2 + uint64_t(polygons) * 2;
        QPainterPath path;
        for (uint16_t i = 0; i < polygons; ++i) {
            uint16_t n = r.U16(2 + i * 2);
            std::vector<QPointF> points = Points16(r, off, n);
            if (points.size() != n)
                return;
            off += uint64_t(n) * 4;
            if (points.empty())
                continue;
            path.moveTo(points[0]);
            for (size_t k = 1; k < points.size(); ++k)
                path.lineTo(points[k]);
            path.closeSubpath();
        }
        DrawPath(path, true, true);
        break;
    }
    case 0x041F: { // SETPIXEL: colour, y, x
        QColor c = ColorRef(r, 0);
        QPointF p(r.S16(6), r.S16(4));
        if (r.Ok())
            SetPixel(p, c);
        break;
    }
    case 0x0521: { // TEXTOUT: length, string (padded to a word), y, x
        uint16_t length = r.U16(0);
        uint64_t padded = (uint64_t(length) + 1) & ~uint64_t(1);
        if (!r.Ok() || !r.Has(2, padded + 4))
            break;
        QPointF ref(r.S16(2 + padded + 2), r.S16(2 + padded));
        Text(ref, DecodeText(r.Data() + 2, std::min<size_t>(length, kMaxTextChars), FState.Font.CharSet), {}, 0,
            std::nullopt);
        break;
    }
    case 0x0A32: { // EXTTEXTOUT: y, x, length, options, [rectangle], string, [dx]
        QPointF ref(r.S16(2), r.S16(0));
        uint16_t length = r.U16(4);
        uint16_t options = r.U16(6);
        if (!r.Ok())
            break;
        uint64_t off = 8;
        std::optional<QRectF> rect;
        if (options & 0x6) {
            rect = RectLTRB(r.S16(8), r.S16(10), r.S16(12), r.S16(14));
            off += 8;
        }
        if (!r.Ok() || !r.Has(off, length))
            break;
        QString text = DecodeText(r.Data() + off, length, FState.Font.CharSet);
        off += (uint64_t(length) + 1) & ~uint64_t(1);
        std::vector<double> dx;
        if (r.Has(off, uint64_t(length) * 2) && length > 0)
            for (uint16_t i = 0; i < length; ++i)
                dx.push_back(r.S16(off + i * 2));
        Text(ref, text, dx, options, rect);
        break;
    }
    case 0x001E:
        SaveDC();
        break; // SAVEDC
    case 0x0127:
        RestoreDC(r.S16(0));
        break; // RESTOREDC
    case 0x012D: // SELECTOBJECT
    case 0x012C: { // SELECTCLIPREGION
        uint16_t index = r.U16(0);
        const TMfObject* obj = r.Ok() && index < FObjects.size() ? &FObjects[index] : nullptr;
        if (obj && obj->Kind == TMfObject::okRegion) {
            // the region is kept in logical units: place it with the mapping in force now (walking each of its
            // rectangles, or its bounds when that does not fit the budget)
            const QTransform t = FullTransform();
            CombineClip(FBudget.Spend(RegionWork(2.0 * obj->Region.rectCount(), obj->Region.rectCount()))
                    ? t.map(obj->Region)
                    : QRegion(t.mapRect(obj->Region.boundingRect())),
                5); // RGN_COPY
        } else if (function == 0x012C) {
            FState.HasClip = false; // no region: clipping ends
            ApplyClip();
        } else if (obj) {
            Select(*obj);
        }
        break;
    }
    case 0x0228: // FILLREGION: region, brush
    case 0x012B: // PAINTREGION: region (current brush)
    case 0x012A: // INVERTREGION: region
    case 0x0429: { // FRAMEREGION: region, brush, height, width
        uint16_t index = r.U16(0);
        if (!r.Ok() || index >= FObjects.size() || FObjects[index].Kind != TMfObject::okRegion)
            break;
        TMfObject savedBrush = FState.Brush;
        if (function == 0x0228 || function == 0x0429) {
            uint16_t brush = r.U16(2);
            if (!r.Ok() || brush >= FObjects.size() || FObjects[brush].Kind != TMfObject::okBrush)
                break;
            FState.Brush = FObjects[brush];
        }
        TRegionDraw kind = function == 0x012A ? rdInvert : function == 0x0429 ? rdFrame : rdFill;
        DrawRegion(FObjects[index].Region, FullTransform(), kind, QSize(std::abs(r.S16(6)), std::abs(r.S16(4))));
        FState.Brush = savedBrush;
        break;
    }
    case 0x06FF: { // CREATEREGION: header, bounds, then scans of left/right pairs between a top and a bottom
        TMfObject region = TMfObject::Of(TMfObject::okRegion);
        std::vector<QRect> rects;
        uint16_t scans = r.U16(10);
        uint64_t off = 22;
        for (uint16_t i = 0; i < scans && r.Has(off, 6) && rects.size() < kMaxRegionRects; ++i) {
            uint16_t count = r.U16(off);
            int top = r.S16(off + 2), bottom = r.S16(off + 4);
            uint64_t pairs = count / 2;
            if (!r.Has(off + 6, pairs * 4 + 2))
                break;
            for (uint64_t k = 0; k < pairs && rects.size() < kMaxRegionRects; ++k) {
                int left = r.S16(off + 6 + k * 4), right = r.S16(off + 8 + k * 4);
                if (right > left && bottom > top)
                    rects.emplace_back(QPoint(left, top), QPoint(right - 1, bottom - 1));
            }
            off += 6 + pairs * 4 + 2;
        }
        region.Region = UniteRects(rects);
        WmfAddObject(region);
        break;
    }
    case 0x01F0: { // DELETEOBJECT
        uint16_t index = r.U16(0);
        if (r.Ok() && index < FObjects.size() && FObjects[index].Kind != TMfObject::okNone) {
            FObjects[index] = TMfObject();
            FFreeWmfSlots.push(index);
        }
        break;
    }
    case 0x02FA: { // CREATEPENINDIRECT: style, width (x, y), colour
        TMfObject pen;
        pen.Kind = TMfObject::okPen;
        pen.PenStyle = r.U16(0);
        pen.PenWidth = r.S16(2);
        pen.Color = ColorRef(r, 6);
        WmfAddObject(r.Ok() ? pen : TMfObject::Of(TMfObject::okPalette));
        break;
    }
    case 0x02FC: { // CREATEBRUSHINDIRECT: style, colour, hatch
        TMfObject brush;
        brush.Kind = TMfObject::okBrush;
        brush.BrushStyle = r.U16(0);
        brush.Color = ColorRef(r, 2);
        brush.Hatch = r.U16(6);
        if (brush.BrushStyle == 3 || brush.BrushStyle == 5 || brush.BrushStyle == 6)
            brush.BrushStyle = 0; // a pattern brush needs its bitmap: use the colour
        WmfAddObject(r.Ok() ? brush : TMfObject::Of(TMfObject::okPalette));
        break;
    }
    case 0x0142: { // DIBCREATEPATTERNBRUSH: style, colour usage, packed DIB
        TMfObject brush;
        brush.Kind = TMfObject::okBrush;
        brush.BrushStyle = 5;
        brush.Color = Qt::gray; // shown when the pattern cannot be read
        if (r.Size() > 4)
            brush.Pattern = HeldPattern(DecodePackedDib(r.Sub(4, r.Size() - 4), &FBudget, PatternReach()));
        WmfAddObject(brush);
        break;
    }
    case 0x02FB: { // CREATEFONTINDIRECT: 16-bit sizes, ANSI face name
        QString face;
        if (r.Size() > 18) {
            const char* name = reinterpret_cast<const char*>(r.Data() + 18);
            face = QString::fromLatin1(name, int(strnlen(name, std::min<size_t>(32, r.Size() - 18))));
        }
        TMfObject font = TMfObject::MakeFont(r.S16(0), r.S16(2), r.S16(4), r.S16(8), r, 10, face);
        WmfAddObject(r.Ok() ? font : TMfObject::Of(TMfObject::okPalette));
        break;
    }
    case 0x00F7: // CREATEPALETTE
    case 0x01F9: { // CREATEPATTERNBRUSH (old bitmap format)
        // These take a slot in the table; old-style patterns are drawn as grey.
        TMfObject placeholder;
        placeholder.Kind = function == 0x01F9 ? TMfObject::okBrush : TMfObject::okPalette;
        if (function == 0x01F9)
            placeholder.Color = Qt::gray;
        WmfAddObject(placeholder);
        break;
    }
    case 0x061D: { // PATBLT: rop, height, width, y, x
        uint32_t rop = r.U32(0);
        QRectF dest(r.S16(10), r.S16(8), r.S16(6), r.S16(4));
        if (r.Ok())
            PatBlt(dest, rop);
        break;
    }
    case 0x0940: // DIBBITBLT
    case 0x0922: { // BITBLT
        uint32_t rop = r.U32(0);
        bool withBits = r.Size() > 18;
        if (!withBits) { // rop, ySrc, xSrc, reserved, height, width, y, x: a pattern fill
            QRectF dest(r.S16(16), r.S16(14), r.S16(12), r.S16(10));
            if (r.Ok())
                PatBlt(dest, rop);
            break;
        }
        double ySrc = r.S16(4), xSrc = r.S16(6), h = r.S16(8), w = r.S16(10);
        QRectF dest(r.S16(14), r.S16(12), w, h);
        if (!r.Ok() || function != 0x0940)
            break;
        QImage image = DecodePackedDib(r.Sub(16, r.Size() - 16), &FBudget);
        Blit(image, QRectF(xSrc, image.height() - ySrc - h, w, h), dest, rop);
        break;
    }
    case 0x0B41: // DIBSTRETCHBLT
    case 0x0B23: { // STRETCHBLT
        uint32_t rop = r.U32(0);
        bool withBits = r.Size() > 22;
        if (!withBits) { // rop, source h, w, y, x, reserved, height, width, y, x
            QRectF dest(r.S16(20), r.S16(18), r.S16(16), r.S16(14));
            if (r.Ok())
                PatBlt(dest, rop);
            break;
        }
        double sh = r.S16(4), sw = r.S16(6), ySrc = r.S16(8), xSrc = r.S16(10);
        QRectF dest(r.S16(18), r.S16(16), r.S16(14), r.S16(12));
        if (!r.Ok() || function != 0x0B41)
            break;
        QImage image = DecodePackedDib(r.Sub(20, r.Size() - 20), &FBudget);
        Blit(image, QRectF(xSrc, image.height() - ySrc - sh, sw, sh), dest, rop);
        break;
    }
    case 0x0F43: { // STRETCHDIB: rop, usage, srcH, srcW, ySrc, xSrc, destH, destW, y, x, DIB
        uint32_t rop = r.U32(0);
        uint16_t usage = r.U16(4);
        double sh = r.S16(6), sw = r.S16(8), ySrc = r.S16(10), xSrc = r.S16(12);
        QRectF dest(r.S16(20), r.S16(18), r.S16(16), r.S16(14));
        if (!r.Ok() || r.Size() <= 22)
            break;
        TRecordView packed = r.Sub(22, r.Size() - 22);
        QImage image = usage == 1 ? QImage() : DecodePackedDib(packed, &FBudget);
        Blit(image, QRectF(xSrc, image.height() - ySrc - sh, sw, sh), dest, rop);
        break;
    }
    case 0x0D33: { // SETDIBTODEV: usage, scans, start scan, yDib, xDib, height, width, y, x, DIB
        uint16_t usage = r.U16(0);
        double ySrc = r.S16(6), xSrc = r.S16(8), h = r.S16(10), w = r.S16(12);
        QRectF dest(r.S16(16), r.S16(14), w, h);
        if (!r.Ok() || r.Size() <= 18 || usage == 1)
            break;
        QImage image = DecodePackedDib(r.Sub(18, r.Size() - 18), &FBudget);
        Blit(image, QRectF(xSrc, image.height() - ySrc - h, w, h), dest, 0x00CC0020);
        break;
    }
    default:
        break; // records that do not change the picture, and unknown ones
    }
}

} // namespace metafile
