#include "SwfRenderer.h"

#include "Metafile.h"
#include "SwfBitmapFill.h"
#include "SwfEditText.h"
#include "SwfFilters.h"
#include "SwfGradientFill.h"
#include "SwfLayers.h"
#include "SwfQtTypes.h"
#include "SwfShape.h"
#include "SwfStroke.h"
#include "SwfText.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <optional>

namespace swf {

// A copy of a premultiplied image with a colour transform applied.
QImage TransformColors(const QImage& image, const ColorTransform& cx);

namespace {

// Nothing past this many pixels from the view's origin reaches the rasteriser.
constexpr double kMaxDeviceCoordinate = 4194304.0; // 2^22
// A shape's weighing reads the frame's CPU clock between its paths once it has weighed this many edges since the
// last reading: each reading costs about as much as weighing a few edges.
constexpr double kEdgesBetweenReadings = 1024;

// How much a transform stretches a length at most (within a factor of about 1.4).
double Stretch(const QTransform& t)
{
    return std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
}

bool Finite(const QTransform& t)
{
    for (double v : { t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy() })
        if (!std::isfinite(v))
            return false;
    return true;
}

// The bounds of a rectangle of character space in device pixels are inside the limit.
bool Drawable(const QTransform& device, const Rect& r)
{
    if (!Finite(device))
        return false;
    QRectF b = device.mapRect(QRectF(r.XMin, r.YMin, double(r.XMax) - r.XMin, double(r.YMax) - r.YMin));
    return std::isfinite(b.left()) && std::isfinite(b.right()) && std::isfinite(b.top()) && std::isfinite(b.bottom())
        && std::fabs(b.left()) < kMaxDeviceCoordinate && std::fabs(b.right()) < kMaxDeviceCoordinate
        && std::fabs(b.top()) < kMaxDeviceCoordinate && std::fabs(b.bottom()) < kMaxDeviceCoordinate;
}

// The pixels within clip (target pixels) that a rectangle of character space covers, by its box.
double CoveredPixels(const QTransform& device, const QRectF& r, const QRect& clip)
{
    QRectF box = device.mapRect(r) & QRectF(clip);
    return box.isValid() ? box.width() * box.height() : 0;
}

QRectF ToQRectF(const Rect& r)
{
    return QRectF(r.XMin, r.YMin, double(r.XMax) - r.XMin, double(r.YMax) - r.YMin);
}

QPainterPath ToPainterPath(const Path& path, bool nonZero, bool noClose)
{
    QPainterPath qp;
    qp.setFillRule(nonZero ? Qt::WindingFill : Qt::OddEvenFill);
    for (const PathCommand& c : path) {
        switch (c.Kind) {
        case PathCommand::Move: qp.moveTo(c.X, c.Y); break;
        case PathCommand::Line: qp.lineTo(c.X, c.Y); break;
        case PathCommand::Quad: qp.quadTo(c.Cx, c.Cy, c.X, c.Y); break;
        }
    }
    if (noClose)
        OpenClosedSubpaths(qp);
    return qp;
}

// Whether a fill covers what lies under it wherever it paints.
bool Opaque(const FillStyle& f, const ColorTransform& cx)
{
    switch (f.Kind) {
    case FillKind::Solid:
        return cx.Apply(f.Color).A == 255;
    case FillKind::Linear:
    case FillKind::Radial:
    case FillKind::Focal:
        return std::all_of(f.Grad.Records.begin(), f.Grad.Records.end(),
                           [&](const GradientRecord& r) { return cx.Apply(r.Color).A == 255; });
    case FillKind::Bitmap:
        break;
    }
    return false;
}

// Whether a line paints in a translucent colour, whose antialiased outline Qt blends far more dearly than an opaque
// one's. (A bitmap or gradient line pays for its fill's pixels apart.)
bool TranslucentLine(const LineStyle& line, const ColorTransform& cx)
{
    if (!line.HasFill)
        return cx.Apply(line.Color).A < 255;
    return line.Fill.Kind == FillKind::Solid && cx.Apply(line.Fill.Color).A < 255;
}

// Whether Qt blends a fill's pixels with what lies under them (rather than filling them with one colour), which it
// does on worker threads, row by row, once the fill is more than a few pixels.
bool Blended(bool maskMode, const FillStyle& f, const ColorTransform& cx)
{
    return !maskMode && !(f.Kind == FillKind::Solid && Opaque(f, cx));
}

bool LineBlended(bool maskMode, const LineStyle& line, const ColorTransform& cx)
{
    FillStyle solid;
    solid.Color = line.Color;
    return Blended(maskMode, line.HasFill ? line.Fill : solid, cx);
}

} // namespace

QTransform StageToView(const Rect& stage, int scaleMode, double width, double height, double zoomArea)
{
    double sw = (double(stage.XMax) - stage.XMin) / 20.0, sh = (double(stage.YMax) - stage.YMin) / 20.0;
    double sx = 1, sy = 1;
    if (sw > 0 && sh > 0) {
        switch (scaleMode) {
        case 1: sx = sy = std::max(width / sw, height / sh); break;
        case 2: sx = width / sw, sy = height / sh; break;
        case 3: break;
        default: sx = sy = std::min(width / sw, height / sh); break;
        }
    }
    // The stage is centred; its Xmin and Ymin sit at the stage's top-left corner.
    double ox = (width - sw * sx) / 2, oy = (height - sh * sy) / 2;
    QTransform t;
    t.translate(ox, oy);
    t.scale(sx / 20, sy / 20);
    t.translate(-stage.XMin, -stage.YMin);
    if (zoomArea != 1 && zoomArea > 0 && std::isfinite(zoomArea)) {
        double k = 1 / std::sqrt(zoomArea);
        QTransform z;
        z.translate(width / 2, height / 2);
        z.scale(k, k);
        z.translate(-width / 2, -height / 2);
        t = t * z;
    }
    return t;
}

struct Renderer::Context {
    QPainter* Painter;
    QImage* Target = nullptr; // the painter's device, when layers can join it
    QPoint Origin; // the target's top-left in view pixels
    QRect Clip; // view pixels that drawing may still change
    QTransform View; // stage twips to the target's pixels
    RenderOptions Options;
    const Player* Source;
    LayerBudget* Budget = nullptr;
    bool MaskMode = false; // drawing a mask: coverage only
    bool UnderLayerBlend = false; // an ancestor is drawn with blend mode layer: alpha and erase act on its layer
    int LayerDepth = 0;
};

Renderer::Renderer() = default;
Renderer::~Renderer() = default;

bool Renderer::RenderFrame(QImage& target, const Player& player, const QTransform& view,
                           const RenderOptions& options, QRgb background)
{
    target.fill(background);
    QPainter p(&target);
    return Render(p, player, view, options);
}

bool Renderer::Render(QPainter& painter, const Player& player, const QTransform& view, const RenderOptions& options)
{
    const int64_t viewPixels = int64_t(painter.device()->width()) * painter.device()->height();
    LayerBudget budget(viewPixels, &FBudget);
    Context ctx;
    ctx.Painter = &painter;
    auto* image = dynamic_cast<QImage*>(painter.device());
    if (image && image->format() == QImage::Format_ARGB32_Premultiplied)
        ctx.Target = image;
    ctx.Clip = QRect(0, 0, painter.device()->width(), painter.device()->height());
    ctx.View = view;
    ctx.Options = options;
    ctx.Source = &player;
    ctx.Budget = &budget;
    // A pass that resumes a frame is part of it: the bitmaps and layouts of its earlier passes are the frame's too.
    BitmapStore& bitmaps = player.Source().Bitmaps();
    if (!options.Progress || options.Progress->Passes == 0) {
        FWorkLeft = false;
        bitmaps.NewFrame();
        FFields.NewFrame();
        if (options.Progress)
            options.Progress->CacheFrame = bitmaps.Frame();
    } else {
        CheckRule(options.Progress->CacheFrame == bitmaps.Frame(),
                  "another frame was drawn through the movie's caches while a frame was drawn over passes");
        budget.Spend(options.Progress->LayerWork);
    }
    FBudget.SetView(double(viewPixels));
    FBudget.Start(options.Deadline, options.Progress, &budget.Spent(), options.CpuSeconds);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, options.Antialias);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, options.SmoothBitmaps);
    DrawList(ctx, player.Root().Children, player.RootMatrix(), ColorTransform {}, 0);
    painter.restore();
    FSampled.reset();
    FSampledSize = 0;
    FBudget.Finish();
    return FBudget.Complete();
}

