#include "WBMPImage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Loads the bytes as a WBMP picture, draws it, saves it and checks that the copy reads back the same pixels.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TMemoryStream stream(data, size);
    TWBMPImage picture;
    try {
        picture.LoadFromStream(stream);
    } catch (const Exception&) {
        return 0;
    }
    if (picture.Empty() || int64_t(picture.Width()) * picture.Height() > 1 << 20)
        return 0;
    TBitmap target(picture.Width(), picture.Height(), pf24bit);
    target.Canvas().Draw(0, 0, &picture);
    TMemoryStream saved;
    picture.SaveToStream(saved);
    saved.SetPosition(0);
    TWBMPImage back;
    back.LoadFromStream(saved);
    if (back.Width() != picture.Width() || back.Height() != picture.Height())
        std::abort();
    TBitmap again(back.Width(), back.Height(), pf24bit);
    again.Canvas().Draw(0, 0, &back);
    for (int y = 0; y < target.Height(); ++y)
        for (int x = 0; x < target.Width(); ++x)
            if (target.GetPixel(x, y) != again.GetPixel(x, y))
                std::abort();
    return 0;
}
