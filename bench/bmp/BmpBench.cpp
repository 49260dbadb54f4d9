// Decoding a 4000 x 3000 BMP at 24 and at 8 bits per pixel, from a file; Pillow decodes the same files side by
// side when /usr/bin/python3 has it (its time comes from a loop inside one Python process, so start-up is not
// counted).

#include "Graphics.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// The two test pictures, written once into a temporary folder that goes when the program ends.
class TBenchFiles {
public:
    TBenchFiles()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kvbench-bmp-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        FDir = pattern;
        Write(pf24bit, Path(24));
        Write(pf8bit, Path(8));
    }
    ~TBenchFiles()
    {
        std::error_code ec;
        std::filesystem::remove_all(FDir, ec);
    }
    std::string Path(int bits) const { return FDir + "/picture" + std::to_string(bits) + ".bmp"; }

private:
    static void Write(TPixelFormat format, const std::string& path)
    {
        TBitmap bitmap;
        if (format == pf8bit)
            bitmap.SetPaletteEntries(DefaultPalette(pf8bit));
        bitmap.SetPixelFormat(format);
        bitmap.SetSize(kWidth, kHeight);
        // Smooth gradients with some noise: neither constant nor random, like a photograph.
        std::minstd_rand noise(42);
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* row = bitmap.ScanLine(y);
            for (int64_t i = 0; i < bitmap.RowBytes(); ++i)
                row[i] = uint8_t((i / 7 + y / 5) + noise() % 9);
        }
        bitmap.SaveToFile(path);
    }
    std::string FDir;
};

const TBenchFiles& Files()
{
    static TBenchFiles files;
    return files;
}

void BM_KvLoadBmp(benchmark::State& state)
{
    const std::string path = Files().Path(int(state.range(0)));
    for (auto _ : state) {
        TBitmap bitmap;
        bitmap.LoadFromFile(path);
        benchmark::DoNotOptimize(bitmap.ScanLine(0));
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_KvLoadBmp)->Arg(24)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_PillowLoadBmp(benchmark::State& state)
{
    const std::string path = Files().Path(int(state.range(0)));
    constexpr int kRuns = 10;
    std::string command = std::string(KV_PYTHON)
        + " -c 'import sys,time\nfrom PIL import Image\nt=time.perf_counter()\n"
          "for _ in range("
        + std::to_string(kRuns)
        + "): Image.open(sys.argv[1]).load()\n"
          "print((time.perf_counter()-t)/"
        + std::to_string(kRuns) + ")' " + path + " 2>/dev/null";
    for (auto _ : state) {
        FILE* pipe = popen(command.c_str(), "r");
        double seconds = -1;
        if (pipe == nullptr || std::fscanf(pipe, "%lf", &seconds) != 1 || seconds < 0) {
            if (pipe)
                pclose(pipe);
            state.SkipWithError("Pillow is not available");
            return;
        }
        pclose(pipe);
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_PillowLoadBmp)->Arg(24)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
