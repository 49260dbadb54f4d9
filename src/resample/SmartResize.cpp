#include "SmartResize.h"

#include "CpuClock.h"
#include "VectorPath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
// GCC 12 warns about the deliberately undefined vectors inside its own AVX-512 intrinsics.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#define KV_HAVE_X86_VECTORS 1
#define KV_AVX2 __attribute__((target("avx2,fma")))
#define KV_AVX512 __attribute__((target("avx2,fma,avx512f,avx512bw,avx512vl,avx512dq")))
#endif

int TileBudget = kDefaultTileBudget;

namespace {

// A failure with its result code; the routine catches it and answers the code.
class EResizeFailure : public Exception {
public:
    EResizeFailure(int code)
        : Exception(SmartResizeErrorText(code))
        , Code(code)
    {
    }
    int Code;
};

// Integer run sums are exact in single precision up to 2^24.
constexpr int64_t kExactRunLength = 65793;

uint8_t ToByte(double value)
{
    if (value > 255.0)
        return 255;
    if (!(value >= 0.0))
        return 0;
    return uint8_t(std::nearbyint(value));
}

// One byte lane of a record over a line; at(j) is the address of index j's byte. The sum is a single that
// rounds at each step; the edge terms are evaluated in double before they are added to it.
template <class At> inline uint8_t ApplyRecord(const TSpanRecord& r, At at)
{
    float sum = 0.0f;
    if (r.LeftEdge)
        sum = float(0.0 + *at(r.First) * double(r.LeftWeights[0]) + *at(r.Start - 1) * double(r.LeftWeights[1])
            + *at(r.Start) * double(r.LeftWeights[2]));
    if (!r.LeftEdge && r.End - r.Start < kExactRunLength) {
        uint32_t run = 0;
        for (int32_t j = r.Start; j <= r.End; ++j)
            run += *at(j);
        sum = float(run);
    } else {
        for (int32_t j = r.Start; j <= r.End; ++j)
            sum += float(*at(j));
    }
    if (r.RightEdge)
        sum = float(double(sum) + *at(r.End) * double(r.RightWeights[0]) + *at(r.End + 1) * double(r.RightWeights[1])
            + *at(r.Last) * double(r.RightWeights[2]));
    return ToByte(double(sum) / double(r.Scale));
}

#ifdef KV_HAVE_X86_VECTORS

KV_AVX2 inline __m256d LoadLanes(const uint8_t* p)
{
    int32_t bytes;
    std::memcpy(&bytes, p, sizeof bytes);
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(bytes)));
}

KV_AVX2 inline __m256d RoundToSingle(__m256d v)
{
    return _mm256_cvtps_pd(_mm256_cvtpd_ps(v));
}

