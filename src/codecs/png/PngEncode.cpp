// Image data encoding: each DIB row becomes a PNG scan line, is filtered, deflated, and written out as IDAT
// chunks whenever the deflate output window fills.

#include "PngCodec.h"
#include "PngInternal.h"

#include <algorithm>
#include <cstring>

using namespace pnglang;

// Starts a zlib deflate stream whose output window is bufferSize bytes. The level is clamped to
// 0..9 first, so 12 becomes 9 and -1 becomes 0. If deflateInit fails, the error is raised before
// Open is set, so EndDeflateStream will not call deflateEnd on a stream that never started.
void InitDeflateStream(TZStreamWithBuffer& z, TStream& stream, int level, uint32_t bufferSize)
{
    z.ZLib = z_stream {};
    z.Data.assign(bufferSize, 0);
    z.Stream = &stream;
    z.Inflating = false;
    int result = deflateInit(&z.ZLib, std::clamp(level, 0, 9));
    if (result != Z_OK)
        RaisePngError<EPNGZLIBError>(std::string(EPNGZLIBErrorText) + ZLibResultText(result));
    z.Open = true;
    z.ZLib.next_out = z.Data.data();
    z.ZLib.avail_out = uInt(bufferSize);
}

void EndDeflateStream(TZStreamWithBuffer& z)
{
    if (z.Open)
        deflateEnd(&z.ZLib);
    // Clearing Open means a repeated call does not reach deflateEnd again. The output window is
    // released as well.
    z.Open = false;
    z.Data = {};
}

// Writes one chunk: the big-endian length, the type "IDAT", the data, then a CRC. The CRC covers
// the type and the data, starts from all ones and is inverted at the end, as PNG requires. For a
// zero length, no data is written and the CRC covers the type alone.
void WriteIdatChunk(TStream& stream, const uint8_t* data, uint32_t length)
{
    uint8_t word[4];
    WriteBE32(word, length);
    stream.WriteBuffer(word, 4);
    stream.WriteBuffer("IDAT", 4);
    if (length != 0)
        stream.WriteBuffer(data, length);
    uint32_t crc = UpdateCrc(UpdateCrc(0xFFFFFFFF, "IDAT", 4), data, int(length));
    WriteBE32(word, ~crc);
    stream.WriteBuffer(word, 4);
}

