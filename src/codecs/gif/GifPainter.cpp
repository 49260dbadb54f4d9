/*
 * Draws a picture onto a canvas, either once or as an animation, running on its own thread or
 * inline through RunSynchronously. The constructor picks the background colour and creates
 * off-screen buffers only when some frame disposes to the background or to the previous image.
 * Loop walks through the frames, waits each frame's delay, reads loop and disposal settings from
 * the extensions, and paints through DoPaintFrame when the buffers exist or DoPaint when they do
 * not. Canvas work goes through DoSynchronize so that an asynchronous painter does it on the main
 * thread, and DoTerminate removes the painter from the picture's list and clears the caller's
 * reference.
 */
#include "GifCodec.h"

#include "SysUtils.h"

#include <algorithm>

TGIFPainter::TGIFPainter(
    TGIFPainter** painterRef, TGifPaintOptions options, const TRect& rect, TCanvas& canvas, TGifPicture* image)
    : TThread(true)
    , FImage(image)
    , FCanvas(&canvas)
    , FRect(rect)
    , FOptions(options)
    , FAnimationSpeed(image->AnimationSpeed)
{
    // The thread deletes itself when it finishes; RunSynchronously deletes the painter itself
    // instead.
    FreeOnTerminate = true;
    // The event is created only for an asynchronous animation of at least two frames with a speed
    // of 0 or more. Stop signals it to cut a wait short; without it, waits fall back to Sleep.
    if ((options & gpAsync) && (options & gpAnimate) && image->Frames().ItemCount() >= 2 && FAnimationSpeed >= 0)
        FEvent = std::make_unique<TAutoResetEvent>();

    // The picture's own background colour comes first, then the window colour when there is no
    // global table, then the colour named in the header.
    if (image->BackgroundColor != clNone)
        FBackgroundColor = ColorToRGB(image->BackgroundColor);
    else if (image->Header().ColorMap.Count() == 0)
        FBackgroundColor = ColorToRGB(clWindow);
    else
        FBackgroundColor = image->GetHeaderBackgroundColor();

    bool usesBackground = (options & gpClearAtFirstFrame) != 0;
    bool usesPrevious = false;
    for (int i = 0; i < image->Frames().ItemCount(); ++i) {
        TGIFGraphicControlExtension* gce = image->Frames().Frame(i)->GraphicControlExtension();
        if (gce == nullptr)
            continue;
        usesBackground = usesBackground || gce->Disposal() == dsBackground;
        usesPrevious = usesPrevious || gce->Disposal() == dsPrevious;
    }
    int w = std::max(rect.Width(), 0);
    int h = std::max(rect.Height(), 0);
    // Each buffer matches the target rectangle and is given the background brush; with copyTarget
    // it starts as a copy of what the canvas already shows there.
    auto makeBuffer = [&](bool copyTarget) {
        auto bitmap = std::make_unique<TBitmap>(w, h, pf24bit);
        bitmap->Canvas().CopyMode = SRCCOPY;
        bitmap->Canvas().Brush.Color = FBackgroundColor;
        bitmap->Canvas().Brush.Style = bsSolid;
        if (copyTarget)
            bitmap->Canvas().CopyRect(Rect(0, 0, w, h), canvas, rect);
        return bitmap;
    };
    // The saved copy of the target is what RestoreBackground copies back in transparent mode.
    if (usesBackground && (options & gpTransparent))
        FSavedBackground = makeBuffer(true);
    if (usesBackground || usesPrevious) {
        FBackgroundBitmap = makeBuffer(true);
        FPreviousBitmap = makeBuffer(false);
    }
    // The caller's pointer is set to this painter and cleared again in DoTerminate, provided it
    // still points here.
    if (painterRef != nullptr) {
        FPainterRef = painterRef;
        *painterRef = this;
    }
}

TGIFPainter::~TGIFPainter() = default;

void TGIFPainter::Start()
{
    if (Async())
        TThread::Start();
}

void TGIFPainter::Stop()
{
    // Terminate only sets the flag; the event wakes a waiting loop so that it sees the flag.
    Terminate();
    if (Async()) {
        if (FEvent)
            FEvent->SetEvent();
        SetPriority(tpNormal);
        // A painter that never ran must still run to its end to leave the picture's list.
        TThread::Start();
    }
}

