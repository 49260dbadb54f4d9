// Frames drawn into views far larger than the stage, up to an 8K screen, show what the stage-size frame shows:
// brought back to the stage's pixels, they differ from it only where antialiasing does. A few movies, whose
// stage-size frame is off by more for a reason of their own, are held to a rule of their own.

#include "SwfTestSupport.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kShards = 8;

// A picture in stage pixels, three floats a pixel, and whether the view pixels under each had one colour.
struct StagePicture {
    int Width = 0, Height = 0;
    std::vector<float> Rgb;
    std::vector<uint8_t> Flat;
    float At(int x, int y, int c) const { return Rgb[(size_t(y) * size_t(Width) + size_t(x)) * 3 + size_t(c)]; }
    bool FlatAt(int x, int y) const { return Flat[size_t(y) * size_t(Width) + size_t(x)] != 0; }
};

// A row of the view, its pixels as QRgb.
using ViewRow = std::function<const QRgb*(int y)>;

// The weights of view pixels under the stage pixels along one axis: stage pixel i covers view [o + i s, o + (i+1) s).
struct Span {
    int First = 0;
    std::vector<double> Weights;
};
std::vector<Span> Spans(int count, double origin, double scale, int viewSize)
{
    std::vector<Span> spans(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double a = std::max(0.0, origin + i * scale), b = std::min(double(viewSize), origin + (i + 1) * scale);
        Span& s = spans[size_t(i)];
        s.First = int(std::floor(a));
        for (int j = s.First; j < b; ++j)
            s.Weights.push_back(std::min(b, j + 1.0) - std::max(a, double(j)));
    }
    return spans;
}

// The view brought back to the stage's pixels by a box filter: each stage pixel the mean of the view's pixels under
// it, one on its side counting by its part inside. view maps the stage's twips to the view, as the window does.
StagePicture BoxToStage(
    const ViewRow& rowAt, int viewW, int viewH, const swf::Movie& movie, const QTransform& view, int w, int h)
{
    const QPointF origin = view.map(QPointF(movie.Stage.XMin, movie.Stage.YMin));
    const std::vector<Span> xs = Spans(w, origin.x(), view.m11() * 20, viewW);
    const std::vector<Span> ys = Spans(h, origin.y(), view.m22() * 20, viewH);
    StagePicture out { w, h, std::vector<float>(size_t(w) * size_t(h) * 3),
        std::vector<uint8_t>(size_t(w) * size_t(h)) };
    std::vector<double> sum(size_t(w) * 3);
    std::vector<QRgb> first(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        std::fill(sum.begin(), sum.end(), 0.0);
        uint8_t* flat = &out.Flat[size_t(y) * size_t(w)];
        std::fill(flat, flat + w, uint8_t(1));
        const Span& sy = ys[size_t(y)];
        double total = 0;
        for (size_t k = 0; k < sy.Weights.size(); ++k) {
            const QRgb* row = rowAt(sy.First + int(k));
            for (int x = 0; x < w; ++x) {
                const Span& sx = xs[size_t(x)];
                if (k == 0 && !sx.Weights.empty())
                    first[size_t(x)] = row[sx.First];
                double r = 0, g = 0, b = 0, width = 0;
                for (size_t j = 0; j < sx.Weights.size(); ++j) {
                    const QRgb p = row[sx.First + int(j)];
                    r += sx.Weights[j] * qRed(p), g += sx.Weights[j] * qGreen(p), b += sx.Weights[j] * qBlue(p);
                    width += sx.Weights[j];
                    flat[x] &= uint8_t((p & 0xFFFFFF) == (first[size_t(x)] & 0xFFFFFF));
                }
                const double f = width > 0 ? sy.Weights[k] / width : 0;
                sum[size_t(x) * 3] += f * r, sum[size_t(x) * 3 + 1] += f * g, sum[size_t(x) * 3 + 2] += f * b;
            }
            total += sy.Weights[k];
        }
        for (size_t i = 0; i < sum.size(); ++i)
            out.Rgb[size_t(y) * size_t(w) * 3 + i] = float(total > 0 ? sum[i] / total : 0);
    }
    return out;
}

