/*
 * Holds one GIF frame: its descriptor, an optional local colour table, its extensions and one
 * index byte per pixel, plus a rendered bitmap and transparency mask kept as caches. Loading reads
 * the extensions, descriptor, table and LZW data, and charges the frame's pixel count against a
 * load budget before any allocation; saving writes the same parts back in the same order.
 * GetBitmap renders on first use, either copying indexes into an 8-bit bitmap or dithering to the
 * web palette, and builds the mask in the same pass. Changing the bounds or the palette drops
 * these caches. Assigning from bitmaps and other graphics turns their pixels into indexes and adds
 * a transparent colour where the source has one.
 */
#include "GifCodec.h"
#include "GifDither.h"

#include "Icon.h"
#include "SysUtils.h"

#include <algorithm>
#include <cstring>

namespace {

// Progress is reported every 32 rows; a 100-row frame reports at rows 0, 32, 64 and 96.
constexpr int64_t kProgressRows = 32;

// Frames are checked against this before their pixels are allocated.
void CheckFrameSize(int64_t pixels)
{
    if (pixels > kGifMaxPixels)
        RaiseGifError("Image is too large");
}

} // namespace

TGIFSubImage::TGIFSubImage(TGifPicture* image)
    : TGIFItem(image)
    , FColorMap(this)
    , FExtensions(image)
{
}

TGIFSubImage::~TGIFSubImage()
{
    // Extensions look at their frame while they go.
    FExtensions.Clear();
}

void TGIFSubImage::Clear()
{
    FExtensions.Clear();
    FColorMap.Clear();
    FData = TPixelMemory();
    SetBoundsRect(FLeft, FTop, FWidth, 0);
    SetBoundsRect(FLeft, FTop, 0, 0);
    FTransparent = false;
    // The pointer is cleared because the extension it named was deleted with the list above.
    FGraphicControlExtension = nullptr;
    FBitmap.reset();
    FMask.reset();
    // The next render will build the mask again.
    FNeedMask = true;
}

bool TGIFSubImage::Empty() const
{
    return FData.empty() || FHeight == 0 || FWidth == 0;
}

void TGIFSubImage::SetBoundsRect(int left, int top, int width, int height)
{
    // Sizes are clamped to the 16-bit range, and negative sizes become 0; the position below is
    // truncated instead, so a left of 70000 becomes 4464.
    width = std::clamp(width, 0, 0xFFFF);
    height = std::clamp(height, 0, 0xFFFF);
    bool resized = width != FWidth || height != FHeight;
    FLeft = uint16_t(left);
    FTop = uint16_t(top);
    // A resize throws away the pixels (NewImage zeroes them) and both caches; moving the frame
    // without resizing keeps them.
    if (resized) {
        // The size check runs before the new sizes are stored, so a size that is too large raises
        // with the old sizes still in place.
        CheckFrameSize(int64_t(width) * height);
        FWidth = uint16_t(width);
        FHeight = uint16_t(height);
        FBitmap.reset();
        FMask.reset();
        FNeedMask = true;
        NewImage();
    }
    if (FImage == nullptr)
        return;
    // The logical screen is enlarged to hold the frame, up to 65535. Warnings appear only if the
    // screen already had a size, so the first frame sets the size without any warning.
    bool grown = false;
    int right = FLeft + FWidth;
    int bottom = FTop + FHeight;
    if (FImage->Width() < right) {
        bool warn = FImage->Width() != 0;
        FImage->Header().Width = uint16_t(std::min(right, 0xFFFF));
        if (warn) {
            Warning(1, "Image width too small for contained frames");
            grown = true;
        }
    }
    if (FImage->Height() < bottom) {
        bool warn = FImage->Height() != 0;
        FImage->Header().Height = uint16_t(std::min(bottom, 0xFFFF));
        if (warn) {
            Warning(1, "Image height too small for contained frames");
            grown = true;
        }
    }
    if (grown)
        Warning(1, "Image exceeds Logical Screen size");
}

void TGIFSubImage::NewImage()
{
    // Example: a 640×480 frame gets 307200 zeroed bytes; a frame with zero area gets an empty
    // buffer.
    int64_t pixels = int64_t(FWidth) * FHeight;
    CheckFrameSize(pixels);
    FData = TPixelMemory();
    if (pixels > 0)
        FData = TPixelMemory::Zeroed(size_t(pixels));
}