namespace {

// Each row is one interlace pass: {first row, first column, row step, column step}. For example,
// {0, 4, 8, 8} takes rows 0, 8, 16… and columns 4, 12, 20….
constexpr uint32_t kAdam7[7][4] = { { 0, 0, 8, 8 }, { 0, 4, 8, 8 }, { 4, 0, 8, 4 }, { 0, 2, 4, 4 }, { 2, 0, 4, 2 },
    { 0, 1, 2, 2 }, { 1, 0, 2, 1 } };

// Builds the PNG scan line of one picture row (or of one Adam7 pass of it) from the DIB and the alpha plane.
void ConvertRow(const TChunkIHDR& header, const uint8_t* inverse, uint32_t y, uint32_t start, uint32_t step,
    uint32_t count, uint8_t* out, uint32_t rowBytes)
{
    const TPngHeaderData& h = header.HeaderData;
    const uint8_t* d = header.DibRow(y);
    // The alpha plane holds one byte per pixel and Width bytes per row. It is read only by colour
    // types 4 and 6.
    const uint8_t* a = header.AlphaPlane.empty() ? nullptr : header.AlphaPlane.data() + size_t(y) * h.Width;
    switch (h.ColorType) {
    case 0:
    case 3:
        // The DIB keeps one byte per sample, so a 16-bit sample is written as that byte followed
        // by a zero low byte: 0xAB becomes 0xAB 0x00.
        if (h.BitDepth == 16) {
            for (uint32_t k = 0, c = start; k < count; ++k, c += step) {
                out[2 * k] = d[c];
                out[2 * k + 1] = 0;
            }
        } else if (step == 1) {
            // Without interlacing, the packed DIB row is already in PNG bit order and is copied
            // whole.
            std::memcpy(out, d, rowBytes);
            // Bits after the last pixel are not part of the picture.
            uint32_t usedBits = (count * h.BitDepth) & 7;
            // Worked example: 10 pixels at depth 1 give usedBits 2, and 0xFF00 >> 2 = 0x3FC0,
            // which is cut to 0xC0. Only the top two bits of the last byte are kept.
            if (usedBits != 0)
                out[rowBytes - 1] &= uint8_t(0xFF00 >> usedBits);
        } else {
            const uint32_t depth = h.BitDepth; // 1, 4 or 8: the DIB packs the same way
            // Pass pixels are ORed into place, so the line must start out zeroed.
            std::memset(out, 0, rowBytes);
            for (uint32_t k = 0, c = start; k < count; ++k, c += step) {
                // Reads pixel c from the packed DIB row. At depth 4, even columns are the high
                // nibble; at depth 1, bits run from the most significant bit.
                uint32_t v;
                if (depth == 8)
                    v = d[c];
                else if (depth == 4)
                    v = (c & 1) ? d[c >> 1] & 0x0F : d[c >> 1] >> 4;
                else
                    v = (d[c >> 3] >> (7 - (c & 7))) & 1;
                uint32_t bit = k * depth;
                // Example: k = 3 at depth 4 gives bit 12, which is byte 1 with shift 8 - 4 - 4 =
                // 0, so the value lands in the low nibble.
                out[bit >> 3] |= uint8_t(v << (8 - depth - (bit & 7)));
            }
        }
        break;
    // DIB pixels are 3 bytes stored in the reverse of PNG order, so byte 2 is written first. Every
    // colour byte goes through the inverse gamma table.
    case 2:
        for (uint32_t k = 0, c = start; k < count; ++k, c += step) {
            const uint8_t* px = d + 3 * size_t(c);
            if (h.BitDepth == 8) {
                out[3 * k] = inverse[px[2]];
                out[3 * k + 1] = inverse[px[1]];
                out[3 * k + 2] = inverse[px[0]];
            } else {
                uint8_t* o = out + 6 * k;
                o[0] = inverse[px[2]], o[1] = 0, o[2] = inverse[px[1]], o[3] = 0, o[4] = inverse[px[0]], o[5] = 0;
            }
        }
        break;
    // Grey comes straight from the DIB and alpha from the alpha plane; neither goes through the
    // gamma table.
    case 4:
        for (uint32_t k = 0, c = start; k < count; ++k, c += step) {
            if (h.BitDepth == 8) {
                out[2 * k] = d[c];
                out[2 * k + 1] = a[c];
            } else {
                uint8_t* o = out + 4 * k;
                o[0] = d[c], o[1] = 0, o[2] = a[c], o[3] = 0;
            }
        }
        break;
    case 6:
        for (uint32_t k = 0, c = start; k < count; ++k, c += step) {
            const uint8_t* px = d + 3 * size_t(c);
            if (h.BitDepth == 8) {
                uint8_t* o = out + 4 * k;
                o[0] = inverse[px[2]], o[1] = inverse[px[1]], o[2] = inverse[px[0]], o[3] = a[c];
            } else {
                uint8_t* o = out + 8 * k;
                o[0] = inverse[px[2]], o[1] = 0, o[2] = inverse[px[1]], o[3] = 0;
                o[4] = inverse[px[0]], o[5] = 0, o[6] = a[c], o[7] = 0;
            }
        }
        break;
    // For any other colour type, the output line is left as it was.
    default:
        break;
    }
}

} // namespace

// Keeps single-colour transparency exact through the lossy parts of writing (16-bit samples cut to their high
// byte, RGB through the inverse gamma table): pixels decoded as transparent are written as the transparent sample,
// and an opaque pixel that would come out equal to it is moved to a neighbouring sample.
struct TTransparentSample {
    const uint8_t* Mask = nullptr; // per pixel of the picture, 1 = transparent
    uint8_t Sample[6] = {}; // the tRNS bytes: grey, or red, green, blue, 16 bits each
    // This table is indexed by an 8-bit sample. Two values that map to the same entry are treated
    // as interchangeable when an opaque pixel has to be moved off the key.
    const uint8_t* Gamma = nullptr;

