/*
 * Integer geometry for the main window and picture view: snapping a moved window to the work area,
 * the default window bounds, placing tool and window buttons in a row, reading the stored button
 * flags, and splitting a control into the part a picture covers and the background bands around
 * it. None of the functions keeps state; each result comes only from its arguments. WidenToTexts
 * groups items into columns by shared edges, settles the columns left to right so that pushes add
 * up, and then works out how wide the container has to become.
 */
#include "LayoutRules.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

TPoint SnapToWorkArea(const TRect& workArea, int x, int y, int cx, int cy)
{
    // right and bottom are the left and top at which the window's right or bottom edge meets the
    // work area's.
    int right = workArea.Right - cx;
    int bottom = workArea.Bottom - cy;
    // A window already flush with the opposite edge is not snapped. Example: Left 0, Right 1000,
    // cx 990 gives right 10. x 5 snaps to 0 and then skips the right check; x 10 stays at 10.
    if (x != right && std::abs(workArea.Left - x) <= SnapDistance)
        x = workArea.Left;
    if (x != workArea.Left && std::abs(right - x) <= SnapDistance)
        x = right;
    if (y != bottom && std::abs(workArea.Top - y) <= SnapDistance)
        y = workArea.Top;
    if (y != workArea.Top && std::abs(bottom - y) <= SnapDistance)
        y = bottom;
    return Point(x, y);
}

TRect DefaultWindowBounds(const TRect& workArea)
{
    // Only Right and Bottom are used, halved. Example: 1920 x 1080 gives left 960 - 200 = 760 and
    // top 540 - 200 = 340.
    return Bounds(workArea.Right / 2 - DefaultWindowSize / 2, workArea.Bottom / 2 - DefaultWindowSize / 2,
        DefaultWindowSize, DefaultWindowSize);
}

std::vector<int> ToolButtonLefts(int firstLeft, int step, const std::vector<bool>& visible)
{
    std::vector<int> lefts;
    // A hidden button still gets a left, the same as the next one's. Example: firstLeft 10, step
    // 30, visible {1,0,1} gives 10, 40, 40.
    for (size_t i = 0; i < visible.size(); ++i) {
        if (i == 0)
            lefts.push_back(firstLeft);
        else
            lefts.push_back(lefts.back() + (visible[i - 1] ? step : 0));
    }
    return lefts;
}

std::vector<int> RightAlignedLefts(int panelWidth, const std::vector<int>& widths, int gap)
{
    std::vector<int> lefts(widths.size());
    int edge = panelWidth;
    // k-- > 0 counts down from size - 1 to 0 without wrapping the unsigned index. Example:
    // panelWidth 100, widths {20,30}, gap 5 gives lefts 45, 70.
    for (size_t k = widths.size(); k-- > 0;) {
        lefts[k] = edge - widths[k];
        edge = lefts[k] - gap;
    }
    return lefts;
}

int ButtonRowWidth(int toolsRight, const std::vector<int>& windowButtonWidths, int gap)
{
    // Each window button adds its width and one gap. Example: 200 and {30,30} with gap 4 gives
    // 268.
    int width = toolsRight;
    for (int w : windowButtonWidths)
        width += gap + w;
    return width;
}

bool LoadPanelFits(int infoWidth, int fileNameWidth, int fileNumberWidth, int imageSizeWidth, int loadWidth)
{
    return infoWidth - fileNameWidth - fileNumberWidth - imageSizeWidth >= loadWidth;
}

std::array<bool, 9> ParseButtonsVisible(const std::string& text)
{
    // Text shorter than nine characters leaves the remaining flags false, and characters past the
    // ninth are ignored.
    std::array<bool, 9> visible {};
    for (size_t i = 0; i < visible.size(); ++i)
        visible[i] = i < text.size() && text[i] == '1';
    return visible;
}

namespace {
// The covered length along one axis. With a negative offset the picture starts before the control:
// size 100, bitmap 150, offset -30 gives 120, clamped to 100, while offset -200 gives 0. With a
// non-negative offset, a smaller bitmap covers its own size and a larger one covers from the
// offset to the far edge.
int CoveredExtent(int size, int bitmapSize, int offset)
{
    if (offset < 0) {
        int shown = bitmapSize + offset;
        if (shown >= size)
            return size;
        return shown < 0 ? 0 : shown;
    }
    return bitmapSize < size ? bitmapSize : size - offset;
}
} // namespace

