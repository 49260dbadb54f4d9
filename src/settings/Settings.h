#pragma once

#include <QDialog>

// The settings window. Its pages, values and Apply come with the settings code; the window exists for the
// whole run from start-up on.
class TSettingsForm : public QDialog {
    Q_OBJECT
public:
    explicit TSettingsForm(QWidget* parent = nullptr)
        : QDialog(parent)
    {
        setObjectName("SettingsForm");
    }
};

extern TSettingsForm* SettingsForm;
