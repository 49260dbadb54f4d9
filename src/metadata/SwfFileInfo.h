#pragma once

#include <cstdint>
#include <string>

// The fixed header of a SWF movie: what the viewer needs to size a movie without playing it.
#pragma pack(push, 1)
struct TSwfHeaderInfo {
    char Signature[3];   // "FWS" or "CWS", as in the file
    uint8_t SwfVersion;
    uint32_t FileLength; // for "CWS" the length of the inflated movie; copied unchanged
    int32_t Xmin;        // stage rectangle in twips (1/20 pixel)
    int32_t Xmax;
    int32_t Ymin;
    int32_t Ymax;
    uint8_t FrameRateInteger;
    uint8_t FrameRateFraction; // in 1/256
    uint32_t FrameCount;
};
#pragma pack(pop)

// Reads the header. False for a missing file, one shorter than 23 bytes (Info untouched) or a signature other than
// "FWS"/"CWS" (only the first eight bytes filled). A file that cannot be opened raises EFOpenError; a "CWS" body that
// is not zlib data raises EZDecompressionError.
bool ReadSwfHeader(const std::string& fileName, TSwfHeaderInfo& info);

// The unsigned value of the (count and 127)-bit field starting at bit bitPos, bit 0 being the most significant bit
// of byte 0. Fields over 32 bits keep their low 32 bits.
uint32_t ReadSwfBits(const uint8_t* buffer, int bitPos, int count);
