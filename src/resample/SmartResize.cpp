#include "SmartResize.h"

#include <algorithm>
#include <cmath>
#include <vector>

int TileBudget = kDefaultTileBudget;

namespace {

// A failure with its result code; the routine catches it and answers the code.
class EResizeFailure : public Exception {
public:
    EResizeFailure(int code) : Exception(SmartResizeErrorText(code)), Code(code) {}
    int Code;
};

// Integer run sums are exact in single precision up to 2^24.
constexpr int64_t kExactRunLength = 65793;

uint8_t ToByte(double value)
{
    if (value > 255.0)
        return 255;
    if (value < 0.0)
        return 0;
    return uint8_t(std::nearbyint(value));
}

// The weighted sum of one record over a line, channel by channel. pixel(j) gives the three bytes of index j;
// the sum is a single that rounds at each step, the edge terms are evaluated in double before they are added.
template <class PixelAt>
inline void ApplySpan(const TSpanRecord& r, PixelAt pixel, uint8_t* out)
{
    float sum[3] = {0.0f, 0.0f, 0.0f};
    if (r.LeftEdge) {
        const uint8_t* a = pixel(r.First);
        const uint8_t* b = pixel(r.Start - 1);
        const uint8_t* c = pixel(r.Start);
        for (int k = 0; k < 3; ++k)
            sum[k] = float(double(sum[k]) + a[k] * double(r.LeftWeights[0]) + b[k] * double(r.LeftWeights[1]) +
                           c[k] * double(r.LeftWeights[2]));
    }
    if (!r.LeftEdge && r.End - r.Start < kExactRunLength) {
        uint32_t run[3] = {0, 0, 0};
        for (int32_t j = r.Start; j <= r.End; ++j) {
            const uint8_t* p = pixel(j);
            run[0] += p[0];
            run[1] += p[1];
            run[2] += p[2];
        }
        for (int k = 0; k < 3; ++k)
            sum[k] = float(run[k]);
    } else {
        for (int32_t j = r.Start; j <= r.End; ++j) {
            const uint8_t* p = pixel(j);
            for (int k = 0; k < 3; ++k)
                sum[k] += float(p[k]);
        }
    }
    if (r.RightEdge) {
        const uint8_t* a = pixel(r.End);
        const uint8_t* b = pixel(r.End + 1);
        const uint8_t* c = pixel(r.Last);
        for (int k = 0; k < 3; ++k)
            sum[k] = float(double(sum[k]) + a[k] * double(r.RightWeights[0]) + b[k] * double(r.RightWeights[1]) +
                           c[k] * double(r.RightWeights[2]));
    }
    for (int k = 0; k < 3; ++k)
        out[k] = ToByte(double(sum[k]) / double(r.Scale));
}

// The lowest and highest source index a record really reads. With an empty run and one edge these reach past
// First or Last (the edge's own taps), so the tiles use these bounds.
int32_t LowestRead(const TSpanRecord& r)
{
    if (r.LeftEdge)
        return r.First;
    return std::min(r.Start, r.End);
}

int32_t HighestRead(const TSpanRecord& r)
{
    if (r.RightEdge)
        return r.Last;
    return std::max(r.Start, r.End);
}

void BuildSpans(std::vector<TSpanRecord>& records, int dstFrom, int dstTo, double p, int count, double srcLo,
                double srcHi)
{
    const double n = double(dstTo) - double(dstFrom) + 1.0;
    for (int64_t d = dstFrom; d <= dstTo; ++d) {
        const double lo = srcLo + double(d - dstFrom) / n * (srcHi - srcLo);
        const double hi = srcLo + double(d - dstFrom + 1) / n * (srcHi - srcLo);
        records[size_t(d - dstFrom)] = ComputeSpan(count, lo, hi, p);
    }
}

struct TTiles {
    std::vector<TTileRecord> Tiles;
    int32_t LongestDst = 0;
    int32_t LongestSrc = 0;
};

// Splits dstFrom..dstTo into tiles of about side pixels; records[0] belongs to dstFrom.
TTiles BuildTiles(int dstFrom, int dstTo, const std::vector<TSpanRecord>& records, double side)
{
    const int64_t n = int64_t(dstTo) - dstFrom + 1;
    const double perSide = double(n) / side;
    // A budget too small for one pixel (or none at all) gives one destination pixel per tile.
    const int64_t count = perSide < double(n) ? std::min<int64_t>(int64_t(perSide) + 1, n) : n;
    TTiles result;
    int64_t next = dstFrom;
    for (int64_t t = 0; t < count && next <= dstTo; ++t) {
        int64_t last = int64_t(std::nearbyint(double(n) / double(count) * double(t + 1))) + dstFrom - 1;
        last = std::clamp<int64_t>(last, next, dstTo);
        if (t == count - 1)
            last = dstTo;
        TTileRecord tile;
        tile.DstFirst = int32_t(next);
        tile.DstLast = int32_t(last);
        tile.SrcFirst = LowestRead(records[size_t(next - dstFrom)]);
        tile.SrcLast = HighestRead(records[size_t(next - dstFrom)]);
        for (int64_t d = next; d <= last; ++d) {
            tile.SrcFirst = std::min(tile.SrcFirst, LowestRead(records[size_t(d - dstFrom)]));
            tile.SrcLast = std::max(tile.SrcLast, HighestRead(records[size_t(d - dstFrom)]));
        }
        result.LongestDst = std::max(result.LongestDst, tile.DstLast - tile.DstFirst + 1);
        result.LongestSrc = std::max(result.LongestSrc, tile.SrcLast - tile.SrcFirst + 1);
        result.Tiles.push_back(tile);
        next = last + 1;
    }
    return result;
}

void Resample(TBitmap& src, TBitmap& dst, double srcX1, double srcY1, double srcX2, double srcY2, int dstX1,
              int dstY1, int dstX2, int dstY2, double precision, const TResizeProgress& callback)
{
    const double p = std::sqrt(precision);
    std::vector<TSpanRecord> columns(size_t(int64_t(dstX2) - dstX1 + 1));
    std::vector<TSpanRecord> rows(size_t(int64_t(dstY2) - dstY1 + 1));
    BuildSpans(columns, dstX1, dstX2, p, src.Width(), srcX1, srcX2);
    BuildSpans(rows, dstY1, dstY2, p, src.Height(), srcY1, srcY2);

    const double ratio = (srcX2 - srcX1) * (srcY2 - srcY1) / double(columns.size()) / double(rows.size());
    const double side = std::sqrt(double(TileBudget) / 3.0 / (ratio + 1.0));
    const TTiles columnTiles = BuildTiles(dstX1, dstX2, columns, side);
    const TTiles rowTiles = BuildTiles(dstY1, dstY2, rows, side);

    const bool horizontalFirst = double(columns.size()) < srcX2 - srcX1;
    TBitmap work(horizontalFirst ? columnTiles.LongestDst : columnTiles.LongestSrc,
                 horizontalFirst ? rowTiles.LongestSrc : rowTiles.LongestDst, pf24bit);
    uint8_t* const workBits = work.Bits();
    const int64_t workStep = work.RowBytes();
    std::vector<const uint8_t*> lines;

    const int tileCount = int(columnTiles.Tiles.size() * rowTiles.Tiles.size());
    int tileNumber = 0;
    for (const TTileRecord& rt : rowTiles.Tiles) {
        for (const TTileRecord& ct : columnTiles.Tiles) {
            if (horizontalFirst) {
                for (int y = rt.SrcFirst; y <= rt.SrcLast; ++y) {
                    const uint8_t* in = src.ScanLine(y);
                    uint8_t* out = workBits + int64_t(y - rt.SrcFirst) * workStep;
                    for (int d = ct.DstFirst; d <= ct.DstLast; ++d)
                        ApplySpan(
                            columns[size_t(d - dstX1)], [in](int32_t j) { return in + int64_t(j) * 3; },
                            out + int64_t(d - ct.DstFirst) * 3);
                }
                lines.clear();
                for (int y = rt.SrcFirst; y <= rt.SrcLast; ++y)
                    lines.push_back(workBits + int64_t(y - rt.SrcFirst) * workStep);
                for (int e = rt.DstFirst; e <= rt.DstLast; ++e) {
                    uint8_t* out = dst.ScanLine(e);
                    const TSpanRecord& record = rows[size_t(e - dstY1)];
                    for (int d = ct.DstFirst; d <= ct.DstLast; ++d) {
                        const int64_t x = int64_t(d - ct.DstFirst) * 3;
                        const int origin = rt.SrcFirst;
                        ApplySpan(
                            record, [&lines, x, origin](int32_t j) { return lines[size_t(j - origin)] + x; },
                            out + int64_t(d) * 3);
                    }
                }
            } else {
                lines.clear();
                for (int y = rt.SrcFirst; y <= rt.SrcLast; ++y)
                    lines.push_back(src.ScanLine(y));
                for (int e = rt.DstFirst; e <= rt.DstLast; ++e) {
                    uint8_t* out = workBits + int64_t(e - rt.DstFirst) * workStep;
                    const TSpanRecord& record = rows[size_t(e - dstY1)];
                    const int origin = rt.SrcFirst;
                    for (int x = ct.SrcFirst; x <= ct.SrcLast; ++x) {
                        const int64_t offset = int64_t(x) * 3;
                        ApplySpan(
                            record, [&lines, offset, origin](int32_t j) { return lines[size_t(j - origin)] + offset; },
                            out + int64_t(x - ct.SrcFirst) * 3);
                    }
                }
                for (int e = rt.DstFirst; e <= rt.DstLast; ++e) {
                    const uint8_t* in = workBits + int64_t(e - rt.DstFirst) * workStep;
                    uint8_t* out = dst.ScanLine(e);
                    const int origin = ct.SrcFirst;
                    for (int d = ct.DstFirst; d <= ct.DstLast; ++d)
                        ApplySpan(
                            columns[size_t(d - dstX1)],
                            [in, origin](int32_t j) { return in + int64_t(j - origin) * 3; }, out + int64_t(d) * 3);
                }
            }
            ++tileNumber;
            if (callback) {
                bool keepGoing = true;
                callback(ct.DstFirst, rt.DstFirst, ct.DstLast, rt.DstLast, tileNumber, tileCount, keepGoing);
                if (!keepGoing)
                    throw Exception("Aborted by user");
            }
        }
    }
}

} // namespace

