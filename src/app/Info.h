#pragma once

// The information window: facts about the shown file on a General page and, by file kind, SWF, GIF, EXIF, IPTC
// and thumbnail pages. It lives for the whole run; each information command fills what applies and shows it
// modally.

#include "Controls.h"

#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <functional>
#include <string>
#include <vector>

// What the information command gathers from the viewer's state for the window.
struct TInfoRequest {
    std::string FileName;
    int ViewWidth = 0;
    int ViewHeight = 0;
    int OriginalWidth = 0;
    int OriginalHeight = 0;
    int GifFrames = 0; // of the GIF shown
    int GifVersion = -1; // its format version (0 unknown, 1 87a, 2 89a)
    int FlashTotalFrames = 0; // the player's frame count of a SWF movie
    std::string BytesText = "bytes";
    std::string KbText = "Kb";
};

// Opens the desktop's own properties dialog of a file. Tests replace it; an empty handler restores the one that
// asks the file manager over D-Bus. Returns the previous handler.
using TFilePropertiesHandler = std::function<void(const std::string& fileName)>;
TFilePropertiesHandler SetFilePropertiesHandler(TFilePropertiesHandler handler);
void ShowFileProperties(const std::string& fileName);

class TInfoForm : public QDialog {
    Q_OBJECT
public:
    explicit TInfoForm(QWidget* parent = nullptr);

    // Components in the design's order; each has its name as its object name.
    QPushButton* ButtonOK;
    QPushButton* ButtonWinProperties;
    QTabWidget* PageControl2;
    QWidget* TabSheetAll;
    QWidget* TabSheetSWF;
    TLabeledEdit* FileNameEdit;
    TLabeledEdit* FilePathEdit;
    TLabeledEdit* FullPathEdit;
    TLabeledEdit* LastUpdateEdit;
    TLabeledEdit* FileSizeEdit;
    TLabeledEdit* CurrentSizeEdit;
    TLabeledEdit* OriginalSizeEdit;
    TLabeledEdit* FramesCountFlashEdit;
    TLabeledEdit* FlashSceneSizeEdit;
    QWidget* TabSheetGIF;
    TLabeledEdit* FramesCountGIFEdit;
    TLabeledEdit* FlashVersionEdit;
    TLabeledEdit* FlashFrameRateEdit;
    QWidget* TabSheetEXIF;
    QPlainTextEdit* EXIFMemo;
    QWidget* TabSheetIPTC;
    QPlainTextEdit* IPTCMemo;
    QWidget* TabSheetThumb;
    QPlainTextEdit* ThumbMemo;
    TLabeledEdit* GIFVersionEdit;

    // Fills the pages for a file: what applies is refreshed and shown, the other pages are hidden and keep
    // what they held. Raises when the file's change date or SWF header cannot be read.
    void FillFor(const TInfoRequest& request);

    // The caption of one of the pages (a language file sets the General page's).
    void SetPageCaption(QWidget* sheet, const std::string& caption);
    bool PageVisible(QWidget* sheet) const;
    void SetPageVisible(QWidget* sheet, bool visible);

    void ButtonOKClick();
    void ButtonWinPropertiesClick();
    void FormKeyDown(int key);

    // The file the shown facts belong to (the properties button opens its sheet).
    const std::string& FileName() const { return FFileName; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillMetadata(const std::string& fileName);
    std::string FFileName;
};

inline TInfoForm* InfoForm = nullptr;

// Sets a memo's lines; each line is shown up to a NUL, as UTF-8 when it is, else as Windows-1252.
void SetMemoLines(QPlainTextEdit* memo, const std::vector<std::string>& lines);