TRect CoveredRect(int w, int h, int bw, int bh, int x, int y)
{
    // A negative offset puts the covered part's corner at 0.
    return Bounds(x > 0 ? x : 0, y > 0 ? y : 0, CoveredExtent(w, bw, x), CoveredExtent(h, bh, y));
}

std::vector<TRect> MarginBands(int w, int h, const TRect& covered, int offsetX, int offsetY)
{
    std::vector<TRect> bands;
    int rw = covered.Width();
    int rh = covered.Height();
    // The top band appears only when the picture is pushed down, the bottom one whenever the
    // covered part is shorter than the control. The left and right bands run the full height, so
    // they also cover the corners.
    if (offsetY > 0)
        bands.push_back(Bounds(0, 0, w, covered.Top));
    if (rh < h)
        bands.push_back(Bounds(0, covered.Top + rh, w, h - rh));
    if (offsetX > 0)
        bands.push_back(Bounds(0, 0, covered.Left, h));
    if (rw < w)
        bands.push_back(Bounds(covered.Left + rw, 0, w - rw, h));
    return bands;
}

int WidenToTexts(std::vector<TFitItem>& items, int containerWidth)
{
    const size_t n = items.size();
    // All tests and results use the bounds from before any change, so moving an item never changes
    // which items it pushes.
    std::vector<TRect> old(n);
    for (size_t i = 0; i < n; ++i)
        old[i] = items[i].Bounds;
    auto sameColumn = [&](size_t a, size_t b) { return old[a].Left == old[b].Left && old[a].Right == old[b].Right; };
    auto before = [&](size_t a, size_t b) { // a lies left of b in a row they share
        return old[a].Right <= old[b].Left && !sameColumn(a, b) && old[a].Top < old[b].Bottom
            && old[b].Top < old[a].Bottom;
    };
    // Left to right: every item that can push another is settled before it.
    std::vector<size_t> order(n);
    // Sorting by (Left, Right) keeps each column's items together. An item of positive width that
    // lies before another has the smaller Left, so its column is settled first.
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return std::pair(old[a].Left, old[a].Right) < std::pair(old[b].Left, old[b].Right);
    });
    std::vector<int> shift(n, 0), grow(n, 0);
    for (size_t g = 0; g < n;) {
        size_t end = g + 1;
        // end stops at the first item whose edges differ, which closes the column group.
        while (end < n && sameColumn(order[g], order[end]))
            ++end;
        int columnShift = 0, columnGrow = 0;
        for (size_t k = g; k < end; ++k) {
            const size_t m = order[k];
            // A NeededWidth of 0 or one below the current width gives at most 0, so no item
            // shrinks. Example: width 80, needed 100 gives 20.
            columnGrow = std::max(columnGrow, items[m].NeededWidth - old[m].Width());
            // The column moves by the largest right-edge gain (shift + grow) of any item before
            // any of its members. Example: A grows 20, so B to its right shifts 20; if B grows 10,
            // C to the right of B shifts 30.
            for (size_t i = 0; i < n; ++i)
                if (before(i, m))
                    columnShift = std::max(columnShift, shift[i] + grow[i]);
        }
        // Every member takes the same shift and growth, so items that shared both edges still
        // share them.
        for (size_t k = g; k < end; ++k) {
            shift[order[k]] = columnShift;
            grow[order[k]] = columnGrow;
        }
        g = end;
    }
    // The smallest positive left among the items, or containerWidth when no item has a positive
    // left.
    int leftMargin = containerWidth;
    for (size_t i = 0; i < n; ++i)
        if (old[i].Left > 0)
            leftMargin = std::min(leftMargin, old[i].Left);
    int width = containerWidth;
    for (size_t i = 0; i < n; ++i) {
        items[i].Bounds = Bounds(old[i].Left + shift[i], old[i].Top, old[i].Width() + grow[i], old[i].Height());
        // Each item keeps the room it had on the right, clamped to 0..leftMargin. Example:
        // container 300, leftMargin 8, an old right edge of 290 that moves to 310 gives 318. width
        // starts at containerWidth, so it never shrinks.
        width = std::max(width, items[i].Bounds.Right + std::clamp(containerWidth - old[i].Right, 0, leftMargin));
    }
    return width;
}
