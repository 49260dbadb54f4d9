/*
 * Main window of a picture and movie viewer. The constructor builds the panels, skin buttons,
 * timers, image view and player control, then reads the stored settings, and any report deferred
 * during that is shown only after creation ends. The first file opens only after the window is on
 * screen. Opening a file resets the per-file state, picks a show routine by extension or hands the
 * file to the player, and fills the info row with the name, position, size and load time. State
 * lives in unit-level variables shared by these methods and the load workers: CurrentFile,
 * FileIndex, ImageView, FlashControl, the full-screen and restore bounds, and the texts. Closing
 * runs the destroy steps once, releases workers and the GIF, then writes the window's bounds back
 * to the settings key.
 */
#include "Main_Form.h"

#include "CpuClock.h"
#include "FlashOcx.h"
#include "FolderList.h"
#include "GifCodec.h"
#include "Info.h"
#include "KvApplication.h"
#include "LangModule.h"
#include "LangTables.h"
#include "LayoutRules.h"
#include "OpenRules.h"
#include "PlayerRules.h"
#include "QtBridge.h"
#include "SaveAndLoadFunctions.h"
#include "SetSkinModule.h"
#include "Settings.h"
#include "SwfFileInfo.h"
#include "SysUtils.h"
#include "ThreadModule.h"
#include "UserText.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QToolTip>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>
#include <filesystem>
#include <utility>

// ---- unit variables ----

bool Panning = false;
// Set by the constructor before any component exists, and cleared by the destructor only when it
// still points at this window. ReportSettingsStore reads it to decide whether a report must wait
// until creation ends.
TMainForm* MainForm = nullptr;
// Full path of the file on show. Empty means nothing is open: the title typewriter keeps typing
// only while it is empty, and navigation is told of it. OpenFile takes the extension from this
// variable, so callers set it before opening.
std::string CurrentFile;
// One-based position of CurrentFile in the folder list, shown as "[FileIndex/count]". GoTo reads
// the entry at FileIndex - 1, and a double-click on row r stores r + 1.
int FileIndex = 0;
// Created in FormCreate inside the scroll box's viewport and set back to null by the destructor.
TKestromBitmapViewer* ImageView = nullptr;
TShockwaveFlash* FlashControl = nullptr;
// The GIF currently animating. OpenFile frees it before showing the next file, but only while
// GifActive is set.
TGifPicture* AnimatedGif = nullptr;
bool GifActive = false;
// Size of the picture before any scaling, read after a show routine for the size label and for the
// info request.
int OriginalWidth = 0;
int OriginalHeight = 0;
// Turn, zoom and scaling state of the shown picture, each reset by OpenFile before a new file is
// shown.
uint16_t RotateAngle = 0;
uint8_t ZoomPercent = 0;
bool ScaledAtLoad = false;
bool ScaledByUser = false;
int PanStartX = 0;
int PanStartY = 0;
// Set at the start of EnterFullScreen and cleared at the start of LeaveFullScreen, because the
// frame margins, edge hit-testing and snapping all check it while the window is still changing.
// FormDestroy stores it in the settings.
bool FullScreen = false;
// The screen's available area, read again before every use so a changed taskbar or screen is
// picked up.
TRect WorkArea;
// Bounds restored on leaving full screen: the bounds in use when full screen was toggled on, or
// the work area when the window starts in full screen.
TRect FullScreenRestoreBounds;
// Bounds to return to when a maximised window is restored. While MaximizeBoundsSaved is false,
// restoring uses DefaultWindowBounds of the work area instead.
TRect MaximizeRestoreBounds;
bool MaximizeBoundsSaved = false;
// Gap in pixels between neighbouring skin buttons, set to 3 in FormCreate and used by every button
// layout routine.
int16_t BetweenWidth = 0;
// Whether the player row appears with a movie. It also counts toward the client height when the
// window is fitted to a movie.
bool FlashPanelVisible = false;
// Set only when the stored FlashScale is 5, which makes each opened movie resize the window to its
// stage.
bool ResizeWindowToFlash = false;
// Frame count of the movie on show, kept so the counter can still be laid out when the player is
// gone.
int FlashTotalFrames = 0;
// True from a press on the seek bar until its release; mouse moves seek only while it is set.
bool SeekDragging = false;
bool FlashFSCommand = false;
// The stored setting. The load panel itself may still be hidden when the info row is too narrow
// for it.
bool LoadPanelVisible = false;
// Scale modes read in the range 1 to 3 and filter codes in the range 1 to 9; a stored value
// outside its range gives the default instead.
uint8_t ImageScale = 0;
uint8_t ImageScaleFullScr = 0;
uint8_t Filter1 = 0;
uint8_t Filter2 = 0;
// Path of the language file in use; every Apply...Language call takes it.
std::string Language;
std::string CurrentSkin;
std::string SkinsDir;
TFlashVersion InstalledFlashVersion;
// True until the first show has marked the start file as pending, so that later shows skip those
// steps.
bool FirstShow = false;
// Index of the next character of the program title for the typewriter to add to the file-name
// label.
uint8_t TitleCharIndex = 0;

// User-facing texts. SetEnglishMessages fills them with built-in defaults, and the language tables
// reach each one by its name through ViewerText.
std::string MsgCannotRegisterFlash;
std::string MsgCannotDeleteFile;
std::string MsgWallpaperHtmlMissing;
std::string MsgImageTooBig;
std::string MsgUnknownExtension;
std::string MsgCannotOpenFile;
std::string MsgWrongExtension;
std::string MsgFileNotExist;
std::string MsgEraser;
std::string MsgAllImagesDeleted;
std::string MsgCannotWriteRegistry;
std::string MsgAllSupportedTypes;
std::string MsgSplashNotExist;
std::string MsgSplashDisabled;
std::string MsgNothingIsOpen;
std::string MsgDeleteFile;
std::string MsgBytes;
std::string MsgKb;
std::string MsgTurnedChoose;
std::string MsgTurnedScaledChoose;
std::string MsgScaledChoose;
std::string MsgSaveFromOriginal;
std::string MsgSaveTurned;
std::string MsgSaveTurnedScaled;
std::string MsgSaveScaled;
std::string MsgFileExistsReplace;
std::string MsgWallpaperToolMissing;
std::string MsgWallpaperToolFailed;
std::string MsgNoFileManager;
std::string MsgFileManagerFailed;
std::string MsgNoDesktopTool;
std::string MsgCacheHoldsNoPictures;
std::string MsgNoCacheFolder;
std::string MsgRenameWouldJoin;
std::string MsgRenameNotAName;
std::string MsgRenameFailed;
std::string MsgSaveNameWouldJoin;
std::string MsgSettingsNotSaved;
std::string MsgSettingsReadKept;
std::string MsgSettingsDefaults;
std::string MsgSettingsEmpty;
std::string MsgSettingsFromNowOn;
std::string MsgCannotCreateFile;
std::string MsgCannotOpenFileNamed;
std::string MsgCannotWriteFile;
std::string MsgStreamReadError;
std::string MsgStreamWriteError;
std::string MsgJpegScanRepeats;
std::string MsgJpegTooManyScans;
std::string MsgRenameTooLong;

std::string PageTitleView;
std::string PageTitleFileTypes;
std::string PageTitleLanguage;
std::string PageTitleImages;
std::string PageTitleFlash;
std::string PageTitleDesktop;
std::string PageTitleShortcuts;
std::string PageTitleAbout;
std::string HotKeyGridActionHeader;
std::string HotKeyGridKeyHeader;
std::string HotKeyCloseText;
std::string HotKeyNextFileText;
std::string HotKeyPrevFileText;
std::string HotKeyLastFileText;
std::string HotKeyFirstFileText;
std::string HotKeyZoomInText;
std::string HotKeyZoomOutText;
std::string HotKeyFitImageText;
std::string HotKeyDeleteFileText;
std::string HotKeySettingsText;
std::string HotKeyRenameText;
std::string HotKeyFullScreenText;
std::string HotKeyFlashPanelText;
std::string HotKeyRotateLeftText;
std::string HotKeyRotateRightText;
std::string HotKeyCopyFileText;
std::string HotKeyRewindForwardText;
std::string HotKeyRewindBackText;
std::string HotKeyBrowserCacheText;
std::string HotKeyInfoPanelText;
std::string LangGridFileHeader;
std::string LangGridLanguageHeader;
std::string LangGridVersionHeader;
std::string OcxRegisteredText;
std::string OcxUsedText;

// Arguments given at start-up. Only the first is used, as the start file; an empty list makes
// start-up show the start clip instead.
std::vector<std::string> CommandLineArgs;

