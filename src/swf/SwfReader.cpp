/*
 * Turns the bytes of SWF records into the movie's plain structures: little-endian integers,
 * bit-packed fields, rectangles, matrices, colour transforms, shape and morph styles, shape edges,
 * place-object tags, filters and action records, and it also multiplies matrices and colour
 * transforms. Byte reads align first, dropping any unread bits, while ReadUB and ReadSB pull bits
 * most significant first. Every bounds check ends in ESwfError through Truncated. Sub gives a
 * child reader over a tag's bytes with the same version and budget. Charge reports the memory each
 * built structure takes to that budget. ReadActionRecords turns a field that fails into an unknown
 * action and rethrows only once the budget is spent.
 */
#include "SwfReader.h"

#include "SwfBudget.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace swf {

namespace {

// Values of one push that are kept: fscommand and gotoAndPlay pop at most two.
constexpr size_t kMaxPushedValues = 8;

// Shared by every bounds check; being noreturn, callers need no value after it.
[[noreturn]] void Truncated()
{
    throw ESwfError("SWF record runs past the end of its data");
}
} // namespace

// Compares against the bytes left rather than adding count to FPos, so a huge count cannot wrap
// round. With 10 bytes, FPos 8 and count 3, 3 > 2 throws.
void Reader::Need(size_t count) const
{
    if (count > FData.size() - FPos)
        Truncated();
}

// The parent moves past the count bytes at once, so whatever the child leaves unread is still
// skipped, and the child's reads cannot run into the next record.
Reader Reader::Sub(size_t count)
{
    Align();
    Need(count);
    Reader sub(FData.subspan(FPos, count), FVersion, FBudget);
    FPos += count;
    return sub;
}

// Without a budget nothing is counted and nothing can fail here.
void Reader::Charge(size_t bytes)
{
    if (FBudget)
        FBudget->Charge(bytes);
}

// True when the current character or the whole budget has gone over, which tells ReadActionRecords
// to rethrow rather than swallow an error.
bool Reader::OverBudget() const
{
    return FBudget && (FBudget->OverCharacter() || FBudget->Exhausted());
}

void Reader::Skip(size_t count)
{
    Align();
    Need(count);
    FPos += count;
}

uint8_t Reader::ReadU8()
{
    Align();
    Need(1);
    return FData[FPos++];
}

// Little-endian: bytes 0x34 0x12 give 0x1234.
uint16_t Reader::ReadU16()
{
    Align();
    Need(2);
    uint16_t v = uint16_t(FData[FPos] | FData[FPos + 1] << 8);
    FPos += 2;
    return v;
}

uint32_t Reader::ReadU32()
{
    Align();
    Need(4);
    uint32_t v = uint32_t(FData[FPos]) | uint32_t(FData[FPos + 1]) << 8 | uint32_t(FData[FPos + 2]) << 16
        | uint32_t(FData[FPos + 3]) << 24;
    FPos += 4;
    return v;
}

float Reader::ReadFloat()
{
    // The same 32 bits taken as an IEEE float, not converted as an integer.
    return std::bit_cast<float>(ReadU32());
}

std::string_view Reader::ReadStringView()
{
    Align();
    // The view points into the reader's data and is not charged. It stays valid only while that
    // data lives, and a missing terminator within the remaining bytes throws.
    const uint8_t* begin = FData.data() + FPos;
    const void* nul = std::memchr(begin, 0, FData.size() - FPos);
    if (!nul)
        Truncated();
    size_t len = size_t(static_cast<const uint8_t*>(nul) - begin);
    // Skips the terminating nul too, so the next read starts after it.
    FPos += len + 1;
    return std::string_view(reinterpret_cast<const char*>(begin), len);
}

std::string Reader::ReadString()
{
    // The copy is charged by its length, unlike the view.
    const std::string_view text = ReadStringView();
    Charge(text.size());
    return std::string(text);
}

std::span<const uint8_t> Reader::ReadBytes(size_t count)
{
    Align();
    Need(count);
    // Returns a view into the data, not a copy, and charges nothing.
    auto s = FData.subspan(FPos, count);
    FPos += count;
    return s;
}

uint8_t Reader::NextBit()
{
    // A new byte is fetched only when the last one's bits are used up, and FBitCount is the number
    // still unread, so bits come out high to low. A byte 0xA0 gives 1, 0, 1, 0, 0, 0, 0, 0.
    if (FBitCount == 0) {
        Need(1);
        FBitBuffer = FData[FPos++];
        FBitCount = 8;
    }
    --FBitCount;
    return (FBitBuffer >> FBitCount) & 1;
}

uint32_t Reader::ReadUB(int bits)
{
    // Bits accumulate most significant first; a width of 0 reads nothing and gives 0.
    uint32_t v = 0;
    for (int i = 0; i < bits; ++i)
        v = v << 1 | NextBit();
    return v;
}

