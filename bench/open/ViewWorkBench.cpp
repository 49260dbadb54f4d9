// The viewer's work after a decode on the largest pictures it opens (2^28 pixels: 16384 x 16384 and 32768 x 8192,
// 1, 8, 24 and 32 bits a pixel), in a picture box of 1920 x 1080 and of 7680 x 4320: opening with each reduction
// filter, and the commands that turn and scale the shown picture. Process CPU seconds, median of three rounds.
// For an open, the picture's decoding alone is timed in the same round, and "after_s" is what the open spent
// beyond it; "cmd_s" is a whole command (zoom, fit toggle, turn), which may decode the file again.
//   build-rel/bench/bench_view_work [--benchmark_filter=Open/ppm24_16384]
// The pictures are written once into $KV_BENCH_PICTURES (or a temporary folder): 2.5 GB.

#include "KvApplication.h"
#include "Main_Form.h"
#include "PairedTiming.h"
#include "PngCodec.h"
#include "RasterFormats.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using kvbench::Median;

double CpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

std::string Folder()
{
    static const std::string folder = [] {
        if (const char* given = std::getenv("KV_BENCH_PICTURES"))
            return std::string(given);
        std::string pattern = (std::filesystem::temp_directory_path() / "kvbench-view-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        static struct TRemove {
            std::string Dir;
            ~TRemove() { std::filesystem::remove_all(Dir); }
        } remove { pattern };
        return pattern;
    }();
    return folder;
}

// A portable map of the given kind (4 bilevel, 5 grey, 6 colour) with smooth ramps, written row by row.
std::string Portable(int kind, int width, int height)
{
    const std::string path = Folder() + "/p" + std::to_string(kind) + "_" + std::to_string(width) + "x"
        + std::to_string(height)
        + (kind == 4        ? ".pbm"
                : kind == 5 ? ".pgm"
                            : ".ppm");
    if (std::filesystem::exists(path))
        return path;
    std::ofstream out(path, std::ios::binary);
    out << 'P' << kind << '\n' << width << ' ' << height << '\n';
    if (kind != 4)
        out << "255\n";
    const size_t bytes = kind == 4 ? size_t(width + 7) / 8 : size_t(width) * (kind == 6 ? 3 : 1);
    std::vector<char> row(bytes);
    for (int y = 0; y < height; ++y) {
        for (size_t i = 0; i < bytes; ++i)
            row[i] = char(kind == 4 ? (((y / 64) ^ int(i / 8)) & 1 ? 0xFF : 0x00) : (int(i) / 37 + y / 29) & 0xFF);
        out.write(row.data(), std::streamsize(bytes));
    }
    return path;
}

// An 8-bit RGBA PNG with a ramp of transparency, written by Pillow at its fastest compression.
std::string PngRgba(int width, int height)
{
    const std::string path = Folder() + "/rgba_" + std::to_string(width) + "x" + std::to_string(height) + ".png";
    if (std::filesystem::exists(path))
        return path;
    const std::string script = "from PIL import Image\n"
                               "Image.MAX_IMAGE_PIXELS = None\n"
                               "w, h = "
        + std::to_string(width) + ", " + std::to_string(height)
        + "\n"
          "g = Image.linear_gradient('L').resize((w, h))\n"
          "Image.merge('RGBA', (g, g.rotate(90), g.transpose(Image.Transpose.FLIP_LEFT_RIGHT), g.rotate(180)))"
          ".save('"
        + path + "', compress_level=1)\n";
    const std::string scriptPath = Folder() + "/png.py";
    std::ofstream(scriptPath) << script;
    if (std::system((std::string(KV_PYTHON) + " '" + scriptPath + "'").c_str()) != 0)
        return "";
    return path;
}

// The viewer's window, offscreen, its picture box resized for each case. Kept to the end of the process: taken
// down with the other statics, the window would outlive the application object.
TMainForm& Form()
{
    static int argc = 1;
    static char name[] = "bench_view_work";
    static char* argv[] = { name, nullptr };
    static TMainForm* form = nullptr;
    if (!form) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static std::string config = Folder() + "/config";
        std::filesystem::create_directories(config);
        setenv("KV_CONFIG_DIR", config.c_str(), 1);
        new TKvApplication(argc, argv);
        form = new TMainForm();
        form->resize(1400, 1000);
        form->show();
        QApplication::processEvents();
    }
    return *form;
}

bool SetBox(TMainForm& form, int width, int height)
{
    for (int i = 0; i < 3 && (form.ScrollBox->width() != width || form.ScrollBox->height() != height); ++i) {
        form.resize(form.width() + width - form.ScrollBox->width(), form.height() + height - form.ScrollBox->height());
        QApplication::processEvents();
    }
    return form.ScrollBox->width() == width && form.ScrollBox->height() == height;
}

// The decode alone, as the show routine of the file's kind does it.
void DecodeOnly(const std::string& path)
{
    std::unique_ptr<TGraphic> graphic;
    if (path.ends_with(".png"))
        graphic = std::make_unique<TPngPicture>();
    else
        graphic = std::make_unique<TPPMGraphic>();
    graphic->LoadFromFile(path);
    benchmark::DoNotOptimize(graphic->Width());
}

