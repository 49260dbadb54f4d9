// The player control and the player row, offscreen, with ticks driven by calls.

#include "KvApplication.h"
#include "Main_Form.h"
#include "QtTestApp.h"
#include "ShockwaveFlash.h"
#include "SwfVideo.h"
#include "TestSupport.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <clocale>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A movie of three frames whose frame 0 calls FSCommand "ping" and whose stage is 100 x 50 red over blue.
std::string MakeMovie(const kvtest::TempDir& dir)
{
    kvtest::WriteSwf(dir.File("movie.swf"),
        "movie([background((0, 0, 255)), define_shape(1, (0, 2000, 0, 1000), [solid((255, 0, 0, 255))], [],"
        " Path().rect(0, 0, 2000, 1000)), place2(1, 1, mtx=matrix()),"
        " do_action(act_get_url('FSCommand:ping', 'pong')), show_frame(), show_frame(), show_frame()],"
        " width=100, height=50, rate=24)");
    return dir.File("movie.swf");
}

class FlashPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FParent.resize(200, 50);
        FFlash = new TShockwaveFlash(&FParent);
        FFlash->setGeometry(0, 0, 200, 50);
        FFlash->SetPlaying(true);
        FFlash->SetMovie(MakeMovie(FDir));
    }
    kvtest::TempDir FDir;
    QWidget FParent;
    TShockwaveFlash* FFlash = nullptr;
};

TEST_F(FlashPlayerTest, MembersAsTheViewerUsesThem)
{
    EXPECT_EQ(FFlash->TotalFrames(), 3) << "right when SetMovie returns";
    EXPECT_EQ(FFlash->TickInterval(), 42) << "24 frames a second";
    EXPECT_TRUE(FFlash->Playing());
    FFlash->Tick();
    EXPECT_EQ(FFlash->CurrentFrame(), 1);
    FFlash->GotoFrame(2);
    EXPECT_FALSE(FFlash->Playing()) << "GotoFrame leaves the movie frozen";
    FFlash->Tick();
    EXPECT_EQ(FFlash->CurrentFrame(), 2);
    FFlash->Play();
    FFlash->Tick();
    EXPECT_EQ(FFlash->CurrentFrame(), 0) << "Loop goes back to frame 0";
    FFlash->SetLoop(false);
    FFlash->GotoFrame(2);
    FFlash->Play();
    FFlash->Tick();
    EXPECT_FALSE(FFlash->Playing()) << "without Loop the end stops the movie";
    FFlash->StopPlay();
    EXPECT_FALSE(FFlash->IsPlaying());

    // Scale modes on a 200 x 50 view of a 100 x 50 stage: blue margins for show all, none for the others.
    struct Case {
        int Mode;
        int X;
        QRgb Colour;
    };
    for (Case c : { Case { 0, 10, 0xFF0000FF }, Case { 0, 100, 0xFFFF0000 }, Case { 1, 10, 0xFFFF0000 },
             Case { 2, 10, 0xFFFF0000 }, Case { 3, 10, 0xFF0000FF } }) {
        FFlash->SetScaleMode(c.Mode);
        EXPECT_EQ(FFlash->RenderImage(200, 50).pixel(c.X, 25), c.Colour) << "mode " << c.Mode << " x " << c.X;
    }
    FFlash->SetScaleMode(0);
    FFlash->Zoom(50);
    EXPECT_DOUBLE_EQ(FFlash->ZoomArea(), 0.5);
    FFlash->Zoom(0);
    EXPECT_DOUBLE_EQ(FFlash->ZoomArea(), 1);
    for (int i = 0; i < 20; ++i)
        FFlash->Zoom(200);
    EXPECT_DOUBLE_EQ(FFlash->ZoomArea(), 4096) << "bounded";
}

TEST_F(FlashPlayerTest, QualityAndBackgroundColourOfThePicture)
{
    // Shown all in 131 x 33 the 100 x 50 stage is 66 px wide from x 32.5: column 32 is half red, half margin.
    struct Case {
        const char* Quality;
        int Background;
        QRgb Margin;
        bool BlendedEdge;
    };
    const Case cases[] = {
        { "High", -1, 0xFF0000FF, true },
        { "Medium", -1, 0xFF0000FF, true },
        { "Low", -1, 0xFF0000FF, false },
        { "Fastest", 0x00FF00, 0xFF00FF00, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Quality) + " over " + std::to_string(c.Background));
        FFlash->SetQuality2(c.Quality);
        FFlash->SetBackgroundColor(c.Background);
        QImage image = FFlash->RenderImage(131, 33);
        EXPECT_EQ(image.pixel(5, 16), c.Margin) << "-1 is the movie's own colour";
        EXPECT_EQ(image.pixel(60, 16), 0xFFFF0000u);
        const QRgb edge = image.pixel(32, 16);
        const bool blended = qRed(edge) > 40 && qRed(edge) < 215;
        EXPECT_EQ(blended, c.BlendedEdge) << std::hex << edge;
    }
}

