// Block transfers between bitmaps. A plain copy between any two formats runs row by row over a precomputed
// column table with the source's colours looked up in a table; the other raster operations, and copies into
// an indexed bitmap from a direct one, go pixel by pixel through the generic path. Both give the same bytes.

#include "Graphics.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

// A 5- or 6-bit channel widened to 8 bits as v * 255 / max, rounded down: the BMP readers' rule, so a 16-bit
// picture draws the same colours whether it is kept in 16 bits or expanded on load.
inline uint8_t Widen(unsigned v, unsigned max)
{
    return uint8_t(v * 255 / max);
}

constexpr auto kWiden5 = [] {
    std::array<uint8_t, 32> t {};
    for (unsigned v = 0; v < 32; ++v)
        t[v] = uint8_t(v * 255 / 31);
    return t;
}();
constexpr auto kWiden6 = [] {
    std::array<uint8_t, 64> t {};
    for (unsigned v = 0; v < 64; ++v)
        t[v] = uint8_t(v * 255 / 63);
    return t;
}();

bool IsIndexed(TPixelFormat format)
{
    return format == pf1bit || format == pf4bit || format == pf8bit;
}

// One source/destination pixel pair under a raster operation, on RGB values.
inline TColor ApplyRop(TColor src, TColor dst, uint32_t rop)
{
    switch (rop) {
    case cmNotSrcCopy: return ~src & 0xFFFFFF;
    case cmSrcAnd: return src & dst;
    case cmSrcPaint: return src | dst;
    case cmSrcInvert: return (src ^ dst) & 0xFFFFFF;
    case cmBlackness: return clBlack;
    case cmWhiteness: return clWhite;
    default: return src;
    }
}

// Maps destination span [d0, d0 + dn) onto a source span [s0, s0 + sn); a negative count mirrors.
struct SpanMap {
    int D0, DN, S0, SN;
    int Source(int d) const
    {
        int64_t offset = int64_t(d - D0) * std::abs(SN) / std::abs(DN);
        return SN < 0 ? S0 - 1 - int(offset) : S0 + int(offset);
    }
};

// The destination columns [From, To) of a clip whose source columns fall inside [0, limit), with the source
// column of each. The map is monotonic, so the columns that fall outside are at the two ends.
struct ColumnTable {
    int From = 0, To = 0;
    std::vector<int> Source;

    ColumnTable(const SpanMap& map, int clipLeft, int clipRight, int limit)
    {
        Source.reserve(size_t(std::max(0, clipRight - clipLeft)));
        for (int dx = clipLeft; dx < clipRight; ++dx) {
            int sx = map.Source(dx);
            if (sx < 0 || sx >= limit) {
                if (Source.empty())
                    continue;
                break;
            }
            if (Source.empty())
                From = dx;
            Source.push_back(sx);
        }
        To = From + int(Source.size());
    }
};

// ---- reading and writing one pixel of a row in each format ----

// A source pixel as a colour, or for an indexed source as the entry of Lut its index names.
template <TPixelFormat F> inline uint32_t Fetch(const uint8_t* row, int x, const uint32_t* lut)
{
    if constexpr (F == pf1bit)
        return lut[(row[x >> 3] >> (7 - (x & 7))) & 1];
    else if constexpr (F == pf4bit)
        return lut[(x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4)];
    else if constexpr (F == pf8bit)
        return lut[row[x]];
    else if constexpr (F == pf15bit) {
        unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
        return RGB(kWiden5[(v >> 10) & 31], kWiden5[(v >> 5) & 31], kWiden5[v & 31]);
    } else if constexpr (F == pf16bit) {
        unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
        return RGB(kWiden5[(v >> 11) & 31], kWiden6[(v >> 5) & 63], kWiden5[v & 31]);
    } else if constexpr (F == pf32bit)
        return RGB(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
    else
        return RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
}

// Writes a colour into a direct row, or a palette index into an indexed one, as the generic path writes it:
// the fourth byte of a 32-bit pixel and the top bit of a 15-bit one are the generic path's too.
template <TPixelFormat F> inline void Store(uint8_t* row, int x, uint32_t value)
{
    if constexpr (F == pf1bit) {
        uint8_t mask = uint8_t(0x80 >> (x & 7));
        if (value != 0)
            row[x >> 3] |= mask;
        else
            row[x >> 3] &= uint8_t(~mask);
    } else if constexpr (F == pf4bit) {
        uint8_t& byte = row[x >> 1];
        byte = (x & 1) ? uint8_t((byte & 0xF0) | value) : uint8_t((byte & 0x0F) | (value << 4));
    } else if constexpr (F == pf8bit) {
        row[x] = uint8_t(value);
    } else if constexpr (F == pf15bit || F == pf16bit) {
        uint8_t r = GetRValue(value), g = GetGValue(value), b = GetBValue(value);
        unsigned v = F == pf15bit ? ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)
                                  : ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
        row[2 * x] = uint8_t(v);
        row[2 * x + 1] = uint8_t(v >> 8);
    } else {
        uint8_t* p = row + (F == pf32bit ? 4 : 3) * x;
        p[0] = GetBValue(value);
        p[1] = GetGValue(value);
        p[2] = GetRValue(value);
    }
}

