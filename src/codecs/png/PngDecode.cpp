// Image data decoding: one zlib stream over all consecutive IDAT chunks, inflated into row buffers (or, when
// the data is all there and sound, in one call into a buffer of the whole filtered image), unfiltered in place
// and copied into the header's DIB and alpha plane.

#include "CpuClock.h"
#include "PngCodec.h"
#include "PngInternal.h"

#include <libdeflate.h>

#include <algorithm>
#include <memory>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>

using namespace pnglang;

void InitInflateStream(TZStreamWithBuffer& z, TStream& stream)
{
    z.ZLib = z_stream {};
    z.Data.assign(kInflateBlockSize, 0);
    z.Stream = &stream;
    z.Inflating = true;
    int result = inflateInit(&z.ZLib);
    if (result != Z_OK)
        RaisePngError<EPNGZLIBError>(std::string(EPNGZLIBErrorText) + ZLibResultText(result));
    z.Open = true;
}

void EndInflateStream(TZStreamWithBuffer& z)
{
    if (z.Open)
        inflateEnd(&z.ZLib);
    z.Open = false;
    z.Data = {};
}

namespace {

// Adam7 passes: starting row, starting column, row step, column step.
struct TAdam7Pass {
    uint32_t Row, Column, RowStep, ColumnStep;
};
// Inflate output taken per call: several rows at once.
constexpr size_t kDecodeBlockBytes = 256 * 1024;
// Bytes after the last row that whole-pixel unfiltering may read and rewrite unchanged.
constexpr size_t kRowSlack = 16;
bool GInflateAtOnce = true;

// Filtered image data above this size is inflated a block at a time, so a huge picture needs no second copy.
constexpr uint64_t kMaxInflatedAtOnce = uint64_t(256) << 20;

constexpr TAdam7Pass kAdam7[7] = { { 0, 0, 8, 8 }, { 0, 4, 8, 8 }, { 4, 0, 8, 4 }, { 0, 2, 4, 4 }, { 2, 0, 4, 2 },
    { 0, 1, 2, 2 }, { 1, 0, 2, 1 } };

template <int B> void Unfilter(uint8_t* r, const uint8_t* p, uint32_t n)
{
    // r and p point at the first byte after the filter byte.
    switch (r[-1]) {
    case 1:
        for (uint32_t i = B; i < n; ++i)
            r[i] = uint8_t(r[i] + r[i - B]);
        break;
    case 2:
        for (uint32_t i = 0; i < n; ++i)
            r[i] = uint8_t(r[i] + p[i]);
        break;
    case 3: {
        uint32_t head = std::min<uint32_t>(B, n);
        for (uint32_t i = 0; i < head; ++i)
            r[i] = uint8_t(r[i] + (p[i] >> 1));
        for (uint32_t i = B; i < n; ++i)
            r[i] = uint8_t(r[i] + ((p[i] + r[i - B]) >> 1));
        break;
    }
    case 4: {
        uint32_t head = std::min<uint32_t>(B, n);
        for (uint32_t i = 0; i < head; ++i)
            r[i] = uint8_t(r[i] + p[i]); // Paeth(0, above, 0) is above
        for (uint32_t i = B; i < n; ++i)
            r[i] = uint8_t(r[i] + Paeth(r[i - B], p[i], p[i - B]));
        break;
    }
    default:
        break; // None, and unknown types are taken as None
    }
}

#if defined(__SSE2__)
// Sub, Average and Paeth for 4-byte pixels, one whole pixel per step: the bytes of a pixel do not depend
// on each other, only on the pixel to their left.
template <int B> inline __m128i LoadPixel(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, B);
    return _mm_cvtsi32_si128(int(v));
}

template <int B> inline void StorePixel(uint8_t* p, __m128i v)
{
    uint32_t x = uint32_t(_mm_cvtsi128_si32(v));
    std::memcpy(p, &x, B);
}

