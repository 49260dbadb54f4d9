#pragma once

// The main window and the viewer's state. The state lives in unit-level variables, not in the window object:
// other units read and write them directly.

#include "Controls.h"
#include "GradientProgressBar.h"
#include "Graphics.h"
#include "KestromBitmapViewer.h"
#include "Registry.h"
#include "ScrollBox.h"
#include "ShockwaveFlash.h"
#include "SkinButton.h"
#include "ViewRules.h"

#include <QListWidget>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QFileDialog;
class TGifPicture;
class TLoadThread;

// ---- typed constants ----

inline constexpr const char* AppVersion = "3.04";
inline constexpr HKEY RegistryRoot = HKEY_CURRENT_USER;
inline constexpr const char* RegistryPath = "SOFTWARE\\Kestrom Viewer\\version 3.04";

// Four parts of a control version; -1 for a part not read.
struct TFlashVersion {
    int32_t Major = -1;
    int32_t Minor = -1;
    int32_t Release = -1;
    int32_t Build = -1;
};
inline constexpr TFlashVersion EmbeddedFlashVersion { 9, 0, 115, 0 };
inline constexpr TColor NoticeColor = 0x0000FF;
inline constexpr std::array<uint16_t, 15> ZoomSteps { 1, 2, 3, 5, 7, 10, 15, 20, 30, 50, 70, 100, 120, 150, 200 };
inline constexpr const char* OcxFileName = "Flash9e";
inline constexpr const char* OcxFileExt = ".ocx";
inline constexpr const char* SizeSeparator = "x";
inline constexpr const char* ProgramTitle = "Kestrom Viewer";
inline constexpr TColor DefaultBackColor = 0x141414;
inline constexpr const char* StartClipName = "Kestrom Viewer Flash.swf";
inline constexpr const char* PrivateFontFile = "Data/Font/Kestrom_Viewer_Font.ttf";

// ---- unit variables ----

class TMainForm;

extern bool Panning;
extern TMainForm* MainForm;
extern std::string CurrentFile;
extern int FileIndex;
extern TKestromBitmapViewer* ImageView;
extern TShockwaveFlash* FlashControl;
extern TGifPicture* AnimatedGif;
extern bool GifActive;
extern int OriginalWidth;
extern int OriginalHeight;
extern uint16_t RotateAngle;
extern uint8_t ZoomPercent;
extern bool ScaledAtLoad;
extern bool ScaledByUser;
extern int PanStartX;
extern int PanStartY;
extern bool FullScreen;
extern TRect WorkArea;
extern TRect FullScreenRestoreBounds;
extern TRect MaximizeRestoreBounds;
extern bool MaximizeBoundsSaved;
extern int16_t BetweenWidth;
extern bool FlashPanelVisible;
extern bool ResizeWindowToFlash;
extern int FlashTotalFrames;
extern bool SeekDragging;
extern bool FlashFSCommand;
extern bool LoadPanelVisible;
extern uint8_t ImageScale;
extern uint8_t ImageScaleFullScr;
extern uint8_t Filter1;
extern uint8_t Filter2;
extern std::string Language;
extern std::string CurrentSkin;
extern std::string SkinsDir;
extern TFlashVersion InstalledFlashVersion;
extern bool FirstShow;
extern uint8_t TitleCharIndex;

