#pragma once

// The fit and centring rules of the show routines, free of any window: the caller passes the scroll box's size.

#include "Types.h"

#include <optional>

struct TFitSize {
    int Width = 0;
    int Height = 0;
    friend bool operator==(const TFitSize&, const TFitSize&) = default;
};

// Fit modes: 1 shrinks large pictures, 2 fits every picture (enlarging too), 3 keeps the original size.
enum TFitMode { fmShrinkLarge = 1, fmFitAll = 2, fmOriginal = 3 };

// Display size of a width x height picture in a boxWidth x boxHeight box. Divisions are in floating point and results
// truncated toward zero. A mode outside 1..3 gives the original size. A zero side that the rule would divide by
// raises EZeroDivide, which the open routine reports like a load failure.
TFitSize CalcFitSizeFor(int width, int height, int mode, int boxWidth, int boxHeight);

// Top-left that centres a width x height view in the box; thumbV and thumbH are the scroll bars' thumb sizes that
// stand in for the room the other scroll bar takes. Halves round to even.
TPoint CalcImageOriginFor(int width, int height, int boxWidth, int boxHeight, int thumbV, int thumbH);

// JPEG decoding scale denominator (1, 2, 4 or 8) for an original width fitted to fitWidth: the coarsest scale whose
// decoded width still exceeds the fit width.
int ChooseJpegScale(int originalWidth, int fitWidth);

// Whether a fitted picture is resampled: only when both sides changed.
inline bool NeedsResampling(int originalWidth, int originalHeight, const TFitSize& fit)
{
    return fit.Width != originalWidth && fit.Height != originalHeight;
}