    // Works in place on the line ConvertRow has just built, using the same start, step and count.
    // Pixels are either 1 grey channel or, for colour type 2, 3 RGB channels.
    void Apply(const TPngHeaderData& h, uint32_t y, uint32_t start, uint32_t step, uint32_t count, uint8_t* out) const
    {
        const uint32_t channels = h.ColorType == 2 ? 3 : 1;
        const uint32_t wide = h.BitDepth == 16 ? 2 : 1;
        const uint32_t bytes = channels * wide;
        uint8_t key[6];
        // At 16 bits the key keeps both tRNS bytes. At 8 bits it takes the second byte of each
        // sample, so a grey tRNS of 0x00 0x80 gives the key 0x80.
        for (uint32_t i = 0; i < channels; ++i) {
            if (wide == 2) {
                key[2 * i] = Sample[2 * i];
                key[2 * i + 1] = Sample[2 * i + 1];
            } else {
                key[i] = Sample[2 * i + 1];
            }
        }
        const uint8_t* mask = Mask + size_t(y) * h.Width;
        for (uint32_t k = 0, c = start; k < count; ++k, c += step) {
            uint8_t* px = out + k * bytes;
            // Transparent pixels are overwritten with the exact key, so neither gamma nor
            // truncation can move them away from it.
            if (mask[c]) {
                std::memcpy(px, key, bytes);
                continue;
            }
            // 16-bit pixels are compared by their high bytes too: readers that keep 8 bits see only those.
            bool sameHigh = true;
            for (uint32_t i = 0; i < bytes; i += wide)
                sameHigh = sameHigh && px[i] == key[i];
            // A pixel that differs from the key in any high byte cannot be confused with it and is
            // left unchanged.
            if (!sameHigh)
                continue;
            const bool same = std::memcmp(px, key, bytes) == 0;
            // The last channel moves to a neighbouring value that displays the same; without one, a 16-bit
            // sample changes its low byte, which is never displayed, and an 8-bit one moves by one.
            uint8_t& high = px[bytes - wide];
            const uint8_t v = high;
            // Example: for v = 200, the value becomes 199 if Gamma[199] equals Gamma[200]; failing
            // that, 201 if Gamma[201] does. A 16-bit pixel that matches only in its high bytes,
            // with neither neighbour equivalent, is left unchanged.
            if (v > 0 && Gamma[v - 1] == Gamma[v])
                high = uint8_t(v - 1);
            else if (v < 255 && Gamma[v + 1] == Gamma[v])
                high = uint8_t(v + 1);
            else if (wide == 2 && same)
                px[bytes - 1] ^= 1;
            else if (wide == 1)
                high = v == 255 ? 254 : uint8_t(v + 1);
        }
    }
};

namespace {

// Bytes equal to one of the two before them: long runs and repeats deflate well.
uint32_t ScoreRow(const uint8_t* r, uint32_t n)
{
    // Counting starts at index 2. For the bytes 5 5 5 7, only index 2 matches, so the score is 1.
    uint32_t score = 0;
    for (uint32_t i = 2; i < n; ++i)
        score += (r[i] == r[i - 1]) | (r[i] == r[i - 2]);
    return score;
}

} // namespace

