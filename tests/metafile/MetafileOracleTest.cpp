// Metafiles checked against independent tools: ImageMagick (libwmf) renders our WMF fixtures, and emf2svg and
// Pillow read the EMF files that the recording canvas writes.

#include "Metafile.h"
#include "MetafileWriter.h"
#include "SysUtils.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

using namespace mftest;

namespace {

// Each use is first checked with FileExists, and when the file is missing the ImageMagick test is
// skipped rather than failed.
const char* const kImageMagick = "/usr/bin/convert";

// Draws the metafile stretched over a w x h bitmap that was first filled white. Callers pass the
// other renderer's size, so the two images line up pixel for pixel even when that tool rounds the
// frame differently.
kvtest::RgbImage RenderOurs(const std::vector<uint8_t>& bytes, int w, int h)
{
    TMetafile mf;
    TMemoryStream stream(bytes.data(), bytes.size());
    mf.LoadFromStream(stream);
    TBitmap b(w, h, pf24bit);
    b.Canvas().Brush.Color = clWhite;
    b.Canvas().FillRect(b.Canvas().ClipRect());
    b.Canvas().StretchDraw(Rect(0, 0, w, h), &mf);
    return kvtest::ToRgb(b);
}

// Share of pixels whose colours differ by more than a rendering difference would explain.
double MismatchShare(const kvtest::RgbImage& a, const kvtest::RgbImage& b)
{
    // n comes from a alone, so the caller must give b at least as many pixels; here ours is always
    // rendered at theirs' size.
    size_t bad = 0, n = size_t(a.Width) * size_t(a.Height);
    for (size_t i = 0; i < n; ++i) {
        int d = 0;
        // A pixel's difference is its worst channel. Red (255,0,0) against white (255,255,255)
        // differs by 255 and counts as bad, while a softened edge of 200 against 255 differs by 55
        // and does not.
        for (int c = 0; c < 3; ++c)
            d = std::max(d, std::abs(int(a.Pixels[i * 3 + c]) - int(b.Pixels[i * 3 + c])));
        bad += d > 80;
    }
    // An empty image counts as a full mismatch, so a zero-size render fails the 3% check instead
    // of passing it.
    return n ? double(bad) / double(n) : 1.0;
}

} // namespace