namespace {

// Filter sizes are stage pixels: they grow with the view.
double FilterScale(const QTransform& view)
{
    const double scale = std::sqrt(std::fabs(view.determinant()) * 400);
    return std::isfinite(scale) ? scale : 1;
}

QRectF MapRect(const QTransform& t, const Rect& r)
{
    return t.mapRect(QRectF(r.XMin, r.YMin, double(r.XMax) - r.XMin, double(r.YMax) - r.YMin));
}

// The whole pixels a rectangle of target pixels touches, in view pixels, within reach.
QRect ViewPixels(const QRectF& r, QPoint origin, const QRect& reach)
{
    return (r.translated(origin) & QRectF(reach)).toAlignedRect() & reach;
}

} // namespace

Renderer::Context Renderer::Within(const Context& ctx, QImage& image, const QRect& area, QPainter& painter)
{
    Context inner = ctx;
    painter.setRenderHints(ctx.Painter->renderHints());
    inner.Painter = &painter;
    inner.Target = image.format() == QImage::Format_ARGB32_Premultiplied ? &image : nullptr;
    inner.View = ctx.View * QTransform::fromTranslate(ctx.Origin.x() - area.x(), ctx.Origin.y() - area.y());
    inner.Origin = area.topLeft();
    inner.Clip = area;
    inner.LayerDepth = ctx.LayerDepth + 1;
    return inner;
}

QRectF Renderer::Bounds(const DisplayObject& obj, const QTransform& device, double filterScale, int level)
{
    const Character* c = obj.Char;
    if (!c || !Finite(device) || level > kMaxNesting)
        return {};
    QRectF b;
    switch (c->Kind) {
    case CharacterType::Shape:
        b = MapRect(device, static_cast<const ShapeCharacter*>(c)->Geometry.Bounds);
        break;
    case CharacterType::Morph: {
        const MorphShape& morph = static_cast<const MorphCharacter*>(c)->Morph;
        b = MapRect(device, morph.StartBounds) | MapRect(device, morph.EndBounds);
        break;
    }
    case CharacterType::Sprite:
    case CharacterType::Button:
        if (!obj.Sprite)
            break;
        // A mask only takes away from its run: the run's own bounds hold what shows.
        for (const auto& [depth, child] : obj.Sprite->Children) {
            if (child->ClipDepth)
                continue;
            QRectF cb = Bounds(*child, ToQt(child->Transform) * device, filterScale, level + 1);
            if (!child->Filters.empty() && !cb.isNull()) {
                const QPoint grow = FilterMargin(child->Filters, filterScale);
                cb.adjust(-grow.x(), -grow.y(), grow.x(), grow.y());
            }
            b |= cb;
        }
        break;
    case CharacterType::Text: {
        // The glyphs sit under the text's own matrix; its bounds may be given with or without it.
        auto* text = static_cast<const TextCharacter*>(c);
        b = MapRect(ToQt(text->Transform) * device, text->Bounds) | MapRect(device, text->Bounds);
        break;
    }
    case CharacterType::EditText:
        b = MapRect(device, static_cast<const EditTextCharacter*>(c)->Bounds);
        break;
    case CharacterType::Bitmap: {
        auto pixels = static_cast<const BitmapCharacter*>(c)->Pixels();
        b = MapRect(device, Rect { 0, pixels->Width, 0, pixels->Height });
        break;
    }
    case CharacterType::Video: {
        auto* video = static_cast<const VideoCharacter*>(c);
        b = MapRect(device, Rect { 0, video->Width * 20, 0, video->Height * 20 });
        break;
    }
    case CharacterType::Font:
        break;
    }
    if (b.isNull() || !std::isfinite(b.left()) || !std::isfinite(b.right()) || !std::isfinite(b.top())
        || !std::isfinite(b.bottom()))
        return {};
    // Antialiased edges and hairlines reach past the outline.
    return b.adjusted(-2, -2, 2, 2);
}

void Renderer::DrawList(Context& ctx, const DisplayList& list, const Matrix& m, const ColorTransform& cx, int level)
{
    if (level > kMaxNesting)
        return;
    std::vector<const DisplayObject*> objects;
    objects.reserve(list.size());
    for (const auto& [depth, obj] : list)
        objects.push_back(obj.get());
    DrawSequence(ctx, objects, 0, objects.size(), m, cx, level);
}

void Renderer::DrawSequence(Context& ctx, const std::vector<const DisplayObject*>& objects, size_t begin, size_t end,
                            const Matrix& m, const ColorTransform& cx, int level)
{
    // A mask that gets no layers clips its run to its bounds instead; such clips nest and close at their run's end.
    // The painter's clip is set to the rectangle they leave, not intersected: Qt keeps a clip of each row for every
    // clip intersected and saved, so thousands of nested masks took gigabytes.
    struct OpenClip {
        size_t End;
        QRect Saved;
    };
    std::vector<OpenClip> clips;
    const bool clipped = ctx.Painter->hasClipping();
    auto setClip = [&] {
        const QTransform t = ctx.Painter->transform();
        ctx.Painter->resetTransform();
        if (clips.empty() && !clipped)
            ctx.Painter->setClipping(false);
        else
            ctx.Painter->setClipRect(ctx.Clip.translated(-ctx.Origin), Qt::ReplaceClip);
        ctx.Painter->setTransform(t);
    };
    auto closeClips = [&](size_t i) {
        while (!clips.empty() && i >= clips.back().End) {
            ctx.Clip = clips.back().Saved;
            clips.pop_back();
            setClip();
        }
    };
    for (size_t i = begin; i < end && !FBudget.Late(); ++i) {
        closeClips(i);
        const DisplayObject& obj = *objects[i];
        const FrameBudget::At at(FBudget, obj.Serial ^ (obj.Char ? uint64_t(obj.Char->Id) << 48 : 0));
        if (!obj.ClipDepth) {
            DrawObject(ctx, obj, m, cx, level);
            continue;
        }
        // A mask: the objects above it up to its clip depth show only where it covers.
        const size_t limit = clips.empty() ? end : clips.back().End;
        size_t last = i + 1;
        while (last < limit && objects[last]->Depth <= obj.ClipDepth)
            ++last;
        // Inside a mask's own drawing only coverage counts, and a masked run adds none beyond its mask's.
        if (ctx.MaskMode || !obj.Char || last == i + 1) {
            i = last - 1;
            continue;
        }
        const QTransform device = ToQt(m * obj.Transform) * ctx.View;
        const QRect area = ViewPixels(Bounds(obj, device, FilterScale(ctx.View), level), ctx.Origin, ctx.Clip);
        if (area.isEmpty() || DrawMaskedRun(ctx, obj, objects, i + 1, last, m, cx, level, area)) {
            i = last - 1;
            continue;
        }
        clips.push_back(OpenClip { last, ctx.Clip });
        ctx.Clip = area;
        setClip();
    }
    closeClips(SIZE_MAX);
}

