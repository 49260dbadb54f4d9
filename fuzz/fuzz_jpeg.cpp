#include "Jpeg.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        TMemoryStream headers(data, size); // the headers alone, as the information tool reads them
        ReadJpegSize(headers);
    } catch (const Exception&) {
    }
    TMemoryStream stream(data, size);
    TJPEGImage jpeg;
    try {
        jpeg.LoadFromStream(stream);
        // Pixels cost time without reaching new code: large pictures decode at 1/8, huge ones not at all.
        const int64_t pixels = int64_t(jpeg.Width()) * jpeg.Height();
        if (pixels > (int64_t(1) << 24))
            return 0;
        if (pixels > (int64_t(1) << 20))
            jpeg.SetScale(jsEighth);
        jpeg.SetPerformance(size % 2 ? jpBestSpeed : jpBestQuality);
        TBitmap target(16, 16, pf24bit);
        target.Canvas().StretchDraw(Rect(0, 0, 16, 16), &jpeg);
    } catch (const Exception&) {
    }
    return 0;
}
