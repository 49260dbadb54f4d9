/*
 * Reads, converts and writes WBMP pictures. TWBMPFile holds the four header integers and the raw
 * bytes after them, while TWBMPImage pairs one file with a lazily built 1-bit TBitmap cache.
 * Loading fills the file and drops the cache, and BuildMonoBitmap rebuilds the cache from the file
 * on first use. Saving turns the cache back into packed rows, stores them in the file, rebuilds
 * the cache from those rows and then writes the file. Width, Height and Empty ask the cache when
 * one exists and the file otherwise, so an assigned bitmap takes over until the next load.
 */
#include "WBMPImage.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Five groups of 7 bits hold any 32-bit value; a longer integer is not a WBMP header.
constexpr int kMaxIntBytes = 5;

[[noreturn]] void InvalidHeader()
{
    throw EInvalidGraphic("Invalid WBMP header");
}

[[noreturn]] void Truncated()
{
    throw EInvalidGraphic("WBMP image data is truncated");
}

// Each row is padded to whole bytes, so a width of 10 takes 2 bytes and a width of 0 takes 0. The
// sum is done in 64 bits so that a width near 2^32 cannot wrap.
int64_t RowBytes(uint32_t width)
{
    return (int64_t(width) + 7) / 8;
}

// A pixel is white when its colour is nearer white than black: with R + G + B = 382.5 as the midpoint, that is
// the same as the nearer of the two by squared distance.
bool IsWhite(uint8_t red, uint8_t green, uint8_t blue)
{
    // The sum is done in int and reaches at most 765. For example, (128,128,127) sums to 383 and
    // is white, while (127,127,128) sums to 382 and is black.
    return int(red) + green + blue >= 383;
}

// Entry 0 is black and entry 1 is white, so a file bit of 1 picks WhiteColor.
std::vector<TRGBQuad> TwoColorPalette(TColor black, TColor white)
{
    return { ColorToQuad(ColorToRGB(black)), ColorToQuad(ColorToRGB(white)) };
}

} // namespace

uint32_t ReadMultiByteInt(TStream& stream)
{
    // The value is gathered in 64 bits, so five groups (35 bits) cannot overflow before the range
    // check. The count is tested before each read, so a sixth byte is never consumed. For example,
    // bytes 0x81 0x00 give 128.
    uint64_t value = 0;
    for (int count = 0;; ++count) {
        if (count == kMaxIntBytes)
            InvalidHeader();
        uint8_t byte = 0;
        stream.ReadBuffer(&byte, 1); // EReadError at the end of the stream
        value = (value << 7) | (byte & 0x7F);
        if ((byte & 0x80) == 0)
            break;
    }
    if (value > 0xFFFFFFFFu)
        InvalidHeader();
    return uint32_t(value);
}

int WriteMultiByteInt(TStream& stream, uint32_t value)
{
    // Groups are collected least significant first, then reversed with bit 7 set on every byte but
    // the last. For example, 300 gives groups 0x2C, 0x02 and is written as 0x82 0x2C.
    std::array<uint8_t, kMaxIntBytes> groups {};
    int count = 0;
    do {
        groups[size_t(count++)] = uint8_t(value & 0x7F);
        value >>= 7;
    } while (value != 0 && count < kMaxIntBytes);
    std::array<uint8_t, kMaxIntBytes> bytes {};
    for (int i = 0; i < count; ++i)
        bytes[size_t(i)] = uint8_t(groups[size_t(count - 1 - i)] | (i < count - 1 ? 0x80 : 0));
    stream.WriteBuffer(bytes.data(), count);
    return count;
}

uint64_t WbmpRowsSize(uint32_t width, uint32_t height)
{
    // Even the largest row width times a 32-bit height stays below 2^64.
    return uint64_t(RowBytes(width)) * height;
}

// ---- the file ----

void TWBMPFile::LoadFromStream(TStream& stream)
{
    // Type and fix header keep only the low 16 bits of the value read.
    uint16_t type = uint16_t(ReadMultiByteInt(stream));
    uint16_t fix = uint16_t(ReadMultiByteInt(stream));
    uint32_t width = ReadMultiByteInt(stream);
    uint32_t height = ReadMultiByteInt(stream);
    // The row size is checked against the bytes left before anything is allocated. Every remaining
    // byte is then kept, trailing ones included, and the members are set only after all reads
    // succeed, so a failed load leaves the file as it was.
    const int64_t available = stream.Remaining(); // never negative
    if (WbmpRowsSize(width, height) > uint64_t(available))
        Truncated();
    std::vector<uint8_t> data(static_cast<size_t>(available));
    if (available > 0)
        stream.ReadBuffer(data.data(), available);
    ImageType = type;
    FixHeader = fix;
    Width = width;
    Height = height;
    PixelData = std::move(data);
}