int32_t Reader::ReadSB(int bits)
{
    if (bits == 0)
        return 0;
    uint32_t v = ReadUB(bits);
    // Sign extension from the field's top bit: with 5 bits, 0b11110 (30) has bit 4 set, so the
    // upper bits are filled and the result is -2. A 32-bit field already carries its sign.
    if (bits < 32 && (v >> (bits - 1)) & 1)
        v |= ~uint32_t(0) << bits;
    return int32_t(v);
}

Rect Reader::ReadRect()
{
    Align();
    // One 5-bit width serves all four values, read as XMin, XMax, YMin, YMax.
    int bits = int(ReadUB(5));
    Rect r;
    r.XMin = ReadSB(bits);
    r.XMax = ReadSB(bits);
    r.YMin = ReadSB(bits);
    r.YMax = ReadSB(bits);
    // Dropping the leftover bits makes the next byte read start on a byte boundary.
    Align();
    return r;
}

Matrix Reader::ReadMatrix()
{
    Align();
    Matrix m;
    // Scale and rotate-skew are each present only when their flag bit is set; otherwise those
    // members keep their default values. Translation is always read.
    if (ReadUB(1)) {
        int bits = int(ReadUB(5));
        m.A = ReadFB(bits);
        m.D = ReadFB(bits);
    }
    if (ReadUB(1)) {
        int bits = int(ReadUB(5));
        m.B = ReadFB(bits);
        m.C = ReadFB(bits);
    }
    int bits = int(ReadUB(5));
    m.Tx = ReadSB(bits);
    m.Ty = ReadSB(bits);
    Align();
    return m;
}

ColorTransform Reader::ReadColorTransform(bool withAlpha)
{
    Align();
    ColorTransform cx;
    // The add flag comes before the multiply flag in the bits, yet the multiply values are stored
    // first.
    bool hasAdd = ReadUB(1), hasMult = ReadUB(1);
    int bits = int(ReadUB(4));
    int channels = withAlpha ? 4 : 3;
    if (hasMult)
        for (int i = 0; i < channels; ++i)
            cx.Mult[i] = float(ReadSB(bits)) / 256.0f;
    if (hasAdd)
        for (int i = 0; i < channels; ++i)
            cx.Add[i] = float(ReadSB(bits));
    Align();
    return cx;
}

Rgba Reader::ReadRgb()
{
    auto b = ReadBytes(3);
    return Rgba { b[0], b[1], b[2], 255 };
}

Rgba Reader::ReadRgba()
{
    auto b = ReadBytes(4);
    return Rgba { b[0], b[1], b[2], b[3] };
}

Rgba Reader::ReadArgb()
{
    auto b = ReadBytes(4);
    // Alpha comes first in the bytes and is moved to the end.
    return Rgba { b[1], b[2], b[3], b[0] };
}

// ---- shapes ----

Gradient Reader::ReadGradient(ShapeVersion v, bool focal)
{
    Gradient g;
    uint8_t flags = ReadU8();
    // Shapes before DefineShape4 must leave spread and interpolation 0; players read them anyway.
    uint8_t spread = flags >> 6;
    // Spread is the top two bits: 1 reflect, 2 repeat, and 0 or 3 pad. Interpolation is bits 4 and
    // 5, where 1 means linear RGB. The low four bits give up to 15 records.
    g.SpreadMode = spread == 1 ? Spread::Reflect : spread == 2 ? Spread::Repeat : Spread::Pad;
    g.LinearRgb = ((flags >> 4) & 3) == 1;
    int count = flags & 15;
    // Charged before the records are built, so an exhausted budget stops the reading before they
    // grow.
    Charge(size_t(count) * sizeof(GradientRecord));
    for (int i = 0; i < count; ++i) {
        GradientRecord r;
        r.Ratio = ReadU8();
        r.Color = v.HasAlpha() ? ReadRgba() : ReadRgb();
        g.Records.push_back(r);
    }
    if (focal)
        g.FocalPoint = std::clamp(ReadFixed8(), -1.0, 1.0);
    return g;
}

FillStyle Reader::ReadFillStyle(ShapeVersion v)
{
    FillStyle f;
    // 0x00 solid, 0x10 linear, 0x12 radial, 0x13 focal, 0x40 to 0x43 bitmap. A type not listed
    // throws because the size of what follows cannot be known.
    uint8_t type = ReadU8();
    switch (type) {
    case 0x00:
        f.Kind = FillKind::Solid;
        f.Color = v.HasAlpha() ? ReadRgba() : ReadRgb();
        break;
    case 0x10:
    case 0x12:
    case 0x13: {
        f.Kind = type == 0x10 ? FillKind::Linear : type == 0x12 ? FillKind::Radial : FillKind::Focal;
        Matrix m = ReadMatrix();
        f.Grad = ReadGradient(v, type == 0x13);
        // The matrix is read before the gradient but stored after, since ReadGradient returns a
        // new Gradient that would overwrite it.
        f.Grad.Transform = m;
        break;
    }
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43:
        f.Kind = FillKind::Bitmap;
        f.BitmapId = ReadU16();
        f.BitmapMatrix = ReadMatrix();
        f.Repeat = type == 0x40 || type == 0x42;
        f.Smooth = type == 0x40 || type == 0x41;
        break;
    default:
        throw ESwfError("Unknown SWF fill style type");
    }
    return f;
}

