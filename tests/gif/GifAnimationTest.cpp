// The animation painter on small frames, with the test clock standing in for the multimedia timer.
#include "GifCodec.h"
#include "GifFixtures.h"
#include "GifTestWriter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>

using namespace giftest;

namespace {

// Colours of the test table, and the letters the expected pictures use for them.
const std::vector<uint8_t> kMap = { 0, 0, 0, // 0 K black
    255, 0, 0, // 1 R red
    0, 255, 0, // 2 G green
    0, 0, 255, // 3 B blue
    255, 255, 255, // 4 W white
    255, 255, 0, // 5 Y yellow
    0, 255, 255, // 6 C cyan
    255, 0, 255 };
constexpr TColor kGrey = RGB(128, 128, 128);

char Letter(TColor c)
{
    switch (c) {
    case RGB(0, 0, 0):
        return 'K';
    case RGB(255, 0, 0):
        return 'R';
    case RGB(0, 255, 0):
        return 'G';
    case RGB(0, 0, 255):
        return 'B';
    case RGB(255, 255, 255):
        return 'W';
    case RGB(255, 255, 0):
        return 'Y';
    case kGrey:
        return 'A';
    default:
        return '?';
    }
}

std::string Picture(const TBitmap& b)
{
    std::string s;
    for (int y = 0; y < b.Height(); ++y) {
        if (y > 0)
            s += '/';
        for (int x = 0; x < b.Width(); ++x)
            s += Letter(b.GetPixel(x, y));
    }
    return s;
}

FrameSpec Solid(int left, int top, int w, int h, uint8_t index, int disposal = 1, int delay = 5)
{
    return SolidFrame(left, top, w, h, index, delay, disposal, -1, 3);
}

std::unique_ptr<TGifPicture> Make(const GifSpec& spec)
{
    std::vector<uint8_t> bytes = WriteGif(spec);
    TMemoryStream stream(bytes.data(), bytes.size());
    auto picture = std::make_unique<TGifPicture>();
    picture->LoadFromStream(stream);
    return picture;
}

GifSpec Screen4(std::vector<FrameSpec> frames, int background = 3)
{
    GifSpec g;
    g.Width = 4;
    g.Height = 4;
    g.GlobalMap = kMap;
    g.BackgroundIndex = background;
    g.Frames = std::move(frames);
    return g;
}

bool Running(TGifPicture& p)
{
    bool running = !p.Painters().LockList().empty();
    p.Painters().UnlockList();
    return running;
}

// Serves the painter's synchronised calls until it ends by itself (or stops it after a few real seconds).
bool RunToEnd(TGifPicture& p)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Running(p)) {
        CheckSynchronize(5);
        if (std::chrono::steady_clock::now() > until) {
            p.StopAnimation();
            return false;
        }
    }
    return true;
}

struct Recorder {
    std::vector<int> Frames; // ActiveFrame at each OnFramePainted
    std::vector<std::string> Shown;
    std::vector<std::string> Events;
    void Attach(TGifPicture& p, TBitmap& target)
    {
        p.OnPaintStart = [this](TObject*) { Events.push_back("start"); };
        p.OnLoop = [this](TObject*) { Events.push_back("loop"); };
        p.OnPaintEnd = [this](TObject*) { Events.push_back("end"); };
        p.OnFramePainted = [this, &target](TObject* sender) {
            Frames.push_back(static_cast<TGIFPainter*>(sender)->ActiveFrame());
            Shown.push_back(Picture(target));
        };
    }
};

std::unique_ptr<TBitmap> GreyTarget()
{
    auto target = std::make_unique<TBitmap>(4, 4, pf24bit);
    target->Canvas().Brush.Color = kGrey;
    target->Canvas().FillRect(target->Canvas().ClipRect());
    return target;
}

} // namespace

