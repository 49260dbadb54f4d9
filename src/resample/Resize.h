#pragma once

// The resize dispatcher: every scaling of a picture goes through ResizeWithFilter with a filter code.

#include "Graphics.h"

#include <cstdint>

// Filter code, one byte; the settings store 1 to 9, code 10 is reachable through the dispatcher only.
using TResizeFilter = uint8_t;

inline constexpr TResizeFilter NoResize = 0;
inline constexpr TResizeFilter MitchellFilter = 1;
inline constexpr TResizeFilter Lanczos3Filter = 2;
inline constexpr TResizeFilter SplineFilter = 3;
inline constexpr TResizeFilter BellFilter = 4;
inline constexpr TResizeFilter TriangleFilter = 5;
inline constexpr TResizeFilter HermiteFilter = 6;
inline constexpr TResizeFilter StretchDraw = 7;
inline constexpr TResizeFilter SmartResize = 8;
inline constexpr TResizeFilter SmoothResize = 9;
inline constexpr TResizeFilter StretchBltResize = 10;

// Resizes Src into Dst by the filter code. Dst already has its final size DstWidth x DstHeight (code 9 sets it
// itself). Codes 0 and above 10 do nothing. Failures of the methods pass to the caller, except code 8, whose
// result code is dropped. Inside a decode's ceiling (TDecodeCeiling) the methods read the clock as they go; once it
// is reached, Dst is filled by the nearest-pixel stretch of code 7 instead, whose cost is Dst's size alone.
void ResizeWithFilter(
    TBitmap& Src, TBitmap& Dst, TResizeFilter FilterCode, int SrcWidth, int SrcHeight, int DstWidth, int DstHeight);

// Bilinear resize in 16.16 fixed point; converts both bitmaps to 24 bits and gives Dst the size
// DstWidth x DstHeight. A zero destination size, or equal sizes, copies the source. Inside a decode's ceiling it
// raises ECeilingReached between rows once the ceiling is reached.
void SmoothResizeBitmap(int DstWidth, int DstHeight, TBitmap& Src, TBitmap& Dst);
