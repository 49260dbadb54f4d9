// Frames of one-feature movies against pixels worked out by hand: +-2 on flat areas, coverage-weighted at edges.

#include "SwfTestSupport.h"
#include "SwfVideo.h"
#include "TestSupport.h"

#include <fstream>
#include <gtest/gtest.h>

#ifdef KV_SWF_VIDEO
extern "C" {
#include <libavutil/frame.h>
}
#endif

namespace {

using swftest::PixelCase;

TEST(SwfRender, FixturePixelsMatchTheHandWorkedValues)
{
    // Some rows traced: cxform turns red into (255, 0, 100); at half alpha over white that gives
    // (255, 127.5, 177.5), which rounds to (255, 128, 178). group_alpha_normal lays two half-alpha
    // reds one after the other, so white survives as 255 x 0.5 x 0.5 ≈ 63 in green and blue.
    const PixelCase cases[] = {
        { "square", 30, 30, 255, 0, 0, "inside the square" },
        { "square", 50, 30, 255, 128, 128, "the column at 50 is half covered by the edge at 50.5 px" },
        { "square", 51, 30, 255, 255, 255, "past the edge" },
        { "square", 9, 30, 255, 255, 255, "left of the edge at 10 px" },
        { "gradient_rgb", 50, 50, 130, 130, 130, "u 0.505 shows entry 129 of 256, 130/255 of the way" },
        { "gradient_linear", 50, 50, 190, 190, 190, "linear RGB: 130/255 in linear light is 190 in sRGB" },
        { "spread_pad", 90, 50, 255, 255, 255, "pad keeps the last colour past the square" },
        { "spread_reflect", 90, 50, 177, 177, 177, "reflect: u 1.31, entry 335, mirrors to entry 176" },
        { "spread_repeat", 90, 50, 80, 80, 80, "repeat: u 1.31, entry 335, wraps to entry 79" },
        { "hole_evenodd", 50, 50, 255, 255, 255, "even-odd leaves the inner square empty" },
        { "hole_evenodd", 20, 50, 255, 0, 0, "the ring is filled" },
        { "hole_nonzero", 50, 50, 255, 0, 0, "non-zero winding fills the inner square" },
        { "mask", 30, 50, 0, 0, 255, "the masked square shows under the mask" },
        { "mask", 70, 50, 255, 255, 255, "and not outside it" },
        { "mask", 10, 10, 255, 255, 255, "the mask itself is not drawn" },
        { "cxform", 50, 50, 255, 128, 178, "red at half alpha over white, blue plus 100" },
        { "morph", 25, 25, 128, 0, 128, "half way from red to blue" },
        { "morph", 70, 70, 128, 0, 128, "half way from 50 px to 100 px wide: 75 px" },
        { "morph", 80, 80, 255, 255, 255, "outside the half-way square" },
        { "cap_square", 17, 50, 0, 0, 255, "a square cap reaches half the width past the end" },
        { "cap_none", 17, 50, 255, 255, 255, "no cap stops at the end" },
        { "cap_square", 50, 44, 255, 255, 255, "a 10 px stroke on y = 50 ends at 45" },
        { "lossless2", 25, 25, 255, 0, 0, "bitmap pixel (0, 0)" },
        { "lossless2", 75, 25, 0, 255, 0, "bitmap pixel (1, 0)" },
        { "lossless2", 25, 75, 0, 0, 255, "bitmap pixel (0, 1)" },
        { "blend_multiply", 50, 50, 128, 32, 0, "128 x (255, 64, 0) / 255" },
        { "blend_screen", 50, 50, 255, 160, 128, "255 - 127 x (255 - c) / 255" },
        { "blend_difference", 50, 50, 127, 64, 128, "|128 - c|" },
        { "blend_subtract", 50, 50, 0, 64, 128, "128 - c, at least 0" },
        { "blend_multiply_half", 50, 50, 128, 80, 64, "(s.d + s(255 - da) + d(255 - sa)) / 255 of (128, 32, 0, 128)" },
        { "blend_hardlight_half", 50, 50, 192, 96, 64, "red is light: screened; green and blue dark: multiplied" },
        { "blend_alpha", 25, 50, 255, 127, 127, "the layer's red takes the half alpha of the object over it" },
        { "blend_alpha", 75, 50, 255, 0, 0, "and stays where the alpha object is not" },
        { "blend_alpha_in_grandparent", 25, 50, 255, 127, 127, "the nearest layer-blended ancestor counts" },
        { "blend_alpha_in_grandparent", 75, 50, 255, 0, 0, "one sprite further up" },
        { "blend_alpha_without_layer", 25, 50, 255, 0, 0, "without a layer ancestor alpha draws nothing" },
        { "blend_erase", 25, 50, 255, 128, 128, "erase takes the object's alpha away from the layer" },
        { "blend_erase", 75, 50, 255, 0, 0, "and leaves the rest" },
        { "blend_erase_in_grandparent", 25, 50, 255, 128, 128, "the nearest layer-blended ancestor counts" },
        { "blend_erase_without_layer", 25, 50, 255, 0, 0, "without a layer ancestor erase draws nothing" },
        { "group_alpha_layer", 50, 50, 255, 127, 127, "a layer takes its alpha as one: the overlap is no darker" },
        { "group_alpha_layer", 20, 50, 255, 127, 127, "than one square alone" },
        { "group_alpha_normal", 50, 50, 255, 63, 63, "one by one, the overlap is three quarters red" },
        { "edit_text_shadow", 44, 30, 0, 0, 0, "an edit field's box casts its shadow 6 px to the right" },
        { "edit_text_shadow", 30, 30, 255, 255, 255, "over its own white box" },
        { "edit_text_shadow", 30, 44, 255, 255, 255, "and nothing below it at angle 0" },
        { "edit_text_shadow", 49, 30, 255, 255, 255, "nor past the moved box" },
    };
    // ExpectPixels gets the whole table, so each movie's row is checked by the same tolerance
    // rule.
    swftest::ExpectPixels(cases);
}

// Two fills of one shape share a diagonal edge. If their edge coverages were added or composed
// wrongly, the background would show through along that line.
TEST(SwfRender, FillsOfOneShapeThatMeetLeaveNoSeam)
{
    // The diagonal runs through these pixels' corners: each fill covers half of them.
    const PixelCase cases[] = {
        { "seam_white", 30, 30, 255, 255, 255, "the black stage does not show between two white fills" },
        { "seam_white", 60, 60, 255, 255, 255, "" },
        { "seam_white", 90, 90, 255, 255, 255, "" },
        { "seam_white", 90, 30, 255, 255, 255, "inside one fill" },
        { "seam_red_blue", 60, 60, 128, 0, 128, "half red and half blue, nothing of the stage" },
        { "seam_red_blue", 90, 30, 255, 0, 0, "fill 1" },
        { "seam_red_blue", 30, 90, 0, 0, 255, "fill 2" },
        { "seam_mask", 60, 60, 0, 0, 255, "a mask of two fills covers their shared edge whole" },
    };
    // The seam_red_blue row at (60, 60) is the key check: half of each fill and no stage colour,
    // so the two coverages must sum to exactly one.
    swftest::ExpectPixels(cases);
}

// Rows count up the column, so a lower y is a later entry. For entry 50, red falls as 255 x
// 109/160 ≈ 174 and lime rises as 255 x 51/160 ≈ 81.
TEST(SwfRender, GradientsShowTheirTableOfRecordsInFileOrderMixedInStraightAlpha)
{
    // Columns of 256 rows with the gradient running up them, one table entry a row: entry e fills row 265 - e.
    const PixelCase cases[] = {
        { "grad_file_order", 20, 215, 174, 81, 0, "entry 50 of red at 0 to lime at 160: 51/160 of the way" },
        { "grad_file_order", 20, 137, 49, 206, 0, "entry 128: the ramp runs on past blue's lower ratio" },
        { "grad_file_order", 20, 104, 0, 0, 149, "entry 161: lime kept entry 160, blue (96) to black (255)" },
        { "grad_file_order", 20, 45, 0, 0, 55, "entry 220: 125/159 of the way from blue to black" },
        { "grad_file_order", 50, 137, 255, 0, 0, "entry 128: red, the record before the first one at 128" },
        { "grad_file_order", 50, 136, 0, 255, 0, "entry 129: lime, the middle record at 128, has one entry" },
        { "grad_file_order", 50, 135, 0, 0, 249, "entry 130: blue to black begins" },
        { "grad_file_order", 80, 100, 255, 0, 0, "pad past the end: entry 255, red, the first record at 255" },
        { "grad_file_order", 80, 20, 255, 0, 0, "far past the end the same" },
        { "grad_morph_file_order", 20, 215, 174, 81, 0, "a morph's gradient: entry 50 as above" },
        { "grad_morph_file_order", 20, 104, 0, 0, 149, "entry 161 as above" },
        { "grad_straight_alpha", 20, 233, 226, 33, 62, "entry 32 of red a255 to blue a0 over white" },
        { "grad_straight_alpha", 20, 137, 191, 129, 193, "entry 128: colour and alpha each half way" },
        { "grad_straight_alpha", 20, 41, 229, 225, 251, "entry 224: mostly transparent blue" },
        { "grad_straight_alpha", 50, 201, 17, 17, 17, "entry 64 of black a0 to white a255 over black" },
        { "grad_straight_alpha", 50, 137, 65, 65, 65, "entry 128" },
        { "grad_straight_alpha", 50, 73, 146, 146, 146, "entry 192" },
    };
    // grad_morph_file_order repeats two of grad_file_order's pixels, so a morph shape must build
    // its gradient table by the same file-order rules.
    swftest::ExpectPixels(cases);
}

// Alpha and erase act on their enclosing layer's pixels. These rows check that a layer pixel the
// object does not cover keeps its full red, even on the same rows as covered ones.
TEST(SwfRender, AlphaAndEraseChangeTheirLayerOnlyWhereTheyDraw)
{
    // Rows near y 40 test the alpha object, rows near y 120 the erase object. (125, 20) lies at
    // the layer's edge, beside the alpha object.
    const PixelCase cases[] = {
        { "alpha_erase_rows", 40, 40, 255, 127, 127, "under the alpha object the layer takes its half alpha" },
        { "alpha_erase_rows", 100, 40, 255, 0, 0, "beside it the layer stays" },
        { "alpha_erase_rows", 125, 20, 255, 0, 0, "up to the layer's edge" },
        { "alpha_erase_rows", 40, 120, 255, 128, 128, "erase takes its half alpha away" },
        { "alpha_erase_rows", 100, 120, 255, 0, 0, "and leaves the rest" },
    };
    swftest::ExpectPixels(cases);
}

// Several layer-blended groups are composed one after another. Each must start from a clear layer,
// not from pixels left by an earlier group.
TEST(SwfRender, LayersMadeWhereOnesBeforeThemWereStartClear)
{
    const PixelCase cases[] = {
        { "layers_in_turn", 5, 50, 0, 255, 0, "green multiplied over white" },
        { "layers_in_turn", 15, 15, 0, 255, 255, "blue in difference over green" },
        { "layers_in_turn", 40, 50, 0, 255, 0, "what the blue squares' layer leaves clear stays green" },
        { "layers_in_turn", 30, 70, 0, 255, 0, "as the green square's layer left it" },
        { "layers_in_turn", 75, 50, 255, 0, 0, "the red square where its mask covers" },
        { "layers_in_turn", 45, 50, 0, 255, 0, "and not beside it" },
    };
    // The pixel table catches a layer that is not cleared within one frame. The second part below
    // catches state that lingers between frames.
    swftest::ExpectPixels(cases);
    // Drawn again, by the same renderer, the frame is the same.
    swf::Player player(swftest::LoadMovie(swftest::Fixture("layers_in_turn")));
    const swf::Movie& m = player.Source();
    // Both targets share one size and format, so QImage's operator== compares only their pixels.
    QImage first(100, 100, QImage::Format_ARGB32_Premultiplied), second(100, 100, QImage::Format_ARGB32_Premultiplied);
    // One renderer draws both frames, so any cached layers or buffers it keeps must not change the
    // second result.
    swf::Renderer renderer;
    // The view transform is built once and reused, so both frames are rendered with identical
    // arguments.
    const QTransform view = swf::StageToView(m.Stage, 3, 100, 100);
    // RenderFrame returns false on failure. Continuing after a failure would compare images that
    // were never drawn.
    ASSERT_TRUE(renderer.RenderFrame(first, player, view, swf::RenderOptions {}, 0xFFFFFFFF));
    ASSERT_TRUE(renderer.RenderFrame(second, player, view, swf::RenderOptions {}, 0xFFFFFFFF));
    // QImage equality checks every pixel exactly, so here no tolerance is allowed at all.
    EXPECT_EQ(first, second);
}

// A sprite with no ShowFrame tag must still show the objects it places, just as one with a single
// ShowFrame does.
TEST(SwfRender, SpritesShowWhatTheyPlaceWithOrWithoutAShowFrame)
{
    const PixelCase cases[] = {
        { "sprite_without_frame", 20, 20, 0, 0, 255, "frame count 0, no ShowFrame: its placements are its frame" },
        { "sprite_with_frame", 20, 20, 0, 0, 255, "one ShowFrame" },
        { "sprite_without_frame", 40, 40, 255, 255, 255, "nothing beside the square" },
    };
    // (40, 40) must stay white, so the sprite draws its square only, not its whole bounds.
    swftest::ExpectPixels(cases);
}

TEST(SwfRender, FocalPointShiftsTheRadialGradient)
{
    // The focal fixture is a radial gradient whose focal point is moved off its centre. The checks
    // below are bounds, not exact values.
    swf::Player player(swftest::LoadMovie(swftest::Fixture("focal")));
    QImage image = swftest::RenderStage(player);
    // White at the focal point (70, 50), black at the rim 40 px from the centre; the left side darkens sooner.
    EXPECT_GT(qRed(image.pixel(70, 50)), 235);
    // (30, 50) must be at least 100 steps darker than (69, 50). With the focal point moved right,
    // the left half spans more of the ramp in fewer pixels.
    EXPECT_LT(qRed(image.pixel(30, 50)), qRed(image.pixel(69, 50)) - 100);
    // x 95 lies past the rim, so the padded last entry, black, must show within 2 steps.
    EXPECT_LE(qRed(image.pixel(95, 50)), 2);
}

// A low-quality render must not antialias: every pixel along row 30 is pure red or pure white.
TEST(SwfRender, LowQualityHasNoBlendedEdges)
{
    swf::Player player(swftest::LoadMovie(swftest::Fixture("square")));
    // In this file's cases, { false, false } is low quality, { true, false } medium and { true,
    // true } high. The second field decides bitmap smoothing.
    swf::RenderOptions low { false, false };
    QImage image = swftest::RenderStage(player, &low);
    // Row 30 crosses the square's edge at 50.5 px. Column 50, half covered at high quality, must
    // here snap to one colour.
    for (int x = 0; x < image.width(); ++x) {
        QRgb p = image.pixel(x, 30);
        EXPECT_TRUE(p == qRgb(255, 0, 0) || p == qRgb(255, 255, 255)) << "x " << x;
    }
}

// Smoothing needs both the fill's own smoothing flag and a quality that allows it. If either is
// off, the bitmap's pixels stay hard.
TEST(SwfRender, BitmapSmoothingFollowsTheFillAndTheQuality)
{
    // A 2 x 2 bitmap over the 100 px stage: at x 40 a smoothed fill is already a third of the way to the green
    // pixel right of it; unsmoothed it is still the red pixel.
    struct Case {
        // Fixture name. bitmap_smoothed has a smoothed bitmap fill; lossless2 has a non-smoothed
        // one.
        const char* Movie;
        // Passed as the second RenderOptions field, the one that allows bitmap smoothing.
        bool Smooth;
        // Whether (40, 25) should show a mix of red and green, rather than pure red.
        bool Blended;
        const char* Why;
    };
    // Only the first case has both the fill flag and the option set, so only it is expected to
    // blend.
    const Case cases[] = {
        { "bitmap_smoothed", true, true, "a smoothed fill at high quality" },
        { "bitmap_smoothed", false, false, "medium quality draws bitmaps unsmoothed" },
        { "lossless2", true, false, "a non-smoothed fill stays unsmoothed at high quality" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Why);
        swf::Player player(swftest::LoadMovie(swftest::Fixture(c.Movie)));
        swf::RenderOptions options { true, c.Smooth };
        // Pixel centres sit at 25 and 75 px, so x 40 is 15/50 = 0.3 of the way across. Bilinear
        // smoothing there gives roughly green 77 and red 179, well inside the bounds below.
        QRgb p = swftest::RenderStage(player, &options).pixel(40, 25);
        if (c.Blended) {
            // Loose bounds allow for the filter's exact weights and rounding while still telling a
            // blend from pure red.
            EXPECT_GT(qGreen(p), 40);
            EXPECT_LT(qRed(p), 215);
        } else {
            // Unsmoothed, any x below 50 px maps to bitmap pixel (0, 0), so the result must be
            // exactly red.
            EXPECT_EQ(p, qRgb(255, 0, 0));
        }
    }
}

// The check is an external oracle: a Python script using Pillow draws the same unfiltered frame
// and blurs it.
TEST(SwfRender, BlurMatchesPillowsBoxBlur)
{
    // The oracle blurs the unfiltered frame with Pillow's box: an 8 px blur is a centred box 8 px wide, Pillow's
    // radius 3.5 (seven whole pixels and half of the one beyond each end).
    kvtest::TempDir dir;
    swf::Player blurred(swftest::LoadMovie(swftest::Fixture("blur")));
    // The blur fixture draws a black square over white with an 8 px blur filter. The script below
    // draws that square unblurred.
    QImage ours = swftest::RenderStage(blurred);
    // The rectangle's corners are inclusive in Pillow, so (30, 30, 69, 69) covers 40 x 40 pixels.
    std::string script = "from PIL import Image, ImageDraw, ImageFilter\n"
                         "im = Image.new('RGB', (100, 100), (255, 255, 255))\n"
                         "ImageDraw.Draw(im).rectangle((30, 30, 69, 69), fill=(0, 0, 0))\n"
                         "im.filter(ImageFilter.BoxBlur(3.5)).save('"
        + dir.File("oracle.ppm") + "')\n";
    // The script is written to the temporary directory, with the output path baked into the
    // script.
    kvtest::WriteFile(dir.File("oracle.py"), std::vector<uint8_t>(script.begin(), script.end()));
    // KV_PYTHON names the interpreter. Both paths are quoted so that spaces in them survive the
    // shell.
    auto r = kvtest::Run(kvtest::Quote(KV_PYTHON) + " " + kvtest::Quote(dir.File("oracle.py")));
    // A nonzero exit, for example when Pillow is missing, fails the test here and prints the
    // script's output.
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    // The oracle is read back as packed 8-bit RGB, three bytes a pixel, row by row.
    kvtest::RgbImage oracle = kvtest::ReadPpm(dir.File("oracle.ppm"));
    int worst = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            // Byte offset of pixel (x, y) in the packed 100-wide image: (y x 100 + x) x 3.
            const uint8_t* o = &oracle.Pixels[size_t(y * 100 + x) * 3];
            // Only red is compared, since the frame is grey and all three channels are equal.
            worst = std::max(worst, std::abs(qRed(ours.pixel(x, y)) - o[0]));
        }
    EXPECT_LE(worst, 2);
    // At x 28 the box spans 24.5 to 31.5. Its black part is pixels 30 and 31 plus half of 32, so
    // 2.5/8 of the box, giving about 255 x 5.5/8 ≈ 175.
    EXPECT_GT(qRed(ours.pixel(28, 50)), 100) << "the edge spreads outwards";
    EXPECT_LT(qRed(ours.pixel(28, 50)), 250);
}

} // namespace

