// Windows metafiles: the input is a whole file, or (when it does not start like one) a record list that gets a
// placeable header in front, so that most runs reach the record player.
#include "MetafileFuzz.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> file;
    bool whole = size >= 4 && ((data[0] == 0xD7 && data[1] == 0xCD) || (data[0] == 1 && data[2] == 9));
    if (!whole) {
        const uint8_t header[40] = { 0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0, 0, 0, 100, 0, 80, 0, 96, 0, 0, 0, 0, 0, 0, 0,
            1, 0, 9, 0, 0, 3, 0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0 };
        file.assign(header, header + sizeof header);
    }
    file.insert(file.end(), data, data + size);
    FuzzMetafile(file);
    return 0;
}
