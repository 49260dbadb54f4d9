/*
 * Clipboard calls go to an installed service or, when none is set, to a single in-memory clipboard
 * created on first use. Contents gather bytes under format names plus one shared bitmap. The
 * memory clipboard keeps a copy of the whole set and finds formats by linear search.
 * LoadPictureFromClipboard picks how to read a picture from the format it is asked for.
 */
#include "Clipboard.h"

namespace {

IClipboardService* Installed = nullptr;

TMemoryClipboard& MemoryClipboard()
{
    static TMemoryClipboard clipboard;
    return clipboard;
}

} // namespace

void TClipboardContents::SetData(const std::string& format, std::vector<uint8_t> data)
{
    // The linear search keeps one entry per format: a repeated format overwrites its bytes in
    // place, so the entry keeps its first position in the list.
    for (auto& [name, bytes] : Formats)
        if (name == format) {
            bytes = std::move(data);
            return;
        }
    Formats.emplace_back(format, std::move(data));
}

void TClipboardContents::SetBitmap(const TBitmap& bitmap)
{
    auto copy = std::make_shared<TBitmap>();
    copy->Assign(&bitmap);
    copy->SetPixelFormat(pf24bit);
    Bitmap = std::move(copy);
}

bool TMemoryClipboard::HasFormat(const std::string& format)
{
    // The bitmap format is answered from the picture pointer, never from the byte list.
    if (format == CF_BITMAP)
        return FContents.Bitmap != nullptr;
    for (const auto& entry : FContents.Formats)
        if (entry.first == format)
            return true;
    return false;
}

bool TMemoryClipboard::GetData(const std::string& format, std::vector<uint8_t>& data)
{
    for (const auto& [name, bytes] : FContents.Formats)
        if (name == format) {
            data = bytes;
            return true;
        }
    return false;
}

bool TMemoryClipboard::GetBitmap(TBitmap& bitmap)
{
    if (!FContents.Bitmap)
        return false;
    bitmap.Assign(FContents.Bitmap.get());
    return true;
}

void TMemoryClipboard::SetContents(const TClipboardContents& contents)
{
    FContents = contents;
}

IClipboardService& Clipboard()
{
    return Installed ? *Installed : MemoryClipboard();
}

IClipboardService* SetClipboardService(IClipboardService* service)
{
    IClipboardService* previous = Installed;
    Installed = service;
    return previous;
}

bool LoadPictureFromClipboard(
    TGraphic& graphic, const std::string& format, const std::string& ownFormat, IClipboardService& clipboard)
{
    // The graphic's own format comes back as raw bytes, which the graphic then decodes from a
    // memory stream.
    if (format == ownFormat) {
        std::vector<uint8_t> data;
        if (!clipboard.GetData(format, data))
            return false;
        TMemoryStream stream(std::move(data));
        graphic.LoadFromStream(stream);
        return true;
    }
    if (format == CF_BITMAP) {
        TBitmap bitmap;
        bitmap.LoadFromClipboardFormat(format, clipboard);
        graphic.Assign(&bitmap);
        return true;
    }
    return false;
}
