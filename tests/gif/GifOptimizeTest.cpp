// The frame optimizer: every fixture must show the same pictures for the same time after it as before, as
// ImageMagick composes them; and each of its rules has a fixture of its own.
#include "GifCodec.h"
#include "GifFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace giftest;

namespace {

using Bytes = std::vector<uint8_t>;

// Four colours: 0 black, 1 red, 2 green, 3 blue; the screen 8 x 6.
const Bytes kMap = { 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255 };

FrameSpec Rect8(int left, int top, int w, int h, uint8_t fill, int delay = 10, int disposal = 1, int transparent = -1)
{
    return SolidFrame(left, top, w, h, fill, delay, disposal, transparent, 2);
}

GifSpec Screen(std::vector<FrameSpec> frames, int loops = 0)
{
    GifSpec g;
    g.Width = 8;
    g.Height = 6;
    g.GlobalMap = kMap;
    g.Loops = loops;
    g.Frames = std::move(frames);
    return g;
}

// The pictures shown and for how long: ImageMagick's composed frames, each held for its delay; frames of no delay
// show nothing, and a picture held over several frames counts once.
std::vector<std::pair<Bytes, int>> Timeline(const std::string& file)
{
    kvtest::RunResult im = kvtest::Run("identify -format \"%T %W %H\\n\" " + kvtest::Quote(file));
    EXPECT_EQ(im.ExitCode, 0) << im.Output;
    kvtest::RunResult raw = kvtest::Run(
        "convert " + kvtest::Quote(file) + " -coalesce -depth 8 rgba:" + kvtest::Quote(file + ".rgba"));
    EXPECT_EQ(raw.ExitCode, 0) << raw.Output;
    Bytes pixels = kvtest::ReadFile(file + ".rgba");
    std::vector<std::pair<Bytes, int>> timeline;
    std::istringstream lines(im.Output);
    size_t at = 0;
    int delay = 0, w = 0, h = 0;
    while (lines >> delay >> w >> h) {
        size_t size = size_t(w) * size_t(h) * 4;
        if (at + size > pixels.size())
            break;
        Bytes frame(pixels.begin() + std::ptrdiff_t(at), pixels.begin() + std::ptrdiff_t(at + size));
        at += size;
        if (delay == 0)
            continue;
        if (!timeline.empty() && timeline.back().first == frame)
            timeline.back().second += delay;
        else
            timeline.emplace_back(std::move(frame), delay);
    }
    EXPECT_EQ(at, pixels.size()) << "every frame accounted for";
    return timeline;
}

int LoopsOf(TGifPicture& picture)
{
    if (picture.Frames().ItemCount() == 0)
        return -1;
    TGIFExtensionList& list = picture.Frames().Frame(0)->Extensions();
    for (int i = 0; i < list.ItemCount(); ++i)
        if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(list.Extension(i)))
            return loop->Loops;
    return -1;
}

struct OptimizeCase {
    std::string Name;
    GifSpec Spec;
    std::function<void(TGifPicture&)> Check;
};

TGIFSubImage& FrameAt(TGifPicture& p, int i)
{
    return *p.Frames().Frame(i);
}

