#include "FilteredStretch.h"

#include "CpuClock.h"
#include "VectorPath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <numbers>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KV_HAVE_X86_VECTORS 1
#define KV_AVX2 __attribute__((target("avx2,fma")))
#endif

// Kernel arithmetic runs in double; a value is rounded to single where it is kept as a single (the argument,
// the squared distance of the cubic kernels, the Mitchell polynomial, the result).

float BoxKernel(float x)
{
    return (x > -0.5f && x <= 0.5f) ? 1.0f : 0.0f;
}

float TriangleKernel(float x)
{
    const double t = std::fabs(double(x));
    return t < 1.0 ? float(1.0 - t) : 0.0f;
}

float HermiteKernel(float x)
{
    const double t = std::fabs(double(x));
    return t < 1.0 ? float((2.0 * t - 3.0) * t * t + 1.0) : 0.0f;
}

float BellKernel(float x)
{
    const double t = std::fabs(double(x));
    if (t < 0.5)
        return float(0.75 - t * t);
    if (t < 1.5) {
        const double u = t - 1.5;
        return float(0.5 * (u * u));
    }
    return 0.0f;
}

float BSplineKernel(float x)
{
    const double t = std::fabs(double(x));
    const double t2 = float(t * t);
    if (t < 1.0)
        return float(0.5 * t2 * t - t2 + 2.0 / 3.0);
    if (t < 2.0) {
        const double u = 2.0 - t;
        return float(u * u * u / 6.0);
    }
    return 0.0f;
}

float SinC(float x)
{
    if (x == 0.0f)
        return 1.0f;
    const float px = float(std::numbers::pi * double(x));
    return float(std::sin(double(px)) / double(px));
}

float Lanczos3Kernel(float x)
{
    const double t = std::fabs(double(x));
    if (t < 3.0)
        return float(double(SinC(float(t))) * double(SinC(float(t / 3.0))));
    return 0.0f;
}

float MitchellKernel(float x)
{
    // Mitchell-Netravali with B = C = 1/3.
    const double t = std::fabs(double(x));
    const double t2 = float(t * t);
    if (t < 1.0) {
        const double p = float(7.0 * t2 * t - 12.0 * t2 + 16.0 / 3.0);
        return float(p / 6.0);
    }
    if (t < 2.0) {
        const double p = float(-7.0 / 3.0 * t2 * t + 12.0 * t2 - 20.0 * t + 32.0 / 3.0);
        return float(p / 6.0);
    }
    return 0.0f;
}