// Runs the whole animation on the calling thread. The stored error is copied out before delete
// this, because the member no longer exists afterwards.
void TGIFPainter::RunSynchronously()
{
    FSynchronousRun = true;
    Execute();
    DoTerminate();
    std::exception_ptr error = FStoredError;
    delete this;
    if (error)
        std::rethrow_exception(error);
}

void TGIFPainter::DoTerminate()
{
    // Works under the list lock, and FImage set to null makes queued DoSynchronize calls do
    // nothing afterwards.
    if (FImage != nullptr) {
        TThreadList<TGIFPainter>& painters = FImage->Painters();
        painters.LockList();
        if (FPainterRef != nullptr && *FPainterRef == this)
            *FPainterRef = nullptr;
        painters.Remove(this);
        FImage = nullptr;
        painters.UnlockList();
    }
    CleanUp();
}

void TGIFPainter::CleanUp()
{
    FBackgroundBitmap.reset();
    FPreviousBitmap.reset();
    FSavedBackground.reset();
}

void TGIFPainter::DoSynchronize(const std::function<void()>& method)
{
    if (Terminated())
        return;
    // Synchronize runs the call on the main thread; a synchronous painter already runs there and
    // calls it directly.
    if (Async())
        Synchronize([&] {
            // The picture may have been stopped while this call waited in the queue.
            if (!Terminated() && FImage != nullptr)
                method();
        });
    else
        method();
}

void TGIFPainter::DoEvent(const TNotifyEvent& event)
{
    if (event)
        DoSynchronize([&] { event(this); });
}

void TGIFPainter::Execute()
{
    try {
        Loop();
    } catch (...) {
        // The error is kept in FStoredError, which RunSynchronously rethrows.
        Terminate();
        // An asynchronous painter drops it: raising on its own thread would end the program.
        FStoredError = std::current_exception();
    }
}

