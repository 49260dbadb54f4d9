#include "ViewerFixture.h"

#include "CpuClock.h"
#include "GifCodec.h"
#include "PictureLimits.h"
#include "SysUtils.h"

#include <QCoreApplication>
#include <QWheelEvent>
#include <QWindow>
#include <QtTest/QTest>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <set>

namespace {

using Bytes = std::vector<uint8_t>;
using kvtest::WriteFile;

using kvtest::FixtureColor;
using kvtest::MakeBmp;
using kvtest::Put16;
using kvtest::Put32;

Bytes MakePpm(int w, int h)
{
    std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    Bytes b(header.begin(), header.end());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            TColor c = FixtureColor(x, y);
            b.insert(b.end(), { uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16) });
        }
    return b;
}

// A little-endian TIFF of uncompressed RGB pixels in one strip, the directory after the pixels.
Bytes MakeTiff(int w, int h)
{
    Bytes b { 'I', 'I', 42, 0 };
    const uint32_t pixels = uint32_t(w * h * 3);
    Put32(b, 8 + pixels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            TColor c = FixtureColor(x, y);
            b.insert(b.end(), { uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16) });
        }
    const uint32_t entries[][3] = { { 256, 3, uint32_t(w) }, { 257, 3, uint32_t(h) }, { 258, 3, 8 }, { 262, 3, 2 },
        { 273, 4, 8 }, { 277, 3, 3 }, { 279, 4, pixels } };
    Put16(b, uint32_t(std::size(entries)));
    for (const auto& e : entries) {
        Put16(b, e[0]);
        Put16(b, e[1]);
        Put32(b, 1);
        Put32(b, e[2]);
    }
    Put32(b, 0);
    return b;
}

// A TIFF whose one strip is a whole JPEG stream of w x h pixels (YCbCr, chroma halved both ways), of which only
// the first stripBytes are given.
Bytes MakeJpegTiff(const Bytes& jpeg, int w, int h, uint32_t stripBytes)
{
    Bytes b { 'I', 'I', 42, 0 };
    Put32(b, 8 + uint32_t(jpeg.size()) + 6);
    b.insert(b.end(), jpeg.begin(), jpeg.end());
    const uint32_t bits = uint32_t(b.size());
    for (int i = 0; i < 3; ++i)
        Put16(b, 8);
    const uint32_t entries[][3] = { { 256, 1, uint32_t(w) }, { 257, 1, uint32_t(h) }, { 258, 3, bits }, { 259, 1, 7 },
        { 262, 1, 6 }, { 273, 1, 8 }, { 277, 1, 3 }, { 279, 1, stripBytes }, { 530, 2, 2 | 2 << 16 } };
    Put16(b, uint32_t(std::size(entries)));
    for (const auto& e : entries) {
        Put16(b, e[0]);
        Put16(b, e[0] == 273 || e[0] == 279 ? 4 : 3);
        Put32(b, e[1]);
        Put32(b, e[2]);
    }
    Put32(b, 0);
    return b;
}

// An uncompressed movie header: signature, version, length, the stage rectangle with 15-bit fields, frame rate
// and count.
Bytes MakeSwf(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax)
{
    Bytes b { 'F', 'W', 'S', 9 };
    Put32(b, 40);
    uint64_t bits = 15;
    int used = 5;
    Bytes rect;
    auto push = [&](uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            bits = bits << 1 | ((value >> i) & 1);
            if (++used == 8) {
                rect.push_back(uint8_t(bits));
                bits = 0;
                used = 0;
            }
        }
    };
    for (int32_t v : { xmin, xmax, ymin, ymax })
        push(uint32_t(v) & 0x7FFF, 15);
    if (used)
        rect.push_back(uint8_t(bits << (8 - used)));
    b.insert(b.end(), rect.begin(), rect.end());
    b.insert(b.end(), { 0, 24, 1, 0 });
    b.resize(40);
    return b;
}

// A placeable metafile of width x height pixels (96 units an inch) that fills one rectangle with a solid brush.
Bytes MakeWmf(int width, int height, int16_t left, int16_t top, int16_t right, int16_t bottom, TColor color)
{
    Bytes b;
    Put32(b, 0x9AC6CDD7);
    for (uint32_t v : { 0u, 0u, 0u, uint32_t(width), uint32_t(height), 96u })
        Put16(b, v);
    Put32(b, 0);
    uint16_t checksum = 0;
    for (size_t i = 0; i < 20; i += 2)
        checksum ^= uint16_t(b[i] | b[i + 1] << 8);
    Put16(b, checksum);
    const uint16_t records[] = { // SetWindowOrg, SetWindowExt: the picture's own units.
        5, 0, 0x020B, 0, 0, 5, 0, 0x020C, uint16_t(height), uint16_t(width),
        // CreateBrushIndirect (solid), SelectObject 0, Rectangle, end of file.
        7, 0, 0x02FC, 0, uint16_t(color & 0xFFFF), uint16_t(color >> 16), 0, 4, 0, 0x012D, 0, 7, 0, 0x041B,
        uint16_t(bottom), uint16_t(right), uint16_t(top), uint16_t(left), 3, 0, 0
    };
    const uint32_t words = 9 + uint32_t(std::size(records));
    for (uint32_t v : { 1u, 9u, 0x300u, words & 0xFFFF, words >> 16, 1u, 7u, 0u, 0u })
        Put16(b, v);
    for (uint16_t v : records)
        Put16(b, v);
    return b;
}

class OpenFileTest : public kvtest::ViewerTest {
protected:
    void SetUp() override
    {
        ViewerTest::SetUp();
        ImageScale = 1;
        ImageScaleFullScr = 1;
    }

