/*
 * Finds a picture file's size, and for GIF its frame count and version, mostly by reading headers
 * only. The graphic class is chosen by file extension and instantiated only to test its type; the
 * first matching branch reads just that format's header. Every size passes through SetSize, which
 * rejects sides beyond int and pixel counts beyond kMaxBitmapPixels. Branches for codec libraries
 * that are not built drop out at compile time, and unmatched classes load the whole file.
 */
#include "PictureFacts.h"

#include "Graphics.h"
#include "Jpeg.h"
#include "SysUtils.h"

#if HAVE_KV_PNG
#include "PngCodec.h"
#endif
#if HAVE_KV_WBMP
#include "WBMPImage.h"
#endif
#if HAVE_KV_GIF
#include "GifCodec.h"
#endif
#if HAVE_KV_RASTERLIB
#include "RasterFormats.h"
#endif

#include <climits>
#include <memory>

namespace {

void SetSize(TPictureFacts& facts, uint64_t width, uint64_t height)
{
    // Both sides are at most INT_MAX here, so their 64-bit product cannot overflow. A negative int
    // cast to uint64_t becomes huge and is rejected here too.
    if (width > uint64_t(INT_MAX) || height > uint64_t(INT_MAX) || width * height > uint64_t(kMaxBitmapPixels))
        throw EOutOfMemory(SOutOfMemory);
    facts.Width = int(width);
    facts.Height = int(height);
}

[[noreturn]] void NotThisFormat(const std::string& fileName)
{
    throw EInvalidGraphic("Cannot read the header of " + ExtractFileName(fileName));
}

} // namespace

TPictureFacts ReadPictureFacts(const std::string& fileName)
{
    const std::string ext = ExtractFileExt(fileName);
    const TGraphicClass* cls = TPicture::FindGraphicClass(ext);
    // The file is opened only after its extension maps to a class.
    if (cls == nullptr)
        throw EInvalidGraphic("Unknown picture file extension (" + ext + ")");
    std::unique_ptr<TGraphic> graphic = cls->Create();
    TPictureFacts facts;
    TFileStream stream(fileName, fmOpenRead);
#if HAVE_KV_GIF
    if (auto* gif = dynamic_cast<TGifPicture*>(graphic.get())) {
        gif->LoadHeadersFromStream(stream);
        SetSize(facts, uint64_t(gif->Width()), uint64_t(gif->Height()));
        facts.GifFrames = gif->Frames().ItemCount();
        facts.GifVersion = gif->GetFormatVersion();
        return facts;
    }
#endif
#if HAVE_KV_PNG
    if (dynamic_cast<TPngPicture*>(graphic.get()) != nullptr) {
        const TPngHeaderData header = ReadPngHeader(stream);
        SetSize(facts, header.Width, header.Height);
        return facts;
    }
#endif
#if HAVE_KV_WBMP
    if (dynamic_cast<TWBMPImage*>(graphic.get()) != nullptr) {
        // No pixel bytes are checked here; a side above INT_MAX from the 32-bit header is rejected
        // by SetSize.
        ReadMultiByteInt(stream); // type
        ReadMultiByteInt(stream); // fixed header
        const uint32_t width = ReadMultiByteInt(stream);
        const uint32_t height = ReadMultiByteInt(stream);
        SetSize(facts, width, height);
        return facts;
    }
#endif
#if HAVE_KV_RASTERLIB
    if (auto* raster = dynamic_cast<TRasterGraphic*>(graphic.get())) {
        uint32_t width = 0, height = 0;
        if (!raster->ReadPictureSize(stream, width, height))
            NotThisFormat(fileName);
        SetSize(facts, width, height);
        return facts;
    }
#endif
    if (dynamic_cast<TJPEGImage*>(graphic.get()) != nullptr) {
        const TPoint size = ReadJpegSize(stream);
        SetSize(facts, uint64_t(size.X), uint64_t(size.Y));
        return facts;
    }
    // typeid requires an exact TBitmap match, so TBitmap subclasses skip the BMP header reader and
    // load in full below.
    if (typeid(*graphic) == typeid(TBitmap)) {
        const TPoint size = ReadBmpSize(stream);
        SetSize(facts, uint64_t(size.X), uint64_t(size.Y));
        return facts;
    }
    // Icons and metafiles read no more than their headers and records when they load: an icon holds at most a small
    // image, and a metafile is played when it is drawn.
    graphic->LoadFromStream(stream);
    // Negative sizes count as 0.
    SetSize(facts, uint64_t(std::max(graphic->Width(), 0)), uint64_t(std::max(graphic->Height(), 0)));
    return facts;
}
