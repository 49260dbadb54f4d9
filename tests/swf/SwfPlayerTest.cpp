// Timelines, actions, buttons and the reading of every movie kind: the writer's fixtures, the shared corpus and
// hostile files.

#include "SwfReader.h"
#include "SwfShape.h"
#include "SwfTestSupport.h"
#include "TestSupport.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace swftest;

// Drives swf::Player over named test movies and over movies built byte by byte, and checks what
// shows through pixels from RenderStage, the current frame, the playing flag and the FsCommands it
// hands back. Most player tests follow one order: load, build a Player, optionally Start, then
// Tick, GotoFrame or mouse calls, then render. The frame tool is run as a separate process through
// kvtest::Run, and its PPM output, exit code and messages are checked. Hostile files all go
// through Exercise, which only requires that loading either succeeds or throws ESwfError and that
// each case finishes within a time limit.
QRgb Centre(const swf::Player& player)
{
    QImage image = swftest::RenderStage(player);
    return image.pixel(image.width() / 2, image.height() / 2);
}

// Opaque ARGB values, so they compare directly with QImage::pixel results from the rendered stage.
constexpr QRgb Red = 0xFFFF0000, Green = 0xFF00FF00, Blue = 0xFF0000FF, White = 0xFFFFFFFF;

// DefineShape3 id 1: a red 20 px square, as our Python writer writes it.
Bytes RedSquare()
{
    // The edge bytes at the end of this payload also appear, as a separate copy, in the hostile
    // bitmap-filled shape below; changing one does not change the other.
    return Tag(32, { 1, 0, 80, 0, 200, 0, 12, 128, 1, 0, 255, 0, 0, 255, 0, 16, 20, 39, 139, 32, 0, 113, 0, 25, 14, 51,
                     128, 1, 196, 0, 156, 0 });
}

// Each case reloads the movie, so no state carries from one case to the next; RootFrame is 0-based
// and Ticks counts Tick calls made after Start.
TEST(SwfPlayer, TimelinesAndActionsAfterTicks)
{
    struct Case {
        const char* Movie;
        int Ticks;
        QRgb Colour;
        int RootFrame;
        bool RootPlaying;
        const char* Why;
    };
    const Case cases[] = {
        { "sprite", 0, Red, 0, true, "the sprite starts at its first frame" },
        { "sprite", 1, Green, 0, true, "a tick moves the sprite on" },
        { "sprite", 2, Blue, 0, true, "" },
        { "sprite", 3, Red, 0, true, "sprites loop" },
        { "root_stop", 1, Green, 1, false, "the root stops at its second frame" },
        { "root_stop", 5, Blue, 1, false, "while the sprite runs on: 5 ticks is frame 2 of 3" },
        { "actions", 0, Green, 1, false, "gotoFrame(2) 0-based, then gotoAndStop(2) 1-based: frame 1" },
        { "actions", 4, Green, 1, false, "and it stays there" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Movie) + " after " + std::to_string(c.Ticks) + " ticks: " + c.Why);
        // The sprite fixture loops red, green, blue, so three ticks bring it back to red, as the
        // fourth case expects.
        swf::Player player(swftest::LoadMovie(swftest::Fixture(c.Movie)));
        player.Start(); // the first frame shown as loaded, as the tool plays
        for (int i = 0; i < c.Ticks; ++i)
            player.Tick();
        EXPECT_EQ(Centre(player), c.Colour);
        EXPECT_EQ(player.CurrentFrame(), c.RootFrame);
        EXPECT_EQ(player.RootPlaying(), c.RootPlaying);
    }
}

