#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

// A colour as the class library stores it: 0x00BBGGRR, red in the low byte.
// Values with the high byte 0xFF are system colours (clWindow, ...); ColorToRGB resolves them.
using TColor = int32_t;

constexpr TColor RGB(uint8_t r, uint8_t g, uint8_t b) { return TColor(r | (g << 8) | (b << 16)); }
constexpr uint8_t GetRValue(TColor c) { return uint8_t(c & 0xFF); }
constexpr uint8_t GetGValue(TColor c) { return uint8_t((c >> 8) & 0xFF); }
constexpr uint8_t GetBValue(TColor c) { return uint8_t((c >> 16) & 0xFF); }

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clLtGray = clSilver;
inline constexpr TColor clDkGray = clGray;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;
// System colours: the index of the system colour in the low byte.
inline constexpr TColor clScrollBar = TColor(0xFF000000);
inline constexpr TColor clBackground = TColor(0xFF000001);
inline constexpr TColor clBtnFace = TColor(0xFF00000F);
inline constexpr TColor clWindow = TColor(0xFF000005);
inline constexpr TColor clWindowText = TColor(0xFF000008);
inline constexpr TColor clHighlight = TColor(0xFF00000D);
inline constexpr TColor clHighlightText = TColor(0xFF00000E);
inline constexpr TColor clBtnText = TColor(0xFF000012);

// Resolves a system colour to fixed RGB values (a light desktop theme); plain colours pass through.
TColor ColorToRGB(TColor color);
// "clRed" for a named constant, else "$" and 8 upper-case hex digits.
std::string ColorToString(TColor color);
// A constant name (any case) or a number as StrToInt reads it ("$00FF8000", "255"); bad text raises EConvertError.
TColor StringToColor(const std::string& text);
bool IdentToColor(const std::string& ident, TColor& color);

struct TPoint {
    int X = 0;
    int Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

// Half-open rectangle: Right and Bottom are outside.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

constexpr TRect Rect(int left, int top, int right, int bottom) { return TRect{left, top, right, bottom}; }
constexpr TRect Bounds(int left, int top, int width, int height) { return TRect{left, top, left + width, top + height}; }
constexpr TPoint Point(int x, int y) { return TPoint{x, y}; }

// Intersection; false (and an empty result) when the two do not overlap.
inline bool IntersectRect(TRect& result, const TRect& a, const TRect& b)
{
    result = TRect{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                   std::min(a.Bottom, b.Bottom)};
    if (result.IsEmpty()) {
        result = TRect{};
        return false;
    }
    return true;
}

// One palette entry, in the order of a BMP colour table.
struct TRGBQuad {
    uint8_t Blue = 0;
    uint8_t Green = 0;
    uint8_t Red = 0;
    uint8_t Reserved = 0;
    friend bool operator==(const TRGBQuad&, const TRGBQuad&) = default;
};

inline TColor QuadToColor(const TRGBQuad& q) { return RGB(q.Red, q.Green, q.Blue); }
inline TRGBQuad ColorToQuad(TColor c) { return TRGBQuad{GetBValue(c), GetGValue(c), GetRValue(c), 0}; }
