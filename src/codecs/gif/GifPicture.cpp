/*
 * Holds a GIF picture as a header (logical screen size and global colour map) plus a list of
 * frames, and loads, saves, copies and draws it. Loading and saving always go header, frames,
 * trailer, reporting progress through Progress. Drawing either renders one frame directly or, for
 * animation, hands the work to painter objects kept in the locked FPainters list. A bitmap of the
 * whole screen is cached in FComposedBitmap and dropped whenever the size, palette or frames
 * change. Painters are stopped, and waited for, before that bitmap or the picture goes away.
 */
#include "GifCodec.h"

#include "Clipboard.h"

#include <algorithm>

// Copied into PaintOptions by every new picture; later changes affect only pictures made
// afterwards.
TGifPaintOptions DefaultGifPaintOptions
    = gpAsync | gpTransparent | gpAnimate | gpLoop | gpDither | gpDitherOnPaletteDevice;
uint8_t DefaultReductionMethod = 6;
int32_t DefaultReductionBits = 8;
uint8_t DefaultDitherMode = 0;
uint8_t DefaultCompression = gcLZW;
TThreadPriority DefaultThreadPriority = tpNormal;
int32_t DefaultAnimationSpeed = 100;
// Every surface here is a 24-bit bitmap in memory: there is no palette device.
bool PaletteDevice = false;
// Takes PaletteDevice's value at startup, so it is false; with the default options ShouldDither
// then returns false.
bool DitherOnPaletteDevice = PaletteDevice;
bool RenderFramesOnLoad = false;
bool OptimizeOnWrite = false;

TGifPicture::TGifPicture()
    : PaintOptions(DefaultGifPaintOptions)
    , ReductionMethod(DefaultReductionMethod)
    , ReductionBits(DefaultReductionBits)
    , DitherMode(DefaultDitherMode)
    , Compression(TGifCompression(DefaultCompression))
    , ThreadPriority(DefaultThreadPriority)
    , AnimationSpeed(DefaultAnimationSpeed)
{
    // The frame list and header must exist before Clear, which empties both and stops any painter.
    FFrames = std::make_unique<TGifFrameList>(this);
    FHeader = std::make_unique<TGIFHeader>(this);
    // Leaves the header prepared for an empty screen and no global palette.
    Clear();
}

TGifPicture::~TGifPicture()
{
    try {
        StopAnimation();
    } catch (...) {
        // Destruction goes on whatever a painter left behind.
    }
    {
        // Painters may outlive the picture: each one's back pointer is cut before the list is
        // emptied.
        std::vector<TGIFPainter*>& painters = FPainters.LockList();
        for (size_t i = painters.size(); i-- > 0;)
            painters[i]->FImage = nullptr;
        painters.clear();
        FPainters.UnlockList();
    }
    try {
        Clear();
    } catch (...) {
    }
}

void TGifPicture::Clear()
{
    // Painters stop first, since they may still be drawing from the frames and bitmap freed below.
    StopAnimation();
    FreeComposedBitmap();
    FFrames->Clear();
    FHeader->ColorMap.Clear();
    FHeader->Height = 0;
    FHeader->Width = 0;
    // Prepare runs after the width, height and colour map are reset, so it sees the empty state.
    FHeader->Prepare();
    SetPalette(nullptr);
}

void TGifPicture::ReportWarning(TObject* sender, uint8_t severity, const std::string& message)
{
    if (OnWarning)
        OnWarning(sender, severity, message);
}