    void ExpectNotice(const std::string& text)
    {
        EXPECT_EQ(FForm->FileNameLabel->Caption(), text);
        EXPECT_EQ(FForm->FileNameLabel->FontColor(), NoticeColor);
        EXPECT_FALSE(FForm->FileIsShown());
        EXPECT_EQ(ImageView->width(), 0);
        EXPECT_EQ(FForm->ImageSizeLabel->Caption(), "");
    }
    // Runs a Pillow script with d set to the fixture folder; returns that folder.
    std::string MakeWithPillow(const std::string& script)
    {
        auto made = kvtest::Run(
            kvtest::Python() + " -c " + kvtest::Quote("from PIL import Image\nd = '" + Dir.Path() + "'\n" + script));
        EXPECT_EQ(made.ExitCode, 0) << made.Output;
        return Dir.Path();
    }
    // The view's bitmap holds the fixture picture pixel for pixel.
    void ExpectViewShowsFixture(int w, int h)
    {
        const TBitmap& bmp = *ImageView->FInternalBMP;
        ASSERT_EQ(bmp.Width(), w);
        ASSERT_EQ(bmp.Height(), h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(bmp.GetPixel(x, y), FixtureColor(x, y)) << x << "," << y;
    }

};

TEST_F(OpenFileTest, SmallPicturesShowUnscaledAndCentredWithTheirInfo)
{
    struct Case {
        const char* Name;
        Bytes Data;
    };
    const Case cases[]
        = { { "pic.bmp", MakeBmp(13, 7) }, { "pic.PPM", MakePpm(13, 7) }, { "pic.dib", MakeBmp(13, 7) },
              { "pic.tif", MakeTiff(13, 7) }, { "pic.TIFF", MakeTiff(13, 7) } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Open(Fixture(c.Name, c.Data));
        EXPECT_TRUE(FForm->FileIsShown());
        EXPECT_EQ(FForm->FileNameLabel->Caption(), c.Name);
        EXPECT_EQ(FForm->FileNameLabel->FontColor(), clBlack);
        EXPECT_EQ(FForm->ImageSizeLabel->Caption(), "13x7");
        EXPECT_EQ(FForm->FileNamePanel->width(), FForm->FileNameLabel->x() + FForm->FileNameLabel->width() + 4);
        std::string tick = FForm->TickLabel->Caption();
        EXPECT_TRUE(tick.size() > 3 && tick.substr(tick.size() - 3) == " ms") << tick;
        EXPECT_EQ(OriginalWidth, 13);
        EXPECT_EQ(OriginalHeight, 7);
        EXPECT_FALSE(ScaledAtLoad);
        ExpectViewShowsFixture(13, 7);
        EXPECT_EQ(ImageView->width(), 13);
        EXPECT_EQ(ImageView->height(), 7);
        // Centred in the box: the margins on both sides differ by at most one pixel.
        int box = FForm->ScrollBox->width();
        EXPECT_LE(std::abs(ImageView->x() - (box - ImageView->x() - 13)), 1);
    }
    // The position counts the supported files of the folder: with all five present each takes its own place.
    std::set<std::string> positions;
    for (const auto& c : cases) {
        Open(Dir.File(c.Name));
        positions.insert(FForm->FileNumberLabel->Caption());
        EXPECT_EQ(FForm->FolderList()[size_t(FileIndex - 1)], Dir.File(c.Name));
    }
    EXPECT_EQ(positions, (std::set<std::string> { "[1/5]", "[2/5]", "[3/5]", "[4/5]", "[5/5]" }));
}

TEST_F(OpenFileTest, LargePicturesAreFittedToTheBoxByTheScaleMode)
{
    struct Case {
        int Mode;
        int W, H;
        bool Scaled;
    };
    for (auto c : { Case { 1, 2000, 40, true }, Case { 2, 20, 10, true }, Case { 3, 2000, 40, false },
             Case { 1, 20, 10, false }, Case { 7, 2000, 40, false } }) {
        SCOPED_TRACE(std::to_string(c.Mode) + ":" + std::to_string(c.W));
        ImageScale = uint8_t(c.Mode);
        Open(Fixture("wide.bmp", MakeBmp(c.W, c.H)));
        EXPECT_TRUE(FForm->FileIsShown());
        EXPECT_EQ(FForm->ImageSizeLabel->Caption(), std::to_string(c.W) + "x" + std::to_string(c.H));
        EXPECT_EQ(ScaledAtLoad, c.Scaled);
        const TBitmap& bmp = *ImageView->FInternalBMP;
        if (c.Scaled) {
            // The box's width is met exactly and the picture keeps its shape (within the truncation).
            EXPECT_EQ(bmp.Width(), FForm->ScrollBox->width());
            EXPECT_EQ(bmp.Height(), int(int64_t(c.H) * FForm->ScrollBox->width() / c.W));
            EXPECT_EQ(ImageView->width(), bmp.Width());
            EXPECT_EQ(ImageView->height(), bmp.Height());
        } else {
            ExpectViewShowsFixture(c.W, c.H);
        }
    }
}

TEST_F(OpenFileTest, FailuresLeaveTheRedNotice)
{
    Bytes truncated = MakeBmp(8, 8);
    truncated.resize(70);
    Bytes cutTiff = MakeTiff(8, 8);
    cutTiff.resize(cutTiff.size() - 30);
    Bytes hugePpm { 'P', '6', ' ', '9', '0', '0', '0', '0', ' ', '9', '0', '0', '0', '0', ' ', '2', '5', '5', '\n' };
    struct Case {
        const char* Name;
        Bytes Data;
        std::string Notice;
    };
    const Case cases[] = {
        { "readme", { 1, 2, 3 }, "Unknown file extension: " },
        { "notes.txt", { 1 }, "Unknown file extension: .txt" },
        { "cut.bmp", truncated, "Cannot open file: cut.bmp" },
        { "empty.png", {}, "Cannot open file: empty.png" },
        { "huge.ppm", hugePpm, "Cannot open file: huge.ppm" },
        { "junk.gif", { 'G', 'I', 'F' }, "Cannot open file: junk.gif" },
        { "junk.jpg", { 0xFF, 0xD8, 0xFF }, "Cannot open file: junk.jpg" },
        { "junk.tif", { 'I', 'I', 42, 0 }, "Cannot open file: junk.tif" },
        { "cut.tif", cutTiff, "Cannot open file: cut.tif" },
        { "junk.wmf", { 0xD7, 0xCD, 0xC6, 0x9A, 0 }, "Cannot open file: junk.wmf" },
        { "junk.ico", { 0, 0, 1, 0, 200, 0 }, "Cannot open file: junk.ico" },
        { "junk.tga", { 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 24, 0 },
            "Cannot open file: junk.tga" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Open(Fixture("good.bmp", MakeBmp(4, 4)));
        ASSERT_TRUE(FForm->FileIsShown());
        Open(Fixture(c.Name, c.Data));
        ExpectNotice(c.Notice);
        EXPECT_EQ(CurrentFile, Dir.File(c.Name)); // a notice keeps the current file
    }
    // A folder named like a picture is listed, and opening it gives the notice.
    std::filesystem::create_directory(Dir.File("folder.jpg"));
    Open(Dir.File("folder.jpg"));
    ExpectNotice("Cannot open file: folder.jpg");
    EXPECT_GE(FileIndex, 1);
    // A file that has gone between the scan and the open.
    CurrentFile = Dir.File("gone.bmp");
    FForm->OpenFile(CurrentFile);
    ExpectNotice("Cannot open file: gone.bmp");
}

TEST_F(OpenFileTest, TruncatedJpegTiffWarnsOnceAfterThePicture)
{
    // Busy pixels, so that the coded data and not the tables make up most of the stream.
    MakeWithPillow("im = Image.new('RGB', (120, 90))\n"
                   "im.putdata([(x * 37 % 256, y * 53 % 256, x * y % 256) for y in range(90) for x in range(120)])\n"
                   "im.save(d + '/strip.jpg', quality=90, subsampling=2)\n");
    const Bytes jpeg = kvtest::ReadFile(Dir.File("strip.jpg"));
    ASSERT_GT(jpeg.size(), 3000u);
    struct Box {
        std::string Text, Caption;
        TMessageKind Kind;
        int ViewWidth;
        std::string LoadTime;
    };
    std::vector<Box> boxes;
    auto previous = SetMessageBoxHandler([&](const std::string& text, const std::string& caption, TMessageKind kind) {
        boxes.push_back({ text, caption, kind, ImageView->FInternalBMP->Width(), FForm->TickLabel->Caption() });
    });
    Open(Fixture("whole.tif", MakeJpegTiff(jpeg, 120, 90, uint32_t(jpeg.size()))));
    EXPECT_TRUE(FForm->FileIsShown());
    EXPECT_TRUE(boxes.empty());
    FForm->TickLabel->SetCaption("");
    Open(Fixture("cut.tif", MakeJpegTiff(jpeg, 120, 90, uint32_t(jpeg.size() * 2 / 3))));
    SetMessageBoxHandler(previous);
    EXPECT_TRUE(FForm->FileIsShown());
    EXPECT_EQ(FForm->ImageSizeLabel->Caption(), "120x90");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, "JPEG decompression error. Unexpected end of input.");
    EXPECT_EQ(boxes[0].Caption, "Warning");
    EXPECT_EQ(boxes[0].Kind, TMessageKind::Warning);
    EXPECT_EQ(boxes[0].ViewWidth, 120); // the picture was in the view when the box came
    // The load time was taken before the box came, so the time it stays open is not counted.
    EXPECT_TRUE(boxes[0].LoadTime.ends_with(" ms")) << boxes[0].LoadTime;
}

TEST_F(OpenFileTest, MoviesGoToThePlayerWithTheirStageSize)
{
    struct Case {
        int32_t Xmin, Xmax, Ymin, Ymax;
        const char* Size;
    };
    for (auto c : { Case { 0, 11000, 0, 8000, "550x400" }, Case { 0, 6410, 0, 4800, "320.5x240" },
             Case { -200, 800, 0, 400, "50x20" } }) {
        SCOPED_TRACE(c.Size);
        Open(Fixture("clip.swf", MakeSwf(c.Xmin, c.Xmax, c.Ymin, c.Ymax)));
        EXPECT_EQ(FForm->ImageSizeLabel->Caption(), c.Size);
        EXPECT_TRUE(FForm->FileIsShown());
        EXPECT_TRUE(FlashControl->isVisible());
        EXPECT_EQ(ImageView->width(), 0);
    }
    // A picture after a movie hides the player.
    Open(Fixture("after.bmp", MakeBmp(3, 3)));
    EXPECT_FALSE(FlashControl->isVisible());
    ExpectViewShowsFixture(3, 3);
}

// A movie the player cannot read gives the notice every unreadable file gets, with the player and its row hidden,
// also when a movie played before it.
TEST_F(OpenFileTest, UnreadableMoviesGiveTheNotice)
{
    const Bytes movie = MakeSwf(0, 11000, 0, 8000);
    Bytes versionZero = movie;
    versionZero[3] = 0;
    Bytes notSwf = movie;
    notSwf[0] = 'G';
    const std::pair<const char*, Bytes> cases[] = {
        { "short.swf", { 'F', 'W', 'S', 9 } },
        { "cut.swf", Bytes(movie.begin(), movie.begin() + 11) }, // ends inside the stage rectangle
        { "deflated.swf", { 'C', 'W', 'S', 9, 40, 0, 0, 0, 0x78, 0x9C } }, // no compressed data after the header
        { "zero.swf", versionZero },
        { "other.swf", notSwf },
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        OpenShown(Fixture("good.swf", movie));
        ASSERT_TRUE(FForm->NavButtonPanel->isVisible());
        Open(Fixture(name, bytes));
        ExpectNotice(std::string("Cannot open file: ") + name);
        EXPECT_FALSE(FlashControl->isVisible());
        EXPECT_FALSE(FForm->NavButtonPanel->isVisible());
    }
}

// A movie whose data ends before its first whole frame gives the notice with the player row hidden; one cut later
// plays what it has.
TEST_F(OpenFileTest, MoviesCutBeforeTheirFirstFrameGiveTheNotice)
{
    if (kvtest::CorpusDir().empty())
        GTEST_SKIP() << "the shared corpus is absent";
    const std::string dir = kvtest::CorpusDir() + "/swf/";
    const struct {
        const char* Movie;
        size_t Length;
        bool Plays;
    } cases[] = {
        { "DefineMorphShape2.swf", 21, false },
        { "DefineMorphShape2.swf", 120, false },
        { "DefineMorphShape2.swf", 200, false },
        { "DefineMorphShape2.swf", 300, true },
        { "DefineMorphShape2-GradientFlags.swf", 30, false }, // compressed
        { "DefineMorphShape2-GradientFlags.swf", 87, false },
        { "DefineMorphShape2-GradientFlags.swf", 150, true },
    };
    for (const auto& c : cases) {
        const std::string name = "cut-" + std::to_string(c.Length) + "-" + c.Movie;
        SCOPED_TRACE(name);
        const Bytes whole = kvtest::ReadFile(dir + c.Movie);
        ASSERT_GT(whole.size(), c.Length);
        OpenShown(Fixture("good.swf", MakeSwf(0, 11000, 0, 8000)));
        Open(Fixture(name, Bytes(whole.begin(), whole.begin() + ptrdiff_t(c.Length))));
        EXPECT_EQ(FForm->NavButtonPanel->isVisible(), c.Plays);
        EXPECT_EQ(FlashControl->isVisible(), c.Plays);
        if (c.Plays) {
            EXPECT_TRUE(FForm->FileIsShown());
            EXPECT_GT(FlashControl->TotalFrames(), 0);
        } else {
            ExpectNotice("Cannot open file: " + name);
        }
    }
}

// LZMA-compressed movies are not read: the public corpus's, damaged or whole, give the notice.
TEST_F(OpenFileTest, LzmaMoviesGiveTheNotice)
{
    std::vector<std::string> files;
    for (const std::string& file : kvtest::ListFiles(kvtest::CorpusDir() + "/swf", ".swf")) {
        const Bytes bytes = kvtest::ReadFile(file);
        if (bytes.size() >= 3 && std::string(bytes.begin(), bytes.begin() + 3) == "ZWS")
            files.push_back(file);
    }
    if (kvtest::CorpusDir().empty() || files.empty())
        GTEST_SKIP() << "no LZMA-compressed movies in the shared corpus";
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        OpenShown(Fixture("good.swf", MakeSwf(0, 11000, 0, 8000)));
        Open(file);
        ExpectNotice("Cannot open file: " + ExtractFileName(file));
        EXPECT_FALSE(FlashControl->isVisible());
        EXPECT_FALSE(FForm->NavButtonPanel->isVisible());
    }
}

