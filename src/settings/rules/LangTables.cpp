/*
 * Holds the language tables for every section of a language file and the helpers that read and
 * fill their texts. Each section is a fixed array of keys, and each key pairs a key number and an
 * English default text with the kind of target it sets and, where there is one, an object name and
 * an item index. Sections links each section name to its array, and SectionNames is derived from
 * Sections at compile time, so the two never drift apart. Callers walk LangSections and LangKeys
 * to read each key with ReadLangString, using the default text as the fallback. Texts holding %s
 * are then completed with SubstituteValue or SubstituteValues.
 */
#include "LangTables.h"

#include "IniFiles.h"
#include "UserText.h"

#include <array>
#include <vector>

namespace {

using enum TLangTarget;

// The main window's button hints, keyed by the buttons' object names. All sixteen use index 0,
// which matters only for combo items.
constexpr TLangKey MainKeys[] = {
    { 1, "Open", Hint, "btnOpen", 0 },
    { 2, "Save as...", Hint, "btnSave", 0 },
    { 3, "Settings", Hint, "btnSettings", 0 },
    { 4, "Information", Hint, "btnInfo", 0 },
    { 5, "To Desktop", Hint, "btnSetWall", 0 },
    { 6, "Turn left", Hint, "btnRotate270", 0 },
    { 7, "Turn right", Hint, "btnRotate90", 0 },
    { 8, "Previous", Hint, "btnPrev", 0 },
    { 9, "Next", Hint, "btnNext", 0 },
    { 10, "Fullscreen", Hint, "btnFullScreen", 0 },
    { 11, "Minimize", Hint, "btnMinimize", 0 },
    { 12, "Maximize", Hint, "btnMaximize", 0 },
    { 13, "Close", Hint, "btnClose", 0 },
    { 14, "Play", Hint, "btnPlay", 0 },
    { 15, "Pause", Hint, "btnPause", 0 },
    { 16, "Stop", Hint, "btnStop", 0 },
};

// Message texts with no control. Where a text holds %s, it is a pattern for SubstituteValue or
// SubstituteValues, not text to show as it stands. For example, key 23 with "90" becomes "Save
// turned on 90 degree image".
constexpr TLangKey MessageKeys[] = {
    { 1, "Cannot register flash.ocx =(", Message, "MsgCannotRegisterFlash", 0 },
    { 2, "Cannot delete file =(", Message, "MsgCannotDeleteFile", 0 },
    { 3, "File \"Current Flash Wallpaper.html\" not exist =(", Message, "MsgWallpaperHtmlMissing", 0 },
    { 4, "Image size too big (640 x 480 pix)", Message, "MsgImageTooBig", 0 },
    { 5, "Unknown file extension:", Message, "MsgUnknownExtension", 0 },
    { 6, "Cannot open file:", Message, "MsgCannotOpenFile", 0 },
    { 7, "This file seems to have uncorrect extension", Message, "MsgWrongExtension", 0 },
    { 8, "File not exist", Message, "MsgFileNotExist", 0 },
    { 9, "You ERASER for real! =)", Message, "MsgEraser", 0 },
    { 10, "All images in this folder deleted!", Message, "MsgAllImagesDeleted", 0 },
    { 11, "Cannot write to registry =(", Message, "MsgCannotWriteRegistry", 0 },
    { 12, "All supported types", Message, "MsgAllSupportedTypes", 0 },
    { 13, "Splash file not exist!", Message, "MsgSplashNotExist", 0 },
    { 14, "\"Show splash\" option will disabled", Message, "MsgSplashDisabled", 0 },
    { 15, "Nothing is open", Message, "MsgNothingIsOpen", 0 },
    { 16, "Delete file:", Message, "MsgDeleteFile", 0 },
    { 17, "bytes", Message, "MsgBytes", 0 },
    { 18, "Kb", Message, "MsgKb", 0 },
    { 19, "The image has been turned at an angle of %s degrees after opening. Choose one of variants of saving:",
        Message, "MsgTurnedChoose", 0 },
    { 20,
        "The image has been turned at an angle of %s degrees after opening and the scale has been changed. "
        "Choose one of variants of saving:",
        Message, "MsgTurnedScaledChoose", 0 },
    { 21, "The image has been scaled after opening. Choose one of variants of saving:", Message, "MsgScaledChoose", 0 },
    { 22, "Save from original", Message, "MsgSaveFromOriginal", 0 },
    { 23, "Save turned on %s degree image", Message, "MsgSaveTurned", 0 },
    { 24, "Save turned on %s degree and scaled image", Message, "MsgSaveTurnedScaled", 0 },
    { 25, "Save scaled image", Message, "MsgSaveScaled", 0 },
    { 26, "File with name: %s already exists. Replace?", Message, "MsgFileExistsReplace", 0 },
    // Feedback from the programs of the desktop that the viewer asks for help; %s is the program's name.
    { 27, "The wallpaper was not set: %s is not installed.", Message, "MsgWallpaperToolMissing", 0 },
    { 28, "The wallpaper was not set: %s failed.", Message, "MsgWallpaperToolFailed", 0 },
    { 29, "The file's properties cannot be shown: no file manager answered.", Message, "MsgNoFileManager", 0 },
    { 30, "The file's properties cannot be shown: the file manager failed.", Message, "MsgFileManagerFailed", 0 },
    { 31, "The wallpaper cannot be set on this desktop: no known desktop tool was found.", Message, "MsgNoDesktopTool",
        0 },
    // The browser-cache view (F4); %s is the folder.
    { 32, "The browser cache folder %s holds no pictures.", Message, "MsgCacheHoldsNoPictures", 0 },
    { 33, "There is no browser cache folder %s (KV_CACHE_DIR names the folder that holds it).", Message,
        "MsgNoCacheFolder", 0 },
    // Refused renames and saves: the old name, the new one and the system's words, in this order.
    { 34,
        "Cannot rename \"%s\" to \"%s\": bytes of the old name that are not UTF-8 would join the typed characters "
        "and read otherwise.",
        Message, "MsgRenameWouldJoin", 0 },
    { 35, "Cannot rename \"%s\": \"%s\" is not a file name.", Message, "MsgRenameNotAName", 0 },
    { 36, "Cannot rename \"%s\" to \"%s\": %s", Message, "MsgRenameFailed", 0 },
    { 37,
        "Cannot save as \"%s\": bytes of the old name that are not UTF-8 would join the typed characters and read "
        "otherwise.",
        Message, "MsgSaveNameWouldJoin", 0 },
    // A settings folder that cannot be written in: the folder and the system's words, then what the run goes on
    // with, at start (39 to 41) or later (42).
    { 38, "Settings cannot be saved in %s (%s).", Message, "MsgSettingsNotSaved", 0 },
    { 39, "The viewer uses the settings it could read, and changes last until it closes.", Message,
        "MsgSettingsReadKept", 0 },
    { 40, "The viewer starts with its default settings, and changes last until it closes.", Message,
        "MsgSettingsDefaults", 0 },
    { 41, "The viewer starts with empty settings, as %s could not be read, and changes last until it closes.", Message,
        "MsgSettingsEmpty", 0 },
    { 42, "Changes made from now on last until the viewer closes.", Message, "MsgSettingsFromNowOn", 0 },
    // The stream and picture errors a command may meet, as the class library words them in English.
    { 43, SFCreateError, Message, "MsgCannotCreateFile", 0 },
    { 44, SFOpenError, Message, "MsgCannotOpenFileNamed", 0 },
    { 45, SFWriteError, Message, "MsgCannotWriteFile", 0 },
    { 46, SReadError, Message, "MsgStreamReadError", 0 },
    { 47, SWriteError, Message, "MsgStreamWriteError", 0 },
    { 48, SJpegScanRepeats, Message, "MsgJpegScanRepeats", 0 },
    { 49, SJpegTooManyScans, Message, "MsgJpegTooManyScans", 0 },
    { 50, "Cannot rename \"%s\" to \"%s\": a file name holds at most 255 bytes, and this one has %s.", Message,
        "MsgRenameTooLong", 0 },
};

// A Caption entry carries an empty object name because it sets the window's own title rather than
// a control. The same empty name appears in every other table's key 1.
constexpr TLangKey SettingsKeys[] = {
    { 1, "Kestrom Viewer Settings", Caption, "", 0 },
    { 2, "OK", Control, "OKButton", 0 },
    { 3, "Apply", Control, "AcceptButton", 0 },
    { 4, "Cancel", Control, "CancelButton", 0 },
};

// Keys 4 to 6 of the View page are not read.
constexpr TLangKey SetTypeKeys[] = {
    { 1, "View", TreeNode, "", 0 },
    { 2, "View", Variable, "PageTitleView", 0 },
    { 3, "View", Control, "GroupBoxView", 0 },
    { 7, "Show buttons", Control, "GroupBox5", 0 },
    { 8, "Open", Control, "OpenCheckBox", 0 },
    { 9, "Save as...", Control, "SaveAsCheckBox", 0 },
    { 10, "Settings", Control, "SettingsCheckBox", 0 },
    { 11, "Information", Control, "InfoCheckBox", 0 },
    { 12, "To Desktop", Control, "SetWallCheckBox", 0 },
    { 13, "Turn left", Control, "Rotate270CheckBox", 0 },
    { 14, "Turn right", Control, "Rotate90CheckBox", 0 },
    { 15, "Previous file", Control, "PrevCheckBox", 0 },
    { 16, "Next file", Control, "NextCheckBox", 0 },
    { 17, "Show splash", Control, "ShowStartLogoCheckBox", 0 },
    { 18, "Back color:", Control, "BackColorLabel", 0 },
    { 19, "Choose", Control, "ChangeBackColorButton", 0 },
    { 20, "Information panel", Control, "GroupBox4", 0 },
    { 21, "Show information panel", Control, "ShowInfoPanelCheckBox", 0 },
    { 22, "Show file number in folder", Control, "ShowFileNumberCheckBox", 0 },
    { 23, "Show original size", Control, "ShowOrigSizeCheckBox", 0 },
    { 24, "Show information about loading", Control, "ShowLoadCheckBox", 0 },
};

// Key 4 is the long explanation shown on the File types page. Its default text is the fallback
// whenever a language file leaves it out or leaves it empty.
constexpr TLangKey SetFileTypeKeys[] = {
    { 1, "File types", TreeNode, "", 0 },
    { 2, "File types", Variable, "PageTitleFileTypes", 0 },
    { 3, "Assigned extensions", Control, "GroupBoxExt", 0 },
    { 4,
        "For best use of Kestrom Viewer you must associate it with all file types. This let you view your files "
        "with Kestrom Viewer automatically.",
        Control, "FileAssignedLabel", 0 },
    { 5, "Select all", Control, "SelAllFileTypeButton", 0 },
    { 6, "Unselect all", Control, "UnSelAllFileTypeButton", 0 },
    { 7, "Check on start", Control, "OnStartCheckBox", 0 },
};

// Keys 6 to 8 are Variable entries rather than Control entries. They name the text variables from
// which the language grid's header row is filled, not the grid itself.
constexpr TLangKey SetLangKeys[] = {
    { 1, "Language", TreeNode, "", 0 },
    { 2, "Language", Variable, "PageTitleLanguage", 0 },
    { 3, "Language", Control, "GroupBoxLang", 0 },
    { 4, "Choose language:", Control, "ChooseLangLabel", 0 },
    { 5, "About author:", Control, "AuthorLabel", 0 },
    { 6, "File", Variable, "LangGridFileHeader", 0 },
    { 7, "Language", Variable, "LangGridLanguageHeader", 0 },
    { 8, "Version", Variable, "LangGridVersionHeader", 0 },
};

// Keys 5 to 7 serve the window and the full-screen group alike and are read once for each.
constexpr TLangKey SetImagesKeys[] = {
    { 1, "Images", TreeNode, "", 0 },
    { 2, "Images", Variable, "PageTitleImages", 0 },
    { 3, "Images", Control, "GroupBoxImages", 0 },
    { 4, "Scaling options in window mode", Control, "ScaleGroupBox", 0 },
    { 5, "Original size", Control, "OriginalSizeRadioButton", 0 },
    { 6, "Fit big images to window size", Control, "ScaleBigRadioButton", 0 },
    { 7, "Fit all images to window size", Control, "ScaleAlllRadioButton", 0 },
    { 8, "Scaling options in full screen mode", Control, "ScaleFullScreenGroupBox", 0 },
    { 5, "Original size", Control, "OriginalSizeRadioButtonFullScr", 0 },
    { 6, "Fit big images to window size", Control, "ScaleBigRadioButtonFullScr", 0 },
    { 7, "Fit all images to window size", Control, "ScaleAlllRadioButtonFullScr", 0 },
    { 9, "Methods of scaling and filters", Control, "GroupBox2", 0 },
    { 10, "Zoom in", Control, "Label1", 0 },
    { 11, "Zoom out", Control, "Label12", 0 },
};

// Keys 14 and 15 go to variables rather than labels, so the OCX version labels can combine the
// translated text with a version. Key 18 is last in number but belongs to the resizing group of
// key 4.
constexpr TLangKey SetFlashKeys[] = {
    { 1, "Flash", TreeNode, "", 0 },
    { 2, "Flash", Variable, "PageTitleFlash", 0 },
    { 3, "Flash", Control, "GroupBoxFlash", 0 },
    { 4, "Flash clip resizing", Control, "GroupBox1", 0 },
    { 5, "Show all", Control, "RadioButtonShowAll", 0 },
    { 6, "No border", Control, "RadioButtonNoBorder", 0 },
    { 7, "Extract fit", Control, "RadioButtonExactFit", 0 },
    { 8, "No resize", Control, "RadioButtonNoScale", 0 },
    { 9, "Flash clip quality", Control, "GroupBoxQuality", 0 },
    { 10, "High", Control, "RadioButtonHigh", 0 },
    { 11, "Medium", Control, "RadioButtonMedium", 0 },
    { 12, "Low", Control, "RadioButtonLow", 0 },
    { 13, "Flash OCX version", Control, "GroupBoxOCXver", 0 },
    { 14, "Registered in system:", Variable, "OcxRegisteredText", 0 },
    { 15, "Used by Kestrom Viewer:", Variable, "OcxUsedText", 0 },
    { 16, "Detect fscommand", Control, "GroupBoxFscommand", 0 },
    { 17, "Show message on fscommand", Control, "FscommandCheckBox", 0 },
    { 18, "Resize window to Flash", Control, "RadioButtonScaleForm", 0 },
};

// Keys 15 to 20 all target QualityComboBox, and the last field picks the item. For example, key 17
// sets item 2, "Auto High". Those six indexes follow the combo's item order, so reordering the
// items means renumbering these.
constexpr TLangKey SetWallKeys[] = {
    { 1, "Desktop", TreeNode, "", 0 },
    { 2, "Desktop", Variable, "PageTitleDesktop", 0 },
    { 3, "Desktop", Control, "GroupBoxDesk", 0 },
    { 4, "When you press \"To Desktop\" button, following options will count", Control, "Label2", 0 },
    { 5, "Image desktop", Control, "GroupBox7", 0 },
    { 6, "Center", Control, "CenterRadioButton", 0 },
    { 7, "Tile", Control, "ZamostRadioButton", 0 },
    { 8, "Stretch", Control, "RastRadioButton", 0 },
    { 9, "Flash desktop", Control, "GroupBox8", 0 },
    { 10, "Fullscreen", Control, "FullScrRadioButton", 0 },
    { 11, "Center", Control, "CenterScrRadioButton", 0 },
    { 12, "Transparency", Control, "TransperentCheckBox", 0 },
    { 13, "Autoplay", Control, "FlashAutoPlayCheckBox", 0 },
    { 14, "Quality:", Control, "Label3", 0 },
    { 15, "Low", ComboItem, "QualityComboBox", 0 },
    { 16, "Auto Low", ComboItem, "QualityComboBox", 1 },
    { 17, "Auto High", ComboItem, "QualityComboBox", 2 },
    { 18, "Medium", ComboItem, "QualityComboBox", 3 },
    { 19, "High", ComboItem, "QualityComboBox", 4 },
    { 20, "Best", ComboItem, "QualityComboBox", 5 },
    { 21, "Back color:", Control, "Label4", 0 },
    { 22, "Choose", Control, "ChangeWallBackColorButton", 0 },
};

// Apart from the page title and group box, every entry is a Variable: the hot-key grid's header
// and action texts are held in variables and placed by code, not by object name. Key 17, the key
// column's header, sits between action texts.
constexpr TLangKey SetHotKeys[] = {
    { 1, "Shortcuts", TreeNode, "", 0 },
    { 2, "Shortcuts", Variable, "PageTitleShortcuts", 0 },
    { 3, "Hot keys", Control, "GroupBoxHot", 0 },
    { 4, "Action", Variable, "HotKeyGridActionHeader", 0 },
    { 5, "Close", Variable, "HotKeyCloseText", 0 },
    { 6, "Next file", Variable, "HotKeyNextFileText", 0 },
    { 7, "Previous file", Variable, "HotKeyPrevFileText", 0 },
    { 8, "Last file", Variable, "HotKeyLastFileText", 0 },
    { 9, "First file", Variable, "HotKeyFirstFileText", 0 },
    { 10, "Zoom in", Variable, "HotKeyZoomInText", 0 },
    { 11, "Zoom out", Variable, "HotKeyZoomOutText", 0 },
    { 12, "Fit image", Variable, "HotKeyFitImageText", 0 },
    { 13, "Delete file", Variable, "HotKeyDeleteFileText", 0 },
    { 14, "Settings dialog", Variable, "HotKeySettingsText", 0 },
    { 15, "Rename file", Variable, "HotKeyRenameText", 0 },
    { 16, "Fullscreen on/off", Variable, "HotKeyFullScreenText", 0 },
    { 17, "Hot key", Variable, "HotKeyGridKeyHeader", 0 },
    { 18, "Hide/show flash panel", Variable, "HotKeyFlashPanelText", 0 },
    { 19, "Rotate left", Variable, "HotKeyRotateLeftText", 0 },
    { 20, "Rotate right", Variable, "HotKeyRotateRightText", 0 },
    { 21, "Copy current file", Variable, "HotKeyCopyFileText", 0 },
    { 22, "Rewind forward (flash)", Variable, "HotKeyRewindForwardText", 0 },
    { 23, "Rewind back (flash)", Variable, "HotKeyRewindBackText", 0 },
    { 24, "View browser cache", Variable, "HotKeyBrowserCacheText", 0 },
    { 25, "Hide/show information panel", Variable, "HotKeyInfoPanelText", 0 },
};

// Key 4 is the only ProductLine entry, and its default text is empty. Because ReadLangString falls
// back to that default, a missing key 4 leaves the text empty.
constexpr TLangKey SetAboutKeys[] = {
    { 1, "About", TreeNode, "", 0 },
    { 2, "About...", Variable, "PageTitleAbout", 0 },
    { 3, "About...", Control, "GroupBoxAbout", 0 },
    { 4, "", ProductLine, "Label5", 0 },
    { 5, "Author: the Kestrom Viewer developers", Control, "Label6", 0 },
    { 6, "Check for a new version or additional information you can here:", Control, "Label7", 0 },
    { 7, "Questions and suggestions write to:", Control, "Label8", 0 },
    // The captions of the links.
    { 8, "Home page", Control, "Label9", 0 },
    { 9, "Updates", Control, "Label11", 0 },
    { 10, "E-mail", Control, "SendMailLabel", 0 },
    { 11, "Sponsor", Control, "Label10", 0 },
};

// The rename window's table. OKButton and CancelButton also appear in the Settings table, so an
// object name identifies a control only together with its section.
constexpr TLangKey RenameKeys[] = {
    { 1, "Rename file", Caption, "", 0 },
    { 2, "Enter new file name:", Control, "NewNameLabel", 0 },
    { 3, "Extension:", Control, "ExtFileLabel", 0 },
    { 4, "OK", Control, "OKButton", 0 },
    { 5, "Cancel", Control, "CancelButton", 0 },
};

// The save-options window's JPEG and PNG controls. Label1 here is a different control from the
// Label1 of SetImages, since each section addresses its own window.
constexpr TLangKey QualityKeys[] = {
    { 1, "Save options", Caption, "", 0 },
    { 2, "JPEG options", Control, "JPEGGroupBox", 0 },
    { 3, "Quality:", Control, "Label1", 0 },
    { 4, "Save as grayscale", Control, "GrayscaleCheckBox", 0 },
    { 5, "PNG options", Control, "PNGGroupBox", 0 },
    { 6, "Compression level (0-9):", Control, "CompressionLevelLabel", 0 },
    { 7, "Interlaced", Control, "InterlacedCheckBox", 0 },
};

// Key 8 is read before key 7.
constexpr TLangKey InformationKeys[] = {
    { 1, "File information", Caption, "", 0 },
    { 2, "File name:", Control, "FileNameEdit", 0 },
    { 3, "File path:", Control, "FilePathEdit", 0 },
    { 4, "Full path:", Control, "FullPathEdit", 0 },
    { 5, "Changed:", Control, "LastUpdateEdit", 0 },
    { 6, "File size:", Control, "FileSizeEdit", 0 },
    { 8, "Total frames:", Control, "FramesCountFlashEdit", 0 },
    { 7, "Current size:", Control, "CurrentSizeEdit", 0 },
    { 9, "Advanced", Control, "ButtonWinProperties", 0 },
    { 10, "OK", Control, "ButtonOK", 0 },
    { 11, "Original size:", Control, "OriginalSizeEdit", 0 },
    { 12, "Total frames:", Control, "FramesCountGIFEdit", 0 },
    { 13, "Scene size:", Control, "FlashSceneSizeEdit", 0 },
    { 14, "General", Control, "TabSheetAll", 0 },
    { 15, "SWF version:", Control, "FlashVersionEdit", 0 },
    { 16, "Frame rate:", Control, "FlashFrameRateEdit", 0 },
    { 17, "GIF version:", Control, "GIFVersionEdit", 0 },
    { 18, "Thumbnail", Control, "TabSheetThumb", 0 },
};

// A second window captioned "Save options", with its own section distinct from Quality. The two
// captions share a default text but are read under different section names.
constexpr TLangKey SaveOptionsKeys[] = {
    { 1, "Save options", Caption, "", 0 },
    { 2, "OK", Control, "ButtonOK", 0 },
    { 3, "Cancel", Control, "ButtonCancel", 0 },
};

// One row of the section table: the name a language file uses for a section, and the keys read
// under it.
struct TSectionKeys {
    // Compared by LangKeys with the requested name exactly, so case and spelling must match the
    // language file.
    const char* Name;
    // Points at one of the constexpr arrays above. Those arrays live for the whole run, so the
    // spans never dangle.
    std::span<const TLangKey> Keys;
};

// The order of these rows is the order LangSections reports. Both this array and SectionNames use
// the count 15, so adding a section means raising both; a sixteenth row without that does not
// compile.
constexpr std::array<TSectionKeys, 15> Sections { {
    { "Main", MainKeys },
    { "Messages", MessageKeys },
    { "Settings", SettingsKeys },
    { "SetType", SetTypeKeys },
    { "SetFileType", SetFileTypeKeys },
    { "SetLang", SetLangKeys },
    { "SetImages", SetImagesKeys },
    { "SetFlash", SetFlashKeys },
    { "SetWall", SetWallKeys },
    { "SetHot", SetHotKeys },
    { "SetAbout", SetAboutKeys },
    { "Rename", RenameKeys },
    { "Quality", QualityKeys },
    { "Information", InformationKeys },
    { "SaveOptions", SaveOptionsKeys },
} };

// Built at compile time from Sections so that LangSections can hand out a span of plain names
// without a table that could fall out of step.
constexpr std::array<const char*, 15> SectionNames = [] {
    // Value-initialised to null pointers. Every slot is then overwritten by the loop, because its
    // bound is the same count.
    std::array<const char*, 15> names {};
    for (size_t i = 0; i < Sections.size(); ++i)
        names[i] = Sections[i].Name;
    return names;
}();

} // namespace

