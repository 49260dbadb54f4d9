#pragma once

#include "Types.h"

#include <array>
#include <string>
#include <vector>

// Window and picture-view arithmetic, kept free of widgets so that it can be checked on its own.

// Distance in pixels within which a moved window jumps to an edge of the work area.
inline constexpr int SnapDistance = 15;
inline constexpr int MinWindowWidth = 400;
inline constexpr int MinWindowHeight = 75;
inline constexpr int DefaultWindowSize = 400;

// The top-left corner a window of cx x cy pixels takes when it is moved to (x, y).
TPoint SnapToWorkArea(const TRect& workArea, int x, int y, int cx, int cy);

// 400 x 400 around the middle of the work area (right and bottom halved, truncated toward zero).
TRect DefaultWindowBounds(const TRect& workArea);

// Lefts of a row of buttons laid out from the first one's left: each next button moves on by `step` only when
// the one before it is visible, so hidden buttons leave no gap.
std::vector<int> ToolButtonLefts(int firstLeft, int step, const std::vector<bool>& visible);

// Lefts of the buttons right-aligned in a panel of width `panelWidth`, from the last (rightmost) backwards:
// widths are given left to right, and the result is in the same order.
std::vector<int> RightAlignedLefts(int panelWidth, const std::vector<int>& widths, int gap);

// Width of a button row that holds the tool buttons up to toolsRight (the right edge of the last one shown) and
// the window buttons of these widths right-aligned, with the gap between any two buttons: the narrowest row in
// which no button covers another.
int ButtonRowWidth(int toolsRight, const std::vector<int>& windowButtonWidths, int gap);

// The load-time panel is shown only when the three panels on its left leave it room.
bool LoadPanelFits(int infoWidth, int fileNameWidth, int fileNumberWidth, int imageSizeWidth, int loadWidth);

// Nine tool-button flags from the stored text: only a '1' at position i shows button i.
std::array<bool, 9> ParseButtonsVisible(const std::string& text);

// Part of a W x H control covered by a BW x BH picture drawn at offset (x, y).
TRect CoveredRect(int w, int h, int bw, int bh, int x, int y);

// The background bands around the covered rectangle, in painting order (above, below, left, right).
std::vector<TRect> MarginBands(int w, int h, const TRect& covered, int offsetX, int offsetY);

// One control in a container, for widening controls to their texts.
struct TFitItem {
    TRect Bounds;
    int NeededWidth = 0; // 0: any width will do
};

// Widens every item to its needed width without changing the order of the items across: an item right of a
// widened one (its left edge at or past the old right edge, their rows overlapping) moves right by as much, items
// that shared their left and right edges (stacked pages, a column of boxes) keep sharing them. The container
// widens where the items then need it, each keeping the room it left to the container's right edge up to the
// smallest margin the items keep on the left. Gives the container's width after, never less than before.
int WidenToTexts(std::vector<TFitItem>& items, int containerWidth);