std::vector<OptimizeCase> Cases()
{
    std::vector<OptimizeCase> cases;
    {
        // A transparent border 3 pixels wide on every side of a 10 x 8 frame: it shrinks by 6 and moves by 3.
        GifSpec g = Screen({ Rect8(0, 0, 12, 10, 1) });
        g.Width = 12;
        g.Height = 10;
        FrameSpec f = Rect8(1, 1, 10, 8, 3, 10, 1, 3);
        for (int y = 3; y < 5; ++y)
            for (int x = 3; x < 7; ++x)
                f.Pixels[size_t(y * 10 + x)] = 2;
        g.Frames.push_back(f);
        cases.push_back({ "border of 3", g, [](TGifPicture& p) {
                             ASSERT_EQ(p.Frames().ItemCount(), 2);
                             EXPECT_EQ(FrameAt(p, 1).BoundsRect(), Rect(4, 4, 8, 6));
                         } });
    }
    {
        // A frame transparent everywhere goes, and its delay goes to the frame before.
        cases.push_back({ "empty frame, delay moves", Screen({ Rect8(0, 0, 8, 6, 1, 10, 1, 3), Rect8(0, 0, 8, 6, 3, 20, 1, 3),
                                                           Rect8(2, 2, 3, 3, 2, 15) }),
            [](TGifPicture& p) {
                ASSERT_EQ(p.Frames().ItemCount(), 2);
                EXPECT_EQ(FrameAt(p, 0).GraphicControlExtension()->Delay(), 30);
            } });
        // The frame before has no graphic control extension to take the time: the empty frame stays.
        GifSpec noGce = Screen({ Rect8(0, 0, 8, 6, 1), Rect8(0, 0, 8, 6, 3, 20, 1, 3), Rect8(2, 2, 3, 3, 2, 15) });
        noGce.Frames[0].Gce = false;
        cases.push_back({ "empty frame after a frame without control", noGce,
            [](TGifPicture& p) { EXPECT_EQ(p.Frames().ItemCount(), 3); } });
        // The sum would not fit 16 bits.
        cases.push_back({ "empty frame, delays past 65535",
            Screen({ Rect8(0, 0, 8, 6, 1, 60000), Rect8(0, 0, 8, 6, 3, 6000, 1, 3), Rect8(2, 2, 3, 3, 2, 15) }),
            [](TGifPicture& p) { EXPECT_EQ(p.Frames().ItemCount(), 3); } });
        // The frame before clears itself away: during the empty frame's time the screen shows the background.
        cases.push_back({ "empty frame after one that disposes",
            Screen({ Rect8(0, 0, 8, 6, 1, 10, 2), Rect8(0, 0, 8, 6, 3, 20, 1, 3), Rect8(2, 2, 3, 3, 2, 15) }),
            [](TGifPicture& p) { EXPECT_EQ(p.Frames().ItemCount(), 3); } });
        // The only frame carrying the loop count.
        GifSpec looped = Screen({ Rect8(0, 0, 8, 6, 3, 0, 1, 3), Rect8(0, 0, 8, 6, 1, 20), Rect8(2, 2, 3, 3, 2, 15) }, -1);
        looped.Frames[0].Loops = 4;
        cases.push_back({ "empty frame with the loop count", looped, [](TGifPicture& p) {
                             EXPECT_EQ(p.Frames().ItemCount(), 3);
                             EXPECT_EQ(LoopsOf(p), 4);
                         } });
    }
    {
        // A frame that disposes to the background clears its whole rectangle: it is neither cropped nor dropped.
        FrameSpec bordered = Rect8(0, 0, 8, 6, 3, 10, 2, 3);
        bordered.Pixels[size_t(2 * 8 + 3)] = 2;
        cases.push_back({ "disposal to background keeps its size",
            Screen({ Rect8(0, 0, 8, 6, 1), bordered, Rect8(0, 0, 8, 6, 3, 10, 2, 3), Rect8(6, 4, 2, 2, 2, 10, 1, 3) }),
            [](TGifPicture& p) {
                ASSERT_EQ(p.Frames().ItemCount(), 4);
                EXPECT_EQ(FrameAt(p, 1).BoundsRect(), Rect(0, 0, 8, 6));
                EXPECT_EQ(FrameAt(p, 2).BoundsRect(), Rect(0, 0, 8, 6));
            } });
    }
    {
        // A control block with no delay, no transparency, no user input and disposal 1 carries nothing.
        GifSpec g = Screen({ Rect8(0, 0, 8, 6, 1, 0, 1), Rect8(0, 0, 8, 6, 2, 10, 1) }, -1);
        cases.push_back({ "empty control block", g,
            [](TGifPicture& p) { EXPECT_EQ(p.Frames().Frame(0)->GraphicControlExtension(), nullptr); } });
    }
    {
        // The second frame repeats most of the first: those pixels go transparent. Frame 0's transparent index 3
        // is a colour the second frame shows, so it cannot serve as the second frame's transparent index.
        FrameSpec first = Rect8(0, 0, 8, 6, 1, 10, 1, 3);
        first.Pixels[0] = 3;
        FrameSpec second = Rect8(0, 0, 8, 6, 1, 10);
        second.Pixels[9] = 3;
        second.Pixels[10] = 2;
        cases.push_back({ "merged frame needs its own transparent index", Screen({ first, second, Rect8(5, 3, 2, 2, 0, 10) }),
            [](TGifPicture& p) {
                TGIFSubImage& f = FrameAt(p, 1);
                ASSERT_TRUE(f.Transparent());
                EXPECT_NE(f.GraphicControlExtension()->TransparentColorIndex(), 3);
            } });
        // A frame without a control block gets one to carry its new transparency. (ImageMagick holds a frame
        // without a control block for the delay of the block before it, so that one has none here.)
        FrameSpec bare = Rect8(0, 0, 8, 6, 1);
        bare.Gce = false;
        bare.Pixels[12] = 2;
        cases.push_back({ "merged frame gets a control block",
            Screen({ Rect8(0, 0, 8, 6, 1, 0), bare, Rect8(5, 3, 2, 2, 0, 10) }, -1), [](TGifPicture& p) {
                ASSERT_EQ(p.Frames().ItemCount(), 3);
                TGIFSubImage& f = FrameAt(p, 1);
                ASSERT_NE(f.GraphicControlExtension(), nullptr);
                EXPECT_TRUE(f.Transparent());
                EXPECT_EQ(f.BoundsRect(), Rect(4, 1, 5, 2));
            } });
        FrameSpec plainFirst = Rect8(0, 0, 8, 6, 1, 10);
        cases.push_back({ "repeated frame", Screen({ plainFirst, Rect8(0, 0, 8, 6, 1, 25), Rect8(1, 1, 2, 2, 2, 10) }),
            [](TGifPicture& p) {
                ASSERT_EQ(p.Frames().ItemCount(), 2);
                EXPECT_EQ(FrameAt(p, 0).GraphicControlExtension()->Delay(), 35);
            } });
    }
    {
        // Frame 1 clears itself to the background and frame 2 covers it, but frame 2 then restores what was
        // under it: the cleared screen, which frame 3 shows through its transparent pixels.
        cases.push_back({ "disposal kept under a restoring frame",
            Screen({ Rect8(0, 0, 8, 6, 1), Rect8(2, 2, 3, 2, 2, 10, 2), Rect8(0, 0, 8, 6, 0, 10, 3),
                Rect8(0, 0, 8, 6, 3, 10, 1, 3) }),
            [](TGifPicture& p) { EXPECT_EQ(FrameAt(p, 1).GraphicControlExtension()->Disposal(), dsBackground); } });
        // Without the restoring frame the cleared area is never seen: the disposal goes.
        cases.push_back({ "disposal dropped under a covering frame",
            Screen({ Rect8(0, 0, 8, 6, 1), Rect8(2, 2, 3, 2, 2, 10, 2), Rect8(0, 0, 8, 6, 0, 10, 1) }),
            [](TGifPicture& p) { EXPECT_EQ(FrameAt(p, 1).GraphicControlExtension()->Disposal(), dsUnspecified); } });
    }
    {
        // The screen's background colour is used by no pixel, yet the optimized table keeps it under its index.
        GifSpec g = Screen({ Rect8(0, 0, 8, 6, 2, 10), Rect8(0, 0, 4, 6, 1, 10) });
        g.BackgroundIndex = 3;
        cases.push_back({ "background colour kept", g, [](TGifPicture& p) {
                             EXPECT_EQ(p.GetHeaderBackgroundColor(), RGB(0, 0, 255));
                             EXPECT_LT(p.Header().BackgroundIndex, p.Header().ColorMap.Count());
                         } });
    }
    {
        // A transparent index that no pixel uses, in a local table whose order of use changes: the frame loses
        // its transparency.
        FrameSpec f = Rect8(0, 0, 8, 6, 2, 10, 1, 3);
        f.LocalMap = kMap;
        std::fill(f.Pixels.begin(), f.Pixels.begin() + 5, 0);
        cases.push_back({ "unused transparent index", Screen({ Rect8(0, 0, 8, 6, 1), f }),
            [](TGifPicture& p) { EXPECT_FALSE(FrameAt(p, 1).Transparent()); } });
    }
    return cases;
}