bool Renderer::DrawMaskedRun(Context& ctx, const DisplayObject& mask, const std::vector<const DisplayObject*>& objects,
                             size_t begin, size_t end, const Matrix& m, const ColorTransform& cx, int level,
                             const QRect& area)
{
    if (!ctx.Target || ctx.LayerDepth >= kMaxLayerDepth)
        return false;
    switch (FBudget.BeginGroup()) {
    case FrameBudget::Group::Make: break;
    case FrameBudget::Group::Plain: return false;
    case FrameBudget::Group::Drawn:
    case FrameBudget::Group::Stop: return true;
    }
    Layer coverage(*ctx.Budget, area, 1, QImage::Format_Alpha8);
    std::optional<Layer> content;
    if (coverage.Valid())
        content.emplace(*ctx.Budget, area);
    FBudget.LayersMade(content && content->Valid());
    if (!content || !content->Valid())
        return false;
    {
        FrameBudget::InLayer in(FBudget);
        QPainter mp(&coverage.Image);
        Context inner = Within(ctx, coverage.Image, area, mp);
        inner.MaskMode = true;
        DrawObject(inner, mask, m, ColorTransform {}, level);
    }
    {
        FrameBudget::InLayer in(FBudget);
        QPainter lp(&content->Image);
        Context inner = Within(ctx, content->Image, area, lp);
        DrawSequence(inner, objects, begin, end, m, cx, level);
    }
    // A group cut short by the deadline is not composed: a later pass draws it whole.
    if (FBudget.Complete())
        DrawMasked(*ctx.Target, ctx.Origin, content->Image, coverage.Image, area.topLeft(), area);
    return true;
}

void Renderer::DrawObject(Context& ctx, const DisplayObject& obj, const Matrix& m, const ColorTransform& cx, int level)
{
    if (!obj.Char)
        return;
    const Matrix om = m * obj.Transform;
    if (ctx.MaskMode) {
        DrawCharacter(ctx, obj, om, ColorTransform {}, level);
        return;
    }
    const uint8_t mode = BlendModeOf(obj.BlendMode);
    // Alpha and erase change the layer of an ancestor drawn with blend mode layer; without one they draw nothing.
    const bool onAncestor = mode == kBlendAlpha || mode == kBlendErase;
    if (onAncestor && !ctx.UnderLayerBlend)
        return;
    const ColorTransform ocx = cx * obj.Cx;
    const bool layered = mode != kBlendNormal || !obj.Filters.empty();
    auto drawPlainly = [&] {
        if (!onAncestor)
            DrawCharacter(ctx, obj, om, ocx, level);
    };
    if (!layered || !ctx.Target || ctx.LayerDepth >= kMaxLayerDepth) {
        drawPlainly();
        return;
    }
    // The layer covers what the object and its filters can change of the target, and the pixels the filters
    // read around that.
    const double scale = FilterScale(ctx.View);
    const QPoint margin = obj.Filters.empty() ? QPoint() : FilterMargin(obj.Filters, scale);
    const QMargins grow(margin.x(), margin.y(), margin.x(), margin.y());
    const QRect content
        = ViewPixels(Bounds(obj, ToQt(om) * ctx.View, scale, level), ctx.Origin, ctx.Clip.marginsAdded(grow + grow));
    const QRect shown = content.marginsAdded(grow) & ctx.Clip;
    if (content.isEmpty() || shown.isEmpty())
        return;
    const QRect area = shown.marginsAdded(grow) & content.marginsAdded(grow);
    switch (FBudget.BeginGroup()) {
    case FrameBudget::Group::Make: break;
    case FrameBudget::Group::Plain: drawPlainly(); return;
    case FrameBudget::Group::Drawn:
    case FrameBudget::Group::Stop: return;
    }
    // Filters keep a layer's worth of planes beside it. Without room for what they read beyond the clip, they
    // read only what shows.
    const int scratch = obj.Filters.empty() ? 1 : 3;
    std::optional<Layer> layer(std::in_place, *ctx.Budget, area, scratch);
    if (!layer->Valid() && area != shown) {
        layer.reset();
        layer.emplace(*ctx.Budget, shown, scratch);
    }
    FBudget.LayersMade(layer->Valid());
    if (!layer->Valid()) {
        drawPlainly();
        return;
    }
    {
        FrameBudget::InLayer in(FBudget);
        QPainter lp(&layer->Image);
        Context inner = Within(ctx, layer->Image, layer->Area, lp);
        inner.UnderLayerBlend = ctx.UnderLayerBlend || mode == kBlendLayer;
        DrawCharacter(inner, obj, om, ColorTransform {}, level);
    }
    // A group cut short by the deadline is not composed: a later pass draws it whole.
    if (!FBudget.Complete())
        return;
    if (!obj.Filters.empty())
        ApplyFilters(layer->Image, obj.Filters, scale, *ctx.Budget);
    // The group takes its colour transform as a whole, its filters' effects included.
    TransformLayerColors(layer->Image, ocx);
    BlendOnto(*ctx.Target, ctx.Origin, layer->Image, layer->Area.topLeft(), shown, mode);
}

void Renderer::DrawCharacter(Context& ctx, const DisplayObject& obj, const Matrix& m, const ColorTransform& cx,
                             int level)
{
    const Character* c = obj.Char;
    switch (c->Kind) {
    case CharacterType::Shape:
        DrawShape(ctx, static_cast<const ShapeCharacter*>(c)->Geometry, m, cx, true);
        break;
    case CharacterType::Morph: {
        auto* morph = static_cast<const MorphCharacter*>(c);
        MorphCache& cache = FMorphs[morph];
        if (!cache.Geometry || cache.Ratio != obj.Ratio) {
            cache.Geometry = std::make_unique<Shape>(InterpolateMorph(morph->Morph, obj.Ratio / 65535.0));
            cache.Ratio = obj.Ratio;
            cache.Segments.clear();
        }
        // The placements of a morph at one ratio share the segments its paths are weighed by.
        FMorphSegments = &cache.Segments;
        DrawShape(ctx, *cache.Geometry, m, cx, false);
        FMorphSegments = nullptr;
        break;
    }
    case CharacterType::Sprite:
    case CharacterType::Button:
        if (obj.Sprite)
            DrawList(ctx, obj.Sprite->Children, m, cx, level + 1);
        break;
    case CharacterType::Text:
        DrawText(ctx, *static_cast<const TextCharacter*>(c), m, cx);
        break;
    case CharacterType::EditText:
        DrawEditText(ctx, *static_cast<const EditTextCharacter*>(c), m, cx);
        break;
    case CharacterType::Bitmap:
        DrawBitmapCharacter(ctx, *static_cast<const BitmapCharacter*>(c), m, cx);
        break;
    case CharacterType::Video:
        DrawVideo(ctx, obj, m, cx);
        break;
    case CharacterType::Font:
        break;
    }
}