void TGIFPainter::Loop()
{
    TGifPicture* image = FImage;
    if (image == nullptr)
        return;
    bool async = Async();
    FActiveFrame = 0;
    DoEvent(OnPaintStart);
    FPainted = false;
    int loopCount = 1;
    int loopStart = 0;
    bool loopSeen = false;
    // A synchronous painter starts with wait 1, so the first frame also goes through the timing
    // branch that renders it before the clock is read; an asynchronous one shows it at once.
    int wait = async ? 0 : 1;
    FPreviousDisposal = dsKeep;
    uint32_t mark = timeGetTime();
    int64_t correction = 0;

    for (;;) {
        bool paintedThisPass = false;
        while (FActiveFrame < image->Frames().ItemCount() && !Terminated()) {
            TGIFSubImage* frame = image->Frames().Frame(FActiveFrame);
            if (frame->Empty())
                break;
            if (wait > 0) {
                // Rendering before the clock is read keeps a slow first rendering out of the delay.
                DoSynchronize([&] { frame->GetBitmap(); });
                uint32_t now = timeGetTime();
                int64_t w;
                if (FAnimationSpeed > 0) {
                    // Casting to int32 keeps the difference right when the millisecond counter
                    // wraps. The time spent beyond the last wait is subtracted at half weight, and
                    // the result is scaled by 100 over the speed, so a speed of 200 halves every
                    // wait. The clamp keeps MulDiv inside the int range.
                    int64_t elapsed = int64_t(int32_t(now - mark)) - correction;
                    w = MulDiv(int(std::clamp<int64_t>(
                                   int64_t(wait) * GifDelayUnitMs - elapsed / 2, INT32_MIN / 128, INT32_MAX / 128)),
                        100, FAnimationSpeed);
                    // The wait just asked for becomes the correction, so that the next elapsed
                    // time counts only what went beyond it.
                    correction = w;
                } else {
                    // With no positive speed, an asynchronous painter waits with no timeout until
                    // its event is signalled, and a synchronous one waits the longest allowed
                    // delay.
                    w = async ? -1 : int64_t(GifMaxDelay) * GifDelayUnitMs;
                }
                mark = now;
                if (async) {
                    if (w > 0 || FAnimationSpeed == 0) {
                        TWaitResult result = wrTimeout;
                        uint32_t timeout = w < 0 ? INFINITE : uint32_t(w);
                        if (FEvent)
                            result = FEvent->WaitFor(timeout);
                        else if (timeout != INFINITE)
                            Sleep(timeout);
                        // Being woken up starts the timing afresh, with no correction carried
                        // over.
                        if (result == wrSignaled) {
                            correction = 0;
                            mark = timeGetTime();
                        }
                    } else {
                        Sleep(0);
                    }
                } else {
                    // Sleeps in slices of at most 100 ms, stopping when the painter is terminated
                    // and handling queued synchronize calls on the main thread between slices.
                    w = std::max<int64_t>(w, 1);
                    while (w > 0 && !Terminated()) {
                        uint32_t before = timeGetTime();
                        Sleep(uint32_t(std::min<int64_t>(w, 100)));
                        w -= int64_t(timeGetTime() - before);
                        if (!Terminated() && IsMainThread())
                            CheckSynchronize();
                    }
                }
            } else {
                Sleep(0);
            }
            if (Terminated())
                break;
            DoEvent(OnFramePaint);
            if (Terminated())
                break;

            // Without a graphic control extension the frame keeps what it draws; with several, the
            // last one wins.
            FDisposal = dsKeep;
            for (int i = 0; i < frame->Extensions().ItemCount(); ++i) {
                TGIFExtension* extension = frame->Extensions().Extension(i);
                // Only the first loop extension counts. A count of 0 or the loop-forever option
                // gives -1 for an asynchronous painter, which the decrement below never brings to
                // 0.
                if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(extension); loop != nullptr && !loopSeen) {
                    loopSeen = true;
                    loopCount = loop->Loops;
                    if ((loopCount == 0 || (FOptions & gpLoopForever)) && async)
                        loopCount = -1;
                    loopStart = FActiveFrame;
                } else if (auto* gce = dynamic_cast<TGIFGraphicControlExtension*>(extension)) {
                    FDisposal = gce->Disposal();
                }
            }
            // An event handler may move FActiveFrame; the frame advances by one only if it was
            // left where it was.
            int painted = FActiveFrame;
            if (FBackgroundBitmap)
                DoSynchronize([this] { DoPaintFrame(); });
            else
                DoSynchronize([this] { DoPaint(); });
            paintedThisPass = true;
            FPreviousDisposal = FDisposal;
            if (Terminated())
                break;

            // Without a delay the default is used; a delay is raised to at least the minimum and,
            // when synchronous, capped at the maximum.
            wait = GifDefaultDelay;
            TGIFGraphicControlExtension* gce = frame->GraphicControlExtension();
            if (gce != nullptr && gce->Delay() > 0) {
                wait = std::max<int>(gce->Delay(), GifMinDelay);
                if (!async)
                    wait = std::min(wait, GifMaxDelay);
            }
            DoEvent(OnFramePainted);
            if (Terminated())
                break;
            if (FActiveFrame == painted)
                ++FActiveFrame;
            if ((FOptions & gpAnimate) == 0)
                break;
        }
        // Counts down the passes that are left; -1 stays, so the animation goes on until it is
        // stopped.
        if (loopCount > 0)
            --loopCount;
        // A pass that paints nothing (its first frame is empty) would spin for ever.
        bool again = (FOptions & gpAnimate) && (FOptions & gpLoop) && (loopCount != 0 || (FOptions & gpLoopForever))
            && !Terminated() && paintedThisPass;
        if (!again)
            break;
        FActiveFrame = loopStart;
        if (FPainted)
            DoEvent(OnLoop);
    }
    FActiveFrame = -1;
    DoEvent(OnPaintEnd);
}

void TGIFPainter::DoPaint()
{
    TGIFSubImage* frame = FImage->Frames().Frame(FActiveFrame);
    frame->Draw(*FCanvas, FRect, (FOptions & gpTransparent) != 0, (FOptions & gpTile) != 0);
    FPainted = true;
}