namespace {

// Empty means the executable's folder; otherwise it holds a folder with a trailing delimiter, as
// set by SetProgramDir.
std::string ProgramDirOverride;

// Width of the sizing frame around the client area of a window that is not full screen.
constexpr int FrameWidth = 3;
// Moves settle this long before the window is snapped to the work area's edges.
constexpr int SnapDelayMs = 120;
// Design heights of the info row and of the two button rows, and the fixed width of the load
// panel.
constexpr int InfoPanelHeight = 15;
constexpr int ButtonsPanelDefaultHeight = 20;
constexpr int NavPanelDefaultHeight = 20;
constexpr int LoadPanelWidth = 112;
// The load-time label and the bar right of it: the bar's designed left edge and the least gap before it.
constexpr int LoadBarLeft = 48;
// The bar's right edge stays at LoadBarLeft + LoadBarWidth = 105. LayoutLoadPanel may move its
// left edge right but keeps at least LoadBarLeastWidth pixels of bar.
constexpr int LoadBarWidth = 57;
constexpr int LoadBarLeastWidth = 16;
constexpr int LoadBarGap = 4;
// Sample text whose rendered width reserves room for the largest load time the label is expected
// to show.
constexpr const char* LongestLoadTime = "99999 ms";
constexpr int FileNamePanelInitialWidth = 150;

// Every text variable by its name, for the language tables.
const std::pair<std::string_view, std::string*> TextVariables[] = {
    { "MsgCannotRegisterFlash", &MsgCannotRegisterFlash },
    { "MsgCannotDeleteFile", &MsgCannotDeleteFile },
    { "MsgWallpaperHtmlMissing", &MsgWallpaperHtmlMissing },
    { "MsgImageTooBig", &MsgImageTooBig },
    { "MsgUnknownExtension", &MsgUnknownExtension },
    { "MsgCannotOpenFile", &MsgCannotOpenFile },
    { "MsgWrongExtension", &MsgWrongExtension },
    { "MsgFileNotExist", &MsgFileNotExist },
    { "MsgEraser", &MsgEraser },
    { "MsgAllImagesDeleted", &MsgAllImagesDeleted },
    { "MsgCannotWriteRegistry", &MsgCannotWriteRegistry },
    { "MsgAllSupportedTypes", &MsgAllSupportedTypes },
    { "MsgSplashNotExist", &MsgSplashNotExist },
    { "MsgSplashDisabled", &MsgSplashDisabled },
    { "MsgNothingIsOpen", &MsgNothingIsOpen },
    { "MsgDeleteFile", &MsgDeleteFile },
    { "MsgBytes", &MsgBytes },
    { "MsgKb", &MsgKb },
    { "MsgTurnedChoose", &MsgTurnedChoose },
    { "MsgTurnedScaledChoose", &MsgTurnedScaledChoose },
    { "MsgScaledChoose", &MsgScaledChoose },
    { "MsgSaveFromOriginal", &MsgSaveFromOriginal },
    { "MsgSaveTurned", &MsgSaveTurned },
    { "MsgSaveTurnedScaled", &MsgSaveTurnedScaled },
    { "MsgSaveScaled", &MsgSaveScaled },
    { "MsgFileExistsReplace", &MsgFileExistsReplace },
    { "MsgWallpaperToolMissing", &MsgWallpaperToolMissing },
    { "MsgWallpaperToolFailed", &MsgWallpaperToolFailed },
    { "MsgNoFileManager", &MsgNoFileManager },
    { "MsgFileManagerFailed", &MsgFileManagerFailed },
    { "MsgNoDesktopTool", &MsgNoDesktopTool },
    { "MsgCacheHoldsNoPictures", &MsgCacheHoldsNoPictures },
    { "MsgNoCacheFolder", &MsgNoCacheFolder },
    { "MsgRenameWouldJoin", &MsgRenameWouldJoin },
    { "MsgRenameNotAName", &MsgRenameNotAName },
    { "MsgRenameFailed", &MsgRenameFailed },
    { "MsgSaveNameWouldJoin", &MsgSaveNameWouldJoin },
    { "MsgSettingsNotSaved", &MsgSettingsNotSaved },
    { "MsgSettingsReadKept", &MsgSettingsReadKept },
    { "MsgSettingsDefaults", &MsgSettingsDefaults },
    { "MsgSettingsEmpty", &MsgSettingsEmpty },
    { "MsgSettingsFromNowOn", &MsgSettingsFromNowOn },
    { "MsgCannotCreateFile", &MsgCannotCreateFile },
    { "MsgCannotOpenFileNamed", &MsgCannotOpenFileNamed },
    { "MsgCannotWriteFile", &MsgCannotWriteFile },
    { "MsgStreamReadError", &MsgStreamReadError },
    { "MsgStreamWriteError", &MsgStreamWriteError },
    { "MsgJpegScanRepeats", &MsgJpegScanRepeats },
    { "MsgJpegTooManyScans", &MsgJpegTooManyScans },
    { "MsgRenameTooLong", &MsgRenameTooLong },
    { "PageTitleView", &PageTitleView },
    { "PageTitleFileTypes", &PageTitleFileTypes },
    { "PageTitleLanguage", &PageTitleLanguage },
    { "PageTitleImages", &PageTitleImages },
    { "PageTitleFlash", &PageTitleFlash },
    { "PageTitleDesktop", &PageTitleDesktop },
    { "PageTitleShortcuts", &PageTitleShortcuts },
    { "PageTitleAbout", &PageTitleAbout },
    { "HotKeyGridActionHeader", &HotKeyGridActionHeader },
    { "HotKeyGridKeyHeader", &HotKeyGridKeyHeader },
    { "HotKeyCloseText", &HotKeyCloseText },
    { "HotKeyNextFileText", &HotKeyNextFileText },
    { "HotKeyPrevFileText", &HotKeyPrevFileText },
    { "HotKeyLastFileText", &HotKeyLastFileText },
    { "HotKeyFirstFileText", &HotKeyFirstFileText },
    { "HotKeyZoomInText", &HotKeyZoomInText },
    { "HotKeyZoomOutText", &HotKeyZoomOutText },
    { "HotKeyFitImageText", &HotKeyFitImageText },
    { "HotKeyDeleteFileText", &HotKeyDeleteFileText },
    { "HotKeySettingsText", &HotKeySettingsText },
    { "HotKeyRenameText", &HotKeyRenameText },
    { "HotKeyFullScreenText", &HotKeyFullScreenText },
    { "HotKeyFlashPanelText", &HotKeyFlashPanelText },
    { "HotKeyRotateLeftText", &HotKeyRotateLeftText },
    { "HotKeyRotateRightText", &HotKeyRotateRightText },
    { "HotKeyCopyFileText", &HotKeyCopyFileText },
    { "HotKeyRewindForwardText", &HotKeyRewindForwardText },
    { "HotKeyRewindBackText", &HotKeyRewindBackText },
    { "HotKeyBrowserCacheText", &HotKeyBrowserCacheText },
    { "HotKeyInfoPanelText", &HotKeyInfoPanelText },
    { "LangGridFileHeader", &LangGridFileHeader },
    { "LangGridLanguageHeader", &LangGridLanguageHeader },
    { "LangGridVersionHeader", &LangGridVersionHeader },
    { "OcxRegisteredText", &OcxRegisteredText },
    { "OcxUsedText", &OcxUsedText },
};

// Writes each "Messages" key's default text into the variable of the same name. The pointer from
// ViewerText is used unchecked, so every key name must have an entry in TextVariables.
void SetEnglishMessages()
{
    for (const TLangKey& k : LangKeys("Messages"))
        *ViewerText(k.Name) = k.Default;
}

// The settings key as start-up reads it. A missing value is written back with its default when asked. A write that
// fails (a full disk) must not keep the window from coming up: the default stays in use and
// the first failure is kept, to be reported once.
class TStartSettings {
public:
    // Holds references only: the registry object and the failure string must outlive this reader.
    TStartSettings(TRegistry& reg, std::string& failure)
        : FReg(reg)
        , FFailure(failure)
    {
    }

    // A missing value, one of the wrong type or one the check refuses gives the fallback; a present but unusable
    // one stays as stored.
    int Dword(const char* name, int fallback, bool writeBack, bool (*accept)(int) = nullptr)
    {
        // A missing value is written back only when asked, and a failed write is recorded by
        // Guard, not thrown. Either way the fallback is returned.
        if (!FReg.ValueExists(name)) {
            if (writeBack)
                WriteDword(name, fallback);
            return fallback;
        }
        try {
            int value = FReg.ReadInteger(name);
            // Without a check, any stored number is accepted. For example, a stored ImageScale of
            // 7 fails IsScaleMode and gives 1, and the 7 stays in the key because a refused value
            // is not rewritten.
            return !accept || accept(value) ? value : fallback;
        } catch (const ERegistryException&) {
            return fallback; // a string where a number belongs must not stop the rest of start-up
        }
    }

    // Reads a string the same way Dword reads a number, with no check on the content: a missing
    // value gives the fallback and is optionally written back through Guard.
    std::string Text(const char* name, const std::string& fallback, bool writeBack)
    {
        if (!FReg.ValueExists(name)) {
            if (writeBack)
                Guard([&] { FReg.WriteString(name, fallback); });
            return fallback;
        }
        try {
            return FReg.ReadString(name);
        } catch (const ERegistryException&) {
            return fallback;
        }
    }

    // The write goes through Guard, so a failure is recorded for one later report instead of
    // ending start-up.
    void WriteDword(const char* name, int value)
    {
        Guard([&] { FReg.WriteInteger(name, value); });
    }

    // Runs a step whose last act is a settings write.
    template <typename F> void Guard(F step)
    {
        // Only registry errors are caught here. Any other exception passes to the caller, and
        // after the first failure later messages are dropped.
        try {
            step();
        } catch (const ERegistryException& e) {
            if (FFailure.empty())
                FFailure = e.Message();
        }
    }

private:
    TRegistry& FReg;
    std::string& FFailure;
};

// Accepts only the three stored scale modes, 1 to 3.
bool IsScaleMode(int v)
{
    return v >= 1 && v <= 3;
}
// Accepts only the stored filter codes, 1 to 9.
bool IsFilterCode(int v)
{
    return v >= 1 && v <= 9;
}

// Converts a Qt rectangle, given as position and size, into a TRect through Bounds.
TRect RectOf(const QRect& r)
{
    return Bounds(r.x(), r.y(), r.width(), r.height());
}

} // namespace

// Linear search by exact name. An unknown name gives nullptr, so callers must check the result
// before writing through it.
std::string* ViewerText(std::string_view name)
{
    for (const auto& [n, variable] : TextVariables)
        if (n == name)
            return variable;
    return nullptr;
}

// Gives the text to show for an exception. An error that carries a user-text variable with a
// non-empty translation is filled with its values, and anything else falls back to what().
std::string UserMessage(const std::exception& e)
{
    // The readers that raise the library's own read and write errors themselves say them in its standard texts.
    if (!UserTextOf(e) && (dynamic_cast<const EReadError*>(&e) || dynamic_cast<const EWriteError*>(&e))) {
        // A plain read or write error whose message is the library's standard text is wrapped as a
        // worded error and passed through this function again, so it gets the translated text.
        const std::string message = e.what();
        if (message == SReadError)
            return UserMessage(TWordedError<EReadError>(ReadErrorText()));
        if (message == SWriteError)
            return UserMessage(TWordedError<EWriteError>(WriteErrorText()));
    }
    const TUserText* words = UserTextOf(e);
    // Both the error's own words and a non-empty text are required; otherwise what() is used.
    const std::string* text = words && words->Variable ? ViewerText(words->Variable) : nullptr;
    return text && !text->empty() ? FillText(*text, words->Values) : std::string(e.what());
}

// Puts every unit variable back to its starting value and reloads the English texts. All texts are
// cleared first, so any text that the "Messages" table does not cover ends up empty.
void ResetViewerState()
{
    Panning = false;
    MainForm = nullptr;
    CurrentFile.clear();
    FileIndex = 0;
    ImageView = nullptr;
    FlashControl = nullptr;
    AnimatedGif = nullptr;
    GifActive = false;
    OriginalWidth = OriginalHeight = 0;
    RotateAngle = 0;
    ZoomPercent = 0;
    ScaledAtLoad = ScaledByUser = false;
    PanStartX = PanStartY = 0;
    FullScreen = false;
    WorkArea = FullScreenRestoreBounds = MaximizeRestoreBounds = TRect {};
    MaximizeBoundsSaved = false;
    BetweenWidth = 0;
    FlashPanelVisible = ResizeWindowToFlash = false;
    FlashTotalFrames = 0;
    SeekDragging = FlashFSCommand = LoadPanelVisible = false;
    ImageScale = ImageScaleFullScr = Filter1 = Filter2 = 0;
    Language.clear();
    CurrentSkin.clear();
    SkinsDir.clear();
    InstalledFlashVersion = TFlashVersion {};
    FirstShow = false;
    TitleCharIndex = 0;
    for (const auto& [n, variable] : TextVariables)
        variable->clear();
    SetEnglishMessages();
}

