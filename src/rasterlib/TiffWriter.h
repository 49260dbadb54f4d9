#pragma once

// Uncompressed little-endian TIFF files of one directory and one strip, from 1-, 4-, 8-, 24- and 32-bit bitmaps.

#include "Graphics.h"

#include <string>

// Writes through a temporary file that replaces FileName only when the whole file was written; a bitmap that
// cannot be written raises EInvalidGraphic before anything is touched.
void WriteTiffToFile(const std::string& FileName, const TBitmap& Bitmap);
// Writes one TIFF from the stream's position, offsets counted from there; the stream ends after the header
// (8 bytes after the start), where the directory offset was patched in last.
void WriteTiffToStream(TStream& Stream, const TBitmap& Bitmap);
