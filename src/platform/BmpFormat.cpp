#include "Graphics.h"

// BMP reading and writing for TBitmap.

void ReadBmpStream(TBitmap&, TStream&)
{
    throw EInvalidGraphic("Bitmap reading is not available");
}

void WriteBmpStream(const TBitmap&, TStream&)
{
    throw EInvalidGraphic("Bitmap writing is not available");
}
