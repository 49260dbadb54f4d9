/*
 * Scrolls by moving the viewport's child widgets instead of the viewport itself. Children being
 * added, removed, moved, resized, shown or hidden reach UpdateScrollBars through the event filter,
 * and resizes of the box reach it through resizeEvent. UpdateScrollBars recomputes the content
 * ranges, decides which bars show, lays out the viewport and bars, and clamps the positions.
 * Moving a bar calls SetHorzPosition or SetVertPosition, which shift every child by the
 * difference. FUpdating makes UpdateScrollBars return at once while a scroll or an update is
 * moving the children.
 */
#include "ScrollBox.h"

#include "QtBridge.h"

#include <QChildEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

TScrollBox::TScrollBox(QWidget* parent, const char* name)
    : QWidget(parent)
    , FViewport(new QWidget(this))
    , FHorzBar(new QScrollBar(Qt::Horizontal, this))
    , FVertBar(new QScrollBar(Qt::Vertical, this))
{
    setObjectName(name);
    FViewport->setObjectName(QStringLiteral("ScrollBoxViewport"));
    FViewport->setAutoFillBackground(true);
    // The viewport's filter catches children being added or removed and double clicks on the empty
    // area.
    FViewport->installEventFilter(this);
    FHorzBar->hide();
    FVertBar->hide();
    // The bars track the thumb: the picture follows while it is dragged.
    FHorzBar->setTracking(true);
    FVertBar->setTracking(true);
    // When SetHorzPosition's own setValue raises valueChanged, the call comes back with an equal
    // value and stops at the equality check.
    connect(FHorzBar, &QScrollBar::valueChanged, this, [this](int v) { SetHorzPosition(v); });
    connect(FVertBar, &QScrollBar::valueChanged, this, [this](int v) { SetVertPosition(v); });
    // The viewport paints the default clBtnFace through its palette because auto-fill is on.
    SetColor(FColor);
}

