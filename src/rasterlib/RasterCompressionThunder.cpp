// ThunderScan 4-bit data (TIFF compression 32809).
#include "RasterCompression.h"

#include <algorithm>

namespace {

// Deltas of the code meanings of the TIFF ThunderScan definition; fields 2 (two-bit) and 4 (three-bit) store nothing.
constexpr int TwoBitDeltas[4] = { 0, 1, 0, -1 };
constexpr int ThreeBitDeltas[8] = { 0, 1, 2, 3, 0, -3, -2, -1 };
constexpr int NoTwoBitDelta = 2;
constexpr int NoThreeBitDelta = 4;

} // namespace

void TThunderDecoder::Decode(const uint8_t*& Source, uint8_t*& Dest, int32_t PackedSize, int32_t UnpackedSize)
{
    const uint8_t* src = Source;
    const uint8_t* const end = src + (PackedSize > 0 ? PackedSize : 0);
    const size_t rowBytes = (size_t(FWidth) + 1) / 2;
    if (rowBytes == 0 || UnpackedSize <= 0)
        return;
    const size_t rows = size_t(UnpackedSize) / rowBytes;
    // Each row is coded on its own: its last pixel starts at 0 and it stops at Width pixels.
    for (size_t r = 0; r < rows && src < end; ++r) {
        uint8_t* row = Dest + r * rowBytes;
        uint32_t count = 0;
        uint8_t last = 0;
        auto put = [&](int value) {
            last = uint8_t(value & 0x0F);
            if (count & 1)
                row[count / 2] = uint8_t((row[count / 2] & 0xF0) | last);
            else
                row[count / 2] = uint8_t(last << 4);
            ++count;
        };
        while (src < end && count < FWidth) {
            const uint8_t code = *src++;
            switch (code >> 6) {
            case 0: // run of the last pixel
                for (int n = code & 0x3F; n > 0 && count < FWidth; --n)
                    put(last);
                break;
            case 1: // three two-bit deltas
                for (int shift = 4; shift >= 0 && count < FWidth; shift -= 2) {
                    const int field = (code >> shift) & 3;
                    if (field != NoTwoBitDelta)
                        put(last + TwoBitDeltas[field]);
                }
                break;
            case 2: // two three-bit deltas
                for (int shift = 3; shift >= 0 && count < FWidth; shift -= 3) {
                    const int field = (code >> shift) & 7;
                    if (field != NoThreeBitDelta)
                        put(last + ThreeBitDeltas[field]);
                }
                break;
            default: // one raw pixel
                put(code & 0x0F);
                break;
            }
        }
    }
}
