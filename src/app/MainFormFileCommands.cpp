// The main window's commands on the shown file (part of the Main_Form unit): save with its dialogs, rename,
// delete and the clipboard copy.

#include "Main_Form.h"

#include "ChangeQuality.h"
#include "Classes.h"
#include "Clipboard.h"
#include "FileRules.h"
#include "KvApplication.h"
#include "LangTables.h"
#include "OpenRules.h"
#include "QtBridge.h"
#include "RenameDialog.h"
#include "Rotate.h"
#include "SaveAndLoadFunctions.h"
#include "SaveOptions.h"
#include "SaveRules.h"
#include "SysUtils.h"

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <cerrno>
#include <fcntl.h>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kPictureFilter = "BMP - Windows Bitmap|*.bmp|JPG - JPG File|*.jpg|TIFF - Tagged Image File Format|"
                                   "*.tiff|EMF - Enhanced Metafile|*.emf|HTML - HyperText Markup Language|*.html|"
                                   "PNG - Portable Network Graphic Images|*.png|WBMP - Wireless Bitmap|*.wbmp";
const char* const kMovieFilter = "SWF - Shockwave flash|*.swf";
constexpr const char* kDefaultSuffixes[] = { "bmp", "jpg", "tiff", "emf", "html", "png", "wbmp" };
constexpr int kJpegType = 2;
constexpr int kPngType = 6;

QString FileNameOf(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string PathOf(const QString& name)
{
    return QFile::encodeName(name).toStdString();
}

// The save dialog, set up on the current file's folder and name: our own dialog (not the desktop's), so that
// the type change reaches the quality window and the overwrite question is ours (message 26).
void PrepareSaveDialog(QFileDialog& dialog, const char* name, const char* filter, const char* defaultSuffix)
{
    dialog.setObjectName(name);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(QString::fromStdString(QtFileDialogFilter(filter)).split(";;"));
    dialog.selectNameFilter(dialog.nameFilters().value(0));
    dialog.setDefaultSuffix(defaultSuffix);
    // Qt reaches no folder whose path is not UTF-8: the dialog starts in the nearest folder above that it can show.
    std::string folder = ExtractFilePath(CurrentFile);
    while (folder.size() > 1 && ShownFileName(folder) != folder)
        folder = ExtractFilePath(folder.substr(0, folder.size() - 1));
    dialog.setDirectory(FileNameOf(folder));
    const std::string file = ExtractFileName(CurrentFile);
    dialog.selectFile(FileNameOf(file.substr(0, file.size() - ExtractFileExt(file).size())));
}

// The chosen file, or nothing when the dialog was cancelled. The dialog shows bytes that are not UTF-8 as U+FFFD:
// the current file's name as offered keeps its bytes, and so does a file of that folder picked by how it shows.
std::optional<std::string> RunSaveDialog(QFileDialog& dialog)
{
    if (ExecModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return ChosenFilePath(CurrentFile, PathOf(dialog.selectedFiles().first()));
}

// The overwrite question for an existing file; true to go on.
bool MayWrite(const std::string& target)
{
    return !FileExists(target)
        || ApplicationConfirm(SubstituteValue(MsgFileExistsReplace, target), ProgramTitle, TConfirmButtons::YesNo);
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev
        && sa.st_ino == sb.st_ino;
}

// Moves a file to a new name in its folder without ever replacing a file of that name.
bool RenameWithoutReplacing(const std::string& from, const std::string& to, std::string& reason)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // File systems without the flag: a second link, which fails on an existing name, then the old one goes.
    if (errno == EINVAL || errno == ENOSYS) {
        if (::link(from.c_str(), to.c_str()) == 0) {
            if (::unlink(from.c_str()) == 0)
                return true;
            int error = errno;
            ::unlink(to.c_str());
            errno = error;
        }
    }
    reason = std::strerror(errno);
    return false;
}

TSaveMessages SaveMessages()
{
    return { MsgTurnedChoose, MsgTurnedScaledChoose, MsgScaledChoose, MsgSaveFromOriginal, MsgSaveTurned,
        MsgSaveTurnedScaled, MsgSaveScaled };
}

// Hides the quality window when a save ends, however it ends; before the save dialog that may parent it goes.
struct TQualityWindowCloser {
    ~TQualityWindowCloser()
    {
        if (ChangeQualityForm)
            ChangeQualityForm->CloseOptions();
    }
};

} // namespace

void CopyFileToClipboard(const std::string& fileName)
{
    TClipboardContents contents;
    contents.SetData(kUriListFormat, UriListData(fileName));
    contents.SetData(kGnomeCopiedFilesFormat, GnomeCopiedFilesData(fileName));
    Clipboard().SetContents(contents);
}

// ---- save ----

void TMainForm::btnSaveClick()
{
    if (!BeginShownFileCommand())
        return;
    TBusyGuard busy(*this);
    TQualityWindowCloser closer;
    const TShowRoutine routine = ShowRoutineFor(CurrentFileExt());
    if (routine == TShowRoutine::Swf)
        SaveMovieCopy();
    else if (routine != TShowRoutine::Unknown && routine != TShowRoutine::Skin)
        SavePicture();
}

