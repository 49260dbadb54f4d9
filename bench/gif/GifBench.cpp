// Decoding every frame: ours (TGifPicture::LoadFromStream) against giflib's DGifSlurp, from the same bytes in memory.
#include "GifCodec.h"
#include "GifPatterns.h"
#include "GifTestWriter.h"

#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cstring>

namespace {

// Encodes a w x h GIF with a 256-entry ramp palette and `frames` full-size frames, each with
// pixels drawn from its own frame index; the loop count and graphic control blocks differ between
// one frame and several.
std::vector<uint8_t> MakeGif(int w, int h, int frames)
{
    giftest::GifSpec g;
    g.Width = w;
    g.Height = h;
    g.GlobalMap = giftest::RampMap(256);
    g.Loops = frames > 1 ? 0 : -1;
    for (int i = 0; i < frames; ++i) {
        giftest::FrameSpec f;
        f.Width = w;
        f.Height = h;
        f.Pixels = gifbench::Pixels(w, h, i);
        f.Gce = frames > 1;
        f.Delay = 4;
        g.Frames.push_back(std::move(f));
    }
    return giftest::WriteGif(g);
}

const std::vector<uint8_t>& Animation()
{
    // Built once on first use, before any timed loop runs, and shared by both decoders so they
    // read identical bytes.
    static const std::vector<uint8_t> bytes = MakeGif(640, 480, 100);
    return bytes;
}

const std::vector<uint8_t>& Still()
{
    static const std::vector<uint8_t> bytes = MakeGif(4000, 3000, 1);
    return bytes;
}

void DecodeOurs(benchmark::State& state, const std::vector<uint8_t>& bytes)
{
    // Stream and picture are made anew each iteration so every pass decodes the whole file;
    // touching frame 0's data keeps the work from being optimised away.
    for (auto _ : state) {
        TMemoryStream stream(bytes.data(), bytes.size());
        TGifPicture picture;
        picture.LoadFromStream(stream);
        benchmark::DoNotOptimize(picture.Frames().Frame(0)->Data());
    }
    // Throughput counts compressed input bytes: iterations times file size.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

struct MemoryReader {
    const std::vector<uint8_t>* Bytes;
    size_t At = 0;
};

// Copies at most what is left past At and advances it, so it returns 0 once everything has been
// read; with 10 bytes left and size 256 it returns 10.
int ReadMemory(GifFileType* gif, GifByteType* buffer, int size)
{
    auto* reader = static_cast<MemoryReader*>(gif->UserData);
    size_t n = std::min(size_t(size), reader->Bytes->size() - reader->At);
    std::memcpy(buffer, reader->Bytes->data() + reader->At, n);
    reader->At += n;
    return int(n);
}

void DecodeGiflib(benchmark::State& state, const std::vector<uint8_t>& bytes)
{
    for (auto _ : state) {
        MemoryReader reader { &bytes };
        int error = 0;
        GifFileType* gif = DGifOpen(&reader, ReadMemory, &error);
        // Any open or decode failure marks the run as failed and stops iterating.
        if (gif == nullptr || DGifSlurp(gif) != GIF_OK) {
            state.SkipWithError("giflib failed");
            break;
        }
        benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits);
        // Closing frees giflib's decoded images on each pass.
        DGifCloseFile(gif, &error);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_Animation640x480x100_Ours(benchmark::State& s)
{
    DecodeOurs(s, Animation());
}
void BM_Animation640x480x100_Giflib(benchmark::State& s)
{
    DecodeGiflib(s, Animation());
}
void BM_Still4000x3000_Ours(benchmark::State& s)
{
    DecodeOurs(s, Still());
}
void BM_Still4000x3000_Giflib(benchmark::State& s)
{
    DecodeGiflib(s, Still());
}

} // namespace

BENCHMARK(BM_Animation640x480x100_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Animation640x480x100_Giflib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Still4000x3000_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Still4000x3000_Giflib)->Unit(benchmark::kMillisecond);
