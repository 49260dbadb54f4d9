/*
 * Handles the GIF container's parts other than frame pixels: base items, owning lists, the logical
 * screen header with its global colour table, the frame list and the trailer. Items and lists send
 * warnings to their picture when they have one. Saving writes each owned item to the stream in
 * list order. The header writes a six-byte signature, a seven-byte screen record and, if its flag
 * bit is set, the global table; loading reads the same layout back. The frame list reads frames
 * until the trailer byte or the end of the stream and reports progress after each frame.
 */
#include "GifCodec.h"

#include <algorithm>
#include <cstring>

// ---- items and lists ----

void TGIFItem::Warning(uint8_t severity, const std::string& message)
{
    if (FImage != nullptr)
        FImage->ReportWarning(this, severity, message);
}

// The stream exists only for this call; all writing goes through the item's own SaveToStream.
void TGIFItem::SaveToFile(const std::string& fileName)
{
    TFileStream stream(fileName, fmCreate);
    SaveToStream(stream);
}

void TGIFItem::LoadFromFile(const std::string& fileName)
{
    TFileStream stream(fileName, fmOpenRead);
    LoadFromStream(stream);
}

int TGIFList::Add(std::unique_ptr<TGIFItem> item)
{
    FItems.push_back(std::move(item));
    // Returns the new item's position, which is always the last; adding to a list of three gives
    // 3.
    return int(FItems.size()) - 1;
}

void TGIFList::Delete(int index)
{
    // The item is taken out first: destructors of extensions look at their frame's list.
    std::unique_ptr<TGIFItem> item = std::move(FItems.at(size_t(index)));
    // The erase closes the emptied slot; the item itself is destroyed on return, when the list is
    // already one shorter.
    FItems.erase(FItems.begin() + index);
}

void TGIFList::Clear()
{
    // Deleting from the front one item at a time means each destructor sees only the items that
    // remain.
    while (!FItems.empty())
        Delete(0);
}

// Finds the item by address and gives ownership to the caller; an item not in the list gives
// nullptr and leaves the list unchanged.
std::unique_ptr<TGIFItem> TGIFList::Remove(TGIFItem* item)
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == item) {
            std::unique_ptr<TGIFItem> owned = std::move(FItems[i]);
            FItems.erase(FItems.begin() + std::ptrdiff_t(i));
            return owned;
        }
    return nullptr;
}

void TGIFList::Warning(uint8_t severity, const std::string& message)
{
    if (FImage != nullptr)
        FImage->ReportWarning(this, severity, message);
}

void TGIFList::SaveToStream(TStream& stream)
{
    for (auto& item : FItems)
        item->SaveToStream(stream);
}

// ---- header ----

TGIFHeader::TGIFHeader(TGifPicture* image)
    : TGIFItem(image)
    , ColorMap(this)
{
    // A new header starts with zero sizes, a zero packed byte and an empty table.
    Clear();
}

void TGIFHeader::Clear()
{
    ColorMap.Clear();
    Width = Height = 0;
    Packed = BackgroundIndex = AspectRatio = 0;
}

void TGIFHeader::Assign(const TPersistent* source)
{
    if (auto* other = dynamic_cast<const TGIFHeader*>(source)) {
        ColorMap.Assign(&other->ColorMap);
        Width = other->Width;
        Height = other->Height;
        Packed = other->Packed;
        BackgroundIndex = other->BackgroundIndex;
        AspectRatio = other->AspectRatio;
        return;
    }
    // Assigning a bare colour table first resets the screen fields, so the header keeps only the
    // given colours.
    if (auto* map = dynamic_cast<const TGIFColorMap*>(source)) {
        Clear();
        ColorMap.Assign(map);
        return;
    }
    TGIFItem::Assign(source);
}

TGifFormatVersion TGIFHeader::GetVersion() const
{
    // A sorted table flag or any aspect ratio needs the 89a format; otherwise 87a is enough.
    return ColorMap.Optimized() || AspectRatio != 0 ? fv89a : fv87a;
}

