// The PNG picture class: loading the chunk list, drawing with transparency, writing back, and conversion from and
// to the platform's bitmap.

#include "PngCodec.h"
#include "Clipboard.h"
#include "CpuClock.h"
#include "Icon.h"
#include "PngInternal.h"

#include <algorithm>
#include <cstring>

using namespace pnglang;

namespace {

// Value of DIB pixel x in a row of the given bits per pixel (1, 4 or 8).
inline uint32_t DibIndex(const uint8_t* row, uint32_t x, int bits)
{
    // Pixel x sits in byte x>>3 for 1 bit, x>>1 for 4 bits and x for any other depth. Sub-byte
    // pixels are read from the most significant end. For example, 1-bit x = 10 is bit 7 - 2 = 5 of
    // byte 1, and 4-bit x = 5 is the low nibble of byte 2.
    switch (bits) {
    case 1:
        return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
        return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    default:
        return row[x];
    }
}

// Writes pixel x in the same layout that DibIndex reads, and leaves the other pixels that share
// the byte unchanged. Values wider than the pixel are cut to its low bits.
inline void SetDibIndex(uint8_t* row, uint32_t x, int bits, uint32_t value)
{
    switch (bits) {
    case 1: {
        // For example, x = 10 gives the mask 0x80 >> 2 = 0x20, so only bit 5 of byte 1 is cleared
        // and then set from bit 0 of value.
        uint8_t bit = uint8_t(0x80 >> (x & 7));
        row[x >> 3] = uint8_t((row[x >> 3] & ~bit) | (value & 1 ? bit : 0));
        break;
    }
    case 4:
        // Odd columns own the low nibble and even columns the high nibble, which matches DibIndex.
        if (x & 1)
            row[x >> 1] = uint8_t((row[x >> 1] & 0xF0) | (value & 0x0F));
        else
            row[x >> 1] = uint8_t((row[x >> 1] & 0x0F) | ((value & 0x0F) << 4));
        break;
    default:
        row[x] = uint8_t(value);
        break;
    }
}

// Under the PNG naming rule, a clear 0x20 bit (an upper-case letter) in the first name byte marks
// a critical chunk, which a reader must understand.
bool IsCritical(const TChunkName& name)
{
    return (name[0] & 0x20) == 0;
}

// Compares exactly four bytes, so text must hold at least four characters.
bool NameIs(const TChunkName& name, const char* text)
{
    return std::memcmp(name.data(), text, 4) == 0;
}

// Per pixel, 1 where single-colour transparency hides it. Palette pictures compare the index, grey and RGB
// pictures the sample as decoded.
std::vector<uint8_t> SingleColorMask(const TPngPicture& picture, const TChunkIHDR& header)
{
    // A mask kept from decoding is used only when it has exactly one entry per pixel. Otherwise
    // the mask is rebuilt from the DIB.
    const uint32_t w = header.HeaderData.Width, h = header.HeaderData.Height;
    if (header.TransparentMask.size() == size_t(w) * h)
        return header.TransparentMask;
    std::vector<uint8_t> mask(size_t(w) * h, 0);
    // Without a tRNS chunk the mask stays all zero, so nothing is hidden.
    const TChunktRNS* trns = picture.ChunkList().FindChunkOfClass<TChunktRNS>();
    if (trns == nullptr)
        return mask;
    const TPngHeaderData& hd = header.HeaderData;
    const int bits = header.DibInfo.BitCount;
    // Grey and palette pictures both compare the single DIB value of each pixel against one
    // target.
    if (hd.ColorType == 3 || hd.ColorType == 0) {
        int64_t target;
        if (hd.ColorType == 3) {
            target = trns->TransparentIndex();
        } else {
            // No mask from decoding (a picture built from a bitmap): the sample as the DIB holds it.
            uint32_t sample = ReadBE16(trns->AlphaValues.data());
            // tRNS stores the grey sample as 16-bit big-endian. At depth 16 only the high byte is
            // kept, so 0x1234 becomes 0x12. At depth 2 the sample is multiplied by 5, so 3 becomes
            // 15. Other depths compare the sample unchanged.
            target = hd.BitDepth == 16 ? sample >> 8 : hd.BitDepth == 2 ? sample * 5 : sample;
        }
        for (uint32_t y = 0; y < h; ++y) {
            const uint8_t* row = header.DibRow(y);
            for (uint32_t x = 0; x < w; ++x)
                mask[size_t(y) * w + x] = DibIndex(row, x, bits) == target;
        }
    } else if (hd.ColorType == 2) {
        // Sample i is the i-th 16-bit value in tRNS, in the order red, green, blue. It keeps the
        // high byte at depth 16 and is clamped to 255 otherwise, then looked up in GammaTable.
        auto sample = [&](int i) {
            uint32_t v = ReadBE16(trns->AlphaValues.data() + 2 * i);
            return picture.GammaTable[hd.BitDepth == 16 ? v >> 8 : std::min<uint32_t>(v, 255)];
        };
        const uint8_t r = sample(0), g = sample(1), b = sample(2);
        for (uint32_t y = 0; y < h; ++y) {
            const uint8_t* row = header.DibRow(y);
            for (uint32_t x = 0; x < w; ++x)
                mask[size_t(y) * w + x] = row[3 * x] == b && row[3 * x + 1] == g && row[3 * x + 2] == r;
        }
    }
    // Grey-alpha and RGBA pictures fall through to here with an all-zero mask.
    return mask;
}

} // namespace