// The mean of a channel over a pixel and its eight neighbours (those inside).
template <typename Channel> float Mean3(int x, int y, int w, int h, const Channel& at)
{
    float sum = 0;
    int n = 0;
    for (int ny = std::max(0, y - 1); ny <= std::min(h - 1, y + 1); ++ny)
        for (int nx = std::max(0, x - 1); nx <= std::min(w - 1, x + 1); ++nx)
            sum += at(nx, ny), ++n;
    return sum / float(n);
}

int Channel(QRgb p, int c)
{
    return c == 0 ? qRed(p) : c == 1 ? qGreen(p) : qBlue(p);
}

// What a pixel of the large frame is held to, beyond the ordinary rule below.
struct Rule {
    // How many stage pixels an edge may lie off: the range is taken over the pixels this far around.
    int Reach = 1;
    // Only pixels that show no edge in either frame are compared: one colour under the pixel in the large view,
    // and one over it and its neighbours at the stage size.
    bool WhereFlat = false;
};

// Whether a pixel and its eight neighbours have one colour.
bool OneColourAround(const QImage& small, int x, int y)
{
    const QRgb p = small.pixel(x, y);
    for (int ny = std::max(0, y - 1); ny <= std::min(small.height() - 1, y + 1); ++ny)
        for (int nx = std::max(0, x - 1); nx <= std::min(small.width() - 1, x + 1); ++nx)
            if (small.pixel(nx, ny) != p)
                return false;
    return true;
}

// Where the large frame differs from the stage-size one by more than antialiasing explains. A pixel of it is right
// when, in every channel, it lies within the range of the stage-size frame's pixel and its eight neighbours (or those
// within the rule's reach; give or take 8), so that an edge may fall anywhere within its pixel and a hairline thin out
// to its share of it; or when the means of the two over the pixel and its neighbours are within 16, so that an edge
// antialiased over two pixels at the stage size may fall in one. A draw left out, clipped to its box or drawn in
// another mode changes whole areas. Empty when none differs.
std::string Differences(const QImage& small, const StagePicture& large, const Rule& rule = {})
{
    const int w = large.Width, h = large.Height, r = rule.Reach;
    std::ostringstream out;
    int shown = 0;
    for (int y = 0; y < h && shown < 5; ++y)
        for (int x = 0; x < w && shown < 5; ++x)
            for (int c = 0; c < 3; ++c) {
                if (rule.WhereFlat && !(large.FlatAt(x, y) && OneColourAround(small, x, y)))
                    break;
                int lo = 255, hi = 0;
                for (int ny = std::max(0, y - r); ny <= std::min(h - 1, y + r); ++ny)
                    for (int nx = std::max(0, x - r); nx <= std::min(w - 1, x + r); ++nx) {
                        const int v = Channel(small.pixel(nx, ny), c);
                        lo = std::min(lo, v), hi = std::max(hi, v);
                    }
                const float v = large.At(x, y, c);
                if (v >= lo - 8 && v <= hi + 8)
                    continue;
                const float smallMean
                    = Mean3(x, y, w, h, [&](int nx, int ny) { return float(Channel(small.pixel(nx, ny), c)); });
                const float largeMean = Mean3(x, y, w, h, [&](int nx, int ny) { return large.At(nx, ny, c); });
                if (std::fabs(smallMean - largeMean) <= 16)
                    continue;
                const QRgb p = small.pixel(x, y);
                out << " (" << x << ", " << y << "): large " << large.At(x, y, 0) << " " << large.At(x, y, 1) << " "
                    << large.At(x, y, 2) << ", stage size " << qRed(p) << " " << qGreen(p) << " " << qBlue(p) << ";";
                ++shown;
                break;
            }
    return out.str();
}

