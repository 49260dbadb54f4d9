/*
 * Keeps a GIF colour table as RGB triplets in FData: the first FCount are in use, and FCapacity
 * are allocated in steps by Expand. Entries come in from a stream, a palette or an RGBQUAD array.
 * They go out to a stream, padded with zero triplets, or to a palette. Add, Delete, SetColors, the
 * imports and Assign call Changed(). Add and Delete clear FOptimized, which DoOptimize sets after
 * sorting entries by pixel use and remapping the images through MapImages.
 */
#include "GifCodec.h"

#include <algorithm>

void TGIFColorMap::Clear()
{
    FData.clear();
    FCount = 0;
    FCapacity = 0;
    FOptimized = false;
}

void TGIFColorMap::Assign(const TPersistent* source)
{
    if (auto* other = dynamic_cast<const TGIFColorMap*>(source)) {
        if (other == this)
            return;
        Clear();
        FCapacity = other->FCapacity;
        FCount = other->FCount;
        FOptimized = other->FOptimized;
        FData = other->FData;
        Changed();
        return;
    }
    TPersistent::Assign(source);
}

// Capacity becomes 16 for up to 16 entries, else the next multiple of 32 capped at 256; e.g. n =
// 17 gives 32 and n = 200 gives 224. Requests below the current capacity keep it, so the vector
// never shrinks here.
void TGIFColorMap::Expand(int n)
{
    if (n < FCapacity)
        return;
    int capacity = n <= 16 ? 16 : std::min(256, (n + 31) / 32 * 32);
    FData.resize(size_t(capacity));
    FCapacity = capacity;
}

void TGIFColorMap::LoadFromStream(TStream& stream, int count)
{
    Clear();
    // Counts outside 0..256 are clamped, so at most 768 bytes are read; FCount is set only after
    // ReadCheck, so if it throws the table stays empty after the Clear above.
    count = std::clamp(count, 0, 256);
    Expand(count);
    ReadCheck(stream, FData.data(), int64_t(count) * 3);
    FCount = count;
}

void TGIFColorMap::SaveToStream(TStream& stream) const
{
    if (FCount == 0)
        return;
    stream.WriteBuffer(FData.data(), int64_t(FCount) * 3);
    // Pads with zero triplets up to 1 << BitsPerPixel() entries; e.g. 5 colours with a
    // BitsPerPixel() of 3 gives 3 padding triplets, 9 bytes.
    std::vector<uint8_t> padding(size_t((1 << BitsPerPixel()) - FCount) * 3, 0);
    if (!padding.empty())
        stream.WriteBuffer(padding.data(), int64_t(padding.size()));
}

TColor TGIFColorMap::Colors(int index)
{
    // An out-of-range index only warns and reads entry 0; only an empty table raises.
    if (index < 0 || index >= FCount) {
        Warning(1, "Invalid color index");
        if (FCount == 0)
            RaiseGifError("Color table is empty");
        index = 0;
    }
    return TripletToColor(FData[size_t(index)]);
}

void TGIFColorMap::SetColors(int index, TColor color)
{
    if (index < 0 || index >= FCount)
        RaiseGifError("Invalid color index");
    FData[size_t(index)] = ColorToTriplet(color);
    Changed();
}

int TGIFColorMap::IndexOf(TColor color) const
{
    TGIFColor c = ColorToTriplet(color);
    // A table sorted by use finds the most used duplicate first.
    if (FOptimized) {
        for (int i = 0; i < FCount; ++i)
            if (FData[size_t(i)] == c)
                return i;
    } else {
        // An unsorted table returns the last matching entry, the one most recently added.
        for (int i = FCount - 1; i >= 0; --i)
            if (FData[size_t(i)] == c)
                return i;
    }
    return -1;
}

int TGIFColorMap::Add(TColor color)
{
    // The 256 limit is checked before Expand, which itself caps capacity at 256.
    if (FCount >= 256)
        RaiseGifError("Color table overflow");
    Expand(FCount + 1);
    FData[size_t(FCount)] = ColorToTriplet(color);
    int index = FCount++;
    FOptimized = false;
    Changed();
    return index;
}