void TGIFSubImage::NeedImage()
{
    // The buffer is created on demand; a frame with zero area still has an empty buffer after
    // this, and that raises.
    if (FData.empty())
        NewImage();
    if (FData.empty())
        RaiseGifError("Image is empty");
}

uint8_t* TGIFSubImage::Scanline(int row)
{
    // The row is checked before NeedImage, so a bad row raises without allocating anything.
    if (row < 0 || row >= FHeight)
        RaiseGifError("Invalid pixel coordinates");
    NeedImage();
    // Rows are stored with no padding, each one exactly FWidth bytes long.
    return FData.data() + int64_t(row) * FWidth;
}

uint8_t TGIFSubImage::Pixels(int x, int y)
{
    if (x < 0 || x >= FWidth)
        RaiseGifError("Invalid pixel coordinates");
    return Scanline(y)[x];
}

// A local table with entries is used first, then a global table with entries; a frame without a
// picture always uses its local table, even if it is empty.
TGIFColorMap& TGIFSubImage::ActiveColorMap()
{
    if (FColorMap.Count() > 0 || FImage == nullptr)
        return FColorMap;
    if (FImage->Header().ColorMap.Count() > 0)
        return FImage->Header().ColorMap;
    return FColorMap;
}

// The palette is chosen in this order: the rendered bitmap's palette, the cached palette, the web
// palette when dithering, the picture's palette when there is no local table, and finally an
// export of the local table.
HPALETTE TGIFSubImage::GetPalette()
{
    if (FBitmap && !FBitmap->PaletteEntries().empty())
        return FBitmap->Palette();
    if (FPalette)
        return FPalette;
    if (FImage != nullptr && FImage->ShouldDither()) {
        FPalette = CreateWebPalette();
        return FPalette;
    }
    if (FColorMap.Count() == 0)
        return FImage != nullptr ? FImage->GetPalette() : nullptr;
    FPalette = FColorMap.ExportPalette();
    return FPalette;
}

void TGIFSubImage::SetPalette(HPALETTE palette)
{
    if (palette == FPalette)
        return;
    // A bitmap rendered with a different palette is dropped, and the picture is marked as modified
    // and notified.
    if (FBitmap && FBitmap->Palette() != palette) {
        FBitmap.reset();
        if (FImage != nullptr) {
            FImage->SetPaletteModified(true);
            FImage->Changed(FImage);
        }
    }
    FPalette = std::move(palette);
}

void TGIFSubImage::MakeMask(const std::vector<uint8_t>& bits)
{
    // Rows are padded to whole 16-bit words; a width of 17 gives (17 + 15) / 16 * 2 = 4 bytes.
    int64_t rowBytes = (int64_t(FWidth) + 15) / 16 * 2;
    auto mask = std::make_unique<TBitmap>(FWidth, FHeight, pf1bit);
    mask->SetMonochrome(true);
    for (int y = 0; y < FHeight; ++y)
        std::memcpy(
            mask->ScanLine(y), bits.data() + rowBytes * y, size_t(std::min<int64_t>(rowBytes, mask->RowBytes())));
    FMask = std::move(mask);
}

// The transparency mask gathered while a frame renders: a bit per transparent pixel, most significant first,
// rows of whole 16-bit words. Empty when the frame needs no mask.
class TMaskBuffer {
public:
    // When no mask is wanted, no memory is reserved and Wanted reports false.
    TMaskBuffer(int width, int height, bool wanted)
        : FRowBytes((int64_t(width) + 15) / 16 * 2)
    {
        if (wanted)
            FBits.assign(size_t(FRowBytes * height), 0);
    }
    bool Wanted() const { return !FBits.empty(); }
    void Set(int x, int y)
    {
        // Pixel x maps to byte x >> 3 and bit 0x80 >> (x & 7); x = 10 sets 0x20 in byte 1.
        FBits[size_t(FRowBytes * y + (x >> 3))] |= uint8_t(0x80 >> (x & 7));
        // This flag lets a frame with no transparent pixel skip making a mask.
        FAny = true;
    }
    bool Any() const { return FAny; }
    const std::vector<uint8_t>& Bits() const { return FBits; }

private:
    int64_t FRowBytes;
    std::vector<uint8_t> FBits;
    bool FAny = false;
};

