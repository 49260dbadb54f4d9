/*
 * Converts a bitmap to an 8-bit paletted bitmap and builds the palettes used for it.
 * ReduceBitmapColors checks the method and dither codes. It picks a fixed palette, a caller's
 * palette or one computed from the pixels by an octree quantizer. It then writes each output row
 * through TDIBWriter while a ditherer chooses indexes through a lookup matched to the palette.
 * TRgbRows gives the quantizer and the ditherers the same 24-bit BGR rows. TColorQuantizer stores
 * its octree in a flat node vector linked by indexes, reuses freed slots, and merges the deepest
 * reducible nodes whenever its leaf count passes the colour limit.
 */
#include "GifCodec.h"
#include "GifDither.h"

#include <algorithm>
#include <cstring>

namespace {

// ---- palettes ----

TRGBQuad Quad(int red, int green, int blue)
{
    // The brace order puts blue first and the reserved byte last, so the arguments are swapped
    // into that order.
    return TRGBQuad { uint8_t(blue), uint8_t(green), uint8_t(red), 0 };
}

// The 216-colour cube: entries 10-225 of the halftone palette.
std::vector<TRGBQuad> WebEntries()
{
    const std::vector<TRGBQuad>& halftone = HalftonePalette256();
    // Copies 216 entries, indexes 10 through 225, so the halftone palette must hold at least 226.
    return { halftone.begin() + 10, halftone.begin() + 226 };
}

std::vector<TRGBQuad> GrayEntries(std::initializer_list<int> levels)
{
    std::vector<TRGBQuad> e;
    for (int v : levels)
        e.push_back(Quad(v, v, v));
    return e;
}

// ---- the driver ----

// A 24-bit view of the source: the bitmap itself when it is 24-bit, else a converted copy.
class TRgbRows {
public:
    // A 24-bit source is borrowed by pointer and must outlive this object; any other format is
    // converted into a copy owned by FCopy.
    explicit TRgbRows(const TBitmap& bitmap)
    {
        if (bitmap.PixelFormat() == pf24bit) {
            FBitmap = &bitmap;
            return;
        }
        FCopy = std::make_unique<TBitmap>();
        FCopy->Assign(&bitmap);
        FCopy->SetPixelFormat(pf24bit);
        FBitmap = FCopy.get();
    }
    // Rows hold 3 bytes per pixel in blue, green, red order, as the callers index them.
    const uint8_t* Row(int y) const { return FBitmap->ScanLine(y); }
    int Width() const { return FBitmap->Width(); }
    int Height() const { return FBitmap->Height(); }

private:
    const TBitmap* FBitmap;
    std::unique_ptr<TBitmap> FCopy;
};

template <class TDitherer, class TLookup>
void DitherRows(TDitherer& ditherer, TLookup& lookup, const TRgbRows& rows, TDIBWriter& writer)
{
    const int width = rows.Width();
    for (int y = 0; y < rows.Height(); ++y) {
        const uint8_t* src = rows.Row(y);
        uint8_t* dst = writer.ScanLine(y);
        // The ditherer decides the visiting order: Column() gives the next x, and a value outside
        // 0..width-1 ends the row before NextLine() moves on. Source bytes are passed as red,
        // green, blue.
        for (int x = ditherer.Column(); x >= 0 && x < width; x = ditherer.Column())
            dst[x] = ditherer.Dither(lookup, src[3 * x + 2], src[3 * x + 1], src[3 * x]);
        ditherer.NextLine();
    }
}

template <class TLookup>
void DitherWith(uint8_t dither, TLookup& lookup, const TRgbRows& rows, TDIBWriter& writer)
{
    const int width = rows.Width();
    // Each ditherer is built fresh for one call and lives across all its rows.
    auto run = [&](auto&& ditherer) { DitherRows(ditherer, lookup, rows, writer); };
    switch (dither) {
    case dtNearest:
        return run(TDitherEngine(width));
    case dtFloydSteinberg:
        return run(TFloydSteinbergDitherer(width));
    case dtStucki:
        return run(TStuckiDitherer(width, kStucki));
    case dtSierra:
        return run(TSierraDitherer(width, kSierra));
    case dtJarvisJudiceNinke:
        return run(TJaJuNiDitherer(width, kJarvisJudiceNinke));
    case dtStevensonArce:
        return run(TSteveArcheDitherer(width, kStevensonArce));
    // Any other code, dtBurkes included, falls to Burkes; ReduceBitmapColors rejects codes above
    // dtBurkes first.
    default:
        return run(TBurkesDitherer(width, kBurkes));
    }
}

// Marked noreturn so callers need no return path after it.
[[noreturn]] void InvalidReductionMethod()
{
    RaiseGifError("Invalid reduction method");
}

std::vector<TRGBQuad> OptimizedEntries(const TRgbRows& rows, int colors, int colorBits, bool windows)
{
    // Without windows, the table has clamp(colors, 0, 256) entries, and slots the quantizer leaves
    // unfilled stay zero.
    std::vector<TRGBQuad> entries(size_t(std::clamp(colors, 0, 256)));
    int first = 0;
    // Reserves slots 0..9 for the first ten system colours and 246 onward for the rest, leaving
    // 236 slots, 10..245, for quantized colours.
    if (windows) {
        const std::vector<TRGBQuad>& system = SystemPalette20();
        entries.assign(256, TRGBQuad {});
        std::copy(system.begin(), system.begin() + 10, entries.begin());
        std::copy(system.begin() + 10, system.end(), entries.begin() + 246);
        colors = 236;
        first = 10;
    }
    TColorQuantizer quantizer(colors, colorBits);
    for (int y = 0; y < rows.Height(); ++y)
        quantizer.AddRow(rows.Row(y), rows.Width());
    std::vector<TRGBQuad> table = quantizer.GetOctreePalette();
    // The quantizer may return fewer than colors entries; copying stops at whichever runs out
    // first.
    for (int i = 0; i < colors && size_t(i) < table.size(); ++i)
        entries[size_t(first + i)] = table[size_t(i)];
    return entries;
}

} // namespace

