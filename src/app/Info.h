#pragma once

#include <QDialog>

// The information window. Its pages are filled by the information command; it lives for the whole run.
class TInfoForm : public QDialog {
    Q_OBJECT
public:
    explicit TInfoForm(QWidget* parent = nullptr)
        : QDialog(parent)
    {
        setObjectName("InfoForm");
    }
};

inline TInfoForm* InfoForm = nullptr;
