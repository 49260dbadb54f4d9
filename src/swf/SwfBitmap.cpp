// Decoding of the bitmap tags: JPEG (with the movie's tables), PNG and GIF payloads, and zlib-packed pixels; the
// store that holds them under the movie's pixel budget.

#include "SwfBitmap.h"

#include "SwfMovie.h"

#include "Classes.h"
#include "GifCodec.h"
#include "Jpeg.h"
#include "PngCodec.h"
#include "SwfReader.h"
#include "SwfVideo.h"

#include <algorithm>
#include <cstring>

namespace swf {

namespace {

enum : uint16_t { TagDefineBits = 6, TagDefineBitsLossless = 20, TagDefineBitsJpeg2 = 21, TagDefineBitsJpeg3 = 35,
                  TagDefineBitsLossless2 = 36 };

// A picture fits when its sides are legal and it has at most maxPixels pixels. Its size goes into out either way,
// so that a caller can tell a picture too large for the room it gave from one that cannot be decoded.
bool SizeAllowed(int64_t w, int64_t h, int64_t maxPixels, Bitmap& out)
{
    if (w <= 0 || h <= 0 || w > kMaxBitmapSide || h > kMaxBitmapSide || w * h > kMaxBitmapPixels)
        return false;
    out.Width = int(w);
    out.Height = int(h);
    return w * h <= maxPixels;
}

uint32_t BigEndian32(std::span<const uint8_t> d, size_t at)
{
    return uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | d[at + 3];
}

uint32_t Premultiplied(uint8_t a, uint8_t r, uint8_t g, uint8_t b)
{
    auto mul = [a](uint8_t c) { return uint32_t((c * a + 127) / 255); };
    return uint32_t(a) << 24 | mul(r) << 16 | mul(g) << 8 | mul(b);
}

// Colours stored premultiplied can still exceed their alpha in damaged files; players clamp them.
uint32_t ClampedPremultiplied(uint8_t a, uint8_t r, uint8_t g, uint8_t b)
{
    return uint32_t(a) << 24 | uint32_t(std::min(r, a)) << 16 | uint32_t(std::min(g, a)) << 8 | std::min(b, a);
}

bool StartsWith(std::span<const uint8_t> d, std::initializer_list<uint8_t> prefix)
{
    return d.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), d.begin());
}

// Drops the stray end-and-start marker pair that files before SWF 8 put in front of (or into) JPEG data, and the
// pair where tables and image meet, everywhere before the first frame header.
std::vector<uint8_t> CleanJpeg(std::span<const uint8_t> data)
{
    std::vector<uint8_t> out;
    out.reserve(data.size());
    size_t i = 0;
    bool inFrame = false;
    while (i < data.size()) {
        if (!inFrame && i + 3 < data.size() && data[i] == 0xFF && data[i + 1] == 0xD9 && data[i + 2] == 0xFF
            && data[i + 3] == 0xD8) {
            i += out.empty() ? 2 : 4; // a leading pair leaves its start marker
            continue;
        }
        if (data[i] == 0xFF && i + 1 < data.size() && data[i + 1] >= 0xC0 && data[i + 1] <= 0xC3)
            inFrame = true;
        out.push_back(data[i++]);
    }
    return out;
}

// Draws the 24-bit decoded picture into premultiplied words, opaque.
void FromBitmap24(const TBitmap& bmp, Bitmap& out)
{
    out.Width = bmp.Width();
    out.Height = bmp.Height();
    out.Pixels.resize(size_t(out.Width) * size_t(out.Height));
    for (int y = 0; y < out.Height; ++y) {
        const uint8_t* s = bmp.ScanLine(y);
        uint32_t* d = &out.Pixels[size_t(y) * size_t(out.Width)];
        for (int x = 0; x < out.Width; ++x)
            d[x] = 0xFF000000u | uint32_t(s[3 * x + 2]) << 16 | uint32_t(s[3 * x + 1]) << 8 | s[3 * x];
    }
}

bool DecodeJpeg(std::span<const uint8_t> data, Bitmap& out, int64_t maxPixels)
{
    std::vector<uint8_t> clean = CleanJpeg(data);
    TMemoryStream stream(clean.data(), clean.size());
    TJPEGImage jpeg;
    jpeg.LoadFromStream(stream); // the header only
    if (!SizeAllowed(jpeg.Width(), jpeg.Height(), maxPixels, out))
        return false;
    FromBitmap24(jpeg.Bitmap(), out);
    return true;
}

