/*
 * Tests TMainForm start-up and shut-down against the settings store, along with window geometry,
 * button layout, the skin and the start notices. Before each test, SetUp resets the global viewer
 * state, gives the form a bare program folder, clears the command line and clears reported
 * messages. Store and Stored write and read values under RegistryPath through TRegistry. Stored
 * puts strings in quotes and shows absent values as "-", so an assertion checks the value's type
 * as well as its value. Create builds the form into FForm and Destroy resets it. Several tests
 * rely on destruction writing the window bounds, the full-screen flag and the back colour.
 */
#include "Main_Form.h"
#include "QtTestApp.h"
#include "SetSkinModule.h"
#include "Settings.h"

#include "LayoutRules.h"
#include "SysUtils.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QtTest/QTest>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <variant>

using kvtest::ClearMessages;
using kvtest::Messages;

namespace {

using TStored = std::variant<int, std::string>;

class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Globals such as ImageScale, Filter1 and CurrentFile outlive each test, so they are reset
        // before each one.
        ResetViewerState();
        CommandLineArgs.clear();
        SetProgramDir(FProgramDir.Path()); // no font, no start clip: a bare program folder
        ClearMessages();
    }
    void TearDown() override
    {
        // A form left open by a test is destroyed here, before the program folder is unset. Its
        // destruction writes settings, as the first test shows.
        FForm.reset();
        SetProgramDir("");
        CommandLineArgs.clear();
    }

    void Store(const std::string& name, const TStored& value)
    {
        TRegistry reg;
        // OpenKey with true creates the key when it is missing. An ASSERT inside this void helper
        // returns from Store only, not from the calling test.
        ASSERT_TRUE(reg.OpenKey(RegistryPath, true));
        // An int is stored as an integer value and a string as text. Several readers reject a
        // value of the wrong type, so the type chosen here matters.
        if (auto* i = std::get_if<int>(&value))
            reg.WriteInteger(name, *i);
        else
            reg.WriteString(name, std::get<std::string>(value));
    }
    // The stored value as text ("-" when missing), so that types show: "7" or "'text'".
    std::string Stored(const std::string& name)
    {
        TRegistry reg;
        // A missing key and a missing value both give "-". OpenKey with false does not create the
        // key.
        if (!reg.OpenKey(RegistryPath, false) || !reg.ValueExists(name))
            return "-";
        // Any type other than a string is read back as an integer.
        if (reg.GetDataType(name) == rdString)
            return "'" + reg.ReadString(name) + "'";
        return std::to_string(reg.ReadInteger(name));
    }
    TMainForm& Create()
    {
        FForm = std::make_unique<TMainForm>();
        return *FForm;
    }
    void Destroy() { FForm.reset(); }

    kvtest::ScopedSettingsStore FStore;
    kvtest::TempDir FProgramDir;
    std::unique_ptr<TMainForm> FForm;
};

TEST_F(MainFormTest, AFirstStartWritesTheDefaultsAndExitWritesTheBounds)
{
    TMainForm& form = Create();
    // After a first start with an empty store, these are the values the constructor wrote. A "-"
    // marks a value it leaves unwritten until show or exit.
    const std::pair<const char*, const char*> written[] = {
        { "ButtonsVisible", "'111111111'" },
        { "InfoPanelVisible", "1" },
        { "FileNumPanelVisible", "1" },
        { "OrigSizePanelVisible", "1" },
        { "LoadPanelVisible", "1" },
        { "ImageScale", "1" },
        { "ImageScaleFullScr", "1" },
        { "Filter1", "7" },
        { "Filter2", "9" },
        { "FlashScale", "1" },
        { "FlashQuality", "1" },
        { "FlashFSCommand", "0" },
        { "FullScreen", "0" },
        { "BackColor", "-" },
        { "FormLeft", "-" },
        { "FormTop", "-" },
        { "FormWidth", "-" },
        { "FormHeight", "-" },
        { "ShowStartLogo", "-" },
        { "Skin", "-" },
    };
    for (const auto& [name, value] : written)
        EXPECT_EQ(Stored(name), value) << name;
    // The language is stored as a full path inside the program folder.
    EXPECT_EQ(Stored("Language"), "'" + FProgramDir.Path() + "/Data/Languages/English.lng'");
    EXPECT_EQ(ImageScale, 1);
    EXPECT_EQ(Filter1, 7);
    EXPECT_EQ(Filter2, 9);
    EXPECT_EQ(BetweenWidth, 3);
    EXPECT_EQ(CurrentSkin, "Default");
    // 0x141414 is the default background. The back-colour cases further down expect it again
    // whenever a stored BackColor cannot be used.
    EXPECT_EQ(form.ScrollBox->Color(), 0x141414);

    // The first show without a file: the start clip is missing, so its notice and ShowStartLogo 0.
    form.show();
    EXPECT_FALSE(FirstShow);
    EXPECT_EQ(Stored("ShowStartLogo"), "0");
    EXPECT_EQ(form.FileNameLabel->Caption(), "Splash file not exist! \"Show splash\" option will disabled");
    EXPECT_EQ(form.FileNameLabel->FontColor(), NoticeColor);
    EXPECT_EQ(form.MatrixStringTimer, nullptr) << "a notice stops the title typewriter for good";
    EXPECT_EQ(CurrentFile, "");

    // Left and top are compared with what the window reports after the short wait, while width and
    // height are compared with the numbers asked for.
    form.SetBoundsRect(Bounds(123, 145, 512, 384));
    QTest::qWait(10);
    TRect bounds = form.BoundsRect();
    form.ScrollBox->SetColor(clRed);
    // Destroying the form writes the four bounds, FullScreen and the back colour. The colour is
    // stored by name, so clRed is written as the text 'clRed'.
    Destroy();
    EXPECT_EQ(Stored("FormLeft"), std::to_string(bounds.Left));
    EXPECT_EQ(Stored("FormTop"), std::to_string(bounds.Top));
    EXPECT_EQ(Stored("FormWidth"), "512");
    EXPECT_EQ(Stored("FormHeight"), "384");
    EXPECT_EQ(Stored("FullScreen"), "0");
    EXPECT_EQ(Stored("BackColor"), "'clRed'");
}