namespace {

// Share of pixels of a frame that differ from ffmpeg's decode by more than a threshold in some channel.
double ShareOff(const QImage& ours, const std::vector<uint8_t>& reference, size_t frame, int threshold)
{
    // Bytes per 64 x 48 RGB frame: 9216. The reference holds the frames back to back.
    const size_t plane = 64 * 48 * 3;
    int off = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            // Frame f starts at byte f x 9216, so frame 2 begins at byte 18432.
            const uint8_t* r = &reference[frame * plane + size_t(y * 64 + x) * 3];
            QRgb p = ours.pixel(x, y);
            // A pixel counts as off if any one channel differs by more than the threshold. With
            // threshold 0, any difference counts.
            if (std::abs(qRed(p) - r[0]) > threshold || std::abs(qGreen(p) - r[1]) > threshold
                || std::abs(qBlue(p) - r[2]) > threshold)
                ++off;
        }
    // The count divided by 3072 pixels, so a share of 0.02 allows about 61 pixels.
    return off / double(64 * 48);
}

// One video fixture with its own limits, because its codec's colour path decides how exactly its
// frames can match.
struct VideoCase {
    const char* Movie;
    // The largest per-channel difference that does not count a pixel as off.
    int Threshold;
    // The largest share of off pixels that a frame may have.
    double MaxShare;
};
// H.263 goes through YUV, whose conversion to RGB may round differently; Screen Video is lossless BGR.
const VideoCase kVideoCases[] = { { "video_h263", 24, 0.02 }, { "video_screen", 0, 0.0 } };