HPALETTE CreateWebPalette()
{
    return CreatePalette(WebEntries());
}

HPALETTE CreateGrayPalette256()
{
    std::vector<TRGBQuad> e;
    for (int i = 0; i < 256; ++i)
        e.push_back(Quad(i, i, i));
    return CreatePalette(e);
}

HPALETTE CreateGrayPalette4()
{
    return CreatePalette(GrayEntries({ 0, 128, 192, 255 }));
}

HPALETTE CreateBlackWhitePalette()
{
    return CreatePalette(GrayEntries({ 0, 255 }));
}

HPALETTE CreateHalftonePalette256()
{
    return CreatePalette(HalftonePalette256());
}

HPALETTE CreateOptimizedPaletteForBitmap(const TBitmap& bitmap, int colors, int colorBits, bool windows)
{
    return CreatePalette(OptimizedEntries(TRgbRows(bitmap), colors, colorBits, windows));
}

std::unique_ptr<TBitmap> ReduceBitmapColors(
    const TBitmap& bitmap, uint8_t method, uint8_t dither, const HPALETTE& palette, int colorBits)
{
    auto result = std::make_unique<TBitmap>();
    // rcCopy skips validation and returns a 24-bit copy, ignoring dither and palette.
    if (method == rcCopy) {
        result->Assign(&bitmap);
        result->SetPixelFormat(pf24bit);
        return result;
    }
    // Checked before any work: the import would otherwise read the rows of an empty result.
    if (method > rcGivenPalette || dither > dtBurkes
        || (method == rcGivenPalette && (!palette || palette->Entries.empty())))
        InvalidReductionMethod();
    // An empty source yields an empty default bitmap rather than an error.
    if (bitmap.Empty())
        return result;
    TRgbRows rows(bitmap);
    std::vector<TRGBQuad> entries;
    switch (method) {
    case rcWindows20:
        entries = SystemPalette20();
        break;
    case rcHalftone256:
        entries = HalftonePalette256();
        break;
    case rcGray4:
        entries = GrayEntries({ 0, 128, 192, 255 });
        break;
    case rcBlackWhite:
        entries = GrayEntries({ 0, 255 });
        break;
    case rcGray256:
        // Takes the 256-step grey ramp, entry i = (i, i, i), from a palette built just for its
        // entries.
        entries = CreateGrayPalette256()->Entries;
        break;
    case rcWebPalette:
        entries = WebEntries();
        break;
    case rcOctree:
        // 2^9 colours would overrun the 256-entry palette.
        entries = OptimizedEntries(rows, 1 << std::clamp(colorBits, 1, 8), 8, false);
        break;
    case rcOctreeWindows:
        entries = OptimizedEntries(rows, 256, 8, true);
        break;
    default:
        entries = palette->Entries;
        break;
    }
    {
        // The writer lives in its own block, so it is destroyed before result is returned.
        TDIBWriter writer(*result, pf8bit, rows.Width(), rows.Height(), CreatePalette(entries));
        // Black-and-white, 256-grey and web palettes have dedicated lookups; every other palette,
        // a caller's included, is searched by TSlowColorLookup over entries.
        switch (method) {
        case rcBlackWhite: {
            TMonochromeLookup lookup;
            DitherWith(dither, lookup, rows, writer);
            break;
        }
        case rcGray256: {
            TGrayScaleLookup lookup;
            DitherWith(dither, lookup, rows, writer);
            break;
        }
        case rcWebPalette: {
            TNetscapeColorLookup lookup;
            DitherWith(dither, lookup, rows, writer);
            break;
        }
        default: {
            TSlowColorLookup lookup(entries);
            DitherWith(dither, lookup, rows, writer);
            break;
        }
        }
    }
    return result;
}

// ---- octree ----

TColorQuantizer::TColorQuantizer(int maxColors, int colorBits)
    : FMaxColors(std::max(maxColors, 1))
    , FColorBits(std::clamp(colorBits, 1, 8))
{
    // -1 marks an empty list head for each level.
    FReducibleNodes.fill(-1);
}

