// What a movie's payloads may make the player hold and do: pushes that name pool strings, video packets larger
// than their stream, GIF frames larger than their screen, the layouts of edit fields; and the small movies of
// make_payload_movies.py that ask for huge work through them, each drawn by kv-swf-frame in a child whose memory
// is capped and measured.

#include "SwfBitmap.h"
#include "SwfEditText.h"
#include "SwfTestSupport.h"
#include "SwfVideo.h"
#include "TestSupport.h"

#include <array>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using namespace swftest;

// DoAction: a constant pool of one string of n bytes, then count pushes of it.
Bytes PooledPushes(size_t n, size_t count)
{
    Bytes b { 0x88 };
    Put16(b, uint32_t(n + 3));
    Put16(b, 1);
    b.insert(b.end(), n, 'p');
    b.push_back(0);
    for (size_t i = 0; i < count; ++i)
        b.insert(b.end(), { 0x96, 2, 0, 8, 0 });
    b.push_back(0);
    return Tag(12, b);
}

const swf::ActionList& FirstActions(const swf::Movie& movie)
{
    return *movie.Root.Frames.at(0).at(0).Actions;
}

TEST(SwfPayloads, PushesShareThePoolStringsTheyNameAndKeepTheirLastValues)
{
    // 60,000 pushes of a 60,000-byte pool string hold it once (3.6 GB as copies).
    auto many = swf::Movie::Load(Movie({ PooledPushes(60000, 60000), ShowFrame() }));
    const swf::ActionList& pushes = FirstActions(*many);
    ASSERT_EQ(pushes.size(), 60001u);
    ASSERT_EQ(pushes[1].Pushed.size(), 1u);
    EXPECT_EQ(pushes[1].Pushed[0].String(), std::string(60000, 'p'));
    EXPECT_EQ(pushes[1].Pushed[0].Text, pushes[60000].Pushed[0].Text) << "one string for every push of it";

    // One push of 20,000 references to a pool entry, then nine values of every kind: the last eight are kept.
    Bytes values;
    for (int i = 0; i < 20000; ++i)
        values.insert(values.end(), { 8, 0 });
    values.insert(values.end(), { 0, 'a', 0 }); // dropped with the references
    values.insert(values.end(), { 7, 7, 0, 0, 0 }); // integer 7
    values.insert(values.end(), { 8, 1, 2 }); // "arg", null
    values.insert(values.end(), { 6, 0, 0, 4, 0x40, 0, 0, 0, 0 }); // double 2.5: the high half first
    values.insert(
        values.end(), { 9, 0, 0, 0, 'b', 0, 3, 8, 1 }); // "FSCommand:go" by a 16-bit index, "b", undefined, "arg"
    Bytes action { 0x88 };
    const std::string pool = std::string("FSCommand:go") + '\0' + "arg" + '\0';
    Put16(action, uint32_t(2 + pool.size()));
    Put16(action, 2);
    action.insert(action.end(), pool.begin(), pool.end());
    action.push_back(0x96);
    Put16(action, uint32_t(values.size()));
    action.insert(action.end(), values.begin(), values.end());
    action.push_back(0);
    auto one = swf::Movie::Load(Movie({ Tag(12, action), ShowFrame() }));
    const std::vector<swf::ActionValue>& kept = FirstActions(*one).at(1).Pushed;
    using Type = swf::ActionValue::Type;
    const struct {
        Type Kind;
        const char* Text;
        double Number;
    } expected[] = { { Type::Number, "", 7 }, { Type::String, "arg", 0 }, { Type::Unknown, "", 0 },
        { Type::Number, "", 2.5 }, { Type::String, "FSCommand:go", 0 }, { Type::String, "b", 0 },
        { Type::Unknown, "", 0 }, { Type::String, "arg", 0 } };
    ASSERT_EQ(kept.size(), std::size(expected));
    for (size_t i = 0; i < kept.size(); ++i) {
        SCOPED_TRACE("value " + std::to_string(i));
        EXPECT_EQ(kept[i].Kind, expected[i].Kind);
        EXPECT_EQ(kept[i].String(), expected[i].Text);
        EXPECT_EQ(kept[i].Number, expected[i].Number);
    }
    EXPECT_EQ(kept[1].Text, kept[7].Text) << "a pool entry pushed twice is one string";
}

