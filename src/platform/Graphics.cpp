/*
 * Implements in-memory pictures: pixel-format helpers and default palettes, TGraphic's file and
 * change plumbing, TBitmap with all rows in one buffer, TCanvas drawing into its owning bitmap,
 * and a mutex-guarded extension registry that TPicture uses to create and load graphics. Canvas
 * operations reach the pixels through TBitmap::SetPixel or ScanLine, which address FBits by
 * FRowBytes. Every size or format change goes through Reallocate, which updates FWidth, FHeight,
 * FFormat and FRowBytes together. Modifications end in TGraphic::Changed, which sets FModified and
 * fires OnChange.
 */
#include "Graphics.h"
#include "Icon.h"
#include "Jpeg.h"

#include "SysUtils.h"

#include <algorithm>
#include <cstring>
#include <mutex>

// ---- formats and palettes ----

int PixelFormatBits(TPixelFormat format)
{
    // pf15bit pixels still occupy a 16-bit word and pfDevice counts as 24 bits; pfCustom falls to
    // the default and yields 0.
    switch (format) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit:
    case pf16bit: return 16;
    case pfDevice:
    case pf24bit: return 24;
    case pf32bit: return 32;
    default: return 0;
    }
}

int64_t BytesPerScanline(int64_t width, int bitsPerPixel)
{
    // Rounds the row's bits up to whole 32-bit words, then converts to bytes: 5 pixels at 4 bits
    // is 20 bits, so 1 word and 4 bytes; 3 pixels at 24 bits is 72 bits, so 3 words and 12 bytes.
    return ((width * bitsPerPixel + 31) / 32) * 4;
}

HPALETTE CreatePalette(const std::vector<TRGBQuad>& entries)
{
    auto data = std::make_shared<TPaletteData>();
    // Only the first 256 entries are copied; any beyond are dropped.
    data->Entries.assign(entries.begin(), entries.begin() + std::min<size_t>(entries.size(), 256));
    return data;
}

int GetNearestPaletteIndex(const std::vector<TRGBQuad>& entries, TColor color)
{
    int best = -1;
    // Starts at the largest int so the first entry always wins; the largest real distance, 3 * 255
    // * 255 = 195075, fits easily.
    int bestDistance = 0x7FFFFFFF;
    int r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
    for (size_t i = 0; i < entries.size(); ++i) {
        int dr = entries[i].Red - r, dg = entries[i].Green - g, db = entries[i].Blue - b;
        int distance = dr * dr + dg * dg + db * db;
        // Strict less-than keeps the lower index on ties; the scan stops at an exact match, and an
        // empty list returns -1.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = int(i);
            if (distance == 0)
                break;
        }
    }
    return best;
}

std::vector<TRGBQuad> DefaultPalette(TPixelFormat format)
{
    static const TColor vga[16] = {clBlack, clMaroon, clGreen, clOlive, clNavy,   clPurple, clTeal, clSilver,
                                   clGray,  clRed,    clLime,  clYellow, clBlue, clFuchsia, clAqua, clWhite};
    std::vector<TRGBQuad> entries;
    if (format == pf1bit) {
        entries = {ColorToQuad(clBlack), ColorToQuad(clWhite)};
    } else if (format == pf4bit || format == pf8bit) {
        for (TColor c : vga)
            entries.push_back(ColorToQuad(c));
        if (format == pf8bit) {
            // 16 VGA colours, then the 6x6x6 cube with channels r * 51 (0, 51, ..., 255), then 24
            // greys: 256 entries in total.
            for (int r = 0; r < 6; ++r)
                for (int g = 0; g < 6; ++g)
                    for (int b = 0; b < 6; ++b)
                        entries.push_back(ColorToQuad(RGB(uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51))));
            for (int i = 0; i < 24; ++i) {
                // Greys run 8, 18, ..., 238 (8 + 23 * 10).
                auto v = uint8_t(8 + i * 10);
                entries.push_back(ColorToQuad(RGB(v, v, v)));
            }
        }
    }
    // Formats other than pf1bit, pf4bit and pf8bit get an empty palette.
    return entries;
}

// ---- TGraphic ----

void TGraphic::LoadFromFile(const std::string& fileName)
{
    TFileStream stream(fileName, fmOpenRead);
    LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::string& fileName)
{
    // SaveToStream writes into whatever stream SaveFileAtomically hands the callback.
    SaveFileAtomically(fileName, [this](TStream& stream) { SaveToStream(stream); });
}

