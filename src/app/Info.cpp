/*
 * Builds and fills the modal information window and opens the desktop's file properties.
 * ShowFileProperties uses the handler set with SetFilePropertiesHandler when there is one.
 * Otherwise it makes an asynchronous D-Bus call to the file manager and reports failures in a
 * warning box. TInfoForm's constructor creates every page and control once. FillFor then hides the
 * pages that do not apply, fills the rest and tries to keep the tab the user last had open.
 */
#include "Info.h"

#include "InfoRules.h"
#include "KvApplication.h"
#include "Main_Form.h"
#include "OpenRules.h"
#include "QtBridge.h"
#include "SwfFileInfo.h"
#include "SysUtils.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// A file manager gets this long to answer; the window is not held meanwhile.
constexpr int FileManagerTimeoutMs = 10000;

// Every failure box carries the application's name as caption and is a warning.
void ReportPropertiesFailure(const std::string& text)
{
    ApplicationMessageBox(text, StdStr(QApplication::applicationName()), TMessageKind::Warning);
}

// Asks the desktop's file manager for the properties dialog; the user hears of it when none answers or the one
// that does fails.
void AskFileManagerForProperties(const std::string& fileName)
{
    // Without a session bus nothing can answer, so the user is told at once and no call is made.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        ReportPropertiesFailure(MsgNoFileManager);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1",
        "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItemProperties");
    call << QStringList { QUrl::fromLocalFile(QStr(fileName)).toString() } << QString();
    // The watcher is parented to the application instance, not the dialog, so it still exists when
    // the answer arrives after the window has closed.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, FileManagerTimeoutMs), QApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [](QDBusPendingCallWatcher* w) {
        // deleteLater comes first, so the watcher is freed on success and on every kind of error.
        w->deleteLater();
        if (!w->isError())
            return;
        switch (w->error().type()) {
        // These errors mean no file manager answered the call. Any other error means one did
        // answer and failed.
        case QDBusError::ServiceUnknown:
        case QDBusError::NoReply:
        case QDBusError::Timeout:
        case QDBusError::TimedOut:
        case QDBusError::NoServer:
        case QDBusError::Disconnected:
            ReportPropertiesFailure(MsgNoFileManager);
            break;
        default:
            ReportPropertiesFailure(MsgFileManagerFailed);
        }
    });
}

TFilePropertiesHandler& PropertiesHandler()
{
    // A function-local static, constructed on first use and shared by setter and caller.
    static TFilePropertiesHandler handler;
    return handler;
}

constexpr int FormWidth = 420;
constexpr int FormHeight = 400;

} // namespace

TFilePropertiesHandler SetFilePropertiesHandler(TFilePropertiesHandler handler)
{
    // The old handler is copied out before it is replaced. Storing an empty handler makes
    // ShowFileProperties fall back to D-Bus.
    TFilePropertiesHandler previous = PropertiesHandler();
    PropertiesHandler() = std::move(handler);
    return previous;
}

void ShowFileProperties(const std::string& fileName)
{
    if (PropertiesHandler())
        PropertiesHandler()(fileName);
    else
        AskFileManagerForProperties(fileName);
}

void SetMemoLines(QPlainTextEdit* memo, const std::vector<std::string>& lines)
{
    QStringList shown;
    for (const std::string& line : lines)
        shown << QStr(DisplayText(line));
    // The lines are joined with newlines and replace the memo's whole text.
    memo->setPlainText(shown.join('\n'));
}

namespace {

QWidget* Page(QTabWidget* pages, const char* name, const char* caption)
{
    // Tabs are appended, so the order of Page calls sets the tab order: General, SWF, GIF, EXIF,
    // IPTC, Thumbnail.
    auto* page = new QWidget(pages);
    page->setObjectName(name);
    page->setLayout(new QVBoxLayout);
    pages->addTab(page, caption);
    return page;
}

TLabeledEdit* LabeledEdit(QWidget* page, const char* name, const char* caption)
{
    // The label takes the edit's name plus "Label" and is placed above its edit. The order of the
    // calls sets the order of the rows on the page.
    auto* label = new TLabel(page, (std::string(name) + "Label").c_str());
    label->SetCaption(caption);
    auto* edit = new TLabeledEdit(page, name, label);
    edit->setReadOnly(true);
    page->layout()->addWidget(label);
    page->layout()->addWidget(edit);
    return edit;
}

QPlainTextEdit* Memo(QWidget* page, const char* name)
{
    auto* memo = new QPlainTextEdit(page);
    memo->setObjectName(name);
    memo->setReadOnly(true);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    page->layout()->addWidget(memo);
    return memo;
}

// The cast holds because Page gives every page a QVBoxLayout. The stretch pushes the rows to the
// top, so it must come after a page's last row.
void EndPage(QWidget* page)
{
    static_cast<QVBoxLayout*>(page->layout())->addStretch();
}

} // namespace