// Reports on the settings store. Any report other than Unsaved is shown as it is, as a warning
// box.
void ReportSettingsStore(const TStoreReport& report)
{
    if (report.Kind != TStoreReport::TKind::Unsaved) {
        ApplicationMessageBox(report.Text, ProgramTitle, TMessageKind::Warning);
        return;
    }
    // While the window is still being created the report is held, and FormCreate shows it after
    // ReadSettings. A later report made during creation replaces an earlier one.
    if (MainForm && MainForm->FCreating) {
        MainForm->FPendingStoreReport = report;
        return;
    }
    // The sentence added to the notice depends on when the failure happened: after start-up it
    // says what holds from now on, and during start-up it says whether the stored settings, the
    // defaults or an empty store are in use.
    std::string goesOn;
    if (MainForm && MainForm->FStarted)
        goesOn = MsgSettingsFromNowOn;
    else if (report.Start == TStoreReport::TStart::Read)
        goesOn = MsgSettingsReadKept;
    else if (report.Start == TStoreReport::TStart::Defaults)
        goesOn = MsgSettingsDefaults;
    else
        goesOn = SubstituteValue(MsgSettingsEmpty, report.File);
    // The folder and the error fill the placeholders of the main text, and the chosen sentence
    // follows after a space.
    ApplicationMessageBox(SubstituteValues(MsgSettingsNotSaved, { report.Dir, report.Error }) + " " + goesOn,
        ProgramTitle, TMessageKind::Warning);
}

// The folder beside the executable, unless SetProgramDir gave another one.
std::string ProgramDir()
{
    return ProgramDirOverride.empty() ? ExecutableDir() : ProgramDirOverride;
}

// An empty folder clears the override, and any other folder gets a trailing delimiter so that file
// names can be appended directly.
void SetProgramDir(const std::string& dir)
{
    ProgramDirOverride = dir.empty() ? dir : IncludeTrailingPathDelimiter(dir);
}

// For "photo.jpg" the extension ".jpg" loses its dot and becomes "JPG"; a name without an
// extension gives "".
std::string CurrentFileExt()
{
    std::string ext = ExtractFileExt(CurrentFile);
    return UpperCase(ext.empty() ? ext : ext.substr(1));
}

// ---- creation ----

TMainForm::TMainForm()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
{
    // The texts are filled only while the first one is still blank, so texts already loaded from a
    // language file are kept.
    if (MsgCannotOpenFile.empty())
        SetEnglishMessages(); // no notice is ever blank, with or without a language file
    // Set before any component exists, so that callbacks and reports raised during creation
    // already find the window.
    MainForm = this;
    DrainSynchronizeInEventLoop();
    // Widgets must exist before handlers attach to them, and FormCreate needs both to be in place,
    // so these three calls keep this order.
    CreateComponents();
    ConnectHandlers();
    FormCreate();
}

// Builds the top button row, the info row with its four panels, the scroll box holding the hidden
// folder list, the player row and the three timers, and aligns them in the window's layout.
void TMainForm::CreateComponents()
{
    setObjectName("MainForm");
    setWindowTitle(ProgramTitle);
    setMinimumSize(MinWindowWidth, MinWindowHeight);
    setMouseTracking(true);
    resize(640, 480); // the designed bounds, kept when the settings key cannot be opened
    auto* layout = new TAlignLayout(this);

    ButtonsPanel = new TPanel(this, "ButtonsPanel");
    ButtonsPanel->resize(width(), ButtonsPanelDefaultHeight);
    // Tooltips are shown even when the window is inactive, so a button's hint appears as soon as
    // the mouse rests on it.
    auto button = [this](QWidget* parent, const char* name) {
        auto* b = new TSkinButton(parent, name);
        b->setAttribute(Qt::WA_AlwaysShowToolTips);
        return b;
    };
    btnOpen = button(ButtonsPanel, "btnOpen");
    btnSave = button(ButtonsPanel, "btnSave");
    btnSettings = button(ButtonsPanel, "btnSettings");
    btnInfo = button(ButtonsPanel, "btnInfo");
    btnSetWall = button(ButtonsPanel, "btnSetWall");
    btnRotate270 = button(ButtonsPanel, "btnRotate270");
    btnRotate90 = button(ButtonsPanel, "btnRotate90");
    btnPrev = button(ButtonsPanel, "btnPrev");
    btnNext = button(ButtonsPanel, "btnNext");
    btnFullScreen = button(ButtonsPanel, "btnFullScreen");
    btnMinimize = button(ButtonsPanel, "btnMinimize");
    btnMaximize = button(ButtonsPanel, "btnMaximize");
    btnClose = button(ButtonsPanel, "btnClose");
    // LayoutToolButtons starts the row of tool buttons from this x position.
    btnOpen->move(2, 0);

    InfoPanel = new TPanel(this, "InfoPanel");
    InfoPanel->resize(width(), InfoPanelHeight);
    auto* infoLayout = new TAlignLayout(InfoPanel);
    FileNamePanel = new TPanel(InfoPanel, "FileNamePanel");
    FileNamePanel->resize(FileNamePanelInitialWidth, InfoPanelHeight);
    FileNameLabel = new TLabel(FileNamePanel, "FileNameLabel");
    FileNameLabel->move(8, 0);
    FileNumberPanel = new TPanel(InfoPanel, "FileNumberPanel");
    // Starts with no width; SizePanelToLabel widens the panel once it gets its first caption.
    FileNumberPanel->resize(0, InfoPanelHeight);
    FileNumberLabel = new TLabel(FileNumberPanel, "FileNumberLabel");
    FileNumberLabel->move(2, 0);
    ImageSizePanel = new TPanel(InfoPanel, "ImageSizePanel");
    ImageSizePanel->resize(0, InfoPanelHeight);
    ImageSizeLabel = new TLabel(ImageSizePanel, "ImageSizeLabel");
    ImageSizeLabel->move(4, 0);
    LoadPanel = new TPanel(InfoPanel, "LoadPanel");
    LoadPanel->resize(LoadPanelWidth, InfoPanelHeight);
    TickLabel = new TLabel(LoadPanel, "TickLabel");
    TickLabel->move(4, 0);
    ProgressBar = new TGradientProgressBar(LoadPanel, "ProgressBar");
    ProgressBar->setGeometry(LoadBarLeft, 3, LoadBarWidth, 9);
    // Run after the tick label is placed, because the bar's left edge is worked out from the
    // label's position and font.
    LayoutLoadPanel();
    // Panels aligned to the left are placed in the order they are added, while the load panel
    // stays at the right end of the row.
    infoLayout->AddAligned(FileNamePanel, alLeft);
    infoLayout->AddAligned(FileNumberPanel, alLeft);
    infoLayout->AddAligned(ImageSizePanel, alLeft);
    infoLayout->AddAligned(LoadPanel, alRight);

    ScrollBox = new TScrollBox(this, "ScrollBox");
    // The list is never shown: it stores the folder's paths, and its row count is the number of
    // files to step through.
    ListBox = new QListWidget(ScrollBox->Viewport());
    ListBox->setObjectName("ListBox");
    ListBox->hide();

    NavButtonPanel = new TPanel(this, "NavButtonPanel");
    NavButtonPanel->resize(width(), NavPanelDefaultHeight);
    NavButtonPanel->SetParentBackground(false);
    btnPause = button(NavButtonPanel, "btnPause");
    btnPlay = button(NavButtonPanel, "btnPlay");
    btnStop = button(NavButtonPanel, "btnStop");
    btnPause->move(2, 0);
    // Play and pause share one place, and FrameTimerTimer shows whichever one matches the player's
    // state.
    btnPlay->move(2, 0);
    ProgressBarFrame = new TGradientProgressBar(NavButtonPanel, "ProgressBarFrame");
    ProgressBarFrame->resize(100, 9);
    CurrentFrameLabel = new TLabel(NavButtonPanel, "CurrentFrameLabel");
    QFont bold = CurrentFrameLabel->font();
    bold.setBold(true);
    CurrentFrameLabel->setFont(bold);
    // Measured after the bold font is set, because the counter's height depends on the font's line
    // height.
    FitFrameCounterHeight();
    NavButtonPanel->hide();

    // The top rows are added first, then the player row at the bottom, and the scroll box takes
    // whatever area is left.
    layout->AddAligned(ButtonsPanel, alTop);
    layout->AddAligned(InfoPanel, alTop);
    layout->AddAligned(NavButtonPanel, alBottom);
    layout->AddAligned(ScrollBox, alClient);

    // One title character is typed every 70 ms.
    MatrixStringTimer = new QTimer(this);
    MatrixStringTimer->setInterval(70);
    // Polls the player for its frame and play state every 50 ms.
    FrameTimer = new QTimer(this);
    FrameTimer->setInterval(50);
    // A single-shot timer that each move restarts, so snapping runs once, 120 ms after the last
    // move.
    FSnapTimer = new QTimer(this);
    FSnapTimer->setSingleShot(true);
    FSnapTimer->setInterval(SnapDelayMs);

    // The built-in skin strip is part of the window's layout data.
    QImage strip(QStringLiteral(":/kestrom/DefaultSkin.bmp"));
    // If the resource cannot be loaded, DefaultSkinImage is left unchanged.
    if (!strip.isNull())
        AssignImage(DefaultSkinImage, strip);
    // FullScreen is still false at this point, so the layout gets the 3-pixel sizing frame.
    ApplyFrame();
}