// ApplyRecord for N vectors of four lanes at once, operation for operation. The vectors come in groups of G
// side by side: vector v reads the four bytes at at(j) + Place(v, inStride) and writes out + Place(v, outStride).
// Several independent vectors keep the long chain of each one (edge sums, quotient) from stalling the loop.
// inverseScale is 1 / Scale in double, worked out once per record by the caller.
template <int N, int G, class At>
KV_AVX2 inline void ApplyRecordVectors(
    const TSpanRecord& r, double inverseScale, At at, size_t inStride, uint8_t* out, size_t outStride)
{
    auto place = [](int v, size_t stride) { return size_t(4 * (v % G)) + size_t(v / G) * stride; };
    __m256d sum[N];
    for (int v = 0; v < N; ++v)
        sum[v] = _mm256_setzero_pd();
    if (r.LeftEdge) {
        const __m256d w0 = _mm256_set1_pd(r.LeftWeights[0]);
        const __m256d w1 = _mm256_set1_pd(r.LeftWeights[1]);
        const __m256d w2 = _mm256_set1_pd(r.LeftWeights[2]);
        const uint8_t* a = at(r.First);
        const uint8_t* b = at(r.Start - 1);
        const uint8_t* c = at(r.Start);
        for (int v = 0; v < N; ++v) {
            __m256d s = _mm256_mul_pd(LoadLanes(a + place(v, inStride)), w0);
            s = _mm256_add_pd(s, _mm256_mul_pd(LoadLanes(b + place(v, inStride)), w1));
            s = _mm256_add_pd(s, _mm256_mul_pd(LoadLanes(c + place(v, inStride)), w2));
            sum[v] = RoundToSingle(s);
        }
    }
    if (!r.LeftEdge && r.End - r.Start < kExactRunLength) {
        __m128i run[N];
        for (int v = 0; v < N; ++v)
            run[v] = _mm_setzero_si128();
        for (int32_t j = r.Start; j <= r.End; ++j) {
            const uint8_t* p = at(j);
            for (int v = 0; v < N; ++v) {
                int32_t bytes;
                std::memcpy(&bytes, p + place(v, inStride), sizeof bytes);
                run[v] = _mm_add_epi32(run[v], _mm_cvtepu8_epi32(_mm_cvtsi32_si128(bytes)));
            }
        }
        for (int v = 0; v < N; ++v)
            sum[v] = _mm256_cvtepi32_pd(run[v]);
    } else {
        for (int32_t j = r.Start; j <= r.End; ++j) {
            const uint8_t* p = at(j);
            for (int v = 0; v < N; ++v)
                sum[v] = RoundToSingle(_mm256_add_pd(sum[v], LoadLanes(p + place(v, inStride))));
        }
    }
    if (r.RightEdge) {
        const __m256d w0 = _mm256_set1_pd(r.RightWeights[0]);
        const __m256d w1 = _mm256_set1_pd(r.RightWeights[1]);
        const __m256d w2 = _mm256_set1_pd(r.RightWeights[2]);
        const uint8_t* a = at(r.End);
        const uint8_t* b = at(r.End + 1);
        const uint8_t* c = at(r.Last);
        for (int v = 0; v < N; ++v) {
            __m256d s = _mm256_add_pd(sum[v], _mm256_mul_pd(LoadLanes(a + place(v, inStride)), w0));
            s = _mm256_add_pd(s, _mm256_mul_pd(LoadLanes(b + place(v, inStride)), w1));
            s = _mm256_add_pd(s, _mm256_mul_pd(LoadLanes(c + place(v, inStride)), w2));
            sum[v] = RoundToSingle(s);
        }
    }
    // The byte of sum / Scale without a division per lane. The exact quotient of two singles is either a
    // multiple of 1/2 or at least 2^-26 away from every one, far beyond the error of sum * (1 / Scale) (below
    // 2^-44 here), so that product rounds the same way except on exact halves and whole numbers, which
    // k * Scale == 2 * sum finds exactly (both sides need at most 34 bits) and which are then taken as k / 2.
    const __m256d scale = _mm256_set1_pd(r.Scale);
    const __m256d inverse = _mm256_set1_pd(inverseScale);
    __m128i words[N];
    for (int v = 0; v < N; ++v) {
        const __m256d approx = _mm256_mul_pd(sum[v], inverse);
        const __m256d twice
            = _mm256_round_pd(_mm256_add_pd(approx, approx), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        const __m256d exact = _mm256_cmp_pd(_mm256_mul_pd(twice, scale), _mm256_add_pd(sum[v], sum[v]), _CMP_EQ_OQ);
        const __m256d value = _mm256_blendv_pd(approx, _mm256_mul_pd(twice, _mm256_set1_pd(0.5)), exact);
        // Halves round to even here. The values stay far inside 32 bits, so the saturating packs below do
        // ToByte's clamping (a NaN converts to a negative integer and ends at 0, as there).
        words[v] = _mm256_cvtpd_epi32(value);
    }
    for (int g = 0; g < N; g += G) {
        const __m128i w0 = words[g];
        const __m128i w1 = G > 1 ? words[g + 1] : _mm_setzero_si128();
        const __m128i w2 = G > 2 ? words[g + 2] : _mm_setzero_si128();
        const __m128i w3 = G > 3 ? words[g + 3] : _mm_setzero_si128();
        const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(w0, w1), _mm_packus_epi32(w2, w3));
        alignas(16) uint8_t block[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(block), bytes);
        std::memcpy(out + place(g, outStride), block, size_t(G) * 4);
    }
}

KV_AVX512 inline __m512d WidenLanes(__m128i bytes)
{
    return _mm512_cvtepi32_pd(_mm256_cvtepu8_epi32(bytes));
}