TEST_F(FlashPlayerTest, RootPropertiesAreCLocaleText)
{
    const char* old = std::setlocale(LC_ALL, "de_DE.UTF-8");
    FFlash->TSetProperty("_root", 10, "90");
    FFlash->TSetProperty("_root", 0, "50");
    FFlash->TSetProperty("_root", 1, "2.5");
    FFlash->TSetProperty("_root", 1, "2,5x"); // bad text is ignored
    FFlash->TSetProperty("other", 0, "7");
    EXPECT_EQ(FFlash->TGetProperty("_root", 10), "90");
    EXPECT_EQ(FFlash->TGetProperty("_root", 0), "50");
    EXPECT_EQ(FFlash->TGetProperty("_root", 1), "2.5");
    EXPECT_EQ(FFlash->TGetProperty("other", 0), "");
    EXPECT_EQ(FFlash->TGetProperty("_root", 5), "");
    std::setlocale(LC_ALL, old ? old : "C");
}

TEST_F(FlashPlayerTest, PaintToAndReactivate)
{
    FFlash->SetQuality2("Low");
    TBitmap bmp(200, 50, pf24bit);
    FFlash->PaintTo(bmp);
    QImage shown = FFlash->grab().toImage().convertToFormat(QImage::Format_RGB32);
    kvtest::RgbImage a = kvtest::ToRgb(bmp);
    for (int y = 0; y < 50; y += 5)
        for (int x = 0; x < 200; x += 5) {
            const uint8_t* p = &a.Pixels[size_t(y * 200 + x) * 3];
            ASSERT_EQ(qRgb(p[0], p[1], p[2]), shown.pixel(x, y)) << x << ", " << y;
        }
    FFlash->Tick();
    FParent.resize(400, 300);
    FFlash->Reactivate();
    EXPECT_EQ(FFlash->size(), QSize(400, 300));
    EXPECT_EQ(FFlash->CurrentFrame(), 1) << "the frame stays";
}

TEST(FlashPlayerFrames, AFrameNotDrawnInTimeIsDrawnOnByTheNextPaintsWhileTheMovieWaits)
{
    // Two frames of four squares across a 100 x 50 stage over blue: red, then green.
    kvtest::TempDir dir;
    kvtest::WriteSwf(dir.File("squares.swf"),
        "movie([background((0, 0, 255)),"
        " define_shape(1, (0, 500, 0, 1000), [solid((255, 0, 0, 255))], [], Path().rect(0, 0, 500, 1000)),"
        " define_shape(2, (0, 500, 0, 1000), [solid((0, 255, 0, 255))], [], Path().rect(0, 0, 500, 1000)),"
        " place2(1, 1, mtx=matrix()), place2(2, 1, mtx=matrix(tx=500)), place2(3, 1, mtx=matrix(tx=1000)),"
        " place2(4, 1, mtx=matrix(tx=1500)), show_frame(),"
        " place2(1, 2, move=True), place2(2, 2, move=True), place2(3, 2, move=True), place2(4, 2, move=True),"
        " show_frame()], width=100, height=50)");
    QWidget parent;
    parent.resize(200, 50);
    auto* flash = new TShockwaveFlash(&parent);
    flash->setGeometry(0, 0, 200, 50);
    flash->SetPlaying(true);
    flash->SetMovie(dir.File("squares.swf"));
    // No time at all: each paint draws one square.
    flash->SetFrameTimeBudget(std::chrono::milliseconds(0));
    // The squares as shown, shown all in the middle of the 200 x 50 view: r, g or b each.
    auto shown = [&] {
        const QImage image = flash->grab().toImage();
        std::string squares;
        for (int x : { 62, 87, 112, 137 }) {
            const QRgb c = image.pixel(x, 25);
            squares += c == qRgb(255, 0, 0) ? 'r' : c == qRgb(0, 255, 0) ? 'g' : c == qRgb(0, 0, 255) ? 'b' : '?';
        }
        return squares;
    };
    EXPECT_EQ(shown(), "rbbb") << "with no frame drawn whole, the frame as far as it has got";
    EXPECT_TRUE(flash->FrameUnfinished());
    flash->Tick();
    EXPECT_EQ(flash->CurrentFrame(), 0) << "the movie waits for the frame";
    EXPECT_EQ(shown(), "rrbb");
    EXPECT_EQ(shown(), "rrrb");
    EXPECT_EQ(shown(), "rrrr");
    EXPECT_FALSE(flash->FrameUnfinished());
    flash->Tick();
    EXPECT_EQ(flash->CurrentFrame(), 1);
    EXPECT_EQ(shown(), "rrrr") << "the last frame drawn whole stays while the next is drawn";
    EXPECT_EQ(shown(), "rrrr");
    flash->SetQuality2("High"); // a change of what the frame shows draws it again from its start
    std::string squares;
    int paints = 0;
    while (paints < 10 && (squares = shown()) == "rrrr")
        ++paints;
    EXPECT_EQ(squares, "gggg");
    EXPECT_EQ(paints + 1, 4) << "four paints, from the frame's start";
    flash->SetFrameTimeBudget(std::chrono::milliseconds(300));
    flash->GotoFrame(0);
    EXPECT_EQ(shown(), "rrrr") << "drawn whole in one paint";
}