const QPainterPath& Renderer::CachedPath(const Path& path, bool nonZero, bool noClose)
{
    auto it = FPaths.find(&path);
    if (it == FPaths.end())
        it = FPaths.emplace(&path, ToPainterPath(path, nonZero, noClose)).first;
    return it->second;
}

const Rect& Renderer::CachedBounds(const Path& path)
{
    auto it = FBounds.find(&path);
    if (it == FBounds.end())
        it = FBounds.emplace(&path, PathBounds(path)).first;
    return it->second;
}

QImage Renderer::BitmapImage(const BitmapCharacter& bmp, const ColorTransform& cx)
{
    // A view of the movie's pixels, no copy: the image holds them alive for as long as any copy of it is used.
    auto pixels = bmp.Pixels();
    if (pixels->Width == 0)
        return QImage();
    auto* hold = new std::shared_ptr<const Bitmap>(pixels);
    QImage img(reinterpret_cast<const uchar*>(pixels->Pixels.data()), pixels->Width, pixels->Height,
               qsizetype(pixels->Width) * 4, QImage::Format_ARGB32_Premultiplied,
               [](void* p) { delete static_cast<std::shared_ptr<const Bitmap>*>(p); }, hold);
    return cx.IsIdentity() ? img : TransformColors(img, cx);
}

QImage TransformColors(const QImage& image, const ColorTransform& cx)
{
    // A colour transform works on straight colours.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            Rgba c = cx.Apply(Rgba { uint8_t(qRed(row[x])), uint8_t(qGreen(row[x])), uint8_t(qBlue(row[x])),
                                     uint8_t(qAlpha(row[x])) });
            row[x] = qRgba(c.R, c.G, c.B, c.A);
        }
    }
    return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

const BitmapCharacter* Renderer::FillBitmap(Context& ctx, const FillStyle& f)
{
    const Character* c = ctx.Source->Source().Find(f.BitmapId);
    return c && c->Kind == CharacterType::Bitmap ? static_cast<const BitmapCharacter*>(c) : nullptr;
}

QImage Renderer::FillImage(Context& ctx, const FillStyle& f, const ColorTransform& cx)
{
    const BitmapCharacter* bmp = FillBitmap(ctx, f);
    if (!bmp)
        return QImage();
    QImage img = BitmapImage(*bmp, ColorTransform {});
    if (img.isNull() || cx.IsIdentity())
        return img;
    return FBudget.Charge(0, double(img.width()) * img.height()) ? TransformColors(img, cx) : QImage();
}

QBrush Renderer::FillBrush(Context& ctx, const FillStyle& f, const ColorTransform& cx)
{
    if (ctx.MaskMode)
        return QBrush(Qt::white);
    switch (f.Kind) {
    case FillKind::Solid:
        return QBrush(ToQColor(cx.Apply(f.Color)));
    case FillKind::Linear:
    case FillKind::Radial:
    case FillKind::Focal:
        return RampBrush(f, cx); // others are sampled over the region they fill (SampledFillBrush)
    case FillKind::Bitmap: {
        // A texture brush repeats: right for repeating fills; PaintRegion extends the edges of clipped ones.
        QImage img = FillImage(ctx, f, cx);
        if (img.isNull())
            return QBrush(Qt::NoBrush);
        QBrush b(img);
        b.setTransform(ToQt(f.BitmapMatrix));
        return b;
    }
    }
    return QBrush(Qt::NoBrush);
}

bool Renderer::Clipped(const Context& ctx, const FillStyle& f)
{
    return f.Kind == FillKind::Bitmap && !f.Repeat && !ctx.MaskMode;
}

bool Renderer::Sampled(const Context& ctx, const FillStyle& f, const ColorTransform& cx)
{
    return Clipped(ctx, f)
        || (!ctx.MaskMode && f.Kind != FillKind::Solid && f.Kind != FillKind::Bitmap && !SmoothRamp(f.Grad, cx));
}

QBrush Renderer::ShapeBrush(Context& ctx, const FillStyle& f, const ColorTransform& cx, const QTransform& shapeToRegion)
{
    QBrush brush = FillBrush(ctx, f, cx);
    if (!shapeToRegion.isIdentity())
        brush.setTransform(brush.transform() * shapeToRegion);
    ctx.Painter->setRenderHint(QPainter::SmoothPixmapTransform,
                               ctx.Options.SmoothBitmaps && (f.Kind != FillKind::Bitmap || f.Smooth));
    return brush;
}

namespace {

// A brush of pixels worked out over area, a rectangle of device pixels.
QBrush DeviceBrush(const QImage& pixels, const QRect& area)
{
    if (pixels.isNull())
        return QBrush(Qt::NoBrush);
    QBrush brush(pixels);
    brush.setTransform(QTransform::fromTranslate(area.x(), area.y()));
    return brush;
}

} // namespace

Renderer::SampledBrush Renderer::SampledFillBrush(Context& ctx, const FillStyle& f, const ColorTransform& cx,
                                                  const QTransform& shapeToDevice, const QRectF& bounds)
{
    // Only pixels the drawing may still change are sampled.
    const QRect area = bounds.toAlignedRect() & ctx.Clip.translated(-ctx.Origin);
    if (area.isEmpty())
        return { QBrush(Qt::NoBrush), false };
    if (f.Kind == FillKind::Bitmap)
        return ClippedFillBrush(ctx, f, cx, shapeToDevice, area);
    // Gradients QGradient does not draw alike (it mixes premultiplied): their pixels come from their table, worked
    // out over each region's box, which the shape's box does not pay for when its fills overlap.
    if (!FBudget.Charge(0, double(area.width()) * area.height()))
        return { QBrush(Qt::NoBrush), true };
    // A painter on an image draws at once, so the next region may use the memory again.
    uchar* memory = nullptr;
    const size_t bytes = size_t(area.width()) * size_t(area.height()) * 4;
    if (ctx.Target) {
        if (FSampledSize < bytes) {
            FSampled.reset();
            FSampledSize = 0;
            try {
                FSampled = std::make_unique_for_overwrite<uchar[]>(bytes);
                FSampledSize = bytes;
            } catch (const std::bad_alloc&) {
            }
        }
        memory = FSampled.get();
    }
    return { DeviceBrush(GradientPixels(f, cx, shapeToDevice, area, memory), area), true };
}

