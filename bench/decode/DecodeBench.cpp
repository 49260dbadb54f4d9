// Our decode of each 4000 x 3000 picture against an independent library doing the same job in the same process,
// timed in turn: libpng (png_read_image) for PNG, giflib (DGifSlurp and the palette expansion to 24 bits) for
// GIF with our drawing into a 24-bit bitmap, libjpeg-turbo at full scale for the 6000 x 4000 JPEG, and for BMP,
// Targa and PPM a plain read of the file, the floor any reader stands on. The counter "ratio" is the median of
// the per-pair ratios ours / peer. Run: build-rel/bench/bench_decode

#include "GifCodec.h"
#include "Jpeg.h"
#include "PairedTiming.h"
#include "PictureFiles.h"
#include "PngCodec.h"
#include "RasterFormats.h"

#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include <fcntl.h>
#include <unistd.h>

#include <csetjmp>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

using kvbench::Pictures;
using kvbench::TimePair;

// Pictures() creates or finds the picture folder on its first call, so the first FileBytes call
// also runs the script that writes the files; a file that cannot be opened yields an empty vector.
std::vector<uint8_t> FileBytes(const std::string& name)
{
    std::ifstream in(Pictures().Path(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// ---- the peers ----

struct TPngMemory {
    // Data points at the caller's vector, which must outlive the decode; At is the offset of the
    // next unread byte and never passes Data->size().
    const std::vector<uint8_t>* Data;
    size_t At;
};

void ReadPngMemory(png_structp png, png_bytep out, png_size_t count)
{
    auto* in = static_cast<TPngMemory*>(png_get_io_ptr(png));
    // Subtracting At from the size, rather than adding count to At, cannot overflow because At
    // never exceeds the size. png_error does not return: it jumps back to the setjmp in
    // LibpngDecode.
    if (in->Data->size() - in->At < count)
        png_error(png, "read past the end");
    std::memcpy(out, in->Data->data() + in->At, count);
    in->At += count;
}

// The whole picture in BGR or BGRA rows, as our DIB holds them.
bool LibpngDecode(const std::vector<uint8_t>& file)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    TPngMemory in { &file, 0 };
    std::vector<uint8_t> pixels;
    std::vector<png_bytep> rows;
    // Every libpng error lands here through png_error's longjmp. pixels and rows are declared
    // before setjmp, so they are still in scope after the jump and are released when the function
    // returns false.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // libpng reads through ReadPngMemory from the bytes already in memory, so file input stays out
    // of the timed decode, as it does for ours.
    png_set_read_fn(png, &in, ReadPngMemory);
    png_read_info(png, info);
    // These transforms go between png_read_info and png_read_update_info so that the row size
    // below reflects them: BGR order as our DIB holds it, 16-bit samples cut to 8, and palette,
    // low-bit grey and tRNS expanded.
    png_set_bgr(png);
    png_set_strip_16(png);
    png_set_expand(png);
    png_read_update_info(png, info);
    // For the 4000 x 3000 pictures, RGB rows come to 12000 bytes and RGBA rows to 16000, so the
    // buffer holds 36 or 48 million bytes.
    const size_t rowBytes = png_get_rowbytes(png, info);
    const uint32_t height = png_get_image_height(png, info);
    pixels.resize(rowBytes * height);
    // png_read_image takes a table with one row pointer per row, each pointing into the single
    // pixels buffer.
    for (uint32_t y = 0; y < height; ++y)
        rows.push_back(pixels.data() + rowBytes * y);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    // DoNotOptimize keeps the decoded buffer from being discarded as unused.
    benchmark::DoNotOptimize(pixels.data());
    return true;
}

struct TGifMemory {
    const std::vector<uint8_t>* Data;
    size_t At;
};

int ReadGifMemory(GifFileType* gif, GifByteType* out, int count)
{
    auto* in = static_cast<TGifMemory*>(gif->UserData);
    // The copy is short of count only at the end of the data; since At never passes the size, the
    // subtraction cannot wrap.
    size_t n = std::min(size_t(count), in->Data->size() - in->At);
    std::memcpy(out, in->Data->data() + in->At, n);
    in->At += n;
    return int(n);
}

bool GiflibDecode(const std::vector<uint8_t>& file)
{
    TGifMemory in { &file, 0 };
    int error = 0;
    GifFileType* gif = DGifOpen(&in, ReadGifMemory, &error);
    if (gif == nullptr)
        return false;
    // DGifSlurp reads every frame into SavedImages, but only the first frame is expanded, as for a
    // still picture.
    bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0;
    if (ok) {
        const SavedImage& frame = gif->SavedImages[0];
        // The frame's own colour map takes precedence over the global one.
        const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
        const int w = frame.ImageDesc.Width, h = frame.ImageDesc.Height;
        std::vector<uint8_t> rgb(size_t(w) * h * 3);
        for (size_t i = 0; i < size_t(w) * h; ++i) {
            // The modulo keeps an index at or beyond ColorCount inside the table: index 200 in a
            // 128-entry map reads entry 72.
            const GifColorType& c = map->Colors[frame.RasterBits[i] % map->ColorCount];
            rgb[3 * i] = c.Blue;
            rgb[3 * i + 1] = c.Green;
            rgb[3 * i + 2] = c.Red;
        }
        benchmark::DoNotOptimize(rgb.data());
    }
    // DGifCloseFile frees the slurped frames whether or not the expansion ran.
    DGifCloseFile(gif, &error);
    return ok;
}

// Manager comes first so that the err pointer libjpeg passes to error_exit can be cast back to the
// whole TJpegError to reach Jump.
struct TJpegError {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
};

bool LibjpegDecode(const std::vector<uint8_t>& file)
{
    jpeg_decompress_struct info;
    TJpegError error;
    info.err = jpeg_std_error(&error.Manager);
    // libjpeg's standard error_exit ends the process; this one jumps back to the setjmp below
    // instead.
    error.Manager.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<TJpegError*>(c->err)->Jump, 1); };
    if (setjmp(error.Jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), file.size());
    jpeg_read_header(&info, TRUE);
    // JCS_EXT_BGR is a libjpeg-turbo colour space; it must be set after the header is read and
    // before decompression starts so the output comes in our bitmap's byte order.
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    // The 6000 x 4000 JPEG gives 18000-byte rows and a buffer of 72 million bytes.
    const size_t rowBytes = size_t(info.output_width) * 3;
    std::vector<uint8_t> pixels(rowBytes * info.output_height);
    // output_scanline advances by the rows each call returns, so each row pointer tracks the next
    // row to fill.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels.data() + rowBytes * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    benchmark::DoNotOptimize(pixels.data());
    return true;
}

