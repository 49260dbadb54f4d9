#pragma once

// Draws what a player's display list holds with QPainter: shapes, morphs, bitmaps, text, masks, colour
// transforms, blend modes and filters. Reads the player; never changes it.

#include "SwfEditText.h"
#include "SwfFrameBudget.h"
#include "SwfLayers.h"
#include "SwfPlayer.h"
#include "SwfVideo.h"

#include <QBrush>
#include <QImage>
#include <QPainterPath>
#include <QTransform>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>

class QPainter;

namespace swf {

struct RenderOptions {
    bool Antialias = true;
    bool SmoothBitmaps = true;
    // Drawing stops once this has passed (see SwfFrameBudget.h).
    FrameBudget::Clock::time_point Deadline = FrameBudget::Clock::time_point::max();
    // A frame drawn over several passes into the same target: how far it has got (see FrameProgress).
    FrameProgress* Progress = nullptr;
    // What the frame's CPU ceiling is measured by, in seconds (see SwfFrameBudget.h); unset, the process's clock.
    std::function<double()> CpuSeconds {};
};

// Enough draws of a still frame to reach picture 2048 of a 2048 x 2048 stream from its key frame.
inline constexpr int kMaxDrawsWithWorkLeft = 64;

// The Flash scale modes: 0 show all (fit, centred), 1 no border (cover), 2 exact fit, 3 no scale (centred).
// Maps stage twips to a view of width x height pixels; zoomArea shrinks (<1) or grows (>1) the visible area
// about the view's centre.
QTransform StageToView(const Rect& stage, int scaleMode, double width, double height, double zoomArea = 1);

class Renderer {
public:
    Renderer();
    ~Renderer();