Renderer::SampledBrush Renderer::ClippedFillBrush(Context& ctx, const FillStyle& f, const ColorTransform& cx,
                                                  const QTransform& shapeToDevice, const QRect& area)
{
    const BitmapCharacter* bmp = FillBitmap(ctx, f);
    const QImage img = FillImage(ctx, f, cx);
    if (img.isNull())
        return { QBrush(Qt::NoBrush), false };
    // Sampled over the region's box, or drawn there through the grown bitmap as a repeating one is: either way each
    // pixel of it costs, which the shape's box does not pay for when its fills overlap.
    if (!FBudget.Charge(0, double(area.width()) * area.height()))
        return { QBrush(Qt::NoBrush), true };
    const QTransform bitmapToDevice = ToQt(f.BitmapMatrix) * shapeToDevice;
    bool invertible = false;
    const QTransform deviceToBitmap = bitmapToDevice.inverted(&invertible);
    if (invertible) {
        // How far past the bitmap's sides the region reaches, in bitmap pixels, and one more for smoothing.
        const QRectF reach = deviceToBitmap.mapRect(QRectF(area));
        const double past = std::max({ 0.0, -reach.left(), reach.right() - img.width(), -reach.top(),
                                       reach.bottom() - img.height() });
        const qint64 w = img.width(), h = img.height();
        if (past < kMaxDeviceCoordinate) {
            const qint64 pad = qint64(std::ceil(past)) + 1;
            if ((w + 2 * pad) * (h + 2 * pad) <= std::max(qint64(area.width()) * area.height(), (w + 2) * (h + 2))) {
                QImage padded;
                // The grown bitmap is kept, while the kept ones stay within their budget: a still frame draws with
                // it again.
                constexpr qint64 kMaxPaddedPixels = qint64(1) << 24;
                auto kept = cx.IsIdentity() ? FPadded.find(bmp) : FPadded.end();
                if (kept != FPadded.end() && kept->second.width() >= w + 2 * pad) {
                    padded = kept->second;
                } else if (cx.IsIdentity()) {
                    padded = PadWithEdges(img, int(pad));
                    const qint64 before = kept == FPadded.end() ? 0 : qint64(kept->second.width()) * kept->second.height();
                    const qint64 after = qint64(padded.width()) * padded.height();
                    if (FPaddedPixels - before + after <= kMaxPaddedPixels) {
                        FPadded[bmp] = padded;
                        FPaddedPixels += after - before;
                    }
                } else {
                    padded = PadWithEdges(img, int(pad));
                }
                const double grown = (padded.width() - w) / 2.0;
                QBrush brush(padded);
                brush.setTransform(QTransform::fromTranslate(-grown, -grown) * ToQt(f.BitmapMatrix));
                return { brush, false };
            }
        }
    }
    // Sampled pixel by pixel, it costs more than its box's first charge.
    if (!FBudget.Charge(0, (kSampledBitmapPixels - 1) * area.width() * area.height()))
        return { QBrush(Qt::NoBrush), true };
    return { DeviceBrush(ClampedBitmapPixels(img, bitmapToDevice, area, ctx.Options.SmoothBitmaps && f.Smooth), area),
             true };
}

bool Renderer::ChargeRepeated(const Context& ctx, const FillStyle& f, const QRectF& bounds)
{
    if (f.Kind != FillKind::Bitmap || ctx.MaskMode)
        return true;
    const QRect area = bounds.toAlignedRect() & ctx.Clip.translated(-ctx.Origin);
    return area.isEmpty() || FBudget.Charge(0, double(area.width()) * area.height());
}

bool Renderer::ChargeBlended(const Context& ctx, bool blended, const QRectF& bounds)
{
    if (!blended)
        return true;
    const QRect area = bounds.toAlignedRect() & ctx.Clip.translated(-ctx.Origin);
    if (area.isEmpty())
        return true;
    // What the draw planned for is spent first.
    const double work = FrameBudget::BlendedRowsWork(area.height()), planned = std::min(work, FBlendedPlanned);
    FBlendedPlanned -= planned;
    return work == planned || FBudget.Charge(work - planned, 0);
}

void Renderer::PaintRegion(Context& ctx, const QPainterPath& region, const QTransform& regionToDevice,
                           const QTransform& shapeToRegion, const FillStyle& f, const ColorTransform& cx)
{
    if (!ChargeBlended(ctx, Blended(ctx.MaskMode, f, cx), regionToDevice.mapRect(region.controlPointRect())))
        return;
    QPainter& p = *ctx.Painter;
    QBrush brush;
    if (Sampled(ctx, f, cx)) {
        SampledBrush sampled = SampledFillBrush(ctx, f, cx, shapeToRegion * regionToDevice,
                                                regionToDevice.mapRect(region.controlPointRect()));
        if (sampled.InDevice) {
            p.setTransform(QTransform());
            p.fillPath(regionToDevice.map(region), sampled.Brush);
            return;
        }
        brush = sampled.Brush;
        brush.setTransform(brush.transform() * shapeToRegion);
        p.setRenderHint(QPainter::SmoothPixmapTransform, ctx.Options.SmoothBitmaps && f.Smooth);
    } else {
        if (!ChargeRepeated(ctx, f, regionToDevice.mapRect(region.controlPointRect())))
            return;
        brush = ShapeBrush(ctx, f, cx, shapeToRegion);
    }
    p.setTransform(regionToDevice);
    p.fillPath(region, brush);
}

void Renderer::DrawStroke(Context& ctx, const QPainterPath& path, const LineStyle& line, const Matrix& m,
                          const QTransform& device, const ColorTransform& cx)
{
    const PenSpace space = StrokePenSpace(line, m, ctx.View);
    const QPainterPath penPath = space.ShapeToPen.isIdentity() ? path : space.ShapeToPen.map(path);
    FillStyle solid;
    solid.Color = line.Color;
    const FillStyle& fill = line.HasFill ? line.Fill : solid;
    if (!space.Hairline && (line.StartCap != line.EndCap || Sampled(ctx, fill, cx))) {
        PaintRegion(ctx, StrokeOutline(penPath, line, space.Width), space.PenToDevice, space.ShapeToPen, fill, cx);
        return;
    }
    const double reach = space.Hairline ? 1 : space.Width;
    if (!ChargeBlended(ctx, LineBlended(ctx.MaskMode, line, cx),
            space.PenToDevice.mapRect(penPath.controlPointRect().adjusted(-reach, -reach, reach, reach))))
        return;
    QPen pen(Qt::NoBrush, space.Hairline ? 1 : space.Width, Qt::SolidLine, ToQtCap(line.StartCap),
             ToQtJoin(line.JoinStyle));
    pen.setMiterLimit(line.MiterLimit);
    pen.setCosmetic(space.Hairline);
    QPainter& p = *ctx.Painter;
    if (Sampled(ctx, fill, cx)) {
        // A hairline painted with a gradient or a clipped bitmap.
        const QRectF bounds = space.PenToDevice.mapRect(penPath.controlPointRect()).adjusted(-1, -1, 1, 1);
        SampledBrush sampled = SampledFillBrush(ctx, fill, cx, device, bounds);
        if (sampled.InDevice) {
            pen.setBrush(sampled.Brush);
            p.setTransform(QTransform());
            p.strokePath(space.PenToDevice.map(penPath), pen);
            return;
        }
        QBrush brush = sampled.Brush;
        brush.setTransform(brush.transform() * space.ShapeToPen);
        pen.setBrush(brush);
        p.setRenderHint(QPainter::SmoothPixmapTransform, ctx.Options.SmoothBitmaps && fill.Smooth);
    } else {
        // A wide line's caps and joins stay within its width of its path, but for long miters. A hairline's pixels
        // are its length, which the shape paid for.
        const double w = space.Width;
        const QRectF reach = penPath.controlPointRect().adjusted(-w, -w, w, w);
        if (!space.Hairline && !ChargeRepeated(ctx, fill, space.PenToDevice.mapRect(reach)))
            return;
        pen.setBrush(ShapeBrush(ctx, fill, cx, space.ShapeToPen));
    }
    p.setTransform(space.PenToDevice);
    p.strokePath(penPath, pen);
}