TColor TGIFHeader::GetBackgroundColor()
{
    return ColorMap.Colors(BackgroundIndex);
}

// Packed layout: 0x80 is the table flag, 0x08 the sort flag, bits 4–6 the colour resolution and
// bits 0–2 the table size minus one. Example: an optimised table whose BitsPerPixel is 4, with
// resolution 7, gives 0x88 | 0x70 | 3 = 0xFB.
void TGIFHeader::Prepare()
{
    if (ColorMap.Count() > 0)
        Packed = ColorMap.Optimized() ? 0x88 : 0x80;
    else
        Packed = 0;
    if (FImage != nullptr)
        Packed |= uint8_t((FImage->GetColorResolution() << 4) & 0x70);
    if (ColorMap.Count() > 0)
        Packed |= uint8_t((ColorMap.BitsPerPixel() - 1) & 7);
    else if (FImage != nullptr)
        Packed |= uint8_t((FImage->GetBitsPerPixel() - 1) & 7);
}

void TGIFHeader::SaveToStream(TStream& stream)
{
    // A header with no picture has no known version, so saving it raises.
    TGifFormatVersion version = FImage != nullptr ? FImage->GetFormatVersion() : fvUnknown;
    if (version == fvUnknown)
        RaiseGifError("Unsupported GIF version");
    stream.WriteBuffer(version == fv87a ? "GIF87a" : "GIF89a", 6);
    // Prepare runs before the record is built, so Packed matches the current table.
    Prepare();
    // Sizes are written little-endian; a width of 300 becomes 0x2C, 0x01.
    uint8_t record[7] = { uint8_t(Width), uint8_t(Width >> 8), uint8_t(Height), uint8_t(Height >> 8), Packed,
        BackgroundIndex, AspectRatio };
    stream.WriteBuffer(record, 7);
    if (Packed & 0x80)
        ColorMap.SaveToStream(stream);
}

// Only the first three bytes are compared, case-insensitively, so the version digits are never
// checked here.
static bool IsGifSignature(const char* s)
{
    return std::toupper(uint8_t(s[0])) == 'G' && std::toupper(uint8_t(s[1])) == 'I'
        && std::toupper(uint8_t(s[2])) == 'F';
}

void TGIFHeader::LoadFromStream(TStream& stream)
{
    // The retry position is measured from where this read began, not from the end of the failed
    // signature.
    int64_t start = stream.Position();
    char signature[6];
    ReadCheck(stream, signature, 6);
    if (!IsGifSignature(signature)) {
        // Some files carry four bytes of something in front of the signature.
        stream.SetPosition(start + 4);
        ReadCheck(stream, signature, 6);
        if (!IsGifSignature(signature))
            RaiseGifError("Invalid GIF signature");
    }
    uint8_t record[7];
    ReadCheck(stream, record, 7);
    Width = uint16_t(record[0] | (record[1] << 8));
    Height = uint16_t(record[2] | (record[3] << 8));
    Packed = record[4];
    BackgroundIndex = record[5];
    AspectRatio = record[6];
    if (Packed & 0x80) {
        // Three bits give 2 to 256 entries, so the size needs no check.
        ColorMap.LoadFromStream(stream, 2 << (Packed & 7));
    } else {
        // Clearing the table keeps entries from an earlier load from surviving into a file that
        // has no table.
        ColorMap.Clear();
    }
}

// ---- global colour table ----

void TGIFGlobalColorMap::Warning(uint8_t severity, const std::string& message)
{
    if (FHeader->Image() != nullptr)
        FHeader->Image()->ReportWarning(this, severity, message);
}

void TGIFGlobalColorMap::BuildHistogram(TColormapHistogram& histogram)
{
    // Counts come from every frame that draws with this table.
    ForEachFrameUsingThis([&](TGIFSubImage& frame) { frame.CountPixels(histogram); });
    // The screen's background colour stays in the table even when no pixel uses it.
    if (FHeader->BackgroundIndex < Count())
        ++histogram[FHeader->BackgroundIndex].Count;
}

