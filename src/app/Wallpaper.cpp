/*
 * Puts the picture on show on the desktop. btnSetWallClick builds a bitmap, saves it as the
 * wallpaper file and reads the style from the SetWall setting. SetDesktopWallpaper writes the
 * Control Panel values and, for styles 1 to 3, ApplyOnDesktop drives the running desktop's tool.
 * Every desktop call goes through Desktop(), so a service set by SetDesktopService replaces all
 * tool runs, bus calls and environment reads at once. A failing tool ends in a warning box that
 * names it.
 */
#include "Wallpaper.h"

#include "GifCodec.h"
#include "KvApplication.h"
#include "LangTables.h"
#include "Main_Form.h"
#include "QtBridge.h"
#include "Registry.h"
#include "SaveAndLoadFunctions.h"
#include "SysUtils.h"
#include "WallpaperRules.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QStandardPaths>
#include <cstdlib>

namespace {

// Time limit in milliseconds for each tool run and for the blocking Plasma bus call.
constexpr int ToolTimeoutMs = 15000;

class TRealDesktopService : public IDesktopService {
public:
    int Run(const std::string& program, const std::vector<std::string>& args, std::string* output) override
    {
        return RunProgram(program, args, ToolTimeoutMs, output);
    }
    bool Installed(const std::string& program) override
    {
        return !QStandardPaths::findExecutable(QStr(program)).isEmpty();
    }
    bool EvaluatePlasmaScript(const std::string& script) override
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            "org.kde.plasmashell", "/PlasmaShell", "org.kde.PlasmaShell", "evaluateScript");
        call << QStr(script);
        QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, ToolTimeoutMs);
        // An error reply or a timeout both count as failure.
        return reply.type() == QDBusMessage::ReplyMessage;
    }
    std::string CurrentDesktop() override
    {
        const char* v = std::getenv("XDG_CURRENT_DESKTOP");
        return v ? v : "";
    }
    bool X11Session() override { return QGuiApplication::platformName() == QLatin1String("xcb"); }
};

IDesktopService* Service = nullptr;

IDesktopService& Desktop()
{
    static TRealDesktopService real;
    // A test service, when set, wins; the real one is made on first use.
    return Service ? *Service : real;
}

// Runs the calls in order; the first that fails names the tool. Empty when all went through.
std::string RunAll(const std::vector<TProgramCall>& calls)
{
    for (const auto& call : calls)
        if (Desktop().Run(call.Program, call.Args, nullptr) != 0)
            return call.Program;
    return "";
}

// Whether the schema has the key, as gsettings itself lists them.
bool SchemaHasKey(const std::string& schema, const std::string& key)
{
    std::string keys;
    if (Desktop().Run("gsettings", { "list-keys", schema }, &keys) != 0)
        return false;
    // The leading line feed lets the first key match, and the trailing one stops a key from
    // matching a longer key it begins, e.g. "picture-uri" inside "picture-uri-dark".
    return ("\n" + keys).find("\n" + key + "\n") != std::string::npos;
}

