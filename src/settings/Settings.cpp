/*
 * Builds and runs the viewer's settings dialog: a tree of eight nodes on the left chooses which of
 * eight stacked group-box pages is visible, and a gradient header shows the page title. Each time
 * the dialog is shown, FormShow fills the controls from the store key (writing defaults for values
 * that are missing), from the viewer's variables, from the file associations and from the language
 * files found in Data/Languages. AcceptButtonClick, which OK also runs, writes the controls back
 * to the store, the main window, the Flash control and the variables. It rewrites associations
 * only when a check mark changed, and it applies a newly picked language file through the
 * LangModule appliers, which find the controls by the object names given here. The globals
 * LangRow, LangDir, FileTypesChanged and LangChanged carry state between the show, the grid and
 * list handlers, and Apply.
 */
#include "Settings.h"

#include "AssociationRules.h"
#include "FileAssociations.h"
#include "FlashOcx.h"
#include "IniFiles.h"
#include "KvApplication.h"
#include "LangModule.h"
#include "LangTables.h"
#include "Main_Form.h"
#include "QtBridge.h"
#include "SysUtils.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTreeWidget>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <dirent.h>
#include <memory>

// The dialog LangModule's ApplySettingsLanguage works on; that applier does nothing while this is
// null.
TSettingsForm* SettingsForm = nullptr;
// Grid row of the picked language file; row 0 is the header, so real picks are 1 or more, and -1
// means none, in which case Apply applies no language.
int LangRow = -1;
// Folder of the language files, set by FormShow; column 0 of the language grid holds names
// relative to it.
std::string LangDir;
// Set by any check-mark change and by the select-all and clear-all buttons; Apply rewrites
// associations only while it is set, then clears it.
bool FileTypesChanged = false;
// Set by every language-row pick, including FormShow's preselection of the language in use;
// FormShow clears it at its end, so only a later pick makes Apply switch languages.
bool LangChanged = false;

namespace {

// Fixed client size at creation; PlaceHeaderAndButtons lays out from the actual width, so it also
// copes with a wider window.
constexpr int ClientWidth = 494;
constexpr int ClientHeight = 417;
// Height of the gradient header strip that holds the page title.
constexpr int HeaderHeight = 48;
// Row height of both grids, row 0 included.
constexpr int GridRowHeight = 16;

// Column 1 of the hot-key grid, rows 1 to 20.
constexpr const char* HotKeyTexts[] = { "Esc", "Space; PageDown", "Backspace; PageUp", "End", "Home", "Num+", "Num-",
    "Num*", "Delete", "F1", "F2", "Enter", "F12", "L", "R", "Ctrl+C", "Ctrl+Arrow Left", "Ctrl+Arrow Right", "F4",
    "F11" };
// ViewerText variable names for column 0 of the hot-key grid, in the same order as HotKeyTexts;
// grid row r uses entry r-1 of both arrays.
constexpr const char* HotKeyRowVariables[] = { "HotKeyCloseText", "HotKeyNextFileText", "HotKeyPrevFileText",
    "HotKeyLastFileText", "HotKeyFirstFileText", "HotKeyZoomInText", "HotKeyZoomOutText", "HotKeyFitImageText",
    "HotKeyDeleteFileText", "HotKeySettingsText", "HotKeyRenameText", "HotKeyFullScreenText", "HotKeyFlashPanelText",
    "HotKeyRotateLeftText", "HotKeyRotateRightText", "HotKeyCopyFileText", "HotKeyRewindForwardText",
    "HotKeyRewindBackText", "HotKeyBrowserCacheText", "HotKeyInfoPanelText" };
// Same order as the tree nodes and Pages(); TreeViewGetSelectedIndex indexes both arrays by the
// selected node's position.
constexpr const char* PageTitleVariables[] = { "PageTitleView", "PageTitleFileTypes", "PageTitleLanguage",
    "PageTitleImages", "PageTitleFlash", "PageTitleDesktop", "PageTitleShortcuts", "PageTitleAbout" };
// Items of both filter combo boxes; the stored Filter1/Filter2 values are 1-based positions in
// this list, so Filter1 = 3 selects index 2, "SplineFilter".
constexpr const char* FilterNames[] = { "MitchellFilter", "Lanczos3Filter", "SplineFilter", "BellFilter",
    "TriangleFilter", "HermiteFilter", "StretchDraw", "SmartResize", "SmoothResize" };
// Strings passed to the Flash control for the High, Medium and Low radio buttons; the store keeps
// their position plus one.
constexpr const char* FlashQualities[] = { "High", "Medium", "Low" };

// Creates a child owned by its parent and names it; the names matter because the language appliers
// look controls up with findChild.
template <class T> T* Make(QWidget* parent, const char* name, const QRect& geometry)
{
    auto* w = new T(parent);
    w->setObjectName(name);
    w->setGeometry(geometry);
    return w;
}

// Group boxes take the text as their title, every other kind takes it through setText.
template <class T> T* MakeText(QWidget* parent, const char* name, const QString& text, const QRect& geometry)
{
    T* w = Make<T>(parent, name, geometry);
    if constexpr (std::is_same_v<T, QGroupBox>)
        w->setTitle(text);
    else
        w->setText(text);
    return w;
}

// A TLabel is placed by position only and gets its text through SetCaption.
TLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int x, int y)
{
    auto* l = new TLabel(parent, name);
    l->move(x, y);
    l->SetCaption(StdStr(text));
    return l;
}

// Plain-text, word-wrapped labels in a fixed rectangle; the three made with this
// (FileAssignedLabel, Label2, Label7) have the widths LangModule restores after each text change,
// 185, 337 and 262.
QLabel* MakeWrappedLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry)
{
    auto* l = MakeText<QLabel>(parent, name, text, geometry);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return l;
}

// Qt's headers are hidden because row 0 of each grid serves as the header (see SetCell); cells
// cannot be edited.
QTableWidget* MakeGrid(QWidget* parent, const char* name, int columns, int rows, const QRect& geometry)
{
    auto* grid = Make<QTableWidget>(parent, name, geometry);
    grid->setColumnCount(columns);
    grid->setRowCount(rows);
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(GridRowHeight);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return grid;
}

// Writes one cell, growing the grid when needed: on a 1-row grid, SetCell(grid, 0, 5, ...) makes
// the row count 6.
void SetCell(QTableWidget* grid, int col, int row, const std::string& text)
{
    // Only grows: a grid that already has more rows keeps them.
    if (row >= grid->rowCount())
        grid->setRowCount(row + 1);
    if (QTableWidgetItem* item = grid->item(row, col)) {
        item->setText(QStr(text));
        return;
    }
    auto* item = new QTableWidgetItem(QStr(text));
    // A new cell in row 0 is only enabled, not selectable, so it behaves as a fixed header; an
    // existing item keeps its flags and only gets the new text.
    if (row == 0) // the fixed header row
        item->setFlags(Qt::ItemIsEnabled);
    grid->setItem(row, col, item);
}

// An empty cell reads as "".
std::string Cell(const QTableWidget* grid, int col, int row)
{
    const QTableWidgetItem* item = grid->item(row, col);
    return item ? StdStr(item->text()) : std::string();
}

