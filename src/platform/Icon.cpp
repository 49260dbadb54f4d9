/*
 * Reads Windows icon files into one decoded image. The directory header is checked, each entry's
 * real size and depth are read from its own image data, and the entry nearest a wanted size is
 * picked and decoded. A BMP-style body gives a top-down image of blue, green, red and alpha bytes,
 * with alpha from the AND mask; a PNG body goes through a decoder set once for all loads with
 * SetIconPngDecoder. TIcon keeps the raw file bytes for saving and the decoded image for Draw,
 * which area-averages it by alpha and blends it over a canvas bitmap.
 */
#include "Icon.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kInvalidIcon = "Invalid icon file";
constexpr const char* kNoPngDecoder = "Icon image in PNG format cannot be read: no PNG decoder is installed";
constexpr uint8_t kPngSignature[8] = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
// The directory header holds a reserved word, the type (1) and the image count; each entry after
// it takes 16 bytes.
constexpr size_t kDirHeaderSize = 6;
constexpr size_t kDirEntrySize = 16;
// Only uncompressed BMP bodies are decoded; any other compression value is rejected.
constexpr uint32_t kBiRgb = 0;

// Starts empty; loading a PNG entry throws until SetIconPngDecoder has installed a callable.
TIconPngDecoder& PngDecoder()
{
    static TIconPngDecoder decoder;
    return decoder;
}

[[noreturn]] void Invalid()
{
    throw EInvalidGraphic(kInvalidIcon);
}