TInfoForm::TInfoForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
              | Qt::WindowCloseButtonHint)
{
    setObjectName("InfoForm");
    setWindowTitle("File information");
    setFixedSize(FormWidth, FormHeight);
    auto* layout = new QVBoxLayout(this);

    ButtonOK = new QPushButton("OK", this);
    ButtonOK->setObjectName("ButtonOK");
    ButtonWinProperties = new QPushButton("Advanced", this);
    ButtonWinProperties->setObjectName("ButtonWinProperties");
    PageControl2 = new QTabWidget(this);
    PageControl2->setObjectName("PageControl2");

    TabSheetAll = Page(PageControl2, "TabSheetAll", "General");
    TabSheetSWF = Page(PageControl2, "TabSheetSWF", "SWF");
    FileNameEdit = LabeledEdit(TabSheetAll, "FileNameEdit", "File name:");
    FilePathEdit = LabeledEdit(TabSheetAll, "FilePathEdit", "File path:");
    FullPathEdit = LabeledEdit(TabSheetAll, "FullPathEdit", "Full path:");
    LastUpdateEdit = LabeledEdit(TabSheetAll, "LastUpdateEdit", "Changed:");
    FileSizeEdit = LabeledEdit(TabSheetAll, "FileSizeEdit", "File size:");
    CurrentSizeEdit = LabeledEdit(TabSheetAll, "CurrentSizeEdit", "Current size:");
    OriginalSizeEdit = LabeledEdit(TabSheetAll, "OriginalSizeEdit", "Original size:");
    FramesCountFlashEdit = LabeledEdit(TabSheetSWF, "FramesCountFlashEdit", "Total frames:");
    FlashSceneSizeEdit = LabeledEdit(TabSheetSWF, "FlashSceneSizeEdit", "Scene size:");
    TabSheetGIF = Page(PageControl2, "TabSheetGIF", "GIF");
    FramesCountGIFEdit = LabeledEdit(TabSheetGIF, "FramesCountGIFEdit", "Total frames:");
    // These two rows go below Scene size on the SWF page because rows appear in the order they are
    // added.
    FlashVersionEdit = LabeledEdit(TabSheetSWF, "FlashVersionEdit", "SWF version:");
    FlashFrameRateEdit = LabeledEdit(TabSheetSWF, "FlashFrameRateEdit", "Frame rate:");
    TabSheetEXIF = Page(PageControl2, "TabSheetEXIF", "EXIF");
    EXIFMemo = Memo(TabSheetEXIF, "EXIFMemo");
    TabSheetIPTC = Page(PageControl2, "TabSheetIPTC", "IPTC");
    IPTCMemo = Memo(TabSheetIPTC, "IPTCMemo");
    TabSheetThumb = Page(PageControl2, "TabSheetThumb", "Thumbnail");
    ThumbMemo = Memo(TabSheetThumb, "ThumbMemo");
    // Added last, so GIF version sits under Total frames on the GIF page.
    GIFVersionEdit = LabeledEdit(TabSheetGIF, "GIFVersionEdit", "GIF version:");
    // Only the three pages of edits get a stretch. The memo pages keep their memo filling the
    // page.
    for (QWidget* page : { TabSheetAll, TabSheetSWF, TabSheetGIF })
        EndPage(page);

    // Stretch factor 1 gives the tabs all spare height above the button row.
    layout->addWidget(PageControl2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ButtonWinProperties);
    buttons->addStretch();
    buttons->addWidget(ButtonOK);
    layout->addLayout(buttons);
    // Enter triggers OK.
    ButtonOK->setDefault(true);

    connect(ButtonOK, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
    connect(ButtonWinProperties, &QPushButton::clicked, this, [this] { ButtonWinPropertiesClick(); });
    // The form sees the keys before its controls do.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
}

void TInfoForm::SetPageCaption(QWidget* sheet, const std::string& caption)
{
    PageControl2->setTabText(PageControl2->indexOf(sheet), QStr(caption));
}

bool TInfoForm::PageVisible(QWidget* sheet) const
{
    return PageControl2->isTabVisible(PageControl2->indexOf(sheet));
}

void TInfoForm::SetPageVisible(QWidget* sheet, bool visible)
{
    PageControl2->setTabVisible(PageControl2->indexOf(sheet), visible);
}

void TInfoForm::ButtonOKClick()
{
    close();
}

void TInfoForm::ButtonWinPropertiesClick()
{
    ShowFileProperties(FFileName);
}

void TInfoForm::FormKeyDown(int key)
{
    if (key == Qt::Key_Escape)
        close();
}

bool TInfoForm::eventFilter(QObject* watched, QEvent* event)
{
    // An Escape press on the form or any filtered child is consumed here and closes the window, so
    // no control acts on it first. Other events go on as usual.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        FormKeyDown(Qt::Key_Escape);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TInfoForm::FillFor(const TInfoRequest& r)
{
    // Remembered so that the properties button opens the sheet of the file last filled.
    FFileName = r.FileName;
    // Hiding the page on show makes the tabs pick another; the command itself never changes the page.
    QWidget* active = PageControl2->currentWidget();
    // The metadata pages start hidden and come back only when FillMetadata finds their data. For
    // example, a user on the EXIF tab who opens a picture without EXIF loses that tab, and the tab
    // widget picks another.
    for (QWidget* page : { TabSheetEXIF, TabSheetIPTC, TabSheetThumb })
        SetPageVisible(page, false);
    FileNameEdit->SetText(ExtractFileName(r.FileName));
    FilePathEdit->SetText(ExtractFilePath(r.FileName));
    FullPathEdit->SetText(r.FileName);
    LastUpdateEdit->SetText(FileChangeText(r.FileName));
    FileSizeEdit->SetText(FileSizeText(FileSizeOf(r.FileName), r.BytesText, r.KbText));

    const std::string ext = CurrentFileExtOf(r.FileName);
    if (ext != "SWF") {
        SetPageVisible(TabSheetSWF, false);
        CurrentSizeEdit->setEnabled(true);
        // Shown as width x height, for example "800 x 600".
        CurrentSizeEdit->SetText(std::to_string(r.ViewWidth) + " x " + std::to_string(r.ViewHeight));
        OriginalSizeEdit->setEnabled(true);
        OriginalSizeEdit->SetText(std::to_string(r.OriginalWidth) + " x " + std::to_string(r.OriginalHeight));
        SetPageVisible(TabSheetGIF, ext == "GIF");
        if (ext == "GIF") {
            FramesCountGIFEdit->SetText(std::to_string(r.GifFrames));
            std::string version;
            // The version edit is written only when GifVersionText reports success.
            if (GifVersionText(r.GifVersion, version))
                GIFVersionEdit->SetText(version);
        }
        // Metadata is read only for the extensions ReadsMetadata accepts.
        if (ReadsMetadata(ext))
            FillMetadata(r.FileName);
    } else {
        SetPageVisible(TabSheetSWF, true);
        SetPageVisible(TabSheetGIF, false);
        FramesCountFlashEdit->SetText(std::to_string(r.FlashTotalFrames));
        // The header is zero-initialised, so fields that ReadSwfHeader leaves unset show 0.
        TSwfHeaderInfo header {};
        ReadSwfHeader(r.FileName, header); // a header that cannot be read shows what the reader left
        FlashSceneSizeEdit->SetText(SceneSizeText(header));
        FlashVersionEdit->SetText(std::to_string(header.SwfVersion));
        FlashFrameRateEdit->SetText(FrameRateText(header));
        // A SWF has no view or original size, so both edits are cleared and disabled. The other
        // branch enables them again.
        for (TLabeledEdit* edit : { CurrentSizeEdit, OriginalSizeEdit }) {
            edit->SetText("");
            edit->setEnabled(false);
        }
    }
    // The remembered tab is restored only if it is still visible after this fill.
    if (active && PageVisible(active))
        PageControl2->setCurrentWidget(active);
}

void TInfoForm::FillMetadata(const std::string& fileName)
{
    // The file is read once; each flag then decides whether its page is filled and shown.
    const TMetadataPages pages = ReadMetadataPages(fileName);
    if (pages.Exif) {
        SetPageVisible(TabSheetEXIF, true);
        SetMemoLines(EXIFMemo, pages.ExifLines);
    }
    if (pages.Iptc) {
        SetMemoLines(IPTCMemo, pages.IptcLines);
        SetPageVisible(TabSheetIPTC, true);
    }
    if (pages.Thumb) {
        SetMemoLines(ThumbMemo, pages.ThumbLines);
        SetPageVisible(TabSheetThumb, true);
    }
}