// A registry write of Apply: its own registry object, the key opened (created when missing), written and closed.
// Unguarded: a refused write ends Apply with the platform's report.
template <class F> bool RegistryWrite(F write)
{
    TRegistry reg(RegistryRoot);
    // When the key cannot be opened or created, nothing is written and the caller sees false.
    if (!reg.OpenKey(RegistryPath, true))
        return false;
    write(reg);
    reg.CloseKey();
    return true;
}

// A guarded write: a refusal shows message 11 and the caller goes on. True when the value was written.
template <class F> bool GuardedWrite(F write)
{
    try {
        // Only ERegistryException is caught; any other exception still leaves the caller.
        return RegistryWrite(write);
    } catch (const ERegistryException&) {
        ShowMessage(MsgCannotWriteRegistry);
        return false;
    }
}

// A fallback write while the window loads, on the open key; a refusal shows message 11.
template <class F> void GuardedFallback(F write)
{
    try {
        write();
    } catch (const ERegistryException&) {
        ShowMessage(MsgCannotWriteRegistry);
    }
}

// An integer value that is there and of the integer type.
bool ReadIntValue(TRegistry& reg, const char* name, int& value)
{
    // A value stored as a string, even one of digits, is not taken; when this returns false, value
    // keeps what the caller put there.
    if (reg.GetDataType(name) != rdInteger)
        return false;
    value = reg.ReadInteger(name);
    return true;
}

// Sets the mark from code; setChecked does not emit clicked, so handlers tied to clicked do not
// run from here.
void Check(QAbstractButton* box, bool checked)
{
    box->setChecked(checked);
}

} // namespace

// The order is required: handlers need the widgets CreateComponents makes, and FormCreate's
// selection of the first node must reach the connected tree handler.
TSettingsForm::TSettingsForm(QWidget* parent)
    : QDialog(parent)
{
    CreateComponents();
    ConnectHandlers();
    FormCreate();
}

// In tree-node order, the order PageTitleVariables and TreeViewGetSelectedIndex rely on.
std::array<QGroupBox*, 8> TSettingsForm::Pages() const
{
    return { GroupBoxView, GroupBoxExt, GroupBoxLang, GroupBoxImages, GroupBoxFlash, GroupBoxDesk, GroupBoxHot,
        GroupBoxAbout };
}