// Little-endian reads; callers make sure the bytes exist.
uint16_t U16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t U32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
int32_t I32(const uint8_t* p)
{
    return static_cast<int32_t>(U32(p));
}
// Big-endian, as PNG header fields are stored.
uint32_t U32BE(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// One image of the directory, with the bytes that really exist for it.
struct TEntry {
    // Position in the directory, handed back through chosenIndex.
    int Index = 0;
    const uint8_t* Data = nullptr;
    // Cut to the bytes the file really has past the entry's offset.
    size_t Size = 0;
    int Width = 0;
    int Height = 0;
    int Bits = 0;
    bool Png = false;
};

bool IsPng(const uint8_t* data, size_t size)
{
    return size >= 8 && std::memcmp(data, kPngSignature, 8) == 0;
}

// Size and depth as the image data states them; the directory's bytes are only hints and often wrong.
void DescribeEntry(TEntry& e, const uint8_t* dir)
{
    // A zero byte in the directory stands for 256.
    e.Width = dir[0] != 0 ? dir[0] : 256;
    e.Height = dir[1] != 0 ? dir[1] : 256;
    e.Bits = U16(dir + 6);
    if (IsPng(e.Data, e.Size)) {
        e.Png = true;
        // The width sits at offset 16 and the height at 20. Both are capped at 2^20 so the int
        // conversion and Better's sums stay small.
        if (e.Size >= 26) { // signature, IHDR length and type, width, height, depth, colour type
            e.Width = static_cast<int>(std::min<uint32_t>(U32BE(e.Data + 16), 1u << 20));
            e.Height = static_cast<int>(std::min<uint32_t>(U32BE(e.Data + 20), 1u << 20));
            e.Bits = 32;
        }
    } else if (e.Size >= 16) {
        // The BMP height counts colour rows plus mask rows, so 32 by 64 gives 32 by 32;
        // implausible values leave the directory's hints in place.
        const int32_t w = I32(e.Data + 4), h = I32(e.Data + 8);
        if (w > 0 && w <= TIcon::MaxSide && h > 1 && h / 2 <= TIcon::MaxSide) {
            e.Width = w;
            e.Height = h / 2;
        }
        e.Bits = U16(e.Data + 14);
    }
}

// Nearer the wanted size first (sum of the side differences); on a tie the deeper image, then the larger one.
bool Better(const TEntry& a, const TEntry& b, int wanted)
{
    // With wanted 32, a 32x32 entry scores 0 and both 16x16 and 48x48 score 32; at equal depth the
    // 48x48 wins the tie as the larger.
    const int da = std::abs(a.Width - wanted) + std::abs(a.Height - wanted);
    const int db = std::abs(b.Width - wanted) + std::abs(b.Height - wanted);
    if (da != db)
        return da < db;
    // Depths above 32 count as 32, so an odd depth field cannot outrank a real 32-bit image.
    const int ba = std::min(a.Bits, 32), bb = std::min(b.Bits, 32);
    if (ba != bb)
        return ba > bb;
    return int64_t(a.Width) * a.Height > int64_t(b.Width) * b.Height;
}

TIconImage DecodeBmpEntry(const uint8_t* p, size_t size)
{
    // 40 bytes is the smallest info header; fields are read up to offset 36.
    if (size < 40)
        Invalid();
    const uint32_t headerSize = U32(p);
    const int32_t width = I32(p + 4);
    const int32_t doubledHeight = I32(p + 8);
    const unsigned bits = U16(p + 14);
    const uint32_t compression = U32(p + 16);
    const uint32_t colorsUsed = U32(p + 32);
    if (headerSize < 40 || headerSize > size || width <= 0 || width > TIcon::MaxSide || doubledHeight < 2
        || doubledHeight / 2 > TIcon::MaxSide || compression != kBiRgb)
        Invalid();
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        Invalid();
    const int height = doubledHeight / 2;

    std::vector<TRGBQuad> palette;
    size_t pos = headerSize;
    if (bits <= 8) {
        // A colorsUsed of zero means the full 2^bits palette. Counts above 256 or running past the
        // data are rejected.
        const uint64_t count = colorsUsed != 0 ? colorsUsed : (1u << bits);
        if (count > 256 || pos + count * 4 > size)
            Invalid();
        palette.resize(static_cast<size_t>(count));
        for (auto& q : palette) {
            // Four bytes per palette entry; the fourth is dropped.
            q = TRGBQuad { p[pos], p[pos + 1], p[pos + 2], 0 };
            pos += 4;
        }
    }

    // Rows are padded to 4 bytes: width 10 at 4 bits gives (40 + 31) / 32 * 4 = 8 bytes, and the
    // 1-bit mask row (10 + 31) / 32 * 4 = 4.
    const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
    const uint64_t maskStride = (uint64_t(width) + 31) / 32 * 4;
    const uint64_t colorBytes = stride * uint64_t(height);
    // size - pos cannot wrap here, as the header and palette checks kept pos within size.
    if (colorBytes > size - pos)
        Invalid();
    const uint8_t* colorData = p + pos;
    pos += static_cast<size_t>(colorBytes);
    // A missing AND mask (some writers drop it, above all for 32-bit images) leaves every pixel opaque.
    const bool hasMask = maskStride * uint64_t(height) <= size - pos;
    const uint8_t* maskData = hasMask ? p + pos : nullptr;

    TIconImage image;
    image.Width = width;
    image.Height = height;
    image.Pixels.assign(size_t(width) * size_t(height) * 4, 0);
    bool anyAlpha = false;
    for (int y = 0; y < height; ++y) {
        // Rows are stored bottom-up.
        const uint8_t* src = colorData + size_t(height - 1 - y) * stride;
        uint8_t* dst = image.Pixels.data() + size_t(y) * size_t(width) * 4;
        for (int x = 0; x < width; ++x, dst += 4) {
            if (bits <= 8) {
                unsigned index;
                if (bits == 8)
                    index = src[x];
                else if (bits == 4)
                    index = (src[x / 2] >> ((x & 1) ? 0 : 4)) & 0x0F;
                else
                    index = (src[x / 8] >> (7 - (x & 7))) & 1;
                // An index past the palette reads as black.
                const TRGBQuad q = index < palette.size() ? palette[index] : TRGBQuad {};
                dst[0] = q.Blue;
                dst[1] = q.Green;
                dst[2] = q.Red;
                dst[3] = 255;
            } else {
                const uint8_t* s = src + size_t(x) * (bits / 8);
                dst[0] = s[0];
                dst[1] = s[1];
                dst[2] = s[2];
                dst[3] = bits == 32 ? s[3] : 255;
                anyAlpha = anyAlpha || (bits == 32 && s[3] != 0);
            }
        }
    }
    // A 32-bit image whose fourth bytes are all zero predates alpha icons: its mask decides, as for the others.
    const bool useMask = !(bits == 32 && anyAlpha);
    if (useMask) {
        for (int y = 0; y < height; ++y) {
            uint8_t* dst = image.Pixels.data() + size_t(y) * size_t(width) * 4;
            const uint8_t* m = hasMask ? maskData + size_t(height - 1 - y) * maskStride : nullptr;
            for (int x = 0; x < width; ++x)
                dst[size_t(x) * 4 + 3] = (m != nullptr && ((m[x / 8] >> (7 - (x & 7))) & 1)) ? 0 : 255;
        }
    }
    return image;
}

TIconImage DecodePngEntry(const uint8_t* p, size_t size)
{
    const TIconPngDecoder& decoder = PngDecoder();
    if (!decoder)
        throw EInvalidGraphic(kNoPngDecoder);
    TIconImage image;
    decoder(p, size, image);
    // The decoder must yield positive sides within MaxSide and exactly four bytes per pixel.
    if (image.Width <= 0 || image.Height <= 0 || image.Width > TIcon::MaxSide || image.Height > TIcon::MaxSide
        || image.Pixels.size() != size_t(image.Width) * size_t(image.Height) * 4)
        Invalid();
    return image;
}

} // namespace