// Counts the paints a widget gets.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int Paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        Paints += event->type() == QEvent::Paint;
        return false;
    }
};

// What the view shows, against the frame drawn afresh in its present state.
void ExpectShownIsCurrent(TShockwaveFlash& flash)
{
    const QImage shown = flash.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage fresh = flash.RenderImage(flash.width(), flash.height()).convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(shown == fresh) << "the picture shown is the frame as it is now";
}

// A stopped movie and a one-frame one cost nothing after their first frame: ticks neither paint nor draw, and a
// paint shows the frame drawn last. A sprite that plays, or any change of what the frame shows, draws it again.
TEST(FlashPlayerFrames, AStillFrameIsDrawnOnce)
{
    kvtest::TempDir dir;
    // One frame over blue: a red stage-wide bar and, at the stage's top-left corner, a button that is green up,
    // shows nothing while the mouse is over it and is yellow pressed. Besides: a second frame without the bar, or a sprite whose
    // two frames show a red square and nothing.
    const std::string still = dir.File("still.swf"), flip = dir.File("flip.swf"), sprite = dir.File("sprite.swf");
    const std::string tags = "background((0, 0, 255)),"
        " define_shape(1, (0, 2000, 0, 1000), [solid((255, 0, 0, 255))], [], Path().rect(0, 500, 2000, 1000)),"
        " define_shape(2, (0, 400, 0, 400), [solid((0, 255, 0, 255))], [], Path().rect(0, 0, 400, 400)),"
        " define_shape(3, (0, 400, 0, 400), [solid((255, 255, 0, 255))], [], Path().rect(0, 0, 400, 400)),"
        " define_button2(4, [('uh', 2, 1, matrix()), ('d', 3, 1, matrix())]),"
        " place2(1, 1, mtx=matrix()), place2(2, 4, mtx=matrix()),";
    kvtest::WriteSwf(still, "movie([" + tags + " show_frame()], width=100, height=50)");
    kvtest::WriteSwf(flip, "movie([" + tags + " show_frame(), remove2(1), show_frame()], width=100, height=50)");
    kvtest::WriteSwf(sprite, "movie([" + tags
        + " define_sprite(5, [place2(1, 2, mtx=matrix(tx=1000)), show_frame(), remove2(1), show_frame()]),"
          " place2(3, 5, mtx=matrix()), show_frame()], width=100, height=50)");

    QWidget parent;
    parent.resize(200, 50);
    auto* flash = new TShockwaveFlash(&parent);
    flash->setGeometry(0, 0, 200, 50);
    flash->SetPlaying(true);
    PaintCounter counter(flash);
    parent.show();
    // Ticks as the timer gives them, each followed by what the event loop does then.
    auto ticks = [&](int n) {
        const int paints = counter.Paints, begun = flash->FramesBegun();
        for (int i = 0; i < n; ++i) {
            flash->Tick();
            QApplication::processEvents();
        }
        return std::pair(counter.Paints - paints, flash->FramesBegun() - begun);
    };

    const struct {
        const char* What;
        std::string Movie;
        bool Stop;
        bool Drawn; // the ticks draw frames
    } movies[] = {
        { "one frame", still, false, false },
        { "two frames, stopped", flip, true, false },
        { "two frames, playing", flip, false, true },
        { "one frame with a playing sprite", sprite, false, true },
    };
    for (const auto& m : movies) {
        SCOPED_TRACE(m.What);
        flash->SetMovie(m.Movie);
        QApplication::processEvents();
        if (m.Stop)
            flash->StopPlay();
        EXPECT_EQ(flash->FramesBegun(), 1) << "the first frame";
        const auto [paints, draws] = ticks(50);
        if (m.Drawn) {
            // The window's own timer may tick too; the paints a tick asks for are drawn.
            EXPECT_GE(paints, 50);
            EXPECT_EQ(draws, paints) << "each tick changes the frame";
        } else {
            EXPECT_EQ(paints, 0) << "a tick that changes nothing asks for no paint";
            EXPECT_EQ(draws, 0);
            for (int i = 0; i < 20; ++i)
                flash->grab();
            EXPECT_EQ(flash->FramesBegun(), 1) << "a paint shows the frame drawn last";
        }
        ExpectShownIsCurrent(*flash);
    }

    // Each change of what the still frame shows draws it once more, and no more; what changes nothing draws nothing.
    flash->SetMovie(still);
    flash->grab();
    auto mouse = [&](QEvent::Type type, QPoint at) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, flash->mapToGlobal(at), button,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(flash, &event);
    };
    // The stage, 100 x 50 shown all in the 200 x 50 view, starts at x 50: the button covers 50-70 x 0-20.
    const QPoint overButton(60, 10), offButton(140, 40);
    const struct {
        const char* What;
        std::function<void()> Change;
        bool Draws;
    } changes[] = {
        { "ticks", [&] { ticks(10); }, false },
        { "a move off the button", [&] { mouse(QEvent::MouseMove, offButton); }, false },
        { "the mouse over the button", [&] { mouse(QEvent::MouseMove, overButton); }, true },
        { "a move within the button", [&] { mouse(QEvent::MouseMove, overButton + QPoint(2, 2)); }, false },
        { "the button pressed", [&] { mouse(QEvent::MouseButtonPress, overButton); }, true },
        { "the button released", [&] { mouse(QEvent::MouseButtonRelease, overButton); }, true },
        { "the mouse gone", [&] { mouse(QEvent::MouseMove, offButton); }, true },
        { "the same quality", [&] { flash->SetQuality2("High"); }, false },
        { "another quality", [&] { flash->SetQuality2("Low"); }, true },
        { "zoom", [&] { flash->Zoom(50); }, true },
        { "the same zoom", [&] { flash->Zoom(100); }, false },
        { "the scale mode", [&] { flash->SetScaleMode(2); }, true },
        { "the background", [&] { flash->SetBackgroundColor(0x00FF00); }, true },
        { "the root's rotation", [&] { flash->TSetProperty("_root", 10, "30"); }, true },
        { "the view's size", [&] { flash->resize(300, 80); }, true },
        { "the view's size again", [&] { flash->resize(300, 80); }, false },
        { "a seek to the frame shown", [&] { flash->GotoFrame(0); }, false },
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.What);
        const int begun = flash->FramesBegun();
        c.Change();
        QApplication::processEvents();
        flash->grab();
        flash->grab();
        EXPECT_EQ(flash->FramesBegun() - begun, c.Draws ? 1 : 0);
        ExpectShownIsCurrent(*flash);
    }
    flash->SetMovie(flip);
    flash->grab();
    flash->GotoFrame(1);
    flash->grab();
    flash->grab();
    EXPECT_EQ(flash->FramesBegun(), 2) << "a seek to another frame draws it";
    ExpectShownIsCurrent(*flash);
}