void Renderer::DrawShape(Context& ctx, const Shape& shape, const Matrix& m, const ColorTransform& cx, bool cached)
{
    QTransform device = ToQt(m) * ctx.View;
    // A shape an earlier pass of the frame drew (or left out) is passed over unplanned.
    if (!Drawable(device, shape.Bounds) || FBudget.PassOver())
        return;
    const double stretch = Stretch(device);
    double scale = std::sqrt(std::fabs(device.determinant()));
    const QRect clip = ctx.Clip.translated(-ctx.Origin);
    const double pixels = CoveredPixels(device, ToQRectF(shape.Bounds), clip);
    double edges = 0; // the work of the paths' edges and of handing each to the painter
    for (const ShapeLayer& layer : shape.Layers) {
        for (const StyledPath& fp : layer.FillPaths)
            edges += double(fp.Commands.size()) / kFillEdgesPerEdge + kFillWork;
        for (const StyledPath& sp : layer.StrokePaths)
            edges += double(sp.Commands.size()) + kFillWork;
    }
    if (!FBudget.Affords(edges, pixels)) {
        FBudget.Draw(edges, pixels); // left out, unweighed
        return;
    }
    // Each path is weighed, and told whether to be antialiased, in the order drawn: fills, then strokes, by layer.
    // Weighing stops once the draw cannot fit whatever the rest weigh, and at the frame's CPU ceiling, read between
    // paths: either way the draw is left out, and weighing it on for nothing is what a shape of many paths placed
    // many times would make the frame spend.
    FrameBudget::DrawPlan plan;
    // The draw must have room for its dearest blended region; its others are charged as they are drawn.
    double blended = 0;
    std::vector<char> smooth;
    double weighed = 0, unread = 0; // edges weighed, and since the clock was read
    FListed = 0;
    auto weighing = [&](const StyledPath& path) {
        if (unread >= kEdgesBetweenReadings) {
            unread = 0;
            if (FBudget.Spent())
                return false;
        }
        if (!FBudget.Affords(edges + plan.Work, pixels))
            return false;
        weighed += double(path.Commands.size());
        unread += double(path.Commands.size());
        return true;
    };
    bool whole = true; // every path was weighed
    for (const ShapeLayer& layer : shape.Layers) {
        if (!whole)
            break;
        for (const StyledPath& fp : layer.FillPaths) {
            if (!(whole = weighing(fp)))
                break;
            const RowSteps steps = PathRowSteps(fp.Commands, device, clip, cached);
            if (fp.Style < layer.Fills.size() && Blended(ctx.MaskMode, layer.Fills[fp.Style], cx))
                blended = std::max(blended, FrameBudget::BlendedRowsWork(steps.Rows));
            smooth.push_back(FBudget.Antialias(plan, ctx.Options.Antialias, PathLength(fp.Commands) * stretch, steps));
        }
        for (const StyledPath& sp : layer.StrokePaths) {
            if (!whole || !(whole = weighing(sp)))
                break;
            const bool styled = sp.Style < layer.Lines.size();
            const double width = styled ? layer.Lines[sp.Style].Width * scale : 1;
            const double length = PathLength(sp.Commands) * stretch;
            plan.Work += FrameBudget::LineWork(
                length, width, styled && !ctx.MaskMode && TranslucentLine(layer.Lines[sp.Style], cx));
            // A line wider than a pixel is filled as its outline, which crosses the rows its middle does; its outline
            // runs along both sides of the line.
            const RowSteps steps = width > 1 ? PathRowSteps(sp.Commands, device, clip, cached) : RowSteps {};
            smooth.push_back(FBudget.Antialias(plan, ctx.Options.Antialias, 2 * length, steps));
        }
    }
    plan.Weighing = FrameBudget::WeighingWork(weighed, FListed);
    plan.Work += blended;
    FBlendedPlanned = 0;
    // A draw not weighed whole is left out by Draw: it does not fit, or the frame has spent its ceiling.
    if (!FBudget.Draw(plan, edges, pixels) || !whole)
        return;
    FBlendedPlanned = blended;
    QPainter& p = *ctx.Painter;
    size_t k = 0;
    for (const ShapeLayer& layer : shape.Layers) {
        DrawFills(ctx, shape, layer, device, cx, cached, smooth.data() + k);
        k += layer.FillPaths.size();
        for (const StyledPath& sp : layer.StrokePaths) {
            const bool antialias = smooth[k++];
            // The frame's CPU ceiling cuts a draw between its paths.
            if (sp.Style >= layer.Lines.size() || FBudget.Spent())
                continue;
            const LineStyle& line = layer.Lines[sp.Style];
            p.setRenderHint(QPainter::Antialiasing, antialias);
            // A morph's geometry changes with its ratio: its paths are built for one frame and not kept.
            if (cached)
                DrawStroke(ctx, CachedPath(sp.Commands, false, line.NoClose), line, m, device, cx);
            else
                DrawStroke(ctx, ToPainterPath(sp.Commands, false, line.NoClose), line, m, device, cx);
        }
    }
    p.setRenderHint(QPainter::Antialiasing, ctx.Options.Antialias);
}

RowSteps Renderer::PathRowSteps(const Path& path, const QTransform& device, const QRect& clip, bool cached)
{
    const Matrix m { device.m11(), device.m12(), device.m21(), device.m22(), device.dx(), device.dy() };
    const ViewRect view { clip.left(), clip.top(), clip.right() + 1, clip.bottom() + 1 };
    const Rect bounds = cached ? CachedBounds(path) : PathBounds(path);
    // A curve counts as two segments.
    const double segments = 2 * double(path.size());
    const RowSteps bound = BoundRowSteps(segments, bounds, m, view);
    if (FewRowSteps(bound, segments) || !(bound.Aliased > 0))
        return bound;
    if (!cached && !FMorphSegments) {
        FListed += double(path.size());
        return CountRowSteps(SegmentsOf(path), bounds, m, view);
    }
    auto& kept = cached ? FSegments : *FMorphSegments;
    auto it = kept.find(&path);
    if (it == kept.end()) {
        FListed += double(path.size());
        it = kept.emplace(&path, SegmentsOf(path)).first;
    }
    return CountRowSteps(it->second, bounds, m, view);
}