void SetIconPngDecoder(TIconPngDecoder decoder)
{
    PngDecoder() = std::move(decoder);
}

TIconImage DecodeIconFile(const uint8_t* data, size_t size, int wanted, int* chosenIndex)
{
    if (size < kDirHeaderSize || U16(data) != 0 || U16(data + 2) != 1)
        Invalid();
    const size_t count = U16(data + 4);
    // count is at most 65535, so the size product cannot overflow.
    if (count == 0 || kDirHeaderSize + count * kDirEntrySize > size)
        Invalid();

    TEntry best;
    bool found = false;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* dir = data + kDirHeaderSize + i * kDirEntrySize;
        const uint32_t bytes = U32(dir + 8);
        const uint32_t offset = U32(dir + 12);
        // Entries pointing past the file or with no bytes are skipped; if every entry is skipped,
        // the file is rejected.
        if (offset >= size || bytes == 0)
            continue;
        TEntry e;
        e.Index = static_cast<int>(i);
        e.Data = data + offset;
        // A size that runs past the end of the file is cut to what is there; decoding checks the rest.
        e.Size = std::min<size_t>(bytes, size - offset);
        DescribeEntry(e, dir);
        // Better is strict, so among equal entries the earliest stays chosen.
        if (!found || Better(e, best, wanted)) {
            best = e;
            found = true;
        }
    }
    if (!found)
        Invalid();
    if (chosenIndex != nullptr)
        *chosenIndex = best.Index;
    // Only the chosen entry is decoded; if it fails, the error propagates and no other entry is
    // tried.
    return best.Png ? DecodePngEntry(best.Data, best.Size) : DecodeBmpEntry(best.Data, best.Size);
}

TIcon::TIcon() = default;
TIcon::~TIcon() = default;

void TIcon::LoadFromStream(TStream& stream)
{
    const int64_t size = stream.Remaining();
    // An icon directory addresses its images with 32-bit offsets.
    if (size > int64_t(UINT32_MAX))
        Invalid();
    std::vector<uint8_t> data(static_cast<size_t>(size));
    stream.ReadBuffer(data.data(), size);
    int index = -1;
    TIconImage image = DecodeIconFile(data.data(), data.size(), kSystemIconSize, &index);
    // State is replaced only after decoding succeeds, so a load that throws leaves the icon as it
    // was.
    FData = std::move(data);
    FImage = std::move(image);
    FImageIndex = index;
    Changed(this);
}

