#include "AllFormats.h"

#include "Graphics.h"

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
#if HAVE_KV_WBMP
    RegisterWbmpFormat();
#endif
#if HAVE_KV_GIF
    RegisterGifFormat();
#endif
#if HAVE_KV_RASTERLIB
    RegisterRasterFormats();
#endif
#if HAVE_KV_PLATFORM_QT
    TPicture::RegisterFileFormat("wmf", "Windows metafiles", GraphicClassOf<TMetafile>());
    TPicture::RegisterFileFormat("emf", "Windows enhanced meta files", GraphicClassOf<TMetafile>());
#endif
}

void UnregisterAllFormats()
{
    TPicture::ClearFileFormats();
}
