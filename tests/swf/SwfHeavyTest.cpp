// Small movies that ask for huge work, made by make_heavy_movies.py: each is drawn by kv-swf-frame in a child
// whose memory is capped, and ends with its picture (the over-budget part left out, the rest drawn) or with the
// clear refusal.

#include "SwfTestSupport.h"
#include "TestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer reserves terabytes of address space, so its own RSS limit caps the child; its shadow memory
// and quarantine take about as much again as the program.
std::string CappedCommand(const std::string& command)
{
    const char* options = std::getenv("ASAN_OPTIONS");
    return "ASAN_OPTIONS=" + kvtest::Quote(std::string(options ? options : "") + ":hard_rss_limit_mb=1024") + " "
        + command;
}
#else
// 1 GiB of address space: the libraries mapped and about 600 MB of heap.
std::string CappedCommand(const std::string& command)
{
    return "ulimit -v 1048576; " + command;
}
#endif

struct Expectation {
    const char* Movie;
    int Frame;
    const char* Refusal; // the message of a movie refused, or null for a movie drawn
    struct Pixel {
        int X, Y;
        QRgb Colour;
    };
    std::vector<Pixel> Pixels; // besides the green square that every movie places at the bottom-left corner
};

std::ostream& operator<<(std::ostream& out, const Expectation& e)
{
    return out << e.Movie;
}

constexpr QRgb White = 0xFFFFFFFF;
constexpr const char* TooLarge = "SWF movie needs more memory than its size allows";

// The part over its budget is left out: the stage's middle stays white.
const Expectation kCases[] = {
    { "edges_250mb", 0, nullptr, { { 960, 540, White } } },
    { "edges_3m", 0, nullptr, { { 960, 540, White } } },
    { "edges_3m_stacked", 0, nullptr, { { 960, 540, White } } },
    { "morph_5m", 0, nullptr, { { 960, 540, White } } },
    { "text_200mb", 0, nullptr, { { 15, 195, White } } },
    { "text_200mb_empty", 0, nullptr, {} },
    { "sprite_places_40m", 0, nullptr, { { 960, 540, White } } },
    // A sprite within its budget placed 60,000 times: the instances past the step's tags wait for the next step.
    { "sprite_instances", 0, nullptr, {} },
    { "edges_120k_long", 0, nullptr, { { 1360, 790, White } } }, // read, but too dear to draw
    // Within budget: the stroke across the stage, the first glyph, two of the 60 pictures (the second on top).
    { "edges_50k_long", 0, nullptr, { { 1360, 790, 0xFF0000A0 } } },
    { "text_within", 0, nullptr, { { 15, 195, 0xFF000000 } } },
    { "text_within_large", 0, nullptr, {} },
    { "bitmaps_60", 0, nullptr, { { 10, 10, qRgb(37, 91, 202) }, { 1900, 10, qRgb(0, 0, 255) } } },
    // The timeline ends at its 16,000th frame.
    { "frames_128m", 15999, nullptr, {} },
    { "frames_128m", 16000, "out of range (16000 frames)", {} },
    // Too much for the movie as a whole.
    { "places_50m", 0, TooLarge, {} },
    { "places_36m_new", 0, TooLarge, {} },
    { "edges_120k_long_x8", 0, TooLarge, {} },
};

class SwfHeavy : public ::testing::TestWithParam<Expectation> {};

TEST_P(SwfHeavy, EndsWithItsPictureOrAClearRefusal)
{
    const Expectation& e = GetParam();
    kvtest::TempDir dir;
    auto made = kvtest::Run(kvtest::Quote(KV_PYTHON) + " "
                            + kvtest::Quote(std::string(KV_SOURCE_DIR) + "/tests/swf/make_heavy_movies.py") + " "
                            + kvtest::Quote(dir.Path()) + " " + e.Movie);
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    const std::string ppm = dir.File("frame.ppm");
    auto r = kvtest::Run(CappedCommand(kvtest::Quote(KV_SWF_FRAME) + " " + kvtest::Quote(dir.File(std::string(e.Movie) + ".swf"))
                                       + " " + std::to_string(e.Frame) + " " + kvtest::Quote(ppm)));
    if (e.Refusal) {
        EXPECT_EQ(r.ExitCode, 1) << r.Output;
        EXPECT_NE(r.Output.find(std::string("kv-swf-frame: ")), std::string::npos) << r.Output;
        EXPECT_NE(r.Output.find(e.Refusal), std::string::npos) << r.Output;
        return;
    }
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    kvtest::RgbImage image = kvtest::ReadPpm(ppm);
    ASSERT_EQ(image.Width, 1920);
    ASSERT_EQ(image.Height, 1080);
    auto at = [&](int x, int y) {
        const uint8_t* p = &image.Pixels[(size_t(y) * 1920 + size_t(x)) * 3];
        return qRgb(p[0], p[1], p[2]);
    };
    EXPECT_EQ(at(50, 1030), qRgb(0, 255, 0)) << "the rest of the movie is drawn";
    for (const Expectation::Pixel& p : e.Pixels)
        EXPECT_EQ(at(p.X, p.Y), p.Colour) << p.X << ", " << p.Y;
}

INSTANTIATE_TEST_SUITE_P(Movies, SwfHeavy, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Expectation>& info) {
                             return std::string(info.param.Movie) + "_frame" + std::to_string(info.param.Frame);
                         });

} // namespace