// A movie whose first frame says stop() stays on that frame however it is opened: the frame's actions run as it
// first shows, after the window has set the movie playing.
TEST_F(OpenFileTest, AMovieThatStopsInItsFirstFrameStaysThere)
{
    // Twenty frames: the first red, saying stop(); every later one black.
    WriteFile(Dir.File("a.bmp"), MakeBmp(2, 2));
    const std::string movie = Dir.File("b.swf");
    kvtest::WriteSwf(movie,
        "movie([background((0, 0, 255)), define_shape(1, (0, 2000, 0, 1000), [solid((255, 0, 0, 255))], [],"
        " Path().rect(0, 0, 2000, 1000)), define_shape(2, (0, 2000, 0, 1000), [solid((0, 0, 0, 255))], [],"
        " Path().rect(0, 0, 2000, 1000)), place2(1, 1, mtx=matrix()), do_action(act_stop()), show_frame(),"
        " place2(2, 2, mtx=matrix()), *[show_frame() for _ in range(19)]], width=100, height=50, rate=24)");
    const std::pair<const char*, std::function<void()>> ways[] = {
        { "from the command line",
            [&] {
                FForm.reset();
                CommandLineArgs = { movie };
                FForm = std::make_unique<TMainForm>();
                FForm->resize(640, 480);
                FForm->show();
            } },
        { "by PageDown from the picture before it",
            [&] {
                OpenShown(Dir.File("a.bmp"));
                QTest::keyClick(FForm.get(), Qt::Key_PageDown);
            } },
        { "again by the open dialog", [&] { OpenShown(movie); } },
    };
    for (const auto& [how, open] : ways) {
        SCOPED_TRACE(how);
        open();
        ASSERT_EQ(CurrentFile, movie);
        ASSERT_TRUE(FlashControl->isVisible());
        // Each state the player row and the stage go through as the window's events and the movie's ticks come.
        std::string states;
        std::string last;
        for (int i = 0; i < 30; ++i) {
            QCoreApplication::processEvents();
            const QImage shown = FlashControl->grab().toImage();
            FForm->FrameTimerTimer();
            const QRgb centre = shown.pixel(shown.width() / 2, shown.height() / 2);
            const std::string state = FForm->CurrentFrameLabel->Caption()
                + (FForm->btnPlay->isHidden() ? " playing " : " stopped ")
                + (centre == qRgb(255, 0, 0)      ? "red"
                        : centre == qRgb(0, 0, 0) ? "black"
                                                  : "?");
            if (state != last)
                states += (states.empty() ? "" : ", ") + state;
            last = state;
            FlashControl->Tick();
        }
        EXPECT_EQ(states, "0/20 stopped red");
    }
}