// A movie's first frame shows as it is made; its actions run as it is first shown, after the host has set the movie
// playing or not, so that a stop() there holds the movie on it.
TEST(SwfPlayer, TheFirstFramesActionsRunWhenItIsFirstShown)
{
    constexpr QRgb Black = 0xFF000000;
    // Stands for a host that seeks to frame 0 and plays; Frozen is cleared because GotoFrame
    // freezes the player, and without that the ticks would do nothing.
    auto hostPlays = [](swf::Player& p) {
        p.GotoFrame(0);
        p.Frozen = false;
        p.SetRootPlaying(true);
    };
    auto ticks = [](swf::Player& p, int n) {
        for (int i = 0; i < n; ++i)
            p.Tick();
    };
    struct Case {
        const char* Why;
        std::function<void(swf::Player&)> Steps;
        int Frame;
        bool Playing;
        QRgb Colour;
        std::vector<std::string> Commands;
    };
    // Every case starts from a freshly loaded stop_first, and Commands lists what TakeFsCommands
    // returns, in order, once all the steps have run.
    const Case cases[] = {
        { "made: nothing of the first frame's actions has run", [](swf::Player&) {}, 0, true, Red, {} },
        { "a window's start (a seek to frame 0 and Play) before the first tick",
            [&](swf::Player& p) {
                hostPlays(p);
                ticks(p, 2);
            },
            0, false, Red, { "first" } },
        { "the first show after Play, then ticks",
            [&](swf::Player& p) {
                hostPlays(p);
                p.Start();
                ticks(p, 2);
            },
            0, false, Red, { "first" } },
        { "the tool: shown as loaded, then ticks",
            [&](swf::Player& p) {
                p.Start();
                ticks(p, 2);
            },
            0, false, Red, { "first" } },
        { "they run once: played on after the stop, the movie moves on",
            [&](swf::Player& p) {
                // The second Start comes after the first show, so the first frame's actions do not
                // run again: only one "first" command is expected, and the movie, now playing,
                // moves to frame 1.
                p.Start();
                p.SetRootPlaying(true);
                p.Start();
                ticks(p, 1);
            },
            1, true, Black, { "first" } },
        { "a seek to another frame before the first show: they never run",
            [&](swf::Player& p) {
                // The seek leaves frame 0 before it has been shown, so its actions never run; one
                // tick then moves from frame 1 to frame 2.
                p.GotoFrame(1);
                p.Start();
                p.Frozen = false;
                ticks(p, 1);
            },
            2, true, Black, {} },
        { "frozen before it shows: ticks wait and so do they",
            [&](swf::Player& p) {
                // Set before any Start or tick, so none of the three ticks advances the movie or
                // runs frame 0's actions.
                p.Frozen = true;
                ticks(p, 3);
            },
            0, true, Red, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Why);
        swf::Player player(swftest::LoadMovie(swftest::Fixture("stop_first")));
        c.Steps(player);
        EXPECT_EQ(player.CurrentFrame(), c.Frame);
        EXPECT_EQ(player.RootPlaying(), c.Playing);
        EXPECT_EQ(Centre(player), c.Colour);
        std::vector<std::string> commands;
        // TakeFsCommands empties the queue (a second call returns nothing, as the FsCommand test
        // checks), so every case sees only its own commands.
        for (const swf::FsCommand& f : player.TakeFsCommands())
            commands.push_back(f.Command);
        EXPECT_EQ(commands, c.Commands);
    }
}

// Pixel (10, 10) is the corner's spot; wherever the corner is absent, the table expects it to show
// the depth-1 sprite's colour, for example Blue at two ticks.
TEST(SwfPlayer, ObjectsTheTargetFrameHoldsLiveOnAcrossALoopOrAGotoBack)
{
    // sprite_loop: a red, green, blue sprite at depth 1 placed by frame 0 of a two-frame root; a black corner at
    // depth 2 placed by frame 1; the sprite again at depth 3 (lower right), placed anew by frame 1.
    struct Case {
        int Ticks;
        // Applied after the ticks, so the last case ticks once to frame 1 and then seeks back to
        // frame 0.
        int GotoBack; // -1: none
        QRgb Sprite, Corner, Again;
        const char* Why;
    };
    const Case cases[] = {
        { 1, -1, Green, 0xFF000000, Red, "frame 1: the corner appears, depth 3 starts over" },
        { 2, -1, Blue, Blue, Red, "the loop keeps the sprite going to its third frame and removes the corner; depth "
                                  "3 was placed by frame 1, not 0, so it is made anew" },
        { 3, -1, Red, 0xFF000000, Red, "the sprite loops on its own" },
        { 5, -1, Blue, 0xFF000000, Red, "" },
        { 1, 0, Green, Green, Red, "a goto back to frame 0 keeps the sprite at its frame too" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Ticks) + " ticks: " + c.Why);
        swf::Player player(swftest::LoadMovie(swftest::Fixture("sprite_loop")));
        for (int i = 0; i < c.Ticks; ++i)
            player.Tick();
        if (c.GotoBack >= 0)
            player.GotoFrame(c.GotoBack);
        QImage image = swftest::RenderStage(player);
        EXPECT_EQ(image.pixel(25, 75), c.Sprite);
        EXPECT_EQ(image.pixel(10, 10), c.Corner);
        EXPECT_EQ(image.pixel(75, 75), c.Again);
    }
}

// GotoFrame sets Frozen, clamps its target to 0 through TotalFrames() - 1, and builds the same
// display list whether it steps back or forward.
TEST(SwfPlayer, GotoFreezesAndGivesTheSameListFromAnyStart)
{
    swf::Player a(swftest::LoadMovie(swftest::Fixture("root_stop")));
    a.GotoFrame(2);
    EXPECT_TRUE(a.Frozen);
    EXPECT_EQ(Centre(a), White) << "frame 2 removes the sprite";
    a.GotoFrame(1);
    swf::Player b(swftest::LoadMovie(swftest::Fixture("root_stop")));
    b.GotoFrame(1);
    EXPECT_EQ(Centre(a), Centre(b)) << "back from frame 2 or forward from 0";
    a.Tick();
    EXPECT_EQ(a.CurrentFrame(), 1) << "frozen: ticks do nothing";
    // root_stop has three frames, so 65535 clamps to 2 and -3 clamps to 0.
    a.GotoFrame(65535);
    EXPECT_EQ(a.CurrentFrame(), 2) << "clamped to the last frame";
    a.GotoFrame(-3);
    EXPECT_EQ(a.CurrentFrame(), 0);
}