bool DecodePng(std::span<const uint8_t> data, Bitmap& out, int64_t maxPixels)
{
    // The size stands in the header chunk, which comes first: a picture that cannot fit is not decoded.
    if (data.size() >= 24 && std::equal(data.begin() + 12, data.begin() + 16, "IHDR")
        && !SizeAllowed(BigEndian32(data, 16), BigEndian32(data, 20), maxPixels, out))
        return false;
    TMemoryStream stream(data.data(), data.size());
    TBitmap bmp;
    DecodePngToBitmap32(stream, bmp);
    if (!SizeAllowed(bmp.Width(), bmp.Height(), maxPixels, out))
        return false;
    out.Width = bmp.Width();
    out.Height = bmp.Height();
    out.Pixels.resize(size_t(out.Width) * size_t(out.Height));
    for (int y = 0; y < out.Height; ++y) {
        const uint8_t* s = bmp.ScanLine(y);
        for (int x = 0; x < out.Width; ++x)
            out.Pixels[size_t(y) * size_t(out.Width) + size_t(x)]
                = Premultiplied(s[4 * x + 3], s[4 * x + 2], s[4 * x + 1], s[4 * x]);
    }
    return true;
}

// The pixels of a GIF's frames as their descriptors give them (a frame of no size takes the screen's), walked
// the way the reader reads them: frames whose extensions and image data are chains of sub-blocks, zeros between
// them skipped, up to the trailer or any other block.
int64_t GifFramePixels(std::span<const uint8_t> d, int64_t screenWidth, int64_t screenHeight)
{
    const size_t n = d.size();
    auto colourTable = [](uint8_t packed) { return packed & 0x80 ? size_t(3) << ((packed & 7) + 1) : 0; };
    auto skipSubBlocks = [&](size_t at) {
        while (at < n && d[at] != 0)
            at += size_t(d[at]) + 1;
        return at + 1;
    };
    if (n < 13)
        return 0;
    size_t at = 13 + colourTable(d[10]);
    int64_t total = 0;
    while (at < n) {
        if (d[at] == 0) {
            ++at;
            continue;
        }
        if (d[at] != '!' && d[at] != ',')
            break;
        while (at < n && d[at] == '!')
            at = skipSubBlocks(at + 2);
        if (at >= n || d[at] == ';' || d[at] == 0)
            continue;
        // The image descriptor, whatever its first byte: the reader takes the ten bytes after the extensions.
        if (n - at < 10)
            break;
        int64_t w = d[at + 5] | d[at + 6] << 8, h = d[at + 7] | d[at + 8] << 8;
        if (w == 0 || h == 0)
            w = screenWidth, h = screenHeight;
        total += w * h;
        at = skipSubBlocks(at + 10 + colourTable(d[at + 9]) + 1);
    }
    return total;
}

// A GIF's first frame; its transparent colour shows through. The codec draws transparency by leaving the target
// as it was, so drawing over black and over white tells the transparent pixels apart. Decoding needs room for
// the picture and for every frame the reader holds: a small screen may hold huge frames.
bool DecodeGif(std::span<const uint8_t> data, Bitmap& out, int64_t maxPixels, int64_t& need)
{
    // The logical screen's size follows the signature. A screen larger than the room still tells what decoding
    // needs, so that room is made for its frames too.
    if (data.size() < 10 || !SizeAllowed(data[6] | data[7] << 8, data[8] | data[9] << 8, kMaxBitmapPixels, out))
        return false;
    const int64_t screen = int64_t(out.Width) * out.Height;
    need = screen + GifFramePixels(data, out.Width, out.Height);
    if (need > maxPixels)
        return false;
    TMemoryStream stream(data.data(), data.size());
    TGifPicture gif;
    // The reader holds the frames to the room left, as it reads them: a file whose blocks it reads otherwise than
    // the walk above is refused before its frames are made.
    gif.MaxLoadPixels = maxPixels - screen;
    gif.LoadFromStream(stream);
    if (gif.Frames().ItemCount() == 0 || !SizeAllowed(gif.Width(), gif.Height(), maxPixels, out))
        return false;
    TBitmap black(gif.Width(), gif.Height(), pf24bit), white(gif.Width(), gif.Height(), pf24bit);
    white.Canvas().Brush.Color = clWhite;
    white.Canvas().FillRect(white.Canvas().ClipRect());
    for (TBitmap* b : { &black, &white })
        gif.Frames().Frame(0)->Draw(b->Canvas(), b->Canvas().ClipRect(), true, false);
    FromBitmap24(black, out);
    for (int y = 0; y < out.Height; ++y) {
        const uint8_t* w = white.ScanLine(y);
        const uint8_t* k = black.ScanLine(y);
        for (int x = 0; x < out.Width; ++x)
            if (std::memcmp(w + 3 * x, k + 3 * x, 3) != 0)
                out.Pixels[size_t(y) * size_t(out.Width) + size_t(x)] = 0;
    }
    return true;
}