namespace {
// Style counts: one byte, 0xFF escapes to a 16-bit count in DefineShape2 and later.
size_t ReadStyleCount(Reader& r, ShapeVersion v)
{
    size_t count = r.ReadU8();
    // The escape applies only from DefineShape2 on: in DefineShape 0xFF stays 255.
    if (count == 0xFF && v.Tag >= 2)
        count = r.ReadU16();
    return count;
}
} // namespace

std::vector<FillStyle> Reader::ReadFillStyleArray(ShapeVersion v)
{
    size_t count = ReadStyleCount(*this, v);
    // Each style takes at least two bytes: a count the data cannot hold fails before anything is reserved.
    if (count * 2 > Remaining())
        Truncated();
    Charge(count * sizeof(FillStyle));
    std::vector<FillStyle> fills;
    fills.reserve(count);
    for (size_t i = 0; i < count; ++i)
        fills.push_back(ReadFillStyle(v));
    return fills;
}

LineStyle Reader::ReadLineStyle(ShapeVersion v)
{
    LineStyle l;
    l.Width = ReadU16();
    // Before DefineShape4 a line style is its width and a colour.
    if (v.Tag < 4) {
        l.Color = v.HasAlpha() ? ReadRgba() : ReadRgb();
        return l;
    }
    // The flag fields are bit-packed and begin on a byte boundary.
    Align();
    // 1 no cap, 2 square, anything else round; joins below use 1 bevel, 2 miter, anything else
    // round.
    auto cap = [](uint32_t c) { return c == 1 ? Cap::None : c == 2 ? Cap::Square : Cap::Round; };
    l.StartCap = cap(ReadUB(2));
    uint32_t join = ReadUB(2);
    l.JoinStyle = join == 1 ? Join::Bevel : join == 2 ? Join::Miter : Join::Round;
    l.HasFill = ReadUB(1);
    l.NoHScale = ReadUB(1);
    l.NoVScale = ReadUB(1);
    // Pixel hinting is read and dropped, then five reserved bits.
    ReadUB(1); // pixel hinting
    ReadUB(5);
    l.NoClose = ReadUB(1);
    l.EndCap = cap(ReadUB(2));
    if (join == 2)
        l.MiterLimit = ReadU16() / 256.0;
    if (l.HasFill) {
        l.Fill = ReadFillStyle(v);
        // A solid fill is folded into Color with HasFill cleared, so such a line looks like a
        // plain coloured one.
        if (l.Fill.Kind == FillKind::Solid) {
            l.Color = l.Fill.Color;
            l.HasFill = false;
        }
    } else {
        l.Color = ReadRgba();
    }
    return l;
}

std::vector<LineStyle> Reader::ReadLineStyleArray(ShapeVersion v)
{
    size_t count = ReadStyleCount(*this, v);
    // Three bytes per style is taken as a lower bound, so an impossible count fails before the
    // reserve.
    if (count * 3 > Remaining())
        Truncated();
    Charge(count * sizeof(LineStyle));
    std::vector<LineStyle> lines;
    lines.reserve(count);
    for (size_t i = 0; i < count; ++i)
        lines.push_back(ReadLineStyle(v));
    return lines;
}

