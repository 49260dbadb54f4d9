#pragma once

// Limits shared by the picture readers: what a small file may ask for beyond what its data can fill. Each
// reader's own limits stay in its header; the largest bitmap is kMaxBitmapPixels (Graphics.h).

#include <cstdint>

// Pixels a picture may have beyond what its data can fill: a short file leaves the rest blank, and a file a little
// short is still shown.
inline constexpr uint64_t kPixelAllowance = uint64_t(1) << 22;

// CPU seconds of the whole process one picture's decoding may spend, as a movie's frame or a metafile's play may:
// only a file the readers' own bounds got wrong gets there, and it is refused (see TDecodeCeiling). A build with
// AddressSanitizer decodes several times slower and allows as much more, so that its tests see what the bounds decide.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr double kMaxDecodeCpuSeconds = 6 * 4;
#else
inline constexpr double kMaxDecodeCpuSeconds = 6;
#endif

// Deflate makes at most about 1032 bytes of one.
inline constexpr uint64_t kMaxInflatedPerByte = 1032;

// True when a picture of the given pixels, whose decoding needs `needed` units of which its data can fill at most
// `fillable`, leaves more than the allowance of its pixels unfilled.
inline bool ExceedsPixelAllowance(uint64_t needed, uint64_t fillable, uint64_t pixels)
{
    return needed > fillable && pixels > 0 && needed - fillable > kPixelAllowance * needed / pixels;
}
