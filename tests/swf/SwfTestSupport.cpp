/*
 * Builds and draws SWF movies for the player's tests. Python generators write fixture or heavy
 * movies into temporary folders; LoadMovie and RenderStage read a movie and draw a frame in this
 * process, while DrawFrameInChild hands a movie file to the frame tool in a memory-capped child
 * and HeavyRun reads back the PPM it writes. The byte builders at the end assemble movies by hand:
 * ShowFrame, Place and Sprite wrap their bodies with Tag, and Movie joins the finished tags into
 * an uncompressed file.
 */
#include "SwfTestSupport.h"

#include "Classes.h"
#include "SwfRenderer.h"
#include "TestSupport.h"

#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>
#include <cstdlib>
#include <stdexcept>
#include <zlib.h>

namespace swftest {

void MakeMovies(const std::string& script, const std::string& folder, const std::vector<std::string>& names)
{
    // Each name narrows the run to those movies; with no names the script gets only the folder.
    std::string command = kvtest::Quote(KV_PYTHON) + " "
        + kvtest::Quote(std::string(KV_SOURCE_DIR) + "/tests/swf/" + script) + " " + kvtest::Quote(folder);
    for (const std::string& name : names)
        command += " " + kvtest::Quote(name);
    auto r = kvtest::Run(command);
    if (r.ExitCode != 0)
        throw std::runtime_error(script + " failed: " + r.Output);
}

const std::string& FixtureDir()
{
    // The folder lives until the program exits, so every test shares one generation; made is set
    // only after MakeMovies returns, so a failed run is tried again on the next call.
    static kvtest::TempDir dir;
    static bool made = false;
    if (!made) {
        MakeMovies("make_fixtures.py", dir.Path());
        made = true;
    }
    return dir.Path();
}

std::string Fixture(const std::string& name)
{
    return FixtureDir() + "/" + name + ".swf";
}

std::shared_ptr<const swf::Movie> LoadMovie(const std::string& fileName)
{
    TMemoryStream file;
    file.LoadFromFile(fileName);
    return swf::Movie::Load(file.Data());
}

void ExpectPixels(const PixelCase* begin, const PixelCase* end)
{
    for (const PixelCase* c = begin; c != end; ++c) {
        SCOPED_TRACE(std::string(c->Movie) + " (" + std::to_string(c->X) + ", " + std::to_string(c->Y)
                     + "): " + c->Why);
        // Each case loads its own player, so no case sees another's state.
        swf::Player player(LoadMovie(Fixture(c->Movie)));
        player.GotoFrame(0);
        const QRgb p = RenderStage(player).pixel(c->X, c->Y);
        EXPECT_NEAR(qRed(p), c->R, 2);
        EXPECT_NEAR(qGreen(p), c->G, 2);
        EXPECT_NEAR(qBlue(p), c->B, 2);
    }
}

QImage RenderStage(const swf::Player& player, const swf::RenderOptions* options)
{
    const swf::Movie& m = player.Source();
    // The stage is in twips, 20 to the pixel: a stage of 0 to 2000 twips gives 100 pixels.
    int w = int(std::lround((double(m.Stage.XMax) - m.Stage.XMin) / 20));
    int h = int(std::lround((double(m.Stage.YMax) - m.Stage.YMin) / 20));
    // At least one pixel each way, so a zero-sized stage still yields a valid image.
    QImage image(std::max(w, 1), std::max(h, 1), QImage::Format_ARGB32_Premultiplied);
    swf::Rgba bg = m.HasBackground ? m.Background : swf::Rgba { 255, 255, 255, 255 };
    swf::Renderer renderer;
    renderer.RenderFrame(image, player, swf::StageToView(m.Stage, 3, w, h), options ? *options : swf::RenderOptions {},
                         qRgb(bg.R, bg.G, bg.B));
    return image;
}

FrameRun DrawFrameInChild(
    const std::string& movie, int frame, const std::string& out, bool play, const std::string& size)
{
    std::vector<std::string> argv { KV_SWF_FRAME, movie, std::to_string(frame), out };
    if (play)
        argv.push_back("--play");
    if (!size.empty())
        argv.insert(argv.end(), { "--size", size });
    const kvtest::ToolRun r = kvtest::RunToolCapped(argv);
    return { r.ExitCode, r.PeakKb, r.Output };
}

QRgb HeavyRun::At(int x, int y) const
{
    // Rows of 3-byte RGB pixels; at() throws when the point lies outside the image, e.g. (50,
    // 1030) at width 1920 reads offset 5932950.
    const uint8_t* p = &Image.Pixels.at((size_t(y) * size_t(Image.Width) + size_t(x)) * 3);
    return qRgb(p[0], p[1], p[2]);
}

HeavyRun DrawHeavyMovie(const std::string& script, const std::string& movie, int frame, bool play)
{
    kvtest::TempDir dir;
    MakeMovies(script, dir.Path(), { movie });
    const std::string ppm = dir.File("frame.ppm");
    HeavyRun h;
    h.Run = DrawFrameInChild(dir.File(movie + ".swf"), frame, ppm, play);
    // On a failed run Image stays empty; ExpectDrawnWhole stops at the exit code before calling
    // At.
    if (h.Run.ExitCode == 0)
        h.Image = kvtest::ReadPpm(ppm);
    return h;
}

void ExpectDrawnWhole(const HeavyRun& run)
{
    ASSERT_EQ(run.Run.ExitCode, 0) << run.Run.Output;
    ASSERT_EQ(run.Image.Width, 1920);
    ASSERT_EQ(run.Image.Height, 1080);
    EXPECT_EQ(run.At(50, 1030), qRgb(0, 255, 0)) << "the rest of the movie is drawn";
}

Bytes Tag(uint16_t code, const Bytes& body)
{
    Bytes b;
    // The code takes the upper 10 bits and 0x3F in the low 6 bits marks the long form with a
    // 32-bit length, e.g. code 26 gives 0x06BF.
    Put16(b, uint32_t(code) << 6 | 0x3F);
    Put32(b, uint32_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes Movie(const std::vector<Bytes>& tags)
{
    // The stage rectangle: 12-bit fields, 0 to 2000 twips both ways.
    Bytes body { 0x60, 0x00, 0x3E, 0x80, 0x00, 0x3E, 0x80 };
    // Frame rate 12 in 8.8 fixed point, then a frame count of 1.
    Put16(body, 12 << 8);
    Put16(body, 1);
    for (const Bytes& t : tags)
        body.insert(body.end(), t.begin(), t.end());
    // The end tag, code 0 with no body, closes the tag list.
    Put16(body, 0);
    Bytes file { 'F', 'W', 'S', 9 };
    // The length counts the whole file, the 8 header bytes included.
    Put32(file, uint32_t(body.size() + 8));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

Bytes ShowFrame()
{
    return Tag(1, {});
}

Bytes Place(uint16_t id, uint16_t depth)
{
    // Flags for a character id and a matrix.
    Bytes b { 0x06 };
    Put16(b, depth);
    Put16(b, id);
    b.push_back(0); // empty matrix
    return Tag(26, b);
}

Bytes Sprite(uint16_t id, const std::vector<Bytes>& tags)
{
    Bytes b;
    Put16(b, id);
    Put16(b, 1);
    for (const Bytes& t : tags)
        b.insert(b.end(), t.begin(), t.end());
    // The sprite's own end tag, before Tag wraps the whole definition.
    Put16(b, 0);
    return Tag(39, b);
}

Bytes Deflate(const Bytes& data)
{
    // compressBound gives the worst case; compress writes the real length back into size and the
    // buffer is trimmed to it.
    uLongf size = compressBound(uLong(data.size()));
    Bytes out(size);
    compress(out.data(), &size, data.data(), uLong(data.size()));
    out.resize(size);
    return out;
}

} // namespace swftest