int TScrollBox::ScrollBarExtent() const
{
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

bool TScrollBox::HorzScrollBarVisible() const
{
    return !FHorzBar->isHidden();
}
bool TScrollBox::VertScrollBarVisible() const
{
    return !FVertBar->isHidden();
}

int TScrollBox::ClientWidth() const
{
    // A box 400 wide with a vertical bar of extent 16 gives 384; the result is never negative.
    return std::max(0, width() - (VertScrollBarVisible() ? ScrollBarExtent() : 0));
}

int TScrollBox::ClientHeight() const
{
    return std::max(0, height() - (HorzScrollBarVisible() ? ScrollBarExtent() : 0));
}

void TScrollBox::SetColor(TColor color)
{
    FColor = color;
    QPalette p = FViewport->palette();
    p.setColor(QPalette::Window, QColorOf(color));
    FViewport->setPalette(p);
}

void TScrollBox::SetAutoScroll(bool value)
{
    FAutoScroll = value;
    UpdateScrollBars();
}

void TScrollBox::ScrollBy(int dx, int dy)
{
    if (dx == 0 && dy == 0)
        return;
    // Child moves here raise Move events, and FUpdating makes those events' UpdateScrollBars calls
    // return early. A scroll shifts the children without changing the content range.
    FUpdating = true;
    for (QObject* child : FViewport->children())
        if (auto* w = qobject_cast<QWidget*>(child))
            w->move(w->x() + dx, w->y() + dy);
    FUpdating = false;
}

void TScrollBox::SetHorzPosition(int value)
{
    // Clamps to 0 through range minus client width; a range of 1000 with a client width of 384
    // allows up to 616. The outer max keeps the upper bound from falling below 0 when the content
    // fits.
    value = std::clamp(value, 0, std::max(0, FHorzRange - ClientWidth()));
    if (value == FHorzPosition)
        return;
    // The children move opposite to the position: going from 0 to 100 shifts them 100 px left.
    ScrollBy(FHorzPosition - value, 0);
    FHorzPosition = value;
    // The field is stored before setValue, so the valueChanged call that comes back finds nothing
    // to do.
    FHorzBar->setValue(value);
}

void TScrollBox::SetVertPosition(int value)
{
    value = std::clamp(value, 0, std::max(0, FVertRange - ClientHeight()));
    if (value == FVertPosition)
        return;
    ScrollBy(0, FVertPosition - value);
    FVertPosition = value;
    FVertBar->setValue(value);
}

void TScrollBox::UpdateScrollBars()
{
    if (FUpdating)
        return;
    FUpdating = true;
    // Ranges in content coordinates: a child's far edge plus what is scrolled away.
    int hRange = 0, vRange = 0;
    if (FAutoScroll) {
        for (QObject* child : FViewport->children()) {
            auto* w = qobject_cast<QWidget*>(child);
            if (!w || w->isHidden())
                continue;
            // For example, a child at x -100 that is 500 wide, scrolled by 100, gives a range of
            // 500.
            hRange = std::max(hRange, w->x() + w->width() + FHorzPosition);
            vRange = std::max(vRange, w->y() + w->height() + FVertPosition);
        }
    }
    FHorzRange = hRange;
    FVertRange = vRange;
    // Showing one bar narrows the other direction, so decide twice.
    bool hVisible = false, vVisible = false;
    // With a 400 by 300 box, content 390 by 310 and extent 16, the first pass shows only the
    // vertical bar. The second pass sees a client width of 384 and shows the horizontal bar too.
    for (int pass = 0; pass < 2; ++pass) {
        int cw = width() - (vVisible ? ScrollBarExtent() : 0);
        int ch = height() - (hVisible ? ScrollBarExtent() : 0);
        hVisible = FAutoScroll && hRange > cw;
        vVisible = FAutoScroll && vRange > ch;
    }
    FHorzBar->setVisible(hVisible);
    FVertBar->setVisible(vVisible);
    // The parts are placed after the visibility is set, so ClientWidth and ClientHeight use the
    // new bars.
    PlaceParts();
    FHorzBar->setRange(0, std::max(0, hRange - ClientWidth()));
    FHorzBar->setPageStep(std::max(1, ClientWidth()));
    FVertBar->setRange(0, std::max(0, vRange - ClientHeight()));
    FVertBar->setPageStep(std::max(1, ClientHeight()));
    FUpdating = false;
    // A shrunken range pulls the position back.
    SetHorzPosition(FHorzPosition);
    SetVertPosition(FVertPosition);
    if (!hVisible && FHorzPosition != 0)
        SetHorzPosition(0);
    if (!vVisible && FVertPosition != 0)
        SetVertPosition(0);
}

void TScrollBox::PlaceParts()
{
    int extent = ScrollBarExtent();
    // The viewport fills the box minus the bar strips, and hidden bars are still given their
    // strips.
    FViewport->setGeometry(0, 0, ClientWidth(), ClientHeight());
    FHorzBar->setGeometry(0, height() - extent, ClientWidth(), extent);
    FVertBar->setGeometry(width() - extent, 0, extent, ClientHeight());
}

bool TScrollBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FViewport) {
        if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved) {
            auto* child = static_cast<QChildEvent*>(event)->child();
            // A filter on each new child widget passes its moves and resizes to UpdateScrollBars;
            // a removal also recomputes the ranges.
            if (child->isWidgetType() && event->type() == QEvent::ChildAdded)
                child->installEventFilter(this);
            UpdateScrollBars();
        } else if (event->type() == QEvent::MouseButtonDblClick && OnDblClick) {
            OnDblClick(this);
            // Returning true consumes the double click, so the viewport handles it no further.
            return true;
        }
    } else if (watched->isWidgetType() && static_cast<QWidget*>(watched)->parentWidget() == FViewport) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            UpdateScrollBars();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TScrollBox::resizeEvent(QResizeEvent*)
{
    UpdateScrollBars();
    // OnResize runs after the bars are updated, so the handler sees the new client size.
    if (OnResize)
        OnResize(this);
}

void TScrollBox::mouseDoubleClickEvent(QMouseEvent*)
{
    // Double clicks on the box itself, outside the viewport, reach the same handler.
    if (OnDblClick)
        OnDblClick(this);
}
