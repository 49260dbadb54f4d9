/*
 * Tests the settings window against the settings store and the program's variables. A show loads
 * every control, writing defaults for absent values. Apply writes the store, sets variables and
 * updates the player and main window, while Cancel and Escape write nothing. Further tests cover
 * the language list, texts in two languages, Qt's own translations, file-type associations and
 * page selection. Each test starts from fresh state in temporary folders, with the XDG and data
 * paths pointed there and an association runner that runs nothing and returns 0.
 */
#include "Settings.h"

#include "FileAssociations.h"
#include "FlashOcx.h"
#include "Info.h"
#include "LangModule.h"
#include "Main_Form.h"
#include "QtTestApp.h"
#include "SysUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <variant>

namespace fs = std::filesystem;

namespace {

using TStored = std::variant<int, std::string>;

// Returns the whole file as bytes, or an empty string when the file cannot be opened.
std::string ReadTextFileForTest(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SettingsFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetViewerState();
        CommandLineArgs.clear();
        fs::create_directories(FProgramDir.Path() + "/Data");
        fs::copy(std::string(KV_SOURCE_DIR) + "/Data/Languages", FProgramDir.Path() + "/Data/Languages");
        SetProgramDir(FProgramDir.Path());
        // The desktop config, data and program data paths all point into the temporary home.
        setenv("XDG_CONFIG_HOME", FHome.File("config").c_str(), 1);
        setenv("XDG_DATA_HOME", FHome.File("data").c_str(), 1);
        setenv("KV_DATA_DIR", FHome.File("kv").c_str(), 1);
        // The runner returns 0 for every command without running it, so association updates
        // succeed without any desktop tools.
        SetAssociationCommandRunner([](const std::string&, const std::vector<std::string>&) { return 0; });
        FMain = std::make_unique<TMainForm>();
        FForm = std::make_unique<TSettingsForm>();
        SettingsForm = FForm.get();
        // The main window is shown before any test runs, and any messages from that are cleared
        // just after.
        FMain->show();
        kvtest::ClearMessages();
    }
    void TearDown() override
    {
        // The write-failure hook is cleared so that a failure set by one test does not outlast it.
        TRegistry::SetWriteFailureHook(nullptr);
        FForm.reset();
        SettingsForm = nullptr;
        FMain.reset();
        SetAssociationCommandRunner(nullptr);
        SetProgramDir("");
        for (const char* v : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "KV_DATA_DIR" })
            unsetenv(v);
    }

    // An int is written as an integer value and a string as a string value, so a test can store
    // the wrong type on purpose.
    void Store(const std::string& name, const TStored& value)
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(RegistryPath, true));
        if (auto* i = std::get_if<int>(&value))
            reg.WriteInteger(name, *i);
        else
            reg.WriteString(name, std::get<std::string>(value));
    }
    void Remove(const std::string& name)
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(RegistryPath, true));
        reg.DeleteValue(name);
    }
    // Returns "-" when the value is absent, a string value in single quotes, and an integer in
    // decimal. This way "'1'" and "1" tell the two types apart.
    std::string Stored(const std::string& name)
    {
        TRegistry reg;
        if (!reg.OpenKey(RegistryPath, false) || !reg.ValueExists(name))
            return "-";
        if (reg.GetDataType(name) == rdString)
            return "'" + reg.ReadString(name) + "'";
        return std::to_string(reg.ReadInteger(name));
    }
    // Shows the window the way the program does and lets it load.
    void Show()
    {
        FForm->show();
        // qWait(1) runs the event loop briefly so that work queued during show has finished before
        // the checks.
        QTest::qWait(1);
    }
    template <class T> T* Child(const char* name)
    {
        // A failed lookup is recorded with the control's name, and nullptr is returned.
        T* w = FForm->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Works for check boxes and radio buttons alike.
    bool Checked(const char* name) { return Child<QAbstractButton>(name)->isChecked(); }

    // Declared first, so it is built before and destroyed after the forms and folders.
    kvtest::ScopedSettingsStore FStore;
    kvtest::TempDir FProgramDir;
    kvtest::TempDir FHome;
    std::unique_ptr<TMainForm> FMain;
    std::unique_ptr<TSettingsForm> FForm;
};

