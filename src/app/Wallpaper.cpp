#include "Wallpaper.h"

#include "KvApplication.h"
#include "QtBridge.h"
#include "Registry.h"
#include "SysUtils.h"
#include "WallpaperRules.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <cstdlib>

namespace {

constexpr int ToolTimeoutMs = 15000;
const char* const NoDesktopText = "The wallpaper cannot be set on this desktop: no known desktop tool was found.";
const char* const ToolFailedText = "The desktop did not accept the wallpaper: ";

class TRealDesktopService : public IDesktopService {
public:
    int Run(const std::string& program, const std::vector<std::string>& args, std::string* output) override
    {
        return RunProgram(program, args, ToolTimeoutMs, output);
    }
    bool EvaluatePlasmaScript(const std::string& script) override
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            "org.kde.plasmashell", "/PlasmaShell", "org.kde.PlasmaShell", "evaluateScript");
        call << QStr(script);
        QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, ToolTimeoutMs);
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
    return ("\n" + keys).find("\n" + key + "\n") != std::string::npos;
}

void ApplyOnDesktop(const std::string& fileName, int style)
{
    std::string failed;
    switch (DesktopBackendFor(Desktop().CurrentDesktop(), Desktop().X11Session())) {
    case TDesktopBackend::Gnome:
    case TDesktopBackend::Cinnamon: {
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
        failed = calls.empty() ? "xfconf-query" : RunAll(calls);
        break;
    }
    case TDesktopBackend::Feh:
        failed = RunAll({ FehCall(fileName, style) });
        break;
    case TDesktopBackend::None:
        ApplicationMessageBox(NoDesktopText, StdStr(QApplication::applicationName()), TMessageKind::Warning);
        return;
    }
    if (!failed.empty())
        ApplicationMessageBox(
            ToolFailedText + failed + " failed.", StdStr(QApplication::applicationName()), TMessageKind::Warning);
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
            if (DesktopStyleValues(style, wallpaperStyle, tile)) {
                reg.WriteString("WallpaperStyle", wallpaperStyle);
                reg.WriteString("TileWallpaper", tile);
            }
        }
    }
    if (style >= 1 && style <= 3)
        ApplyOnDesktop(fileName, style);
}
