#include "SwfRenderer.h"

#include "Metafile.h"
#include "SwfBitmapFill.h"
#include "SwfFilters.h"
#include "SwfGradientFill.h"
#include "SwfQtTypes.h"
#include "SwfShape.h"
#include "SwfStroke.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace swf {

// A copy of a premultiplied image with a colour transform applied.
QImage TransformColors(const QImage& image, const ColorTransform& cx);

namespace {

// Nothing past this many pixels from the view's origin reaches the rasteriser.
constexpr double kMaxDeviceCoordinate = 4194304.0; // 2^22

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
    QTransform View;
    RenderOptions Options;
    const Player* Source;
    bool MaskMode = false; // drawing a mask: coverage only
    bool InLayer = false;
    int Width = 0, Height = 0;
};

Renderer::Renderer() = default;
Renderer::~Renderer() = default;

void Renderer::RenderFrame(QImage& target, const Player& player, const QTransform& view,
                           const RenderOptions& options, QRgb background)
{
    target.fill(background);
    QPainter p(&target);
    Render(p, player, view, options);
}

void Renderer::Render(QPainter& painter, const Player& player, const QTransform& view, const RenderOptions& options)
{
    Context ctx;
    ctx.Painter = &painter;
    ctx.View = view;
    ctx.Options = options;
    ctx.Source = &player;
    ctx.Width = painter.device()->width();
    ctx.Height = painter.device()->height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, options.Antialias);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, options.SmoothBitmaps);
    DrawList(ctx, player.Root().Children, player.RootMatrix(), ColorTransform {}, 0);
    painter.restore();
}

namespace {

QImage NewLayer(int w, int h)
{
    QImage layer(std::max(w, 1), std::max(h, 1), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    return layer;
}

QPainter::CompositionMode BlendToComposition(uint8_t mode, bool inLayer)
{
    switch (mode) {
    case 3: return QPainter::CompositionMode_Multiply;
    case 4: return QPainter::CompositionMode_Screen;
    case 5: return QPainter::CompositionMode_Lighten;
    case 6: return QPainter::CompositionMode_Darken;
    case 7: return QPainter::CompositionMode_Difference;
    case 8: return QPainter::CompositionMode_Plus;
    case 11: return inLayer ? QPainter::CompositionMode_DestinationIn : QPainter::CompositionMode_SourceOver;
    case 12: return inLayer ? QPainter::CompositionMode_DestinationOut : QPainter::CompositionMode_SourceOver;
    case 13: return QPainter::CompositionMode_Overlay;
    case 14: return QPainter::CompositionMode_HardLight;
    default: return QPainter::CompositionMode_SourceOver;
    }
}

} // namespace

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
    for (size_t i = begin; i < end; ++i) {
        const DisplayObject& obj = *objects[i];
        if (!obj.ClipDepth) {
            DrawObject(ctx, obj, m, cx, level);
            continue;
        }
        // A mask: the objects above it up to its clip depth show only where it covers.
        size_t last = i + 1;
        while (last < end && objects[last]->Depth <= obj.ClipDepth)
            ++last;
        if (ctx.MaskMode) {
            // Inside a mask's own drawing only coverage counts, and a masked run adds none beyond its mask's.
            i = last - 1;
            continue;
        }
        QImage content = NewLayer(ctx.Width, ctx.Height);
        QImage coverage = NewLayer(ctx.Width, ctx.Height);
        {
            QPainter lp(&content);
            lp.setRenderHints(ctx.Painter->renderHints());
            Context inner = ctx;
            inner.Painter = &lp;
            inner.InLayer = true;
            DrawSequence(inner, objects, i + 1, last, m, cx, level);
        }
        {
            QPainter mp(&coverage);
            mp.setRenderHints(ctx.Painter->renderHints());
            Context inner = ctx;
            inner.Painter = &mp;
            inner.MaskMode = true;
            DrawObject(inner, obj, m, ColorTransform {}, level);
        }
        {
            QPainter lp(&content);
            lp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            lp.drawImage(0, 0, coverage);
        }
        ctx.Painter->save();
        ctx.Painter->resetTransform();
        ctx.Painter->drawImage(0, 0, content);
        ctx.Painter->restore();
        i = last - 1;
    }
}

