/*
 * Builds the fixed-size rename dialog with absolute geometry, fills its name and extension edits
 * from a path, and turns Enter in either edit into an OK click. The constructor wires OK to accept
 * and Cancel to reject through CancelButtonClick. FormShow has to run before each modal show so
 * that the edits hold the current file. The event filter on both edits catches Enter before the
 * line edit handles it.
 */
#include "RenameDialog.h"

#include "FileRules.h"
#include "SysUtils.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The edits' cream colour.
constexpr const char* kCream = "QLineEdit { background: #FFFBF0; }";

} // namespace

// The flags give a title bar, system menu, minimise and close buttons but no maximise button,
// which fits the fixed size set below.
TRenameFileForm::TRenameFileForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
            | Qt::WindowCloseButtonHint)
{
    setObjectName("RenameFileForm");
    setWindowTitle("Rename file");
    setFixedSize(290, 95);
    NewNameLabel = new QLabel("Enter new file name:", this);
    NewNameLabel->setObjectName("NewNameLabel");
    NewNameLabel->move(8, 8);
    NewNameEdit = new QLineEdit(this);
    NewNameEdit->setObjectName("NewNameEdit");
    NewNameEdit->setGeometry(8, 24, 273, 21);
    ExtFileLabel = new QLabel("Extension:", this);
    ExtFileLabel->setObjectName("ExtFileLabel");
    ExtFileLabel->move(8, 48);
    NewExtEdit = new QLineEdit(this);
    NewExtEdit->setObjectName("NewExtEdit");
    NewExtEdit->setGeometry(8, 64, 113, 21);
    // Both edits share the cream style and send their key presses through eventFilter.
    for (QLineEdit* edit : { NewNameEdit, NewExtEdit }) {
        edit->setStyleSheet(kCream);
        edit->installEventFilter(this);
    }
    OKButton = new QPushButton("OK", this);
    OKButton->setObjectName("OKButton");
    OKButton->setGeometry(128, 64, 75, 25);
    CancelButton = new QPushButton("Cancel", this);
    CancelButton->setObjectName("CancelButton");
    CancelButton->setGeometry(208, 64, 75, 25);
    // The OK button closes with OK; Esc anywhere in the dialog closes it without.
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &TRenameFileForm::CancelButtonClick);
}

void TRenameFileForm::FormShow(const std::string& fileName)
{
    const std::string name = ExtractFileName(fileName);
    const std::string ext = ExtractFileExt(name);
    // Bytes that are not UTF-8 show as U+FFFD; the rename gives back those the user leaves alone.
    NewNameEdit->setText(QString::fromStdString(ShownFileName(name.substr(0, name.size() - ext.size()))));
    // Only the extension's first character, its dot, is dropped. An empty extension is passed as
    // it is, because substr(1) on an empty string would throw std::out_of_range.
    NewExtEdit->setText(QString::fromStdString(ShownFileName(ext.empty() ? ext : ext.substr(1))));
    NewNameEdit->setFocus();
}

void TRenameFileForm::CancelButtonClick()
{
    reject();
}

bool TRenameFileForm::eventFilter(QObject* watched, QEvent* event)
{
    // In either edit Enter is swallowed and clicks OK.
    if (event->type() == QEvent::KeyPress && (watched == NewNameEdit || watched == NewExtEdit)) {
        int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Clicking the button rather than calling accept directly keeps Enter on the same path
            // as a mouse click on OK.
            OKButton->click();
            // Returning true keeps the key from the edit, so nothing else acts on the same Enter.
            return true;
        }
    }
    // Every other event, and keys on other watched objects, go through the base handling.
    return QDialog::eventFilter(watched, event);
}