void TMainForm::SavePicture()
{
    int choice = 0;
    const TSaveDialogKind kind = SaveDialogKindFor(RotateAngle, ScaledByUser || ScaledAtLoad);
    if (kind != TSaveDialogKind::None && SaveOptionsForm) {
        TSaveDialogTexts texts = SaveDialogTextsFor(kind, RotateAngle, SaveMessages());
        SaveOptionsForm->DescriptionLabel->setText(QString::fromStdString(texts.Description));
        SaveOptionsForm->RadioButton1->setText(QString::fromStdString(texts.Radio1));
        SaveOptionsForm->RadioButton2->setText(QString::fromStdString(texts.Radio2));
        SaveOptionsForm->RadioButton3->setText(QString::fromStdString(texts.Radio3));
        SaveOptionsForm->RadioButton2->setVisible(true);
        SaveOptionsForm->RadioButton3->setVisible(!texts.Radio3.empty());
        if (ExecModal(*SaveOptionsForm) != QDialog::Accepted)
            return;
        choice = SaveChoiceFor(kind, SaveOptionsForm->SelectedRadio());
    }

    QFileDialog dialog(this);
    TQualityWindowCloser closer;
    PrepareSaveDialog(dialog, "SaveDialog1", kPictureFilter, kDefaultSuffixes[0]);
    connect(&dialog, &QFileDialog::filterSelected, this,
        [this, &dialog](const QString& filter) { SaveDialog1TypeChange(dialog, int(dialog.nameFilters().indexOf(filter)) + 1); });
    std::optional<std::string> target = RunSaveDialog(dialog);
    if (!target)
        return;
    EnsureWriterFor(*target);
    if (!MayWrite(*target))
        return;
    if (choice == 0 || choice == 1) {
        TBitmap bitmap;
        LoadCurrentFileToBitmap(bitmap, false);
        if (choice == 1)
            TurnBitmapToAngle(bitmap, RotateAngle);
        SaveImageAs(bitmap, *target);
    } else {
        SaveImageAs(*ImageView->FInternalBMP, *target);
    }
}

void TMainForm::SaveDialog1TypeChange(QFileDialog& dialog, int filterIndex)
{
    if (filterIndex >= 1 && filterIndex <= int(std::size(kDefaultSuffixes)))
        dialog.setDefaultSuffix(kDefaultSuffixes[filterIndex - 1]);
    if (!ChangeQualityForm)
        return;
    if (filterIndex == kJpegType || filterIndex == kPngType)
        ChangeQualityForm->ShowOptions(filterIndex == kJpegType, &dialog);
    else
        ChangeQualityForm->CloseOptions();
}

void TMainForm::SaveMovieCopy()
{
    QFileDialog dialog(this);
    PrepareSaveDialog(dialog, "SaveDialog2", kMovieFilter, "swf");
    std::optional<std::string> target = RunSaveDialog(dialog);
    if (!target || !MayWrite(*target))
        return;
    // A copy onto the movie itself would only rewrite it.
    if (SameFile(CurrentFile, *target))
        return;
    TFileStream source(CurrentFile, fmOpenRead);
    SaveFileAtomically(*target, [&](TStream& out) { out.CopyFrom(source, 0); });
}

// ---- rename ----

void TMainForm::RenameFile()
{
    if (!BeginShownFileCommand())
        return;
    if (!RenameFileForm)
        return;
    TBusyGuard busy(*this);
    RenameFileForm->FormShow(CurrentFile);
    if (ExecModal(*RenameFileForm) != QDialog::Accepted)
        return;
    const std::string typed
        = RenamedFileName(StdStr(RenameFileForm->NewNameEdit->text()), StdStr(RenameFileForm->NewExtEdit->text()));
    const std::string oldName = ExtractFileName(CurrentFile);
    // The dialog shows bytes that are not UTF-8 as U+FFFD: what the user left alone keeps its bytes.
    const std::optional<std::string> edited = EditedFileName(oldName, typed);
    if (!edited) {
        ApplicationMessageBox(
            SubstituteValues(MsgRenameWouldJoin, { oldName, typed }), ProgramTitle, TMessageKind::Error);
        return;
    }
    const std::string& name = *edited;
    if (!IsAcceptableFileName(name)) {
        ApplicationMessageBox(
            SubstituteValues(MsgRenameNotAName, { oldName, name }), ProgramTitle, TMessageKind::Error);
        return;
    }
    if (name.size() > kMaxFileNameBytes) {
        ApplicationMessageBox(SubstituteValues(MsgRenameTooLong, { oldName, name, std::to_string(name.size()) }),
            ProgramTitle, TMessageKind::Error);
        return;
    }
    if (name != oldName) {
        const std::string target = ExtractFilePath(CurrentFile) + name;
        std::string reason;
        if (!RenameWithoutReplacing(CurrentFile, target, reason)) {
            ApplicationMessageBox(
                SubstituteValues(MsgRenameFailed, { oldName, name, reason }), ProgramTitle, TMessageKind::Error);
            return;
        }
        CurrentFile = target;
    }
    ScanCurrentFolder();
    OpenFile(CurrentFile);
}

// ---- delete ----

void TMainForm::DeleteFile()
{
    if (!BeginShownFileCommand())
        return;
    TBusyGuard busy(*this);
    if (!ApplicationConfirm(MsgDeleteFile + " \n" + CurrentFile + " ?", ProgramTitle, TConfirmButtons::OkCancel))
        return;
    // The folder's permissions decide, as on this system they should: no attribute is changed first, and only the
    // name itself goes (a link, never what it points to).
    if (::unlink(CurrentFile.c_str()) != 0) {
        ApplicationMessageBox(MsgCannotDeleteFile, ProgramTitle, TMessageKind::Error);
        return;
    }
    TAfterDelete after = AfterDelete(FolderList(), CurrentFile);
    SetFolderList(after.List);
    if (after.OpenIndex == 0) {
        FileIndex = 0;
        ShowNotice(MsgEraser + "\n" + MsgAllImagesDeleted);
        return;
    }
    FileIndex = after.OpenIndex;
    CurrentFile = after.List[size_t(FileIndex - 1)];
    OpenFile(CurrentFile);
}