void Renderer::DrawObject(Context& ctx, const DisplayObject& obj, const Matrix& m, const ColorTransform& cx, int level)
{
    if (!obj.Char)
        return;
    Matrix om = m * obj.Transform;
    ColorTransform ocx = ctx.MaskMode ? ColorTransform {} : cx * obj.Cx;
    bool layered = !ctx.MaskMode && ((obj.BlendMode >= 3 && obj.BlendMode <= 14) || !obj.Filters.empty());
    if (!layered) {
        DrawCharacter(ctx, obj, om, ocx, level);
        return;
    }
    // Blend modes and filters work on a layer of their own.
    QImage layer = NewLayer(ctx.Width, ctx.Height);
    {
        QPainter lp(&layer);
        lp.setRenderHints(ctx.Painter->renderHints());
        Context inner = ctx;
        inner.Painter = &lp;
        inner.InLayer = obj.BlendMode == 2 || ctx.InLayer;
        DrawCharacter(inner, obj, om, ocx, level);
    }
    if (!obj.Filters.empty()) {
        // Filter sizes are stage pixels: they grow with the view.
        double scale = std::sqrt(std::fabs(ctx.View.determinant()) * 400);
        ApplyFilters(layer, obj.Filters, std::isfinite(scale) ? scale : 1);
    }
    ctx.Painter->save();
    ctx.Painter->resetTransform();
    if (obj.BlendMode == 9 || obj.BlendMode == 10) {
        // Subtract and invert have no composition mode: done by hand on the target's pixels.
        if (auto* target = dynamic_cast<QImage*>(ctx.Painter->device())) {
            ctx.Painter->restore();
            BlendByHand(*target, layer, obj.BlendMode);
            return;
        }
    }
    ctx.Painter->setCompositionMode(BlendToComposition(obj.BlendMode, ctx.InLayer));
    ctx.Painter->drawImage(0, 0, layer);
    ctx.Painter->restore();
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
        }
        DrawShape(ctx, *cache.Geometry, m, cx, false);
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
    auto it = FBitmaps.find(&bmp);
    if (it == FBitmaps.end()) {
        const Bitmap& b = bmp.Pixels();
        QImage img;
        if (b.Width > 0)
            img = QImage(reinterpret_cast<const uchar*>(b.Pixels.data()), b.Width, b.Height, b.Width * 4,
                         QImage::Format_ARGB32_Premultiplied)
                      .copy();
        it = FBitmaps.emplace(&bmp, img).first;
    }
    if (cx.IsIdentity() || it->second.isNull())
        return it->second;
    return TransformColors(it->second, cx);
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
        return GradientBrush(f, cx);
    case FillKind::Bitmap: {
        // A texture brush repeats: right for repeating fills; PaintRegion extends the edges of clipped ones.
        const BitmapCharacter* bmp = FillBitmap(ctx, f);
        QImage img = bmp ? BitmapImage(*bmp, cx) : QImage();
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

QBrush Renderer::ShapeBrush(Context& ctx, const FillStyle& f, const ColorTransform& cx, const QTransform& shapeToRegion)
{
    QBrush brush = FillBrush(ctx, f, cx);
    if (!shapeToRegion.isIdentity())
        brush.setTransform(brush.transform() * shapeToRegion);
    ctx.Painter->setRenderHint(QPainter::SmoothPixmapTransform,
                               ctx.Options.SmoothBitmaps && (f.Kind != FillKind::Bitmap || f.Smooth));
    return brush;
}

Renderer::ClippedBrush Renderer::ClippedFillBrush(Context& ctx, const FillStyle& f, const ColorTransform& cx,
                                                  const QTransform& shapeToDevice, const QRectF& bounds)
{
    const BitmapCharacter* bmp = FillBitmap(ctx, f);
    const QImage img = bmp ? BitmapImage(*bmp, cx) : QImage();
    const QRect area = bounds.toAlignedRect() & QRect(0, 0, ctx.Width, ctx.Height);
    if (img.isNull() || area.isEmpty())
        return { QBrush(Qt::NoBrush), false };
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
                if (cx.IsIdentity()) {
                    // The grown bitmap is kept: a still frame draws with it again.
                    QImage& kept = FPadded[bmp];
                    if (kept.width() < w + 2 * pad)
                        kept = PadWithEdges(img, int(pad));
                    padded = kept;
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
    const QImage pixels = ClampedBitmapPixels(img, bitmapToDevice, area, ctx.Options.SmoothBitmaps && f.Smooth);
    if (pixels.isNull())
        return { QBrush(Qt::NoBrush), true };
    QBrush brush(pixels);
    brush.setTransform(QTransform::fromTranslate(area.x(), area.y()));
    return { brush, true };
}

void Renderer::PaintRegion(Context& ctx, const QPainterPath& region, const QTransform& regionToDevice,
                           const QTransform& shapeToRegion, const FillStyle& f, const ColorTransform& cx)
{
    QPainter& p = *ctx.Painter;
    QBrush brush;
    if (Clipped(ctx, f)) {
        ClippedBrush clipped = ClippedFillBrush(ctx, f, cx, shapeToRegion * regionToDevice,
                                                regionToDevice.mapRect(region.controlPointRect()));
        if (clipped.InDevice) {
            p.setTransform(QTransform());
            p.fillPath(regionToDevice.map(region), clipped.Brush);
            return;
        }
        brush = clipped.Brush;
        brush.setTransform(brush.transform() * shapeToRegion);
        p.setRenderHint(QPainter::SmoothPixmapTransform, ctx.Options.SmoothBitmaps && f.Smooth);
    } else {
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
    if (!space.Hairline && (line.StartCap != line.EndCap || Clipped(ctx, fill))) {
        PaintRegion(ctx, StrokeOutline(penPath, line, space.Width), space.PenToDevice, space.ShapeToPen, fill, cx);
        return;
    }
    QPen pen(Qt::NoBrush, space.Hairline ? 1 : space.Width, Qt::SolidLine, ToQtCap(line.StartCap),
             ToQtJoin(line.JoinStyle));
    pen.setMiterLimit(line.MiterLimit);
    pen.setCosmetic(space.Hairline);
    QPainter& p = *ctx.Painter;
    if (Clipped(ctx, fill)) {
        // A hairline painted with a clipped bitmap.
        const QRectF bounds = space.PenToDevice.mapRect(penPath.controlPointRect()).adjusted(-1, -1, 1, 1);
        ClippedBrush clipped = ClippedFillBrush(ctx, fill, cx, device, bounds);
        if (clipped.InDevice) {
            pen.setBrush(clipped.Brush);
            p.setTransform(QTransform());
            p.strokePath(space.PenToDevice.map(penPath), pen);
            return;
        }
        QBrush brush = clipped.Brush;
        brush.setTransform(brush.transform() * space.ShapeToPen);
        pen.setBrush(brush);
        p.setRenderHint(QPainter::SmoothPixmapTransform, ctx.Options.SmoothBitmaps && fill.Smooth);
    } else {
        pen.setBrush(ShapeBrush(ctx, fill, cx, space.ShapeToPen));
    }
    p.setTransform(space.PenToDevice);
    p.strokePath(penPath, pen);
}

void Renderer::DrawShape(Context& ctx, const Shape& shape, const Matrix& m, const ColorTransform& cx, bool cached)
{
    QTransform device = ToQt(m) * ctx.View;
    if (!Drawable(device, shape.Bounds))
        return;
    // A morph's geometry changes with its ratio: its paths are built for one frame and not kept.
    QPainterPath temp;
    auto pathOf = [&](const Path& path, bool nonZero, bool noClose) -> const QPainterPath& {
        if (cached)
            return CachedPath(path, nonZero, noClose);
        return temp = ToPainterPath(path, nonZero, noClose);
    };
    for (const ShapeLayer& layer : shape.Layers) {
        for (const StyledPath& fp : layer.FillPaths) {
            if (fp.Style >= layer.Fills.size())
                continue;
            // A region an opaque fill above covers exactly would show only at its antialiased edges.
            if (fp.SameRegionAs < layer.FillPaths.size() && layer.FillPaths[fp.SameRegionAs].Style < layer.Fills.size()
                && Opaque(layer.Fills[layer.FillPaths[fp.SameRegionAs].Style], cx))
                continue;
            PaintRegion(ctx, pathOf(fp.Commands, shape.NonZeroWinding, false), device, QTransform(),
                        layer.Fills[fp.Style], cx);
        }
        for (const StyledPath& sp : layer.StrokePaths) {
            if (sp.Style >= layer.Lines.size())
                continue;
            const LineStyle& line = layer.Lines[sp.Style];
            DrawStroke(ctx, pathOf(sp.Commands, false, line.NoClose), line, m, device, cx);
        }
    }
}

void Renderer::DrawText(Context& ctx, const TextCharacter& text, const Matrix& m, const ColorTransform& cx)
{
    QTransform base = ToQt(text.Transform) * ToQt(m) * ctx.View;
    if (!Drawable(base, text.Bounds))
        return;
    QPainter& p = *ctx.Painter;
    for (const TextRun& run : text.Runs) {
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
                const Path& glyph = font->Glyphs[g.Index];
                if (Drawable(t * base, CachedBounds(glyph))) {
                    p.setTransform(t * base);
                    p.fillPath(CachedPath(glyph, false), brush);
                }
            }
            x += g.Advance;
        }
    }
}

namespace {

QString DeviceFontFamily(const std::string& name)
{
    if (name == "_sans")
        return QStringLiteral("DejaVu Sans");
    if (name == "_serif")
        return QStringLiteral("DejaVu Serif");
    if (name == "_typewriter")
        return QStringLiteral("DejaVu Sans Mono");
    return name.empty() ? QStringLiteral("DejaVu Serif") : QString::fromStdString(name);
}

} // namespace

void Renderer::DrawEditText(Context& ctx, const EditTextCharacter& text, const Matrix& m, const ColorTransform& cx)
{
    QTransform device = ToQt(m) * ctx.View;
    if (!Drawable(device, text.Bounds))
        return;
    EnsureGuiApplication();
    QPainter& p = *ctx.Painter;
    p.setTransform(device);
    const Rect& b = text.Bounds;
    QRectF box(b.XMin, b.YMin, double(b.XMax) - b.XMin, double(b.YMax) - b.YMin);
    if (text.Border) {
        p.setPen(QPen(ctx.MaskMode ? Qt::white : Qt::black, 0));
        p.setBrush(ctx.MaskMode ? Qt::white : Qt::white);
        p.drawRect(box);
    }
    p.save();
    p.setClipRect(box, Qt::IntersectClip);
    const Character* fc = ctx.Source->Source().Find(text.FontId);
    const FontCharacter* outlines
        = text.UseOutlines && fc && fc->Kind == CharacterType::Font && !static_cast<const FontCharacter*>(fc)->Glyphs.empty()
        ? static_cast<const FontCharacter*>(fc)
        : nullptr;
    // Text is laid out in twips: 2-pixel gutters, the margins, then line after line.
    const double gutter = 40;
    double left = b.XMin + gutter + text.LeftMargin, right = b.XMax - gutter - text.RightMargin;
    double y = b.YMin + gutter;
    struct Piece {
        QString Text;
        const TextSpan* Span;
    };
    std::vector<std::vector<Piece>> lines(1);
    for (const TextSpan& s : text.Spans) {
        QString all = QString::fromStdString(s.Text);
        if (all.size() > 65536)
            all.truncate(65536); // nothing this long fits a field on screen
        const QStringList parts = all.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (i > 0)
                lines.emplace_back();
            if (!parts[i].isEmpty())
                lines.back().push_back(Piece { parts[i], &s });
        }
    }
    auto fontOf = [&](const TextSpan& s) {
        QFont f(DeviceFontFamily(s.FontName));
        f.setPixelSize(std::max(1, int(s.Height)));
        f.setBold(s.Bold);
        f.setItalic(s.Italic);
        f.setUnderline(s.Underline);
        return f;
    };
    auto width = [&](const Piece& piece, const QString& str) {
        if (!outlines)
            return QFontMetricsF(fontOf(*piece.Span)).horizontalAdvance(str);
        double w = 0, k = piece.Span->Height / outlines->EmSquare;
        for (QChar ch : str) {
            int g = outlines->GlyphForCode(ch.unicode());
            w += g >= 0 && size_t(g) < outlines->Advances.size() ? outlines->Advances[size_t(g)] * k : piece.Span->Height / 2.0;
        }
        return w;
    };
    // Word wrap splits pieces at spaces to fit the width.
    if (text.WordWrap && right > left) {
        std::vector<std::vector<Piece>> wrapped;
        for (auto& line : lines) {
            wrapped.emplace_back();
            double x = 0;
            for (Piece& piece : line) {
                const QStringList words = piece.Text.split(QLatin1Char(' '));
                QString current;
                for (qsizetype w = 0; w < words.size(); ++w) {
                    QString candidate = current.isEmpty() && w == 0 ? words[w] : current + QLatin1Char(' ') + words[w];
                    if (x + width(piece, candidate) > right - left && !current.isEmpty()) {
                        wrapped.back().push_back(Piece { current, piece.Span });
                        wrapped.emplace_back();
                        x = 0;
                        current = words[w];
                    } else {
                        current = candidate;
                    }
                }
                if (!current.isEmpty()) {
                    wrapped.back().push_back(Piece { current, piece.Span });
                    x += width(piece, current);
                }
            }
        }
        lines = std::move(wrapped);
    }
    for (const auto& line : lines) {
        double ascent = 0, descent = 0, lineWidth = 0;
        const TextSpan* first = line.empty() ? (text.Spans.empty() ? nullptr : &text.Spans.front()) : line.front().Span;
        if (!first)
            break;
        for (const Piece& piece : line.empty() ? std::vector<Piece> { Piece { QString(), first } } : line) {
            if (outlines) {
                double k = piece.Span->Height / outlines->EmSquare;
                ascent = std::max(ascent, outlines->Ascent > 0 ? outlines->Ascent * k : piece.Span->Height * 0.8);
                descent = std::max(descent, outlines->Descent > 0 ? outlines->Descent * k : piece.Span->Height * 0.2);
            } else {
                QFontMetricsF fm(fontOf(*piece.Span));
                ascent = std::max(ascent, fm.ascent());
                descent = std::max(descent, fm.descent());
            }
            lineWidth += width(piece, piece.Text);
        }
        double x = left;
        if (first->Align == 1)
            x = right - lineWidth;
        else if (first->Align == 2)
            x = left + (right - left - lineWidth) / 2;
        double baseline = y + ascent;
        for (const Piece& piece : line) {
            QColor color = ctx.MaskMode ? QColor(Qt::white) : ToQColor(cx.Apply(piece.Span->Color));
            if (outlines) {
                double k = piece.Span->Height / outlines->EmSquare;
                for (QChar ch : piece.Text) {
                    int g = outlines->GlyphForCode(ch.unicode());
                    if (g >= 0) {
                        QTransform t;
                        t.translate(x, baseline);
                        t.scale(k, k);
                        const Path& glyph = outlines->Glyphs[size_t(g)];
                        if (Drawable(t * device, CachedBounds(glyph))) {
                            p.setTransform(t * device);
                            p.fillPath(CachedPath(glyph, false), color);
                        }
                    }
                    x += g >= 0 && size_t(g) < outlines->Advances.size() ? outlines->Advances[size_t(g)] * k
                                                                          : piece.Span->Height / 2.0;
                }
                p.setTransform(device);
            } else {
                // Drawn in short runs that stop past the field's right edge: a long line never hands the text
                // engine positions far outside the view.
                p.setFont(fontOf(*piece.Span));
                p.setPen(color);
                constexpr qsizetype Run = 64;
                for (qsizetype i = 0; i < piece.Text.size() && x <= b.XMax; i += Run) {
                    const QString run = piece.Text.mid(i, Run);
                    p.drawText(QPointF(x, baseline), run);
                    x += width(piece, run);
                }
            }
        }
        y = baseline + descent + text.Leading;
        if (y > b.YMax)
            break;
    }
    p.restore();
}