struct Drawn {
    QImage Small; // the frame at the stage size
    StagePicture Large; // the frame in a large view, brought back to the stage size
};

// Draws the frame shown half way through a movie at its stage size and, in this process, into view.
Drawn DrawBoth(const std::string& file, QImage& view)
{
    auto movie = swftest::LoadMovie(file);
    swf::Player player(movie);
    player.GotoFrame(player.TotalFrames() / 2);
    Drawn d;
    d.Small = swftest::RenderStage(player);
    const swf::Rgba bg = movie->HasBackground ? movie->Background : swf::Rgba { 255, 255, 255, 255 };
    const QTransform toView = swf::StageToView(movie->Stage, 0, view.width(), view.height());
    swf::Renderer renderer;
    renderer.RenderFrame(view, player, toView, swf::RenderOptions {}, qRgb(bg.R, bg.G, bg.B));
    d.Large = BoxToStage([&](int y) { return reinterpret_cast<const QRgb*>(view.constScanLine(y)); }, view.width(),
        view.height(), *movie, toView, d.Small.width(), d.Small.height());
    return d;
}

// Movies held to a rule of their own, and why.
struct Case {
    const char* File;
    Rule How;
    const char* Why;
};
const Case kOwnRules[] = {
    // Thousands of thin spikes overlap. Antialiased at the stage size, a pixel's coverage is the sum of the areas
    // its edges enclose, the fill rule applied to the sum: where spikes overlap within a pixel that is not the
    // area covered. A gap thinner than a pixel is filled in (up to 160 levels off); by the even-odd rule, which
    // folds the sum, a pixel may be off by the whole range. The large view, drawn without antialiasing, applies
    // the rule sample by sample. Where neither frame shows an edge the two agree, and a star left out or drawn by
    // the other rule shows there.
    { "many_edges_evenodd.swf", Rule { 1, true }, "coverage of overlapping sub-pixel spikes summed at the stage size" },
    { "many_edges_nonzero.swf", Rule { 1, true }, "coverage of overlapping sub-pixel spikes summed at the stage size" },
    // Its colour transform adds alpha to every pixel its blur reaches at all, so its outline lies where the blur's
    // faint tail rounds to nothing. The bevel's and the glow's offsets, rounded to whole pixels, lie up to half a
    // pixel off at the stage size (a twentieth at 8K): that lifts the tail by a fraction of a level and moves the
    // outline up to 3 pixels.
    { "PlaceObject3-theworks.swf", Rule { 3, false }, "outline where a faint blurred tail rounds to nothing" },
};

const Case* OwnRule(const std::string& file)
{
    const std::string name = std::filesystem::path(file).filename().string();
    for (const Case& c : kOwnRules)
        if (name == c.File)
            return &c;
    return nullptr;
}

std::vector<std::string> MoviesIn(const std::string& folder)
{
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().extension() == ".swf")
            files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// Each shard draws every kShards-th movie of the list at 8K, so that the runner spreads them over its jobs. A movie
// the player refuses (LZMA, damaged) has no frame at any size.
void ExpectShardMatches(const std::vector<std::string>& movies, int shard)
{
    QImage view(7680, 4320, QImage::Format_ARGB32_Premultiplied);
    for (size_t i = size_t(shard); i < movies.size(); i += kShards) {
        const Case* own = OwnRule(movies[i]);
        SCOPED_TRACE(movies[i] + (own ? std::string(", held to its own rule: ") + own->Why : std::string()));
        std::optional<Drawn> d;
        try {
            d = DrawBoth(movies[i], view);
        } catch (const swf::ESwfError& e) {
            std::printf("%s: refused (%s)\n", movies[i].c_str(), e.what());
            continue;
        }
        EXPECT_EQ(Differences(d->Small, d->Large, own ? own->How : Rule {}), "");
    }
}

class SwfFixturesAt8K : public testing::TestWithParam<int> { };