// What one copy needs besides the two row pointers.
struct CopyJob {
    const TPixelRows* Source;
    TBitmap* Dest;
    const TBitmap* Mask; // pixels copy where the mask is black; null copies all
    const SpanMap* Rows;
    const ColumnTable* Columns;
    int ClipTop, ClipBottom;
    const uint32_t* Lut;
    const uint32_t* MaskLut;
};

template <TPixelFormat S, TPixelFormat D, TPixelFormat M> void CopyRows(const CopyJob& job)
{
    const TPixelRows& source = *job.Source;
    const int* columns = job.Columns->Source.data();
    const int from = job.Columns->From, count = job.Columns->To - from;
    for (int dy = job.ClipTop; dy < job.ClipBottom; ++dy) {
        int sy = job.Rows->Source(dy);
        if (sy < 0 || sy >= source.Height || (job.Mask != nullptr && sy >= job.Mask->Height()))
            continue;
        const uint8_t* srow = source.Row(sy);
        uint8_t* drow = job.Dest->ScanLine(dy);
        if (job.Mask == nullptr) {
            for (int i = 0; i < count; ++i)
                Store<D>(drow, from + i, Fetch<S>(srow, columns[i], job.Lut));
        } else {
            const uint8_t* mrow = job.Mask->ScanLine(sy);
            for (int i = 0; i < count; ++i)
                if (Fetch<M>(mrow, columns[i], job.MaskLut) == 0)
                    Store<D>(drow, from + i, Fetch<S>(srow, columns[i], job.Lut));
        }
    }
}

template <TPixelFormat S, TPixelFormat D> void CopyRowsMasked(const CopyJob& job, TPixelFormat mask)
{
    switch (mask) {
    case pf1bit: return CopyRows<S, D, pf1bit>(job);
    case pf4bit: return CopyRows<S, D, pf4bit>(job);
    case pf8bit: return CopyRows<S, D, pf8bit>(job);
    case pf15bit: return CopyRows<S, D, pf15bit>(job);
    case pf16bit: return CopyRows<S, D, pf16bit>(job);
    case pf32bit: return CopyRows<S, D, pf32bit>(job);
    default: return CopyRows<S, D, pf24bit>(job);
    }
}

template <TPixelFormat S> void CopyInto(const CopyJob& job, TPixelFormat dest, TPixelFormat mask)
{
    switch (dest) {
    case pf1bit: return CopyRowsMasked<S, pf1bit>(job, mask);
    case pf4bit: return CopyRowsMasked<S, pf4bit>(job, mask);
    case pf8bit: return CopyRowsMasked<S, pf8bit>(job, mask);
    case pf15bit: return CopyRowsMasked<S, pf15bit>(job, mask);
    case pf16bit: return CopyRowsMasked<S, pf16bit>(job, mask);
    case pf32bit: return CopyRowsMasked<S, pf32bit>(job, mask);
    default: return CopyRowsMasked<S, pf24bit>(job, mask);
    }
}

void Copy(const CopyJob& job, TPixelFormat source, TPixelFormat dest, TPixelFormat mask)
{
    switch (source) {
    case pf1bit: return CopyInto<pf1bit>(job, dest, mask);
    case pf4bit: return CopyInto<pf4bit>(job, dest, mask);
    case pf8bit: return CopyInto<pf8bit>(job, dest, mask);
    case pf15bit: return CopyInto<pf15bit>(job, dest, mask);
    case pf16bit: return CopyInto<pf16bit>(job, dest, mask);
    case pf32bit: return CopyInto<pf32bit>(job, dest, mask);
    default: return CopyInto<pf24bit>(job, dest, mask);
    }
}