void Renderer::DrawBitmapCharacter(Context& ctx, const BitmapCharacter& bmp, const Matrix& m, const ColorTransform& cx)
{
    QImage img = ctx.MaskMode ? QImage() : BitmapImage(bmp, cx);
    const Bitmap& b = bmp.Pixels();
    QTransform device = ToQt(m) * ctx.View;
    // A bitmap placed on its own is one twip a pixel.
    if (b.Width == 0 || !Drawable(device, Rect { 0, b.Width, 0, b.Height }))
        return;
    ctx.Painter->setTransform(device);
    if (ctx.MaskMode)
        ctx.Painter->fillRect(QRectF(0, 0, b.Width, b.Height), Qt::white);
    else
        ctx.Painter->drawImage(QPointF(0, 0), img);
}

void Renderer::DrawVideo(Context& ctx, const DisplayObject& obj, const Matrix& m, const ColorTransform& cx)
{
    auto* video = static_cast<const VideoCharacter*>(obj.Char);
    // The stream's size is in pixels; its picture fills that many twips, scaled by the placement.
    Rect area { 0, video->Width * 20, 0, video->Height * 20 };
    QTransform device = ToQt(m) * ctx.View;
    if (video->Width == 0 || video->Height == 0 || !Drawable(device, area))
        return;
    ctx.Painter->setTransform(device);
    QRectF target(0, 0, area.XMax, area.YMax);
    if (ctx.MaskMode) {
        ctx.Painter->fillRect(target, Qt::white);
        return;
    }
    auto& decoder = FVideos[video];
    if (!decoder)
        decoder = std::make_unique<VideoDecoder>(*video);
    // The placement's ratio is the frame number.
    const Bitmap& frame = decoder->Frame(obj.Ratio);
    if (frame.Width == 0)
        return;
    QImage picture(reinterpret_cast<const uchar*>(frame.Pixels.data()), frame.Width, frame.Height, frame.Width * 4,
                   QImage::Format_ARGB32_Premultiplied);
    if (!cx.IsIdentity())
        picture = TransformColors(picture, cx);
    ctx.Painter->setRenderHint(QPainter::SmoothPixmapTransform, ctx.Options.SmoothBitmaps && video->Smoothing);
    ctx.Painter->drawImage(target, picture);
}

} // namespace swf