// fscommand has two frames and frame 0 runs a stop(), so playing is switched back on before each
// tick to reach the end.
TEST(SwfPlayer, LoopGoesBackToTheStartOrStops)
{
    for (bool loop : { true, false }) {
        SCOPED_TRACE(loop ? "Loop" : "no Loop");
        swf::Player player(swftest::LoadMovie(swftest::Fixture("fscommand")));
        player.Start();
        player.Loop = loop;
        player.SetRootPlaying(true);
        // The first tick moves from frame 0 to frame 1; the second either wraps to 0 when Loop is
        // set or stays on the last frame.
        player.Tick();
        EXPECT_EQ(player.CurrentFrame(), 1);
        player.SetRootPlaying(true);
        player.Tick();
        EXPECT_EQ(player.CurrentFrame(), loop ? 0 : 1);
        EXPECT_EQ(player.RootPlaying(), false) << (loop ? "frame 0 runs stop() again" : "the end stops the movie");
    }
}

TEST(SwfPlayer, FsCommandCarriesItsStringsAndOtherUrlsDoNothing)
{
    struct Case {
        const char* Movie;
        std::vector<std::pair<std::string, std::string>> Calls;
        const char* Why;
    };
    const Case cases[] = {
        { "fscommand", { { "quit", "now please" } }, "GetURL with its strings; the plain URL before it does nothing" },
        { "fscommand2", { { "fullscreen", "true" }, { "showmenu", "false" } },
          "GetURL2 after one push of two strings, and after two pushes from the constant pool; not a plain URL, "
          "not arguments read from a variable" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Movie) + ": " + c.Why);
        swf::Player player(swftest::LoadMovie(swftest::Fixture(c.Movie)));
        // Start shows the first frame, which runs its actions; the commands are in the queue
        // before any tick.
        player.Start();
        std::vector<std::pair<std::string, std::string>> calls;
        for (const swf::FsCommand& f : player.TakeFsCommands())
            calls.emplace_back(f.Command, f.Arguments);
        EXPECT_EQ(calls, c.Calls);
        // The queue was emptied by the take above.
        EXPECT_TRUE(player.TakeFsCommands().empty());
    }
}

TEST(SwfPlayer, ButtonsReactToTheMouseAndRunTheirActionsOnRelease)
{
    // Mouse positions are given in twips, 20 to a pixel, so 25 * 20 is pixel 25 on the rendered
    // stage.
    swf::Player player(swftest::LoadMovie(swftest::Fixture("button")));
    auto colourAt = [&](int x, int y) { return swftest::RenderStage(player).pixel(x, y); };
    EXPECT_EQ(colourAt(25, 25), Red);
    // The move onto the button is expected to return true, and the button then draws its over
    // state in blue.
    EXPECT_TRUE(player.MouseMove(25 * 20, 25 * 20));
    EXPECT_TRUE(player.OverButton());
    EXPECT_EQ(colourAt(25, 25), Blue) << "over";
    player.MouseDown(25 * 20, 25 * 20);
    EXPECT_EQ(colourAt(25, 25), Blue) << "down";
    // Pressing alone queues nothing; the command only arrives with MouseUp over the button.
    EXPECT_TRUE(player.TakeFsCommands().empty()) << "actions wait for the release";
    player.MouseUp(25 * 20, 25 * 20);
    auto calls = player.TakeFsCommands();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Command, "pressed");
    // Pixel 80 is outside the button, so it goes back to its red up state.
    player.MouseMove(80 * 20, 80 * 20);
    EXPECT_FALSE(player.OverButton());
    EXPECT_EQ(colourAt(25, 25), Red) << "up again when the mouse leaves";
}

TEST(SwfPlayer, RootRotationKeepsTheStageInViewWithTheViewersOffsets)
{
    // A 100 x 100 stage with a red square at 10-50 px: rotated 90 degrees clockwise with x = h, the square's
    // top-left corner (10, 10) lands at (100 - 10, 10) and the square spans x 49.5-90.
    swf::Player player(swftest::LoadMovie(swftest::Fixture("square")));
    // RootX = 100 shifts the rotated stage back into view; without it the square would land at
    // negative x and (85, 15) would not be red.
    player.RootRotation = 90;
    player.RootX = 100;
    QImage image = swftest::RenderStage(player);
    EXPECT_EQ(image.pixel(85, 15), Red);
    // Where the unrotated square lay, the stage is now background white; (85, 55) is below the
    // rotated square's span.
    EXPECT_EQ(image.pixel(15, 15), White);
    EXPECT_EQ(image.pixel(85, 55), White);
}