// ---- life ----

TPngPicture::TPngPicture()
{
    // Identity tables mean gamma lookups leave values unchanged until loading fills them.
    for (int i = 0; i < 256; ++i)
        GammaTable[size_t(i)] = InverseGammaTable[size_t(i)] = uint8_t(i);
}

TPngPicture::~TPngPicture() = default;

void TPngPicture::ClearChunkList()
{
    // Resets the gamma tables to identity as well as dropping the chunks, so a reused picture
    // keeps nothing from its last contents.
    for (int i = 0; i < 256; ++i)
        GammaTable[size_t(i)] = InverseGammaTable[size_t(i)] = uint8_t(i);
    FChunkList.Clear();
}

void TPngPicture::SetMaxIdatSize(uint32_t value)
{
    // Values below 65535 are raised to it. For example, 1000 gives 65535, while 100000 is kept.
    FMaxIdatSize = std::max<uint32_t>(value, 65535);
}

bool TPngPicture::HasHeader() const
{
    // A picture has a header only when its first chunk is an IHDR. An IHDR chunk elsewhere in the
    // list does not count.
    return FChunkList.Count() != 0 && dynamic_cast<TChunkIHDR*>(FChunkList.Item(0)) != nullptr;
}

TChunkIHDR* TPngPicture::HeaderChunk() const
{
    // This raises instead of returning null. Methods that must tolerate an empty picture call
    // HasHeader first.
    if (!HasHeader())
        RaisePngError<EPNGHeaderNotPresent>(EPNGHeaderNotPresentText);
    return static_cast<TChunkIHDR*>(FChunkList.Item(0));
}

int TPngPicture::Width() const
{
    // An empty picture reports a width of 0 rather than raising.
    return HasHeader() ? int(HeaderChunk()->HeaderData.Width) : 0;
}

int TPngPicture::Height() const
{
    return HasHeader() ? int(HeaderChunk()->HeaderData.Height) : 0;
}

void TPngPicture::SetWidth(int)
{
    // The size comes from the header, so every resize request raises.
    RaisePngError<EPngError>(EPNGCannotChangeSizeText);
}

void TPngPicture::SetHeight(int)
{
    RaisePngError<EPngError>(EPNGCannotChangeSizeText);
}

TPngTransparencyMode TPngPicture::TransparencyMode() const
{
    if (!HasHeader())
        return ptmNone;
    const TChunktRNS* trns = FChunkList.FindChunkOfClass<TChunktRNS>();
    // Grey and RGB pictures with tRNS name a single colour, which gives on/off transparency.
    // Palette pictures are bit or partial depending on the chunk. Types 4 and 6 carry alpha in
    // every pixel and are always partial.
    switch (HeaderChunk()->HeaderData.ColorType) {
    case 0:
    case 2:
        return trns ? ptmBit : ptmNone;
    case 3:
        if (trns == nullptr)
            return ptmNone;
        return trns->SingleColorTransparency ? ptmBit : ptmPartial;
    case 4:
    case 6:
        return ptmPartial;
    default:
        return ptmNone;
    }
}

TColor TPngPicture::TransparentColor() const
{
    const TChunktRNS* trns = FChunkList.FindChunkOfClass<TChunktRNS>();
    // Returns 0 when the picture has no tRNS chunk.
    return trns ? trns->TransparentColor() : 0;
}

void TPngPicture::RemoveTransparency()
{
    // Removes the tRNS chunk that is found. With none present nothing changes.
    if (TChunktRNS* trns = FChunkList.FindChunkOfClass<TChunktRNS>())
        FChunkList.DeleteChunk(trns);
}

void TPngPicture::GetPixelInfo(uint32_t& rowBytes, uint32_t& pixelOffset) const
{
    if (!HasHeader()) {
        rowBytes = pixelOffset = 0;
        return;
    }
    const TPngHeaderData& h = HeaderChunk()->HeaderData;
    // rowBytes follows the PNG row layout, not the DIB layout.
    rowBytes = uint32_t(RowBytesForPixels(int(h.Width), h.ColorType, h.BitDepth));
    // pixelOffset is whole bytes per pixel, so sub-byte depths round down. Grey gives 1, or 2 at
    // depth 16. RGB 8-bit gives 3 and 16-bit gives 6. RGBA 16-bit gives 8. Palette always gives 1.
    switch (h.ColorType) {
    case 0:
        pixelOffset = h.BitDepth == 16 ? 2 : 1;
        break;
    case 2:
        pixelOffset = h.BitDepth * 3u / 8;
        break;
    case 3:
        pixelOffset = 1;
        break;
    case 4:
        pixelOffset = h.BitDepth * 2u / 8;
        break;
    case 6:
        pixelOffset = h.BitDepth * 4u / 8;
        break;
    default:
        pixelOffset = 0;
        break;
    }
}