// The colours of an indexed picture's 256 possible indexes (past its palette: black), or, for an indexed
// destination, the destination index the generic path would pick for each of them.
std::array<uint32_t, 256> IndexTable(const TRGBQuad* palette, size_t size, const TBitmap* indexedDest)
{
    std::array<uint32_t, 256> table {};
    for (size_t i = 0; i < table.size(); ++i) {
        TColor colour = i < size ? QuadToColor(palette[i]) : clBlack;
        table[i] = indexedDest == nullptr
            ? uint32_t(colour)
            : uint32_t(std::max(0, GetNearestPaletteIndex(indexedDest->PaletteEntries(), colour)));
    }
    return table;
}

// Whether a plain copy has a row path: into a direct format always; into an indexed one only from an indexed
// source, whose few colours map to destination indexes once.
bool HasRowPath(TPixelFormat source, TPixelFormat dest)
{
    return !IsIndexed(dest) || IsIndexed(source);
}

TPixelFormat Effective(TPixelFormat format)
{
    return format == pfDevice ? pf24bit : format;
}

// Copies with the row paths; the caller has checked HasRowPath.
void CopyFast(TBitmap& dest, const TRect& clip, const SpanMap& mx, const SpanMap& my, const TPixelRows& source,
    const TBitmap* mask)
{
    int limit = source.Width;
    if (mask != nullptr)
        limit = std::min(limit, mask->Width());
    ColumnTable columns(mx, clip.Left, clip.Right, limit);
    if (columns.From == columns.To)
        return;
    const TPixelFormat sf = Effective(source.Format), df = Effective(dest.PixelFormat());
    std::array<uint32_t, 256> lut {}, maskLut {};
    if (IsIndexed(sf))
        lut = IndexTable(source.Palette, source.PaletteSize, IsIndexed(df) ? &dest : nullptr);
    TPixelFormat mf = pf24bit;
    if (mask != nullptr) {
        mf = Effective(mask->PixelFormat());
        if (IsIndexed(mf))
            maskLut = IndexTable(mask->PaletteEntries().data(), mask->PaletteEntries().size(), nullptr);
    }
    // Same-format rows that are neither stretched nor mirrored copy as blocks (8-bit ones when their indexes map
    // to themselves).
    bool block = mask == nullptr && sf == df && mx.SN == mx.DN;
    if (sf == pf8bit) {
        for (uint32_t i = 0; i < 256 && block; ++i)
            block = lut[i] == i;
    } else {
        block = block && (sf == pf24bit || sf == pf16bit);
    }
    if (block) {
        const int bytes = PixelFormatBits(sf) / 8;
        for (int dy = clip.Top; dy < clip.Bottom; ++dy) {
            int sy = my.Source(dy);
            if (sy < 0 || sy >= source.Height)
                continue;
            std::memcpy(dest.ScanLine(dy) + bytes * columns.From, source.Row(sy) + bytes * columns.Source[0],
                size_t(bytes) * size_t(columns.To - columns.From));
        }
        return;
    }
    CopyJob job { &source, &dest, mask, &my, &columns, clip.Top, clip.Bottom, lut.data(), maskLut.data() };
    Copy(job, sf, df, mf);
}

} // namespace

// ---- reading and writing single pixels ----