void TGIFSubImage::FinishRendering(const TMaskBuffer& mask)
{
    if (!mask.Wanted())
        return;
    // The mask is now settled even if no pixel was transparent, so HasMask will not render again.
    FNeedMask = false;
    if (mask.Any())
        MakeMask(mask.Bits());
}

void TGIFSubImage::ReportRenderRow(int y)
{
    // Example: row 64 of a 200-row frame reports 64 * 100 / 200 = 32.
    if (y % kProgressRows == 0 && FImage != nullptr)
        FImage->Progress(this, psRunning, uint8_t(int64_t(y) * 100 / FHeight), false, TRect {}, "Rendering...");
}

std::unique_ptr<TBitmap> TGIFSubImage::RenderPlain()
{
    auto bitmap = std::make_unique<TBitmap>();
    // A mask is collected only for a transparent frame whose mask is still pending and not yet
    // built.
    TMaskBuffer mask(FWidth, FHeight, FNeedMask && FTransparent && !FMask);
    uint8_t key = FGraphicControlExtension != nullptr ? FGraphicControlExtension->TransparentColorIndex() : 0;
    {
        // The frame's indexes go straight into an 8-bit bitmap with the whole 256-entry colour table (entries
        // past the palette black), every row written, so its rows need no clearing first.
        if (BytesPerScanline(FWidth, 8) * FHeight > kGifMaxPixels * 4)
            throw EOutOfMemory("Failed to allocate memory for GIF DIB");
        std::vector<TRGBQuad> entries(256);
        // Palette entries past 256 are ignored; with no palette, all 256 entries stay black.
        if (HPALETTE palette = GetPalette())
            for (size_t i = 0; i < std::min<size_t>(256, palette->Entries.size()); ++i)
                entries[i] = TRGBQuad { palette->Entries[i].Blue, palette->Entries[i].Green, palette->Entries[i].Red, 0 };
        bitmap->SetPixelFormat(pf8bit);
        bitmap->SetPaletteEntries(std::move(entries));
        bitmap->SetSizeUninitialised(FWidth, FHeight);
        for (int y = 0; y < FHeight; ++y) {
            const uint8_t* src = FData.data() + int64_t(y) * FWidth;
            std::memcpy(bitmap->ScanLine(y), src, FWidth);
            // Transparent pixels keep their index in the bitmap; only the mask marks them.
            if (mask.Wanted())
                for (int x = 0; x < FWidth; ++x)
                    if (src[x] == key)
                        mask.Set(x, y);
            ReportRenderRow(y);
        }
    }
    FinishRendering(mask);
    return bitmap;
}

std::unique_ptr<TBitmap> TGIFSubImage::RenderDithered()
{
    auto bitmap = std::make_unique<TBitmap>();
    // The table's colours by pixel value; a value past the table takes entry 0, as reading the table would
    // (black when the frame has no table at all).
    TGIFColorMap& map = ActiveColorMap();
    // A full 256-entry table lets any byte value index it directly.
    std::array<TGIFColor, 256> colors {};
    for (int i = 0; i < 256; ++i)
        colors[size_t(i)] = map.Count() == 0 ? TGIFColor {} : map.Data()[i < map.Count() ? i : 0];
    TMaskBuffer mask(FWidth, FHeight, FNeedMask && FTransparent && !FMask);
    uint8_t key = FGraphicControlExtension != nullptr ? FGraphicControlExtension->TransparentColorIndex() : 0;
    // Transparent pixels keep the web colour one past the transparent colour's own.
    const TGIFColor& t = colors[key];
    // The web index is 36·r + 6·g + b in steps of 51, plus one. Example: a key colour of (255, 0,
    // 0) gives 180 + 0 + 0 + 1 = 181.
    auto fill = uint8_t((MulDiv(36, t.Red, 51) + MulDiv(6, t.Green, 51) + t.Blue / 51 + 1) % 256);
    {
        // The inner block ends the writer's life before the mask is finished below.
        TDIBWriter writer(*bitmap, pf8bit, FWidth, FHeight, GetPalette());
        TFloydSteinbergDitherer ditherer(FWidth);
        TNetscapeColorLookup lookup;
        for (int y = 0; y < FHeight; ++y) {
            const uint8_t* src = FData.data() + int64_t(y) * FWidth;
            uint8_t* dst = writer.ScanLine(y);
            if (mask.Wanted())
                std::memset(dst, fill, FWidth);
            // Columns are visited in the order the ditherer gives, until it yields one outside the
            // row.
            for (int x = ditherer.Column(); x >= 0 && x < FWidth; x = ditherer.Column()) {
                if (mask.Wanted() && src[x] == key) {
                    mask.Set(x, y);
                    // Skip moves the ditherer past the transparent pixel without writing it.
                    ditherer.Skip();
                    continue;
                }
                const TGIFColor& c = colors[src[x]];
                dst[x] = ditherer.Dither(lookup, c.Red, c.Green, c.Blue);
            }
            ditherer.NextLine();
            ReportRenderRow(y);
        }
    }
    FinishRendering(mask);
    return bitmap;
}

