#pragma once

#include "Types.h"

#include <string>

// Skins of the main window: colour texts and the built-in skin.

// Whether characters 2 to 7 of the text are upper-case hexadecimal digits.
bool IsHexColorText(const std::string& text);
// The two characters at the 1-based Index read as a hexadecimal byte; EConvertError for anything else.
int HexPairToInt(const std::string& text, int index);
// "#RRGGBB" (upper-case digits) into a colour; false, leaving Color untouched, for any other text.
bool HtmlColorToColor(const std::string& text, TColor& color);

// Cell size and layout of the built-in 425 x 57 button strip: 17 columns, rows normal, down, up.
inline constexpr int DefaultSkinCellWidth = 25;
inline constexpr int DefaultSkinCellHeight = 19;
inline constexpr int DefaultSkinColumns = 17;

// The five progress-bar colours used when a skin gives none (border, back face, back gradient, fore face,
// fore gradient).
inline constexpr TColor FallbackBarColors[5] = { 0x156F37, 0xCBF5DC, 0xFFFFFF, 0xC9F5DB, 0x28C162 };

// Applies the built-in skin to the main window and forgets the stored skin.
void LoadDefaultSkin();
// Applies a skin archive. Installing archives is not built yet: an existing file gets the built-in images.
void LoadSkin(const std::string& skinFile);
