#pragma once

#include "Types.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

// Small stand-ins for the class library's panels, labels and event types on top of Qt widgets.

enum TMouseButton { mbLeft, mbRight, mbMiddle };

using TWidgetEvent = std::function<void(QWidget* sender)>;
using TMouseEvent
    = std::function<void(QWidget* sender, TMouseButton button, Qt::KeyboardModifiers shift, int x, int y)>;
using TMouseMoveEvent = std::function<void(QWidget* sender, Qt::KeyboardModifiers shift, int x, int y)>;

// The button of a Qt mouse event as the class library names it (other buttons count as the middle one).
TMouseButton MouseButtonOf(Qt::MouseButton button);
// Call a handler, when one is assigned, with the event's button, modifiers and position.
void FireMouseEvent(const TMouseEvent& handler, QWidget* sender, const QMouseEvent* event);
void FireMouseMoveEvent(const TMouseMoveEvent& handler, QWidget* sender, const QMouseEvent* event);

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

// Places the widgets added to it the way the class library aligns controls: top and bottom bands take their
// own heights across the whole width, left and right bands their own widths in what remains, one client
// widget fills the rest. Hidden widgets take no room. Widgets not added (alNone) are placed by their owner.
class TAlignLayout : public QLayout {
public:
    explicit TAlignLayout(QWidget* parent);
    ~TAlignLayout() override;

    void AddAligned(QWidget* widget, TAlign align);
    // Lays the children out at once (a size changed in code, a test that looks right after).
    void Realign();

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return int(FItems.size()); }
    QSize sizeHint() const override;
    QSize minimumSize() const override { return QSize(0, 0); }
    void setGeometry(const QRect& rect) override;

private:
    struct TItem {
        QLayoutItem* Item;
        TAlign Align;
    };
    std::vector<TItem> FItems;
};

// A panel with a colour of its own, or the parent's background when ParentBackground is set.
class TPanel : public QWidget {
    Q_OBJECT
public:
    explicit TPanel(QWidget* parent, const char* name);

    TColor Color() const { return FColor; }
    void SetColor(TColor color);
    bool ParentBackground() const { return FParentBackground; }
    void SetParentBackground(bool value);
    // Resizes and has the parent's alignment follow at once.
    void SetHeight(int height);
    void SetWidth(int width);

    TWidgetEvent OnDblClick;
    TMouseEvent OnMouseDown;
    // After every change of size, whoever made it (the parent's alignment included).
    TWidgetEvent OnResize;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TColor FColor = clBtnFace;
    bool FParentBackground = true;
};

// A label that shows its text as plain text only (file names and outside texts never become markup) and
// takes the width of its text, like an auto-sizing label.
class TLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLabel(QWidget* parent, const char* name);

    std::string Caption() const { return FCaption; }
    void SetCaption(const std::string& text);
    TColor FontColor() const { return FFontColor; }
    void SetFontColor(TColor color);

    TWidgetEvent OnDblClick;
    TMouseEvent OnMouseDown;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    std::string FCaption;
    TColor FFontColor = clBlack;
};

// An edit with its caption label, like the class library's labelled edit: the caption is set on EditLabel().
// The label is a separate widget that the owner places (usually just above the edit).
class TLabeledEdit : public QLineEdit {
    Q_OBJECT
public:
    TLabeledEdit(QWidget* parent, const char* name, TLabel* editLabel);

    TLabel* EditLabel() const { return FEditLabel; }
    std::string Text() const;
    void SetText(const std::string& text);

private:
    TLabel* FEditLabel;
};

// Re-runs the alignment of a widget's TAlignLayout, if it has one.
void RealignChildren(QWidget* parent);

// Widens every label, check box and radio button of a window laid out by hand to at least the width its text
// needs, growing the boxes and pages that hold it and the window itself, and moving what lies right of it. Parts
// with a layout of their own are left to it; a hidden part counts only as a page stacked on a shown one. A grid
// that never scrolls across sizes its columns to their cells and widens to show them all.
void FitTextControls(QWidget* window);