void TWBMPFile::SaveToStream(TStream& stream) const
{
    WriteMultiByteInt(stream, ImageType);
    WriteMultiByteInt(stream, FixHeader);
    WriteMultiByteInt(stream, Width);
    WriteMultiByteInt(stream, Height);
    if (!PixelData.empty())
        stream.WriteBuffer(PixelData.data(), int64_t(PixelData.size()));
}

void TWBMPFile::SetPixelData(const uint8_t* bytes, size_t count)
{
    PixelData.assign(bytes, bytes + count);
}

// buffer must hold PixelDataLength() bytes.
void TWBMPFile::GetPixelData(uint8_t* buffer) const
{
    if (!PixelData.empty())
        std::memcpy(buffer, PixelData.data(), PixelData.size());
}

void TWBMPFile::Assign(const TPersistent* source)
{
    if (auto* other = dynamic_cast<const TWBMPFile*>(source)) {
        Height = other->Height;
        Width = other->Width;
        PixelData = other->PixelData;
        return;
    }
    TPersistent::Assign(source);
}

// ---- the picture ----

TWBMPImage::TWBMPImage()
    : FWbmpFile(std::make_unique<TWBMPFile>())
{
}

TWBMPImage::~TWBMPImage() = default;

void TWBMPImage::LoadFromStream(TStream& stream)
{
    FWbmpFile->LoadFromStream(stream);
    // The old cache is dropped before Changed runs, so observers see the new file.
    FCachedBitmap.reset();
    Changed(this);
}

void TWBMPImage::BuildMonoBitmap()
{
    // The cache is built once; later calls return at once until a load, save or assign resets it.
    if (FCachedBitmap)
        return;
    const TWBMPFile& file = *FWbmpFile;
    // SetPixelData may have left fewer bytes than the rows need.
    if (WbmpRowsSize(file.Width, file.Height) > file.PixelData.size())
        Truncated();
    const uint64_t limit = uint64_t(kMaxBitmapPixels);
    // Each side and the pixel count are tested in 64 bits, which also keeps both sides within int
    // for SetSize.
    if (file.Width > limit || file.Height > limit || uint64_t(file.Width) * file.Height > limit)
        throw EOutOfMemory(SOutOfMemory);
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf1bit);
    bitmap->SetPaletteEntries(
        UseOwnPalette ? TwoColorPalette(BlackColor, WhiteColor) : DefaultPalette(pf1bit));
    bitmap->SetSize(int(file.Width), int(file.Height));
    const int64_t rowBytes = RowBytes(file.Width);
    for (uint32_t y = 0; y < file.Height; ++y)
        std::memcpy(bitmap->ScanLine(int(y)), file.PixelData.data() + rowBytes * y, size_t(rowBytes));
    FCachedBitmap = std::move(bitmap);
}

TBitmap& TWBMPImage::Bitmap()
{
    BuildMonoBitmap();
    return *FCachedBitmap;
}

void TWBMPImage::SaveToStream(TStream& stream)
{
    if (Empty())
        throw EInvalidGraphic("Cannot save an empty WBMP image");
    const TBitmap& source = Bitmap();
    const int width = source.Width();
    const int height = source.Height();
    const int64_t rowBytes = RowBytes(uint32_t(width));
    // Rows start zeroed, so every pixel is black (bit 0) unless it is found to be white.
    std::vector<uint8_t> rows(size_t(rowBytes * height), 0);

    // Indexed pixels go through the bitmap's own palette (an index past its end is black); the others are read
    // as 24-bit colours.
    const int bits = source.BitsPerPixel();
    std::unique_ptr<TBitmap> direct;
    std::array<bool, 256> whiteIndex {};
    // Each palette index is decided once; the zero-filled table makes any index past the palette
    // black. Direct colours other than 24-bit are first copied into a 24-bit bitmap.
    if (bits <= 8) {
        const std::vector<TRGBQuad>& entries = source.PaletteEntries();
        for (size_t i = 0; i < entries.size() && i < whiteIndex.size(); ++i)
            whiteIndex[i] = IsWhite(entries[i].Red, entries[i].Green, entries[i].Blue);
    } else if (source.PixelFormat() != pf24bit) {
        direct = std::make_unique<TBitmap>();
        direct->Assign(&source);
        direct->SetPixelFormat(pf24bit);
    }
    const TBitmap& pixels = direct ? *direct : source;
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = pixels.ScanLine(y);
        uint8_t* dst = rows.data() + rowBytes * y;
        for (int x = 0; x < width; ++x) {
            bool white;
            switch (bits) {
            case 1:
                // For x = 10 the pixel is bit 5 of byte 1; in 4-bit rows an odd x takes the low
                // nibble.
                white = whiteIndex[(src[x >> 3] >> (7 - (x & 7))) & 1];
                break;
            case 4:
                white = whiteIndex[(x & 1) ? src[x >> 1] & 0x0F : src[x >> 1] >> 4];
                break;
            case 8:
                white = whiteIndex[src[x]];
                break;
            default:
                // 24-bit scanlines hold blue, green and red, so red is at 3x + 2.
                white = IsWhite(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
                break;
            }
            if (white)
                dst[x >> 3] |= uint8_t(0x80 >> (x & 7));
        }
    }
    // Only size and rows change; type and fix header are written back as they were. The cache is
    // rebuilt from the new rows, so afterwards it matches the saved file.
    FWbmpFile->Width = uint32_t(width);
    FWbmpFile->Height = uint32_t(height);
    FWbmpFile->PixelData = std::move(rows);
    // The cache now shows what the file holds.
    FCachedBitmap.reset();
    BuildMonoBitmap();
    FWbmpFile->SaveToStream(stream);
}

