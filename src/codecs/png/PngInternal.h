#pragma once

// Helpers shared by the PNG codec's own files only.

#include "Classes.h"
#include "PngCodec.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

inline uint32_t ReadBE32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint16_t ReadBE16(const uint8_t* p)
{
    return uint16_t((p[0] << 8) | p[1]);
}
inline void WriteBE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
inline void WriteBE16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

// Branch-free Paeth predictor; ties go to left, then above, as the PNG standard orders them.
inline uint8_t Paeth(int a, int b, int c)
{
    int pa = std::abs(b - c); // |p - a|
    int pb = std::abs(a - c); // |p - b|
    int pc = std::abs(a + b - 2 * c); // |p - c|
    int best = a;
    if (pb < pa) {
        pa = pb;
        best = b;
    }
    if (pc < pa)
        best = c;
    return uint8_t(best);
}

// Nothing is allocated or read for a chunk length that the stream cannot hold with its CRC.
inline void CheckChunkLength(uint32_t length, TStream& stream)
{
    if (length > kMaxChunkLength || int64_t(length) + 4 > stream.Remaining())
        RaisePngError<EPngUnexpectedEnd>(pnglang::EPngUnexpectedEndText);
}

// The IHDR fields of kHeaderDataSize bytes, with the checks every file must pass before any room is asked for.
inline constexpr uint32_t kHeaderDataSize = 13;
TPngHeaderData ParseHeaderData(const uint8_t* data);

// zlib's result text for a code, as the error messages show it.
std::string ZLibResultText(int code);

// Working record of the image-data coder.
struct TZStreamWithBuffer {
    z_stream ZLib {};
    std::vector<uint8_t> Data; // input block (inflate) or output window (deflate)
    TStream* Stream = nullptr;
    bool Inflating = false;
    bool Open = false;
};

void InitInflateStream(TZStreamWithBuffer& z, TStream& stream);
void EndInflateStream(TZStreamWithBuffer& z);
void InitDeflateStream(TZStreamWithBuffer& z, TStream& stream, int level, uint32_t bufferSize);
void EndDeflateStream(TZStreamWithBuffer& z);

// Ends the zlib stream however the coder leaves.
struct TZStreamGuard {
    TZStreamWithBuffer& Z;
    ~TZStreamGuard()
    {
        if (Z.Inflating)
            EndInflateStream(Z);
        else
            EndDeflateStream(Z);
    }
};