uint8_t TChunkIDAT::ChooseRowFilter()
{
    // Buffer 5 holds the raw line. Buffer 0 holds the previous raw line, which is all zeros at the
    // start of each pass. Buffers 1 to 4 receive the Sub, Up, Average and Paeth outputs.
    const uint8_t* r = EncodeBuffers[5].data();
    uint8_t* p = EncodeBuffers[0].data();
    const uint32_t n = RowBytes;
    const uint32_t b = PixelOffset;
    // Without an owner, only Sub is computed and chosen.
    const TPngRowFilters filters = Owner() ? Owner()->Filters : rfSub;
    if (filters & rfSub) {
        uint8_t* o = EncodeBuffers[1].data();
        // Bytes before the first full pixel (i < PixelOffset) have no left neighbour, which counts
        // as zero.
        for (uint32_t i = 0; i < n; ++i)
            o[i] = uint8_t(r[i] - (i >= b ? r[i - b] : 0));
    }
    if (filters & rfUp) {
        uint8_t* o = EncodeBuffers[2].data();
        for (uint32_t i = 0; i < n; ++i)
            o[i] = uint8_t(r[i] - p[i]);
    }
    if (filters & rfAverage) {
        uint8_t* o = EncodeBuffers[3].data();
        for (uint32_t i = 0; i < n; ++i)
            o[i] = uint8_t(r[i] - ((p[i] + (i >= b ? r[i - b] : 0)) >> 1));
    }
    if (filters & rfPaeth) {
        uint8_t* o = EncodeBuffers[4].data();
        for (uint32_t i = 0; i < n; ++i)
            o[i] = uint8_t(r[i] - (i >= b ? Paeth(r[i - b], p[i], p[i - b]) : p[i]));
    }
    // This must follow every filter, since they all read buffer 0 as the previous line.
    // Afterwards, buffer 0 holds the raw line: it is the None output now and the previous line for
    // the next call.
    std::memcpy(p, r, n);
    // If no filter bits remain once rfNone is removed, type 0 is returned without scoring.
    if ((filters & rfAll & ~rfNone) == 0)
        return 0;
    uint8_t best = 0;
    uint32_t bestScore = 0;
    // Type t is enabled by bit 1 << t, and a lone enabled type is returned at once. Otherwise the
    // highest score wins, and a tie keeps the earlier type. If nothing scores above zero, the
    // result is 0.
    for (uint8_t type = 0; type <= 4; ++type) {
        if (!(filters & (1 << type)))
            continue;
        if ((filters & rfAll) == (1 << type))
            return type;
        uint32_t score = n > 2 ? ScoreRow(EncodeBuffers[type].data(), n) : 0;
        if (score > bestScore) {
            bestScore = score;
            best = type;
        }
    }
    return best;
}

namespace {

// One deflate call; a full output window becomes an IDAT chunk and starts again empty.
int DeflateStep(TZStreamWithBuffer& deflater, int flush)
{
    z_stream& z = deflater.ZLib;
    int result = deflate(&z, flush);
    // Z_BUF_ERROR only means no progress could be made in this call, so the caller's loop simply
    // calls again.
    if (result < 0 && result != Z_BUF_ERROR)
        RaisePngError<EPNGZLIBError>(std::string(EPNGZLIBErrorText) + ZLibResultText(result));
    // A full window is written as one IDAT chunk, so every chunk before the last is exactly the
    // window size.
    if (z.avail_out == 0) {
        WriteIdatChunk(*deflater.Stream, deflater.Data.data(), uint32_t(deflater.Data.size()));
        z.next_out = deflater.Data.data();
        z.avail_out = uInt(deflater.Data.size());
    }
    return result;
}

} // namespace

// Keeps calling deflate until zlib has taken all the input. Output that does not fill the window
// stays buffered for later calls.
void TChunkIDAT::DeflateImageBytes(TZStreamWithBuffer& deflater, const uint8_t* buffer, uint32_t length)
{
    z_stream& z = deflater.ZLib;
    z.next_in = const_cast<uint8_t*>(buffer);
    z.avail_in = length;
    while (z.avail_in > 0)
        DeflateStep(deflater, Z_NO_FLUSH);
}

void TChunkIDAT::FinishImageData(TZStreamWithBuffer& deflater)
{
    // Z_FINISH is repeated until zlib reports the end of the stream, with full windows written
    // along the way.
    while (DeflateStep(deflater, Z_FINISH) != Z_STREAM_END) { }
    uint32_t left = uint32_t(deflater.Data.size()) - deflater.ZLib.avail_out;
    // The value left is zero when the final step exactly filled the window, which DeflateStep has
    // already written.
    if (left != 0)
        WriteIdatChunk(*deflater.Stream, deflater.Data.data(), left);
}

void TChunkIDAT::EncodeRows(TZStreamWithBuffer& deflater, bool interlaced)
{
    const TPngHeaderData& h = FHeader->HeaderData;
    const uint8_t* inverse = Owner()->InverseGammaTable.data();
    TTransparentSample keyed;
    // Key handling applies only to RGB or 16-bit grey, and only when the mask covers every pixel
    // of the picture.
    const bool keepKey = (h.ColorType == 2 || (h.ColorType == 0 && h.BitDepth == 16))
        && FHeader->TransparentMask.size() == size_t(h.Width) * h.Height;
    if (keepKey) {
        const TChunktRNS* trns = Owner()->ChunkList().FindChunkOfClass<TChunktRNS>();
        // Without a tRNS chunk or bit-transparency mode, the rows are written with no key
        // handling.
        if (trns == nullptr || Owner()->TransparencyMode() != ptmBit)
            return EncodeRowsPlain(deflater, interlaced, inverse, nullptr);
        keyed.Mask = FHeader->TransparentMask.data();
        std::memcpy(keyed.Sample, trns->AlphaValues.data(), 6);
        keyed.Gamma = Owner()->GammaTable.data();
    }
    EncodeRowsPlain(deflater, interlaced, inverse, keepKey ? &keyed : nullptr);
}

