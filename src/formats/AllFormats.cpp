#include "AllFormats.h"

#include "Graphics.h"

#ifdef HAVE_KV_PNG
#include "PngCodec.h"
#endif

// Each codec library adds one guarded block here; HAVE_KV_<LIB> is set by CMake when that library exists.

void RegisterAllFormats()
{
    RegisterPlatformFormats();
#ifdef HAVE_KV_PNG
    RegisterPngFormat();
#endif
}

void UnregisterAllFormats()
{
    TPicture::ClearFileFormats();
}
