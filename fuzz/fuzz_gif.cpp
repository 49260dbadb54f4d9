#include "GifCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The same picture as far as a file can hold it: screen, global table, and each frame's place, pixels, table,
// interlacing (dropped by the writer for frames with a local table) and transparency.
bool SameTable(TGIFColorMap& a, TGIFColorMap& b)
{
    // Tables are written padded to a power of two with black.
    if (b.Count() < a.Count())
        return false;
    for (int i = 0; i < b.Count(); ++i) {
        TGIFColor want = i < a.Count() ? a.Data()[i] : TGIFColor {};
        if (!(b.Data()[i] == want))
            return false;
    }
    return true;
}

bool Same(TGifPicture& a, TGifPicture& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.Frames().ItemCount() != b.Frames().ItemCount()
        || !SameTable(a.Header().ColorMap, b.Header().ColorMap))
        return false;
    for (int i = 0; i < a.Frames().ItemCount(); ++i) {
        TGIFSubImage& f = *a.Frames().Frame(i);
        TGIFSubImage& g = *b.Frames().Frame(i);
        if (f.BoundsRect() != g.BoundsRect() || f.DataSize() != g.DataSize()
            || std::memcmp(f.Data(), g.Data(), size_t(f.DataSize())) != 0 || !SameTable(f.ColorMap(), g.ColorMap())
            || (f.ColorMap().Count() == 0 && f.Interlaced() != g.Interlaced()) || f.Transparent() != g.Transparent())
            return false;
        if (f.Transparent()
            && f.GraphicControlExtension()->TransparentColorIndex() != g.GraphicControlExtension()->TransparentColorIndex())
            return false;
    }
    return true;
}

} // namespace

// Reads the bytes' headers alone, then loads them as a GIF and draws every frame, the way the viewer shows a still
// picture; then writes the picture with both coders and checks that each copy reads back the same.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        // The headers alone, as the information tool reads them.
        TMemoryStream headers(data, size);
        TGifPicture facts;
        try {
            facts.LoadHeadersFromStream(headers);
        } catch (const Exception&) {
        }
    }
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
        return 0;
    }
    // A frame without an image writes only its extensions, which the next frame would read as its own.
    for (int i = picture.Frames().ItemCount() - 1; i >= 0; --i)
        if (picture.Frames().Frame(i)->Empty())
            picture.Frames().Delete(i);
    for (TGifCompression compression : { gcLZW, gcRLE }) {
        picture.Compression = compression;
        TMemoryStream saved;
        try {
            picture.SaveToStream(saved);
        } catch (const GIFException&) {
            continue; // pixels past their colour table, or no frame left
        }
        saved.SetPosition(0);
        TGifPicture back;
        back.LoadFromStream(saved);
        if (!Same(picture, back))
            std::abort();
    }
    return 0;
}
