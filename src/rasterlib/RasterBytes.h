#pragma once

// Multi-byte values of the file formats, read from bytes in memory or straight from a stream.

#include "Classes.h"
#include "Exceptions.h"

#include <algorithm>
#include <cstdint>

inline uint16_t BigEndian16(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}
inline uint32_t BigEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint16_t LittleEndian16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t LittleEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Each raises the stream's read error when the stream ends first.
inline uint16_t ReadBigEndian16(TStream& Stream)
{
    uint8_t b[2];
    Stream.ReadBuffer(b, 2);
    return BigEndian16(b);
}
inline uint32_t ReadBigEndian32(TStream& Stream)
{
    uint8_t b[4];
    Stream.ReadBuffer(b, 4);
    return BigEndian32(b);
}
inline uint16_t ReadLittleEndian16(TStream& Stream)
{
    uint8_t b[2];
    Stream.ReadBuffer(b, 2);
    return LittleEndian16(b);
}
inline uint32_t ReadLittleEndian32(TStream& Stream)
{
    uint8_t b[4];
    Stream.ReadBuffer(b, 4);
    return LittleEndian32(b);
}
// Bytes from the position to the end of the stream, 0 past the end.
inline uint64_t BytesLeft(TStream& Stream)
{
    return uint64_t(std::max<int64_t>(Stream.Remaining(), 0));
}

// Moves past Count bytes, raising the stream's read error when fewer remain.
inline void SkipBytes(TStream& Stream, uint64_t Count)
{
    if (Count > BytesLeft(Stream))
        throw EReadError(SReadError);
    Stream.Seek(int64_t(Count), soCurrent);
}