// ---- the shared corpus ----

TEST(SwfCorpus, EveryMovieLoadsAndEveryFrameRenders)
{
    // Corpus tests skip rather than fail when no corpus directory is configured.
    if (kvtest::CorpusDir().empty())
        GTEST_SKIP() << "the shared corpus is absent";
    auto files = kvtest::ListFiles(kvtest::CorpusDir() + "/swf", ".swf");
    ASSERT_FALSE(files.empty());
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        // Any path containing "/lzma" must be refused with ESwfError instead of loaded.
        bool lzma = f.find("/lzma") != std::string::npos;
        if (lzma) {
            EXPECT_THROW(swftest::LoadMovie(f), swf::ESwfError) << "LZMA movies are not played";
            continue;
        }
        auto movie = swftest::LoadMovie(f);
        swf::Player player(movie);
        // Each frame is reached by seeking, so a movie whose GotoFrame cannot land exactly on each
        // index fails here.
        for (int i = 0; i < player.TotalFrames(); ++i) {
            player.GotoFrame(i);
            EXPECT_EQ(player.CurrentFrame(), i);
            QImage image = swftest::RenderStage(player);
            EXPECT_FALSE(image.isNull());
        }
    }
}

TEST(SwfCorpus, RedBackgroundAndCompressionGiveTheExpectedPixels)
{
    if (kvtest::CorpusDir().empty())
        GTEST_SKIP() << "the shared corpus is absent";
    const std::string dir = kvtest::CorpusDir() + "/swf/";
    swf::Player red(swftest::LoadMovie(dir + "SimpleRedBackground.swf"));
    QImage image = swftest::RenderStage(red);
    // Samples every seventh pixel in both directions; ASSERT stops at the first mismatch so a
    // wrong background reports one pixel, not thousands.
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            ASSERT_EQ(image.pixel(x, y), Red) << x << ", " << y;
    swf::Player plain(swftest::LoadMovie(dir + "uncompressed.swf"));
    swf::Player packed(swftest::LoadMovie(dir + "zlib.swf"));
    // The two files are expected to render identically, so decompression must produce the same
    // movie as the plain bytes.
    EXPECT_EQ(swftest::RenderStage(plain), swftest::RenderStage(packed));
}

// A movie whose data ends before its first whole frame has nothing to show and is refused, as a damaged header is;
// one cut later keeps its whole frames, and a whole movie without a ShowFrame has one.
TEST(SwfMovie, DataEndingBeforeTheFirstFrameIsRefused)
{
    const Bytes movie = swftest::Movie({ Place(1, 1), ShowFrame(), Place(1, 2), ShowFrame() });
    const size_t header = 19; // signature, length, stage, rate and frame count
    // The end of the first frame, in bytes: the header plus the first placement and its ShowFrame;
    // a cut at this length keeps frame 0 whole.
    const size_t firstFrameEnd = header + Place(1, 1).size() + ShowFrame().size();
    auto cut = [](const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + ptrdiff_t(n)); };
    auto compressed = [&](size_t keep) {
        // Builds a compressed file by hand: the 'CWS' signature, version 9, the length field
        // copied from bytes 4 to 8 of the plain movie, then the rest deflated.
        Bytes file { 'C', 'W', 'S', 9 };
        file.insert(file.end(), movie.begin() + 4, movie.begin() + 8);
        const Bytes packed = Deflate(Bytes(movie.begin() + 8, movie.end()));
        // std::min lets SIZE_MAX mean "keep the whole stream" while smaller values cut the
        // compressed data short.
        file.insert(file.end(), packed.begin(), packed.begin() + ptrdiff_t(std::min(keep, packed.size())));
        return file;
    };
    const struct {
        const char* What;
        Bytes File;
        int Frames; // -1: refused
    } cases[] = {
        { "the header alone", cut(movie, header), -1 },
        { "inside the first placement", cut(movie, header + 3), -1 },
        { "before the first ShowFrame", cut(movie, firstFrameEnd - 2), -1 },
        { "after the first ShowFrame", cut(movie, firstFrameEnd), 1 },
        { "inside the second frame", cut(movie, firstFrameEnd + 3), 1 },
        { "whole", movie, 2 },
        { "whole without a ShowFrame", swftest::Movie({ Place(1, 1) }), 1 },
        { "compressed, cut", compressed(6), -1 },
        { "compressed, whole", compressed(SIZE_MAX), 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        if (c.Frames < 0) {
            EXPECT_THROW(swf::Movie::Load(c.File), swf::ESwfError);
            continue;
        }
        // Loaded straight from bytes; a -1 case reaching this point would mean a file that should
        // be refused was accepted.
        swf::Player player(swf::Movie::Load(c.File));
        EXPECT_EQ(player.TotalFrames(), c.Frames);
    }
    // Every cut of two corpus movies (one plain, one compressed) is refused or has a frame to show.
    if (kvtest::CorpusDir().empty())
        GTEST_SKIP() << "the shared corpus is absent";
    for (const char* name : { "DefineMorphShape2.swf", "DefineMorphShape2-GradientFlags.swf" }) {
        const Bytes file = kvtest::ReadFile(kvtest::CorpusDir() + "/swf/" + name);
        ASSERT_FALSE(file.empty()) << name;
        // Every length from the bare 8-byte header up to the whole file: each cut either loads
        // with at least one frame or throws, and only a shorter cut may throw.
        for (size_t n = 8; n <= file.size(); ++n) {
            try {
                swf::Player player(swf::Movie::Load(cut(file, n)));
                EXPECT_GT(player.TotalFrames(), 0) << name << " cut to " << n;
            } catch (const swf::ESwfError&) {
                // The whole file, n equal to its size, must always load; a throw there fails this
                // check.
                EXPECT_LT(n, file.size()) << name;
            }
        }
    }
}

