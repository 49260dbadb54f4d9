// A 4000 x 3000 RGB picture written by libtiff (uncompressed, LZW with the predictor, deflate) and decoded by
// TTIFFGraphic and by libtiff's TIFFReadRGBAImage, the two timed in turn within each iteration, each from the bytes
// in memory into an output it allocates. The counter "ratio" is the median of the per-iteration ratios
// ours / libtiff; "peer_ms" is libtiff's median.

#include "PairedTiming.h"
#include "RasterFormats.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
// Width and Height describe the written file and also size the libtiff raster, because
// DecodeWithLibtiff passes these constants rather than reading them from the file's tags.
constexpr uint32_t Width = 4000, Height = 3000;

// Smooth gradients with noisy bands: LZW and deflate find some runs, not only noise.
const Bytes& Pixels()
{
    // The picture is built on the first call and then reused, so the per-row calls in
    // WriteWithLibtiff pay for generating it only once.
    static Bytes pixels;
    if (pixels.empty()) {
        pixels.resize(size_t(Width) * Height * 3);
        // The fixed seed gives every run the same pixels and therefore the same compressed files.
        std::mt19937 random(1);
        for (uint32_t y = 0; y < Height; ++y)
            for (uint32_t x = 0; x < Width; ++x) {
                uint8_t* p = pixels.data() + (size_t(y) * Width + x) * 3;
                // Noisy tiles are 200 x 150 and one in three is noisy: x=0, y=0 gives 0 (noisy),
                // and x=200, y=0 gives 1 (smooth).
                const bool noisy = (x / 200 + y / 150) % 3 == 0;
                // Adding noise can pass 255, and the cast wraps it: x=3999 gives 249, and noise 31
                // makes 280, stored as 24.
                p[0] = uint8_t(x / 16 + (noisy ? random() % 32 : 0));
                p[1] = uint8_t(y / 12);
                // Without noise every channel stays within a byte, since (3999+2999)/28 = 249.
                p[2] = uint8_t((x + y) / 28);
            }
    }
    return pixels;
}

Bytes WriteWithLibtiff(uint16_t compression, uint16_t predictor)
{
    char name[] = "/tmp/kv-bench-tiff-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        return {};
    // Closing the descriptor keeps the unique name reserved, and TIFFOpen then reopens the file by
    // that name.
    close(fd);
    TIFF* tif = TIFFOpen(name, "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, Width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, Height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    // A predictor of 1 means none, so the tag is set only when a real predictor is asked for.
    if (predictor != 1)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, predictor);
    // TIFFDefaultStripSize with 0 lets libtiff choose the rows per strip.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    Bytes row(size_t(Width) * 3);
    for (uint32_t y = 0; y < Height; ++y) {
        // Each row is copied into a scratch buffer because TIFFWriteScanline takes a non-const
        // pointer.
        std::memcpy(row.data(), Pixels().data() + size_t(y) * row.size(), row.size());
        TIFFWriteScanline(tif, row.data(), y, 0);
    }
    TIFFClose(tif);
    // The finished file is read back whole into memory, so decoding in the benchmark never touches
    // the disk.
    TFileStream in(name, fmOpenRead);
    Bytes file(size_t(in.Size()));
    in.ReadBuffer(file.data(), int64_t(file.size()));
    std::remove(name);
    return file;
}

// libtiff reading from memory.
struct TMemory {
    // Data is not owned and must outlive the TIFF handle opened on it.
    const Bytes* Data;
    toff_t Position = 0;
};
tsize_t MemRead(thandle_t h, tdata_t buf, tsize_t size)
{
    auto* m = static_cast<TMemory*>(h);
    // The read is clamped to the bytes left: asking for 100 with 40 remaining returns 40, and at
    // or past the end it returns 0.
    const tsize_t n = std::max<tsize_t>(0, std::min<tsize_t>(size, tsize_t(m->Data->size()) - tsize_t(m->Position)));
    std::memcpy(buf, m->Data->data() + m->Position, size_t(n));
    m->Position += toff_t(n);
    return n;
}
tsize_t MemWrite(thandle_t, tdata_t, tsize_t)
{
    return 0;
}
toff_t MemSeek(thandle_t h, toff_t off, int whence)
{
    auto* m = static_cast<TMemory*>(h);
    // Any whence other than SEEK_SET or SEEK_CUR is treated as SEEK_END.
    m->Position = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->Position + off : m->Data->size() + off;
    return m->Position;
}
int MemClose(thandle_t)
{
    return 0;
}
toff_t MemSize(thandle_t h)
{
    return static_cast<TMemory*>(h)->Data->size();
}
// Returning 0 refuses mapping, so libtiff reads through MemRead; the "m" in the open mode also
// turns mapping off.
int MemMap(thandle_t, tdata_t*, toff_t*)
{
    return 0;
}
void MemUnmap(thandle_t, tdata_t, toff_t) { }

bool DecodeWithLibtiff(const Bytes& file, std::vector<uint32_t>& raster)
{
    TMemory memory { &file };
    TIFF* tif = TIFFClientOpen("bench", "rm", &memory, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
    if (!tif)
        return false;
    // The raster must already hold Width * Height values, because libtiff fills it and does not
    // size it.
    const bool ok = TIFFReadRGBAImage(tif, Width, Height, raster.data(), 0) != 0;
    TIFFClose(tif);
    return ok;
}

void Pair(benchmark::State& state, uint16_t compression, uint16_t predictor)
{
    // The file is encoded once, outside the timing, so only decoding is measured.
    const Bytes file = WriteWithLibtiff(compression, predictor);
    // Each side reads the same bytes in memory and allocates its own output inside the timing.
    auto ours = [&] {
        TMemoryStream stream(file.data(), file.size());
        TTIFFGraphic picture;
        picture.LoadFromStream(stream);
        benchmark::DoNotOptimize(picture.ScanLine(0));
    };
    // One untimed run of our decoder comes first, and an Exception there skips the benchmark with
    // its message instead of timing it.
    try {
        ours();
    } catch (const Exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    // The libtiff side reports success through its return value, and the message goes with the
    // case where it fails.
    kvbench::TimePair(
        state, ours,
        [&] {
            std::vector<uint32_t> raster(size_t(Width) * Height);
            const bool ok = DecodeWithLibtiff(file, raster);
            benchmark::DoNotOptimize(raster.data());
            return ok;
        },
        "libtiff could not read the file");
}

void BM_TiffNone(benchmark::State& state)
{
    Pair(state, COMPRESSION_NONE, 1);
}
// Manual time makes the reported times the ones TimePair records, over a fixed 9 iterations.
BENCHMARK(BM_TiffNone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_TiffLzwPredictor(benchmark::State& state)
{
    Pair(state, COMPRESSION_LZW, PREDICTOR_HORIZONTAL);
}
BENCHMARK(BM_TiffLzwPredictor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_TiffDeflate(benchmark::State& state)
{
    Pair(state, COMPRESSION_ADOBE_DEFLATE, 1);
}
BENCHMARK(BM_TiffDeflate)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

} // namespace
