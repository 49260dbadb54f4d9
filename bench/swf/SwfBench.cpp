// Frames per second of the movie player against Cairo drawing the same paths and gradients, one thread, at the
// stage size and at full HD. The pairs are timed interleaved (ours, Cairo, ours, ...); the counter "ratio" is the
// median of the per-pair ratios ours / Cairo, since machines here drift within a minute. Beside them, ours alone
// playing a real movie of the shared corpus at its stage size.

#include "Classes.h"
#include "PairedTiming.h"
#include "SwfMovie.h"
#include "SwfPlayer.h"
#include "SwfRenderer.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

std::shared_ptr<const swf::Movie> BenchMovie()
{
    // Generates the movie once by running the Python script through the shell, then loads it;
    // every benchmark shares this one movie, and a nonzero exit status throws instead.
    static std::shared_ptr<const swf::Movie> movie = [] {
        const std::string out = "/tmp/kv_swf_bench_movie.swf";
        // The script path is single-quoted so a source directory containing spaces still parses;
        // the output path is fixed and unquoted.
        const std::string cmd = std::string(KV_PYTHON) + " '" + KV_SOURCE_DIR + "/bench/swf/make_bench_movie.py' " + out;
        if (std::system(cmd.c_str()) != 0)
            throw std::runtime_error("make_bench_movie.py failed");
        TMemoryStream file;
        file.LoadFromFile(out);
        return swf::Movie::Load(file.Data());
    }();
    return movie;
}

// ---- the peer: the movie's own shapes through Cairo ----

void CairoPath(cairo_t* cr, const swf::Path& path)
{
    // The current point is needed to raise a quadratic to a cubic; it starts at the origin, so a
    // curve before any Move starts from (0, 0).
    double x = 0, y = 0;
    for (const swf::PathCommand& c : path) {
        switch (c.Kind) {
        case swf::PathCommand::Move:
            cairo_move_to(cr, c.X, c.Y);
            break;
        case swf::PathCommand::Line:
            cairo_line_to(cr, c.X, c.Y);
            break;
        // For example, from (0, 0) with control (3, 3) to (6, 0), the cubic's controls come out as
        // (2, 2) and (4, 2).
        case swf::PathCommand::Quad:
            // Cairo has cubic curves only: the quadratic's control points raised by one degree.
            cairo_curve_to(cr, x + 2.0 / 3 * (c.Cx - x), y + 2.0 / 3 * (c.Cy - y), c.X + 2.0 / 3 * (c.Cx - c.X),
                           c.Y + 2.0 / 3 * (c.Cy - c.Y), c.X, c.Y);
            break;
        }
        // Every command, Move included, ends at (X, Y), which becomes the start of the next one.
        x = c.X;
        y = c.Y;
    }
}

// Returns a new pattern that the caller must destroy; colour channels and stop ratios from 0 to
// 255 are scaled to Cairo's 0 to 1.
cairo_pattern_t* CairoFill(const swf::FillStyle& f)
{
    if (f.Kind == swf::FillKind::Solid)
        return cairo_pattern_create_rgba(f.Color.R / 255.0, f.Color.G / 255.0, f.Color.B / 255.0, f.Color.A / 255.0);
    // The gradient is laid out in its own space, from -16384 to 16384 along x when linear, or as a
    // circle of radius 16384 at the origin when radial.
    cairo_pattern_t* p = f.Kind == swf::FillKind::Linear ? cairo_pattern_create_linear(-16384, 0, 16384, 0)
                                                         : cairo_pattern_create_radial(0, 0, 0, 0, 0, 16384);
    for (const swf::GradientRecord& r : f.Grad.Records)
        cairo_pattern_add_color_stop_rgba(p, r.Ratio / 255.0, r.Color.R / 255.0, r.Color.G / 255.0, r.Color.B / 255.0,
                                          r.Color.A / 255.0);
    const swf::Matrix& m = f.Grad.Transform;
    cairo_matrix_t cm;
    cairo_matrix_init(&cm, m.A, m.B, m.C, m.D, m.Tx, m.Ty);
    // A Cairo pattern matrix maps user space into pattern space, the opposite of the gradient's
    // transform, hence the inversion.
    cairo_matrix_invert(&cm);
    cairo_pattern_set_matrix(p, &cm);
    // Pad repeats the end colours past the first and last stops.
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    return p;
}

