// Decoding a 24-megapixel photo-sized JPEG (6000 x 4000, made here by our own writer at quality 90) the way the
// viewer does: header only to learn the size, then fast decoding at 1/8, 1/4 or full size.

#include "Jpeg.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

const std::vector<uint8_t>& TestFile()
{
    static const std::vector<uint8_t> data = [] {
        const int w = 6000, h = 4000;
        TBitmap bitmap(w, h, pf24bit);
        // Smooth shading with some texture, so the file has the entropy of a photograph rather than of a flat fill.
        for (int y = 0; y < h; ++y) {
            uint8_t* row = bitmap.ScanLine(y);
            for (int x = 0; x < w; ++x) {
                const double t = std::sin(x * 0.013) * std::cos(y * 0.007);
                row[3 * x] = uint8_t(128 + 100 * t);
                row[3 * x + 1] = uint8_t((x * 7 + y * 3 + (x * y) % 13) & 0xFF);
                row[3 * x + 2] = uint8_t((y * 255) / h);
            }
        }
        TJPEGImage jpeg;
        jpeg.Assign(&bitmap);
        jpeg.SetCompressionQuality(90);
        TMemoryStream out;
        jpeg.SaveToStream(out);
        return out.Data();
    }();
    return data;
}

void Decode(benchmark::State& state, TJPEGScale scale, TJPEGPerformance performance)
{
    const std::vector<uint8_t>& data = TestFile();
    for (auto _ : state) {
        TMemoryStream stream(data.data(), data.size());
        TJPEGImage jpeg;
        jpeg.SetPerformance(performance);
        jpeg.LoadFromStream(stream);
        jpeg.SetScale(scale);
        benchmark::DoNotOptimize(jpeg.Bitmap().ScanLine(0));
    }
    state.counters["MB"] = double(data.size()) / 1e6;
}

void BM_JpegHeaderOnly(benchmark::State& state)
{
    const std::vector<uint8_t>& data = TestFile();
    for (auto _ : state) {
        TMemoryStream stream(data.data(), data.size());
        TJPEGImage jpeg;
        jpeg.LoadFromStream(stream);
        benchmark::DoNotOptimize(jpeg.Width());
    }
}

} // namespace

BENCHMARK(BM_JpegHeaderOnly)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, Eighth_Fast, jsEighth, jpBestSpeed)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, Quarter_Fast, jsQuarter, jpBestSpeed)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, Full_Fast, jsFullSize, jpBestSpeed)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, Full_Accurate, jsFullSize, jpBestQuality)->Unit(benchmark::kMillisecond);