// The same record arithmetic on eight lanes per vector. Split: vector v takes four lanes at p + 4 * v and four
// at p + 4 * v + inStride (two four-row buffers side by side) and writes them back the same way; otherwise it
// takes eight bytes at p + 8 * v and writes eight at out + 8 * v.
template <int N, bool Split, class At>
KV_AVX512 inline void ApplyRecordWide(
    const TSpanRecord& r, double inverseScale, At at, size_t inStride, uint8_t* out, size_t outStride)
{
    auto load = [=](const uint8_t* p, int v) {
        if constexpr (Split) {
            int32_t lo, hi;
            std::memcpy(&lo, p + 4 * v, sizeof lo);
            std::memcpy(&hi, p + 4 * v + inStride, sizeof hi);
            return _mm_unpacklo_epi32(_mm_cvtsi32_si128(lo), _mm_cvtsi32_si128(hi));
        } else {
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 8 * v));
        }
    };
    __m512d sum[N];
    for (int v = 0; v < N; ++v)
        sum[v] = _mm512_setzero_pd();
    if (r.LeftEdge) {
        const __m512d w0 = _mm512_set1_pd(r.LeftWeights[0]);
        const __m512d w1 = _mm512_set1_pd(r.LeftWeights[1]);
        const __m512d w2 = _mm512_set1_pd(r.LeftWeights[2]);
        const uint8_t* a = at(r.First);
        const uint8_t* b = at(r.Start - 1);
        const uint8_t* c = at(r.Start);
        for (int v = 0; v < N; ++v) {
            __m512d s = _mm512_mul_pd(WidenLanes(load(a, v)), w0);
            s = _mm512_add_pd(s, _mm512_mul_pd(WidenLanes(load(b, v)), w1));
            s = _mm512_add_pd(s, _mm512_mul_pd(WidenLanes(load(c, v)), w2));
            sum[v] = _mm512_cvtps_pd(_mm512_cvtpd_ps(s));
        }
    }
    if (!r.LeftEdge && r.End - r.Start < kExactRunLength) {
        __m256i run[N];
        for (int v = 0; v < N; ++v)
            run[v] = _mm256_setzero_si256();
        for (int32_t j = r.Start; j <= r.End; ++j) {
            const uint8_t* p = at(j);
            for (int v = 0; v < N; ++v)
                run[v] = _mm256_add_epi32(run[v], _mm256_cvtepu8_epi32(load(p, v)));
        }
        for (int v = 0; v < N; ++v)
            sum[v] = _mm512_cvtepi32_pd(run[v]);
    } else {
        for (int32_t j = r.Start; j <= r.End; ++j) {
            const uint8_t* p = at(j);
            for (int v = 0; v < N; ++v)
                sum[v] = _mm512_cvtps_pd(_mm512_cvtpd_ps(_mm512_add_pd(sum[v], WidenLanes(load(p, v)))));
        }
    }
    if (r.RightEdge) {
        const __m512d w0 = _mm512_set1_pd(r.RightWeights[0]);
        const __m512d w1 = _mm512_set1_pd(r.RightWeights[1]);
        const __m512d w2 = _mm512_set1_pd(r.RightWeights[2]);
        const uint8_t* a = at(r.End);
        const uint8_t* b = at(r.End + 1);
        const uint8_t* c = at(r.Last);
        for (int v = 0; v < N; ++v) {
            __m512d s = _mm512_add_pd(sum[v], _mm512_mul_pd(WidenLanes(load(a, v)), w0));
            s = _mm512_add_pd(s, _mm512_mul_pd(WidenLanes(load(b, v)), w1));
            s = _mm512_add_pd(s, _mm512_mul_pd(WidenLanes(load(c, v)), w2));
            sum[v] = _mm512_cvtps_pd(_mm512_cvtpd_ps(s));
        }
    }
    // The quotient as in ApplyRecordVectors; the unsigned saturating narrowing after a max with 0 clamps.
    const __m512d scale = _mm512_set1_pd(r.Scale);
    const __m512d inverse = _mm512_set1_pd(inverseScale);
    for (int v = 0; v < N; ++v) {
        const __m512d approx = _mm512_mul_pd(sum[v], inverse);
        const __m512d twice
            = _mm512_roundscale_pd(_mm512_add_pd(approx, approx), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        const __mmask8 exact
            = _mm512_cmp_pd_mask(_mm512_mul_pd(twice, scale), _mm512_add_pd(sum[v], sum[v]), _CMP_EQ_OQ);
        const __m512d value = _mm512_mask_blend_pd(exact, approx, _mm512_mul_pd(twice, _mm512_set1_pd(0.5)));
        const __m256i words = _mm256_max_epi32(_mm512_cvtpd_epi32(value), _mm256_setzero_si256());
        const __m128i bytes = _mm256_cvtusepi32_epi8(words);
        if constexpr (Split) {
            const int32_t lo = _mm_cvtsi128_si32(bytes);
            const int32_t hi = _mm_extract_epi32(bytes, 1);
            std::memcpy(out + 4 * v, &lo, sizeof lo);
            std::memcpy(out + 4 * v + outStride, &hi, sizeof hi);
        } else {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8 * v), bytes);
        }
    }
}