uint8_t* TPngPicture::Scanline(int row)
{
    TChunkIHDR* header = HeaderChunk();
    // Returns null for a row out of range or when no DIB exists. A missing header still raises
    // inside HeaderChunk.
    if (row < 0 || uint32_t(row) >= header->HeaderData.Height || !header->HasDib())
        return nullptr;
    return header->DibRow(uint32_t(row));
}

HPALETTE TPngPicture::Palette() const
{
    if (!HasHeader())
        return nullptr;
    const TChunkIHDR* header = HeaderChunk();
    uint8_t colorType = header->HeaderData.ColorType;
    // For grey and palette types the palette handle is built once from the whole colour table and
    // cached. Later calls return the same handle.
    if ((colorType == 0 || colorType == 3) && !FCachedPalette)
        FCachedPalette
            = CreatePalette(std::vector<TRGBQuad>(header->DibInfo.Colors.begin(), header->DibInfo.Colors.end()));
    return FCachedPalette;
}

// ---- loading and saving ----

void TPngPicture::LoadFromStream(TStream& stream)
{
    const TDecodeCeiling ceiling;
    ClearChunkList();
    uint8_t signature[8];
    // Every PNG stream must start with the fixed 8-byte signature.
    if (stream.Read(signature, 8) != 8 || std::memcmp(signature, kPngSignature, 8) != 0)
        RaisePngError<EPNGInvalidFileHeader>(EPNGInvalidFileHeaderText);
    bool hasIdat = false;
    for (;;) {
        uint8_t head[8];
        // Each chunk begins with a 4-byte big-endian data length followed by the 4-byte name.
        int64_t got = stream.Read(head, 8);
        if (got < 8)
            RaisePngError<EPngUnexpectedEnd>(EPngUnexpectedEndText);
        const uint32_t length = ReadBE32(head);
        TChunkName name;
        std::memcpy(name.data(), head + 4, 4);
        // The first chunk read must be IHDR, so that the later chunks and HeaderChunk can rely on
        // it.
        if (FChunkList.Count() == 0 && !NameIs(name, "IHDR"))
            RaisePngError<EPNGIHDRNotFirst>(EPNGIHDRNotFirstText);
        // The length is checked before any data is read or skipped.
        CheckChunkLength(length, stream);
        // cHRM chunks, and every IDAT chunk after the first, are skipped without being added. The
        // seek passes the data and its 4-byte check sum.
        if (NameIs(name, "cHRM") || (NameIs(name, "IDAT") && hasIdat)) {
            stream.Seek(int64_t(length) + 4, soCurrent);
            continue;
        }
        if (NameIs(name, "IDAT"))
            hasIdat = true;
        // The list takes ownership before the chunk loads, so a raise during loading leaves the
        // chunk owned by the list.
        std::unique_ptr<TChunk> owned = NewChunkForName(this, name);
        TChunk* chunk = owned.get();
        FChunkList.Add(owned.release());
        // An exact TChunk means NewChunkForName knows no class for the name. Unknown ancillary
        // chunks are kept as raw data, while unknown critical chunks raise.
        if (typeid(*chunk) == typeid(TChunk) && IsCritical(name))
            RaisePngError<EPNGUnknownCriticalChunk>(EPNGUnknownCriticalChunkText);
        // A false return ends the loop without an error. The image-data and palette checks below
        // still run.
        if (!chunk->LoadFromStream(stream, name, int(length)))
            break;
        // IEND ends the read, and any bytes after it are left in the stream.
        if (NameIs(name, "IEND"))
            break;
    }
    // A stream with no IDAT chunk raises even when IEND was reached.
    if (!hasIdat)
        RaisePngError<EPNGNoImageData>(EPNGNoImageDataText);
    // Palette indices need a palette to mean anything.
    if (HeaderChunk()->HeaderData.ColorType == 3 && FChunkList.FindChunkOfClass<TChunkPLTE>() == nullptr)
        RaisePngError<EPNGInvalidPalette>(EPNGInvalidPaletteText);
}

