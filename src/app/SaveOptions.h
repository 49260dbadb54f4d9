#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QRadioButton;

// The save-choice dialog of a turned or rescaled picture; it lives for the whole run. The save command sets its
// description and choices before each show; the first choice is selected on every show.
class TSaveOptionsForm : public QDialog {
    Q_OBJECT
public:
    explicit TSaveOptionsForm(QWidget* parent = nullptr);

    QLabel* DescriptionLabel;
    QRadioButton* RadioButton1;
    QRadioButton* RadioButton2;
    QRadioButton* RadioButton3;
    QPushButton* ButtonOK;
    QPushButton* ButtonCancel;

    void FormShow();
    void ButtonOKClick();
    void ButtonCancelClick();

    // The selected choice, 1 to 3.
    int SelectedRadio() const;

protected:
    void showEvent(QShowEvent* event) override;
};

inline TSaveOptionsForm* SaveOptionsForm = nullptr;
