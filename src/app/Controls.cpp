/*
 * Maps Qt mouse events onto handlers in the class library's style, and supplies its alignment
 * layout, panel, label and labelled edit. TAlignLayout keeps each item with its TAlign and, on
 * every geometry pass, carves bands off the free rectangle in a fixed order while clients fill
 * what remains. The panel's size setters realign the parent at once. FitTextControls walks a
 * window laid out by hand, recursing into plain containers. It measures the width that one-line
 * texts, nested containers and non-scrolling grids need, lets WidenToTexts move and grow the
 * parts, applies the changed bounds and widens the window.
 */
#include "Controls.h"

#include "LayoutRules.h"
#include "QtBridge.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableView>

TMouseButton MouseButtonOf(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return mbLeft;
    case Qt::RightButton:
        return mbRight;
    // Any button other than left or right, back and forward included, counts as mbMiddle.
    default:
        return mbMiddle;
    }
}

void FireMouseEvent(const TMouseEvent& handler, QWidget* sender, const QMouseEvent* event)
{
    if (handler)
        handler(sender, MouseButtonOf(event->button()), event->modifiers(), int(event->position().x()),
            int(event->position().y()));
}

void FireMouseMoveEvent(const TMouseMoveEvent& handler, QWidget* sender, const QMouseEvent* event)
{
    if (handler)
        handler(sender, event->modifiers(), int(event->position().x()), int(event->position().y()));
}

// ---- TAlignLayout ----

TAlignLayout::TAlignLayout(QWidget* parent)
    : QLayout(parent)
{
    // Zero margins and spacing make the bands touch the parent's edges and each other exactly.
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
    // With no constraint, the layout never forces a minimum or maximum size on the parent.
    setSizeConstraint(QLayout::SetNoConstraint);
}

TAlignLayout::~TAlignLayout()
{
    // The layout owns the QWidgetItem wrappers; the widgets belong to their parent widget. An item
    // removed by takeAt has left FItems and is the caller's to delete.
    for (auto& item : FItems)
        delete item.Item;
}

void TAlignLayout::AddAligned(QWidget* widget, TAlign align)
{
    // addChildWidget makes the widget a child of the layout's parent widget before it is placed.
    addChildWidget(widget);
    FItems.push_back(TItem { new QWidgetItem(widget), align });
    invalidate();
}

void TAlignLayout::Realign()
{
    if (parentWidget())
        setGeometry(parentWidget()->rect());
}

void TAlignLayout::addItem(QLayoutItem* item)
{
    // Items added the plain Qt way fill the client area.
    FItems.push_back(TItem { item, alClient });
}

QLayoutItem* TAlignLayout::itemAt(int index) const
{
    return index >= 0 && index < int(FItems.size()) ? FItems[size_t(index)].Item : nullptr;
}

QLayoutItem* TAlignLayout::takeAt(int index)
{
    if (index < 0 || index >= int(FItems.size()))
        return nullptr;
    QLayoutItem* item = FItems[size_t(index)].Item;
    FItems.erase(FItems.begin() + index);
    return item;
}

QSize TAlignLayout::sizeHint() const
{
    // The preferred size is the parent's current size, so the layout never asks the parent to
    // grow.
    return parentWidget() ? parentWidget()->size() : QSize(0, 0);
}

void TAlignLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    QRect free = contentsRect();
    // The class library aligns top bands first, then bottom, left, right and client.
    for (TAlign pass : { alTop, alBottom, alLeft, alRight, alClient }) {
        // Within one pass, widgets go in the order they were added: the first top band is the
        // topmost and the first bottom band the bottommost. Example: in 0,0 200x100, a top band of
        // 20 gets y 0..19 and the free top becomes 20. A bottom band of 10 gets y 90, and the free
        // bottom becomes 89. A client then gets y 20..89, a height of 70.
        for (const auto& entry : FItems) {
            QWidget* w = entry.Item->widget();
            if (entry.Align != pass || !w || w->isHidden())
                continue;
            switch (pass) {
            case alTop:
                w->setGeometry(free.left(), free.top(), free.width(), w->height());
                free.setTop(free.top() + w->height());
                break;
            case alBottom:
                // QRect's bottom() is top + height - 1, hence the +1; the same applies to right()
                // in the alRight case.
                w->setGeometry(free.left(), free.bottom() + 1 - w->height(), free.width(), w->height());
                free.setBottom(free.bottom() - w->height());
                break;
            case alLeft:
                // Once the bands overrun the area, the free height can go negative, so it is
                // clamped to zero.
                w->setGeometry(free.left(), free.top(), w->width(), std::max(free.height(), 0));
                free.setLeft(free.left() + w->width());
                break;
            case alRight:
                w->setGeometry(free.right() + 1 - w->width(), free.top(), w->width(), std::max(free.height(), 0));
                free.setRight(free.right() - w->width());
                break;
            // This case handles alClient. Several client widgets would all get the same remaining
            // rectangle.
            default:
                w->setGeometry(free.left(), free.top(), std::max(free.width(), 0), std::max(free.height(), 0));
                break;
            }
        }
    }
}