void TGraphic::SetTransparent(bool value)
{
    // Only a real change marks the picture modified and fires OnChange.
    if (value != FTransparent) {
        FTransparent = value;
        Changed(this);
    }
}

void TGraphic::SetModified(bool value)
{
    // Setting true goes through Changed and so also fires OnChange; clearing only resets the flag
    // and fires no event.
    if (value)
        Changed(this);
    else
        FModified = false;
}

void TGraphic::Changed(TObject*)
{
    FModified = true;
    if (OnChange)
        OnChange(this);
}

void TGraphic::Progress(TObject* sender, TProgressStage stage, uint8_t percentDone, bool redrawNow, const TRect& r,
                        const std::string& msg)
{
    if (OnProgress)
        OnProgress(sender, stage, percentDone, redrawNow, r, msg);
}

// ---- TBitmap ----

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int width, int height, TPixelFormat format)
{
    // The format is set first, while the bitmap is still empty, so SetPixelFormat only records it
    // and SetSize then allocates rows at that depth. A size of 0 x 0 returns early in SetSize and
    // allocates nothing.
    SetPixelFormat(format);
    SetSize(width, height);
}

TBitmap::~TBitmap() = default;

void TBitmap::Reallocate(int width, int height, TPixelFormat format, TNewPixels pixels)
{
    // The new buffer is built completely before any field is touched, so a throw before the
    // assignments at the end leaves the bitmap as it was.
    if (width < 0 || height < 0)
        throw EInvalidGraphic("Invalid bitmap dimensions");
    // The 64-bit product catches sizes such as 65536 x 65536 (2^32 pixels) that would overflow int
    // before the 2^28 limit is checked.
    int64_t count = int64_t(width) * int64_t(height);
    if (count > kMaxBitmapPixels)
        throw EOutOfMemory(SOutOfMemory);
    int64_t rowBytes = BytesPerScanline(width, PixelFormatBits(format));
    TPixelMemory bits;
    try {
        size_t size = size_t(rowBytes * height);
        // An allocation failure surfaces as EOutOfMemory rather than std::bad_alloc.
        bits = pixels == TNewPixels::Uninitialised ? TPixelMemory::Uninitialised(size) : TPixelMemory::Zeroed(size);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(SOutOfMemory);
    }
    if (pixels == TNewPixels::Uninitialised) {
        // Whoever fills the rows writes whole pixels; the padding after them is ours to clear.
        int64_t usedBytes = (int64_t(width) * PixelFormatBits(format) + 7) / 8;
        if (usedBytes < rowBytes)
            for (int y = 0; y < height; ++y)
                std::memset(bits.data() + rowBytes * y + usedBytes, 0, size_t(rowBytes - usedBytes));
    }
    // The copy is raw bytes, so Kept is only meaningful with the bitmap's current format, which is
    // how SetSize calls it.
    if (pixels == TNewPixels::Kept && !FBits.empty()) {
        int64_t copyBytes = std::min(rowBytes, FRowBytes);
        int rows = std::min(height, FHeight);
        // Keep whole pixels only; the padding of a wider old row never leaks in.
        int64_t usedBits = int64_t(std::min(width, FWidth)) * PixelFormatBits(format);
        copyBytes = std::min(copyBytes, (usedBits + 7) / 8);
        // Pixels cut off inside the last byte of a 1- or 4-bit row must not come back when the row grows again.
        uint8_t lastByteMask = usedBits % 8 ? uint8_t(0xFF << (8 - usedBits % 8)) : 0xFF;
        // copyBytes is 0 when either width is 0; the check keeps the masking line from indexing
        // byte copyBytes - 1.
        for (int y = 0; y < rows && copyBytes > 0; ++y) {
            std::memcpy(bits.data() + rowBytes * y, FBits.data() + FRowBytes * y, size_t(copyBytes));
            bits[size_t(rowBytes * y + copyBytes - 1)] &= lastByteMask;
        }
    }
    FBits = std::move(bits);
    FWidth = width;
    FHeight = height;
    FFormat = format;
    FRowBytes = rowBytes;
}

void TBitmap::SetSize(int width, int height)
{
    // An unchanged size neither reallocates nor fires OnChange.
    if (width == FWidth && height == FHeight)
        return;
    Reallocate(width, height, FFormat, TNewPixels::Kept);
    Changed(this);
}