// Paints the background white, then draws only the shape characters among the root's children, in
// the order Children yields them; every other kind is skipped.
void CairoFrame(cairo_surface_t* surface, const swf::Player& player, const QTransform& view)
{
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    for (const auto& [depth, obj] : player.Root().Children) {
        if (!obj->Char || obj->Char->Kind != swf::CharacterType::Shape)
            continue;
        const swf::Shape& shape = static_cast<const swf::ShapeCharacter*>(obj->Char)->Geometry;
        const swf::Matrix& m = obj->Transform;
        cairo_matrix_t device, object, full;
        cairo_matrix_init(&device, view.m11(), view.m12(), view.m21(), view.m22(), view.dx(), view.dy());
        cairo_matrix_init(&object, m.A, m.B, m.C, m.D, m.Tx, m.Ty);
        // Multiplying object by device applies the object's transform first and then the view's.
        cairo_matrix_multiply(&full, &object, &device);
        cairo_set_matrix(cr, &full);
        for (const swf::ShapeLayer& layer : shape.Layers) {
            for (const swf::StyledPath& fp : layer.FillPaths) {
                cairo_new_path(cr);
                CairoPath(cr, fp.Commands);
                cairo_pattern_t* p = CairoFill(layer.Fills[fp.Style]);
                cairo_set_source(cr, p);
                // Each fill path is filled on its own with the even-odd rule.
                cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
                cairo_fill(cr);
                // The source holds its own reference, so the pattern can be released right after
                // the fill.
                cairo_pattern_destroy(p);
            }
            // Strokes are drawn after all of the layer's fills, so its lines lie on top.
            for (const swf::StyledPath& sp : layer.StrokePaths) {
                const swf::LineStyle& l = layer.Lines[sp.Style];
                cairo_new_path(cr);
                CairoPath(cr, sp.Commands);
                cairo_set_source_rgba(cr, l.Color.R / 255.0, l.Color.G / 255.0, l.Color.B / 255.0, l.Color.A / 255.0);
                // The width is in the space set by the full matrix, so it scales with the object
                // and view transforms.
                cairo_set_line_width(cr, l.Width);
                cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
                cairo_stroke(cr);
            }
        }
    }
    cairo_destroy(cr);
    // Flushing finishes pending drawing before the status is read and the pair's time ends.
    cairo_surface_flush(surface);
}

void BM_SwfVsCairo(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    auto movie = BenchMovie();
    swf::Player player(movie);
    swf::Renderer renderer;
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    QTransform view = swf::StageToView(movie->Stage, 0, w, h);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    // The player is never ticked, so both sides draw the same first frame every time; the peer
    // lambda's false result reports the given message.
    kvbench::TimePair(
        state, [&] { renderer.RenderFrame(image, player, view, swf::RenderOptions {}, 0xFFFFFFFF); },
        [&] {
            CairoFrame(surface, player, view);
            return cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
        },
        "Cairo failed");
    cairo_surface_destroy(surface);
    const double oursMs = state.counters["ours_ms"], peerMs = state.counters["peer_ms"];
    // TimePair leaves the per-side milliseconds in these counters; 4 ms gives 250 fps, and a zero
    // time gives 0 rather than dividing by zero.
    state.counters["ours_fps"] = oursMs > 0 ? 1000 / oursMs : 0;
    state.counters["cairo_fps"] = peerMs > 0 ? 1000 / peerMs : 0;
}
BENCHMARK(BM_SwfVsCairo)->Args({ 550, 400 })->Args({ 1920, 1080 })->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_SwfFrame(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    auto movie = BenchMovie();
    swf::Player player(movie);
    swf::Renderer renderer;
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    QTransform view = swf::StageToView(movie->Stage, 0, w, h);
    for (auto _ : state)
        renderer.RenderFrame(image, player, view, swf::RenderOptions {}, 0xFFFFFFFF);
    // A rate counter divides the iteration count by elapsed seconds, giving frames drawn per
    // second.
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SwfFrame)->Args({ 550, 400 })->Args({ 1920, 1080 })->Unit(benchmark::kMillisecond);

// A morph of a gradient fill and a stroke over 30 frames, 550 x 400: each iteration is a tick and a frame drawn.
void BM_SwfCorpusMovie(benchmark::State& state)
{
    const std::string file = std::string(KV_CORPUS_DIR) + "/swf/DefineMorphShape2.swf";
    TMemoryStream data;
    try {
        data.LoadFromFile(file);
    } catch (const std::exception&) {
        // A missing corpus skips this benchmark with a message instead of failing the whole run.
        state.SkipWithError(("the shared corpus is absent: " + file).c_str());
        return;
    }
    auto movie = swf::Movie::Load(data.Data());
    swf::Player player(movie);
    swf::Renderer renderer;
    // Stage bounds are in twips, 20 per pixel, so an 11000-twip-wide stage draws 550 pixels wide.
    const int w = int(std::lround((double(movie->Stage.XMax) - movie->Stage.XMin) / 20));
    const int h = int(std::lround((double(movie->Stage.YMax) - movie->Stage.YMin) / 20));
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    QTransform view = swf::StageToView(movie->Stage, 0, w, h);
    for (auto _ : state) {
        // Unlike the benchmarks above, each iteration advances the movie first, so successive
        // frames differ.
        player.Tick();
        renderer.RenderFrame(image, player, view, swf::RenderOptions {}, 0xFFFFFFFF);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SwfCorpusMovie)->Unit(benchmark::kMillisecond);

} // namespace