// One rule for the movie's timeline and a sprite's: a frame is whole at its ShowFrame, tags after the last one make
// no frame, and a timeline without any ShowFrame has one frame of what its tags place. The movie, a sprite holding
// the same tags, GotoFrame and playing (as kv-swf-frame does both) agree on what shows.
TEST(SwfMovie, ATimelineWithoutAShowFrameHasOneFrameOfItsTags)
{
    // A removal of depth 1, used to end a timeline with or without its own ShowFrame.
    const Bytes removeDepth1 = Tag(28, { 1, 0 });
    const struct {
        const char* What;
        std::vector<Bytes> Tags;
        size_t Frames;
        QRgb Shown; // at the square's centre, on the last frame
    } cases[] = {
        { "End alone", {}, 1, White },
        { "a placement, then End", { Place(1, 1) }, 1, Red },
        { "a frame, then a removal without its ShowFrame", { Place(1, 1), ShowFrame(), removeDepth1 }, 1, Red },
        { "two frames, then a placement without its ShowFrame", { ShowFrame(), removeDepth1, ShowFrame(), Place(1, 1) },
          2, White },
    };
    kvtest::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // The square's definition comes first so that Place(1, 1) in the case's tags refers to
        // something defined.
        std::vector<Bytes> root { RedSquare() };
        root.insert(root.end(), c.Tags.begin(), c.Tags.end());
        const Bytes asMovie = Movie(root);
        swf::Player movie(swf::Movie::Load(asMovie));
        EXPECT_EQ(movie.TotalFrames(), int(c.Frames));
        movie.GotoFrame(int(c.Frames) - 1);
        EXPECT_EQ(swftest::RenderStage(movie).pixel(10, 10), c.Shown) << "the movie's last frame";

        // The same tags wrapped as sprite 2 and placed at depth 1 of a one-frame root, so the
        // sprite's timeline can be compared with the movie's.
        auto inSprite = swf::Movie::Load(Movie({ RedSquare(), Sprite(2, c.Tags), Place(2, 1), ShowFrame() }));
        // The cast relies on character 2 being the sprite defined on the line above.
        const auto* sprite = static_cast<const swf::SpriteCharacter*>(inSprite->Find(2));
        ASSERT_NE(sprite, nullptr);
        EXPECT_EQ(sprite->Frames.Frames.size(), c.Frames);
        swf::Player player(inSprite);
        // The sprite starts at its frame 0, so Frames - 1 ticks reach its last frame; with one
        // frame no tick is made.
        for (size_t tick = 1; tick < c.Frames; ++tick)
            player.Tick();
        EXPECT_EQ(swftest::RenderStage(player).pixel(10, 10), c.Shown) << "the sprite's last frame";

        // The tool draws the frame by seeking and by playing, and refuses the frame past the last.
        const std::string file = dir.File("movie.swf");
        kvtest::WriteFile(file, asMovie);
        const std::string tool = kvtest::Quote(KV_SWF_FRAME) + " " + kvtest::Quote(file) + " ";
        // The empty string makes the tool seek to the frame; " --play" makes it reach the frame by
        // playing.
        for (const char* how : { "", " --play" }) {
            const std::string ppm = dir.File("frame.ppm");
            auto run = kvtest::Run(tool + std::to_string(c.Frames - 1) + " " + kvtest::Quote(ppm) + how);
            ASSERT_EQ(run.ExitCode, 0) << how << run.Output;
            const kvtest::RgbImage image = kvtest::ReadPpm(ppm);
            // PPM pixels are 3 bytes each in row order, so (10 * Width + 10) * 3 is the red byte
            // of pixel (10, 10).
            const uint8_t* p = &image.Pixels[size_t(10 * image.Width + 10) * 3];
            EXPECT_EQ(qRgb(p[0], p[1], p[2]), c.Shown) << "kv-swf-frame" << how;
        }
        // A frame number equal to the count is one past the last, so the tool must exit with 1 and
        // name the frame count.
        auto past = kvtest::Run(tool + std::to_string(c.Frames) + " " + kvtest::Quote(dir.File("past.ppm")));
        EXPECT_EQ(past.ExitCode, 1);
        EXPECT_NE(past.Output.find("out of range (" + std::to_string(c.Frames) + " frames)"), std::string::npos)
            << past.Output;
    }
}

