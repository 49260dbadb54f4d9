#include "SwfTestSupport.h"

#include "Classes.h"
#include "SwfRenderer.h"
#include "TestSupport.h"

#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>
#include <cstdlib>
#include <stdexcept>

namespace swftest {

void MakeMovies(const std::string& script, const std::string& folder)
{
    auto r = kvtest::Run(kvtest::Quote(KV_PYTHON) + " " + kvtest::Quote(std::string(KV_SOURCE_DIR) + "/tests/swf/" + script)
                         + " " + kvtest::Quote(folder));
    if (r.ExitCode != 0)
        throw std::runtime_error(script + " failed: " + r.Output);
}

const std::string& FixtureDir()
{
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
    int w = int(std::lround((double(m.Stage.XMax) - m.Stage.XMin) / 20));
    int h = int(std::lround((double(m.Stage.YMax) - m.Stage.YMin) / 20));
    QImage image(std::max(w, 1), std::max(h, 1), QImage::Format_ARGB32_Premultiplied);
    swf::Rgba bg = m.HasBackground ? m.Background : swf::Rgba { 255, 255, 255, 255 };
    swf::Renderer renderer;
    renderer.RenderFrame(image, player, swf::StageToView(m.Stage, 3, w, h), options ? *options : swf::RenderOptions {},
                         qRgb(bg.R, bg.G, bg.B));
    return image;
}

} // namespace swftest
