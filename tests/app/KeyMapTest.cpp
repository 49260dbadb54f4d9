/*
 * Drives the main viewer form with key events and checks the named key actions each press records,
 * plus the file, full-screen, scroll and movie-frame state that follows. SetUp hooks the form's
 * key-action callback into Actions and seeds three bitmaps and a one-frame movie. Press clears
 * Actions before each click, so a result holds that press only. The last test uses a player
 * subclass that logs its calls to check the rotate and seek helpers.
 */
#include "ViewerFixture.h"

#include "ViewRules.h"

#include <QLineEdit>
#include <utility>

namespace {

class KeyMapTest : public kvtest::ViewerTest {
protected:
    void SetUp() override
    {
        ViewerTest::SetUp();
        // Actions are stored by name, so expectations compare plain strings.
        FForm->OnKeyAction = [this](TKeyAction action) { Actions.push_back(KeyActionName(action)); };
        // Three pictures; the middle one is shown, so every step goes somewhere.
        for (const char* name : { "a.bmp", "b.bmp", "c.bmp" })
            Fixture(name, kvtest::MakeBmp(8, 6));
        // A movie with an empty stage and one frame.
        Fixture("m.swf", { 'F', 'W', 'S', 9, 17, 0, 0, 0, 0x00, 0x00, 0x18, 1, 0, 0x40, 0x00, 0, 0 });
    }
    std::vector<std::string> Press(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        Actions.clear();
        QTest::keyClick(target, key, modifiers);
        return Actions;
    }