class NavigationTest : public OpenFileTest {
protected:
    // Four pictures in one folder; the list order is the folder's own.
    void SetUp() override
    {
        OpenFileTest::SetUp();
        // Each of its own size, so that opening any of them resizes the view's bitmap.
        Fixture("a.bmp", MakeBmp(2, 2));
        Fixture("b.BMP", MakeBmp(3, 3));
        Fixture("c.ppm", MakePpm(4, 4));
        Fixture("d.Dib", MakeBmp(5, 5));
        Fixture("notes.txt", { 1 });
        Open(Dir.File("a.bmp"));
        ASSERT_EQ(FForm->ListBox->count(), 4);
        FList = FForm->FolderList();
    }
    std::string Entry(int index) const { return FList[size_t(index - 1)]; }
    std::vector<std::string> FList;
};

TEST_F(NavigationTest, ARelativeNameListsItsOwnFolder)
{
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(Dir.Path());
    Open("c.ppm");
    std::filesystem::current_path(cwd);
    EXPECT_EQ(CurrentFile, Dir.File("c.ppm"));
    EXPECT_EQ(FForm->ListBox->count(), 4);
    EXPECT_EQ(CurrentFile, Entry(FileIndex));
    EXPECT_TRUE(FForm->FileIsShown());
}

TEST_F(NavigationTest, StepsFollowTheListWithoutWrapping)
{
    struct Step {
        void (TMainForm::*Action)();
        int From, To;
    };
    for (auto s : { Step { &TMainForm::NextFile, 1, 2 }, Step { &TMainForm::NextFile, 4, 4 },
             Step { &TMainForm::PrevFile, 1, 1 }, Step { &TMainForm::PrevFile, 3, 2 },
             Step { &TMainForm::FirstFile, 3, 1 }, Step { &TMainForm::LastFile, 2, 4 },
             Step { &TMainForm::NextFile, 0, 1 }, Step { &TMainForm::PrevFile, 0, 0 } }) {
        SCOPED_TRACE(std::to_string(s.From) + "->" + std::to_string(s.To));
        FileIndex = s.From;
        CurrentFile = s.From ? Entry(s.From) : Dir.File("elsewhere.bmp");
        (FForm.get()->*s.Action)();
        EXPECT_EQ(FileIndex, s.To);
        if (s.To) {
            EXPECT_EQ(CurrentFile, Entry(s.To));
        }
    }
    // Keys reach the same steps.
    FileIndex = 1;
    CurrentFile = Entry(1);
    QTest::keyClick(FForm.get(), Qt::Key_PageDown);
    EXPECT_EQ(CurrentFile, Entry(2));
    QTest::keyClick(FForm.get(), Qt::Key_End);
    EXPECT_EQ(CurrentFile, Entry(4));
    EXPECT_EQ(FForm->FileNumberLabel->Caption(), "[4/4]");
    QTest::keyClick(FForm.get(), Qt::Key_Home);
    EXPECT_EQ(CurrentFile, Entry(1));
}

TEST_F(NavigationTest, WheelStepsArriveLaterOneByOne)
{
    FForm->FirstFile();
    ASSERT_EQ(FileIndex, 1);
    FForm->FormMouseWheelDown();
    FForm->FormMouseWheelDown();
    FForm->FormMouseWheelDown();
    // The workers only post their steps: nothing has moved before the event loop runs them.
    EXPECT_EQ(FileIndex, 1);
    for (int i = 0; i < 100 && FileIndex != 4; ++i)
        QTest::qWait(10);
    EXPECT_EQ(FileIndex, 4);
    EXPECT_EQ(CurrentFile, Entry(4));
    FForm->FormMouseWheelUp();
    for (int i = 0; i < 100 && FileIndex != 3; ++i)
        QTest::qWait(10);
    EXPECT_EQ(FileIndex, 3);
}

