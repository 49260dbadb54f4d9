/*
 * Checks that the language appliers put each text of a language file on the control its key names,
 * across the main window and the settings, rename, quality, information and save-options dialogs.
 * The fixture copies the shipped language files into a temporary program folder, builds the
 * windows, adds named children for each key and publishes the dialogs through their global
 * pointers. Tests then apply a file and compare Snapshot maps either against each other or against
 * the file as parsed here. Applying the language at start-up and saving the language choice are
 * checked against the settings store.
 */
#include "LangModule.h"
#include "LangSnapshot.h"
#include "QtTestApp.h"

#include "ChangeQuality.h"
#include "Info.h"
#include "QtBridge.h"
#include "RenameDialog.h"
#include "SaveOptions.h"
#include "Settings.h"
#include "SysUtils.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace fs = std::filesystem;
using kvtest::TTextSnapshot;

namespace {

// Section -> key -> value of a UTF-8 language file, read by the test on its own.
using TParsed = std::map<std::string, std::map<std::string, std::string>>;
// Reads key=value lines under [Section] headers into a nested map. A trailing CR is dropped so
// CRLF files parse, lines before any header go under the empty section name, and lines without '='
// are skipped. A repeated key keeps its first value. Example: "[Messages]" followed by "12=Alle
// Bilder" gives parsed["Messages"]["12"] == "Alle Bilder".
TParsed ParseUtf8Lng(const std::string& file)
{
    TParsed parsed;
    std::ifstream in(file, std::ios::binary);
    std::string line, section;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > 1 && line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
        } else if (auto eq = line.find('='); eq != std::string::npos && !parsed[section].contains(line.substr(0, eq))) {
            parsed[section][line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return parsed;
}

// The settings window's own section comes first, then its eight page sections in the same order as
// the tree nodes that SnapshotSection counts.
constexpr const char* SettingsSections[]
    = { "Settings", "SetType", "SetFileType", "SetLang", "SetImages", "SetFlash", "SetWall", "SetHot", "SetAbout" };

class LangTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts from fresh global state and a temporary program folder holding a copy
        // of the shipped language files, so Lng paths point at that copy.
        ResetViewerState();
        CommandLineArgs.clear();
        fs::create_directories(FProgramDir.Path() + "/Data");
        fs::copy(std::string(KV_SOURCE_DIR) + "/Data/Languages", FProgramDir.Path() + "/Data/Languages");
        SetProgramDir(FProgramDir.Path());
        // Messages are cleared before the windows are built, so tests see only what construction
        // and later calls report.
        kvtest::ClearMessages();
        FMain = std::make_unique<TMainForm>();
        MakeDialogs();
    }
    void TearDown() override
    {
        // The global dialog pointers are cleared here. The dialog objects themselves are destroyed
        // later, with the fixture's members.
        SettingsForm = nullptr;
        RenameFileForm = nullptr;
        ChangeQualityForm = nullptr;
        InfoForm = nullptr;
        SaveOptionsForm = nullptr;
        FMain.reset();
        SetProgramDir("");
    }

    void MakeDialogs()
    {
        FSettings = std::make_unique<TSettingsForm>();
        SettingsForm = FSettings.get();
        // Children are added only when the settings form has no TreeView of its own. In that case
        // the tree, both grids and the three labels filled from variables are created, with grid
        // sizes covering the cells the tests read (HotKeyStrGrid row 20, LangStringGrid column 2).
        // The named controls of every settings section follow.
        if (!FSettings->findChild<QTreeWidget*>("TreeView")) {
            auto* tree = new QTreeWidget(FSettings.get());
            tree->setObjectName("TreeView");
            auto* hot = new QTableWidget(21, 2, FSettings.get());
            hot->setObjectName("HotKeyStrGrid");
            auto* lang = new QTableWidget(1, 3, FSettings.get());
            lang->setObjectName("LangStringGrid");
            auto* title = new QLabel(FSettings.get());
            title->setObjectName("NameSettingLabel");
            for (const char* name : { "lbOCXver", "lbCurOCXVer" }) {
                auto* label = new QLabel(FSettings.get());
                label->setObjectName(name);
            }
            for (const char* s : SettingsSections)
                kvtest::AddStandInControls(*FSettings, s);
            for (const char* name : { "FileAssignedLabel", "Label2", "Label7" })
                FSettings->findChild<QLabel*>(name)->setWordWrap(true);
        }
        // Each dialog is published through its global pointer right after construction, then given
        // the named controls of its own section.
        FRename = std::make_unique<TRenameFileForm>();
        RenameFileForm = FRename.get();
        kvtest::AddStandInControls(*FRename, "Rename");
        FQuality = std::make_unique<TChangeQualityForm>();
        ChangeQualityForm = FQuality.get();
        kvtest::AddStandInControls(*FQuality, "Quality");
        FInfo = std::make_unique<TInfoForm>();
        InfoForm = FInfo.get();
        kvtest::AddStandInControls(*FInfo, "Information");
        FSaveOptions = std::make_unique<TSaveOptionsForm>();
        SaveOptionsForm = FSaveOptions.get();
        kvtest::AddStandInControls(*FSaveOptions, "SaveOptions");
    }