template <int B> bool UnfilterPixels(uint8_t* r, const uint8_t* p, uint32_t n)
{
    const uint8_t type = r[-1];
    if (type != 1 && type != 3 && type != 4)
        return false;
    const __m128i zero = _mm_setzero_si128();
    __m128i a = zero; // the pixel to the left, done
    __m128i c = zero; // the pixel above that
    const uint32_t pixels = n / B;
    if (type == 1) {
        for (uint32_t k = 0; k < pixels; ++k) {
            a = _mm_add_epi8(LoadPixel<B>(r + k * B), a);
            StorePixel<B>(r + k * B, a);
        }
    } else if (type == 3) {
        const __m128i one = _mm_set1_epi8(1);
        for (uint32_t k = 0; k < pixels; ++k) {
            __m128i b = LoadPixel<B>(p + k * B);
            // avg_epu8 rounds up; the filter takes the floor.
            __m128i floorAvg = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
            a = _mm_add_epi8(LoadPixel<B>(r + k * B), floorAvg);
            StorePixel<B>(r + k * B, a);
        }
    } else {
        a = zero;
        for (uint32_t k = 0; k < pixels; ++k) {
            __m128i b = _mm_unpacklo_epi8(LoadPixel<B>(p + k * B), zero);
            __m128i a16 = _mm_unpacklo_epi8(a, zero);
            __m128i pv = _mm_sub_epi16(b, c);
            __m128i pcv = _mm_sub_epi16(a16, c);
            __m128i pa = _mm_max_epi16(pv, _mm_sub_epi16(zero, pv));
            __m128i pb = _mm_max_epi16(pcv, _mm_sub_epi16(zero, pcv));
            __m128i sum = _mm_add_epi16(pv, pcv);
            __m128i pc = _mm_max_epi16(sum, _mm_sub_epi16(zero, sum));
            __m128i takeB = _mm_cmplt_epi16(pb, pa);
            __m128i best = _mm_or_si128(_mm_and_si128(takeB, b), _mm_andnot_si128(takeB, a16));
            __m128i bestDistance = _mm_min_epi16(pa, pb);
            __m128i takeC = _mm_cmplt_epi16(pc, bestDistance);
            best = _mm_or_si128(_mm_and_si128(takeC, c), _mm_andnot_si128(takeC, best));
            a = _mm_add_epi8(LoadPixel<B>(r + k * B), _mm_packus_epi16(best, zero));
            StorePixel<B>(r + k * B, a);
            c = b;
        }
    }
    return true;
}

// 3-byte pixels are moved as four bytes. Each pixel's raw bytes are loaded before the pixel to its left is
// stored, so no load waits on a store it overlaps; the fourth byte written back is the next pixel's raw byte.
// The row buffers keep kRowSlack bytes after their last row for the read past the end.
inline __m128i Load4(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(int(v));
}

bool UnfilterPixels3(uint8_t* r, const uint8_t* p, uint32_t n)
{
    const uint8_t type = r[-1];
    if ((type != 1 && type != 3 && type != 4) || n % 3 != 0)
        return false;
    const __m128i zero = _mm_setzero_si128();
    const __m128i low3 = _mm_cvtsi32_si128(0x00FFFFFF);
    const __m128i one = _mm_set1_epi8(1);
    __m128i a = zero, c = zero;
    const uint32_t pixels = n / 3;
    __m128i x = Load4(r);
    for (uint32_t k = 0; k < pixels; ++k) {
        uint8_t* at = r + size_t(k) * 3;
        const __m128i next = Load4(at + 3);
        __m128i predicted;
        if (type == 1) {
            predicted = a;
        } else if (type == 3) {
            const __m128i b = Load4(p + size_t(k) * 3);
            predicted = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
        } else {
            const __m128i b = _mm_unpacklo_epi8(Load4(p + size_t(k) * 3), zero);
            const __m128i a16 = _mm_unpacklo_epi8(a, zero);
            const __m128i pv = _mm_sub_epi16(b, c);
            const __m128i pcv = _mm_sub_epi16(a16, c);
            const __m128i pa = _mm_max_epi16(pv, _mm_sub_epi16(zero, pv));
            const __m128i pb = _mm_max_epi16(pcv, _mm_sub_epi16(zero, pcv));
            const __m128i sum = _mm_add_epi16(pv, pcv);
            const __m128i pc = _mm_max_epi16(sum, _mm_sub_epi16(zero, sum));
            const __m128i takeB = _mm_cmplt_epi16(pb, pa);
            __m128i best = _mm_or_si128(_mm_and_si128(takeB, b), _mm_andnot_si128(takeB, a16));
            const __m128i takeC = _mm_cmplt_epi16(pc, _mm_min_epi16(pa, pb));
            best = _mm_or_si128(_mm_and_si128(takeC, c), _mm_andnot_si128(takeC, best));
            predicted = _mm_packus_epi16(best, zero);
            c = b;
        }
        a = _mm_and_si128(_mm_add_epi8(x, predicted), low3);
        const uint32_t out = uint32_t(_mm_cvtsi128_si32(a)) | (uint32_t(_mm_cvtsi128_si32(next)) << 24);
        std::memcpy(at, &out, 4);
        x = next;
    }
    return true;
}
#endif

