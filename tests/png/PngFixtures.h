#pragma once

// Small PNG files built byte by byte for the tests, with zlib's own CRC and deflate.

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace pngfx {

using Bytes = std::vector<uint8_t>;

inline void Put32(Bytes& out, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(uint8_t(v >> s));
}

inline Bytes Text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// One chunk: length, name, data and CRC (a wrong CRC when crcDelta is not 0).
inline Bytes Chunk(const char* name, const Bytes& data, uint32_t crcDelta = 0)
{
    Bytes out;
    Put32(out, uint32_t(data.size()));
    out.insert(out.end(), name, name + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(name), 4);
    if (!data.empty()) // zlib answers 0 for an empty buffer
        crc = crc32(crc, data.data(), uInt(data.size()));
    Put32(out, uint32_t(crc) + crcDelta);
    return out;
}

inline Bytes Ihdr(uint32_t w, uint32_t h, uint8_t depth, uint8_t colorType, uint8_t interlace = 0)
{
    Bytes d;
    Put32(d, w);
    Put32(d, h);
    d.insert(d.end(), { depth, colorType, 0, 0, interlace });
    return Chunk("IHDR", d);
}

inline Bytes Deflate(const Bytes& raw, int level = 6)
{
    uLongf size = compressBound(uLong(raw.size()));
    Bytes out(size);
    compress2(out.data(), &size, raw.data(), uLong(raw.size()), level);
    out.resize(size);
    return out;
}

inline Bytes Inflate(const Bytes& packed, size_t expected)
{
    Bytes out(expected + 1);
    uLongf size = uLongf(out.size());
    if (uncompress(out.data(), &size, packed.data(), uLong(packed.size())) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

inline Bytes Png(std::initializer_list<Bytes> chunks)
{
    Bytes out = { 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A };
    for (const Bytes& c : chunks)
        out.insert(out.end(), c.begin(), c.end());
    return out;
}

inline Bytes Iend()
{
    return Chunk("IEND", {});
}

// Splits data into IDAT chunks of the given sizes (the last one takes the rest).
inline Bytes Idats(const Bytes& data, std::initializer_list<size_t> sizes)
{
    Bytes out;
    size_t at = 0;
    for (size_t s : sizes) {
        s = std::min(s, data.size() - at);
        Bytes part(data.begin() + long(at), data.begin() + long(at + s));
        Bytes c = Chunk("IDAT", part);
        out.insert(out.end(), c.begin(), c.end());
        at += s;
    }
    Bytes rest(data.begin() + long(at), data.end());
    Bytes c = Chunk("IDAT", rest);
    out.insert(out.end(), c.begin(), c.end());
    return out;
}

// Rows with filter type 0 in front of each.
inline Bytes Unfiltered(const std::vector<Bytes>& rows)
{
    Bytes out;
    for (const Bytes& r : rows) {
        out.push_back(0);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

// Walks the chunks of a PNG file: names in order and the data of each.
struct ChunkView {
    std::string Name;
    Bytes Data;
};
inline std::vector<ChunkView> Chunks(const Bytes& file)
{
    std::vector<ChunkView> out;
    size_t at = 8;
    while (at + 12 <= file.size()) {
        uint32_t len = (uint32_t(file[at]) << 24) | (uint32_t(file[at + 1]) << 16) | (uint32_t(file[at + 2]) << 8)
            | file[at + 3];
        if (at + 12 + len > file.size())
            break;
        out.push_back({ std::string(file.begin() + long(at + 4), file.begin() + long(at + 8)),
            Bytes(file.begin() + long(at + 8), file.begin() + long(at + 8 + len)) });
        at += 12 + len;
    }
    return out;
}

} // namespace pngfx
