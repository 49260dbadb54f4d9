#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

// The rename dialog, shown modally by the rename key; it lives for the whole run. It offers the name and the
// extension of the current file apart.
class TRenameFileForm : public QDialog {
    Q_OBJECT
public:
    explicit TRenameFileForm(QWidget* parent = nullptr);

    QLabel* NewNameLabel;
    QLineEdit* NewNameEdit;
    QLabel* ExtFileLabel;
    QLineEdit* NewExtEdit;
    QPushButton* OKButton;
    QPushButton* CancelButton;

    // Fills the edits from the file's name (without and with its extension apart) and focuses the name.
    void FormShow(const std::string& fileName);
    void CancelButtonClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

inline TRenameFileForm* RenameFileForm = nullptr;
