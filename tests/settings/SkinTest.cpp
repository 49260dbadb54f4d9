/*
 * Drives skin loading end to end: each test loads skin archives built by a Python helper script,
 * then checks the messages shown, the main form's button bitmaps, panel colours and layout, the
 * value stored under the "Skin" registry name, and which files appear under the user data folder.
 * The fixture gives every test its own program folder, settings store, data folder (through
 * KV_DATA_DIR) and a new main form. UseFreshDataDir must run before a load whenever a case needs
 * an empty Skins folder. Loads within one test build on each other, so their order matters, as in
 * the stale-sheet and player-row colour checks.
 */
#include "QtTestApp.h"
#include "SetSkinModule.h"

#include "Main_Form.h"
#include "SysUtils.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The case archives, made once by the Python helper.
std::string CaseDir()
{
    // Static, so the archives are built once per test process and shared by every test that asks
    // for them.
    static kvtest::TempDir dir;
    // The immediately invoked lambda makes the helper run only on the first call; a failed run is
    // reported, but the path is still returned.
    static bool made = [] {
        auto r = kvtest::Run(kvtest::Python() + " " + kvtest::Quote(std::string(KV_SOURCE_DIR)
                                 + "/tests/settings/skin_cases.py") + " " + kvtest::Quote(dir.Path()));
        EXPECT_EQ(r.ExitCode, 0) << r.Output;
        return true;
    }();
    (void)made;
    // The trailing slash lets callers append a case name plus ".kvskin" directly.
    return dir.Path() + "/";
}

// Applied: the skin takes effect and is stored. Default: the form keeps the built-in look and
// nothing is stored. Raised: LoadSkin throws, and the form must also look default with nothing
// stored.
enum class TOutcome { Applied, Default, Raised };

struct SkinCase {
    const char* Name;
    const char* Message; // "" for none
    TOutcome Outcome;
};

// Short aliases for the three error texts, each compared against the single message that a failed
// load shows.
constexpr const char* Unpack = SkinUnpackErrorText;
constexpr const char* Structure = SkinStructureErrorText;
constexpr const char* ButtonsMsg = SkinButtonsErrorText;

class SkinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Viewer state is reset and the folders are set before the form is built, because building
        // TMainForm picks up the stored skin, as the restart test relies on.
        ResetViewerState();
        SetProgramDir(FProgramDir.Path());
        UseFreshDataDir();
        FForm = std::make_unique<TMainForm>();
        kvtest::ClearMessages();
    }
    void TearDown() override
    {
        // The form is destroyed first, while KV_DATA_DIR and the program folder still point at
        // this test's folders.
        FForm.reset();
        unsetenv("KV_DATA_DIR");
        SetProgramDir("");
    }

    // Each case gets a user data folder of its own inside a root that must stay otherwise empty.
    void UseFreshDataDir()
    {
        // A new root per call gives ExpectNothingOutsideTemp an empty tree to scan; the data
        // folder itself is not created here.
        FRoot = std::make_unique<kvtest::TempDir>();
        FDataDir = FRoot->Path() + "/data";
        setenv("KV_DATA_DIR", FDataDir.c_str(), 1);
        // SkinsDir is read after the variable is set, so it follows the new data folder, and its
        // trailing slash is what the parent comparisons below rely on.
        SkinsDir = UserDataDir() + "Skins/";
    }

    void Store(const std::string& name, const std::string& value)
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(RegistryPath, true));
        reg.WriteString(name, value);
    }
    std::string Stored(const std::string& name)
    {
        TRegistry reg;
        // Gives "-" when the key or the value is absent, so tests can tell "never stored" apart
        // from a stored empty string.
        if (!reg.OpenKey(RegistryPath, false) || !reg.ValueExists(name))
            return "-";
        return reg.ReadString(name);
    }

    // No file lands outside Skins and Skins/Temp, nothing outside the data folder, and no link anywhere.
    void ExpectNothingOutsideTemp()
    {
        // Walks the whole root, so a stray file anywhere under it, including beside the data
        // folder, fails the check.
        for (const auto& e : fs::recursive_directory_iterator(FRoot->Path())) {
            EXPECT_FALSE(e.is_symlink()) << e.path();
            if (e.is_regular_file()) {
                std::string parent = e.path().parent_path().string() + "/";
                // Both sides end in a slash, so only files directly in Skins or directly in
                // Skins/Temp pass.
                EXPECT_TRUE(parent == SkinsDir || parent == SkinsDir + "Temp/") << e.path();
            }
        }
    }

    bool LooksLikeTheTestSkin() const
    {
        // Samples values that the test archives set: 30-pixel normal images, 20-pixel-high up
        // images, their info panel colour and a gap of 2.
        return FForm->btnOpen->BMPNormal().Width() == 30 && FForm->btnStop->BMPUp().Height() == 20
            && FForm->InfoPanel->Color() == TColor(0x443F3A) && BetweenWidth == 2;
    }
    bool LooksDefault() const
    {
        // The built-in look: 25-pixel images, a grey info panel, a gap of 3 and CurrentSkin named
        // "Default".
        return FForm->btnOpen->BMPNormal().Width() == 25 && FForm->InfoPanel->Color() == clGray
            && BetweenWidth == 3 && CurrentSkin == "Default";
    }

    kvtest::ScopedSettingsStore FStore;
    kvtest::TempDir FProgramDir;
    std::unique_ptr<kvtest::TempDir> FRoot;
    std::string FDataDir;
    std::unique_ptr<TMainForm> FForm;
};