    std::vector<std::string> Actions;
};

TEST_F(KeyMapTest, KeysByExtensionAndKeypad)
{
    using V = std::vector<std::string>;
    struct Case {
        Qt::Key Key;
        bool Keypad;
        const char* File;
        V Recorded;
    };
    // Each key pairs a file where it acts with one where it records nothing. Space, Backspace and
    // R do nothing on the movie, and F12 acts only there. The keypad keys need the keypad
    // modifier. Home on a.bmp and End on m.swf, the first and last names, record nothing, while
    // PageDown on m.swf still records NextFile.
    const Case cases[] = {
        { Qt::Key_Space, false, "b.bmp", { "NextFile" } },
        { Qt::Key_Space, false, "m.swf", {} },
        { Qt::Key_Backspace, false, "b.bmp", { "PrevFile" } },
        { Qt::Key_Backspace, false, "m.swf", {} },
        { Qt::Key_PageDown, false, "m.swf", { "NextFile" } },
        { Qt::Key_PageUp, false, "b.bmp", { "PrevFile" } },
        { Qt::Key_Home, false, "b.bmp", { "FirstFile" } },
        { Qt::Key_Home, false, "a.bmp", {} },
        { Qt::Key_End, false, "b.bmp", { "LastFile" } },
        { Qt::Key_End, false, "m.swf", {} },
        { Qt::Key_Down, false, "b.bmp", { "ScrollDown" } },
        { Qt::Key_Asterisk, true, "b.bmp", { "FitToggle" } },
        { Qt::Key_Asterisk, false, "b.bmp", {} },
        { Qt::Key_Plus, true, "b.bmp", { "ZoomIn" } },
        { Qt::Key_Plus, false, "b.bmp", {} },
        { Qt::Key_Minus, true, "b.bmp", { "ZoomOut" } },
        { Qt::Key_Minus, false, "b.bmp", {} },
        { Qt::Key_L, false, "b.bmp", { "RotateLeft" } },
        { Qt::Key_R, false, "b.bmp", { "RotateRight" } },
        { Qt::Key_R, false, "m.swf", {} },
        { Qt::Key_F12, false, "m.swf", { "PlayerRow" } },
        { Qt::Key_F12, false, "b.bmp", {} },
        { Qt::Key_F11, false, "b.bmp", { "InfoPanel" } },
        { Qt::Key_F1, false, "b.bmp", { "Settings" } },
        { Qt::Key_F2, false, "b.bmp", { "Rename" } },
        { Qt::Key_Delete, false, "b.bmp", { "Delete" } },
        { Qt::Key_Return, false, "b.bmp", { "FullScreen" } },
        { Qt::Key_Enter, true, "b.bmp", { "FullScreen" } },
    };
    // Later cases still open b.bmp, so Delete must leave it in place.
    Answer = false; // the delete key asks, and is told no
    for (const auto& c : cases) {
        OpenShown(Dir.File(c.File));
        // Return turns full screen on; turning it off here keeps the keypad Enter case from
        // starting in full screen.
        if (FullScreen)
            FForm->ToggleFullScreen();
        EXPECT_EQ(Press(FForm.get(), c.Key, c.Keypad ? Qt::KeypadModifier : Qt::NoModifier), c.Recorded)
            << c.File << " key " << std::hex << c.Key << (c.Keypad ? " keypad" : "");
    }
}

TEST_F(KeyMapTest, OneActionPerPressWhateverHasTheFocusAndTheControlStillGetsTheKey)
{
    OpenShown(Dir.File("a.bmp"));
    // A control inside the window that has the focus and does not take the key.
    auto* edit = new QLineEdit(FForm->InfoPanel);
    edit->show();
    // The edit sits inside the form and holds the focus, and the form is made the active window
    // before any key is sent.
    edit->setFocus();
    FForm->activateWindow();
    // Sent to the edit rather than the form, PageDown still records one NextFile and moves from
    // a.bmp to b.bmp.
    EXPECT_EQ(Press(edit, Qt::Key_PageDown), (std::vector<std::string> { "NextFile" }));
    EXPECT_EQ(CurrentFile, Dir.File("b.bmp"));
    // The focused control receives the key as well.
    Press(edit, Qt::Key_X);
    EXPECT_EQ(edit->text().toStdString(), "x");
    // X is no key action, so that press records nothing while the edit gets the letter.
    EXPECT_TRUE(Actions.empty());
    // Deleting the child removes it from the info panel before the fixture tears the form down.
    delete edit;
}

TEST_F(KeyMapTest, AHeldEnterTogglesFullScreenOnceAndOtherHeldKeysRepeat)
{
    OpenShown(Dir.File("a.bmp"));
    ASSERT_FALSE(FullScreen);
    // What the window system sends while a key is held: one press, then presses marked as repeats.
    auto hold = [this](Qt::Key key, int repeats) {
        Actions.clear();
        // Press 0 goes out unmarked and the rest carry the autorepeat flag, so repeats + 1 presses
        // come before one release.
        for (int i = 0; i <= repeats; ++i) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), i > 0);
            QApplication::sendEvent(FForm.get(), &press);
        }
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(FForm.get(), &release);
        return Actions;
    };
    // Six repeats still give one FullScreen, because only the first press of a hold toggles.
    EXPECT_EQ(hold(Qt::Key_Return, 6), (std::vector<std::string> { "FullScreen" }));
    EXPECT_TRUE(FullScreen);
    EXPECT_EQ(hold(Qt::Key_Return, 3), (std::vector<std::string> { "FullScreen" })) << "each new hold toggles";
    EXPECT_FALSE(FullScreen);
    // A held PageDown walks on, one file per repeat.
    EXPECT_EQ(hold(Qt::Key_PageDown, 1), (std::vector<std::string> { "NextFile", "NextFile" }));
    // One repeat fires NextFile twice, going from a.bmp past b.bmp to c.bmp.
    EXPECT_EQ(CurrentFile, Dir.File("c.bmp"));

    // X sends a repeat as a release and a press of the same moment; when the window was rebuilt in between, they
    // come unmarked. Such a press is a repeat too; a press of a later moment is a new one. The keypad's Enter is
    // the same key.
    for (const auto& [code, modifiers] :
        { std::pair { Qt::Key_Return, Qt::NoModifier }, std::pair { Qt::Key_Enter, Qt::KeypadModifier } }) {
        SCOPED_TRACE(code == Qt::Key_Enter ? "keypad Enter" : "Enter");
        // These events carry no autorepeat flag, so only the timestamp marks a repeat.
        auto send = [&](QEvent::Type type, quint64 time) {
            QKeyEvent key(type, code, modifiers);
            key.setTimestamp(time);
            QApplication::sendEvent(FForm.get(), &key);
        };
        Actions.clear();
        send(QEvent::KeyPress, 1000);
        send(QEvent::KeyRelease, 1660);
        // This press shares the 1660 timestamp of the release before it, so it counts as a repeat
        // and records nothing.
        send(QEvent::KeyPress, 1660);
        send(QEvent::KeyRelease, 1700);
        EXPECT_EQ(Actions, (std::vector<std::string> { "FullScreen" }));
        send(QEvent::KeyPress, 2500);
        send(QEvent::KeyRelease, 2600);
        EXPECT_EQ(Actions, (std::vector<std::string> { "FullScreen", "FullScreen" }));
        // Two toggles per pass leave full screen off, so the keypad pass starts in the same state
        // as the first.
        EXPECT_FALSE(FullScreen);
    }
}