TPngHeaderData ReadPngHeader(TStream& stream)
{
    // Holds the signature and then the first chunk's length and name, 8 bytes each.
    uint8_t start[16];
    if (stream.Read(start, 8) != 8 || std::memcmp(start, kPngSignature, 8) != 0)
        RaisePngError<EPNGInvalidFileHeader>(EPNGInvalidFileHeaderText);
    if (stream.Read(start + 8, 8) != 8)
        RaisePngError<EPngUnexpectedEnd>(EPngUnexpectedEndText);
    TChunkName name;
    std::memcpy(name.data(), start + 12, 4);
    if (!NameIs(name, "IHDR"))
        RaisePngError<EPNGIHDRNotFirst>(EPNGIHDRNotFirstText);
    const uint32_t length = ReadBE32(start + 8);
    CheckChunkLength(length, stream);
    // Read as a chunk, so that its check sum is tested too.
    TChunk chunk(nullptr);
    chunk.LoadFromStream(stream, name, int(length));
    // Data too short to hold the header fields raises before parsing.
    if (chunk.DataSize() < kHeaderDataSize)
        RaisePngError<EPngInvalidIHDR>(EPNGInvalidIHDRText);
    return ParseHeaderData(chunk.Data());
}

void TPngPicture::SaveToStream(TStream& stream)
{
    // Chunks are written in list order, each by its own SaveToStream. The order and contents are
    // not checked here.
    stream.WriteBuffer(kPngSignature, 8);
    for (uint32_t i = 0; i < FChunkList.Count(); ++i)
        FChunkList.Item(i)->SaveToStream(stream);
}

// ---- drawing ----

void DibToBitmap24(const TChunkIHDR& header, TBitmap& bitmap)
{
    const uint32_t w = header.HeaderData.Width, h = header.HeaderData.Height;
    bitmap.SetPixelFormat(pf24bit);
    // Without a DIB the bitmap still takes the header's size, but no pixels are copied.
    if (!header.HasDib()) {
        bitmap.SetSize(int(w), int(h));
        return;
    }
    bitmap.SetSizeUninitialised(int(w), int(h)); // every pixel is written below
    const int bits = header.DibInfo.BitCount;
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* src = header.DibRow(y);
        uint8_t* dst = bitmap.ScanLine(int(y));
        // 24-bit DIB rows are already blue, green, red, so they are copied unchanged. Lower depths
        // are expanded through the colour table.
        if (bits == 24) {
            std::memcpy(dst, src, size_t(w) * 3);
            continue;
        }
        for (uint32_t x = 0; x < w; ++x) {
            const TRGBQuad& q = header.DibInfo.Colors[DibIndex(src, x, bits)];
            dst[3 * x] = q.Blue;
            dst[3 * x + 1] = q.Green;
            dst[3 * x + 2] = q.Red;
        }
    }
}

void TPngPicture::Draw(TCanvas& canvas, const TRect& rect)
{
    // Nothing is drawn, and Changed is not signalled, when the picture has no header or no pixels.
    if (!HasHeader() || !HeaderChunk()->HasDib())
        return;
    // The transparency mode alone chooses between plain copy, masked copy and per-pixel blending.
    switch (TransparencyMode()) {
    case ptmNone:
        DrawOpaque(canvas, rect);
        break;
    case ptmBit:
        DrawMaskedTransparent(canvas, rect);
        break;
    case ptmPartial:
        DrawAlphaBlended(canvas, rect);
        break;
    }
    // Signalled after whichever path ran.
    canvas.Changed();
}

namespace {

// The DIB as a blit source: bottom-up rows, indexes through the whole colour table.
TPixelRows DibRows(const TChunkIHDR& header)
{
    const int bits = header.DibInfo.BitCount;
    TPixelRows rows;
    // Starting at row 0 with a negative step walks the rows backwards in memory, so row 0 lies at
    // the highest address.
    rows.Bits = header.DibRow(0);
    rows.Step = -int64_t(header.DibRowBytes);
    rows.Width = int(header.HeaderData.Width);
    rows.Height = int(header.HeaderData.Height);
    rows.Format = bits == 1 ? pf1bit : bits == 4 ? pf4bit : bits == 8 ? pf8bit : pf24bit;
    rows.Palette = header.DibInfo.Colors.data();
    // The whole colour table is passed for indexed depths. 24-bit rows have no palette.
    rows.PaletteSize = bits <= 8 ? header.DibInfo.Colors.size() : 0;
    return rows;
}

} // namespace

void TPngPicture::DrawOpaque(TCanvas& canvas, const TRect& rect) const
{
    // Stretches the whole picture into rect.
    const TPixelRows picture = DibRows(*HeaderChunk());
    StretchBlt(canvas.Bitmap(), rect.Left, rect.Top, rect.Width(), rect.Height(), picture, 0, 0, picture.Width,
        picture.Height, SRCCOPY);
}