void RealignChildren(QWidget* parent)
{
    // Only TAlignLayout has Realign; a parent with another layout, no layout or no parent is left
    // as it is.
    if (auto* layout = dynamic_cast<TAlignLayout*>(parent ? parent->layout() : nullptr))
        layout->Realign();
}

// ---- TPanel ----

TPanel::TPanel(QWidget* parent, const char* name)
    : QWidget(parent)
{
    setObjectName(name);
}

void TPanel::SetColor(TColor color)
{
    FColor = color;
    update();
}

void TPanel::SetParentBackground(bool value)
{
    FParentBackground = value;
    update();
}

void TPanel::SetHeight(int height)
{
    resize(width(), std::max(height, 0));
    // The panel is a band in its parent's alignment, so it is the parent's layout that must rerun.
    RealignChildren(parentWidget());
}

void TPanel::SetWidth(int width)
{
    resize(std::max(width, 0), height());
    RealignChildren(parentWidget());
}

void TPanel::paintEvent(QPaintEvent*)
{
    // With the parent's background the panel simply lets the parent show through.
    if (FParentBackground)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), QColorOf(FColor));
}

void TPanel::mousePressEvent(QMouseEvent* event)
{
    FireMouseEvent(OnMouseDown, this, event);
}

void TPanel::mouseDoubleClickEvent(QMouseEvent*)
{
    if (OnDblClick)
        OnDblClick(this);
}

void TPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (OnResize)
        OnResize(this);
}

// ---- TLabel ----

TLabel::TLabel(QWidget* parent, const char* name)
    : QLabel(parent)
{
    setObjectName(name);
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
}

void TLabel::SetCaption(const std::string& text)
{
    FCaption = text;
    setText(QStr(text));
    adjustSize();
}

void TLabel::SetFontColor(TColor color)
{
    FFontColor = color;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, QColorOf(color));
    setPalette(p);
}

void TLabel::mousePressEvent(QMouseEvent* event)
{
    if (OnMouseDown)
        FireMouseEvent(OnMouseDown, this, event);
    else
        QLabel::mousePressEvent(event); // unhandled presses reach the panel beneath
}

void TLabel::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (OnDblClick)
        OnDblClick(this);
    else
        QLabel::mouseDoubleClickEvent(event);
}

TLabeledEdit::TLabeledEdit(QWidget* parent, const char* name, TLabel* editLabel)
    : QLineEdit(parent)
    , FEditLabel(editLabel)
{
    setObjectName(name);
    // The buddy lets the label's mnemonic move focus to this edit.
    editLabel->setBuddy(this);
}

std::string TLabeledEdit::Text() const
{
    return text().toStdString();
}

void TLabeledEdit::SetText(const std::string& text)
{
    setText(QStr(text));
    setCursorPosition(0); // a long path shows its start
}

// ---- widening to texts ----

namespace {

QRect QRectOf(const TRect& r)
{
    return QRect(r.Left, r.Top, r.Width(), r.Height());
}

TRect TRectOf(const QRect& r)
{
    return Bounds(r.x(), r.y(), r.width(), r.height());
}

// A one-line text control: its text decides its width.
bool HasOneLineText(const QWidget* w)
{
    if (auto* label = qobject_cast<const QLabel*>(w))
        return !label->text().isEmpty() && !label->wordWrap();
    return qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w);
}

// Shown, or a page stacked on the same spot as a shown sibling.
bool TakesPart(const QWidget* w, const std::vector<QWidget*>& siblings)
{
    if (!w->isHidden())
        return true;
    // A hidden widget counts when a shown sibling has exactly the same geometry, as with pages
    // stacked on one spot.
    return std::any_of(siblings.begin(), siblings.end(),
        [w](const QWidget* s) { return s != w && !s->isHidden() && s->geometry() == w->geometry(); });
}

