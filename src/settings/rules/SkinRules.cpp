/*
 * Checks and reads a skin's SkinInfo.txt against the size that ReadBmpHeaderSize takes from the
 * Buttons.bmp header, so that ReadSkinInfo can refuse any button rectangle that cannot be cut from
 * the bitmap. ParseSkinRect turns each Buttons value into a rectangle, and colour texts go through
 * HtmlColorToColor, which relies on IsHexColorText and HexPairToInt. Every value is read through
 * ReadLangString, so a missing or blank value gives the default.
 */
#include "SkinRules.h"

#include "Exceptions.h"
#include "IniFiles.h"
#include "LangTables.h"
#include "SysUtils.h"

#include <fstream>

namespace {

// Lower-case a to f do not count.
bool IsUpperHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// Colour keys of the seek bar and the load bar in the skin table's order; a load-bar colour that is invalid
// falls back like the seek bar's.
constexpr const char* BarColorKeys[10] = { "FrameBarBorderColor", "FrameBarBackColorFace", "FrameBarBackColorGrad",
    "FrameBarForeColorFace", "FrameBarForeColorGrad", "LoadBarBorderColor", "LoadBarBackColorFace",
    "LoadBarBackColorGrad", "LoadBarForeColorFace", "LoadBarForeColorGrad" };

std::string Param(const TIniFile& ini, const char* key, const char* fallback)
{
    std::string value;
    ReadLangString(ini, "Param", key, value, fallback);
    return value;
}

// Any text that is not "#RRGGBB", "WIN" included, leaves the panel on the system colour.
TSkinPanelColor PanelColor(const std::string& text)
{
    TSkinPanelColor c;
    c.Win = !HtmlColorToColor(text, c.Color);
    return c;
}

// The last byte becomes the most significant, so the bytes {0x0C,0,0,0} give 12.
uint32_t LittleEndian(const unsigned char* p, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace

bool IsHexColorText(const std::string& text)
{
    // Only characters 2 to 7 are checked; the first character and anything after the seventh are
    // not looked at.
    if (text.size() < 7)
        return false;
    for (size_t i = 1; i < 7; ++i)
        if (!IsUpperHexDigit(text[i]))
            return false;
    return true;
}

int HexPairToInt(const std::string& text, int index)
{
    if (index < 1 || size_t(index) + 1 > text.size())
        throw EConvertError("'' is not a valid integer value");
    // With "#1A2B3C" and index 2 the pair is "1A", which gives 26.
    return StrToInt("$" + text.substr(size_t(index) - 1, 2));
}

bool HtmlColorToColor(const std::string& text, TColor& color)
{
    if (text.size() != 7 || text[0] != '#' || !IsHexColorText(text))
        return false;
    // The text is ordered red, green, blue, but the colour word holds blue in the high byte:
    // "#1A2B3C" gives 0x3C2B1A.
    color = TColor((HexPairToInt(text, 6) << 16) | (HexPairToInt(text, 4) << 8) | HexPairToInt(text, 2));
    return true;
}

bool ParseSkinRect(const std::string& text, TSkinRect& rect)
{
    size_t c1 = text.find(',');
    // Each comma is searched for only after the one before it is found, so a single npos carries
    // through to c3.
    size_t c2 = c1 == std::string::npos ? c1 : text.find(',', c1 + 1);
    size_t c3 = c2 == std::string::npos ? c2 : text.find(',', c2 + 1);
    if (c3 == std::string::npos)
        return false;
    try {
        rect.X = StrToInt(text.substr(0, c1));
        rect.Y = StrToInt(text.substr(c1 + 1, c2 - c1 - 1));
        rect.W = StrToInt(text.substr(c2 + 1, c3 - c2 - 1));
        rect.H = StrToInt(text.substr(c3 + 1));
    } catch (const EConvertError&) {
        return false;
    }
    return true;
}

bool ReadBmpHeaderSize(const std::string& fileName, int& width, int& height)
{
    // Enough for the 14-byte file header, the size of the info header and the two size fields
    // after it.
    unsigned char header[26] = {};
    std::ifstream in(fileName, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(header), sizeof header) || header[0] != 'B' || header[1] != 'M')
        return false;
    if (LittleEndian(header + 14, 4) == 12) { // the old core header holds 16-bit sizes
        width = int(LittleEndian(header + 18, 2));
        height = int(LittleEndian(header + 20, 2));
        return true;
    }
    int64_t w = int32_t(LittleEndian(header + 18, 4));
    int64_t h = int32_t(LittleEndian(header + 22, 4));
    // A negative height marks a bitmap stored top-down; only INT32_MIN is refused, because its
    // negation does not fit in an int.
    if (w < 0 || h < -INT32_MAX)
        return false;
    width = int(w);
    height = int(h < 0 ? -h : h);
    return true;
}

bool ReadSkinInfo(const std::string& infoFile, int bmpWidth, int bmpHeight, TSkin& skin)
{
    const TIniFile ini(infoFile);
    // Stops at the first bad key, and the buttons read before it are already stored in skin.
    for (int key = 1; key <= 48; ++key) {
        std::string text;
        ReadLangString(ini, "Buttons", std::to_string(key), text, "");
        TSkinRect r;
        if (text.empty() || !ParseSkinRect(text, r))
            return false;
        // A rectangle that is empty or reaches outside the bitmap cannot be cut.
        if (r.W < 1 || r.H < 1 || r.X < 0 || r.Y < 0 || int64_t(r.X) + r.W > bmpWidth
            || int64_t(r.Y) + r.H > bmpHeight)
            return false;
        skin.Buttons[size_t(key - 1)] = r;
    }
    // These conversions are outside any try, so an error here comes after all 48 buttons have been
    // stored.
    skin.ButtonsPanelHeight = StrToInt(Param(ini, "ButtonsPanelHeight", "20"));
    skin.ButtonsPanelColor = PanelColor(Param(ini, "ButtonsPanelColor", "WIN"));
    skin.FlashPanelHeight = StrToInt(Param(ini, "FlashPanelHeight", "20"));
    skin.FlashPanelColor = PanelColor(Param(ini, "FlashPanelColor", "WIN"));
    skin.BetweenWidth = int16_t(StrToInt(Param(ini, "BetweenWidth", "3")));
    // i % 5 gives both bars the same five fallbacks; HtmlColorToColor leaves c unchanged for a
    // blank or malformed value.
    for (size_t i = 0; i < 10; ++i) {
        TColor c = FallbackBarColors[i % 5];
        HtmlColorToColor(Param(ini, BarColorKeys[i], ""), c);
        skin.BarColors[i] = c;
    }
    return true;
}
