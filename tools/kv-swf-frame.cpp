// kv-swf-frame IN.swf FRAME OUT.ppm [--play] [--size WxH]
// Draws one frame of a movie at its stage size (twips / 20, halves to even) over the movie's background and writes
// a binary PPM. With --size the frame is drawn into a view of that size as the window draws it: the whole stage
// shown, as large as fits, centred, over the stage colour. Without --play the frame is reached by GotoFrame, as the
// player row seeks; with --play the movie plays FRAME ticks from its load, frame actions running. The harness of
// the player's tests and benchmarks.

#include "Classes.h"
#include "SwfMovie.h"
#include "SwfPlayer.h"
#include "SwfRenderer.h"
#include "SysUtils.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kMaxSide = 8192;

bool ParseInt(const char* begin, const char* end, int& value)
{
    auto [at, ec] = std::from_chars(begin, end, value);
    return ec == std::errc() && at == end;
}

// "WxH", each side from 1 to kMaxSide.
bool ParseSize(const char* text, int& w, int& h)
{
    const char* end = text + std::strlen(text);
    const char* x = std::find(text, end, 'x');
    return x != end && ParseInt(text, x, w) && ParseInt(x + 1, end, h) && w > 0 && h > 0 && w <= kMaxSide
        && h <= kMaxSide;
}

int Usage()
{
    std::fprintf(stderr, "usage: kv-swf-frame IN.swf FRAME OUT.ppm [--play] [--size WxH]\n");
    return 2;
}

int Fail(const std::string& message)
{
    std::fprintf(stderr, "kv-swf-frame: %s\n", message.c_str());
    return 1;
}

void WritePpm(const QImage& image, const std::string& fileName)
{
    SaveFileAtomically(fileName, [&](TStream& out) {
        std::string header = "P6\n" + std::to_string(image.width()) + " " + std::to_string(image.height()) + "\n255\n";
        out.WriteBuffer(header.data(), int64_t(header.size()));
        std::vector<uint8_t> row(size_t(image.width()) * 3);
        for (int y = 0; y < image.height(); ++y) {
            const QRgb* s = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                row[3 * size_t(x)] = uint8_t(qRed(s[x]));
                row[3 * size_t(x) + 1] = uint8_t(qGreen(s[x]));
                row[3 * size_t(x) + 2] = uint8_t(qBlue(s[x]));
            }
            out.WriteBuffer(row.data(), int64_t(row.size()));
        }
    });
}

} // namespace

int main(int argc, char** argv)
{
    std::string in, out;
    int frame = -1;
    bool play = false, haveFrame = false;
    int viewW = 0, viewH = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--play") == 0) {
            play = true;
        } else if (std::strcmp(argv[i], "--size") == 0) {
            if (++i == argc || !ParseSize(argv[i], viewW, viewH))
                return Usage();
        } else if (in.empty()) {
            in = argv[i];
        } else if (!haveFrame) {
            if (!ParseInt(argv[i], argv[i] + std::strlen(argv[i]), frame))
                return Usage();
            haveFrame = true;
        } else if (out.empty()) {
            out = argv[i];
        } else {
            return Usage();
        }
    }
    if (in.empty() || !haveFrame || out.empty())
        return Usage();

    std::shared_ptr<const swf::Movie> movie;
    try {
        TMemoryStream file;
        file.LoadFromFile(in);
        movie = swf::Movie::Load(file.Data());
    } catch (const std::exception& e) {
        return Fail("cannot read " + in + ": " + e.what());
    }
    swf::Player player(movie);
    if (play) {
        if (frame < 0)
            return Fail("frame out of range");
        // Frame 0 is shown as loaded: its actions run.
        player.Start();
        for (int i = 0; i < frame; ++i) {
            player.Tick();
            player.TakeFsCommands();
        }
    } else {
        if (frame < 0 || frame >= player.TotalFrames())
            return Fail("frame " + std::to_string(frame) + " out of range (" + std::to_string(player.TotalFrames())
                        + " frames)");
        player.GotoFrame(frame);
    }
    const swf::Rect& stage = movie->Stage;
    int64_t w = Round((double(stage.XMax) - stage.XMin) / 20), h = Round((double(stage.YMax) - stage.YMin) / 20);
    // At the stage size the stage is drawn unscaled; into a view of another size it is scaled to show it all.
    int scaleMode = 3;
    if (viewW > 0) {
        w = viewW;
        h = viewH;
        scaleMode = 0;
    }
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide)
        return Fail("stage size " + std::to_string(w) + " x " + std::to_string(h) + " cannot be drawn");
    QImage image(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return Fail("no memory for a " + std::to_string(w) + " x " + std::to_string(h) + " view");
    const swf::Rgba bg = movie->HasBackground ? movie->Background : swf::Rgba { 255, 255, 255, 255 };
    swf::Renderer renderer;
    // A frame that left work for later is drawn again, as the window draws it, until it shows what it should.
    for (int draws = 0; draws == 0 || (renderer.WorkLeft() && draws < swf::kMaxDrawsWithWorkLeft); ++draws)
        renderer.RenderFrame(image, player, swf::StageToView(stage, scaleMode, double(w), double(h)),
                             swf::RenderOptions {}, qRgb(bg.R, bg.G, bg.B));
    try {
        WritePpm(image, out);
    } catch (const std::exception& e) {
        return Fail(std::string("cannot write ") + out + ": " + e.what());
    }
    return 0;
}