void TGIFGlobalColorMap::MapImages(const TColormapReverse& map)
{
    ForEachFrameUsingThis([&](TGIFSubImage& frame) { frame.MapPixels(map); });
    // The background index is remapped together with the pixels so it still names the same colour;
    // an index past the table is left as it is.
    if (FHeader->BackgroundIndex < Count())
        FHeader->BackgroundIndex = map[FHeader->BackgroundIndex];
}

// Frames that use their own table, and empty frames, are skipped.
void TGIFGlobalColorMap::ForEachFrameUsingThis(const std::function<void(TGIFSubImage&)>& action)
{
    TGifPicture* image = FHeader->Image();
    if (image == nullptr)
        return;
    for (int f = 0; f < image->Frames().ItemCount(); ++f) {
        TGIFSubImage* frame = image->Frames().Frame(f);
        if (&frame->ActiveColorMap() == this && !frame->Empty())
            action(*frame);
    }
}

bool TGIFGlobalColorMap::Optimize()
{
    TGifPicture* image = FHeader->Image();
    // With no frames there is nothing to count, so the table is reported unchanged.
    if (image == nullptr || image->Frames().ItemCount() == 0)
        return false;
    return DoOptimize();
}

void TGIFGlobalColorMap::Changed()
{
    // After any change the picture's palette is cleared so it no longer reflects the old table.
    if (FHeader->Image() != nullptr)
        FHeader->Image()->SetPalette(nullptr);
}

// ---- frame list and trailer ----

TGIFSubImage* TGifFrameList::Frame(int index) const
{
    // Every item in this list is taken to be a frame.
    return static_cast<TGIFSubImage*>(Items(index));
}

void TGifFrameList::LoadFromStream(TStream& stream, TObject* parent)
{
    auto* picture = static_cast<TGifPicture*>(parent);
    for (;;) {
        uint8_t b = 0;
        // Zero bytes between blocks are skipped; reaching the end of the stream ends the load
        // quietly.
        do {
            if (stream.Read(&b, 1) != 1)
                return;
        } while (b == 0);
        // The peeked byte is put back, so the frame reads it again or the trailer is left for its
        // own item.
        stream.Seek(-1, soCurrent);
        if (b == ';')
            return;
        if (b != '!' && b != ',') {
            Warning(1, "Unknown GIF block type");
            stream.Seek(-1, soCurrent);
            return;
        }
        // A frame reads its own extensions before its descriptor, so a '!' block also starts a new
        // frame.
        auto frame = std::make_unique<TGIFSubImage>(picture);
        frame->LoadFromStream(stream);
        Add(std::move(frame));
        int64_t size = stream.Size();
        // Progress is the share of the stream consumed; position 500 of 2000 gives 25, and a
        // stream of size zero reports 0.
        int percent = size > 0 ? int(std::clamp<int64_t>(stream.Position() * 100 / size, 0, 100)) : 0;
        if (picture != nullptr)
            picture->Progress(picture, psRunning, uint8_t(percent), RenderFramesOnLoad, TRect {}, "Loading...");
    }
}

void TGifFrameList::SaveToStream(TStream& stream)
{
    for (int i = 0; i < ItemCount(); ++i) {
        Items(i)->SaveToStream(stream);
        // Progress counts frames saved; after frame 1 of 4 it reports 25.
        if (FImage != nullptr)
            FImage->Progress(FImage, psRunning, uint8_t((i + 1) * 100 / ItemCount()), false, TRect {}, "Saving...");
    }
}

void TGIFTrailer::SaveToStream(TStream& stream)
{
    WriteByte(stream, ';');
}

void TGIFTrailer::LoadFromStream(TStream& stream)
{
    uint8_t b = 0;
    // A missing byte at the end is accepted silently; a wrong byte only raises a warning.
    if (stream.Read(&b, 1) == 1 && b != ';')
        Warning(1, "Invalid Image trailer");
}
