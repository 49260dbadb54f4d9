// Decode and encode of 4000 x 3000 RGB and RGBA pictures: ours against libpng (8-bit RGB/RGBA rows, level 6,
// filters chosen per row). Run: build/bench/bench_png --benchmark_min_time=2
// Compare each *_Ours with its *_Libpng twin: the ratio Ours / Libpng is the figure that matters.

#include "PngCodec.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

// These sizes are shared by MakePixels, LibpngEncode and LibpngDecode's callers: 12,000,000
// pixels, which is 36,000,000 bytes as RGB and 48,000,000 as RGBA.
constexpr int kWidth = 4000, kHeight = 3000;

// A smooth pattern with photographic noise on top, so the filters and deflate have real work.
std::vector<uint8_t> MakePixels(int channels)
{
    // Pixels are stored row-major with the channels interleaved; pixel (x, y) starts at (y * 4000
    // + x) * channels.
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * channels);
    // The fixed seed gives every run the same pixels and therefore the same encoded file.
    std::mt19937 random(1234);
    std::normal_distribution<float> noise(0.0f, 3.0f);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = &pixels[(size_t(y) * kWidth + x) * channels];
            // Each channel has its own smooth base. R ramps across the width, for example 127.5 at
            // x = 2000, and G ramps down the height. B is a diagonal sine between 28 and 228, and
            // A is a cosine between 150 and 250. Only the first `channels` entries are used.
            float base[4] = { float(x) * 255.0f / kWidth, float(y) * 255.0f / kHeight,
                128.0f + 100.0f * std::sin(float(x + y) * 0.01f), 200.0f + 50.0f * std::cos(x * 0.003f) };
            // Each channel gets its own noise draw with standard deviation 3, clamped to 0..255
            // before it is truncated to a byte.
            for (int c = 0; c < channels; ++c)
                p[c] = uint8_t(std::clamp(base[c] + noise(random), 0.0f, 255.0f));
        }
    return pixels;
}

struct MemoryWriter {
    std::vector<uint8_t> Data;
    // libpng calls this with the pointer given to png_set_write_fn, and each chunk of output is
    // appended to Data.
    static void Write(png_structp png, png_bytep data, png_size_t length)
    {
        auto* self = static_cast<MemoryWriter*>(png_get_io_ptr(png));
        self->Data.insert(self->Data.end(), data, data + length);
    }
    // Nothing is buffered outside Data, so a flush has nothing to do.
    static void Flush(png_structp) { }
};

std::vector<uint8_t> LibpngEncode(const std::vector<uint8_t>& pixels, int channels)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    MemoryWriter out;
    // On any error libpng longjmps back here. The structs are freed and the failure becomes an
    // exception, so the jump point must be set before the first call that can fail.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng write failed");
    }
    png_set_write_fn(png, &out, MemoryWriter::Write, MemoryWriter::Flush);
    png_set_compression_level(png, 6);
    // All filters are allowed, so libpng picks one per row; BM_Encode_Ours asks for the same with
    // rfAll.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_IHDR(png, info, kWidth, kHeight, 8, channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
        PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    for (int y = 0; y < kHeight; ++y)
        png_write_row(png, const_cast<png_bytep>(&pixels[size_t(y) * kWidth * channels]));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::move(out.Data);
}

struct MemoryReader {
    const uint8_t* Data;
    size_t Size, At = 0;
    static void Read(png_structp png, png_bytep out, png_size_t length)
    {
        auto* self = static_cast<MemoryReader*>(png_get_io_ptr(png));
        // png_error longjmps to LibpngDecode's setjmp, so a truncated file becomes an exception
        // instead of a read past the buffer.
        if (self->At + length > self->Size)
            png_error(png, "read past end");
        std::memcpy(out, self->Data + self->At, length);
        self->At += length;
    }
};

void LibpngDecode(const std::vector<uint8_t>& file, std::vector<uint8_t>& pixels)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    MemoryReader in { file.data(), file.size() };
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error("libpng read failed");
    }
    png_set_read_fn(png, &in, MemoryReader::Read);
    png_read_info(png, info);
    // These transforms reduce 16-bit samples to 8 bits and expand to full channels. The files made
    // here are already 8-bit RGB or RGBA.
    png_set_strip_16(png);
    png_set_expand(png);
    // Updating the info applies the transforms, so png_get_rowbytes returns the output row size,
    // for example 12,000 bytes for an RGB row.
    png_read_update_info(png, info);
    size_t rowBytes = png_get_rowbytes(png, info);
    pixels.resize(rowBytes * png_get_image_height(png, info));
    for (uint32_t y = 0; y < png_get_image_height(png, info); ++y)
        png_read_row(png, &pixels[y * rowBytes], nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
}

struct Fixture {
    std::vector<uint8_t> Pixels, File;
};

const Fixture& Picture(int channels)
{
    // Both pictures are generated together on the first call. Any channel count other than 4 gets
    // the RGB one.
    static Fixture rgb { MakePixels(3), {} }, rgba { MakePixels(4), {} };
    Fixture& f = channels == 4 ? rgba : rgb;
    // The file is encoded once by libpng on first request, so both decoders read the same bytes.
    if (f.File.empty())
        f.File = LibpngEncode(f.Pixels, channels);
    return f;
}

void BM_Decode_Ours(benchmark::State& state)
{
    const Fixture& f = Picture(int(state.range(0)));
    TMemoryStream stream(f.File.data(), f.File.size());
    for (auto _ : state) {
        // The stream is rewound each iteration, because the previous load left it at the end.
        stream.SetPosition(0);
        TPngPicture picture;
        picture.LoadFromStream(stream);
        benchmark::DoNotOptimize(picture.HeaderChunk()->DibPixels.data());
    }
    // Throughput is counted in decoded pixel bytes, which are the same for both decoders, so their
    // rates compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.Pixels.size()));
}

void BM_Decode_Libpng(benchmark::State& state)
{
    const Fixture& f = Picture(int(state.range(0)));
    for (auto _ : state) {
        // A decode hands back a new picture, so libpng gets fresh memory each time as ours does.
        std::vector<uint8_t> pixels;
        LibpngDecode(f.File, pixels);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.Pixels.size()));
}

void BM_Encode_Ours(benchmark::State& state)
{
    const Fixture& f = Picture(int(state.range(0)));
    TMemoryStream in(f.File.data(), f.File.size());
    TPngPicture picture;
    // The file is decoded once, outside the loop, so only saving is timed. Level 6 and all filters
    // match LibpngEncode's settings.
    picture.LoadFromStream(in);
    picture.CompressionLevel = 6;
    picture.Filters = rfAll;
    for (auto _ : state) {
        TMemoryStream out;
        picture.SaveToStream(out);
        benchmark::DoNotOptimize(out.Memory());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.Pixels.size()));
}

void BM_Encode_Libpng(benchmark::State& state)
{
    const Fixture& f = Picture(int(state.range(0)));
    for (auto _ : state) {
        std::vector<uint8_t> file = LibpngEncode(f.Pixels, int(state.range(0)));
        benchmark::DoNotOptimize(file.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.Pixels.size()));
}

} // namespace

// Argument: 3 for RGB, 4 for RGBA.
BENCHMARK(BM_Decode_Ours)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_Libpng)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode_Ours)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode_Libpng)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);