// Four rows side by side: element e of row k goes to lanes[4 * e + k].
KV_AVX2 void InterleaveRows(const uint8_t* const rows[4], size_t count, uint8_t* lanes)
{
    size_t e = 0;
    for (; e + 16 <= count; e += 16) {
        const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[0] + e));
        const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[1] + e));
        const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2] + e));
        const __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[3] + e));
        const __m128i a = _mm_unpacklo_epi8(r0, r1), b = _mm_unpackhi_epi8(r0, r1);
        const __m128i c = _mm_unpacklo_epi8(r2, r3), d = _mm_unpackhi_epi8(r2, r3);
        __m128i* to = reinterpret_cast<__m128i*>(lanes + 4 * e);
        _mm_storeu_si128(to, _mm_unpacklo_epi16(a, c));
        _mm_storeu_si128(to + 1, _mm_unpackhi_epi16(a, c));
        _mm_storeu_si128(to + 2, _mm_unpacklo_epi16(b, d));
        _mm_storeu_si128(to + 3, _mm_unpackhi_epi16(b, d));
    }
    for (; e < count; ++e)
        for (int k = 0; k < 4; ++k)
            lanes[4 * e + size_t(k)] = rows[k][e];
}

// The reverse of InterleaveRows for the rows that are used: rows[k][e] = lanes[4 * e + k].
KV_AVX2 void DeinterleaveRows(const uint8_t* lanes, size_t count, uint8_t* const rows[4], size_t used)
{
    const __m128i gather = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    size_t e = 0;
    if (used == 4) {
        for (; e + 16 <= count; e += 16) {
            const __m128i* from = reinterpret_cast<const __m128i*>(lanes + 4 * e);
            // Each chunk becomes four dwords, one per row; then a 4 x 4 dword transpose.
            const __m128i c0 = _mm_shuffle_epi8(_mm_loadu_si128(from), gather);
            const __m128i c1 = _mm_shuffle_epi8(_mm_loadu_si128(from + 1), gather);
            const __m128i c2 = _mm_shuffle_epi8(_mm_loadu_si128(from + 2), gather);
            const __m128i c3 = _mm_shuffle_epi8(_mm_loadu_si128(from + 3), gather);
            const __m128i t0 = _mm_unpacklo_epi32(c0, c1), t1 = _mm_unpackhi_epi32(c0, c1);
            const __m128i t2 = _mm_unpacklo_epi32(c2, c3), t3 = _mm_unpackhi_epi32(c2, c3);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[0] + e), _mm_unpacklo_epi64(t0, t2));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[1] + e), _mm_unpackhi_epi64(t0, t2));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[2] + e), _mm_unpacklo_epi64(t1, t3));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[3] + e), _mm_unpackhi_epi64(t1, t3));
        }
    }
    for (; e < count; ++e)
        for (size_t k = 0; k < used; ++k)
            rows[k][e] = lanes[4 * e + k];
}

// One block of eight interleaved rows: every destination index of records, its three channels in one call.
// lanes holds rows 0 to 3 and, laneStride further on, rows 4 to 7; results are laid out the same way.
using TBlockPass = void (*)(const uint8_t* lanes, size_t laneStride, int inFirst, const TSpanRecord* records,
    const double* inverses, int recordCount, uint8_t* results, size_t resultStride);

KV_AVX2 void BlockPassAvx2(const uint8_t* lanes, size_t laneStride, int inFirst, const TSpanRecord* records,
    const double* inverses, int recordCount, uint8_t* results, size_t resultStride)
{
    for (int d = 0; d < recordCount; ++d)
        ApplyRecordVectors<6, 3>(
            records[d], inverses[d], [lanes, inFirst](int32_t j) { return lanes + 12 * size_t(j - inFirst); },
            laneStride, results + 12 * size_t(d), resultStride);
}

