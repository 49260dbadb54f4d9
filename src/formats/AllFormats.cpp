#include "AllFormats.h"

#include "Graphics.h"

#if HAVE_KV_PNG
#include "PngCodec.h"
#endif
#if HAVE_KV_GIF
#include "GifCodec.h"
#endif
#if HAVE_KV_RASTERLIB
#include "RasterFormats.h"
#endif
#if HAVE_KV_PLATFORM_QT
#include "Metafile.h"
#endif

// Each codec library adds one guarded block here; HAVE_KV_<LIB> is set by CMake when that library exists.

void RegisterAllFormats()
{
    RegisterPlatformFormats();
#if HAVE_KV_PNG
    RegisterPngFormat();
#endif
#if HAVE_KV_GIF
    RegisterGifFormat();
#endif
#if HAVE_KV_PLATFORM_QT
    const TGraphicClass* metafile = &GraphicClassOf<TMetafile>();
#else
    const TGraphicClass* metafile = nullptr;
#endif
#if HAVE_KV_RASTERLIB
    // The raster library's format list also carries the platform's own classes, metafiles included.
    RegisterRasterFormats(metafile);
#else
    if (metafile) {
        TPicture::RegisterFileFormat("wmf", "Windows metafiles", *metafile);
        TPicture::RegisterFileFormat("emf", "Windows enhanced meta files", *metafile);
    }
#endif
}

void UnregisterAllFormats()
{
#if HAVE_KV_RASTERLIB
    UnregisterRasterFormats();
#endif
    TPicture::ClearFileFormats();
}