const char* SmartResizeErrorText(int code)
{
    switch (code) {
    case srInvalidSource:
        return "Invalid source image";
    case srInvalidDestination:
        return "Invalid destination image";
    case srInvalidSourceRect:
        return "Invalid source rectangle";
    case srInvalidDestinationRect:
        return "Invalid destination rectangle";
    case srInvalidPrecision:
        return "Invalid precision";
    case srFailed:
        return "Aborted by user";
    default:
        return "";
    }
}

double KernelIntegral(double x)
{
    if (x <= 0.5)
        return 8.0 / 3.0 * x * x * x * x - 3.0 * x * x * x + 17.0 / 12.0 * x;
    if (x <= 1.0)
        return 4.0 / 3.0 * x * x * x * x - 23.0 / 6.0 * x * x * x + 13.0 / 4.0 * x * x - 13.0 / 24.0 * x +
               17.0 / 48.0;
    if (x <= 1.5)
        return -4.0 / 3.0 * x * x * x * x + 41.0 / 6.0 * x * x * x - 51.0 / 4.0 * x * x + 81.0 / 8.0 * x -
               37.0 / 16.0;
    return 0.5;
}

double KernelArea(double Hi, double Lo)
{
    if (Lo >= 0.0 && Hi >= 0.0)
        return KernelIntegral(Hi) - KernelIntegral(Lo);
    if (Hi <= 0.0)
        return KernelIntegral(-Lo) - KernelIntegral(-Hi);
    return KernelIntegral(Hi) + KernelIntegral(-Lo);
}