TBitmap* TGIFSubImage::GetBitmap()
{
    if (FBitmap)
        return FBitmap.get();
    if (Empty())
        return nullptr;
    if (FImage != nullptr)
        FImage->Progress(this, psStarting, 0, false, TRect {}, "Rendering...");
    // An EAbort during rendering leaves failed set, so the progress report ends at 0 and the
    // result is null.
    bool failed = true;
    try {
        if (FImage != nullptr && FImage->ShouldDither())
            FBitmap = RenderDithered();
        else
            FBitmap = RenderPlain();
        failed = false;
    } catch (const EAbort&) {
        FBitmap.reset();
    } catch (...) {
        // Any other error still ends the progress report before it is rethrown.
        if (FImage != nullptr)
            FImage->Progress(this, psEnding, 0, FImage->PaletteModified(), TRect {}, "Rendering...");
        throw;
    }
    if (FImage != nullptr) {
        bool modified = FImage->PaletteModified();
        FImage->Progress(this, psEnding, failed ? 0 : 100, modified, TRect {}, "Rendering...");
        // The picture is notified when rendering changed the palette.
        if (modified)
            FImage->Changed(FImage);
    }
    return FBitmap.get();
}

bool TGIFSubImage::HasMask()
{
    // While a transparent frame's mask is pending, the bitmap is rendered again so the mask gets
    // built; the render settles FNeedMask, so later calls do not render again.
    if (FNeedMask && FTransparent) {
        FBitmap.reset();
        GetBitmap();
    }
    return FMask != nullptr;
}

TGifFormatVersion TGIFSubImage::GetVersion() const
{
    // An optimised local table needs 89a; otherwise the highest version among the extensions is
    // used, and the search stops as soon as it reaches 89a.
    if (FColorMap.Optimized())
        return fv89a;
    TGifFormatVersion version = fv87a;
    for (int i = 0; i < FExtensions.ItemCount(); ++i) {
        version = std::max(version, FExtensions.Extension(i)->GetVersion());
        if (version == fv89a)
            break;
    }
    return version;
}

void TGIFSubImage::Prepare()
{
    // Example: an unoptimised table whose BitsPerPixel is 8 gives 0x80 | 7 = 0x87, with the
    // interlace bit 0x40 cleared.
    if (FColorMap.Count() > 0) {
        FPacked = uint8_t(0x80 | (FColorMap.Optimized() ? 0x20 : 0) | ((FColorMap.BitsPerPixel() - 1) & 7));
    } else {
        // Without a table, the mask 0x58 keeps bits 0x40, 0x10 and 0x08, and drops the table flag,
        // bit 0x20 and the size bits.
        FPacked &= 0x58;
    }
}

void TGIFSubImage::SaveToStream(TStream& stream)
{
    // Extensions are written even for an empty frame, which then writes no descriptor or pixels.
    FExtensions.SaveToStream(stream);
    if (Empty())
        return;
    // A frame with a local table loses its interlace flag here, before its rows are coded.
    Prepare();
    // The separator is always written as one: a byte read in its place was never checked.
    uint8_t d[10] = { ',', uint8_t(FLeft), uint8_t(FLeft >> 8), uint8_t(FTop), uint8_t(FTop >> 8), uint8_t(FWidth),
        uint8_t(FWidth >> 8), uint8_t(FHeight), uint8_t(FHeight >> 8), FPacked };
    stream.WriteBuffer(d, 10);
    FColorMap.SaveToStream(stream);
    EncodeFrame(*this, stream);
}