// All cases run in one store without clearing it, so values from one case stay for the next unless
// they are overwritten.
TEST_F(SettingsFormTest, AShowLoadsEveryControlFromTheStoreAndTheVariables)
{
    struct Case {
        const char* Name;
        std::vector<std::pair<std::string, TStored>> Values;
        std::vector<std::pair<const char*, bool>> Checks;
    };
    // ButtonsVisible holds one character per button in order, so "101111111" hides the second
    // button, SaveAs. A shorter string such as "0" sets only the first button and leaves the rest
    // shown. A panel value stored as a string reads as absent, so its box stays checked.
    const Case cases[] = {
        { "panels off, save button hidden",
            { { "InfoPanelVisible", 0 }, { "FileNumPanelVisible", 0 }, { "ButtonsVisible", std::string("101111111") } },
            { { "ShowInfoPanelCheckBox", false }, { "ShowFileNumberCheckBox", false }, { "OpenCheckBox", true },
                { "SaveAsCheckBox", false }, { "SettingsCheckBox", true }, { "NextCheckBox", true } } },
        { "short button string and a missing panel value",
            { { "ButtonsVisible", std::string("0") }, { "InfoPanelVisible", std::string("text") } },
            { { "OpenCheckBox", false }, { "SaveAsCheckBox", true }, { "ShowInfoPanelCheckBox", true } } },
        { "desktop and player values",
            { { "SetWall", 2 }, { "FlashFullScr", 0 }, { "FlashTransperent", 0 }, { "FlashScale", 4 },
                { "FlashQuality", 3 }, { "FlashFSCommand", 1 }, { "ShowStartLogo", 1 } },
            { { "ZamostRadioButton", true }, { "CenterScrRadioButton", true }, { "TransperentCheckBox", false },
                { "FlashAutoPlayCheckBox", true }, { "RadioButtonNoScale", true }, { "RadioButtonLow", true },
                { "FscommandCheckBox", true }, { "ShowStartLogoCheckBox", true } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const auto& [name, value] : c.Values)
            Store(name, value);
        Show();
        for (const auto& [name, checked] : c.Checks)
            EXPECT_EQ(Checked(name), checked) << name;
        // Closing the window lets the next Show load everything again.
        FForm->close();
    }
    // With the information panel off, the boxes that depend on it are disabled and GroupBox8 is
    // hidden.
    Store("InfoPanelVisible", 0);
    Show();
    EXPECT_FALSE(Child<QCheckBox>("ShowFileNumberCheckBox")->isEnabled()) << "follows the information panel box";
    EXPECT_FALSE(Child<QCheckBox>("OnStartCheckBox")->isEnabled());
    EXPECT_TRUE(Child<QWidget>("GroupBox8")->isHidden());
}

// With these values removed, a show writes each default to the store and shows it. For example,
// SetWall 3 checks RastRadioButton, FlashWallQuality 2 selects combo index 2, and the colour is
// stored as the quoted string clBlack.
TEST_F(SettingsFormTest, MissingValuesAreWrittenWithTheirFallbacksAndShown)
{
    for (const char* name : { "SetWall", "FlashFullScr", "FlashTransperent", "FlashAutoPlay", "FlashWallQuality",
             "FlashBackColor", "FlashScale", "FlashQuality", "FlashFSCommand", "ShowStartLogo" })
        Remove(name);
    Show();
    const std::pair<const char*, const char*> written[] = { { "SetWall", "3" }, { "FlashFullScr", "1" },
        { "FlashTransperent", "1" }, { "FlashAutoPlay", "1" }, { "FlashWallQuality", "2" },
        { "FlashBackColor", "'clBlack'" }, { "FlashScale", "1" }, { "FlashQuality", "1" }, { "FlashFSCommand", "0" },
        { "ShowStartLogo", "0" } };
    for (const auto& [name, value] : written)
        EXPECT_EQ(Stored(name), value) << name;
    EXPECT_TRUE(Checked("RastRadioButton"));
    EXPECT_TRUE(Checked("FullScrRadioButton"));
    EXPECT_TRUE(Checked("RadioButtonShowAll"));
    EXPECT_TRUE(Checked("RadioButtonHigh"));
    EXPECT_EQ(Child<QComboBox>("QualityComboBox")->currentIndex(), 2);
    // The player label shows OcxUsedText followed by the version.
    EXPECT_EQ(Child<QLabel>("lbCurOCXVer")->text().toStdString(), OcxUsedText + " 9.0.115.0");
}

// An unparsable colour reads as black with no message, and values loaded after it, such as
// FlashFSCommand, are still shown.
TEST_F(SettingsFormTest, ABadFlashBackColorGivesBlackAndTheShowGoesOn)
{
    Store("FlashBackColor", std::string("not a colour"));
    Store("FlashFSCommand", 1);
    Show();
    EXPECT_EQ(FForm->WallpaperBackColorPanel->Color(), clBlack);
    EXPECT_TRUE(Checked("FscommandCheckBox"));
    EXPECT_TRUE(kvtest::Messages().empty());
}

// Stored values can differ from control indexes. Filter1 at index 1 stores 2 and Filter2 at index
// 8 stores 9. ExactFit stores FlashScale 3 but sets the player's ScaleMode to 2, and Medium stores
// 2. Unchecking SaveAs writes a 0 at the second position of ButtonsVisible.
TEST_F(SettingsFormTest, ApplyWritesTheStoreSetsTheVariablesAndThePlayer)
{
    Show();
    Child<QCheckBox>("ShowLoadCheckBox")->setChecked(false);
    Child<QCheckBox>("SaveAsCheckBox")->setChecked(false);
    Child<QRadioButton>("CenterRadioButton")->setChecked(true);
    Child<QRadioButton>("OriginalSizeRadioButton")->setChecked(true);
    Child<QRadioButton>("ScaleAlllRadioButtonFullScr")->setChecked(true);
    Child<QComboBox>("Filter1ComboBox")->setCurrentIndex(1);
    Child<QComboBox>("Filter2ComboBox")->setCurrentIndex(8);
    Child<QRadioButton>("RadioButtonExactFit")->setChecked(true);
    Child<QRadioButton>("RadioButtonMedium")->setChecked(true);
    Child<QCheckBox>("FscommandCheckBox")->setChecked(true);
    FForm->AcceptButtonClick();
    const std::pair<const char*, const char*> written[] = { { "LoadPanelVisible", "0" },
        { "ButtonsVisible", "'101111111'" }, { "SetWall", "1" }, { "ImageScale", "3" }, { "ImageScaleFullScr", "2" },
        { "Filter1", "2" }, { "Filter2", "9" }, { "FlashScale", "3" }, { "FlashQuality", "2" },
        { "FlashFSCommand", "1" } };
    for (const auto& [name, value] : written)
        EXPECT_EQ(Stored(name), value) << name;
    EXPECT_FALSE(LoadPanelVisible);
    EXPECT_TRUE(FMain->btnSave->isHidden());
    EXPECT_EQ(ImageScale, 3);
    EXPECT_EQ(ImageScaleFullScr, 2);
    EXPECT_EQ(Filter1, 2);
    EXPECT_EQ(Filter2, 9);
    EXPECT_EQ(FlashControl->ScaleMode(), 2);
    EXPECT_FALSE(ResizeWindowToFlash);
    EXPECT_EQ(FlashControl->Quality2(), "Medium");
    EXPECT_TRUE(FlashFSCommand);

    // Scale-to-form stores 5, sets ScaleMode 3 and turns on resizing the window to the player.
    Child<QRadioButton>("RadioButtonScaleForm")->setChecked(true);
    FForm->AcceptButtonClick();
    EXPECT_EQ(FlashControl->ScaleMode(), 3);
    EXPECT_TRUE(ResizeWindowToFlash);
    EXPECT_EQ(Stored("FlashScale"), "5");
}

// Filter1 is stored as 12, the main window is rebuilt from reset state, and Filter1 is set to 0.
// The combo then has no entry to select, so Apply must write nothing for it and leave the variable
// at 0.
TEST_F(SettingsFormTest, AFilterOutOfRangeLeavesTheComboEmptyAndApplyWritesNothingForIt)
{
    Store("Filter1", 12);
    FMain.reset();
    ResetViewerState();
    FMain = std::make_unique<TMainForm>(); // reads 12 as 7 and leaves the stored value
    Filter1 = 0;
    Show();
    EXPECT_EQ(Child<QComboBox>("Filter1ComboBox")->currentIndex(), -1);
    FForm->AcceptButtonClick();
    EXPECT_EQ(Stored("Filter1"), "12");
    EXPECT_EQ(Filter1, 0);
}

// The hook makes the named writes fail. Refused writes of SetWall and Filter1 each show a message
// and Apply continues, so FlashFSCommand is still written. The Filter1 variable keeps its old
// value.
TEST_F(SettingsFormTest, RefusedWritesShowMessageElevenOrEndApply)
{
    Show();
    Child<QComboBox>("Filter1ComboBox")->setCurrentIndex(3);
    Child<QCheckBox>("FscommandCheckBox")->setChecked(true);
    TRegistry::SetWriteFailureHook([](const std::string& name) { return name == "SetWall" || name == "Filter1"; });
    const uint8_t filter1Before = Filter1;
    FForm->AcceptButtonClick();
    ASSERT_EQ(kvtest::Messages().size(), 2u);
    EXPECT_EQ(kvtest::Messages()[0].Text, "Cannot write to registry =(");
    EXPECT_EQ(Filter1, filter1Before) << "the variable follows only a written value";
    EXPECT_TRUE(FlashFSCommand) << "Apply goes on after a guarded write";
    EXPECT_EQ(Stored("FlashFSCommand"), "1");

    // One of the first writes fails: Apply ends there.
    Child<QCheckBox>("FscommandCheckBox")->setChecked(false);
    TRegistry::SetWriteFailureHook([](const std::string& name) { return name == "ButtonsVisible"; });
    // A refused ButtonsVisible write throws out of Apply before FlashFSCommand is reached, so the
    // stored 1 stays even though the box is now unchecked.
    EXPECT_THROW(FForm->AcceptButtonClick(), ERegistryException);
    EXPECT_EQ(Stored("FlashFSCommand"), "1");
}

// The store file is read only after a first show and close, so any defaults a show writes are
// already in it. Both ways of leaving must then keep it byte for byte the same.
TEST_F(SettingsFormTest, CancelAndEscWriteNothingAndOkApplies)
{
    Show();
    FForm->close();
    const std::string before = ReadTextFileForTest(FStore.UserFile());
    for (int way = 0; way < 2; ++way) {
        Show();
        Child<QCheckBox>("FscommandCheckBox")->setChecked(true);
        Child<QRadioButton>("CenterRadioButton")->setChecked(true);
        // Way 0 clicks Cancel, and way 1 presses Escape on the window.
        if (way == 0)
            QTest::mouseClick(Child<QPushButton>("CancelButton"), Qt::LeftButton);
        else
            QTest::keyClick(FForm.get(), Qt::Key_Escape);
        EXPECT_FALSE(FForm->isVisible());
        EXPECT_EQ(ReadTextFileForTest(FStore.UserFile()), before) << way;
    }
    // OK applies the change, and CenterRadioButton stores SetWall 1.
    Show();
    Child<QRadioButton>("CenterRadioButton")->setChecked(true);
    QTest::mouseClick(Child<QPushButton>("OKButton"), Qt::LeftButton);
    EXPECT_FALSE(FForm->isVisible());
    EXPECT_EQ(Stored("SetWall"), "1");
}

// Two extra files test the listing. Other's Prog value differs only in case and must be left out.
// Bare has no Lang value, so it shows Unknown in both columns.
TEST_F(SettingsFormTest, TheLanguageListOffersOnlyFilesOfThisProgramAndApplyingOneSwitchesEveryText)
{
    std::ofstream(FProgramDir.Path() + "/Data/Languages/Other.lng") << "[Info]\nProg=kestrom viewer\nLang=X\n";
    std::ofstream(FProgramDir.Path() + "/Data/Languages/Bare.lng") << "[Info]\nProg=Kestrom Viewer\n[Author]\na=b\n";
    Show();
    auto* grid = Child<QTableWidget>("LangStringGrid");
    std::map<std::string, std::pair<std::string, std::string>> rows;
    // Row 0 is the header, so data rows start at 1.
    for (int r = 1; r < grid->rowCount(); ++r)
        rows[grid->item(r, 0)->text().toStdString()]
            = { grid->item(r, 1)->text().toStdString(), grid->item(r, 2)->text().toStdString() };
    EXPECT_EQ(rows.size(), 3u) << "English, Russian and Bare; not Other, whose title differs in case";
    EXPECT_EQ(rows["Bare.lng"], std::make_pair(std::string("Unknown"), std::string("Unknown")));
    EXPECT_EQ(rows["Russian.lng"].first, "Русский");
    EXPECT_EQ(LangRow >= 1 ? grid->item(LangRow, 0)->text().toStdString() : "", "English.lng")
        << "the language in use is selected";
    // Loading the list on show does not count as a change, but selecting a row does.
    EXPECT_FALSE(LangChanged);
    EXPECT_EQ(Child<QPlainTextEdit>("AuthorLangMemo")->toPlainText().toStdString(), "The Kestrom Viewer developers");

    for (int r = 1; r < grid->rowCount(); ++r)
        if (grid->item(r, 0)->text() == "Russian.lng")
            grid->setCurrentCell(r, 0); // as a click does
    EXPECT_TRUE(LangChanged);
    // Apply stores the full path of the chosen file and switches the messages, the main window and
    // the settings window to Russian.
    FForm->AcceptButtonClick();
    EXPECT_EQ(Language, FProgramDir.Path() + "/Data/Languages/Russian.lng");
    EXPECT_EQ(Stored("Language"), "'" + Language + "'");
    EXPECT_EQ(MsgNothingIsOpen, "Ничего не открыто");
    EXPECT_EQ(FMain->btnOpen->toolTip().contains("Открыть"), true);
    EXPECT_EQ(FForm->windowTitle().toStdString(), "Настройки Kestrom Viewer");
    EXPECT_EQ(Child<QTreeWidget>("TreeView")->topLevelItem(0)->text(0).toStdString(), "Вид");
    EXPECT_EQ(Child<QAbstractButton>("OKButton")->text().toStdString(), "ОК");
}

// Every text of a window that a person reads: captions, labels, buttons, box titles, tabs, tree nodes, grid cells.
std::vector<std::string> ShownTexts(QWidget* window)
{
    // Hidden labels and buttons are skipped. Group boxes, tabs, tree nodes and grid cells are
    // collected whether shown or not.
    std::vector<std::string> texts { window->windowTitle().toStdString() };
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->isHidden())
            texts.push_back(label->text().toStdString());
        else if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->isHidden())
            texts.push_back(button->text().toStdString());
        else if (auto* box = qobject_cast<QGroupBox*>(w))
            texts.push_back(box->title().toStdString());
        else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                texts.push_back(tabs->tabText(i).toStdString());
        } else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
            for (int i = 0; i < tree->topLevelItemCount(); ++i)
                texts.push_back(tree->topLevelItem(i)->text(0).toStdString());
        } else if (auto* grid = qobject_cast<QTableWidget*>(w)) {
            // The language list names each language in its own words: only its header row is the window's text.
            const int rows = grid->objectName() == "LangStringGrid" ? 1 : grid->rowCount();
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < grid->columnCount(); ++c)
                    if (grid->item(r, c))
                        texts.push_back(grid->item(r, c)->text().toStdString());
        }
    }
    return texts;
}