void TGifPicture::LoadFromStream(TStream& stream)
{
    // Progress always ends with psEnding, at 100 after success or at 0 when an exception leaves.
    Progress(this, psStarting, 0, false, TRect {}, "Loading...");
    bool failed = false;
    int64_t start = 0;
    try {
        Clear();
        start = stream.Position();
        FLoadBudget = {};
        // The decoding budget is the smaller of the caller's MaxLoadPixels and the codec limit.
        FLoadBudget.Pixels = std::min(MaxLoadPixels, kGifMaxLoadPixels);
        FHeader->LoadFromStream(stream);
        // A small frame on a large screen is a normal picture: the screen is only held to the bitmap limit, and its
        // bitmap is made when a drawing needs it.
        if (int64_t(FHeader->Width) * FHeader->Height > kGifMaxPixels)
            RaiseGifError("Image is too large");
        FFrames->LoadFromStream(stream, this);
        TGIFTrailer trailer(this);
        trailer.LoadFromStream(stream);
    } catch (...) {
        failed = true;
        // On failure the stream is rewound to where the picture began before the exception goes
        // on.
        stream.SetPosition(start);
        Progress(this, psEnding, 0, true, TRect {}, "Loading...");
        throw;
    }
    if (!failed)
        Progress(this, psEnding, 100, true, TRect {}, "Loading...");
}

void TGifPicture::LoadHeadersFromStream(TStream& stream)
{
    // The flag is set only for this call and reset on both the normal and the exceptional path.
    FHeadersOnly = true;
    try {
        LoadFromStream(stream);
    } catch (...) {
        FHeadersOnly = false;
        throw;
    }
    FHeadersOnly = false;
}

void TGifPicture::SaveToStream(TStream& stream)
{
    Progress(this, psStarting, 0, false, TRect {}, "Saving...");
    try {
        FHeader->SaveToStream(stream);
        FFrames->SaveToStream(stream);
        TGIFTrailer trailer(this);
        trailer.SaveToStream(stream);
    } catch (...) {
        Progress(this, psEnding, 0, false, TRect {}, "Saving...");
        throw;
    }
    Progress(this, psEnding, 100, false, TRect {}, "Saving...");
}

TGifFormatVersion TGifPicture::GetFormatVersion() const
{
    if (FFrames->ItemCount() == 0)
        return fvUnknown;
    // Takes the highest version any frame needs; the loop stops once fv89a is reached.
    TGifFormatVersion version = fvUnknown;
    for (int i = 0; i < FFrames->ItemCount(); ++i) {
        version = std::max(version, FFrames->Frame(i)->GetVersion());
        if (version == fv89a)
            break;
    }
    return version;
}

int TGifPicture::GetColorResolution() const
{
    // Colour resolution is one less than the widest colour map's bits per pixel, so an 8-bit map
    // gives 7.
    int result = FHeader->ColorMap.BitsPerPixel() - 1;
    for (int i = 0; i < FFrames->ItemCount(); ++i)
        result = std::max(result, FFrames->Frame(i)->ColorMap().BitsPerPixel() - 1);
    return result;
}

int TGifPicture::GetBitsPerPixel() const
{
    int result = FHeader->ColorMap.BitsPerPixel();
    for (int i = 0; i < FFrames->ItemCount(); ++i)
        result = std::max(result, FFrames->Frame(i)->ColorMap().BitsPerPixel());
    return result;
}

void TGifPicture::SetWidth(int value)
{
    // Every frame must still fit: a frame at Left 10 that is 100 wide makes any width below 110
    // raise.
    for (int i = 0; i < FFrames->ItemCount(); ++i) {
        TGIFSubImage* f = FFrames->Frame(i);
        if (f->Left() + f->Width() > value)
            RaiseGifError("Image width too small for contained frames");
    }
    if (value != FHeader->Width) {
        // Stored as 16 bits: negative values become 0 and values above 65535 become 65535.
        FHeader->Width = uint16_t(std::clamp(value, 0, 0xFFFF));
        FreeComposedBitmap();
        Changed(this);
    }
}

// Same checks and storage as SetWidth, applied to Top and Height.
void TGifPicture::SetHeight(int value)
{
    for (int i = 0; i < FFrames->ItemCount(); ++i) {
        TGIFSubImage* f = FFrames->Frame(i);
        if (f->Top() + f->Height() > value)
            RaiseGifError("Image height too small for contained frames");
    }
    if (value != FHeader->Height) {
        FHeader->Height = uint16_t(std::clamp(value, 0, 0xFFFF));
        FreeComposedBitmap();
        Changed(this);
    }
}

