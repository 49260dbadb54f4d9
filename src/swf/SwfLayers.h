#pragma once

// The renderer's layers: what one frame may spend on them, and how a finished layer joins the picture under it
// (blend modes, masks, a group's colour transform). All pixels are premultiplied 8-bit ARGB; rectangles are in
// view pixels, each image carrying its own origin.

#include "SwfFrameBudget.h"
#include "SwfRecords.h"

#include <QImage>
#include <QRect>
#include <cstdint>
#include <memory>
#include <vector>

namespace swf {

// Layers nested deeper than this draw their content plainly.
inline constexpr int kMaxLayerDepth = 32;
// Pixels of layers and filter scratch alive at one time: 128 MB of ARGB, or kLiveViews times the view (up to an 8K
// one) when that is more, so that a mask or a filter over the whole of a large view gets its layers.
inline constexpr int64_t kMaxLivePixels = int64_t(1) << 25;
inline constexpr int64_t kLiveViews = 4;
// Pixel operations that the layers and filters of one frame may spend (a blur pass over a pixel is one): so many
// for each pixel of the view, from a small view's minimum up to an 8K view's.
inline constexpr int64_t kFrameWorkPerPixel = 256;
inline constexpr int64_t kMinFrameWork = int64_t(1) << 22;
inline constexpr int64_t kMaxFrameWork = kFrameWorkPerPixel << 25;
// A filter's pixel operations are drawing work of the frame too, this many costing what a covered pixel does
// (measured with blurs of 255 pixels and 15 passes over a full HD view: 2.5-3.4 ns an operation, Release, on a busy
// machine).
inline constexpr double kFilterOperationsPerPixel = 2;
// A pass over a layer's pixel costs this many covered pixels of drawing: layers larger than the cache are composed
// at the speed of memory (measured over nested layers of 2160 x 2160 at an 8K view: 6-9 ns a pass over a pixel,
// Release, on a busy machine).
inline constexpr double kLayerPassPixels = 2;

enum BlendMode : uint8_t {
    kBlendNormal = 0, kBlendLayer = 2, kBlendMultiply = 3, kBlendScreen = 4, kBlendLighten = 5, kBlendDarken = 6,
    kBlendDifference = 7, kBlendAdd = 8, kBlendSubtract = 9, kBlendInvert = 10, kBlendAlpha = 11, kBlendErase = 12,
    kBlendOverlay = 13, kBlendHardLight = 14
};

// The mode a stored blend mode byte means: 1 and the reserved values draw as normal.
uint8_t BlendModeOf(uint8_t stored);

struct FreeBytes {
    void operator()(uchar* bytes) const;
};

// Memory for one layer image, kept by the frame's budget once the layer is done for a later layer to use.

struct LayerBuffer {
    std::unique_ptr<uchar[], FreeBytes> Bytes;
    int64_t Size = 0;
};

class LayerBudget {
public:
    // drawing, when given, is the frame's drawing budget: passes over layer pixels are drawing work too.
    explicit LayerBudget(int64_t viewPixels, FrameBudget* drawing = nullptr);
    // Takes pixels of memory for a layer; false when the frame has no more. Buffers kept for reuse count against
    // the same memory and are let go to make room.
    bool Reserve(int64_t pixels);
    void Release(int64_t pixels) { FLive -= pixels; }
    // Takes pixel operations; false (and nothing taken) when they would pass the frame's allowance.
    bool Spend(int64_t operations);
    // Takes a filter's pixel operations, which the frame's drawing budget pays for as well (see
    // kFilterOperationsPerPixel); false (and nothing taken) when either has no room.
    bool SpendFiltering(int64_t operations);
    // Takes passes over layer pixels (clearing a layer, composing it, adding one to another): pixel operations,
    // and drawing work as drawing kLayerPassPixels times as many pixels is; false (and nothing taken) when either has
    // no room.
    bool SpendPasses(int64_t pixels);
    const int64_t& Spent() const { return FWork; }
    // The smallest kept buffer of at least bytes, or a new one (no Bytes when that cannot be had); its contents are
    // what its last layer left. reserved is the pixels of memory reserved for it: a kept buffer larger than that is
    // taken only when the rest can be reserved too, and reserved grows by it.
    LayerBuffer TakeBuffer(int64_t bytes, int64_t& reserved);
    // Keeps the buffer of a layer that is done, for the rest of the frame: a new layer's memory is costly to clear
    // the first time, each of its pages being handed over by the system.
    void GiveBack(LayerBuffer buffer);

private:
    int64_t FLive = 0, FWork = 0, FWorkLimit, FLiveLimit;
    FrameBudget* FDrawing;
    std::vector<LayerBuffer> FKept;
    int64_t FKeptPixels = 0;
};

// A layer image of the given area, cleared, or a null image when the budget has no room for pixels * scratch or for
// the passes of clearing and composing it.
class Layer {
public:
    Layer(LayerBudget& budget, const QRect& area, int scratch = 1, QImage::Format format
                                                                  = QImage::Format_ARGB32_Premultiplied);
    ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    bool Valid() const { return !Image.isNull(); }
    QImage Image;
    QRect Area; // view pixels

private:
    LayerBudget& FBudget;
    int64_t FReserved = 0;
    LayerBuffer FBuffer;
};

// Blends the part of a layer (origin layerAt) onto the target (origin targetAt) with a blend mode. Where the layer
// is empty the target stays as it is, in every mode: alpha and erase change their layer only where they draw.
void BlendOnto(QImage& target, QPoint targetAt, const QImage& layer, QPoint layerAt, const QRect& part,
               uint8_t mode);

// Draws the part of a layer over the target where an 8-bit coverage image of the same area lets it.
void DrawMasked(QImage& target, QPoint targetAt, const QImage& layer, const QImage& coverage, QPoint layerAt,
                const QRect& part);

// The two images on which the fills of one shape add up: the first fill is drawn on the sum, each other alone on
// the part, which then joins the sum (AddAndClear). The renderer keeps them between draws, clear, while they are
// small: a frame of many small shapes makes no new images.
struct FillImages {
    QImage Sum, Part;
};

// FillImages of at least a size for one draw, with their memory reserved from the frame's budget and the passes of
// composing and clearing the sum spent (not Valid when either has no room); images larger than worth keeping are
// let go afterwards.
class FillLayers {
public:
    FillLayers(LayerBudget& budget, FillImages& kept, QSize size);
    ~FillLayers();
    FillLayers(const FillLayers&) = delete;
    FillLayers& operator=(const FillLayers&) = delete;

    bool Valid() const { return FValid; }
    QImage& Sum() { return FKept.Sum; }
    QImage& Part() { return FKept.Part; }
    // Draws the sum over area (view pixels) of the painter's device, whose origin is origin, and clears the sum. A
    // target (the device as a premultiplied image) takes it row by row: Qt's drawing of an image hands the rows of a
    // tall one to its threads, which costs more than the blending.
    void DrawSum(QPainter& painter, QImage* target, QPoint origin, const QRect& area);

private:
    LayerBudget& FBudget;
    FillImages& FKept;
    QSize FSize;
    bool FValid = false;
};

// Adds the part's pixels inside box to the sum's, each channel at most 255, and clears them in the part: fills
// drawn one by one on a clear part add up their coverages there.
void AddAndClear(QImage& sum, QImage& part, const QRect& box);

// A group's colour transform on its premultiplied layer; pixels nothing covered stay empty.
void TransformLayerColors(QImage& layer, const ColorTransform& cx);

} // namespace swf