// Wires the timers, buttons, panels, seek bar and folder list to their handlers, and makes this
// window the application-wide event filter.
void TMainForm::ConnectHandlers()
{
    connect(MatrixStringTimer, &QTimer::timeout, this, &TMainForm::MatrixStringTimerTimer);
    connect(FrameTimer, &QTimer::timeout, this, &TMainForm::FrameTimerTimer);
    connect(FSnapTimer, &QTimer::timeout, this, &TMainForm::SnapToEdges);

    btnFullScreen->OnClick = [this](QWidget*) { btnFullScreenClick(); };
    btnMinimize->OnClick = [this](QWidget*) { btnMinimizeClick(); };
    btnMaximize->OnClick = [this](QWidget*) { btnMaximizeClick(); };
    btnClose->OnClick = [this](QWidget*) { btnCloseClick(); };

    ButtonsPanel->OnDblClick = [this](QWidget*) { ButtonsPanelDblClick(); };
    ButtonsPanel->OnMouseDown
        = [this](QWidget*, TMouseButton, Qt::KeyboardModifiers, int, int) { ButtonsPanelMouseDown(); };
    // Every panel and label of the info row maximises on a double-click and moves the window on a
    // press, so the whole row acts like a title bar.
    for (TPanel* p : { InfoPanel, FileNamePanel, FileNumberPanel, ImageSizePanel, LoadPanel }) {
        p->OnDblClick = [this](QWidget*) { InfoPanelDblClick(); };
        p->OnMouseDown = [this](QWidget*, TMouseButton, Qt::KeyboardModifiers, int, int) { InfoPanelMouseDown(); };
    }
    for (TLabel* l : { FileNameLabel, FileNumberLabel, ImageSizeLabel, TickLabel }) {
        l->OnDblClick = [this](QWidget*) { InfoPanelDblClick(); };
        l->OnMouseDown = [this](QWidget*, TMouseButton, Qt::KeyboardModifiers, int, int) { InfoPanelMouseDown(); };
    }
    ProgressBar->OnMouseDown
        = [this](QWidget*, TMouseButton, Qt::KeyboardModifiers, int, int) { InfoPanelMouseDown(); };
    ScrollBox->OnDblClick = [this](QWidget*) { ScrollBoxDblClick(); };
    ScrollBox->OnResize = [this](QWidget*) { ScrollBoxResize(); };
    // The seek bar and the counter follow the row's width whenever it changes, not only with the window's.
    NavButtonPanel->OnResize = [this](QWidget*) { LayoutPlayerBar(); };
    btnOpen->OnClick = [this](QWidget*) { btnOpenClick(); };
    btnSave->OnClick = [this](QWidget*) { btnSaveClick(); };
    btnInfo->OnClick = [this](QWidget*) { btnInfoClick(); };
    btnSettings->OnClick = [this](QWidget*) { btnSettingsClick(); };
    btnSetWall->OnClick = [this](QWidget*) { btnSetWallClick(); };
    // The turn buttons act on the release of any mouse button.
    btnRotate90->OnMouseUp = [this](QWidget*, TMouseButton, Qt::KeyboardModifiers, int, int) { btnRotate90MouseUp(); };
    btnRotate270->OnMouseUp
        = [this](QWidget*, TMouseButton, Qt::KeyboardModifiers, int, int) { btnRotate270MouseUp(); };
    // Stepping through the folder happens on the release of the mouse button, not on the press.
    btnNext->OnMouseUp = [this](QWidget*, TMouseButton, Qt::KeyboardModifiers, int, int) { NextFile(); };
    btnPrev->OnMouseUp = [this](QWidget*, TMouseButton, Qt::KeyboardModifiers, int, int) { PrevFile(); };
    btnPlay->OnMouseUp = [this](QWidget*, TMouseButton, Qt::KeyboardModifiers, int, int) { btnPlayMouseUp(); };
    btnPause->OnMouseUp = [this](QWidget*, TMouseButton, Qt::KeyboardModifiers, int, int) { btnPauseMouseUp(); };
    btnStop->OnMouseUp = [this](QWidget*, TMouseButton, Qt::KeyboardModifiers, int, int) { btnStopMouseUp(); };
    // A press starts seeking, moves keep seeking while the button is held, and the release ends
    // it.
    ProgressBarFrame->OnMouseDown
        = [this](QWidget*, TMouseButton, Qt::KeyboardModifiers, int x, int) { ProgressBarFrameMouseDown(x); };
    ProgressBarFrame->OnMouseMove = [this](QWidget*, Qt::KeyboardModifiers, int x, int) { ProgressBarFrameMouseMove(x); };
    ProgressBarFrame->OnMouseUp
        = [this](QWidget*, TMouseButton, Qt::KeyboardModifiers, int, int) { ProgressBarFrameMouseUp(); };
    connect(ListBox, &QListWidget::itemDoubleClicked, this, [this] { ListBoxDblClick(); });
    // Installed on the whole application, so presses and wheel turns on any child widget pass
    // through eventFilter first.
    qApp->installEventFilter(this);
    SetApplicationMessageHook([this](QObject* receiver, QEvent* event) { ApplicationEvents1Message(receiver, event); });
}

// Finishes creation: it places the player and the image view, gives the buttons their default
// hints, reads the settings, and then reports anything that was held back.
void TMainForm::FormCreate()
{
    // While this is set, ReportSettingsStore holds an unsaved-settings report instead of showing
    // it.
    FCreating = true;
    SkinsDir = UserDataDir() + "Skins/";
    BetweenWidth = 3;
    MaximizeBoundsSaved = false;
    // Hints in the program's font, white.
    QPalette hintPalette = QToolTip::palette();
    hintPalette.setColor(QPalette::ToolTipBase, Qt::white);
    QToolTip::setPalette(hintPalette);
    FlashPanelVisible = true;
    FirstShow = true;
    ResizeWindowToFlash = false;
    ButtonsPanel->SetParentBackground(false);
    NavButtonPanel->SetParentBackground(false);
    GifActive = false;
    RotateAngle = 0;
    ScaledAtLoad = false;
    ScaledByUser = false;

    // Creation still runs to the end after a failure here, so the window is complete when the
    // queued quit takes effect.
    if (!EnsureFlashOcx()) {
        // The language file is not read yet: the built-in English text. The program ends once its loop runs.
        ShowMessage(MsgCannotRegisterFlash);
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }
    // The player fills the area between the panels and the player row beside the scroll box, never inside it: the
    // window's alignment keeps it there through every change of the panels and the window, as soon as it happens.
    FlashControl = new TShockwaveFlash(this);
    FlashControl->setObjectName("FlashControl");
    FlashControl->hide();
    // The window's layout is the TAlignLayout made in CreateComponents, which is why the cast
    // holds.
    static_cast<TAlignLayout*>(layout())->AddAligned(FlashControl, alClient);
    FlashControl->SetPlaying(true);
    FlashControl->SetBackgroundColor(-1);
    FlashControl->SetEmbedMovie(false);
    FlashControl->SetFrameNum(-1);
    FlashControl->SetLoop(true);
    FlashControl->SetMenu(true);
    FlashControl->SetWMode("Window");
    FlashControl->setGeometry(0, 0, 0, 0);
    FlashControl->OnFSCommand
        = [this](const std::string& command, const std::string& args) { FlashControlFSCommand(command, args); };
    // Started here and left running for the window's lifetime; FrameTimerTimer returns at once
    // once the player is gone.
    FrameTimer->start();

    AddPrivateFont();
    // Animated pictures paint each frame straight onto the view's bitmap; set before any GIF picture exists.
    DefaultGifPaintOptions |= gpPaintDirect;

    ImageView = new TKestromBitmapViewer(ScrollBox->Viewport());
    ImageView->setObjectName("v");
    ImageView->resize(0, 0);
    ImageView->OnDblClick = [this](QWidget*) { ViewDblClick(); };
    ImageView->OnMouseDown
        = [this](QWidget*, TMouseButton button, Qt::KeyboardModifiers, int x, int y) { ViewMouseDown(button, x, y); };
    ImageView->OnMouseUp
        = [this](QWidget*, TMouseButton button, Qt::KeyboardModifiers, int, int) { ViewMouseUp(button); };
    ImageView->OnMouseMove = [this](QWidget*, Qt::KeyboardModifiers, int x, int y) { ViewMouseMove(x, y); };

    // Each key of the "Main" table names a skin button. The result of findChild is used unchecked,
    // so every key name must match an object name given in CreateComponents.
    for (const TLangKey& k : LangKeys("Main"))
        findChild<TSkinButton*>(k.Name)->SetHint(k.Default);

    // Built first with the English text and built again inside ReadSettings once the stored
    // language has been applied.
    BuildOpenFilter();
    ReadSettings();
    FCreating = false;
    // The held report is taken out before it is shown, so it is reported only once.
    if (FPendingStoreReport)
        ReportSettingsStore(*std::exchange(FPendingStoreReport, std::nullopt));
    ReportStartWriteFailure();
}

// Shows the first settings write failure of start-up, at most once. FormCreate calls it, and so
// does OpenStartFile, which covers a failure from the start-logo write.
void TMainForm::ReportStartWriteFailure()
{
    if (FStartWriteFailure.empty() || FStartWriteReported)
        return;
    FStartWriteReported = true;
    ShowException(ERegistryException(FStartWriteFailure));
}

// Applies the stored settings to the window. If the key cannot be opened or created, nothing is
// applied, not even a skin, and the designed bounds remain.
void TMainForm::ReadSettings()
{
    TRegistry reg(RegistryRoot);
    if (!reg.OpenKey(RegistryPath, true))
        return;
    TStartSettings settings(reg, FStartWriteFailure);

    // Skin. Either loader ends by writing down the skin in use.
    if (reg.ValueExists("Skin")) {
        CurrentSkin = settings.Text("Skin", "", false);
        // Registry errors are rethrown so that Guard records them. Any other failure of a stored
        // skin is shown, and the window keeps going.
        if (FileExists(CurrentSkin))
            settings.Guard([&] {
                try {
                    LoadSkin(CurrentSkin);
                } catch (const ERegistryException&) {
                    throw;
                } catch (const std::exception& e) {
                    // A stored skin gone bad leaves the default skin in place: the window still comes up.
                    ShowException(e);
                }
            });
        else
            settings.Guard(LoadDefaultSkin);
    } else {
        settings.Guard(LoadDefaultSkin);
    }

    // A missing language falls back to English.lng in the program's Data/Languages folder, without
    // a write-back.
    Language = settings.Text("Language", ProgramDir() + "Data/Languages/English.lng", false);
    SaveLanguageChoice(Language);
    ApplyMainLanguage(Language);
    BuildOpenFilter();

    // One character per tool button, in the order of ToolButtons; the default "111111111" shows
    // all nine.
    std::string buttons = settings.Text("ButtonsVisible", "111111111", true);
    auto visible = ParseButtonsVisible(buttons);
    auto tools = ToolButtons();
    for (size_t i = 0; i < tools.size(); ++i)
        tools[i]->setVisible(visible[i]);
    // Runs after visibility is set, because the layout skips hidden buttons.
    LayoutToolButtons();

    // Only a stored 1 shows these panels; any other number hides them.
    InfoPanel->setVisible(settings.Dword("InfoPanelVisible", 1, true) == 1);
    FileNumberPanel->setVisible(settings.Dword("FileNumPanelVisible", 1, true) == 1);
    ImageSizePanel->setVisible(settings.Dword("OrigSizePanelVisible", 1, true) == 1);
    LoadPanelVisible = settings.Dword("LoadPanelVisible", 1, true) == 1;
    LoadPanel->setVisible(LoadPanelVisible);

    // Values outside 1 to 3 or 1 to 9 fall back to 1, 1, 7 and 9, and the fallback is not written
    // back.
    ImageScale = uint8_t(settings.Dword("ImageScale", 1, true, IsScaleMode));
    ImageScaleFullScr = uint8_t(settings.Dword("ImageScaleFullScr", 1, true, IsScaleMode));
    Filter1 = uint8_t(settings.Dword("Filter1", 7, true, IsFilterCode));
    Filter2 = uint8_t(settings.Dword("Filter2", 9, true, IsFilterCode));

    // Values outside the ranges leave the player's own settings.
    int flashScale = settings.Dword("FlashScale", 1, true);
    if (flashScale >= 1 && flashScale <= 4) {
        FlashControl->SetScaleMode(flashScale - 1);
    } else if (flashScale == 5) {
        FlashControl->SetScaleMode(3);
        ResizeWindowToFlash = true;
    }
    // Stored quality 1, 2 or 3 selects "High", "Medium" or "Low" in that order.
    static const char* const qualities[] = { "High", "Medium", "Low" };
    int flashQuality = settings.Dword("FlashQuality", 1, true);
    if (flashQuality >= 1 && flashQuality <= 3)
        FlashControl->SetQuality2(qualities[flashQuality - 1]);
    FlashFSCommand = settings.Dword("FlashFSCommand", 0, true) != 0;

    // The colour is read directly from the key rather than through the start-settings reader, so a
    // missing colour is not written back.
    TColor back = DefaultBackColor;
    if (reg.ValueExists("BackColor")) {
        try {
            back = StringToColor(reg.ReadString("BackColor"));
        } catch (const Exception&) {
            back = DefaultBackColor; // unreadable colour text: keep the default rather than stop
        }
    }
    ScrollBox->SetColor(back);

    // A window that starts in full screen restores to the work area, and the stored bounds are not
    // read.
    FullScreen = settings.Dword("FullScreen", 0, true) != 0;
    if (FullScreen) {
        WorkArea = ReadWorkArea();
        FullScreenRestoreBounds = WorkArea;
        EnterFullScreen();
        return;
    }
    // The four bounds are used only if all of them are stored as integers. After the first value
    // that is not, allBounds stays false and no later value is read.
    const char* const boundNames[] = { "FormLeft", "FormTop", "FormWidth", "FormHeight" };
    int bounds[4] = {};
    bool allBounds = true;
    for (int i = 0; i < 4; ++i) {
        allBounds = allBounds && reg.GetDataType(boundNames[i]) == rdInteger;
        if (allBounds)
            bounds[i] = reg.ReadInteger(boundNames[i]);
    }
    if (allBounds) {
        // SetBoundsRect raises a stored size below the minimum up to the minimum.
        SetBoundsRect(Bounds(bounds[0], bounds[1], bounds[2], bounds[3]));
    } else {
        WorkArea = ReadWorkArea();
        // Without a full set of stored bounds, the window takes default bounds worked out from the
        // work area.
        SetBoundsRect(DefaultWindowBounds(WorkArea));
    }
}

