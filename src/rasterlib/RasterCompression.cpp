/*
 * Implements the byte-stream decoders declared alongside (Targa, TIFF LZW, PackBits, PCX, SGI, Dr.
 * Halo CUT, Paint Shop Pro, Wavefront RLA) plus the Targa encoder. Each Decode copies Source and
 * Dest into locals, clamps the signed sizes through Available, and loops until output or input
 * runs out, stopping without an error on a truncated packet. Only the Targa and CUT decoders write
 * the advanced Source pointer back, and none writes Dest back, so callers advance their own
 * output. The Targa decoder alone keeps packet state between calls, so one instance must see the
 * rows of a picture in order.
 */
#include "RasterCompression.h"

#include <algorithm>
#include <array>
#include <cstring>

void RaiseCompressionError(const std::string& Msg)
{
    throw ERasterCompression(Msg);
}

namespace {

// Packed and unpacked sizes arrive as signed counts; a negative one means nothing is available.
size_t Available(int32_t Size)
{
    return Size > 0 ? size_t(Size) : 0;
}

// Bytes of one Targa pixel for decoding: 0 for a depth the format does not have.
size_t TargaPixelSize(int32_t ColorDepth)
{
    // 15-bit pixels take two bytes like 16-bit ones; an unlisted depth gives 0, which makes Decode
    // return at once with Source unchanged.
    switch (ColorDepth) {
    case 8:
        return 1;
    case 15:
    case 16:
        return 2;
    case 24:
        return 3;
    case 32:
        return 4;
    default:
        return 0;
    }
}

// Writes Count copies of a PatternSize-byte pixel, so Dest needs Count × PatternSize bytes; for
// example, a 3-byte pixel and a Count of 4 fill 12 bytes.
void FillPattern(uint8_t* Dest, const uint8_t* Pattern, size_t PatternSize, size_t Count)
{
    if (PatternSize == 1) {
        std::memset(Dest, Pattern[0], Count);
        return;
    }
    for (size_t i = 0; i < Count; ++i, Dest += PatternSize)
        std::memcpy(Dest, Pattern, PatternSize);
}

} // namespace

// ---- Targa ----

void TTargaRLEDecoder::Decode(const uint8_t*& Source, uint8_t*& Dest, int32_t PackedSize, int32_t UnpackedSize)
{
    const size_t pixelSize = TargaPixelSize(FColorDepth);
    if (pixelSize == 0)
        return;
    const uint8_t* src = Source;
    const uint8_t* const end = src + Available(PackedSize);
    uint8_t* dst = Dest;
    size_t remaining = Available(UnpackedSize);
    // Each pass either opens a packet by reading its header or continues the one left pending from
    // this or an earlier call.
    while (remaining > 0) {
        if (FPending == 0) {
            if (src == end)
                break;
            const uint8_t header = *src;
            // Bit 7 picks a run packet and the low seven bits hold the pixel count minus one: 0x83
            // repeats one pixel 4 times, and 0x02 is followed by 3 raw pixels.
            FRunPacket = header & 0x80;
            if (FRunPacket) {
                // A run whose pixel is not in this data is left for the next call, header and all.
                if (size_t(end - src) < 1 + pixelSize)
                    break;
                std::memcpy(FRunPixel, src + 1, pixelSize);
                src += 1 + pixelSize;
            } else {
                ++src;
            }
            FPending = size_t(header & 0x7F) + 1;
        }
        size_t count = std::min(FPending, remaining);
        if (FRunPacket) {
            FillPattern(dst, FRunPixel, pixelSize, count);
        } else {
            // A raw packet is cut to the whole pixels still in the data; with 5 bytes left at 2
            // bytes per pixel, 2 pixels are copied and the rest of the packet stays pending.
            count = std::min(count, size_t(end - src) / pixelSize);
            if (count == 0)
                break;
            std::memcpy(dst, src, count * pixelSize);
            src += count * pixelSize;
        }
        dst += count * pixelSize;
        remaining -= count;
        FPending -= count;
    }
    Source = src;
}