void TChunkIDAT::EncodeRowsPlain(
    TZStreamWithBuffer& deflater, bool interlaced, const uint8_t* inverse, const TTransparentSample* keyed)
{
    const TPngHeaderData& h = FHeader->HeaderData;
    // Per row: convert, restore the key, filter, then deflate the filter type byte followed by the
    // filtered line.
    auto encodeRow = [&](uint32_t y, uint32_t start, uint32_t step, uint32_t count) {
        ConvertRow(*FHeader, inverse, y, start, step, count, EncodeBuffers[5].data(), RowBytes);
        if (keyed)
            keyed->Apply(h, y, start, step, count, EncodeBuffers[5].data());
        uint8_t filter = ChooseRowFilter();
        DeflateImageBytes(deflater, &filter, 1);
        DeflateImageBytes(deflater, EncodeBuffers[filter].data(), RowBytes);
    };
    if (!interlaced) {
        for (uint32_t y = 0; y < ImageHeight; ++y)
            encodeRow(y, 0, 1, ImageWidth);
        return;
    }
    const uint32_t fullRowBytes = RowBytes;
    for (const auto& pass : kAdam7) {
        // A pass whose first column lies past the width has no pixels. Passes whose first row lies
        // past the height emit no rows.
        if (pass[1] >= ImageWidth)
            continue;
        // Example: width 10 and pass {0, 4, 8, 8} give (10 - 4 + 7) / 8 = 1 pixel, column 4.
        uint32_t passWidth = (ImageWidth - pass[1] + pass[3] - 1) / pass[3];
        RowBytes = uint32_t(RowBytesForPixels(int(passWidth), h.ColorType, h.BitDepth));
        // The previous line is cleared at the start of each pass, so the first row of a pass is
        // filtered against zeros.
        std::memset(EncodeBuffers[0].data(), 0, fullRowBytes);
        if (RowBytes == 0)
            continue;
        for (uint32_t y = pass[0]; y < ImageHeight; y += pass[2])
            encodeRow(y, pass[1], pass[3], passWidth);
    }
    // RowBytes was narrowed for each pass and is restored to the full width here.
    RowBytes = fullRowBytes;
}

bool TChunkIDAT::SaveToStream(TStream& stream)
{
    FHeader = HeaderChunk();
    if (FHeader == nullptr || Owner() == nullptr)
        RaisePngError<EPNGHeaderNotPresent>(EPNGHeaderNotPresentText);
    if (!FHeader->HasDib())
        RaisePngError<EPngInvalidIHDR>(EPNGInvalidIHDRText);
    ImageWidth = FHeader->HeaderData.Width;
    ImageHeight = FHeader->HeaderData.Height;
    // Sets RowBytes and PixelOffset, the byte distance to the same byte of the pixel on the left.
    Owner()->GetPixelInfo(RowBytes, PixelOffset);
    const TPngRowFilters filters = Owner()->Filters;
    // Buffers 0 and 5 are always needed. Filter buffer i is allocated only when bit i is set; the
    // others stay empty.
    for (int i = 0; i < 6; ++i) {
        bool needed = i == 0 || i == 5 || (filters & (1 << i));
        EncodeBuffers[size_t(i)].assign(needed ? size_t(RowBytes) + 1 : 0, 0);
    }
    TZStreamWithBuffer deflater;
    // The output window is MaxIdatSize bytes, which fixes the size of every full IDAT chunk.
    InitDeflateStream(deflater, stream, Owner()->CompressionLevel, Owner()->MaxIdatSize());
    TZStreamGuard guard { deflater };
    EncodeRows(deflater, Owner()->InterlaceMethod == ilAdam7);
    FinishImageData(deflater);
    // The row buffers are released once the stream is finished.
    EncodeBuffers = {};
    return true;
}