void ApplyOnDesktop(const std::string& fileName, int style)
{
    std::string failed;
    switch (DesktopBackendFor(Desktop().CurrentDesktop(), Desktop().X11Session())) {
    case TDesktopBackend::Gnome:
    case TDesktopBackend::Cinnamon: {
        // Asked again with X11 forced to false, so only the desktop name picks between the
        // Cinnamon and GNOME schemas.
        const std::string schema
            = DesktopBackendFor(Desktop().CurrentDesktop(), false) == TDesktopBackend::Cinnamon
            ? "org.cinnamon.desktop.background"
            : "org.gnome.desktop.background";
        failed = RunAll(GSettingsCalls(schema, fileName, style, SchemaHasKey(schema, "picture-uri-dark")));
        break;
    }
    case TDesktopBackend::Kde:
        if (!Desktop().EvaluatePlasmaScript(PlasmaWallpaperScript(fileName, style)))
            failed = "plasmashell";
        break;
    case TDesktopBackend::Xfce: {
        std::string properties;
        if (Desktop().Run("xfconf-query", { "-c", "xfce4-desktop", "-l" }, &properties) != 0) {
            failed = "xfconf-query";
            break;
        }
        auto calls = XfconfCalls(properties, fileName, style);
        // An empty call list is reported as an xfconf-query failure.
        failed = calls.empty() ? "xfconf-query" : RunAll(calls);
        break;
    }
    case TDesktopBackend::Feh:
        failed = RunAll({ FehCall(fileName, style) });
        break;
    case TDesktopBackend::None:
        ApplicationMessageBox(MsgNoDesktopTool, StdStr(QApplication::applicationName()), TMessageKind::Warning);
        return;
    }
    if (failed.empty())
        return;
    // The Plasma shell is asked over the session bus, not started.
    const bool missing = failed != "plasmashell" && !Desktop().Installed(failed);
    // A tool not found on the search path gives the missing message, any other the failed message,
    // with the tool's name filled in.
    ApplicationMessageBox(SubstituteValue(missing ? MsgWallpaperToolMissing : MsgWallpaperToolFailed, failed),
        StdStr(QApplication::applicationName()), TMessageKind::Warning);
}

} // namespace

void SetDesktopService(IDesktopService* service)
{
    Service = service;
}

std::string WallpaperFileName()
{
    return UserDataDir() + "CurrentWallpaper.bmp";
}

void SetDesktopWallpaper(const std::string& fileName, int style)
{
    {
        TRegistry reg(HKEY_CURRENT_USER);
        if (reg.OpenKey("\\Control Panel\\Desktop", true)) {
            reg.WriteString("Wallpaper", fileName);
            std::string wallpaperStyle, tile;
            // Wallpaper is written for any style, the two style values only when
            // DesktopStyleValues accepts it.
            if (DesktopStyleValues(style, wallpaperStyle, tile)) {
                reg.WriteString("WallpaperStyle", wallpaperStyle);
                reg.WriteString("TileWallpaper", tile);
            }
        }
    }
    if (style >= 1 && style <= 3)
        ApplyOnDesktop(fileName, style);
}

void TMainForm::btnSetWallClick()
{
    if (!BeginShownFileCommand())
        return;
    TBusyGuard busy(*this);
    TBitmap bitmap;
    const std::string ext = CurrentFileExt();
    // A GIF of two or more frames takes its composed first frame; a single-frame GIF goes through
    // the plain load.
    if (ext == "GIF" && AnimatedGif && AnimatedGif->Frames().ItemCount() >= 2) {
        // The first frame as composed at the logical screen size; the animation in the view goes on.
        bitmap.Assign(AnimatedGif->GetComposedBitmap());
    } else if (ext == "SWF") {
        // A Flash file is painted from the control at its on-screen size, so the wallpaper is what
        // the view shows.
        bitmap.SetPixelFormat(pf24bit);
        bitmap.SetSize(FlashControl->width(), FlashControl->height());
        FlashControl->PaintTo(bitmap);
    } else {
        LoadCurrentFileToBitmap(bitmap, true);
    }
    if (bitmap.Empty())
        return; // a type without a full-resolution loader: nothing to put on the desktop
    ForceDirectories(UserDataDir());
    const std::string file = WallpaperFileName();
    bitmap.SaveToFile(file); // through a temporary file: the old wallpaper stays whole until the new one is
    TRegistry reg(RegistryRoot);
    // Without the application's key the file is still written, but the desktop is not changed.
    if (!reg.OpenKey(RegistryPath, false))
        return;
    try {
        // An integer SetWall picks the style, and one outside 1 to 3 changes nothing; a missing or
        // other-typed value is stored as 3 and used.
        if (reg.GetDataType("SetWall") == rdInteger) {
            int style = reg.ReadInteger("SetWall");
            if (style >= 1 && style <= 3)
                SetDesktopWallpaper(file, style);
        } else {
            reg.WriteInteger("SetWall", 3);
            SetDesktopWallpaper(file, 3);
        }
    } catch (const ERegistryException&) {
        // As before: a store that cannot be read or written leaves the desktop as it is.
    }
}