void EdgeWeights(double Lo, double Hi, int Index, float& W0, float& W1, float& W2)
{
    const double d1 = Lo - Index - 0.5;
    const double d2 = Hi - Index - 0.5;
    W0 = float(KernelArea(d2 + 1.0, d1 + 1.0));
    W1 = float(KernelArea(d2, d1));
    W2 = float(KernelArea(d2 - 1.0, d1 - 1.0));
}

double SpanMatch(double RunEnd, double RunStart, double SpanEnd, double SpanStart)
{
    const double m = std::max(RunEnd - RunStart, SpanEnd - SpanStart);
    return (m - std::fabs(RunStart - SpanStart) - std::fabs(RunEnd - SpanEnd)) / m;
}

TSpanRecord ComputeSpan(int Count, double Lo, double Hi, double P)
{
    TSpanRecord r;
    if (Count == 1 || Hi <= 0.0)
        return r;
    if (Lo >= Count) {
        r.Start = r.End = r.First = r.Last = Count - 1;
        return r;
    }
    int32_t l = 0;
    if (Lo > 0.0)
        l = int32_t(Lo);
    else
        Lo = 0.0;
    int32_t h = Count - 1;
    if (Hi < Count)
        h = int32_t(Hi);
    else
        Hi = Count;

    if (h == l) {
        // The span lies inside one pixel: that pixel alone, or the pixel as a partly covered edge.
        if (SpanMatch(l + 1, l, Hi, Lo) >= P) {
            r.Start = r.End = r.First = r.Last = l;
            return r;
        }
        r.Start = l + 1;
        r.End = l - 1;
        r.Scale = float(Hi - Lo);
        if (l + 1 == Count) {
            r.RightEdge = true;
            r.First = l - 1;
            r.Last = std::min(l + 1, Count - 1);
            EdgeWeights(Lo, Hi, l, r.RightWeights[0], r.RightWeights[1], r.RightWeights[2]);
        } else {
            r.LeftEdge = true;
            r.First = std::max(l - 1, 0);
            r.Last = l + 1;
            EdgeWeights(Lo, Hi, l, r.LeftWeights[0], r.LeftWeights[1], r.LeftWeights[2]);
        }
        return r;
    }

    // Runs of whole pixels [start, end); a later candidate wins only with a strictly better score.
    const int32_t runs[4][2] = {{l, h}, {l, h + 1}, {l + 1, h}, {l + 1, h + 1}};
    double best = SpanMatch(runs[0][1], runs[0][0], Hi, Lo);
    int32_t start = runs[0][0], end = runs[0][1] - 1;
    for (int c = 1; c < 4; ++c) {
        const double score = SpanMatch(runs[c][1], runs[c][0], Hi, Lo);
        if (score > best) {
            best = score;
            start = runs[c][0];
            end = runs[c][1] - 1;
        }
    }

    if (best >= P) {
        // Keep shortening while the run still matches: the shortest good run wins.
        const double centre = (Lo + Hi) / 2.0;
        for (;;) {
            r.Start = start;
            r.End = end;
            if ((end + 1) - centre >= centre - start)
                --end;
            else
                ++start;
            if (!(SpanMatch(end + 1, start, Hi, Lo) >= P))
                break;
        }
        r.Scale = float(r.End - r.Start + 1);
    } else {
        struct TCandidate {
            double Score;
            bool Left, Right;
            int32_t Start, End;
            double Scale;
        };
        const TCandidate candidates[4] = {
            {SpanMatch(h, Lo, Hi, Lo), true, false, l + 1, h - 1, h - Lo},
            {SpanMatch(h + 1, Lo, Hi, Lo), true, false, l + 1, h, h + 1 - Lo},
            {SpanMatch(Hi, l, Hi, Lo), false, true, l, h - 1, Hi - l},
            {SpanMatch(Hi, l + 1, Hi, Lo), false, true, l + 1, h - 1, Hi - l - 1},
        };
        TCandidate chosen = candidates[0];
        for (int c = 1; c < 4; ++c)
            if (candidates[c].Score > chosen.Score)
                chosen = candidates[c];
        if (!(chosen.Score >= P))
            chosen = {0.0, true, true, l + 1, h - 1, Hi - Lo};
        r.LeftEdge = chosen.Left;
        r.RightEdge = chosen.Right;
        r.Start = chosen.Start;
        r.End = chosen.End;
        r.Scale = float(chosen.Scale);
        if (r.LeftEdge)
            EdgeWeights(Lo, l + 1, l, r.LeftWeights[0], r.LeftWeights[1], r.LeftWeights[2]);
        if (r.RightEdge)
            EdgeWeights(h, Hi, h, r.RightWeights[0], r.RightWeights[1], r.RightWeights[2]);
    }
    r.First = r.LeftEdge ? std::max(r.Start - 2, 0) : r.Start;
    r.Last = r.RightEdge ? std::min(r.End + 2, Count - 1) : r.End;
    return r;
}

