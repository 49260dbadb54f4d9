// A shown movie's place in the window: on the first show and after every change of the window's parts the player
// covers exactly the area between the top panels and the player row, outside the scrolling box, and the row with
// its seek bar and counter lies inside the window. Checked offscreen, and on a virtual X display where the window
// system sizes and shows the window in its own time.

#include "KvApplication.h"
#include "Main_Form.h"
#include "QtTestApp.h"
#include "SetSkinModule.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QtTest/QTest>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A 550 x 400 movie of two frames on a green stage, written by our SWF writer.
std::string MakeStageMovie(const kvtest::TempDir& dir)
{
    kvtest::WriteSwf(
        dir.File("stage.swf"), "movie([background((0, 160, 0)), show_frame(), show_frame()], width=550, height=400)");
    return dir.File("stage.swf");
}

std::string Text(const QRect& r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x"
        + std::to_string(r.height());
}

// What is wrong with the movie's layout, one line per fault; "" when nothing is.
std::string LayoutFaults(TMainForm& form)
{
    std::string faults;
    // The window's client area inside its frame, less the visible bands at the top and the row at the bottom.
    QRect area = form.layout()->contentsRect();
    for (QWidget* band : { static_cast<QWidget*>(form.ButtonsPanel), static_cast<QWidget*>(form.InfoPanel) })
        if (band->isVisible())
            area.setTop(std::max(area.top(), band->geometry().bottom() + 1));
    const QRect row = form.NavButtonPanel->geometry();
    if (form.NavButtonPanel->isVisible()) {
        area.setBottom(row.top() - 1);
        if (!form.layout()->contentsRect().contains(row))
            faults += "player row at " + Text(row) + " outside the window\n";
        for (QWidget* part :
            { static_cast<QWidget*>(form.ProgressBarFrame), static_cast<QWidget*>(form.CurrentFrameLabel) }) {
            const QRect placed(form.NavButtonPanel->mapTo(&form, part->pos()), part->size());
            if (!row.contains(placed))
                faults += part->objectName().toStdString() + " at " + Text(placed) + " outside the row " + Text(row)
                    + "\n";
        }
    }
    if (!FlashControl->isVisible())
        faults += "player hidden\n";
    else if (FlashControl->geometry() != area)
        faults += "player at " + Text(FlashControl->geometry()) + " for the area " + Text(area) + "\n";
    if (form.ScrollBox->HorzScrollBarVisible() || form.ScrollBox->VertScrollBarVisible())
        faults += "scroll bar shown\n";
    return faults;
}

// A main window on a fresh settings store, its program folder holding the start clip.
class MovieLayout {
public:
    MovieLayout()
    {
        ResetViewerState();
        CommandLineArgs.clear();
        std::filesystem::copy_file(
            std::string(KV_SOURCE_DIR) + "/Data/" + StartClipName, FProgramDir.File(StartClipName));
        std::filesystem::create_directories(FProgramDir.File("Data"));
        std::filesystem::copy(std::string(KV_SOURCE_DIR) + "/Data/Font", FProgramDir.File("Data/Font"));
        SetProgramDir(FProgramDir.Path());
        setenv("KV_DATA_DIR", FDataDir.Path().c_str(), 1); // where an opened skin is installed
    }
    ~MovieLayout()
    {
        unsetenv("KV_DATA_DIR");
        SetProgramDir("");
    }

    // Shows the window for the first time and gives the faults found at once and once its events are served.
    std::string FirstShow(TMainForm& form, const std::function<void()>& settle)
    {
        form.show();
        form.FrameTimerTimer(); // the counter's text
        std::string faults = LayoutFaults(form);
        settle();
        return faults + LayoutFaults(form);
    }

    // Runs each change of the window's parts and gives the faults after each, named by the change.
    std::string AfterChanges(TMainForm& form, const std::function<void()>& settle)
    {
        const std::pair<const char*, std::function<void()>> changes[] = {
            { "F11 off", [&] { form.FormKeyDown(vk::F11); } },
            { "F12 off", [&] { form.FormKeyDown(vk::F12); } },
            { "F11 on", [&] { form.FormKeyDown(vk::F11); } },
            { "F12 on", [&] { form.FormKeyDown(vk::F12); } },
            { "maximise", [&] { form.ToggleMaximize(); } },
            { "restore", [&] { form.ToggleMaximize(); } },
            { "full screen", [&] { form.ToggleFullScreen(); } },
            { "window", [&] { form.ToggleFullScreen(); } },
        };
        std::string faults;
        for (const auto& [name, change] : changes) {
            change();
            const std::string atOnce = LayoutFaults(form);
            settle();
            const std::string settled = LayoutFaults(form);
            if (!atOnce.empty() || !settled.empty())
                faults += std::string(name) + ": " + atOnce + settled;
        }
        return faults;
    }