KV_AVX512 void BlockPassAvx512(const uint8_t* lanes, size_t laneStride, int inFirst, const TSpanRecord* records,
    const double* inverses, int recordCount, uint8_t* results, size_t resultStride)
{
    for (int d = 0; d < recordCount; ++d)
        ApplyRecordWide<3, true>(
            records[d], inverses[d], [lanes, inFirst](int32_t j) { return lanes + 12 * size_t(j - inFirst); },
            laneStride, results + 12 * size_t(d), resultStride);
}

// Column records over blocks of eight rows, the rows being the vectors' lanes: rows 0 to 3 of a block in one
// interleaved buffer, rows 4 to 7 in the next.
KV_AVX2 void HorizontalLinesVector(const std::vector<const uint8_t*>& in, int inFirst, int inLast,
    const std::vector<uint8_t*>& out, const TSpanRecord* records, int dFirst, int dLast, int outFirst,
    std::vector<uint8_t>& scratch, TBlockPass pass)
{
    constexpr size_t kBlock = 8;
    const size_t rows = in.size();
    const size_t count = size_t(inLast - inFirst + 1) * 3;
    const size_t outCount = size_t(dLast - dFirst + 1) * 3;
    scratch.resize((count + outCount) * kBlock);
    uint8_t* lanes = scratch.data();
    uint8_t* results = lanes + count * kBlock;
    std::vector<double> inverses;
    for (int d = dFirst; d <= dLast; ++d)
        inverses.push_back(1.0 / double(records[d - dFirst].Scale));
    for (size_t r0 = 0; r0 < rows; r0 += kBlock) {
        const size_t used = std::min(kBlock, rows - r0);
        // A short block repeats its last row; those lanes are computed and dropped.
        const uint8_t* block[kBlock];
        for (size_t k = 0; k < kBlock; ++k)
            block[k] = in[r0 + std::min(k, used - 1)];
        // The next block's rows are far apart in memory: ask for them while this one is worked on.
        for (size_t k = r0 + kBlock; k < std::min(rows, r0 + 2 * kBlock); ++k)
            for (size_t e = 0; e < count; e += 64)
                _mm_prefetch(reinterpret_cast<const char*>(in[k] + e), _MM_HINT_T0);
        InterleaveRows(block, count, lanes);
        InterleaveRows(block + 4, count, lanes + count * 4);
        pass(lanes, count * 4, inFirst, records, inverses.data(), dLast - dFirst + 1, results, outCount * 4);
        uint8_t* targets[kBlock] = {};
        for (size_t k = 0; k < used; ++k)
            targets[k] = out[r0 + k] + size_t(dFirst - outFirst) * 3;
        DeinterleaveRows(results, outCount, targets, std::min<size_t>(used, 4));
        if (used > 4)
            DeinterleaveRows(results + outCount * 4, outCount, targets + 4, used - 4);
    }
}

// The vector part of VerticalLine: answers how many bytes it wrote (all of them once there are four or more).
KV_AVX2 size_t VerticalLineAvx2(const std::vector<const uint8_t*>& lines, int origin, const TSpanRecord& record,
    size_t offset, size_t count, uint8_t* out)
{
    const uint8_t* const* base = lines.data();
    auto at = [base, origin, offset](
                  size_t e) { return [base, origin, offset, e](int32_t j) { return base[j - origin] + offset + e; }; };
    const double inverse = 1.0 / double(record.Scale);
    size_t e = 0;
    for (; e + 32 <= count; e += 32)
        ApplyRecordVectors<8, 4>(record, inverse, at(e), 16, out + e, 16);
    for (; e + 4 <= count; e += 4)
        ApplyRecordVectors<1, 1>(record, inverse, at(e), 0, out + e, 0);
    // The last few bytes: one more vector ending at count, rewriting some bytes with the same values.
    if (e < count && count >= 4) {
        ApplyRecordVectors<1, 1>(record, inverse, at(count - 4), 0, out + count - 4, 0);
        e = count;
    }
    return e;
}