TEST_F(SkinTest, EachArchiveGivesItsMessageLookAndStoredValue)
{
    // Each name is an archive made by the helper; a non-empty Message must be the one and only
    // message shown.
    const SkinCase cases[] = {
        { "good", "", TOutcome::Applied }, // members in a sub-folder
        { "nobmp", Structure, TOutcome::Default },
        { "rect_short", ButtonsMsg, TOutcome::Default },
        { "rect_five", ButtonsMsg, TOutcome::Default },
        { "rect_w0", ButtonsMsg, TOutcome::Default },
        { "rect_w100000", ButtonsMsg, TOutcome::Default },
        { "rect_outside", ButtonsMsg, TOutcome::Default },
        { "names", "", TOutcome::Applied },
        { "symlink", Structure, TOutcome::Default },
        { "bomb", Unpack, TOutcome::Default },
        { "many", Unpack, TOutcome::Default },
        { "truncated", Unpack, TOutcome::Default },
        { "png", Unpack, TOutcome::Default },
        { "lower", "", TOutcome::Applied },
        { "bad_height", "", TOutcome::Raised },
        { "bad_bmp", "", TOutcome::Raised },
        { "huge_bmp", "", TOutcome::Raised },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh data folder per case keeps installed copies and Temp contents from earlier cases
        // out of this one.
        UseFreshDataDir();
        // An earlier stored value is planted so that the Default and Raised cases prove a failed
        // load removes it rather than leaving it in place.
        Store("Skin", "/earlier/skin.kvskin");
        kvtest::ClearMessages();
        const std::string file = CaseDir() + c.Name + ".kvskin";
        bool raised = false;
        try {
            LoadSkin(file);
        } catch (const std::exception&) {
            raised = true;
        }
        EXPECT_EQ(raised, c.Outcome == TOutcome::Raised);
        if (*c.Message) {
            ASSERT_EQ(kvtest::Messages().size(), 1u);
            EXPECT_EQ(kvtest::Messages()[0].Text, c.Message);
        } else {
            EXPECT_TRUE(kvtest::Messages().empty());
        }
        if (c.Outcome == TOutcome::Applied) {
            EXPECT_TRUE(LooksLikeTheTestSkin());
            EXPECT_EQ(CurrentSkin, file);
            // The stored value is the installed copy inside Skins, not the source path that
            // CurrentSkin holds.
            EXPECT_EQ(Stored("Skin"), SkinsDir + c.Name + ".kvskin");
        } else {
            EXPECT_TRUE(LooksDefault());
            EXPECT_EQ(Stored("Skin"), "-");
        }
        ExpectNothingOutsideTemp();
    }
}