TEST_F(KeyMapTest, CommandsOnTheShownFileNeedOne)
{
    FForm->ShowNotice("Cannot open file: x");
    // CurrentFile names a file that was never opened into the view, so the keypad zoom and rotate
    // below must show no file and leave the angle at 0.
    CurrentFile = Dir.File("a.bmp");
    Press(FForm.get(), Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(FForm->FileNameLabel->Caption(), "Nothing is open");
    FForm->ShowNotice("x");
    Press(FForm.get(), Qt::Key_R);
    EXPECT_EQ(FForm->FileNameLabel->Caption(), "Nothing is open");
    EXPECT_EQ(RotateAngle, 0);
}

TEST_F(KeyMapTest, SettingsOpenModallyFromTheKeyAndTheButton)
{
    OpenShown(Dir.File("a.bmp"));
    Press(FForm.get(), Qt::Key_F1);
    FForm->btnSettingsClick();
    EXPECT_EQ(ModalDialogs, (std::vector<std::string> { "SettingsForm", "SettingsForm" }));
}

TEST_F(KeyMapTest, EscapeClosesTheMainWindow)
{
    OpenShown(Dir.File("a.bmp"));
    Press(FForm.get(), Qt::Key_Escape);
    // Lets posted events run before visibility is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(FForm->isVisible());
}

TEST_F(KeyMapTest, ArrowsScrollALargePictureByALineAndCtrlArrowsStepAMovie)
{
    Fixture("big.bmp", kvtest::MakeBmp(2000, 2000));
    OpenShown(Dir.File("big.bmp"));
    struct Step {
        Qt::Key Key;
        int Horz;
        int Vert;
    };
    // The steps below are cumulative offsets from these positions, 8 pixels per arrow: two Downs
    // give 16, and Up takes it back to 8.
    const int horz = FForm->ScrollBox->HorzPosition(), vert = FForm->ScrollBox->VertPosition();
    for (auto [key, dx, dy] : { Step { Qt::Key_Down, 0, 8 }, Step { Qt::Key_Down, 0, 16 },
             Step { Qt::Key_Right, 8, 16 }, Step { Qt::Key_Up, 8, 8 }, Step { Qt::Key_Left, 0, 8 } }) {
        Press(FForm.get(), key);
        EXPECT_EQ(FForm->ScrollBox->HorzPosition(), horz + dx) << key;
        EXPECT_EQ(FForm->ScrollBox->VertPosition(), vert + dy) << key;
    }
    // A paused movie of 20 frames: Ctrl+Right steps five frames on and stops at the last, Ctrl+Left five back.
    std::vector<uint8_t> movie { 'F', 'W', 'S', 9, 0, 0, 0, 0, 0x00, 0x00, 0x18, 20, 0 };
    for (int i = 0; i < 20; ++i) {
        movie.push_back(0x40); // ShowFrame
        movie.push_back(0x00);
    }
    movie.push_back(0);
    movie.push_back(0);
    // Byte 4 takes the final size, so it is written after the last push: 13 + 20 × 2 + 2 = 55.
    movie[4] = uint8_t(movie.size());
    OpenShown(Fixture("long.swf", movie));
    ASSERT_NE(FlashControl, nullptr);
    ASSERT_EQ(FlashControl->TotalFrames(), 20);
    // Stopped at frame 0, each step starts from a known frame and must leave the movie paused.
    FlashControl->StopPlay();
    FlashControl->GotoFrame(0);
    // Frames run 0 to 19. Three steps of 5 reach 15, the fourth stops at 19 rather than 20, and
    // Left takes 5 off to reach 14.
    for (auto [key, frame] : { std::pair { Qt::Key_Right, 5 }, std::pair { Qt::Key_Right, 10 },
             std::pair { Qt::Key_Right, 15 }, std::pair { Qt::Key_Right, 19 }, std::pair { Qt::Key_Left, 14 } }) {
        Press(FForm.get(), key, Qt::ControlModifier);
        EXPECT_EQ(FlashControl->CurrentFrame(), frame) << key;
        EXPECT_FALSE(FlashControl->Playing());
    }
}

// A player that records what it is asked.
class TRecordingPlayer : public TShockwaveFlash {
public:
    TRecordingPlayer()
        : TShockwaveFlash(nullptr)
    {
    }
    // Every get is logged and answers Rotation whatever property is asked, so the test controls
    // the value the rotate helper reads.
    std::string TGetProperty(const std::string& target, int property) override
    {
        Calls.push_back("get " + target + " " + std::to_string(property));
        return Rotation;
    }
    void TSetProperty(const std::string& target, int property, const std::string& value) override
    {
        Calls.push_back("set " + target + " " + std::to_string(property) + " " + value);
    }
    // Also moves Frame, so CurrentFrame reports where the last seek went.
    void GotoFrame(int frame) override
    {
        Calls.push_back("goto " + std::to_string(frame));
        Frame = frame;
    }
    int CurrentFrame() const override { return Frame; }
    // With 100 frames the last index is 99, which is where the end-of-movie seek must stop.
    int TotalFrames() const override { return 100; }
    bool IsPlaying() const override { return PlayingNow; }
    void Play() override { Calls.push_back("play"); }

    std::vector<std::string> Calls;
    std::string Rotation = "0";
    int Frame = 10;
    bool PlayingNow = true;
};

TEST(MovieCommands, TurnAndSeekThroughThePlayer)
{
    kvtest::TempDir dir;
    // A 550 x 400 stage: 11000 x 8000 twips in a rectangle of 15-bit fields.
    const std::vector<uint8_t> movie { 'F', 'W', 'S', 9, 25, 0, 0, 0, 0x78, 0x00, 0x05, 0x5F, 0x00, 0x00, 0x0F, 0xA0,
        0x00, 0x00, 0x18, 0x01, 0x00, 0x40, 0x00, 0x00, 0x00 };
    kvtest::WriteFile(dir.File("m.swf"), movie);
    TRecordingPlayer player;
    player.Rotation = "-90";
    // The −90 read back plus 90 gives 0, and at 0 both position properties are set to 0.
    RotateFlashMovie(player, 90, dir.File("m.swf"));
    EXPECT_EQ(player.Calls,
        (std::vector<std::string> { "get _root 10", "set _root 10 0", "set _root 0 0", "set _root 1 0" }));
    player.Calls.clear();
    player.Rotation = "90";
    // 90 plus 90 gives 180, and the position properties take the stage's 550 by 400 size.
    RotateFlashMovie(player, 90, dir.File("m.swf"));
    EXPECT_EQ(player.Calls,
        (std::vector<std::string> { "get _root 10", "set _root 10 180", "set _root 0 550", "set _root 1 400" }));
    // An unreadable header turns the movie but leaves it where it is.
    player.Calls.clear();
    // Rotation is still "90" here, so 90 + 270 = 360 is written as 0, and with no readable header
    // no position is set.
    RotateFlashMovie(player, 270, dir.File("missing.swf"));
    EXPECT_EQ(player.Calls, (std::vector<std::string> { "get _root 10", "set _root 10 0" }));
    // A rotation that is no number turns nothing.
    player.Calls.clear();
    player.Rotation = "abc";
    // The get runs first, and the throw comes before any set.
    EXPECT_THROW(RotateFlashMovie(player, 90, dir.File("m.swf")), EConvertError);
    EXPECT_EQ(player.Calls, (std::vector<std::string> { "get _root 10" }));
    // Ctrl+Right from frame 10 of a playing movie plays on from 15; a paused one stays paused; the ends hold.
    player.Calls.clear();
    // From frame 10, +5 seeks to 15, and since the player reports playing, play is called.
    SeekFlashMovie(player, 5);
    EXPECT_EQ(player.Calls, (std::vector<std::string> { "goto 15", "play" }));
    player.Calls.clear();
    player.PlayingNow = false;
    SeekFlashMovie(player, -5);
    EXPECT_EQ(player.Calls, (std::vector<std::string> { "goto 10" }));
    player.Frame = 98;
    player.Calls.clear();
    // 98 + 5 = 103 is held at the last frame, 99.
    SeekFlashMovie(player, 5);
    EXPECT_EQ(player.Calls, (std::vector<std::string> { "goto 99" }));
}

} // namespace