namespace {

// The class library's text for a floating-point division by zero.
constexpr const char* kZeroDivideText = "Floating point division by zero";

// Above this many taps along one axis the lists alone would take half a gigabyte: refuse instead.
constexpr double kMaxContributors = double(1 << 26);

// Every output position's taps, flattened: taps of position i are [Start[i], Start[i + 1]).
struct TContributors {
    std::vector<int32_t> Start;
    std::vector<int32_t> Index;
    std::vector<float> Weight;
};

// Mirrors a tap back into 0 .. size - 1; a tap that a single mirror cannot bring inside (a kernel wider than a
// small source) is clamped to the nearest edge.
int32_t MirrorIndex(int64_t j, int size)
{
    if (j < 0)
        j = -j;
    else if (j >= size)
        j = 2 * int64_t(size) - j - 1;
    return int32_t(std::clamp<int64_t>(j, 0, size - 1));
}

TContributors BuildContributors(int srcSize, int dstSize, TFilterKernel kernel, float support)
{
    // Corner-aligned scale: the first and last pixels of both lines coincide.
    const float scale
        = srcSize == 1 ? float(double(dstSize) / double(srcSize)) : float(double(dstSize - 1) / double(srcSize - 1));
    TContributors list;
    if (dstSize <= 0)
        return list;
    if (scale == 0.0f)
        throw EZeroDivide(kZeroDivideText);
    const double halfWidth = scale < 1.0f ? double(support) / scale : double(support);
    const double estimate = double(dstSize) * (2.0 * halfWidth + 3.0);
    if (!(estimate <= kMaxContributors))
        throw EOutOfMemory(SOutOfMemory);

    list.Start.reserve(size_t(dstSize) + 1);
    list.Index.reserve(size_t(estimate));
    list.Weight.reserve(size_t(estimate));
    auto add = [&](int64_t j, float w) {
        if (w != 0.0f) {
            list.Index.push_back(MirrorIndex(j, srcSize));
            list.Weight.push_back(w);
        }
    };
    // Reduction stretches the kernel by 1 / scale and scales its weights down to match; enlargement uses it as it
    // is (a stretch of 1 divides exactly, so one loop serves both).
    const float width = scale < 1.0f ? float(double(support) / scale) : support;
    const float fscale = scale < 1.0f ? float(1.0 / scale) : 1.0f;
    for (int i = 0; i < dstSize; ++i) {
        list.Start.push_back(int32_t(list.Index.size()));
        const float centre = float(double(i) / scale);
        const int64_t left = int64_t(std::floor(double(centre) - double(width)));
        const int64_t right = int64_t(std::ceil(double(centre) + double(width)));
        for (int64_t j = left; j <= right; ++j)
            add(j, float(double(kernel(float((double(centre) - double(j)) / fscale))) / fscale));
    }
    list.Start.push_back(int32_t(list.Index.size()));
    return list;
}

// A weighted sum becomes a byte: clamped to 0 .. 255, else rounded with halves to the even neighbour.
uint8_t ToByte(float sum)
{
    if (sum > 255.0f)
        return 255;
    if (sum < 0.0f)
        return 0;
    return uint8_t(std::nearbyint(sum));
}

// Each accumulation adds the exact product and rounds once to single: a fused multiply-add, which the vector
// path does with the same instruction, so both paths agree to the bit.
void HorizontalPassPortable(const TBitmap& src, TBitmap& work, const TContributors& c, TCeilingReader& ceiling)
{
    const int rows = src.Height();
    const int dw = work.Width();
    for (int y = 0; y < rows; ++y) {
        ceiling.Done(int64_t(c.Index.size()));
        const uint8_t* in = src.ScanLine(y);
        uint8_t* out = work.ScanLine(y);
        for (int i = 0; i < dw; ++i) {
            float b = 0.0f, g = 0.0f, r = 0.0f;
            for (int32_t k = c.Start[size_t(i)]; k < c.Start[size_t(i) + 1]; ++k) {
                const uint8_t* p = in + int64_t(c.Index[size_t(k)]) * 3;
                const float w = c.Weight[size_t(k)];
                b = std::fma(float(p[0]), w, b);
                g = std::fma(float(p[1]), w, g);
                r = std::fma(float(p[2]), w, r);
            }
            out[3 * i] = ToByte(b);
            out[3 * i + 1] = ToByte(g);
            out[3 * i + 2] = ToByte(r);
        }
    }
}

void VerticalPassPortable(const uint8_t* work, int64_t workStep, uint8_t* dst, int64_t dstStep, int dw, int dh,
    const TContributors& c, TCeilingReader& ceiling)
{
    const size_t n = size_t(dw) * 3;
    std::vector<float> sums(n);
    for (int i = 0; i < dh; ++i) {
        ceiling.Done(int64_t(dw) * (c.Start[size_t(i) + 1] - c.Start[size_t(i)]));
        std::fill(sums.begin(), sums.end(), 0.0f);
        for (int32_t k = c.Start[size_t(i)]; k < c.Start[size_t(i) + 1]; ++k) {
            const uint8_t* row = work + int64_t(c.Index[size_t(k)]) * workStep;
            const float w = c.Weight[size_t(k)];
            for (size_t e = 0; e < n; ++e)
                sums[e] = std::fma(float(row[e]), w, sums[e]);
        }
        uint8_t* out = dst + int64_t(i) * dstStep;
        for (size_t e = 0; e < n; ++e)
            out[e] = ToByte(sums[e]);
    }
}

#ifdef KV_HAVE_X86_VECTORS

KV_AVX2 inline __m256i RoundToBytes(__m256 sum)
{
    // Clamp first, then convert in the default rounding mode (nearest, halves to even).
    const __m256 clamped = _mm256_min_ps(_mm256_max_ps(sum, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
    return _mm256_cvtps_epi32(clamped);
}

KV_AVX2 inline __m256 LoadBytes(const uint8_t* p)
{
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

// Eight source rows at a time share the taps: the rows are interleaved into floats ([pixel][channel][row]) so
// one vector holds the same channel of the same pixel in eight rows.
KV_AVX2 void HorizontalPassVector(const TBitmap& src, TBitmap& work, const TContributors& c, TCeilingReader& ceiling)
{
    constexpr int kLanes = 8;
    const int rows = src.Height();
    const int sw = src.Width();
    const int dw = work.Width();
    std::vector<float> block(size_t(sw) * 3 * kLanes);
    alignas(32) int32_t lanes[3 * kLanes];
    for (int y0 = 0; y0 < rows; y0 += kLanes) {
        const int count = std::min(kLanes, rows - y0);
        ceiling.Done(int64_t(count) * int64_t(c.Index.size()));
        uint8_t* out[kLanes] = {};
        for (int r = 0; r < kLanes; ++r) {
            // Short last blocks repeat their last row; those lanes are computed and dropped.
            const uint8_t* in = src.ScanLine(y0 + std::min(r, count - 1));
            float* to = block.data() + r;
            for (int e = 0; e < sw * 3; ++e)
                to[size_t(e) * kLanes] = float(in[e]);
            if (r < count)
                out[r] = work.ScanLine(y0 + r);
        }
        for (int i = 0; i < dw; ++i) {
            __m256 b = _mm256_setzero_ps(), g = _mm256_setzero_ps(), r = _mm256_setzero_ps();
            for (int32_t k = c.Start[size_t(i)]; k < c.Start[size_t(i) + 1]; ++k) {
                const float* p = block.data() + size_t(c.Index[size_t(k)]) * 3 * kLanes;
                const __m256 w = _mm256_set1_ps(c.Weight[size_t(k)]);
                b = _mm256_fmadd_ps(_mm256_loadu_ps(p), w, b);
                g = _mm256_fmadd_ps(_mm256_loadu_ps(p + kLanes), w, g);
                r = _mm256_fmadd_ps(_mm256_loadu_ps(p + 2 * kLanes), w, r);
            }
            _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), RoundToBytes(b));
            _mm256_store_si256(reinterpret_cast<__m256i*>(lanes + kLanes), RoundToBytes(g));
            _mm256_store_si256(reinterpret_cast<__m256i*>(lanes + 2 * kLanes), RoundToBytes(r));
            for (int row = 0; row < count; ++row) {
                uint8_t* o = out[row] + int64_t(i) * 3;
                o[0] = uint8_t(lanes[row]);
                o[1] = uint8_t(lanes[kLanes + row]);
                o[2] = uint8_t(lanes[2 * kLanes + row]);
            }
        }
    }
}

// Whole rows at a time: 32 bytes of the output row per step, every tap row read forward.
KV_AVX2 void VerticalPassVector(const uint8_t* work, int64_t workStep, uint8_t* dst, int64_t dstStep, int dw, int dh,
    const TContributors& c, TCeilingReader& ceiling)
{
    const int64_t n = int64_t(dw) * 3;
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    alignas(32) int32_t lanes[8];
    for (int i = 0; i < dh; ++i) {
        const int32_t k0 = c.Start[size_t(i)];
        const int32_t k1 = c.Start[size_t(i) + 1];
        ceiling.Done(int64_t(dw) * (k1 - k0));
        uint8_t* out = dst + int64_t(i) * dstStep;
        int64_t e = 0;
        for (; e + 32 <= n; e += 32) {
            __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(),
                   a3 = _mm256_setzero_ps();
            for (int32_t k = k0; k < k1; ++k) {
                const uint8_t* p = work + int64_t(c.Index[size_t(k)]) * workStep + e;
                const __m256 w = _mm256_set1_ps(c.Weight[size_t(k)]);
                a0 = _mm256_fmadd_ps(LoadBytes(p), w, a0);
                a1 = _mm256_fmadd_ps(LoadBytes(p + 8), w, a1);
                a2 = _mm256_fmadd_ps(LoadBytes(p + 16), w, a2);
                a3 = _mm256_fmadd_ps(LoadBytes(p + 24), w, a3);
            }
            const __m256i lo = _mm256_packus_epi32(RoundToBytes(a0), RoundToBytes(a1));
            const __m256i hi = _mm256_packus_epi32(RoundToBytes(a2), RoundToBytes(a3));
            const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(lo, hi), order);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + e), bytes);
        }
        for (; e + 8 <= n; e += 8) {
            __m256 a = _mm256_setzero_ps();
            for (int32_t k = k0; k < k1; ++k) {
                const uint8_t* p = work + int64_t(c.Index[size_t(k)]) * workStep + e;
                a = _mm256_fmadd_ps(LoadBytes(p), _mm256_set1_ps(c.Weight[size_t(k)]), a);
            }
            _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), RoundToBytes(a));
            for (int j = 0; j < 8; ++j)
                out[e + j] = uint8_t(lanes[j]);
        }
        for (; e < n; ++e) {
            float a = 0.0f;
            for (int32_t k = k0; k < k1; ++k)
                a = std::fma(float(work[int64_t(c.Index[size_t(k)]) * workStep + e]), c.Weight[size_t(k)], a);
            out[e] = ToByte(a);
        }
    }
}

