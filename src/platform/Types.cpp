/*
 * Converts colour values to text and back. The named-colour table is searched in both directions,
 * and ColorToRGB replaces negative system colours with fixed light-theme values. ColorToString
 * falls back to '$' plus eight hex digits, and StringToColor falls back to StrToInt, which reads
 * that '$' form back.
 */
#include "Types.h"

#include "Exceptions.h"
#include "SysUtils.h"

#include <iterator>

namespace {

struct NamedColor {
    TColor Value;
    const char* Name;
};

// Lookups stop at the first match. If two names held the same value, ColorToString would return
// the earlier name.
constexpr NamedColor kNamedColors[] = {
    {clBlack, "clBlack"},     {clMaroon, "clMaroon"},         {clGreen, "clGreen"},
    {clOlive, "clOlive"},     {clNavy, "clNavy"},             {clPurple, "clPurple"},
    {clTeal, "clTeal"},       {clGray, "clGray"},             {clSilver, "clSilver"},
    {clRed, "clRed"},         {clLime, "clLime"},             {clYellow, "clYellow"},
    {clBlue, "clBlue"},       {clFuchsia, "clFuchsia"},       {clAqua, "clAqua"},
    {clWhite, "clWhite"},     {clNone, "clNone"},             {clDefault, "clDefault"},
    {clScrollBar, "clScrollBar"}, {clBackground, "clBackground"}, {clBtnFace, "clBtnFace"},
    {clWindow, "clWindow"},   {clWindowText, "clWindowText"}, {clHighlight, "clHighlight"},
    {clHighlightText, "clHighlightText"}, {clBtnText, "clBtnText"},
};

// Fixed values for the system colours, as a default light theme shows them.
TColor SystemColor(int index)
{
    // The index is the low byte of a negative colour value. Any index not listed here gets the
    // button-face grey.
    switch (index) {
    case 0x00: return RGB(200, 200, 200);  // scroll bar
    case 0x01: return RGB(0, 0, 0);        // desktop
    case 0x05: return RGB(255, 255, 255);  // window
    case 0x08: return RGB(0, 0, 0);        // window text
    case 0x0D: return RGB(0, 120, 215);    // highlight
    case 0x0E: return RGB(255, 255, 255);  // highlight text
    case 0x12: return RGB(0, 0, 0);        // button text
    default: return RGB(240, 240, 240);    // button face and the rest
    }
}

} // namespace

TColor ColorToRGB(TColor color)
{
    // Non-negative values are returned unchanged.
    if (color < 0)
        return SystemColor(color & 0xFF);
    return color;
}

std::string ColorToString(TColor color)
{
    for (const auto& named : kNamedColors)
        if (named.Value == color)
            return named.Name;
    std::string text = "$";
    // The value is cast to unsigned first, so negative system colours are written as their full
    // 32-bit pattern.
    text += IntToHex(static_cast<uint32_t>(color), 8);
    return text;
}

bool IdentToColor(const std::string& ident, TColor& color)
{
    for (const auto& named : kNamedColors)
        if (SameText(ident, named.Name)) {
            color = named.Value;
            return true;
        }
    return false;
}

TColor StringToColor(const std::string& text)
{
    TColor color;
    // Names are matched case-insensitively after trimming. Text that is not a name goes to
    // StrToInt, which raises EConvertError for anything that is not a decimal or '$' hex integer.
    if (IdentToColor(Trim(text), color))
        return color;
    return StrToInt(text);
}