TEST(GifAnimation, WaitsFollowTheDelaysAndTheSpeed)
{
    struct Case {
        const char* Name;
        TGifPaintOptions Options;
        int Speed;
        std::vector<uint32_t> Waits;
    };
    // Delays 1, 0, 5000 and 7 units: the minimum of 3 units, the default of 10 and no cap for asynchronous painters.
    const Case cases[] = {
        { "speed 100", gpAsync | gpAnimate, 100, { 36, 120, 60000 } },
        { "speed 200", gpAsync | gpAnimate, 200, { 18, 60, 30000 } },
        { "speed 50", gpAsync | gpAnimate, 50, { 72, 240, 120000 } },
    };
    for (const Case& c : cases) {
        TTestClock clock(0xFFFFFF00u); // the timer wraps during the run
        auto p = Make(Screen4({ Solid(0, 0, 4, 4, 1, 1, 1), Solid(0, 0, 4, 4, 2, 1, 0), Solid(0, 0, 4, 4, 3, 1, 5000),
            Solid(0, 0, 4, 4, 4, 1, 7) }));
        p->AnimationSpeed = c.Speed;
        auto targetOwner = GreyTarget();
        TBitmap& target = *targetOwner;
        Recorder r;
        r.Attach(*p, target);
        ASSERT_NE(p->StartAnimation(target.Canvas(), target.Canvas().ClipRect(), c.Options), nullptr);
        ASSERT_TRUE(RunToEnd(*p)) << c.Name;
        EXPECT_EQ(clock.Waits(), c.Waits) << c.Name;
        EXPECT_EQ(r.Frames, (std::vector<int> { 0, 1, 2, 3 })) << c.Name;
        EXPECT_EQ(Picture(target), "WWWW/WWWW/WWWW/WWWW") << c.Name;
    }
}