TEST(MetafileOracle, WmfShapesMatchImageMagick)
{
    if (!FileExists(kImageMagick))
        KV_SKIP_WITHOUT_TOOL("ImageMagick is not installed");
    struct Case {
        const char* Name;
        std::function<void(WmfWriter&)> Records;
        // With 2 units, the window starts at 1000 and spans 400 x 300 logical units, and the
        // header's 192 units per inch maps that back to 200 x 150 pixels at ImageMagick's 96 per
        // inch.
        int Units = 1; // logical units per pixel
    };
    // Every fixture first covers its whole window, so that a renderer that crops to the drawing sees the frame.
    std::vector<Case> cases = {
        { "rectangle and ellipse",
            [](WmfWriter& w) {
                w.Pen(2, 0, 1, 0).Brush(3, 0, Rgb(255, 0, 0)).Rectangle(20, 20, 120, 100);
                w.Brush(4, 0, Rgb(0, 0, 255)).Ellipse(90, 60, 190, 140);
            } },
        { "polygon and thick polyline",
            [](WmfWriter& w) {
                w.Pen(2, 5, 0, 0).Brush(3, 0, Rgb(0, 160, 0)).Poly(0x0324, { 10, 140, 100, 10, 190, 140 });
                w.Pen(4, 0, 6, Rgb(0, 0, 255)).Poly(0x0325, { 10, 20, 190, 20, 190, 130 });
            } },
        { "pie, chord and round rectangle",
            [](WmfWriter& w) {
                w.Pen(2, 5, 0, 0).Brush(3, 0, Rgb(255, 0, 0));
                // end, start, box in reverse order; the radial points lie on the ellipse
                w.Rec(0x081A, { 0, 50, 50, 100, 100, 100, 0, 0 });
                w.Brush(4, 0, Rgb(0, 0, 255)).Rec(0x0830, { 110, 110, 110, 190, 140, 190, 80, 110 });
                w.Brush(5, 0, Rgb(0, 160, 0)).Rec(0x061C, { 30, 30, 140, 100, 110, 10 });
            } },
        { "poly-polygon with a hole",
            [](WmfWriter& w) {
                w.Pen(2, 5, 0, 0).Brush(3, 0, Rgb(255, 0, 0));
                std::vector<uint8_t> raw;
                // Two polygons of four points each: an outer box 20..180 by 20..130 and an inner
                // box 60..140 by 50..100 lying wholly inside it, which should come out as the
                // hole.
                for (int v : { 2, 4, 4, 20, 20, 180, 20, 180, 130, 20, 130, 60, 50, 140, 50, 140, 100, 60, 100 })
                    Put16(raw, uint32_t(v));
                w.Rec(0x0538, {}, raw);
            } },
        { "thick outlines with a hollow brush",
            [](WmfWriter& w) {
                w.Pen(2, 0, 8, Rgb(0, 0, 255)).Brush(3, 1, 0).Rectangle(20, 20, 180, 130);
                w.Pen(4, 0, 4, Rgb(255, 0, 0)).Ellipse(50, 40, 150, 110);
            } },
    };
    cases.push_back({ "logical window of twice the pixels, off the origin",
        [](WmfWriter& w) {
            w.Pen(2, 0, 4, Rgb(0, 0, 255)).Brush(3, 0, Rgb(255, 0, 0)).Rectangle(1040, 1040, 1240, 1200);
            w.Brush(4, 0, Rgb(0, 160, 0)).Ellipse(1200, 1100, 1380, 1280);
        },
        2 });
    kvtest::TempDir dir;
    for (const Case& c : cases) {
        WmfWriter w;
        int origin = c.Units == 1 ? 0 : 1000, width = 200 * c.Units, height = 150 * c.Units;
        w.Window(origin, origin, width, height).Pen(0, 5, 0, 0).Brush(1, 0, Rgb(255, 255, 255));
        w.Rectangle(origin, origin, origin + width, origin + height);
        c.Records(w);
        std::vector<uint8_t> bytes = w.Build(true, origin, origin, origin + width, origin + height, 96 * c.Units);
        // Both names are reused by every case, so each case overwrites the previous case's files.
        std::string in = dir.File("shape.wmf"), out = dir.File("shape.ppm");
        kvtest::WriteFile(in, bytes);
        kvtest::RunResult r = kvtest::Run(
            std::string(kImageMagick) + " -density 96 " + kvtest::Quote(in) + " -depth 8 ppm:" + kvtest::Quote(out));
        // A failed render skips instead of failing, since ImageMagick may be installed without WMF
        // support.
        if (r.ExitCode != 0)
            KV_SKIP_WITHOUT_TOOL("ImageMagick cannot render WMF here: " << r.Output);
        kvtest::RgbImage theirs = kvtest::ReadPpm(out);
        kvtest::RgbImage ours = RenderOurs(bytes, theirs.Width, theirs.Height);
        // Up to 3% of pixels may differ beyond the threshold, which allows for small differences
        // in edges and curves between the two renderers.
        EXPECT_LT(MismatchShare(ours, theirs), 0.03) << c.Name << " (" << theirs.Width << "x" << theirs.Height << ")";
    }
}