TEST_P(SwfFixturesAt8K, MatchTheirStageSizeFrames)
{
    ExpectShardMatches(MoviesIn(swftest::FixtureDir()), GetParam());
}
INSTANTIATE_TEST_SUITE_P(Shard, SwfFixturesAt8K, testing::Range(0, kShards));

class SwfCorpusAt8K : public testing::TestWithParam<int> { };

TEST_P(SwfCorpusAt8K, MatchTheirStageSizeFrames)
{
    const std::string folder = std::string(KV_CORPUS_DIR) + "/swf";
    if (!std::filesystem::is_directory(folder))
        GTEST_SKIP() << "the shared corpus is absent: " << folder;
    ExpectShardMatches(MoviesIn(folder), GetParam());
}
INSTANTIATE_TEST_SUITE_P(Shard, SwfCorpusAt8K, testing::Range(0, kShards));

// The rules of their own still see a frame left out or drawn wrongly: a large view of the stage colour alone (a
// draw left out; for the stars the white middle a large view showed when the star was refused), and each star's
// large frame held against the other fill rule's stage-size frame.
TEST(SwfScaleRules, SeeAFrameLeftOutOrDrawnByAnotherFillRule)
{
    for (const Case& c : kOwnRules) {
        SCOPED_TRACE(c.File);
        std::string file = swftest::FixtureDir() + "/" + c.File;
        if (!std::filesystem::exists(file))
            file = std::string(KV_CORPUS_DIR) + "/swf/" + c.File;
        if (!std::filesystem::exists(file))
            continue; // the shared corpus is absent
        auto movie = swftest::LoadMovie(file);
        swf::Player player(movie);
        player.GotoFrame(player.TotalFrames() / 2);
        const QImage small = swftest::RenderStage(player);
        const swf::Rgba bg = movie->HasBackground ? movie->Background : swf::Rgba { 255, 255, 255, 255 };
        const size_t pixels = size_t(small.width()) * size_t(small.height());
        StagePicture leftOut { small.width(), small.height(), {}, std::vector<uint8_t>(pixels, 1) };
        for (size_t i = 0; i < pixels; ++i)
            leftOut.Rgb.insert(leftOut.Rgb.end(), { float(bg.R), float(bg.G), float(bg.B) });
        EXPECT_NE(Differences(small, leftOut, c.How), "");
    }
    QImage view(7680, 4320, QImage::Format_ARGB32_Premultiplied);
    const Drawn evenOdd = DrawBoth(swftest::Fixture("many_edges_evenodd"), view);
    const Drawn nonZero = DrawBoth(swftest::Fixture("many_edges_nonzero"), view);
    const Rule& rule = OwnRule("many_edges_evenodd.swf")->How;
    EXPECT_NE(Differences(evenOdd.Small, nonZero.Large, rule), "");
    EXPECT_NE(Differences(nonZero.Small, evenOdd.Large, rule), "");
}

// A star of 3,000 edges crossing each row of an 8K view some 1,500 times takes Qt many seconds antialiased, a tenth
// of one without: it is drawn so rather than left out. Its middle is blue (fill 1), as at the stage size, and the
// stage's corner white.
TEST(SwfDenseStarsAt8K, AreDrawn)
{
    for (const char* name : { "many_edges_evenodd", "many_edges_nonzero" }) {
        SCOPED_TRACE(name);
        swf::Player player(swftest::LoadMovie(swftest::Fixture(name)));
        const QImage small = swftest::RenderStage(player);
        EXPECT_EQ(small.pixel(200, 200), qRgb(0, 0, 255));
        kvtest::TempDir dir;
        const swftest::FrameRun run
            = swftest::DrawFrameInChild(swftest::Fixture(name), 0, dir.File("frame.ppm"), false, "7680x4320");
        ASSERT_EQ(run.ExitCode, 0) << run.Output;
        const kvtest::RgbImage large = kvtest::ReadPpm(dir.File("frame.ppm"));
        ASSERT_EQ(large.Width, 7680);
        ASSERT_EQ(large.Height, 4320);
        // The 400 x 400 stage spans the view's height, in the middle of its width.
        auto at = [&](int x, int y) {
            const uint8_t* p = &large.Pixels[(size_t(y) * 7680 + size_t(x)) * 3];
            return qRgb(p[0], p[1], p[2]);
        };
        EXPECT_EQ(at(3840, 2160), qRgb(0, 0, 255));
        EXPECT_EQ(at(1680 + 20, 20), qRgb(255, 255, 255));
    }
}