std::vector<ShapeRecord> Reader::ReadShapeRecords(ShapeVersion v, int fillBits, int lineBits)
{
    std::vector<ShapeRecord> records;
    // Reads records until an end record, a non-edge record whose five flags are all zero. Style
    // bits changed by a new-styles record apply to the records after it.
    for (;;) {
        Charge(sizeof(ShapeRecord));
        ShapeRecord rec;
        if (ReadUB(1)) {
            bool straight = ReadUB(1);
            // The 4-bit field is two less than the coordinate width: 3 gives 5-bit deltas, so
            // widths run from 2 to 17.
            int bits = int(ReadUB(4)) + 2;
            if (straight) {
                rec.Kind = ShapeRecord::Type::Straight;
                // A general line carries both deltas; otherwise a second bit picks a vertical line
                // (Dy only) or a horizontal one (Dx only).
                if (ReadUB(1)) {
                    rec.Dx = ReadSB(bits);
                    rec.Dy = ReadSB(bits);
                } else if (ReadUB(1)) {
                    rec.Dy = ReadSB(bits);
                } else {
                    rec.Dx = ReadSB(bits);
                }
            } else {
                rec.Kind = ShapeRecord::Type::Curve;
                // A curve stores its control delta, then its anchor delta.
                rec.Cx = ReadSB(bits);
                rec.Cy = ReadSB(bits);
                rec.Dx = ReadSB(bits);
                rec.Dy = ReadSB(bits);
            }
            records.push_back(std::move(rec));
            continue;
        }
        uint32_t flags = ReadUB(5);
        if (flags == 0)
            break;
        // Flag bits, high to low: new styles, line, fill 1, fill 0, move.
        rec.HasNewStyles = flags & 0x10;
        rec.HasLine = flags & 0x08;
        rec.HasFill1 = flags & 0x04;
        rec.HasFill0 = flags & 0x02;
        rec.HasMove = flags & 0x01;
        if (rec.HasMove) {
            // A move carries its own 5-bit width, separate from the edges'.
            int bits = int(ReadUB(5));
            rec.MoveX = ReadSB(bits);
            rec.MoveY = ReadSB(bits);
        }
        if (rec.HasFill0)
            rec.Fill0 = ReadUB(fillBits);
        if (rec.HasFill1)
            rec.Fill1 = ReadUB(fillBits);
        if (rec.HasLine)
            rec.Line = ReadUB(lineBits);
        // DefineShape leaves the flag reserved, but files written with it exist and players take them.
        if (rec.HasNewStyles) {
            rec.NewFills = ReadFillStyleArray(v);
            rec.NewLines = ReadLineStyleArray(v);
            uint8_t b = ReadU8();
            // One byte gives the new widths: 0x21 means 2-bit fill indices and 1-bit line indices
            // from here on.
            fillBits = b >> 4;
            lineBits = b & 15;
        }
        records.push_back(std::move(rec));
    }
    // The next reads after the shape records start on a byte boundary.
    Align();
    return records;
}

// ---- morph shapes ----

MorphFillStyle Reader::ReadMorphFillStyle()
{
    MorphFillStyle m;
    uint8_t type = ReadU8();
    switch (type) {
    case 0x00:
        // Morph fills keep start and end together, and both colours are always RGBA.
        m.Start.Color = ReadRgba();
        m.End.Color = ReadRgba();
        break;
    case 0x10:
    case 0x12:
    case 0x13: {
        FillKind kind = type == 0x10 ? FillKind::Linear : type == 0x12 ? FillKind::Radial : FillKind::Focal;
        m.Start.Kind = m.End.Kind = kind;
        m.Start.Grad.Transform = ReadMatrix();
        m.End.Grad.Transform = ReadMatrix();
        // One flags byte serves both ends, so start and end share spread, interpolation and record
        // count.
        uint8_t flags = ReadU8();
        uint8_t spread = flags >> 6;
        Spread s = spread == 1 ? Spread::Reflect : spread == 2 ? Spread::Repeat : Spread::Pad;
        m.Start.Grad.SpreadMode = m.End.Grad.SpreadMode = s;
        m.Start.Grad.LinearRgb = m.End.Grad.LinearRgb = ((flags >> 4) & 3) == 1;
        int count = flags & 15;
        // Each record is a start ratio and colour followed by the end ratio and colour, split here
        // into two gradients of equal length.
        for (int i = 0; i < count; ++i) {
            GradientRecord a, b;
            a.Ratio = ReadU8();
            a.Color = ReadRgba();
            b.Ratio = ReadU8();
            b.Color = ReadRgba();
            m.Start.Grad.Records.push_back(a);
            m.End.Grad.Records.push_back(b);
        }
        if (type == 0x13) {
            m.Start.Grad.FocalPoint = std::clamp(ReadFixed8(), -1.0, 1.0);
            m.End.Grad.FocalPoint = std::clamp(ReadFixed8(), -1.0, 1.0);
        }
        break;
    }
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43:
        m.Start.Kind = m.End.Kind = FillKind::Bitmap;
        m.Start.BitmapId = m.End.BitmapId = ReadU16();
        m.Start.BitmapMatrix = ReadMatrix();
        m.End.BitmapMatrix = ReadMatrix();
        // Both ends share the bitmap, its repeat and its smoothing, but each has its own matrix.
        m.Start.Repeat = m.End.Repeat = type == 0x40 || type == 0x42;
        m.Start.Smooth = m.End.Smooth = type == 0x40 || type == 0x41;
        break;
    default:
        throw ESwfError("Unknown SWF fill style type");
    }
    return m;
}