void TTargaRLEDecoder::Encode(const uint8_t* Source, uint8_t* Dest, uint32_t Count, uint32_t& BytesStored)
{
    // (depth + 1) / 8 gives 1, 2, 2, 3 and 4 bytes for depths 8, 15, 16, 24 and 32; a negative
    // depth gives 0 and stores nothing.
    const size_t pixelSize = size_t(std::max<int32_t>(FColorDepth + 1, 0) / 8);
    BytesStored = 0;
    if (pixelSize == 0)
        return;
    auto same = [pixelSize](const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, pixelSize) == 0; };
    constexpr uint32_t MaxPacket = 128;
    while (Count > 0) {
        // Raw length is the count of pixels before the first pair of equal neighbours: for A B C C
        // it is 2, and for A A it is 0, which hands the start to a run packet.
        uint32_t distinct = 1;
        if (Count > 1) {
            distinct = Count - 1;
            // A raw packet holds at most 128 pixels, so looking further cannot change it.
            for (uint32_t i = 0; i + 1 < Count && i <= MaxPacket; ++i)
                if (same(Source + i * pixelSize, Source + (i + 1) * pixelSize)) {
                    distinct = i;
                    break;
                }
        }
        // The run counts the leading pixels equal to the first; it only matters when distinct is
        // 0, since a raw stretch is written first.
        uint32_t run = 1;
        while (run < Count && same(Source, Source + run * pixelSize))
            ++run;
        distinct = std::min(distinct, MaxPacket);
        run = std::min(run, MaxPacket);
        if (distinct > 0) {
            *Dest++ = uint8_t(distinct - 1);
            std::memcpy(Dest, Source, distinct * pixelSize);
            Dest += distinct * pixelSize;
            Source += distinct * pixelSize;
            Count -= distinct;
            // Each packet costs its header byte plus the pixel bytes it carries.
            BytesStored += uint32_t(distinct * pixelSize + 1);
        } else if (run > 1) {
            *Dest++ = uint8_t((run - 1) | 0x80);
            std::memcpy(Dest, Source + (run - 1) * pixelSize, pixelSize);
            Dest += pixelSize;
            Source += run * pixelSize;
            Count -= run;
            BytesStored += uint32_t(pixelSize + 1);
        }
    }
}

// ---- TIFF LZW ----

void TTIFFLZWDecoder::Decode(const uint8_t*& Source, uint8_t*& Dest, int32_t PackedSize, int32_t UnpackedSize)
{
    constexpr uint32_t ClearCode = 256;
    constexpr uint32_t EndOfInformation = 257;
    constexpr uint32_t FirstFreeCode = 258;
    constexpr uint32_t TableSize = 4096;
    constexpr uint32_t NoCode = 0xFFFFFFFF;

    // Each entry is its prefix code and last byte; its length lets a whole string be written back to front straight
    // into the output. Prefixes always point to smaller codes.
    std::array<uint16_t, TableSize> prefix {};
    std::array<uint8_t, TableSize> suffix {};
    std::array<uint16_t, TableSize> length {};
    // Codes not defined yet read as the byte 0 after the byte 0, as their zeroed entries say.
    length.fill(2);
    for (uint32_t i = 0; i < 256; ++i) {
        suffix[i] = uint8_t(i);
        length[i] = 1;
    }

    const uint8_t* src = Source;
    size_t packedLeft = Available(PackedSize);
    uint8_t* dst = Dest;
    size_t outLeft = Available(UnpackedSize);

    uint32_t nextCode = FirstFreeCode;
    uint32_t width = 9;
    uint32_t previous = NoCode;
    uint8_t firstByte = 0;
    uint32_t bitBuffer = 0;
    uint32_t bitCount = 0;
    // Writers before 1991 stored the codes least significant bit first and widened them one code later than the
    // TIFF 6.0 coding; their data starts with the clear code so stored: a zero byte, then one whose lowest bit is set.
    const bool oldStyle = packedLeft >= 2 && src[0] == 0 && (src[1] & 1) != 0;
    // Code width grows from 9 to 10 bits once nextCode reaches 511 in the TIFF 6.0 coding, but
    // only at 512 in the older one.
    const uint32_t widenEarly = oldStyle ? 0 : 1;

    while (packedLeft > 0 && outLeft > 0) {
        // Most-significant-first bytes are placed just below the bits still waiting at the top of
        // the buffer; least-significant-first bytes go above the waiting bits at the bottom. At
        // most 19 bits are ever held, so 32 bits suffice.
        bitBuffer |= oldStyle ? uint32_t(*src++) << bitCount : uint32_t(*src++) << (24 - bitCount);
        bitCount += 8;
        --packedLeft;
        while (bitCount >= width && outLeft > 0) {
            uint32_t code;
            if (oldStyle) {
                code = bitBuffer & ((1u << width) - 1);
                bitBuffer >>= width;
            } else {
                code = bitBuffer >> (32 - width);
                bitBuffer <<= width;
            }
            bitCount -= width;
            // Source is not written back, so the caller does not learn how much data the strip
            // used.
            if (code == EndOfInformation)
                return;
            // A clear code drops every defined string and returns to 9-bit codes; the next code
            // must then be a single byte.
            if (code == ClearCode) {
                width = 9;
                nextCode = FirstFreeCode;
                previous = NoCode;
                continue;
            }
            if (code > nextCode)
                break;
            if (previous == NoCode) {
                // A string code with no string before it is not defined yet; taking it would make an entry its
                // own prefix.
                if (code >= 256)
                    break;
                firstByte = uint8_t(code);
                *dst++ = firstByte;
                --outLeft;
                previous = code;
                continue;
            }
            // The string of code, or for the code being defined that of the previous code and its first byte.
            const bool defining = code == nextCode;
            const uint32_t walkFrom = defining ? previous : code;
            const size_t stringLength = size_t(length[walkFrom]) + (defining ? 1 : 0);
            const size_t written = std::min(stringLength, outLeft);
            // Bytes past the output size are skipped while walking back, so a long string is cut at the limit.
            size_t at = stringLength;
            uint32_t walk = walkFrom;
            if (defining && --at < written)
                dst[at] = firstByte;
            // The step limit stops the walk even if the prefix links ever formed a cycle.
            for (uint32_t steps = 0; walk >= 256 && steps < TableSize; ++steps) {
                if (--at < written)
                    dst[at] = suffix[walk];
                walk = prefix[walk];
            }
            // The walk ends on a single-byte code, which is the string's first byte.
            dst[0] = uint8_t(walk);
            firstByte = uint8_t(walk);
            dst += written;
            outLeft -= written;
            // The new entry is the previous string plus the first byte of this one; once 4096
            // codes are defined, the table stops growing until a clear code.
            if (nextCode < TableSize) {
                prefix[nextCode] = uint16_t(previous);
                suffix[nextCode] = firstByte;
                length[nextCode] = uint16_t(std::min<size_t>(length[previous] + 1, TableSize));
                ++nextCode;
            }
            // The width never goes past 12 bits, matching the 4096-entry table.
            if (nextCode == (1u << width) - widenEarly && width < 12)
                ++width;
            previous = code;
        }
    }
}

