// The open-fit-show road into a 1280 x 800 picture view (decode, fit, resample, copy into the view's bitmap)
// for every format the viewer opens at size: a 24-megapixel JPEG and 4000 x 3000 PNG (RGB and RGBA), GIF, BMP,
// Targa and PPM pictures, with the settings' default filters. Each opening is timed in turn with
// vipsthumbnail -s 1280x800 making the same fit of the same file (a whole process, so its figure includes
// starting it: a few milliseconds, see the vips_start case on a tiny file). The counter "ratio" is the median of
// the per-pair ratios ours / vipsthumbnail.

#include "Jpeg.h"
#include "KvApplication.h"
#include "Main_Form.h"
#include "PairedTiming.h"
#include "PictureFiles.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using kvbench::Pictures;
using kvbench::TimePair;

// The viewer's window, offscreen, with its picture view box at 1280 x 800.
TMainForm& Form()
{
    static int argc = 1;
    static char name[] = "bench_open";
    static char* argv[] = { name, nullptr };
    static std::unique_ptr<TKvApplication> app;
    static std::unique_ptr<TMainForm> form;
    if (!form) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static std::string config = Pictures().Path("config");
        std::filesystem::create_directories(config);
        setenv("KV_CONFIG_DIR", config.c_str(), 1);
        app = std::make_unique<TKvApplication>(argc, argv);
        form = std::make_unique<TMainForm>();
        form->resize(1400, 1000);
        form->show();
        QApplication::processEvents();
        form->resize(form->width() + 1280 - form->ScrollBox->width(), form->height() + 800 - form->ScrollBox->height());
        QApplication::processEvents();
    }
    return *form;
}

bool Vips(const std::string& file)
{
    std::string out = Pictures().Path("thumb_%s.v");
    std::string command = "vipsthumbnail -s 1280x800 -o '" + out + "' '" + file + "'";
    return std::system(command.c_str()) == 0;
}

void BM_Open(benchmark::State& state, const char* file)
{
    TMainForm& form = Form();
    const std::string path = Pictures().Path(file);
    bool shown = true;
    TimePair(
        state,
        [&] {
            CurrentFile = path;
            form.OpenFile(CurrentFile);
            shown = shown && form.FileIsShown();
            benchmark::DoNotOptimize(ImageView->FInternalBMP->Bits());
        },
        [&] { return shown && Vips(path); }, "not shown by us, or vipsthumbnail failed (package libvips-tools)");
    state.counters["view_w"] = ImageView->FInternalBMP->Width();
    state.counters["view_h"] = ImageView->FInternalBMP->Height();
}

void BM_VipsStart(benchmark::State& state)
{
    if (!Vips(Pictures().Path("tiny.ppm")))
        state.SkipWithError("vipsthumbnail failed (package libvips-tools)");
    for (auto _ : state)
        Vips(Pictures().Path("tiny.ppm"));
}

// The share of the JPEG road that is decoding: the same file at the scale the road picks for the box (1/4).
void BM_JpegDecodeQuarter(benchmark::State& state)
{
    std::string path = Pictures().Path("photo.jpg");
    for (auto _ : state) {
        TJPEGImage jpeg;
        jpeg.SetPerformance(jpBestSpeed);
        jpeg.LoadFromFile(path);
        jpeg.SetScale(jsQuarter);
        TBitmap target(jpeg.Width(), jpeg.Height(), pf24bit);
        target.Canvas().Draw(0, 0, &jpeg);
        benchmark::DoNotOptimize(target.Bits());
    }
}

BENCHMARK(BM_JpegDecodeQuarter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Open, jpeg, "photo.jpg")->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Open, png, "photo.png")->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Open, png_rgba, "photo-rgba.png")->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Open, gif, "photo.gif")->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Open, bmp, "photo.bmp")->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Open, tga, "photo.tga")->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Open, ppm, "photo.ppm")->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VipsStart)->Name("BM_Vips/vips_start")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