void TGIFSubImage::LoadFromStream(TStream& stream)
{
    // Clearing first means a reused frame starts with no data from its earlier load.
    Clear();
    FExtensions.LoadFromStream(stream, this);
    uint8_t next = 0;
    if (stream.Read(&next, 1) != 1)
        return;
    stream.Seek(-1, soCurrent);
    // When a trailer or zero byte follows the extensions, the frame holds extensions only and the
    // byte is left for the frame list.
    if (next == ';' || next == 0)
        return;
    uint8_t d[10];
    ReadCheck(stream, d, 10);
    FSeparator = d[0];
    FLeft = uint16_t(d[1] | (d[2] << 8));
    FTop = uint16_t(d[3] | (d[4] << 8));
    FWidth = uint16_t(d[5] | (d[6] << 8));
    FHeight = uint16_t(d[7] | (d[8] << 8));
    FPacked = d[9];
    // A zero dimension takes the logical screen's size instead.
    if ((FHeight == 0 || FWidth == 0) && FImage != nullptr) {
        FHeight = FImage->Header().Height;
        FWidth = FImage->Header().Width;
        Warning(1, "Image exceeds Logical Screen size");
    }
    if (FPacked & 0x80) {
        // Three bits give 2 to 256 entries, so the size needs no check.
        FColorMap.LoadFromStream(stream, 2 << (FPacked & 7));
    }
    const int64_t pixels = int64_t(FWidth) * FHeight;
    // A headers-only load still rejects oversized frames, but skips the pixel data without
    // decoding it.
    if (FImage != nullptr && FImage->LoadsHeadersOnly()) {
        if (pixels > kGifMaxPixels)
            RaiseGifError("Image is too large");
        SkipLzwData(stream);
        return;
    }
    // Every frame of a load is charged to one budget before its pixels are allocated, so that many frames, filled
    // or empty, cannot add up to gigabytes.
    const int64_t unfilled = std::max<int64_t>(pixels - MeasureLzwData(stream) * kGifMaxPixelsPerByte, 0);
    // A frame without a picture gets a fresh budget, so only its own size is counted.
    TGifLoadBudget standalone;
    TGifLoadBudget& budget = FImage != nullptr ? FImage->LoadBudget() : standalone;
    if (pixels > kGifMaxPixels || pixels > budget.Pixels || unfilled > budget.Unfilled)
        RaiseGifError("Image is too large");
    // The budget is charged only after every check has passed.
    budget.Pixels -= pixels;
    budget.Unfilled -= unfilled;
    DecodeFrameLzw(*this, stream);
    if (RenderFramesOnLoad)
        GetBitmap();
}

TRect TGIFSubImage::ScaleRect(const TRect& rect) const
{
    // The frame's place on the logical screen is scaled into rect. Example: a screen 100 wide and
    // a rect 200 wide turn FLeft 10 with width 30 into 20..80, offset by rect.Left.
    int sw = FImage != nullptr ? FImage->Width() : 0;
    int sh = FImage != nullptr ? FImage->Height() : 0;
    int w = rect.Width();
    int h = rect.Height();
    // A zero-sized logical screen maps the frame one to one.
    auto scale = [](int value, int size, int screen) { return screen > 0 ? MulDiv(value, size, screen) : value; };
    return Rect(rect.Left + scale(FLeft, w, sw), rect.Top + scale(FTop, h, sh),
        rect.Left + scale(FLeft + FWidth, w, sw), rect.Top + scale(FTop + FHeight, h, sh));
}

void TGIFSubImage::Draw(TCanvas& canvas, const TRect& rect, bool doTransparent, bool doTile)
{
    // When tiling, the frame is drawn at its own offset and size, with no scaling.
    if (doTile)
        StretchDraw(canvas, rect, doTransparent, doTile);
    else
        StretchDraw(canvas, ScaleRect(rect), doTransparent, doTile);
}