// ---- PackBits ----

void TPackbitsRLEDecoder::Decode(const uint8_t*& Source, uint8_t*& Dest, int32_t PackedSize, int32_t UnpackedSize)
{
    const uint8_t* src = Source;
    size_t packedLeft = Available(PackedSize);
    uint8_t* dst = Dest;
    size_t outLeft = Available(UnpackedSize);
    while (outLeft > 0 && packedLeft > 0) {
        // A count of 0 to 127 copies the next n + 1 bytes; -1 to -127 repeats the next byte 1 - n
        // times (0xFE gives 3 copies); -128 is skipped.
        const int n = int8_t(*src++);
        --packedLeft;
        if (n >= 0) {
            const size_t count = std::min({ size_t(n) + 1, outLeft, packedLeft });
            std::memcpy(dst, src, count);
            // The whole literal is skipped even when the output holds fewer bytes, so the input
            // stays at a packet boundary.
            const size_t skip = std::min(size_t(n) + 1, packedLeft);
            src += skip;
            packedLeft -= skip;
            dst += count;
            outLeft -= count;
        } else if (n != -128) {
            if (packedLeft == 0)
                break;
            const size_t count = std::min(size_t(1 - n), outLeft);
            std::memset(dst, *src++, count);
            --packedLeft;
            dst += count;
            outLeft -= count;
        }
    }
}

// ---- PCX ----

void TPCXRLEDecoder::Decode(const uint8_t*& Source, uint8_t*& Dest, int32_t PackedSize, int32_t UnpackedSize)
{
    const uint8_t* src = Source;
    const uint8_t* const end = src + Available(PackedSize);
    uint8_t* dst = Dest;
    size_t outLeft = Available(UnpackedSize);
    while (outLeft > 0 && src < end) {
        const uint8_t b = *src++;
        // A byte with both top bits set is a run of its low six bits of the next byte: 0xC5 0x20
        // writes five 0x20 bytes; any other byte is a literal.
        if ((b & 0xC0) == 0xC0) {
            if (src == end)
                break;
            const size_t count = std::min(size_t(b & 0x3F), outLeft);
            std::memset(dst, *src++, count);
            dst += count;
            outLeft -= count;
        } else {
            *dst++ = b;
            --outLeft;
        }
    }
}

// ---- SGI ----