void TBitmap::SetSizeUninitialised(int width, int height)
{
    if (width == FWidth && height == FHeight)
        return;
    // The old pixels go first: they are not kept, so they need not sit beside the new ones.
    FBits = {};
    try {
        Reallocate(width, height, FFormat, TNewPixels::Uninitialised);
    } catch (...) {
        // FBits is already empty here, so zeroing the sizes keeps Empty() true and the stored
        // dimensions in step with the buffer before the exception propagates.
        FWidth = FHeight = 0;
        FRowBytes = 0;
        throw;
    }
    Changed(this);
}

uint8_t* TBitmap::ScanLine(int y)
{
    if (y < 0 || y >= FHeight)
        throw EInvalidGraphicOperation(SScanLine);
    // Rows are top-down: row y starts y * FRowBytes bytes into the buffer and spans FRowBytes
    // bytes. Only y is checked.
    return FBits.data() + FRowBytes * y;
}

const uint8_t* TBitmap::ScanLine(int y) const
{
    if (y < 0 || y >= FHeight)
        throw EInvalidGraphicOperation(SScanLine);
    return FBits.data() + FRowBytes * y;
}

void TBitmap::WritePixel(uint8_t* row, int x, TColor color)
{
    color = ColorToRGB(color);
    uint8_t r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
    // Indexed formats store the nearest palette index; max turns the -1 of an empty palette into
    // index 0.
    auto nearest = [&] { return std::max(0, GetNearestPaletteIndex(FPaletteEntries, color)); };
    switch (FFormat) {
    case pf1bit: {
        // Pixel 0 is bit 7: x = 10 selects byte 1 with mask 0x20. Any nonzero index sets the bit.
        uint8_t mask = uint8_t(0x80 >> (x & 7));
        if (nearest())
            row[x >> 3] |= mask;
        else
            row[x >> 3] &= uint8_t(~mask);
        break;
    }
    case pf4bit: {
        int index = nearest();
        uint8_t& byte = row[x >> 1];
        // Even x takes the high nibble, odd x the low one: x = 3 is the low nibble of byte 1.
        byte = (x & 1) ? uint8_t((byte & 0xF0) | index) : uint8_t((byte & 0x0F) | (index << 4));
        break;
    }
    case pf8bit: row[x] = uint8_t(nearest()); break;
    case pf15bit: {
        // Keeps the top 5 bits of each channel with red at bit 10: pure red (255, 0, 0) gives
        // 0x7C00, stored low byte first as 0x00, 0x7C.
        unsigned v = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
        row[2 * x] = uint8_t(v);
        row[2 * x + 1] = uint8_t(v >> 8);
        break;
    }
    case pf16bit: {
        // As 15-bit, but green keeps 6 bits at bit 5 and red moves to bit 11; white gives 0xFFFF.
        unsigned v = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
        row[2 * x] = uint8_t(v);
        row[2 * x + 1] = uint8_t(v >> 8);
        break;
    }
    // The fourth byte of a 32-bit pixel is left as it was.
    case pf32bit:
        row[4 * x] = b;
        row[4 * x + 1] = g;
        row[4 * x + 2] = r;
        break;
    // pf24bit lands here; pfDevice is never stored because SetPixelFormat maps it to pf24bit.
    default:
        row[3 * x] = b;
        row[3 * x + 1] = g;
        row[3 * x + 2] = r;
        break;
    }
}

TColor TBitmap::GetPixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
        return -1;
    return ReadPixel(FBits.data() + FRowBytes * y, x);
}

void TBitmap::SetPixel(int x, int y, TColor color)
{
    // Writes outside the bitmap are silently dropped, which lets FrameRect and LineTo pass
    // unclipped coordinates.
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
        return;
    WritePixel(FBits.data() + FRowBytes * y, x, color);
}