void TGIFSubImage::StretchDraw(TCanvas& canvas, const TRect& rect, bool doTransparent, bool doTile)
{
    TBitmap* bitmap = GetBitmap();
    if (bitmap == nullptr || rect.IsEmpty())
        return;
    // A mask is used only when it is requested, the frame is transparent and the mask exists.
    bool masked = doTransparent && FTransparent && HasMask();
    bitmap = GetBitmap(); // HasMask may have rendered it again
    if (bitmap == nullptr)
        return;
    TBitmap& dest = canvas.Bitmap();
    auto drawOne = [&](const TRect& r) {
        if (masked)
            MaskedStretchBlt(dest, r, *bitmap, Rect(0, 0, bitmap->Width(), bitmap->Height()), *FMask);
        else
            StretchBlt(dest, r.Left, r.Top, r.Width(), r.Height(), *bitmap, 0, 0, bitmap->Width(), bitmap->Height(),
                canvas.CopyMode);
    };
    if (doTile) {
        int stepX = FImage != nullptr ? FImage->Width() : 0;
        int stepY = FImage != nullptr ? FImage->Height() : 0;
        // A zero logical screen size gives a step that never advances: one copy then.
        for (int64_t x = int64_t(rect.Left) + FLeft; x < rect.Right; x += stepX) {
            for (int64_t y = int64_t(rect.Top) + FTop; y < rect.Bottom; y += stepY) {
                drawOne(Bounds(int(x), int(y), FWidth, FHeight));
                if (stepY <= 0)
                    break;
            }
            if (stepX <= 0)
                break;
        }
    } else {
        drawOne(rect);
    }
    canvas.Changed();
}

void TGIFSubImage::Assign(const TPersistent* source)
{
    // Assigning a frame to itself does nothing; a null source clears the frame.
    if (source == this)
        return;
    if (source == nullptr) {
        Clear();
        return;
    }
    if (auto* other = dynamic_cast<const TGIFSubImage*>(source)) {
        Clear();
        if (other->Empty())
            return;
        FSeparator = other->FSeparator;
        FPacked = other->FPacked;
        // SetBoundsRect allocates a zeroed buffer, which the next line replaces with the source's
        // pixels.
        SetBoundsRect(other->FLeft, other->FTop, other->FWidth, other->FHeight);
        FData = other->FData;
        FColorMap.Assign(&other->FColorMap);
        // The extensions are copied through a stream, so that this frame owns the copies and finds its
        // graphic control extension again.
        TMemoryStream stream;
        const_cast<TGIFExtensionList&>(other->FExtensions).SaveToStream(stream);
        // A separator follows the extensions here, just as it would in a file.
        WriteByte(stream, ',');
        stream.SetPosition(0);
        FExtensions.LoadFromStream(stream, this);
        FTransparent = other->FTransparent;
        if (other->FBitmap) {
            FBitmap = std::make_unique<TBitmap>();
            // The rendered bitmap is copied so the frame need not render again; the mask is not
            // copied and stays pending from Clear.
            FBitmap->Assign(other->FBitmap.get());
        }
        return;
    }
    if (auto* bitmap = dynamic_cast<const TBitmap*>(source)) {
        AssignBitmap(*bitmap);
        return;
    }
    if (auto* graphic = dynamic_cast<const TGraphic*>(source)) {
        AssignGraphic(*graphic);
        return;
    }
    if (auto* picture = dynamic_cast<const TPicture*>(source)) {
        // A picture is unwrapped to its graphic; a null graphic takes the null branch and clears
        // the frame.
        Assign(picture->Graphic());
        return;
    }
    TGIFItem::Assign(source);
}