struct TBox {
    int Width, Height;
};

void Report(benchmark::State& state, const std::vector<double>& seconds, const char* counter)
{
    state.counters[counter] = Median(seconds);
    state.counters["view_w"] = ImageView->FInternalBMP->Width();
    state.counters["view_h"] = ImageView->FInternalBMP->Height();
}

// Opening a picture with a reduction filter: the open, and the decode alone before it.
void BM_Open(benchmark::State& state, std::function<std::string()> make, TBox box, int filter)
{
    const std::string path = make();
    TMainForm& form = Form();
    if (path.empty() || !SetBox(form, box.Width, box.Height)) {
        state.SkipWithError("no picture, or the box cannot take the size");
        return;
    }
    std::vector<double> decode, open, after;
    for (auto _ : state) {
        double t0 = CpuSeconds();
        DecodeOnly(path);
        double t1 = CpuSeconds();
        Filter1 = Filter2 = uint8_t(filter);
        CurrentFile = path;
        form.OpenFile(CurrentFile);
        double t2 = CpuSeconds();
        if (!form.FileIsShown()) {
            state.SkipWithError("not shown");
            return;
        }
        decode.push_back(t1 - t0);
        open.push_back(t2 - t1);
        after.push_back((t2 - t1) - (t1 - t0));
        state.SetIterationTime(t2 - t1);
    }
    Report(state, decode, "decode_s");
    state.counters["open_s"] = Median(open);
    state.counters["after_s"] = Median(after);
}

// A command on the shown picture, opened afresh (fitted, with filter) before each round; prepare runs untimed.
void BM_Command(benchmark::State& state, std::function<std::string()> make, TBox box, int filter,
    std::function<void(TMainForm&)> prepare, std::function<void(TMainForm&)> command)
{
    const std::string path = make();
    TMainForm& form = Form();
    if (path.empty() || !SetBox(form, box.Width, box.Height)) {
        state.SkipWithError("no picture, or the box cannot take the size");
        return;
    }
    std::vector<double> seconds;
    for (auto _ : state) {
        Filter1 = Filter2 = uint8_t(filter);
        CurrentFile = path;
        form.OpenFile(CurrentFile);
        prepare(form);
        const double t0 = CpuSeconds();
        command(form);
        const double t1 = CpuSeconds();
        seconds.push_back(t1 - t0);
        state.SetIterationTime(t1 - t0);
    }
    Report(state, seconds, "cmd_s");
}

const bool kRegistered = [] {
    const TBox boxes[] = { { 1920, 1080 }, { 7680, 4320 } };
    const char* filterNames[]
        = { "", "mitchell", "lanczos3", "spline", "bell", "triangle", "hermite", "stretch", "area", "smooth" };
    struct TPicture {
        const char* Name;
        std::function<std::string()> Make;
        bool AllFilters;
    };
    const TPicture pictures[] = {
        { "ppm24_16384x16384", [] { return Portable(6, 16384, 16384); }, true },
        { "ppm24_32768x8192", [] { return Portable(6, 32768, 8192); }, true },
        { "pgm8_16384x16384", [] { return Portable(5, 16384, 16384); }, false },
        { "pbm1_16384x16384", [] { return Portable(4, 16384, 16384); }, false },
        { "png32_16384x16384", [] { return PngRgba(16384, 16384); }, false },
    };
    auto reg = [](const std::string& name, auto... args) {
        benchmark::RegisterBenchmark(name.c_str(), args...)
            ->Iterations(3)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    };
    for (const TBox& box : boxes) {
        const std::string boxName = std::to_string(box.Width) + "x" + std::to_string(box.Height);
        for (const TPicture& p : pictures)
            for (int f = 1; f <= 9; ++f)
                if (p.AllFilters || f == 1 || f == 9)
                    reg("Open/" + std::string(p.Name) + "/" + boxName + "/" + filterNames[f], BM_Open, p.Make, box, f);
        // The commands on the 16384 x 16384 picture, with the dearest filter where one is used.
        const auto make = pictures[0].Make;
        const auto none = [](TMainForm&) {};
        const auto toOriginal = [](TMainForm& form) { form.FitToggle(); };
        const auto turn = [](TMainForm& form) { form.RotateImage(90); };
        struct TCommand {
            const char* Name;
            std::function<void(TMainForm&)> Prepare, Command;
        };
        const TCommand commands[] = {
            { "fit_to_original", none, toOriginal },
            { "fit_back", toOriginal, toOriginal },
            { "turn_fitted", none, turn },
            { "turn_original", toOriginal, turn },
            { "fit_to_original_turned", turn, toOriginal },
            { "zoom_in", none, [](TMainForm& form) { form.ZoomIn(); } },
            { "zoom_in_to_70", none,
                [](TMainForm& form) {
                    for (int i = 0; i < 20 && ZoomPercent < 70; ++i)
                        form.ZoomIn();
                } },
            { "zoom_out_from_original", toOriginal, [](TMainForm& form) { form.ZoomOut(); } },
        };
        for (const TCommand& c : commands)
            reg("Command/ppm24_16384x16384/" + boxName + "/" + c.Name, BM_Command, make, box, 1, c.Prepare, c.Command);
    }
    return true;
}();

} // namespace