    kvtest::ScopedSettingsStore FStore;
    kvtest::TempDir FProgramDir;
    kvtest::TempDir FDataDir;
    kvtest::TempDir FDir;
};

void SettleOffscreen()
{
    QCoreApplication::processEvents();
}

TEST(MovieLayoutTest, TheStartClipFillsItsAreaOnTheFirstShow)
{
    MovieLayout fixture;
    TMainForm form;
    EXPECT_EQ(fixture.FirstShow(form, SettleOffscreen), "");
    EXPECT_EQ(form.FileNameLabel->Caption(), StartClipName);
    EXPECT_EQ(fixture.AfterChanges(form, SettleOffscreen), "");
}

TEST(MovieLayoutTest, AMovieOnTheCommandLineFillsItsAreaOnTheFirstShow)
{
    MovieLayout fixture;
    CommandLineArgs = { MakeStageMovie(fixture.FDir) };
    TMainForm form;
    EXPECT_EQ(fixture.FirstShow(form, SettleOffscreen), "");
    EXPECT_EQ(form.ImageSizeLabel->Caption(), "550x400");
    EXPECT_EQ(fixture.AfterChanges(form, SettleOffscreen), "");
}

// Relative luminance of a colour and the contrast ratio of two, as the web's accessibility guidelines define them.
double Luminance(QColor c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
double Contrast(QColor a, QColor b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The frame counter as drawn in the player row of the built-in skin and of the shipped dark one: the whole height
// of its digits inside the row, about as much room above them as below, and readable on the row's colour.
TEST(MovieLayoutTest, TheCounterSitsWholeInTheMiddleOfTheRowAndStandsOut)
{
    MovieLayout fixture;
    CommandLineArgs = { MakeStageMovie(fixture.FDir) };
    TMainForm form;
    form.show();
    ASSERT_TRUE(form.FontAdded());
    EXPECT_EQ(form.CurrentFrameLabel->font().family(), form.PrivateFontFamily());
    for (const char* skin : { "", "Graphite.kvskin" }) {
        SCOPED_TRACE(*skin ? skin : "built-in skin");
        if (*skin)
            LoadSkin(std::string(KV_SOURCE_DIR) + "/Data/Skins/" + skin);
        form.CurrentFrameLabel->SetCaption("80/240");
        const QImage row = form.NavButtonPanel->grab().toImage();
        const QRect label = form.CurrentFrameLabel->geometry();
        ASSERT_TRUE(QRect(1, 0, row.width() - 1, row.height()).contains(label)) << Text(label);
        const QColor face = row.pixelColor(label.left() - 1, 1);
        int inkTop = row.height(), inkBottom = -1;
        QColor ink = face;
        for (int y = 0; y < row.height(); ++y)
            for (int x = label.left(); x <= label.right() && x < row.width(); ++x)
                if (row.pixelColor(x, y) != face) {
                    inkTop = std::min(inkTop, y);
                    inkBottom = std::max(inkBottom, y);
                    if (Contrast(row.pixelColor(x, y), face) > Contrast(ink, face))
                        ink = row.pixelColor(x, y);
                }
        const QRect digits = QFontMetrics(form.CurrentFrameLabel->font()).tightBoundingRect("80/240");
        ASSERT_GE(inkBottom, 0) << "no counter drawn";
        // Smoothing may add a pixel at either end; a cut takes away far more.
        EXPECT_GE(inkBottom - inkTop + 1, digits.height()) << "the digits are cut";
        EXPECT_GT(inkTop, 0);
        EXPECT_LT(inkBottom, row.height() - 1);
        EXPECT_LE(std::abs(inkTop - (row.height() - 1 - inkBottom)), 3)
            << "rows " << inkTop << " to " << inkBottom << " of " << row.height();
        EXPECT_GE(Contrast(ink, face), 4.5) << ink.name().toStdString() << " on " << face.name().toStdString();
    }
}

// The counter of a long movie in the default 400-pixel window, with the built-in skin and the shipped one: the
// widest count it shows lies whole inside the row, right of the seek bar; a short movie keeps the usual bar.
TEST(MovieLayoutTest, TheCounterOfAFiveDigitCountIsShownWhole)
{
    MovieLayout fixture;
    kvtest::WriteSwf(fixture.FDir.File("long.swf"), "movie([show_frame()] * 12000, width=550, height=400)");
    CommandLineArgs = { fixture.FDir.File("long.swf") };
    TMainForm form;
    form.show();
    form.resize(400, 400);
    QCoreApplication::processEvents();
    ASSERT_EQ(FlashTotalFrames, 12000);
    for (const char* skin : { "", "Graphite.kvskin" }) {
        SCOPED_TRACE(*skin ? skin : "built-in skin");
        if (*skin)
            LoadSkin(std::string(KV_SOURCE_DIR) + "/Data/Skins/" + skin);
        FlashControl->StopPlay();
        for (int frame : { 11999, 8888 }) {
            FlashControl->GotoFrame(frame);
            form.FrameTimerTimer();
            const std::string text = std::to_string(frame) + "/12000";
            ASSERT_EQ(form.CurrentFrameLabel->Caption(), text);
            const QRect label = form.CurrentFrameLabel->geometry();
            EXPECT_GE(
                label.width(), form.CurrentFrameLabel->fontMetrics().horizontalAdvance(QString::fromStdString(text)));
            EXPECT_LE(label.right(), form.NavButtonPanel->width() - 1)
                << Text(label) << " in a row of " << form.NavButtonPanel->width();
            EXPECT_LE(form.ProgressBarFrame->geometry().right(), label.left()) << Text(label);
        }
    }
    // A movie of two frames keeps the bar as long as ever.
    CurrentFile = MakeStageMovie(fixture.FDir);
    form.OpenFile(CurrentFile);
    ASSERT_EQ(FlashTotalFrames, 2);
    EXPECT_EQ(form.ProgressBarFrame->width(), form.NavButtonPanel->width() - 140);
}

// The same on a virtual X display: this program runs again there with only the test below, which is registered
// only in that run.
TEST(MovieLayoutTest, OnAnXDisplayAfterTheWindowSystemHasShownTheWindow)
{
    if (kvtest::Run("command -v xvfb-run").ExitCode != 0)
        KV_SKIP_WITHOUT_TOOL("xvfb-run is not installed (package xvfb)");
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    // The X keyboard library and the session bus library trip the sanitizers in ways that are not ours (see the
    // process tests); leaks are checked by the offscreen tests.
    kvtest::RunResult r = kvtest::Run("KV_MOVIE_LAYOUT_ON_X=1 QT_QPA_PLATFORM=xcb "
                                      "ASAN_OPTIONS=strict_string_checks=0:detect_leaks=0 timeout 300 xvfb-run -a -s "
                                      "'-screen 0 1024x768x24' "
        + kvtest::Quote(self) + " --gtest_filter='MovieLayoutOnX.*' 2>&1");
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_NE(r.Output.find("[  PASSED  ] 2 tests"), std::string::npos) << r.Output;
}

void SettleOnX(TMainForm& form)
{
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Whatever the X server sends back about the window's new bounds arrives in these rounds.
    for (int i = 0; i < 5; ++i)
        QTest::qWait(20);
}

class MovieLayoutOnX : public ::testing::Test {
public:
    explicit MovieLayoutOnX(bool withMovie)
        : FWithMovie(withMovie)
    {
    }
    void TestBody() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        MovieLayout fixture;
        if (FWithMovie)
            CommandLineArgs = { MakeStageMovie(fixture.FDir) };
        TMainForm form;
        auto settle = [&] { SettleOnX(form); };
        EXPECT_EQ(fixture.FirstShow(form, settle), "");
        EXPECT_EQ(form.FileNameLabel->Caption(), FWithMovie ? "stage.swf" : StartClipName);
        EXPECT_EQ(fixture.AfterChanges(form, settle), "");
    }

private:
    bool FWithMovie;
};

[[maybe_unused]] const bool RegisteredOnX = std::getenv("KV_MOVIE_LAYOUT_ON_X")
    && (::testing::RegisterTest("MovieLayoutOnX", "StartClip", nullptr, nullptr, __FILE__, __LINE__,
            []() -> ::testing::Test* { return new MovieLayoutOnX(false); }),
        ::testing::RegisterTest("MovieLayoutOnX", "MovieOnTheCommandLine", nullptr, nullptr, __FILE__, __LINE__,
            []() -> ::testing::Test* { return new MovieLayoutOnX(true); }),
        true);

} // namespace