// True when the text contains any character of the Unicode Cyrillic block, U+0400 to U+04FF.
bool HasCyrillic(const std::string& text)
{
    return QString::fromStdString(text).contains(QRegularExpression("[\\x{0400}-\\x{04FF}]"));
}

// For each language, the file is applied to three windows, the Shortcuts page (node 6) is opened,
// and the test checks that its grid fits, the About links, an information tab and a page title.
// Afterwards English is applied again, and neither window may show any Cyrillic.
TEST_F(SettingsFormTest, EachLanguageShowsItsOwnTextsTheShortcutsWholeAndOnlyLinksThatLeadSomewhere)
{
    TInfoForm info;
    // The local information dialog is published through the global for the test's duration and
    // unpublished at its end.
    InfoForm = &info;
    struct Case {
        const char* File;
        const char* HomePage;
        const char* Thumbnail;
        const char* FileTypes;
    };
    const Case cases[] = {
        { "English.lng", "Home page", "Thumbnail", "File types" },
        { "Russian.lng", "Домашняя страница", "Эскиз", "Типы файлов" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const std::string file = FProgramDir.Path() + "/Data/Languages/" + c.File;
        ApplyMainLanguage(file);
        ApplySettingsLanguage(file);
        ApplyInfoLanguage(file);
        Show();
        Child<QTreeWidget>("TreeView")->setCurrentItem(Child<QTreeWidget>("TreeView")->topLevelItem(6));
        QTest::qWait(1);

        // The Shortcuts grid shows every cell whole and does not scroll across.
        auto* grid = Child<QTableWidget>("HotKeyStrGrid");
        ASSERT_TRUE(grid->isVisible());
        for (int r = 0; r < grid->rowCount(); ++r)
            for (int col = 0; col < grid->columnCount(); ++col)
                EXPECT_LE(grid->sizeHintForIndex(grid->model()->index(r, col)).width(), grid->columnWidth(col))
                    << "cell " << col << "," << r << " " << grid->item(r, col)->text().toStdString();
        EXPECT_LE(grid->horizontalHeader()->length(), grid->viewport()->width());
        EXPECT_FALSE(grid->horizontalScrollBar()->isVisible());
        // The grid lies inside its group box and the box inside the window, each measured in its
        // parent's coordinates.
        EXPECT_LE(grid->geometry().right(), Child<QWidget>("GroupBoxHot")->width() - 1);
        EXPECT_LE(Child<QWidget>("GroupBoxHot")->geometry().right(), FForm->width() - 1);

        // The About page's links speak the language; none has an address, so none is offered, nor the lines that
        // lead to them.
        EXPECT_EQ(Child<QLabel>("Label9")->text().toStdString(), c.HomePage);
        for (const char* hidden : { "Label9", "Label11", "SendMailLabel", "Label10", "Label7", "Label8" })
            EXPECT_TRUE(Child<QWidget>(hidden)->isHidden()) << hidden;
        EXPECT_FALSE(Child<QWidget>("Label5")->isHidden());

        // The thumbnail tab's caption is found through its page's index.
        EXPECT_EQ(
            info.PageControl2->tabText(info.PageControl2->indexOf(info.TabSheetThumb)).toStdString(), c.Thumbnail);
        EXPECT_EQ(PageTitleFileTypes, c.FileTypes);
        FForm->close();
    }
    // Back in English, no window shows a Russian text.
    const std::string english = FProgramDir.Path() + "/Data/Languages/English.lng";
    ApplyMainLanguage(english);
    ApplySettingsLanguage(english);
    ApplyInfoLanguage(english);
    for (QWidget* window : { static_cast<QWidget*>(FForm.get()), static_cast<QWidget*>(&info) })
        for (const std::string& text : ShownTexts(window))
            EXPECT_FALSE(HasCyrillic(text)) << window->objectName().toStdString() << ": " << text;
    InfoForm = nullptr;
}

// Skipped when Qt's Russian translation file is absent. The lambda builds a new button box and a
// non-native file dialog on each call, so their texts follow whatever translation is installed at
// that moment. Applying the Russian file must turn them Russian, and applying English must bring
// back the first texts.
TEST_F(SettingsFormTest, QtsOwnButtonsAndDialogsSpeakTheChosenLanguage)
{
    if (!fs::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString() + "/qtbase_ru.qm"))
        KV_SKIP_WITHOUT_TOOL("Qt's translations are not installed (package qt6-translations-l10n)");
    auto texts = [] {
        QDialogButtonBox box(
            QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes | QDialogButtonBox::No);
        QFileDialog dialog(nullptr);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        std::string all;
        for (QAbstractButton* b : box.buttons())
            all += b->text().toStdString() + "|";
        for (QDialogButtonBox* own : dialog.findChildren<QDialogButtonBox*>())
            for (QAbstractButton* b : own->buttons())
                all += b->text().toStdString() + "|";
        return all;
    };
    const std::string before = texts();
    EXPECT_FALSE(HasCyrillic(before)) << before;
    ApplyMainLanguage(FProgramDir.Path() + "/Data/Languages/Russian.lng");
    const std::string russian = texts();
    for (const char* word : { "Отмена", "Да", "Нет", "Открыть" })
        EXPECT_NE(russian.find(word), std::string::npos) << word << " in " << russian;
    ApplyMainLanguage(FProgramDir.Path() + "/Data/Languages/English.lng");
    EXPECT_EQ(texts(), before);
}

