#pragma once

// Small EXIF blocks built by the tests: one TIFF-style directory (and optional sub-directories) in either byte
// order, wrapped in a JPEG's APP1 segment when asked.

#include <cstdint>
#include <string>
#include <vector>

namespace kvexif {

struct TField {
    uint16_t Tag;
    uint16_t Type;
    uint32_t Count;
    std::string Bytes; // the value as stored, already in the block's byte order
};

inline std::string U16(uint32_t v, bool mm)
{
    return mm ? std::string { char(v >> 8), char(v) } : std::string { char(v), char(v >> 8) };
}

inline std::string U32(uint32_t v, bool mm)
{
    return mm ? std::string { char(v >> 24), char(v >> 16), char(v >> 8), char(v) }
              : std::string { char(v), char(v >> 8), char(v >> 16), char(v >> 24) };
}

inline std::string Rationals(std::initializer_list<std::pair<uint32_t, uint32_t>> values, bool mm)
{
    std::string out;
    for (auto [n, d] : values)
        out += U32(n, mm) + U32(d, mm);
    return out;
}

// A TIFF header and IFD0 at offset 8 holding the fields (values over four bytes follow the directory), its link
// to the next directory set to next.
inline std::string TiffBlock(const std::vector<TField>& fields, bool mm, uint32_t next = 0)
{
    std::string head = mm ? std::string("MM\0*", 4) : std::string("II*\0", 4);
    head += U32(8, mm);
    std::string dir = U16(uint32_t(fields.size()), mm);
    std::string values;
    const uint32_t valuesStart = 8 + 2 + 12 * uint32_t(fields.size()) + 4;
    for (const TField& f : fields) {
        dir += U16(f.Tag, mm) + U16(f.Type, mm) + U32(f.Count, mm);
        if (f.Bytes.size() <= 4) {
            dir += f.Bytes + std::string(4 - f.Bytes.size(), '\0');
        } else {
            dir += U32(valuesStart + uint32_t(values.size()), mm);
            values += f.Bytes;
        }
    }
    dir += U32(next, mm);
    return head + dir + values;
}

// SOI, an APP1 segment holding "Exif\0\0" and the block, then SOS.
inline std::string JpegWithExif(const std::string& tiffBlock)
{
    std::string payload = std::string("Exif\0\0", 6) + tiffBlock;
    uint32_t len = uint32_t(payload.size()) + 2;
    return std::string("\xFF\xD8\xFF\xE1", 4) + char(len >> 8) + char(len) + payload + std::string("\xFF\xDA\0\x02", 4);
}

} // namespace kvexif