void TBitmap::SetPixelFormat(TPixelFormat format)
{
    if (format == pfCustom)
        throw EInvalidGraphic(SInvalidPixelFormat);
    // pfDevice is mapped before the comparison, so asking for it on a 24-bit bitmap does nothing.
    if (format == pfDevice)
        format = pf24bit;
    if (format == FFormat)
        return;
    bool indexed = format == pf1bit || format == pf4bit || format == pf8bit;
    // The old pixels are read through the whole old palette, before it is cut to the new depth.
    std::vector<TRGBQuad> oldPalette = FPaletteEntries;
    if (indexed) {
        // The limit is 2, 16 or 256 entries. A longer palette is cut to it; a shorter non-empty
        // one is kept as it is.
        size_t limit = size_t(1) << PixelFormatBits(format);
        if (FPaletteEntries.empty())
            FPaletteEntries = DefaultPalette(format);
        else if (FPaletteEntries.size() > limit)
            FPaletteEntries.resize(limit);
    }
    // With no pixels there is nothing to convert: only the format and row width change, and no
    // OnChange fires.
    if (Empty()) {
        FFormat = format;
        FRowBytes = BytesPerScanline(FWidth, PixelFormatBits(format));
        return;
    }
    TBitmap old;
    old.FWidth = FWidth;
    old.FHeight = FHeight;
    old.FFormat = FFormat;
    old.FRowBytes = FRowBytes;
    // The old buffer and palette move into a temporary bitmap so the blit can read them while this
    // bitmap holds the new zeroed rows; the temporary lives until the function returns.
    old.FBits = std::move(FBits);
    old.FPaletteEntries = std::move(oldPalette);
    FBits = {};
    Reallocate(FWidth, FHeight, format, TNewPixels::Zeroed);
    // A plain copy converts each pixel as WritePixel(ReadPixel) does; the fourth byte of new 32-bit pixels stays 0.
    StretchBlt(*this, 0, 0, FWidth, FHeight, old.Rows(), 0, 0, FWidth, FHeight, SRCCOPY);
    Changed(this);
}

void TBitmap::SetPaletteEntries(std::vector<TRGBQuad> entries)
{
    // More than 256 entries are cut to 256.
    if (entries.size() > 256)
        entries.resize(256);
    FPaletteEntries = std::move(entries);
    Changed(this);
}

HPALETTE TBitmap::Palette() const
{
    // Each call builds a new handle holding a copy of the entries; a bitmap without entries
    // answers nullptr.
    return FPaletteEntries.empty() ? nullptr : CreatePalette(FPaletteEntries);
}

void TBitmap::SetPalette(HPALETTE palette)
{
    SetPaletteEntries(palette ? palette->Entries : std::vector<TRGBQuad>{});
}

TColor TBitmap::TransparentColor() const
{
    // tmFixed with clDefault falls through to the automatic rule. The automatic colour is the
    // bottom-left pixel, row FHeight - 1, because rows are stored top-down.
    if (FTransparentMode == tmFixed && FTransparentColor != clDefault)
        return FTransparentColor;
    if (Empty())
        return clDefault;
    return GetPixel(0, FHeight - 1);
}

void TBitmap::SetTransparentColor(TColor color)
{
    FTransparentColor = color;
    // clDefault switches back to tmAuto; any other colour fixes it.
    FTransparentMode = color == clDefault ? tmAuto : tmFixed;
    Changed(this);
}

bool TBitmap::Monochrome() const
{
    // The order matters: a palette of white then black does not count as monochrome.
    return FFormat == pf1bit && FPaletteEntries.size() == 2 && QuadToColor(FPaletteEntries[0]) == clBlack &&
           QuadToColor(FPaletteEntries[1]) == clWhite;
}

void TBitmap::SetMonochrome(bool value)
{
    if (value == Monochrome())
        return;
    if (value) {
        // Keep the picture's pixels: convert through the current palette to black/white.
        SetPixelFormat(pf24bit);
        FPaletteEntries = DefaultPalette(pf1bit);
        SetPixelFormat(pf1bit);
    } else {
        SetPixelFormat(pf24bit);
    }
}

TCanvas& TBitmap::Canvas()
{
    // Created on first use and owned by the bitmap; it keeps a reference back to this bitmap.
    if (!FCanvas)
        FCanvas = std::make_unique<TCanvas>(*this);
    return *FCanvas;
}

void TBitmap::Assign(const TPersistent* source)
{
    if (auto* other = dynamic_cast<const TBitmap*>(source)) {
        if (other == this)
            return;
        FWidth = other->FWidth;
        FHeight = other->FHeight;
        FFormat = other->FFormat;
        FRowBytes = other->FRowBytes;
        // The canvas is not copied: this bitmap keeps its own.
        FBits = other->FBits;
        FPaletteEntries = other->FPaletteEntries;
        FTransparent = other->FTransparent;
        FTransparentColor = other->FTransparentColor;
        FTransparentMode = other->FTransparentMode;
        Changed(this);
        return;
    }
    TGraphic::Assign(source);
}