// A freed slot is reused and reset before a new one is appended, so existing indexes never move. A
// node at depth FColorBits is a leaf and counts toward FLeafCount; shallower nodes are pushed onto
// the front of their level's reducible list through Next.
int32_t TColorQuantizer::NewNode(int level)
{
    int32_t index;
    if (!FFreeNodes.empty()) {
        index = FFreeNodes.back();
        FFreeNodes.pop_back();
        FNodes[size_t(index)] = TOctreeNode {};
    } else {
        index = int32_t(FNodes.size());
        FNodes.emplace_back();
    }
    TOctreeNode& node = FNodes[size_t(index)];
    node.Children.fill(-1);
    if (level == FColorBits) {
        node.IsLeaf = true;
        ++FLeafCount;
    } else {
        node.Next = FReducibleNodes[size_t(level)];
        FReducibleNodes[size_t(level)] = index;
    }
    return index;
}

void TColorQuantizer::FreeNode(int32_t node)
{
    FFreeNodes.push_back(node);
}

void TColorQuantizer::AddColor(uint8_t red, uint8_t green, uint8_t blue)
{
    const uint32_t color = uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
    int32_t node;
    // A repeat of the previous colour reuses the leaf found last time instead of walking the tree.
    if (color == FLastColor && FLastLeaf >= 0) {
        node = FLastLeaf;
    } else {
        if (FTree < 0)
            FTree = NewNode(0);
        node = FTree;
        // Each level takes one bit per channel, from the most significant down, as a 3-bit child
        // index red, green, blue; e.g. at level 0, red 200, green 0, blue 255 give bits 1, 0, 1,
        // child 5. The walk stops at any leaf, which may be shallower than FColorBits after a
        // reduction.
        for (int level = 0; !FNodes[size_t(node)].IsLeaf; ++level) {
            const int shift = 7 - level;
            const int child = ((red >> shift) & 1) << 2 | ((green >> shift) & 1) << 1 | ((blue >> shift) & 1);
            int32_t next = FNodes[size_t(node)].Children[size_t(child)];
            if (next < 0) {
                next = NewNode(level + 1);
                FNodes[size_t(node)].Children[size_t(child)] = next;
            }
            node = next;
        }
        FLastColor = color;
        FLastLeaf = node;
    }
    TOctreeNode& leaf = FNodes[size_t(node)];
    ++leaf.PixelCount;
    leaf.RedSum += red;
    leaf.GreenSum += green;
    leaf.BlueSum += blue;
    // Each ReduceOctree call merges one node, so it repeats until the leaf count is back within
    // FMaxColors.
    while (FLeafCount > FMaxColors)
        ReduceOctree();
}

void TColorQuantizer::AddRow(const uint8_t* bgr, int width)
{
    for (int x = 0; x < width; ++x)
        AddColor(bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x]);
}

void TColorQuantizer::ReduceOctree()
{
    // Searches from the deepest non-leaf level, FColorBits - 1, upward; level 0 is read even if
    // empty, and an empty list there means nothing can be merged.
    int level = FColorBits - 1;
    while (level > 0 && FReducibleNodes[size_t(level)] < 0)
        --level;
    const int32_t index = FReducibleNodes[size_t(level)];
    if (index < 0)
        return;
    TOctreeNode& node = FNodes[size_t(index)];
    // Pops the most recently added node of that level and folds its children's counts and sums
    // into it.
    FReducibleNodes[size_t(level)] = node.Next;
    int children = 0;
    for (int32_t& child : node.Children) {
        if (child < 0)
            continue;
        const TOctreeNode& c = FNodes[size_t(child)];
        node.PixelCount += c.PixelCount;
        node.RedSum += c.RedSum;
        node.GreenSum += c.GreenSum;
        node.BlueSum += c.BlueSum;
        FreeNode(child);
        child = -1;
        ++children;
    }
    node.IsLeaf = true;
    // k merged leaves become one, e.g. 3 children lower FLeafCount by 2.
    FLeafCount -= children - 1;
    // The remembered leaf may have been one of the children.
    FLastLeaf = -1;
}

std::vector<TRGBQuad> TColorQuantizer::GetOctreePalette() const
{
    std::vector<TRGBQuad> table;
    if (FTree < 0)
        return table;
    // Depth-first with an explicit stack; children are pushed from 7 down to 0 so child 0 is
    // emitted first, and output stops at 256 entries.
    std::vector<int32_t> stack { FTree };
    while (!stack.empty() && table.size() < 256) {
        const TOctreeNode& node = FNodes[size_t(stack.back())];
        stack.pop_back();
        if (node.IsLeaf) {
            // Each leaf colour is the integer mean of its pixels; a leaf with no pixels gives an
            // all-zero entry.
            if (node.PixelCount == 0)
                table.push_back(TRGBQuad {});
            else
                table.push_back(Quad(int(node.RedSum / node.PixelCount), int(node.GreenSum / node.PixelCount),
                    int(node.BlueSum / node.PixelCount)));
            continue;
        }
        for (int i = 7; i >= 0; --i)
            if (node.Children[size_t(i)] >= 0)
                stack.push_back(node.Children[size_t(i)]);
    }
    return table;
}
