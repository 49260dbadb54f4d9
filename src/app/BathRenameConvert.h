#pragma once

#include <QDialog>

// The batch rename and convert form: created at start and never shown.
class TBathRenameConvertForm : public QDialog {
    Q_OBJECT
public:
    explicit TBathRenameConvertForm(QWidget* parent = nullptr)
        : QDialog(parent)
    {
        setObjectName("BathRenameConvertForm");
    }
};

inline TBathRenameConvertForm* BathRenameConvertForm = nullptr;
