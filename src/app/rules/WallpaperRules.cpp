/*
 * Builds the commands that set the desktop wallpaper on Linux desktops. DesktopBackendFor picks a
 * backend from the desktop name list. FileUri, GVariantString and JsonString escape the path into
 * the text each tool parses. The call and script builders then combine those texts with a style of
 * 1 to 3. GSettingsCalls, PlasmaWallpaperScript and XfconfCalls give an empty result for any other
 * style, while FehCall falls back to scaling.
 */
#include "WallpaperRules.h"

#include <cctype>
#include <cstdio>
#include <sstream>

namespace {

std::string Lower(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool ValidStyle(int style)
{
    // Styles index the three-entry option tables as style - 1, so this range check guards those
    // lookups.
    return style >= 1 && style <= 3;
}

} // namespace

TDesktopBackend DesktopBackendFor(const std::string& currentDesktop, bool x11Session)
{
    std::stringstream names(currentDesktop);
    // Names are tried in list order, so "ubuntu:GNOME" gives Gnome once "ubuntu" matches nothing.
    // An empty string yields no names and falls through to the session check.
    for (std::string name; std::getline(names, name, ':');) {
        name = Lower(name);
        if (name == "x-cinnamon" || name == "cinnamon")
            return TDesktopBackend::Cinnamon;
        if (name == "gnome" || name == "gnome-classic" || name == "gnome-flashback" || name == "unity"
            || name == "budgie" || name == "pantheon")
            return TDesktopBackend::Gnome;
        if (name == "kde")
            return TDesktopBackend::Kde;
        if (name == "xfce")
            return TDesktopBackend::Xfce;
    }
    return x11Session ? TDesktopBackend::Feh : TDesktopBackend::None;
}

bool DesktopStyleValues(int style, std::string& wallpaperStyle, std::string& tileWallpaper)
{
    if (!ValidStyle(style))
        return false;
    // Style 1 gives "0"/"0", style 2 gives "0"/"1" (tiled) and style 3 gives "2"/"0".
    wallpaperStyle = style == 3 ? "2" : "0";
    tileWallpaper = style == 2 ? "1" : "0";
    return true;
}

std::string FileUri(const std::string& path)
{
    std::string uri = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += char(c);
        } else {
            // Four bytes hold '%', two hex digits and the terminator.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            uri += hex;
        }
    }
    return uri;
}

std::string GVariantString(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        // For example, it's becomes 'it\'s'.
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04X", c);
            out += esc;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::vector<TProgramCall> GSettingsCalls(const std::string& schema, const std::string& path, int style, bool darkKey)
{
    static const char* const options[] = { "centered", "wallpaper", "stretched" };
    if (!ValidStyle(style))
        return {};
    const std::string uri = GVariantString(FileUri(path));
    // The same quoted URI goes to picture-uri and, when darkKey is set, to picture-uri-dark,
    // before picture-options.
    std::vector<TProgramCall> calls { { "gsettings", { "set", schema, "picture-uri", uri } } };
    if (darkKey)
        calls.push_back({ "gsettings", { "set", schema, "picture-uri-dark", uri } });
    calls.push_back({ "gsettings", { "set", schema, "picture-options", GVariantString(options[style - 1]) } });
    return calls;
}

std::string PlasmaWallpaperScript(const std::string& path, int style)
{
    // The style picks its FillMode value by index style - 1.
    static const int fillModes[] = { 6, 3, 0 }; // centred, tiled, stretched (scaled to fill)
    if (!ValidStyle(style))
        return "";
    return "var all = desktops();\n"
           "for (var i = 0; i < all.length; i++) {\n"
           "    var d = all[i];\n"
           "    d.wallpaperPlugin = \"org.kde.image\";\n"
           "    d.currentConfigGroup = Array(\"Wallpaper\", \"org.kde.image\", \"General\");\n"
           "    d.writeConfig(\"Image\", "
        + JsonString(FileUri(path))
        + ");\n"
          "    d.writeConfig(\"FillMode\", "
        + std::to_string(fillModes[style - 1])
        + ");\n"
          "}\n";
}

std::vector<TProgramCall> XfconfCalls(const std::string& propertyList, const std::string& path, int style)
{
    static const std::string suffix = "/last-image";
    std::vector<TProgramCall> calls;
    if (!ValidStyle(style))
        return calls;
    std::stringstream lines(propertyList);
    for (std::string line; std::getline(lines, line);) {
        // Trailing carriage returns and spaces are stripped so that CRLF or padded output still
        // matches the suffix.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        // A line no longer than the suffix is skipped, since it has no monitor path before
        // "/last-image".
        if (line.size() <= suffix.size() || line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string base = line.substr(0, line.size() - suffix.size());
        // For ".../workspace0/last-image", this sets the picture, then
        // ".../workspace0/image-style" to the style number itself.
        calls.push_back({ "xfconf-query", { "-c", "xfce4-desktop", "-p", line, "-s", path } });
        calls.push_back({ "xfconf-query",
            { "-c", "xfce4-desktop", "-p", base + "/image-style", "-s", std::to_string(style) } });
    }
    return calls;
}

TProgramCall FehCall(const std::string& path, int style)
{
    static const char* const options[] = { "--bg-center", "--bg-tile", "--bg-scale" };
    // An invalid style falls back to --bg-scale instead of producing no call.
    return { "feh", { ValidStyle(style) ? options[style - 1] : "--bg-scale", path } };
}