// A settings write that fails at start-up (a full disk) is reported once, and the window comes
// up with the defaults of the values it could not write and the stored values it could read.
TEST_F(MainFormTest, FailedSettingsWritesAtStartAreReportedOnce)
{
    // Each case gives which writes fail, the number of messages expected right after construction,
    // and the text of the single report.
    const struct {
        const char* what;
        std::function<bool(const std::string&)> fails;
        size_t afterCreation;
        const char* report;
    } cases[] = {
        { "every write", [](const std::string&) { return true; }, 1, "Failed to delete value 'Skin'" },
        { "the first show's", [](const std::string& name) { return name == "ShowStartLogo"; }, 0,
            "Failed to set data for 'ShowStartLogo'" },
    };
    // When every write fails, the first failure is deleting the stale Skin value during
    // construction, so one message already exists before show. When only ShowStartLogo fails,
    // nothing is reported until the first show writes it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The key is deleted in its own scope, so that TRegistry object is gone before the
            // case writes again.
            TRegistry reg;
            reg.DeleteKey(RegistryPath);
        }
        Store("Filter2", 3);
        Store("Skin", FProgramDir.File("gone.kvskin")); // forgetting a skin that is gone is a write too
        ClearMessages();
        // The hook is set after the stored values are written, so only the form's own writes can
        // fail.
        TRegistry::SetWriteFailureHook(c.fails);
        TMainForm& form = Create();
        EXPECT_EQ(Messages().size(), c.afterCreation);
        form.show();
        // The hook is removed before the checks, so Stored and the writes made at Destroy go
        // through normally.
        TRegistry::SetWriteFailureHook(nullptr);
        // One message over construction and show together: failures after the first are not
        // reported again.
        ASSERT_EQ(Messages().size(), 1u);
        EXPECT_EQ(Messages()[0].Text, c.report);
        EXPECT_EQ(Messages()[0].Kind, TMessageKind::Error);

        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(CurrentSkin, "Default");
        EXPECT_TRUE(form.btnSettings->isVisible());
        EXPECT_TRUE(form.InfoPanel->isVisible());
        EXPECT_EQ(ImageScale, 1);
        EXPECT_EQ(Filter1, 7);
        // Reading still works, so the stored Filter2 of 3 is used. Filter1 was never stored and
        // takes its default of 7.
        EXPECT_EQ(Filter2, 3);
        EXPECT_EQ(form.FileNameLabel->Caption(), "Splash file not exist! \"Show splash\" option will disabled")
            << "the first show goes on";
        Destroy();
    }
}

