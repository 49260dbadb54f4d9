// Enhanced metafiles: the input is a whole file, or (when it does not start like one) a record list that gets a
// header in front, so that most runs reach the record player.
#include "MetafileFuzz.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> file;
    bool whole = size >= 44 && data[0] == 1 && data[1] == 0 && data[40] == ' ' && data[41] == 'E';
    if (!whole) {
        // EMR_HEADER of 88 bytes: bounds 0..63 x 0..47, frame 1693 x 1270 (64 x 48 pixels), 16 handles,
        // a reference of 960 pixels in 254 mm.
        uint8_t header[88] = { 1, 0, 0, 0, 88, 0, 0, 0 };
        auto put = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                header[at + i] = uint8_t(v >> (8 * i));
        };
        put(16, 63), put(20, 47), put(32, 1693), put(36, 1270);
        put(40, 0x464D4520), put(44, 0x10000), put(48, 0), put(56, 16);
        put(72, 960), put(76, 960), put(80, 254), put(84, 254);
        file.assign(header, header + sizeof header);
    }
    file.insert(file.end(), data, data + size);
    FuzzMetafile(file);
    return 0;
}