// ---- the frame tool ----

TEST(SwfFrameTool, WritesFramesAndReportsFailures)
{
    kvtest::TempDir dir;
    const std::string tool = kvtest::Quote(KV_SWF_FRAME);
    // Frame 2 with --play means two ticks from frame 0, reaching the sprite's third, blue, frame.
    auto ok = kvtest::Run(tool + " " + kvtest::Quote(swftest::Fixture("sprite")) + " 2 " + kvtest::Quote(dir.File("a.ppm")) + " --play");
    ASSERT_EQ(ok.ExitCode, 0) << ok.Output;
    kvtest::RgbImage a = kvtest::ReadPpm(dir.File("a.ppm"));
    EXPECT_EQ(a.Width, 100);
    // The first three bytes are the top-left pixel, which is expected to show the sprite's blue.
    EXPECT_EQ((std::vector<uint8_t>(a.Pixels.begin(), a.Pixels.begin() + 3)), (std::vector<uint8_t> { 0, 0, 255 }))
        << "two ticks show the sprite's blue frame";
    // Into a 400 x 200 view the 100 px stage is drawn twice as large and centred: its red square from 10 to 50.5 px
    // lies from 120 to 201 across.
    auto sized = kvtest::Run(tool + " " + kvtest::Quote(swftest::Fixture("square")) + " 0 "
        + kvtest::Quote(dir.File("s.ppm")) + " --size 400x200");
    ASSERT_EQ(sized.ExitCode, 0) << sized.Output;
    kvtest::RgbImage s = kvtest::ReadPpm(dir.File("s.ppm"));
    ASSERT_EQ(s.Width, 400);
    ASSERT_EQ(s.Height, 200);
    // A pixel counts as red when its green byte is near 0: the white background has green 255 and
    // the red square has green 0.
    auto red = [&](int x, int y) { return s.Pixels[(size_t(y) * 400 + size_t(x)) * 3 + 1] < 10; };
    // The scale is min(400 / 100, 200 / 100) = 2 with a horizontal offset of (400 - 200) / 2 =
    // 100, so vertically the square spans 20 to 101; these points lie just inside it.
    EXPECT_TRUE(red(122, 60) && red(199, 98));
    // Points just outside the square: to its left, to its right and below it.
    EXPECT_FALSE(red(117, 60) || red(204, 60) || red(150, 103));
    kvtest::WriteFile(dir.File("bad.swf"), { 'X', 'W', 'S', 9, 20, 0, 0, 0 });
    kvtest::WriteFile(dir.File("zero.swf"), { 'F', 'W', 'S', 9, 21, 0, 0, 0, 0, 0, 12, 1, 0, 0, 64, 0, 0, 0, 0, 0, 0 });
    // Exit 1 is expected for files that cannot be read and for frames out of range; exit 2, with a
    // usage message, for malformed arguments.
    struct Case {
        std::string Args;
        int Exit;
        const char* Message;
    };
    const Case cases[] = {
        { kvtest::Quote(dir.File("bad.swf")) + " 0 " + kvtest::Quote(dir.File("o.ppm")), 1, "kv-swf-frame: cannot read" },
        { kvtest::Quote(swftest::Fixture("sprite")) + " 1 " + kvtest::Quote(dir.File("o.ppm")), 1, "out of range" },
        { kvtest::Quote(dir.File("zero.swf")) + " 0 " + kvtest::Quote(dir.File("o.ppm")), 1, "kv-swf-frame: " },
        { kvtest::Quote(swftest::Fixture("sprite")), 2, "usage" },
        { kvtest::Quote(swftest::Fixture("sprite")) + " x " + kvtest::Quote(dir.File("o.ppm")), 2, "usage" },
        { kvtest::Quote(swftest::Fixture("sprite")) + " 0 " + kvtest::Quote(dir.File("o.ppm")) + " --size", 2, "usage" },
        { kvtest::Quote(swftest::Fixture("sprite")) + " 0 " + kvtest::Quote(dir.File("o.ppm")) + " --size 0x10", 2,
          "usage" },
        { kvtest::Quote(swftest::Fixture("sprite")) + " 0 " + kvtest::Quote(dir.File("o.ppm")) + " --size 8193x10", 2,
          "usage" },
        { kvtest::Quote(swftest::Fixture("sprite")) + " 0 " + kvtest::Quote(dir.File("o.ppm")) + " --size 640", 2,
          "usage" },
        { kvtest::Quote(swftest::Fixture("sprite")) + " 0 " + kvtest::Quote(dir.File("o.ppm")) + " --size 64x48x2", 2,
          "usage" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args);
        auto r = kvtest::Run(tool + " " + c.Args);
        EXPECT_EQ(r.ExitCode, c.Exit);
        EXPECT_NE(r.Output.find(c.Message), std::string::npos) << r.Output;
    }
}

