#include "Graphics.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// Any bytes: a clean exception or a bitmap. A bitmap that loaded must also draw, and survive being written and
// read back unchanged.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TMemoryStream stream(data, size);
    TBitmap bitmap;
    try {
        bitmap.LoadFromStream(stream);
    } catch (const Exception&) {
        return 0;
    }
    TBitmap drawn(bitmap.Width(), bitmap.Height(), pf24bit);
    drawn.Canvas().Draw(0, 0, &bitmap);

    TMemoryStream written;
    bitmap.SaveToStream(written);
    written.SetPosition(0);
    TBitmap back;
    back.LoadFromStream(written);
    if (back.Width() != bitmap.Width() || back.Height() != bitmap.Height()
        || back.PixelFormat() != bitmap.PixelFormat())
        std::abort();
    int64_t usedBytes = (int64_t(bitmap.Width()) * bitmap.BitsPerPixel() + 7) / 8;
    for (int y = 0; y < bitmap.Height(); ++y)
        if (std::memcmp(back.ScanLine(y), bitmap.ScanLine(y), size_t(usedBytes)) != 0)
            std::abort();
    return 0;
}