// Copies one unfiltered PNG row (or one Adam7 pass row) into the DIB, the alpha plane and the transparency mask.
struct TRowCopier {
    TChunkIHDR* Header = nullptr;
    const uint8_t* G = nullptr; // gamma table
    uint8_t ColorType = 0;
    uint8_t BitDepth = 0;
    int DibBits = 0;
    bool Identity = false; // the gamma table changes nothing
    bool Mask = false;
    uint16_t Transparent[3] = {}; // grey, or red, green, blue, at full sample depth

    void Copy(const uint8_t* s, uint32_t y, uint32_t start, uint32_t step, uint32_t count) const
    {
        uint8_t* d = Header->DibRow(y);
        size_t rowStart = size_t(y) * Header->HeaderData.Width;
        uint8_t* a = Header->AlphaPlane.empty() ? nullptr : Header->AlphaPlane.data() + rowStart;
        uint8_t* m = Mask ? Header->TransparentMask.data() + rowStart : nullptr;
        switch (ColorType) {
        case 0:
        case 3:
            if (BitDepth == 16)
                CopyWide(s, d, m, start, step, count);
            else if (BitDepth == 8)
                CopyBytes(s, d, m, start, step, count);
            else
                CopyPacked(s, d, m, start, step, count);
            break;
        case 2:
            if (step == 1 && Identity && BitDepth == 8 && !m)
                SwapRgb8(s, d + 3 * size_t(start), count);
            else if (step == 1)
                CopyColours<3, 1>(s, d, m, start, 1, count);
            else
                CopyColours<3, 0>(s, d, m, start, step, count);
            break;
        case 4: {
            const int w = BitDepth / 8; // bytes per sample
            for (uint32_t k = 0, c = start; k < count; ++k, c += step) {
                d[c] = s[2 * w * k];
                a[c] = s[2 * w * k + w];
            }
            break;
        }
        case 6:
            if (step == 1 && Identity && BitDepth == 8)
                SplitRgba8(s, d + 3 * size_t(start), a + start, count);
            else if (step == 1)
                CopyColours<4, 1>(s, d, a, start, 1, count);
            else
                CopyColours<4, 0>(s, d, a, start, step, count);
            break;
        default:
            break;
        }
    }

    // Without a gamma chunk the colours only change their order.
    static void SwapRgb8(const uint8_t* s, uint8_t* d, uint32_t count)
    {
        for (uint32_t k = 0; k < count; ++k, s += 3, d += 3) {
            const uint8_t r = s[0], g = s[1], b = s[2];
            d[0] = b;
            d[1] = g;
            d[2] = r;
        }
    }

    static void SplitRgba8(const uint8_t* s, uint8_t* d, uint8_t* a, uint32_t count)
    {
        for (uint32_t k = 0; k < count; ++k, s += 4, d += 3) {
            const uint8_t r = s[0], g = s[1], b = s[2];
            d[0] = b;
            d[1] = g;
            d[2] = r;
            a[k] = s[3];
        }
    }

    void CopyBytes(const uint8_t* s, uint8_t* d, uint8_t* m, uint32_t start, uint32_t step, uint32_t count) const
    {
        if (step == 1)
            std::memcpy(d + start, s, count);
        else
            for (uint32_t k = 0, c = start; k < count; ++k, c += step)
                d[c] = s[k];
        if (m)
            for (uint32_t k = 0, c = start; k < count; ++k, c += step)
                m[c] = s[k] == Transparent[0];
    }