TEST(SwfPayloads, APoolCutShortKeepsTheStringsReadBeforeTheCut)
{
    // A pool of two strings whose second one has no end, then a push of both entries.
    Bytes action { 0x88, 5, 0, 2, 0, 'a', 0, 'b', 0x96, 4, 0, 8, 0, 8, 1, 0 };
    auto movie = swf::Movie::Load(Movie({ Tag(12, action), ShowFrame() }));
    const std::vector<swf::ActionValue>& pushed = FirstActions(*movie).at(1).Pushed;
    ASSERT_EQ(pushed.size(), 2u);
    EXPECT_EQ(pushed[0].Kind, swf::ActionValue::Type::String);
    EXPECT_EQ(pushed[0].String(), "a");
    EXPECT_EQ(pushed[1].Kind, swf::ActionValue::Type::Unknown) << "the entry cut off is no string";
}

// The macroblocks of the Sorenson H.263 pictures below: none, intra ones of one colour without AC coefficients
// (in a key or in an inter picture), or inter ones not coded (the picture before them again).
enum class Macroblocks { None, Intra, IntraInInter, Skipped };

// A Sorenson H.263 picture: its header with a custom size of 8 or 16 bits a side, or one of the coded sizes, then
// as many macroblocks of one kind as its size has; intra ones have the DC values of yuv.
std::vector<uint8_t> H263Picture(
    int sizeCode, int width, int height, Macroblocks blocks = Macroblocks::None, const std::array<uint8_t, 3>& yuv = {})
{
    std::vector<bool> bits;
    auto put = [&](uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i)
            bits.push_back((v >> i) & 1);
    };
    put(1, 17);
    put(0, 5);
    put(0, 8);
    put(uint32_t(sizeCode), 3);
    if (sizeCode <= 1) {
        put(uint32_t(width), sizeCode == 0 ? 8 : 16);
        put(uint32_t(height), sizeCode == 0 ? 8 : 16);
    }
    const bool key = blocks == Macroblocks::None || blocks == Macroblocks::Intra;
    put(key ? 0 : 1, 2); // key or inter picture
    put(0, 1); // no deblocking
    put(1, 5); // quantiser
    put(0, 1); // no extra information
    for (int i = 0; blocks != Macroblocks::None && i < (width / 16) * (height / 16); ++i) {
        if (blocks == Macroblocks::Skipped) {
            put(1, 1); // not coded
            continue;
        }
        if (blocks == Macroblocks::IntraInInter)
            put(0b000011, 6); // coded; intra without chroma coefficients
        else
            put(1, 1); // intra without chroma coefficients
        put(0b0011, 4); // no luma coefficients
        for (uint8_t dc : { yuv[0], yuv[0], yuv[0], yuv[0], yuv[1], yuv[2] })
            put(dc, 8);
    }
    std::vector<uint8_t> bytes((bits.size() + 7) / 8);
    for (size_t i = 0; i < bits.size(); ++i)
        bytes[i / 8] |= uint8_t(bits[i] << (7 - i % 8));
    return bytes;
}

TEST(SwfPayloads, VideoPacketsLargerThanTheirStreamDoNotFit)
{
    enum : uint8_t { H263 = 2, Screen = 3, Vp6 = 4, Vp6Alpha = 5 };
    // VP6 key frames: quantiser byte, version byte (profile bits 0: two bytes of offset follow), macroblock rows
    // and columns. With alpha, a 3-byte offset to the alpha frame comes first.
    const std::vector<uint8_t> vp6Simple { 0x00, 0x00, 0, 0, 15, 20 }, vp6Advanced { 0x00, 0x06, 15, 20 };
    const std::vector<uint8_t> vp6Inter { 0x80, 0x00 };
    const std::vector<uint8_t> vp6Alpha { 0, 0, 4, 0x00, 0x06, 15, 20, 0x00, 0x06, 15, 20 };
    const std::vector<uint8_t> vp6AlphaLarge { 0, 0, 4, 0x00, 0x06, 15, 20, 0x00, 0x06, 255, 255 };
    struct Case {
        uint8_t Codec;
        std::vector<uint8_t> Packet;
        int Width, Height;
        bool Fits;
        const char* Why;
    };
    const Case cases[] = {
        { H263, H263Picture(1, 16000, 16000), 16, 16, false, "a 16 x 16 stream whose packet says 16000 x 16000" },
        { H263, H263Picture(1, 320, 240), 320, 240, true, "the stream's own size" },
        { H263, H263Picture(0, 96, 64), 90, 50, true, "a size within the stream's macroblocks" },
        { H263, H263Picture(0, 96, 80), 90, 50, false, "a row of macroblocks more" },
        { H263, H263Picture(2, 0, 0), 320, 240, false, "CIF, 352 x 288, by its code" },
        { H263, H263Picture(5, 0, 0), 320, 240, true, "320 x 240 by its code" },
        { Vp6, vp6Simple, 320, 240, true, "VP6: 20 x 15 macroblocks" },
        { Vp6, vp6Advanced, 320, 240, true, "without the offset bytes" },
        { Vp6, vp6Advanced, 300, 200, false, "more macroblocks than the stream" },
        { Vp6, vp6Inter, 16, 16, true, "an inter frame says no size" },
        { Vp6Alpha, vp6Alpha, 320, 240, true, "VP6 with alpha: both frames of the stream's size" },
        { Vp6Alpha, vp6AlphaLarge, 320, 240, false, "an alpha frame of 4080 x 4080" },
        { Screen, { 0x10, 0x40, 0x10, 0x30 }, 64, 48, true, "Screen Video: 64 x 48" },
        { Screen, { 0x1F, 0xFF, 0x1F, 0xFF }, 64, 48, false, "4095 x 4095" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Why);
        EXPECT_EQ(swf::VideoPacketFits(c.Codec, c.Packet, c.Width, c.Height), c.Fits);
    }
}