// Builds every control with its Russian default text; the language appliers replace these texts by
// object name later.
void TSettingsForm::CreateComponents()
{
    setObjectName("SettingsForm");
    setWindowTitle("Настройки Kestrom Viewer");
    setFixedSize(ClientWidth, ClientHeight);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);

    BackImagePanel = new TPanel(this, "BackImagePanel");
    BackImagePanel->setGeometry(0, 0, ClientWidth, HeaderHeight);
    // Fills the whole header panel; PlaceHeaderAndButtons paints its gradient.
    BackSettingsImage = Make<QLabel>(BackImagePanel, "BackSettingsImage", QRect(0, 0, ClientWidth, HeaderHeight));
    NameSettingLabel = MakeLabel(BackImagePanel, "NameSettingLabel", "Вид", 12, 12);
    NameSettingLabel->SetFontColor(clWhite);

    // One top-level node per page, in page order; ApplySettingsLanguage clears the tree and adds
    // the nodes again from the language file.
    TreeView = Make<QTreeWidget>(this, "TreeView", QRect(6, 54, 128, 322));
    TreeView->setHeaderHidden(true);
    TreeView->setRootIsDecorated(false);
    TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (const char* node : { "Вид", "Типы файлов", "Язык", "Изображения", "Flash", "Рабочий стол", "Горячие клавиши",
             "О программе" })
        TreeView->addTopLevelItem(new QTreeWidgetItem(QStringList { QString::fromUtf8(node) }));

    // Every page shares this rectangle, so exactly one should be visible at a time.
    const QRect page(140, 50, 348, 328);
    // Each page starts hidden; the View page is shown at the end of construction.
    auto makePage = [&](const char* name, const char* title) {
        auto* box = MakeText<QGroupBox>(this, name, QString::fromUtf8(title), page);
        box->hide();
        return box;
    };

    // View.
    GroupBoxView = makePage("GroupBoxView", "Вид");
    GroupBox5 = MakeText<QGroupBox>(GroupBoxView, "GroupBox5", "Показывать кнопки", QRect(8, 18, 140, 226));
    // This array and toolNames run in the order of the main window's ToolButtons() and of the
    // characters of the stored ButtonsVisible string.
    QCheckBox** toolBoxes[] = { &OpenCheckBox, &SaveAsCheckBox, &SettingsCheckBox, &InfoCheckBox, &SetWallCheckBox,
        &Rotate270CheckBox, &Rotate90CheckBox, &PrevCheckBox, &NextCheckBox };
    const char* toolNames[] = { "OpenCheckBox", "SaveAsCheckBox", "SettingsCheckBox", "InfoCheckBox",
        "SetWallCheckBox", "Rotate270CheckBox", "Rotate90CheckBox", "PrevCheckBox", "NextCheckBox" };
    // Boxes 22 px apart from y = 20: the ninth sits at y = 196, inside the box's 226 px height.
    for (int i = 0; i < 9; ++i)
        *toolBoxes[i] = MakeText<QCheckBox>(GroupBox5, toolNames[i], "", QRect(10, 20 + 22 * i, 125, 20));
    ShowStartLogoCheckBox = MakeText<QCheckBox>(GroupBoxView, "ShowStartLogoCheckBox", "Показывать заставку",
        QRect(154, 22, 188, 20));
    BackColorLabel = MakeText<QLabel>(GroupBoxView, "BackColorLabel", "Цвет фона:", QRect(154, 52, 80, 20));
    BackColorPanel = new TPanel(GroupBoxView, "BackColorPanel");
    BackColorPanel->setGeometry(236, 50, 24, 22);
    BackColorPanel->SetParentBackground(false);
    ChangeBackColorButton
        = MakeText<QPushButton>(GroupBoxView, "ChangeBackColorButton", "Выбрать", QRect(266, 48, 76, 25));
    GroupBox4 = MakeText<QGroupBox>(
        GroupBoxView, "GroupBox4", "Информационная панель", QRect(154, 84, 188, 116));
    // The three boxes below are indented under this one; ShowInfoPanelCheckBoxClick enables them
    // only while it is checked.
    ShowInfoPanelCheckBox = MakeText<QCheckBox>(GroupBox4, "ShowInfoPanelCheckBox", "", QRect(8, 20, 177, 20));
    ShowFileNumberCheckBox = MakeText<QCheckBox>(GroupBox4, "ShowFileNumberCheckBox", "", QRect(20, 42, 165, 20));
    ShowOrigSizeCheckBox = MakeText<QCheckBox>(GroupBox4, "ShowOrigSizeCheckBox", "", QRect(20, 64, 165, 20));
    ShowLoadCheckBox = MakeText<QCheckBox>(GroupBox4, "ShowLoadCheckBox", "", QRect(20, 86, 165, 20));

    // File types.
    GroupBoxExt = makePage("GroupBoxExt", "Связанные расширения");
    // One checkable entry per FileTypeItems() item, in that order; the index of an entry is the
    // index IsExtensionAssociated and WriteAssociations use.
    FileTypeCheckListBox = Make<QListWidget>(GroupBoxExt, "FileTypeCheckListBox", QRect(8, 18, 140, 302));
    for (const auto& item : FileTypeItems()) {
        auto* entry = new QListWidgetItem(item.Text, FileTypeCheckListBox);
        entry->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        entry->setCheckState(Qt::Unchecked);
    }
    FileAssignedLabel = MakeWrappedLabel(GroupBoxExt, "FileAssignedLabel", "", QRect(156, 18, 185, 126));
    SelAllFileTypeButton
        = MakeText<QPushButton>(GroupBoxExt, "SelAllFileTypeButton", "Выбрать все", QRect(156, 150, 120, 25));
    UnSelAllFileTypeButton
        = MakeText<QPushButton>(GroupBoxExt, "UnSelAllFileTypeButton", "Снять все", QRect(156, 180, 120, 25));
    OnStartCheckBox = MakeText<QCheckBox>(
        GroupBoxExt, "OnStartCheckBox", "Проверять при запуске", QRect(156, 214, 185, 20));
    OnStartCheckBox->setEnabled(false);

    // Language.
    GroupBoxLang = makePage("GroupBoxLang", "Язык");
    ChooseLangLabel = MakeText<QLabel>(GroupBoxLang, "ChooseLangLabel", "Выберите язык:", QRect(8, 18, 330, 16));
    // Three 104 px columns; row 0 is the header written by ShowGridTexts, and FormShow adds one
    // row per language file.
    LangStringGrid = MakeGrid(GroupBoxLang, "LangStringGrid", 3, 1, QRect(8, 36, 332, 150));
    for (int c = 0; c < 3; ++c)
        LangStringGrid->setColumnWidth(c, 104);
    LangStringGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    LangStringGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    LangStringGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    AuthorLabel = MakeText<QLabel>(GroupBoxLang, "AuthorLabel", "Об авторе:", QRect(8, 194, 330, 16));
    AuthorLangMemo = Make<QPlainTextEdit>(GroupBoxLang, "AuthorLangMemo", QRect(8, 212, 332, 108));
    AuthorLangMemo->setReadOnly(true);
    // Hidden holder for the raw lines of a language file's Author section, filled by
    // LangStringGridSelectCell.
    UnvisibleListBox = Make<QListWidget>(GroupBoxLang, "UnvisibleListBox", QRect(0, 0, 10, 10));
    UnvisibleListBox->hide();

    // Images.
    GroupBoxImages = makePage("GroupBoxImages", "Изображения");
    // Stacks radio buttons 22 px apart from y = 20 across the box's width less 16; buttons with
    // the same parent box exclude each other automatically in Qt.
    auto radios = [](QGroupBox* box, std::initializer_list<std::pair<QRadioButton**, const char*>> list) {
        int y = 20;
        for (auto [field, name] : list) {
            *field = MakeText<QRadioButton>(box, name, "", QRect(10, y, box->width() - 16, 20));
            y += 22;
        }
    };
    ScaleGroupBox = MakeText<QGroupBox>(GroupBoxImages, "ScaleGroupBox", "", QRect(8, 18, 332, 90));
    radios(ScaleGroupBox, { { &OriginalSizeRadioButton, "OriginalSizeRadioButton" },
                              { &ScaleBigRadioButton, "ScaleBigRadioButton" },
                              { &ScaleAlllRadioButton, "ScaleAlllRadioButton" } });
    ScaleFullScreenGroupBox
        = MakeText<QGroupBox>(GroupBoxImages, "ScaleFullScreenGroupBox", "", QRect(8, 112, 332, 90));
    radios(ScaleFullScreenGroupBox, { { &OriginalSizeRadioButtonFullScr, "OriginalSizeRadioButtonFullScr" },
                                        { &ScaleBigRadioButtonFullScr, "ScaleBigRadioButtonFullScr" },
                                        { &ScaleAlllRadioButtonFullScr, "ScaleAlllRadioButtonFullScr" } });
    GroupBox2 = MakeText<QGroupBox>(GroupBoxImages, "GroupBox2", "", QRect(8, 206, 332, 80));
    Label1 = MakeText<QLabel>(GroupBox2, "Label1", "Увеличение", QRect(10, 20, 150, 16));
    Filter1ComboBox = Make<QComboBox>(GroupBox2, "Filter1ComboBox", QRect(10, 38, 150, 24));
    Label12 = MakeText<QLabel>(GroupBox2, "Label12", "Уменьшение", QRect(172, 20, 150, 16));
    Filter2ComboBox = Make<QComboBox>(GroupBox2, "Filter2ComboBox", QRect(172, 38, 150, 24));
    // Both combos get the same nine items, so one index means the same filter in both.
    for (const char* name : FilterNames) {
        Filter1ComboBox->addItem(name);
        Filter2ComboBox->addItem(name);
    }
    // No selection until FormShow copies Filter1/Filter2 in; Apply writes a filter only for an
    // index 0 to 8.
    Filter1ComboBox->setCurrentIndex(-1);
    Filter2ComboBox->setCurrentIndex(-1);

    // Flash.
    GroupBoxFlash = makePage("GroupBoxFlash", "Flash");
    GroupBox1 = MakeText<QGroupBox>(GroupBoxFlash, "GroupBox1", "", QRect(8, 18, 164, 136));
    radios(GroupBox1, { { &RadioButtonShowAll, "RadioButtonShowAll" }, { &RadioButtonNoBorder, "RadioButtonNoBorder" },
                          { &RadioButtonExactFit, "RadioButtonExactFit" }, { &RadioButtonNoScale, "RadioButtonNoScale" },
                          { &RadioButtonScaleForm, "RadioButtonScaleForm" } });
    GroupBoxQuality = MakeText<QGroupBox>(GroupBoxFlash, "GroupBoxQuality", "", QRect(178, 18, 162, 90));
    radios(GroupBoxQuality, { { &RadioButtonHigh, "RadioButtonHigh" }, { &RadioButtonMedium, "RadioButtonMedium" },
                                { &RadioButtonLow, "RadioButtonLow" } });
    GroupBoxOCXver = MakeText<QGroupBox>(GroupBoxFlash, "GroupBoxOCXver", "", QRect(8, 160, 332, 62));
    lbOCXver = MakeText<QLabel>(GroupBoxOCXver, "lbOCXver", "", QRect(10, 20, 316, 16));
    lbCurOCXVer = MakeText<QLabel>(GroupBoxOCXver, "lbCurOCXVer", "", QRect(10, 38, 316, 16));
    GroupBoxFscommand = MakeText<QGroupBox>(GroupBoxFlash, "GroupBoxFscommand", "", QRect(8, 228, 332, 50));
    FscommandCheckBox = MakeText<QCheckBox>(GroupBoxFscommand, "FscommandCheckBox", "", QRect(10, 20, 316, 20));

    // Desktop.
    GroupBoxDesk = makePage("GroupBoxDesk", "Рабочий стол");
    Label2 = MakeWrappedLabel(GroupBoxDesk, "Label2", "", QRect(8, 18, 337, 34));
    GroupBox7 = MakeText<QGroupBox>(GroupBoxDesk, "GroupBox7", "", QRect(8, 56, 332, 90));
    radios(GroupBox7, { { &CenterRadioButton, "CenterRadioButton" }, { &ZamostRadioButton, "ZamostRadioButton" },
                          { &RastRadioButton, "RastRadioButton" } });
    // The default wallpaper style; FormShow changes it only for a stored SetWall of 1 to 3.
    RastRadioButton->setChecked(true);
    // The Flash wallpaper group: loaded and stored, never shown.
    GroupBox8 = MakeText<QGroupBox>(GroupBoxDesk, "GroupBox8", "", QRect(8, 150, 332, 170));
    GroupBox8->hide();
    radios(GroupBox8, { { &FullScrRadioButton, "FullScrRadioButton" }, { &CenterScrRadioButton, "CenterScrRadioButton" } });
    TransperentCheckBox = MakeText<QCheckBox>(GroupBox8, "TransperentCheckBox", "", QRect(10, 66, 150, 20));
    FlashAutoPlayCheckBox = MakeText<QCheckBox>(GroupBox8, "FlashAutoPlayCheckBox", "", QRect(170, 66, 150, 20));
    Label3 = MakeText<QLabel>(GroupBox8, "Label3", "", QRect(10, 96, 70, 16));
    QualityComboBox = Make<QComboBox>(GroupBox8, "QualityComboBox", QRect(80, 92, 170, 24));
    // Six items whose index is stored as FlashWallQuality, 0 to 5.
    for (const char* item : { "Низкое (Low)", "Автоматически низкое (Auto Low)", "Автоматически высокое (Auto High)",
             "Среднее (Medium)", "Высокое (High)", "Наилучшее (Best)" })
        QualityComboBox->addItem(QString::fromUtf8(item));
    QualityComboBox->setCurrentIndex(-1);
    Label4 = MakeText<QLabel>(GroupBox8, "Label4", "", QRect(10, 128, 70, 16));
    WallpaperBackColorPanel = new TPanel(GroupBox8, "WallpaperBackColorPanel");
    WallpaperBackColorPanel->setGeometry(80, 124, 24, 22);
    WallpaperBackColorPanel->SetParentBackground(false);
    WallpaperBackColorPanel->SetColor(clBlack);
    ChangeWallBackColorButton
        = MakeText<QPushButton>(GroupBox8, "ChangeWallBackColorButton", "", QRect(110, 122, 70, 25));

    // Shortcuts.
    GroupBoxHot = makePage("GroupBoxHot", "Горячие клавиши");
    // 21 rows: the header row plus the 20 hot keys.
    HotKeyStrGrid = MakeGrid(GroupBoxHot, "HotKeyStrGrid", 2, 21, QRect(8, 18, 332, 302));
    HotKeyStrGrid->setSelectionMode(QAbstractItemView::NoSelection);
    // Its columns take the widths of their texts and the page widens to show them (FitTextControls).
    HotKeyStrGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    HotKeyStrGrid->horizontalHeader()->setStretchLastSection(true);

    // About.
    GroupBoxAbout = makePage("GroupBoxAbout", "О программе...");
    Label5 = MakeLabel(GroupBoxAbout, "Label5", "", 8, 28);
    Label6 = MakeLabel(GroupBoxAbout, "Label6", "", 8, 50);
    Label7 = MakeWrappedLabel(GroupBoxAbout, "Label7", "", QRect(8, 80, 262, 34));
    Label9 = MakeLabel(GroupBoxAbout, "Label9", "Домашняя страница", 8, 118);
    Label11 = MakeLabel(GroupBoxAbout, "Label11", "Обновления", 8, 138);
    Label8 = MakeLabel(GroupBoxAbout, "Label8", "", 8, 172);
    SendMailLabel = MakeLabel(GroupBoxAbout, "SendMailLabel", "E-mail", 8, 192);
    Label10 = MakeLabel(GroupBoxAbout, "Label10", "Спонсор", 8, 236);
    SponsorLabel = MakeLabel(GroupBoxAbout, "SponsorLabel", "", 8, 256);
    // These labels act as links: ConnectHandlers gives them an address and the event filter opens
    // it on release.
    for (TLabel* link : { SendMailLabel, Label9, Label11, Label10 }) {
        link->SetFontColor(clBlue);
        link->setCursor(Qt::PointingHandCursor);
    }

    // The View page is the one on show when the dialog opens first.
    GroupBoxView->show();
    OKButton = MakeText<QPushButton>(this, "OKButton", "ОК", QRect(250, 386, 75, 25));
    AcceptButton = MakeText<QPushButton>(this, "AcceptButton", "Применить", QRect(331, 386, 75, 25));
    CancelButton = MakeText<QPushButton>(this, "CancelButton", "Отмена", QRect(412, 386, 75, 25));
    OKButton->setDefault(true);
    // Needs the three buttons created just above, since it moves them.
    PlaceHeaderAndButtons();
}

