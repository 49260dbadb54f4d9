/*
 * Reduces the stored size of a picture's frames. OptimizeFrames runs passes chosen by option flags
 * in a fixed order: colour table optimisation, cleanup of unused transparency and hidden
 * disposals, merging each frame with the one shown before it, cropping transparent borders and
 * dropping frames that show nothing, then removing extensions and empty frames. Merging runs
 * before cropping because the pixels it makes transparent are what cropping trims away. The
 * painter list stays locked for the whole run, progress is reported once per frame in each pass,
 * and WriteData runs all passes before saving when OptimizeOnWrite is set.
 */
#include "GifCodec.h"

#include <algorithm>
#include <cstring>

namespace {

// A frame without a graphic control extension counts as having unspecified disposal.
TGifDisposal DisposalOf(const TGIFSubImage& frame)
{
    TGIFGraphicControlExtension* gce = frame.GraphicControlExtension();
    return gce != nullptr ? gce->Disposal() : dsUnspecified;
}

// A frame without a graphic control extension has a delay of 0.
uint16_t DelayOf(const TGIFSubImage& frame)
{
    TGIFGraphicControlExtension* gce = frame.GraphicControlExtension();
    return gce != nullptr ? gce->Delay() : 0;
}

// True only when some pixel byte of the frame equals index; a frame without pixel data uses no
// index.
bool UsesIndex(TGIFSubImage& frame, uint8_t index)
{
    const uint8_t* data = frame.Data();
    return data != nullptr && std::memchr(data, index, size_t(frame.DataSize())) != nullptr;
}

// The colour of an index of the frame's table; an index past the table reads entry 0, black without a table.
TGIFColor ColorAt(TGIFColorMap& map, uint8_t index)
{
    if (map.Count() == 0)
        return {};
    return map.Data()[index < map.Count() ? index : 0];
}

// Looks through every extension of the frame for a loop extension.
bool HasLoopExtension(TGIFSubImage& frame)
{
    for (int i = 0; i < frame.Extensions().ItemCount(); ++i)
        if (dynamic_cast<TGIFAppExtNSLoop*>(frame.Extensions().Extension(i)) != nullptr)
            return true;
    return false;
}

// Pixels of frame that show what the screen shows already become transparent.
void MergeFrame(TGifPicture& picture, TGIFSubImage& frame, TGIFSubImage& previous)
{
    if (frame.Empty() || previous.Empty())
        return;
    // Once the previous frame is cleared or restored, the screen no longer shows its pixels, so
    // this frame has nothing to match against.
    TGifDisposal disposal = DisposalOf(previous);
    if (disposal == dsBackground || disposal == dsPrevious)
        return;
    TRect overlap;
    if (!IntersectRect(overlap, frame.BoundsRect(), previous.BoundsRect()))
        return;
    const bool wasTransparent = frame.Transparent() && frame.GraphicControlExtension() != nullptr;
    TGIFColorMap& global = picture.Header().ColorMap;
    TGIFColorMap& local = frame.ColorMap();
    // A frame with no transparent index needs one found or added, and a table that already has 256
    // entries has no room for another, so the frame is left as it is.
    if (!wasTransparent && (local.Count() > 0 ? local.Count() : global.Count()) >= 256)
        return;
    TGIFColorMap& frameMap = frame.ActiveColorMap();
    TGIFColorMap& previousMap = previous.ActiveColorMap();
    // When both frames use the same table object, equal indices mean equal colours, so the colour
    // lookup is skipped.
    const bool sameMap = &frameMap == &previousMap;
    // -1 means there is no transparent index; pixels are bytes from 0 to 255, so -1 never matches
    // a pixel.
    const int previousKey = previous.Transparent() && previous.GraphicControlExtension() != nullptr
        ? previous.GraphicControlExtension()->TransparentColorIndex()
        : -1;
    int key = wasTransparent ? frame.GraphicControlExtension()->TransparentColorIndex() : -1;
    // Called only at the first pixel that matches, so a frame with no match gets no new table
    // entry; with a local table a black entry is added there and its index is used.
    auto findKey = [&]() -> int {
        if (local.Count() > 0)
            return local.Add(clBlack);
        // Another frame's transparent index on the global table serves only when no pixel of this frame holds it.
        for (int i = 0; i < picture.Frames().ItemCount(); ++i) {
            TGIFSubImage* other = picture.Frames().Frame(i);
            if (other == &frame || !other->Transparent() || other->GraphicControlExtension() == nullptr
                || other->ColorMap().Count() > 0)
                continue;
            uint8_t t = other->GraphicControlExtension()->TransparentColorIndex();
            if (!UsesIndex(frame, t))
                return t;
        }
        return global.Add(clBlack);
    };
    for (int y = overlap.Top; y < overlap.Bottom; ++y) {
        uint8_t* row = frame.Scanline(y - frame.Top());
        const uint8_t* under = previous.Scanline(y - previous.Top());
        for (int x = overlap.Left; x < overlap.Right; ++x) {
            uint8_t& p = row[x - frame.Left()];
            const uint8_t q = under[x - previous.Left()];
            // Pixels that are already transparent are skipped, and so are pixels over a
            // transparent pixel of the previous frame, because the screen there shows something
            // other than that pixel's colour.
            if (int(p) == key || int(q) == previousKey)
                continue;
            bool match = sameMap ? p == q : ColorAt(frameMap, p) == ColorAt(previousMap, q);
            if (!match)
                continue;
            if (key < 0)
                key = findKey();
            p = uint8_t(key);
        }
    }
    // A frame that was transparent before keeps its own index; only a frame that gains one gets
    // its extension created or updated to point at key.
    if (!wasTransparent && key >= 0) {
        TGIFGraphicControlExtension* gce = frame.GraphicControlExtension();
        if (gce == nullptr) {
            auto added = std::make_unique<TGIFGraphicControlExtension>(&frame);
            gce = added.get();
            frame.Extensions().Add(std::move(added));
        }
        gce->SetTransparent(true);
        gce->SetTransparentColorIndex(key);
    }
    // Clears the frame's palette because its pixels and possibly its table have changed.
    frame.SetPalette(nullptr);
}

} // namespace

