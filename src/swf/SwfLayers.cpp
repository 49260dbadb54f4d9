#include "SwfLayers.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

namespace swf {

namespace {

// x / 255 rounded, for 0 <= x <= 255 * 255 * 2.
[[gnu::always_inline]] inline int Div255(int x)
{
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// The blending below is written so that the compiler can work on several pixels at once: every helper is inlined
// into a loop over a row for one mode, and has no branches it cannot turn into selections. Composing a layer is
// work of every frame that blends, masks or filters, over the whole layer.
struct Px {
    int A, R, G, B;
};

[[gnu::always_inline]] inline Px Split(QRgb p)
{
    return Px { int(qAlpha(p)), int(qRed(p)), int(qGreen(p)), int(qBlue(p)) };
}

[[gnu::always_inline]] inline int Clamp(int v, int low, int high)
{
    v = v < low ? low : v;
    return v > high ? high : v;
}

// Channels are clamped to the alpha: premultiplied colour never exceeds it.
[[gnu::always_inline]] inline QRgb Join(int a, int r, int g, int b)
{
    a = Clamp(a, 0, 255);
    return qRgba(Clamp(r, 0, a), Clamp(g, 0, a), Clamp(b, 0, a), a);
}

// The separable modes of premultiplied colour: f(sc, dc, sa, da) gives the colour's part where both cover,
// already scaled by 255 * 255; the uncovered parts follow source-over.
template <typename F> [[gnu::always_inline]] inline QRgb Separable(QRgb s, QRgb d, F f)
{
    const Px a = Split(s), b = Split(d);
    auto ch = [&](int sc, int dc) { return Div255(f(sc, dc, a.A, b.A) + sc * (255 - b.A) + dc * (255 - a.A)); };
    return Join(a.A + b.A - Div255(a.A * b.A), ch(a.R, b.R), ch(a.G, b.G), ch(a.B, b.B));
}

[[gnu::always_inline]] inline int HardLight(int sc, int dc, int sa, int da)
{
    return 2 * sc < sa ? 2 * sc * dc : sa * da - 2 * (da - dc) * (sa - sc);
}

template <uint8_t mode> [[gnu::always_inline]] inline QRgb BlendPixel(QRgb s, QRgb d)
{
    if constexpr (mode == kBlendMultiply) {
        return Separable(s, d, [](int sc, int dc, int, int) { return sc * dc; });
    } else if constexpr (mode == kBlendScreen) {
        return Separable(s, d, [](int sc, int dc, int sa, int da) { return sc * da + dc * sa - sc * dc; });
    } else if constexpr (mode == kBlendLighten) {
        return Separable(s, d, [](int sc, int dc, int sa, int da) { return std::max(sc * da, dc * sa); });
    } else if constexpr (mode == kBlendDarken) {
        return Separable(s, d, [](int sc, int dc, int sa, int da) { return std::min(sc * da, dc * sa); });
    } else if constexpr (mode == kBlendDifference) {
        return Separable(s, d, [](int sc, int dc, int sa, int da) {
            return sc * da + dc * sa - 2 * std::min(sc * da, dc * sa);
        });
    } else if constexpr (mode == kBlendOverlay) {
        return Separable(s, d, [](int sc, int dc, int sa, int da) { return HardLight(dc, sc, da, sa); });
    } else if constexpr (mode == kBlendHardLight) {
        return Separable(s, d, [](int sc, int dc, int sa, int da) { return HardLight(sc, dc, sa, da); });
    } else if constexpr (mode == kBlendAdd) {
        const Px a = Split(s), b = Split(d);
        return Join(a.A + b.A, a.R + b.R, a.G + b.G, a.B + b.B);
    } else if constexpr (mode == kBlendSubtract) { // the destination less the source, its alpha kept
        const Px a = Split(s), b = Split(d);
        return Join(b.A, b.R - a.R, b.G - a.G, b.B - a.B);
    } else if constexpr (mode == kBlendInvert) { // the destination's colour inverted where the source covers
        const Px a = Split(s), b = Split(d);
        auto inv = [&](int dc) { return dc + Div255((b.A - 2 * dc) * a.A); };
        return Join(b.A, inv(b.R), inv(b.G), inv(b.B));
    } else if constexpr (mode == kBlendAlpha || mode == kBlendErase) {
        const int k = mode == kBlendAlpha ? qAlpha(s) : 255 - qAlpha(s);
        const Px b = Split(d);
        return Join(Div255(b.A * k), Div255(b.R * k), Div255(b.G * k), Div255(b.B * k));
    } else { // normal and layer: source over
        const int k = 255 - qAlpha(s);
        const Px a = Split(s), b = Split(d);
        return Join(a.A + Div255(b.A * k), a.R + Div255(b.R * k), a.G + Div255(b.G * k), a.B + Div255(b.B * k));
    }
}

// Rows are composed in runs of this many pixels, and a run the layer leaves empty is passed over: a layer often
// covers little of its area (a filter's margins, a sprite's spread-out children).
constexpr int kRun = 16;

// A row of the layer onto a row of the target; where the layer is empty the target stays.
template <uint8_t mode> void BlendRow(QRgb* __restrict d, const QRgb* __restrict s, int n)
{
    auto blend = [&](int from, int to) {
        for (int x = from; x < to; ++x) {
            const QRgb blended = BlendPixel<mode>(s[x], d[x]);
            d[x] = s[x] != 0 ? blended : d[x];
        }
    };
    int x = 0;
    for (; x + kRun <= n; x += kRun) {
        QRgb any = 0;
        for (int i = x; i < x + kRun; ++i)
            any |= s[i];
        if (any != 0)
            blend(x, x + kRun);
    }
    blend(x, n);
}

// A row of the layer over a row of the target where the coverage lets it.
void MaskedRow(QRgb* __restrict d, const QRgb* __restrict s, const uchar* __restrict k, int n)
{
    auto draw = [&](int from, int to) {
        for (int x = from; x < to; ++x) {
            const Px a = Split(s[x]);
            const int c = k[x];
            const QRgb blended = BlendPixel<kBlendNormal>(
                qRgba(Div255(a.R * c), Div255(a.G * c), Div255(a.B * c), Div255(a.A * c)), d[x]);
            d[x] = s[x] != 0 && c != 0 ? blended : d[x];
        }
    };
    int x = 0;
    for (; x + kRun <= n; x += kRun) {
        QRgb any = 0;
        uchar covered = 0;
        for (int i = x; i < x + kRun; ++i) {
            any |= s[i];
            covered |= k[i];
        }
        if (any != 0 && covered != 0)
            draw(x, x + kRun);
    }
    draw(x, n);
}

using RowBlender = void (*)(QRgb*, const QRgb*, int);

RowBlender BlenderOf(uint8_t mode)
{
    switch (mode) {
    case kBlendMultiply: return BlendRow<kBlendMultiply>;
    case kBlendScreen: return BlendRow<kBlendScreen>;
    case kBlendLighten: return BlendRow<kBlendLighten>;
    case kBlendDarken: return BlendRow<kBlendDarken>;
    case kBlendDifference: return BlendRow<kBlendDifference>;
    case kBlendOverlay: return BlendRow<kBlendOverlay>;
    case kBlendHardLight: return BlendRow<kBlendHardLight>;
    case kBlendAdd: return BlendRow<kBlendAdd>;
    case kBlendSubtract: return BlendRow<kBlendSubtract>;
    case kBlendInvert: return BlendRow<kBlendInvert>;
    case kBlendAlpha: return BlendRow<kBlendAlpha>;
    case kBlendErase: return BlendRow<kBlendErase>;
    default: return BlendRow<kBlendNormal>;
    }
}

QRect ImageRect(const QImage& image, QPoint at)
{
    return QRect(at, image.size());
}

constexpr size_t kHugePage = size_t(2) << 20;

} // namespace

void FreeBytes::operator()(uchar* bytes) const
{
    std::free(bytes);
}

uint8_t BlendModeOf(uint8_t stored)
{
    return stored >= kBlendLayer && stored <= kBlendHardLight ? stored : uint8_t(kBlendNormal);
}

LayerBudget::LayerBudget(int64_t viewPixels, FrameBudget* drawing)
    : FWorkLimit(std::clamp(viewPixels * kFrameWorkPerPixel, kMinFrameWork, kMaxFrameWork))
    , FLiveLimit(std::max(kMaxLivePixels, kLiveViews * std::clamp<int64_t>(viewPixels, 0, int64_t(1) << 25)))
    , FDrawing(drawing)
{
}

bool LayerBudget::Reserve(int64_t pixels)
{
    if (pixels < 0 || pixels > FLiveLimit - FLive)
        return false;
    // The largest kept buffers go first: they free the most.
    while (FKeptPixels > FLiveLimit - FLive - pixels) {
        auto largest = std::max_element(FKept.begin(), FKept.end(),
                                        [](const LayerBuffer& a, const LayerBuffer& b) { return a.Size < b.Size; });
        FKeptPixels -= (largest->Size + 3) / 4;
        FKept.erase(largest);
    }
    FLive += pixels;
    return true;
}

bool LayerBudget::SpendPasses(int64_t pixels)
{
    if (pixels < 0 || pixels > FWorkLimit - FWork
        || (FDrawing && !FDrawing->Charge(0, kLayerPassPixels * double(pixels))))
        return false;
    FWork += pixels;
    return true;
}

bool LayerBudget::SpendFiltering(int64_t operations)
{
    if (operations < 0 || operations > FWorkLimit - FWork
        || (FDrawing && !FDrawing->ChargeGroup(double(operations) / kFilterOperationsPerPixel)))
        return false;
    FWork += operations;
    return true;
}

LayerBuffer LayerBudget::TakeBuffer(int64_t bytes, int64_t& reserved)
{
    auto best = FKept.end();
    for (auto it = FKept.begin(); it != FKept.end(); ++it)
        if (it->Size >= bytes && (best == FKept.end() || it->Size < best->Size))
            best = it;
    if (best != FKept.end()) {
        const int64_t pixels = (best->Size + 3) / 4, extra = std::max<int64_t>(0, pixels - reserved);
        // Kept, its memory already counts; taken, it counts as the layer's.
        if (extra <= FLiveLimit - FLive - (FKeptPixels - pixels)) {
            LayerBuffer taken = std::move(*best);
            FKept.erase(best);
            FKeptPixels -= pixels;
            FLive += extra;
            reserved += extra;
            return taken;
        }
    }
    LayerBuffer fresh;
    if (size_t(bytes) < kHugePage) {
        fresh.Bytes.reset(static_cast<uchar*>(std::malloc(size_t(bytes))));
    } else {
        // Fresh memory costs a page fault for every 4 KB touched, which at an 8K view took longer than composing
        // the layer: large layers ask for pages of 2 MB where the system gives them on request.
        const size_t rounded = (size_t(bytes) + kHugePage - 1) / kHugePage * kHugePage;
        fresh.Bytes.reset(static_cast<uchar*>(std::aligned_alloc(kHugePage, rounded)));
        if (fresh.Bytes)
            madvise(fresh.Bytes.get(), rounded, MADV_HUGEPAGE);
    }
    if (fresh.Bytes)
        fresh.Size = bytes;
    return fresh;
}

void LayerBudget::GiveBack(LayerBuffer buffer)
{
    // Its memory is still the layer's reservation, given up after this: it fits beside the layers alive.
    if (!buffer.Bytes)
        return;
    FKeptPixels += (buffer.Size + 3) / 4;
    FKept.push_back(std::move(buffer));
}

bool LayerBudget::Spend(int64_t operations)
{
    if (operations < 0 || operations > FWorkLimit - FWork)
        return false;
    FWork += operations;
    return true;
}

Layer::Layer(LayerBudget& budget, const QRect& area, int scratch, QImage::Format format)
    : Area(area), FBudget(budget)
{
    if (area.isEmpty())
        return;
    const int64_t pixels = int64_t(area.width()) * area.height();
    // Clearing and joining the layer are work of the frame too.
    if (!budget.Reserve(pixels * scratch))
        return;
    FReserved = pixels * scratch;
    if (!budget.SpendPasses(pixels * 2))
        return;
    // Rows of whole 32-bit words, as an image over memory of its own needs.
    const int64_t line = (int64_t(area.width()) * QImage::toPixelFormat(format).bitsPerPixel() / 8 + 3) / 4 * 4;
    int64_t reserved = pixels;
    FBuffer = budget.TakeBuffer(line * area.height(), reserved);
    FReserved += reserved - pixels;
    if (!FBuffer.Bytes)
        return;
    Image = QImage(FBuffer.Bytes.get(), area.width(), area.height(), qsizetype(line), format);
    // Cleared by memset: a layer cleared by QImage::fill was measured about three times slower to compose onto.
    std::memset(FBuffer.Bytes.get(), 0, size_t(line) * size_t(area.height()));
}

Layer::~Layer()
{
    Image = QImage();
    FBudget.GiveBack(std::move(FBuffer));
    FBudget.Release(FReserved);
}

void BlendOnto(QImage& target, QPoint targetAt, const QImage& layer, QPoint layerAt, const QRect& part,
               uint8_t mode)
{
    const QRect r = part & ImageRect(target, targetAt) & ImageRect(layer, layerAt);
    const RowBlender blend = BlenderOf(mode);
    for (int y = r.top(); y <= r.bottom(); ++y) {
        QRgb* d = reinterpret_cast<QRgb*>(target.scanLine(y - targetAt.y())) - targetAt.x();
        const QRgb* s = reinterpret_cast<const QRgb*>(layer.constScanLine(y - layerAt.y())) - layerAt.x();
        blend(d + r.left(), s + r.left(), r.width());
    }
}

void DrawMasked(QImage& target, QPoint targetAt, const QImage& layer, const QImage& coverage, QPoint layerAt,
                const QRect& part)
{
    const QRect r = part & ImageRect(target, targetAt) & ImageRect(layer, layerAt) & ImageRect(coverage, layerAt);
    for (int y = r.top(); y <= r.bottom(); ++y) {
        QRgb* d = reinterpret_cast<QRgb*>(target.scanLine(y - targetAt.y())) - targetAt.x();
        const QRgb* s = reinterpret_cast<const QRgb*>(layer.constScanLine(y - layerAt.y())) - layerAt.x();
        const uchar* k = coverage.constScanLine(y - layerAt.y()) - layerAt.x();
        MaskedRow(d + r.left(), s + r.left(), k + r.left(), r.width());
    }
}

FillLayers::FillLayers(LayerBudget& budget, FillImages& kept, QSize size)
    : FBudget(budget), FKept(kept), FSize(size)
{
    const int64_t pixels = int64_t(size.width()) * size.height();
    if (size.isEmpty() || !budget.Reserve(2 * pixels))
        return;
    // Composing the sum and clearing it are passes over it.
    if (!budget.SpendPasses(2 * pixels)) {
        budget.Release(2 * pixels);
        return;
    }
    if (kept.Sum.width() < size.width() || kept.Sum.height() < size.height()) {
        // Grown to hold the images' old size too only where that costs little more than the size asked for: a wide
        // draw and a tall one would otherwise make images of the whole view, neither reserved nor paid for.
        QSize grown = size.expandedTo(kept.Sum.size());
        if (int64_t(grown.width()) * grown.height() > 2 * pixels)
            grown = size;
        kept.Sum = QImage(grown, QImage::Format_ARGB32_Premultiplied);
        kept.Part = QImage(grown, QImage::Format_ARGB32_Premultiplied);
        if (kept.Sum.isNull() || kept.Part.isNull()) {
            kept = FillImages {};
            budget.Release(2 * pixels);
            return;
        }
        kept.Sum.fill(0);
        kept.Part.fill(0);
    }
    FValid = true;
}

FillLayers::~FillLayers()
{
    if (!FValid)
        return;
    FBudget.Release(2 * int64_t(FSize.width()) * FSize.height());
    // Kept up to a full HD view.
    constexpr int64_t kMaxKeptPixels = int64_t(1) << 21;
    if (int64_t(FKept.Sum.width()) * FKept.Sum.height() > kMaxKeptPixels)
        FKept = FillImages {};
}

void FillLayers::DrawSum(QPainter& painter, QImage* target, QPoint origin, const QRect& area)
{
    const QRect used(QPoint(), FSize);
    if (target) {
        BlendOnto(*target, origin, FKept.Sum, area.topLeft(), area, kBlendNormal);
    } else {
        painter.save();
        painter.resetTransform();
        painter.drawImage(area.topLeft() - origin, FKept.Sum, used);
        painter.restore();
    }
    for (int y = 0; y < FSize.height(); ++y)
        std::fill_n(reinterpret_cast<QRgb*>(FKept.Sum.scanLine(y)), FSize.width(), QRgb(0));
}

void AddAndClear(QImage& sum, QImage& part, const QRect& box)
{
    const QRect r = box & sum.rect() & part.rect();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        uchar* d = sum.scanLine(y) + size_t(r.left()) * 4;
        uchar* s = part.scanLine(y) + size_t(r.left()) * 4;
        for (size_t i = 0, n = size_t(r.width()) * 4; i < n; ++i) {
            const unsigned v = unsigned(d[i]) + s[i];
            d[i] = uchar(v > 255 ? 255 : v);
            s[i] = 0;
        }
    }
}

void TransformLayerColors(QImage& layer, const ColorTransform& cx)
{
    if (cx.IsIdentity())
        return;
    for (int y = 0; y < layer.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(layer.scanLine(y));
        for (int x = 0; x < layer.width(); ++x) {
            if (qAlpha(row[x]) == 0)
                continue;
            const QRgb p = qUnpremultiply(row[x]);
            const Rgba c = cx.Apply(Rgba { uint8_t(qRed(p)), uint8_t(qGreen(p)), uint8_t(qBlue(p)),
                                           uint8_t(qAlpha(p)) });
            row[x] = qPremultiply(qRgba(c.R, c.G, c.B, c.A));
        }
    }
}

} // namespace swf
