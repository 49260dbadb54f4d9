#pragma once

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSlider;

// The JPEG/PNG options tool window, shown at the bottom-right of the work area while the save dialog offers one
// of those types. It lives for the whole run and keeps its values between saves; the writers read them.
class TChangeQualityForm : public QDialog {
    Q_OBJECT
public:
    explicit TChangeQualityForm(QWidget* parent = nullptr);

    QGroupBox* JPEGGroupBox;
    QSlider* JpegQualityTrackBar;
    QLabel* Label1;
    QCheckBox* GrayscaleCheckBox;
    QLineEdit* JPEGQualityEdit;
    QGroupBox* PNGGroupBox;
    QLabel* CompressionLevelLabel;
    QSlider* PNGTrackBar;
    QLineEdit* PNGEdit;
    QCheckBox* InterlacedCheckBox;

    void JpegQualityTrackBarChange();
    void JPEGQualityEditChange();
    void PNGTrackBarChange();
    void PNGEditChange();

    // Shows the window beside the open save dialog (so the dialog's modality leaves it usable) with the group of
    // the JPEG (true) or PNG (false) options.
    void ShowOptions(bool jpeg, QWidget* saveDialog);
    // Hides the window and gives it back its own top-level place.
    void CloseOptions();
};

inline TChangeQualityForm* ChangeQualityForm = nullptr;
