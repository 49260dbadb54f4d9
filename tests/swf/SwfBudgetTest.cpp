// What reading a movie may build and what drawing a frame may cost: the parse budget, records that copy what they
// name, the store of decoded pictures, the frame's drawing budget and regions where many edges meet; and small
// movies that ask for huge work, made by make_budget_movies.py, each drawn by kv-swf-frame in a child whose memory
// is capped and measured, ending with its picture (the over-budget part left out, the rest drawn) or with the
// clear refusal.

#include "SwfBitmap.h"
#include "SwfBudget.h"
#include "SwfFrameBudget.h"
#include "SwfLayers.h"
#include "SwfShape.h"
#include "SwfTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace swftest;

TEST(SwfParseBudget, CharactersOverTheirShareAreGivenBackAndAMovieOverItsOwnIsRefused)
{
    swf::ParseBudget budget(size_t(1) << 30);
    {
        swf::ParseBudget::CharacterScope scope(budget);
        budget.Charge(swf::kMaxCharacterBytes - 100);
        EXPECT_THROW(budget.Charge(200), swf::ESwfError);
        EXPECT_TRUE(budget.OverCharacter());
        EXPECT_FALSE(budget.Exhausted());
    }
    EXPECT_EQ(budget.Used(), 0u) << "a dropped character gives back what it took";
    EXPECT_FALSE(budget.OverCharacter());
    {
        swf::ParseBudget::CharacterScope scope(budget);
        budget.Charge(1000);
        scope.Keep();
    }
    EXPECT_EQ(budget.Used(), 1000u);
    budget.Release(400);
    EXPECT_EQ(budget.Used(), 600u);
    budget.Charge(budget.Limit() - budget.Used());
    EXPECT_THROW(budget.Charge(1), swf::ESwfError);
    EXPECT_TRUE(budget.Exhausted());
    EXPECT_EQ(swf::ParseBudget(100).Limit(), swf::kParsedBytesBase + 100 * swf::kParsedBytesPerByte)
        << "a small movie builds in proportion to its size";
}