// The floor: the file's bytes into memory with one read.
bool PlainRead(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    // Seeking to the end gives the file size; the second seek returns to the start for the read.
    off_t size = lseek(fd, 0, SEEK_END);
    lseek(fd, 0, SEEK_SET);
    // Fresh memory left as it comes, as a decoder that writes every byte takes it.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size_t(size)]);
    // A single read must return the whole file; a short read counts as a failure.
    bool ok = read(fd, bytes.get(), size_t(size)) == ssize_t(size);
    close(fd);
    benchmark::DoNotOptimize(bytes.get());
    return ok;
}

// ---- the pairs ----

void BM_Png(benchmark::State& state, const char* name)
{
    // The file is read once, outside the timing, so both sides decode the same bytes from memory.
    const std::vector<uint8_t> file = FileBytes(name);
    TimePair(
        state,
        [&] {
            TMemoryStream stream(file.data(), file.size());
            TPngPicture picture;
            picture.LoadFromStream(stream);
            benchmark::DoNotOptimize(picture.HeaderChunk()->DibPixels.data());
        },
        [&] { return LibpngDecode(file); }, "libpng failed");
}

void BM_Gif(benchmark::State& state)
{
    const std::vector<uint8_t> file = FileBytes("photo.gif");
    TimePair(
        state,
        [&] {
            TMemoryStream stream(file.data(), file.size());
            TGifPicture picture;
            picture.LoadFromStream(stream);
            TBitmap bitmap;
            // The bitmap is left uninitialised to skip a fill; Draw then writes the decoded
            // picture into it, the step set against giflib's palette expansion.
            bitmap.SetSizeUninitialised(picture.Width(), picture.Height());
            bitmap.Canvas().Draw(0, 0, &picture);
            benchmark::DoNotOptimize(bitmap.Bits());
        },
        [&] { return GiflibDecode(file); }, "giflib failed");
}

void BM_Jpeg(benchmark::State& state)
{
    const std::vector<uint8_t> file = FileBytes("photo.jpg");
    TimePair(
        state,
        [&] {
            TMemoryStream stream(file.data(), file.size());
            TJPEGImage jpeg;
            jpeg.LoadFromStream(stream);
            TBitmap bitmap;
            bitmap.SetSizeUninitialised(jpeg.Width(), jpeg.Height());
            bitmap.Canvas().Draw(0, 0, &jpeg);
            benchmark::DoNotOptimize(bitmap.Bits());
        },
        [&] { return LibjpegDecode(file); }, "libjpeg failed");
}

// The template serves any picture class with LoadFromFile and Bits; both sides start from the
// path, so file input is counted on each.
template <class TPictureClass> void TimeRawFile(benchmark::State& state, const char* name)
{
    const std::string path = Pictures().Path(name);
    TimePair(
        state,
        [&] {
            TPictureClass picture;
            picture.LoadFromFile(path);
            benchmark::DoNotOptimize(picture.Bits());
        },
        [&] { return PlainRead(path); }, "the file cannot be read");
}

void BM_Bmp(benchmark::State& state)
{
    TimeRawFile<TBitmap>(state, "photo.bmp");
}
void BM_Targa(benchmark::State& state)
{
    TimeRawFile<TTargaGraphic>(state, "photo.tga");
}
void BM_Ppm(benchmark::State& state)
{
    TimeRawFile<TPPMGraphic>(state, "photo.ppm");
}

} // namespace

// Each of the nine iterations is one pair; TimePair sets the manual time to the sum of both sides,
// and the counters carry the medians and the ratio.
BENCHMARK_CAPTURE(BM_Png, rgb_vs_libpng, "photo.png")->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Png, rgba_vs_libpng, "photo-rgba.png")
    ->Iterations(9)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// Name replaces the registered function name, so the results show the comparison being made.
BENCHMARK(BM_Gif)->Name("BM_Gif/to_24bit_vs_giflib")->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg)->Name("BM_Jpeg/scale1_vs_libjpeg")->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bmp)->Name("BM_Bmp/vs_read")->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Targa)->Name("BM_Targa/vs_read")->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ppm)->Name("BM_Ppm/vs_read")->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