// The message texts, at their English defaults until a language file replaces them.
extern std::string MsgCannotRegisterFlash;
extern std::string MsgCannotDeleteFile;
extern std::string MsgWallpaperHtmlMissing;
extern std::string MsgImageTooBig;
extern std::string MsgUnknownExtension;
extern std::string MsgCannotOpenFile;
extern std::string MsgWrongExtension;
extern std::string MsgFileNotExist;
extern std::string MsgEraser;
extern std::string MsgAllImagesDeleted;
extern std::string MsgCannotWriteRegistry;
extern std::string MsgAllSupportedTypes;
extern std::string MsgSplashNotExist;
extern std::string MsgSplashDisabled;
extern std::string MsgNothingIsOpen;
extern std::string MsgDeleteFile;
extern std::string MsgBytes;
extern std::string MsgKb;
extern std::string MsgTurnedChoose;
extern std::string MsgTurnedScaledChoose;
extern std::string MsgScaledChoose;
extern std::string MsgSaveFromOriginal;
extern std::string MsgSaveTurned;
extern std::string MsgSaveTurnedScaled;
extern std::string MsgSaveScaled;
extern std::string MsgFileExistsReplace;
extern std::string MsgWallpaperToolMissing;
extern std::string MsgWallpaperToolFailed;
extern std::string MsgNoFileManager;
extern std::string MsgFileManagerFailed;
extern std::string MsgNoDesktopTool;
extern std::string MsgCacheHoldsNoPictures;
extern std::string MsgNoCacheFolder;
extern std::string MsgRenameWouldJoin;
extern std::string MsgRenameNotAName;
extern std::string MsgRenameFailed;
extern std::string MsgSaveNameWouldJoin;
extern std::string MsgSettingsNotSaved;
extern std::string MsgSettingsReadKept;
extern std::string MsgSettingsDefaults;
extern std::string MsgSettingsEmpty;
extern std::string MsgSettingsFromNowOn;
extern std::string MsgCannotCreateFile;
extern std::string MsgCannotOpenFileNamed;
extern std::string MsgCannotWriteFile;
extern std::string MsgStreamReadError;
extern std::string MsgStreamWriteError;
extern std::string MsgJpegScanRepeats;
extern std::string MsgJpegTooManyScans;
extern std::string MsgRenameTooLong;

// The settings window's texts (page titles, hot-key grid, language grid headers, player version labels),
// empty until a language file is applied.
extern std::string PageTitleView;
extern std::string PageTitleFileTypes;
extern std::string PageTitleLanguage;
extern std::string PageTitleImages;
extern std::string PageTitleFlash;
extern std::string PageTitleDesktop;
extern std::string PageTitleShortcuts;
extern std::string PageTitleAbout;
extern std::string HotKeyGridActionHeader;
extern std::string HotKeyGridKeyHeader;
extern std::string HotKeyCloseText;
extern std::string HotKeyNextFileText;
extern std::string HotKeyPrevFileText;
extern std::string HotKeyLastFileText;
extern std::string HotKeyFirstFileText;
extern std::string HotKeyZoomInText;
extern std::string HotKeyZoomOutText;
extern std::string HotKeyFitImageText;
extern std::string HotKeyDeleteFileText;
extern std::string HotKeySettingsText;
extern std::string HotKeyRenameText;
extern std::string HotKeyFullScreenText;
extern std::string HotKeyFlashPanelText;
extern std::string HotKeyRotateLeftText;
extern std::string HotKeyRotateRightText;
extern std::string HotKeyCopyFileText;
extern std::string HotKeyRewindForwardText;
extern std::string HotKeyRewindBackText;
extern std::string HotKeyBrowserCacheText;
extern std::string HotKeyInfoPanelText;
extern std::string LangGridFileHeader;
extern std::string LangGridLanguageHeader;
extern std::string LangGridVersionHeader;
extern std::string OcxRegisteredText;
extern std::string OcxUsedText;

// The message or settings text variable of that name; nullptr for any other name.
std::string* ViewerText(std::string_view name);
// What an error box says for the exception: its user text in the words of the language in use, else its message.
std::string UserMessage(const std::exception& e);

// Tells the user what the settings store reports (the handler the program gives the store), in the words of the
// language in use.
void ReportSettingsStore(const TStoreReport& report);

// Puts every unit variable and message text back to its value before the main window exists.
void ResetViewerState();

// The program's arguments after its own name (the entry sets them).
extern std::vector<std::string> CommandLineArgs;
// Folder of the program with a trailing separator: where Data/ and the start clip are found.
std::string ProgramDir();
// Points the program folder elsewhere (tests); an empty path restores the executable's folder.
void SetProgramDir(const std::string& dir);

// Upper-case extension of CurrentFile without the dot.
std::string CurrentFileExt();

// Puts the file on the clipboard for a file manager to paste (a URI list and the GNOME copied-files form).
void CopyFileToClipboard(const std::string& fileName);
// Turns the shown movie's root clip by angle (90 or 270) and moves it so the turned stage stays in view.
void RotateFlashMovie(IShockwaveFlash& player, int angle, const std::string& movieFile);
// Ctrl+Left/Right: delta frames on within the movie, playing on when it played.
void SeekFlashMovie(IShockwaveFlash& player, int delta);

// ---- the main window ----

class TMainForm : public QWidget {
    Q_OBJECT
public:
    // Runs the creation steps (FormCreate).
    TMainForm();
    // Runs the destruction steps (FormDestroy).
    ~TMainForm() override;

