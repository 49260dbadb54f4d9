// The open-fit-show road into a 1280 x 800 picture view (decode, fit, resample, copy into the view's bitmap),
// for a 24-megapixel JPEG, a 4000 x 3000 PNG and a 4000 x 3000 PPM, with the settings' default filters. In the
// same run vipsthumbnail -s 1280x800 makes the same fit of the same files as the reference; its figure includes
// starting the process (a few milliseconds, measured by the vips_start case on a tiny file).

#include "Jpeg.h"
#include "KvApplication.h"
#include "Main_Form.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// The pictures, written once by Pillow into a temporary folder that goes when the program ends.
class TBenchFiles {
public:
    TBenchFiles()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kvbench-open-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        FDir = pattern;
        // Smooth gradients with noise: neither flat nor random, like a photograph.
        std::string script
            = "import random\n"
              "from PIL import Image, ImageFilter\n"
              "def photo(w, h):\n"
              "    small = Image.effect_noise((w // 16, h // 16), 64).convert('RGB')\n"
              "    big = small.resize((w, h), Image.BICUBIC)\n"
              "    return Image.merge('RGB', (big.getchannel(0), Image.linear_gradient('L').resize((w, h)),"
              " big.getchannel(2).filter(ImageFilter.DETAIL)))\n"
              "d = '"
            + FDir
            + "'\n"
              "photo(6000, 4000).save(d + '/photo.jpg', quality=90)\n"
              "p = photo(4000, 3000)\n"
              "p.save(d + '/photo.png', compress_level=6)\n"
              "p.save(d + '/photo.ppm')\n"
              "photo(32, 32).save(d + '/tiny.ppm')\n";
        std::string scriptFile = FDir + "/make.py";
        if (FILE* f = std::fopen(scriptFile.c_str(), "w")) {
            std::fputs(script.c_str(), f);
            std::fclose(f);
        }
        if (std::system((std::string(KV_PYTHON) + " " + scriptFile).c_str()) != 0)
            std::abort();
    }
    ~TBenchFiles()
    {
        std::error_code ec;
        std::filesystem::remove_all(FDir, ec);
    }
    std::string Path(const char* name) const { return FDir + "/" + name; }

private:
    std::string FDir;
};

const TBenchFiles& Files()
{
    static TBenchFiles files;
    return files;
}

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
        static std::string config = Files().Path("config");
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

void BM_Open(benchmark::State& state, const char* file)
{
    TMainForm& form = Form();
    std::string path = Files().Path(file);
    for (auto _ : state) {
        CurrentFile = path;
        form.OpenFile(CurrentFile);
        if (!form.FileIsShown()) {
            state.SkipWithError((form.FileNameLabel->Caption() + " (codec not built in)").c_str());
            break;
        }
        benchmark::DoNotOptimize(ImageView->FInternalBMP->Bits());
    }
    state.counters["box_w"] = form.ScrollBox->width();
    state.counters["view_w"] = ImageView->FInternalBMP->Width();
    state.counters["view_h"] = ImageView->FInternalBMP->Height();
}

void BM_Vips(benchmark::State& state, const char* file)
{
    std::string out = Files().Path("thumb_%s.v");
    std::string command = "vipsthumbnail -s 1280x800 -o '" + out + "' '" + Files().Path(file) + "'";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("vipsthumbnail failed (package libvips-tools)");
            break;
        }
}

// The share of the JPEG road that is decoding: the same file at the scale the road picks for the box (1/4).
void BM_JpegDecodeQuarter(benchmark::State& state)
{
    std::string path = Files().Path("photo.jpg");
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
BENCHMARK_CAPTURE(BM_Open, jpeg, "photo.jpg")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Vips, jpeg, "photo.jpg")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Open, png, "photo.png")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Vips, png, "photo.png")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Open, ppm, "photo.ppm")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Vips, ppm, "photo.ppm")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Vips, vips_start, "tiny.ppm")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
