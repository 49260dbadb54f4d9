#pragma once

#include "Controls.h"
#include "Graphics.h"

#include <QWidget>
#include <memory>

enum TSkinButtonStateCount : uint8_t { sc2, sc3 };
enum TSkinButtonState : uint8_t { bsNormal, bsUp, bsDown };

// The three-state bitmap button of the main window: normal, up (hovered) and down (held) images. It follows
// the mouse by itself; its owner reacts to OnClick or OnMouseUp, which come after the button has drawn.
class TSkinButton : public QWidget {
    Q_OBJECT
public:
    explicit TSkinButton(QWidget* owner, const char* name = "");
    ~TSkinButton() override;

    TSkinButtonStateCount StateCount() const { return FStateCount; }
    void SetStateCount(TSkinButtonStateCount value) { FStateCount = value; }
    TSkinButtonState State() const { return FState; }
    // Draws the image of the state at once.
    void SetState(TSkinButtonState value) { DrawState(value); }
    bool AutoSetState() const { return FAutoSetState; }
    void SetAutoSetState(bool value) { FAutoSetState = value; }
    TColor BackgroundColor() const { return FBackgroundColor; }
    void SetBackgroundColor(TColor value);
    bool Pressed() const { return FPressed; }

    // The images themselves; the skin loader assigns into them directly, without the size rule.
    TBitmap& BMPNormal() { return *FBMPNormal; }
    TBitmap& BMPUp() { return *FBMPUp; }
    TBitmap& BMPDown() { return *FBMPDown; }
    // The property setters: a new image must match the size of each other non-empty image, else a warning
    // box is shown and the old image stays. nullptr empties the image.
    void SetBMPNormal(const TBitmap* value);
    void SetBMPUp(const TBitmap* value);
    void SetBMPDown(const TBitmap* value);

    void SetHint(const std::string& hint);

    TWidgetEvent OnClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;

    // The state changes that the mouse causes, callable as the window messages arrive.
    void MouseEnter();
    void MouseLeave();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void PressedStateHook(QWidget* sender, TMouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    TBitmap& ImageOfState(TSkinButtonState state);
    void DrawState(TSkinButtonState state);
    bool AcceptsImage(const TBitmap* value, const TBitmap& other1, const TBitmap& other2);
    bool SetStateImage(TBitmap& image, const TBitmap* value, const TBitmap& other1, const TBitmap& other2);
    void SetPointerInside(bool inside);

    bool FPressed = false;
    TSkinButtonStateCount FStateCount = sc3;
    TSkinButtonState FState = bsNormal;
    bool FAutoSetState = true;
    std::unique_ptr<TBitmap> FBMPDown;
    std::unique_ptr<TBitmap> FBMPUp;
    std::unique_ptr<TBitmap> FBMPNormal;
    TColor FBackgroundColor = clRed;
    // Qt holds back enter and leave while a button is held, so the pointer is tracked here as well.
    bool FPointerInside = false;
};