    // Components, top to bottom.
    TPanel* ButtonsPanel;
    TSkinButton* btnOpen;
    TSkinButton* btnSave;
    TSkinButton* btnSettings;
    TSkinButton* btnInfo;
    TSkinButton* btnSetWall;
    TSkinButton* btnRotate270;
    TSkinButton* btnRotate90;
    TSkinButton* btnPrev;
    TSkinButton* btnNext;
    TSkinButton* btnFullScreen;
    TSkinButton* btnMinimize;
    TSkinButton* btnMaximize;
    TSkinButton* btnClose;
    TPanel* InfoPanel;
    TPanel* FileNamePanel;
    TLabel* FileNameLabel;
    TPanel* FileNumberPanel;
    TLabel* FileNumberLabel;
    TPanel* ImageSizePanel;
    TLabel* ImageSizeLabel;
    TPanel* LoadPanel;
    TLabel* TickLabel;
    TGradientProgressBar* ProgressBar;
    TScrollBox* ScrollBox;
    QListWidget* ListBox;
    TPanel* NavButtonPanel;
    TSkinButton* btnPause;
    TSkinButton* btnPlay;
    TSkinButton* btnStop;
    TGradientProgressBar* ProgressBarFrame;
    TLabel* CurrentFrameLabel;
    QTimer* MatrixStringTimer; // destroyed for good when the title typewriter stops
    QTimer* FrameTimer;
    // The hidden images of the skin loader.
    TBitmap SkinImage;
    TBitmap DefaultSkinImage;

    // The nine tool buttons and the four window buttons in layout order.
    std::array<TSkinButton*, 9> ToolButtons() const;
    std::array<TSkinButton*, 4> WindowButtons() const;
    // All sixteen in the order of the skin's button table.
    std::array<TSkinButton*, 16> SkinButtons() const;

    void FormShow();
    void FormDestroy();
    void MatrixStringTimerTimer();
    void FrameTimerTimer();
    // The player row: seek bar (x inside the bar), buttons and the movie's FSCommand calls.
    void ProgressBarFrameMouseDown(int x);
    void ProgressBarFrameMouseMove(int x);
    void ProgressBarFrameMouseUp();
    void btnPlayMouseUp();
    void btnPauseMouseUp();
    void btnStopMouseUp();
    void FlashControlFSCommand(const std::string& command, const std::string& arguments);
    // Stops the title typewriter for good.
    void StopTitleTypewriter();

    // Window chrome.
    void EnterFullScreen();
    void LeaveFullScreen();
    bool ToggleFullScreen();
    void ToggleMaximize();
    void LayoutToolButtons();
    void LayoutWindowButtons();
    void LayoutPlayerButtons();
    void LayoutPlayerBar();
    void FormResize();
    void btnFullScreenClick();
    void btnMinimizeClick();
    void btnMaximizeClick();
    void btnCloseClick();
    void ScrollBoxDblClick();
    void ButtonsPanelDblClick();
    void ButtonsPanelMouseDown();
    void InfoPanelDblClick();
    void InfoPanelMouseDown();

    // Shows a file: info panel, dispatch by extension, red notice on failure.
    void OpenFile(const std::string& fileName);
    // True while OpenFile or a command on the shown file runs (modal dialogs included); a navigation step arriving
    // then is held until it ends.
    bool Busy() const { return FBusy > 0; }
    void ShowNotice(const std::string& text);
    // A file is shown: CurrentFile set and no red notice in the file-name label.
    bool FileIsShown() const;
    void ShowFlashMovie();
    void FitWindowToMovie();
    void GifFrameChanged();
    void BuildOpenFilter();
    const std::string& OpenFilter() const { return FOpenFilter; }

    // Folder list and navigation.
    void ScanCurrentFolder();
    int IndexOfCurrentFile() const;
    std::vector<std::string> FolderList() const;
    // The path of a list entry (0-based row) as the file system's bytes.
    std::string FolderEntry(int row) const;
    void NextFile();
    void PrevFile();
    void FirstFile();
    void LastFile();
    void ShowBrowserCache();
    void OpenDroppedFiles(const std::vector<std::string>& files);
    void btnOpenClick();
    // Fills the information window for the shown file and shows it modally.
    void btnInfoClick();
    void ListBoxDblClick();
    void FormMouseWheelUp();
    void FormMouseWheelDown();
    // The step a navigation worker hands over: 0 previous file, else next file.
    void RunNavigationStep(uint8_t direction);
    // Sizes one of the three left info panels to its label.
    void SizePanelToLabel(TPanel* panel, TLabel* label);