bool TGifPicture::ShouldDither() const
{
    // Dithers only with gpDither set and either gpDitherOnPaletteDevice clear or
    // DitherOnPaletteDevice true.
    return (PaintOptions & gpDither) != 0 && ((PaintOptions & gpDitherOnPaletteDevice) == 0 || DitherOnPaletteDevice);
}

HPALETTE TGifPicture::GetPalette()
{
    // A nested call made while a palette is being looked up raises instead of recursing; the guard
    // below resets the flag on every return.
    if (FPaletteBusy)
        RaiseGifError("No global or local color table defined");
    FPaletteBusy = true;
    struct Reset {
        bool& Flag;
        ~Reset() { Flag = false; }
    } reset { FPaletteBusy };
    // Order of preference: the composed bitmap's own palette, a cached global palette, a web
    // palette when dithering, the header colour map, then the first frame's palette.
    if (FComposedBitmap && !FComposedBitmap->PaletteEntries().empty())
        return FComposedBitmap->Palette();
    if (FGlobalPalette)
        return FGlobalPalette;
    if (ShouldDither()) {
        FGlobalPalette = CreateWebPalette();
        return FGlobalPalette;
    }
    if (FHeader->ColorMap.Count() > 0) {
        FGlobalPalette = FHeader->ColorMap.ExportPalette();
        return FGlobalPalette;
    }
    if (FFrames->ItemCount() > 0)
        return FFrames->Frame(0)->GetPalette();
    return nullptr;
}

void TGifPicture::SetPalette(HPALETTE palette)
{
    // The composed bitmap is dropped only when its palette differs from the new one, which also
    // marks the palette changed.
    if (palette != FGlobalPalette && FComposedBitmap && FComposedBitmap->Palette() != palette) {
        FreeComposedBitmap();
        FPaletteModified = true;
        Changed(this);
    }
    FGlobalPalette = std::move(palette);
}

int TGifPicture::AddFrame(TPersistent* source)
{
    std::unique_ptr<TGIFSubImage> frame;
    if (auto* sub = dynamic_cast<TGIFSubImage*>(source)) {
        // A frame owned by another picture is taken out of that picture's list first; a frame with
        // no owner is adopted as it is.
        std::unique_ptr<TGIFItem> owned = sub->Image() != nullptr ? sub->Image()->Frames().Remove(sub) : nullptr;
        frame.reset(owned ? static_cast<TGIFSubImage*>(owned.release()) : sub);
    } else if (dynamic_cast<TGraphic*>(source) != nullptr) {
        // Any other graphic is converted into a new frame through Assign.
        frame = std::make_unique<TGIFSubImage>(this);
        frame->Assign(source);
    } else {
        RaiseGifError("Object type not supported for operation");
    }
    int index = FFrames->Add(std::move(frame));
    FreeComposedBitmap();
    Changed(this);
    return index;
}