TColor ReadRowPixel(const uint8_t* row, int x, TPixelFormat format, const TRGBQuad* palette, size_t paletteSize)
{
    auto paletteColor = [&](size_t index) { return index < paletteSize ? QuadToColor(palette[index]) : clBlack; };
    switch (format) {
    case pf1bit: return paletteColor((row[x >> 3] >> (7 - (x & 7))) & 1);
    case pf4bit: return paletteColor((x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4));
    case pf8bit: return paletteColor(row[x]);
    case pf15bit: {
        unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
        unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        return RGB(Widen(r, 31), Widen(g, 31), Widen(b, 31));
    }
    case pf16bit: {
        unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
        unsigned r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
        return RGB(Widen(r, 31), Widen(g, 63), Widen(b, 31));
    }
    case pf32bit: return RGB(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
    default: return RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    }
}

TColor TBitmap::ReadPixel(const uint8_t* row, int x) const
{
    return ReadRowPixel(row, x, FFormat, FPaletteEntries.data(), FPaletteEntries.size());
}

// ---- blits ----

TPixelRows TBitmap::Rows() const
{
    return TPixelRows { FBits.data(), FRowBytes, FWidth, FHeight, FFormat, FPaletteEntries.data(),
        FPaletteEntries.size() };
}

namespace {
bool GBlitRowPaths = true;
} // namespace

void SetBlitRowPaths(bool enabled)
{
    GBlitRowPaths = enabled;
}

void StretchBlt(TBitmap& dest, int x, int y, int width, int height, const TPixelRows& source, int sx, int sy, int sw,
    int sh, uint32_t rop)
{
    if (width == 0 || height == 0 || sw == 0 || sh == 0)
        return;
    // A negative destination size mirrors as a negative source size does.
    if (width < 0) {
        x += width;
        width = -width;
        sx += sw;
        sw = -sw;
    }
    if (height < 0) {
        y += height;
        height = -height;
        sy += sh;
        sh = -sh;
    }
    TRect clip;
    if (!IntersectRect(clip, Bounds(x, y, width, height), Rect(0, 0, dest.Width(), dest.Height())))
        return;
    SpanMap mx { x, width, sx, sw }, my { y, height, sy, sh };
    if (GBlitRowPaths && rop == cmSrcCopy && HasRowPath(Effective(source.Format), dest.PixelFormat())) {
        CopyFast(dest, clip, mx, my, source, nullptr);
        return;
    }
    for (int dy = clip.Top; dy < clip.Bottom; ++dy) {
        int srcY = my.Source(dy);
        if (srcY < 0 || srcY >= source.Height)
            continue;
        const uint8_t* srow = source.Row(srcY);
        uint8_t* drow = dest.ScanLine(dy);
        for (int dx = clip.Left; dx < clip.Right; ++dx) {
            int srcX = mx.Source(dx);
            if (srcX < 0 || srcX >= source.Width)
                continue;
            TColor s = ReadRowPixel(srow, srcX, source.Format, source.Palette, source.PaletteSize);
            TColor d = rop == cmSrcCopy || rop == cmNotSrcCopy ? 0 : dest.ReadPixel(drow, dx);
            dest.WritePixel(drow, dx, ApplyRop(s, d, rop));
        }
    }
}

void StretchBlt(TBitmap& dest, int x, int y, int width, int height, const TBitmap& source, int sx, int sy, int sw,
    int sh, uint32_t rop)
{
    StretchBlt(dest, x, y, width, height, source.Rows(), sx, sy, sw, sh, rop);
}

void BitBlt(TBitmap& dest, int x, int y, int width, int height, const TBitmap& source, int sx, int sy, uint32_t rop)
{
    if (width <= 0 || height <= 0)
        return;
    StretchBlt(dest, x, y, width, height, source.Rows(), sx, sy, width, height, rop);
}

void MaskedStretchBlt(TBitmap& dest, const TRect& destRect, const TPixelRows& source, const TRect& srcRect,
    const TBitmap& mask)
{
    if (destRect.IsEmpty() || srcRect.IsEmpty())
        return;
    TRect clip;
    if (!IntersectRect(clip, destRect, Rect(0, 0, dest.Width(), dest.Height())))
        return;
    SpanMap mx { destRect.Left, destRect.Width(), srcRect.Left, srcRect.Width() };
    SpanMap my { destRect.Top, destRect.Height(), srcRect.Top, srcRect.Height() };
    if (GBlitRowPaths && HasRowPath(Effective(source.Format), dest.PixelFormat())) {
        CopyFast(dest, clip, mx, my, source, &mask);
        return;
    }
    for (int dy = clip.Top; dy < clip.Bottom; ++dy) {
        int srcY = my.Source(dy);
        if (srcY < 0 || srcY >= source.Height || srcY >= mask.Height())
            continue;
        const uint8_t* srow = source.Row(srcY);
        for (int dx = clip.Left; dx < clip.Right; ++dx) {
            int srcX = mx.Source(dx);
            if (srcX < 0 || srcX >= source.Width || srcX >= mask.Width())
                continue;
            if ((ColorToRGB(mask.GetPixel(srcX, srcY)) & 0xFFFFFF) == 0)
                dest.SetPixel(dx, dy, ReadRowPixel(srow, srcX, source.Format, source.Palette, source.PaletteSize));
        }
    }
}

void MaskedStretchBlt(TBitmap& dest, const TRect& destRect, const TBitmap& source, const TRect& srcRect,
    const TBitmap& mask)
{
    MaskedStretchBlt(dest, destRect, source.Rows(), srcRect, mask);
}