TEST(FlashPlayerFrames, AFrameHalfDrawnWhenTheWallpaperIsSetEndsAsTheFrameDrawnInOnePaint)
{
    // Translucent squares over each other, which show any of them drawn twice, and a bitmap, which the wallpaper's
    // picture asks of the movie's caches too.
    kvtest::TempDir dir;
    kvtest::WriteSwf(dir.File("layers.swf"),
        "movie([background((0, 0, 255)),"
        " define_shape(1, (0, 1000, 0, 1000), [solid((255, 0, 0, 100))], [], Path().rect(0, 0, 1000, 1000)),"
        " define_bits_lossless2(2, 2, 2, [[(255, 0, 255, 0), (255, 255, 255, 0)], [(255, 0, 0, 0), (128, 0, 0, 0)]]),"
        " *[place2(1 + i, 1, mtx=matrix(tx=150 * i, ty=0)) for i in range(6)],"
        " place2(10, 2, mtx=matrix(a=200, d=200, ty=600)), show_frame()], width=100, height=50)");
    QWidget parent;
    parent.resize(200, 50);
    auto* flash = new TShockwaveFlash(&parent);
    flash->setGeometry(0, 0, 200, 50);
    flash->SetMovie(dir.File("layers.swf"));
    const QImage whole = flash->RenderImage(200, 50).convertToFormat(QImage::Format_RGB32);
    flash->SetFrameTimeBudget(std::chrono::milliseconds(0));
    flash->grab();
    flash->grab();
    ASSERT_TRUE(flash->FrameUnfinished());
    TBitmap wallpaper(300, 80, pf24bit);
    flash->PaintTo(wallpaper);
    QImage shown;
    for (int paints = 0; paints < 20 && (paints == 0 || flash->FrameUnfinished()); ++paints)
        shown = flash->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_FALSE(flash->FrameUnfinished());
    EXPECT_EQ(shown, whole) << "the frame as drawn in one paint";
    TBitmap again(300, 80, pf24bit);
    flash->PaintTo(again);
    EXPECT_EQ(kvtest::ToRgb(wallpaper).Pixels, kvtest::ToRgb(again).Pixels) << "the wallpaper is the frame drawn whole";
}