// A settings folder the viewer cannot write in (read-only, or under a plain file): the window comes up skinned with
// what the folder holds or the defaults, plays the start clip and reports once, in the language in use, that its
// settings cannot be saved; the settings window, F11, the other settings file and the exit then work for the run,
// leave the folder as it was and say nothing more. A folder that stops taking changes during the run is reported
// then, in words for the session, not for its start.
TEST_F(MainFormTest, ASettingsFolderThatCannotBeWrittenIsReadAndReportedOnce)
{
    // A movie of one empty frame as the start clip.
    kvtest::WriteFile(
        FProgramDir.File(StartClipName), { 'F', 'W', 'S', 9, 17, 0, 0, 0, 0x00, 0x00, 0x18, 1, 0, 0x40, 0x00, 0, 0 });
    // base holds a plain file, which the "plain/sub" case sits under, and a copy of the Russian
    // language file that the Russian case stores.
    kvtest::TempDir base;
    kvtest::WriteFile(base.File("plain"), { 'x' });
    const std::string russian = base.File("Russian.lng");
    kvtest::WriteFile(russian, kvtest::ReadFile(std::string(KV_SOURCE_DIR) + "/Data/Languages/Russian.lng"));
    const struct {
        const char* what;
        const char* folder;
        bool stored; // the folder holds settings: filter 2 is 3, the Info button and the info panel hidden
        bool late; // the folder is writable at start and made read-only once the window is up
        bool inRussian; // the stored language is Russian
        const char* error;
        const char* goesOn; // the end of the report
    } cases[] = {
        { "read-only", "ro", true, false, false, "Permission denied",
            "The viewer uses the settings it could read, and changes last until it closes." },
        { "under a plain file", "plain/sub", false, false, false, "Not a directory",
            "The viewer starts with its default settings, and changes last until it closes." },
        { "made read-only during the run", "late", true, true, false, "Permission denied",
            "Changes made from now on last until the viewer closes." },
        { "read-only, in Russian", "ru", true, false, true, "Permission denied",
            "Программа использует настройки, которые удалось прочитать; изменения будут действовать только до её "
            "закрытия." },
    };
    // ReportSettingsStore is installed for the loop and removed at the end, so later tests do not
    // report through it.
    TRegistry::SetStoreReportHandler(ReportSettingsStore);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = base.File(c.folder);
        // Points the settings store at the case's folder. The last argument 1 overwrites the value
        // left by the previous case.
        setenv("KV_CONFIG_DIR", folder.c_str(), 1);
        std::vector<uint8_t> before;
        if (c.stored) {
            // The folder is created with owner-only rights, so Store can write the case's settings
            // before the folder is made read-only.
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
            Store("Filter2", 3);
            Store("ButtonsVisible", std::string("111011111"));
            Store("InfoPanelVisible", 0);
            if (c.inRussian)
                Store("Language", russian);
            if (!c.late) {
                // The settings file's bytes are kept from before the folder becomes read-only.
                // After the run they must be unchanged.
                before = kvtest::ReadFile(folder + "/HKEY_CURRENT_USER.txt");
                // 0555 removes write permission for everyone. In the late case the same step
                // happens only after show.
                ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
            }
        }
        ClearMessages();
        {
            kvtest::ScopedFilePermissions asUser; // the folder's mode binds, also for root
            TMainForm& form = Create();
            form.show();
            if (c.late) {
                // In the late case the folder is still writable through start-up, so nothing may
                // be reported yet.
                EXPECT_TRUE(Messages().empty());
                before = kvtest::ReadFile(folder + "/HKEY_CURRENT_USER.txt");
                ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
            }
            EXPECT_EQ(CurrentSkin, "Default");
            // In every case the default skin's 25-pixel images and a 400-pixel window are
            // expected, whether the folder held settings or not.
            EXPECT_EQ(form.btnOpen->BMPNormal().Width(), 25);
            EXPECT_EQ(form.width(), 400);
            EXPECT_EQ(Filter1, 7);
            EXPECT_EQ(Filter2, c.stored ? 3 : 9);
            EXPECT_EQ(form.btnInfo->isVisible(), !c.stored);
            EXPECT_TRUE(form.btnOpen->isVisible());
            EXPECT_EQ(form.InfoPanel->isVisible(), !c.stored);
            // The clip written at the top of the test is the current file and is shown, despite
            // the settings problem.
            EXPECT_EQ(CurrentFile, FProgramDir.File(StartClipName));
            EXPECT_TRUE(form.FileIsShown()) << form.FileNameLabel->Caption();

            // OK in the settings window keeps what is shown; F11 turns the info panel over for the run; the file
            // types go to the folder's other file.
            TSettingsForm settings;
            // The global points at the local window only while it is shown and OK is clicked. It
            // is cleared before the window goes out of scope.
            SettingsForm = &settings;
            settings.show();
            settings.OKButtonClick();
            SettingsForm = nullptr;
            EXPECT_EQ(form.btnInfo->isVisible(), !c.stored);
            EXPECT_TRUE(form.btnOpen->isVisible() && form.btnNext->isVisible());
            QTest::keyClick(&form, Qt::Key_F11);
            // F11 flips the info panel: a stored 0 becomes "1" and the default 1 becomes "0". The
            // store reads the new value back even though the folder cannot take it.
            EXPECT_EQ(Stored("InfoPanelVisible"), c.stored ? "1" : "0");
            // A write under HKEY_CLASSES_ROOT goes to the folder's other settings file. Further
            // down, the test expects that file never to appear on disk.
            TRegistry classes(HKEY_CLASSES_ROOT);
            ASSERT_TRUE(classes.OpenKey("\\.jpg", true));
            classes.WriteString("", "KestromViewer.jpg");
            Destroy();
        }
        // One report covers the whole run: start-up, the settings window, F11, the file-type write
        // and the exit.
        ASSERT_EQ(Messages().size(), 1u);
        const std::string report = Messages()[0].Text;
        const std::string opening
            = c.inRussian ? "Не удаётся сохранить настройки в папке " : "Settings cannot be saved in ";
        // The report is the opening in the language in use, the folder, the system error in
        // parentheses, then the case's ending. For example: "Settings cannot be saved in <folder>
        // (Permission denied). " followed by goesOn.
        EXPECT_EQ(report, opening + folder + " (" + c.error + "). " + c.goesOn);
        if (c.stored) {
            // Write permission is given back so the settings file can be read and base can remove
            // the folder.
            chmod(folder.c_str(), 0700);
            EXPECT_EQ(kvtest::ReadFile(folder + "/HKEY_CURRENT_USER.txt"), before);
            EXPECT_FALSE(FileExists(folder + "/HKEY_CLASSES_ROOT.txt"));
        } else {
            // No folder can be made under a plain file, so nothing exists at that path after the
            // run.
            EXPECT_FALSE(FileExists(folder));
        }
    }
    TRegistry::SetStoreReportHandler(nullptr);
}