TEST_F(SkinTest, ButtonImagesAreTheRectanglesOfTheSheet)
{
    // Loading the good archive leaves its sheet in Skins/Temp as Buttons.bmp, which is cut
    // independently here for comparison.
    LoadSkin(CaseDir() + "good.kvskin");
    ASSERT_TRUE(LooksLikeTheTestSkin());
    const std::string sheet = SkinsDir + "Temp/Buttons.bmp";
    struct Cut {
        TSkinButton* Button;
        int State; // 0 normal, 1 down, 2 up
        int Column;
    };
    const Cut cuts[] = { { FForm->btnOpen, 0, 0 }, { FForm->btnOpen, 1, 0 }, { FForm->btnOpen, 2, 0 },
        { FForm->btnClose, 1, 12 }, { FForm->btnStop, 2, 15 } };
    for (const auto& c : cuts) {
        std::string out = FRoot->Path() + "/cut.ppm";
        // Cells are 30 x 20, so the column picks x and the state picks the row: btnClose down
        // (state 1, column 12) gives 30x20+360+20.
        std::string geometry = "30x20+" + std::to_string(30 * c.Column) + "+" + std::to_string(20 * c.State);
        // The convert command crops the same cell into a PPM file as the reference; +repage drops
        // the crop offset so the image starts at 0,0.
        auto r = kvtest::Run("convert " + kvtest::Quote(sheet) + " -crop " + geometry + " +repage " + kvtest::Quote(out));
        ASSERT_EQ(r.ExitCode, 0) << r.Output;
        TBitmap& image = c.State == 0 ? c.Button->BMPNormal() : c.State == 1 ? c.Button->BMPDown() : c.Button->BMPUp();
        // An empty result from CompareRgb means the pixels match; the geometry is printed to show
        // which cell differs.
        EXPECT_EQ(kvtest::CompareRgb(kvtest::ToRgb(image), kvtest::ReadPpm(out)), "") << geometry;
        fs::remove(out);
    }
    // An explicit rectangle that is not a whole cell: 25 x 19 from x 10.
    UseFreshDataDir();
    LoadSkin(CaseDir() + "rect_10_0_25_19.kvskin");
    ASSERT_EQ(FForm->btnOpen->BMPNormal().Width(), 25);
    std::string out = FRoot->Path() + "/cut.ppm";
    auto r = kvtest::Run(
        "convert " + kvtest::Quote(SkinsDir + "Temp/Buttons.bmp") + " -crop 25x19+10+0 +repage " + kvtest::Quote(out));
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_EQ(kvtest::CompareRgb(kvtest::ToRgb(FForm->btnOpen->BMPNormal()), kvtest::ReadPpm(out)), "");
    EXPECT_EQ(FForm->btnOpen->width(), 30) << "the button takes the size of its up image";
}