// The entries of the context menu a right-click opens ("" when none opens); the entry named pick is chosen.
std::vector<std::string> ContextMenu(TShockwaveFlash& flash, const QString& pick)
{
    std::vector<std::string> entries;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator())
                continue;
            entries.push_back(a->text().toStdString());
            if (a->text() == pick)
                chosen = a;
        }
        menu->close();
        if (chosen)
            chosen->trigger();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), flash.mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(&flash, &event);
    QApplication::processEvents();
    return entries;
}

TEST_F(FlashPlayerTest, RightClickMenuOnlyWhenMenuIsOn)
{
    FParent.show();
    FFlash->GotoFrame(0); // frozen: the timer's ticks in the menu's event loop leave it there
    const std::vector<std::string> all { "Zoom In", "Zoom Out", "Show All", "Quality", "Play", "Loop", "Rewind",
        "Forward", "Back" };
    EXPECT_EQ(ContextMenu(*FFlash, "Zoom In"), all);
    EXPECT_DOUBLE_EQ(FFlash->ZoomArea(), 0.5) << "Zoom In halves the area";
    EXPECT_EQ(ContextMenu(*FFlash, "Show All"), all);
    EXPECT_DOUBLE_EQ(FFlash->ZoomArea(), 1);
    ContextMenu(*FFlash, "Forward");
    EXPECT_EQ(FFlash->CurrentFrame(), 1);
    EXPECT_FALSE(FFlash->Playing()) << "a seek leaves the movie frozen";
    ContextMenu(*FFlash, "Play");
    EXPECT_TRUE(FFlash->Playing());
    ContextMenu(*FFlash, "Play");
    EXPECT_FALSE(FFlash->Playing()) << "Play is a check mark: again, it pauses";
    FFlash->GotoFrame(1);
    FFlash->SetMenu(false);
    EXPECT_TRUE(ContextMenu(*FFlash, "Rewind").empty());
    EXPECT_EQ(FFlash->CurrentFrame(), 1);
}

TEST_F(FlashPlayerTest, AHandlerInANestedLoopHoldsTheMovie)
{
    int calls = 0;
    int frameInside = -1;
    FFlash->OnFSCommand = [&](const std::string& command, const std::string& args) {
        ++calls;
        EXPECT_EQ(command, "ping");
        EXPECT_EQ(args, "pong");
        FFlash->Tick(); // a timer tick while the box is up
        frameInside = FFlash->CurrentFrame();
    };
    FFlash->Tick(); // raises the FSCommand of the first frame
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(frameInside, 1) << "the tick inside the handler did not move the movie";
}