void TGifPicture::Assign(const TPersistent* source)
{
    if (source == this)
        return;
    if (source == nullptr) {
        Clear();
        return;
    }
    if (auto* other = dynamic_cast<const TGifPicture*>(source)) {
        Clear();
        // The source's handlers are used for the copy's progress and cleared afterwards on both
        // paths.
        OnProgress = other->OnProgress;
        OnWarning = other->OnWarning;
        Progress(this, psStarting, 0, false, TRect {}, "Copying...");
        try {
            FHeader->Assign(other->FHeader.get());
            ThreadPriority = other->ThreadPriority;
            BackgroundColor = other->BackgroundColor;
            PaintOptions = other->PaintOptions;
            ReductionMethod = other->ReductionMethod;
            DitherMode = other->DitherMode;
            ForcedFrame = other->ForcedFrame;
            OnPaintStart = other->OnPaintStart;
            OnFramePaint = other->OnFramePaint;
            OnFramePainted = other->OnFramePainted;
            OnLoop = other->OnLoop;
            OnPaintEnd = other->OnPaintEnd;
            int count = other->FFrames->ItemCount();
            for (int i = 0; i < count; ++i) {
                auto frame = std::make_unique<TGIFSubImage>(this);
                frame->Assign(other->FFrames->Frame(i));
                FFrames->Add(std::move(frame));
                // Percent done after each frame: with 3 frames this reports 33, 66 and 100.
                Progress(this, psRunning, uint8_t((i + 1) * 100 / count), false, TRect {}, "Copying...");
            }
        } catch (...) {
            Progress(this, psEnding, 0, false, TRect {}, "Copying...");
            OnProgress = nullptr;
            OnWarning = nullptr;
            throw;
        }
        Progress(this, psEnding, 100, false, TRect {}, "Copying...");
        OnProgress = nullptr;
        OnWarning = nullptr;
        return;
    }
    Clear();
    auto frame = std::make_unique<TGIFSubImage>(this);
    try {
        // A graphic the frame cannot convert raises EConvertError, and the base class assignment
        // handles it instead.
        frame->Assign(source);
    } catch (const EConvertError&) {
        frame.reset();
        TGraphic::Assign(source);
        return;
    }
    FFrames->Add(std::move(frame));
}

void TGifPicture::LoadFromClipboardFormat(const std::string& format, IClipboardService& clipboard)
{
    if (!LoadPictureFromClipboard(*this, format, GifClipboardFormat, clipboard))
        RaiseGifError("Unsupported clipboard format");
}

void TGifPicture::SaveToClipboardFormat(TClipboardContents& contents)
{
    if (Empty())
        return;
    // Work is done on a copy so that contents stay as they were if saving throws.
    TClipboardContents built = contents;
    if (TBitmap* composed = GetComposedBitmap())
        built.SetBitmap(*composed);
    TMemoryStream stream;
    SaveToStream(stream);
    built.SetData(GifClipboardFormat, stream.Data());
    contents = std::move(built);
}

void TGifPicture::AssignTo(TPersistent* dest) const
{
    if (auto* bitmap = dynamic_cast<TBitmap*>(dest)) {
        // GetComposedBitmap may build and cache the bitmap, hence the const_cast.
        TBitmap* composed = const_cast<TGifPicture*>(this)->GetComposedBitmap();
        if (composed != nullptr)
            bitmap->Assign(composed);
        else
            bitmap->SetSize(0, 0);
        return;
    }
    TGraphic::AssignTo(dest);
}

// ---- composed bitmap and drawing ----

TBitmap* TGifPicture::NewComposedBitmap()
{
    // Returns the cached bitmap as it is; a new one gets the picture's palette and screen size,
    // and its changes are reported as changes of the picture.
    if (FComposedBitmap)
        return FComposedBitmap.get();
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->OnChange = [this](TObject*) { Changed(this); };
    HPALETTE palette = GetPalette();
    if (palette)
        bitmap->SetPaletteEntries(palette->Entries);
    bitmap->SetSize(Width(), Height());
    FComposedBitmap = std::move(bitmap);
    return FComposedBitmap.get();
}

TBitmap* TGifPicture::GetComposedBitmap()
{
    if (Empty())
        return nullptr;
    if (FComposedBitmap)
        return FComposedBitmap.get();
    TGIFSubImage* first = FFrames->Frame(0);
    // A first frame that covers the whole screen is copied as rendered; otherwise it is drawn,
    // opaque and untiled, onto a blank screen-sized bitmap.
    if (first->Width() == Width() && first->Height() == Height()) {
        auto bitmap = std::make_unique<TBitmap>();
        bitmap->OnChange = [this](TObject*) { Changed(this); };
        if (TBitmap* rendered = first->GetBitmap())
            bitmap->Assign(rendered);
        FComposedBitmap = std::move(bitmap);
        return FComposedBitmap.get();
    }
    TBitmap* bitmap = NewComposedBitmap();
    first->Draw(bitmap->Canvas(), bitmap->Canvas().ClipRect(), false, false);
    return bitmap;
}