bool DecodeImageData(std::span<const uint8_t> data, Bitmap& out, int64_t maxPixels, int64_t& need)
{
    if (StartsWith(data, { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A }))
        return DecodePng(data, out, maxPixels);
    if (StartsWith(data, { 'G', 'I', 'F', '8' }))
        return DecodeGif(data, out, maxPixels, need);
    return DecodeJpeg(data, out, maxPixels);
}

bool DecodeJpeg3(std::span<const uint8_t> data, Bitmap& out, int64_t maxPixels, int64_t& need)
{
    Reader r(data);
    uint32_t alphaOffset = r.ReadU32();
    auto image = r.ReadBytes(std::min<size_t>(alphaOffset, r.Remaining()));
    bool isJpeg = !StartsWith(image, { 0x89, 'P' }) && !StartsWith(image, { 'G', 'I', 'F' });
    if (!DecodeImageData(image, out, maxPixels, need))
        return false;
    if (!isJpeg || r.AtEnd())
        return true;
    // One alpha byte a pixel; the colours are premultiplied by it already.
    size_t n = out.Pixels.size();
    std::vector<uint8_t> alpha = InflateCapped(r.Rest(), n);
    if (alpha.size() < n)
        return true; // players show the picture opaque when the alpha plane is short
    for (size_t i = 0; i < n; ++i) {
        uint32_t p = out.Pixels[i];
        out.Pixels[i] = ClampedPremultiplied(alpha[i], uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p));
    }
    return true;
}

bool DecodeLossless(std::span<const uint8_t> data, bool version2, Bitmap& out, int64_t maxPixels)
{
    Reader r(data);
    uint8_t format = r.ReadU8();
    int w = r.ReadU16(), h = r.ReadU16();
    if (!SizeAllowed(w, h, maxPixels, out))
        return false;
    size_t paletteSize = format == 3 ? size_t(r.ReadU8()) + 1 : 0;
    size_t entry = version2 ? 4 : 3;
    size_t stride;
    switch (format) {
    case 3: stride = (size_t(w) + 3) & ~size_t(3); break;
    case 4: stride = (size_t(w) * 2 + 3) & ~size_t(3); break;
    case 5: stride = size_t(w) * 4; break;
    default: return false;
    }
    if (format == 4 && version2)
        return false;
    uint64_t need = paletteSize * entry + uint64_t(stride) * uint64_t(h);
    auto packed = r.Rest();
    if (need > packed.size() * kMaxInflateRatio)
        return false;
    std::vector<uint8_t> pixels = InflateCapped(packed, need);
    if (pixels.size() < need)
        return false;
    out.Width = w;
    out.Height = h;
    out.Pixels.assign(size_t(w) * size_t(h), 0);
    const uint8_t* p = pixels.data();
    std::vector<uint32_t> palette(256, version2 ? 0u : 0xFF000000u);
    for (size_t i = 0; i < paletteSize; ++i) {
        const uint8_t* e = p + i * entry;
        palette[i] = version2 ? ClampedPremultiplied(e[3], e[0], e[1], e[2])
                              : 0xFF000000u | uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2];
    }
    const uint8_t* rows = p + paletteSize * entry;
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = rows + size_t(y) * stride;
        uint32_t* d = &out.Pixels[size_t(y) * size_t(w)];
        for (int x = 0; x < w; ++x) {
            switch (format) {
            case 3:
                d[x] = palette[s[x]];
                break;
            case 4: {
                uint16_t v = uint16_t(s[2 * x] << 8 | s[2 * x + 1]);
                auto c = [](int v5) { return uint32_t((v5 * 255 + 15) / 31); };
                d[x] = 0xFF000000u | c((v >> 10) & 31) << 16 | c((v >> 5) & 31) << 8 | c(v & 31);
                break;
            }
            case 5: {
                const uint8_t* q = s + 4 * x;
                d[x] = version2 ? ClampedPremultiplied(q[0], q[1], q[2], q[3])
                                : 0xFF000000u | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3];
                break;
            }
            }
        }
    }
    return true;
}

} // namespace

