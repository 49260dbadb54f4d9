// Loading a 4000 x 3000 run-length Photoshop file written by ImageMagick, against Pillow loading the same file. Each
// iteration times our load, then Pillow's (timed inside Python, after a warm-up load), so the two alternate; the
// reported ratio is the median of the per-pair ratios: below 1 means we are faster.
//   build/bench/psd_bench

#include "RasterFormats.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string Shell(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof(buffer), pipe))
            output += buffer;
        pclose(pipe);
    }
    return output;
}

// The benchmark's file, made once per run; "" when Pillow or ImageMagick is missing.
const std::string& PsdFile()
{
    static const std::string file = [] {
        const std::string dir = (std::filesystem::temp_directory_path() / "kv-psd-bench").string();
        std::filesystem::create_directories(dir);
        const std::string ppm = dir + "/picture.ppm", psd = dir + "/picture.psd";
        Shell(std::string(KV_PYTHON) + " " + KV_PILLOW_SCRIPT + " make " + ppm + " && /usr/bin/convert " + ppm
            + " -compress RLE " + psd);
        return std::filesystem::exists(psd) ? psd : std::string();
    }();
    return file;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_PSDLoadRLE(benchmark::State& state)
{
    const std::string& file = PsdFile();
    if (file.empty()) {
        state.SkipWithError("Pillow or ImageMagick is missing");
        return;
    }
    std::vector<double> ours, pillow, ratios;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        {
            TPSDGraphic picture;
            picture.LoadFromFile(file);
            benchmark::DoNotOptimize(picture.ScanLine(0));
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        const double peer = std::atof(Shell(std::string(KV_PYTHON) + " " + KV_PILLOW_SCRIPT + " time " + file).c_str());
        ours.push_back(seconds);
        if (peer > 0) {
            pillow.push_back(peer);
            ratios.push_back(seconds / peer);
        }
    }
    state.counters["ours_ms"] = Median(ours) * 1e3;
    state.counters["pillow_ms"] = Median(pillow) * 1e3;
    state.counters["ratio"] = Median(ratios);
}
BENCHMARK(BM_PSDLoadRLE)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(11);

} // namespace