// ffmpeg's own decode of the movie's four 64 x 48 frames, made beside the fixtures.
std::vector<uint8_t> VideoReference(const char* movie)
{
    // The reference sits beside the fixtures, named after the movie with a .rgb suffix.
    const std::string reference = swftest::FixtureDir() + "/" + movie + ".rgb";
    // A missing reference returns an empty vector. The callers treat that as a reason to skip, not
    // to fail.
    if (!std::ifstream(reference))
        return {};
    return kvtest::ReadFile(reference);
}

// Jumping around the timeline must give the same pixels as ffmpeg's decode. Seeking backward, or
// forward past a frame, must rebuild the decoder's state and not reuse a stale picture.
TEST(SwfRender, VideoFramesMatchFfmpegsDecodeInAnySeekOrder)
{
    // Without libavcodec no frame can be decoded, so the test is skipped rather than failed.
    if (!swf::VideoDecodingAvailable())
        KV_SKIP_WITHOUT_TOOL("built without libavcodec");
    for (const VideoCase& c : kVideoCases) {
        std::vector<uint8_t> frames = VideoReference(c.Movie);
        // An empty reference means it was never made, so the test is skipped.
        if (frames.empty())
            KV_SKIP_WITHOUT_TOOL("ffmpeg is not installed");
        // Four frames of 9216 bytes, 36864 in all. A shorter file would make ShareOff read past
        // its end.
        ASSERT_EQ(frames.size(), size_t(64 * 48 * 3 * 4));
        swf::Player player(swftest::LoadMovie(swftest::Fixture(c.Movie)));
        // The seek order below visits frames 0 to 3, so the movie must have exactly four.
        ASSERT_EQ(player.TotalFrames(), 4);
        // Forward, then back across key frames (every second frame is one), then forward over a gap.
        for (int f : { 0, 1, 2, 3, 1, 0, 3, 2 }) {
            SCOPED_TRACE(std::string(c.Movie) + " frame " + std::to_string(f));
            // Each GotoFrame is followed by a render of that frame and a comparison with reference
            // frame f.
            player.GotoFrame(f);
            EXPECT_LE(ShareOff(swftest::RenderStage(player), frames, size_t(f), c.Threshold), c.MaxShare);
        }
    }
}