// The load-time label has room for five digits left of its bar, in the default font and in the program's own.
TEST_F(MainFormTest, TheLoadTimeHasRoomForFiveDigits)
{
    for (bool programFont : { false, true }) {
        SCOPED_TRACE(programFont ? "the program's font" : "the default font");
        if (programFont) {
            // The second pass copies the program's font into the program folder before the form is
            // created, and FontAdded is expected to report it.
            std::filesystem::create_directories(FProgramDir.File("Data/Font"));
            kvtest::WriteFile(FProgramDir.File(PrivateFontFile),
                kvtest::ReadFile(std::string(KV_SOURCE_DIR) + "/" + PrivateFontFile));
        }
        TMainForm& form = Create();
        form.show();
        EXPECT_EQ(form.FontAdded(), programFont);
        EXPECT_EQ(form.TickLabel->font().family() == form.PrivateFontFamily(), programFont);
        // The room needed is measured with the label's own font for the text "99999 ms". The bar
        // must start at or right of where that text ends.
        const int needed = form.TickLabel->fontMetrics().horizontalAdvance("99999 ms");
        EXPECT_LE(form.TickLabel->x() + needed, form.ProgressBar->x());
        EXPECT_LE(form.ProgressBar->x() + form.ProgressBar->width(), form.LoadPanel->width());
        EXPECT_GE(form.ProgressBar->x(), 48); // never nearer than the designed place
        Destroy();
    }
}

TEST_F(MainFormTest, AStoredSkinGoneBadIsReportedAndTheWindowComesUpWithTheDefault)
{
    // Skin archives whose buttons picture cannot be read.
    kvtest::TempDir cases;
    // skin_cases.py writes the broken archives. Unlike the loader fixtures, a failure here fails
    // the test instead of skipping it.
    ASSERT_EQ(
        kvtest::Run("/usr/bin/python3 " + kvtest::Quote(std::string(KV_SOURCE_DIR) + "/tests/settings/skin_cases.py")
            + " " + kvtest::Quote(cases.Path()))
            .ExitCode,
        0);
    for (const char* name : { "bad_bmp", "huge_bmp" }) {
        SCOPED_TRACE(name);
        Store("Skin", cases.File(std::string(name) + ".kvskin"));
        ClearMessages();
        TMainForm* form = nullptr;
        // A stored skin whose image cannot be read must not make the constructor throw. The one
        // expected message is the report.
        ASSERT_NO_THROW(form = &Create());
        form->show();
        EXPECT_EQ(Messages().size(), 1u);
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(CurrentSkin, "Default");
        EXPECT_EQ(Stored("Skin"), "-") << "the next start does not try it again";
        Destroy();
    }
}

