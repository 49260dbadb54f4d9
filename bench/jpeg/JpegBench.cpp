// Decoding a 24-megapixel photo-sized JPEG (6000 x 4000, made here by our own writer at quality 90) the way the
// viewer does: header only to learn the size, then fast decoding at 1/8, 1/4 or full size. And what a progressive
// scan costs for each block it visits, the unit of the scans' budget (ScanVisit).

#include "BenchPictures.h"
#include "Jpeg.h"
#include "JpegBudget.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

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

// A flat 4096 x 4096 grey progressive file of the hostile pictures' generator, in its first scans of 99 that each add
// a bit.
std::vector<uint8_t> FlatGrey(bool arithmetic, int scans)
{
    const std::string code = std::string("import sys; sys.path.insert(0, '") + KV_SOURCE_DIR
        + "/tests/support'); import make_budget_pictures as m; sys.stdout.buffer.write(m.jpeg_"
        + (arithmetic ? "arithmetic" : "huffman") + "_grey(4096, 4096, m.adding_a_bit_each(" + std::to_string(scans)
        + ")))";
    FILE* pipe = popen((std::string(KV_PYTHON) + " -c \"" + code + "\"").c_str(), "r");
    std::vector<uint8_t> data;
    uint8_t buffer[65536];
    for (size_t got; pipe != nullptr && (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        data.insert(data.end(), buffer, buffer + got);
    if (pipe == nullptr || pclose(pipe) != 0 || data.empty())
        std::abort();
    return data;
}

double ThreadCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double DecodeSeconds(const std::vector<uint8_t>& data)
{
    const double start = ThreadCpuSeconds();
    TMemoryStream stream(data.data(), data.size());
    TJPEGImage jpeg;
    jpeg.LoadFromStream(stream);
    benchmark::DoNotOptimize(jpeg.Bitmap().ScanLine(0));
    return ThreadCpuSeconds() - start;
}

// The CPU time of a file of 99 scans less that of its first scan alone, over the 98 scans' block visits, in
// nanoseconds; beside it the constant the budget charges. The fastest of the runs stands.
void ScanVisit(benchmark::State& state, bool arithmetic)
{
    const std::vector<uint8_t> one = FlatGrey(arithmetic, 1), all = FlatGrey(arithmetic, 99);
    const double visits = 98.0 * (4096 / 8) * (4096 / 8);
    double best = 1e9;
    for (auto _ : state)
        best = std::min(best, (DecodeSeconds(all) - DecodeSeconds(one)) * 1e9 / visits);
    state.counters["ns_per_visit"] = best;
    state.counters["charged"] = double(arithmetic ? kJpegArithmeticVisitWork : kJpegHuffmanVisitWork);
}

} // namespace

BENCHMARK_CAPTURE(ScanVisit, Huffman, false)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(ScanVisit, Arithmetic, true)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_JpegHeaderOnly)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, Eighth_Fast, jsEighth, jpBestSpeed)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, Quarter_Fast, jsQuarter, jpBestSpeed)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, Full_Fast, jsFullSize, jpBestSpeed)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, Full_Accurate, jsFullSize, jpBestQuality)->Unit(benchmark::kMillisecond);
