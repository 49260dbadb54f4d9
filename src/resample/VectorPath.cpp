#include "VectorPath.h"

#include <atomic>

namespace {

std::atomic<bool> gEnabled{ResampleVectorPathAvailable()};

} // namespace

bool ResampleVectorPathAvailable()
{
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

void SetResampleVectorPath(bool enabled) { gEnabled = enabled && ResampleVectorPathAvailable(); }

bool ResampleVectorPathEnabled() { return gEnabled; }
