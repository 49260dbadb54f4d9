#include "RasterFormats.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// A whole pack is far larger than useful fuzz inputs: the input's first 6144 bytes become the pack's header and the
// rest its picture data at sector 96, zeros in between. The same bytes also go through the Huffman residual
// decoder, which no reader reaches.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t HeaderBytes = 6144, PictureAt = 96 * 2048;
    const size_t header = std::min(size, HeaderBytes);
    std::vector<uint8_t> pack(data, data + header);
    if (size > HeaderBytes) {
        pack.resize(PictureAt, 0);
        pack.insert(pack.end(), data + HeaderBytes, data + size);
    }
    {
        TMemoryStream stream(pack.data(), pack.size());
        TPCDGraphic picture;
        try {
            picture.LoadFromStream(stream);
        } catch (const Exception&) {
        }
    }
    if (size > 0) {
        // The first byte picks a width with one table or with three.
        const uint32_t width = data[0] & 1 ? 1540 : 16, rows = 8;
        std::vector<uint8_t> luma(width * rows), chroma1(width * rows / 2), chroma2(width * rows / 2);
        TMemoryStream stream(data + 1, size - 1);
        try {
            TPCDDecoder(stream).DecodePlanes(luma, chroma1, chroma2, width, rows);
        } catch (const Exception&) {
        }
    }
    return 0;
}