bool BitmapCharacter::Decode(Bitmap& out, int64_t maxPixels, int64_t& need) const
{
    bool ok = false;
    need = 0;
    try {
        std::span<const uint8_t> d(Data);
        switch (TagCode) {
        case TagDefineBits: {
            // Empty tables mean the data is a whole JPEG of its own.
            std::vector<uint8_t> joined;
            if (JpegTables && !JpegTables->empty())
                joined.assign(JpegTables->begin(), JpegTables->end());
            joined.insert(joined.end(), d.begin(), d.end());
            ok = DecodeJpeg(joined, out, maxPixels);
            break;
        }
        case TagDefineBitsJpeg2: ok = DecodeImageData(d, out, maxPixels, need); break;
        case TagDefineBitsJpeg3: ok = DecodeJpeg3(d, out, maxPixels, need); break;
        case TagDefineBitsLossless: ok = DecodeLossless(d, false, out, maxPixels); break;
        case TagDefineBitsLossless2: ok = DecodeLossless(d, true, out, maxPixels); break;
        default: break;
        }
    } catch (const std::exception&) {
        ok = false;
    }
    need = std::max(need, int64_t(out.Width) * out.Height);
    ok = ok && out.Width > 0 && out.Pixels.size() == size_t(out.Width) * size_t(out.Height);
    if (!ok)
        out.Pixels.clear();
    return ok;
}

std::shared_ptr<const Bitmap> BitmapCharacter::Pixels() const
{
    if (Store)
        return Store->Pixels(*this);
    auto decoded = std::make_shared<Bitmap>();
    int64_t need = 0;
    if (!Decode(*decoded, kMaxBitmapPixels, need))
        *decoded = Bitmap {};
    return decoded;
}

// ---- the store ----

BitmapStore::Entry::Entry() = default;
BitmapStore::Entry::~Entry() = default;
BitmapStore::Entry::Entry(Entry&&) noexcept = default;

BitmapStore::BitmapStore(int64_t limit)
    : FLimit(limit)
{
}

BitmapStore::~BitmapStore() = default;

std::shared_ptr<const Bitmap> BitmapStore::Pixels(const BitmapCharacter& bitmap)
{
    static const auto empty = std::make_shared<const Bitmap>();
    Entry& e = FEntries[&bitmap];
    e.LastFrame = FFrame;
    if (e.Decoded)
        return e.Decoded;
    if (e.Size < 0 || (e.Need > 0 && !MakeRoom(e.Need)))
        return empty;
    // A first decode may take the room there is; a picture too large for it learns what it needs and asks again.
    auto decoded = std::make_shared<Bitmap>();
    int64_t need = 0;
    bool ok = bitmap.Decode(*decoded, FLimit - FHeld, need);
    if (!ok && need > FLimit - FHeld) {
        e.Need = need;
        if (!MakeRoom(need))
            return empty;
        *decoded = Bitmap {};
        ok = bitmap.Decode(*decoded, FLimit - FHeld, need);
    }
    if (!ok) {
        e.Size = -1; // the data does not decode
        return empty;
    }
    const int64_t size = int64_t(decoded->Width) * decoded->Height;
    e.Need = need;
    e.Size = size;
    e.Decoded = std::move(decoded);
    FHeld += size;
    return e.Decoded;
}

VideoDecoder* BitmapStore::Video(const VideoCharacter& video)
{
    Entry& e = FEntries[&video];
    e.LastFrame = FFrame;
    if (e.Decoder)
        return e.Decoder.get();
    int64_t size = kPicturesPerVideo * VideoPicturePixels(video.Width, video.Height);
    if (size <= 0 || !MakeRoom(size))
        return nullptr;
    e.Decoder = std::make_unique<VideoDecoder>(video);
    e.Size = size;
    FHeld += size;
    return e.Decoder.get();
}

bool BitmapStore::MakeRoom(int64_t pixels)
{
    if (pixels > FLimit)
        return false;
    while (FHeld + pixels > FLimit) {
        Entry* oldest = nullptr;
        for (auto& [character, entry] : FEntries)
            if ((entry.Decoded || entry.Decoder) && entry.LastFrame < FFrame
                && (!oldest || entry.LastFrame < oldest->LastFrame))
                oldest = &entry;
        if (!oldest)
            return false;
        oldest->Decoded.reset();
        oldest->Decoder.reset();
        FHeld -= oldest->Size;
    }
    return true;
}

} // namespace swf