// Loads the font file from the program folder and gives its first family to the five info and
// counter labels and to tooltips, in bold at 8 points.
void TMainForm::AddPrivateFont()
{
    FFontId = QFontDatabase::addApplicationFont(QStr(ProgramDir() + PrivateFontFile));
    if (FFontId < 0)
        return; // a missing font file leaves the labels in the default font
    QStringList families = QFontDatabase::applicationFontFamilies(FFontId);
    if (families.isEmpty())
        return;
    FFontFamily = families.first();
    for (TLabel* label : { CurrentFrameLabel, FileNumberLabel, TickLabel, ImageSizeLabel, FileNameLabel }) {
        QFont f = label->font();
        f.setFamily(FFontFamily);
        label->setFont(f);
    }
    // Both the counter's height and the load bar's position depend on font metrics, so they are
    // recomputed after the font changes.
    FitFrameCounterHeight();
    LayoutLoadPanel();
    QFont hintFont(FFontFamily, 8);
    hintFont.setBold(true);
    QToolTip::setFont(hintFont);
}

void TMainForm::LayoutLoadPanel()
{
    // Room for the longest time the label shows in its font (a load of up to 99,999 ms) left of the bar, which gives
    // up width for it: the panel keeps its width, and with it the window's layout.
    const int barRight = LoadBarLeft + LoadBarWidth;
    // For example, with the label at x 4 and the sample text 40 px wide, 4 + 40 + 4 = 48, so the
    // bar stays at 48 with width 57. Text 60 px wide moves the bar to 68 with width 37. Text 100
    // px wide asks for 108, which is capped at 105 - 16 = 89, leaving a 16 px bar.
    const int barX = std::min(barRight - LoadBarLeastWidth,
        std::max(LoadBarLeft,
            TickLabel->x() + TickLabel->fontMetrics().horizontalAdvance(LongestLoadTime) + LoadBarGap));
    ProgressBar->setGeometry(barX, ProgressBar->y(), barRight - barX, ProgressBar->height());
}

void TMainForm::FitFrameCounterHeight()
{
    // The skin loaders centre the counter in the row by its height: the height of one line of its font, before
    // the first caption sizes the label.
    CurrentFrameLabel->resize(CurrentFrameLabel->width(), CurrentFrameLabel->fontMetrics().height());
}

// Resets the id to -1, so a second call does nothing.
void TMainForm::RemovePrivateFont()
{
    if (FFontId >= 0)
        QFontDatabase::removeApplicationFont(FFontId);
    FFontId = -1;
}

// ---- show, typewriter, destruction ----

void TMainForm::showEvent(QShowEvent* event)
{
    // Qt's own handling runs first, then the form's first-show steps.
    QWidget::showEvent(event);
    FormShow();
}

// Qt sends the show event before the window reaches the screen: the first file is opened once it is there, so that a
// picture that takes long to decode does so in a window that has the keyboard, and an Esc pressed meanwhile waits in
// the window's queue and closes it as soon as the decode ends.
void TMainForm::setVisible(bool visible)
{
    // The base call maps the window first, so the start file opens in a window that is already
    // visible.
    QWidget::setVisible(visible);
    if (visible && FStartFilePending) {
        FStartFilePending = false;
        OpenStartFile();
    }
}

// Drops are accepted from every show onward. Only the first show starts the title typewriter and
// marks the start file as pending for setVisible.
void TMainForm::FormShow()
{
    setAcceptDrops(true);
    if (!FirstShow)
        return;
    FirstShow = false; // cleared first: a notice box below must not run these steps again
    // The timer may already be gone if a notice stopped the typewriter before the window was
    // shown.
    if (MatrixStringTimer)
        MatrixStringTimer->start();
    FStartFilePending = true;
}

// Opens the start file, which is the first command-line argument or, when there is none and the
// ShowStartLogo setting allows it, the start clip beside the program. It then applies the language
// of the dialogs and marks start-up as finished.
void TMainForm::OpenStartFile()
{
    // The window's mapping goes out to the window system and is handled before the open; input waits for the loop.
    const auto openOnScreen = [this] {
        // Pending window-system events are handled so the window is mapped, while user input such
        // as Esc stays queued until after the open.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        OpenFile(CurrentFile);
    };
    if (CommandLineArgs.empty()) {
        TRegistry reg(RegistryRoot);
        if (reg.OpenKey(RegistryPath, true)) {
            TStartSettings settings(reg, FStartWriteFailure);
            // A missing ShowStartLogo value counts as on and is written back as 1.
            if (settings.Dword("ShowStartLogo", 1, true) == 1) {
                CurrentFile = ProgramDir() + StartClipName;
                if (FileExists(CurrentFile)) {
                    ScanCurrentFolder();
                    openOnScreen();
                } else {
                    // A missing clip shows a notice and turns the start logo off in the settings,
                    // so later starts skip it.
                    StopTitleTypewriter();
                    ShowNotice(MsgSplashNotExist + " " + MsgSplashDisabled);
                    settings.WriteDword("ShowStartLogo", 0);
                    CurrentFile.clear();
                }
            }
        }
    } else {
        // Only the first argument is used; the other arguments are ignored.
        CurrentFile = CommandLineArgs.front();
        if (FileExists(CurrentFile)) {
            ScanCurrentFolder();
            openOnScreen();
        } else {
            ShowNotice(MsgFileNotExist);
        }
    }
    ApplySettingsLanguage(Language);
    ApplyRenameLanguage(Language);
    ApplyQualityLanguage(Language);
    ApplyInfoLanguage(Language);
    ApplySaveOptionsLanguage(Language);
    // Covers a failure of the ShowStartLogo write as well, and any failure already reported stays
    // unreported here.
    ReportStartWriteFailure();
    // From now on ReportSettingsStore tells the user what holds from now on, rather than how
    // start-up went.
    FStarted = true;
}

// Deleting the timer also stops it, and the pointer is then null, so further calls do nothing.
void TMainForm::StopTitleTypewriter()
{
    delete MatrixStringTimer;
    MatrixStringTimer = nullptr;
}

// Each tick adds the next character of the program title to the file-name label, so a
// ten-character title takes ten ticks, about 700 ms.
void TMainForm::MatrixStringTimerTimer()
{
    // Opening a file ends the typewriter for good, because the timer is deleted.
    if (!CurrentFile.empty()) {
        StopTitleTypewriter();
        return;
    }
    const std::string title = ProgramTitle;
    std::string caption = FileNameLabel->Caption();
    // Typing stops once the caption is as long as the title or every character has been typed.
    if (caption.size() < title.size() && TitleCharIndex < title.size()) {
        FileNameLabel->SetCaption(caption + title[TitleCharIndex]);
        ++TitleCharIndex;
    } else {
        StopTitleTypewriter();
    }
}

// Keeps the seek bar, the frame counter and the play/pause pair in step with the player; this is
// the only place that swaps the pair after a movie ends or loops.
void TMainForm::FrameTimerTimer()
{
    if (!FlashControl)
        return;
    ProgressBarFrame->SetPosition(FlashControl->CurrentFrame());
    CurrentFrameLabel->SetCaption(FrameCounterText(FlashControl->CurrentFrame(), FlashTotalFrames));
    const bool playing = FlashControl->Playing();
    btnPlay->setVisible(!playing);
    btnPause->setVisible(playing);
}

// A press seeks at once to the frame under the cursor, not only on the first move.
void TMainForm::ProgressBarFrameMouseDown(int x)
{
    SeekDragging = true;
    ProgressBarFrameMouseMove(x);
}

void TMainForm::ProgressBarFrameMouseMove(int x)
{
    if (!SeekDragging || !FlashControl)
        return;
    try {
        const bool wasPlaying = FlashControl->Playing();
        // SeekFrame maps the x position across the bar's width onto the movie's frames, and a
        // negative result means there is no frame to go to.
        const int frame = SeekFrame(x, ProgressBarFrame->width(), FlashControl->TotalFrames());
        if (frame < 0)
            return;
        FlashControl->GotoFrame(frame);
        ProgressBarFrame->SetPosition(frame);
        // The state is read before the jump so that a playing movie keeps playing after it.
        if (wasPlaying)
            FlashControl->Play(); // a jump leaves the movie stopped
    } catch (const std::exception&) {
        // A seek that fails leaves the movie where it was.
    }
}

void TMainForm::ProgressBarFrameMouseUp()
{
    SeekDragging = false;
}

// The buttons are swapped first, and Play is sent only when the movie is stopped.
void TMainForm::btnPlayMouseUp()
{
    btnPlay->hide();
    btnPause->show();
    if (!FlashControl->Playing())
        FlashControl->Play();
}

// The reverse of play: the buttons swap, and StopPlay is sent only when the movie is playing.
void TMainForm::btnPauseMouseUp()
{
    btnPlay->show();
    btnPause->hide();
    if (FlashControl->Playing())
        FlashControl->StopPlay();
}

// Stops the movie and rewinds it to its first frame; the frame timer then shows the play button.
void TMainForm::btnStopMouseUp()
{
    FlashControl->StopPlay();
    FlashControl->GotoFrame(0);
}

// Commands sent by a movie are shown in a box only when the FlashFSCommand setting is on;
// otherwise they are dropped.
void TMainForm::FlashControlFSCommand(const std::string& command, const std::string& arguments)
{
    if (FlashFSCommand)
        ShowMessage(FsCommandText(command, arguments));
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // The destroy steps run on close; the destructor runs them again, and FDestroyed makes that
    // second run do nothing.
    QWidget::closeEvent(event);
    FormDestroy();
}

TMainForm::~TMainForm()
{
    // The destroy steps write to the settings and can throw, which must not escape a destructor,
    // so any error is shown instead.
    try {
        FormDestroy();
    } catch (const std::exception& e) {
        ShowException(e);
    }
    // The filter and the hook are removed, so no event reaches this window after it is gone.
    qApp->removeEventFilter(this);
    SetApplicationMessageHook(nullptr);
    if (MainForm == this)
        MainForm = nullptr;
    ImageView = nullptr;
}

