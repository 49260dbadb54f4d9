#pragma once

#include "Controls.h"

#include <QWidget>

// A progress bar drawn with a one-pixel border, a background gradient and a bar gradient (face colour at the
// top, gradient colour at the bottom).
class TGradientProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit TGradientProgressBar(QWidget* parent, const char* name);

    int Min() const { return FMin; }
    int Max() const { return FMax; }
    int Position() const { return FPosition; }
    void SetMin(int value);
    void SetMax(int value);
    void SetPosition(int value);
    Qt::Orientation Orientation() const { return FOrientation; }
    void SetOrientation(Qt::Orientation value);

    TColor ColorBorder = 0x156F37;
    TColor BackColorFace = 0xCBF5DC;
    TColor BackColorGrad = 0xFFFFFF;
    TColor ForeColorFace = 0xC9F5DB;
    TColor ForeColorGrad = 0x28C162;
    // Repaints after the colours above were changed.
    void ColorsChanged() { update(); }

    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    int FMin = 0;
    int FMax = 100;
    int FPosition = 0;
    Qt::Orientation FOrientation = Qt::Horizontal;
};