// The same frames inside a sprite, whose timeline plays them with the ticks and loops back to the first.
TEST(SwfRender, VideoFramesInsideASpritePlayAsAtTheRoot)
{
    // Same skips and checks as above, but the frames come through a sprite's timeline, not the
    // root's.
    if (!swf::VideoDecodingAvailable())
        KV_SKIP_WITHOUT_TOOL("built without libavcodec");
    for (const VideoCase& c : kVideoCases) {
        std::vector<uint8_t> frames = VideoReference(c.Movie);
        if (frames.empty())
            KV_SKIP_WITHOUT_TOOL("ffmpeg is not installed");
        ASSERT_EQ(frames.size(), size_t(64 * 48 * 3 * 4));
        // The _sprite fixture wraps the same video in a sprite and plays it.
        swf::Player player(swftest::LoadMovie(swftest::Fixture(std::string(c.Movie) + "_sprite")));
        // Start begins playback, so Tick can advance the sprite's timeline.
        player.Start();
        // Six ticks cover four frames and two more. Ticks 4 and 5 must show frames 0 and 1 again,
        // which checks the loop back.
        for (int tick = 0; tick < 6; ++tick) {
            SCOPED_TRACE(std::string(c.Movie) + " in a sprite, tick " + std::to_string(tick));
            // Each render comes before that tick's advance, so tick 0 is compared with frame 0.
            EXPECT_LE(ShareOff(swftest::RenderStage(player), frames, size_t(tick % 4), c.Threshold), c.MaxShare);
            player.Tick();
        }
    }
}

