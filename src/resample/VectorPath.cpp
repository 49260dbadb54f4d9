/*
 * Chooses the vector level for the resamplers: it detects the processor's best level, lets a
 * caller lower it, and keeps the choice in one atomic shared by the setter and the getter. The
 * getter detects lazily on its first call when nothing was set.
 */
#include "VectorPath.h"

#include <atomic>

namespace {

TVectorLevel BestLevel()
{
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        // AVX-512 is considered only once AVX2 and FMA are present, and it needs all four of the
        // F, BW, VL and DQ subsets.
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
            && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq"))
            return TVectorLevel::Avx512;
        return TVectorLevel::Avx2;
    }
#endif
    return TVectorLevel::Portable;
}

// -1 until first asked or set: constant-initialised, so a choice made during another file's static
// initialisation is not overwritten afterwards.
std::atomic<int> gLevel { -1 };

} // namespace

std::vector<TVectorLevel> AvailableVectorLevels()
{
    std::vector<TVectorLevel> levels { TVectorLevel::Portable };
    const TVectorLevel best = BestLevel();
    if (best >= TVectorLevel::Avx2)
        levels.push_back(TVectorLevel::Avx2);
    if (best >= TVectorLevel::Avx512)
        levels.push_back(TVectorLevel::Avx512);
    return levels;
}

void SetVectorLevel(TVectorLevel level)
{
    // A request above the processor's best is lowered to it: Avx512 on an AVX2-only processor
    // stores Avx2.
    gLevel = int(level < BestLevel() ? level : BestLevel());
}

TVectorLevel CurrentVectorLevel()
{
    int level = gLevel;
    // Two concurrent first calls can both detect here, but both store the same value.
    if (level < 0) {
        level = int(BestLevel());
        gLevel = level;
    }
    return TVectorLevel(level);
}