    // Draws the player's frame. Filters, masks and blend modes need the painter's device to be a premultiplied
    // ARGB QImage: their layers cover only what they change of it. view maps stage twips to its pixels.
    // False when the deadline passed before the frame was drawn whole. With a progress, the frame goes on from where
    // the last pass of it stopped, on the target as that pass left it: the steps it took are not drawn again, the
    // frame's work budget and CPU ceiling are those of all its passes, and each pass takes at least one step. No
    // other frame may be drawn through this renderer or the movie's caches in between (see FrameProgress).
    bool Render(QPainter& painter, const Player& player, const QTransform& view, const RenderOptions& options);
    // Fills with the movie's background and draws the frame.
    bool RenderFrame(QImage& target, const Player& player, const QTransform& view, const RenderOptions& options,
                     QRgb background);
    // Whether the frame drawn last left work for later: a video picture its decoder stopped short of, at the most
    // it decodes a call. Drawn again, the frame shows more of what it should, though nothing it shows has changed; a
    // caller does so kMaxDrawsWithWorkLeft times in a row at most (placements of one stream that keep sending its
    // decoder back could go on leaving work).
    bool WorkLeft() const { return FWorkLeft; }

private:
    struct Context;
    void DrawList(Context& ctx, const DisplayList& list, const Matrix& m, const ColorTransform& cx, int level);
    void DrawSequence(Context& ctx, const std::vector<const DisplayObject*>& objects, size_t begin, size_t end,
                      const Matrix& m, const ColorTransform& cx, int level);
    void DrawObject(Context& ctx, const DisplayObject& obj, const Matrix& m, const ColorTransform& cx, int level);
    bool DrawMaskedRun(Context& ctx, const DisplayObject& mask, const std::vector<const DisplayObject*>& objects,
                       size_t begin, size_t end, const Matrix& m, const ColorTransform& cx, int level,
                       const QRect& area);
    QRectF Bounds(const DisplayObject& obj, const QTransform& device, double filterScale, int level);
    static Context Within(const Context& ctx, QImage& image, const QRect& area, QPainter& painter);
    void DrawCharacter(Context& ctx, const DisplayObject& obj, const Matrix& m, const ColorTransform& cx,
                       int level);
    void DrawShape(Context& ctx, const Shape& shape, const Matrix& m, const ColorTransform& cx, bool cached);
    // The fills of one layer of a shape, smooth saying for each of its fill paths whether it is antialiased; cached
    // keeps the paths built (a morph's change every frame).
    void DrawFills(Context& ctx, const Shape& shape, const ShapeLayer& layer, const QTransform& device,
                   const ColorTransform& cx, bool cached, const char* smooth);
    // What a path drawn by device within clip (target pixels) costs the rasteriser by the rows it spans.
    RowSteps PathRowSteps(const Path& path, const QTransform& device, const QRect& clip, bool cached);
    void DrawText(Context& ctx, const TextCharacter& text, const Matrix& m, const ColorTransform& cx);
    void DrawEditText(Context& ctx, const EditTextCharacter& text, const Matrix& m, const ColorTransform& cx);
    // One glyph of a text or a field, t mapping its font units to the target; charged to the frame's budget.
    void DrawGlyph(Context& ctx, const Path& glyph, const QTransform& t, const QBrush& brush);
    void DrawBitmapCharacter(Context& ctx, const BitmapCharacter& bmp, const Matrix& m, const ColorTransform& cx);
    void DrawVideo(Context& ctx, const DisplayObject& obj, const Matrix& m, const ColorTransform& cx);
    void DrawStroke(Context& ctx, const QPainterPath& path, const LineStyle& line, const Matrix& m,
                    const QTransform& device, const ColorTransform& cx);
    // Fills a region given in its own space (regionToDevice); the fill style lives in shape space, which
    // shapeToRegion maps into the region's.
    void PaintRegion(Context& ctx, const QPainterPath& region, const QTransform& regionToDevice,
                     const QTransform& shapeToRegion, const FillStyle& fill, const ColorTransform& cx);
    // The fill's brush in shape space.
    QBrush FillBrush(Context& ctx, const FillStyle& fill, const ColorTransform& cx);
    // The fill's brush for painting in a space shapeToRegion maps shape space into; sets the bitmap smoothing.
    QBrush ShapeBrush(Context& ctx, const FillStyle& fill, const ColorTransform& cx, const QTransform& shapeToRegion);
    // Clipped bitmap fills extend their edge pixels, which a texture brush does not.
    static bool Clipped(const Context& ctx, const FillStyle& fill);
    // Fills whose brush comes from pixels worked out over the region they fill: gradients drawn from their table
    // (all but smooth ramps) and clipped bitmaps.
    static bool Sampled(const Context& ctx, const FillStyle& fill, const ColorTransform& cx);
    // Such a fill's brush over bounds, a rectangle of device pixels: in device space (pixels sampled over it) or,
    // for a clipped bitmap when that is smaller, in shape space (the bitmap grown by its edge pixels).
    struct SampledBrush {
        QBrush Brush;
        bool InDevice;
    };
    SampledBrush SampledFillBrush(Context& ctx, const FillStyle& fill, const ColorTransform& cx,
                                  const QTransform& shapeToDevice, const QRectF& bounds);
    // A clipped bitmap fill's brush over area, device pixels the drawing may change.
    SampledBrush ClippedFillBrush(Context& ctx, const FillStyle& fill, const ColorTransform& cx,
                                  const QTransform& shapeToDevice, const QRect& area);
    // A repeating bitmap is drawn through a texture over bounds (device pixels): each pixel of it costs, which the
    // shape's box does not pay for when its fills overlap. False when that does not fit the frame's budget: the region
    // is left out.
    bool ChargeRepeated(const Context& ctx, const FillStyle& fill, const QRectF& bounds);
    // Charges the rows of a region Qt blends (BlendedRowsWork) as it is drawn: false when they do not fit.
    bool ChargeBlended(const Context& ctx, bool blended, const QRectF& bounds);
    double FBlendedPlanned = 0; // the blended rows the draw under way planned for and has not drawn
    const BitmapCharacter* FillBitmap(Context& ctx, const FillStyle& fill);
    // The fill's bitmap with the colour transform applied, or a null image when there is none or the transform
    // does not fit the frame's budget: it works on every pixel of the bitmap, for each region filled.
    QImage FillImage(Context& ctx, const FillStyle& fill, const ColorTransform& cx);
    // Stroke paths are kept with their NoClose flag applied.
    const QPainterPath& CachedPath(const Path& path, bool nonZero, bool noClose = false);
    const Rect& CachedBounds(const Path& path);
    QImage BitmapImage(const BitmapCharacter& bmp, const ColorTransform& cx);

    std::unordered_map<const Path*, QPainterPath> FPaths;
    std::unordered_map<const Path*, Rect> FBounds;
    std::unordered_map<const Path*, PathSegments> FSegments;
    // Bitmaps grown by their edge pixels for clipped fills, kept up to a pixel budget of their own.
    std::unordered_map<const BitmapCharacter*, QImage> FPadded;
    qint64 FPaddedPixels = 0;
    struct MorphCache {
        uint16_t Ratio;
        std::unique_ptr<Shape> Geometry;
        std::unordered_map<const Path*, PathSegments> Segments; // of Geometry's paths, as weighed
    };
    std::unordered_map<const MorphCharacter*, MorphCache> FMorphs;
    // The segments kept for the paths of the morph being drawn, if one is.
    std::unordered_map<const Path*, PathSegments>* FMorphSegments = nullptr;
    FillImages FFillImages;
    // Memory for the pixels of gradients worked out over a region, kept for the frame: a large view's image is
    // costlier to have from the system, page by page, than to work out.
    std::unique_ptr<uchar[]> FSampled;
    size_t FSampledSize = 0;
    FieldLayouts FFields;
    FrameBudget FBudget;
    double FListed = 0; // edges of the draw being weighed whose segments were listed anew
    bool FWorkLeft = false;
};

} // namespace swf