// Repaints the header gradient at the current width and keeps the buttons at fixed distances from
// the right edge: at width 494 they land at x = 250, 331 and 412, their creation positions.
void TSettingsForm::PlaceHeaderAndButtons()
{
    const int w = width();
    BackImagePanel->resize(w, HeaderHeight);
    BackSettingsImage->resize(w, HeaderHeight);
    QPixmap header(w, HeaderHeight);
    QPainter p(&header);
    QLinearGradient g(0, 0, w, 0);
    g.setColorAt(0, QColor(58, 63, 68));
    g.setColorAt(1, QColor(128, 140, 150));
    p.fillRect(header.rect(), g);
    BackSettingsImage->setPixmap(header);
    // The buttons keep their distances from the right edge.
    for (auto [button, fromRight] :
        { std::pair { OKButton, 244 }, std::pair { AcceptButton, 163 }, std::pair { CancelButton, 82 } })
        button->move(w - fromRight, button->y());
}

// Qt's handling runs first so that width() already reports the new size.
void TSettingsForm::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The window widens when a language's texts need it.
    PlaceHeaderAndButtons();
}

void TSettingsForm::ConnectHandlers()
{
    connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
    connect(AcceptButton, &QPushButton::clicked, this, [this] { AcceptButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
    // Fires for user clicks and for selections made from code, such as FormCreate's.
    connect(TreeView, &QTreeWidget::itemSelectionChanged, this, [this] { TreeViewGetSelectedIndex(); });
    connect(SelAllFileTypeButton, &QPushButton::clicked, this, [this] { SelAllFileTypeButtonClick(); });
    connect(UnSelAllFileTypeButton, &QPushButton::clicked, this, [this] { UnSelAllFileTypeButtonClick(); });
    // Fires for any item change, check state included; the handler only raises FileTypesChanged.
    connect(FileTypeCheckListBox, &QListWidget::itemChanged, this, [this] { FileTypeCheckListBoxClickCheck(); });
    connect(ShowInfoPanelCheckBox, &QCheckBox::clicked, this, [this] { ShowInfoPanelCheckBoxClick(); });
    connect(ChangeBackColorButton, &QPushButton::clicked, this, [this] { ChangeBackColorButtonClick(); });
    connect(ChangeWallBackColorButton, &QPushButton::clicked, this, [this] { ChangeWallBackColorButtonClick(); });
    // Row 0 is the header and moves within one row are ignored; SelectLangRow blocks this signal
    // and calls the handler itself.
    connect(LangStringGrid, &QTableWidget::currentCellChanged, this, [this](int row, int, int previousRow, int) {
        if (row >= 1 && row != previousRow)
            LangStringGridSelectCell(row);
    });
    // A mouse press on any part of the header moves the window (see eventFilter).
    for (QWidget* header : { static_cast<QWidget*>(BackImagePanel), static_cast<QWidget*>(BackSettingsImage),
             static_cast<QWidget*>(NameSettingLabel) })
        header->installEventFilter(this);
    // Each link label is tied to its address constant.
    const std::pair<TLabel*, const char*> links[] = { { SendMailLabel, AuthorMailAddress },
        { Label9, ProductPageAddress }, { Label11, UpdatePageAddress }, { Label10, SponsorPageAddress } };
    for (auto [label, address] : links) {
        label->OnMouseDown = [label](QWidget*, TMouseButton, Qt::KeyboardModifiers, int, int) {
            label->SetFontColor(clLime);
        };
        label->installEventFilter(this);
        // The property marks the label as a link for eventFilter and holds the address to open.
        label->setProperty("kvLink", QString::fromUtf8(address));
        // An empty address hides its label.
        label->setVisible(*address != '\0'); // a link to nowhere is not offered
    }
    // A line that leads to links shows only while one of them does.
    Label7->setVisible(!Label9->isHidden() || !Label11->isHidden());
    // Label8 heads the mail link and shows only while that link does.
    Label8->setVisible(!SendMailLabel->isHidden());
}

// Runs once at construction, after the handlers are connected.
void TSettingsForm::FormCreate()
{
    LangRow = -1;
    FileTypesChanged = false;
    // Selecting node 0 triggers TreeViewGetSelectedIndex, which shows the View page and sets the
    // header title.
    TreeView->setCurrentItem(TreeView->topLevelItem(0));
    QFont title = NameSettingLabel->font();
    // The main window's private font family when it has one, otherwise the fixed family name.
    title.setFamily(MainForm && !MainForm->PrivateFontFamily().isEmpty() ? MainForm->PrivateFontFamily()
                                                                         : QStringLiteral("Tarnel 05_55 Cyr2"));
    title.setPointSize(12);
    NameSettingLabel->setFont(title);
    // Resizes the title label to the larger 12-point text.
    NameSettingLabel->adjustSize();
    // 225 + 105 = 330 px, within the grid's 332 px width.
    HotKeyStrGrid->setColumnWidth(0, 225);
    HotKeyStrGrid->setColumnWidth(1, 105);
}

// FormShow runs on every show, so controls reread the store each time the dialog opens.
void TSettingsForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

// Headers come from constants and row texts from ViewerText, so calling this again after a
// language change refreshes both grids; ApplySettingsLanguage does exactly that.
void TSettingsForm::ShowGridTexts()
{
    SetCell(HotKeyStrGrid, 0, 0, HotKeyGridActionHeader);
    for (int row = 1; row <= 20; ++row) {
        SetCell(HotKeyStrGrid, 0, row, *ViewerText(HotKeyRowVariables[row - 1]));
        SetCell(HotKeyStrGrid, 1, row, HotKeyTexts[row - 1]);
    }
    SetCell(HotKeyStrGrid, 1, 0, HotKeyGridKeyHeader);
    SetCell(LangStringGrid, 0, 0, LangGridFileHeader);
    SetCell(LangStringGrid, 1, 0, LangGridLanguageHeader);
    SetCell(LangStringGrid, 2, 0, LangGridVersionHeader);
}

// Steps run in the numbered order; steps 3 to 18 need the store key and are skipped as a whole
// when it cannot be opened, leaving those controls as they were.
void TSettingsForm::FormShow()
{
    // 1. The grids' texts.
    ShowGridTexts();

    // 2.
    if (MainForm)
        BackColorPanel->SetColor(MainForm->ScrollBox->Color());

    // 3 to 18: the store.
    {
        // One store object serves all reads; the key is created when missing so the fallback
        // writes have somewhere to go.
        TRegistry reg(RegistryRoot);
        if (reg.OpenKey(RegistryPath, true)) {
            // 4, 5: a value that is missing or no integer takes its start-up default (shown) instead of stopping
            // the show, which left stale controls for OK to write back.
            auto panelValue = [&](const char* name) {
                int v = 1;
                // An integer 0 unchecks and any other integer checks: 5 shows the box checked.
                return ReadIntValue(reg, name, v) ? v != 0 : true;
            };
            Check(ShowInfoPanelCheckBox, panelValue("InfoPanelVisible"));
            // Check does not emit clicked, so the dependent boxes are enabled or disabled by
            // calling the handler directly.
            ShowInfoPanelCheckBoxClick();
            Check(ShowFileNumberCheckBox, panelValue("FileNumPanelVisible"));
            Check(ShowOrigSizeCheckBox, panelValue("OrigSizePanelVisible"));
            Check(ShowLoadCheckBox, panelValue("LoadPanelVisible"));

            // 6.
            std::string visible = reg.GetDataType("ButtonsVisible") == rdString ? reg.ReadString("ButtonsVisible") : "";
            QCheckBox* tools[] = { OpenCheckBox, SaveAsCheckBox, SettingsCheckBox, InfoCheckBox, SetWallCheckBox,
                Rotate270CheckBox, Rotate90CheckBox, PrevCheckBox, NextCheckBox };
            // One character per tool box; a missing character or any character but '0' checks it,
            // so "10" leaves only SaveAsCheckBox unchecked.
            for (size_t i = 0; i < 9; ++i)
                Check(tools[i], i >= visible.size() || visible[i] != '0');

            // 7.
            int v = 0;
            // Unlike the later fallbacks, a missing ShowStartLogo unchecks the box, writes 0, and
            // reports a refused write through ShowException instead of message 11.
            if (ReadIntValue(reg, "ShowStartLogo", v)) {
                Check(ShowStartLogoCheckBox, v != 0);
            } else {
                Check(ShowStartLogoCheckBox, false);
                try {
                    reg.WriteInteger("ShowStartLogo", 0);
                } catch (const ERegistryException& e) {
                    // Only ERegistryException is caught here.
                    ShowException(e); // reported as the platform does, and the show goes on
                }
            }

            // 8 to 12: the desktop page.
            if (ReadIntValue(reg, "SetWall", v)) {
                // Stored 1, 2, 3 check the three style buttons in this order; other values leave
                // the buttons as they are.
                QRadioButton* styles[] = { CenterRadioButton, ZamostRadioButton, RastRadioButton };
                if (v >= 1 && v <= 3)
                    Check(styles[v - 1], true);
            } else {
                // The fallback only writes 3; the radio buttons keep their current marks.
                GuardedFallback([&] { reg.WriteInteger("SetWall", 3); });
            }
            // 0 checks CenterScrRadioButton and 1 checks FullScrRadioButton; other integers change
            // nothing.
            if (ReadIntValue(reg, "FlashFullScr", v)) {
                if (v == 0 || v == 1)
                    Check(v == 0 ? CenterScrRadioButton : FullScrRadioButton, true);
            } else {
                GuardedFallback([&] { reg.WriteInteger("FlashFullScr", 1); });
                Check(FullScrRadioButton, true);
            }
            // Both values work alike: 1 checks, 0 unchecks, other integers leave the box, and a
            // missing value is written as 1 and checked.
            for (auto [name, box] : { std::pair { "FlashTransperent", TransperentCheckBox },
                     std::pair { "FlashAutoPlay", FlashAutoPlayCheckBox } }) {
                if (ReadIntValue(reg, name, v)) {
                    if (v == 0 || v == 1)
                        Check(box, v == 1);
                } else {
                    GuardedFallback([&] { reg.WriteInteger(name, 1); });
                    Check(box, true);
                }
            }
            // The stored number is the combo index itself; a missing one becomes 2, the third
            // item.
            if (ReadIntValue(reg, "FlashWallQuality", v)) {
                if (v >= 0 && v <= 5)
                    QualityComboBox->setCurrentIndex(v);
            } else {
                GuardedFallback([&] { reg.WriteInteger("FlashWallQuality", 2); });
                QualityComboBox->setCurrentIndex(2);
            }
            // Kept as text and turned into a colour by StringToColor; a text that fails to parse
            // gives black but is not written back.
            if (reg.GetDataType("FlashBackColor") == rdString) {
                TColor color = clBlack;
                try {
                    color = StringToColor(reg.ReadString("FlashBackColor"));
                } catch (const EConvertError&) {
                    color = clBlack; // a text that names no colour: the default, and the show goes on
                }
                WallpaperBackColorPanel->SetColor(color);
            } else {
                GuardedFallback([&] { reg.WriteString("FlashBackColor", ColorToString(clBlack)); });
                WallpaperBackColorPanel->SetColor(clBlack);
            }

            // 13: from the viewer's variables.
            auto checkScale = [](int mode, QRadioButton* big, QRadioButton* all, QRadioButton* original) {
                if (mode >= 1 && mode <= 3)
                    Check(mode == 1 ? big : mode == 2 ? all : original, true);
            };
            checkScale(ImageScale, ScaleBigRadioButton, ScaleAlllRadioButton, OriginalSizeRadioButton);
            checkScale(ImageScaleFullScr, ScaleBigRadioButtonFullScr, ScaleAlllRadioButtonFullScr,
                OriginalSizeRadioButtonFullScr);
            // Stored 1-based, shown 0-based: Filter1 = 1 selects "MitchellFilter".
            if (Filter1 >= 1 && Filter1 <= 9)
                Filter1ComboBox->setCurrentIndex(Filter1 - 1);
            if (Filter2 >= 1 && Filter2 <= 9)
                Filter2ComboBox->setCurrentIndex(Filter2 - 1);

            // 14, 15.
            QRadioButton* scales[] = { RadioButtonShowAll, RadioButtonNoBorder, RadioButtonExactFit, RadioButtonNoScale,
                RadioButtonScaleForm };
            // 1 to 5 check the scale buttons in order, from ShowAll to ScaleForm.
            if (ReadIntValue(reg, "FlashScale", v)) {
                if (v >= 1 && v <= 5)
                    Check(scales[v - 1], true);
            } else {
                GuardedFallback([&] { reg.WriteInteger("FlashScale", 1); });
                Check(RadioButtonShowAll, true);
            }
            QRadioButton* qualities[] = { RadioButtonHigh, RadioButtonMedium, RadioButtonLow };
            // 1 to 3 check High, Medium, Low.
            if (ReadIntValue(reg, "FlashQuality", v)) {
                if (v >= 1 && v <= 3)
                    Check(qualities[v - 1], true);
            } else {
                GuardedFallback([&] { reg.WriteInteger("FlashQuality", 1); });
                Check(RadioButtonHigh, true);
            }

            // 16.
            lbOCXver->setText(QStr(OcxRegisteredText + " " + FlashVersionToStr(InstalledFlashVersion)));
            lbCurOCXVer->setText(QStr(OcxUsedText + " " + FlashVersionToStr(EmbeddedFlashVersion)));

            // 17.
            if (ReadIntValue(reg, "FlashFSCommand", v)) {
                // Any nonzero integer checks the box.
                Check(FscommandCheckBox, v != 0);
            } else {
                GuardedFallback([&] { reg.WriteBool("FlashFSCommand", false); });
                Check(FscommandCheckBox, false);
            }
            // Closed before the association and language steps, which do not use the key.
            reg.CloseKey();
        }
    }

    // 19.
    auto items = FileTypeItems();
    // Each entry's check mark comes from the first extension of its item, with the entry index
    // passed along.
    for (size_t i = 0; i < items.size(); ++i)
        IsExtensionAssociated(items[i].Extensions.front(), int(i));

    // 20: the language files, in the order the file system lists them.
    LangDir = ProgramDir() + "Data/Languages/";
    // A missing folder lists nothing and leaves the grid as it was.
    if (std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(LangDir.c_str()), closedir); dir) {
        int row = 0;
        while (dirent* e = readdir(dir.get())) {
            const std::string name = e->d_name;
            // The directory's own entries are skipped.
            if (name.empty() || name == "." || name == "..")
                continue;
            TIniFile ini(LangDir + name);
            // Only files whose Info/Prog equals LangFileProgramTitle are listed; anything else in
            // the folder is ignored.
            if (ini.ReadString("Info", "Prog", "") != LangFileProgramTitle)
                continue;
            ++row;
            // An empty language or version shows as "Unknown".
            auto orUnknown = [](const std::string& s) { return s.empty() ? std::string("Unknown") : s; };
            SetCell(LangStringGrid, 0, row, name);
            SetCell(LangStringGrid, 1, row, orUnknown(ini.ReadString("Info", "Lang", "")));
            SetCell(LangStringGrid, 2, row, orUnknown(ini.ReadString("Info", "Ver", "")));
            // Each pass sets the count to the listed rows plus the header, so rows left from an
            // earlier show beyond the last listed file are dropped.
            LangStringGrid->setRowCount(row + 1);
            // Compares bare file names; a match preselects the row, and step 21 then undoes the
            // LangChanged that selection raises.
            if (name == ExtractFileName(Language))
                SelectLangRow(row);
        }
    }

    // 21.
    LangChanged = false;
}

// Selects a row from code and runs the pick handler exactly once.
void TSettingsForm::SelectLangRow(int row)
{
    {
        // Blocked so that currentCellChanged does not also run the handler, and calling it
        // directly works even when the row is already current.
        const QSignalBlocker quiet(LangStringGrid);
        LangStringGrid->setCurrentCell(row, 0);
        LangStringGrid->selectRow(row);
    }
    LangStringGridSelectCell(row);
}

// Records the picked row and shows its Author section, one value per memo line.
void TSettingsForm::LangStringGridSelectCell(int row)
{
    LangRow = row;
    // Raised on every pick, re-picking the language in use included; Apply then applies the file
    // again.
    LangChanged = true;
    // Both are emptied first, so a file that fails to read shows no author text from the previous
    // pick.
    UnvisibleListBox->clear();
    AuthorLangMemo->clear();
    try {
        TIniFile ini(LangDir + Cell(LangStringGrid, 0, row));
        for (const auto& line : ini.ReadSectionValues("Author"))
            UnvisibleListBox->addItem(QStr(line));
        QString memo;
        for (int i = 0; i < UnvisibleListBox->count(); ++i) {
            QString line = UnvisibleListBox->item(i)->text();
            // Keeps what follows the first '=': "1=Some text" gives "Some text"; a line without
            // '=' is kept whole, since indexOf returns -1.
            QString rest = line.mid(line.indexOf('=') + 1);
            memo = memo.isEmpty() ? rest : memo + "\n" + rest;
        }
        AuthorLangMemo->setPlainText(memo);
    } catch (const std::exception&) {
        // What was shown so far stays.
    }
}

// Steps run in the numbered order; steps 1 to 7 use RegistryWrite, so a refused write there stops
// Apply before the later steps.
void TSettingsForm::AcceptButtonClick()
{
    TMainForm* main = MainForm;
    // 1 to 7: unguarded.
    const std::pair<QCheckBox*, const char*> panels[] = { { ShowInfoPanelCheckBox, "InfoPanelVisible" },
        { ShowFileNumberCheckBox, "FileNumPanelVisible" }, { ShowOrigSizeCheckBox, "OrigSizePanelVisible" },
        { ShowLoadCheckBox, "LoadPanelVisible" } };
    // Without a main window these stay null: the store is still written, and no panel is touched.
    TPanel* targets[] = { main ? main->InfoPanel : nullptr, main ? main->FileNumberPanel : nullptr,
        main ? main->ImageSizePanel : nullptr, main ? main->LoadPanel : nullptr };
    for (size_t i = 0; i < 4; ++i) {
        const bool on = panels[i].first->isChecked();
        if (targets[i])
            targets[i]->setVisible(on);
        // The fourth entry, the load panel, also updates the viewer's LoadPanelVisible.
        if (i == 3)
            LoadPanelVisible = on;
        // RegistryWrite's result is ignored, so a key that cannot be opened skips the write
        // without a message.
        RegistryWrite([&](TRegistry& reg) { reg.WriteInteger(panels[i].second, on ? 1 : 0); });
    }
    QCheckBox* tools[] = { OpenCheckBox, SaveAsCheckBox, SettingsCheckBox, InfoCheckBox, SetWallCheckBox,
        Rotate270CheckBox, Rotate90CheckBox, PrevCheckBox, NextCheckBox };
    std::string visible;
    // One character per tool box: all checked but SaveAs gives "101111111", the format FormShow
    // reads back.
    for (size_t i = 0; i < 9; ++i) {
        visible += tools[i]->isChecked() ? '1' : '0';
        if (main)
            main->ToolButtons()[i]->setVisible(tools[i]->isChecked());
    }
    RegistryWrite([&](TRegistry& reg) { reg.WriteString("ButtonsVisible", visible); });
    // Rearranges the toolbar after its buttons' visibility changed.
    if (main)
        main->LayoutToolButtons();
    RegistryWrite([&](TRegistry& reg) { reg.WriteInteger("ShowStartLogo", ShowStartLogoCheckBox->isChecked() ? 1 : 0); });

    // 8.
    if (main)
        main->ScrollBox->SetColor(BackColorPanel->Color());

    // 9.
    if (FileTypesChanged) {
        // One flag per list entry in list order, the order WriteAssociations reads.
        std::vector<bool> checked;
        for (int i = 0; i < FileTypeCheckListBox->count(); ++i)
            checked.push_back(FileTypeCheckListBox->item(i)->checkState() == Qt::Checked);
        // Returns the checked extensions the desktop still does not open with the program.
        const std::vector<std::string> unassociated = WriteAssociations(checked);
        if (!unassociated.empty()) {
            // What the desktop still cannot open with us shows unchecked, and the user hears of it this once.
            const QSignalBlocker quiet(FileTypeCheckListBox);
            // An entry is unchecked when any of its extensions is unassociated; the blocker above
            // keeps itemChanged from raising FileTypesChanged again.
            auto items = FileTypeItems();
            for (size_t i = 0; i < items.size() && int(i) < FileTypeCheckListBox->count(); ++i)
                for (const char* ext : items[i].Extensions)
                    if (std::find(unassociated.begin(), unassociated.end(), ext) != unassociated.end())
                        FileTypeCheckListBox->item(int(i))->setCheckState(Qt::Unchecked);
            ShowMessage(UnassociatedTypesMessage(unassociated));
        }
        // Cleared even after a partial failure, so the next Apply skips associations unless a mark
        // changes again.
        FileTypesChanged = false;
    }

    // 10 to 14: guarded.
    int wall = CenterRadioButton->isChecked() ? 1 : ZamostRadioButton->isChecked() ? 2 : RastRadioButton->isChecked() ? 3 : 0;
    // 0 when none of the three is checked, and then nothing is written.
    if (wall)
        GuardedWrite([&](TRegistry& reg) { reg.WriteInteger("SetWall", wall); });
    if (FullScrRadioButton->isChecked() || CenterScrRadioButton->isChecked())
        GuardedWrite([&](TRegistry& reg) { reg.WriteInteger("FlashFullScr", FullScrRadioButton->isChecked() ? 1 : 0); });
    GuardedWrite([&](TRegistry& reg) { reg.WriteInteger("FlashTransperent", TransperentCheckBox->isChecked() ? 1 : 0); });
    GuardedWrite([&](TRegistry& reg) { reg.WriteInteger("FlashAutoPlay", FlashAutoPlayCheckBox->isChecked() ? 1 : 0); });
    // Index -1, no selection, writes nothing.
    if (int q = QualityComboBox->currentIndex(); q >= 0 && q <= 5)
        GuardedWrite([&](TRegistry& reg) { reg.WriteInteger("FlashWallQuality", q); });
    GuardedWrite([&](TRegistry& reg) { reg.WriteString("FlashBackColor", ColorToString(WallpaperBackColorPanel->Color())); });

    // 15, 16: the variable first, whatever the write's outcome.
    auto scaleOf = [](QRadioButton* original, QRadioButton* big, QRadioButton* all) {
        // The inverse of FormShow's mapping: original 3, big 1, all 2, none 0.
        return original->isChecked() ? 3 : big->isChecked() ? 1 : all->isChecked() ? 2 : 0;
    };
    // 0 leaves both the variable and the store as they were.
    if (int s = scaleOf(OriginalSizeRadioButton, ScaleBigRadioButton, ScaleAlllRadioButton)) {
        ImageScale = uint8_t(s);
        GuardedWrite([&](TRegistry& reg) { reg.WriteInteger("ImageScale", s); });
    }
    if (int s = scaleOf(OriginalSizeRadioButtonFullScr, ScaleBigRadioButtonFullScr, ScaleAlllRadioButtonFullScr)) {
        ImageScaleFullScr = uint8_t(s);
        GuardedWrite([&](TRegistry& reg) { reg.WriteInteger("ImageScaleFullScr", s); });
    }

    // 17, 18: the variable only once the value is written.
    for (auto [combo, name, variable] : { std::tuple { Filter1ComboBox, "Filter1", &Filter1 },
             std::tuple { Filter2ComboBox, "Filter2", &Filter2 } }) {
        int index = combo->currentIndex();
        // Written 1-based: combo index 2 stores 3.
        if (index >= 0 && index <= 8 && GuardedWrite([&](TRegistry& reg) { reg.WriteInteger(name, index + 1); }))
            *variable = uint8_t(index + 1);
    }

    // 19: the player's scale mode.
    QRadioButton* scales[] = { RadioButtonShowAll, RadioButtonNoBorder, RadioButtonExactFit, RadioButtonNoScale,
        RadioButtonScaleForm };
    // Only the checked button acts; with none checked, nothing is written and the player keeps its
    // mode.
    for (int i = 0; i < 5; ++i) {
        if (!scales[i]->isChecked())
            continue;
        // Only the fifth button, ScaleForm, makes the window follow the movie.
        ResizeWindowToFlash = i == 4;
        // ScaleForm passes 3 to the player, the same mode as NoScale (i = 3); the other buttons
        // pass their index.
        if (FlashControl)
            FlashControl->SetScaleMode(i == 4 ? 3 : i);
        // The window fits the movie at once only when the file on show is a SWF.
        if (i == 4 && main && CurrentFileExt() == "SWF")
            main->FitWindowToMovie();
        GuardedWrite([&](TRegistry& reg) { reg.WriteInteger("FlashScale", i + 1); });
    }

    // 20.
    QRadioButton* qualities[] = { RadioButtonHigh, RadioButtonMedium, RadioButtonLow };
    // The checked button picks the string from FlashQualities and the stored number 1 to 3.
    for (int i = 0; i < 3; ++i) {
        if (!qualities[i]->isChecked())
            continue;
        if (FlashControl)
            FlashControl->SetQuality2(FlashQualities[i]);
        GuardedWrite([&](TRegistry& reg) { reg.WriteInteger("FlashQuality", i + 1); });
    }

    // 21.
    const bool fsCommand = FscommandCheckBox->isChecked();
    // FlashFSCommand changes only once the write succeeded.
    if (GuardedWrite([&](TRegistry& reg) { reg.WriteBool("FlashFSCommand", fsCommand); }))
        FlashFSCommand = fsCommand;

    // 22.
    if (LangChanged) {
        // With no row picked, no language is applied, but the flag is still cleared below.
        if (LangRow != -1) {
            // Column 0 of the picked row holds the file name relative to LangDir.
            const std::string file = LangDir + Cell(LangStringGrid, 0, LangRow);
            // Language is set before the appliers run; each applier reads the file itself.
            SaveLanguageChoice(file);
            ApplyMainLanguage(file);
            ApplySettingsLanguage(file);
            ApplyRenameLanguage(file);
            ApplyQualityLanguage(file);
            ApplyInfoLanguage(file);
            ApplySaveOptionsLanguage(file);
        }
        LangChanged = false;
    }
}

// When an unguarded write in AcceptButtonClick raises, close() is not reached and the dialog stays
// open.
void TSettingsForm::OKButtonClick()
{
    AcceptButtonClick();
    close();
}

// Nothing is written; the next show rereads every control from the store and variables.
void TSettingsForm::CancelButtonClick()
{
    close();
}

void TSettingsForm::keyPressEvent(QKeyEvent* event)
{
    // Esc closes the dialog the same way Cancel does.
    if (event->key() == Qt::Key_Escape) {
        close();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// For the selected node, sets the header title and shows only the matching page; with no node
// selected, nothing changes, so the page on show stays.
void TSettingsForm::TreeViewGetSelectedIndex()
{
    auto pages = Pages();
    for (int i = 0; i < 8; ++i) {
        QTreeWidgetItem* node = TreeView->topLevelItem(i);
        // Nodes that are missing or unselected are skipped.
        if (!node || !node->isSelected())
            continue;
        NameSettingLabel->SetCaption(*ViewerText(PageTitleVariables[i]));
        for (int j = 0; j < 8; ++j)
            pages[size_t(j)]->setVisible(j == i);
    }
}

// With the list's signals blocked, itemChanged does not fire for each item, so the flag is set
// once here.
void TSettingsForm::SelAllFileTypeButtonClick()
{
    const QSignalBlocker quiet(FileTypeCheckListBox);
    for (int i = 0; i < FileTypeCheckListBox->count(); ++i)
        FileTypeCheckListBox->item(i)->setCheckState(Qt::Checked);
    FileTypesChanged = true;
}

void TSettingsForm::UnSelAllFileTypeButtonClick()
{
    const QSignalBlocker quiet(FileTypeCheckListBox);
    for (int i = 0; i < FileTypeCheckListBox->count(); ++i)
        FileTypeCheckListBox->item(i)->setCheckState(Qt::Unchecked);
    FileTypesChanged = true;
}

void TSettingsForm::FileTypeCheckListBoxClickCheck()
{
    FileTypesChanged = true;
}

// The dependent boxes are enabled only while the info panel box is checked; their check marks stay
// as they are.
void TSettingsForm::ShowInfoPanelCheckBoxClick()
{
    const bool on = ShowInfoPanelCheckBox->isChecked();
    for (QCheckBox* box : { ShowFileNumberCheckBox, ShowOrigSizeCheckBox, ShowLoadCheckBox })
        box->setEnabled(on);
}

void TSettingsForm::ChangeBackColorButtonClick()
{
    // Starts from the panel's current colour.
    QColor c = QColorDialog::getColor(QColorOf(BackColorPanel->Color()), this);
    // A cancelled dialog returns an invalid colour and the panel keeps its colour; a picked one is
    // stored as RGB.
    if (c.isValid())
        BackColorPanel->SetColor(RGB(c.red(), c.green(), c.blue()));
}

void TSettingsForm::ChangeWallBackColorButtonClick()
{
    QColor c = QColorDialog::getColor(QColorOf(WallpaperBackColorPanel->Color()), this);
    if (c.isValid())
        WallpaperBackColorPanel->SetColor(RGB(c.red(), c.green(), c.blue()));
}

// Lets the window manager drag the dialog from the header.
void TSettingsForm::HeaderMouseDown()
{
    // There is no native window before the dialog is first shown, and then nothing happens.
    if (QWindow* w = windowHandle())
        w->startSystemMove();
}

// A null or empty address opens nothing.
void TSettingsForm::LinkLabelClick(const char* address)
{
    if (address && *address)
        QDesktopServices::openUrl(QUrl(QString::fromUtf8(address)));
}

bool TSettingsForm::eventFilter(QObject* watched, QEvent* event)
{
    // A press on a header part starts the move and is consumed, returning true, so the part itself
    // does not handle it.
    if (event->type() == QEvent::MouseButtonPress
        && (watched == BackImagePanel || watched == BackSettingsImage || watched == NameSettingLabel)) {
        HeaderMouseDown();
        return true;
    }
    // Only the link labels carry kvLink; on release the label turns back to blue from the lime of
    // mouse-down and its address opens.
    if (event->type() == QEvent::MouseButtonRelease && watched->property("kvLink").isValid()) {
        auto* label = static_cast<TLabel*>(watched);
        label->SetFontColor(clBlue);
        LinkLabelClick(watched->property("kvLink").toString().toUtf8().constData());
    }
    // Link releases and all other events continue to Qt's normal handling.
    return QDialog::eventFilter(watched, event);
}
