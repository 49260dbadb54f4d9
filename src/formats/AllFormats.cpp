#include "AllFormats.h"

#include "Graphics.h"

// Each codec library adds one guarded block here; HAVE_KV_<LIB> is set by CMake when that library exists.

void RegisterAllFormats()
{
    RegisterPlatformFormats();
}

void UnregisterAllFormats()
{
    TPicture::ClearFileFormats();
}