void TPngPicture::DrawMaskedTransparent(TCanvas& canvas, const TRect& rect) const
{
    const TChunkIHDR& header = *HeaderChunk();
    const TPixelRows picture = DibRows(header);
    // White mask pixels keep the background, black ones take the picture.
    TBitmap mask(picture.Width, picture.Height, pf1bit);
    mask.SetMonochrome(true);
    // Each mask bit is set where the single-colour mask hides a pixel. The bit for column x is
    // 0x80 >> (x & 7) of byte x >> 3, which is the layout DibIndex reads.
    std::vector<uint8_t> hidden = SingleColorMask(*this, header);
    const uint32_t w = header.HeaderData.Width;
    for (int y = 0; y < mask.Height(); ++y) {
        uint8_t* row = mask.ScanLine(y);
        for (uint32_t x = 0; x < w; ++x)
            if (hidden[size_t(y) * w + x])
                row[x >> 3] |= uint8_t(0x80 >> (x & 7));
    }
    // The whole picture is stretched into rect through the mask.
    MaskedStretchBlt(canvas.Bitmap(), rect, picture, Rect(0, 0, picture.Width, picture.Height), mask);
}

void TPngPicture::DrawAlphaBlended(TCanvas& canvas, const TRect& rect) const
{
    const TChunkIHDR& header = *HeaderChunk();
    const uint32_t w = header.HeaderData.Width, h = header.HeaderData.Height;
    TBitmap& target = canvas.Bitmap();
    // The picture blends at its own size over what is under it: straight into a 24-bit target, through a
    // 24-bit copy of the covered area into any other.
    const bool inPlace = target.PixelFormat() == pf24bit;
    TBitmap work;
    // The blend is not stretched, so only rect's top-left corner is used. The area covers the
    // picture's own width and height from there.
    TRect area = Bounds(rect.Left, rect.Top, int(w), int(h));
    if (inPlace) {
        // The area is clipped to the target. When nothing of the picture is visible, the method
        // returns without drawing.
        if (!IntersectRect(area, area, Rect(0, 0, target.Width(), target.Height())))
            return;
    } else {
        work.SetSize(int(w), int(h));
        // The copy may read outside the target, since the area is not clipped in this path.
        BitBlt(work, 0, 0, int(w), int(h), target, rect.Left, rect.Top, SRCCOPY);
    }
    const int bits = header.DibInfo.BitCount;
    const uint8_t colorType = header.HeaderData.ColorType;
    const TChunktRNS* trns = FChunkList.FindChunkOfClass<TChunktRNS>();
    const bool hasAlphaPlane = header.AlphaPlane.size() == size_t(w) * h;
    // Weights c by a and b by 255 - a, adds 255 and divides by 256. For example, c = 200, a = 128,
    // b = 0 gives 25855 >> 8 = 100. a = 255 with c = 255 gives 255, and a = 0 with b = 255 gives
    // 255.
    auto blend = [](uint32_t c, uint32_t a, uint32_t b) { return uint8_t((c * a + 255 + (255 - a) * b) >> 8); };
    // The picture's own columns and rows that land in the target.
    const uint32_t x0 = inPlace ? uint32_t(area.Left - rect.Left) : 0;
    const uint32_t x1 = inPlace ? uint32_t(area.Right - rect.Left) : w;
    const uint32_t y0 = inPlace ? uint32_t(area.Top - rect.Top) : 0;
    const uint32_t y1 = inPlace ? uint32_t(area.Bottom - rect.Top) : h;
    // Blending every pixel of a large picture is slow enough to be held to a decode's ceiling, where one is running.
    TCeilingReader ceiling;
    for (uint32_t y = y0; y < y1; ++y) {
        // Charges one unit per pixel blended in the row.
        ceiling.Done(int64_t(x1) - x0);
        const uint8_t* src = header.DibRow(y);
        // The alpha plane is used only when it has exactly one byte per pixel. Otherwise each
        // pixel is fully opaque.
        const uint8_t* alpha = hasAlphaPlane ? header.AlphaPlane.data() + size_t(y) * w : nullptr;
        uint8_t* dst = inPlace ? target.ScanLine(rect.Top + int(y)) : work.ScanLine(int(y));
        const int64_t shift = inPlace ? rect.Left : 0; // the picture's column 0 in dst
        for (uint32_t x = x0; x < x1; ++x) {
            uint32_t b, g, r, a;
            // 24-bit DIBs hold RGB and RGBA pictures. Grey-alpha holds one grey byte per pixel.
            // The remaining indexed depths take their alpha from tRNS by index.
            if (bits == 24) {
                b = src[3 * x], g = src[3 * x + 1], r = src[3 * x + 2];
                a = alpha ? alpha[x] : 255;
            } else if (colorType == 4) {
                b = g = r = src[x];
                a = alpha ? alpha[x] : 255;
            } else {
                // Indices past the palette draw as the colour table's black instead of failing mid-draw.
                uint32_t index = DibIndex(src, x, bits);
                const TRGBQuad& q = header.DibInfo.Colors[index];
                b = q.Blue, g = q.Green, r = q.Red;
                a = trns ? trns->AlphaValues[index] : 255;
            }
            // shift places picture column x at its column in dst. dst is the target row when
            // blending in place, or the work bitmap's row otherwise.
            uint8_t* px = dst + 3 * (shift + int64_t(x));
            px[0] = blend(b, a, px[0]);
            px[1] = blend(g, a, px[1]);
            px[2] = blend(r, a, px[2]);
        }
    }
    // The blended copy replaces the whole covered area of a target that is not 24-bit.
    if (!inPlace)
        BitBlt(target, rect.Left, rect.Top, int(w), int(h), work, 0, 0, SRCCOPY);
}

