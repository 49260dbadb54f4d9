// Row conversion and whole-file loads of the raster readers on pictures made in memory.

#include "RasterFormats.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Every benchmark here works on a Side x Side 24-bit picture, so the byte rates below count Side *
// Side * 3 bytes per iteration, 512 * 512 * 3 = 786432.
constexpr int Side = 512;

// A picture with runs and noise, so that run-length files have both kinds of packets.
TBitmap& Picture()
{
    // Built on the first call and kept for the whole run, so every benchmark reads the same
    // pixels; the flag keeps later calls from refilling it.
    static TBitmap bitmap(Side, Side, pf24bit);
    static bool made = false;
    if (!made) {
        // A fixed seed gives identical noise on every run, so file sizes and times stay comparable
        // between runs.
        std::mt19937 random(1);
        for (int y = 0; y < Side; ++y) {
            uint8_t* row = bitmap.ScanLine(y);
            // Cells of 48 bytes (16 pixels) by 16 rows alternate: where (x / 48 + y / 16) is even,
            // every byte is y, a run of one grey; where it is odd, each byte is noise. For
            // example, x = 0, y = 0 gives runs, and x = 48, y = 0 gives noise.
            for (int x = 0; x < Side * 3; ++x)
                row[x] = (x / 48 + y / 16) % 2 ? uint8_t(random()) : uint8_t(y);
        }
        made = true;
    }
    return bitmap;
}

Bytes TargaFile(bool compressed)
{
    TTargaGraphic writer;
    writer.Assign(&Picture());
    TMemoryStream out;
    writer.SaveToStream(out, compressed);
    return out.Data();
}

// A fresh stream over the same bytes each iteration makes every load start at the file's first
// byte; the rate counts decoded pixel bytes, not file bytes, so compressed and raw loads compare
// directly.
template <class T> void LoadLoop(benchmark::State& state, const Bytes& file)
{
    for (auto _ : state) {
        TMemoryStream stream(file.data(), file.size());
        T picture;
        picture.LoadFromStream(stream);
        benchmark::DoNotOptimize(picture.ScanLine(0));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Side * Side * 3);
}

void BM_ConvertRowRGBToBGR(benchmark::State& state)
{
    TColorManager manager;
    const Bytes source(size_t(Side) * 3, 7);
    Bytes target(source.size());
    for (auto _ : state) {
        manager.ConvertRow({ TRowData(source) }, target, Side, 0xFF);
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}
BENCHMARK(BM_ConvertRowRGBToBGR);

void BM_TargaLoadRLE(benchmark::State& state)
{
    LoadLoop<TTargaGraphic>(state, TargaFile(true));
}
BENCHMARK(BM_TargaLoadRLE);

void BM_TargaLoadRaw(benchmark::State& state)
{
    LoadLoop<TTargaGraphic>(state, TargaFile(false));
}
BENCHMARK(BM_TargaLoadRaw);

// The picture is assigned once, outside the loop, so only encoding is timed; each iteration writes
// into a new empty stream.
void BM_TargaSaveRLE(benchmark::State& state)
{
    TTargaGraphic writer;
    writer.Assign(&Picture());
    for (auto _ : state) {
        TMemoryStream out;
        writer.SaveToStream(out, true);
        benchmark::DoNotOptimize(out.Memory());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Side * Side * 3);
}
BENCHMARK(BM_TargaSaveRLE);

void BM_PPMLoadRaw(benchmark::State& state)
{
    // Binary PPM header with maxval 255, followed by rows of 3-byte pixels appended in order from
    // row 0.
    const std::string header = "P6\n" + std::to_string(Side) + " " + std::to_string(Side) + "\n255\n";
    Bytes file(header.begin(), header.end());
    for (int y = 0; y < Side; ++y) {
        const uint8_t* row = Picture().ScanLine(y);
        file.insert(file.end(), row, row + Side * 3);
    }
    LoadLoop<TPPMGraphic>(state, file);
}
BENCHMARK(BM_PPMLoadRaw);

void BM_SGILoadVerbatim(benchmark::State& state)
{
    // 512-byte header, zero except the bytes set below; 16-bit fields are big-endian, so Side >> 8
    // (2) with a zero low byte reads 512, which holds only while Side is a multiple of 256.
    Bytes file(512, 0);
    file[0] = 0x01;
    file[1] = 0xDA;
    file[3] = 1;
    file[5] = 3;
    file[6] = Side >> 8;
    file[8] = Side >> 8;
    file[11] = 3;
    // Planar layout: every row of channel 0, then channel 1, then channel 2, each byte taken from
    // offset 3 * x + c of the pixel.
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < Side; ++y) {
            const uint8_t* row = Picture().ScanLine(y);
            for (int x = 0; x < Side; ++x)
                file.push_back(row[3 * x + c]);
        }
    LoadLoop<TSGIGraphic>(state, file);
}
BENCHMARK(BM_SGILoadVerbatim);

} // namespace
