/*
 * Plays metafile drawing records onto a QPainter clipped to a target rectangle, estimating each
 * drawing step's cost and charging it to FBudget before drawing, so that refused work is skipped
 * or simplified. Free helpers decode DIB pictures (plain, bit-mask and run-length), clip
 * device-space paths to rectangles, and reject non-finite or huge extents and transforms. The
 * player keeps its drawing state in FState, which SaveDC and RestoreDC push to and pop from
 * FSaved. Clip changes go through CombineClip or Select into ApplyClip, which also drops the band
 * cache that ClipSpanWork rebuilds on first use. Shapes map logical coordinates through
 * FullTransform, and while FInPath is set they are collected in FPath in device coordinates
 * instead of being drawn.
 */
#include "MetafilePlayer.h"

#include "MetafileOutline.h"

#include <QFontMetricsF>
#include <QLineF>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>
#include <limits>

namespace metafile {

namespace {

    // Writes the position of the mask's lowest set bit to shift and returns the length of the run
    // of set bits that starts there. For example, 0x03E0 gives shift 5 and 5 bits. A zero mask
    // gives 0 bits and shift 0. Bits above a gap are not counted, so 0x0F0F gives shift 0 and 4
    // bits.
    int Bits(uint32_t mask, int& shift)
    {
        shift = 0;
        if (mask == 0)
            return 0;
        while (!(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        int bits = 0;
        while (mask & 1) {
            mask >>= 1;
            ++bits;
        }
        return bits;
    }

    // Brings one masked channel to 8 bits. A channel of 8 or more bits keeps its top 8 bits. A
    // narrower one is stretched with rounding so that its maximum becomes 255. For 5 bits, 31
    // gives (31*255+15)/31 = 255 and 16 gives (4080+15)/31 = 132. A channel with no bits reads as
    // 0.
    uint8_t Channel(uint32_t value, uint32_t mask, int shift, int bits)
    {
        if (bits == 0)
            return 0;
        uint32_t v = (value & mask) >> shift;
        if (bits >= 8)
            return uint8_t(v >> (bits - 8));
        uint32_t max = (1u << bits) - 1;
        return uint8_t((v * 255 + max / 2) / max);
    }

    // Maps both ends of the vector from the origin to dir, so the translation cancels and only the
    // linear part (scale and shear) sets the length. For example, under a scale of (2,3), the
    // direction (0,1) gives 3.
    double Scale(const QTransform& t, QPointF dir)
    {
        return QLineF(t.map(QPointF(0, 0)), t.map(dir)).length();
    }

    // Callers draw metafile colours opaque whatever alpha the stored colour holds.
    QColor Opaque(QColor c)
    {
        c.setAlpha(255);
        return c;
    }

    // Run-length DIB data (RLE8, or RLE4 with two indices per byte) to one index per pixel of the top-left
    // keepWidth x keepHeight part of the picture, rows from the top. Pixels the data skips or never reaches keep
    // index 0; nothing is written outside that part.
    std::vector<uint8_t> DecodeRunLength(
        const TRecordView& data, int width, int height, bool fourBit, int keepWidth, int keepHeight)
    {
        // The buffer is zero-filled and sized to the kept part only, so skipped pixels and a
        // picture larger than the kept part cost no more memory than the kept part.
        std::vector<uint8_t> out(size_t(keepWidth) * size_t(keepHeight), 0);
        int64_t x = 0, y = 0; // y counts rows from the bottom
        // Rows arrive bottom-up, so y is flipped to a top-down row. With height 10, y 0 becomes
        // row 9. x advances even when the pixel falls outside the kept part, so later pixels still
        // land in their right columns.
        auto put = [&](uint8_t index) {
            int64_t row = int64_t(height) - 1 - y;
            if (x < keepWidth && row >= 0 && row < keepHeight)
                out[size_t(row) * size_t(keepWidth) + size_t(x)] = index;
            ++x;
        };
        uint64_t pos = 0;
        // Decoding stops when fewer than two bytes remain or every row has been passed. A delta
        // move can also push y past height, which ends the loop.
        while (data.Has(pos, 2) && y < height) {
            uint8_t count = data.U8(pos), value = data.U8(pos + 1);
            pos += 2;
            if (count > 0) {
                // An encoded run repeats value count times, cut at the picture's width. In
                // four-bit data the two nibbles alternate, high nibble first.
                for (int i = 0; i < count && x < width; ++i)
                    put(fourBit ? uint8_t(i % 2 ? value & 0xF : value >> 4) : value);
            } else if (value == 0) { // end of line
                x = 0, ++y;
            } else if (value == 1) { // end of picture
                break;
            } else if (value == 2) { // move right and up
                if (!data.Has(pos, 2))
                    break;
                // A delta can move x past width. put then drops those pixels, because they are
                // tested against keepWidth.
                x += data.U8(pos), y += data.U8(pos + 1);
                pos += 2;
            } else { // a literal run, padded to a word
                // A literal run of value pixels takes value bytes, or half as many rounded up for
                // four bits. For example, 5 nibbles take 3 bytes.
                uint64_t bytes = fourBit ? (uint64_t(value) + 1) / 2 : value;
                if (!data.Has(pos, bytes))
                    break;
                for (int i = 0; i < value; ++i) {
                    uint8_t b = data.U8(pos + (fourBit ? uint64_t(i) / 2 : uint64_t(i)));
                    put(fourBit ? uint8_t(i % 2 ? b & 0xF : b >> 4) : b);
                }
                // The run is padded to an even byte count: (3+1) & ~1 = 4, while 4 bytes stay 4.
                pos += (bytes + 1) & ~uint64_t(1);
            }
        }
        return out;
    }

} // namespace

// True only when position and size are all finite. Callers test mapped boxes with it and skip
// drawing when it fails, before any intersection or integer conversion.
bool Finite(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

// Sutherland-Hodgman against a rectangle. Clipping each subpath on its own keeps both fill rules right inside
// the rectangle, since the rectangle is convex.
static QPolygonF ClipPolygon(const QPolygonF& polygon, const QRectF& r)
{
    // Clips against the left, right, top and bottom edges in turn. Each pass keeps the points
    // inside that edge and adds the crossing point wherever the closed polygon's edge from a to b
    // passes from inside to outside or back. The loop ends early once nothing is left.
    QPolygonF points = polygon;
    for (int edge = 0; edge < 4 && !points.isEmpty(); ++edge) {
        auto inside = [&](QPointF p) {
            switch (edge) {
            case 0:
                return p.x() >= r.left();
            case 1:
                return p.x() <= r.right();
            case 2:
                return p.y() >= r.top();
            default:
                return p.y() <= r.bottom();
            }
        };
        auto cross = [&](QPointF a, QPointF b) {
            double t;
            switch (edge) {
            case 0:
                // cross is only called when exactly one end is inside, so the two coordinates
                // differ and the divisor is never zero.
                t = (r.left() - a.x()) / (b.x() - a.x());
                break;
            case 1:
                t = (r.right() - a.x()) / (b.x() - a.x());
                break;
            case 2:
                t = (r.top() - a.y()) / (b.y() - a.y());
                break;
            default:
                t = (r.bottom() - a.y()) / (b.y() - a.y());
                break;
            }
            return a + (b - a) * t;
        };
        QPolygonF next;
        for (int i = 0; i < points.size(); ++i) {
            // The last point pairs with the first, so the closing edge is clipped too.
            QPointF a = points[i], b = points[(i + 1) % points.size()];
            bool ina = inside(a), inb = inside(b);
            if (ina)
                next << a;
            if (ina != inb)
                next << cross(a, b);
        }
        points = next;
    }
    return points;
}

// The fillable part of a device path inside limit.
QPainterPath ClipFill(const QPainterPath& device, const QRectF& limit)
{
    // The fill rule is copied so that overlapping subpaths keep their winding or even-odd result.
    // toSubpathPolygons flattens curves before clipping.
    QPainterPath out;
    out.setFillRule(device.fillRule());
    for (const QPolygonF& polygon : device.toSubpathPolygons()) {
        QPolygonF part = ClipPolygon(polygon, limit);
        // A clipped part with fewer than three points has no area and is dropped.
        if (part.size() >= 3) {
            out.addPolygon(part);
            out.closeSubpath();
        }
    }
    return out;
}

// The segments of a device path's outline inside limit (Liang-Barsky), joined where they meet.
QPainterPath ClipOutline(const QPainterPath& device, const QRectF& limit)
{
    // Clips each straight segment of the flattened outline on its own, with a parameter t from 0
    // to 1 along it. A boundary the segment enters raises t0 (p < 0) and a boundary it leaves
    // lowers t1 (p > 0). For example, take (-10,5) to (10,5) in [0,20]x[0,10]: the left edge gives
    // t = -10/-20 = 0.5 and the right edge gives 30/20 = 1.5, which is above 1. So the kept part
    // runs from (0,5) to (10,5).
    QPainterPath out;
    for (const QPolygonF& polygon : device.toSubpathPolygons()) {
        for (int i = 0; i + 1 < polygon.size(); ++i) {
            QPointF a = polygon[i], d = polygon[i + 1] - a;
            double t0 = 0, t1 = 1;
            const double p[4] = { -d.x(), d.x(), -d.y(), d.y() };
            // q[k] is how far the start lies inside boundary k. When p[k] is 0 the segment runs
            // parallel to that boundary and is kept only if q[k] is not negative.
            const double q[4]
                = { a.x() - limit.left(), limit.right() - a.x(), a.y() - limit.top(), limit.bottom() - a.y() };
            bool visible = true;
            for (int k = 0; k < 4 && visible; ++k) {
                if (p[k] == 0) {
                    visible = q[k] >= 0;
                } else {
                    double t = q[k] / p[k];
                    if (p[k] < 0)
                        t0 = std::max(t0, t);
                    else
                        t1 = std::min(t1, t);
                    visible = t0 <= t1;
                }
            }
            if (!visible)
                continue;
            QPointF from = a + d * t0, to = a + d * t1;
            // A clipped segment that starts where the last one ended continues the same subpath,
            // so the stroker draws a join there instead of two caps.
            if (out.elementCount() == 0 || out.currentPosition() != from)
                out.moveTo(from);
            out.lineTo(to);
        }
    }
    return out;
}

// Reads two pixel counts (offsets 72 and 76) and two millimetre counts (80 and 84) from the header
// and gives pixels per hundredth of a millimetre on each axis. For example, 1920 pixels over 508
// mm gives 1920/50800, about 0.0378. Each axis whose counts are not both positive falls back to 96
// pixels per inch, which is 96/2540.
QPointF ReferencePixelsPerHmm(const TRecordView& header)
{
    int32_t devX = header.S32(72), devY = header.S32(76), mmX = header.S32(80), mmY = header.S32(84);
    return QPointF(devX > 0 && mmX > 0 ? double(devX) / (mmX * 100.0) : 96.0 / 2540,
        devY > 0 && mmY > 0 ? double(devY) / (mmY * 100.0) : 96.0 / 2540);
}

// Keeps the previous extent unless both coordinates of the new one are finite and under 1e9 in
// size, so a broken record leaves the mapping as it was.
QPointF SaneExtent(QPointF next, QPointF previous)
{
    auto ok = [](double v) { return std::isfinite(v) && std::fabs(v) < 1e9; };
    return ok(next.x()) && ok(next.y()) ? next : previous;
}

// Applies the same finite and 1e9 test to the six affine entries, and falls back to previous when
// any fails.
QTransform SaneTransform(const QTransform& next, const QTransform& previous)
{
    for (double v : { next.m11(), next.m12(), next.m21(), next.m22(), next.dx(), next.dy() })
        if (!std::isfinite(v) || std::fabs(v) > 1e9)
            return previous;
    return next;
}

// Decodes the header in info and the pixel data in bits into an image of the top-left keep part,
// or the whole picture when keep is invalid. It returns a null image on any header, size or budget
// failure.
QImage DecodeDib(const TRecordView& info, const TRecordView& bits, bool paletteIndices, bool keepAlpha,
    TPlayBudget* budget, QSize keep)
{
    uint32_t headerSize = info.U32(0);
    int64_t width, height;
    int bitCount;
    uint32_t compression = 0;
    uint32_t colorsUsed = 0;
    // A 12-byte header has 16-bit size fields and 3-byte colour entries. A header of 40 or more
    // bytes has 32-bit fields and 4-byte entries.
    bool core = headerSize == 12;
    if (core) {
        width = info.U16(4);
        height = info.S16(6);
        bitCount = info.U16(10);
    } else if (headerSize >= 40) {
        width = info.S32(4);
        height = info.S32(8);
        bitCount = info.U16(14);
        compression = info.U32(16);
        colorsUsed = info.U32(32);
    } else {
        return {};
    }
    // The header reads above are checked together here.
    if (!info.Ok())
        return {};
    // A negative height stores the rows top-down. Only its magnitude is used as the size from here
    // on.
    bool topDown = height < 0;
    height = std::llabs(height);
    // The product is taken in 64 bits, so two 32-bit sizes cannot overflow before the
    // kMaxDibPixels test.
    if (width <= 0 || height <= 0 || width * height > kMaxDibPixels)
        return {};
    // Run-length data is accepted only as compression 1 with 8 bits or compression 2 with 4 bits,
    // and bit masks (compression 3) only with 16 or 32 bits. The size test below allows 512 pixels
    // per data byte, so 1000 bytes may claim at most 512000 pixels.
    bool runLength = (compression == 1 && bitCount == 8) || (compression == 2 && bitCount == 4);
    if (compression != 0 && !runLength && !(compression == 3 && (bitCount == 16 || bitCount == 32)))
        return {}; // embedded JPEG/PNG pictures are not drawn
    // Run-length data cannot stand for more than a few hundred pixels per byte in any real picture; a bigger
    // claim would only make us fill a huge empty picture.
    if (runLength && (topDown || width * height > int64_t(bits.Size()) * 512))
        return {};

    // colour table or bit masks
    std::vector<QRgb> table;
    // A 24-bit picture uses neither a table nor masks.
    uint32_t masks[3] = { 0, 0, 0 };
    uint64_t tableOffset = headerSize;
    // The table always has 256 entries, so any 8-bit index stays inside it. Entries the data does
    // not fill stay black.
    if (bitCount <= 8 && (bitCount == 1 || bitCount == 4 || bitCount == 8)) {
        // A colorsUsed of 0 means the full 2^bitCount entries, and any count is capped at 256.
        uint64_t count = colorsUsed ? std::min<uint64_t>(colorsUsed, 256) : (uint64_t(1) << bitCount);
        table.assign(256, qRgb(0, 0, 0));
        int entrySize = core ? 3 : 4;
        for (uint64_t i = 0; i < count; ++i) {
            // Entries read as 16-bit palette indices, and the low byte becomes a grey level.
            if (paletteIndices) {
                // indices into a logical palette we do not keep: show them as greys
                int index = info.U16(tableOffset + i * 2) & 0xFF;
                table[i] = qRgb(index, index, index);
            } else {
                uint64_t o = tableOffset + i * entrySize;
                table[i] = qRgb(info.U8(o + 2), info.U8(o + 1), info.U8(o));
            }
        }
        if (!info.Ok())
            return {};
    } else if (bitCount == 16 || bitCount == 32) {
        if (compression == 3) {
            // Headers of 52 bytes or more hold the masks at offset 40. Shorter ones have the three
            // masks right after the header.
            uint64_t o = headerSize >= 52 ? 40 : headerSize;
            masks[0] = info.U32(o);
            masks[1] = info.U32(o + 4);
            masks[2] = info.U32(o + 8);
            if (!info.Ok())
                return {};
        } else if (bitCount == 16) {
            // Without explicit masks, 16 bits use 5-5-5 channels and 32 bits use 8-8-8.
            masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
        } else {
            masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
        }
    } else if (bitCount != 24) {
        // Any other bit depth is rejected.
        return {};
    }

    // Only the part asked for is made and charged (once the header and the bits are known to make a picture).
    const int keepWidth = int(keep.isValid() ? std::min<int64_t>(width, keep.width()) : width);
    // Each kept dimension is the smaller of the requested size and the picture's own size.
    const int keepHeight = int(keep.isValid() ? std::min<int64_t>(height, keep.height()) : height);
    if (keepWidth <= 0 || keepHeight <= 0)
        return {};
    auto affordable = [&] {
        // Charges the kept pixels times kWorkPerDibPixel plus the data's byte count. It runs only
        // after the header is known to describe a picture. With no budget, everything is
        // affordable.
        return !budget || budget->Spend(double(keepWidth) * keepHeight * kWorkPerDibPixel + double(bits.Size()));
    };
    if (runLength) {
        if (!affordable())
            return {};
        // Run-length data is first decoded to indices, and those indices then go through the
        // colour table row by row.
        std::vector<uint8_t> indices
            = DecodeRunLength(bits, int(width), int(height), bitCount == 4, keepWidth, keepHeight);
        QImage image(keepWidth, keepHeight, QImage::Format_RGB32);
        if (image.isNull())
            return {};
        for (int y = 0; y < keepHeight; ++y) {
            const uint8_t* src = indices.data() + size_t(y) * size_t(keepWidth);
            auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < keepWidth; ++x)
                dst[x] = table[src[x]];
        }
        return image;
    }

    // Rows are padded to whole 32-bit words. For example, 3 pixels at 24 bits is 72 bits, which
    // rounds to 3 words, so 12 bytes.
    int64_t stride = ((width * bitCount + 31) / 32) * 4;
    // The data must cover every row of the full picture, not only the kept rows, before anything
    // is charged or made.
    if (!bits.Has(0, uint64_t(stride) * uint64_t(height)) || !affordable())
        return {};
    // Only 32-bit pixels carry an alpha byte, so keepAlpha is dropped for every other depth.
    keepAlpha = keepAlpha && bitCount == 32;
    QImage image(keepWidth, keepHeight, keepAlpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.isNull())
        return {};
    int shifts[3], counts[3];
    for (int i = 0; i < 3; ++i)
        counts[i] = Bits(masks[i], shifts[i]);
    for (int64_t y = 0; y < keepHeight; ++y) {
        // For bottom-up data, target row y reads stored row height-1-y.
        const uint8_t* src = bits.Data() + (topDown ? y : height - 1 - y) * stride;
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
        for (int64_t x = 0; x < keepWidth; ++x) {
            switch (bitCount) {
            case 1:
                // One-bit pixels are read from the most significant bit of each byte.
                dst[x] = table[(src[x >> 3] >> (7 - (x & 7))) & 1];
                break;
            case 4:
                // In four-bit data the high nibble holds the left pixel.
                dst[x] = table[(src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF];
                break;
            case 8:
                dst[x] = table[src[x]];
                break;
            case 24:
                dst[x] = qRgb(src[x * 3 + 2], src[x * 3 + 1], src[x * 3]);
                break;
            default: {
                // Pixels are read little-endian, 2 or 4 bytes each.
                uint32_t v = bitCount == 16 ? uint32_t(src[x * 2] | (src[x * 2 + 1] << 8))
                                            : uint32_t(src[x * 4]) | (uint32_t(src[x * 4 + 1]) << 8)
                        | (uint32_t(src[x * 4 + 2]) << 16) | (uint32_t(src[x * 4 + 3]) << 24);
                uint8_t red = Channel(v, masks[0], shifts[0], counts[0]);
                uint8_t green = Channel(v, masks[1], shifts[1], counts[1]);
                uint8_t blue = Channel(v, masks[2], shifts[2], counts[2]);
                if (keepAlpha) {
                    // premultiplied: no channel may exceed the alpha
                    uint8_t a = uint8_t(v >> 24);
                    dst[x] = qRgba(std::min(red, a), std::min(green, a), std::min(blue, a), a);
                } else {
                    dst[x] = qRgb(red, green, blue);
                }
            }
            }
        }
    }
    return image;
}

// Decodes a DIB whose header, colour table or masks, and pixel data lie back to back in one block.
// It works out where the pixel data starts and hands both views to DecodeDib.
QImage DecodePackedDib(const TRecordView& packed, TPlayBudget* budget, QSize keep)
{
    uint32_t headerSize = packed.U32(0);
    // The header size must be 12, or at least 40, and must fit inside the block.
    if (!packed.Ok() || (headerSize != 12 && headerSize < 40) || headerSize > packed.Size())
        return {};
    int bitCount = headerSize == 12 ? packed.U16(10) : packed.U16(14);
    uint32_t compression = headerSize == 12 ? 0 : packed.U32(16);
    uint32_t used = headerSize == 12 ? 0 : packed.U32(32);
    uint64_t table = 0;
    // The table size follows DecodeDib's count, and a bit count of 0 counts one entry. For
    // example, 8 bits with no used count and a 40-byte header gives 256*4 = 1024 bytes.
    // Compression 3 with a header under 52 bytes adds 12 bytes of masks.
    if (bitCount <= 8)
        table = (used && bitCount != 0 ? std::min<uint64_t>(used, 256) : (uint64_t(1) << std::min(bitCount, 8)))
            * (headerSize == 12 ? 3 : 4);
    else if (compression == 3 && headerSize < 52)
        table = 12;
    uint64_t bitsOffset = headerSize + table;
    if (bitsOffset > packed.Size())
        return {};
    // The whole block serves as info, so the table is read at the header size's offset, just as
    // DecodeDib expects.
    return DecodeDib(packed, packed.Sub(bitsOffset, packed.Size() - bitsOffset), false, false, budget, keep);
}

// Clips all drawing to the target. On a QImage in Format_BGR888 it marks drawing as in place and
// rescales the budget's work by kInPlaceFactor and kInPlacePictureFactor. Shapes are drawn without
// antialiasing and text with it. The state starts with pen, brush and font slots of their kinds
// and a white brush.
TMetafilePlayer::TMetafilePlayer(QPainter& painter, const QRect& target)
    : FPainter(painter)
    , FTarget(target)
{
    FPainter.setClipRect(FTarget);
    if (auto* image = dynamic_cast<QImage*>(painter.device()); image && image->format() == QImage::Format_BGR888) {
        FInPlace = true;
        FBudget.SetWorkScale(kInPlaceFactor, kInPlacePictureFactor);
    }
    FPainter.setRenderHint(QPainter::Antialiasing, false);
    FPainter.setRenderHint(QPainter::TextAntialiasing, true);
    FState.Pen.Kind = TMfObject::okPen;
    FState.Brush.Kind = TMfObject::okBrush;
    FState.Brush.Color = Qt::white;
    FState.Font.Kind = TMfObject::okFont;
}

// Maps logical coordinates to device ones: subtract the window origin, scale, then add the
// destination's corner (FWmfDest for non-enhanced files) or the viewport origin.
QTransform TMetafilePlayer::PageTransform() const
{
    const TMfState& s = FState;
    double sx = 1, sy = 1;
    if (!FEnhanced) {
        // The player owns the viewport: the window always fills the target rectangle.
        double wx = s.WindowExt.x() ? s.WindowExt.x() : 1, wy = s.WindowExt.y() ? s.WindowExt.y() : 1;
        // A zero window extent counts as 1 so that the scale stays finite. For example, a window
        // of 1000x500 onto a 200x200 destination gives sx 0.2 and sy 0.4, and MM_ISOTROPIC then
        // takes 0.2 for both.
        sx = FWmfDest.width() / wx;
        sy = FWmfDest.height() / wy;
        if (s.MapMode == 7) { // MM_ISOTROPIC keeps the aspect ratio
            double m = std::min(std::fabs(sx), std::fabs(sy));
            sx = std::copysign(m, sx), sy = std::copysign(m, sy);
        }
        return QTransform::fromTranslate(-s.WindowOrg.x(), -s.WindowOrg.y()) * QTransform::fromScale(sx, sy)
            * QTransform::fromTranslate(FWmfDest.left(), FWmfDest.top());
    }
    // Fixed mapping modes are given here in hundredths of a millimetre per logical unit; the reference
    // device's resolution turns them into its pixels.
    switch (s.MapMode) {
    case 2:
        sx = 10, sy = -10;
        break; // MM_LOMETRIC
    case 3:
        sx = 1, sy = -1;
        break; // MM_HIMETRIC
    case 4:
        sx = 25.4, sy = -25.4;
        break; // MM_LOENGLISH
    case 5:
        sx = 2.54, sy = -2.54;
        break; // MM_HIENGLISH
    case 6:
        sx = 2540.0 / 1440, sy = -2540.0 / 1440;
        break; // MM_TWIPS
    case 7:
    case 8: {
        double wx = s.WindowExt.x() ? s.WindowExt.x() : 1, wy = s.WindowExt.y() ? s.WindowExt.y() : 1;
        sx = s.ViewportExt.x() / wx;
        sy = s.ViewportExt.y() / wy;
        if (s.MapMode == 7) {
            double m = std::min(std::fabs(sx), std::fabs(sy));
            sx = std::copysign(m, sx), sy = std::copysign(m, sy);
        }
        break;
    }
    default:
        break;
    }
    // Only the fixed modes 2 to 6 go through the reference resolution. For example, MM_LOMETRIC
    // gives 10 hmm per unit, and at 0.0378 pixels per hmm that is 0.378 pixels, with y negated so
    // that logical y grows upward. Unknown modes keep a scale of 1.
    if (s.MapMode >= 2 && s.MapMode <= 6) {
        sx *= FPixelsPerHmm.x();
        sy *= FPixelsPerHmm.y();
    }
    return QTransform::fromTranslate(-s.WindowOrg.x(), -s.WindowOrg.y()) * QTransform::fromScale(sx, sy)
        * QTransform::fromTranslate(s.ViewportOrg.x(), s.ViewportOrg.y());
}

void TMetafilePlayer::ApplyClip()
{
    // The span cache belongs to the previous clip, so it is cleared before anything else.
    FClipSpans = QRegion();
    FClipBands.clear();
    if (!FState.HasClip) {
        FPainter.setClipRect(FTarget);
        return;
    }
    // Saved states and selected regions hand the same clip over again; one too dear is taken as its bounds.
    const double rects = FState.Clip.rectCount();
    // When the charge is refused, the clip is replaced by its bounding rectangle in FState itself,
    // so later saves and restores carry the simpler clip too.
    if (!FBudget.Spend(RegionWork(2 * rects, rects)))
        FState.Clip = FState.Clip.boundingRect();
    QRegion clip = FState.Clip.intersected(FTarget);
    // The clip handed to the painter is cut to the target and held to at most kMaxClipRects
    // rectangles, or else replaced by its bounds.
    if (clip.rectCount() > kMaxClipRects)
        clip = clip.boundingRect();
    FPainter.setClipRegion(clip);
    // Only clips of several rectangles keep spans. ClipSpanWork returns 0 for a single rectangle
    // or no clip.
    if (clip.rectCount() > 1)
        FClipSpans = clip;
}

// Estimates the extra work of cutting a draw inside box to the clip's rectangles: the number of
// clip spans on the rows box covers (one per clip rectangle per row), times kWorkPerClipSpan.
double TMetafilePlayer::ClipSpanWork(const QRectF& box)
{
    if (FClipSpans.isEmpty() || !Finite(box))
        return 0;
    double work = 0;
    // Bands are built once per clip, on its first draw, at a cost of one unit per rectangle.
    // QRegion lists rectangles band by band, so rectangles sharing a top belong to one band. Each
    // band's Above sums Spans() of the bands before it.
    if (FClipBands.empty()) {
        // the clip's bands, each with the spans of the rows above it, counted once a clip is first drawn through
        double above = 0;
        for (const QRect& r : FClipSpans) {
            if (!FClipBands.empty() && FClipBands.back().Top == r.top()) {
                ++FClipBands.back().Rects;
                continue;
            }
            if (!FClipBands.empty())
                above += FClipBands.back().Spans();
            FClipBands.push_back({ r.top(), r.bottom() + 1, 1, above });
        }
        work += FClipSpans.rectCount();
    }
    // spans of the clip's rows above y
    auto spansAbove = [&](double y) {
        // Finds the last band whose top is at or above y. The result is that band's Above plus the
        // rows from its top to y, capped at its bottom, times its rectangle count. For example,
        // with a band from row 0 to 10 holding 2 rectangles, y 4 gives 8. Rows in gaps between
        // bands add nothing.
        auto band = std::upper_bound(
            FClipBands.begin(), FClipBands.end(), y, [](double v, const TClipBand& b) { return v < double(b.Top); });
        if (band == FClipBands.begin())
            return 0.0;
        --band;
        return band->Above + (std::min(y, double(band->Bottom)) - band->Top) * band->Rects;
    };
    // The rows from floor(top) through ceil(bottom) are counted as the difference of two running
    // totals. A reversed box would give a negative count, so the result is held at 0.
    const double spans = spansAbove(std::ceil(box.bottom()) + 1) - spansAbove(std::floor(box.top()));
    return work + std::max(spans, 0.0) * kWorkPerClipSpan;
}

void TMetafilePlayer::SetClipRect(const QRectF& logical, bool exclude)
{
    // The rectangle is mapped to device pixels and cut to the target plus one pixel. A non-finite
    // mapping gives an empty rectangle, which as an intersection empties the clip.
    QRectF device = FullTransform().mapRect(logical.normalized());
    QRectF limit = QRectF(FTarget).adjusted(-1, -1, 1, 1);
    QRect r = Finite(device) ? device.intersected(limit).toRect() : QRect();
    CombineClip(r, exclude ? 4 : 1);
}

void TMetafilePlayer::CombineClip(const QRegion& given, uint32_t mode)
{
    // Without a clip, the whole target stands in as the region to combine with.
    QRegion base = FState.HasClip ? FState.Clip : QRegion(FTarget);
    QRegion region = given;
    // Crossing regions can hold far more rectangles than the records that made them: when combining them does not
    // fit the budget, they are combined as their bounds.
    // An exclusive or is made of two differences and their union.
    const double a = base.rectCount(), b = region.rectCount(), out = CombinedRects(base, region);
    // An exclusive or is charged as two differences plus their union, so (a+b) twice and out three
    // times. On refusal, both sides fall back to their bounding rectangles, which makes the result
    // coarser but cheap.
    const double work = mode == 3 ? RegionWork(2 * (a + b) + 3 * out, std::max({ a, b, out }))
                                  : RegionWork(a + b + out, std::max({ a, b, out }));
    if (!FBudget.Spend(work)) {
        base = base.boundingRect();
        region = region.boundingRect();
    }
    switch (mode) {
    case 1:
        FState.Clip = base.intersected(region);
        break; // RGN_AND
    case 2:
        FState.Clip = base.united(region);
        break; // RGN_OR
    case 3:
        FState.Clip = base.xored(region);
        break; // RGN_XOR
    case 4:
        FState.Clip = base.subtracted(region);
        break; // RGN_DIFF
    default:
        FState.Clip = region;
        break; // RGN_COPY
    }
    // Every mode leaves a clip set and applies it, including a copy of an empty region.
    FState.HasClip = true;
    ApplyClip();
}

// Builds the painter pen for the selected pen under mapping t. Width, dashes, caps and joins all
// come from PenStyle bit fields.
QPen TMetafilePlayer::MakePen(const QTransform& t) const
{
    const TMfObject& p = FState.Pen;
    int style = p.PenStyle & 0xF;
    if (style == 5) // PS_NULL
        return Qt::NoPen;
    QColor color = Opaque(p.Color);
    // Rop2 1 forces black and Rop2 16 forces white, matching MakeBrush. The other raster modes are
    // set through SetCompositionForRop2.
    if (FState.Rop2 == 1)
        color = Qt::black;
    else if (FState.Rop2 == 16)
        color = Qt::white;
    QPen pen(color);
    // sqrt|det| is the mean linear scale of t. For example, scale(2,8) gives 4. The width is
    // capped so that its device width does not exceed MaxStrokePixels.
    double scale = std::sqrt(std::fabs(t.determinant()));
    double width = std::isfinite(p.PenWidth) ? std::fabs(p.PenWidth) : 0.0;
    double maxWidth = MaxStrokePixels();
    if (scale > 0 && width * scale > maxWidth)
        width = maxWidth / scale;
    bool geometric = (p.PenStyle & 0x10000) != 0;
    // Pens under 1.5 device pixels become cosmetic width 0, so they stay one pixel whatever the
    // mapping. The exception is a geometric pen with a nonzero width, which keeps its width. For
    // example, width 1 at scale 1 becomes 0, while a geometric 0.5 stays 0.5.
    if (width * scale < 1.5 && !(geometric && width > 0))
        pen.setWidthF(0); // one pixel, whatever the mapping
    else
        pen.setWidthF(width);
    switch (style) {
    case 1:
        pen.setStyle(Qt::DashLine);
        break;
    case 2:
    case 8:
        pen.setStyle(Qt::DotLine);
        break;
    case 3:
        pen.setStyle(Qt::DashDotLine);
        break;
    case 4:
        pen.setStyle(Qt::DashDotDotLine);
        break;
    case 7:
        // Style 7 uses the record's dash list when there is one, and otherwise stays solid.
        if (!p.Dashes.empty())
            pen.setDashPattern(QList<qreal>(p.Dashes.begin(), p.Dashes.end()));
        break;
    default:
        break;
    }
    // Cap bits 0x100 give square caps and 0x200 flat caps, and the join bits 0x1000 bevel and
    // 0x2000 miter. Everything else is round.
    switch (p.PenStyle & 0xF00) {
    case 0x100:
        pen.setCapStyle(Qt::SquareCap);
        break;
    case 0x200:
        pen.setCapStyle(Qt::FlatCap);
        break;
    default:
        pen.setCapStyle(Qt::RoundCap);
        break;
    }
    switch (p.PenStyle & 0xF000) {
    case 0x1000:
        pen.setJoinStyle(Qt::BevelJoin);
        break;
    case 0x2000:
        pen.setJoinStyle(Qt::MiterJoin);
        break;
    default:
        pen.setJoinStyle(Qt::RoundJoin);
        break;
    }
    return pen;
}

// Style 1 draws nothing. Style 2 takes hatch 0 to 5 from the table and falls back to solid for
// other values. Styles 3, 5 and 6 use the pattern image when one is set, else the colour. All
// other styles fill solid.
QBrush TMetafilePlayer::MakeBrush() const
{
    const TMfObject& b = FState.Brush;
    QColor color = Opaque(b.Color);
    if (FState.Rop2 == 1)
        color = Qt::black;
    else if (FState.Rop2 == 16)
        color = Qt::white;
    switch (b.BrushStyle) {
    case 1:
        return Qt::NoBrush; // BS_NULL
    case 2: {
        static constexpr Qt::BrushStyle hatches[] = { Qt::HorPattern, Qt::VerPattern, Qt::FDiagPattern,
            Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern };
        return QBrush(color, b.Hatch >= 0 && b.Hatch < 6 ? hatches[b.Hatch] : Qt::SolidPattern);
    }
    case 3:
    case 5:
    case 6:
        if (!b.Pattern.isNull())
            return QBrush(b.Pattern);
        return QBrush(color);
    default:
        return QBrush(color);
    }
}

void TMetafilePlayer::SetCompositionForRop2()
{
    // Rop2 values not listed draw normally. 1 and 16 are handled through the colour in MakePen and
    // MakeBrush instead.
    switch (FState.Rop2) {
    case 6:
        FPainter.setCompositionMode(QPainter::RasterOp_NotDestination);
        break; // R2_NOT
    case 7:
        FPainter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        break; // R2_XORPEN
    case 9:
        FPainter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
        break; // R2_MASKPEN
    case 15:
        FPainter.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
        break; // R2_MERGEPEN
    case 4:
        FPainter.setCompositionMode(QPainter::RasterOp_NotSource);
        break; // R2_NOTCOPYPEN
    default:
        FPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        break;
    }
}

QRect TMetafilePlayer::ClipBox() const
{
    // The clip's bounding rectangle inside the target. Pixel coverage estimates use it.
    return FState.HasClip ? FState.Clip.boundingRect().intersected(FTarget) : FTarget;
}

// Per-pixel cost of a fill: 0 for no brush, kWorkPerPixel for solid, and kWorkPerPatternPixel for
// patterns and hatches. In opaque background mode (BkMode 2) a pattern adds a solid pixel for the
// background laid under it.
double TMetafilePlayer::BrushPixelWork(const QBrush& brush) const
{
    if (brush.style() == Qt::NoBrush)
        return 0;
    if (brush.style() == Qt::SolidPattern)
        return kWorkPerPixel;
    return kWorkPerPatternPixel + (FState.BkMode == 2 ? kWorkPerPixel : 0);
}

QImage TMetafilePlayer::HeldPattern(const QImage& pattern)
{
    // The kept copy is cut to the target's size measured from the image origin.
    QImage held = pattern.copy(
        QRect(0, 0, std::min(pattern.width(), FTarget.right() + 1), std::min(pattern.height(), FTarget.bottom() + 1)));
    int64_t pixels = int64_t(held.width()) * held.height();
    // The total across every held pattern is capped at kMaxPatternPixels. The test subtracts
    // rather than adds so it cannot overflow. FPatternPixels only grows here.
    if (held.isNull() || pixels > kMaxPatternPixels - FPatternPixels)
        return {};
    FPatternPixels += pixels;
    return held;
}

// Whether rectangles lie as a region's data should hold them: in bands from the top, the rectangles of a band of
// one height, from the left and not touching. Such a list is the region as it stands, made with no unions.
static bool Banded(const std::vector<QRect>& rects)
{
    // Each rectangle must be non-empty. It either shares the previous one's top and bottom and
    // starts at least one pixel past its right edge, or it starts below the previous bottom. For
    // example, (0,0,10,5) followed by (12,0,5,5) is one band. A left edge of 10 would touch the
    // first rectangle and fails.
    for (size_t i = 0; i < rects.size(); ++i) {
        const QRect& r = rects[i];
        if (r.isEmpty())
            return false;
        if (i == 0)
            continue;
        const QRect& p = rects[i - 1];
        bool sameBand = r.top() == p.top() && r.bottom() == p.bottom() && r.left() > p.right() + 1;
        if (!sameBand && r.top() <= p.bottom())
            return false;
    }
    return true;
}

QRegion TMetafilePlayer::UniteRects(const std::vector<QRect>& rects)
{
    // When a charge is refused, the region falls back to the bounding box of all the rectangles.
    auto bounds = [&] {
        QRect box;
        for (const QRect& r : rects)
            box |= r;
        return QRegion(box);
    };
    // A banded list is handed over in one setRects call and charged linearly. setRects takes an
    // int count, hence the size limit.
    if (Banded(rects) && rects.size() <= size_t(std::numeric_limits<int>::max())) {
        if (!FBudget.Spend(RegionWork(double(rects.size()), double(rects.size()))))
            return bounds();
        QRegion region;
        region.setRects(rects.data(), int(rects.size()));
        return region;
    }
    // Each union walks what the region holds, which crossing rectangles make grow far faster than their count.
    QRegion region;
    for (const QRect& r : rects) {
        // Each union is charged by the region's current rectangle count, which grows as crossing
        // rectangles split one another.
        if (!FBudget.Spend(RegionWork(2.0 * (region.rectCount() + 1), region.rectCount() + 1)))
            return bounds();
        region += r;
    }
    return region;
}

void TMetafilePlayer::FillPathWith(const QPainterPath& path, const QBrush& brush)
{
    if (brush.style() == Qt::NoBrush)
        return;
    QBrush b = brush;
    if (b.style() != Qt::SolidPattern) {
        // Patterns and hatches are laid in target pixels, not scaled with the picture.
        b.setTransform(FPainter.transform().inverted());
        // Opaque background mode lays the background colour under hatches, but not under texture
        // patterns.
        if (FState.BkMode == 2 && b.style() != Qt::TexturePattern)
            FPainter.fillPath(path, Opaque(FState.BkColor));
    }
    FPainter.fillPath(path, b);
}

QRegion TMetafilePlayer::FrameOf(const QRegion& region, QSize frame)
{
    // The inside is what stays of the region shifted by up to the frame's size each way: intersections with
    // itself shifted, each reaching twice as far as the one before, every one walking the rectangles of both.
    auto erode = [&](QRegion r, int reach, bool across) -> std::optional<QRegion> {
        // Intersects the region with itself shifted by steps of 1, 2, 4 and so on, capped at what
        // remains, so that only pixels with reach more pixels inside beyond them survive. The
        // result is then shifted back by half the reach. For example, a frame width of 3 gives
        // reach 6 and steps 1, 2 and 3, which keeps the pixels with 3 inside on either side.
        for (int done = 0; done < reach && !r.isEmpty();) {
            int step = std::min(done + 1, reach - done);
            // a moved copy, and the intersection reading both and writing at most as many
            if (!FBudget.Spend(RegionWork(4.0 * r.rectCount(), r.rectCount())))
                return std::nullopt;
            r &= across ? r.translated(-step, 0) : r.translated(0, -step);
            done += step;
        }
        return across ? r.translated(reach / 2, 0) : r.translated(0, reach / 2);
    };
    const int limit = kRegionCoordinateLimit;
    // Frame sizes are clamped to 0 through kRegionCoordinateLimit and doubled, since the erosion
    // works from one side and is then centred.
    std::optional<QRegion> inside = erode(region, 2 * std::clamp(frame.width(), 0, limit), true);
    if (inside)
        inside = erode(*inside, 2 * std::clamp(frame.height(), 0, limit), false);
    // A refused charge in either erosion or in the final difference gives an empty frame, so
    // nothing is drawn.
    if (!inside
        || !FBudget.Spend(RegionWork(
            2.0 * (region.rectCount() + inside->rectCount()), double(region.rectCount()) + inside->rectCount())))
        return {};
    return region.subtracted(*inside);
}

void TMetafilePlayer::DrawRegion(const QRegion& given, const QTransform& toTarget, TRegionDraw kind, QSize frame)
{
    if (FInPath || DrawsNothing() || given.isEmpty())
        return;
    // Invert fills with black through NotDestination, so the brush colour does not matter there.
    const QRegion region = kind == rdFrame ? FrameOf(given, frame) : given;
    const QBrush brush = kind == rdInvert ? QBrush(Qt::black) : MakeBrush();
    if (brush.style() == Qt::NoBrush)
        return;
    const double pixelWork = kind == rdInvert ? kWorkPerPixel : BrushPixelWork(brush);
    const bool background
        = FState.BkMode == 2 && brush.style() != Qt::SolidPattern && brush.style() != Qt::TexturePattern;
    // Region rectangles are already mapped to target pixels by toTarget, so the painter draws
    // without a transform.
    FPainter.setTransform(QTransform());
    if (kind == rdInvert)
        FPainter.setCompositionMode(QPainter::RasterOp_NotDestination);
    else
        SetCompositionForRop2();
    const QRect clip = ClipBox();
    const QRectF limit = QRectF(FTarget).adjusted(-1, -1, 1, 1);
    for (const QRect& r : region) {
        QRectF box = toTarget.mapRect(QRectF(r));
        if (!Finite(box))
            continue;
        box = box.intersected(limit);
        // the pixels whose centres the rectangle covers, as a fill of its outline takes them
        auto edge = [](double v) { return int(std::ceil(v - 0.5)); };
        // edge rounds to the pixels whose centres the box covers. For example, 0.5 to 3.5 gives
        // edges 0 and 3, so pixels 0 to 2. The -1 is needed because QRect's bottom-right corner is
        // inclusive.
        QRect pixels(QPoint(edge(box.left()), edge(box.top())), QPoint(edge(box.right()) - 1, edge(box.bottom()) - 1));
        if (pixels.isEmpty())
            continue;
        // Each rectangle is charged on its own. A refused one is skipped, unless the budget is
        // over its ceiling, which ends the loop.
        if (!FBudget.Spend(
                kWorkPerDraw + CoveredPixels(QRectF(pixels), clip) * pixelWork + ClipSpanWork(QRectF(pixels)))) {
            if (FBudget.OverCeiling())
                break;
            continue;
        }
        if (background) // hatches and patterns are laid in target pixels over the background colour
            FPainter.fillRect(pixels, Opaque(FState.BkColor));
        FPainter.fillRect(pixels, brush);
    }
    // Raster modes set for the region would otherwise carry over to later drawing.
    FPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// Draws a logical path with the current pen and brush after charging its fill, outline and clip
// work as one sum. A huge path is clipped in device space, and a costly outline is stroked in
// pieces.
void TMetafilePlayer::DrawPath(const QPainterPath& logical, bool fill, bool stroke)
{
    QTransform t = FullTransform();
    // Inside a path bracket the shape is only recorded, already in device pixels, and nothing is
    // charged.
    if (FInPath) {
        FPath.addPath(t.map(logical));
        return;
    }
    if (DrawsNothing())
        return;
    QPainterPath path = logical;
    // PolyFillMode 2 gives winding fill; any other value gives odd-even.
    path.setFillRule(FState.PolyFillMode == 2 ? Qt::WindingFill : Qt::OddEvenFill);
    QPen pen = stroke ? MakePen(t) : QPen(Qt::NoPen);
    QBrush brush = fill ? MakeBrush() : QBrush(Qt::NoBrush);
    QPainterPath device = t.map(path);
    QRectF box = device.boundingRect();
    if (!Finite(box))
        return;
    // The path counts as huge when any side of its device bounds lies at or beyond
    // kMaxDeviceCoordinate.
    bool huge = !(std::fabs(box.left()) < kMaxDeviceCoordinate && std::fabs(box.right()) < kMaxDeviceCoordinate
        && std::fabs(box.top()) < kMaxDeviceCoordinate && std::fabs(box.bottom()) < kMaxDeviceCoordinate);
    double penPixels = std::clamp(pen.widthF() * std::sqrt(std::fabs(t.determinant())), 0.0, MaxStrokePixels());
    // On a huge path a thin pen is counted as cosmetic.
    if (huge && penPixels < 1.5)
        penPixels = 0;
    const QRect clip = ClipBox();
    double work = brush.style() == Qt::NoBrush ? 0 : FillWork(device, clip, BrushPixelWork(brush));
    // An outline too dear for one call, or too far out for the raster engine's fixed point, goes in pieces.
    bool pieces = huge;
    // pieces starts out true for huge paths, whose fill is clipped and outline walked in pieces
    // regardless.
    if (pen.style() != Qt::NoPen) {
        double dashPeriod = 0;
        // The pen's dash units scale with the pen's width, at least one pixel. For example, Qt's
        // DashLine pattern of 4 and 2 with a 3-pixel pen repeats every 18 pixels with one dash in
        // each period.
        const QList<qreal> pattern = pen.style() != Qt::SolidLine ? pen.dashPattern() : QList<qreal>();
        for (double d : pattern)
            dashPeriod += d * std::max(1.0, penPixels);
        // A cosmetic pen is priced as one-pixel lines.
        const double strokePixels = pen.widthF() == 0 ? 0 : penPixels;
        const double dashes = double(pattern.size() / 2);
        double outline = huge ? 0 : WholeOutlineWork(device, clip, strokePixels, dashPeriod, dashes);
        // The outline goes in pieces when the path is huge, when its whole-outline cost exceeds
        // kMaxPieceWork or is NaN (the negated test catches NaN), or when its dashes exceed
        // kMaxWholeDashes.
        if (huge || !(outline <= kMaxPieceWork) || DashesAlong(device, dashPeriod, dashes) > kMaxWholeDashes) {
            pieces = true;
            outline = 0;
            // left is the budget still open, in unscaled units, less the fill. The first walk only
            // sums piece costs and stops once the sum passes left, so the Spend below is handed a
            // total already over what remains.
            const double left = (kMaxPlayWork - FBudget.Used()) / FBudget.WorkScale() - work;
            ForEachOutlinePiece(
                path, t, pen, QRectF(clip),
                [&](const QPainterPath& piece, double) {
                    outline += WholeOutlineWork(t.map(piece), clip, strokePixels, dashPeriod, dashes);
                    return outline <= left;
                },
                [&] { return !FBudget.OverCeiling(); });
        }
        work += outline;
    }
    // The clip-span box is grown by half the pen's width on each side, which is as far as the
    // stroke reaches.
    work += ClipSpanWork(box.adjusted(-penPixels / 2, -penPixels / 2, penPixels / 2, penPixels / 2));
    // Nothing is drawn unless the whole estimate is accepted.
    if (!FBudget.Spend(work))
        return;
    SetCompositionForRop2();
    if (!huge) {
        FPainter.setTransform(t);
        FillPathWith(path, brush);
    } else if (brush.style() != Qt::NoBrush) {
        // Cut the shape down to the target area in device space before the raster engine sees it.
        FPainter.setTransform(QTransform());
        // A huge shape is filled only where it reaches the target plus a 64-pixel margin, cut in
        // device pixels.
        FillPathWith(ClipFill(device, QRectF(FTarget).adjusted(-64, -64, 64, 64)), brush);
    }
    if (pen.style() != Qt::NoPen) {
        FPainter.setTransform(t);
        if (!pieces) {
            FPainter.strokePath(path, pen);
        } else {
            // Only dashed pens take the running dash offset, as the existing comment on the offset
            // explains.
            const bool dashed = pen.style() != Qt::SolidLine;
            // Far out or flattened mappings go to the painter in target pixels, with the pen's width there (Qt's
            // raster engine does not come back from drawing through a mapping it cannot invert).
            const bool inDevice = huge || !(std::fabs(t.determinant()) > 1e-9);
            QPen piecePen = pen;
            if (inDevice) {
                FPainter.setTransform(QTransform());
                // In device pixels, a non-cosmetic pen takes its device width, at least one pixel.
                if (!pen.isCosmetic())
                    piecePen.setWidthF(std::max(penPixels, 1.0));
            }
            // The second walk repeats the pieces of the first and strokes each one, stopping
            // between pieces once the ceiling is passed.
            ForEachOutlinePiece(
                path, t, pen, QRectF(clip),
                [&](const QPainterPath& piece, double offset) {
                    if (dashed) // a solid pen given an offset would be drawn as a pattern
                        piecePen.setDashOffset(offset);
                    FPainter.strokePath(inDevice ? t.map(piece) : piece, piecePen);
                    return !FBudget.OverCeiling();
                },
                [&] { return !FBudget.OverCeiling(); });
        }
    }
    // Raster modes set for this shape would otherwise carry over to later drawing.
    FPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// Corner sizes are full widths and heights, halved into radii. Every box shape is both filled and
// stroked.
void TMetafilePlayer::BoxShape(const QRectF& box, TBoxShape shape, QSizeF corner)
{
    QPainterPath path;
    if (shape == bsEllipse)
        path.addEllipse(box.normalized());
    else if (shape == bsRoundRect)
        path.addRoundedRect(box.normalized(), std::fabs(corner.width()) / 2, std::fabs(corner.height()) / 2);
    else
        path.addRect(box.normalized());
    DrawPath(path, true, true);
}

void TMetafilePlayer::SetPixel(QPointF p, const QColor& color)
{
    if (FInPath)
        return;
    // The point maps to the device pixel that holds it. The floor is clamped into int range before
    // the containment test.
    QPointF d = FullTransform().map(p);
    if (!FTarget.contains(
            QPoint(int(std::clamp(std::floor(d.x()), -1.0, 1e9)), int(std::clamp(std::floor(d.y()), -1.0, 1e9))))
        || !FBudget.Spend(kWorkPerDraw))
        return;
    // The one-pixel fill is drawn without a transform, so the pixel is not scaled with the
    // picture.
    FPainter.setTransform(QTransform());
    FPainter.fillRect(QRectF(std::floor(d.x()), std::floor(d.y()), 1, 1), color);
}

void TMetafilePlayer::PolyLine(const std::vector<QPointF>& points, bool close, bool fill)
{
    // An empty list draws nothing. A single point makes a path with only a move, and the path is
    // still handed on.
    if (points.empty())
        return;
    QPainterPath path;
    path.moveTo(points[0]);
    for (size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    if (close)
        path.closeSubpath();
    DrawPath(path, fill, true);
}

void TMetafilePlayer::LineTo(QPointF p)
{
    // Inside a path bracket the segment is added in device pixels. A new subpath starts only when
    // the recorded path does not already end where this one begins.
    if (FInPath) {
        QTransform t = FullTransform();
        QPointF from = t.map(FState.Position);
        if (FPath.elementCount() == 0 || FPath.currentPosition() != from)
            FPath.moveTo(from);
        FPath.lineTo(t.map(p));
    } else {
        QPainterPath path;
        path.moveTo(FState.Position);
        path.lineTo(p);
        DrawPath(path, false, true);
    }
    // The current position moves to p whether the line was recorded or drawn.
    FState.Position = p;
}

void TMetafilePlayer::ContinuePath(const QPainterPath& logical)
{
    QPainterPath device = FullTransform().map(logical);
    // Moving to the first point only when the path ends elsewhere keeps connectPath from adding a
    // stray line to the continued curve.
    if (FPath.elementCount() == 0 || FPath.currentPosition() != device.elementAt(0))
        FPath.moveTo(device.elementAt(0));
    FPath.connectPath(device);
}

void TMetafilePlayer::Bezier(const std::vector<QPointF>& points, bool fromCurrent)
{
    // With fromCurrent, curves start at the current position and every point belongs to a triple.
    // Otherwise points[0] is the start and the triples follow it. Points after the last full
    // triple are ignored.
    size_t first = fromCurrent ? 0 : 1;
    if (points.size() < first + 3 && !fromCurrent)
        return;
    QPainterPath path;
    path.moveTo(fromCurrent ? FState.Position : points[0]);
    size_t i = first;
    for (; i + 2 < points.size(); i += 3)
        path.cubicTo(points[i], points[i + 1], points[i + 2]);
    // The current position moves to the end of the last full curve.
    if (fromCurrent && i > 0)
        FState.Position = points[i - 1];
    // Only curves that continue from the current position extend the recorded path as one piece.
    // Others go through DrawPath, which adds them as separate subpaths while a path is being
    // recorded.
    if (FInPath && fromCurrent) {
        ContinuePath(path);
        return;
    }
    DrawPath(path, false, true);
}

void TMetafilePlayer::Arc(const QRectF& boxIn, QPointF start, QPointF end, int kind)
{
    QRectF box = boxIn.normalized();
    if (box.width() <= 0 || box.height() <= 0)
        return;
    QPointF c = box.center();
    // angles of the radials on the ellipse, counter-clockwise as seen on a y-down page
    auto angleOf = [&](QPointF p) {
        // Coordinates are divided by the box's size, so the angle is the ellipse's parameter and
        // not the angle of the radial. y is negated to match Qt's counter-clockwise degrees. For
        // example, in a 100x50 box from (0,0), the point (100,25) gives 0 and (50,0) gives 90.
        double a = std::atan2(-(p.y() - c.y()) / box.height(), (p.x() - c.x()) / box.width());
        return a * 180.0 / M_PI;
    };
    double a0 = angleOf(start), a1 = angleOf(end);
    double sweep = a1 - a0;
    // The sweep lies in (0,360] counter-clockwise, or [-360,0) clockwise. Equal start and end
    // angles give a full turn.
    if (!FState.Clockwise) {
        while (sweep <= 0)
            sweep += 360;
    } else {
        while (sweep >= 0)
            sweep -= 360;
    }
    QPainterPath path;
    // Kind 2 is a pie from the centre. Kind 1 closes the arc with a chord. Kind 3 first draws a
    // line from the current position to the arc's start. Other kinds draw the bare arc.
    if (kind == 2) {
        path.moveTo(c);
        path.arcTo(box, a0, sweep);
        path.closeSubpath();
    } else {
        path.arcMoveTo(box, a0);
        if (kind == 3) {
            QPointF arcStart = path.currentPosition();
            path = QPainterPath();
            path.moveTo(FState.Position);
            path.lineTo(arcStart);
        }
        path.arcTo(box, a0, sweep);
        if (kind == 1)
            path.closeSubpath();
    }
    // Only kind 3 moves the current position, to the arc's end.
    if (kind == 3)
        FState.Position = path.currentPosition();
    if (FInPath && kind == 3) {
        ContinuePath(path);
        return;
    }
    DrawPath(path, kind == 1 || kind == 2, true);
}

QString TMetafilePlayer::DecodeText(const uint8_t* bytes, size_t count, int charSet) const
{
    // Windows code pages of the ANSI texts: 1251 for Cyrillic, else 1252 (which matches Latin-1 outside 0x80..0x9F).
    static constexpr char16_t cp1252[32] = { 0x20AC, 0x81, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6,
        0x2030, 0x0160, 0x2039, 0x0152, 0x8D, 0x017D, 0x8F, 0x90, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013,
        0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D, 0x017E, 0x0178 };
    // Each byte becomes one UTF-16 unit, and all values below 0x80 stay as they are.
    static constexpr char16_t cp1251[64] = { 0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC,
        0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013,
        0x2014, 0x98, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4,
        0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406,
        0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457 };
    QString text;
    text.reserve(int(count));
    for (size_t i = 0; i < count; ++i) {
        uint8_t b = bytes[i];
        char16_t ch = b;
        // For charSet 204, bytes 0xC0 to 0xFF map in order from U+0410, so 0xC0 becomes U+0410 and
        // 0xFF becomes U+044F. Bytes 0x80 to 0xBF go through the 64-entry table. For other
        // character sets, only 0x80 to 0x9F are looked up, and the rest read as Latin-1.
        if (charSet == 204) {
            if (b >= 0xC0)
                ch = char16_t(0x0410 + (b - 0xC0));
            else if (b >= 0x80)
                ch = cp1251[b - 0x80];
        } else if (b >= 0x80 && b < 0xA0) {
            ch = cp1252[b - 0x80];
        }
        text.append(QChar(ch));
    }
    return text;
}

// Builds the painter font for the selected font. It returns the clamped pixel height and the
// drawing angle in degrees through its reference arguments.
QFont TMetafilePlayer::MakeFont(double& pixelHeight, double& angle) const
{
    const TMfObject& f = FState.Font;
    QTransform t = FullTransform();
    // The height scales with how far the mapping stretches the y axis. A zero height gives 16
    // pixels, and the result is held between 1 and MaxStrokePixels.
    double yScale = Scale(t, QPointF(0, 1));
    double h = std::fabs(f.FontHeight) * yScale;
    if (f.FontHeight == 0)
        h = 16;
    h = std::clamp(h, 1.0, MaxStrokePixels());
    QFont font(f.FaceName.isEmpty() ? QStringLiteral("Sans Serif") : f.FaceName);
    font.setPixelSize(std::max(1, int(std::lround(h))));
    if (f.FontHeight > 0) {
        // a positive height is the cell height (ascent plus descent), not the em height
        QFontMetricsF fm(font);
        // The size is scaled by h divided by the cell height. For example, if a 20-pixel font has
        // a 25-pixel cell, it becomes 16 pixels, which gives a cell of about 20.
        if (fm.height() > 0)
            font.setPixelSize(std::max(1, int(std::lround(h * h / fm.height()))));
    }
    // A weight of 0 means 400, and any weight is clamped to 1 through 1000.
    font.setWeight(QFont::Weight(std::clamp(f.Weight == 0 ? 400 : f.Weight, 1, 1000)));
    font.setItalic(f.Italic);
    font.setUnderline(f.Underline);
    font.setStrikeOut(f.StrikeOut);
    pixelHeight = h;
    // Escapement is in tenths of a degree.
    angle = f.Escapement / 10.0;
    if (t.m22() < 0) // a y-up page turns the angle's sense on the target
        angle = -angle;
    return font;
}

// Draws a text run in device pixels with the painter untransformed. The run is rotated about its
// mapped origin and placed by the alignment flags. It is charged as one run, or glyph by glyph
// when advances are given.
void TMetafilePlayer::Text(
    QPointF ref, const QString& text, const std::vector<double>& dx, int options, const std::optional<QRectF>& rect)
{
    if (FInPath || DrawsNothing())
        return;
    QTransform t = FullTransform();
    FPainter.setTransform(QTransform());
    SetCompositionForRop2();
    bool clipped = false;
    if (rect) {
        QRectF deviceRect = t.mapRect(rect->normalized());
        if (!Finite(deviceRect))
            deviceRect = QRectF();
        // The opaque box is drawn only when its own charge is accepted, independently of the text.
        if ((options & 0x2) // ETO_OPAQUE
            && FBudget.Spend(
                kWorkPerDraw + CoveredPixels(deviceRect, ClipBox()) * kWorkPerPixel + ClipSpanWork(deviceRect)))
            FPainter.fillRect(deviceRect.intersected(QRectF(FTarget)), Opaque(FState.BkColor));
        // The painter is saved here so that the clipped rectangle can be undone at the end.
        if (options & 0x4) { // ETO_CLIPPED
            FPainter.save();
            FPainter.setClipRect(deviceRect.intersected(QRectF(FTarget)), Qt::IntersectClip);
            clipped = true;
        }
    }
    if (!text.isEmpty()) {
        double pixelHeight, angle;
        QFont font = MakeFont(pixelHeight, angle);
        QFontMetricsF fm(font);
        double xScale = Scale(t, QPointF(1, 0));
        std::vector<double> advance;
        double width = 0;
        // Given advances are scaled to device pixels by the x axis's stretch, and their sum is the
        // run's width. Without them, the font's own advance sets the width.
        if (!dx.empty()) {
            for (double d : dx) {
                advance.push_back(d * xScale);
                width += d * xScale;
            }
        } else {
            width = fm.horizontalAdvance(text);
        }
        // With bit 1 of the alignment set, the run starts at the current position and moves it on.
        bool updateCp = FState.TextAlign & 1;
        QPointF origin = t.map(updateCp ? FState.Position : ref);
        // No text reaches from this far into the picture: fonts and character counts are capped.
        bool reachable = std::fabs(origin.x()) < kMaxDeviceCoordinate && std::fabs(origin.y()) < kMaxDeviceCoordinate;
        // The width is clamped so that alignment offsets stay in range.
        width = std::clamp(width, -kMaxDeviceCoordinate, kMaxDeviceCoordinate);
        double x = 0;
        // Right alignment starts the run its full width to the left, and centring starts it half
        // the width to the left.
        switch (FState.TextAlign & 6) {
        case 2:
            x = -width;
            break; // TA_RIGHT
        case 6:
            x = -width / 2;
            break; // TA_CENTER
        default:
            break;
        }
        // By default the origin is the top of the cell, so the baseline lies ascent below it.
        // Bottom alignment puts it descent above, and baseline alignment puts it at the origin.
        double baseline = fm.ascent();
        switch (FState.TextAlign & 24) {
        case 8:
            baseline = -fm.descent();
            break; // TA_BOTTOM
        case 24:
            baseline = 0;
            break; // TA_BASELINE
        default:
            break;
        }
        if (reachable) {
            FPainter.save();
            FPainter.translate(origin);
            // Qt turns positive angles clockwise on a y-down target, so the angle is negated.
            FPainter.rotate(-angle);
            // Glyphs cost a share each and what they cover of the clip, and a glyph too large for the font cache
            // is filled as a path; text placed character by character is charged character by character, as its
            // glyphs may all overlap.
            const QRect clip = ClipBox();
            double cell = fm.height();
            // Glyphs whose cell exceeds kMaxCachedGlyphPixels are charged kWorkPerLargeGlyph for
            // each one that is shown.
            double largeGlyph = cell > kMaxCachedGlyphPixels ? kWorkPerLargeGlyph : 0;
            QRectF run(x, baseline - fm.ascent(), width, fm.ascent() + fm.descent());
            QRectF runBox = FPainter.transform().mapRect(run.normalized());
            double runPixels = CoveredPixels(runBox, clip);
            // each glyph, and the background, is cut to the clip's spans on the run's rows
            const double runSpans = ClipSpanWork(runBox);
            double runWork = kWorkPerDraw + (FState.BkMode == 2 ? runPixels * kWorkPerPixel + runSpans : 0);
            if (advance.empty()) {
                double area = (runBox.width() + 1) * (runBox.height() + 1);
                // Estimates the glyphs that land in the clip as the count times the share of the
                // run's box that is covered, plus one, capped at the count. For example, 100
                // characters with 200 of 1000 pixels covered gives ceil(20)+1 = 21.
                double shown = std::min(double(text.size()), std::ceil(text.size() * runPixels / area) + 1);
                runWork
                    += text.size() * (kWorkPerGlyph + runSpans) + runPixels * kWorkPerTextPixel + shown * largeGlyph;
            }
            if (FBudget.Spend(runWork)) {
                if (FState.BkMode == 2)
                    FPainter.fillRect(run, Opaque(FState.BkColor));
                FPainter.setFont(font);
                FPainter.setPen(Opaque(FState.TextColor));
                if (advance.empty()) {
                    FPainter.drawText(QPointF(x, baseline), text);
                } else {
                    double pos = x;
                    // Each character is charged before it is drawn. A refusal, or a position
                    // beyond kMaxDeviceCoordinate, ends the run.
                    for (int i = 0; i < text.size() && std::fabs(pos) < kMaxDeviceCoordinate; ++i) {
                        QRectF glyph = FPainter.transform().mapRect(QRectF(pos, baseline - fm.ascent(), cell, cell));
                        double pixels = CoveredPixels(glyph, clip);
                        if (!FBudget.Spend(kWorkPerGlyph + pixels * kWorkPerTextPixel + (pixels > 0 ? largeGlyph : 0)
                                + ClipSpanWork(glyph)))
                            break;
                        FPainter.drawText(QPointF(pos, baseline), QString(text[i]));
                        // When the advance list is shorter than the text, the font's advance is
                        // used for the rest.
                        pos += size_t(i) < advance.size() ? advance[size_t(i)] : fm.horizontalAdvance(text[i]);
                    }
                }
            }
            FPainter.restore();
        }
        // The current position moves by the run's width in logical units, even when the run was
        // unreachable or refused.
        if (updateCp && xScale > 0)
            FState.Position += QPointF(width / xScale, 0);
    }
    if (clipped)
        FPainter.restore();
    FPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// Draws the src part of image stretched onto the logical dest rectangle with the given raster
// operation. Only the image pixels that reach the target are drawn, in bands of target rows.
void TMetafilePlayer::Blit(const QImage& image, const QRectF& src, const QRectF& dest, uint32_t rop)
{
    if (FInPath || image.isNull() || src.width() == 0 || src.height() == 0)
        return;
    // t maps source pixels onto dest, and then through the page mapping to the device.
    QTransform t = QTransform::fromTranslate(-src.x(), -src.y())
        * QTransform::fromScale(dest.width() / src.width(), dest.height() / src.height())
        * QTransform::fromTranslate(dest.x(), dest.y()) * FullTransform();
    QRectF part = src.normalized().intersected(QRectF(image.rect()));
    if (part.isEmpty())
        return;
    // Only the part of the picture that lands on the target is drawn, so that a huge stretch stays cheap.
    bool invertible = false;
    QTransform back = t.inverted(&invertible);
    if (!invertible || !Finite(t.mapRect(part)))
        return;
    // The part is cut to the image pixels whose mapping reaches the target plus two pixels, then
    // rounded outward to whole pixels.
    part = part.intersected(back.mapRect(QRectF(FTarget).adjusted(-2, -2, 2, 2)));
    if (part.isEmpty() || !Finite(part))
        return;
    part = QRectF(QPointF(std::floor(part.left()), std::floor(part.top())),
        QPointF(std::ceil(part.right()), std::ceil(part.bottom())))
               .intersected(QRectF(image.rect()));
    // Each pixel covered costs by the way it is drawn: copied, through a raster operation, or blended.
    const bool rasterOp = rop == 0x00EE0086 || rop == 0x008800C6 || rop == 0x00660046 || rop == 0x00330008
        || rop == 0x00440328 || rop == 0x001100A6;
    // Smoothing is used only for StretchMode 4.
    const bool smooth = FState.StretchMode == 4;
    const bool blended = image.hasAlphaChannel() || FPainter.opacity() < 1 || smooth;
    // The stretch is the longer mapped length of a unit source step along either axis.
    const bool stretched = std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22())) > kMaxFastStretch;
    // (a picture stretched that far costs about the same in place)
    const double pixelWork = stretched ? kWorkPerStretchedPixel / (FInPlace ? kInPlacePictureFactor : 1)
        : rasterOp                     ? kWorkPerRopPixel
        : blended                      ? kWorkPerBlendPixel
                                       : kWorkPerPicturePixel;
    const QRect clip = ClipBox();
    const QRectF covered = t.mapRect(part);
    // Drawn in bands of the target, each from the picture's rows that reach it (and one more each way, which smoothing
    // reads), so that the ceiling can stop a large picture between two of them.
    const QRect reach = covered.intersected(QRectF(clip)).toAlignedRect().intersected(clip);
    // Each band holds about kMaxBandPixels target pixels: a reach 1000 pixels wide gives
    // kMaxBandPixels/1000 rows, and never fewer than 1.
    const int bandRows = int(std::clamp(kMaxBandPixels / std::max(reach.width(), 1), 1.0, double(1 << 30)));
    double work = kWorkPerDraw + CoveredPixels(covered, clip) * pixelWork + ClipSpanWork(covered);
    // The per-band call cost is added only for raster operations or in-place targets whose reach
    // is taller than kMaxUnsharedPictureRows.
    if ((rasterOp || FInPlace) && reach.height() > kMaxUnsharedPictureRows) {
        // each band's call (charged once whatever the target, as in place it costs about the same)
        const double bands = std::ceil(double(reach.height()) / bandRows);
        work += bands * kWorkPerSharedPicture / (FInPlace ? kInPlacePictureFactor : 1);
    }
    if (!FBudget.SpendPicture(work))
        return;
    switch (rop) {
    case 0x00EE0086:
        FPainter.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
        break; // SRCPAINT
    case 0x008800C6:
        FPainter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
        break; // SRCAND
    case 0x00660046:
        FPainter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        break; // SRCINVERT
    case 0x00330008:
        FPainter.setCompositionMode(QPainter::RasterOp_NotSource);
        break; // NOTSRCCOPY
    case 0x00440328:
        FPainter.setCompositionMode(QPainter::RasterOp_SourceAndNotDestination);
        break; // SRCERASE
    case 0x001100A6:
        FPainter.setCompositionMode(QPainter::RasterOp_NotSourceAndNotDestination);
        break; // NOTSRCERASE
    default:
        FPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        break;
    }
    FPainter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    for (int top = reach.top(); top <= reach.bottom(); top += bandRows) {
        const QRect band(reach.left(), top, reach.width(), std::min(bandRows, reach.bottom() + 1 - top));
        // The band is mapped back to source rows, grown by a pixel each way for smoothing, rounded
        // outward and cut to part.
        QRectF rows = back.mapRect(QRectF(band)).adjusted(-1, -1, 1, 1);
        rows = QRectF(QPointF(std::floor(rows.left()), std::floor(rows.top())),
            QPointF(std::ceil(rows.right()), std::ceil(rows.bottom())))
                   .intersected(part);
        if (!rows.isEmpty()) {
            FPainter.save();
            FPainter.setTransform(QTransform());
            // The band clip is set in device pixels before t is set, and drawImage uses the same
            // rectangle for source and destination because t does the mapping.
            FPainter.setClipRect(band, Qt::IntersectClip);
            FPainter.setTransform(t);
            FPainter.drawImage(rows, image, rows);
            FPainter.restore();
        }
        // The ceiling is tested between bands, so a large picture can stop partway.
        if (FBudget.OverCeiling())
            break;
    }
    FPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TMetafilePlayer::PatBlt(const QRectF& dest, uint32_t rop)
{
    if (FInPath)
        return;
    QTransform t = FullTransform();
    QPainterPath path;
    // The rectangle is cut in device pixels to the target plus one pixel, so a huge rectangle
    // costs only what it covers.
    path.addRect(dest.normalized());
    QPainterPath device = t.map(path);
    if (!Finite(device.boundingRect()))
        return;
    device = ClipFill(device, QRectF(FTarget).adjusted(-1, -1, 1, 1));
    // The three plain operations fill with black or white, or invert, and are charged as solid
    // fills.
    bool plain = rop == 0x00000042 || rop == 0x00FF0062 || rop == 0x00550009; // a fill in black or white
    double pixelWork = plain ? kWorkPerPixel : BrushPixelWork(MakeBrush());
    // 0x00AA0029 returns before anything is charged, and so does an empty area.
    if (device.isEmpty() || rop == 0x00AA0029
        || !FBudget.Spend(FillWork(device, ClipBox(), pixelWork) + ClipSpanWork(device.boundingRect())))
        return;
    FPainter.setTransform(QTransform());
    switch (rop) {
    case 0x00000042:
        FPainter.fillPath(device, Qt::black);
        break; // BLACKNESS
    case 0x00FF0062:
        FPainter.fillPath(device, Qt::white);
        break; // WHITENESS
    case 0x00550009: // DSTINVERT
        FPainter.setCompositionMode(QPainter::RasterOp_NotDestination);
        FPainter.fillPath(device, Qt::black);
        break;
    // The brush is combined with the destination by exclusive or.
    case 0x005A0049: // PATINVERT
        FPainter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        FillPathWith(device, MakeBrush());
        break;
    case 0x00AA0029:
        break; // leaves the destination
    default:
        FillPathWith(device, MakeBrush());
        break;
    }
    FPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TMetafilePlayer::SaveDC()
{
    // Once kMaxSavedStates states are held, further saves are dropped.
    if (FSaved.size() < kMaxSavedStates)
        FSaved.push_back(FState);
}

void TMetafilePlayer::RestoreDC(int which)
{
    // negative: that many levels back; positive: the state saved as that level (1 is the first save)
    size_t target;
    // For example, with 3 states saved, -1 restores FSaved[2] and leaves 2 saved, while 1 restores
    // FSaved[0] and leaves none. Values out of range, and 0, are ignored.
    if (which < 0) {
        size_t back = size_t(-int64_t(which));
        if (back > FSaved.size())
            return;
        target = FSaved.size() - back;
    } else {
        if (which == 0 || size_t(which) > FSaved.size())
            return;
        target = size_t(which) - 1;
    }
    FState = FSaved[target];
    FSaved.resize(target);
    // The restored state may hold a different clip, so the painter's clip is reapplied.
    ApplyClip();
}

void TMetafilePlayer::Select(const TMfObject& obj)
{
    // Pens, brushes and fonts are copied into their slots. A region replaces the clip outright,
    // without combining, and is applied at once. Other kinds are ignored.
    switch (obj.Kind) {
    case TMfObject::okPen:
        FState.Pen = obj;
        break;
    case TMfObject::okBrush:
        FState.Brush = obj;
        break;
    case TMfObject::okFont:
        FState.Font = obj;
        break;
    case TMfObject::okRegion:
        FState.Clip = obj.Region;
        FState.HasClip = true;
        ApplyClip();
        break;
    default:
        break;
    }
}

} // namespace metafile