#ifdef KV_SWF_VIDEO
// Each picture is converted into a guarded window of a larger buffer. Any store outside the given
// rows and width shows up as a changed guard pixel.
TEST(SwfRender, PictureConversionWritesOnlyTheRowsItIsGiven)
{
    // libswscale stores whole blocks of pixels past a row's end and past the last row; small pictures used to get
    // those stores in the heap after the pixels. The rows here sit in a larger buffer whose other pixels must stay.
    struct Case {
        // The decoder's layout: planar YUV, planar YUV with alpha, or packed BGR.
        AVPixelFormat Format;
        // PictureWidth and PictureHeight size the allocated frame; Width and Height are the area
        // converted. A cropped case converts 17 x 9 out of 32 x 24.
        int PictureWidth, PictureHeight, Width, Height;
        uint32_t Expected; // 0xAARRGGBB, premultiplied
        // YUV cases allow 3 steps per byte for conversion rounding; BGR needs an exact copy.
        int Tolerance;
        const char* Why;
    };
    const Case cases[] = {
        { AV_PIX_FMT_YUV420P, 8, 8, 8, 8, 0xFFFF0000u, 3, "H.263's planes: 8 x 8 red" },
        { AV_PIX_FMT_YUV420P, 1, 2, 1, 2, 0xFFFF0000u, 3, "one pixel wide" },
        { AV_PIX_FMT_YUV420P, 2, 3, 2, 3, 0xFFFF0000u, 3, "an odd height" },
        { AV_PIX_FMT_YUV420P, 32, 24, 17, 9, 0xFFFF0000u, 3, "cropped to an odd size" },
        { AV_PIX_FMT_YUVA420P, 8, 8, 8, 8, 0x80800000u, 3, "VP6 alpha: red at half alpha, held to the alpha" },
        { AV_PIX_FMT_BGR24, 5, 3, 5, 3, 0xFF1E140Au, 0, "Screen Video's BGR: exact" },
        { AV_PIX_FMT_BGR24, 64, 48, 64, 48, 0xFF1E140Au, 0, "a whole stream" },
    };
    // The guard value fills the whole buffer, so any write outside the window changes it.
    constexpr uint32_t Guard = 0x5A5A5A5Au;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Why);
        AVFrame* picture = av_frame_alloc();
        ASSERT_NE(picture, nullptr);
        picture->format = c.Format;
        picture->width = c.PictureWidth;
        picture->height = c.PictureHeight;
        // av_frame_get_buffer allocates the planes for the format and size. linesize may then
        // exceed the width because of alignment padding.
        ASSERT_GE(av_frame_get_buffer(picture, 0), 0);
        // Red is Y 81, U 90, V 240 in video range; the BGR case is (30, 20, 10).
        const int fill[4] = { c.Format == AV_PIX_FMT_BGR24 ? 0 : 81, 90, 240, 128 };
        // The loop stops at the first null plane: three planes for YUV420P, four for YUVA420P, one
        // for BGR24.
        for (int plane = 0; plane < 4 && picture->data[plane]; ++plane) {
            // Chroma planes have half the rows, rounded up, so height 3 needs 2 chroma rows.
            const int rows = plane == 1 || plane == 2 ? (c.PictureHeight + 1) / 2 : c.PictureHeight;
            for (int y = 0; y < rows; ++y) {
                // Rows are reached through linesize, never through width, because of the padding.
                uint8_t* row = picture->data[plane] + ptrdiff_t(y) * picture->linesize[plane];
                if (c.Format == AV_PIX_FMT_BGR24) {
                    // Bytes go in B, G, R order, so (10, 20, 30) reads back as red 30, green 20,
                    // blue 10 in 0xAARRGGBB.
                    for (int x = 0; x < c.PictureWidth; ++x)
                        row[x * 3] = 10, row[x * 3 + 1] = 20, row[x * 3 + 2] = 30;
                } else {
                    // The fill covers the full linesize, padding included, so any read into the
                    // padding still sees the same colour.
                    std::fill(row, row + picture->linesize[plane], uint8_t(fill[plane]));
                }
            }
        }
        // The window has three guard columns at each row's right and one guard row above and
        // below. For 17 x 9 that is stride 20 and 11 rows.
        const size_t stride = size_t(c.Width) + 3, rows = size_t(c.Height) + 2;
        std::vector<uint32_t> buffer(stride * rows, Guard);
        swf::PictureConverter converter;
        // The output starts at row 1 of the buffer. The stride is counted in 32-bit pixels, not
        // bytes.
        ASSERT_TRUE(converter.Convert(*picture, c.Width, c.Height, buffer.data() + stride, stride));
        for (size_t y = 0; y < rows; ++y)
            for (size_t x = 0; x < stride; ++x) {
                const uint32_t p = buffer[y * stride + x];
                // A pixel is inside the window if it is in rows 1 through Height and in columns 0
                // through Width - 1.
                const bool inside = y >= 1 && y <= size_t(c.Height) && x < size_t(c.Width);
                if (!inside) {
                    ASSERT_EQ(p, Guard) << "written outside the rows at (" << x << ", " << y << ")";
                    continue;
                }
                // Each of the four bytes is compared separately, so a tolerance on one channel
                // cannot hide an error in another.
                for (int shift : { 0, 8, 16, 24 })
                    ASSERT_NEAR(int(p >> shift & 0xFF), int(c.Expected >> shift & 0xFF), c.Tolerance)
                        << "pixel (" << x << ", " << y - 1 << ") is " << std::hex << p;
            }
        // The frame is freed only on the path where every assertion passed, because ASSERT returns
        // early from the test.
        av_frame_free(&picture);
    }
}