#endif

void HorizontalPass(const TBitmap& src, TBitmap& work, const TContributors& c, TCeilingReader& ceiling)
{
    if (work.Width() == 0)
        return;
#ifdef KV_HAVE_X86_VECTORS
    if (CurrentVectorLevel() >= TVectorLevel::Avx2)
        return HorizontalPassVector(src, work, c, ceiling);
#endif
    HorizontalPassPortable(src, work, c, ceiling);
}

void VerticalPass(const uint8_t* work, int64_t workStep, uint8_t* dst, int64_t dstStep, int dw, int dh,
    const TContributors& c, TCeilingReader& ceiling)
{
#ifdef KV_HAVE_X86_VECTORS
    if (CurrentVectorLevel() >= TVectorLevel::Avx2)
        return VerticalPassVector(work, workStep, dst, dstStep, dw, dh, c, ceiling);
#endif
    VerticalPassPortable(work, workStep, dst, dstStep, dw, dh, c, ceiling);
}

} // namespace

void FilteredStretch(TBitmap& Src, TBitmap& Dst, TFilterKernel Kernel, float Support)
{
    const int srcWidth = Src.Width();
    const int srcHeight = Src.Height();
    const int dstWidth = Dst.Width();
    const int dstHeight = Dst.Height();
    if (srcWidth < 1 || srcHeight < 1)
        throw Exception("Source bitmap too small");
    TBitmap work(dstWidth, srcHeight, pf24bit);
    Src.SetPixelFormat(pf24bit);
    Dst.SetPixelFormat(pf24bit);

    // The lists can be large for extreme ratios; running out of memory is the library's error, not the runtime's.
    try {
        TCeilingReader ceiling;
        {
            const TContributors columns = BuildContributors(srcWidth, dstWidth, Kernel, Support);
            HorizontalPass(Src, work, columns, ceiling);
        }
        const TContributors rows = BuildContributors(srcHeight, dstHeight, Kernel, Support);
        // The row steps come from rows 0 and 1: a bitmap one row high fails here with the range error.
        const uint8_t* work0 = work.ScanLine(0);
        const int64_t workStep = work.ScanLine(1) - work0;
        uint8_t* dst0 = Dst.ScanLine(0);
        const int64_t dstStep = Dst.ScanLine(1) - dst0;
        VerticalPass(work0, workStep, dst0, dstStep, dstWidth, dstHeight, rows, ceiling);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(SOutOfMemory);
    }
}