    void CopyWide(const uint8_t* s, uint8_t* d, uint8_t* m, uint32_t start, uint32_t step, uint32_t count) const
    {
        for (uint32_t k = 0, c = start; k < count; ++k, c += step) {
            d[c] = s[2 * k];
            if (m)
                m[c] = ReadBE16(s + 2 * k) == Transparent[0];
        }
    }

    void CopyPacked(const uint8_t* s, uint8_t* d, uint8_t* m, uint32_t start, uint32_t step, uint32_t count) const
    {
        const uint32_t depth = BitDepth;
        const uint32_t valueMask = (1u << depth) - 1;
        // 2-bit grey is held in a 4-bit DIB as 5v, so the 16-entry ramp shows 0, 85, 170, 255.
        const uint32_t scale = (ColorType == 0 && depth == 2) ? 5 : 1;
        for (uint32_t k = 0, c = start; k < count; ++k, c += step) {
            uint32_t bit = k * depth;
            uint32_t v = (uint32_t(s[bit >> 3]) >> (8 - depth - (bit & 7))) & valueMask;
            if (m)
                m[c] = v == Transparent[0];
            v *= scale;
            if (DibBits == 1)
                d[c >> 3] |= uint8_t(v << (7 - (c & 7)));
            else if (DibBits == 4)
                d[c >> 1] |= uint8_t((c & 1) ? v : v << 4);
            else
                d[c] = uint8_t(v);
        }
    }

    // RGB (with the transparency mask) or RGBA (with the alpha plane), 8 or 16 bits per sample.
    template <int Channels, int UnitStep>
    void CopyColours(const uint8_t* s, uint8_t* d, uint8_t* extra, uint32_t start, uint32_t step, uint32_t count) const
    {
        if (UnitStep)
            step = 1;
        const uint32_t w = BitDepth / 8;
        for (uint32_t k = 0, c = start; k < count; ++k, c += step) {
            const uint8_t* px = s + Channels * w * k;
            uint8_t* q = d + 3 * size_t(c);
            q[0] = G[px[2 * w]];
            q[1] = G[px[w]];
            q[2] = G[px[0]];
            if (Channels == 4) {
                extra[c] = px[3 * w];
            } else if (extra) {
                uint16_t r = w == 2 ? ReadBE16(px) : px[0];
                uint16_t g = w == 2 ? ReadBE16(px + 2) : px[1];
                uint16_t b = w == 2 ? ReadBE16(px + 4) : px[2];
                extra[c] = r == Transparent[0] && g == Transparent[1] && b == Transparent[2];
            }
        }
    }
};

} // namespace

void TChunkIDAT::UnfilterRow(uint8_t* row, const uint8_t* previous)
{
    uint8_t* r = row + 1;
    const uint8_t* p = previous + 1;
    switch (PixelOffset) {
    case 1:
        Unfilter<1>(r, p, RowBytes);
        break;
    case 2:
        Unfilter<2>(r, p, RowBytes);
        break;
#if defined(__SSE2__)
    case 3:
        if (!UnfilterPixels3(r, p, RowBytes))
            Unfilter<3>(r, p, RowBytes);
        break;
    case 4:
        if (RowBytes % 4 != 0 || !UnfilterPixels<4>(r, p, RowBytes))
            Unfilter<4>(r, p, RowBytes);
        break;
#else
    case 3:
        Unfilter<3>(r, p, RowBytes);
        break;
    case 4:
        Unfilter<4>(r, p, RowBytes);
        break;
#endif
    case 6:
        Unfilter<6>(r, p, RowBytes);
        break;
    case 8:
        Unfilter<8>(r, p, RowBytes);
        break;
    default:
        break;
    }
}

