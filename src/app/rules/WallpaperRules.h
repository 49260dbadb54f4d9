#pragma once

// Setting the desktop wallpaper on Linux desktops: which desktop's own tool serves, and the exact calls it takes
// for a picture file and a style (1 centred, 2 tiled, 3 stretched).

#include <string>
#include <vector>

enum class TDesktopBackend { None, Gnome, Cinnamon, Kde, Xfce, Feh };

// By XDG_CURRENT_DESKTOP (a colon-separated list, any case; the first name known wins); any other X11 session
// gets the feh fallback.
TDesktopBackend DesktopBackendFor(const std::string& currentDesktop, bool x11Session);

// The "Control Panel\Desktop" values of a style: WallpaperStyle and TileWallpaper; false for a style that
// writes only "Wallpaper".
bool DesktopStyleValues(int style, std::string& wallpaperStyle, std::string& tileWallpaper);

// A program run with an argument vector, never through a shell.
struct TProgramCall {
    std::string Program;
    std::vector<std::string> Args;
    bool operator==(const TProgramCall&) const = default;
};

// file:// URI of an absolute path, percent-encoded.
std::string FileUri(const std::string& path);
// A GVariant text of a string, as gsettings parses it: single quotes, quote and backslash escaped.
std::string GVariantString(const std::string& text);
// A JSON (and JavaScript) string literal.
std::string JsonString(const std::string& text);

// gsettings calls under the schema (org.gnome.desktop.background or org.cinnamon.desktop.background); the dark
// picture key only when the schema has it.
std::vector<TProgramCall> GSettingsCalls(const std::string& schema, const std::string& path, int style, bool darkKey);
// The Plasma shell script that sets the picture and fill mode on every desktop.
std::string PlasmaWallpaperScript(const std::string& path, int style);
// xfconf-query calls for every monitor's picture property listed by `xfconf-query -c xfce4-desktop -l`.
std::vector<TProgramCall> XfconfCalls(const std::string& propertyList, const std::string& path, int style);
TProgramCall FehCall(const std::string& path, int style);