// The lookup falls back twice: ReadString yields the fallback when the key is missing, and the
// check below replaces an empty value as well. A language file therefore cannot blank a control by
// giving a key an empty text.
void ReadLangString(const TIniFile& ini, const std::string& section, const std::string& key, std::string& value,
    const std::string& fallback)
{
    // Writes into the caller's string, so any earlier content of value is always replaced.
    value = ini.ReadString(section, key, fallback);
    // Covers a key that is present but empty, e.g. "5=" in the file. This gives the fallback, not
    // "".
    if (value.empty())
        value = fallback;
}

// Opens a TIniFile on fileName for this single read. For many keys, building one TIniFile and
// calling the first overload avoids building it again for each key.
void ReadLangString(const std::string& fileName, const std::string& section, const std::string& key,
    std::string& value, const std::string& fallback)
{
    // The temporary TIniFile binds to the const reference and lasts until the call returns, which
    // is all the first overload needs.
    ReadLangString(TIniFile(fileName), section, key, value, fallback);
}

// Section names in Sections order, for callers that walk every section of a language file.
std::span<const char* const> LangSections()
{
    return SectionNames;
}

// The keys of the named section, or an empty span for a name that is not in Sections. Callers can
// therefore loop over the result without checking for the unknown case.
std::span<const TLangKey> LangKeys(std::string_view section)
{
    // A linear search over the 15 rows; the first row with a matching name wins, and no name
    // repeats.
    for (const auto& s : Sections)
        if (section == s.Name)
            return s.Keys;
    // An empty span, not an error: "Unknown" yields a loop that runs zero times.
    return {};
}

