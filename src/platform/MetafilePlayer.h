#pragma once

// Record player behind TMetafile::Draw. Internal to the metafile unit: the one place below the application that
// uses Qt (QPainter over the target bitmap's pixel buffer).

#include "MetafileBudget.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRegion>
#include <QTransform>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <queue>
#include <vector>

namespace metafile {

// Bounds-checked little-endian reads over one record. A read past the end gives zero and marks the view bad,
// so a record handler can read all its fields first and test Ok() once.
class TRecordView {
public:
    TRecordView() = default;
    TRecordView(const uint8_t* data, size_t size)
        : FData(data)
        , FSize(size)
    {
    }

    size_t Size() const { return FSize; }
    const uint8_t* Data() const { return FData; }
    bool Ok() const { return FOk; }
    bool Has(uint64_t offset, uint64_t count) const { return offset <= FSize && count <= FSize - offset; }

    uint8_t U8(uint64_t off) const { return Has(off, 1) ? FData[off] : Fail<uint8_t>(); }
    uint16_t U16(uint64_t off) const
    {
        return Has(off, 2) ? uint16_t(FData[off] | (FData[off + 1] << 8)) : Fail<uint16_t>();
    }
    int16_t S16(uint64_t off) const { return int16_t(U16(off)); }
    uint32_t U32(uint64_t off) const
    {
        return Has(off, 4) ? uint32_t(FData[off]) | (uint32_t(FData[off + 1]) << 8) | (uint32_t(FData[off + 2]) << 16)
                | (uint32_t(FData[off + 3]) << 24)
                           : Fail<uint32_t>();
    }
    int32_t S32(uint64_t off) const { return int32_t(U32(off)); }
    float F32(uint64_t off) const
    {
        uint32_t bits = U32(off);
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
    // Sub-view of count bytes at off; an empty bad view when it does not fit.
    TRecordView Sub(uint64_t off, uint64_t count) const
    {
        if (!Has(off, count)) {
            FOk = false;
            return {};
        }
        return TRecordView(FData + off, size_t(count));
    }

private:
    template <class T> T Fail() const
    {
        FOk = false;
        return T(0);
    }

    const uint8_t* FData = nullptr;
    size_t FSize = 0;
    mutable bool FOk = true;
};

// Pixels of an EMF's reference device per hundredth of a millimetre, from its header record; a header without
// them means 96 per inch.
QPointF ReferencePixelsPerHmm(const TRecordView& header);

// A scaled extent or a combined transform that has run off to infinity is refused: the old value stays.
QPointF SaneExtent(QPointF next, QPointF previous);
QTransform SaneTransform(const QTransform& next, const QTransform& previous);

// Geometry that may come from hostile coordinates: whether a rectangle holds only finite numbers, and the part
// of a device path inside a rectangle, done here because Qt's own path clipper can fail on such paths.
bool Finite(const QRectF& r);
QPainterPath ClipFill(const QPainterPath& device, const QRectF& limit);
QPainterPath ClipOutline(const QPainterPath& device, const QRectF& limit);

// A device-independent bitmap out of a record, as top-down pixels. Null when the header or the bits are not
// usable, or when its pixels do not fit the budget (charged when one is given).
// With keepAlpha a 32-bit picture keeps its fourth byte as premultiplied alpha (as alpha blending reads it).
// A valid keep makes only the picture's top-left part of that size (a pattern needs no more than the target).
QImage DecodeDib(const TRecordView& info, const TRecordView& bits, bool paletteIndices = false, bool keepAlpha = false,
    TPlayBudget* budget = nullptr, QSize keep = {});
// As DecodeDib, for a DIB packed as header, colour table and bits in one block (the WMF records).
QImage DecodePackedDib(const TRecordView& packed, TPlayBudget* budget = nullptr, QSize keep = {});

// A selectable object of a metafile's object table.
struct TMfObject {
    enum TKind { okNone, okPen, okBrush, okFont, okPalette, okRegion };
    TKind Kind = okNone;
    static TMfObject Of(TKind kind)
    {
        TMfObject o;
        o.Kind = kind;
        return o;
    }
    // pen
    int PenStyle = 0; // PS_* with the end-cap, join and type bits
    double PenWidth = 0;
    QColor Color = Qt::black;
    std::vector<double> Dashes;
    // brush
    int BrushStyle = 0; // BS_*
    int Hatch = 0;
    QImage Pattern;
    // font
    double FontHeight = 0;
    double FontWidth = 0;
    int Escapement = 0;
    int Weight = 400;
    bool Italic = false, Underline = false, StrikeOut = false;
    int CharSet = 0;
    QString FaceName;
    // region: device rectangles in an EMF, logical ones in a WMF
    QRegion Region;