// Steps do not wrap, so one wheel event never queues more steps than the folder holds: the largest turn a wheel
// event can carry (17.9 million notches) goes to the end of the list and back without a worker per notch.
TEST_F(NavigationTest, OneWheelEventQueuesNoMoreStepsThanTheFolderHolds)
{
    FForm->FirstFile();
    QWidget* target = FForm->ScrollBox->Viewport();
    for (const auto& [delta, index] : { std::pair { INT_MIN, 4 }, std::pair { INT_MAX, 1 } }) {
        QWheelEvent wheel(QPointF(5, 5), QPointF(target->mapToGlobal(QPoint(5, 5))), QPoint(), QPoint(0, delta),
            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(target, &wheel);
        EXPECT_TRUE(QTest::qWaitFor([&] { return FileIndex == index; }, 5000))
            << "after a delta of " << delta << ": at " << FileIndex;
    }
}

TEST_F(NavigationTest, DropsOpenTheFirstFileAndTheCacheViewScansItsTree)
{
    kvtest::TempDir other;
    WriteFile(other.File("z.bmp"), MakeBmp(2, 2));
    WriteFile(other.File("y.bmp"), MakeBmp(2, 2));
    FForm->OpenDroppedFiles({ other.File("z.bmp"), Dir.File("b.BMP"), Dir.File("c.ppm") });
    EXPECT_EQ(CurrentFile, other.File("z.bmp"));
    EXPECT_EQ(FForm->ListBox->count(), 2);
    EXPECT_TRUE(FForm->FileIsShown());

    // A cache folder that is missing or holds no picture is reported; the list, the shown file and the navigation
    // stay as they were.
    kvtest::TempDir cache;
    setenv("KV_CACHE_DIR", cache.Path().c_str(), 1);
    const std::string content = cache.Path() + "/Content.IE5/";
    const struct {
        const char* What;
        const char* Message;
    } empty[] = { { "missing", "There is no browser cache folder " }, { "without pictures", "holds no pictures" } };
    for (const auto& c : empty) {
        SCOPED_TRACE(c.What);
        kvtest::ClearMessages();
        FForm->ShowBrowserCache();
        ASSERT_EQ(kvtest::Messages().size(), 1u);
        EXPECT_NE(kvtest::Messages()[0].Text.find(c.Message), std::string::npos) << kvtest::Messages()[0].Text;
        EXPECT_NE(kvtest::Messages()[0].Text.find(content), std::string::npos) << kvtest::Messages()[0].Text;
        EXPECT_EQ(FForm->ListBox->count(), 2);
        EXPECT_EQ(CurrentFile, other.File("z.bmp"));
        EXPECT_TRUE(FForm->FileIsShown());
        std::filesystem::create_directories(content + "sub");
        WriteFile(content + "sub/notes.txt", { 'x' });
    }
    // Nothing names a cache folder (no home either): there is none, and the root's tree is not scanned for one.
    {
        std::vector<std::pair<std::string, std::optional<std::string>>> saved;
        for (const char* name : { "KV_CACHE_DIR", "HOME", "XDG_CACHE_HOME" }) {
            const char* value = std::getenv(name);
            saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
        kvtest::ClearMessages();
        FForm->ShowBrowserCache();
        for (const auto& [name, value] : saved)
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
        ASSERT_EQ(kvtest::Messages().size(), 1u);
        EXPECT_EQ(kvtest::Messages()[0].Text,
            "There is no browser cache folder Content.IE5 (KV_CACHE_DIR names the folder that holds it).");
        EXPECT_EQ(FForm->ListBox->count(), 2);
    }
    QTest::keyClick(FForm.get(), Qt::Key_Home);
    EXPECT_EQ(CurrentFile, other.File("y.bmp"));
    QTest::keyClick(FForm.get(), Qt::Key_PageDown);
    EXPECT_EQ(CurrentFile, other.File("z.bmp"));
    // A cache with pictures in nested folders: the first one found opens.
    std::filesystem::create_directories(cache.Path() + "/Content.IE5/X1");
    WriteFile(cache.Path() + "/Content.IE5/X1/p.bmp", MakeBmp(2, 2));
    FForm->ShowBrowserCache();
    unsetenv("KV_CACHE_DIR");
    EXPECT_EQ(FForm->ListBox->count(), 1);
    EXPECT_EQ(CurrentFile, cache.Path() + "/Content.IE5/X1/p.bmp");
    EXPECT_EQ(FileIndex, 1);
    EXPECT_TRUE(FForm->FileIsShown());
}

TEST_F(NavigationTest, AStepArrivingWhileAFileOpensWaitsForIt)
{
    FForm->FirstFile();
    bool posted = false;
    int indexWhenPosted = -1;
    // The view's bitmap changes while the open routine runs: a step handed over then must not nest.
    ImageView->FInternalBMP->OnChange = [&](TObject*) {
        if (posted || !FForm->Busy())
            return;
        posted = true;
        indexWhenPosted = FileIndex;
        FForm->RunNavigationStep(1);
        EXPECT_EQ(FileIndex, indexWhenPosted);
    };
    FForm->NextFile();
    ImageView->FInternalBMP->OnChange = nullptr;
    ASSERT_TRUE(posted);
    EXPECT_EQ(FileIndex, 2);
    for (int i = 0; i < 100 && FileIndex != 3; ++i)
        QTest::qWait(10);
    EXPECT_EQ(FileIndex, 3);
}

// Pictures that only an independent encoder makes well: Pillow writes them and its own decode of each as PPM.
// A name that is not UTF-8 (Latin-1 here) stays the file system's bytes in the list, so the file opens and counts
// from a step and from the command line; only the label shows a replacement character.
TEST_F(OpenFileTest, NamesThatAreNotUtf8OpenAndCount)
{
    kvtest::TempDir folder;
    const std::string latin1 = folder.File("caf\xE9.bmp");
    for (const std::string& path : { folder.File("a.bmp"), latin1, folder.File("z.bmp") })
        WriteFile(path, MakeBmp(2, 2));
    OpenShown(folder.File("a.bmp"));
    const std::pair<std::string, const char*> steps[] = { { latin1, "[2/3]" }, { folder.File("z.bmp"), "[3/3]" } };
    for (const auto& [path, number] : steps) {
        QTest::keyClick(FForm.get(), Qt::Key_PageDown);
        EXPECT_EQ(CurrentFile, path);
        EXPECT_TRUE(FForm->FileIsShown()) << FForm->FileNameLabel->Caption();
        EXPECT_EQ(FForm->FileNumberLabel->Caption(), number);
    }
    QTest::keyClick(FForm.get(), Qt::Key_PageUp);
    EXPECT_EQ(CurrentFile, latin1);
    EXPECT_EQ(FForm->FileNameLabel->text(), QString::fromUtf8("caf\uFFFD.bmp"));

    FForm.reset();
    CommandLineArgs = { latin1 };
    FForm = std::make_unique<TMainForm>();
    FForm->show();
    EXPECT_EQ(CurrentFile, latin1);
    EXPECT_TRUE(FForm->FileIsShown()) << FForm->FileNameLabel->Caption();
    EXPECT_EQ(FForm->FileNumberLabel->Caption(), "[2/3]");
}

// A picture on the command line whose decode reaches the CPU ceiling is refused with the notice, in a window that is
// on the screen while it decodes: the keys pressed meanwhile wait in its queue, and Esc closes it as soon as the open
// is over. The clock is the test's: it notes at each reading whether the window is on the screen, and passes the
// ceiling at its tenth.
TEST_F(OpenFileTest, APictureThatReachesTheCeilingIsRefusedInAWindowOnTheScreen)
{
    const std::string file = Fixture("slow.tif", MakeTiff(64, 64));
    FForm.reset();
    CommandLineArgs = { file };
    int readings = 0;
    bool onScreen = true;
    TDecodeCeiling::SetCpuClockForTesting([&] {
        onScreen = onScreen && FForm && FForm->windowHandle() && FForm->windowHandle()->isVisible();
        return ++readings < 10 ? 0.0 : kMaxDecodeCpuSeconds;
    });
    FForm = std::make_unique<TMainForm>();
    FForm->show();
    TDecodeCeiling::SetCpuClockForTesting(nullptr);
    EXPECT_EQ(readings, 10);
    EXPECT_TRUE(onScreen) << "the window is on the screen while the picture decodes";
    ExpectNotice("Cannot open file: slow.tif");
    QTest::keyClick(FForm.get(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(FForm->isVisible()) << "Esc closes the window";
}

// Resampling a picture for the view shares the ceiling of its decode: past it, the view takes the nearest-pixel
// stretch (what filter 7 shows, at the cost of the view's pixels) instead of the chosen filter's picture, the picture
// counts as shown, and Esc closes the window. The clock is the test's and passes the ceiling once the open has begun.
TEST_F(OpenFileTest, APictureWhoseResampleReachesTheCeilingShowsStretched)
{
    const std::string file = Fixture("large.bmp", MakeBmp(1024, 768));
    auto view = [&](uint8_t filter) {
        Filter1 = Filter2 = filter;
        Open(file);
        EXPECT_TRUE(FForm->FileIsShown()) << FForm->FileNameLabel->Caption();
        EXPECT_TRUE(ScaledAtLoad);
        return kvtest::ToRgb(*ImageView->FInternalBMP);
    };
    const kvtest::RgbImage stretched = view(7);
    const kvtest::RgbImage filtered = view(1);
    ASSERT_NE(kvtest::CompareRgb(stretched, filtered), "") << "the case cannot tell the filter from the stretch";
    int readings = 0;
    TDecodeCeiling::SetCpuClockForTesting([&] { return ++readings < 2 ? 0.0 : kMaxDecodeCpuSeconds; });
    const kvtest::RgbImage past = view(1);
    TDecodeCeiling::SetCpuClockForTesting(nullptr);
    EXPECT_EQ(kvtest::CompareRgb(past, stretched), "");
    EXPECT_EQ(readings, 2) << "the resample stopped at its first reading";
    EXPECT_EQ(FForm->ImageSizeLabel->Caption(), "1024x768");
    QTest::keyClick(FForm.get(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(FForm->isVisible()) << "Esc closes the window";
}

TEST_F(OpenFileTest, JpegAndIconPicturesFromPillow)
{
    const std::string dir = MakeWithPillow(
        "# Quadrants on whole blocks, full chroma: no upsampling choice of a decoder shows.\n"
        "def quads(w, h):\n"
        "    im = Image.new('RGB', (w, h), (255, 255, 255))\n"
        "    im.paste((200, 30, 30), (0, 0, w // 2, h // 2))\n"
        "    im.paste((30, 200, 30), (w // 2, 0, w, h // 2))\n"
        "    im.paste((30, 30, 200), (0, h // 2, w // 2, h))\n"
        "    return im\n"
        "quads(64, 32).save(d + '/small.jpg', quality=95, subsampling=0)\n"
        "Image.open(d + '/small.jpg').save(d + '/small.ppm')\n"
        "quads(2400, 1600).save(d + '/large.JPE', quality=90)\n"
        "Image.new('RGB', (16, 16), (10, 120, 250)).save(d + '/i.ico', sizes=[(16, 16)], bitmap_format='bmp')\n");
    ASSERT_FALSE(HasFailure());

    Open(dir + "/small.jpg");
    ASSERT_TRUE(FForm->FileIsShown()) << FForm->FileNameLabel->Caption();
    EXPECT_EQ(FForm->ImageSizeLabel->Caption(), "64x32");
    EXPECT_FALSE(ScaledAtLoad);
    EXPECT_EQ(kvtest::CompareRgb(kvtest::ToRgb(*ImageView->FInternalBMP), kvtest::ReadPpm(dir + "/small.ppm"), 8), "");

    // Reduced: decoded at a smaller scale first, then resampled to the box's width.
    Open(dir + "/large.JPE");
    ASSERT_TRUE(FForm->FileIsShown()) << FForm->FileNameLabel->Caption();
    EXPECT_EQ(FForm->ImageSizeLabel->Caption(), "2400x1600");
    EXPECT_TRUE(ScaledAtLoad);
    const TBitmap& view = *ImageView->FInternalBMP;
    EXPECT_EQ(view.Width(), FForm->ScrollBox->width());
    EXPECT_EQ(view.Height(), view.Width() * 1600 / 2400);
    struct Probe {
        int X, Y;
        TColor Color;
    };
    for (auto p :
        { Probe { 1, 1, 0x1E1EC8 }, Probe { 3, 1, 0x1EC81E }, Probe { 1, 3, 0xC81E1E }, Probe { 3, 3, 0xFFFFFF } }) {
        TColor c = view.GetPixel(view.Width() * p.X / 4, view.Height() * p.Y / 4);
        for (int shift : { 0, 8, 16 })
            EXPECT_NEAR(int(c >> shift & 0xFF), int(p.Color >> shift & 0xFF), 12) << p.X << "," << p.Y;
    }

    // Icons show at the system icon size, whatever size the file holds.
    Open(dir + "/i.ico");
    ASSERT_TRUE(FForm->FileIsShown()) << FForm->FileNameLabel->Caption();
    EXPECT_EQ(FForm->ImageSizeLabel->Caption(), "32x32");
    EXPECT_EQ(ImageView->width(), 32);
    EXPECT_EQ(ImageView->FInternalBMP->Width(), 32);
}

TEST_F(OpenFileTest, SkinsKeepTheSizeAndNarrowWindowsDropTheLoadTime)
{
    Open(Fixture("pic.bmp", MakeBmp(21, 9)));
    Open(Fixture("look.KVSKIN", { 'P', 'K', 5, 6 }));
    EXPECT_EQ(FForm->FileNameLabel->Caption(), "look.KVSKIN");
    EXPECT_EQ(FForm->FileNameLabel->FontColor(), clBlack);
    EXPECT_EQ(FForm->ImageSizeLabel->Caption(), "21x9");

    struct Case {
        int Width;
        bool LoadShown;
    };
    LoadPanelVisible = true;
    const std::string longName = std::string(60, 'n') + ".bmp";
    Fixture(longName, MakeBmp(2, 2));
    for (auto c : { Case { 1200, true }, Case { 300, false } }) {
        SCOPED_TRACE(c.Width);
        FForm->resize(c.Width, 400);
        Open(Dir.File(longName));
        int left = FForm->FileNamePanel->width() + FForm->FileNumberPanel->width() + FForm->ImageSizePanel->width();
        EXPECT_EQ(FForm->InfoPanel->width() - left >= FForm->LoadPanel->width(), c.LoadShown);
        EXPECT_EQ(FForm->LoadPanel->isVisible(), c.LoadShown);
    }
}

TEST_F(OpenFileTest, MoviesSizeTheWindowToTheirStage)
{
    ResizeWindowToFlash = true;
    FlashPanelVisible = true;
    Open(Fixture("stage.swf", MakeSwf(0, 11000, 0, 8000)));
    EXPECT_EQ(FForm->ImageSizeLabel->Caption(), "550x400");
    // The movie's area between the panels and the player row is the stage.
    EXPECT_TRUE(FForm->NavButtonPanel->isVisible());
    EXPECT_EQ(FForm->ScrollBox->width(), 550);
    EXPECT_EQ(FForm->ScrollBox->height(), 400);
    // In full screen the window keeps its size.
    FullScreen = true;
    QSize before = FForm->size();
    FForm->FitWindowToMovie();
    EXPECT_EQ(FForm->size(), before);
    FullScreen = false;
}

TEST_F(OpenFileTest, PngPicturesShowOpaque)
{
    const std::string dir = MakeWithPillow("im = Image.new('RGB', (30, 20), (250, 10, 90))\n"
                                           "im.paste((20, 200, 40), (10, 5, 20, 15))\n"
                                           "im.save(d + '/p.png', transparency=(20, 200, 40))\n"
                                           "im.save(d + '/p.ppm')\n"
                                           "Image.new('RGB', (3000, 40), (9, 99, 199)).save(d + '/wide.png')\n");
    ASSERT_FALSE(HasFailure());
    Open(dir + "/p.png");
    ASSERT_TRUE(FForm->FileIsShown()) << FForm->FileNameLabel->Caption();
    EXPECT_EQ(FForm->ImageSizeLabel->Caption(), "30x20");
    // The transparent colour is dropped: its pixels show their own colour, not the background.
    EXPECT_EQ(kvtest::CompareRgb(kvtest::ToRgb(*ImageView->FInternalBMP), kvtest::ReadPpm(dir + "/p.ppm")), "");
    Open(dir + "/wide.png");
    ASSERT_TRUE(FForm->FileIsShown()) << FForm->FileNameLabel->Caption();
    EXPECT_TRUE(ScaledAtLoad);
    EXPECT_EQ(ImageView->FInternalBMP->Width(), FForm->ScrollBox->width());
}

TEST_F(OpenFileTest, MetafilesDrawIntoTheView)
{
    Open(Fixture("box.wmf", MakeWmf(60, 40, 10, 10, 50, 30, 0x3366CC)));
    ASSERT_TRUE(FForm->FileIsShown()) << FForm->FileNameLabel->Caption();
    EXPECT_EQ(FForm->ImageSizeLabel->Caption(), "60x40");
    EXPECT_EQ(ImageView->FInternalBMP->Width(), 60);
    EXPECT_EQ(ImageView->FInternalBMP->GetPixel(30, 20), TColor(0x3366CC));
}

TEST_F(OpenFileTest, GifPicturesStayAliveUntilTheNextFile)
{
    const std::string dir = MakeWithPillow(
        "frames = [Image.new('P', (40, 30), i) for i in range(3)]\n"
        "pal = [250, 0, 0, 0, 250, 0, 0, 0, 250] + [0] * 759\n"
        "for f in frames: f.putpalette(pal)\n"
        "frames[0].save(d + '/anim.gif', save_all=True, append_images=frames[1:], duration=30, loop=0)\n"
        "frames[1].save(d + '/still.gif')\n");
    ASSERT_FALSE(HasFailure());

    struct Case {
        const char* Name;
        int Mode;
        bool Scaled;
    };
    for (auto c : { Case { "anim.gif", 1, false }, Case { "anim.gif", 2, true }, Case { "still.gif", 1, false } }) {
        SCOPED_TRACE(std::string(c.Name) + " mode " + std::to_string(c.Mode));
        ImageScale = uint8_t(c.Mode);
        Open(dir + "/" + c.Name);
        ASSERT_TRUE(FForm->FileIsShown()) << FForm->FileNameLabel->Caption();
        EXPECT_EQ(FForm->ImageSizeLabel->Caption(), "40x30");
        EXPECT_TRUE(GifActive);
        EXPECT_NE(AnimatedGif, nullptr);
        EXPECT_EQ(ScaledAtLoad, c.Scaled);
        // Never resampled: the animation paints into a bitmap of the fit size.
        EXPECT_EQ(ImageView->FInternalBMP->Width(), ImageView->width());
        EXPECT_EQ(ImageView->FInternalBMP->Height(), ImageView->height());
        EXPECT_EQ(ImageView->width() != 40, c.Scaled);
        // The painter thread paints the first frame through the main thread: on a busy machine that takes a while.
        auto centre = [] { return ImageView->FInternalBMP->GetPixel(ImageView->FInternalBMP->Width() / 2, 2); };
        auto isFrameColour = [](TColor c) { return c == 0x0000FA || c == 0x00FA00 || c == 0xFA0000; };
        (void)QTest::qWaitFor([&] { return isFrameColour(centre()); }, 5000);
        EXPECT_TRUE(isFrameColour(centre())) << std::hex << centre();
        if (std::string(c.Name) == "still.gif") {
            EXPECT_EQ(centre(), 0x00FA00);
        }
    }
    // With a GIF shown the wheel steps at once, without a worker: the folder holds the two GIFs.
    Open(dir + "/anim.gif");
    ASSERT_EQ(FForm->ListBox->count(), 2);
    const int before = FileIndex;
    before == 1 ? FForm->FormMouseWheelDown() : FForm->FormMouseWheelUp();
    EXPECT_EQ(FileIndex, 3 - before);
    EXPECT_TRUE(GifActive);
    // The next file stops and frees the picture before it loads.
    Open(Fixture("next.bmp", MakeBmp(2, 2)));
    EXPECT_FALSE(GifActive);
    EXPECT_EQ(AnimatedGif, nullptr);
    ExpectViewShowsFixture(2, 2);
}

// The wheel steps one file per whole notch of 120 units wherever it turns in the window: the parts a fine wheel
// or a touchpad sends add up, the rest waits for the next event, and a turn the other way starts a new sum. With
// GIFs shown each step runs at once, so every event's outcome shows right after it.
TEST_F(OpenFileTest, TheWheelStepsOncePerNotch)
{
    const std::string dir
        = MakeWithPillow("for n in 'abcd':\n    Image.new('RGB', (4, 4), (9, 9, 9)).save(d + '/' + n + '.gif')\n");
    Open(dir + "/a.gif");
    ASSERT_EQ(FForm->ListBox->count(), 4);
    ASSERT_EQ(FileIndex, 1);
    struct Event {
        int Delta; // positive: turned away from the user, to the previous file
        int Index; // the file shown after it
    };
    const Event events[] = { { -15, 1 }, { -15, 1 }, { -15, 1 }, { -15, 1 }, { -15, 1 }, { -15, 1 }, { -15, 1 },
        { -15, 2 }, // eight parts of a notch
        { -40, 2 }, { -40, 2 }, { -40, 3 }, { -120, 4 }, // three larger parts, then a whole notch
        { 40, 4 }, { 40, 4 }, { -40, 4 }, { 120, 3 }, // each turn the other way drops what was summed before
        { 240, 1 }, // two notches at once
        { -100, 1 }, { -30, 2 }, { -110, 3 } }; // the rest of a notch counts towards the next
    QWidget* target = FForm->ScrollBox->Viewport();
    for (size_t i = 0; i < std::size(events); ++i) {
        QWheelEvent wheel(QPointF(5, 5), QPointF(target->mapToGlobal(QPoint(5, 5))), QPoint(),
            QPoint(0, events[i].Delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(target, &wheel);
        EXPECT_EQ(FileIndex, events[i].Index) << "after event " << i << " of " << events[i].Delta;
    }
}

// A settings write that fails at exit (a full disk) is reported, and the window has still
// stopped the animation of the shown GIF before its view goes.
TEST_F(OpenFileTest, AFailedSettingsWriteAtExitStillStopsTheAnimation)
{
    const std::string dir = MakeWithPillow(
        "frames = [Image.new('P', (40, 30), i) for i in range(3)]\n"
        "frames[0].save(d + '/anim.gif', save_all=True, append_images=frames[1:], duration=30, loop=0)\n");
    ASSERT_FALSE(HasFailure());
    OpenShown(dir + "/anim.gif");
    ASSERT_TRUE(GifActive);
    kvtest::ClearMessages();
    TRegistry::SetWriteFailureHook([](const std::string&) { return true; });
    FForm.reset();
    TRegistry::SetWriteFailureHook(nullptr);
    EXPECT_EQ(kvtest::Messages().size(), 1u);
    EXPECT_FALSE(GifActive);
    EXPECT_EQ(AnimatedGif, nullptr);
}

// Pictures whose fit side comes out as 0 or 1. The fit rule truncates, and the filtered resampler (filter 1 here)
// needs at least two rows in its source and its target: a one-row side fails with the scan-line range error and
// gives the notice, while a fit width of 0 resamples into a bitmap without columns.
TEST_F(OpenFileTest, ThinPicturesShowOrGiveTheNotice)
{
    const int bh = FForm->ScrollBox->height();
    ASSERT_GT(FForm->ScrollBox->width(), 3);
    ASSERT_LT(bh, 1500);
    struct Case {
        int Mode, W, H;
        bool Shown;
        int ViewW, ViewH; // the view and its bitmap when shown
        bool Scaled;
    };
    const Case cases[] = {
        // Fit width is the box, fit height trunc(1 / 3000 * BW) = 0: a one-row source cannot be filtered.
        { 1, 3000, 1, false, 0, 0, false },
        // Fit trunc(1 / 3000 * BH) = 0 columns by BH rows: resampled into an empty-width bitmap.
        { 1, 1, 3000, true, 0, bh, true },
        { 1, 2, 3000, true, 0, bh, true },
        // Enlarged to BH x BH from one row.
        { 2, 1, 1, false, 0, 0, false },
        // Fit height trunc(2 / 3000 * BW) = 0: a target without rows.
        { 2, 3000, 2, false, 0, 0, false },
        // Original size: nothing is resampled.
        { 3, 3000, 1, true, 3000, 1, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Mode) + ":" + std::to_string(c.W) + "x" + std::to_string(c.H));
        ImageScale = uint8_t(c.Mode);
        Open(Fixture("thin.bmp", MakeBmp(c.W, c.H)));
        if (!c.Shown) {
            ExpectNotice("Cannot open file: thin.bmp");
            continue;
        }
        ASSERT_TRUE(FForm->FileIsShown()) << FForm->FileNameLabel->Caption();
        EXPECT_EQ(FForm->ImageSizeLabel->Caption(), std::to_string(c.W) + "x" + std::to_string(c.H));
        EXPECT_EQ(ImageView->width(), c.ViewW);
        EXPECT_EQ(ImageView->height(), c.ViewH);
        EXPECT_EQ(ImageView->FInternalBMP->Width(), c.ViewW);
        EXPECT_EQ(ImageView->FInternalBMP->Height(), c.ViewH);
        EXPECT_EQ(ScaledAtLoad, c.Scaled);
    }
}

// The raster library's other readers behind their show routines: a good file shows pixel for pixel, a damaged one
// gives the notice.
TEST_F(OpenFileTest, PhotoshopPaintShopProAndDrHaloPictures)
{
    const int w = 13, h = 7;
    Fixture("pic.pal", kvtest::CutPaletteFile(w, h));
    const auto files = kvtest::LayeredPictureFiles(w, h);
    for (const auto& [name, data] : files) {
        SCOPED_TRACE(name);
        Open(Fixture(name, data));
        EXPECT_TRUE(FForm->FileIsShown());
        EXPECT_EQ(FForm->ImageSizeLabel->Caption(), "13x7");
        ExpectViewShowsFixture(w, h);
        // Cut inside the headers (a CUT picture raises only when its 6-byte header is short).
        const std::string damaged = std::string("damaged-") + name;
        const ptrdiff_t kept = damaged.ends_with(".cut") ? 4 : 40;
        Open(Fixture(damaged, Bytes(data.begin(), data.begin() + kept)));
        ExpectNotice("Cannot open file: " + damaged);
    }
}

// Start-up sets the animated pictures' direct painting: a picture of several frames drawn through Draw paints
// its frames straight onto the target, not into a composed bitmap that is then copied.
TEST_F(OpenFileTest, AfterStartUpAnimatedPicturesPaintStraightOntoTheirTarget)
{
    EXPECT_NE(DefaultGifPaintOptions & gpPaintDirect, 0);
    const std::string dir = MakeWithPillow(
        "frames = [Image.new('P', (4, 4), i) for i in range(2)]\n"
        "pal = [250, 0, 0, 0, 250, 0] + [0] * 762\n"
        "for f in frames: f.putpalette(pal)\n"
        "frames[0].save(d + '/two.gif', save_all=True, append_images=frames[1:], duration=500, loop=0)\n");
    ASSERT_FALSE(HasFailure());
    TGifPicture gif;
    gif.LoadFromFile(dir + "/two.gif");
    ASSERT_EQ(gif.Frames().ItemCount(), 2);
    TBitmap target(4, 4, pf24bit);
    gif.Draw(target.Canvas(), Rect(0, 0, 4, 4));
    ASSERT_NE(gif.DrawPainter(), nullptr);
    EXPECT_EQ(gif.DrawPainter()->Canvas(), &target.Canvas());
    for (int i = 0; i < 200 && target.GetPixel(1, 1) == clBlack; ++i)
        QTest::qWait(5);
    EXPECT_EQ(target.GetPixel(1, 1), TColor(0x0000FA)) << "the first frame, red";
    gif.StopAnimation();
}

} // namespace

namespace {

TEST_F(OpenFileTest, WbmpPicturesOpenLikeAnyOther)
{
    // 10 x 3, 1 = white; bits after the tenth pixel are set and must not show.
    Open(Fixture("p.wbmp", { 0x00, 0x00, 0x0A, 0x03, 0xA5, 0xFF, 0xFF, 0xC0, 0x00, 0x00 }));
    ASSERT_TRUE(FForm->FileIsShown()) << FForm->FileNameLabel->Caption();
    EXPECT_EQ(FForm->ImageSizeLabel->Caption(), "10x3");
    const TBitmap& bmp = *ImageView->FInternalBMP;
    ASSERT_EQ(bmp.Width(), 10);
    ASSERT_EQ(bmp.Height(), 3);
    const char* rows[] = { "1010010111", "1111111111", "0000000000" };
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(bmp.GetPixel(x, y), rows[y][x] == '1' ? TColor(0xFFFFFF) : TColor(0)) << x << "," << y;
    Open(Fixture("short.wbmp", { 0x00, 0x00, 0x0A, 0x03, 0xA5 }));
    ExpectNotice("Cannot open file: short.wbmp");
}

} // namespace
