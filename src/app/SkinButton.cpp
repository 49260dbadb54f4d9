/*
 * Draws a bitmap button that shows its normal, up or down image as the mouse hovers, presses and
 * releases. Enter, leave and move events feed SetPointerInside, which calls MouseEnter or
 * MouseLeave only when the inside flag flips. Those methods read FPressed, FStateCount and
 * FAutoSetState to pick the next state. DrawState then resizes the widget to that state's image
 * and repaints. The image setters refuse an image whose size differs from another non-empty state
 * image.
 */
#include "SkinButton.h"

#include "KvApplication.h"
#include "QtBridge.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {
const char* const WrongStateImageText
    = "Вы пытаетесь установить неверное изображение состояния. Размеры устанавливаемого изображения состояния "
      "должны совпадать с размерами одного из уже установленных состояний.";
const char* const WrongStateImageCaption = "Внимание!";
} // namespace

TSkinButton::TSkinButton(QWidget* owner, const char* name)
    : QWidget(owner)
    , FBMPDown(std::make_unique<TBitmap>())
    , FBMPUp(std::make_unique<TBitmap>())
    , FBMPNormal(std::make_unique<TBitmap>())
{
    setObjectName(name);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    resize(20, 17);
    // The pressed flag and the down image come through OnMouseDown, so an owner that assigns its
    // own handler replaces this one, and the button then never becomes pressed.
    OnMouseDown = [this](QWidget* sender, TMouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
        PressedStateHook(sender, button, shift, x, y);
    };
}

TSkinButton::~TSkinButton() = default;

void TSkinButton::SetBackgroundColor(TColor value)
{
    if (value == FBackgroundColor)
        return;
    FBackgroundColor = value;
    update();
}

void TSkinButton::SetHint(const std::string& hint)
{
    setToolTip(PlainHint(hint));
}

TBitmap& TSkinButton::ImageOfState(TSkinButtonState state)
{
    switch (state) {
    case bsUp:
        return *FBMPUp;
    case bsDown:
        return *FBMPDown;
    default:
        return *FBMPNormal;
    }
}

void TSkinButton::DrawState(TSkinButtonState state)
{
    const TBitmap& image = ImageOfState(state);
    // An empty image keeps the current size, and paintEvent then fills the button with the
    // background colour.
    if (!image.Empty())
        resize(image.Width(), image.Height());
    FState = state;
    update();
}

void TSkinButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const TBitmap& image = ImageOfState(FState);
    if (image.Empty()) {
        painter.fillRect(rect(), QColorOf(FBackgroundColor));
        return;
    }
    // Images filled in through BMPNormal() and the like bypass DrawState, so the size is put right
    // here when it is painted.
    if (width() != image.Width() || height() != image.Height())
        resize(image.Width(), image.Height());
    painter.drawImage(QPoint(0, 0), ImageOf(image));
}

bool TSkinButton::AcceptsImage(const TBitmap* value, const TBitmap& other1, const TBitmap& other2)
{
    if (!value)
        return true;
    // Empty images take no part: with up and down both empty, a 20x17 normal image is accepted
    // whatever its size.
    for (const TBitmap* other : { &other1, &other2 }) {
        if (!other->Empty() && (other->Width() != value->Width() || other->Height() != value->Height())) {
            ApplicationMessageBox(WrongStateImageText, WrongStateImageCaption, TMessageKind::Warning);
            return false;
        }
    }
    return true;
}

bool TSkinButton::SetStateImage(TBitmap& image, const TBitmap* value, const TBitmap& other1, const TBitmap& other2)
{
    if (!AcceptsImage(value, other1, other2))
        return false;
    if (value)
        image.Assign(value);
    else
        image.FreeImage();
    return true;
}

void TSkinButton::SetBMPNormal(const TBitmap* value)
{
    // Only the normal image switches the shown state; the up and down setters merely repaint.
    if (SetStateImage(*FBMPNormal, value, *FBMPDown, *FBMPUp))
        DrawState(bsNormal);
}

void TSkinButton::SetBMPUp(const TBitmap* value)
{
    // The state on show is drawn again only if it is this one.
    if (SetStateImage(*FBMPUp, value, *FBMPNormal, *FBMPDown))
        update();
}

void TSkinButton::SetBMPDown(const TBitmap* value)
{
    if (SetStateImage(*FBMPDown, value, *FBMPNormal, *FBMPUp))
        update();
}

void TSkinButton::PressedStateHook(QWidget*, TMouseButton button, Qt::KeyboardModifiers, int, int)
{
    if (button != mbLeft)
        return;
    FPressed = true;
    if (FAutoSetState)
        DrawState(bsDown);
}

void TSkinButton::MouseEnter()
{
    if (!FAutoSetState || !FPressed)
        return;
    // Coming back while held shows the down image again, but only from the state that MouseLeave
    // left: up with three states, normal with two.
    if (FStateCount == sc3 ? FState == bsUp : FState == bsNormal)
        DrawState(bsDown);
}

void TSkinButton::MouseLeave()
{
    if (!FAutoSetState)
        return;
    // Leaving while held drops down to up or normal, so a return can restore it; without a press,
    // a hover image falls back to normal.
    if (FPressed) {
        if (FState == bsDown)
            DrawState(FStateCount == sc3 ? bsUp : bsNormal);
    } else if (FState == bsUp) {
        DrawState(bsNormal);
    }
}

void TSkinButton::SetPointerInside(bool inside)
{
    if (inside == FPointerInside)
        return;
    FPointerInside = inside;
    if (inside)
        MouseEnter();
    else
        MouseLeave();
}

void TSkinButton::enterEvent(QEnterEvent*)
{
    SetPointerInside(true);
}

void TSkinButton::leaveEvent(QEvent*)
{
    SetPointerInside(false);
}

void TSkinButton::mousePressEvent(QMouseEvent* event)
{
    // A press implies the pointer is inside, even if no enter event came before it.
    FPointerInside = true;
    FireMouseEvent(OnMouseDown, this, event);
}

void TSkinButton::mouseMoveEvent(QMouseEvent* event)
{
    // While a button is held, crossing the edge is found from moves, since enter and leave events
    // do not arrive.
    if (event->buttons() != Qt::NoButton)
        SetPointerInside(rect().contains(event->position().toPoint()));
    // The hover image appears only with three states and no press under way.
    if (FStateCount == sc3 && !FPressed && FState == bsNormal)
        DrawState(bsUp);
}

void TSkinButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        FPressed = false;
        if (FAutoSetState)
            DrawState(bsNormal);
    }
    // A release outside the button still raises OnMouseUp but never OnClick.
    bool inside = rect().contains(event->position().toPoint());
    // The handlers may close the window and with it this button; nothing here is touched after them.
    TMouseEvent mouseUp = OnMouseUp;
    TWidgetEvent click = OnClick;
    FireMouseEvent(mouseUp, this, event);
    if (click && event->button() == Qt::LeftButton && inside)
        click(this);
}