MorphLineStyle Reader::ReadMorphLineStyle(bool version2)
{
    MorphLineStyle m;
    m.Start.Width = ReadU16();
    m.End.Width = ReadU16();
    // Version 1 morph lines are two widths and two RGBA colours.
    if (!version2) {
        m.Start.Color = ReadRgba();
        m.End.Color = ReadRgba();
        return m;
    }
    auto cap = [](uint32_t c) { return c == 1 ? Cap::None : c == 2 ? Cap::Square : Cap::Round; };
    Align();
    Cap start = cap(ReadUB(2));
    uint32_t join = ReadUB(2);
    bool hasFill = ReadUB(1);
    bool noH = ReadUB(1), noV = ReadUB(1);
    // Pixel hinting and five reserved bits, read and dropped.
    ReadUB(1);
    ReadUB(5);
    bool noClose = ReadUB(1);
    Cap end = cap(ReadUB(2));
    // The miter limit is read only for miter joins, as 8.8 fixed point; other joins get 3.
    double miter = join == 2 ? ReadU16() / 256.0 : 3;
    // Cap, join, scaling and closing flags are shared, so both ends get the same values.
    for (LineStyle* l : { &m.Start, &m.End }) {
        l->StartCap = start;
        l->EndCap = end;
        l->JoinStyle = join == 1 ? Join::Bevel : join == 2 ? Join::Miter : Join::Round;
        l->NoHScale = noH;
        l->NoVScale = noV;
        l->NoClose = noClose;
        l->MiterLimit = miter;
    }
    if (hasFill) {
        MorphFillStyle f = ReadMorphFillStyle();
        // As in ReadLineStyle, a solid fill becomes the two colours and HasFill stays false.
        if (f.Start.Kind == FillKind::Solid) {
            m.Start.Color = f.Start.Color;
            m.End.Color = f.End.Color;
        } else {
            m.Start.HasFill = m.End.HasFill = true;
            m.Start.Fill = f.Start;
            m.End.Fill = f.End;
        }
    } else {
        m.Start.Color = ReadRgba();
        m.End.Color = ReadRgba();
    }
    return m;
}

// ---- display list ----

PlaceObject Reader::ReadPlaceObject()
{
    PlaceObject p;
    // The first PlaceObject always names a character and a matrix.
    p.HasCharacter = true;
    p.CharacterId = ReadU16();
    p.Depth = ReadU16();
    p.HasMatrix = true;
    p.Transform = ReadMatrix();
    // The colour transform is optional and known only from bytes left in the tag. This depends on
    // the reader being bounded by the tag, and this form has no alpha.
    if (!AtEnd()) {
        p.HasColorTransform = true;
        p.Cx = ReadColorTransform(false);
    }
    return p;
}

PlaceObject Reader::ReadPlaceObject2(bool version3)
{
    PlaceObject p;
    // PlaceObject3 adds a second flags byte; for PlaceObject2 its flags are taken as zero.
    uint8_t flags = ReadU8();
    uint8_t flags2 = version3 ? ReadU8() : 0;
    bool hasClipActions = flags & 0x80;
    p.HasClipDepth = flags & 0x40;
    p.HasName = flags & 0x20;
    p.HasRatio = flags & 0x10;
    p.HasColorTransform = flags & 0x08;
    p.HasMatrix = flags & 0x04;
    p.HasCharacter = flags & 0x02;
    p.Move = flags & 0x01;
    bool hasImage = flags2 & 0x10, hasClassName = flags2 & 0x08;
    p.HasCacheAsBitmap = flags2 & 0x04;
    p.HasBlendMode = flags2 & 0x02;
    p.HasFilters = flags2 & 0x01;
    // Fields follow in this fixed order, each only when its flag is set: depth, class name,
    // character, matrix, colour transform, ratio, name, clip depth, filters, blend mode, cache
    // flag, clip actions.
    p.Depth = ReadU16();
    // The class name of an image placed by ActionScript 3; we place by character id only.
    (void)hasImage;
    if (hasClassName)
        ReadString();
    if (p.HasCharacter)
        p.CharacterId = ReadU16();
    if (p.HasMatrix)
        p.Transform = ReadMatrix();
    if (p.HasColorTransform)
        p.Cx = ReadColorTransform(true);
    if (p.HasRatio)
        p.Ratio = ReadU16();
    if (p.HasName)
        p.Name = ReadString();
    if (p.HasClipDepth)
        p.ClipDepth = ReadU16();
    if (p.HasFilters)
        p.Filters = FilterList(ReadFilterList());
    if (p.HasBlendMode)
        p.BlendMode = ReadU8();
    if (p.HasCacheAsBitmap)
        p.CacheAsBitmap = AtEnd() ? true : ReadU8() != 0; // sometimes cut off at the tag's end: on
    if (hasClipActions)
        SkipClipActions();
    return p;
}

void Reader::SkipClipActions()
{
    // Clip events run scripts we do not run; their records are read only to stay inside the tag.
    const int flagBytes = FVersion >= 6 ? 4 : 2;
    // Reserved word, then the all-events flags, four bytes from version 6 and two before.
    ReadU16();
    Skip(std::min<size_t>(flagBytes, Remaining()));
    // Each record is a flags field, a 32-bit size and that many bytes. All-zero flags end the
    // list. Sizes are clamped to what is left, so a bad size stops at the tag's end instead of
    // throwing.
    while (Remaining() >= size_t(flagBytes)) {
        auto flags = ReadBytes(flagBytes);
        if (std::all_of(flags.begin(), flags.end(), [](uint8_t b) { return b == 0; }))
            return;
        uint32_t size = ReadU32();
        Skip(std::min<size_t>(size, Remaining()));
    }
}