// The converter must use the frame's color_range, treating unspecified as video range, and must
// take alpha from the fourth plane when there is one.
TEST(SwfRender, PictureConversionUsesTheReportedRangeAndTheAlphaPlane)
{
    // A 4 x 2 picture of one chroma pair with a luma and an alpha of its own at every pixel, against BT.601 worked
    // out here: video range scales luma from 16-235 and chroma from 16-240 to the full 0-255 first. Grey 73 (luma
    // 79) at alpha 128 stays (73, 73, 73, 128): it is not multiplied by the alpha again.
    struct Case {
        AVPixelFormat Format;
        AVColorRange Range;
        int U, V;
        const char* Why;
    };
    const Case cases[] = {
        { AV_PIX_FMT_YUVA420P, AVCOL_RANGE_UNSPECIFIED, 90, 240, "VP6 with alpha: video range, held to the alpha" },
        { AV_PIX_FMT_YUVA420P, AVCOL_RANGE_UNSPECIFIED, 128, 128, "grey under the alpha plane" },
        { AV_PIX_FMT_YUVA420P, AVCOL_RANGE_MPEG, 200, 60, "video range said outright" },
        { AV_PIX_FMT_YUVA420P, AVCOL_RANGE_JPEG, 90, 240, "full range when the decoder says so" },
        { AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, 200, 60, "no alpha plane: opaque" },
    };
    // The eight luma values include both ends of the video range: 16 maps to 0 and 235 to 255.
    const int luma[8] = { 16, 235, 79, 81, 50, 200, 100, 150 };
    // Alpha varies by pixel, including 0 and 1, so the clamp to alpha is exercised at its
    // extremes.
    const int alpha[8] = { 0, 64, 128, 255, 255, 1, 200, 32 };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Why);
        AVFrame* picture = av_frame_alloc();
        ASSERT_NE(picture, nullptr);
        picture->format = c.Format;
        picture->width = 4;
        picture->height = 2;
        // AVCOL_RANGE_UNSPECIFIED must be handled like MPEG, as the expected values below assume.
        picture->color_range = c.Range;
        ASSERT_GE(av_frame_get_buffer(picture, 0), 0);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) {
                picture->data[0][y * picture->linesize[0] + x] = uint8_t(luma[y * 4 + x]);
                // Only YUVA420P has plane 3. For YUV420P the alpha table is unused and 255 is
                // expected.
                if (picture->data[3])
                    picture->data[3][y * picture->linesize[3] + x] = uint8_t(alpha[y * 4 + x]);
            }
        // A 4 x 2 picture has a 2 x 1 chroma plane, so filling one linesize sets every chroma
        // sample.
        std::fill(picture->data[1], picture->data[1] + picture->linesize[1], uint8_t(c.U));
        std::fill(picture->data[2], picture->data[2] + picture->linesize[2], uint8_t(c.V));
        std::vector<uint32_t> out(8);
        swf::PictureConverter converter;
        ASSERT_TRUE(converter.Convert(*picture, 4, 2, out.data(), 4));
        // Every range other than JPEG is computed as video range here, including unspecified.
        const bool video = c.Range != AVCOL_RANGE_JPEG;
        // Video-range chroma spans 224 steps around 128, so the offset is scaled by 255/224 before
        // the BT.601 factors.
        const double cb = (c.U - 128) * (video ? 255.0 / 224 : 1), cr = (c.V - 128) * (video ? 255.0 / 224 : 1);
        for (int i = 0; i < 8; ++i) {
            // Luma 79 gives 63 x 255/219 ≈ 73.4, the grey 73 of the case above; luma 16 gives 0.
            const double y = video ? (luma[i] - 16) * 255.0 / 219 : luma[i];
            // Without an alpha plane, each pixel must come out fully opaque.
            const int a = c.Format == AV_PIX_FMT_YUVA420P ? alpha[i] : 255;
            // The colour comes premultiplied already: a channel above the alpha is held to it.
            auto expect = [a](double v) { return std::min(int(std::lround(std::clamp(v, 0.0, 255.0))), a); };
            const int r = expect(y + 1.402 * cr), g = expect(y - 0.344136 * cb - 0.714136 * cr), b = expect(y + 1.772 * cb);
            SCOPED_TRACE("pixel " + std::to_string(i));
            // Alpha is the top byte and must match exactly. The colour channels allow 2 steps.
            EXPECT_EQ(int(out[size_t(i)] >> 24), a);
            EXPECT_NEAR(int(out[size_t(i)] >> 16 & 0xFF), r, 2);
            EXPECT_NEAR(int(out[size_t(i)] >> 8 & 0xFF), g, 2);
            EXPECT_NEAR(int(out[size_t(i)] & 0xFF), b, 2);
        }
        av_frame_free(&picture);
    }
}
#endif

} // namespace