TEST(GifOptimize, EveryFixtureKeepsItsTimeline)
{
    kvtest::TempDir dir;
    int n = 0;
    for (const OptimizeCase& c : Cases()) {
        SCOPED_TRACE(c.Name);
        const std::string in = dir.File("in" + std::to_string(n) + ".gif");
        const std::string out = dir.File("out" + std::to_string(n) + ".gif");
        ++n;
        Bytes bytes = WriteGif(c.Spec);
        kvtest::WriteFile(in, bytes);
        TGifPicture picture;
        TMemoryStream stream(bytes.data(), bytes.size());
        picture.LoadFromStream(stream);
        const int loops = LoopsOf(picture);
        picture.OptimizeFrames(optAll, rcCopy, dtNearest, 8);
        if (c.Check)
            c.Check(picture);
        EXPECT_EQ(LoopsOf(picture), loops);
        TMemoryStream saved;
        picture.SaveToStream(saved);
        kvtest::WriteFile(out, saved.Data());
        auto before = Timeline(in);
        auto after = Timeline(out);
        ASSERT_FALSE(before.empty());
        EXPECT_EQ(after.size(), before.size());
        EXPECT_TRUE(after == before) << "the optimized picture shows something else";
    }
}

TEST(GifOptimize, WritingOptimizesOnlyWhenAsked)
{
    Bytes bytes = WriteGif(Screen({ Rect8(0, 0, 8, 6, 1, 10), Rect8(0, 0, 8, 6, 1, 10), Rect8(0, 0, 8, 6, 2, 10) }));
    auto load = [&] {
        auto p = std::make_unique<TGifPicture>();
        TMemoryStream s(bytes.data(), bytes.size());
        p->LoadFromStream(s);
        return p;
    };
    auto plain = load();
    TMemoryStream saved, written;
    plain->SaveToStream(saved);
    plain->WriteData(written);
    EXPECT_EQ(written.Data(), saved.Data());
    EXPECT_EQ(plain->Frames().ItemCount(), 3);

    OptimizeOnWrite = true;
    auto optimized = load();
    TMemoryStream smaller;
    optimized->WriteData(smaller);
    OptimizeOnWrite = false;
    EXPECT_EQ(optimized->Frames().ItemCount(), 2);
    EXPECT_LT(smaller.Size(), saved.Size());

    auto custom = load();
    try {
        custom->OptimizeFrames(optReduceColors, rcGivenPalette, dtNearest, 8);
        ADD_FAILURE() << "no error";
    } catch (const GIFException& e) {
        EXPECT_EQ(e.Message(), "Invalid reduction method");
    }
    TGifPicture empty;
    empty.OptimizeFrames(optAll, rcGivenPalette, dtNearest, 8);
    EXPECT_TRUE(empty.Empty());
}

} // namespace
