#pragma once

// Shared body of the metafile fuzz targets: load the file and play it into a small bitmap.

#include "Metafile.h"

#include <QCoreApplication>

#include <cstdint>
#include <vector>

inline void FuzzMetafile(const std::vector<uint8_t>& file)
{
    TMemoryStream stream(file.data(), file.size());
    TMetafile metafile;
    try {
        metafile.LoadFromStream(stream);
        TBitmap bitmap(64, 48, pf24bit);
        bitmap.Canvas().StretchDraw(Rect(0, 0, 64, 48), &metafile);
    } catch (const Exception&) {
    }
    // Qt trims its font caches from timer events; without them a long run only grows.
    QCoreApplication::processEvents();
}
