// Writing GIF files and reducing colours: ours against giflib's EGifSpew (to memory) and Pillow's octree.
//   build/bench/bench_gif_write                  Google Benchmark, each side on its own
//   build/bench/bench_gif_write --pairs 9        ours and the peer interleaved, A B A B ...: the median of the
//                                                per-pair time ratios (ours / peer; below 1 we are faster)
#include "GifCodec.h"
#include "GifPatterns.h"
#include "GifTestWriter.h"
#include "PairedTiming.h"

#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// Pixels holds one frame per entry, each Width * Height bytes of palette indices; after building,
// Pixels.size() equals Frames.
struct Animation {
    int Width, Height, Frames;
    std::vector<std::vector<uint8_t>> Pixels;
};

const Animation& Still()
{
    // The function-local static builds the picture once, on first call, whichever benchmark asks
    // first.
    static const Animation a = [] {
        Animation s { 4000, 3000, 1, {} };
        s.Pixels.push_back(gifbench::Pixels(s.Width, s.Height, 0));
        return s;
    }();
    return a;
}

const Animation& Frames100()
{
    static const Animation a = [] {
        Animation s { 640, 480, 100, {} };
        for (int i = 0; i < s.Frames; ++i)
            s.Pixels.push_back(gifbench::Pixels(s.Width, s.Height, i));
        return s;
    }();
    return a;
}

const std::vector<uint8_t>& Ramp()
{
    static const std::vector<uint8_t> ramp = giftest::RampMap(256);
    return ramp;
}

// Our picture of the animation, built once: the benchmark times the writing only.
TGifPicture& OurPicture(const Animation& a)
{
    // Keyed by address, which works because Still and Frames100 return static objects; each built
    // picture lives until the program ends.
    static std::map<const Animation*, std::unique_ptr<TGifPicture>> pictures;
    // operator[] inserts an empty slot on first use, which the test below then fills.
    auto& slot = pictures[&a];
    if (slot)
        return *slot;
    slot = std::make_unique<TGifPicture>();
    const std::vector<uint8_t>& ramp = Ramp();
    for (size_t i = 0; i < ramp.size(); i += 3)
        slot->Header().ColorMap.Add(RGB(ramp[i], ramp[i + 1], ramp[i + 2]));
    for (int f = 0; f < a.Frames; ++f) {
        // Each frame is created with the picture as its parent; release hands it to AddFrame once
        // it is filled.
        auto frame = std::make_unique<TGIFSubImage>(slot.get());
        frame->SetBoundsRect(0, 0, a.Width, a.Height);
        // The copy relies on Data() holding Width * Height bytes once SetBoundsRect has set the
        // frame to the full picture.
        std::memcpy(frame->Data(), a.Pixels[size_t(f)].data(), a.Pixels[size_t(f)].size());
        // Only animations carry a graphic control extension, with the same delay of 4 that the
        // giflib side writes, so both files hold the same blocks.
        if (a.Frames > 1) {
            auto gce = std::make_unique<TGIFGraphicControlExtension>(frame.get());
            gce->SetDelay(4);
            frame->Extensions().Add(std::move(gce));
        }
        slot->AddFrame(frame.release());
    }
    return *slot;
}

// Only SaveToStream runs here; the picture was built by OurPicture beforehand.
size_t WriteOurs(const Animation& a)
{
    TMemoryStream stream;
    OurPicture(a).SaveToStream(stream);
    return size_t(stream.Size());
}

int WriteMemory(GifFileType* gif, const GifByteType* bytes, int size)
{
    // UserData is the output vector passed to EGifOpen; every call appends the bytes and reports
    // them all as written.
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + size);
    return size;
}