TEST(SwfPayloads, AVideoPacketLargerThanItsStreamLeavesThePictureBeforeIt)
{
    if (!swf::VideoDecodingAvailable())
        KV_SKIP_WITHOUT_TOOL("built without libavcodec");
    kvtest::TempDir dir;
    MakeMovies("make_payload_movies.py", dir.Path(), { "video_ffmpeg_larger" });
    const std::string file = dir.File("video_ffmpeg_larger.swf");
    if (!std::ifstream(file))
        KV_SKIP_WITHOUT_TOOL("ffmpeg is not installed");
    // Frame 0 is red at the stream's size, frame 1 blue at 1280 x 960; the video covers the top-left quarter.
    swf::Player player(LoadMovie(file));
    for (int frame : { 1, 0, 1 }) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        player.GotoFrame(frame);
        const QRgb p = RenderStage(player).pixel(480, 270);
        EXPECT_NEAR(qRed(p), 255, 6);
        EXPECT_NEAR(qGreen(p), 0, 6);
        EXPECT_NEAR(qBlue(p), 0, 6);
    }
}

TEST(SwfPayloads, AFarSeekDecodesPicturesOfTheSizeThePacketsHoldOverSeveralCalls)
{
    if (!swf::VideoDecodingAvailable())
        KV_SKIP_WITHOUT_TOOL("built without libavcodec");
    // A stream 1 pixel wide whose packets are 16 pixels wide, as its macroblocks allow: a red key frame, inter
    // frames that repeat it, and a last one of blue intra blocks. Decoding up to the last packet at once would take
    // 16 times the pictures a call may decode.
    constexpr int Height = 8000, Packets = 4000;
    const std::array<uint8_t, 3> red { 81, 90, 240 }, blue { 41, 240, 110 };
    swf::VideoCharacter video;
    video.Width = 1;
    video.Height = Height;
    video.Codec = 2;
    video.Frames[0] = H263Picture(1, 16, Height, Macroblocks::Intra, red);
    const std::vector<uint8_t> repeat = H263Picture(1, 16, Height, Macroblocks::Skipped);
    for (uint16_t i = 1; i + 1 < Packets; ++i)
        video.Frames[i] = repeat;
    video.Frames[Packets - 1] = H263Picture(1, 16, Height, Macroblocks::IntraInInter, blue);
    swf::VideoDecoder decoder(video);
    auto blueAt = [](const swf::Bitmap& b) { return !b.Pixels.empty() && qBlue(b.Pixels[0]) > 200; };
    const swf::Bitmap& first = decoder.Frame(Packets - 1);
    ASSERT_EQ(first.Pixels.size(), size_t(Height));
    EXPECT_GT(qRed(first.Pixels[0]), 200) << "the first call stops on the way";
    int calls = 1;
    while (calls < 16 && !blueAt(decoder.Frame(Packets - 1)))
        ++calls;
    EXPECT_LT(calls, 16) << "later calls go on to the last packet";
}