void TGifPicture::FreeComposedBitmap()
{
    // A draw painter may still be drawing into the bitmap, so it is told to stop before the bitmap
    // is freed.
    if (FDrawPainter != nullptr)
        FDrawPainter->Stop();
    FComposedBitmap.reset();
}

void TGifPicture::DrawComposedBitmap(TCanvas& canvas, const TRect& rect)
{
    // Callers only come here once FComposedBitmap exists.
    TBitmap& bitmap = *FComposedBitmap;
    if ((PaintOptions & gpTile) == 0) {
        canvas.StretchDraw(rect, &bitmap);
        return;
    }
    // Tiles are laid one screen size apart: a 250-wide rect with a 100-wide screen gets tiles at
    // 0, 100 and 200.
    int stepX = Width();
    int stepY = Height();
    // A zero logical screen size would never advance: one cell then.
    for (int64_t y = rect.Top; y < rect.Bottom; y += stepY) {
        for (int64_t x = rect.Left; x < rect.Right; x += stepX) {
            canvas.StretchDraw(Bounds(int(x), int(y), stepX, stepY), &bitmap);
            if (stepX <= 0)
                break;
        }
        if (stepY <= 0)
            break;
    }
}

void TGifPicture::StopDrawPainter()
{
    if (FDrawPainter != nullptr)
        FDrawPainter->Stop();
    // Waits while the draw painter exists and runs asynchronously; the main thread processes
    // synchronized calls meanwhile so the painter can finish, other threads just yield.
    for (;;) {
        bool running;
        {
            std::vector<TGIFPainter*>& list = FPainters.LockList();
            (void)list;
            running = FDrawPainter != nullptr && FDrawPainter->Async();
            FPainters.UnlockList();
        }
        if (!running)
            break;
        if (IsMainThread())
            CheckSynchronize(1);
        else
            Sleep(0);
    }
    FreeComposedBitmap();
}

void TGifPicture::Draw(TCanvas& canvas, const TRect& rect)
{
    // FDrawing blocks a nested Draw from inside a paint.
    if (FDrawing || Empty())
        return;
    FDrawing = true;
    struct Reset {
        bool& Flag;
        ~Reset() { Flag = false; }
    } reset { FDrawing };

    if (FFrames->ItemCount() > 1 && (PaintOptions & gpAnimate) != 0) {
        // With a composed bitmap already cached, animation just shows its current contents unless
        // painting directly.
        if (FComposedBitmap && (PaintOptions & gpPaintDirect) == 0) {
            DrawComposedBitmap(canvas, rect);
            return;
        }
        std::vector<TGIFPainter*>& list = FPainters.LockList();
        (void)list;
        struct Unlock {
            TThreadList<TGIFPainter>& Painters;
            ~Unlock() { Painters.UnlockList(); }
        } unlock { FPainters };
        // A painter already drawing to this canvas and rect is left running.
        if (FDrawPainter != nullptr && FDrawPainter->Canvas() == &canvas && FDrawPainter->PaintRect() == rect)
            return;
        StopDrawPainter();
        TCanvas* target = &canvas;
        TRect targetRect = rect;
        if ((PaintOptions & gpPaintDirect) == 0) {
            TBitmap* bitmap = NewComposedBitmap();
            target = &bitmap->Canvas();
            targetRect = bitmap->Canvas().ClipRect();
            // Transparent frames show what was under them on the target.
            target->CopyRect(targetRect, canvas, rect);
        }
        // CreatePainter stores the new painter in FDrawPainter, or null when it painted
        // synchronously or had nothing to paint.
        TGIFPainter* painter = CreatePainter(&FDrawPainter, *target, PaintOptions, targetRect);
        if (painter != nullptr) {
            painter->Start();
            if ((PaintOptions & gpPaintDirect) == 0) {
                // When painting into the bitmap, waits until the first frame is painted or the
                // painter ends, so the bitmap below has content.
                while (FDrawPainter != nullptr && !FDrawPainter->Terminated() && !FDrawPainter->Painted()) {
                    if (IsMainThread())
                        CheckSynchronize(1);
                    else
                        Sleep(0);
                }
            }
        }
        if ((PaintOptions & gpPaintDirect) == 0 && FComposedBitmap)
            DrawComposedBitmap(canvas, rect);
        return;
    }
    // Frames out of range fall back to the first: with 3 frames, ForcedFrame -1 or 5 both draw
    // frame 0.
    int index = ForcedFrame >= 0 && ForcedFrame < FFrames->ItemCount() ? ForcedFrame : 0;
    FFrames->Frame(index)->Draw(canvas, rect, (PaintOptions & gpTransparent) != 0, (PaintOptions & gpTile) != 0);
}