    std::string Lng(const std::string& name) const { return FProgramDir.Path() + "/Data/Languages/" + name; }

    // Applies one file to every window in a fixed order, starting with the main window.
    static void ApplyAll(const std::string& file)
    {
        ApplyMainLanguage(file);
        ApplySettingsLanguage(file);
        ApplyRenameLanguage(file);
        ApplyQualityLanguage(file);
        ApplyInfoLanguage(file);
        ApplySaveOptionsLanguage(file);
    }

    // Gathers every section's texts into one map. Labels filled from variables are keyed by their
    // bare name. Each grid cell that has an item is keyed by grid name with the column first, so
    // row 20, column 0 of HotKeyStrGrid becomes "HotKeyStrGrid(0,20)".
    TTextSnapshot Snapshot() const
    {
        TTextSnapshot shot;
        kvtest::SnapshotSection(shot, FMain.get(), "Main");
        kvtest::SnapshotSection(shot, FMain.get(), "Messages");
        for (const char* s : SettingsSections)
            kvtest::SnapshotSection(shot, FSettings.get(), s);
        kvtest::SnapshotSection(shot, FRename.get(), "Rename");
        kvtest::SnapshotSection(shot, FQuality.get(), "Quality");
        kvtest::SnapshotSection(shot, FInfo.get(), "Information");
        kvtest::SnapshotSection(shot, FSaveOptions.get(), "SaveOptions");
        // The texts built from the variables.
        for (const char* name : { "NameSettingLabel", "lbOCXver", "lbCurOCXVer" })
            shot[name] = kvtest::TextOf(FSettings.get(), name);
        for (const char* grid : { "HotKeyStrGrid", "LangStringGrid" }) {
            auto* table = FSettings->findChild<QTableWidget*>(grid);
            for (int r = 0; r < table->rowCount(); ++r)
                for (int c = 0; c < table->columnCount(); ++c)
                    if (auto* item = table->item(r, c))
                        shot[std::string(grid) + "(" + std::to_string(c) + "," + std::to_string(r) + ")"]
                            = item->text().toStdString();
        }
        return shot;
    }

