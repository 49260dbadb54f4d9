/*
 * Draws a progress or seek bar with Qt and passes its mouse events to assignable handlers. The
 * setters store a value and call update(); only paintEvent turns Min, Max and Position into a bar.
 * The bar is drawn inside a one-pixel border over a background gradient.
 */
#include "GradientProgressBar.h"

#include "QtBridge.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

TGradientProgressBar::TGradientProgressBar(QWidget* parent, const char* name)
    : QWidget(parent)
{
    // The object name comes from the caller, so it can be found by name like the other components.
    setObjectName(name);
}

void TGradientProgressBar::SetMin(int value)
{
    // Each call repaints, even for an unchanged value. Min is never checked against Max: when Max
    // is not above Min, paintEvent draws no bar.
    FMin = value;
    update();
}

void TGradientProgressBar::SetMax(int value)
{
    FMax = value;
    update();
}

void TGradientProgressBar::SetPosition(int value)
{
    // The player row sets the seek bar's position on every tick of its timer: a still movie repaints nothing.
    if (value == FPosition)
        return;
    FPosition = value;
    update();
}

void TGradientProgressBar::SetOrientation(Qt::Orientation value)
{
    FOrientation = value;
    update();
}

void TGradientProgressBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // One pixel is kept free on each side for the border, which is drawn last.
    QRect inner = rect().adjusted(1, 1, -1, -1);
    // A horizontal bar shades from top to bottom, a vertical one from left to right.
    QLinearGradient back(inner.topLeft(), FOrientation == Qt::Horizontal ? inner.bottomLeft() : inner.topRight());
    back.setColorAt(0, QColorOf(BackColorFace));
    back.setColorAt(1, QColorOf(BackColorGrad));
    painter.fillRect(inner, back);

    // Position over range in 64 bits: a movie's frame count can be any 32-bit value.
    int64_t range = int64_t(FMax) - FMin;
    // Position is clamped into the range. With Min 0, Max 200, Position 50 and an inner width of
    // 98, done is 50 and the bar is 98 * 50 / 200 = 24 pixels wide. A Position of 250 clamps to
    // 200 and fills the whole width.
    int64_t done = std::clamp<int64_t>(int64_t(FPosition) - FMin, 0, std::max<int64_t>(range, 0));
    if (range > 0 && done > 0) {
        QRect bar = inner;
        if (FOrientation == Qt::Horizontal)
            bar.setWidth(int(inner.width() * done / range));
        else
            bar.setTop(inner.bottom() + 1 - int(inner.height() * done / range));
        QLinearGradient fore(bar.topLeft(), FOrientation == Qt::Horizontal ? bar.bottomLeft() : bar.topRight());
        fore.setColorAt(0, QColorOf(ForeColorFace));
        fore.setColorAt(1, QColorOf(ForeColorGrad));
        painter.fillRect(bar, fore);
    }
    painter.setPen(QColorOf(ColorBorder));
    // The rectangle is one pixel smaller because a one-pixel pen outline of a rectangle reaches
    // one pixel past its width and height.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TGradientProgressBar::mousePressEvent(QMouseEvent* event)
{
    FireMouseEvent(OnMouseDown, this, event);
}

void TGradientProgressBar::mouseReleaseEvent(QMouseEvent* event)
{
    FireMouseEvent(OnMouseUp, this, event);
}

void TGradientProgressBar::mouseMoveEvent(QMouseEvent* event)
{
    FireMouseMoveEvent(OnMouseMove, this, event);
}