int TChunkIDAT::ReadImageBytes(
    TZStreamWithBuffer& inflater, uint8_t* buffer, int count, uint32_t& crc, int64_t& chunkDataEnd)
{
    z_stream& z = inflater.ZLib;
    TStream& stream = *inflater.Stream;
    z.next_out = buffer;
    z.avail_out = uInt(count);
    while (z.avail_out > 0 && !FDataEnded) {
        if (z.avail_in == 0) {
            int64_t position = stream.Position();
            if (position >= chunkDataEnd) {
                // This IDAT chunk is used up: check it and go on with the next, however short it is.
                uint8_t head[12];
                int64_t got = stream.Read(head, 12);
                if (got >= 4 && ReadBE32(head) != ~crc)
                    RaisePngError<EPngInvalidCRC>(EPngInvalidCRCText);
                if (got < 12) {
                    FDataEnded = FStreamEnded = true;
                    break;
                }
                if (std::memcmp(head + 8, "IDAT", 4) != 0)
                    RaisePngError<EPNGMissingMultipleIDAT>(EPNGMissingMultipleIDATText);
                uint32_t length = ReadBE32(head + 4);
                CheckChunkLength(length, stream);
                crc = UpdateCrc(0xFFFFFFFF, head + 8, 4);
                chunkDataEnd = position + 12 + length;
                continue;
            }
            int64_t want = std::min<int64_t>(kInflateBlockSize, chunkDataEnd - position);
            int64_t got = stream.Read(inflater.Data.data(), want);
            if (got <= 0) {
                FDataEnded = FStreamEnded = true;
                break;
            }
            crc = UpdateCrc(crc, inflater.Data.data(), int(got));
            z.next_in = inflater.Data.data();
            z.avail_in = uInt(got);
        }
        int result = inflate(&z, Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
            // The compressed data ends before the picture does: the rows left stay empty.
            FDataEnded = true;
            break;
        }
        if (result != Z_OK)
            RaisePngError<EPNGZLIBError>(std::string(EPNGZLIBErrorText) + ZLibResultText(result));
    }
    return count - int(z.avail_out);
}

namespace {

void CheckDecodeTime()
{
    if (TDecodeCeiling::Reached())
        RaisePngError<EPngError>(EPNGTooLongText);
}

} // namespace

void TChunkIDAT::DecodeRows(TZStreamWithBuffer& inflater, uint8_t* inflated, uint32_t& crc, bool interlaced)
{
    const TPngHeaderData& h = FHeader->HeaderData;
    TRowCopier copier;
    copier.Header = FHeader;
    copier.G = Owner() ? Owner()->GammaTable.data() : nullptr;
    static constexpr auto identity = [] {
        std::array<uint8_t, 256> t {};
        for (int i = 0; i < 256; ++i)
            t[size_t(i)] = uint8_t(i);
        return t;
    }();
    if (copier.G == nullptr)
        copier.G = identity.data();
    copier.Identity = true;
    for (int i = 0; i < 256; ++i)
        copier.Identity = copier.Identity && copier.G[i] == i;
    copier.ColorType = h.ColorType;
    copier.BitDepth = h.BitDepth;
    copier.DibBits = FHeader->DibInfo.BitCount;
    if ((h.ColorType == 0 || h.ColorType == 2) && Owner() != nullptr)
        if (TChunktRNS* trns = Owner()->ChunkList().FindChunkOfClass<TChunktRNS>();
            trns != nullptr && trns->DataSize() >= (h.ColorType == 0 ? 2u : 6u)) {
            copier.Mask = true;
            for (int i = 0; i < (h.ColorType == 0 ? 1 : 3); ++i)
                copier.Transparent[i] = ReadBE16(trns->AlphaValues.data() + 2 * i);
            FHeader->TransparentMask.assign(size_t(ImageWidth) * ImageHeight, 0);
        }

    // Rows are inflated a block at a time into RowBuffers[0] and unfiltered in place there; RowBuffers[1] keeps
    // the last row of the block before. Fewer, larger inflate calls spare zlib work per call.
    auto decodePass = [&](uint32_t firstRow, uint32_t rowStep, uint32_t start, uint32_t step, uint32_t count) {
        const uint32_t stride = RowBytes + 1;
        if (inflated != nullptr) {
            // The whole filtered data is there: each row is unfiltered where it lies, against the row before it.
            const uint8_t* above = RowBuffers[1].data();
            std::memset(RowBuffers[1].data(), 0, stride);
            for (uint32_t y = firstRow; y < ImageHeight; y += rowStep, inflated += stride) {
                CheckDecodeTime();
                UnfilterRow(inflated, above);
                copier.Copy(inflated + 1, y, start, step, count);
                above = inflated;
            }
            return true;
        }
        uint8_t* block = RowBuffers[0].data();
        uint8_t* previous = RowBuffers[1].data();
        std::memset(previous, 0, stride);
        const uint32_t blockRows = uint32_t((RowBuffers[0].size() - kRowSlack) / stride);
        for (uint32_t y = firstRow; y < ImageHeight;) {
            const uint32_t rowsLeft = (ImageHeight - y + rowStep - 1) / rowStep;
            const uint32_t wanted = std::min(blockRows, rowsLeft) * stride;
            const uint32_t got = uint32_t(ReadImageBytes(inflater, block, int(wanted), crc, ChunkDataEnd));
            const uint32_t rows = (got + stride - 1) / stride;
            // A row cut short keeps no bytes of an older one.
            std::memset(block + got, 0, rows * stride - got);
            const uint8_t* above = previous;
            for (uint32_t j = 0; j < rows; ++j, y += rowStep) {
                CheckDecodeTime();
                uint8_t* row = block + size_t(j) * stride;
                UnfilterRow(row, above);
                copier.Copy(row + 1, y, start, step, count);
                above = row;
            }
            if (rows != 0)
                std::memcpy(previous, block + size_t(rows - 1) * stride, stride);
            if (got < wanted)
                return false;
        }
        return true;
    };

    if (!interlaced) {
        decodePass(0, 1, 0, 1, ImageWidth);
        return;
    }
    const uint32_t fullRowBytes = RowBytes;
    for (const TAdam7Pass& pass : kAdam7) {
        if (pass.Column >= ImageWidth)
            continue;
        uint32_t passWidth = (ImageWidth - pass.Column + pass.ColumnStep - 1) / pass.ColumnStep;
        RowBytes = uint32_t(RowBytesForPixels(int(passWidth), h.ColorType, h.BitDepth));
        if (RowBytes == 0)
            continue;
        if (!decodePass(pass.Row, pass.RowStep, pass.Column, pass.ColumnStep, passWidth))
            break;
    }
    RowBytes = fullRowBytes;
}