// Draws over the whole stage that a large view multiplies, drawn by kv-swf-frame into square views of a 2900 and a
// 4200 pixel side and an 8K screen: each shows what it shows at the stage size, where two of its stage pixels have
// the colours worked out by hand.
struct WideCase {
    const char* Movie;
    int X1, Y1;
    QRgb Colour1;
    int X2, Y2;
    QRgb Colour2;
    const char* Why;
};
const WideCase kWideCases[] = {
    { "wide_mask", 5, 5, qRgb(0, 0, 255), 50, 50, qRgb(255, 255, 255),
        "the mask's ring shows the square, its hole not" },
    { "wide_multiply", 25, 50, qRgb(0, 255, 0), 75, 50, qRgb(255, 255, 0), "yellow multiplied over cyan and white" },
    { "wide_repeat", 5, 5, qRgb(255, 0, 0), 15, 15, qRgb(255, 255, 0), "the bitmap repeated every 20 pixels" },
};

class SwfWideDraws : public testing::TestWithParam<const char*> { };

TEST_P(SwfWideDraws, ShowInLargeViewsWhatTheyShowAtTheStageSize)
{
    const std::string size = GetParam();
    const int viewW = std::stoi(size), viewH = std::stoi(size.substr(size.find('x') + 1));
    for (const WideCase& c : kWideCases) {
        SCOPED_TRACE(std::string(c.Movie) + " at " + size + ": " + c.Why);
        auto movie = swftest::LoadMovie(swftest::Fixture(c.Movie));
        swf::Player player(movie);
        const QImage small = swftest::RenderStage(player);
        EXPECT_EQ(small.pixel(c.X1, c.Y1), c.Colour1 | 0xFF000000);
        EXPECT_EQ(small.pixel(c.X2, c.Y2), c.Colour2 | 0xFF000000);
        kvtest::TempDir dir;
        const swftest::FrameRun run
            = swftest::DrawFrameInChild(swftest::Fixture(c.Movie), 0, dir.File("frame.ppm"), false, size);
        ASSERT_EQ(run.ExitCode, 0) << run.Output;
        const kvtest::RgbImage large = kvtest::ReadPpm(dir.File("frame.ppm"));
        ASSERT_EQ(large.Width, viewW);
        ASSERT_EQ(large.Height, viewH);
        std::vector<QRgb> row(static_cast<size_t>(viewW));
        const StagePicture back = BoxToStage(
            [&](int y) {
                const uint8_t* p = &large.Pixels[size_t(y) * size_t(viewW) * 3];
                for (size_t x = 0; x < row.size(); ++x)
                    row[x] = qRgb(p[3 * x], p[3 * x + 1], p[3 * x + 2]);
                return row.data();
            },
            viewW, viewH, *movie, swf::StageToView(movie->Stage, 0, viewW, viewH), small.width(), small.height());
        EXPECT_EQ(Differences(small, back), "");
    }
}
INSTANTIATE_TEST_SUITE_P(View, SwfWideDraws, testing::Values("2900x2900", "4200x4200", "7680x4320"),
    [](const testing::TestParamInfo<const char*>& info) {
        std::string name = info.param;
        std::replace(name.begin(), name.end(), 'x', '_');
        return "Side" + name;
    });

} // namespace