TEST_F(MainFormTest, StoredValuesBecomeTheViewerState)
{
    // Each case stores one value, creates a form and checks the state it reads. The key is deleted
    // and the globals reset between cases.
    const struct {
        const char* name;
        TStored stored;
        std::function<void(TMainForm&)> check;
        const char* what;
    } cases[] = {
        { "Filter1", 3, [](TMainForm&) { EXPECT_EQ(Filter1, 3); }, "in range" },
        { "Filter1", 0, [](TMainForm&) { EXPECT_EQ(Filter1, 7); }, "below the range gives 7" },
        { "Filter1", 12, [](TMainForm&) { EXPECT_EQ(Filter1, 7); }, "above the range gives 7" },
        { "Filter1", std::string("5"), [](TMainForm&) { EXPECT_EQ(Filter1, 7); }, "a string gives 7" },
        { "Filter2", 0, [](TMainForm&) { EXPECT_EQ(Filter2, 9); }, "out of range gives 9" },
        { "Filter2", 1, [](TMainForm&) { EXPECT_EQ(Filter2, 1); }, "in range" },
        { "ImageScale", 2, [](TMainForm&) { EXPECT_EQ(ImageScale, 2); }, "in range" },
        { "ImageScale", 4, [](TMainForm&) { EXPECT_EQ(ImageScale, 1); }, "out of range gives 1" },
        { "ImageScaleFullScr", 3, [](TMainForm&) { EXPECT_EQ(ImageScaleFullScr, 3); }, "in range" },
        { "FlashScale", 3, [](TMainForm&) { EXPECT_EQ(FlashControl->ScaleMode(), 2); }, "1 to 4 map to 0 to 3" },
        { "FlashScale", 5,
            [](TMainForm&) {
                // 5 is expected to give scale mode 3, the same as 4, and also to set
                // ResizeWindowToFlash.
                EXPECT_EQ(FlashControl->ScaleMode(), 3);
                EXPECT_TRUE(ResizeWindowToFlash);
            },
            "5 follows the stage size" },
        { "FlashScale", 9,
            [](TMainForm&) {
                // 9 is outside 1 to 5. Scale mode 0 is expected, and the window does not follow
                // the movie.
                EXPECT_EQ(FlashControl->ScaleMode(), 0);
                EXPECT_FALSE(ResizeWindowToFlash);
            },
            "out of range leaves the player's own" },
        { "FlashQuality", 2, [](TMainForm&) { EXPECT_EQ(FlashControl->Quality2(), "Medium"); }, "2 is Medium" },
        { "FlashQuality", 3, [](TMainForm&) { EXPECT_EQ(FlashControl->Quality2(), "Low"); }, "3 is Low" },
        { "FlashQuality", 0, [](TMainForm&) { EXPECT_EQ(FlashControl->Quality2(), "High"); }, "out of range" },
        { "FlashFSCommand", 1, [](TMainForm&) { EXPECT_TRUE(FlashFSCommand); }, "any non-zero is true" },
        { "LoadPanelVisible", 0,
            [](TMainForm& f) {
                EXPECT_FALSE(LoadPanelVisible);
                EXPECT_TRUE(f.LoadPanel->isHidden());
            },
            "hidden" },
        { "InfoPanelVisible", 2, [](TMainForm& f) { EXPECT_TRUE(f.InfoPanel->isHidden()); }, "only 1 shows" },
        { "FileNumPanelVisible", 0, [](TMainForm& f) { EXPECT_TRUE(f.FileNumberPanel->isHidden()); }, "hidden" },
        { "OrigSizePanelVisible", 0, [](TMainForm& f) { EXPECT_TRUE(f.ImageSizePanel->isHidden()); }, "hidden" },
        { "OrigSizePanelVisible", std::string("1"), [](TMainForm& f) { EXPECT_FALSE(f.ImageSizePanel->isHidden()); },
            "a string gives the default" },
        { "BackColor", std::string("clRed"), [](TMainForm& f) { EXPECT_EQ(f.ScrollBox->Color(), clRed); }, "a name" },
        { "BackColor", std::string("$00FF8000"), [](TMainForm& f) { EXPECT_EQ(f.ScrollBox->Color(), 0xFF8000); },
            "a number" },
        { "BackColor", std::string("not a colour"), [](TMainForm& f) { EXPECT_EQ(f.ScrollBox->Color(), 0x141414); },
            "unreadable text gives the default" },
        { "BackColor", 255, [](TMainForm& f) { EXPECT_EQ(f.ScrollBox->Color(), 0x141414); },
            "a DWORD gives the default" },
        { "ButtonsVisible", std::string("101"),
            [](TMainForm& f) {
                // "101" has three characters, with '1' at positions 0 and 2. Buttons 0 and 2 show,
                // and every button past the string's end is hidden.
                auto tools = f.ToolButtons();
                for (size_t i = 0; i < tools.size(); ++i)
                    EXPECT_EQ(!tools[i]->isHidden(), i == 0 || i == 2) << i;
            },
            "three characters show btnOpen and btnSettings only" },
        { "ButtonsVisible", 111111111, [](TMainForm& f) { EXPECT_FALSE(f.btnNext->isHidden()); },
            "a DWORD gives the default" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.what);
        // A case would otherwise see globals, such as a Filter1 of 3, left behind by the previous
        // case.
        ResetViewerState();
        {
            TRegistry reg;
            // Deleting the whole key leaves only the case's value stored, so every other setting
            // takes its default.
            reg.DeleteKey(RegistryPath);
        }
        Store(c.name, c.stored);
        // The value is read back before the form starts, so the check below can show the form did
        // not rewrite an out-of-range or wrongly typed value.
        std::string before = Stored(c.name);
        TMainForm& form = Create();
        c.check(form);
        EXPECT_EQ(Stored(c.name), before) << "a value present at start is left as stored";
        Destroy();
    }
    // Checked once for all the cases together: no stored value produced a message.
    EXPECT_TRUE(Messages().empty()) << "no value stops the start with an error box";
}

TEST_F(MainFormTest, StoredBoundsAreUsedOnlyWhenAllFourExist)
{
    Store("FormLeft", 30);
    Store("FormTop", 40);
    Store("FormWidth", 500);
    Store("FormHeight", 300);
    // With all four stored as integers, the form uses them exactly as stored.
    EXPECT_EQ(Create().BoundsRect(), Bounds(30, 40, 500, 300));
    Destroy();

    // One spoiler deletes FormHeight and the other stores it as text. Either is expected to make
    // the form ignore all four stored bounds.
    const std::function<void()> spoilers[] = {
        [&] {
            TRegistry reg;
            reg.OpenKey(RegistryPath, true);
            reg.DeleteValue("FormHeight");
        },
        [&] { Store("FormHeight", std::string("300")); },
    };
    for (const auto& spoil : spoilers) {
        Store("FormLeft", 30);
        Store("FormTop", 40);
        Store("FormWidth", 500);
        Store("FormHeight", 300);
        spoil();
        TMainForm& form = Create();
        // The fallback is DefaultWindowBounds of the work area, and the global WorkArea is
        // expected to hold that same work area.
        EXPECT_EQ(form.BoundsRect(), DefaultWindowBounds(form.ReadWorkArea()));
        EXPECT_EQ(WorkArea, form.ReadWorkArea());
        // Destroying writes all four again; the next case spoils them anew.
        Destroy();
    }
}

