#pragma once

// Pictures the benchmarks share.

#include "Graphics.h"

#include <cmath>

// Smooth shading with some texture, so that an encoder has the work of a photograph rather than of a flat fill.
inline void PaintPhotoLike(TBitmap& bitmap)
{
    const int w = bitmap.Width(), h = bitmap.Height();
    for (int y = 0; y < h; ++y) {
        uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            const double t = std::sin(x * 0.013) * std::cos(y * 0.007);
            row[3 * x] = uint8_t(128 + 100 * t);
            row[3 * x + 1] = uint8_t((x * 7 + y * 3 + (x * y) % 13) & 0xFF);
            row[3 * x + 2] = uint8_t((y * 255) / h);
        }
    }
}
