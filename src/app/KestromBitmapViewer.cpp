/*
 * A Qt widget that paints the one owned 24-bit bitmap and fills the margins, and turns mouse
 * events into assignable handlers. ShowImage draws directly when called during paintEvent, which
 * it detects through FPainter. Outside a paint it only schedules one. Both paths record the
 * covered rectangle and the offsets. paintEvent draws at offset (0, 0) and then fills the margin
 * bands with the background colour. The press and release handlers together fire OnClick for a
 * left press and release inside the widget.
 */
#include "KestromBitmapViewer.h"

#include "LayoutRules.h"
#include "QtBridge.h"

#include <QMouseEvent>
#include <QPainter>

TKestromBitmapViewer::TKestromBitmapViewer(QWidget* owner)
    : QWidget(owner)
    , FInternalBMP(std::make_unique<TBitmap>())
{
    // The bitmap is kept at 24 bits per pixel.
    FInternalBMP->SetPixelFormat(pf24bit);
    // Every pixel is painted by the bitmap or a band, so Qt need not erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true); // moves without a held button too, as the pan and cursor logic expect
    // The starting size is 30 x 30; the setter call that follows also schedules the first paint.
    resize(30, 30);
    SetBackgroundColor(clBlack);
}

TKestromBitmapViewer::~TKestromBitmapViewer() = default;

void TKestromBitmapViewer::SetBackgroundColor(TColor value)
{
    FBackgroundColor = value;
    update();
}

void TKestromBitmapViewer::ShowImage(int Y, int X)
{
    // FPainter is set only while paintEvent runs, so a call from elsewhere only schedules a
    // repaint.
    if (FPainter) {
        // The whole client area is written, also where the bitmap has no pixels (black there).
        FPainter->fillRect(rect(), Qt::black);
        if (!FInternalBMP->Empty())
            FPainter->drawImage(QPoint(X, Y), ImageOf(*FInternalBMP));
    } else {
        update();
    }
    FImageRect = CoveredRect(width(), height(), FInternalBMP->Width(), FInternalBMP->Height(), X, Y);
    FOffsetX = X;
    FOffsetY = Y;
}

void TKestromBitmapViewer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // FPainter points at this stack painter and is cleared before the painter is destroyed, so it
    // never outlives the paint.
    FPainter = &painter;
    ShowImage(0, 0);
    FPainter = nullptr;
    QColor background = QColorOf(FBackgroundColor);
    // The bands are filled after the black fill and the image, so uncovered areas end up in the
    // background colour.
    for (const TRect& band : MarginBands(width(), height(), FImageRect, FOffsetX, FOffsetY))
        painter.fillRect(QRect(band.Left, band.Top, band.Width(), band.Height()), background);
}

void TKestromBitmapViewer::mousePressEvent(QMouseEvent* event)
{
    // A click can only start with the left button.
    FClickPending = event->button() == Qt::LeftButton;
    FireMouseEvent(OnMouseDown, this, event);
}

void TKestromBitmapViewer::mouseReleaseEvent(QMouseEvent* event)
{
    // A click needs a left press and a left release inside the widget. A press at (10, 10)
    // released at (-5, 40) fires OnMouseUp but no OnClick.
    bool click = FClickPending && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    FClickPending = false;
    // OnClick is copied before OnMouseUp runs, so a mouse-up handler that replaces OnClick does
    // not change which handler this click calls.
    TWidgetEvent onClick = OnClick;
    FireMouseEvent(OnMouseUp, this, event);
    if (click && onClick)
        onClick(this);
}

void TKestromBitmapViewer::mouseMoveEvent(QMouseEvent* event)
{
    FireMouseMoveEvent(OnMouseMove, this, event);
}

void TKestromBitmapViewer::mouseDoubleClickEvent(QMouseEvent*)
{
    // This override replaces QWidget's default, which would call mousePressEvent. So the second
    // press of a double click fires no OnMouseDown and sets no pending click, and its release
    // fires OnMouseUp without OnClick.
    if (OnDblClick)
        OnDblClick(this);
}

void TKestromBitmapViewer::enterEvent(QEnterEvent*)
{
    if (OnMouseEnter)
        OnMouseEnter(this);
}

void TKestromBitmapViewer::leaveEvent(QEvent*)
{
    if (OnMouseLeave)
        OnMouseLeave(this);
}