TEST(SwfPayloads, AFrameWhosePictureTakesSeveralDecoderCallsIsDrawnAgainUntilItShowsIt)
{
    if (!swf::VideoDecodingAvailable())
        KV_SKIP_WITHOUT_TOOL("built without libavcodec");
    // A stream of 2048 x 2048 whose only key frame is its first (red), inter pictures that repeat it, and a blue one
    // at 47: a decoder call gets to picture 31, the next to 47. One movie shows picture 47 on its one frame, over the
    // top-left quarter; the other shows pictures 47 and 10, over the top two quarters.
    kvtest::TempDir dir;
    MakeMovies("make_payload_movies.py", dir.Path(), { "video_far_still", "video_far_two" });
    auto colour = [](QRgb p) {
        return qBlue(p) > 200 && qRed(p) < 60 ? 'b' : qRed(p) > 200 && qBlue(p) < 60 ? 'r' : '?';
    };
    struct Draw {
        std::string Shown; // the colours of the quarters
        bool WorkLeft;
    };
    struct Case {
        const char* Movie;
        std::vector<Draw> Draws;
        const char* Why;
    };
    const Case cases[] = {
        { "video_far_still", { { "r", true }, { "b", false }, { "b", false } },
            "drawn again, the frame shows picture 47, and then has nothing left" },
        // Each draw seeks back to picture 10 and goes on towards 47 from there, which it never reaches: once a draw
        // gets no further than the one before, nothing is left that drawing again would change.
        { "video_far_two", { { "rr", true }, { "rr", true }, { "rr", false } }, "the frame settles" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Movie);
        swf::Player player(LoadMovie(dir.File(std::string(c.Movie) + ".swf")));
        swf::Renderer renderer;
        const QTransform view = swf::StageToView(player.Source().Stage, 0, 1920, 1080);
        for (size_t i = 0; i < c.Draws.size(); ++i) {
            QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
            ASSERT_TRUE(renderer.RenderFrame(image, player, view, swf::RenderOptions {}, 0xFFFFFFFF));
            std::string shown;
            for (size_t q = 0; q < c.Draws[i].Shown.size(); ++q)
                shown += colour(image.pixel(480 + 960 * int(q), 270));
            EXPECT_EQ(shown, c.Draws[i].Shown) << "draw " << i << ": " << c.Why;
            EXPECT_EQ(renderer.WorkLeft(), c.Draws[i].WorkLeft) << "draw " << i << ": " << c.Why;
        }
    }
    // The frame tool draws it as the window does.
    const HeavyRun run = DrawHeavyMovie("make_payload_movies.py", "video_far_still", 0);
    ASSERT_NO_FATAL_FAILURE(ExpectDrawnWhole(run));
    EXPECT_EQ(colour(run.At(480, 270)), 'b');
}

// A GIF of a screen with two colours and one frame of the given size, whose data is only a clear and an end code.
std::vector<uint8_t> Gif(int screenSide, int frameSide)
{
    std::vector<uint8_t> g { 'G', 'I', 'F', '8', '9', 'a' };
    Put16(g, uint32_t(screenSide));
    Put16(g, uint32_t(screenSide));
    g.insert(g.end(), { 0x80, 0, 0, 255, 0, 0, 0, 0, 255, ',', 0, 0, 0, 0 });
    Put16(g, uint32_t(frameSide));
    Put16(g, uint32_t(frameSide));
    g.insert(g.end(), { 0, 2, 1, 0x2C, 0, ';' });
    return g;
}

TEST(SwfPayloads, AGifNeedsRoomForItsFramesAndHoldsItsPicture)
{
    struct Case {
        int64_t Budget;
        int FrameSide;
        int Width;
        int64_t Held;
        const char* Why;
    };
    const Case cases[] = {
        { 5000, 8, 8, 64, "a frame of the screen's size" },
        { 5000, 100, 0, 0, "an 8 x 8 screen holding a 100 x 100 frame: no room for the frame" },
        { 20000, 100, 8, 64, "room for the frame; only the picture is held" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Why);
        swf::BitmapStore store(c.Budget);
        swf::BitmapCharacter gif;
        gif.TagCode = 21;
        gif.Data = Gif(8, c.FrameSide);
        gif.Store = &store;
        store.NewFrame();
        EXPECT_EQ(gif.Pixels()->Width, c.Width);
        EXPECT_EQ(store.PixelsHeld(), c.Held);
    }

    // Two GIFs of 70 x 70 drawn in earlier frames leave 10,200 pixels of room: a 110 x 110 screen holding a
    // 110 x 80 frame needs 18,500, for which both make room.
    swf::BitmapStore store(20000);
    swf::BitmapCharacter earlier[2], large;
    for (swf::BitmapCharacter& gif : earlier) {
        gif.TagCode = 21;
        gif.Data = Gif(70, 8);
        gif.Store = &store;
        store.NewFrame();
        ASSERT_EQ(gif.Pixels()->Width, 70);
    }
    large.TagCode = 21;
    large.Data = Gif(110, 80);
    large.Store = &store;
    store.NewFrame();
    EXPECT_EQ(large.Pixels()->Width, 110) << "room made for the frame as well as the screen";
    EXPECT_EQ(store.PixelsHeld(), 110 * 110);
}

