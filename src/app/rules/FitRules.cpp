/*
 * Computes the display size, the centring origin and the JPEG decode scale for a picture in a box,
 * in floating point with truncation or rounding to integers. TruncDiv guards each division,
 * throwing on a zero divisor or on a result that is not finite or is outside the int range.
 */
#include "FitRules.h"

#include "Exceptions.h"
#include "SysUtils.h"

#include <cmath>

namespace {

// Truncation of a quotient that the rules compute in floating point; a zero divisor fails as the
// floating-point unit would report it, instead of turning infinity into an undefined integer.
int64_t TruncDiv(double numerator, double denominator, double factor)
{
    if (denominator == 0)
        throw EZeroDivide("Floating point division by zero");
    double value = numerator / denominator * factor;
    if (!std::isfinite(value) || std::fabs(value) > 2147483647.0)
        throw EInvalidOp("Invalid floating point operation");
    return Trunc(value);
}

} // namespace

TFitSize CalcFitSizeFor(int width, int height, int mode, int boxWidth, int boxHeight)
{
    if (mode != fmShrinkLarge && mode != fmFitAll)
        return {width, height};
    // h is the height at the box width; e.g. 400x300 in a 200-wide box gives 300/400*200 = 150. A
    // zero width throws here, before the mode is looked at.
    int64_t h = TruncDiv(height, width, boxWidth);
    if (mode == fmShrinkLarge) {
        if (boxHeight <= h) {
            if (height <= boxHeight)
                return {width, height};
            return {int(TruncDiv(width, height, boxHeight)), boxHeight};
        }
        if (width <= boxWidth)
            return {width, height};
        return {boxWidth, int(h)};
    }
    if (boxHeight <= h)
        return {int(TruncDiv(width, height, boxHeight)), boxHeight};
    return {boxWidth, int(h)};
}

TPoint CalcImageOriginFor(int width, int height, int boxWidth, int boxHeight, int thumbV, int thumbH)
{
    TPoint origin;
    if (height < boxHeight) {
        double room = width <= boxWidth ? boxHeight : boxHeight - thumbV;
        origin.Y = int(Round(room / 2 - height / 2.0));
    }
    if (width < boxWidth) {
        double room = height <= boxHeight ? boxWidth : boxWidth - thumbH;
        origin.X = int(Round(room / 2 - width / 2.0));
    }
    return origin;
}

int ChooseJpegScale(int originalWidth, int fitWidth)
{
    double ow = originalWidth;
    // e.g. 4000 wide fitted to 600: 4000/8 = 500 is not above 600, but 4000/4 = 1000 is, so 4 is
    // chosen.
    for (int scale : {8, 4, 2})
        if (ow / scale > fitWidth)
            return scale;
    return 1;
}