int SmartResizeBitmap(TBitmap* Src, TBitmap* Dst, double SrcX1, double SrcY1, double SrcX2, double SrcY2,
                      int DstX1, int DstY1, int DstX2, int DstY2, double Precision, const TResizeProgress& Callback)
{
    try {
        if (!Src || Src->BitsPerPixel() != 24 || Src->Width() <= 0 || Src->Height() <= 0)
            throw EResizeFailure(srInvalidSource);
        if (!Dst || Dst->BitsPerPixel() != 24)
            throw EResizeFailure(srInvalidDestination);
        // Infinite or overflowing extents would turn every span into NaN: they are no rectangle either.
        if (!(SrcX1 < SrcX2 && SrcY1 < SrcY2) || !std::isfinite(SrcX2 - SrcX1) || !std::isfinite(SrcY2 - SrcY1))
            throw EResizeFailure(srInvalidSourceRect);
        if (!(0 <= DstX1 && DstX1 <= DstX2 && DstX2 < Dst->Width() && 0 <= DstY1 && DstY1 <= DstY2 &&
                DstY2 < Dst->Height()))
            throw EResizeFailure(srInvalidDestinationRect);
        if (!(0.0 < Precision && Precision < 1.0))
            throw EResizeFailure(srInvalidPrecision);
    } catch (const EResizeFailure& e) {
        return e.Code;
    }
    try {
        Resample(*Src, *Dst, SrcX1, SrcY1, SrcX2, SrcY2, DstX1, DstY1, DstX2, DstY2, Precision, Callback);
    } catch (...) {
        return srFailed;
    }
    return srOk;
}
