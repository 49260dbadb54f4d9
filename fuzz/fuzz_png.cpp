#include "Graphics.h"
#include "PngCodec.h"

#include <cstddef>
#include <cstdint>

// Loads the bytes as a PNG; a picture that loads is also drawn and written back, so the drawing and encoding
// paths see every header the loader accepts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        TMemoryStream headers(data, size); // the header alone, as the information tool reads it
        ReadPngHeader(headers);
    } catch (const Exception&) {
    }
    TMemoryStream stream(data, size);
    TPngPicture picture;
    try {
        picture.LoadFromStream(stream);
    } catch (const Exception&) {
        return 0;
    }
    if (int64_t(picture.Width()) * picture.Height() > (int64_t(1) << 20))
        return 0;
    try {
        TBitmap canvas(picture.Width() + 1, picture.Height() + 1, pf24bit);
        canvas.Canvas().Draw(1, 1, &picture);
        picture.GetPixels(picture.Width() / 2, picture.Height() / 2);
        picture.Filters = rfAll;
        picture.InterlaceMethod = data[size - 1] & 1 ? ilAdam7 : ilNone;
        TMemoryStream out;
        picture.SaveToStream(out);
        TBitmap bitmap;
        bitmap.Assign(&picture);
    } catch (const Exception&) {
    }
    return 0;
}