TEST(MetafileOracle, RecordedEmfPassesEmf2svgAndPillow)
{
    TBitmap picture(40, 30, pf24bit);
    // The picture has three blocks: the left half is red, the top right is blue and the bottom
    // right is lime.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            picture.SetPixel(x, y, x < 20 ? clRed : (y < 15 ? clBlue : clLime));
    TMetafile mf;
    mf.SetHeight(picture.Height());
    mf.SetWidth(picture.Width());
    {
        TMetafileCanvas canvas(mf, nullptr);
        canvas.Draw(0, 0, &picture);
    }
    kvtest::TempDir dir;
    std::string emf = dir.File("saved.emf"), svg = dir.File("saved.svg");
    mf.SaveToFile(emf);

    // The Python one-liner prints the image's width and height separated by a space, which sscanf
    // reads below.
    kvtest::RunResult size = kvtest::Run(kvtest::Python()
        + " -c \"import sys; from PIL import Image; "
          "print(*Image.open(sys.argv[1]).size)\" "
        + kvtest::Quote(emf));
    ASSERT_EQ(size.ExitCode, 0) << size.Output;
    // Pillow takes the inclusive bounds as exclusive, so it may see one pixel less.
    int w = 0, h = 0;
    // Both numbers must parse, or the output shown is Pillow's error.
    ASSERT_EQ(std::sscanf(size.Output.c_str(), "%d %d", &w, &h), 2) << size.Output;
    EXPECT_NEAR(w, 40, 1);
    EXPECT_NEAR(h, 30, 1);

    kvtest::RunResult conv = kvtest::Run("emf2svg-conv -i " + kvtest::Quote(emf) + " -o " + kvtest::Quote(svg));
    // 127 is the shell's "command not found", so only a missing tool skips; any other failure
    // fails the test.
    if (conv.ExitCode == 127)
        KV_SKIP_WITHOUT_TOOL("emf2svg-conv is not installed");
    ASSERT_EQ(conv.ExitCode, 0) << conv.Output;
    std::vector<uint8_t> text = kvtest::ReadFile(svg);
    std::string s(text.begin(), text.end());
    // The bitmap must reach the SVG as an image element, and the word UNKNOWN marks a record
    // emf2svg could not read.
    EXPECT_NE(s.find("<image"), std::string::npos) << "the picture record was not understood:\n" << s.substr(0, 400);
    EXPECT_EQ(s.find("UNKNOWN"), std::string::npos) << s.substr(0, 400);
}

TEST(MetafileOracle, DecodeToolOpensBothKindsByExtension)
{
    WmfWriter w;
    w.Pen(0, 5, 0, 0).Brush(1, 0, Rgb(255, 0, 0)).Rectangle(10, 10, 30, 20);
    EmfWriter e;
    e.Brush(1, 0, Rgb(0, 0, 255)).Rec(37, { 0x80000008 }).Rectangle(10, 10, 30, 20);
    struct Case {
        const char* File;
        std::vector<uint8_t> Bytes;
        int Width, Height;
    };
    kvtest::TempDir dir;
    // 1058 x 794 hundredths of a millimetre is 40 x 30 pixels at 96 per inch (40/96 inch = 10.58
    // mm). The upper-case ".EMF" checks that the extension is recognised whatever its case.
    for (const Case& c : { Case { "a.wmf", w.Build(true, 0, 0, 40, 30, 96), 40, 30 },
             Case { "b.EMF", e.Build(0, 0, 1058, 794), 40, 30 } }) {
        std::string in = dir.File(c.File), out = dir.File("out.ppm");
        kvtest::WriteFile(in, c.Bytes);
        kvtest::RunResult r
            = kvtest::Run(kvtest::DecodeTool() + " " + kvtest::Quote(in) + " " + kvtest::Quote(out) + " --bg FFFFFF");
        ASSERT_EQ(r.ExitCode, 0) << c.File << ": " << r.Output;
        kvtest::RgbImage tool = kvtest::ReadPpm(out);
        EXPECT_EQ(tool.Width, c.Width) << c.File;
        EXPECT_EQ(tool.Height, c.Height) << c.File;
        // CompareRgb returns an empty string when the images match, and unlike the ImageMagick
        // check it allows no tolerance.
        EXPECT_EQ(kvtest::CompareRgb(tool, RenderOurs(c.Bytes, tool.Width, tool.Height)), "") << c.File;
    }
}