// ---- conversions ----

void TPngPicture::AssignTo(TPersistent* dest) const
{
    // A PNG destination receives a full chunk copy rather than pixels.
    if (auto* png = dynamic_cast<TPngPicture*>(dest)) {
        png->CopyFromPng(*this);
        return;
    }
    auto* bitmap = dynamic_cast<TBitmap*>(dest);
    // Destinations that are neither PNG nor bitmap, and pictures without pixels, go to the base
    // class.
    if (bitmap == nullptr || !HasHeader() || !HeaderChunk()->HasDib()) {
        TGraphic::AssignTo(dest);
        return;
    }
    const TChunkIHDR& header = *HeaderChunk();
    const int bits = header.DibInfo.BitCount;
    const TPixelFormat format = bits == 1 ? pf1bit : bits == 4 ? pf4bit : bits == 8 ? pf8bit : pf24bit;
    bitmap->SetSize(0, 0);
    bitmap->SetPixelFormat(format);
    // Exactly 1 << bits entries are passed: 2, 16 or 256. Colors must therefore hold at least that
    // many.
    if (bits <= 8)
        bitmap->SetPaletteEntries(
            std::vector<TRGBQuad>(header.DibInfo.Colors.begin(), header.DibInfo.Colors.begin() + (1 << bits)));
    // The DIB's rows have the bitmap's layout and fill it whole.
    bitmap->SetSizeUninitialised(int(header.HeaderData.Width), int(header.HeaderData.Height));
    // Only the smaller of the two row widths is copied, so neither row is overrun.
    const size_t rowBytes = std::min<size_t>(size_t(bitmap->RowBytes()), header.DibRowBytes);
    for (uint32_t y = 0; y < header.HeaderData.Height; ++y)
        std::memcpy(bitmap->ScanLine(int(y)), header.DibRow(y), rowBytes);
    // Bit transparency becomes the bitmap's transparent colour. Partial alpha is not carried over.
    if (TransparencyMode() == ptmBit) {
        bitmap->SetTransparentColor(TransparentColor());
        bitmap->SetTransparent(true);
    }
}

void TPngPicture::Assign(const TPersistent* source)
{
    if (auto* png = dynamic_cast<const TPngPicture*>(source)) {
        // Assigning a picture to itself changes nothing.
        if (png != this)
            CopyFromPng(*png);
        return;
    }
    if (auto* bitmap = dynamic_cast<const TBitmap*>(source)) {
        // The bitmap's own transparency setting decides whether a tRNS chunk is built. Its colour
        // is first passed through ColorToRGB.
        BuildFromBitmap(*bitmap, bitmap->Transparent(), ColorToRGB(bitmap->TransparentColor()));
        return;
    }
    TGraphic::Assign(source);
}

void TPngPicture::LoadFromClipboardFormat(const std::string& format, IClipboardService& clipboard)
{
    TBitmap bitmap;
    bitmap.LoadFromClipboardFormat(format, clipboard);
    // Clipboard bitmaps are always taken as opaque.
    BuildFromBitmap(bitmap, false, 0);
}

void TPngPicture::SaveToClipboardFormat(TClipboardContents& contents)
{
    // The picture is drawn over a new 24-bit bitmap of its own size, so transparent parts blend
    // with that bitmap's starting pixels.
    TBitmap bitmap(Width(), Height(), pf24bit);
    bitmap.Canvas().Draw(0, 0, this);
    bitmap.SaveToClipboardFormat(contents);
}

void TPngPicture::CopyFromPng(const TPngPicture& source)
{
    InterlaceMethod = source.InterlaceMethod;
    SetMaxIdatSize(source.MaxIdatSize());
    CompressionLevel = source.CompressionLevel;
    Filters = source.Filters;
    // The settings above are not cleared here, so their order does not matter. The chunk list,
    // however, is emptied before any copying begins.
    ClearChunkList();
    for (uint32_t i = 0; i < source.FChunkList.Count(); ++i) {
        const TChunk* from = source.FChunkList.Item(i);
        // Each copy is created by the source chunk's class with this picture as owner.
        std::unique_ptr<TChunk> copy = from->ChunkClass().Create(this);
        TChunk* chunk = copy.get();
        FChunkList.Add(copy.release());
        chunk->SetName(from->Name()); // unregistered chunks keep the name they were read with
        chunk->Assign(*from);
    }
    // The gamma tables are copied last because ClearChunkList above has just reset them to
    // identity.
    GammaTable = source.GammaTable;
    InverseGammaTable = source.InverseGammaTable;
}