KV_AVX512 size_t VerticalLineAvx512(const std::vector<const uint8_t*>& lines, int origin, const TSpanRecord& record,
    size_t offset, size_t count, uint8_t* out)
{
    const uint8_t* const* base = lines.data();
    auto at = [base, origin, offset](
                  size_t e) { return [base, origin, offset, e](int32_t j) { return base[j - origin] + offset + e; }; };
    const double inverse = 1.0 / double(record.Scale);
    size_t e = 0;
    for (; e + 32 <= count; e += 32)
        ApplyRecordWide<4, false>(record, inverse, at(e), 0, out + e, 0);
    for (; e + 8 <= count; e += 8)
        ApplyRecordWide<1, false>(record, inverse, at(e), 0, out + e, 0);
    if (e < count && count >= 8) {
        ApplyRecordWide<1, false>(record, inverse, at(count - 8), 0, out + count - 8, 0);
        e = count;
    }
    return e;
}

#endif

// Column records over whole rows: in[k] points at source index inFirst of its row, and destination index d
// (records[d - dFirst]) goes to column d - outFirst of out[k].
void HorizontalLines(const std::vector<const uint8_t*>& in, int inFirst, int inLast, const std::vector<uint8_t*>& out,
    const TSpanRecord* records, int dFirst, int dLast, int outFirst, std::vector<uint8_t>& scratch)
{
#ifdef KV_HAVE_X86_VECTORS
    if (CurrentVectorLevel() == TVectorLevel::Avx512)
        return HorizontalLinesVector(
            in, inFirst, inLast, out, records, dFirst, dLast, outFirst, scratch, BlockPassAvx512);
    if (CurrentVectorLevel() == TVectorLevel::Avx2)
        return HorizontalLinesVector(
            in, inFirst, inLast, out, records, dFirst, dLast, outFirst, scratch, BlockPassAvx2);
#endif
    for (size_t k = 0; k < in.size(); ++k) {
        const uint8_t* line = in[k];
        for (int d = dFirst; d <= dLast; ++d)
            for (int c = 0; c < 3; ++c)
                out[k][size_t(d - outFirst) * 3 + size_t(c)] = ApplyRecord(records[d - dFirst],
                    [line, inFirst, c](int32_t j) { return line + (int64_t(j) - inFirst) * 3 + c; });
    }
}

