/*
 * Reads the fixed header of an SWF movie. The first eight bytes give the signature, version and
 * length. A 25-byte window follows: it is read raw for "FWS", and inflated through zlib for "CWS"
 * at version 6 or above. The window holds the bit-packed stage rectangle, then the frame rate and
 * frame count. ReadSwfBits takes big-endian bit fields from the window, and SignExtend makes the
 * rectangle's fields signed.
 */
#include "SwfFileInfo.h"

#include "Classes.h"
#include "Exceptions.h"
#include "SysUtils.h"

#include <cstring>
#include <zlib.h>

namespace {

// The rectangle, frame rate and frame count after offset 8 take at most 21 bytes; the window is a little larger.
constexpr int kWindowSize = 25;
constexpr int64_t kMinimumFileSize = 23;

int32_t SignExtend(uint32_t value, int bits)
{
    if (bits == 0 || bits >= 32)
        return int32_t(value);
    uint32_t sign = uint32_t(1) << (bits - 1);
    // Subtracting the flipped sign bit gives two's complement at any width: bits 5, value 30 gives
    // sign 16, then 30^16 = 14, and 14 - 16 = -2.
    return int32_t((value ^ sign)) - int32_t(sign);
}

// Inflates just enough of the body to fill the window; the rest of the movie is never read.
void InflateWindow(TStream& file, uint8_t* window)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        throw EZDecompressionError("zlib initialisation failed");
    uint8_t input[4096];
    z.next_out = window;
    z.avail_out = kWindowSize;
    int rc = Z_OK;
    // Stops once the window is full, at the end of the zlib stream, or when the file runs out.
    // Z_BUF_ERROR only means more input is needed, so the loop reads again.
    while (z.avail_out > 0 && rc != Z_STREAM_END) {
        if (z.avail_in == 0) {
            int64_t n = file.Read(input, sizeof(input));
            if (n <= 0)
                break; // a truncated body leaves the rest of the window zero
            z.next_in = input;
            z.avail_in = uInt(n);
        }
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            std::string message = z.msg ? z.msg : "data error";
            inflateEnd(&z);
            throw EZDecompressionError(message);
        }
    }
    inflateEnd(&z);
}

} // namespace

uint32_t ReadSwfBits(const uint8_t* buffer, int bitPos, int count)
{
    count &= 127;
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        int bit = bitPos + i;
        // Bits are taken most significant first. Bit 13 is byte 1, shifted right by 7 - 5 = 2.
        value = (value << 1) | ((buffer[bit >> 3] >> (7 - (bit & 7))) & 1);
    }
    return value;
}

bool ReadSwfHeader(const std::string& fileName, TSwfHeaderInfo& info)
{
    if (!FileExists(fileName))
        return false;
    TFileStream file(fileName, fmOpenRead);
    if (file.Size() < kMinimumFileSize)
        return false;

    uint8_t head[8];
    file.ReadBuffer(head, sizeof(head));
    std::memcpy(info.Signature, head, 3);
    info.SwfVersion = head[3];
    info.FileLength = uint32_t(head[4]) | uint32_t(head[5]) << 8 | uint32_t(head[6]) << 16 | uint32_t(head[7]) << 24;

    uint8_t window[kWindowSize] = {};
    bool result;
    // A "CWS" file below version 6 falls to the raw read and is then refused, because its
    // signature is not "FWS".
    if (std::memcmp(info.Signature, "CWS", 3) == 0 && info.SwfVersion >= 6) {
        InflateWindow(file, window);
        result = true;
    } else {
        file.Read(window, kWindowSize);
        result = std::memcmp(info.Signature, "FWS", 3) == 0;
    }
    if (!result)
        return false;

    int nbits = int(ReadSwfBits(window, 0, 5));
    info.Xmin = SignExtend(ReadSwfBits(window, 5, nbits), nbits);
    info.Xmax = SignExtend(ReadSwfBits(window, 5 + nbits, nbits), nbits);
    info.Ymin = SignExtend(ReadSwfBits(window, 5 + 2 * nbits, nbits), nbits);
    info.Ymax = SignExtend(ReadSwfBits(window, 5 + 3 * nbits, nbits), nbits);
    // This is the first byte after the padded rectangle. With nbits 15 the rectangle takes 65
    // bits, so p = 9. At most nbits 31 gives p = 17, and p + 3 stays inside the window.
    int p = (5 + 4 * nbits + 7) / 8;
    info.FrameRateFraction = window[p];
    info.FrameRateInteger = window[p + 1];
    // The frame count is a little-endian 16-bit value.
    info.FrameCount = uint32_t(window[p + 2]) + 256u * window[p + 3];
    return true;
}
