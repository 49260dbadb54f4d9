#pragma once

#include <QDialog>

// The save-choice dialog of a rotated or rescaled picture; it lives for the whole run.
class TSaveOptionsForm : public QDialog {
    Q_OBJECT
public:
    explicit TSaveOptionsForm(QWidget* parent = nullptr)
        : QDialog(parent)
    {
        setObjectName("SaveOptionsForm");
    }
};

inline TSaveOptionsForm* SaveOptionsForm = nullptr;
