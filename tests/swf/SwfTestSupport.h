#pragma once

// Helpers of the player's tests: the movies our Python writer makes, and frames drawn as the tool draws them.

#include "SwfMovie.h"
#include "SwfPlayer.h"
#include "SwfRenderer.h"

#include <QImage>
#include <memory>
#include <string>

namespace swftest {

// Runs one of the movie generators of tests/swf (make_fixtures.py, ...) into a folder; throws when it fails.
void MakeMovies(const std::string& script, const std::string& folder);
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

} // namespace swftest
