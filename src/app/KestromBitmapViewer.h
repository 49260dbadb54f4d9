#pragma once

#include "Controls.h"
#include "Graphics.h"

#include <QWidget>
#include <memory>

class QPainter;

// The picture view: a panel that owns one 24-bit bitmap and paints it one to one at its top-left corner,
// filling whatever the bitmap does not cover with BackgroundColor. It never scales.
class TKestromBitmapViewer : public QWidget {
    Q_OBJECT
public:
    explicit TKestromBitmapViewer(QWidget* owner);
    ~TKestromBitmapViewer() override;

    TColor BackgroundColor() const { return FBackgroundColor; }
    void SetBackgroundColor(TColor value);

    // Shows the bitmap at the vertical offset Y and horizontal offset X and records the covered rectangle.
    // Outside painting it schedules a repaint of the control.
    void ShowImage(int Y, int X);

    const TRect& ImageRect() const { return FImageRect; }
    int OffsetX() const { return FOffsetX; }
    int OffsetY() const { return FOffsetY; }

    // The shown picture; replaced in content, never as an object.
    const std::unique_ptr<TBitmap> FInternalBMP;

    TWidgetEvent OnClick;
    TWidgetEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TWidgetEvent OnMouseLeave;
    TWidgetEvent OnMouseEnter;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    TRect FImageRect;
    int FOffsetX = 0;
    int FOffsetY = 0;
    TColor FBackgroundColor = clBlack;
    QPainter* FPainter = nullptr; // set while a paint is running
    bool FClickPending = false;
};