// A movie that defines video stream 1 (16 x 16 Sorenson H.263) and holds a frame of it for each packet size, of zero
// bytes, at the root or inside sprite 2, which the root places. Written into one buffer: the packets are large.
Bytes VideoMovie(const std::vector<size_t>& packets, bool inSprite)
{
    auto longTag = [](Bytes& b, uint16_t code, size_t length) {
        Put16(b, uint32_t(code) << 6 | 0x3F);
        Put32(b, uint32_t(length));
    };
    auto set32 = [](Bytes& b, size_t at, size_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    Bytes stream;
    for (uint32_t v : { 1, 2, 16, 16 })
        Put16(stream, v);
    stream.insert(stream.end(), { 0, 2 });
    Bytes b = Movie({ Tag(60, stream) });
    b.resize(b.size() - 2); // its End tag, written again below
    size_t total = b.size() + 64;
    for (size_t p : packets)
        total += p + 16;
    b.reserve(total);
    const size_t sprite = b.size();
    if (inSprite) {
        longTag(b, 39, 0);
        Put16(b, 2);
        Put16(b, uint32_t(packets.size()));
    }
    for (size_t i = 0; i < packets.size(); ++i) {
        longTag(b, 61, 4 + packets[i]);
        Put16(b, 1);
        Put16(b, uint32_t(i));
        b.resize(b.size() + packets[i]);
        Put16(b, 1 << 6); // ShowFrame
    }
    if (inSprite) {
        Put16(b, 0);
        set32(b, sprite + 2, b.size() - sprite - 6);
        const Bytes place = Place(2, 1);
        b.insert(b.end(), place.begin(), place.end());
        Put16(b, 1 << 6);
    }
    Put16(b, 0);
    set32(b, 4, b.size());
    return b;
}

// The packets of a video belong to its stream: inside a sprite they are read as at the root, each within a
// character's share and the movie's budget, none of them counted against the sprite.
TEST(SwfParseBudget, VideoFramesInsideASpriteHaveTheBudgetsOfThoseAtTheRoot)
{
    constexpr size_t MB = size_t(1) << 20;
    struct Case {
        std::vector<size_t> Packets;
        std::vector<bool> Kept;
        const char* Why;
    };
    const Case cases[] = {
        { { 25 * MB, 25 * MB }, { true, true }, "together past a character's share, each within it: both read" },
        { { swf::kMaxCharacterBytes + 1, 100 }, { false, true }, "one past a character's share is left out alone" },
    };
    for (const Case& c : cases)
        for (bool inSprite : { false, true }) {
            SCOPED_TRACE(std::string(inSprite ? "in a sprite: " : "at the root: ") + c.Why);
            auto movie = swf::Movie::Load(VideoMovie(c.Packets, inSprite));
            if (inSprite) {
                const swf::Character* sprite = movie->Find(2);
                ASSERT_NE(sprite, nullptr) << "the sprite stays";
                EXPECT_EQ(static_cast<const swf::SpriteCharacter*>(sprite)->Frames.Frames.size(), c.Packets.size());
            }
            const auto* video = static_cast<const swf::VideoCharacter*>(movie->Find(1));
            ASSERT_NE(video, nullptr);
            for (size_t i = 0; i < c.Packets.size(); ++i) {
                SCOPED_TRACE("packet " + std::to_string(i));
                auto it = video->Frames.find(uint16_t(i));
                ASSERT_EQ(it != video->Frames.end(), bool(c.Kept[i]));
                if (c.Kept[i]) {
                    EXPECT_EQ(it->second.size(), c.Packets[i]);
                }
            }
        }
}

// DefineEditText 30 of HTML text with a font class name of n bytes and count bold spans.
Bytes HtmlSpans(size_t n, size_t count)
{
    Bytes e;
    Put16(e, 30);
    e.insert(e.end(), { 80, 0, 200, 0, 12, 128 }); // 0 to 400 twips
    e.push_back(0x80); // initial text
    e.push_back(0x82); // a font class, HTML
    e.insert(e.end(), n, 'F');
    e.push_back(0);
    Put16(e, 240);
    e.push_back(0); // variable name
    for (size_t i = 0; i < count; ++i)
        e.insert(e.end(), { '<', 'b', '>', 'x', '<', '/', 'b', '>' });
    e.push_back(0);
    return Tag(37, e);
}

TEST(SwfParseBudget, CopiesOfWhatARecordNamesAreCharged)
{
    // Each span copies the 60,000-byte font name: the field is dropped, the rest of the movie plays.
    auto movie = swf::Movie::Load(Movie({ HtmlSpans(60000, 20000), Place(30, 1), ShowFrame() }));
    EXPECT_EQ(movie->Find(30), nullptr);
    EXPECT_EQ(movie->Root.Frames.size(), 1u);
    auto small = swf::Movie::Load(Movie({ HtmlSpans(10, 100), Place(30, 1), ShowFrame() }));
    ASSERT_NE(small->Find(30), nullptr) << "a field within its budget stays";
    EXPECT_EQ(static_cast<const swf::EditTextCharacter*>(small->Find(30))->Spans.size(), 100u);
}

// DefineBitsLossless2 data (after the id) of a w x h picture of one opaque colour.
std::vector<uint8_t> Lossless(int w, int h, uint8_t red)
{
    Bytes pixels;
    for (int i = 0; i < w * h; ++i)
        pixels.insert(pixels.end(), { 255, red, 0, 0 });
    Bytes data { 5 };
    Put16(data, uint32_t(w));
    Put16(data, uint32_t(h));
    Bytes packed = Deflate(pixels);
    data.insert(data.end(), packed.begin(), packed.end());
    return data;
}

TEST(SwfBitmapStore, BitmapsShareOneBudgetAndOnlyEarlierFramesMakeRoom)
{
    swf::BitmapStore store(25000);
    swf::BitmapCharacter a, b, c, huge, broken;
    for (auto [bitmap, red] : { std::pair { &a, 10 }, { &b, 20 }, { &c, 30 } }) {
        bitmap->TagCode = 36;
        bitmap->Data = Lossless(100, 100, uint8_t(red));
        bitmap->Store = &store;
    }
    huge.TagCode = 36;
    huge.Data = Lossless(200, 200, 40);
    huge.Store = &store;
    broken.TagCode = 36;
    broken.Data = { 5, 100, 0, 100, 0, 1, 2, 3 };
    broken.Store = &store;

    store.NewFrame();
    auto pa = a.Pixels();
    ASSERT_EQ(pa->Width, 100);
    EXPECT_EQ(pa->Pixels[0], 0xFF0A0000u);
    EXPECT_EQ(b.Pixels()->Width, 100);
    EXPECT_EQ(c.Pixels()->Width, 0) << "no room: both others are drawn in this frame";
    EXPECT_EQ(huge.Pixels()->Width, 0) << "larger than the whole budget";
    EXPECT_EQ(broken.Pixels()->Width, 0);
    EXPECT_EQ(store.PixelsHeld(), 20000);
    EXPECT_EQ(a.Pixels().get(), pa.get()) << "decoded once";

    store.NewFrame();
    EXPECT_EQ(b.Pixels()->Width, 100);
    auto pc = c.Pixels();
    ASSERT_EQ(pc->Width, 100) << "a, not drawn in this frame, made room";
    EXPECT_EQ(pc->Pixels[0], 0xFF1E0000u);
    EXPECT_EQ(store.PixelsHeld(), 20000);
    EXPECT_EQ(pa->Pixels[0], 0xFF0A0000u) << "pixels let go stay valid while held";

    // A video decoder holds pictures of its stream's size rounded up to whole macroblocks.
    swf::VideoCharacter small, large;
    small.Width = small.Height = 40;
    large.Width = large.Height = 100;
    store.NewFrame();
    EXPECT_NE(store.Video(small), nullptr) << "one of b and c, of an earlier frame, made room";
    EXPECT_EQ(store.PixelsHeld(), 10000 + swf::kPicturesPerVideo * 48 * 48);
    EXPECT_EQ(store.Video(large), nullptr) << "larger than the whole budget";
    EXPECT_EQ(store.Video(small), store.Video(small)) << "one decoder a stream";
}

TEST(SwfFrameBudget, LimitsGrowWithTheViewSoThatDrawsCoveringItAFewTimesFitButNotWhatAFileMultiplies)
{
    // Views from none set to past an 8K screen. A draw costing the base limit plus covering the view 8 times fits,
    // and so do two such draws in a frame (16 covers) beside two draws of the base limit alone; one more unit does
    // not. A view larger than 8K has an 8K one's limits.
    struct Case {
        double View;
        const char* Name;
    };
    const double k8K = 7680.0 * 4320;
    const Case cases[] = { { 0, "no view" }, { 550.0 * 400, "550 x 400" }, { 1920.0 * 1080, "full HD" },
        { 2900.0 * 2900, "2900 square" }, { 4200.0 * 4200, "4200 square" }, { k8K, "8K" }, { 4 * k8K, "16K" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const double view = std::min(c.View, swf::kMaxViewPixels);
        const double base = swf::kMaxDrawWork / 4;
        const double covers = swf::kViewCoversPerDraw * view;
        swf::FrameBudget budget;
        budget.SetView(c.View);
        budget.Start(swf::FrameBudget::Clock::time_point::max());
        EXPECT_FALSE(budget.Draw(base + 1, covers)) << "a draw past its limit";
        EXPECT_FALSE(budget.Affords(base + 1, covers));
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(budget.Draw(base, i < 2 ? covers : 0)) << "draw " << i;
        EXPECT_FALSE(budget.Draw(1, 0)) << "past the frame's limit";
        // What a draw charges beyond its plan is held to the limit of the draw too.
        budget.Start(swf::FrameBudget::Clock::time_point::max());
        EXPECT_TRUE(budget.Draw(base, 0));
        EXPECT_TRUE(budget.Charge(0, covers));
        EXPECT_FALSE(budget.Charge(1, 0)) << "the draw's limit is spent";
    }
    // A stage-wide mask over an 8K view: two layers cleared and composed, the mask and its content drawn over them.
    swf::FrameBudget budget;
    budget.SetView(k8K);
    budget.Start(swf::FrameBudget::Clock::time_point::max());
    swf::LayerBudget layers(int64_t(k8K), &budget);
    ASSERT_EQ(budget.BeginGroup(), swf::FrameBudget::Group::Make);
    swf::Layer coverage(layers, QRect(0, 0, 7680, 4320), 1, QImage::Format_Alpha8);
    swf::Layer content(layers, QRect(0, 0, 7680, 4320));
    EXPECT_TRUE(coverage.Valid() && content.Valid());
    EXPECT_TRUE(budget.Draw(4, k8K)) << "the mask";
    EXPECT_TRUE(budget.Draw(4, k8K)) << "its content";
}

TEST(SwfFrameBudget, LongPathsLoseAntialiasingUnlessDearerWithoutHeavyDrawsAreLeftOutAndTheDeadlineEndsTheFrame)
{
    using Plan = swf::FrameBudget::DrawPlan;
    swf::FrameBudget budget;
    budget.Start(swf::FrameBudget::Clock::time_point::max());
    const swf::RowSteps none;
    Plan plan;
    EXPECT_TRUE(budget.Antialias(plan, true, swf::kMaxAntialiasedPath, none));
    EXPECT_FALSE(budget.Antialias(plan, true, swf::kMaxAntialiasedPath + 1, none)) << "one path too long";
    EXPECT_FALSE(budget.Antialias(plan, false, 10, none)) << "the quality asks for none";
    for (int i = 1; i < swf::kMaxAntialiasedFrame / swf::kMaxAntialiasedPath; ++i)
        EXPECT_TRUE(budget.Antialias(plan, true, swf::kMaxAntialiasedPath, none));
    EXPECT_FALSE(budget.Antialias(plan, true, 1, none)) << "the frame's antialiased edges are planned";
    EXPECT_TRUE(budget.Draw(plan, 0, 0));
    Plan next;
    EXPECT_FALSE(budget.Antialias(next, true, 1, none)) << "and spent";
    // Past the limits, a path whose rows cost more without antialiasing keeps it, charged by its length.
    const swf::RowSteps comb { 1e9, 4e9, 0 };
    EXPECT_TRUE(budget.Antialias(next, true, 2e6, comb));
    EXPECT_DOUBLE_EQ(next.Work, 1e9 / swf::kRowStepsPerEdge + 2e6 / swf::kAntialiasedPixelsPerEdge);
    Plan aliased;
    EXPECT_FALSE(budget.Antialias(aliased, true, 1e8, comb)) << "unless its length costs more";
    EXPECT_DOUBLE_EQ(aliased.Work, 4e9 / swf::kAliasedStepsPerEdge);
    budget.Start(swf::FrameBudget::Clock::time_point::max());
    Plan tall;
    EXPECT_FALSE(budget.Antialias(tall, true, 10, swf::RowSteps { 1e6, 1e6, 1e12 }))
        << "tall edges walked band by band cost more antialiased, however short the path";
    Plan star;
    EXPECT_FALSE(budget.Antialias(star, true, 10, swf::RowSteps { 1e10, 1e7, 0 }))
        << "a star's edges crossing each row by the thousand cost far less without antialiasing";
    EXPECT_DOUBLE_EQ(star.Work, 1e7 / swf::kAliasedStepsPerEdge);
    Plan small;
    EXPECT_TRUE(budget.Antialias(small, true, 10, swf::RowSteps { 1e7, 1e6, 0 }))
        << "cheaper without, but the draw fits antialiased";
    EXPECT_DOUBLE_EQ(small.Work, 1e7 / swf::kRowStepsPerEdge);

    budget.Start(swf::FrameBudget::Clock::time_point::max());
    Plan heavy { swf::kMaxDrawWork / 4 - 1, 0 };
    EXPECT_FALSE(budget.Draw(heavy, 2, 0)) << "one draw dearer than a quarter of the frame";
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(budget.Draw(swf::kMaxDrawWork / 4, 0));
    EXPECT_TRUE(budget.Draw(swf::kMaxDrawWork / 4 - 10, 0));
    EXPECT_FALSE(budget.Draw(11, 0)) << "past the frame's work";
    EXPECT_TRUE(budget.Draw(2, 4 * swf::kPixelsPerEdge)) << "a smaller draw still fits";
    EXPECT_DOUBLE_EQ(swf::FrameBudget::LineWork(100, 1), 100 / swf::kLinePixelsPerEdge);
    EXPECT_DOUBLE_EQ(swf::FrameBudget::LineWork(100, 4), 400 / swf::kStrokePixelsPerEdge);
    EXPECT_DOUBLE_EQ(
        swf::FrameBudget::LineWork(100, 4, true), swf::kTranslucentStrokeFactor * swf::FrameBudget::LineWork(100, 4))
        << "a translucent wide line";
    EXPECT_FALSE(budget.Late());
    EXPECT_TRUE(budget.Complete());

    // A draw left out still pays for weighing its paths: a shape too dear to draw, placed over and over, spends the
    // frame, after which its placements are left out unweighed.
    budget.Start(swf::FrameBudget::Clock::time_point::max());
    const Plan dear { swf::kMaxDrawWork, 0, swf::kMaxDrawWork / 2 };
    EXPECT_FALSE(budget.Draw(dear, 0, 0));
    EXPECT_TRUE(budget.Affords(swf::kMaxDrawWork / 4, 0));
    EXPECT_FALSE(budget.Draw(dear, 0, 0));
    EXPECT_FALSE(budget.Affords(1, 0));

    // What a draw does beyond its plan (the pixels each of its regions is textured over) is held with the plan to a
    // quarter of the frame, so that the draws after it still get their share; the next draw has a quarter of its own.
    budget.Start(swf::FrameBudget::Clock::time_point::max());
    EXPECT_TRUE(budget.Draw(swf::kMaxDrawWork / 8, 0));
    EXPECT_TRUE(budget.Charge(0, swf::kMaxDrawWork / 16 * swf::kPixelsPerEdge));
    EXPECT_FALSE(budget.Charge(swf::kMaxDrawWork / 16 + 1, 0)) << "the draw's quarter is spent";
    EXPECT_TRUE(budget.Charge(swf::kMaxDrawWork / 16, 0));
    EXPECT_TRUE(budget.Draw(1, 0));
    EXPECT_TRUE(budget.Charge(swf::kMaxDrawWork / 8, 0));

    // A draw that would end past the deadline is not begun: the frame is late.
    budget.Start(swf::FrameBudget::Clock::now() + std::chrono::milliseconds(100));
    EXPECT_TRUE(budget.Draw(0.01 * swf::kDrawWorkPerSecond, 0));
    EXPECT_FALSE(budget.Draw(0.2 * swf::kDrawWorkPerSecond, 0));
    EXPECT_FALSE(budget.Complete());
    budget.Start(swf::FrameBudget::Clock::now());
    EXPECT_TRUE(budget.Late());
    EXPECT_FALSE(budget.Complete());
}

TEST(SwfPathCost, RowsCostWhatEachRasteriserWalks)
{
    // A saw of 100 teeth one pixel apart, 200 rows tall: each row is crossed 200 times, at as many places as the
    // 101 pixels it spans hold. Its 200 edges all begin at the first row.
    swf::Path saw { { swf::PathCommand::Move, 0, 0, 0, 200 } };
    for (int i = 0; i < 100; ++i) {
        saw.push_back({ swf::PathCommand::Line, 0, 0, float(i) + 0.5f, 0 });
        saw.push_back({ swf::PathCommand::Line, 0, 0, float(i) + 1, 200 });
    }
    // The same teeth upright.
    swf::Path comb { { swf::PathCommand::Move, 0, 0, 0, 200 } };
    for (int i = 0; i < 100; ++i) {
        comb.push_back({ swf::PathCommand::Line, 0, 0, float(i), 0 });
        comb.push_back({ swf::PathCommand::Line, 0, 0, float(i) + 0.5f, 0 });
        comb.push_back({ swf::PathCommand::Line, 0, 0, float(i) + 0.5f, 200 });
        comb.push_back({ swf::PathCommand::Line, 0, 0, float(i) + 1, 200 });
    }
    // The same edge drawn back and forth 200 times: 200 crossings at one place.
    swf::Path stacked { { swf::PathCommand::Move, 0, 0, 0, 0 } };
    for (int i = 0; i < 100; ++i) {
        stacked.push_back({ swf::PathCommand::Line, 0, 0, 100, 200 });
        stacked.push_back({ swf::PathCommand::Line, 0, 0, 0, 0 });
    }
    // Lines fanning out from one row to the next, each crossing every other once, and the same lines leaning alike.
    swf::Path fan, leaning;
    for (int i = 0; i <= 100; ++i) {
        fan.push_back({ swf::PathCommand::Move, 0, 0, float(i), 0 });
        fan.push_back({ swf::PathCommand::Line, 0, 0, float(100 - i), 200 });
        leaning.push_back({ swf::PathCommand::Move, 0, 0, float(i), 0 });
        leaning.push_back({ swf::PathCommand::Line, 0, 0, float(i) + 50, 200 });
    }
    // 100 strips a row tall of two teeth each: four upright edges cross each row, but each band of rows the
    // antialiased rasteriser takes reads all 900 edges again.
    swf::Path strips;
    for (int s = 0; s < 100; ++s) {
        const float top = float(s);
        strips.push_back({ swf::PathCommand::Move, 0, 0, 0, top });
        for (int i = 0; i < 2; ++i) {
            strips.push_back({ swf::PathCommand::Line, 0, 0, 10.0f * i, top + 1 });
            strips.push_back({ swf::PathCommand::Line, 0, 0, 10.0f * i + 5, top + 1 });
            strips.push_back({ swf::PathCommand::Line, 0, 0, 10.0f * i + 5, top });
            strips.push_back({ swf::PathCommand::Line, 0, 0, 10.0f * i + 10, top });
        }
    }
    const swf::Rect box { 0, 100, 0, 200 };
    const swf::Matrix identity;
    // Without antialiasing a crossing is sorted among the row's places; the teeth beginning at one row come in the
    // order of x, each crossing walking past half of the 101 places.
    const double crossings = 200 * 200.0, sorted = std::log2(102.0) + swf::kCrossingSteps, walk = 101 / 2.0;
    // Antialiased, a row crossed 200 times is a band of its own: the band reads the path's edges again and walks
    // each slanted edge reaching it from its start, a saw's tooth being 200.5 cells long.
    const double sawBands = 201 * 200 * swf::kPassSteps + 200 * 200.5 * 200 * swf::kWalkSteps;
    const double halfBands = 201 * 100 * swf::kPassSteps + 200 * 100.25 * 100 * swf::kWalkSteps;
    // The fan's lines sweep 25.5 pixels a row in all, over the 101 pixels of its box; each is drawn there and back.
    const double fanCells = 2 * (101 * 200 + 5100.0);
    const double fanRows = 200 * (202 * std::log2(102.0) + 101 * swf::kCrossingSteps) + 202 * 200 * 101 / 2.0;
    struct Case {
        const char* What;
        const swf::Path& Path;
        swf::Matrix M;
        swf::ViewRect View;
        double Antialiased, Aliased;
    };
    const Case cases[] = {
        { "a saw in view", saw, identity, { 0, 0, 1000, 1000 }, 200 * 200 * 101.0 + sawBands,
            crossings * (sorted + walk) },
        { "half its rows in view", saw, identity, { 0, 100, 1000, 1000 }, 100 * 200 * 101.0 + halfBands,
            crossings / 2 * (sorted + walk) },
        // Antialiased, the crossings left of the view gather at its side.
        { "ten columns in view", saw, identity, { 90, 0, 1000, 1000 }, 200 * 200 * 11.0 + sawBands,
            crossings * (sorted + walk) },
        // Upright edges are walked only within each band.
        { "upright teeth", comb, identity, { 0, 0, 1000, 1000 }, 200 * 200 * 101.0 + 401 * 200 * swf::kPassSteps,
            crossings * (sorted + walk) },
        { "back and forth", stacked, identity, { 0, 0, 1000, 1000 },
            200 * 200 * 1.0 + 200 * 200 * swf::kPassSteps + 200 * 300.0 * 200 * swf::kWalkSteps,
            crossings * 1.5 + 200 * swf::kCrossingSteps },
        { "out of view", saw, swf::Matrix { 1, 0, 0, 1, 0, 2000 }, { 0, 0, 1000, 1000 }, 0, 0 },
        // Four crossings a row make a twelfth of a band.
        { "strips of few teeth", strips, identity, { 0, 0, 1000, 1000 },
            100 * 16.0 + 900 * (100 * 4 / swf::kBandCrossings) * swf::kPassSteps,
            100 * (4 * std::log2(5.0) + 4 * swf::kCrossingSteps) + 400 * 4 / 2.0 },
        // Without antialiasing the lines that overtake one another are sorted anew.
        { "a fan", fan, identity, { 0, 0, 1000, 1000 },
            200 * 202 * 101.0 + 202 * 200 * swf::kPassSteps + fanCells * 200 * swf::kWalkSteps,
            fanRows + 200 * 101 * 25.5 / 101 * swf::kOvertakeSteps },
        { "the fan's lines leaning alike", leaning, identity, { 0, 0, 1000, 1000 },
            200 * 202 * 101.0 + 202 * 200 * swf::kPassSteps + 2 * 101 * 250.0 * 200 * swf::kWalkSteps,
            200 * (202 * std::log2(102.0) + 101 * swf::kCrossingSteps) + 202 * 200 * 101 / 2.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const swf::RowSteps steps = swf::CountRowSteps(swf::SegmentsOf(c.Path), box, c.M, c.View);
        EXPECT_NEAR(steps.Antialiased, c.Antialiased, c.Antialiased * 0.05);
        EXPECT_NEAR(steps.Aliased, c.Aliased, c.Aliased * 0.05);
    }
    // Both have 200 edges of 200 rows each, over 200 rows: band steps of 200 x 200^2 x (200 x 200) / 200.
    for (const swf::Path* path : { &saw, &stacked })
        EXPECT_NEAR(swf::CountRowSteps(swf::SegmentsOf(*path), box, identity, { 0, 0, 1000, 1000 }).Bands, 1.6e9, 1e8);
    EXPECT_EQ(swf::CountRowSteps(swf::SegmentsOf(comb), box, identity, { 0, 0, 1000, 1000 }).Bands, 0)
        << "upright edges are walked by a quicker road";

    // 200 lines of 100 rows, each beginning a row below the one before, in no order of x: no walk past the others.
    swf::Path strokes;
    for (int i = 0; i < 200; ++i) {
        const float x = float(i * 37 % 200) / 2;
        strokes.push_back({ swf::PathCommand::Move, 0, 0, x, float(i) / 2 });
        strokes.push_back({ swf::PathCommand::Line, 0, 0, x + 0.25f, float(i) / 2 + 100 });
    }
    const swf::RowSteps steps = swf::CountRowSteps(swf::SegmentsOf(strokes), box, identity, { 0, 0, 1000, 1000 });
    const double strokeCrossings = 200 * 2 * 100.0; // each closed back over itself
    EXPECT_GT(steps.Aliased, strokeCrossings / 2 * swf::kCrossingSteps);
    EXPECT_LT(steps.Aliased, strokeCrossings * (sorted + 1));
}

TEST(SwfFrameBudget, ATranslucentWideLineCostsMoreThanAnOpaqueOne)
{
    // A line 70 pixels wide across the middle of a 200 x 100 view, most of it far out of view: Qt blends a
    // translucent one's outline dearly, so that past a size an opaque line of which is drawn, it is left out.
    struct Case {
        const char* What;
        int Alpha;
        int Pixels; // its length
        bool Drawn;
    };
    const Case cases[] = {
        { "opaque", 255, 1000000, true },
        { "translucent", 128, 1000000, false },
        { "translucent and shorter", 128, 100000, true },
    };
    kvtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string file = dir.File(std::to_string(c.Alpha) + "_" + std::to_string(c.Pixels) + ".swf");
        const int half = c.Pixels * 10; // twips
        kvtest::WriteSwf(file,
            "movie([background((255, 255, 255)), define_shape(1, (-" + std::to_string(half) + ", "
                + std::to_string(half) + ", 300, 1700), [], [(1400, (0, 0, 200, " + std::to_string(c.Alpha)
                + "))], __import__('functools').reduce(lambda p, i: p.line(-" + std::to_string(half) + " + "
                + std::to_string(half / 500) + " * (i + 1), 1000), range(1000), Path().move(-" + std::to_string(half)
                + ", 1000, line=1))), place2(1, 1, mtx=matrix()), show_frame()],"
                  " width=200, height=100)");
        swf::Player player(LoadMovie(file));
        QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
        swf::Renderer renderer;
        const QTransform view = swf::StageToView(player.Source().Stage, 0, 200, 100);
        ASSERT_TRUE(renderer.RenderFrame(image, player, view, swf::RenderOptions {}, 0xFFFFFFFF));
        EXPECT_EQ(image.pixel(100, 50) != 0xFFFFFFFF, c.Drawn);
    }
}

TEST(SwfFrameBudget, AFramePastItsDeadlineIsNotDrawnWhole)
{
    swf::Player player(LoadMovie(Fixture("square")));
    swf::RenderOptions late;
    late.Deadline = swf::FrameBudget::Clock::now();
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    swf::Renderer renderer;
    QTransform view = swf::StageToView(player.Source().Stage, 3, 100, 100);
    EXPECT_FALSE(renderer.RenderFrame(image, player, view, late, 0xFFFFFFFF));
    EXPECT_EQ(image.pixel(30, 30), 0xFFFFFFFF) << "nothing drawn";
    EXPECT_TRUE(renderer.RenderFrame(image, player, view, swf::RenderOptions {}, 0xFFFFFFFF));
    EXPECT_EQ(image.pixel(30, 30), 0xFFFF0000);
}

TEST(SwfShapes, RegionsWhereManyEdgesMeetJoinIntoClosedContours)
{
    // 20,000 edges back and forth between two points on the fill-0 side, so reversed, then a square: each pair of
    // edges closes a contour of its own, and the square stays whole.
    swf::ShapeRecord start;
    start.HasMove = start.HasFill0 = true;
    start.MoveX = start.MoveY = 0;
    start.Fill0 = 1;
    std::vector<swf::ShapeRecord> records { start };
    for (int i = 0; i < 20000; ++i) {
        swf::ShapeRecord e;
        e.Kind = swf::ShapeRecord::Type::Straight;
        e.Dx = i % 2 ? -100 : 100;
        records.push_back(e);
    }
    swf::ShapeRecord square;
    square.HasMove = square.HasFill0 = square.HasFill1 = true;
    square.MoveX = square.MoveY = 1000;
    square.Fill0 = 0;
    square.Fill1 = 1;
    records.push_back(square);
    for (auto [dx, dy] : { std::pair { 500, 0 }, { 0, 500 }, { -500, 0 }, { 0, -500 } }) {
        swf::ShapeRecord e;
        e.Kind = swf::ShapeRecord::Type::Straight;
        e.Dx = dx;
        e.Dy = dy;
        records.push_back(e);
    }
    swf::Shape s = swf::BuildShape(swf::Rect {}, { swf::FillStyle {} }, {}, records, false);
    ASSERT_EQ(s.Layers.size(), 1u);
    ASSERT_EQ(s.Layers[0].FillPaths.size(), 1u);
    const swf::Path& path = s.Layers[0].FillPaths[0].Commands;
    EXPECT_EQ(path.size(), 10000u * 3 + 5) << "a move and two edges per pair, a move and four edges for the square";
    EXPECT_TRUE(swf::PathContains(path, 1250, 1250, false));
    EXPECT_FALSE(swf::PathContains(path, 50, 0.5, false));
}

// ---- small movies of huge work ----

struct Expectation {
    const char* Movie;
    int Frame;
    const char* Refusal; // the message of a movie refused, or null for a movie drawn
    struct Pixel {
        int X, Y;
        QRgb Colour;
    };
    std::vector<Pixel> Pixels; // besides the green square that every movie places at the bottom-left corner
};

std::ostream& operator<<(std::ostream& out, const Expectation& e)
{
    return out << e.Movie;
}

constexpr QRgb White = 0xFFFFFFFF;
constexpr const char* TooLarge = "SWF movie needs more memory than its size allows";

// The part over its budget is left out: the stage's middle stays white.
const Expectation kCases[] = {
    { "edges_250mb", 0, nullptr, { { 960, 540, White } } },
    { "edges_3m", 0, nullptr, { { 960, 540, White } } },
    { "edges_3m_stacked", 0, nullptr, { { 960, 540, White } } },
    { "morph_5m", 0, nullptr, { { 960, 540, White } } },
    // A morph shape of 60,000 edges placed 19 times, each placement weighed and left out.
    { "morph_60k_x19", 0, nullptr, { { 960, 540, White } } },
    { "text_200mb", 0, nullptr, { { 15, 195, White } } },
    { "text_200mb_empty", 0, nullptr, {} },
    { "sprite_places_40m", 0, nullptr, { { 960, 540, White } } },
    // A sprite within its budget placed 60,000 times: the instances past the step's tags wait for the next step.
    { "sprite_instances", 0, nullptr, {} },
    { "edges_120k_long", 0, nullptr, { { 1360, 790, White } } }, // read, but too dear to draw
    // Within budget: the stroke across the stage, the first glyph, two of the 60 pictures (the second on top).
    { "edges_50k_long", 0, nullptr, { { 1360, 790, 0xFF0000A0 } } },
    { "text_within", 0, nullptr, { { 15, 195, 0xFF000000 } } },
    { "text_within_large", 0, nullptr, {} },
    { "edit_field_65k", 0, nullptr, { { 6, 16, 0xFF000000 } } },
    { "bitmaps_60", 0, nullptr, { { 10, 10, qRgb(37, 91, 202) }, { 1900, 10, qRgb(0, 0, 255) } } },
    // Combs whose rows cost more than a quarter of the frame each time they are drawn, and one cheap enough: as many
    // of its placements as the frame allows are drawn. Weighing the 100,000 edges of each of 60,000 placements took
    // minutes.
    { "comb_40k", 0, nullptr, { { 960, 540, White } } },
    { "comb_50k_twice", 0, nullptr, { { 960, 540, White } } },
    { "comb_50k_x60000", 0, nullptr, { { 960, 540, White } } },
    { "comb_500_x3000", 0, nullptr, { { 960, 540, White } } },
    { "buttons_3000", 0, nullptr, { { 960, 540, White } } },
    { "comb_100_x3000", 0, nullptr, { { 249, 990, qRgb(0, 0, 200) } } },
    // Fills of one shape pay for the pixels each works out: those past the frame's budget are left out, so the last,
    // blue, does not show (drawing them all took 12 and 42 seconds).
    { "gradient_fills_2000", 0, nullptr, { { 960, 540, qRgb(255, 0, 0) } } },
    { "bitmap_fills_2000", 0, nullptr, { { 960, 540, qRgb(255, 0, 0) } } },
    // So do bitmaps repeated over each region through a texture, in a shape, in a morph shape and in wide lines
    // (drawing them all took 26, 5 and 3 seconds).
    { "repeating_fills_3000", 0, nullptr, { { 960, 540, qRgb(255, 0, 0) } } },
    { "morph_repeating_fills_400", 0, nullptr, { { 960, 540, qRgb(255, 0, 0) } } },
    { "bitmap_strokes_300", 0, nullptr, { { 960, 540, qRgb(255, 0, 0) } } },
    // Just under and just over the length drawn antialiased, and drawn either way.
    { "comb_aa_under", 0, nullptr, { { 120, 990, qRgb(0, 0, 200) } } },
    { "comb_aa_over", 0, nullptr, { { 120, 990, qRgb(0, 0, 200) } } },
    // The timeline ends at its 16,000th frame.
    { "frames_128m", 15999, nullptr, {} },
    { "frames_128m", 16000, "out of range (16000 frames)", {} },
    // Too much for the movie as a whole.
    { "places_50m", 0, TooLarge, {} },
    { "places_36m_new", 0, TooLarge, {} },
    { "edges_120k_long_x8", 0, TooLarge, {} },
};

class SwfHeavy : public ::testing::TestWithParam<Expectation> {};

TEST_P(SwfHeavy, EndsWithItsPictureOrAClearRefusal)
{
    const Expectation& e = GetParam();
    const swftest::HeavyRun h = swftest::DrawHeavyMovie("make_budget_movies.py", e.Movie, e.Frame);
    EXPECT_LE(h.Run.PeakKb, swftest::kMaxFramePeakKb);
    if (e.Refusal) {
        EXPECT_EQ(h.Run.ExitCode, 1) << h.Run.Output;
        EXPECT_NE(h.Run.Output.find("kv-swf-frame: "), std::string::npos) << h.Run.Output;
        EXPECT_NE(h.Run.Output.find(e.Refusal), std::string::npos) << h.Run.Output;
        return;
    }
    ASSERT_NO_FATAL_FAILURE(swftest::ExpectDrawnWhole(h));
    for (const Expectation::Pixel& p : e.Pixels)
        EXPECT_EQ(h.At(p.X, p.Y), p.Colour) << p.X << ", " << p.Y;
}

INSTANTIATE_TEST_SUITE_P(Movies, SwfHeavy, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Expectation>& info) {
                             return std::string(info.param.Movie) + "_frame" + std::to_string(info.param.Frame);
                         });

} // namespace