// ---- painters ----

TGIFPainter* TGifPicture::CreatePainter(
    TGIFPainter** painterRef, TCanvas& canvas, TGifPaintOptions options, const TRect& rect)
{
    // An empty picture or a rect with no area gets no painter, and the caller's reference is
    // cleared.
    if (Empty() || rect.Width() <= 0 || rect.Height() <= 0) {
        if (painterRef != nullptr)
            *painterRef = nullptr;
        return nullptr;
    }
    // A single frame has nothing to animate, so it is painted once, synchronously.
    if (FFrames->ItemCount() == 1)
        options &= TGifPaintOptions(~(gpAsync | gpAnimate));
    auto* painter = new TGIFPainter(painterRef, options, rect, canvas, this);
    FPainters.Add(painter);
    painter->OnPaintStart = OnPaintStart;
    painter->OnFramePaint = OnFramePaint;
    painter->OnFramePainted = OnFramePainted;
    painter->OnLoop = OnLoop;
    painter->OnPaintEnd = OnPaintEnd;
    // An asynchronous painter is returned unstarted; the caller must call Start.
    if (options & gpAsync) {
        painter->SetPriority(ThreadPriority);
        return painter;
    }
    // A synchronous painter runs to its end here and frees itself; its stored error comes out of RunSynchronously.
    painter->RunSynchronously();
    if (painterRef != nullptr)
        *painterRef = nullptr;
    return nullptr;
}

TGIFPainter* TGifPicture::StartAnimation(TCanvas& canvas, const TRect& rect, TGifPaintOptions options)
{
    // The caller keeps the returned pointer; null means the picture was painted synchronously or
    // there was nothing to paint.
    TGIFPainter* painter = CreatePainter(nullptr, canvas, options, rect);
    if (painter != nullptr)
        painter->Start();
    return painter;
}

void TGifPicture::StopAnimation()
{
    // Each pass stops every painter and counts the asynchronous ones still listed; the loop ends
    // only when none are left.
    for (;;) {
        int async = 0;
        {
            std::vector<TGIFPainter*>& list = FPainters.LockList();
            for (size_t i = list.size(); i-- > 0;) {
                list[i]->Stop();
                if (list[i]->Async())
                    ++async;
            }
            FPainters.UnlockList();
        }
        if (async == 0)
            break;
        if (IsMainThread())
            CheckSynchronize(1);
        else
            Sleep(0);
    }
    // The bitmap is dropped after all painters are gone, as none can draw into it any more.
    FComposedBitmap.reset();
}

// ---- registration ----

void RegisterGifFormat()
{
    // Lets pictures open files with the gif extension as TGifPicture.
    TPicture::RegisterFileFormat("gif", "GIF Image", GraphicClassOf<TGifPicture>());
}

void UnregisterGifFormat()
{
    TPicture::UnregisterGraphicClass(GraphicClassOf<TGifPicture>());
}