// Smallest rectangle in frame coordinates around the pixels that differ from the transparent
// index. For example, a 4x3 frame whose only opaque pixels are (1,1) and (2,1) gives
// Rect(1,1,3,2).
TRect TGIFSubImage::OpaqueBounds() const
{
    if (Empty())
        return Rect(0, 0, 0, 0);
    if (!FTransparent || FGraphicControlExtension == nullptr)
        return Rect(0, 0, FWidth, FHeight);
    const uint8_t t = FGraphicControlExtension->TransparentColorIndex();
    // left and top start past the far edges and right and bottom start at -1, so a right still
    // below 0 after the scan means every pixel is transparent.
    int left = FWidth, right = -1, top = FHeight, bottom = -1;
    for (int y = 0; y < FHeight; ++y) {
        const uint8_t* row = FData.data() + int64_t(y) * FWidth;
        for (int x = 0; x < FWidth; ++x)
            if (row[x] != t) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    if (right < 0)
        return Rect(0, 0, 0, 0);
    return Rect(left, top, right + 1, bottom + 1);
}

void TGIFSubImage::CropFrame()
{
    if (Empty() || !FTransparent)
        return;
    TRect keep = OpaqueBounds();
    // A frame that is entirely transparent loses its pixels.
    if (keep.IsEmpty()) {
        Clear();
        return;
    }
    if (keep == Rect(0, 0, FWidth, FHeight))
        return;
    const size_t width = size_t(keep.Width());
    TPixelMemory pixels = TPixelMemory::Zeroed(width * size_t(keep.Height()));
    for (int y = keep.Top; y < keep.Bottom; ++y) {
        const uint8_t* row = FData.data() + int64_t(y) * FWidth;
        std::copy(row + keep.Left, row + keep.Right, pixels.data() + size_t(y - keep.Top) * width);
    }
    // The frame moves by the offset of the kept area: a frame at (10,20) keeping Rect(1,1,3,2)
    // becomes a 2x1 frame at (11,21).
    SetBoundsRect(FLeft + keep.Left, FTop + keep.Top, keep.Width(), keep.Height());
    FData = std::move(pixels);
    // The cached bitmap and mask were built from the old pixels, so they are dropped and the mask
    // is marked for rebuilding.
    FBitmap.reset();
    FMask.reset();
    FNeedMask = true;
}

void TGifPicture::OptimizeFrames(
    TGifOptimizeOptions options, uint8_t reductionMethod, uint8_t ditherMode, int reductionBits)
{
    (void)ditherMode;
    (void)reductionBits;
    if (Empty())
        return;
    StopAnimation();
    // The Unlock guard releases the painter list on every way out of this method, thrown errors
    // included.
    FPainters.LockList();
    struct Unlock {
        TThreadList<TGIFPainter>& Painters;
        ~Unlock() { Painters.UnlockList(); }
    } unlock { FPainters };

    const int passes = 5;
    // One step per frame for each of the five passes plus one, so the divisor is never 0; with 4
    // frames the total is 21, and 7 steps report 33 percent.
    const int64_t total = int64_t(passes) * FFrames->ItemCount() + 1;
    int64_t steps = 0;
    auto step = [&] {
        ++steps;
        Progress(this, psRunning, uint8_t(std::min<int64_t>(100, steps * 100 / total)), false, TRect {},
            "Optimizing...");
    };
    auto frame = [&](int i) -> TGIFSubImage& { return *FFrames->Frame(i); };
    Progress(this, psStarting, 0, false, TRect {}, "Optimizing...");
    try {
        if (options & optColorTables) {
            if (FHeader->ColorMap.Count() > 0)
                FHeader->ColorMap.Optimize();
            for (int i = 0; i < FFrames->ItemCount(); ++i) {
                if (frame(i).ColorMap().Count() > 0)
                    frame(i).ColorMap().Optimize();
                step();
            }
        }
        if (options & optCleanup) {
            for (int i = 0; i < FFrames->ItemCount(); ++i) {
                TGIFSubImage& f = frame(i);
                TGIFGraphicControlExtension* gce = f.GraphicControlExtension();
                if (f.Transparent() && gce != nullptr && !UsesIndex(f, gce->TransparentColorIndex()))
                    gce->SetTransparent(false);
            }
            for (int i = 0; i + 1 < FFrames->ItemCount(); ++i) {
                TGIFSubImage& f = frame(i);
                TGIFSubImage& next = frame(i + 1);
                TGIFGraphicControlExtension* gce = f.GraphicControlExtension();
                if (gce == nullptr || (gce->Disposal() != dsBackground && gce->Disposal() != dsPrevious))
                    continue;
                // The next frame hides this one's disposal, unless it then restores what was under it.
                TRect covered;
                // The next frame shows the clearing only if it does not fully cover this one, is
                // transparent somewhere, or restores afterwards; otherwise the disposal is
                // dropped.
                if (!next.Transparent() && DisposalOf(next) != dsPrevious
                    && IntersectRect(covered, f.BoundsRect(), next.BoundsRect()) && covered == f.BoundsRect())
                    gce->SetDisposal(dsUnspecified);
                step();
            }
        }
        if (options & optMergeFrames) {
            // Runs from back to front so that frame p still holds its own colours when frame i is
            // compared with it; merging p first would turn its matching pixels transparent, and
            // those are skipped as previousKey.
            for (int i = FFrames->ItemCount() - 1; i >= 1; --i) {
                int p = i - 1;
                // Frames that restore to the previous state leave the screen as it was before
                // them, so the comparison goes back past them, stopping at frame 0.
                while (p > 0 && DisposalOf(frame(p)) == dsPrevious)
                    --p;
                MergeFrame(*this, frame(i), frame(p));
                step();
            }
        }
        if (options & optCropBorders) {
            // Runs from back to front so that Delete(i) shifts only frames that have already been
            // handled.
            for (int i = FFrames->ItemCount() - 1; i >= 0; --i) {
                TGIFSubImage& f = frame(i);
                step();
                // Cropping a frame that disposes to the background would shrink the area it clears.
                if (f.Empty() || !f.Transparent() || DisposalOf(f) == dsBackground)
                    continue;
                if (!f.OpaqueBounds().IsEmpty()) {
                    f.CropFrame();
                    continue;
                }
                // A frame that shows nothing goes only when its time can go to the frame before, which keeps
                // showing the same picture meanwhile.
                const uint16_t delay = DelayOf(f);
                TGIFSubImage* before = i > 0 ? &frame(i - 1) : nullptr;
                TGIFGraphicControlExtension* beforeGce = before != nullptr ? before->GraphicControlExtension() : nullptr;
                bool canGo = !HasLoopExtension(f);
                if (canGo && delay > 0)
                    canGo = beforeGce != nullptr && beforeGce->Disposal() != dsBackground
                        && beforeGce->Disposal() != dsPrevious && int(beforeGce->Delay()) + delay <= 0xFFFF;
                if (!canGo)
                    continue;
                if (delay > 0)
                    beforeGce->SetDelay(uint16_t(beforeGce->Delay() + delay));
                FFrames->Delete(i);
            }
        }
        if (options & optCleanup) {
            // With one frame, loop settings and delays have no effect, so more extensions are
            // removed.
            const bool single = FFrames->ItemCount() == 1;
            for (int i = FFrames->ItemCount() - 1; i >= 0; --i) {
                TGIFSubImage& f = frame(i);
                TGIFExtensionList& list = f.Extensions();
                for (int e = list.ItemCount() - 1; e >= 0; --e) {
                    TGIFExtension* ext = list.Extension(e);
                    bool drop = false;
                    if (dynamic_cast<TGIFCommentExtension*>(ext) || dynamic_cast<TGIFTextExtension*>(ext)
                        || dynamic_cast<TGIFUnknownAppExtension*>(ext)) {
                        drop = true;
                    } else if (dynamic_cast<TGIFAppExtNSLoop*>(ext)) {
                        // A loop extension is kept only on the first frame of a picture with more
                        // than one frame.
                        drop = !(i == 0 && !single);
                    } else if (auto* gce = dynamic_cast<TGIFGraphicControlExtension*>(ext)) {
                        // A graphic control extension goes when it carries nothing that matters:
                        // no transparency, no user input, and either a single frame or a zero
                        // delay with a disposal below background.
                        drop = (gce->Delay() == 0 || single) && !gce->Transparent() && !gce->UserInput()
                            && (gce->Disposal() < dsBackground || single);
                    }
                    if (drop)
                        list.Delete(e);
                }
                // A frame left with no pixels and no extensions is removed.
                if (f.Empty() && list.ItemCount() == 0)
                    FFrames->Delete(i);
                step();
            }
        }
        if ((options & optReduceColors) && reductionMethod == rcGivenPalette)
            RaiseGifError("Invalid reduction method");
    } catch (...) {
        Progress(this, psEnding, 0, false, TRect {}, "Optimizing...");
        throw;
    }
    FreeComposedBitmap();
    SetPalette(nullptr);
    Changed(this);
    Progress(this, psEnding, 100, false, TRect {}, "Optimizing...");
}

void TGifPicture::WriteData(TStream& stream)
{
    if (OptimizeOnWrite)
        OptimizeFrames(optAll, rcCopy, dtNearest, 8);
    SaveToStream(stream);
}
