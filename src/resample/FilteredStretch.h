#pragma once

// Two-pass resampling with a separable reconstruction kernel: horizontally into a work bitmap of the
// destination's width and the source's height, then vertically into the destination.

#include "Graphics.h"

// A kernel maps a distance in source pixels to a weight; all are even and zero at and beyond their support.
using TFilterKernel = float (*)(float);

float BoxKernel(float x);
float TriangleKernel(float x);
float HermiteKernel(float x);
float BellKernel(float x);
float BSplineKernel(float x);
float Lanczos3Kernel(float x);
float MitchellKernel(float x);

// sin(pi x) / (pi x), 1 at 0.
float SinC(float x);

// Resamples the whole of Src into the whole of Dst, which already has its final size. Src becomes 24 bits per
// pixel in place, Dst too. Raises Exception "Source bitmap too small" for an empty source, EZeroDivide for a
// one-pixel destination from a larger source, and the bitmap's scan-line range error when the source or the
// destination is one pixel high. Inside a decode's ceiling (TDecodeCeiling) it reads the clock between rows and
// raises ECeilingReached once the ceiling is reached, Dst then partly written.
void FilteredStretch(TBitmap& Src, TBitmap& Dst, TFilterKernel Kernel, float Support);