Filter Reader::ReadFilter()
{
    Filter f;
    uint8_t id = ReadU8();
    // Eight kinds, ids 0 to 7; any other id throws, since its length is unknown.
    if (id > 7)
        throw ESwfError("Unknown SWF filter");
    f.Kind = FilterKind(id);
    // A gradient filter stores all its colours first, then all its ratios, paired here by index.
    // The one-byte count allows at most 255.
    auto readGradientColors = [&] {
        int n = ReadU8();
        Charge(size_t(n) * (sizeof(Rgba) + sizeof(GradientRecord)));
        std::vector<Rgba> colors;
        for (int i = 0; i < n; ++i)
            colors.push_back(ReadRgba());
        for (int i = 0; i < n; ++i)
            f.Gradient.push_back(GradientRecord { ReadU8(), colors[size_t(i)] });
    };
    switch (f.Kind) {
    case FilterKind::DropShadow:
    case FilterKind::Glow: {
        f.Color = ReadRgba();
        f.BlurX = ReadFixed();
        f.BlurY = ReadFixed();
        if (f.Kind == FilterKind::DropShadow) {
            f.Angle = ReadFixed();
            f.Distance = ReadFixed();
        }
        f.Strength = ReadFixed8();
        uint8_t b = ReadU8();
        f.Inner = b & 0x80;
        f.Knockout = b & 0x40;
        f.CompositeSource = b & 0x20;
        // Drop shadow and glow keep their pass count in the low five bits.
        f.Passes = b & 0x1F;
        break;
    }
    case FilterKind::Blur: {
        f.BlurX = ReadFixed();
        f.BlurY = ReadFixed();
        // The blur's passes are the byte's top five bits.
        f.Passes = ReadU8() >> 3;
        break;
    }
    case FilterKind::Bevel:
    case FilterKind::GradientBevel:
    case FilterKind::GradientGlow: {
        if (f.Kind == FilterKind::Bevel) {
            // Movies store the highlight before the shadow, the other way round from the format document's table.
            f.Highlight = ReadRgba();
            f.Color = ReadRgba(); // shadow
        } else {
            readGradientColors();
        }
        f.BlurX = ReadFixed();
        f.BlurY = ReadFixed();
        f.Angle = ReadFixed();
        f.Distance = ReadFixed();
        f.Strength = ReadFixed8();
        uint8_t b = ReadU8();
        f.Inner = b & 0x80;
        f.Knockout = b & 0x40;
        f.CompositeSource = b & 0x20;
        f.OnTop = b & 0x10;
        // Bevels keep an on-top flag at 0x10, so their passes take only the low four bits.
        f.Passes = b & 0x0F;
        break;
    }
    case FilterKind::Convolution: {
        f.MatrixX = ReadU8();
        f.MatrixY = ReadU8();
        f.Divisor = ReadFloat();
        f.Bias = ReadFloat();
        // Up to 255 by 255 entries. Checking all the bytes first (a 3 by 3 kernel needs 36) stops
        // a bad size before anything is charged or pushed.
        size_t n = size_t(f.MatrixX) * size_t(f.MatrixY);
        Need(n * 4);
        Charge(n * sizeof(float));
        for (size_t i = 0; i < n; ++i)
            f.Matrix.push_back(ReadFloat());
        f.DefaultColor = ReadRgba();
        uint8_t b = ReadU8();
        f.Clamp = b & 2;
        f.PreserveAlpha = b & 1;
        break;
    }
    case FilterKind::ColorMatrix:
        // A colour matrix is always 20 floats.
        for (int i = 0; i < 20; ++i)
            f.Matrix.push_back(ReadFloat());
        break;
    }
    return f;
}

std::vector<Filter> Reader::ReadFilterList()
{
    // One-byte count; each filter is charged before it is read.
    int n = ReadU8();
    std::vector<Filter> filters;
    for (int i = 0; i < n; ++i) {
        Charge(sizeof(Filter));
        filters.push_back(ReadFilter());
    }
    return filters;
}

// ---- actions ----

const std::string& ActionValue::String() const
{
    static const std::string empty;
    // A value without text gives a shared empty string, so callers can take a reference without a
    // null check.
    return Text ? *Text : empty;
}

namespace {

// What a string holds beyond its own object: its buffer, unless it is short enough to live inside.
size_t HeapBytes(const std::string& s)
{
    // A string whose capacity is no more than a default string's is taken to live inside the
    // object; otherwise the buffer and its nul are counted.
    return s.capacity() > std::string().capacity() ? s.capacity() + 1 : 0;
}

// What a string shared through make_shared holds: one block with the counts and the string, and its buffer.
size_t SharedBytes(const std::string& s)
{
    // An estimate of one shared block: the string object, two counts and its buffer.
    return sizeof(std::string) + 2 * sizeof(long) + HeapBytes(s);
}

// A value of a push as read: strings stay where they are in the action's bytes or in the pool until the push
// is over, so that values dropped on the way cost nothing.
struct PendingValue {
    ActionValue::Type Kind = ActionValue::Type::Unknown;
    double Number = 0;
    std::string_view Inline; // a string of the push itself
    int Pool = -1; // or a pool entry
};

} // namespace