    // View transforms.
    void CenterImageView();
    void ZoomIn();
    void ZoomOut();
    void FitToggle();
    void RotateImage(int angle);
    void btnRotate90MouseUp();
    void btnRotate270MouseUp();
    void ViewDblClick();
    void ViewMouseDown(TMouseButton button, int x, int y);
    void ViewMouseUp(TMouseButton button);
    void ViewMouseMove(int x, int y);
    void ScrollBoxResize();
    // Screen cursor 0 (default), 1 (open hand) or 2 (grabbing hand) of the picture view.
    void SetViewCursor(int cursor);
    int ViewCursor() const { return FViewCursor; }

    // Key map and the message hook. FormKeyDown takes a virtual key (ViewRules.h).
    void FormKeyDown(int virtualKey);
    // Sees every event of the application before it is dispatched; never consumes one.
    void ApplicationEvents1Message(QObject* receiver, QEvent* event);
    // Every action the key handler takes is reported here first (tests record them).
    std::function<void(TKeyAction)> OnKeyAction;
    void btnSettingsClick();
    // Puts the shown picture on the desktop (Wallpaper.cpp).
    void btnSetWallClick();

    // File commands.
    void btnSaveClick();
    void SaveDialog1TypeChange(QFileDialog& dialog, int filterIndex);
    void RenameFile();
    void DeleteFile();

    // Bounds as the window system places the window, and the desktop work area.
    TRect BoundsRect() const;
    void SetBoundsRect(const TRect& bounds);
    TRect ReadWorkArea() const;
    // Moves the window to the work area's edge when it lies within the snapping distance.
    void SnapToEdges();
    bool FontAdded() const { return FFontId >= 0; }
    QString PrivateFontFamily() const { return FFontFamily; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateComponents();
    void FormCreate();
    void ReadSettings();
    // The first settings write of the start-up that failed (creation and first show), reported once.
    std::string FStartWriteFailure;
    bool FStartWriteReported = false;
    void ReportStartWriteFailure();
    // That the settings cannot be saved, found while the window is created, waits for the language file; once the
    // first show is over it is news of the session, not of the start.
    bool FCreating = false;
    bool FStarted = false;
    std::optional<TStoreReport> FPendingStoreReport;
    friend void ReportSettingsStore(const TStoreReport& report);
    void AddPrivateFont();
    void FitFrameCounterHeight();
    void LayoutLoadPanel();
    void RemovePrivateFont();
    void ApplyFrame();
    Qt::Edges FrameEdgesAt(const QPoint& pos) const;
    void ConnectHandlers();

    QTimer* FSnapTimer;
    int FFontId = -1;
    QString FFontFamily;
    bool FDestroyed = false;
    bool FLeastSizeAsked = false; // the window was given less than its least size and asked for that
    quint64 FReturnReleaseTime = 0; // when Enter was last released, by the window system's clock
    int FBusy = 0;
    std::vector<uint8_t> FHeldSteps;
    int FViewCursor = 0;
    TWheelSum FWheel;
    friend class TBusyGuard;
    void RunHeldSteps();
    // The start of every command on the shown file: stops the title typewriter; false, with the notice that
    // nothing is open, when no file is shown.
    bool BeginShownFileCommand();
    void ZoomStep(bool in);
    void SavePicture();
    void SaveMovieCopy();
    // The view's bitmap is replaced by the bitmap at the given view bounds, with painting suspended.
    void PutViewBitmap(const TBitmap& bitmap, int left, int top, int width, int height);
    void UpdateViewCursor();
    std::string FOpenFilter;
    // Wheel workers that may still be handing over their step; finished ones are released at the next notch.
    std::vector<std::unique_ptr<TLoadThread>> FLoadThreads;
    void StartLoadThread(uint8_t direction);
    void SetFolderList(const std::vector<std::string>& list);
};

// Marks the main window busy for the length of a command; navigation steps handed over meanwhile run after it,
// in their order.
class TBusyGuard {
public:
    explicit TBusyGuard(TMainForm& form);
    ~TBusyGuard();
    TBusyGuard(const TBusyGuard&) = delete;
    TBusyGuard& operator=(const TBusyGuard&) = delete;

private:
    TMainForm& FForm;
};
