#pragma once

// Skin archives: the colour texts and the checks of SkinInfo.txt and Buttons.bmp, made before any of a skin
// is applied, so that a skin is applied whole or not at all.

#include "Types.h"

#include <array>
#include <cstdint>
#include <string>

// Whether characters 2 to 7 of the text are upper-case hexadecimal digits.
bool IsHexColorText(const std::string& text);
// The two characters at the 1-based Index read as a hexadecimal byte; EConvertError for anything else.
int HexPairToInt(const std::string& text, int index);
// "#RRGGBB" (upper-case digits) into a colour; false, leaving Color untouched, for any other text.
bool HtmlColorToColor(const std::string& text, TColor& color);

// The five progress-bar colours used when a skin gives none (border, back face, back gradient, fore face,
// fore gradient).
inline constexpr TColor FallbackBarColors[5] = { 0x156F37, 0xCBF5DC, 0xFFFFFF, 0xC9F5DB, 0x28C162 };

struct TSkinRect {
    int X = 0, Y = 0, W = 0, H = 0;
};

// A panel colour: "WIN" (the system's button face, drawn over the parent's background) or an explicit colour.
struct TSkinPanelColor {
    bool Win = true;
    TColor Color = 0;
};

struct TSkin {
    // Keys 1 to 48: for each button of the skin table its normal, down and up image.
    std::array<TSkinRect, 48> Buttons {};
    int ButtonsPanelHeight = 20;
    TSkinPanelColor ButtonsPanelColor;
    int FlashPanelHeight = 20;
    TSkinPanelColor FlashPanelColor;
    int16_t BetweenWidth = 3;
    // The five colours of the seek bar, then the five of the load bar.
    std::array<TColor, 10> BarColors {};
};

// Reads "X,Y,W,H": X before the first comma, Y before the second, W before the third, H the rest. False when a
// comma is missing or a part is not an integer.
bool ParseSkinRect(const std::string& text, TSkinRect& rect);

// Biggest Buttons.bmp accepted, checked from its header before it is decoded.
inline constexpr int MaxSkinBitmapSide = 4096;
// Width and height from a BMP file's header (the height without its sign); false when the header is not there.
bool ReadBmpHeaderSize(const std::string& fileName, int& width, int& height);

// Reads SkinInfo.txt for a Buttons.bmp of the given size. False (skin untouched beyond the keys read) when a
// Buttons key is missing, is not four integers, or names a rectangle with a side below 1 or reaching outside
// the bitmap. A height or gap that is not an integer raises EConvertError, as the platform's conversion does.
bool ReadSkinInfo(const std::string& infoFile, int bmpWidth, int bmpHeight, TSkin& skin);
