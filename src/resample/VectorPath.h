#pragma once

// The resamplers' inner loops have an AVX2 and FMA version beside the portable one; both give the same bytes.
// The vector loops run when the processor has those instructions, unless switched off (tests compare both).

bool ResampleVectorPathAvailable();
void SetResampleVectorPath(bool enabled);
bool ResampleVectorPathEnabled();