void TIcon::SaveToStream(TStream& stream)
{
    // Writes the whole original file, every entry included, not the decoded image.
    stream.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

int TIcon::Width() const
{
    // The reported size is kSystemIconSize whatever the decoded image's size.
    return Empty() ? 0 : kSystemIconSize;
}
int TIcon::Height() const
{
    return Empty() ? 0 : kSystemIconSize;
}

void TIcon::Draw(TCanvas& canvas, const TRect& rect)
{
    if (Empty() || rect.IsEmpty())
        return;
    TBitmap& target = canvas.Bitmap();
    TRect visible;
    if (!IntersectRect(visible, rect, Rect(0, 0, target.Width(), target.Height())))
        return;

    // Each target pixel averages the image pixels its area covers, weighted by their alpha, and is then laid over
    // the canvas with the averaged alpha.
    const int64_t sw = FImage.Width, sh = FImage.Height;
    const int64_t dw = int64_t(rect.Right) - rect.Left, dh = int64_t(rect.Bottom) - rect.Top;
    // Direct formats are blended in the scan line; pfDevice is taken as 3 bytes a pixel, and other
    // formats go through GetPixel and SetPixel.
    const bool direct
        = target.PixelFormat() == pf24bit || target.PixelFormat() == pf32bit || target.PixelFormat() == pfDevice;
    const int step = target.PixelFormat() == pf32bit ? 4 : 3;
    for (int y = visible.Top; y < visible.Bottom; ++y) {
        const int64_t dy = y - rect.Top;
        const int64_t y0 = dy * sh / dh;
        // Rows from floor(dy*sh/dh) to ceil((dy+1)*sh/dh), at least one: shrinking 32 to 16 maps
        // dy 3 to rows 6 and 7; enlarging 16 to 32 maps it to row 1 alone.
        const int64_t y1 = std::max(y0 + 1, ((dy + 1) * sh + dh - 1) / dh);
        uint8_t* row = direct ? target.ScanLine(y) : nullptr;
        for (int x = visible.Left; x < visible.Right; ++x) {
            const int64_t dx = x - rect.Left;
            const int64_t x0 = dx * sw / dw;
            const int64_t x1 = std::max(x0 + 1, ((dx + 1) * sw + dw - 1) / dw);
            uint64_t sb = 0, sg = 0, sr = 0, sa = 0, n = 0;
            for (int64_t sy = y0; sy < y1; ++sy) {
                const uint8_t* s = FImage.Pixels.data() + size_t(sy * sw + x0) * 4;
                for (int64_t sx = x0; sx < x1; ++sx, s += 4) {
                    sb += uint64_t(s[0]) * s[3];
                    sg += uint64_t(s[1]) * s[3];
                    sr += uint64_t(s[2]) * s[3];
                    sa += s[3];
                    ++n;
                }
            }
            // A fully transparent area leaves the target pixel untouched and avoids dividing by
            // zero.
            if (sa == 0)
                continue;
            // Alpha is the plain rounded mean; colour is weighted by alpha, so an opaque red pixel
            // next to a transparent one gives alpha 128 and red 255.
            const unsigned a = static_cast<unsigned>((sa + n / 2) / n);
            const unsigned b = static_cast<unsigned>((sb + sa / 2) / sa);
            const unsigned g = static_cast<unsigned>((sg + sa / 2) / sa);
            const unsigned r = static_cast<unsigned>((sr + sa / 2) / sa);
            auto blend = [a](unsigned src, unsigned dst) {
                // Rounded blend: alpha 255 yields the source, alpha 0 the destination.
                return static_cast<uint8_t>((src * a + dst * (255 - a) + 127) / 255);
            };
            if (direct) {
                uint8_t* d = row + size_t(x) * step;
                d[0] = blend(b, d[0]);
                d[1] = blend(g, d[1]);
                d[2] = blend(r, d[2]);
            } else {
                const TColor old = target.GetPixel(x, y);
                target.SetPixel(
                    x, y, RGB(blend(r, GetRValue(old)), blend(g, GetGValue(old)), blend(b, GetBValue(old))));
            }
        }
    }
    canvas.Changed();
}

void TIcon::Assign(const TPersistent* source)
{
    if (const auto* icon = dynamic_cast<const TIcon*>(source)) {
        // Assigning an icon to itself does nothing and signals no change.
        if (icon != this) {
            FData = icon->FData;
            FImage = icon->FImage;
            FImageIndex = icon->FImageIndex;
            Changed(this);
        }
        return;
    }
    // Sources that are not icons are left to the base class.
    TGraphic::Assign(source);
}

void RegisterIconFormats()
{
    // Makes the picture loader open ".ico" files as TIcon.
    TPicture::RegisterFileFormat("ico", "Windows icons", GraphicClassOf<TIcon>());
}