// Runs once. It stops snapping, frees the player and the font, drops the load workers and the GIF,
// and finally writes the window's bounds, full-screen state and background colour.
void TMainForm::FormDestroy()
{
    if (FDestroyed)
        return;
    FDestroyed = true;
    // Stopped first, so no snap fires during teardown.
    FSnapTimer->stop();
    delete FlashControl;
    FlashControl = nullptr;
    RemovePrivateFont();
    // Released before the settings are written: a write that fails (a full disk) must not leave
    // a GIF's painters drawing on a view that is about to go.
    FLoadThreads.clear(); // their last steps find the window closing and do nothing
    FreeAnimatedGif();
    TRegistry reg(RegistryRoot);
    if (reg.OpenKey(RegistryPath, true)) {
        // In full screen these are the screen's bounds, which the next start ignores because it
        // re-enters full screen from the stored flag.
        TRect b = BoundsRect();
        reg.WriteInteger("FormWidth", b.Width());
        reg.WriteInteger("FormHeight", b.Height());
        reg.WriteInteger("FormLeft", b.Left);
        reg.WriteInteger("FormTop", b.Top);
        reg.WriteBool("FullScreen", FullScreen);
        reg.WriteString("BackColor", ColorToString(ScrollBox->Color()));
    }
}

// ---- file opening ----

namespace {

using TShowProc = void (*)();

// The show routine of each picture type; movies and skins have their own branches in the open routine.
TShowProc ShowProcFor(TShowRoutine routine)
{
    // Only picture types are in this table; movies, skins and unknown types give nullptr, and
    // OpenFile handles them on its own branches.
    static constexpr std::pair<TShowRoutine, TShowProc> procs[] = {
        { TShowRoutine::Bmp, ShowBmpFile },
        { TShowRoutine::Jpeg, ShowJpegFile },
        { TShowRoutine::Gif, ShowGifFile },
        { TShowRoutine::Metafile, ShowMetafileFile },
        { TShowRoutine::Icon, ShowIconFile },
        { TShowRoutine::Psd, ShowPsdFile },
        { TShowRoutine::Png, ShowPngFile },
        { TShowRoutine::Targa, ShowTargaFile },
        { TShowRoutine::Tiff, ShowTiffFile },
        { TShowRoutine::Pdd, ShowPddFile },
        { TShowRoutine::Psp, ShowPspFile },
        { TShowRoutine::Pcx, ShowPcxFile },
        { TShowRoutine::Sgi, ShowSgiFile },
        { TShowRoutine::Cut, ShowCutFile },
        { TShowRoutine::Ppm, ShowPpmFile },
        { TShowRoutine::Wbmp, ShowWbmpFile },
    };
    for (const auto& [r, proc] : procs)
        if (r == routine)
            return proc;
    return nullptr;
}

} // namespace

// A notice shown in the label counts as nothing being open, even while CurrentFile is still set.
bool TMainForm::FileIsShown() const
{
    return !CurrentFile.empty() && FileNameLabel->FontColor() != NoticeColor;
}

// Shows a file and fills the info row. The extension is taken from CurrentFile, not from fileName,
// so callers set CurrentFile to the same path first; an empty name does nothing.
void TMainForm::OpenFile(const std::string& fileName)
{
    if (fileName.empty())
        return;
    // While the guard lives, wheel steps are queued; they run after the open, once no other guard
    // is active.
    TBusyGuard busy(*this);
    // The label times the load alone: boxes the load raises (decoder warnings, a skin's errors) show after it.
    THeldMessageBoxes heldBoxes;
    // Per-file view state is reset before the show routine runs, so each file starts unturned and
    // unscaled.
    ProgressBar->SetPosition(0);
    const uint32_t started = GetTickCount();
    RotateAngle = 0;
    ScaledAtLoad = false;
    ScaledByUser = false;
    ZoomPercent = 0;
    const std::string name = ExtractFileName(fileName);
    FileNameLabel->SetFontColor(clBlack);
    FileNameLabel->SetCaption(name);
    SizePanelToLabel(FileNamePanel, FileNameLabel);
    FileNameLabel->repaint();
    FileNamePanel->setToolTip(PlainHint(name));
    // For example, the third of twelve files reads "[3/12]".
    FileNumberLabel->SetCaption("[" + std::to_string(FileIndex) + "/" + std::to_string(ListBox->count()) + "]");
    SizePanelToLabel(FileNumberPanel, FileNumberLabel);
    FileNumberLabel->repaint();
    try {
        // The old animation is released before anything new is drawn in the view.
        if (GifActive)
            FreeAnimatedGif();
        const std::string ext = CurrentFileExt();
        const TShowRoutine routine = ShowRoutineFor(ext);
        if (routine == TShowRoutine::Swf) {
            ShowFlashMovie();
            TSwfHeaderInfo info {};
            // A header that cannot be read leaves the size label empty; the movie still plays.
            ImageSizeLabel->SetCaption(ReadSwfHeader(fileName, info) ? StageSizeText(info) : std::string());
        } else {
            // Pictures and skins hide the player row and stop the player.
            NavButtonPanel->hide();
            FlashControl->hide();
            FlashControl->Stop();
            if (TShowProc show = ShowProcFor(routine)) {
                // The decode and the resampling for the view share one ceiling, so that Esc closes the window soon
                // after it whatever the machine.
                TDecodeCeiling ceiling;
                show();
                ImageSizeLabel->SetCaption(
                    std::to_string(OriginalWidth) + SizeSeparator + std::to_string(OriginalHeight));
            } else if (routine == TShowRoutine::Skin) {
                LoadSkin(fileName); // the size label keeps the shown picture's size
            } else {
                ShowNotice(MsgUnknownExtension + " " + ExtractFileExt(fileName));
            }
            UpdateViewCursor();
        }
    } catch (...) {
        ShowNotice(MsgCannotOpenFile + " " + name);
    }
    // After the size label changes, the load panel is shown only if it still fits in the row
    // beside the other three panels.
    SizePanelToLabel(ImageSizePanel, ImageSizeLabel);
    if (LoadPanelVisible) {
        RealignChildren(InfoPanel);
        LoadPanel->setVisible(LoadPanelFits(InfoPanel->width(), FileNamePanel->width(), FileNumberPanel->width(),
            ImageSizePanel->width(), LoadPanel->width()));
    }
    // The elapsed time is measured from just before the old GIF is freed until here, so it covers
    // the decode and the layout.
    TickLabel->SetCaption(std::to_string(GetTickCount() - started) + " ms");
    ProgressBar->SetPosition(100);
    // Boxes raised during the load appear only now, after the time is shown.
    heldBoxes.ShowHeld();
}

// Loads the movie in CurrentFile into the player, fits the window to it if asked, lays out the
// player row, and starts playback from the first frame.
void TMainForm::ShowFlashMovie()
{
    // A movie the player cannot read gets the notice every unreadable file gets, not an empty stage.
    FlashControl->SetMovie(CurrentFile);
    // The exception reaches OpenFile's handler, which shows the cannot-open notice.
    if (!FlashControl->MovieLoaded())
        throw EInvalidGraphic("The movie cannot be read");
    // The image view is shrunk to nothing so it does not show beside the movie.
    ImageView->resize(0, 0);
    if (ResizeWindowToFlash)
        FitWindowToMovie();
    NavButtonPanel->setVisible(FlashPanelVisible);
    FlashControl->show();
    FlashControl->raise();
    // Laid out now rather than when the pending layout runs, so the row and the player take their final bounds
    // on the first show as on every later one.
    RealignChildren(this);
    LayoutPlayerBar();
    FlashControl->GotoFrame(0);
    FlashControl->setFocus();
    FlashControl->Play();
    ProgressBarFrame->SetMax(FlashControl->TotalFrames());
    // The total is cached for laying out the counter when the player is gone.
    FlashTotalFrames = FlashControl->TotalFrames();
}

// Sizes the window so that the movie's stage fits the client area exactly. This is skipped in full
// screen and when the header cannot be read.
void TMainForm::FitWindowToMovie()
{
    if (FullScreen)
        return;
    TSwfHeaderInfo info {};
    // Without a stage size there is nothing to fit to: the window stays as it is.
    if (!ReadSwfHeader(CurrentFile, info))
        return;
    int frame = FrameWidth * 2; // our sizing frame lies around the client area
    int clientWidth = int(Round(TwipsToPixels(info.Xmax - info.Xmin)));
    // The stage height is added to every row that is shown. For example, rows of 20, 20 and 15
    // with a 300-pixel stage give 355, and the frame on both sides makes the window 361 high.
    int clientHeight = ButtonsPanel->height() + (FlashPanelVisible ? NavButtonPanel->height() : 0)
        + (InfoPanel->isVisible() ? InfoPanel->height() : 0) + int(Round(TwipsToPixels(info.Ymax - info.Ymin)));
    resize(clientWidth + frame, clientHeight + frame);
    // If the resized window lies completely left of the screen's origin, it is moved to x 0. For
    // example, at x -700 a width of 600 is less than 700, so the window moves.
    if (width() < -x())
        move(0, y());
}

// Repaints the view for a new GIF frame; single-frame pictures skip the repaint.
void TMainForm::GifFrameChanged()
{
    if (GifActive && AnimatedGif && AnimatedGif->Frames().ItemCount() != 1 && ImageView)
        ImageView->ShowImage(0, 0);
}

void TMainForm::BuildOpenFilter()
{
    FOpenFilter = BuildOpenFilterText(MsgAllSupportedTypes);
}

// ---- folder list and navigation ----

namespace {

// Each entry keeps its path as the file system's bytes, which need not be UTF-8; the item's text is only a label.
constexpr int PathRole = Qt::UserRole;

// QString::fromStdString reads the bytes as UTF-8 for the label only, while the raw bytes are
// stored under PathRole.
void AddFolderEntry(QListWidget* list, const std::string& path)
{
    auto* item = new QListWidgetItem(QString::fromStdString(path), list);
    item->setData(PathRole, QByteArray::fromStdString(path));
}

} // namespace

// Replaces the whole folder list; every entry keeps its raw path.
void TMainForm::SetFolderList(const std::vector<std::string>& list)
{
    ListBox->clear();
    for (const auto& entry : list)
        AddFolderEntry(ListBox, entry);
}

// The row must be between 0 and count - 1, because the item is used unchecked.
std::string TMainForm::FolderEntry(int row) const
{
    return ListBox->item(row)->data(PathRole).toByteArray().toStdString();
}

// Copies out every stored path in list order.
std::vector<std::string> TMainForm::FolderList() const
{
    std::vector<std::string> list;
    list.reserve(size_t(ListBox->count()));
    for (int i = 0; i < ListBox->count(); ++i)
        list.push_back(FolderEntry(i));
    return list;
}

// Rebuilds the folder list from the folder of CurrentFile and finds the file's one-based position
// in it.
void TMainForm::ScanCurrentFolder()
{
    // A name without a folder (a relative command-line argument) would scan "/"; the list holds full paths.
    if (!CurrentFile.empty() && CurrentFile.front() != '/')
        CurrentFile = std::filesystem::absolute(CurrentFile).lexically_normal().string();
    SetFolderList(::ScanFolder(ExtractFilePath(CurrentFile)));
    FileIndex = IndexOfCurrentFile();
}