TEST_F(MainFormTest, FullScreenAcrossRuns)
{
    Store("FullScreen", 1);
    TMainForm& form = Create();
    form.show();
    // The primary screen's geometry is the size the full-screen window must match.
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(FullScreen);
    EXPECT_TRUE(form.ButtonsPanel->isHidden());
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(form.geometry(), screen->geometry());
    // A start in full screen has no earlier window bounds, so the restore bounds are the work
    // area.
    EXPECT_EQ(FullScreenRestoreBounds, form.ReadWorkArea());

    // Closing in full screen keeps the screen-size bounds and the flag for the next start.
    Destroy();
    EXPECT_EQ(Stored("FullScreen"), "1");
    // The window had the screen's size when it closed, so that is the width stored.
    EXPECT_EQ(Stored("FormWidth"), std::to_string(screen->geometry().width()));

    ResetViewerState();
    TMainForm& again = Create();
    again.show();
    EXPECT_TRUE(FullScreen);
    // ToggleFullScreen returns the new state, so false means the window has just left full screen.
    EXPECT_FALSE(again.ToggleFullScreen());
    EXPECT_EQ(again.BoundsRect(), again.ReadWorkArea()) << "leaving a full-screen start fills the work area";
    EXPECT_FALSE(again.ButtonsPanel->isHidden());
    EXPECT_FALSE(again.windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(MainFormTest, FullScreenAndMaximiseToggles)
{
    // With ShowStartLogo 0 there is no missing-clip notice. The first test shows that such a
    // notice removes the title timer and takes the label.
    Store("ShowStartLogo", 0);
    TMainForm& form = Create();
    form.show();
    TRect area = form.ReadWorkArea();
    // The start rectangle lies inside the work area but differs from it, so maximised and restored
    // bounds can be told apart.
    const TRect start = Bounds(area.Left + 100, area.Top + 60, 420, 300);
    form.SetBoundsRect(start);

    // The player is set playing first, to check that maximising does not stop it.
    FlashControl->SetPlaying(true);
    form.ToggleMaximize();
    EXPECT_EQ(form.BoundsRect(), area);
    EXPECT_TRUE(FlashControl->Playing()) << "a playing movie goes on playing";
    form.ToggleMaximize();
    EXPECT_EQ(form.BoundsRect(), start) << "maximise twice returns to the earlier bounds";

    EXPECT_TRUE(form.ToggleFullScreen());
    // Entering full screen remembers the bounds it left, and leaving returns to them.
    EXPECT_EQ(FullScreenRestoreBounds, start);
    EXPECT_TRUE(form.ButtonsPanel->isHidden());
    // Scrolling is switched off in full screen and switched back on when full screen is left.
    EXPECT_FALSE(form.ScrollBox->AutoScroll());
    EXPECT_FALSE(form.ToggleFullScreen());
    EXPECT_EQ(form.BoundsRect(), start);
    EXPECT_TRUE(form.ScrollBox->AutoScroll());

    // A window that already fills the work area, with nothing saved, goes to 400 x 400.
    Destroy();
    ResetViewerState();
    TMainForm& other = Create();
    other.show();
    other.SetBoundsRect(area);
    other.ToggleMaximize();
    EXPECT_EQ(other.BoundsRect(), DefaultWindowBounds(area));
}

TEST_F(MainFormTest, MovedWindowsSnapToTheWorkArea)
{
    Store("ShowStartLogo", 0);
    TMainForm& form = Create();
    form.show();
    TRect area = form.ReadWorkArea();
    const struct {
        int dx, dy;
        bool snaps;
    } cases[] = { { 10, 50, true }, { 16, 50, false }, { 50, 10, true }, { 50, 16, false } };
    for (const auto& c : cases) {
        form.move(area.Left + c.dx, area.Top + c.dy);
        // Positions are read after a 250 ms wait, so the move and any snap have been handled
        // first.
        QTest::qWait(250);
        int x = area.Left + (c.snaps && c.dx == 10 ? 0 : c.dx);
        int y = area.Top + (c.snaps && c.dy == 10 ? 0 : c.dy);
        EXPECT_EQ(form.BoundsRect().Left, x) << c.dx << "," << c.dy;
        EXPECT_EQ(form.BoundsRect().Top, y) << c.dx << "," << c.dy;
    }
    EXPECT_EQ(form.minimumSize(), QSize(400, 75));
}

TEST_F(MainFormTest, TheTitleIsTypedOneCharacterPerTick)
{
    // Without this value, the missing start clip's notice would delete the timer before the test
    // could check it.
    Store("ShowStartLogo", 0);
    TMainForm& form = Create();
    ASSERT_NE(form.MatrixStringTimer, nullptr);
    EXPECT_FALSE(form.MatrixStringTimer->isActive()) << "created disabled";
    form.show();
    ASSERT_NE(form.MatrixStringTimer, nullptr);
    EXPECT_TRUE(form.MatrixStringTimer->isActive());
    EXPECT_EQ(form.MatrixStringTimer->interval(), 70);
    form.MatrixStringTimer->stop(); // the test is the clock from here on

    const std::string title = ProgramTitle;
    for (size_t i = 1; i <= title.size(); ++i) {
        // Each call adds one character, so after i calls the caption is the title's first i
        // characters.
        form.MatrixStringTimerTimer();
        ASSERT_EQ(form.FileNameLabel->Caption(), title.substr(0, i));
        ASSERT_NE(form.MatrixStringTimer, nullptr);
    }
    EXPECT_EQ(TitleCharIndex, title.size());
    // One more call after the full title deletes the timer and leaves MatrixStringTimer null.
    form.MatrixStringTimerTimer();
    EXPECT_EQ(form.MatrixStringTimer, nullptr) << "the whole title is shown: the timer goes";
    EXPECT_EQ(form.FileNameLabel->Caption(), title);
}

TEST_F(MainFormTest, AnOpenFileEndsTheTypewriterAndAMissingArgumentShowsANotice)
{
    Store("ShowStartLogo", 0);
    TMainForm& form = Create();
    form.show();
    form.MatrixStringTimerTimer();
    EXPECT_EQ(form.FileNameLabel->Caption(), "K");
    // Once a current file is set, the next tick ends the typewriter without adding a character, so
    // "K" stays.
    CurrentFile = "/somewhere/picture.png";
    form.MatrixStringTimerTimer();
    EXPECT_EQ(form.MatrixStringTimer, nullptr);
    EXPECT_EQ(form.FileNameLabel->Caption(), "K");
    Destroy();

    ResetViewerState();
    // The missing file's name holds markup, to show that it is neither rendered in the label nor
    // lost from CurrentFile.
    const std::string missing = FProgramDir.File("<b>missing</b>.png");
    CommandLineArgs = { missing };
    TMainForm& second = Create();
    second.show();
    EXPECT_EQ(second.FileNameLabel->Caption(), "File not exist");
    EXPECT_EQ(second.FileNameLabel->FontColor(), NoticeColor);
    EXPECT_EQ(CurrentFile, missing) << "the path is kept";

    // A file name with markup is shown as it is.
    second.ShowNotice("Cannot open file: <b>x</b>.png");
    EXPECT_EQ(second.FileNameLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(second.FileNameLabel->text().toStdString(), "Cannot open file: <b>x</b>.png");
    // The hint escapes the markup, so the name appears as text and not in bold.
    EXPECT_NE(second.FileNamePanel->toolTip().toStdString().find("&lt;b&gt;x&lt;/b&gt;.png"), std::string::npos)
        << "the hint shows the name, not bold text";
}

TEST_F(MainFormTest, ButtonRowsAreLaidOutFromTheImageWidths)
{
    // With "110011111", buttons 2 and 3 are hidden. Visible buttons step by 28 from 2, and the
    // hidden ones sit at 58, the place that button 4 takes next.
    Store("ButtonsVisible", std::string("110011111"));
    Store("ShowStartLogo", 0);
    TMainForm& form = Create();
    form.show();
    form.resize(600, 300);
    QTest::qWait(10);
    auto tools = form.ToolButtons();
    // 25-pixel images and a gap of 3: a step of 28, hidden buttons take no room.
    const int lefts[9] = { 2, 30, 58, 58, 58, 86, 114, 142, 170 };
    for (size_t i = 0; i < tools.size(); ++i)
        EXPECT_EQ(tools[i]->x(), lefts[i]) << tools[i]->objectName().toStdString();

    int p = form.ButtonsPanel->width();
    // Window buttons are laid out from the right edge: close at p-25, then each step is 25 plus a
    // gap of 3. That gives maximise at p-53, minimise at p-81 and full screen at p-109.
    EXPECT_EQ(form.btnClose->x(), p - 25);
    EXPECT_EQ(form.btnMaximize->x(), p - 25 - 25 - 3);
    EXPECT_EQ(form.btnMinimize->x(), p - 75 - 6);
    EXPECT_EQ(form.btnFullScreen->x(), p - 100 - 9);

    // Images of another width (a skin) and a wider gap move every button.
    for (TSkinButton* b : form.SkinButtons())
        b->BMPNormal().SetSize(30, 20);
    // The layout functions read BetweenWidth, so after changing it they must be called again for
    // the new gap to take effect.
    BetweenWidth = 5;
    form.LayoutToolButtons();
    form.LayoutWindowButtons();
    form.LayoutPlayerButtons();
    // With 30-pixel images and a gap of 5, the step is 35. btnSave follows the first visible
    // button, and full screen lands at p - 4*30 - 3*5 = p-135.
    EXPECT_EQ(form.btnSave->x(), 2 + 35);
    EXPECT_EQ(form.btnClose->x(), p - 30);
    EXPECT_EQ(form.btnFullScreen->x(), p - 120 - 15);
    EXPECT_EQ(form.btnStop->x(), form.btnPlay->x() + 35);
    // The progress frame starts after btnStop's 30-pixel image and one gap of 5.
    EXPECT_EQ(form.ProgressBarFrame->x(), form.btnStop->x() + 30 + 5);

    form.NavButtonPanel->show();
    form.LayoutPlayerBar();
    // With the navigation panel shown, the frame takes the panel's width less 140, and the frame
    // label sits 3 pixels to its right.
    EXPECT_EQ(form.ProgressBarFrame->width(), form.NavButtonPanel->width() - 140);
    EXPECT_EQ(form.CurrentFrameLabel->x(), form.ProgressBarFrame->x() + form.ProgressBarFrame->width() + 3);
}

TEST_F(MainFormTest, ANarrowWindowHidesTheLoadPanel)
{
    Store("ShowStartLogo", 0);
    TMainForm& form = Create();
    form.show();
    // With the file name panel held at 300, a 700-wide window leaves room for the load panel and a
    // 400-wide one does not. Widening again brings the panel back.
    form.FileNamePanel->SetWidth(300);
    form.resize(700, 300);
    QTest::qWait(10);
    EXPECT_FALSE(form.LoadPanel->isHidden());
    form.resize(400, 300);
    QTest::qWait(10);
    EXPECT_TRUE(form.LoadPanel->isHidden());
    form.resize(700, 300);
    QTest::qWait(10);
    EXPECT_FALSE(form.LoadPanel->isHidden());
}

TEST_F(MainFormTest, TheDefaultSkinGivesEveryButtonItsThreeImages)
{
    Store("Skin", FProgramDir.File("gone.kvskin"));
    TMainForm& form = Create();
    // The constructor removes a stored skin path that does not exist.
    EXPECT_EQ(Stored("Skin"), "-") << "a stored skin that no longer exists is forgotten";
    // A skin of another size first, then the built-in one.
    for (TSkinButton* b : form.SkinButtons())
        b->BMPNormal().SetSize(30, 20);
    form.ButtonsPanel->SetHeight(31);
    BetweenWidth = 9;
    Store("Skin", std::string("/some/skin.kvskin"));
    // Loading the built-in skin resets the gap, the panel height, the colours and the progress
    // bar's colours, and removes the stored Skin value.
    LoadDefaultSkin();
    EXPECT_EQ(CurrentSkin, "Default");
    EXPECT_EQ(Stored("Skin"), "-");
    EXPECT_EQ(BetweenWidth, 3);
    EXPECT_EQ(form.ButtonsPanel->height(), 20);
    EXPECT_EQ(form.InfoPanel->Color(), clGray);
    EXPECT_FALSE(form.NavButtonPanel->ParentBackground());
    EXPECT_EQ(form.ProgressBar->ColorBorder, 0x156F37);
    EXPECT_EQ(form.ProgressBarFrame->ForeColorGrad, 0x28C162);

    // Each image is its cell of the strip: normal in row 0, down in row 1, up in row 2 (pause before play
    // in the strip's column order, column 9 unused).
    const int columns[16] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16 };
    auto buttons = form.SkinButtons();
    // The strip is 425 by 57 pixels, which is 17 columns of 25 and 3 rows of 19. Button k uses
    // columns[k], so k=9 reads column 10, from x=250.
    ASSERT_EQ(form.DefaultSkinImage.Width(), 425);
    ASSERT_EQ(form.DefaultSkinImage.Height(), 57);
    for (size_t k = 0; k < buttons.size(); ++k) {
        TBitmap* images[3] = { &buttons[k]->BMPNormal(), &buttons[k]->BMPDown(), &buttons[k]->BMPUp() };
        for (int row = 0; row < 3; ++row) {
            ASSERT_EQ(images[row]->Width(), 25);
            ASSERT_EQ(images[row]->Height(), 19);
            // Every third row and every second column is sampled and compared with the strip at
            // 25*column + x, 19*row + y.
            for (int y = 0; y < 19; y += 3)
                for (int x = 0; x < 25; x += 2)
                    ASSERT_EQ(
                        images[row]->GetPixel(x, y), form.DefaultSkinImage.GetPixel(25 * columns[k] + x, 19 * row + y))
                        << buttons[k]->objectName().toStdString() << " row " << row << " at " << x << "," << y;
        }
    }
    // The buttons take the images' size on their next draw.
    form.btnOpen->SetState(bsNormal);
    EXPECT_EQ(form.btnOpen->size(), QSize(25, 19));
}

TEST_F(MainFormTest, AnExceptionInAHandlerIsShownAndTheLoopGoesOn)
{
    int after = 0;
    // The exception leaves a timer callback. It is expected to appear once as an error message,
    // and the second timer still runs.
    QTimer::singleShot(0, [] { throw EInvalidGraphic("Broken picture"); });
    QTimer::singleShot(5, [&] { ++after; });
    QTest::qWait(50);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].Text, "Broken picture");
    EXPECT_EQ(Messages()[0].Kind, TMessageKind::Error);
    EXPECT_EQ(after, 1);

    ClearMessages();
    // Abort raises EAbort, which is expected to end the operation without any message.
    QTimer::singleShot(0, [] { Abort(); });
    QTest::qWait(20);
    EXPECT_TRUE(Messages().empty()) << "EAbort ends an operation silently";
}

} // namespace
