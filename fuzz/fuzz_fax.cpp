#include "RasterCompression.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Raw fax codes: the first two bytes give the row width, the third the decoder and its options, the rest is data.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const uint32_t width = 1 + ((uint32_t(data[0]) << 8 | data[1]) % 4096);
    const uint8_t mode = data[2];
    const bool swapBits = mode & 4;
    std::unique_ptr<TDecoder> decoder;
    if (mode & 1)
        decoder = std::make_unique<TCCITTFax3Decoder>(0, swapBits, false, width);
    else
        decoder = std::make_unique<TCCITTMHDecoder>(0, swapBits, (mode & 2) != 0, width);
    const size_t rows = 1 + (mode >> 3);
    std::vector<uint8_t> out(rows * ((width + 7) / 8));
    const uint8_t* source = data + 3;
    uint8_t* dest = out.data();
    decoder->Decode(source, dest, int32_t(size - 3), int32_t(out.size()));
    return 0;
}