int TMainForm::IndexOfCurrentFile() const
{
    return IndexOfFile(FolderList(), CurrentFile);
}

namespace {

// NavigationTarget gives the one-based index to move to, or nothing when the step is not possible;
// the path comes from the zero-based row.
void GoTo(TMainForm& form, TNavigation step)
{
    auto target = NavigationTarget(step, form.ListBox->count(), FileIndex, CurrentFile.empty());
    if (!target)
        return;
    FileIndex = *target;
    CurrentFile = form.FolderEntry(FileIndex - 1);
    form.OpenFile(CurrentFile);
}

} // namespace

void TMainForm::NextFile()
{
    GoTo(*this, TNavigation::Next);
}
void TMainForm::PrevFile()
{
    GoTo(*this, TNavigation::Previous);
}
void TMainForm::FirstFile()
{
    GoTo(*this, TNavigation::First);
}
void TMainForm::LastFile()
{
    GoTo(*this, TNavigation::Last);
}

// Lists the pictures found anywhere under the browser cache folder and opens the first one. If
// none are found, a box explains why and the current list is kept.
void TMainForm::ShowBrowserCache()
{
    StopTitleTypewriter();
    // A cache without pictures would leave nothing to step through: the user hears why, and the list stays.
    // Without a home or a cache folder named there is none: "" must not become the root's tree.
    const std::string folder = InternetCacheContentDir();
    std::vector<std::string> found;
    if (!folder.empty())
        ScanFolderRecursive(folder, found);
    if (found.empty()) {
        // Without a folder to name, the name the folder would have.
        const std::string where = folder.empty() ? std::string(InternetCacheContentName) : folder;
        ApplicationMessageBox(
            SubstituteValue(DirectoryExists(folder) ? MsgCacheHoldsNoPictures : MsgNoCacheFolder, where), ProgramTitle,
            TMessageKind::Information);
        return;
    }
    SetFolderList(found);
    CurrentFile = FolderEntry(0);
    // The index is looked up again rather than set to 1, so it comes from the same rule that
    // ScanCurrentFolder uses.
    FileIndex = IndexOfCurrentFile();
    OpenFile(CurrentFile);
}

// Only the first dropped file is opened; its folder becomes the list, and an empty first path does
// nothing.
void TMainForm::OpenDroppedFiles(const std::vector<std::string>& files)
{
    if (files.empty() || files.front().empty())
        return;
    CurrentFile = files.front();
    ScanCurrentFolder();
    OpenFile(CurrentFile);
}

// Only drags that carry URLs are accepted; which of them are files is decided at the drop.
void TMainForm::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event)
{
    // URLs that do not name local files are skipped, and the paths are converted as UTF-8.
    std::vector<std::string> files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            files.push_back(url.toLocalFile().toStdString());
    event->acceptProposedAction();
    OpenDroppedFiles(files);
}

void TMainForm::btnOpenClick()
{
    // The dialog starts in the current file's folder, and cancelling it returns an empty name.
    QString file = QFileDialog::getOpenFileName(this, QString(), QString::fromStdString(ExtractFilePath(CurrentFile)),
        QString::fromStdString(QtFileDialogFilter(FOpenFilter)));
    if (file.isEmpty())
        return;
    if (FileExists(file.toStdString())) {
        CurrentFile = file.toStdString();
        ScanCurrentFolder();
        OpenFile(CurrentFile);
    } else {
        StopTitleTypewriter();
        ShowNotice(MsgFileNotExist);
    }
}

// Opens the file of the current row and stores its one-based position; nothing happens without a
// current row.
void TMainForm::ListBoxDblClick()
{
    int row = ListBox->currentRow();
    if (row < 0)
        return;
    CurrentFile = FolderEntry(row);
    FileIndex = row + 1;
    OpenFile(CurrentFile);
}

// Starts a worker that makes one folder step in the given direction: 0 moves to the previous file
// and 1 to the next.
void TMainForm::StartLoadThread(uint8_t direction)
{
    // The newest worker is asked to terminate first, so a newer step replaces one that is still
    // running.
    if (!FLoadThreads.empty())
        FLoadThreads.back()->Terminate();
    // While a GIF is on show, the step runs on this thread instead of in a worker.
    if (CurrentFileExt() == "GIF") {
        RunNavigationStep(direction);
        return;
    }
    // Finished workers are dropped before a new one is added, so the list holds only live or
    // stopping workers.
    std::erase_if(FLoadThreads, [](const auto& worker) { return worker->Finished(); });
    auto worker = std::make_unique<TLoadThread>(this);
    worker->Direction = direction;
    worker->Start();
    FLoadThreads.push_back(std::move(worker));
}

// Turning the wheel up steps to the previous file, and turning it down steps to the next.
void TMainForm::FormMouseWheelUp()
{
    StartLoadThread(0);
}
void TMainForm::FormMouseWheelDown()
{
    StartLoadThread(1);
}

// Makes one step: direction 0 moves to the previous file and 1 to the next. It does nothing once
// the window is destroyed.
void TMainForm::RunNavigationStep(uint8_t direction)
{
    if (FDestroyed)
        return;
    // A step that arrives while a file opens or a command runs (stopping a GIF serves the workers' calls, and
    // modal dialogs run their own loops) waits until it ends.
    if (FBusy > 0) {
        FHeldSteps.push_back(direction);
        return;
    }
    direction == 0 ? PrevFile() : NextFile();
}

// Runs held steps in the order they arrived, and stops once something makes the window busy again
// or it is destroyed.
void TMainForm::RunHeldSteps()
{
    while (FBusy == 0 && !FHeldSteps.empty() && !FDestroyed) {
        uint8_t direction = FHeldSteps.front();
        FHeldSteps.erase(FHeldSteps.begin());
        direction == 0 ? PrevFile() : NextFile();
    }
}

// The busy count nests, so only the outermost guard's end can release the held steps.
TBusyGuard::TBusyGuard(TMainForm& form)
    : FForm(form)
{
    ++FForm.FBusy;
}

TBusyGuard::~TBusyGuard()
{
    // Held steps are queued to run from the event loop rather than here, so they never run inside
    // the code that just finished.
    if (--FForm.FBusy == 0 && !FForm.FHeldSteps.empty())
        QMetaObject::invokeMethod(&FForm, [form = &FForm] { form->RunHeldSteps(); }, Qt::QueuedConnection);
}

// The panel spans the label's right edge plus 4 px. For example, a label at x 8 that is 120 px
// wide gives a panel of 132.
void TMainForm::SizePanelToLabel(TPanel* panel, TLabel* label)
{
    panel->SetWidth(label->x() + label->width() + 4);
}

// Shows a message in place of a file. The notice colour makes FileIsShown false, the other labels
// and the progress bar are cleared, and the view and the player are hidden.
void TMainForm::ShowNotice(const std::string& text)
{
    StopTitleTypewriter();
    FileNameLabel->SetFontColor(NoticeColor);
    FileNameLabel->SetCaption(text);
    SizePanelToLabel(FileNamePanel, FileNameLabel);
    FileNamePanel->setToolTip(PlainHint(text));
    FileNumberLabel->SetCaption("");
    ImageSizeLabel->SetCaption("");
    TickLabel->SetCaption("");
    FileNumberPanel->SetWidth(0);
    ImageSizePanel->SetWidth(0);
    ProgressBar->SetPosition(0);
    ImageView->setGeometry(0, 0, 0, 0);
    if (FlashControl) {
        if (FlashControl->Playing())
            FlashControl->Stop();
        FlashControl->hide();
    }
    NavButtonPanel->hide();
}

// ---- buttons ----

void TMainForm::btnInfoClick()
{
    // Opens the info dialog for the shown file, or shows the nothing-is-open notice when no file
    // is on show.
    StopTitleTypewriter();
    if (!FileIsShown()) {
        ShowNotice(MsgNothingIsOpen);
        return;
    }
    // Without an info form nothing happens.
    if (!InfoForm)
        return;
    TInfoRequest request;
    request.FileName = CurrentFile;
    request.ViewWidth = ImageView->width();
    request.ViewHeight = ImageView->height();
    request.OriginalWidth = OriginalWidth;
    request.OriginalHeight = OriginalHeight;
    // GIF details are filled in only while an animation exists.
    if (AnimatedGif) {
        request.GifFrames = AnimatedGif->Frames().ItemCount();
        request.GifVersion = AnimatedGif->GetFormatVersion();
    }
    request.FlashTotalFrames = FlashControl ? FlashControl->TotalFrames() : 0;
    request.BytesText = MsgBytes;
    request.KbText = MsgKb;
    InfoForm->FillFor(request);
    InfoForm->exec();
}

// The order here matches the characters of the ButtonsVisible setting, one character per button.
std::array<TSkinButton*, 9> TMainForm::ToolButtons() const
{
    return { btnOpen, btnSave, btnSettings, btnInfo, btnSetWall, btnRotate270, btnRotate90, btnPrev, btnNext };
}

std::array<TSkinButton*, 4> TMainForm::WindowButtons() const
{
    return { btnFullScreen, btnMinimize, btnMaximize, btnClose };
}

// All sixteen skin buttons: the nine tool buttons, the four window buttons and the three player
// buttons.
std::array<TSkinButton*, 16> TMainForm::SkinButtons() const
{
    return { btnOpen, btnSave, btnSettings, btnInfo, btnSetWall, btnRotate270, btnRotate90, btnPrev, btnNext,
        btnFullScreen, btnMinimize, btnMaximize, btnClose, btnPlay, btnPause, btnStop };
}

// Places the visible tool buttons from btnOpen's x, one button width plus the gap apart, and
// raises the window's minimum width so that the window buttons fit to their right.
void TMainForm::LayoutToolButtons()
{
    auto tools = ToolButtons();
    std::vector<bool> visible;
    for (auto* b : tools)
        visible.push_back(!b->isHidden());
    // The pitch comes from btnOpen's width, so the skin is expected to use the same width for
    // every tool button.
    auto lefts = ToolButtonLefts(btnOpen->x(), btnOpen->BMPNormal().Width() + BetweenWidth, visible);
    int toolsRight = btnOpen->x();
    for (size_t i = 0; i < tools.size(); ++i) {
        tools[i]->move(lefts[i], tools[i]->y());
        // Ends as the right edge of the last visible button, or btnOpen's x when none are visible.
        if (visible[i])
            toolsRight = lefts[i] + tools[i]->BMPNormal().Width();
    }
    // The window is never so narrow that the window buttons cover a tool button; a skin of wider buttons, or
    // more of them shown, widens it.
    std::vector<int> windowWidths;
    for (auto* b : WindowButtons())
        windowWidths.push_back(b->BMPNormal().Width());
    setMinimumWidth(std::max(MinWindowWidth, ButtonRowWidth(toolsRight, windowWidths, BetweenWidth) + 2 * FrameWidth));
}