// Ticks set by the program while loading leave FileTypesChanged false. Select-all and a
// check-state change like a click's set it, and Apply clears it.
TEST_F(SettingsFormTest, ChecksSetInCodeDoNotCountAsChangesAndSelectAllDoes)
{
    Show();
    EXPECT_FALSE(FileTypesChanged);
    FForm->SelAllFileTypeButtonClick();
    EXPECT_TRUE(FileTypesChanged);
    FForm->AcceptButtonClick();
    EXPECT_FALSE(FileTypesChanged);
    FForm->close();
    Show();
    auto* list = Child<QListWidget>("FileTypeCheckListBox");
    EXPECT_EQ(list->item(0)->checkState(), Qt::Checked) << "the associations are read back on show";
    EXPECT_FALSE(FileTypesChanged);
    list->item(0)->setCheckState(Qt::Unchecked); // what a click does
    EXPECT_TRUE(FileTypesChanged);
}

// BMP at row 0 and CUT at row 20 are checked. After Apply, the CUT row is unchecked, one message
// names it, and the flag stays false. A second Apply and a new show keep both states without
// adding another message.
TEST_F(SettingsFormTest, ATypeTheDesktopCannotTakeShowsUncheckedAndTheUserIsToldOnce)
{
    // The runner of SetUp runs no tool, so the type registered for CUT never reaches the desktop's database.
    Show();
    auto* list = Child<QListWidget>("FileTypeCheckListBox");
    list->item(0)->setCheckState(Qt::Checked); // BMP
    list->item(20)->setCheckState(Qt::Checked); // CUT
    FForm->AcceptButtonClick();
    EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(list->item(20)->checkState(), Qt::Unchecked);
    ASSERT_EQ(kvtest::Messages().size(), 1u);
    EXPECT_EQ(kvtest::Messages()[0].Text, "The desktop cannot open these file types with Kestrom Viewer: CUT.");
    EXPECT_FALSE(FileTypesChanged) << "unchecking it was no change of the user's";

    FForm->AcceptButtonClick();
    FForm->close();
    Show();
    EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(list->item(20)->checkState(), Qt::Unchecked);
    EXPECT_EQ(kvtest::Messages().size(), 1u);
}