TEST_F(SkinTest, PanelColoursAndMissingParamsFollowTheSkinRules)
{
    // The three malformed colour cases expect the same result as no colour at all: the window face
    // colour, with the panel drawing over its parent.
    const TColor win = clBtnFace;
    struct Case {
        const char* Name;
        TColor Panels;
        bool PanelsParent;
    };
    const Case cases[] = {
        { "colour_green", 0x00FF00, false },
        { "colour_lowerhex", win, true },
        { "colour_nohash", win, true },
        { "colour_five", win, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        LoadSkin(CaseDir() + c.Name + ".kvskin");
        for (TPanel* p : { FForm->ButtonsPanel, FForm->InfoPanel, FForm->FileNamePanel, FForm->FileNumberPanel,
                 FForm->ImageSizePanel, FForm->LoadPanel }) {
            EXPECT_EQ(p->Color(), c.Panels) << p->objectName().toStdString();
            EXPECT_EQ(p->ParentBackground(), c.PanelsParent);
        }
    }

    // A player-row colour after "WIN" keeps drawing over the parent; after the built-in skin it does not.
    LoadSkin(CaseDir() + "flash_win.kvskin");
    LoadSkin(CaseDir() + "flash_red.kvskin");
    EXPECT_EQ(FForm->NavButtonPanel->Color(), TColor(0x0000FF));
    EXPECT_TRUE(FForm->NavButtonPanel->ParentBackground());
    LoadDefaultSkin();
    LoadSkin(CaseDir() + "flash_red.kvskin");
    EXPECT_FALSE(FForm->NavButtonPanel->ParentBackground());

    // An archive with no parameters must give these fallback heights, gap, panel colour and
    // progress bar colours.
    LoadSkin(CaseDir() + "noparam.kvskin");
    EXPECT_EQ(FForm->ButtonsPanel->height(), 20);
    EXPECT_EQ(FForm->NavButtonPanel->height(), 20);
    EXPECT_EQ(BetweenWidth, 3);
    EXPECT_TRUE(FForm->InfoPanel->ParentBackground());
    EXPECT_EQ(FForm->InfoPanel->Color(), win);
    EXPECT_EQ(FForm->ProgressBarFrame->ColorBorder, TColor(0x156F37));
    EXPECT_EQ(FForm->ProgressBar->ForeColorGrad, TColor(0x28C162));
    EXPECT_EQ(FForm->ProgressBar->BackColorGrad, TColor(0xFFFFFF));
}

TEST_F(SkinTest, AStaleSheetInTempServesAnArchiveWithoutOne)
{
    // On its own, nobmp fails with the structure message (see the first test); here good has left
    // Buttons.bmp in Temp, so nobmp must load silently with the test look.
    LoadSkin(CaseDir() + "good.kvskin");
    kvtest::ClearMessages();
    LoadSkin(CaseDir() + "nobmp.kvskin");
    EXPECT_TRUE(kvtest::Messages().empty());
    EXPECT_TRUE(LooksLikeTheTestSkin());
    EXPECT_EQ(Stored("Skin"), SkinsDir + "nobmp.kvskin");
}

TEST_F(SkinTest, AnInstalledSkinIsNotCopiedAgainAndARestartLoadsIt)
{
    LoadSkin(CaseDir() + "good.kvskin");
    const std::string installed = SkinsDir + "good.kvskin";
    ASSERT_EQ(Stored("Skin"), installed);
    // The pause lets a rewrite show up as a later write time; an unchanged time shows the
    // installed file was not copied onto itself.
    auto before = fs::last_write_time(installed);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    LoadSkin(installed);
    EXPECT_EQ(fs::last_write_time(installed), before);
    EXPECT_EQ(CurrentSkin, installed);

    // Rebuilding the form after a state reset stands for a restart: the new form must pick up the
    // stored skin on its own.
    FForm.reset();
    ResetViewerState();
    FForm = std::make_unique<TMainForm>();
    EXPECT_EQ(CurrentSkin, installed);
    EXPECT_TRUE(LooksLikeTheTestSkin());
}

TEST_F(SkinTest, ACopyThatCannotBeMadeLeavesNoStoredSkin)
{
    // A plain file named Skins blocks creating the folder, so installing the copy fails, and the
    // load must end with the unpack message, the default look and nothing stored.
    fs::create_directories(FDataDir);
    std::ofstream(FDataDir + "/Skins") << "a file where the skins folder belongs";
    LoadSkin(CaseDir() + "good.kvskin");
    ASSERT_EQ(kvtest::Messages().size(), 1u);
    EXPECT_EQ(kvtest::Messages()[0].Text, Unpack);
    EXPECT_TRUE(LooksDefault());
    EXPECT_EQ(Stored("Skin"), "-");
}

TEST_F(SkinTest, TheShippedSkinInstalls)
{
    // The archive shipped in the source tree must install under its own file name.
    LoadSkin(std::string(KV_SOURCE_DIR) + "/Data/Skins/Graphite.kvskin");
    EXPECT_TRUE(kvtest::Messages().empty());
    EXPECT_EQ(FForm->btnOpen->BMPNormal().Width(), 30);
    EXPECT_EQ(FForm->InfoPanel->Color(), TColor(0x443F3A));
    EXPECT_EQ(Stored("Skin"), SkinsDir + "Graphite.kvskin");
}

TEST_F(SkinTest, EveryShippedSkinKeepsTheWindowWideEnoughForItsButtons)
{
    // The form is shown so that resizing and layout take effect.
    FForm->show();
    // The narrowest row in which no window button covers a tool button, the window's frame around it.
    auto expectNoCover = [this](const std::string& skin) {
        SCOPED_TRACE(skin);
        // Asks for widths below, near and at 400; the form must never end up narrower than 400.
        for (int asked : { 200, 330, 400 }) {
            FForm->resize(asked, 300);
            QCoreApplication::processEvents();
            EXPECT_GE(FForm->width(), 400);
            int toolsRight = 0;
            for (TSkinButton* tool : FForm->ToolButtons())
                if (!tool->isHidden())
                    toolsRight = std::max(toolsRight, tool->x() + tool->width());
            // The rightmost visible tool button plus the gap must end at or before the full-screen
            // button, and the close button must sit flush with the panel's right edge.
            EXPECT_LE(toolsRight + BetweenWidth, FForm->btnFullScreen->x()) << "asked for " << asked;
            EXPECT_EQ(FForm->btnClose->x() + FForm->btnClose->width(), FForm->ButtonsPanel->width());
        }
    };
    LoadDefaultSkin();
    expectNoCover("default");
    const std::string shipped = std::string(KV_SOURCE_DIR) + "/Data/Skins/";
    int skins = 0;
    // Every entry of the shipped folder is loaded in turn, each on top of the skin before it.
    for (const auto& entry : fs::directory_iterator(shipped)) {
        LoadSkin(entry.path().string());
        ASSERT_TRUE(kvtest::Messages().empty()) << entry.path();
        expectNoCover(entry.path().filename().string());
        ++skins;
    }
    EXPECT_GE(skins, 1);
    // Checked after the loop, so this refers to the last shipped skin loaded.
    EXPECT_GT(FForm->minimumWidth(), 400) << "the shipped skin's buttons are wider than the default ones";
    // Fewer tool buttons shown need less room; the window never goes below its least width.
    for (TSkinButton* tool : FForm->ToolButtons())
        tool->hide();
    FForm->btnOpen->show();
    // With only btnOpen left visible, laying out again must bring the minimum width back down to
    // 400.
    FForm->LayoutToolButtons();
    EXPECT_EQ(FForm->minimumWidth(), 400);
}

} // namespace