// A box or panel holding controls placed by hand; the inner parts of other controls are theirs.
bool IsPlainContainer(const QWidget* w)
{
    // The metaObject test matches a plain QWidget only, not subclasses, so views and other
    // composite controls are not entered.
    return !w->layout()
        && (qobject_cast<const QGroupBox*>(w) || qobject_cast<const TPanel*>(w)
            || w->metaObject() == &QWidget::staticMetaObject);
}

// A grid that never scrolls across: every column but the last (which takes the rest) gets the width of its widest
// cell, all rows counted; gives the width the grid needs to show every column whole.
int FitGridColumns(QTableView* grid)
{
    const QAbstractItemModel* model = grid->model();
    const int columns = model->columnCount();
    // The count starts with the two frame borders.
    int needed = 2 * grid->frameWidth();
    for (int c = 0; c < columns; ++c) {
        int widest = 0;
        // Every row is measured, not just the visible ones, so the cost grows with rows times
        // columns.
        for (int r = 0; r < model->rowCount(); ++r)
            widest = std::max(widest, grid->sizeHintForIndex(model->index(r, c)).width());
        widest += grid->showGrid() ? 1 : 0; // the grid line
        // The last column's width is left to the grid, but it still counts toward the needed
        // width.
        if (c + 1 < columns)
            grid->setColumnWidth(c, widest);
        needed += widest;
    }
    // The vertical scroll bar's width is added when the bar is always shown, or when it is shown
    // as needed and the rows are taller than the inner height.
    if (grid->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn
        || (grid->verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded
            && grid->verticalHeader()->length() > grid->height() - 2 * grid->frameWidth()))
        needed += grid->verticalScrollBar()->sizeHint().width();
    return needed;
}

bool NeverScrollsAcross(const QWidget* w)
{
    auto* grid = qobject_cast<const QTableView*>(w);
    // A model is required because FitGridColumns reads it.
    return grid && grid->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff && grid->model();
}

// Fits the children of a container laid out by hand and gives the width the container needs.
int FitChildren(QWidget* container)
{
    std::vector<QWidget*> all;
    for (QObject* child : container->children())
        if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow())
            all.push_back(w);
    std::vector<QWidget*> parts;
    std::vector<TFitItem> items;
    for (QWidget* w : all) {
        // Hidden widgets are skipped unless they are stacked on a shown sibling; the full list is
        // passed so that hidden siblings are checked too.
        if (!TakesPart(w, all))
            continue;
        TFitItem item { TRectOf(w->geometry()), 0 };
        if (HasOneLineText(w)) {
            const QSize hint = w->sizeHint();
            // A control never sized takes its text's size, as it would when first shown.
            if (!w->testAttribute(Qt::WA_Resized))
                item.Bounds = Bounds(item.Bounds.Left, item.Bounds.Top, hint.width(), hint.height());
            item.NeededWidth = hint.width();
        } else if (IsPlainContainer(w)) {
            // The nested container is fitted first, and the width it needs is reported upward to
            // this level.
            item.NeededWidth = FitChildren(w);
        } else if (NeverScrollsAcross(w)) {
            item.NeededWidth = FitGridColumns(static_cast<QTableView*>(w));
        }
        parts.push_back(w);
        items.push_back(item);
    }
    // WidenToTexts is given the measured items and the container's width. The bounds in items are
    // then applied, and its result is the width this container needs.
    const int width = WidenToTexts(items, container->width());
    for (size_t i = 0; i < parts.size(); ++i)
        if (parts[i]->geometry() != QRectOf(items[i].Bounds))
            parts[i]->setGeometry(QRectOf(items[i].Bounds));
    return width;
}

} // namespace

void FitTextControls(QWidget* window)
{
    // Windows with a layout are left to it, and a null window does nothing.
    if (!window || window->layout())
        return;
    const int width = FitChildren(window);
    // The window only ever grows, never shrinks.
    if (width <= window->width())
        return;
    // A fixed-width window (minimum equal to maximum) cannot be resized past its maximum, so its
    // fixed width is raised. Other windows are resized and keep their height.
    if (window->minimumWidth() == window->maximumWidth())
        window->setFixedWidth(width);
    else
        window->resize(width, window->height());
}