void TPngPicture::BuildFromBitmap(const TBitmap& bitmap, bool transparent, TColor transparentColor)
{
    const int bpp = bitmap.BitsPerPixel();
    const bool indexed = bpp == 1 || bpp == 4 || bpp == 8;
    ClearChunkList();
    auto add = [&](const char* name) {
        std::unique_ptr<TChunk> chunk = NewChunkForName(this, MakeChunkName(name));
        TChunk* raw = chunk.get();
        FChunkList.Add(chunk.release());
        return raw;
    };
    // Chunks are added in the order IHDR, PLTE (indexed only), tRNS (when transparent), IDAT,
    // IEND.
    auto* header = static_cast<TChunkIHDR*>(add("IHDR"));
    auto* palette = indexed ? static_cast<TChunkPLTE*>(add("PLTE")) : nullptr;
    auto* trns = transparent ? static_cast<TChunktRNS*>(add("tRNS")) : nullptr;
    add("IDAT");
    add("IEND");

    TPngHeaderData& h = header->HeaderData;
    h.Width = uint32_t(bitmap.Width());
    h.Height = uint32_t(bitmap.Height());
    // Indexed bitmaps become palette pictures at their own depth. Everything else becomes 8-bit
    // RGB.
    h.BitDepth = uint8_t(indexed ? bpp : 8);
    h.ColorType = indexed ? 3 : 2;
    // If no DIB results, the chunks stay in place but no pixels, palette count or transparent
    // colour are set.
    header->CreateDib();
    if (!header->HasDib())
        return;
    if (indexed) {
        const auto& entries = bitmap.PaletteEntries();
        // At most 256 palette entries are copied.
        for (size_t i = 0; i < std::min<size_t>(entries.size(), 256); ++i)
            header->DibInfo.Colors[i] = entries[i];
        const size_t rowBytes = std::min<size_t>(size_t(bitmap.RowBytes()), header->DibRowBytes);
        for (uint32_t y = 0; y < h.Height; ++y)
            std::memcpy(header->DibRow(y), bitmap.ScanLine(int(y)), rowBytes);
        // The palette count is the full 2^bpp, even when the bitmap has fewer entries.
        palette->Count = 1u << bpp;
    } else {
        TBitmap converted;
        const TBitmap* source = &bitmap;
        // Formats other than 24-bit and device format are converted through a 24-bit copy. A
        // device-format bitmap is read directly at 3 bytes per pixel.
        if (bitmap.PixelFormat() != pf24bit && bitmap.PixelFormat() != pfDevice) {
            converted.Assign(&bitmap);
            converted.SetPixelFormat(pf24bit);
            source = &converted;
        }
        for (uint32_t y = 0; y < h.Height; ++y)
            std::memcpy(header->DibRow(y), source->ScanLine(int(y)), size_t(h.Width) * 3);
    }
    if (trns != nullptr)
        trns->SetTransparentColor(transparentColor);
}

// ---- pixel access ----

TColor TPngPicture::GetPixels(int x, int y) const
{
    // Returns 0 for an empty picture, a position outside it, or a picture without pixels.
    if (!HasHeader())
        return 0;
    const TChunkIHDR& header = *HeaderChunk();
    if (x < 0 || y < 0 || uint32_t(x) >= header.HeaderData.Width || uint32_t(y) >= header.HeaderData.Height
        || !header.HasDib())
        return 0;
    const uint8_t* row = header.DibRow(uint32_t(y));
    const int bits = header.DibInfo.BitCount;
    switch (header.HeaderData.ColorType) {
    case 2:
    case 6:
        // RGB and RGBA both read the 24-bit DIB, which is stored blue, green, red.
        return RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    case 0: {
        uint32_t v = DibIndex(row, uint32_t(x), bits);
        // The grey value is scaled to 0..255 before the gamma lookup. For example, at 2 bits, v =
        // 2 gives 2 * 255 / 3 = 170.
        uint8_t grey = GammaTable[v * 255 / ((1u << bits) - 1)];
        return RGB(grey, grey, grey);
    }
    case 3:
        // The colour table already holds the palette through the gamma table, as it is drawn.
        return QuadToColor(header.DibInfo.Colors[DibIndex(row, uint32_t(x), bits)]);
    case 4: {
        // Grey-alpha DIBs hold one grey byte per pixel.
        uint8_t grey = GammaTable[row[x]];
        return RGB(grey, grey, grey);
    }
    default:
        return 0;
    }
}

