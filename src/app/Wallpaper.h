#pragma once

// The desktop wallpaper: the picture on show written as CurrentWallpaper.bmp into the user's data folder, the
// desktop values kept in the settings store, and the running desktop's own tool told to show it.

#include <string>
#include <vector>

// What the wallpaper asks of the desktop; tests put a recorder in its place.
class IDesktopService {
public:
    virtual ~IDesktopService() = default;
    // Runs a program with an argument vector (never a shell) and a time limit; its exit code, -1 when it did not
    // run or finish. The program's standard output goes to Output when given.
    virtual int Run(const std::string& program, const std::vector<std::string>& args, std::string* output) = 0;
    // Whether the program is found on the search path.
    virtual bool Installed(const std::string& program) = 0;
    // Hands the script to the Plasma shell over the session bus; false when the call failed.
    virtual bool EvaluatePlasmaScript(const std::string& script) = 0;
    // XDG_CURRENT_DESKTOP and whether the session is X11.
    virtual std::string CurrentDesktop() = 0;
    virtual bool X11Session() = 0;
};

// Replaces the service (tests); nullptr restores the real one.
void SetDesktopService(IDesktopService* service);

// Where the wallpaper picture is written.
std::string WallpaperFileName();

// Writes the "Control Panel\Desktop" values for the style (1 centred, 2 tiled, 3 stretched; any other writes only
// "Wallpaper") and, for styles 1 to 3, has the desktop show the file. A desktop without a known tool, or a tool
// that is missing or fails, gives a message box naming it.
void SetDesktopWallpaper(const std::string& fileName, int style);
