#pragma once

// The resamplers' inner loops come in a portable version and vector versions (AVX2 with FMA, and AVX-512 for
// the area resampler); all give the same bytes. The widest level the processor has is used unless a lower one
// is chosen (tests run every level and compare).

#include <vector>

enum class TVectorLevel { Portable, Avx2, Avx512 };

// The levels this processor can run, lowest first (always at least Portable).
std::vector<TVectorLevel> AvailableVectorLevels();
// Chooses a level, lowered to the best one available.
void SetVectorLevel(TVectorLevel level);
TVectorLevel CurrentVectorLevel();