TEST(GifAnimation, SynchronousPainterCapsTheDelay)
{
    TTestClock clock;
    auto p = Make(Screen4({ Solid(0, 0, 4, 4, 1, 1, 1), Solid(0, 0, 4, 4, 3, 1, 5000), Solid(0, 0, 4, 4, 4, 1, 7) }));
    auto targetOwner = GreyTarget();
    TBitmap& target = *targetOwner;
    Recorder r;
    r.Attach(*p, target);
    EXPECT_EQ(p->StartAnimation(target.Canvas(), target.Canvas().ClipRect(), gpAnimate), nullptr);
    std::vector<uint32_t> waits = clock.Waits();
    // One unit before the first frame, then 3 units and the 1000-unit cap, slept in steps of at most 100 ms.
    EXPECT_EQ(std::accumulate(waits.begin(), waits.end(), 0u), 12u + 36u + 12000u);
    EXPECT_LE(*std::max_element(waits.begin(), waits.end()), 100u);
    EXPECT_EQ(r.Frames, (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ(r.Events, (std::vector<std::string> { "start", "end" }));
}

TEST(GifAnimation, LoopCounts)
{
    struct Case {
        const char* Name;
        int LoopsOnFirst;
        int LoopsOnThird;
        TGifPaintOptions Options;
        std::vector<int> Frames;
        int LoopEvents;
    };
    const TGifPaintOptions play = gpAsync | gpAnimate | gpLoop;
    const Case cases[] = {
        { "three loops", 3, -1, play, { 0, 1, 2, 0, 1, 2, 0, 1, 2 }, 2 },
        { "no looping extension", -1, -1, play, { 0, 1, 2 }, 0 },
        { "looping extension on frame 2", -1, 2, play, { 0, 1, 2, 2 }, 1 },
        { "loop off", 3, -1, gpAsync | gpAnimate, { 0, 1, 2 }, 0 },
        { "not animated", 3, -1, gpAsync | gpLoop, { 0 }, 0 },
    };
    for (const Case& c : cases) {
        TTestClock clock;
        std::vector<FrameSpec> frames = { Solid(0, 0, 4, 4, 1), Solid(0, 0, 4, 4, 2), Solid(0, 0, 4, 4, 3) };
        frames[0].Loops = c.LoopsOnFirst;
        frames[2].Loops = c.LoopsOnThird;
        auto p = Make(Screen4(frames));
        auto targetOwner = GreyTarget();
        TBitmap& target = *targetOwner;
        Recorder r;
        r.Attach(*p, target);
        p->StartAnimation(target.Canvas(), target.Canvas().ClipRect(), c.Options);
        ASSERT_TRUE(RunToEnd(*p)) << c.Name;
        EXPECT_EQ(r.Frames, c.Frames) << c.Name;
        EXPECT_EQ(std::count(r.Events.begin(), r.Events.end(), "loop"), c.LoopEvents) << c.Name;
        EXPECT_EQ(r.Events.back(), "end") << c.Name;
    }
}

TEST(GifAnimation, EmptyFrameEndsThePass)
{
    TTestClock clock;
    GifSpec g = Screen4({ Solid(0, 0, 4, 4, 1), Solid(0, 0, 4, 4, 2) });
    g.Loops = 2;
    std::vector<uint8_t> bytes = WriteGif(g);
    GifSpec first = g;
    first.Frames.pop_back();
    // A graphic control block ended by a zero byte in place of an image makes an empty frame between the two.
    size_t second = WriteGif(first).size() - 1;
    std::vector<uint8_t> empty = { '!', 0xF9, 4, 4, 5, 0, 0, 0, 0 };
    bytes.insert(bytes.begin() + std::ptrdiff_t(second), empty.begin(), empty.end());
    TMemoryStream stream(bytes.data(), bytes.size());
    TGifPicture p;
    p.LoadFromStream(stream);
    ASSERT_EQ(p.Frames().ItemCount(), 3);
    ASSERT_TRUE(p.Frames().Frame(1)->Empty());
    auto targetOwner = GreyTarget();
    TBitmap& target = *targetOwner;
    Recorder r;
    r.Attach(p, target);
    p.StartAnimation(target.Canvas(), target.Canvas().ClipRect(), gpAsync | gpAnimate | gpLoop);
    ASSERT_TRUE(RunToEnd(p));
    EXPECT_EQ(r.Frames, (std::vector<int> { 0, 0 }));
}

TEST(GifAnimation, DisposalsCompose)
{
    // Frame 0 fills the screen red; frame 1 is a green 2 x 2 square at (1, 1) whose bottom-right pixel is
    // transparent; frame 2 puts yellow at (3, 3). The table gives frame 1's disposal and what is left at the end.
    struct Case {
        const char* Name;
        int Disposal;
        int LastDisposal;
        TGifPaintOptions Options;
        std::string AfterFrame1;
        std::string AtEnd;
    };
    const TGifPaintOptions t = gpAsync | gpAnimate | gpTransparent;
    const std::string kept = "RRRR/RGGR/RGRR/RRRY";
    const Case cases[] = {
        { "unspecified", 0, 1, t, "RRRR/RGGR/RGRR/RRRR", kept },
        { "keep", 1, 1, t, "RRRR/RGGR/RGRR/RRRR", kept },
        { "background, transparent painting", 2, 1, t, "RRRR/RGGR/RGRR/RRRR", "RRRR/RAAR/RAAR/RRRY" },
        { "background, opaque painting", 2, 1, gpAsync | gpAnimate, "RRRR/RGGR/RGKR/RRRR", "RRRR/RBBR/RBBR/RRRY" },
        { "previous", 3, 1, t, "RRRR/RGGR/RGRR/RRRR", "RRRR/RRRR/RRRR/RRRY" },
        { "4 without buffers draws as keep", 4, 1, t, "RRRR/RGGR/RGRR/RRRR", kept },
        { "7 without buffers draws as keep", 7, 1, t, "RRRR/RGGR/RGRR/RRRR", kept },
        { "5 with buffers draws nowhere", 5, 2, t, "RRRR/RRRR/RRRR/RRRR", "RRRR/RRRR/RRRR/RRRY" },
    };
    for (const Case& c : cases) {
        TTestClock clock;
        FrameSpec square = Solid(1, 1, 2, 2, 2, c.Disposal);
        square.Pixels[3] = 0;
        square.Transparent = 0;
        auto p = Make(Screen4({ Solid(0, 0, 4, 4, 1), square, Solid(3, 3, 1, 1, 5, c.LastDisposal) }));
        auto targetOwner = GreyTarget();
        TBitmap& target = *targetOwner;
        Recorder r;
        r.Attach(*p, target);
        p->StartAnimation(target.Canvas(), target.Canvas().ClipRect(), c.Options);
        ASSERT_TRUE(RunToEnd(*p)) << c.Name;
        ASSERT_EQ(r.Shown.size(), 3u) << c.Name;
        EXPECT_EQ(r.Shown[1], c.AfterFrame1) << c.Name;
        EXPECT_EQ(Picture(target), c.AtEnd) << c.Name;
    }
}

TEST(GifAnimation, StartAndStop)
{
    // Speed 0: the first frame shows, then the painter waits without limit until it is stopped.
    TTestClock clock;
    auto p = Make(Screen4({ Solid(0, 0, 4, 4, 1), Solid(0, 0, 4, 4, 2) }));
    p->AnimationSpeed = 0;
    auto targetOwner = GreyTarget();
    TBitmap& target = *targetOwner;
    Recorder r;
    r.Attach(*p, target);
    TGIFPainter* painter = p->StartAnimation(target.Canvas(), target.Canvas().ClipRect(), 0x065F);
    ASSERT_NE(painter, nullptr);
    while (r.Frames.empty())
        CheckSynchronize(5);
    p->StopAnimation();
    EXPECT_FALSE(Running(*p));
    EXPECT_EQ(r.Frames, std::vector<int> { 0 });
    EXPECT_EQ(r.Events, std::vector<std::string> { "start" }) << "a stopped painter fires nothing more";
    EXPECT_EQ(Picture(target), "RRRR/RRRR/RRRR/RRRR");

    // Endless looping at full speed, stopped from the main thread while it runs, then freed.
    auto endless = Make(Screen4({ Solid(0, 0, 4, 4, 1), Solid(0, 0, 4, 4, 2) }));
    endless->AnimationSpeed = -1;
    auto otherOwner = GreyTarget();
    TBitmap& other = *otherOwner;
    int painted = 0;
    endless->OnFramePainted = [&painted](TObject*) { ++painted; };
    endless->StartAnimation(other.Canvas(), other.Canvas().ClipRect(), 0x065F);
    while (painted < 25)
        CheckSynchronize(5);
    endless.reset();

    // One frame: drawn at once, no thread; an empty rectangle or picture: nothing.
    auto still = Make(Screen4({ Solid(1, 1, 2, 2, 4) }));
    auto stillTargetOwner = GreyTarget();
    TBitmap& stillTarget = *stillTargetOwner;
    EXPECT_EQ(still->StartAnimation(stillTarget.Canvas(), stillTarget.Canvas().ClipRect(), 0x065F), nullptr);
    EXPECT_EQ(Picture(stillTarget), "AAAA/AWWA/AWWA/AAAA");
    EXPECT_FALSE(Running(*still));
    auto untouchedOwner = GreyTarget();
    TBitmap& untouched = *untouchedOwner;
    EXPECT_EQ(still->StartAnimation(untouched.Canvas(), Rect(0, 0, 0, 4), 0x065F), nullptr);
    EXPECT_EQ(TGifPicture().StartAnimation(untouched.Canvas(), untouched.Canvas().ClipRect(), 0x065F), nullptr);
    EXPECT_EQ(Picture(untouched), "AAAA/AAAA/AAAA/AAAA");
    still->StopAnimation();
}

TEST(GifAnimation, DrawAnimatesIntoTheComposedBitmap)
{
    // Without gpPaintDirect, Draw waits for the first frame and copies the composed bitmap to the target.
    TTestClock clock;
    auto p = Make(Screen4({ Solid(0, 0, 4, 4, 1), Solid(0, 0, 4, 4, 2) }));
    auto targetOwner = GreyTarget();
    TBitmap& target = *targetOwner;
    target.Canvas().Draw(0, 0, p.get());
    EXPECT_EQ(Picture(target), "RRRR/RRRR/RRRR/RRRR");
    EXPECT_NE(p->DrawPainter(), nullptr);
    p.reset(); // stops the painter it started
}

TEST(GifAnimation, TiledDrawing)
{
    // A 10 x 10 frame at (5, 5) of a 20 x 20 screen, tiled into 50 x 50: copies at 5, 25 and 45 on each axis.
    GifSpec g;
    g.Width = 20;
    g.Height = 20;
    g.GlobalMap = kMap;
    g.Frames = { Solid(5, 5, 10, 10, 4) };
    auto p = Make(g);
    TBitmap target(50, 50, pf24bit);
    p->Frames().Frame(0)->Draw(target.Canvas(), Rect(0, 0, 50, 50), false, true);
    for (int at : { 5, 25, 45 }) {
        EXPECT_EQ(target.GetPixel(at, at), clWhite) << at;
        EXPECT_EQ(target.GetPixel(at - 1, at), clBlack) << at;
    }
    // A zero logical screen never advances the tile step: one copy, no endless loop.
    p->Header().Width = 0;
    p->Header().Height = 0;
    TBitmap once(50, 50, pf24bit);
    p->Frames().Frame(0)->Draw(once.Canvas(), Rect(0, 0, 50, 50), false, true);
    EXPECT_EQ(once.GetPixel(5, 5), clWhite);
    EXPECT_EQ(once.GetPixel(25, 25), clBlack);
}