// giflib's file structure for the animation; EGifSpew writes it and frees it.
GifFileType* GiflibPicture(const Animation& a, std::vector<uint8_t>& out)
{
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteMemory, &error);
    gif->SWidth = a.Width;
    gif->SHeight = a.Height;
    gif->SColorResolution = 8;
    gif->SBackGroundColor = 0;
    std::vector<GifColorType> colors(256);
    const std::vector<uint8_t>& ramp = Ramp();
    for (size_t i = 0; i < 256; ++i)
        colors[i] = { ramp[3 * i], ramp[3 * i + 1], ramp[3 * i + 2] };
    gif->SColorMap = GifMakeMapObject(256, colors.data());
    for (int f = 0; f < a.Frames; ++f) {
        SavedImage* image = GifMakeSavedImage(gif, nullptr);
        // Left and top 0, full width and height, not interlaced, no local colour map, so every
        // frame uses the global map.
        image->ImageDesc = { 0, 0, a.Width, a.Height, false, nullptr };
        // RasterBits is taken with malloc because giflib releases the saved images itself after
        // spewing them.
        image->RasterBits = static_cast<GifByteType*>(std::malloc(size_t(a.Width) * a.Height));
        std::memcpy(image->RasterBits, a.Pixels[size_t(f)].data(), size_t(a.Width) * a.Height);
        if (a.Frames > 1) {
            GraphicsControlBlock gcb { DISPOSAL_UNSPECIFIED, false, 4, NO_TRANSPARENT_COLOR };
            EGifGCBToSavedExtension(&gcb, gif, f);
        }
    }
    return gif;
}

size_t Spew(GifFileType* gif, const std::vector<uint8_t>& out)
{
    // A failed write ends the program rather than report a size; out.size() then counts every byte
    // WriteMemory received.
    if (EGifSpew(gif) != GIF_OK)
        std::abort();
    return out.size();
}

void BM_WriteOurs(benchmark::State& state, const Animation& (*make)())
{
    const Animation& a = make();
    // Building the picture before the loop keeps its construction out of the timing.
    OurPicture(a);
    size_t bytes = 0;
    for (auto _ : state)
        bytes = WriteOurs(a);
    state.counters["bytes"] = double(bytes);
}

void BM_WriteGiflib(benchmark::State& state, const Animation& (*make)())
{
    const Animation& a = make();
    size_t bytes = 0;
    // EGifSpew consumes the structure, so a fresh one is built each iteration with timing paused,
    // leaving only the write measured.
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<uint8_t> out;
        GifFileType* gif = GiflibPicture(a, out);
        state.ResumeTiming();
        bytes = Spew(gif, out);
    }
    state.counters["bytes"] = double(bytes);
}

// ---- colour reduction ----

const TBitmap& TrueColour()
{
    static const std::unique_ptr<TBitmap> bitmap = [] {
        const int w = 4000, h = 3000;
        auto b = std::make_unique<TBitmap>(w, h, pf24bit);
        // Three differently numbered patterns become the three channels of each pixel.
        std::vector<uint8_t> planes[3] = { gifbench::Pixels(w, h, 0), gifbench::Pixels(w, h, 7),
            gifbench::Pixels(w, h, 19) };
        for (int y = 0; y < h; ++y) {
            uint8_t* row = b->ScanLine(y);
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    row[3 * x + c] = planes[c][size_t(y) * w + x];
        }
        return b;
    }();
    return *bitmap;
}

void ReduceOurs()
{
    auto reduced = ReduceBitmapColors(TrueColour(), rcOctree, dtFloydSteinberg, nullptr, 8);
    benchmark::DoNotOptimize(reduced->ScanLine(0));
}

void BM_ReduceOurs(benchmark::State& state)
{
    // Building the bitmap before the loop keeps that work out of the first timed iteration.
    TrueColour();
    for (auto _ : state)
        ReduceOurs();
}

std::string PictureFile()
{
    static const std::string name = [] {
        // The process id in the name keeps concurrent runs from writing over each other's file.
        std::string file = "/tmp/kv-gif-write-bench-" + std::to_string(getpid()) + ".ppm";
        const TBitmap& b = TrueColour();
        FILE* f = std::fopen(file.c_str(), "wb");
        std::fprintf(f, "P6\n%d %d\n255\n", b.Width(), b.Height());
        for (int y = 0; y < b.Height(); ++y) {
            const uint8_t* row = b.ScanLine(y);
            for (int x = 0; x < b.Width(); ++x) {
                // Bytes 2, 1 and 0 of each pixel are written, reversing the bitmap's channel order
                // into PPM's red, green, blue.
                const uint8_t rgb[3] = { row[3 * x + 2], row[3 * x + 1], row[3 * x] };
                std::fwrite(rgb, 1, 3, f);
            }
        }
        std::fclose(f);
        return file;
    }();
    return name;
}

