#pragma once

#include "Controls.h"

#include <QWidget>

class QScrollBar;

// A scrolling container in the class library's manner: its size includes the scroll bars, children are
// placed relative to the visible origin (moving a scroll bar moves the children), and with AutoScroll the
// bars appear when the children reach past the visible area.
class TScrollBox : public QWidget {
    Q_OBJECT
public:
    explicit TScrollBox(QWidget* parent, const char* name);

    // Children of the box are created with this as their parent.
    QWidget* Viewport() const { return FViewport; }

    TColor Color() const { return FColor; }
    void SetColor(TColor color);
    bool AutoScroll() const { return FAutoScroll; }
    void SetAutoScroll(bool value);

    int ClientWidth() const;
    int ClientHeight() const;
    int HorzPosition() const { return FHorzPosition; }
    int VertPosition() const { return FVertPosition; }
    int HorzRange() const { return FHorzRange; }
    int VertRange() const { return FVertRange; }
    void SetHorzPosition(int value);
    void SetVertPosition(int value);
    bool HorzScrollBarVisible() const;
    bool VertScrollBarVisible() const;
    // Width of a vertical bar and height of a horizontal one, as the style draws them.
    int ScrollBarExtent() const;

    // Recomputes the ranges from the children and shows or hides the bars.
    void UpdateScrollBars();

    TWidgetEvent OnDblClick;
    TWidgetEvent OnResize;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void ScrollBy(int dx, int dy);
    void PlaceParts();

    QWidget* FViewport;
    QScrollBar* FHorzBar;
    QScrollBar* FVertBar;
    TColor FColor = clBtnFace;
    bool FAutoScroll = true;
    int FHorzPosition = 0;
    int FVertPosition = 0;
    int FHorzRange = 0;
    int FVertRange = 0;
    bool FUpdating = false;
};
