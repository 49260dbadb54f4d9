#include "SwfFileInfo.h"
#include "SwfMovie.h"
#include "SwfPlayer.h"
#include "SwfRenderer.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <unistd.h>

namespace {

// The stage is drawn at its size up to this many pixels a side: what a window shows, where a small view would hide
// the cost of drawing a large one.
constexpr int kMaxStageSide = 2048;

} // namespace

// Loads the bytes as a movie, runs its first frame's actions, draws that frame at the stage's size, seeks to frames
// 0, 1 and the last, plays five ticks and clicks the middle of the stage, then draws at 64 x 48 the way the player
// shows a movie; then reads the header the way the viewer sizes its window. Only crashes and hangs are looked for: no
// result is defined for arbitrary bytes. Each draw may take up to a frame's budget of work (about two seconds), which
// depends on the file alone, so that what a run reaches does not depend on the machine's speed: two such draws keep
// the costliest seeds well within the run's 10-second limit under the sanitizers, where a draw for every state did
// not.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        auto movie = swf::Movie::Load({ data, size });
        swf::Player player(movie);
        player.Start();
        swf::Renderer renderer;
        {
            const double w = (double(movie->Stage.XMax) - movie->Stage.XMin) / 20;
            const double h = (double(movie->Stage.YMax) - movie->Stage.YMin) / 20;
            const int sw = int(std::clamp(w, 1.0, double(kMaxStageSide)));
            const int sh = int(std::clamp(h, 1.0, double(kMaxStageSide)));
            QImage stage(sw, sh, QImage::Format_ARGB32_Premultiplied);
            player.GotoFrame(0);
            renderer.RenderFrame(stage, player, swf::StageToView(movie->Stage, 0, sw, sh), swf::RenderOptions {},
                                 0xFFFFFFFF);
        }
        QImage image(64, 48, QImage::Format_ARGB32_Premultiplied);
        QTransform view = swf::StageToView(movie->Stage, 0, 64, 48);
        for (int frame : { 0, 1, player.TotalFrames() - 1 })
            player.GotoFrame(frame);
        player.Frozen = false;
        player.SetRootPlaying(true);
        for (int i = 0; i < 5; ++i)
            player.Tick();
        double cx = (movie->Stage.XMin + double(movie->Stage.XMax)) / 2, cy = (movie->Stage.YMin + double(movie->Stage.YMax)) / 2;
        player.MouseMove(cx, cy);
        player.MouseDown(cx, cy);
        player.MouseUp(cx, cy);
        player.TakeFsCommands();
        renderer.RenderFrame(image, player, view, swf::RenderOptions {}, 0xFFFFFFFF);
    } catch (const std::exception&) {
    }
    char path[] = "/tmp/fuzz_swf_XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) {
        if (write(fd, data, size) == ssize_t(size)) {
            TSwfHeaderInfo info {};
            try {
                ReadSwfHeader(path, info);
            } catch (const std::exception&) {
            }
        }
        close(fd);
        unlink(path);
    }
    return 0;
}