void TPngPicture::SetPixels(int x, int y, TColor color)
{
    if (!HasHeader())
        return;
    TChunkIHDR& header = *HeaderChunk();
    if (x < 0 || y < 0 || uint32_t(x) >= header.HeaderData.Width || uint32_t(y) >= header.HeaderData.Height
        || !header.HasDib())
        return;
    // System colours are resolved to RGB before their bytes are split.
    color = ColorToRGB(color);
    uint8_t* row = header.DibRow(uint32_t(y));
    const int bits = header.DibInfo.BitCount;
    switch (header.HeaderData.ColorType) {
    case 2:
    case 6:
        row[3 * x] = GetBValue(color);
        row[3 * x + 1] = GetGValue(color);
        row[3 * x + 2] = GetRValue(color);
        break;
    case 0:
    case 3: {
        // Only the entries that the pixel's bits can address are candidates.
        size_t candidates = size_t(1) << bits;
        if (const TChunkPLTE* plte = FChunkList.FindChunkOfClass<TChunkPLTE>();
            plte != nullptr && header.HeaderData.ColorType == 3)
            candidates = std::clamp<size_t>(plte->Count, 1, candidates);
        std::vector<TRGBQuad> entries(
            header.DibInfo.Colors.begin(), header.DibInfo.Colors.begin() + ptrdiff_t(candidates));
        int index = GetNearestPaletteIndex(entries, color);
        // A negative result from the search is written as index 0.
        SetDibIndex(row, uint32_t(x), bits, uint32_t(std::max(index, 0)));
        break;
    }
    case 4: {
        // Weighted luma with weights summing to 100. For example, white gives (7650 + 15045 +
        // 2805) / 100 = 255, which is then stored through the inverse gamma table.
        uint32_t luma = (GetRValue(color) * 30u + GetGValue(color) * 59u + GetBValue(color) * 11u) / 100u;
        row[x] = InverseGammaTable[luma];
        break;
    }
    default:
        break;
    }
    // A pixel that has been set is no longer hidden by a mask kept from decoding.
    if (!header.TransparentMask.empty())
        header.TransparentMask[size_t(y) * header.HeaderData.Width + uint32_t(x)] = 0;
}

// ---- export for other readers ----

void DecodePngToBitmap32(TStream& stream, TBitmap& bitmap)
{
    TPngPicture png;
    png.LoadFromStream(stream);
    const TChunkIHDR& header = *png.HeaderChunk();
    const uint32_t w = header.HeaderData.Width, h = header.HeaderData.Height;
    TBitmap colors;
    // Colours come from the 24-bit rendering, while the DIB is still read below for palette
    // indices.
    DibToBitmap24(header, colors);
    std::vector<uint8_t> hidden;
    if (png.TransparencyMode() == ptmBit)
        hidden = SingleColorMask(png, header);
    const TChunktRNS* trns = png.ChunkList().FindChunkOfClass<TChunktRNS>();
    const bool palette = header.HeaderData.ColorType == 3;
    // The bitmap is emptied before switching to 32 bits, then sized.
    bitmap.SetSize(0, 0);
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(int(w), int(h));
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* src = colors.ScanLine(int(y));
        const uint8_t* dib = header.DibRow(y);
        uint8_t* dst = bitmap.ScanLine(int(y));
        for (uint32_t x = 0; x < w; ++x) {
            // Alpha is taken from the first source that applies: the alpha plane, then the
            // single-colour mask, then palette tRNS by index. Otherwise the pixel is opaque.
            uint8_t a = 255;
            if (!header.AlphaPlane.empty())
                a = header.AlphaPlane[size_t(y) * w + x];
            else if (!hidden.empty())
                a = hidden[size_t(y) * w + x] ? 0 : 255;
            else if (palette && trns != nullptr)
                a = trns->AlphaValues[DibIndex(dib, x, header.DibInfo.BitCount)];
            dst[4 * x] = src[3 * x];
            dst[4 * x + 1] = src[3 * x + 1];
            dst[4 * x + 2] = src[3 * x + 2];
            dst[4 * x + 3] = a;
        }
    }
}

// ---- format registry ----

void RegisterPngFormat()
{
    // The picture class is registered for files with the png extension.
    TPicture::RegisterFileFormat("png", "Portable Network Graphics", GraphicClassOf<TPngPicture>());
    // Icon files may hold their larger images as PNG files.
    SetIconPngDecoder([](const uint8_t* data, size_t size, TIconImage& image) {
        // Each call decodes the given bytes into a 32-bit bitmap. Any load error is raised to the
        // icon reader.
        TMemoryStream stream(data, size);
        TBitmap bitmap;
        DecodePngToBitmap32(stream, bitmap);
        image.Width = bitmap.Width();
        image.Height = bitmap.Height();
        // Rows are packed tightly at 4 bytes per pixel, top row first.
        image.Pixels.resize(size_t(image.Width) * image.Height * 4);
        for (int y = 0; y < image.Height; ++y)
            std::memcpy(&image.Pixels[size_t(y) * image.Width * 4], bitmap.ScanLine(y), size_t(image.Width) * 4);
    });
}

void UnregisterPngFormat()
{
    TPicture::UnregisterGraphicClass(GraphicClassOf<TPngPicture>());
    // The icon decoder is cleared along with the file format.
    SetIconPngDecoder(nullptr);
}