TEST(FlashPlayerRow, ButtonsSeekBarAndCounterDriveTheMovie)
{
    kvtest::ScopedSettingsStore store;
    kvtest::TempDir dir;
    TMainForm form;
    form.show();
    CurrentFile = MakeMovie(dir);
    form.ShowFlashMovie();
    FlashControl->OnFSCommand = nullptr; // the movie's own FSCommand is not under test here
    ASSERT_EQ(FlashControl->TotalFrames(), 3);
    auto row = [&] {
        form.FrameTimerTimer();
        return form.CurrentFrameLabel->Caption() + (form.btnPlay->isHidden() ? " pause" : " play");
    };
    EXPECT_EQ(row(), "0/3 pause") << "a movie starts playing; the row offers pause";
    form.btnPauseMouseUp();
    EXPECT_FALSE(FlashControl->Playing());
    FlashControl->Tick();
    EXPECT_EQ(row(), "0/3 play");
    form.btnPlayMouseUp();
    EXPECT_TRUE(FlashControl->Playing());
    FlashControl->Tick();
    EXPECT_EQ(row(), "1/3 pause");

    // The seek bar: a press and a drag seek, keeping the movie playing; after the release a move does nothing.
    const int width = form.ProgressBarFrame->width();
    ASSERT_GT(width, 0);
    form.ProgressBarFrameMouseDown(width + 20);
    EXPECT_EQ(FlashControl->CurrentFrame(), 2) << "past the bar's end: the last frame";
    EXPECT_TRUE(FlashControl->Playing());
    form.ProgressBarFrameMouseMove(0);
    EXPECT_EQ(FlashControl->CurrentFrame(), 0);
    form.ProgressBarFrameMouseUp();
    form.ProgressBarFrameMouseMove(width);
    EXPECT_EQ(FlashControl->CurrentFrame(), 0) << "no drag after the release";
    FlashControl->Tick();
    form.btnPauseMouseUp();
    EXPECT_EQ(FlashControl->CurrentFrame(), 1);
    form.ProgressBarFrameMouseDown(width * 3 / 4);
    form.ProgressBarFrameMouseUp();
    EXPECT_EQ(FlashControl->CurrentFrame(), 2) << "round(3 x 0.75) = 2";
    EXPECT_FALSE(FlashControl->Playing()) << "a paused movie stays paused after a seek";

    form.btnPlayMouseUp();
    form.btnStopMouseUp();
    EXPECT_EQ(FlashControl->CurrentFrame(), 0);
    EXPECT_FALSE(FlashControl->Playing());
    FlashControl->Tick();
    EXPECT_EQ(row(), "0/3 play") << "stopped: back at the start, frozen";
    CurrentFile.clear();
}

// A movie that ends without a ShowFrame plays what its tags place as its one frame, as any one-frame movie.
TEST(FlashPlayerRow, AMovieWithoutAShowFrameShowsItsOneFrame)
{
    kvtest::ScopedSettingsStore store;
    kvtest::TempDir dir;
    TMainForm form;
    form.show();
    CurrentFile = dir.File("no-show-frame.swf");
    kvtest::WriteSwf(CurrentFile,
        "movie([background((0, 0, 255)), define_shape(1, (0, 2000, 0, 1000), [solid((255, 0, 0, 255))], [],"
        " Path().rect(0, 0, 2000, 1000)), place2(1, 1, mtx=matrix())], width=100, height=50)");
    form.ShowFlashMovie();
    ASSERT_TRUE(FlashControl->isVisible());
    EXPECT_EQ(FlashControl->TotalFrames(), 1);
    FlashControl->Tick();
    form.FrameTimerTimer();
    EXPECT_EQ(form.CurrentFrameLabel->Caption(), "0/1") << "frame 0 of 1, the counter counting from 0";
    const QImage shown = FlashControl->grab().toImage();
    EXPECT_EQ(shown.pixel(shown.width() / 2, shown.height() / 2), qRgb(255, 0, 0)) << "the placed shape";
    CurrentFile.clear();
}

TEST(FlashPlayerRow, FsCommandBoxOnlyWithTheSetting)
{
    kvtest::ScopedSettingsStore store;
    std::vector<std::string> boxes;
    auto old = SetMessageBoxHandler([&](const std::string& text, const std::string&, TMessageKind) { boxes.push_back(text); });
    TMainForm form;
    FlashFSCommand = false;
    form.FlashControlFSCommand("quit", "<b>x</b>");
    EXPECT_TRUE(boxes.empty());
    FlashFSCommand = true;
    form.FlashControlFSCommand("quit", "<b>x</b>");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Command: quit\r\nArgs: <b>x</b>");
    FlashFSCommand = false;
    SetMessageBoxHandler(old);
}

} // namespace

