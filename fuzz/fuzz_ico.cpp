/*
 * Loads arbitrary bytes as an icon, then draws it at natural size and stretched into a 7 x 5
 * rectangle that starts off the target's left edge.
 */
#include "Icon.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TMemoryStream stream(data, size);
    TIcon icon;
    try {
        icon.LoadFromStream(stream);
        TBitmap target(40, 40, pf24bit);
        target.Canvas().Draw(0, 0, &icon);
        target.Canvas().StretchDraw(Rect(-3, 5, 4, 10), &icon);
    } catch (const Exception&) {
    }
    return 0;
}