void TWBMPImage::Draw(TCanvas& canvas, const TRect& rect)
{
    if (Empty())
        return;
    canvas.StretchDraw(rect, &Bitmap());
}

int TWBMPImage::Width() const
{
    // A file side above INT32_MAX is clamped, because the result is an int.
    return FCachedBitmap ? FCachedBitmap->Width() : int(std::min<uint32_t>(FWbmpFile->Width, INT32_MAX));
}

int TWBMPImage::Height() const
{
    return FCachedBitmap ? FCachedBitmap->Height() : int(std::min<uint32_t>(FWbmpFile->Height, INT32_MAX));
}

void TWBMPImage::SetWidth(int)
{
    throw EInvalidGraphicOperation("Invalid operation: Change size.");
}

void TWBMPImage::SetHeight(int)
{
    throw EInvalidGraphicOperation("Invalid operation: Change size.");
}

bool TWBMPImage::Empty() const
{
    // The cache answers first, so an assigned bitmap decides emptiness even when the file is
    // empty.
    if (FCachedBitmap)
        return FCachedBitmap->Empty();
    return FWbmpFile->Width == 0 || FWbmpFile->Height == 0;
}

HPALETTE TWBMPImage::Palette() const
{
    // There is no palette until the cache is built. With UseOwnPalette set, a new palette is made
    // from the two colours on each call.
    if (!FCachedBitmap)
        return nullptr;
    if (!UseOwnPalette)
        return FCachedBitmap->Palette();
    return CreatePalette(TwoColorPalette(BlackColor, WhiteColor));
}

void TWBMPImage::Assign(const TPersistent* source)
{
    // Assigning the picture to itself leaves it unchanged.
    if (source == this)
        return;
    if (auto* other = dynamic_cast<const TWBMPImage*>(source)) {
        FWbmpFile->Assign(other->FWbmpFile.get());
        if (other->FCachedBitmap) {
            auto copy = std::make_unique<TBitmap>();
            copy->Assign(other->FCachedBitmap.get());
            FCachedBitmap = std::move(copy);
        } else {
            FCachedBitmap.reset();
        }
        Changed(this);
        return;
    }
    // A bitmap replaces only the cache; the file keeps its old contents until the next save
    // rewrites it from this bitmap.
    if (auto* bitmap = dynamic_cast<const TBitmap*>(source)) {
        auto copy = std::make_unique<TBitmap>();
        copy->Assign(bitmap);
        FCachedBitmap = std::move(copy);
        Changed(this);
        return;
    }
    TGraphic::Assign(source);
}

void TWBMPImage::LoadFromClipboardFormat(const std::string& format, IClipboardService& clipboard)
{
    if (!LoadPictureFromClipboard(*this, format, WbmpClipboardFormat, clipboard))
        throw EInvalidGraphic(SUnknownClipboardFormat);
}

void TWBMPImage::SaveToClipboardFormat(TClipboardContents& contents)
{
    if (Empty())
        return;
    // The new contents are built in a copy and assigned only after SaveToStream succeeds, so a
    // throw leaves contents unchanged. Saving also rewrites the file and rebuilds the cache.
    TClipboardContents built = contents;
    built.SetBitmap(Bitmap());
    TMemoryStream stream;
    SaveToStream(stream);
    built.SetData(WbmpClipboardFormat, stream.Data());
    contents = std::move(built);
}

void TWBMPImage::AssignTo(TPersistent* dest) const
{
    if (auto* bitmap = dynamic_cast<TBitmap*>(dest)) {
        if (Empty()) {
            bitmap->SetSize(0, 0);
            return;
        }
        // const_cast is needed because Bitmap may build the cache.
        bitmap->Assign(&const_cast<TWBMPImage*>(this)->Bitmap());
        return;
    }
    TGraphic::AssignTo(dest);
}

void RegisterWbmpFormat()
{
    TPicture::RegisterFileFormat("wbmp", "WBmp image", GraphicClassOf<TWBMPImage>());
}

void UnregisterWbmpFormat()
{
    TPicture::UnregisterGraphicClass(GraphicClassOf<TWBMPImage>());
}