// Reads records until a zero code or the end of the data. Pool strings stay as views, and a shared
// copy is made at most once per entry, only when a kept pushed value names it.
ActionList Reader::ReadActionRecords()
{
    ActionList actions;
    // The pool's strings as they stand in the movie, and each one's shared copy once a kept value names it.
    std::vector<std::string_view> pool;
    std::vector<std::shared_ptr<const std::string>> pooled;
    auto share = [this](std::string_view text) {
        auto s = std::make_shared<const std::string>(text);
        Charge(SharedBytes(*s));
        return s;
    };
    while (!AtEnd()) {
        uint8_t code = ReadU8();
        if (code == 0)
            break;
        // Codes of 0x80 and up carry a 16-bit length, clamped to what is left; lower codes have no
        // body. Each body gets its own reader, so a field cannot read into the next record.
        size_t length = std::min<size_t>(code >= 0x80 ? ReadU16() : 0, Remaining());
        Reader body(ReadBytes(length), FVersion);
        // The list grows by doubling: its capacity is what it holds. What an action builds is charged once it is
        // read, each string by its capacity; a field that fails below only makes the action unknown, but a charge
        // that fails ends the list.
        if (actions.size() == actions.capacity()) {
            // Growth is 16 slots from empty, then doubling: 0 to 16, 16 to 32, 32 to 64. Only the
            // added slots are charged.
            const size_t more = std::max<size_t>(16, actions.capacity());
            Charge(more * sizeof(Action));
            actions.reserve(actions.capacity() + more);
        }
        Action a;
        using Op = Action::Op;
        try {
            switch (code) {
            case 0x04: a.Kind = Op::NextFrame; break;
            case 0x05: a.Kind = Op::PreviousFrame; break;
            case 0x06: a.Kind = Op::Play; break;
            case 0x07: a.Kind = Op::Stop; break;
            case 0x81:
                a.Kind = Op::GotoFrame;
                a.Frame = body.ReadU16();
                break;
            case 0x83:
                a.Kind = Op::GetUrl;
                a.Text = body.ReadString();
                a.Target = body.ReadString();
                break;
            case 0x8B:
                a.Kind = Op::SetTarget;
                a.Text = body.ReadString();
                break;
            case 0x8C:
                a.Kind = Op::GotoLabel;
                a.Text = body.ReadString();
                break;
            case 0x9F: {
                a.Kind = Op::GotoFrame2;
                uint8_t flags = body.ReadU8();
                a.PlayFlag = flags & 1;
                if (flags & 2)
                    a.SceneBias = body.ReadU16();
                break;
            }
            case 0x88: {
                a.Kind = Op::ConstantPool;
                // A new pool replaces the old one: later index pushes refer to it, and copies made
                // for the old entries are dropped.
                pool.clear();
                pooled.clear();
                uint16_t n = body.ReadU16();
                // A pool cut short keeps the strings read before the cut: the two lists grow together.
                for (uint16_t i = 0; i < n && !body.AtEnd(); ++i) {
                    pool.push_back(body.ReadStringView());
                    pooled.emplace_back();
                }
                break;
            }
            case 0x96: {
                a.Kind = Op::Push;
                // Only the top of the stack feeds the actions we run: a long push keeps its last values, in a
                // ring, and what lies below them reads as unknown.
                std::array<PendingValue, kMaxPushedValues> ring;
                // count counts every value pushed, and each lands in slot count mod 8, so the ring
                // holds the last eight.
                size_t count = 0;
                while (!body.AtEnd() && a.Kind == Op::Push) {
                    PendingValue v;
                    uint8_t type = body.ReadU8();
                    switch (type) {
                    case 0: v.Kind = ActionValue::Type::String; v.Inline = body.ReadStringView(); break;
                    case 1: v.Kind = ActionValue::Type::Number; v.Number = body.ReadFloat(); break;
                    // Null and undefined stay of unknown kind.
                    case 2: case 3: break; // null, undefined
                    // The register number or boolean byte is skipped, and the value stays unknown.
                    case 4: case 5: body.ReadU8(); break; // register, boolean
                    case 6: {
                        // Doubles are stored as two little-endian halves, the high half first.
                        uint64_t hi = body.ReadU32(), lo = body.ReadU32();
                        v.Kind = ActionValue::Type::Number;
                        v.Number = std::bit_cast<double>(hi << 32 | lo);
                        break;
                    }
                    // A 32-bit integer, read unsigned and taken as signed.
                    case 7: v.Kind = ActionValue::Type::Number; v.Number = int32_t(body.ReadU32()); break;
                    case 8:
                    case 9: {
                        // A one-byte index for type 8 and a two-byte index for type 9. An index
                        // outside the current pool leaves the value unknown.
                        size_t i = type == 8 ? body.ReadU8() : body.ReadU16();
                        if (i < pool.size()) {
                            v.Kind = ActionValue::Type::String;
                            v.Pool = int(i);
                        }
                        break;
                    }
                    default:
                        // The rest cannot be read, so how much this pushed is unknown.
                        a.Kind = Op::Other;
                        // With the kind no longer Push, the loop stops and the check below leaves
                        // the switch. The record stays as Other with nothing pushed.
                        continue;
                    }
                    ring[count++ % ring.size()] = v;
                }
                if (a.Kind != Op::Push)
                    break;
                const size_t kept = std::min(count, ring.size());
                a.Pushed.reserve(kept);
                // Oldest first: with 11 values pushed, k runs from 3 to 10, reading slots 3 to 7
                // and then 0 to 2.
                for (size_t k = count - kept; k < count; ++k) {
                    const PendingValue& v = ring[k % ring.size()];
                    ActionValue value;
                    value.Kind = v.Kind;
                    value.Number = v.Number;
                    if (v.Pool >= 0) {
                        auto& shared = pooled[size_t(v.Pool)];
                        // The pool entry's copy is made the first time a kept value names it;
                        // later pushes under the same pool share it.
                        if (!shared)
                            shared = share(pool[size_t(v.Pool)]);
                        value.Text = shared;
                    } else if (v.Kind == ActionValue::Type::String) {
                        value.Text = share(v.Inline);
                    }
                    a.Pushed.push_back(std::move(value));
                }
                // The value slots are charged by capacity once the list is built.
                Charge(a.Pushed.capacity() * sizeof(ActionValue));
                break;
            }
            case 0x9A:
                // Its flag byte chooses a window or a sprite and how variables are sent; the URL and target
                // come from the stack.
                a.Kind = Op::GetUrl2;
                break;
            default:
                break;
            }
            Charge(HeapBytes(a.Text) + HeapBytes(a.Target));
        } catch (const ESwfError&) {
            // Only a spent budget rethrows.
            if (OverBudget())
                throw;
            // A record whose field failed still takes its place in the list, as a default Action.
            a = Action {};
        }
        actions.push_back(std::move(a));
    }
    return actions;
}

