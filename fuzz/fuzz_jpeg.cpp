#include "Jpeg.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TMemoryStream stream(data, size);
    TJPEGImage jpeg;
    try {
        jpeg.LoadFromStream(stream);
        // Large pictures decode at 1/8 so that the fuzzer spends its time on the parser, not on pixels.
        if (int64_t(jpeg.Width()) * jpeg.Height() > (int64_t(1) << 22))
            jpeg.SetScale(jsEighth);
        jpeg.SetPerformance(size % 2 ? jpBestSpeed : jpBestQuality);
        TBitmap target(16, 16, pf24bit);
        target.Canvas().StretchDraw(Rect(0, 0, 16, 16), &jpeg);
    } catch (const Exception&) {
    }
    return 0;
}
