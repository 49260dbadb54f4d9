/*
 * Builds the save-choice dialog from a vertical layout: a wrapping description, three radio
 * buttons, and a right-aligned OK/Cancel row. The layout fixes the window to its contents' size.
 * Every show passes through showEvent into FormShow, which selects the first choice, resizes the
 * dialog and centres it on the primary screen. After accept, the caller reads the choice through
 * SelectedRadio.
 */
#include "SaveOptions.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

TSaveOptionsForm::TSaveOptionsForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName("SaveOptionsForm");
    setWindowTitle("Save options");
    auto* layout = new QVBoxLayout(this);
    DescriptionLabel = new QLabel(this);
    DescriptionLabel->setObjectName("DescriptionLabel");
    DescriptionLabel->setWordWrap(true);
    // Language texts show as they stand, never as markup.
    DescriptionLabel->setTextFormat(Qt::PlainText);
    // The minimum width gives the wrapping label a width to break at, so long texts do not squeeze
    // it into a narrow column.
    DescriptionLabel->setMinimumWidth(340);
    layout->addWidget(DescriptionLabel);
    RadioButton1 = new QRadioButton(this);
    RadioButton1->setObjectName("RadioButton1");
    RadioButton2 = new QRadioButton(this);
    RadioButton2->setObjectName("RadioButton2");
    RadioButton3 = new QRadioButton(this);
    RadioButton3->setObjectName("RadioButton3");
    // The three buttons share a parent, so Qt's radio auto-exclusivity leaves at most one of them
    // checked.
    for (QRadioButton* r : { RadioButton1, RadioButton2, RadioButton3 })
        layout->addWidget(r);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    ButtonOK = new QPushButton("OK", this);
    ButtonOK->setObjectName("ButtonOK");
    // As the default button, OK is the one that Enter activates.
    ButtonOK->setDefault(true);
    ButtonCancel = new QPushButton("Cancel", this);
    ButtonCancel->setObjectName("ButtonCancel");
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    layout->addLayout(buttons);
    // SetFixedSize pins the window to the layout's size hint, so it follows the description and
    // choices and cannot be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(ButtonOK, &QPushButton::clicked, this, &TSaveOptionsForm::ButtonOKClick);
    connect(ButtonCancel, &QPushButton::clicked, this, &TSaveOptionsForm::ButtonCancelClick);
}

void TSaveOptionsForm::FormShow()
{
    RadioButton1->setChecked(true);
    // adjustSize runs first, so width() and height() match the current texts before centring.
    adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // This uses the whole screen geometry, not the available area, so taskbars are ignored
        // when centring.
        QRect area = screen->geometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

void TSaveOptionsForm::showEvent(QShowEvent* event)
{
    // FormShow runs before the base show handling, so the reset and centring happen before the
    // dialog appears.
    FormShow();
    QDialog::showEvent(event);
}

void TSaveOptionsForm::ButtonOKClick()
{
    accept();
}

void TSaveOptionsForm::ButtonCancelClick()
{
    reject();
}

int TSaveOptionsForm::SelectedRadio() const
{
    // isHidden tests the button's own hidden flag, so a third choice hidden by the caller never
    // counts, even when it is left checked and whether or not the dialog is visible.
    if (!RadioButton3->isHidden() && RadioButton3->isChecked())
        return 3;
    if (RadioButton2->isChecked())
        return 2;
    // Choice 1 is the fallback whenever neither later choice applies.
    return 1;
}