// Pillow's seconds for the two steps and their sum; 0 when Pillow cannot be run.
double PillowSeconds(double* octree = nullptr, double* dither = nullptr)
{
    // Each call starts a new Python process; the script prints its two step times and their total.
    std::string command = std::string(KV_PYTHON) + " " + KV_PILLOW_QUANTIZE + " " + PictureFile();
    double a = 0, b = 0, total = 0;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        // Fewer than three numbers sets total to 0, which every caller treats as failure.
        if (std::fscanf(pipe, "%lf %lf %lf", &a, &b, &total) != 3)
            total = 0;
        pclose(pipe);
    }
    if (octree)
        *octree = a;
    if (dither)
        *dither = b;
    return total;
}

// The manual time is Pillow's own measurement, so Python start-up is not counted; each iteration
// still launches the script once.
void BM_ReducePillow(benchmark::State& state)
{
    double octree = 0, dither = 0;
    for (auto _ : state) {
        double seconds = PillowSeconds(&octree, &dither);
        if (seconds <= 0) {
            state.SkipWithError("Pillow could not be run");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["octree_ms"] = octree * 1e3;
    state.counters["dither_ms"] = dither * 1e3;
}

double Seconds(const std::function<void()>& work)
{
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Pairs(const char* name, int pairs, const std::function<double()>& ours, const std::function<double()>& peer)
{
    // One untimed run of each side first, so the measured pairs do not include first-use costs
    // such as building the static pictures.
    ours();
    peer();
    std::vector<double> ratios, a, b;
    for (int i = 0; i < pairs; ++i) {
        a.push_back(ours());
        b.push_back(peer());
        // A pair whose peer time is 0 keeps both times but adds no ratio, so the printed pair
        // count can fall below pairs.
        if (b.back() > 0)
            ratios.push_back(a.back() / b.back());
    }
    std::printf("%-28s ours %9.2f ms  peer %9.2f ms  median ratio %.3f (%zu pairs)\n", name, kvbench::Median(a) * 1e3,
        kvbench::Median(b) * 1e3, kvbench::Median(ratios), ratios.size());
}

int RunPairs(int pairs)
{
    for (auto* make : { &Still, &Frames100 }) {
        const Animation& a = make();
        OurPicture(a);
        Pairs(make == &Still ? "write 4000x3000" : "write 640x480x100", pairs, [&] { return Seconds([&] { WriteOurs(a); }); },
            [&] {
                std::vector<uint8_t> out;
                // The giflib structure is built outside Seconds, so only the spew is timed, as in
                // BM_WriteGiflib.
                GifFileType* gif = GiflibPicture(a, out);
                return Seconds([&] { Spew(gif, out); });
            });
    }
    TrueColour();
    PictureFile();
    double octree = 0, dither = 0;
    Pairs("reduce octree+FS 4000x3000", pairs, [] { return Seconds(ReduceOurs); },
        [&] { return PillowSeconds(&octree, &dither); });
    // octree and dither hold what the last PillowSeconds call read.
    std::printf("  (Pillow's last pair: octree %.2f ms, dither %.2f ms)\n", octree * 1e3, dither * 1e3);
    // PictureFile returns the cached name without writing again, so this removes the one file
    // written earlier.
    std::remove(PictureFile().c_str());
    return 0;
}

} // namespace

BENCHMARK_CAPTURE(BM_WriteOurs, Still4000x3000, &Still)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteGiflib, Still4000x3000, &Still)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteOurs, Animation640x480x100, &Frames100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteGiflib, Animation640x480x100, &Frames100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReduceOurs)->Unit(benchmark::kMillisecond);
// Three iterations only, since each one runs the whole Python script.
BENCHMARK(BM_ReducePillow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    // Exactly two arguments select the paired mode; atoi of a non-number gives 0, which max raises
    // to one pair, while "--pairs 9" gives nine.
    if (argc == 3 && std::string(argv[1]) == "--pairs")
        return RunPairs(std::max(1, std::atoi(argv[2])));
    // Any other command line goes to Google Benchmark, which parses its own flags.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