void Renderer::DrawFills(Context& ctx, const Shape& shape, const ShapeLayer& layer, const QTransform& device,
                         const ColorTransform& cx, bool cached, const char* smooth)
{
    QPainterPath temp;
    auto pathOf = [&](const StyledPath& fp) -> const QPainterPath& {
        return cached ? CachedPath(fp.Commands, shape.NonZeroWinding)
                      : (temp = ToPainterPath(fp.Commands, shape.NonZeroWinding, false));
    };
    // A region that an opaque fill above covers exactly would show only at its antialiased edges; in a mask, any
    // fill above covers it.
    std::vector<const StyledPath*> drawn;
    for (const StyledPath& fp : layer.FillPaths) {
        if (fp.Style >= layer.Fills.size())
            continue;
        if (fp.SameRegionAs < layer.FillPaths.size() && layer.FillPaths[fp.SameRegionAs].Style < layer.Fills.size()
            && (ctx.MaskMode || Opaque(layer.Fills[layer.FillPaths[fp.SameRegionAs].Style], cx)))
            continue;
        drawn.push_back(&fp);
    }
    QPainter& p = *ctx.Painter;
    auto antialiasFor = [&](const StyledPath& fp) { return bool(smooth[&fp - layer.FillPaths.data()]); };
    size_t next = 0; // the fills before it are drawn
    // Where fills meet, each one's antialiased edge covers part of a pixel and its neighbour the rest: drawn one
    // over the other, what lies under the shape would show through along the line between them. Their coverages
    // add up instead, to whole pixels.
    if (layer.FillsMeet && drawn.size() > 1) {
        if (ctx.MaskMode) {
            // Coverage only: the regions make one path, in which the edges they share cancel.
            QPainterPath all;
            all.setFillRule(shape.NonZeroWinding ? Qt::WindingFill : Qt::OddEvenFill);
            bool antialias = true;
            for (const StyledPath* fp : drawn) {
                all.addPath(pathOf(*fp));
                antialias = antialias && antialiasFor(*fp);
            }
            p.setRenderHint(QPainter::Antialiasing, antialias);
            PaintRegion(ctx, all, device, QTransform(), layer.Fills[drawn[0]->Style], cx);
            return;
        }
        // Each fill is drawn alone on a clear layer, which then adds to the sum of those before it; the sum goes
        // over the target. (Qt's additive mode mixes by coverage after clamping, so it cannot add coverages.)
        const QRect area = ViewPixels(MapRect(device, shape.Bounds).adjusted(-1, -1, 1, 1), ctx.Origin, ctx.Clip);
        if (area.isEmpty())
            return;
        FillLayers layers(*ctx.Budget, FFillImages, area.size());
        if (layers.Valid()) {
            const QTransform toLayer
                = device * QTransform::fromTranslate(ctx.Origin.x() - area.x(), ctx.Origin.y() - area.y());
            const QRect used(QPoint(), area.size());
            QPainter sp(&layers.Sum()), lp(&layers.Part());
            sp.setClipRect(used);
            lp.setClipRect(used);
            Context onSum = Within(ctx, layers.Sum(), area, sp), onPart = Within(ctx, layers.Part(), area, lp);
            QRect drawnSince; // pixels drawn on the part since it last joined the sum
            for (; next < drawn.size() && !FBudget.Spent(); ++next) {
                const StyledPath* fp = drawn[next];
                const QPainterPath& path = pathOf(*fp);
                // The first fill is drawn on the clear sum (unless one above repeats its region); each other costs a
                // pass over its box to add up. Past the frame's allowance the rest go on as drawn.
                const QRect box
                    = toLayer.mapRect(path.controlPointRect()).toAlignedRect().adjusted(-1, -1, 1, 1) & used;
                const bool first = next == 0 && fp->SameRegionAs >= layer.FillPaths.size();
                if (!first && !ctx.Budget->SpendPasses(int64_t(box.width()) * box.height()))
                    break;
                (first ? sp : lp).setRenderHint(QPainter::Antialiasing, antialiasFor(*fp));
                PaintRegion(first ? onSum : onPart, path, toLayer, QTransform(), layer.Fills[fp->Style], cx);
                if (first)
                    continue;
                drawnSince |= box;
                // A region that a fill above repeats is covered by it rather than added to.
                if (fp->SameRegionAs < layer.FillPaths.size())
                    continue;
                AddAndClear(layers.Sum(), layers.Part(), drawnSince);
                drawnSince = QRect();
            }
            AddAndClear(layers.Sum(), layers.Part(), drawnSince);
            sp.end();
            lp.end();
            layers.DrawSum(p, ctx.Target, ctx.Origin, area);
        }
    }
    // The frame's CPU ceiling cuts a draw between its fills.
    for (; next < drawn.size() && !FBudget.Spent(); ++next) {
        const StyledPath* fp = drawn[next];
        p.setRenderHint(QPainter::Antialiasing, antialiasFor(*fp));
        PaintRegion(ctx, pathOf(*fp), device, QTransform(), layer.Fills[fp->Style], cx);
    }
}

void Renderer::DrawText(Context& ctx, const TextCharacter& text, const Matrix& m, const ColorTransform& cx)
{
    QTransform base = ToQt(text.Transform) * ToQt(m) * ctx.View;
    if (!Drawable(base, text.Bounds))
        return;
    QPainter& p = *ctx.Painter;
    for (const TextRun& run : text.Runs) {
        if (FBudget.Late())
            break;
        const Character* c = ctx.Source->Source().Find(run.FontId);
        if (!c || c->Kind != CharacterType::Font)
            continue;
        auto* font = static_cast<const FontCharacter*>(c);
        double k = run.Height / font->EmSquare;
        QBrush brush = ctx.MaskMode ? QBrush(Qt::white) : QBrush(ToQColor(cx.Apply(run.Color)));
        double x = run.X;
        for (const TextGlyph& g : run.Glyphs) {
            if (g.Index < font->Glyphs.size()) {
                QTransform t;
                t.translate(x, run.Y);
                t.scale(k, k);
                DrawGlyph(ctx, font->Glyphs[g.Index], t * base, brush);
            }
            x += g.Advance;
        }
    }
    p.setRenderHint(QPainter::Antialiasing, ctx.Options.Antialias);
}

void Renderer::DrawGlyph(Context& ctx, const Path& glyph, const QTransform& t, const QBrush& brush)
{
    const Rect& bounds = CachedBounds(glyph);
    if (!Drawable(t, bounds) || FBudget.PassOver())
        return;
    const QRect clip = ctx.Clip.translated(-ctx.Origin);
    const double edges = double(glyph.size()) / kFillEdgesPerEdge + kFillWork;
    const double pixels = CoveredPixels(t, ToQRectF(bounds), clip);
    if (!FBudget.Affords(edges, pixels)) {
        FBudget.Draw(edges, pixels); // left out, unweighed
        return;
    }
    FrameBudget::DrawPlan plan;
    FListed = 0;
    const RowSteps steps = PathRowSteps(glyph, t, clip, true);
    const bool blended = !ctx.MaskMode && (brush.style() != Qt::SolidPattern || brush.color().alpha() < 255);
    plan.Work += blended ? FrameBudget::BlendedRowsWork(steps.Rows) : 0;
    const bool antialias = FBudget.Antialias(plan, ctx.Options.Antialias, PathLength(glyph) * Stretch(t), steps);
    plan.Weighing = FrameBudget::WeighingWork(double(glyph.size()), FListed);
    FBlendedPlanned = 0;
    if (!FBudget.Draw(plan, edges, pixels))
        return;
    FBlendedPlanned = blended ? FrameBudget::BlendedRowsWork(steps.Rows) : 0;
    if (!ChargeBlended(ctx, blended, t.mapRect(ToQRectF(bounds))))
        return;
    QPainter& p = *ctx.Painter;
    p.setTransform(t);
    p.setRenderHint(QPainter::Antialiasing, antialias);
    p.fillPath(CachedPath(glyph, false), brush);
}

