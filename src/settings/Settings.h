#pragma once

#include "Controls.h"
#include "Registry.h"

#include <QDialog>
#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QTreeWidget;

// The settings window: a page tree, eight pages, OK, Apply and Cancel. Each show loads every control from the
// settings store and the viewer's variables; Apply writes them back, sets the main window and the player, rewrites
// the file associations when their marks changed and applies a newly chosen language. The window lives for the
// whole run; its controls carry their design names as object names.
class TSettingsForm : public QDialog {
    Q_OBJECT
public:
    explicit TSettingsForm(QWidget* parent = nullptr);

    // Header, tree and buttons.
    TPanel* BackImagePanel;
    QLabel* BackSettingsImage;
    TLabel* NameSettingLabel;
    QTreeWidget* TreeView;
    QPushButton* OKButton;
    QPushButton* AcceptButton;
    QPushButton* CancelButton;

    // View.
    QGroupBox* GroupBoxView;
    QGroupBox* GroupBox5;
    QCheckBox* OpenCheckBox;
    QCheckBox* SaveAsCheckBox;
    QCheckBox* SettingsCheckBox;
    QCheckBox* InfoCheckBox;
    QCheckBox* SetWallCheckBox;
    QCheckBox* Rotate270CheckBox;
    QCheckBox* Rotate90CheckBox;
    QCheckBox* PrevCheckBox;
    QCheckBox* NextCheckBox;
    QCheckBox* ShowStartLogoCheckBox;
    QLabel* BackColorLabel;
    TPanel* BackColorPanel;
    QPushButton* ChangeBackColorButton;
    QGroupBox* GroupBox4;
    QCheckBox* ShowInfoPanelCheckBox;
    QCheckBox* ShowFileNumberCheckBox;
    QCheckBox* ShowOrigSizeCheckBox;
    QCheckBox* ShowLoadCheckBox;

    // File types.
    QGroupBox* GroupBoxExt;
    QListWidget* FileTypeCheckListBox;
    QLabel* FileAssignedLabel;
    QPushButton* SelAllFileTypeButton;
    QPushButton* UnSelAllFileTypeButton;
    QCheckBox* OnStartCheckBox;

    // Language.
    QGroupBox* GroupBoxLang;
    QLabel* ChooseLangLabel;
    QTableWidget* LangStringGrid;
    QLabel* AuthorLabel;
    QPlainTextEdit* AuthorLangMemo;
    QListWidget* UnvisibleListBox;

    // Images.
    QGroupBox* GroupBoxImages;
    QGroupBox* ScaleGroupBox;
    QRadioButton* OriginalSizeRadioButton;
    QRadioButton* ScaleBigRadioButton;
    QRadioButton* ScaleAlllRadioButton;
    QGroupBox* ScaleFullScreenGroupBox;
    QRadioButton* OriginalSizeRadioButtonFullScr;
    QRadioButton* ScaleBigRadioButtonFullScr;
    QRadioButton* ScaleAlllRadioButtonFullScr;
    QGroupBox* GroupBox2;
    QLabel* Label1;
    QComboBox* Filter1ComboBox;
    QLabel* Label12;
    QComboBox* Filter2ComboBox;

    // Flash.
    QGroupBox* GroupBoxFlash;
    QGroupBox* GroupBox1;
    QRadioButton* RadioButtonShowAll;
    QRadioButton* RadioButtonNoBorder;
    QRadioButton* RadioButtonExactFit;
    QRadioButton* RadioButtonNoScale;
    QRadioButton* RadioButtonScaleForm;
    QGroupBox* GroupBoxQuality;
    QRadioButton* RadioButtonHigh;
    QRadioButton* RadioButtonMedium;
    QRadioButton* RadioButtonLow;
    QGroupBox* GroupBoxOCXver;
    QLabel* lbOCXver;
    QLabel* lbCurOCXVer;
    QGroupBox* GroupBoxFscommand;
    QCheckBox* FscommandCheckBox;

    // Desktop.
    QGroupBox* GroupBoxDesk;
    QLabel* Label2;
    QGroupBox* GroupBox7;
    QRadioButton* CenterRadioButton;
    QRadioButton* ZamostRadioButton;
    QRadioButton* RastRadioButton;
    QGroupBox* GroupBox8;
    QRadioButton* FullScrRadioButton;
    QRadioButton* CenterScrRadioButton;
    QCheckBox* TransperentCheckBox;
    QCheckBox* FlashAutoPlayCheckBox;
    QLabel* Label3;
    QComboBox* QualityComboBox;
    QLabel* Label4;
    TPanel* WallpaperBackColorPanel;
    QPushButton* ChangeWallBackColorButton;

    // Shortcuts and About.
    QGroupBox* GroupBoxHot;
    QTableWidget* HotKeyStrGrid;
    QGroupBox* GroupBoxAbout;
    TLabel* Label5;
    TLabel* Label6;
    QLabel* Label7;
    TLabel* Label8;
    TLabel* Label9;
    TLabel* Label10;
    TLabel* Label11;
    TLabel* SendMailLabel;
    TLabel* SponsorLabel;

    // The eight pages in tree order.
    std::array<QGroupBox*, 8> Pages() const;
    // The grids' header rows and the hot-key grid's columns, from the text variables.
    void ShowGridTexts();

    void FormCreate();
    void FormShow();
    void AcceptButtonClick();
    void OKButtonClick();
    void CancelButtonClick();
    void TreeViewGetSelectedIndex();
    void SelAllFileTypeButtonClick();
    void UnSelAllFileTypeButtonClick();
    void FileTypeCheckListBoxClickCheck();
    void ShowInfoPanelCheckBoxClick();
    void ChangeBackColorButtonClick();
    void ChangeWallBackColorButtonClick();
    void LangStringGridSelectCell(int row);
    void HeaderMouseDown();
    void LinkLabelClick(const char* address);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void CreateComponents();
    // The header across the window's top and the three buttons at its bottom right, for its current width.
    void PlaceHeaderAndButtons();
    void ConnectHandlers();
    // Selects the grid row in code; the selection runs its handler, as a user's would.
    void SelectLangRow(int row);
};

extern TSettingsForm* SettingsForm;

// Unit variables of the window.
extern int LangRow;
extern std::string LangDir;
extern bool FileTypesChanged;
extern bool LangChanged;

// The About page's addresses. They are settings of the program; an empty one opens nothing.
inline constexpr const char* AuthorMailAddress = "";
inline constexpr const char* ProductPageAddress = "";
inline constexpr const char* UpdatePageAddress = "";
inline constexpr const char* SponsorPageAddress = "";