// ---- hostile movies ----

// Loads, seeks, ticks, clicks and draws; the result is defined only as "no crash, bounded time".
void Exercise(const Bytes& file)
{
    // A load that throws ESwfError ends the case as handled; any other exception escapes and fails
    // the test.
    std::shared_ptr<const swf::Movie> movie;
    try {
        movie = swf::Movie::Load(file);
    } catch (const swf::ESwfError&) {
        return;
    }
    swf::Player player(movie);
    // Seeks far past the end, which clamps to the last frame, then back to frame 0, so both ends
    // of the timeline are built.
    player.GotoFrame(65535);
    player.GotoFrame(0);
    // GotoFrame leaves the player frozen, and the ticks would do nothing without this.
    player.Frozen = false;
    for (int i = 0; i < 5; ++i)
        player.Tick();
    // 1000 twips is pixel 50, so the click lands inside a 100-pixel stage.
    player.MouseDown(1000, 1000);
    player.MouseUp(1000, 1000);
    swftest::RenderStage(player);
}

TEST(SwfHostile, EveryCaseEndsQuicklyWithoutHarm)
{
    const Bytes redSquare = RedSquare();
    const Bytes bounds { 80, 0, 200, 0, 12, 128 }; // 0 to 400 twips
    // A two-frame movie showing the square; every prefix of it, from 0 bytes to the whole file,
    // becomes a case.
    Bytes small = Movie({ redSquare, Place(1, 1), ShowFrame(), ShowFrame() });

    struct Case {
        std::string Name;
        Bytes File;
    };
    std::vector<Case> cases;
    for (size_t n = 0; n <= small.size(); ++n)
        cases.push_back({ "prefix of " + std::to_string(n) + " bytes", Bytes(small.begin(), small.begin() + long(n)) });
    {
        Bytes longTag = small;
        // Inserted ahead of the last two bytes, so the oversized length is read as a tag inside
        // the body rather than after its end.
        longTag.insert(longTag.end() - 2, { 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x7F }); // a tag claiming 2 GiB
        cases.push_back({ "a length past the end", longTag });
    }
    {
        Bytes cws { 'C', 'W', 'S', 9, 0xFF, 0xFF, 0xFF, 0xFF };
        // Everything after the 8-byte header is deflated; only the declared length in the header
        // is false.
        Bytes body(small.begin() + 8, small.end());
        Bytes z = Deflate(body);
        cws.insert(cws.end(), z.begin(), z.end());
        cases.push_back({ "a 4 GiB CWS length", cws });
    }
    {
        Bytes cws { 'C', 'W', 'S', 9, 0xFF, 0xFF, 0xFF, 0xFF };
        // 64 << 20 is 67,108,864 zero bytes, which deflate to a small stream with a large declared
        // size.
        Bytes zeros(64 << 20);
        Bytes z = Deflate(zeros);
        cws.insert(cws.end(), z.begin(), z.end());
        cases.push_back({ "a zlib bomb", cws });
    }
    {
        // DefineBitsLossless2 of 65535 x 65535 in ten bytes, used as a fill.
        Bytes b;
        Put16(b, 2);
        b.insert(b.end(), { 5, 0xFF, 0xFF, 0xFF, 0xFF, 0x78, 0x9C, 0x03, 0x00 });
        Bytes s;
        Put16(s, 3);
        s.insert(s.end(), bounds.begin(), bounds.end());
        // One clipped bitmap fill of bitmap 2 with an empty matrix, no lines, the red square's edges.
        s.insert(s.end(), { 1, 0x41, 0x02, 0x00, 0x00, 0, 0x10, 20, 39, 139, 32, 0, 113, 0, 25, 14, 51, 128, 1, 196, 0,
                            156, 0 });
        // The bitmap is defined as character 2 and used by shape 3, which is placed at depth 1.
        cases.push_back({ "a 65535 squared bitmap in 10 bytes", Movie({ Tag(36, b), Tag(32, s), Place(3, 1), ShowFrame() }) });
    }
    {
        Bytes s;
        Put16(s, 4);
        s.insert(s.end(), bounds.begin(), bounds.end());
        s.insert(s.end(), { 0xFF, 0xFF, 0xFF });
        cases.push_back({ "0xFFFF fill styles", Movie({ Tag(32, s), Place(4, 1), ShowFrame() }) });
    }
    // Sprite 5 places sprite 5 inside itself, so building its display list would recurse without a
    // limit.
    cases.push_back({ "a sprite placing itself", Movie({ Sprite(5, { Place(5, 1), ShowFrame() }), Place(5, 1), ShowFrame() }) });
    cases.push_back({ "two sprites placing each other",
                      Movie({ Sprite(6, { Place(7, 1), ShowFrame() }), Sprite(7, { Place(6, 1), ShowFrame() }), Place(6, 1),
                              ShowFrame() }) });
    {
        std::vector<Bytes> tags { redSquare };
        // Sprites 10 to 209, each placing the one before it and sprite 10 placing the square, make
        // a chain of 210 - 10 = 200 levels under the root's placement of 209.
        for (uint16_t id = 10; id < 210; ++id)
            tags.push_back(Sprite(id, { Place(uint16_t(id == 10 ? 1 : id - 1), 1), ShowFrame() }));
        tags.push_back(Place(209, 1));
        tags.push_back(ShowFrame());
        cases.push_back({ "sprites nested 200 deep", Movie(tags) });
    }
    {
        // A sprite of 300 objects placed 300 times.
        std::vector<Bytes> inner;
        for (uint16_t d = 1; d <= 300; ++d)
            inner.push_back(Place(1, d));
        inner.push_back(ShowFrame());
        std::vector<Bytes> tags { redSquare, Sprite(20, inner) };
        // 300 placements of a sprite that holds 300 squares each give 300 * 300 = 90,000 objects.
        for (uint16_t d = 1; d <= 300; ++d)
            tags.push_back(Place(20, d));
        tags.push_back(ShowFrame());
        cases.push_back({ "90,000 objects in a frame", Movie(tags) });
    }
    {
        // A huge scale: matrix with 31-bit scale fields.
        Bytes p { 0x06 };
        Put16(p, 1);
        Put16(p, 1);
        p.insert(p.end(), { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 0x00 });
        cases.push_back({ "a 1e30-like scale", Movie({ redSquare, Tag(26, p), ShowFrame() }) });
    }
    {
        // DefineEditText with 1 MiB of initial text.
        Bytes e;
        Put16(e, 30);
        e.insert(e.end(), bounds.begin(), bounds.end());
        e.push_back(0x80);
        e.push_back(0x00);
        e.push_back(0); // variable name
        e.insert(e.end(), size_t(1) << 20, 'W');
        e.push_back(0);
        cases.push_back({ "a 1 MiB edit text", Movie({ Tag(37, e), Place(30, 1), ShowFrame() }) });
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // steady_clock measures the wall time for loading, ticking, clicking and drawing each
        // case.
        auto start = std::chrono::steady_clock::now();
        Exercise(c.File);
        auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Generous: the point is that nothing runs away, not speed.
        EXPECT_LT(seconds, 30.0);
    }
    // The objects of a frame are capped.
    for (const Case& c : cases)
        if (c.Name.starts_with("90,000")) {
            swf::Player crowded(swf::Movie::Load(c.File));
            EXPECT_EQ(crowded.ObjectCount(), swf::kMaxObjects);
        }
}

} // namespace

