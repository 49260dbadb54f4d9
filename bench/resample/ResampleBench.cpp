// Our resize codes against Pillow's nearest equivalents on the same sizes. Each of our benchmarks carries
// Pillow's best time for the same resize (measured once by pillow_resize.py in this run) and the ratio of our
// best time to it: below 1 means we are faster. Best times resist the noise of a shared machine.
//   build/bench/resample_bench [--benchmark_filter=Area]     (KV_RESAMPLE_LEVEL=avx2 or portable to compare)

#include "Resize.h"
#include "VectorPath.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace {

std::unique_ptr<TBitmap> Noise(int width, int height)
{
    auto bitmap = std::make_unique<TBitmap>(width, height, pf24bit);
    uint32_t state = 1;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bitmap->ScanLine(y);
        for (int x = 0; x < width * 3; ++x) {
            state = state * 1664525u + 1013904223u;
            row[x] = uint8_t(state >> 24);
        }
    }
    return bitmap;
}

TBitmap& Picture(int width, int height)
{
    static std::map<std::pair<int, int>, std::unique_ptr<TBitmap>> pictures;
    auto& slot = pictures[{ width, height }];
    if (!slot)
        slot = Noise(width, height);
    return *slot;
}

// Best seconds of Pillow's resize, or 0 when Pillow cannot be run.
double PillowSeconds(const char* filter, int sw, int sh, int dw, int dh)
{
    static std::map<std::string, double> cache;
    std::ostringstream argsText;
    argsText << filter << ' ' << sw << ' ' << sh << ' ' << dw << ' ' << dh;
    const std::string args = argsText.str();
    auto found = cache.find(args);
    if (found != cache.end())
        return found->second;
    double seconds = 0.0;
    std::ostringstream commandText;
    commandText << KV_PYTHON << ' ' << KV_PILLOW_SCRIPT << ' ' << args;
    const std::string command = commandText.str();
    if (FILE* pipe = popen(command.c_str(), "r")) {
        if (std::fscanf(pipe, "%lf", &seconds) != 1)
            seconds = 0.0;
        pclose(pipe);
    }
    cache[args] = seconds;
    return seconds;
}

struct TCase {
    TResizeFilter Code;
    const char* PillowFilter;
    int SrcWidth, SrcHeight, DstWidth, DstHeight;
};

void BM_Resize(benchmark::State& state, TCase c)
{
    TBitmap& src = Picture(c.SrcWidth, c.SrcHeight);
    TBitmap dst(c.DstWidth, c.DstHeight, pf24bit);
    double best = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ResizeWithFilter(src, dst, c.Code, c.SrcWidth, c.SrcHeight, c.DstWidth, c.DstHeight);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        if (best == 0.0 || seconds < best)
            best = seconds;
        benchmark::DoNotOptimize(dst.ScanLine(0));
    }
    const double pillow = PillowSeconds(c.PillowFilter, c.SrcWidth, c.SrcHeight, c.DstWidth, c.DstHeight);
    state.counters["best_ms"] = best * 1e3;
    state.counters["pillow_ms"] = pillow * 1e3;
    if (pillow > 0.0)
        state.counters["ratio"] = best / pillow;
}

const TCase kCases[] = {
    { Lanczos3Filter, "LANCZOS", 6000, 4000, 1500, 1000 },
    { Lanczos3Filter, "LANCZOS", 1000, 750, 3000, 2250 },
    { MitchellFilter, "BICUBIC", 6000, 4000, 1500, 1000 },
    { MitchellFilter, "BICUBIC", 1000, 750, 3000, 2250 },
    { SmartResize, "BOX", 6000, 4000, 1500, 1000 },
    { SmartResize, "BOX", 1000, 750, 3000, 2250 },
    { SmoothResize, "BILINEAR", 6000, 4000, 1500, 1000 },
    { SmoothResize, "BILINEAR", 1000, 750, 3000, 2250 },
};

const char* CodeName(TResizeFilter code)
{
    switch (code) {
    case Lanczos3Filter:
        return "Lanczos3";
    case MitchellFilter:
        return "Mitchell";
    case SmartResize:
        return "Area";
    default:
        return "Smooth";
    }
}

const bool kRegistered = [] {
    // KV_RESAMPLE_LEVEL=portable or avx2 measures a lower vector level than the processor's best.
    if (const char* level = std::getenv("KV_RESAMPLE_LEVEL")) {
        if (std::string(level) == "portable")
            SetVectorLevel(TVectorLevel::Portable);
        else if (std::string(level) == "avx2")
            SetVectorLevel(TVectorLevel::Avx2);
    }
    for (const TCase& c : kCases) {
        std::ostringstream name;
        name << CodeName(c.Code) << '/' << c.SrcWidth << 'x' << c.SrcHeight << "_to_" << c.DstWidth << 'x'
             << c.DstHeight;
        benchmark::RegisterBenchmark(name.str().c_str(), BM_Resize, c)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