// One row record over lines (lines[j - origin] holds source index j): count bytes from offset go to out.
void VerticalLine(const std::vector<const uint8_t*>& lines, int origin, const TSpanRecord& record, size_t offset,
    size_t count, uint8_t* out)
{
    auto line = [&lines, origin](int32_t j) { return lines[size_t(j - origin)]; };
    size_t e = 0;
#ifdef KV_HAVE_X86_VECTORS
    if (CurrentVectorLevel() == TVectorLevel::Avx512)
        e = VerticalLineAvx512(lines, origin, record, offset, count, out);
    else if (CurrentVectorLevel() == TVectorLevel::Avx2)
        e = VerticalLineAvx2(lines, origin, record, offset, count, out);
#endif
    for (; e < count; ++e)
        out[e] = ApplyRecord(record, [&line, offset, e](int32_t j) { return line(j) + offset + e; });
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

void BuildSpans(
    std::vector<TSpanRecord>& records, int dstFrom, int dstTo, double p, int count, double srcLo, double srcHi)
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

void Resample(TBitmap& src, TBitmap& dst, double srcX1, double srcY1, double srcX2, double srcY2, int dstX1, int dstY1,
    int dstX2, int dstY2, double precision, const TResizeProgress& callback)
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
    std::vector<const uint8_t*> in;
    std::vector<uint8_t*> out;
    std::vector<uint8_t> scratch;

    const int tileCount = int(columnTiles.Tiles.size() * rowTiles.Tiles.size());
    int tileNumber = 0;
    TCeilingReader ceiling;
    for (const TTileRecord& rt : rowTiles.Tiles) {
        for (const TTileRecord& ct : columnTiles.Tiles) {
            ceiling.Done(int64_t(ct.SrcLast - ct.SrcFirst + 1) * (rt.SrcLast - rt.SrcFirst + 1));
            const TSpanRecord* tileColumns = columns.data() + (ct.DstFirst - dstX1);
            if (horizontalFirst) {
                // Source rows of the row tile into work rows, the tile's destination columns from work column 0.
                in.clear();
                out.clear();
                for (int y = rt.SrcFirst; y <= rt.SrcLast; ++y) {
                    in.push_back(src.ScanLine(y) + int64_t(ct.SrcFirst) * 3);
                    out.push_back(workBits + int64_t(y - rt.SrcFirst) * workStep);
                }
                HorizontalLines(
                    in, ct.SrcFirst, ct.SrcLast, out, tileColumns, ct.DstFirst, ct.DstLast, ct.DstFirst, scratch);
                in.assign(out.begin(), out.end());
                const size_t count = size_t(ct.DstLast - ct.DstFirst + 1) * 3;
                for (int e = rt.DstFirst; e <= rt.DstLast; ++e)
                    VerticalLine(
                        in, rt.SrcFirst, rows[size_t(e - dstY1)], 0, count, dst.ScanLine(e) + int64_t(ct.DstFirst) * 3);
            } else {
                // Source columns of the column tile into work columns, then the destination columns from them.
                in.clear();
                for (int y = rt.SrcFirst; y <= rt.SrcLast; ++y)
                    in.push_back(src.ScanLine(y));
                const size_t count = size_t(ct.SrcLast - ct.SrcFirst + 1) * 3;
                out.clear();
                for (int e = rt.DstFirst; e <= rt.DstLast; ++e) {
                    uint8_t* line = workBits + int64_t(e - rt.DstFirst) * workStep;
                    VerticalLine(in, rt.SrcFirst, rows[size_t(e - dstY1)], size_t(ct.SrcFirst) * 3, count, line);
                    out.push_back(dst.ScanLine(e));
                }
                in.clear();
                for (int e = rt.DstFirst; e <= rt.DstLast; ++e)
                    in.push_back(workBits + int64_t(e - rt.DstFirst) * workStep);
                HorizontalLines(in, ct.SrcFirst, ct.SrcLast, out, tileColumns, ct.DstFirst, ct.DstLast, 0, scratch);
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
        return 4.0 / 3.0 * x * x * x * x - 23.0 / 6.0 * x * x * x + 13.0 / 4.0 * x * x - 13.0 / 24.0 * x + 17.0 / 48.0;
    if (x <= 1.5)
        return -4.0 / 3.0 * x * x * x * x + 41.0 / 6.0 * x * x * x - 51.0 / 4.0 * x * x + 81.0 / 8.0 * x - 37.0 / 16.0;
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
    const int32_t runs[4][2] = { { l, h }, { l, h + 1 }, { l + 1, h }, { l + 1, h + 1 } };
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
            { SpanMatch(h, Lo, Hi, Lo), true, false, l + 1, h - 1, h - Lo },
            { SpanMatch(h + 1, Lo, Hi, Lo), true, false, l + 1, h, h + 1 - Lo },
            { SpanMatch(Hi, l, Hi, Lo), false, true, l, h - 1, Hi - l },
            { SpanMatch(Hi, l + 1, Hi, Lo), false, true, l + 1, h - 1, Hi - l - 1 },
        };
        TCandidate chosen = candidates[0];
        for (int c = 1; c < 4; ++c)
            if (candidates[c].Score > chosen.Score)
                chosen = candidates[c];
        if (!(chosen.Score >= P))
            chosen = { 0.0, true, true, l + 1, h - 1, Hi - Lo };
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

int SmartResizeBitmap(TBitmap* Src, TBitmap* Dst, double SrcX1, double SrcY1, double SrcX2, double SrcY2, int DstX1,
    int DstY1, int DstX2, int DstY2, double Precision, const TResizeProgress& Callback)
{
    try {
        if (!Src || Src->BitsPerPixel() != 24 || Src->Width() <= 0 || Src->Height() <= 0)
            throw EResizeFailure(srInvalidSource);
        if (!Dst || Dst->BitsPerPixel() != 24)
            throw EResizeFailure(srInvalidDestination);
        // Infinite or overflowing extents would turn every span into NaN: they are no rectangle either.
        if (!(SrcX1 < SrcX2 && SrcY1 < SrcY2) || !std::isfinite(SrcX2 - SrcX1) || !std::isfinite(SrcY2 - SrcY1))
            throw EResizeFailure(srInvalidSourceRect);
        if (!(0 <= DstX1 && DstX1 <= DstX2 && DstX2 < Dst->Width() && 0 <= DstY1 && DstY1 <= DstY2
                && DstY2 < Dst->Height()))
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