void TBitmap::LoadFromStream(TStream& stream)
{
    ReadBmpStream(*this, stream);
    // Changed runs only if reading did not throw.
    Changed(this);
}

void TBitmap::SaveToStream(TStream& stream)
{
    WriteBmpStream(*this, stream);
}

void TBitmap::FreeImage()
{
    // Empties the bitmap in its current format; OnChange fires even if it was already empty.
    Reallocate(0, 0, FFormat, TNewPixels::Zeroed);
    Changed(this);
}

void TBitmap::Draw(TCanvas& canvas, const TRect& rect)
{
    if (Empty() || rect.IsEmpty())
        return;
    TBitmap& dest = canvas.Bitmap();
    if (!FTransparent) {
        StretchBlt(dest, rect.Left, rect.Top, rect.Width(), rect.Height(), *this, 0, 0, FWidth, FHeight,
                   canvas.CopyMode);
    } else {
        // Pixels of the transparent colour leave the destination as it is.
        TColor key = ColorToRGB(TransparentColor());
        TRect clip;
        // Only the part of rect inside the destination bitmap is visited.
        if (!IntersectRect(clip, rect, dest.Canvas().ClipRect()))
            return;
        for (int y = clip.Top; y < clip.Bottom; ++y) {
            // Nearest neighbour in 64 bits: drawing 10 rows into 20, destination offset 7 takes
            // source row 7 * 10 / 20 = 3.
            int sy = int(int64_t(y - rect.Top) * FHeight / rect.Height());
            for (int x = clip.Left; x < clip.Right; ++x) {
                int sx = int(int64_t(x - rect.Left) * FWidth / rect.Width());
                TColor c = GetPixel(sx, sy);
                if (c != key)
                    dest.SetPixel(x, y, c);
            }
        }
    }
    // One change event on the destination after the whole draw.
    canvas.Changed();
}

// ---- TCanvas ----

TRect TCanvas::ClipRect() const
{
    return Rect(0, 0, FBitmap.Width(), FBitmap.Height());
}

void TCanvas::Changed()
{
    FBitmap.Changed(&FBitmap);
}

void TCanvas::FillRect(const TRect& rect)
{
    // A clear brush draws nothing and fires no event; every other style fills solid.
    if (Brush.Style == bsClear)
        return;
    TRect clip;
    if (!IntersectRect(clip, rect, ClipRect()))
        return;
    TColor color = ColorToRGB(Brush.Color);
    if (FBitmap.PixelFormat() == pf24bit) {
        // The first row of the span is filled pixel by pixel, the others copy it.
        const size_t bytes = size_t(3) * size_t(clip.Right - clip.Left);
        uint8_t* first = FBitmap.ScanLine(clip.Top) + 3 * clip.Left;
        for (size_t i = 0; i < bytes; i += 3) {
            first[i] = GetBValue(color);
            first[i + 1] = GetGValue(color);
            first[i + 2] = GetRValue(color);
        }
        for (int y = clip.Top + 1; y < clip.Bottom; ++y)
            std::memcpy(FBitmap.ScanLine(y) + 3 * clip.Left, first, bytes);
    } else {
        // Other formats go through SetPixel, which maps each pixel through the palette.
        for (int y = clip.Top; y < clip.Bottom; ++y)
            for (int x = clip.Left; x < clip.Right; ++x)
                FBitmap.SetPixel(x, y, color);
    }
    Changed();
}

void TCanvas::FrameRect(const TRect& rect)
{
    // Not clipped here; SetPixel drops the parts outside. The outline uses the brush colour, and a
    // rect one pixel tall draws its top and bottom on the same row.
    if (rect.IsEmpty())
        return;
    TColor color = Brush.Color;
    for (int x = rect.Left; x < rect.Right; ++x) {
        FBitmap.SetPixel(x, rect.Top, color);
        FBitmap.SetPixel(x, rect.Bottom - 1, color);
    }
    for (int y = rect.Top; y < rect.Bottom; ++y) {
        FBitmap.SetPixel(rect.Left, y, color);
        FBitmap.SetPixel(rect.Right - 1, y, color);
    }
    Changed();
}