// Replaces each %s in text with value and each %% with a single %. Any other % is copied
// unchanged, as is a % at the very end. For example, "%s of 100%%" with "7" gives "7 of 100%".
std::string SubstituteValue(const std::string& text, const std::string& value)
{
    // Built fresh rather than edited in place, so a value that itself holds %s is never
    // substituted a second time.
    std::string out;
    // Every %s receives the same value. A text with two %s marks and one value gets that value
    // twice.
    for (size_t i = 0; i < text.size(); ++i) {
        // The bounds test keeps a lone trailing % from reading past the end, so "50%" is copied as
        // "50%".
        if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 's' || text[i + 1] == '%')) {
            // %% is handled here so that a translator can write a literal percent sign next to a
            // %s.
            out += text[i + 1] == 's' ? value : "%";
            // Skips the s or second % just consumed, so "%%s" gives "%s" and is not read again as
            // a placeholder.
            ++i;
        } else {
            // Every character that is not part of a recognised pair passes through as it is,
            // including a % followed by any other letter.
            out += text[i];
        }
    }
    // The text with all pairs resolved. An empty text gives an empty result whatever the value.
    return out;
}

// For texts with several placeholders in order, such as key 36's old name, new name and system
// words. The values are passed in the order the %s marks appear.
std::string SubstituteValues(const std::string& text, std::initializer_list<std::string> values)
{
    // Copies the initializer list into a vector for FillText, which does the filling. Unlike
    // SubstituteValue, this overload does no replacement itself.
    return FillText(text, std::vector<std::string>(values));
}