    // A font from the fields both formats share: height, width, escapement, weight, then the four flag bytes
    // (italic, underline, strike-out, character set) at flags.
    static TMfObject MakeFont(
        int height, int width, int escapement, int weight, const TRecordView& r, uint64_t flags, QString faceName)
    {
        TMfObject font = Of(okFont);
        font.FontHeight = height;
        font.FontWidth = width;
        font.Escapement = escapement;
        font.Weight = weight;
        font.Italic = r.U8(flags);
        font.Underline = r.U8(flags + 1);
        font.StrikeOut = r.U8(flags + 2);
        font.CharSet = r.U8(flags + 3);
        font.FaceName = std::move(faceName);
        return font;
    }
};

// Graphics state of the playing device context; SaveDC copies it whole.
struct TMfState {
    TMfObject Pen, Brush, Font;
    QColor TextColor = Qt::black;
    QColor BkColor = Qt::white;
    int BkMode = 2; // OPAQUE
    int PolyFillMode = 1; // ALTERNATE
    int TextAlign = 0;
    int Rop2 = 13; // R2_COPYPEN
    int StretchMode = 1;
    int MapMode = 1; // MM_TEXT
    bool Clockwise = false;
    QPointF WindowOrg { 0, 0 }, WindowExt { 1, 1 }, ViewportOrg { 0, 0 }, ViewportExt { 1, 1 };
    QTransform World;
    QPointF Position;
    bool HasClip = false;
    QRegion Clip; // in target pixels
};

// Plays one metafile onto a painter. Logical coordinates go through the world transform (EMF), the window to
// viewport mapping, and Device, which places the recording device's pixels into the target rectangle.
class TMetafilePlayer {
public:
    // Everything drawn is clipped to target (the destination rectangle within the bitmap).
    TMetafilePlayer(QPainter& painter, const QRect& target);

    // Plays a whole WMF record list (after the headers). Frame is the logical rectangle that fills Dest.
    void PlayWmf(const uint8_t* records, size_t size, const QRectF& frame, const QRectF& dest, int objectCount);
    // Plays a whole EMF (from its header record on); deviceToDest maps reference device pixels to the target.
    void PlayEmf(const uint8_t* data, size_t size, const QTransform& deviceToDest);