// Nodes are selected from last to first so that every step changes the page. Each selection shows
// only its own group box and puts its title in NameSettingLabel.
TEST_F(SettingsFormTest, SelectingANodeShowsItsPageAndTitle)
{
    Show();
    auto* tree = Child<QTreeWidget>("TreeView");
    const char* boxes[] = { "GroupBoxView", "GroupBoxExt", "GroupBoxLang", "GroupBoxImages", "GroupBoxFlash",
        "GroupBoxDesk", "GroupBoxHot", "GroupBoxAbout" };
    const std::string* titles[] = { &PageTitleView, &PageTitleFileTypes, &PageTitleLanguage, &PageTitleImages,
        &PageTitleFlash, &PageTitleDesktop, &PageTitleShortcuts, &PageTitleAbout };
    for (int i = 7; i >= 0; --i) {
        tree->setCurrentItem(tree->topLevelItem(i));
        for (int j = 0; j < 8; ++j)
            EXPECT_EQ(Child<QWidget>(boxes[j])->isHidden(), j != i) << boxes[j];
        EXPECT_EQ(FForm->NameSettingLabel->Caption(), *titles[i]);
    }
    // Row 10 of the shortcut grid holds the settings shortcut, F1, next to its text.
    EXPECT_EQ(FForm->HotKeyStrGrid->item(10, 1)->text(), "F1");
    EXPECT_EQ(FForm->HotKeyStrGrid->item(10, 0)->text().toStdString(), HotKeySettingsText);
    // An empty product line gives the default text followed by the version.
    EXPECT_EQ(FForm->Label5->Caption(), "Kestrom Viewer version 3.04");
}

} // namespace
