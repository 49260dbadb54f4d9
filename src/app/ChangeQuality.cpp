/*
 * Builds the save-options tool window with two stacked group boxes: JPEG quality and grayscale,
 * and PNG compression level and interlacing. Each group pairs a track bar with a digits-only edit.
 * Moving a bar writes its number into the edit with the edit's signals blocked. A typed edit goes
 * through ClampQualityText, and the bar is then set with its own signals blocked, so neither side
 * echoes back to the other. ShowOptions shows one group at the work area's bottom-right, and
 * CloseOptions hides the window and detaches it.
 */
#include "ChangeQuality.h"

#include "SaveRules.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSlider>

namespace {

// Both groups sit at the same spot and fill the window, and only one is visible at a time, so the
// window's fixed size is the size of one group.
constexpr int kGroupWidth = 334;
constexpr int kGroupHeight = 89;

QSlider* TrackBar(QWidget* parent, const char* name, int min, int max)
{
    auto* bar = new QSlider(Qt::Horizontal, parent);
    bar->setObjectName(name);
    bar->setRange(min, max);
    // The bar starts at its maximum, which matches the initial edit texts "100" and "9".
    bar->setValue(max);
    bar->setGeometry(8, 36, 260, 24);
    return bar;
}

QLineEdit* NumberEdit(QWidget* parent, const char* name, int maxLength, const char* text)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    edit->setMaxLength(maxLength);
    // Only digits pass, typed or pasted.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
    // The edit's maxLength holds just the digits of its bar's maximum: 3 for the range 1..100 and
    // 1 for the range 0..9.
    edit->setGeometry(276, 36, 48, 22);
    return edit;
}

// Puts the edit's text through the clamping rule and sets the track bar.
void SyncEdit(QLineEdit* edit, QSlider* bar)
{
    // The rule is given the bar's current value and range. Its result gives the text to show,
    // whether to select that text, and the bar position.
    TQualityEdit result = ClampQualityText(edit->text().toStdString(), bar->value(), bar->minimum(), bar->maximum());
    // The text is rewritten only when it differs. Blocking the edit's signals stops setText from
    // raising textChanged and running this function again.
    if (QString::fromStdString(result.Text) != edit->text()) {
        QSignalBlocker block(edit);
        edit->setText(QString::fromStdString(result.Text));
    }
    if (result.Select)
        edit->selectAll();
    // Without the block, valueChanged would run the track-bar handler, which would overwrite the
    // text the user is typing with the bar's number.
    QSignalBlocker block(bar);
    bar->setValue(result.Position);
}

} // namespace

TChangeQualityForm::TChangeQualityForm(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName("ChangeQualityForm");
    setWindowTitle("Save options");
    setFixedSize(kGroupWidth, kGroupHeight);

    JPEGGroupBox = new QGroupBox("JPEG options", this);
    JPEGGroupBox->setObjectName("JPEGGroupBox");
    JPEGGroupBox->setGeometry(0, 0, kGroupWidth, kGroupHeight);
    JpegQualityTrackBar = TrackBar(JPEGGroupBox, "JpegQualityTrackBar", 1, 100);
    Label1 = new QLabel("Quality:", JPEGGroupBox);
    Label1->setObjectName("Label1");
    Label1->move(8, 18);
    GrayscaleCheckBox = new QCheckBox("Save as grayscale", JPEGGroupBox);
    GrayscaleCheckBox->setObjectName("GrayscaleCheckBox");
    GrayscaleCheckBox->move(8, 64);
    JPEGQualityEdit = NumberEdit(JPEGGroupBox, "JPEGQualityEdit", 3, "100");

    PNGGroupBox = new QGroupBox("PNG options", this);
    PNGGroupBox->setObjectName("PNGGroupBox");
    // This group sits at the same geometry as the JPEG group, so the two are stacked and
    // ShowOptions picks which one is visible.
    PNGGroupBox->setGeometry(0, 0, kGroupWidth, kGroupHeight);
    CompressionLevelLabel = new QLabel("Compression level (0-9):", PNGGroupBox);
    CompressionLevelLabel->setObjectName("CompressionLevelLabel");
    CompressionLevelLabel->move(8, 18);
    PNGTrackBar = TrackBar(PNGGroupBox, "PNGTrackBar", 0, 9);
    PNGEdit = NumberEdit(PNGGroupBox, "PNGEdit", 1, "9");
    InterlacedCheckBox = new QCheckBox("Interlaced", PNGGroupBox);
    InterlacedCheckBox->setObjectName("InterlacedCheckBox");
    InterlacedCheckBox->move(8, 64);

    connect(JpegQualityTrackBar, &QSlider::valueChanged, this, &TChangeQualityForm::JpegQualityTrackBarChange);
    connect(JPEGQualityEdit, &QLineEdit::textChanged, this, &TChangeQualityForm::JPEGQualityEditChange);
    connect(PNGTrackBar, &QSlider::valueChanged, this, &TChangeQualityForm::PNGTrackBarChange);
    connect(PNGEdit, &QLineEdit::textChanged, this, &TChangeQualityForm::PNGEditChange);
}

void TChangeQualityForm::JpegQualityTrackBarChange()
{
    QSignalBlocker block(JPEGQualityEdit);
    JPEGQualityEdit->setText(QString::number(JpegQualityTrackBar->value()));
}

void TChangeQualityForm::JPEGQualityEditChange()
{
    SyncEdit(JPEGQualityEdit, JpegQualityTrackBar);
}

void TChangeQualityForm::PNGTrackBarChange()
{
    QSignalBlocker block(PNGEdit);
    PNGEdit->setText(QString::number(PNGTrackBar->value()));
}

void TChangeQualityForm::PNGEditChange()
{
    SyncEdit(PNGEdit, PNGTrackBar);
}

void TChangeQualityForm::ShowOptions(bool jpeg, QWidget* saveDialog)
{
    // The window is reparented only when needed, and windowFlags() is passed so that it stays a
    // tool window.
    if (saveDialog && parentWidget() != saveDialog)
        setParent(saveDialog, windowFlags());
    JPEGGroupBox->setVisible(jpeg);
    PNGGroupBox->setVisible(!jpeg);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen) {
        QRect work = screen->availableGeometry();
        // The frame's bottom-right corner is placed on the work area's corner. For example, a work
        // area of 0,0 1920x1040 and a frame of 340x120 give the position (1580, 920).
        move(work.x() + work.width() - frameGeometry().width(), work.y() + work.height() - frameGeometry().height());
    }
    show();
}

void TChangeQualityForm::CloseOptions()
{
    hide();
    // Detaching means the window is no longer a child of the save dialog, so it does not go with
    // the dialog when the dialog is deleted.
    if (parentWidget())
        setParent(nullptr, windowFlags());
}
