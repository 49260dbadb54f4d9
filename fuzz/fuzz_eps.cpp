/*
 * Loads arbitrary bytes as an EPS picture, and a thrown Exception is quietly ignored.
 */
#include "RasterFormats.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TMemoryStream stream(data, size);
    TEPSGraphic picture;
    try {
        picture.LoadFromStream(stream);
    } catch (const Exception&) {
    }
    return 0;
}
