#pragma once

// Shared body of the metafile fuzz targets: load the file and play it into a small bitmap, then at its own frame size.

#include "Graphics.h"
#include "Metafile.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// The most pixels a play at the file's own size draws into: the target and the 32-bit copy it is drawn on take
// 224 MB, within the run's memory limit beside the sanitizer's. A larger frame is drawn scaled down to it.
inline constexpr int64_t kMaxFuzzFramePixels = int64_t(1) << 25;

inline void FuzzMetafile(const std::vector<uint8_t>& file)
{
    TMemoryStream stream(file.data(), file.size());
    TMetafile metafile;
    try {
        metafile.LoadFromStream(stream);
        {
            TBitmap bitmap(64, 48, pf24bit);
            bitmap.Canvas().StretchDraw(Rect(0, 0, 64, 48), &metafile);
        }
        // Work that grows with the target (dashes along long lines, blits to huge rectangles) shows only at the size
        // the viewer draws the file at.
        double w = std::max(1, metafile.Width()), h = std::max(1, metafile.Height());
        const double k = std::sqrt(double(kMaxFuzzFramePixels) / (w * h));
        if (k < 1)
            w = std::max(1.0, std::floor(w * k)), h = std::max(1.0, std::floor(h * k));
        TBitmap bitmap(int(w), int(h), pf24bit);
        bitmap.Canvas().StretchDraw(Rect(0, 0, int(w), int(h)), &metafile);
    } catch (const Exception&) {
    }
    // Qt trims its font caches from timer events; without them a long run only grows.
    QCoreApplication::processEvents();
}