void Renderer::DrawEditText(Context& ctx, const EditTextCharacter& text, const Matrix& m, const ColorTransform& cx)
{
    QTransform device = ToQt(m) * ctx.View;
    // What a field draws stops at its box, however long its text.
    if (!Drawable(device, text.Bounds)
        || !FBudget.Draw(double(text.Spans.size()), CoveredPixels(device, ToQRectF(text.Bounds), ctx.Clip.translated(-ctx.Origin))))
        return;
    const bool redrawn = FBudget.Redrawn();
    EnsureGuiApplication();
    QPainter& p = *ctx.Painter;
    const Rect& b = text.Bounds;
    QRectF box(b.XMin, b.YMin, double(b.XMax) - b.XMin, double(b.YMax) - b.YMin);
    p.setTransform(device);
    if (text.Border && !redrawn && !DrawFieldBorder(p, device, b, ctx.MaskMode)) {
        p.setPen(QPen(ctx.MaskMode ? Qt::white : Qt::black, 0));
        p.setBrush(Qt::white);
        p.drawRect(box);
    }
    const FieldLayout* layout = FFields.Find(text, ctx.Source->Source(), FBudget);
    if (!layout)
        return;
    // Text in a device font is drawn in short runs that stop past the field's right edge: a long line never hands the
    // text engine positions far outside the view. Its runs are one draw, taken whole or left out, so that a field too
    // dear for what is left of the frame leaves that to the draws after it rather than using it up run by run.
    struct Run {
        const TextSpan* Span;
        std::u32string Text;
        QPointF At;
    };
    std::vector<Run> runs;
    bool runsRedrawn = false;
    if (!layout->Outlines) {
        DeviceMeasure measure;
        size_t characters = 0;
        for (const TextLine& line : layout->Lines)
            for (const TextPiece& piece : line.Pieces) {
                double x = piece.X;
                constexpr size_t Length = 64;
                for (size_t i = 0; i < piece.Text.size() && x <= b.XMax; i += Length) {
                    runs.push_back({ piece.Span, piece.Text.substr(i, Length), QPointF(x, line.Baseline) });
                    characters += runs.back().Text.size();
                    x += measure.Width(*piece.Span, runs.back().Text);
                }
            }
        if (!runs.empty()) {
            if (!FBudget.Draw(double(characters) / kFieldCharactersPerEdge, 0))
                return;
            runsRedrawn = FBudget.Redrawn();
        }
    }
    p.save();
    p.setClipRect(box, Qt::IntersectClip);
    if (!runsRedrawn)
        for (const Run& run : runs) {
            p.setFont(DeviceFont(*run.Span));
            p.setPen(ctx.MaskMode ? QColor(Qt::white) : ToQColor(cx.Apply(run.Span->Color)));
            p.drawText(run.At, QString::fromUcs4(run.Text.data(), qsizetype(run.Text.size())));
        }
    if (layout->Outlines) {
        const FontCharacter& font = *layout->Outlines;
        OutlineMeasure measure(font);
        for (const TextLine& line : layout->Lines)
            for (const TextPiece& piece : line.Pieces) {
                const TextSpan& span = *piece.Span;
                const QBrush brush(ctx.MaskMode ? QColor(Qt::white) : ToQColor(cx.Apply(span.Color)));
                const double k = span.Height / font.EmSquare;
                double x = piece.X;
                for (char32_t ch : piece.Text) {
                    int g = ch <= 0xFFFF ? font.GlyphForCode(uint16_t(ch)) : -1;
                    if (g >= 0) {
                        QTransform t;
                        t.translate(x, line.Baseline);
                        t.scale(k, k);
                        DrawGlyph(ctx, font.Glyphs[size_t(g)], t * device, brush);
                    }
                    x += measure.Advance(span, ch);
                }
                p.setTransform(device);
            }
    }
    p.restore();
}

void Renderer::DrawBitmapCharacter(Context& ctx, const BitmapCharacter& bmp, const Matrix& m, const ColorTransform& cx)
{
    auto pixels = bmp.Pixels();
    const Bitmap& b = *pixels;
    QTransform device = ToQt(m) * ctx.View;
    // A bitmap placed on its own is one twip a pixel. A colour transform works on every pixel of it.
    double work = CoveredPixels(device, QRectF(0, 0, b.Width, b.Height), ctx.Clip.translated(-ctx.Origin))
        + (ctx.MaskMode || cx.IsIdentity() ? 0.0 : double(b.Width) * b.Height);
    if (b.Width == 0 || !Drawable(device, Rect { 0, b.Width, 0, b.Height }) || !FBudget.Draw(4, work)
        || FBudget.Redrawn())
        return;
    ctx.Painter->setTransform(device);
    if (ctx.MaskMode)
        ctx.Painter->fillRect(QRectF(0, 0, b.Width, b.Height), Qt::white);
    else
        ctx.Painter->drawImage(QPointF(0, 0), BitmapImage(bmp, cx));
}

void Renderer::DrawVideo(Context& ctx, const DisplayObject& obj, const Matrix& m, const ColorTransform& cx)
{
    auto* video = static_cast<const VideoCharacter*>(obj.Char);
    // The stream's size is in pixels; its picture fills that many twips, scaled by the placement.
    Rect area { 0, video->Width * 20, 0, video->Height * 20 };
    QTransform device = ToQt(m) * ctx.View;
    if (video->Width == 0 || video->Height == 0 || !Drawable(device, area)
        || !FBudget.Draw(4, CoveredPixels(device, ToQRectF(area), ctx.Clip.translated(-ctx.Origin)))
        || FBudget.Redrawn())
        return;
    ctx.Painter->setTransform(device);
    QRectF target(0, 0, area.XMax, area.YMax);
    if (ctx.MaskMode) {
        ctx.Painter->fillRect(target, Qt::white);
        return;
    }
    VideoDecoder* decoder = ctx.Source->Source().Bitmaps().Video(*video);
    if (!decoder)
        return;
    // The placement's ratio is the frame number.
    const Bitmap& frame = decoder->Frame(obj.Ratio);
    FWorkLeft = FWorkLeft || decoder->WorkLeft();
    if (frame.Width == 0)
        return;
    QImage picture(reinterpret_cast<const uchar*>(frame.Pixels.data()), frame.Width, frame.Height, frame.Width * 4,
                   QImage::Format_ARGB32_Premultiplied);
    if (!cx.IsIdentity()) {
        // A colour transform works on every pixel of the picture.
        if (!FBudget.Charge(0, double(frame.Width) * frame.Height))
            return;
        picture = TransformColors(picture, cx);
    }
    ctx.Painter->setRenderHint(QPainter::SmoothPixmapTransform, ctx.Options.SmoothBitmaps && video->Smoothing);
    ctx.Painter->drawImage(target, picture);
}

} // namespace swf