void SetPngInflateAtOnce(bool enabled)
{
    GInflateAtOnce = enabled;
}

uint64_t FilteredImageSize(const TPngHeaderData& h, bool interlaced)
{
    if (!interlaced)
        return (uint64_t(RowBytesForPixels(int(h.Width), h.ColorType, h.BitDepth)) + 1) * h.Height;
    uint64_t total = 0;
    for (const TAdam7Pass& pass : kAdam7) {
        if (pass.Column >= h.Width || pass.Row >= h.Height)
            continue;
        const uint32_t passWidth = (h.Width - pass.Column + pass.ColumnStep - 1) / pass.ColumnStep;
        const uint32_t passRows = (h.Height - pass.Row + pass.RowStep - 1) / pass.RowStep;
        const uint64_t rowBytes = uint64_t(RowBytesForPixels(int(passWidth), h.ColorType, h.BitDepth));
        if (rowBytes != 0)
            total += (rowBytes + 1) * passRows;
    }
    return total;
}

// The image data of this and the IDAT chunks right after it, inflated in one call into exactly the filtered
// rows, when it is all there and sound: every chunk whole with its CRC right, and one zlib stream that gives the
// rows and nothing more. Then the stream stands after the last of those chunks. Otherwise it is put back where it
// was and the streaming decoder takes the data with its own rules for short, damaged or overlong data.
bool TChunkIDAT::InflateAtOnce(TStream& stream, uint32_t length, bool interlaced, TPixelMemory& inflated)
{
    const uint64_t expected = FilteredImageSize(FHeader->HeaderData, interlaced);
    if (!GInflateAtOnce || expected == 0 || expected > kMaxInflatedAtOnce)
        return false;
    const int64_t start = stream.Position();
    struct TPart {
        int64_t Position;
        uint32_t Length;
    };
    std::vector<TPart> parts { { start, length } };
    uint64_t packedSize = length;
    // The chunks' places and sizes first, so the data is read once into a buffer of its size.
    for (int64_t next = start + int64_t(length) + 4;;) {
        uint8_t head[8];
        stream.SetPosition(next);
        if (stream.Read(head, 8) != 8 || std::memcmp(head + 4, "IDAT", 4) != 0)
            break;
        const uint32_t partLength = ReadBE32(head);
        if (partLength > kMaxChunkLength || int64_t(partLength) + 4 > stream.Remaining()) {
            stream.SetPosition(start);
            return false;
        }
        parts.push_back({ next + 8, partLength });
        packedSize += partLength;
        next += 12 + int64_t(partLength);
    }
    bool sound = true;
    try {
        TPixelMemory packed = TPixelMemory::Uninitialised(size_t(packedSize));
        size_t at = 0;
        for (const TPart& part : parts) {
            uint8_t stored[4];
            stream.SetPosition(part.Position);
            if (stream.Read(packed.data() + at, part.Length) != int64_t(part.Length) || stream.Read(stored, 4) != 4) {
                sound = false;
                break;
            }
            const uint32_t crc = UpdateCrc(UpdateCrc(0xFFFFFFFF, "IDAT", 4), packed.data() + at, int(part.Length));
            if (ReadBE32(stored) != ~crc) {
                sound = false;
                break;
            }
            at += part.Length;
        }
        if (sound) {
            inflated = TPixelMemory::Uninitialised(size_t(expected) + kRowSlack);
            std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> decompressor(
                libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
            size_t produced = 0;
            sound = decompressor != nullptr
                && libdeflate_zlib_decompress(decompressor.get(), packed.data(), packed.size(), inflated.data(),
                       size_t(expected), &produced)
                    == LIBDEFLATE_SUCCESS
                && produced == expected;
        }
    } catch (const std::bad_alloc&) {
        sound = false; // the streaming decoder needs far less
    }
    if (!sound) {
        inflated = {};
        stream.SetPosition(start);
        return false;
    }
    stream.SetPosition(parts.back().Position + parts.back().Length + 4);
    return true;
}

bool TChunkIDAT::LoadFromStream(TStream& stream, const TChunkName& chunkName, int size)
{
    FHeader = HeaderChunk();
    if (FHeader == nullptr || Owner() == nullptr)
        RaisePngError<EPNGHeaderNotPresent>(EPNGHeaderNotPresentText);
    if (!FHeader->HasDib())
        RaisePngError<EPngInvalidIHDR>(EPNGInvalidIHDRText);
    if (FHeader->UsesColorTable)
        FillGreyRamp(*FHeader);
    ImageWidth = FHeader->HeaderData.Width;
    ImageHeight = FHeader->HeaderData.Height;
    uint32_t crc = UpdateCrc(0xFFFFFFFF, chunkName.data(), 4);
    Owner()->GetPixelInfo(RowBytes, PixelOffset);
    FDataEnded = FStreamEnded = false;

    const bool interlaced = Owner()->InterlaceMethod == ilAdam7;
    const size_t stride = size_t(RowBytes) + 1;
    TZStreamWithBuffer inflater;
    TPixelMemory inflated;
    if (InflateAtOnce(stream, uint32_t(std::max(size, 0)), interlaced, inflated)) {
        RowBuffers[1].assign(stride + kRowSlack, 0);
        DecodeRows(inflater, inflated.data(), crc, interlaced);
        RowBuffers = {};
        return true;
    }
    InitInflateStream(inflater, stream);
    TZStreamGuard guard { inflater };
    ChunkDataEnd = stream.Position() + std::max(size, 0);
    RowBuffers[0].assign(std::max<size_t>(1, kDecodeBlockBytes / stride) * stride + kRowSlack, 0);
    RowBuffers[1].assign(stride + kRowSlack, 0);
    DecodeRows(inflater, nullptr, crc, interlaced);
    RowBuffers = {};

    if (FStreamEnded)
        RaisePngError<EPngUnexpectedEnd>(EPngUnexpectedEndText);
    // Data of this chunk that inflate never needed still counts for its CRC.
    while (stream.Position() < ChunkDataEnd) {
        int64_t want = std::min<int64_t>(kInflateBlockSize, ChunkDataEnd - stream.Position());
        int64_t got = stream.Read(inflater.Data.data(), want);
        if (got <= 0)
            RaisePngError<EPngUnexpectedEnd>(EPngUnexpectedEndText);
        crc = UpdateCrc(crc, inflater.Data.data(), int(got));
    }
    uint8_t stored[4];
    if (stream.Read(stored, 4) != 4)
        RaisePngError<EPngUnexpectedEnd>(EPngUnexpectedEndText);
    if (ReadBE32(stored) != ~crc)
        RaisePngError<EPngInvalidCRC>(EPngInvalidCRCText);
    return true;
}