void TCanvas::Rectangle(int left, int top, int right, int bottom)
{
    TRect r = Rect(left, top, right, bottom);
    if (r.IsEmpty())
        return;
    // The interior is inset one pixel on each side so the frame drawn next covers the border.
    FillRect(Rect(left + 1, top + 1, right - 1, bottom - 1));
    if (Pen.Style != psClear) {
        // The brush colour is swapped for the pen's so FrameRect draws the pen outline, then
        // restored.
        TBrush saved = Brush;
        Brush.Color = Pen.Color;
        FrameRect(r);
        Brush = saved;
    }
    Changed();
}

void TCanvas::MoveTo(int x, int y)
{
    // Only moves the pen: nothing is drawn and no event fires.
    FPenPos = Point(x, y);
}

void TCanvas::LineTo(int x, int y)
{
    // Bresenham; the end point is not drawn, as the system draws lines.
    int x0 = FPenPos.X, y0 = FPenPos.Y;
    // Integer Bresenham with dy kept negative. From (0,0) to (3,1) it plots (0,0), (1,0), (2,1)
    // and stops at (3,1) without drawing it.
    int dx = std::abs(x - x0), sx = x0 < x ? 1 : -1;
    int dy = -std::abs(y - y0), sy = y0 < y ? 1 : -1;
    int err = dx + dy;
    // A line to the current position draws nothing but still fires Changed; a clear pen walks the
    // line without plotting.
    while (!(x0 == x && y0 == y)) {
        if (Pen.Style != psClear)
            FBitmap.SetPixel(x0, y0, Pen.Color);
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
    // Leaving the pen on the unplotted end point lets consecutive LineTo calls join without
    // drawing the shared point twice.
    FPenPos = Point(x, y);
    Changed();
}

TColor TCanvas::Pixel(int x, int y) const
{
    return FBitmap.GetPixel(x, y);
}

void TCanvas::SetPixel(int x, int y, TColor color)
{
    FBitmap.SetPixel(x, y, color);
    Changed();
}

void TCanvas::Draw(int x, int y, TGraphic* graphic)
{
    if (graphic == nullptr || graphic->Empty())
        return;
    // Bounds uses the graphic's own size, so a bitmap drawn here maps one to one.
    graphic->Draw(*this, Bounds(x, y, graphic->Width(), graphic->Height()));
}

void TCanvas::StretchDraw(const TRect& rect, TGraphic* graphic)
{
    if (graphic == nullptr || graphic->Empty())
        return;
    graphic->Draw(*this, rect);
}

void TCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& srcRect)
{
    // Stretches with this canvas's CopyMode, not the source's.
    StretchBlt(FBitmap, dest.Left, dest.Top, dest.Width(), dest.Height(), source.FBitmap, srcRect.Left, srcRect.Top,
               srcRect.Width(), srcRect.Height(), CopyMode);
    Changed();
}

// ---- TPicture and the format registry ----

namespace {

// One process-wide list in registration order; every access takes Lock.
struct Registry {
    std::mutex Lock;
    std::vector<TFileFormatEntry> Entries;
};

Registry& FormatRegistry()
{
    // A function-local static is initialised once on first use, even with concurrent callers.
    static Registry registry;
    return registry;
}

std::string NormalizeExt(const std::string& ext)
{
    std::string e = ext;
    // Only one leading dot is removed, then the rest is lower-cased: ".PNG" becomes "png".
    if (!e.empty() && e[0] == '.')
        e.erase(0, 1);
    return LowerCase(e);
}

} // namespace

void TPicture::RegisterFileFormat(const std::string& ext, const std::string& description, const TGraphicClass& cls)
{
    auto& reg = FormatRegistry();
    std::lock_guard guard(reg.Lock);
    std::string key = NormalizeExt(ext);
    for (auto& entry : reg.Entries)
        if (entry.Extension == key) {
            // A repeated extension is replaced in place, keeping its original position in the
            // list.
            entry.Description = description;
            entry.GraphicClass = &cls;
            return;
        }
    // Only the address of cls is stored, so it must outlive its registration; GraphicClassOf
    // returns a function-local static that does.
    reg.Entries.push_back({key, description, &cls});
}

