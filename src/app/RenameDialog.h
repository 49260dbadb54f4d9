#pragma once

#include <QDialog>

// The rename dialog, shown modally by the rename key; it lives for the whole run.
class TRenameFileForm : public QDialog {
    Q_OBJECT
public:
    explicit TRenameFileForm(QWidget* parent = nullptr)
        : QDialog(parent)
    {
        setObjectName("RenameFileForm");
    }
};

inline TRenameFileForm* RenameFileForm = nullptr;