    // What the play spent and left out: the budget's accounts, and the records not played once it had spent its
    // CPU ceiling.
    const TPlayBudget& Budget() const { return FBudget; }
    int64_t RecordsLeftOut() const { return FRecordsLeftOut; }

private:
    // shared by both formats
    QTransform PageTransform() const;
    QTransform FullTransform() const { return FState.World * PageTransform() * FDevice; }
    void ApplyClip();
    // Work of cutting a fill of this box (target pixels) to the clip's spans.
    double ClipSpanWork(const QRectF& box);
    void SetClipRect(const QRectF& logical, bool exclude);
    // Combines a region in target pixels with the clip in force: 1 and, 2 or, 3 xor, 4 diff, anything else copy.
    void CombineClip(const QRegion& region, uint32_t mode);
    // The widest pen and the tallest font drawn, in target pixels: anything bigger covers the target anyway.
    double MaxStrokePixels() const { return 4.0 * std::max(FTarget.width(), FTarget.height()) + 16; }
    QPen MakePen(const QTransform& t) const;
    QBrush MakeBrush() const;
    // The part of the target that drawing can reach: the target within the clip's bounds.
    QRect ClipBox() const;
    // Work per pixel of filling with a brush (with the background under a hatch), 0 for no brush.
    double BrushPixelWork(const QBrush& brush) const;
    // A pattern brush's picture as the object table keeps it: only the part within the target's reach (patterns
    // are laid from the target's origin), and none once the play's patterns reach kMaxPatternPixels.
    QImage HeldPattern(const QImage& pattern);
    QSize PatternReach() const { return QSize(FTarget.right() + 1, FTarget.bottom() + 1); }
    // The union of a region's rectangles; its bounding box when the unions do not fit the budget (each costs as
    // much as the region already holds).
    QRegion UniteRects(const std::vector<QRect>& rects);
    void DrawPath(const QPainterPath& path, bool fill, bool stroke);
    // The region records of both formats: a region in its own units, which toTarget takes to target pixels, filled
    // with the current brush, inverted, or framed with the current brush in a band of frame's width and height
    // (in the region's units) inside its edges. Each rectangle filled is charged as a fill of its own.
    enum TRegionDraw { rdFill, rdInvert, rdFrame };
    void DrawRegion(const QRegion& region, const QTransform& toTarget, TRegionDraw kind, QSize frame = {});
    // The band of a region within frame's width of its left and right edges and frame's height of its top and
    // bottom; empty when making it does not fit the budget.
    QRegion FrameOf(const QRegion& region, QSize frame);
    void FillPathWith(const QPainterPath& devicePath, const QBrush& brush);
    enum TBoxShape { bsRectangle, bsEllipse, bsRoundRect };
    // A filled and outlined shape in a box; corner is the round rectangle's corner ellipse.
    void BoxShape(const QRectF& box, TBoxShape shape, QSizeF corner = {});
    void SetPixel(QPointF p, const QColor& color);
    void PolyLine(const std::vector<QPointF>& points, bool close, bool fill);
    void LineTo(QPointF p);
    void Arc(const QRectF& box, QPointF start, QPointF end, int kind); // 0 arc, 1 chord, 2 pie, 3 arcto
    void Bezier(const std::vector<QPointF>& points, bool fromCurrent);
    // Adds a figure that starts at the current position to the path being recorded, joined to what is there.
    void ContinuePath(const QPainterPath& logical);
    void Text(QPointF ref, const QString& text, const std::vector<double>& dx, int options,
        const std::optional<QRectF>& rect);
    void Blit(const QImage& image, const QRectF& src, const QRectF& destLogical, uint32_t rop);
    void PatBlt(const QRectF& destLogical, uint32_t rop);
    void SaveDC();
    void RestoreDC(int which);
    void Select(const TMfObject& obj);
    bool DrawsNothing() const { return FState.Rop2 == 11; } // R2_NOP
    void SetCompositionForRop2();
    QFont MakeFont(double& pixelHeight, double& angle) const;
    QString DecodeText(const uint8_t* bytes, size_t count, int charSet) const;

    void WmfRecord(uint16_t function, const TRecordView& r);
    void EmfRecord(uint32_t type, const TRecordView& r);
    bool EmfObjectIndex(uint32_t index) const { return index > 0 && index < FObjects.size(); }
    void EmfStock(uint32_t index);
    int WmfAddObject(TMfObject obj);
    QRectF EmfRect(const TRecordView& r, uint64_t off) const;

    QPainter& FPainter;
    QRect FTarget;
    bool FEnhanced = false;
    QTransform FDevice;
    TMfState FState;
    std::vector<TMfState> FSaved;
    std::vector<TMfObject> FObjects;
    bool FInPath = false;
    QPainterPath FPath; // in target pixels
    bool FPathClosedSinceMove = true;
    QRectF FWmfDest;
    QPointF FPixelsPerHmm { 96.0 / 2540, 96.0 / 2540 }; // reference device pixels per 0.01 mm (EMF)
    TPlayBudget FBudget;
    bool FInPlace = false; // drawing on a 24-bit target in place
    QRegion FClipSpans; // the painter's clip when it has more than one rectangle
    struct TClipBand {
        int Top, Bottom; // rows, the bottom one past the band
        double Rects; // in each row
        double Above; // spans of the bands above
        double Spans() const { return Rects * (Bottom - Top); }
    };
    std::vector<TClipBand> FClipBands; // FClipSpans's, once counted
    int64_t FRecordsLeftOut = 0;
    int64_t FPatternPixels = 0;
    // Free slots of a WMF's object table, lowest first.
    std::priority_queue<size_t, std::vector<size_t>, std::greater<size_t>> FFreeWmfSlots;
};

} // namespace metafile
