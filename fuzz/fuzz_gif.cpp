#include "GifCodec.h"

#include <cstddef>
#include <cstdint>

// Loads the bytes as a GIF and draws every frame, the way the viewer shows a still picture.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TMemoryStream stream(data, size);
    TGifPicture picture;
    try {
        picture.LoadFromStream(stream);
        if (picture.Width() * int64_t(picture.Height()) <= 1 << 16) {
            TBitmap target(picture.Width(), picture.Height(), pf24bit);
            for (int i = 0; i < picture.Frames().ItemCount(); ++i)
                picture.Frames().Frame(i)->Draw(target.Canvas(), target.Canvas().ClipRect(), true, false);
            picture.GetComposedBitmap();
        }
    } catch (const Exception&) {
    }
    return 0;
}
