#include "Resize.h"

#include "CpuClock.h"
#include "FilteredStretch.h"
#include "SmartResize.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace {

constexpr int kFixedShift = 16;
constexpr uint32_t kFixedOne = 1u << kFixedShift;

// a * b / c rounded with halves away from zero, for a >= 0 and c > 0. Positions are kept in 64 bits so that
// sources wider than 32768 pixels do not wrap the 16.16 arithmetic.
int64_t MulDivRound(int64_t a, int64_t b, int64_t c)
{
    return (a * b + c / 2) / c;
}

// One destination column of the smooth resize: the byte offsets of its two source columns and its fraction.
struct TSmoothColumn {
    int64_t Left;
    int64_t Right;
    uint32_t Fraction;
};

std::vector<TSmoothColumn> SmoothColumns(int srcWidth, int dstWidth, int64_t stepX)
{
    std::vector<TSmoothColumn> columns(static_cast<size_t>(dstWidth));
    int64_t posX = stepX;
    for (auto& column : columns) {
        const int64_t ix = posX >> kFixedShift;
        column.Fraction = uint32_t(posX & (kFixedOne - 1));
        int64_t left = std::max<int64_t>(ix - 1, 0);
        if (left >= srcWidth - 1)
            left = srcWidth - 2;
        // A one-pixel-wide source has no second column: both taps read column 0.
        const int64_t right = srcWidth == 1 ? 0 : left + 1;
        if (srcWidth == 1)
            left = 0;
        column.Left = left * 3;
        column.Right = right * 3;
        posX += stepX;
    }
    return columns;
}

} // namespace

void SmoothResizeBitmap(int DstWidth, int DstHeight, TBitmap& Src, TBitmap& Dst)
{
    Src.SetPixelFormat(pf24bit);
    Dst.SetPixelFormat(pf24bit);
    if (int64_t(DstWidth) * DstHeight == 0) {
        Dst.Assign(&Src);
        return;
    }
    Dst.SetSize(DstWidth, DstHeight);
    const int srcWidth = Src.Width();
    const int srcHeight = Src.Height();
    if (srcWidth == Dst.Width() && srcHeight == Dst.Height()) {
        Dst.Assign(&Src);
        return;
    }
    uint8_t* dstRow = Dst.ScanLine(0);
    const int64_t dstStep = Dst.ScanLine(1) - dstRow;
    // An empty row has no pixel to sample, just as a missing row has none.
    if (srcWidth < 1)
        throw EInvalidGraphicOperation(SScanLine);

    const int64_t stepX = MulDivRound(srcWidth - 1, kFixedOne, DstWidth);
    const int64_t stepY = MulDivRound(std::max(srcHeight - 1, 0), kFixedOne, DstHeight);
    const std::vector<TSmoothColumn> columns = SmoothColumns(srcWidth, DstWidth, stepX);

    TCeilingReader ceiling;
    int64_t posY = stepY;
    for (int y = 0; y < DstHeight; ++y) {
        ceiling.Done(DstWidth);
        const int64_t iy = posY >> kFixedShift;
        const uint32_t fy = uint32_t(posY & (kFixedOne - 1));
        int64_t upper, lower;
        if (iy >= srcHeight - 1) {
            upper = int64_t(srcHeight) - 2;
            lower = int64_t(srcHeight) - 1;
        } else {
            upper = std::max<int64_t>(iy - 1, 0);
            lower = upper + 1;
        }
        // A source one pixel high asks for row -1 here and fails with the bitmap's range error.
        const uint8_t* rowA = Src.ScanLine(int(std::clamp<int64_t>(upper, -1, INT_MAX)));
        const uint8_t* rowB = Src.ScanLine(int(std::clamp<int64_t>(lower, -1, INT_MAX)));
        const uint32_t wa = kFixedOne - fy;
        const uint32_t wb = fy + 1;
        uint8_t* out = dstRow;
        for (const TSmoothColumn& column : columns) {
            // MulDiv(FX, W, 65536) for non-negative values; everything stays below 2^32.
            const uint32_t ur = (column.Fraction * wa + kFixedOne / 2) >> kFixedShift;
            const uint32_t ul = wa - ur;
            const uint32_t lr = (column.Fraction * wb + kFixedOne / 2) >> kFixedShift;
            const uint32_t ll = wb - lr;
            const uint8_t* a = rowA + column.Left;
            const uint8_t* b = rowA + column.Right;
            const uint8_t* c = rowB + column.Left;
            const uint8_t* d = rowB + column.Right;
            for (int k = 0; k < 3; ++k)
                out[k] = uint8_t((a[k] * ul + b[k] * ur + c[k] * ll + d[k] * lr) >> kFixedShift);
            out += 3;
        }
        posY += stepY;
        dstRow += dstStep;
    }
}

namespace {

void ResizeByCode(
    TBitmap& Src, TBitmap& Dst, TResizeFilter FilterCode, int SrcWidth, int SrcHeight, int DstWidth, int DstHeight)
{
    switch (FilterCode) {
    case MitchellFilter:
        FilteredStretch(Src, Dst, MitchellKernel, 2.0f);
        break;
    case Lanczos3Filter:
        FilteredStretch(Src, Dst, Lanczos3Kernel, 3.0f);
        break;
    case SplineFilter:
        FilteredStretch(Src, Dst, BSplineKernel, 2.0f);
        break;
    case BellFilter:
        FilteredStretch(Src, Dst, BellKernel, 1.5f);
        break;
    case TriangleFilter:
        FilteredStretch(Src, Dst, TriangleKernel, 1.0f);
        break;
    case HermiteFilter:
        FilteredStretch(Src, Dst, HermiteKernel, 1.0f);
        break;
    case StretchDraw:
        Dst.Canvas().StretchDraw(Dst.Canvas().ClipRect(), &Src);
        break;
    case SmartResize: {
        // The area resampler reports by result code; a rejected call leaves Dst as it was, unreported.
        const int lastX = int(std::max<int64_t>(int64_t(DstWidth) - 1, INT_MIN));
        const int lastY = int(std::max<int64_t>(int64_t(DstHeight) - 1, INT_MIN));
        if (SmartResizeBitmap(&Src, &Dst, 0.0, 0.0, SrcWidth, SrcHeight, 0, 0, lastX, lastY, 0.9, nullptr) == srFailed
            && TDecodeCeiling::Reached())
            throw ECeilingReached();
        break;
    }
    case SmoothResize:
        SmoothResizeBitmap(DstWidth, DstHeight, Src, Dst);
        break;
    case StretchBltResize:
        StretchBlt(Dst, 0, 0, DstWidth, DstHeight, Src, 0, 0, SrcWidth, SrcHeight, SRCCOPY);
        break;
    default:
        break;
    }
}

} // namespace

void ResizeWithFilter(
    TBitmap& Src, TBitmap& Dst, TResizeFilter FilterCode, int SrcWidth, int SrcHeight, int DstWidth, int DstHeight)
{
    try {
        ResizeByCode(Src, Dst, FilterCode, SrcWidth, SrcHeight, DstWidth, DstHeight);
    } catch (const ECeilingReached&) {
        // The picture has been decoded: past the ceiling it is shown stretched to the nearest pixel, which costs
        // the destination's pixels alone, rather than not at all.
        Dst.Canvas().StretchDraw(Dst.Canvas().ClipRect(), &Src);
    }
}