void TSGIRLEDecoder::Decode(const uint8_t*& Source, uint8_t*& Dest, int32_t PackedSize, int32_t UnpackedSize)
{
    // Only a sample size of 16 selects 2-byte samples; any other value is read as bytes.
    const size_t sampleSize = FSampleSize == 16 ? 2 : 1;
    const uint8_t* src = Source;
    const uint8_t* const end = src + Available(PackedSize);
    uint8_t* dst = Dest;
    size_t outLeft = Available(UnpackedSize);
    while (outLeft > 0 && size_t(end - src) >= sampleSize) {
        // With 16-bit samples the control word is big-endian, and a repeated sample keeps its
        // stored byte order.
        const uint32_t word = sampleSize == 2 ? uint32_t(src[0] << 8 | src[1]) : src[0];
        src += sampleSize;
        // The low seven bits count samples, and a count of 0 ends the row.
        const size_t count = word & 0x7F;
        if (count == 0)
            break;
        const size_t writable = std::min(count, outLeft);
        // Bit 7 set copies count literal samples; clear repeats the single following sample count
        // times.
        if (word & 0x80) {
            const size_t have = std::min(writable, size_t(end - src) / sampleSize);
            std::memcpy(dst, src, have * sampleSize);
            dst += have * sampleSize;
            outLeft -= have;
            if (size_t(end - src) < count * sampleSize)
                break;
            src += count * sampleSize;
        } else {
            if (size_t(end - src) < sampleSize)
                break;
            FillPattern(dst, src, sampleSize, writable);
            src += sampleSize;
            dst += writable * sampleSize;
            outLeft -= writable;
        }
    }
}

// ---- Dr. Halo CUT ----

void TCUTRLEDecoder::Decode(const uint8_t*& Source, uint8_t*& Dest, int32_t PackedSize, int32_t UnpackedSize)
{
    const uint8_t* src = Source;
    // A positive PackedSize bounds the data; otherwise the end given through SetSourceEnd does.
    const uint8_t* end = PackedSize > 0 ? src + PackedSize : FSourceEnd;
    if (end == nullptr || end <= src)
        return;
    uint8_t* dst = Dest;
    size_t outLeft = Available(UnpackedSize);
    // Skips the row's two-byte length.
    src += std::min<size_t>(2, size_t(end - src));
    while (src < end) {
        const uint8_t b = *src++;
        if (b == 0)
            break;
        const size_t count = b & 0x7F;
        const size_t writable = std::min(count, outLeft);
        // Bit 7 set repeats the next byte count times; clear copies count literal bytes, which are
        // all skipped even when the output is full, so the next packet starts in the right place.
        if (b & 0x80) {
            if (src == end)
                break;
            std::memset(dst, *src++, writable);
        } else {
            const size_t have = std::min(count, size_t(end - src));
            std::memcpy(dst, src, std::min(writable, have));
            src += have;
        }
        dst += writable;
        outLeft -= writable;
    }
    Source = src;
}

// ---- Paint Shop Pro ----

void TPSPRLEDecoder::Decode(const uint8_t*& Source, uint8_t*& Dest, int32_t PackedSize, int32_t UnpackedSize)
{
    const uint8_t* src = Source;
    const uint8_t* const end = src + Available(PackedSize);
    uint8_t* dst = Dest;
    size_t outLeft = Available(UnpackedSize);
    while (src < end && outLeft > 0) {
        const uint8_t b = *src++;
        // Below 128 the byte is a literal count; from 128 on it is a run of b - 128 copies of the
        // next byte, so 0x83 0x07 writes three 0x07 bytes.
        if (b < 128) {
            const size_t count = std::min({ size_t(b), outLeft, size_t(end - src) });
            std::memcpy(dst, src, count);
            src += std::min(size_t(b), size_t(end - src));
            dst += count;
            outLeft -= count;
        } else {
            if (src == end)
                break;
            const size_t count = std::min(size_t(b - 128), outLeft);
            std::memset(dst, *src++, count);
            dst += count;
            outLeft -= count;
        }
    }
}

// ---- Wavefront RLA ----

void TRLADecoder::Decode(const uint8_t*& Source, uint8_t*& Dest, int32_t PackedSize, int32_t UnpackedSize)
{
    const uint8_t* src = Source;
    const uint8_t* const end = src + Available(PackedSize);
    uint8_t* dst = Dest;
    size_t outLeft = Available(UnpackedSize);
    while (src < end && outLeft > 0) {
        // A non-negative count c repeats the next byte c + 1 times (0x02 0x09 gives three 0x09
        // bytes); a negative one copies -c literal bytes.
        const int c = int8_t(*src++);
        if (c >= 0) {
            if (src == end)
                break;
            const size_t count = std::min(size_t(c) + 1, outLeft);
            std::memset(dst, *src++, count);
            dst += count;
            outLeft -= count;
        } else {
            const size_t want = size_t(-c);
            const size_t count = std::min({ want, outLeft, size_t(end - src) });
            std::memcpy(dst, src, count);
            // The input advances past the whole literal even when the output took fewer bytes,
            // keeping the next count byte aligned.
            src += std::min(want, size_t(end - src));
            dst += count;
            outLeft -= count;
        }
    }
}
