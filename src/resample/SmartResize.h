#pragma once

// Area resampling of a floating-point source rectangle onto an integer destination rectangle, axis by axis
// through a work bitmap, tile by tile within a pixel budget. Failures come back as result codes.

#include "Graphics.h"

#include <cstdint>
#include <functional>

// How one destination column or row reads its source line: a run of whole pixels of weight 1, optionally a
// partly covered pixel before it (taps First, Start - 1, Start) and after it (taps End, End + 1, Last).
struct TSpanRecord {
    int32_t Start = 0;
    int32_t End = 0; // the run is empty when End < Start
    bool LeftEdge = false;
    bool RightEdge = false;
    int32_t First = 0;
    int32_t Last = 0;
    float LeftWeights[3] = { 0.0f, 0.0f, 0.0f };
    float RightWeights[3] = { 0.0f, 0.0f, 0.0f };
    float Scale = 1.0f; // divisor of the weighted sum
};

// One tile along an axis: the source indices it reads and the destination indices it writes.
struct TTileRecord {
    int32_t SrcFirst = 0;
    int32_t SrcLast = 0;
    int32_t DstFirst = 0;
    int32_t DstLast = 0;
};

// Called after each tile with its destination rectangle (inclusive), its 1-based number and the tile count.
// Clearing Continue aborts the resize.
using TResizeProgress
    = std::function<void(int X1, int Y1, int X2, int Y2, int TileNumber, int TileCount, bool& Continue)>;

// Pixel budget of the work bitmap.
inline constexpr int kDefaultTileBudget = 131072;
extern int TileBudget;

// Result codes.
inline constexpr int srOk = 0;
inline constexpr int srInvalidSource = 1;
inline constexpr int srInvalidDestination = 2;
inline constexpr int srInvalidSourceRect = 3;
inline constexpr int srInvalidDestinationRect = 4;
inline constexpr int srInvalidPrecision = 5;
inline constexpr int srFailed = 6;

// Maps [SrcX1, SrcX2) x [SrcY1, SrcY2) of Src onto the inclusive rectangle DstX1..DstX2 x DstY1..DstY2 of Dst.
// Both bitmaps must be 24 bits per pixel; neither is converted or resized, and nothing outside the destination
// rectangle is written. Precision lies strictly between 0 and 1. Returns a result code, never raises: srFailed also
// when a decode's ceiling (TDecodeCeiling), read between tiles, is reached.
int SmartResizeBitmap(TBitmap* Src, TBitmap* Dst, double SrcX1, double SrcY1, double SrcX2, double SrcY2, int DstX1,
    int DstY1, int DstX2, int DstY2, double Precision, const TResizeProgress& Callback = nullptr);

// The text that goes with a result code ("" for success).
const char* SmartResizeErrorText(int code);

// The building blocks, exposed for the tests.
// Integral from 0 to x (x >= 0) of the even, box-like kernel that is zero beyond 1.5 and integrates to 1.
double KernelIntegral(double x);
// Integral of the kernel from Lo to Hi.
double KernelArea(double Hi, double Lo);
// The kernel mass over [Lo, Hi] of the kernels centred on pixels Index - 1, Index and Index + 1.
void EdgeWeights(double Lo, double Hi, int Index, float& W0, float& W1, float& W2);
// How well a run [RunStart, RunEnd] matches a span [SpanStart, SpanEnd]: 1 for a perfect match.
double SpanMatch(double RunEnd, double RunStart, double SpanEnd, double SpanStart);
// The record for the span [Lo, Hi] of a line of Count source pixels at per-axis precision P.
TSpanRecord ComputeSpan(int Count, double Lo, double Hi, double P);
