// Saving a 4000 x 3000 photo-like picture as JPEG quality 90: into memory against Pillow's save into a BytesIO
// (both 4:2:0 baseline through libjpeg-turbo), timed in interleaved pairs; and the save command's writer to a file,
// flushed to disk, on its own.

#include "BenchPictures.h"
#include "ChangeQuality.h"
#include "Jpeg.h"
#include "PillowPeer.h"
#include "SaveAndLoadFunctions.h"

#include <QApplication>
#include <QSlider>
#include <benchmark/benchmark.h>
#include <filesystem>

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

const TBitmap& Photo()
{
    static const TBitmap& photo = *[] {
        auto* bitmap = new TBitmap(kWidth, kHeight, pf24bit);
        PaintPhotoLike(*bitmap);
        return bitmap;
    }();
    return photo;
}

void BM_JpegToMemoryAgainstPillow(benchmark::State& state)
{
    TPillowPeer peer(Photo());
    size_t bytes = 0;
    RunInterleaved(
        state, peer, "jpeg90", [] {},
        [&] {
            TJPEGImage jpeg;
            jpeg.Assign(&Photo());
            jpeg.SetCompressionQuality(90);
            TMemoryStream out;
            jpeg.SaveToStream(out);
            bytes = out.Data().size();
        });
    state.counters["MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_JpegToMemoryAgainstPillow)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SaveImageAsJpegFile(benchmark::State& state)
{
    static int argc = 1;
    static char name[] = "bench_save";
    static char* argv[] = { name, nullptr };
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication app(argc, argv);
    TChangeQualityForm quality;
    quality.JpegQualityTrackBar->setValue(90);
    ChangeQualityForm = &quality;
    const std::string path = (std::filesystem::temp_directory_path() / "kvbench-save.jpg").string();
    TBitmap photo;
    photo.Assign(&Photo());
    for (auto _ : state)
        SaveImageAs(photo, path);
    std::filesystem::remove(path);
    ChangeQualityForm = nullptr;
}
BENCHMARK(BM_SaveImageAsJpegFile)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace
