#include "LayoutRules.h"

#include <cstdlib>

TPoint SnapToWorkArea(const TRect& workArea, int x, int y, int cx, int cy)
{
    int right = workArea.Right - cx;
    int bottom = workArea.Bottom - cy;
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
    return Bounds(workArea.Right / 2 - DefaultWindowSize / 2, workArea.Bottom / 2 - DefaultWindowSize / 2,
        DefaultWindowSize, DefaultWindowSize);
}

std::vector<int> ToolButtonLefts(int firstLeft, int step, const std::vector<bool>& visible)
{
    std::vector<int> lefts;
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
    for (size_t k = widths.size(); k-- > 0;) {
        lefts[k] = edge - widths[k];
        edge = lefts[k] - gap;
    }
    return lefts;
}

bool LoadPanelFits(int infoWidth, int fileNameWidth, int fileNumberWidth, int imageSizeWidth, int loadWidth)
{
    return infoWidth - fileNameWidth - fileNumberWidth - imageSizeWidth >= loadWidth;
}

std::array<bool, 9> ParseButtonsVisible(const std::string& text)
{
    std::array<bool, 9> visible {};
    for (size_t i = 0; i < visible.size(); ++i)
        visible[i] = i < text.size() && text[i] == '1';
    return visible;
}

namespace {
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
    return Bounds(x > 0 ? x : 0, y > 0 ? y : 0, CoveredExtent(w, bw, x), CoveredExtent(h, bh, y));
}

std::vector<TRect> MarginBands(int w, int h, const TRect& covered, int offsetX, int offsetY)
{
    std::vector<TRect> bands;
    int rw = covered.Width();
    int rh = covered.Height();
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
