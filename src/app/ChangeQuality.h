#pragma once

#include <QDialog>

// The JPEG/PNG quality tool window shown beside the save dialog; it lives for the whole run.
class TChangeQualityForm : public QDialog {
    Q_OBJECT
public:
    explicit TChangeQualityForm(QWidget* parent = nullptr)
        : QDialog(parent, Qt::Tool)
    {
        setObjectName("ChangeQualityForm");
    }
};

inline TChangeQualityForm* ChangeQualityForm = nullptr;