void TPicture::UnregisterGraphicClass(const TGraphicClass& cls)
{
    auto& reg = FormatRegistry();
    std::lock_guard guard(reg.Lock);
    // Matches by type_info, so entries for any TGraphicClass object describing the same type are
    // removed too.
    std::erase_if(reg.Entries, [&](const TFileFormatEntry& e) { return *e.GraphicClass->Type == *cls.Type; });
}

const TGraphicClass* TPicture::FindGraphicClass(const std::string& ext)
{
    auto& reg = FormatRegistry();
    std::lock_guard guard(reg.Lock);
    std::string key = NormalizeExt(ext);
    for (const auto& entry : reg.Entries)
        if (entry.Extension == key)
            return entry.GraphicClass;
    return nullptr;
}

std::vector<TFileFormatEntry> TPicture::FileFormats()
{
    auto& reg = FormatRegistry();
    std::lock_guard guard(reg.Lock);
    // Returns a copy made under the lock, so callers iterate without holding it.
    return reg.Entries;
}

std::string TPicture::GraphicFilter()
{
    auto entries = FileFormats();
    std::string all, parts;
    for (const auto& e : entries) {
        std::string mask = "*." + e.Extension;
        all += (all.empty() ? "" : ";") + mask;
        // Example: bmp "Bitmaps" and dib "DIB" give "All (*.bmp;*.dib)|*.bmp;*.dib|Bitmaps
        // (*.bmp)|*.bmp|DIB (*.dib)|*.dib"; with no entries the result is "All ()|".
        parts += "|" + e.Description + " (" + mask + ")|" + mask;
    }
    return "All (" + all + ")|" + all + parts;
}

void TPicture::ClearFileFormats()
{
    auto& reg = FormatRegistry();
    std::lock_guard guard(reg.Lock);
    reg.Entries.clear();
}

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::SetGraphic(std::unique_ptr<TGraphic> graphic)
{
    // The previous graphic is destroyed; OnChange fires even when the new one is null.
    FGraphic = std::move(graphic);
    if (OnChange)
        OnChange(this);
}

void TPicture::LoadFromFile(const std::string& fileName)
{
    std::string ext = ExtractFileExt(fileName);
    const TGraphicClass* cls = FindGraphicClass(ext);
    if (cls == nullptr)
        throw EInvalidGraphic("Unknown picture file extension (" + ext + ")");
    // The new graphic is loaded before it replaces the current one, so a failed load leaves the
    // picture unchanged.
    std::unique_ptr<TGraphic> graphic = cls->Create();
    graphic->LoadFromFile(fileName);
    SetGraphic(std::move(graphic));
}

void TPicture::SaveToFile(const std::string& fileName)
{
    // Without a graphic nothing is written and no error is raised.
    if (FGraphic)
        FGraphic->SaveToFile(fileName);
}

void TPicture::Assign(const TPersistent* source)
{
    if (source == nullptr) {
        SetGraphic(nullptr);
        return;
    }
    if (auto* picture = dynamic_cast<const TPicture*>(source)) {
        // The source's graphic may be null, which clears this picture through the branch above.
        Assign(picture->Graphic());
        return;
    }
    if (auto* graphic = dynamic_cast<const TGraphic*>(source)) {
        const TGraphicClass* cls = nullptr;
        // Compares against the graphic's dynamic type; if several registrations match, the last
        // one wins, and a class never registered for an extension cannot be assigned.
        for (const auto& e : FileFormats())
            if (*e.GraphicClass->Type == typeid(*graphic))
                cls = e.GraphicClass;
        if (cls == nullptr)
            throw EConvertError("Cannot assign a " + graphic->ClassName() + " to a " + ClassName());
        auto copy = cls->Create();
        copy->Assign(graphic);
        SetGraphic(std::move(copy));
        return;
    }
    TPersistent::Assign(source);
}

void RegisterPlatformFormats()
{
    // One class object serves three extensions, so UnregisterGraphicClass on it removes all three.
    const TGraphicClass& bitmap = GraphicClassOf<TBitmap>();
    TPicture::RegisterFileFormat("bmp", "Bitmaps", bitmap);
    TPicture::RegisterFileFormat("dib", "Device independent bitmaps", bitmap);
    TPicture::RegisterFileFormat("rle", "Run length encoded bitmaps", bitmap);
    // Registrations made here for an extension already present replace the earlier entry.
    RegisterJpegFormats();
    RegisterIconFormats();
}