namespace {

// Bitmaps stored as PNG, GIF and JPEG data, and a font glyph, drawn at known pixel positions.
// Transparent pixels must let the white background show.
TEST(SwfRender, BitmapPayloadsAndGlyphs)
{
    const PixelCase cases[] = {
        { "payload_png", 25, 25, 255, 0, 0, "PNG pixel (0, 0)" },
        { "payload_png", 75, 25, 0, 255, 0, "PNG pixel (1, 0)" },
        { "payload_png", 25, 75, 0, 0, 255, "PNG pixel (0, 1)" },
        { "payload_png", 75, 75, 255, 255, 255, "PNG pixel (1, 1) is transparent: the background shows" },
        { "payload_gif", 25, 25, 255, 0, 0, "GIF pixel (0, 0)" },
        { "payload_gif", 25, 75, 0, 0, 255, "GIF pixel (0, 1)" },
        { "payload_gif", 75, 75, 255, 255, 255, "the GIF's transparent index shows the background" },
        { "payload_jpeg", 50, 50, 40, 120, 200, "a flat JPEG" },
        { "glyph", 30, 60, 0, 128, 0, "inside the glyph: 20-40 px across, 50-70 px down" },
        { "glyph", 45, 60, 255, 255, 255, "right of the glyph" },
        { "glyph", 30, 45, 255, 255, 255, "above the glyph" },
        { "glyph", 30, 72, 255, 255, 255, "below the baseline" },
    };
    // This is the ExpectPixels pattern written out in full so that the JPEG case can use a wider
    // tolerance.
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(std::string(c.Movie) + " (" + std::to_string(c.X) + ", " + std::to_string(c.Y) + "): " + c.Why);
        swf::Player player(swftest::LoadMovie(swftest::Fixture(c.Movie)));
        QRgb p = swftest::RenderStage(player).pixel(c.X, c.Y);
        // JPEG is lossy: a few steps either way.
        const int tolerance = std::string(c.Movie) == "payload_jpeg" ? 6 : 2;
        EXPECT_NEAR(qRed(p), c.R, tolerance);
        EXPECT_NEAR(qGreen(p), c.G, tolerance);
        EXPECT_NEAR(qBlue(p), c.B, tolerance);
    }
}

// Every pixel of the stage is checked: inside a listed glyph box it must be black within 2, and
// everywhere else white.
TEST(SwfRender, EditFieldsPlaceTheirTextInsideTheirBounds)
{
    // The fixtures' font draws 'A' as a 10 px square on the baseline with a 15 px advance, '*' as a 5 px square
    // with a 10 px advance, ' ' as 5 px of advance; ascent 15 px, descent 5 px. The text starts 2 px inside the
    // bounds plus the margin, and the first baseline lies 2 px + the ascent below the top.
    struct Box {
        // Half-open pixel ranges: X0 and Y0 are included, X1 and Y1 are not.
        int X0, X1, Y0, Y1;
    };
    struct Case {
        const char* Movie;
        std::vector<Box> Glyphs;
        const char* Why;
    };
    // Worked positions. edit_left: 'A' at 17, plus an advance of 15 and a space of 5, puts the
    // next glyph at 37. edit_right: 100 - 2 - 5 = 93, minus 15, gives 78. edit_center: 7 + (87 -
    // 15) / 2 = 43. In every case a glyph's top is its baseline minus 10.
    const Case cases[] = {
        { "edit_left", { { 17, 27, 12, 22 }, { 37, 47, 12, 22 } },
          "bounds from (10, 5) px, left margin 5 px: x 10 + 2 + 5, baseline 5 + 2 + 15; a space of 5 px" },
        { "edit_right", { { 78, 88, 7, 17 } }, "right margin 5 px: the advance ends at 100 - 2 - 5" },
        { "edit_center", { { 43, 53, 7, 17 } }, "margins 5 and 4 px: 15 px centred in 7-94" },
        { "edit_leading", { { 2, 12, 7, 17 }, { 2, 12, 32, 42 } }, "the next baseline: 17 + descent 5 + leading 5 + 15" },
        { "edit_indent", { { 12, 22, 7, 17 }, { 32, 42, 7, 17 }, { 2, 12, 27, 37 }, { 12, 22, 47, 57 } },
          "a 10 px indent on each paragraph's first line, not on a wrapped line; 62 px holds 'A A' after it" },
        { "edit_justify", { { 2, 12, 7, 17 }, { 33, 43, 7, 17 }, { 2, 12, 27, 37 } },
          "a wrapped line stretches its space to reach 48 px; the paragraph's last line stays left" },
        { "edit_password", { { 2, 7, 12, 17 }, { 12, 17, 12, 17 }, { 22, 27, 12, 17 } },
          "a password shows '*' for each of its three characters" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Movie) + ": " + c.Why);
        swf::Player player(swftest::LoadMovie(swftest::Fixture(c.Movie)));
        QImage image = swftest::RenderStage(player);
        // Counts every wrong pixel. Only the first three are reported, so a badly placed field
        // does not flood the log.
        int off = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                bool inside = std::any_of(c.Glyphs.begin(), c.Glyphs.end(),
                                          [&](const Box& b) { return x >= b.X0 && x < b.X1 && y >= b.Y0 && y < b.Y1; });
                int expected = inside ? 0 : 255;
                QRgb p = image.pixel(x, y);
                if (std::abs(qRed(p) - expected) > 2 || std::abs(qGreen(p) - expected) > 2 || std::abs(qBlue(p) - expected) > 2) {
                    if (++off <= 3)
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << p;
                }
            }
        // A single wrong pixel fails the case, because glyph edges fall on whole pixels in these
        // fixtures.
        EXPECT_EQ(off, 0);
    }
}