namespace {

// The edge runs from the origin 2^30 = 1,073,741,824 twips along x, and the bounds grow by the
// line width of 100 on every side: XMax is 1,073,741,924 and Y spans -100 to 100, while the
// declared 0 to 10 box is overridden by what is drawn.
TEST(SwfShapes, DeclaredBoundsDoNotHideTheGeometry)
{
    // A shape that declares a 10-twip box but draws a stroke 100 twips wide out to 2^30 twips: the renderer's
    // coordinate limit is checked against what is drawn, not against what the file claims.
    swf::ShapeRecord move;
    move.HasMove = move.HasLine = true;
    // Selects the single line style passed to BuildShape, so the edge is stroked 100 twips wide.
    move.Line = 1;
    swf::ShapeRecord edge;
    edge.Kind = swf::ShapeRecord::Type::Straight;
    edge.Dx = 1 << 30;
    swf::LineStyle line;
    line.Width = 100;
    swf::Shape s = swf::BuildShape(swf::Rect { 0, 10, 0, 10 }, {}, { line }, { move, edge }, false);
    EXPECT_EQ(s.Bounds.XMin, -100);
    EXPECT_EQ(s.Bounds.XMax, (1 << 30) + 100);
    EXPECT_EQ(s.Bounds.YMin, -100);
    EXPECT_EQ(s.Bounds.YMax, 100);
}

} // namespace