void TGIFPainter::RestoreBackground(TCanvas& target, const TRect& rect)
{
    // Works in the buffer's own coordinates: rect is the buffer's whole area.
    TGIFSubImage* frame = FImage->Frames().Frame(FActiveFrame);
    int screenW = FImage->Width();
    int screenH = FImage->Height();
    // Steps through tiles the size of the logical screen, starting at the frame's offset. A screen
    // dimension of 0 or less stops after the first tile, because the step would not move forward.
    auto forEachTile = [&](const std::function<void(const TRect&)>& action) {
        for (int64_t x = int64_t(rect.Left) + frame->Left(); x < rect.Right; x += screenW) {
            for (int64_t y = int64_t(rect.Top) + frame->Top(); y < rect.Bottom; y += screenH) {
                action(Bounds(int(x), int(y), frame->Width(), frame->Height()));
                if (screenH <= 0)
                    break;
            }
            if (screenW <= 0)
                break;
        }
    };
    bool tile = (FOptions & gpTile) != 0;
    if ((FOptions & gpTransparent) == 0) {
        // A tiled, non-transparent frame that differs from the screen in both width and height is
        // cleared tile by tile with the background colour; otherwise only the frame's scaled
        // rectangle is filled.
        if (tile && frame->Width() != screenW && frame->Height() != screenH) {
            TColor color = FImage->BackgroundColor != clNone ? ColorToRGB(FImage->BackgroundColor) : FBackgroundColor;
            target.Brush.Color = color;
            forEachTile([&](const TRect& r) { target.FillRect(r); });
        } else {
            target.FillRect(frame->ScaleRect(rect));
        }
        return;
    }
    // In transparent mode the area is copied back from the saved target; without a saved copy
    // nothing is restored.
    if (!FSavedBackground)
        return;
    TCanvas& saved = FSavedBackground->Canvas();
    if (tile)
        forEachTile([&](const TRect& r) { target.CopyRect(r, saved, r); });
    else {
        TRect r = frame->ScaleRect(rect);
        target.CopyRect(r, saved, r);
    }
}

// The disposal chooses where the frame is drawn. Keep, unspecified and background draw into the
// background buffer, which builds up the screen and is then copied to the canvas. Previous after
// keep draws straight onto the canvas and leaves the buffer untouched, so the next frame shows the
// state from before. Previous after background or previous draws on a copy of the buffer.
void TGIFPainter::DoPaintFrame()
{
    TGIFSubImage* frame = FImage->Frames().Frame(FActiveFrame);
    bool clearFirst = (FOptions & gpClearAtFirstFrame) && FActiveFrame == 0;
    TRect bufferRect = Rect(0, 0, FRect.Width(), FRect.Height());
    TCanvas* surface = nullptr;
    TRect surfaceRect = bufferRect;
    bool buffered = true;
    switch (FDisposal) {
    case dsUnspecified:
    case dsKeep:
    case dsBackground:
        surface = &FBackgroundBitmap->Canvas();
        break;
    case dsPrevious:
        if (FPreviousDisposal == dsUnspecified || FPreviousDisposal == dsKeep) {
            surface = FCanvas;
            surfaceRect = FRect;
            buffered = false;
        } else if (FPreviousDisposal == dsBackground || FPreviousDisposal == dsPrevious) {
            FPreviousBitmap->Canvas().CopyRect(bufferRect, FBackgroundBitmap->Canvas(), bufferRect);
            surface = &FPreviousBitmap->Canvas();
        }
        break;
    default:
        break; // disposals 4 to 7 draw nowhere
    }
    TCanvas& background = FBackgroundBitmap->Canvas();
    // With the clear option, the buffer is cleared before the first frame of each pass is drawn.
    if (clearFirst) {
        background.Brush.Color = FBackgroundColor;
        RestoreBackground(background, bufferRect);
    }
    if (surface != nullptr) {
        FCanvas->Lock();
        frame->Draw(*surface, surfaceRect, (FOptions & gpTransparent) != 0, (FOptions & gpTile) != 0);
        if (buffered) {
            FCanvas->CopyMode = SRCCOPY;
            FCanvas->CopyRect(FRect, *surface, bufferRect);
        }
        FCanvas->Unlock();
    }
    // Clearing happens after the frame has been shown, so the next frame's copy to the canvas
    // shows this area cleared.
    if (FDisposal == dsBackground) {
        background.Brush.Color = FBackgroundColor;
        RestoreBackground(background, bufferRect);
    }
    FPainted = true;
}