TEST(SwfPayloads, AFieldIsLaidOutOnceAndItsLayoutIsChargedToTheFrame)
{
    // The fixture's field in its font of outlines, with 60,000 characters of text.
    auto movie = LoadMovie(Fixture("edit_left"));
    swf::EditTextCharacter field = *static_cast<const swf::EditTextCharacter*>(movie->Find(2));
    std::string text;
    for (int i = 0; i < 30000; ++i)
        text += "A ";
    field.Spans.at(0).Text = text;
    swf::FieldLayouts layouts;
    swf::FrameBudget budget;
    auto newFrame = [&](double workLeft) {
        budget.Start(swf::FrameBudget::Clock::time_point::max());
        layouts.NewFrame();
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(budget.Draw(swf::kMaxDrawWork / 4, 0));
        ASSERT_TRUE(budget.Draw(swf::kMaxDrawWork / 4 - workLeft, 0));
    };
    newFrame(10);
    EXPECT_EQ(layouts.Find(field, *movie, budget), nullptr) << "laying out 60,000 characters costs more than 10 edges";
    newFrame(swf::kMaxDrawWork / 8);
    const swf::FieldLayout* layout = layouts.Find(field, *movie, budget);
    ASSERT_NE(layout, nullptr);
    EXPECT_NE(layout->Outlines, nullptr);
    ASSERT_FALSE(layout->Lines.empty());
    EXPECT_FALSE(budget.Draw(swf::kMaxDrawWork / 8, 0)) << "the layout was charged";
    newFrame(0);
    EXPECT_EQ(layouts.Find(field, *movie, budget), layout) << "kept: found again in a frame with nothing left";
    // The field does not wrap; its text starts at 17 px and its bounds end at 100 px: of its one line only the
    // words that start within them are kept, an 'A' every 20 px (15 px of advance, a space of 5).
    ASSERT_EQ(layout->Lines.size(), 1u);
    ASSERT_EQ(layout->Lines[0].Pieces.size(), 1u);
    EXPECT_EQ(layout->Lines[0].Pieces[0].Text, std::u32string(U"A A A A A"));
}

// ---- small movies of huge work ----

struct Expectation {
    const char* Movie;
    int Frame;
    bool Play;
    std::vector<QPoint> White; // pixels of the stage where what is left out would have drawn
};

std::ostream& operator<<(std::ostream& out, const Expectation& e)
{
    return out << e.Movie;
}

const Expectation kCases[] = {
    { "push_pool_refs", 0, false, {} },
    { "push_pool_refs", 3, true, {} },
    // The packets are not decoded: the video's place stays white.
    { "video_header_16k", 0, false, { { 480, 270 } } },
    { "video_frame_16k", 0, false, { { 480, 270 } } },
    { "video_frame_16k", 3, true, { { 480, 270 } } },
    // The GIF is left out.
    { "gif_frame_16k", 0, false, { { 480, 270 } } },
    { "gif_hidden_frames_16k", 0, false, { { 480, 270 } } },
    { "edit_fields_300", 0, false, {} },
};

class SwfHeavyPayload : public ::testing::TestWithParam<Expectation> {};

TEST_P(SwfHeavyPayload, EndsWithItsPictureWithinTheMemoryOfAFrame)
{
    const Expectation& e = GetParam();
    const HeavyRun h = DrawHeavyMovie("make_payload_movies.py", e.Movie, e.Frame, e.Play);
    EXPECT_LE(h.Run.PeakKb, kMaxFramePeakKb);
    ASSERT_NO_FATAL_FAILURE(ExpectDrawnWhole(h));
    for (const QPoint& p : e.White)
        EXPECT_EQ(h.At(p.x(), p.y()), qRgb(255, 255, 255)) << p.x() << ", " << p.y();
}

INSTANTIATE_TEST_SUITE_P(
    Movies, SwfHeavyPayload, ::testing::ValuesIn(kCases), [](const ::testing::TestParamInfo<Expectation>& info) {
        return std::string(info.param.Movie) + (info.param.Play ? "_play" : "_frame")
            + std::to_string(info.param.Frame);
    });

} // namespace