// ---- matrix and colour arithmetic ----

Matrix Matrix::operator*(const Matrix& n) const
{
    Matrix r;
    // The product applies n first and this second, with x' = A x + C y + Tx and y' = B x + D y +
    // Ty.
    r.A = A * n.A + C * n.B;
    r.B = B * n.A + D * n.B;
    r.C = A * n.C + C * n.D;
    r.D = B * n.C + D * n.D;
    r.Tx = A * n.Tx + C * n.Ty + Tx;
    r.Ty = B * n.Tx + D * n.Ty + Ty;
    return r;
}

Matrix Matrix::Inverted() const
{
    double det = A * D - B * C;
    // A non-finite or nearly zero determinant gives a default Matrix rather than dividing.
    if (!std::isfinite(det) || std::fabs(det) < 1e-12)
        return Matrix {};
    Matrix r;
    r.A = D / det;
    r.B = -B / det;
    r.C = -C / det;
    r.D = A / det;
    // The translation is the original one mapped back: a scale of 2 with Tx 10 inverts to A 0.5
    // and Tx -5.
    r.Tx = -(r.A * Tx + r.C * Ty);
    r.Ty = -(r.B * Tx + r.D * Ty);
    return r;
}

ColorTransform ColorTransform::operator*(const ColorTransform& inner) const
{
    ColorTransform r;
    // Applies inner first, then this one: multipliers multiply, and the inner add is scaled by
    // this multiplier. With outer mult 0.5 and add 10 over inner add 20, the add becomes 20.
    for (int i = 0; i < 4; ++i) {
        r.Mult[i] = Mult[i] * inner.Mult[i];
        r.Add[i] = Add[i] + Mult[i] * inner.Add[i];
    }
    return r;
}

Rgba ColorTransform::Apply(Rgba c) const
{
    auto ch = [&](uint8_t v, int i) {
        // Each channel is v times Mult plus Add, rounded and held to 0..255: 200 times 1.5 gives
        // 300, stored as 255.
        float f = v * Mult[i] + Add[i];
        return uint8_t(std::clamp(std::lround(f), 0L, 255L));
    };
    return Rgba { ch(c.R, 0), ch(c.G, 1), ch(c.B, 2), ch(c.A, 3) };
}

bool ColorTransform::IsIdentity() const
{
    // Exact comparison: a multiplier of 0.999 counts as a change.
    for (int i = 0; i < 4; ++i)
        if (Mult[i] != 1 || Add[i] != 0)
            return false;
    return true;
}

} // namespace swf