void TGIFSubImage::AssignBitmap(const TBitmap& source)
{
    Clear();
    if (source.Empty())
        return;
    SetBoundsRect(FLeft, FTop, source.Width(), source.Height());
    std::unique_ptr<TBitmap> copy;
    uint8_t method = FImage != nullptr ? FImage->ReductionMethod : DefaultReductionMethod;
    // Only bitmaps deeper than 8 bits are reduced, and not at all when the method is rcCopy.
    if (source.BitsPerPixel() > 8 && method != rcCopy) {
        copy = ReduceBitmapColors(source, method, FImage != nullptr ? FImage->DitherMode : DefaultDitherMode, nullptr,
            FImage != nullptr ? FImage->ReductionBits : DefaultReductionBits);
    } else {
        copy = std::make_unique<TBitmap>();
        copy->Assign(&source);
    }
    // The reduced bitmap is read at its own format.
    const int bits = copy->BitsPerPixel();
    NewImage();
    if (FImage != nullptr)
        FImage->Progress(this, psStarting, 0, false, TRect {}, "Converting...");
    // Any other depth, such as 16 or 32 bits, is read as 24-bit.
    TPixelFormat format = bits == 1 ? pf1bit : bits == 4 ? pf4bit : bits == 8 ? pf8bit : pf24bit;
    TDIBReader reader(*copy, format);
    if (format != pf24bit) {
        const std::vector<TRGBQuad>& entries = copy->PaletteEntries();
        // Palette-based bitmaps bring their table in once; their pixel indexes are then copied
        // unchanged.
        FColorMap.ImportColorTable(entries.data(), int(std::min<size_t>(entries.size(), 256)));
    }
    // The most recently used colours, searched from the last one used backwards.
    constexpr int kRing = 8;
    std::array<std::pair<TColor, uint8_t>, kRing> ring {};
    int ringSize = 0;
    int ringLast = 0;
    for (int y = 0; y < FHeight; ++y) {
        const uint8_t* src = reader.ScanLine(y);
        uint8_t* dst = FData.data() + int64_t(y) * FWidth;
        switch (format) {
        case pf8bit:
            std::memcpy(dst, src, FWidth);
            break;
        case pf4bit:
            for (int x = 0; x < FWidth; ++x)
                dst[x] = uint8_t(x & 1 ? src[x >> 1] & 0x0F : src[x >> 1] >> 4);
            break;
        case pf1bit:
            for (int x = 0; x < FWidth; ++x)
                dst[x] = uint8_t((src[x >> 3] >> (7 - (x & 7))) & 1);
            break;
        default:
            for (int x = 0; x < FWidth; ++x) {
                // Pixel bytes are stored blue first, then green, then red.
                TColor c = RGB(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
                int found = -1;
                // Up to eight recent colours are searched, starting at the last one that matched
                // and going backwards.
                for (int k = 0; k < kRing && found < 0; ++k) {
                    int at = (ringLast - k + kRing) % kRing;
                    if (at < ringSize && ring[size_t(at)].first == c)
                        found = at;
                }
                if (found >= 0) {
                    ringLast = found;
                } else {
                    int index = FColorMap.IndexOf(c);
                    if (index < 0)
                        index = FColorMap.Add(c); // raises "Color table overflow" past 256 colours
                    // A new colour takes the next free slot while the ring is filling, and after
                    // that the slot just past the last match; a full ring whose last match was
                    // slot 7 stores it in slot 0.
                    ringLast = ringSize < kRing ? ringSize++ : (ringLast + 1) % kRing;
                    ring[size_t(ringLast)] = { c, uint8_t(index) };
                }
                dst[x] = ring[size_t(ringLast)].second;
            }
            break;
        }
        if (y % kProgressRows == 0 && FImage != nullptr)
            FImage->Progress(this, psRunning, uint8_t(int64_t(y) * 100 / FHeight), false, TRect {}, "Converting...");
    }
    FBitmap = std::move(copy);
    if (FImage != nullptr)
        FImage->Progress(this, psEnding, 100, false, TRect {}, "Converting...");
    // Transparent pixels are found by an exact RGB match with the source's transparent colour; the
    // top byte is ignored.
    if (source.Transparent()) {
        TColor key = ColorToRGB(source.TransparentColor()) & 0xFFFFFF;
        std::vector<uint8_t> mask(FData.size(), 0);
        for (int y = 0; y < FHeight; ++y)
            for (int x = 0; x < FWidth; ++x)
                mask[size_t(y) * FWidth + x] = (source.GetPixel(x, y) & 0xFFFFFF) == key ? 1 : 0;
        MaskToTransparency(mask);
    }
}

void TGIFSubImage::AssignGraphic(const TGraphic& source)
{
    Clear();
    if (source.Empty())
        return;
    // Icons and metafiles are drawn onto black first; other graphics are assigned directly and
    // drawn only if that throws.
    const bool icon = dynamic_cast<const TIcon*>(&source) != nullptr;
    // The metafile class lives in the platform's Qt-bound library; the codec knows it by name only.
    const bool metafile = source.ClassName() == "TMetafile";
    TGraphic& graphic = const_cast<TGraphic&>(source);
    auto drawOn = [&](TColor background) {
        auto bitmap = std::make_unique<TBitmap>(source.Width(), source.Height(), pf24bit);
        if (background != clBlack) {
            bitmap->Canvas().Brush.Color = background;
            bitmap->Canvas().FillRect(bitmap->Canvas().ClipRect());
        }
        bitmap->Canvas().Draw(0, 0, &graphic);
        return bitmap;
    };
    std::unique_ptr<TBitmap> onBlack;
    std::unique_ptr<TBitmap> bitmap;
    if (icon || metafile) {
        try {
            onBlack = drawOn(clBlack);
        } catch (const Exception&) {
            bitmap = std::make_unique<TBitmap>();
            bitmap->Assign(&source);
        }
    } else {
        try {
            bitmap = std::make_unique<TBitmap>();
            bitmap->Assign(&source);
        } catch (const Exception&) {
            bitmap = drawOn(clBlack);
        }
    }
    AssignBitmap(onBlack ? *onBlack : *bitmap);
    // A mask is built only when the graphic was drawn on black and the result holds pixels.
    if (!onBlack || Empty())
        return;
    // An icon's pixels of alpha 0 leave both backgrounds as they were; a metafile's unpainted pixels show through.
    std::unique_ptr<TBitmap> onWhite = drawOn(clWhite);
    std::vector<uint8_t> mask(FData.size(), 0);
    for (int y = 0; y < FHeight; ++y) {
        const uint8_t* b = onBlack->ScanLine(y);
        const uint8_t* w = onWhite->ScanLine(y);
        for (int x = 0; x < FWidth; ++x, b += 3, w += 3) {
            bool transparent;
            if (icon)
                transparent = (b[0] | b[1] | b[2]) == 0 && (w[0] & w[1] & w[2]) == 0xFF;
            else
                transparent = b[0] != w[0] || b[1] != w[1] || b[2] != w[2];
            mask[size_t(y) * FWidth + size_t(x)] = transparent ? 1 : 0;
        }
    }
    MaskToTransparency(mask);
}

void TGIFSubImage::MaskToTransparency(const std::vector<uint8_t>& mask)
{
    FColorMap.Optimize();
    // The table is optimised first to free entries; an empty or full table gets no transparent
    // colour, so the transparency is dropped.
    if (FColorMap.Count() == 0 || FColorMap.Count() == 256)
        return;
    // A black entry is added to be the transparent index, and it is deleted again if no pixel ends
    // up using it.
    int t = FColorMap.Add(clBlack);
    bool changed = false;
    for (size_t i = 0; i < FData.size() && i < mask.size(); ++i)
        if (mask[i] != 0) {
            FData[i] = uint8_t(t);
            changed = true;
        }
    if (!changed) {
        FColorMap.Delete(t);
        return;
    }
    auto gce = std::make_unique<TGIFGraphicControlExtension>(this);
    gce->SetTransparent(true);
    gce->SetTransparentColorIndex(t);
    FExtensions.Add(std::move(gce));
}

void TGIFSubImage::AssignTo(TPersistent* dest) const
{
    if (auto* bitmap = dynamic_cast<TBitmap*>(dest)) {
        // Rendering fills the frame's cache, which is why the const is cast away.
        TBitmap* rendered = const_cast<TGIFSubImage*>(this)->GetBitmap();
        if (rendered != nullptr)
            bitmap->Assign(rendered);
        else
            bitmap->SetSize(0, 0);
        return;
    }
    TGIFItem::AssignTo(dest);
}

// ---- local colour table ----

void TGIFLocalColorMap::Warning(uint8_t severity, const std::string& message)
{
    if (FSubImage->Image() != nullptr)
        FSubImage->Image()->ReportWarning(this, severity, message);
}

void TGIFLocalColorMap::BuildHistogram(TColormapHistogram& histogram)
{
    // A local table counts only the pixels of its own frame.
    FSubImage->CountPixels(histogram);
}

void TGIFLocalColorMap::MapImages(const TColormapReverse& map)
{
    FSubImage->MapPixels(map);
}

void TGIFSubImage::CountPixels(TColormapHistogram& histogram) const
{
    // Each index adds one to its bin; the histogram is indexed by byte value.
    for (uint8_t p : FData)
        ++histogram[p].Count;
}

void TGIFSubImage::MapPixels(const TColormapReverse& map)
{
    for (uint8_t& p : FData)
        p = map[p];
    // The transparent index is remapped along with the pixels, so it still names the same colour.
    if (FTransparent && FGraphicControlExtension != nullptr)
        FGraphicControlExtension->SetTransparentColorIndex(map[FGraphicControlExtension->TransparentColorIndex()]);
}

bool TGIFLocalColorMap::Optimize()
{
    return DoOptimize();
}

void TGIFLocalColorMap::Changed()
{
    // Clearing the frame's palette also drops a bitmap that was rendered with a different palette.
    FSubImage->SetPalette(nullptr);
}
