// Decoding a 24-megapixel photo-sized JPEG (6000 x 4000, made here by our own writer at quality 90) the way the
// viewer does: header only to learn the size, then fast decoding at 1/8, 1/4 or full size.

#include "BenchPictures.h"
#include "Jpeg.h"

#include <benchmark/benchmark.h>

namespace {

const std::vector<uint8_t>& TestFile()
{
    static const std::vector<uint8_t> data = [] {
        const int w = 6000, h = 4000;
        TBitmap bitmap(w, h, pf24bit);
        PaintPhotoLike(bitmap);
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