TEST(FlashPlayerFrames, AFrameFinishedForTheWallpaperKeepsTheViewItWasDrawnFor)
{
    // Six red squares across a 100 x 50 stage over blue: zoomed in, the stage's middle fills the view with red.
    kvtest::TempDir dir;
    kvtest::WriteSwf(dir.File("squares.swf"),
        "movie([background((0, 0, 255)),"
        " define_shape(1, (0, 300, 0, 1000), [solid((255, 0, 0, 255))], [], Path().rect(0, 0, 300, 1000)),"
        " *[place2(1 + i, 1, mtx=matrix(tx=50 + 320 * i)) for i in range(6)], show_frame()], width=100, height=50)");
    QWidget parent;
    parent.resize(200, 50);
    auto* flash = new TShockwaveFlash(&parent);
    flash->setGeometry(0, 0, 200, 50);
    flash->SetMovie(dir.File("squares.swf"));
    flash->grab();
    // Zoomed in, the frame is half drawn when the wallpaper is set, which finishes it; zoomed out again, the whole
    // stage shows, not the zoomed frame.
    flash->Zoom(25);
    flash->SetFrameTimeBudget(std::chrono::milliseconds(0));
    flash->grab();
    ASSERT_TRUE(flash->FrameUnfinished());
    TBitmap wallpaper(200, 50, pf24bit);
    flash->PaintTo(wallpaper);
    flash->SetFrameTimeBudget(std::chrono::milliseconds(300));
    flash->Zoom(0);
    const QImage shown = flash->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown.pixel(10, 25), qRgb(0, 0, 255)) << "the margin of the stage shown whole";
    ExpectShownIsCurrent(*flash);
}

TEST(FlashPlayerFrames, AStillFrameThatLeftWorkForLaterIsDrawnAgainUntilNoneIsLeft)
{
    if (!swf::VideoDecodingAvailable())
        KV_SKIP_WITHOUT_TOOL("built without libavcodec");
    // One frame that shows picture 47 of a 2048 x 2048 stream whose only key frame is its first, over a 100 x 100
    // stage: the key frame is red, the pictures after it repeat it, and picture 47 is blue. A decoder call gets to
    // picture 31 at most.
    kvtest::TempDir dir;
    const std::string movie = dir.File("video.swf");
    kvtest::WriteSwf(movie,
        "movie([define_video_stream(1, 48, 2048, 2048),"
        " video_frame(1, 0, sorenson_picture(2048, 2048, 'intra')),"
        " *[video_frame(1, i, sorenson_picture(2048, 2048, 'skipped')) for i in range(1, 47)],"
        " video_frame(1, 47, sorenson_picture(2048, 2048, 'intra_in_inter', (41, 240, 110))),"
        " place2(1, 1, mtx=matrix(a=100 / 2048, d=100 / 2048), ratio=47), show_frame()], width=100, height=100)");
    auto blue = [](const QImage& image) {
        const QRgb p = image.isNull() ? 0 : image.pixel(50, 50);
        return qBlue(p) > 200 && qRed(p) < 60;
    };
    QWidget parent;
    parent.resize(100, 100);
    auto* flash = new TShockwaveFlash(&parent);
    flash->setGeometry(0, 0, 100, 100);
    parent.show();

    // The window's paints, and the wallpaper's picture of a movie just loaded.
    flash->SetMovie(movie);
    QImage shown;
    for (int round = 0; round < 20 && !blue(shown); ++round) {
        QApplication::processEvents();
        shown = flash->grab().toImage();
    }
    EXPECT_TRUE(blue(shown)) << "the paints go on to picture 47";
    const int begun = flash->FramesBegun();
    for (int i = 0; i < 10; ++i) {
        flash->Tick();
        QApplication::processEvents();
        flash->grab();
    }
    EXPECT_EQ(flash->FramesBegun(), begun) << "with nothing left, the still frame is not drawn again";
    ExpectShownIsCurrent(*flash);

    flash->SetMovie(movie);
    EXPECT_TRUE(blue(flash->RenderImage(100, 100))) << "the wallpaper's picture is drawn until it shows picture 47";
}
