#pragma once

// Helpers of the player's tests: the movies our Python writer makes, and frames drawn as the tool draws them.

#include "SwfMovie.h"
#include "SwfPlayer.h"
#include "SwfRenderer.h"
#include "TestSupport.h"

#include <QImage>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace swftest {

// Runs one of the movie generators of tests/swf (make_fixtures.py, ...) into a folder, all its movies or the ones
// named; throws when it fails.
void MakeMovies(const std::string& script, const std::string& folder, const std::vector<std::string>& names = {});
// Folder holding the fixtures of make_fixtures.py, written once per test program.
const std::string& FixtureDir();
std::string Fixture(const std::string& name);

std::shared_ptr<const swf::Movie> LoadMovie(const std::string& fileName);

// A pixel of a fixture's first frame and its colour worked out by hand.
struct PixelCase {
    const char* Movie;
    int X, Y;
    int R, G, B;
    const char* Why;
};
// Draws each case's movie at its stage size and expects the pixel within 2 per channel.
void ExpectPixels(const PixelCase* begin, const PixelCase* end);
template <size_t N> void ExpectPixels(const PixelCase (&cases)[N])
{
    ExpectPixels(cases, cases + N);
}
// The player's frame at the stage size over the movie's background.
QImage RenderStage(const swf::Player& player, const swf::RenderOptions* options = nullptr);

// kv-swf-frame drawing a frame of a movie into out in a child whose memory is capped: under AddressSanitizer by
// its own RSS limit, else by RLIMIT_AS (Qt's threads reserve address space well beyond what they touch).
struct FrameRun {
    int ExitCode = -1;
    long PeakKb = 0; // the child's peak resident memory
    std::string Output; // what it wrote to stdout and stderr
};
// With play, the frame is reached by playing that many ticks from the load (kv-swf-frame --play); with a size
// ("WxH") it is drawn into a view of that size (kv-swf-frame --size).
FrameRun DrawFrameInChild(
    const std::string& movie, int frame, const std::string& out, bool play = false, const std::string& size = {});
// The peak a frame of a heavy movie may take: half a gigabyte, and as much again for the sanitizer's shadow
// memory and quarantine.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr long kMaxFramePeakKb = 1536 * 1024;
#else
inline constexpr long kMaxFramePeakKb = 512 * 1024;
#endif

// ---- small movies of huge work ----

// The generators of heavy movies (make_budget_movies.py, make_payload_movies.py) write 1920 x 1080 movies that
// place a green square over the 100 pixels at the stage's bottom-left corner, on top of all else: it shows that
// the rest of a movie plays when a part of it is left out.
struct HeavyRun {
    FrameRun Run;
    kvtest::RgbImage Image; // the frame, when one was written
    QRgb At(int x, int y) const;
};
// Writes one movie of a generator and draws a frame of it in a capped child (DrawFrameInChild).
HeavyRun DrawHeavyMovie(const std::string& script, const std::string& movie, int frame, bool play = false);
// The child ended well with a frame of the stage's size that shows the green square.
void ExpectDrawnWhole(const HeavyRun& run);

// ---- movies written byte by byte ----

using Bytes = std::vector<uint8_t>;
using kvtest::Put16;
using kvtest::Put32;
// A tag with the long form of the header.
Bytes Tag(uint16_t code, const Bytes& body);
// A 100 x 100 movie of the given tags, version 9, uncompressed.
Bytes Movie(const std::vector<Bytes>& tags);
Bytes ShowFrame();
// PlaceObject2 of a character at a depth with an identity matrix.
Bytes Place(uint16_t id, uint16_t depth);
Bytes Sprite(uint16_t id, const std::vector<Bytes>& tags);
Bytes Deflate(const Bytes& data);

} // namespace swftest