// Two edit fields with borders on grey (200) stage. The border must land on whole pixel rows and
// columns, not straddle two.
TEST(SwfRender, EditFieldBordersLieOnWholePixels)
{
    // A box from x0 to x1 px: its first row and column and the row and column at x1 and y1 are black, all but the
    // corner past both; inside is white.
    const PixelCase cases[] = {
        { "edit_border", 10, 15, 0, 0, 0, "the left column" },
        { "edit_border", 15, 10, 0, 0, 0, "the top row" },
        { "edit_border", 30, 12, 0, 0, 0, "the second field's left column" },
        { "edit_border", 20, 15, 0, 0, 0, "the right column, at the box's right edge" },
        { "edit_border", 15, 20, 0, 0, 0, "the bottom row, at the box's bottom edge" },
        { "edit_border", 50, 12, 0, 0, 0, "the second field's right column" },
        { "edit_border", 40, 15, 0, 0, 0, "the second field's bottom row" },
        { "edit_border", 9, 15, 200, 200, 200, "the stage one pixel left of the border" },
        { "edit_border", 21, 15, 200, 200, 200, "and one pixel right of it" },
        { "edit_border", 20, 20, 200, 200, 200, "the corner past the right column and the bottom row" },
        { "edit_border", 15, 15, 255, 255, 255, "inside" },
    };
    // (20, 15) and (15, 20) are black but (20, 20) is grey. The right column and the bottom row
    // stop short of their shared corner.
    swftest::ExpectPixels(cases);
}

// The filled quadratic curve is checked against ImageMagick's rendering of the same path. The blue
// stroke is checked at a few hand-worked pixels.
TEST(SwfRender, CurvesAndStrokesMatchImageMagick)
{
    kvtest::TempDir dir;
    const std::string oracle = dir.File("curve.ppm");
    // ImageMagick closes open stroked paths, so only the fill is drawn by it; the stroke is checked by hand.
    auto r = kvtest::Run("convert -size 100x100 -depth 8 xc:white -fill black -draw \"path 'M 20,80 Q 50,0 80,80 Z'\" "
        + kvtest::Quote(oracle));
    // A failed convert call, whether the tool is missing or broken, skips the test and shows its
    // output.
    if (r.ExitCode != 0)
        KV_SKIP_WITHOUT_TOOL("ImageMagick's convert is not usable: " << r.Output);
    kvtest::RgbImage expected = kvtest::ReadPpm(oracle);
    swf::Player player(swftest::LoadMovie(swftest::Fixture("curve")));
    QImage ours = swftest::RenderStage(player);
    int off = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            const uint8_t* e = &expected.Pixels[size_t(y * 100 + x) * 3];
            // In the upper 60 rows, a pixel clearly bluer than red belongs to the stroke, which
            // the oracle does not draw.
            if (y < 60 && qBlue(ours.pixel(x, y)) > qRed(ours.pixel(x, y)) + 32)
                continue; // the stroke
            QRgb p = ours.pixel(x, y);
            // Each channel may differ by up to 64 steps, so only pixels that are clearly the wrong
            // side of an edge count.
            if (std::abs(qRed(p) - e[0]) > 64 || std::abs(qGreen(p) - e[1]) > 64 || std::abs(qBlue(p) - e[2]) > 64)
                ++off;
        }
    // Antialiasing differs at the edges only.
    EXPECT_LE(off, 100 * 100 * 2 / 100);
    EXPECT_EQ(ours.pixel(50, 70), qRgb(0, 0, 0)) << "inside the filled curve";
    // At a quarter of the stroke, (30, 45), it runs at 45 degrees: 5 px wide is y 41.5-48.5 there.
    EXPECT_EQ(ours.pixel(30, 45), qRgb(0, 0, 255));
    // y 38 and y 52 lie just beyond those 3.5 px, so both must be untouched white.
    EXPECT_EQ(ours.pixel(30, 38), qRgb(255, 255, 255));
    EXPECT_EQ(ours.pixel(30, 52), qRgb(255, 255, 255));
}

} // namespace