// Places the four window buttons flush with the right end of the top row, a gap apart.
void TMainForm::LayoutWindowButtons()
{
    auto buttons = WindowButtons();
    std::vector<int> widths;
    for (auto* b : buttons)
        widths.push_back(b->BMPNormal().Width());
    auto lefts = RightAlignedLefts(ButtonsPanel->width(), widths, BetweenWidth);
    for (size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->move(lefts[i], buttons[i]->y());
}

// Stop sits one gap right of play, the seek bar 5 px right of stop, and then the bar's width and
// the counter are worked out again.
void TMainForm::LayoutPlayerButtons()
{
    btnStop->move(btnPlay->x() + btnPlay->BMPNormal().Width() + BetweenWidth, btnStop->y());
    ProgressBarFrame->move(btnStop->x() + btnStop->BMPNormal().Width() + 5, ProgressBarFrame->y());
    LayoutPlayerBar(); // the bar moved: the counter follows it
}

void TMainForm::LayoutPlayerBar()
{
    // The counter gets the room of the widest text it can show for the movie, whatever frame is on show.
    const QFontMetrics metrics = CurrentFrameLabel->fontMetrics();
    // Finds the digit that renders widest in the counter's font; among equal widths, the first one
    // found is kept.
    char widest = '0';
    for (char digit = '1'; digit <= '9'; ++digit)
        if (metrics.horizontalAdvance(QChar(digit)) > metrics.horizontalAdvance(QChar(widest)))
            widest = digit;
    // The live total when a player exists, otherwise the cached total.
    const int frames = FlashControl ? FlashControl->TotalFrames() : FlashTotalFrames;
    const QMargins margins = CurrentFrameLabel->contentsMargins();
    const int counterWidth = metrics.horizontalAdvance(QStr(WidestFrameCounterText(frames, widest))) + margins.left()
        + margins.right() + 2 * CurrentFrameLabel->margin();
    // The seek bar takes the row's width left after its own x position and the counter's room, and
    // the counter follows it a CounterGap to the right.
    ProgressBarFrame->resize(
        SeekBarWidth(NavButtonPanel->width(), ProgressBarFrame->x(), counterWidth), ProgressBarFrame->height());
    CurrentFrameLabel->move(ProgressBarFrame->x() + ProgressBarFrame->width() + CounterGap, CurrentFrameLabel->y());
}

// Re-aligns the panels, then lays out the window buttons and the player row, reactivates a visible
// player, and decides whether the load panel still fits.
void TMainForm::FormResize()
{
    RealignChildren(this);
    LayoutWindowButtons();
    LayoutPlayerBar();
    if (FlashControl && FlashControl->isVisible())
        FlashControl->Reactivate();
    if (LoadPanelVisible) {
        RealignChildren(InfoPanel);
        LoadPanel->setVisible(LoadPanelFits(InfoPanel->width(), FileNamePanel->width(), FileNumberPanel->width(),
            ImageSizePanel->width(), LoadPanel->width()));
    }
}

void TMainForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
    // Without a window manager nothing keeps a window to its least size: a tool that makes it smaller gets it
    // back once. Asked only once, so that a window system that insists on the smaller size is not fought.
    const bool tooSmall = !FullScreen && (width() < minimumWidth() || height() < minimumHeight());
    if (tooSmall && !FLeastSizeAsked)
        QTimer::singleShot(
            0, this, [this] { resize(std::max(width(), minimumWidth()), std::max(height(), minimumHeight())); });
    // Cleared once the size is large enough again, so a later shrink below the minimum asks once
    // more.
    FLeastSizeAsked = tooSmall;
}

void TMainForm::paintEvent(QPaintEvent*)
{
    // The sizing frame and whatever the panels leave uncovered.
    QPainter painter(this);
    painter.fillRect(rect(), QColorOf(clBtnFace));
}

void TMainForm::btnFullScreenClick()
{
    ToggleFullScreen();
}
void TMainForm::btnMinimizeClick()
{
    showMinimized();
}
void TMainForm::btnMaximizeClick()
{
    ToggleMaximize();
}
void TMainForm::btnCloseClick()
{
    close();
}
void TMainForm::ScrollBoxDblClick()
{
    ToggleFullScreen();
}
void TMainForm::ButtonsPanelDblClick()
{
    ToggleMaximize();
}

// The window has no system frame, so a press on the top row starts a move handled by the window
// system.
void TMainForm::ButtonsPanelMouseDown()
{
    if (windowHandle())
        windowHandle()->startSystemMove();
}

void TMainForm::InfoPanelDblClick()
{
    if (!FullScreen)
        ToggleMaximize();
}

// In full screen the info row does not move the window.
void TMainForm::InfoPanelMouseDown()
{
    if (!FullScreen && windowHandle())
        windowHandle()->startSystemMove();
}

// ---- bounds, frame, snapping ----

TRect TMainForm::BoundsRect() const
{
    return RectOf(geometry());
}

// A size below the minimum is raised to it, while the position is kept as given.
void TMainForm::SetBoundsRect(const TRect& bounds)
{
    setGeometry(
        bounds.Left, bounds.Top, std::max(bounds.Width(), MinWindowWidth), std::max(bounds.Height(), MinWindowHeight));
}

// Uses the window's screen, or the primary screen; with no screen at all it gives an empty rect.
TRect TMainForm::ReadWorkArea() const
{
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    return s ? RectOf(s->availableGeometry()) : TRect {};
}

// Moves the window only when SnapToWorkArea returns a different position, which avoids a move
// event that would restart the snap timer.
void TMainForm::SnapToEdges()
{
    if (FullScreen || isMinimized())
        return;
    TRect b = BoundsRect();
    TPoint p = SnapToWorkArea(ReadWorkArea(), b.Left, b.Top, b.Width(), b.Height());
    if (p.X != b.Left || p.Y != b.Top)
        move(p.X, p.Y);
}

void TMainForm::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // Each move restarts the single-shot timer, so snapping happens once, 120 ms after the last
    // move.
    if (!FullScreen && !FDestroyed)
        FSnapTimer->start();
}

// Sets the sizing frame to 3 px in a window and to none in full screen, and re-aligns the panels
// to the new margins.
void TMainForm::ApplyFrame()
{
    int frame = FullScreen ? 0 : FrameWidth;
    layout()->setContentsMargins(frame, frame, frame, frame);
    RealignChildren(this);
}

// Reports which edges a point lies on within the 3 px frame. In a 640-wide window, x 638 is on the
// right edge; corners combine two edges, and full screen has none.
Qt::Edges TMainForm::FrameEdgesAt(const QPoint& pos) const
{
    Qt::Edges edges;
    if (FullScreen)
        return edges;
    if (pos.x() < FrameWidth)
        edges |= Qt::LeftEdge;
    if (pos.x() >= width() - FrameWidth)
        edges |= Qt::RightEdge;
    if (pos.y() < FrameWidth)
        edges |= Qt::TopEdge;
    if (pos.y() >= height() - FrameWidth)
        edges |= Qt::BottomEdge;
    return edges;
}

// Only a left press on the frame starts a system resize from those edges.
void TMainForm::mousePressEvent(QMouseEvent* event)
{
    Qt::Edges edges = FrameEdgesAt(event->position().toPoint());
    if (edges && event->button() == Qt::LeftButton && windowHandle())
        windowHandle()->startSystemResize(edges);
}

void TMainForm::mouseMoveEvent(QMouseEvent* event)
{
    Qt::Edges e = FrameEdgesAt(event->position().toPoint());
    bool horizontal = e & (Qt::LeftEdge | Qt::RightEdge);
    bool vertical = e & (Qt::TopEdge | Qt::BottomEdge);
    // The top-left and bottom-right corners get the falling diagonal cursor, and the other two
    // corners get the rising one.
    if (horizontal && vertical)
        setCursor(((e & Qt::LeftEdge) != 0) == ((e & Qt::TopEdge) != 0) ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
    else if (horizontal)
        setCursor(Qt::SizeHorCursor);
    else if (vertical)
        setCursor(Qt::SizeVerCursor);
    else
        unsetCursor();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    // A right click on the inactive window is swallowed, so it neither reaches a control nor acts.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()
        && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton
        && static_cast<QWidget*>(watched)->window() == this && !isActiveWindow())
        return true;
    // The wheel steps through the folder wherever it turns in the window, one file per whole notch; the step is
    // the whole handling. Steps do not wrap, so one event never queues more of them than the folder holds.
    if (event->type() == QEvent::Wheel && watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this) {
        // FWheel is passed along with each delta, so WheelNotches counts only whole notches and
        // leaves partial turns out.
        const int notches = WheelNotches(FWheel, static_cast<QWheelEvent*>(event)->angleDelta().y());
        // For example, five notches in a folder of three files make three steps; a positive count
        // steps to the previous file.
        const int steps = std::min(std::abs(notches), ListBox->count());
        for (int i = 0; i < steps; ++i)
            notches > 0 ? FormMouseWheelUp() : FormMouseWheelDown();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- full screen and maximise ----

void TMainForm::EnterFullScreen()
{
    ScrollBox->SetAutoScroll(false);
    FullScreen = true; // the frame and the snapping look at it while the window changes
    bool wasVisible = isVisible();
    // Changing window flags hides a visible window in Qt, which is why the window is shown again
    // afterwards.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (s)
        setGeometry(s->geometry());
    ButtonsPanel->hide();
    ApplyFrame();
    if (wasVisible)
        show();
    FormResize();
}

// Returns to the saved bounds, brings back the button row and the sizing frame, and shows the
// window again because the flag change hid it.
void TMainForm::LeaveFullScreen()
{
    FullScreen = false;
    bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    SetBoundsRect(FullScreenRestoreBounds);
    ButtonsPanel->show();
    ScrollBox->SetAutoScroll(true);
    ApplyFrame();
    if (wasVisible)
        show();
    FormResize();
}

// The bounds are saved before entering, so leaving restores the window as it was; the result is
// the new state.
bool TMainForm::ToggleFullScreen()
{
    if (!FullScreen) {
        FullScreenRestoreBounds = BoundsRect();
        EnterFullScreen();
        FullScreen = true;
    } else {
        LeaveFullScreen();
        FullScreen = false;
    }
    return FullScreen;
}

// Switches between the work area and the saved bounds. A window that exactly fills the work area
// counts as maximised, and is restored to the saved bounds or to default ones.
void TMainForm::ToggleMaximize()
{
    // The movie's frame and play state are noted before the bounds change, and restored after it.
    int frame = FlashControl ? FlashControl->CurrentFrame() : 0;
    bool playing = FlashControl && FlashControl->Playing();
    WorkArea = ReadWorkArea();
    TRect b = BoundsRect();
    // Painting is held off during the change so the window is redrawn once, at its new bounds.
    setUpdatesEnabled(false);
    if (b == WorkArea) {
        SetBoundsRect(MaximizeBoundsSaved ? MaximizeRestoreBounds : DefaultWindowBounds(WorkArea));
    } else {
        MaximizeRestoreBounds = b;
        MaximizeBoundsSaved = true;
        SetBoundsRect(WorkArea);
    }
    setUpdatesEnabled(true);
    if (FlashControl) {
        FlashControl->GotoFrame(frame);
        if (playing)
            FlashControl->Play();
    }
}