    // Writes the text byte for byte, so CRLF line ends stay exactly as given, and returns the path
    // inside the temporary folder.
    std::string WriteLng(const std::string& name, const std::string& text)
    {
        std::string file = FProgramDir.File(name);
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

    // Declared first, so it is constructed before and destroyed after the temporary folder and
    // every form.
    kvtest::ScopedSettingsStore FStore;
    kvtest::TempDir FProgramDir;
    std::unique_ptr<TMainForm> FMain;
    std::unique_ptr<TSettingsForm> FSettings;
    std::unique_ptr<TRenameFileForm> FRename;
    std::unique_ptr<TChangeQualityForm> FQuality;
    std::unique_ptr<TInfoForm> FInfo;
    std::unique_ptr<TSaveOptionsForm> FSaveOptions;
};

// For each shipped file, a UTF-8 copy is made from CP1251 with iconv, so the expected values come
// from this test's own parser rather than the program's decoder. The original file is then
// applied, and every key's shown text is compared with the file's value.
TEST_F(LangTest, EveryTargetShowsTheShippedFilesValue)
{
    for (const char* name : { "English.lng", "Russian.lng" }) {
        SCOPED_TRACE(name);
        std::string utf8 = FProgramDir.File(std::string(name) + ".utf8");
        auto run = kvtest::Run("iconv -f CP1251 -t UTF-8 " + kvtest::Quote(Lng(name)) + " > " + kvtest::Quote(utf8));
        ASSERT_EQ(run.ExitCode, 0) << run.Output;
        TParsed file = ParseUtf8Lng(utf8);
        ApplyAll(Lng(name));
        TTextSnapshot shot = Snapshot();
        for (const char* section : LangSections()) {
            for (const TLangKey& k : LangKeys(section)) {
                std::string value = file[section][std::to_string(k.Key)];
                std::string expected = value;
                // Hints are compared after PlainHint, since a tooltip holds the PlainHint form of
                // its text.
                if (k.Target == TLangTarget::Hint)
                    expected = PlainHint(value).toStdString();
                // A product line appends the version to the file's value, so "X" gives "X 3.04".
                // An empty value gives the built-in line.
                if (k.Target == TLangTarget::ProductLine)
                    expected = value.empty() ? "Kestrom Viewer version 3.04" : value + " 3.04";
                // Only product lines may be absent from the file, because they have a default.
                if (k.Target != TLangTarget::ProductLine) {
                    EXPECT_FALSE(value.empty()) << section << "/" << k.Key << " is missing from the file";
                }
                EXPECT_EQ(shot[std::string(section) + "/" + std::to_string(k.Key) + "/" + k.Name], expected)
                    << section << "/" << k.Key << " " << k.Name;
            }
        }
        // Texts built from variables: the two version labels append the version to the file's
        // value, and the grid cells come from SetHot and SetLang keys.
        EXPECT_EQ(shot["lbOCXver"], file["SetFlash"]["14"] + " 9.0.115.0");
        EXPECT_EQ(shot["lbCurOCXVer"], file["SetFlash"]["15"] + " 9.0.115.0");
        EXPECT_EQ(shot["HotKeyStrGrid(0,0)"], file["SetHot"]["4"]);
        EXPECT_EQ(shot["HotKeyStrGrid(1,0)"], file["SetHot"]["17"]);
        EXPECT_EQ(shot["HotKeyStrGrid(0,20)"], file["SetHot"]["25"]);
        EXPECT_EQ(shot["LangStringGrid(2,0)"], file["SetLang"]["8"]);
    }
}

// Applying the English file must give the built-in texts, which is checked by applying a path with
// no file behind it. The Russian file read as CP1251 must give the same texts as its UTF-8 copy.
TEST_F(LangTest, EnglishFileMatchesTheBuiltInTextsAndRussianMatchesItsUtf8Copy)
{
    ApplyAll(Lng("English.lng"));
    TTextSnapshot english = Snapshot();
    ApplyAll(FProgramDir.File("missing.lng"));
    EXPECT_EQ(Snapshot(), english);

    std::string utf8 = FProgramDir.File("Russian-utf8.lng");
    auto run = kvtest::Run("iconv -f CP1251 -t UTF-8 " + kvtest::Quote(Lng("Russian.lng")) + " > " + kvtest::Quote(utf8));
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    ApplyAll(utf8);
    TTextSnapshot fromUtf8 = Snapshot();
    ApplyAll(Lng("Russian.lng"));
    TTextSnapshot russian = Snapshot();
    EXPECT_EQ(russian, fromUtf8);
    // This keeps the comparison from passing when neither Russian file changed anything.
    EXPECT_NE(russian["Messages/15/MsgNothingIsOpen"], english["Messages/15/MsgNothingIsOpen"]);
}

// A file holding a single key must change only that key's text. The open filter's first entry
// follows message 12, and the rest of the filter stays as it was.
TEST_F(LangTest, AFileWithOnlyMessageTwelveChangesOnlyItAndTheFiltersFirstEntry)
{
    ApplyAll(Lng("English.lng"));
    TTextSnapshot english = Snapshot();
    std::string englishFilter = FMain->OpenFilter();
    ApplyAll(WriteLng("only12.lng", "[Messages]\r\n12=Alle Bilder\r\n"));
    TTextSnapshot shot = Snapshot();
    for (const auto& [id, text] : english)
        if (id != "Messages/12/MsgAllSupportedTypes") {
            EXPECT_EQ(shot[id], text) << id;
        }
    EXPECT_EQ(MsgAllSupportedTypes, "Alle Bilder");
    // rfind at position 0 tests for a prefix.
    EXPECT_EQ(FMain->OpenFilter().rfind("Alle Bilder", 0), 0u) << FMain->OpenFilter();
    // "All supported types" is 19 characters and "Alle Bilder" is 11, so each substr starts right
    // after its own first entry, and the two remainders must be equal.
    EXPECT_EQ(FMain->OpenFilter().substr(std::string("Alle Bilder").size()),
        englishFilter.substr(std::string("All supported types").size()));
}

// Markup and printf-like sequences in a file are shown literally, and a value made only of blanks
// counts as absent.
TEST_F(LangTest, TextsFromFilesAreShownAsPlainText)
{
    ApplyAll(WriteLng("markup.lng", "[Main]\r\n1=<b>x</b>\r\n[Rename]\r\n2=<b>x</b>\r\n3=%n%s\r\n4=   \r\n"));
    auto* label = FRename->findChild<QLabel*>("NewNameLabel");
    EXPECT_EQ(label->text(), "<b>x</b>");
    // Plain-text format keeps the label from rendering <b> as bold.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(FRename->findChild<QLabel*>("ExtFileLabel")->text(), "%n%s");
    EXPECT_EQ(kvtest::TextOf(FRename.get(), "OKButton"), "OK") << "a blank-only value gives the default";
    EXPECT_EQ(FMain->btnOpen->toolTip(), PlainHint("<b>x</b>"));
    // The tooltip holds the escaped form that PlainHint produces, not live markup.
    EXPECT_TRUE(FMain->btnOpen->toolTip().contains("&lt;b&gt;"));
}

// Switching language must keep the quality combo's selection and its six items, leave no tree node
// current or selected, and leave three labels at fixed widths.
TEST_F(LangTest, SettingsAppliersKeepTheComboSelectionWidthsAndLeaveNoNodeSelected)
{
    auto* combo = FSettings->findChild<QComboBox*>("QualityComboBox");
    combo->setCurrentIndex(4);
    ApplySettingsLanguage(Lng("Russian.lng"));
    EXPECT_EQ(combo->currentIndex(), 4);
    EXPECT_EQ(combo->count(), 6);
    auto* tree = FSettings->findChild<QTreeWidget*>("TreeView");
    tree->setCurrentItem(tree->topLevelItem(3));
    ApplySettingsLanguage(Lng("English.lng"));
    EXPECT_EQ(tree->topLevelItemCount(), 8);
    EXPECT_EQ(tree->currentItem(), nullptr);
    EXPECT_TRUE(tree->selectedItems().isEmpty());
    EXPECT_EQ(combo->currentIndex(), 4);
    EXPECT_EQ(combo->itemText(4), "High");
    for (const auto& [name, width] : { std::pair { "FileAssignedLabel", 185 }, { "Label2", 337 }, { "Label7", 262 } })
        EXPECT_EQ(FSettings->findChild<QLabel*>(name)->width(), width) << name;
}

// The title label takes the title of whichever page group box is visible when the settings applier
// runs. Each pass shows one box alone and expects key 2 of that page's section.
TEST_F(LangTest, TheTitleLabelFollowsThePageOnShow)
{
    const char* boxes[] = { "GroupBoxView", "GroupBoxExt", "GroupBoxLang", "GroupBoxImages", "GroupBoxFlash",
        "GroupBoxDesk", "GroupBoxHot", "GroupBoxAbout" };
    std::string utf8 = FProgramDir.File("Russian-utf8.lng");
    ASSERT_EQ(kvtest::Run("iconv -f CP1251 -t UTF-8 " + kvtest::Quote(Lng("Russian.lng")) + " > " + kvtest::Quote(utf8))
                  .ExitCode,
        0);
    TParsed file = ParseUtf8Lng(utf8);
    const char* sections[] = { "SetType", "SetFileType", "SetLang", "SetImages", "SetFlash", "SetWall", "SetHot", "SetAbout" };
    for (int page = 0; page < 8; ++page) {
        for (int i = 0; i < 8; ++i)
            FSettings->findChild<QWidget*>(boxes[i])->setVisible(i == page);
        ApplySettingsLanguage(Lng("Russian.lng"));
        EXPECT_EQ(kvtest::TextOf(FSettings.get(), "NameSettingLabel"), file[sections[page]]["2"]) << boxes[page];
    }
}

// Deleting a QObject removes it from its parent, so the appliers find no NewNameLabel and no
// TreeView. The rest of both dialogs and the page titles must still be set.
TEST_F(LangTest, AMissingControlIsSkippedAndTheRestIsSet)
{
    delete FRename->findChild<QLabel*>("NewNameLabel");
    delete FSettings->findChild<QTreeWidget*>("TreeView");
    ApplyRenameLanguage(Lng("Russian.lng"));
    ApplySettingsLanguage(Lng("Russian.lng"));
    EXPECT_EQ(FRename->windowTitle().toStdString(), "Переименование файла");
    EXPECT_EQ(kvtest::TextOf(FRename.get(), "CancelButton"), "Отмена");
    EXPECT_EQ(PageTitleAbout, "О программе...");
}

// The dialogs of the file commands and the settings window are built with the names the texts are keyed by:
// a renamed control would keep its English text silently.
TEST(LangDialogs, TheLandedDialogsCarryEveryControlTheirTextsName)
{
    // No named children are added here, so SetControlText is tried on the dialogs exactly as they
    // are built.
    TRenameFileForm rename;
    TChangeQualityForm quality;
    TSaveOptionsForm saveOptions;
    TSettingsForm settings;
    TInfoForm info;
    const std::pair<QWidget*, const char*> dialogs[] = { { &rename, "Rename" }, { &quality, "Quality" },
        { &saveOptions, "SaveOptions" }, { &info, "Information" }, { &settings, "Settings" }, { &settings, "SetType" },
        { &settings, "SetFileType" }, { &settings, "SetLang" }, { &settings, "SetImages" }, { &settings, "SetFlash" },
        { &settings, "SetWall" }, { &settings, "SetAbout" } };
    for (const auto& [dialog, section] : dialogs)
        for (const TLangKey& k : LangKeys(section))
            if (k.Target == TLangTarget::Control)
                EXPECT_TRUE(SetControlText(dialog, k.Name, "x")) << section << "/" << k.Key << " " << k.Name;
}

// The language path and a zero ShowStartLogo are written to the store while no main window exists,
// then state is reset so the new main window reads them. The main window's texts change during its
// construction, while the dialogs change only at the main window's first show.
TEST_F(LangTest, StartUpAppliesTheStoredLanguageToTheMainWindowAndTheFirstShowToTheDialogs)
{
    FMain.reset();
    {
        TRegistry reg(RegistryRoot);
        ASSERT_TRUE(reg.OpenKey(RegistryPath, true));
        reg.WriteString("Language", Lng("Russian.lng"));
        reg.WriteInteger("ShowStartLogo", 0);
    }
    ResetViewerState();
    FMain = std::make_unique<TMainForm>();
    EXPECT_EQ(Language, Lng("Russian.lng"));
    EXPECT_EQ(FMain->btnOpen->toolTip(), PlainHint("Открыть"));
    EXPECT_EQ(MsgNothingIsOpen, "Ничего не открыто");
    EXPECT_EQ(FMain->OpenFilter().rfind("Все поддерживаемые типы", 0), 0u);
    EXPECT_NE(FRename->windowTitle().toStdString(), "Переименование файла") << "the dialogs wait for the first show";
    FMain->show();
    EXPECT_EQ(FRename->windowTitle().toStdString(), "Переименование файла");
    EXPECT_EQ(FSaveOptions->windowTitle().toStdString(), "Параметры сохранения");
    EXPECT_EQ(PageTitleView, "Вид");
}

// The choice reaches the store when it can be written. The variable must change even when the
// store cannot be written, and no message may be shown.
TEST_F(LangTest, SaveLanguageChoiceSetsTheVariableEvenWhenTheStoreCannotBeWritten)
{
    SaveLanguageChoice("/x/Russian.lng");
    TRegistry reg(RegistryRoot);
    ASSERT_TRUE(reg.OpenKey(RegistryPath, false));
    EXPECT_EQ(reg.ReadString("Language"), "/x/Russian.lng");
    // A file where the store's folder belongs: nothing can be written, and nothing is reported.
    kvtest::TempDir blocked;
    std::string notAFolder = blocked.File("store");
    std::ofstream(notAFolder) << "x";
    setenv("KV_CONFIG_DIR", notAFolder.c_str(), 1);
    kvtest::ClearMessages();
    SaveLanguageChoice("/y/English.lng");
    // The fixture store's folder is restored before the checks, so later code and teardown use it
    // again.
    setenv("KV_CONFIG_DIR", FStore.Dir().c_str(), 1);
    EXPECT_EQ(Language, "/y/English.lng");
    EXPECT_TRUE(kvtest::Messages().empty());
}

} // namespace