int TGIFColorMap::AddUnique(TColor color)
{
    int index = IndexOf(color);
    return index >= 0 ? index : Add(color);
}

void TGIFColorMap::Delete(int index)
{
    if (index < 0 || index >= FCount)
        RaiseGifError("Invalid color index");
    // Shifts later entries down by one; capacity and the now-unused last slot are kept.
    std::copy(FData.begin() + index + 1, FData.begin() + FCount, FData.begin() + index);
    --FCount;
    FOptimized = false;
    Changed();
}

void TGIFColorMap::ImportPalette(const HPALETTE& palette)
{
    Clear();
    if (!palette || palette->Entries.empty())
        return;
    // Palettes longer than 256 entries are truncated; a null or empty palette leaves the table
    // empty without calling Changed().
    int count = int(std::min<size_t>(256, palette->Entries.size()));
    Expand(count);
    for (int i = 0; i < count; ++i)
        FData[size_t(i)] = ColorToTriplet(QuadToColor(palette->Entries[size_t(i)]));
    FCount = count;
    Changed();
}

void TGIFColorMap::ImportColorTable(const TRGBQuad* entries, int count)
{
    Clear();
    count = std::clamp(count, 0, 256);
    if (count == 0)
        return;
    Expand(count);
    for (int i = 0; i < count; ++i)
        FData[size_t(i)] = { entries[i].Red, entries[i].Green, entries[i].Blue };
    FCount = count;
    Changed();
}

HPALETTE TGIFColorMap::ExportPalette() const
{
    if (FCount == 0)
        return nullptr;
    std::vector<TRGBQuad> entries(static_cast<size_t>(FCount));
    for (int i = 0; i < FCount; ++i)
        entries[size_t(i)] = ColorToQuad(TripletToColor(FData[size_t(i)]));
    return CreatePalette(entries);
}

// Sorts h[low..high] by Count in descending order; ties may change places, since the partition is
// not stable.
static void SortByUse(TColormapHistogram& h, int low, int high)
{
    // Hoare partition on the middle count, most used first; recursion on the left part only.
    while (low < high) {
        int i = low, j = high;
        int pivot = h[size_t((low + high) / 2)].Count;
        while (i <= j) {
            while (h[size_t(i)].Count > pivot)
                ++i;
            while (h[size_t(j)].Count < pivot)
                --j;
            if (i <= j) {
                std::swap(h[size_t(i)], h[size_t(j)]);
                ++i;
                --j;
            }
        }
        if (low < j)
            SortByUse(h, low, j);
        low = i;
    }
}

bool TGIFColorMap::DoOptimize()
{
    if (FCount <= 1)
        return false;
    // Set before the order check, so a table already in use order still counts as optimized; only
    // FCount <= 1 returns false.
    FOptimized = true;
    TColormapHistogram histogram;
    for (int i = 0; i < 256; ++i)
        histogram[size_t(i)] = { 0, i };
    // Only the first FCount histogram slots are sorted; each slot's Index keeps the entry's
    // original position.
    BuildHistogram(histogram);
    SortByUse(histogram, 0, FCount - 1);
    bool inOrder = true;
    for (int i = 0; i < FCount; ++i)
        if (histogram[size_t(i)].Index != i)
            inOrder = false;
    if (inOrder)
        return true;
    // map[old] = new; e.g. counts 5, 0, 9 sort to indices 2, 0, 1, giving map[2]=0, map[0]=1,
    // map[1]=2, and MapImages rewrites pixel values with it before the data is reordered.
    TColormapReverse map {};
    for (int i = 0; i < FCount; ++i)
        map[size_t(histogram[size_t(i)].Index)] = uint8_t(i);
    MapImages(map);
    std::vector<TGIFColor> sorted(FData.size());
    int used = FCount;
    for (int i = 0; i < FCount; ++i) {
        sorted[size_t(i)] = FData[size_t(histogram[size_t(i)].Index)];
        // Counts are descending, so the first zero count marks where unused entries start; in the
        // example used becomes 2 and the unused colour falls outside FCount.
        if (histogram[size_t(i)].Count == 0 && used == FCount)
            used = i;
    }
    FData = std::move(sorted);
    FCount = used;
    Changed();
    return true;
}
