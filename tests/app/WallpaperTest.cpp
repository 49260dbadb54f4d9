#include "QtTestApp.h"
#include "Wallpaper.h"

#include "Registry.h"
#include "SysUtils.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Records what the desktop was asked; answers from its tables.
class TRecordingDesktop : public IDesktopService {
public:
    std::string Desktop = "GNOME";
    bool X11 = true;
    std::string GnomeKeys = "picture-options\npicture-uri\npicture-uri-dark\n";
    std::string XfceProperties = "/backdrop/screen0/monitor0/workspace0/last-image\n";
    int Exit = 0;
    std::vector<std::vector<std::string>> Calls; // program first
    std::vector<std::string> Scripts;

    int Run(const std::string& program, const std::vector<std::string>& args, std::string* output) override
    {
        std::vector<std::string> call { program };
        call.insert(call.end(), args.begin(), args.end());
        Calls.push_back(call);
        if (output)
            *output = program == "gsettings" ? GnomeKeys : XfceProperties;
        return Exit;
    }
    bool EvaluatePlasmaScript(const std::string& script) override
    {
        Scripts.push_back(script);
        return Exit == 0;
    }
    std::string CurrentDesktop() override { return Desktop; }
    bool X11Session() override { return X11; }
};

// Sets an environment variable for the test's lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value)
        : FName(name)
    {
        if (const char* old = std::getenv(name))
            FOld = old, FHad = true;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (FHad)
            setenv(FName, FOld.c_str(), 1);
        else
            unsetenv(FName);
    }

private:
    const char* FName;
    std::string FOld;
    bool FHad = false;
};

// The data folder has a space and quotes in its name: every tool must get the path whole.
class WallpaperDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetDesktopService(&FDesktop);
        kvtest::ClearMessages();
        fs::create_directories(DataDir());
        kvtest::WriteFile(WallpaperFileName(), { 'B', 'M' });
    }
    void TearDown() override { SetDesktopService(nullptr); }
    std::string DataDir() const { return FRoot.Path() + "/my \"wall\" dir/"; }
    static std::string DesktopValue(const std::string& name)
    {
        TRegistry reg(HKEY_CURRENT_USER);
        if (!reg.OpenKeyReadOnly("\\Control Panel\\Desktop") || !reg.ValueExists(name))
            return "-";
        return reg.ReadString(name);
    }

    kvtest::ScopedSettingsStore FStore;
    kvtest::TempDir FRoot;
    ScopedEnv FData { "KV_DATA_DIR", FRoot.Path() + "/my \"wall\" dir/" };
    TRecordingDesktop FDesktop;
};

TEST_F(WallpaperDesktopTest, TheStyleDecidesTheStoredValuesAndWhetherTheDesktopIsAsked)
{
    EXPECT_EQ(WallpaperFileName(), DataDir() + "CurrentWallpaper.bmp");
    struct Case {
        int Style;
        const char* WallpaperStyle; // "-": not written
        const char* TileWallpaper;
        const char* Options; // picture-options given to the desktop; "" for no call
    };
    const Case cases[] = {
        { 1, "0", "0", "'centered'" },
        { 2, "0", "1", "'wallpaper'" },
        { 3, "2", "0", "'stretched'" },
        { 0, "-", "-", "" },
        { 5, "-", "-", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Style);
        {
            TRegistry desktop(HKEY_CURRENT_USER);
            if (desktop.OpenKey("\\Control Panel\\Desktop", false))
                for (const char* name : { "Wallpaper", "WallpaperStyle", "TileWallpaper" })
                    desktop.DeleteValue(name);
        }
        FDesktop.Calls.clear();
        SetDesktopWallpaper(WallpaperFileName(), c.Style);
        EXPECT_EQ(DesktopValue("Wallpaper"), WallpaperFileName());
        EXPECT_EQ(DesktopValue("WallpaperStyle"), c.WallpaperStyle);
        EXPECT_EQ(DesktopValue("TileWallpaper"), c.TileWallpaper);
        if (*c.Options) {
            ASSERT_FALSE(FDesktop.Calls.empty());
            EXPECT_EQ(FDesktop.Calls.back(), (std::vector<std::string> { "gsettings", "set",
                                                  "org.gnome.desktop.background", "picture-options", c.Options }));
        } else {
            EXPECT_TRUE(FDesktop.Calls.empty());
        }
        EXPECT_TRUE(kvtest::Messages().empty());
    }
}

TEST_F(WallpaperDesktopTest, EachDesktopGetsItsOwnTool)
{
    const std::string file = WallpaperFileName();
    const std::string uri = "'file://" + FRoot.Path() + "/my%20%22wall%22%20dir/CurrentWallpaper.bmp'";
    struct Case {
        const char* Desktop;
        bool X11;
        std::vector<std::vector<std::string>> Calls;
        bool Script;
        bool Message;
    };
    const Case cases[] = {
        { "ubuntu:GNOME", false,
            { { "gsettings", "list-keys", "org.gnome.desktop.background" },
                { "gsettings", "set", "org.gnome.desktop.background", "picture-uri", uri },
                { "gsettings", "set", "org.gnome.desktop.background", "picture-uri-dark", uri },
                { "gsettings", "set", "org.gnome.desktop.background", "picture-options", "'wallpaper'" } },
            false, false },
        { "X-Cinnamon", true,
            { { "gsettings", "list-keys", "org.cinnamon.desktop.background" },
                { "gsettings", "set", "org.cinnamon.desktop.background", "picture-uri", uri },
                { "gsettings", "set", "org.cinnamon.desktop.background", "picture-uri-dark", uri },
                { "gsettings", "set", "org.cinnamon.desktop.background", "picture-options", "'wallpaper'" } },
            false, false },
        { "KDE", false, {}, true, false },
        { "XFCE", true,
            { { "xfconf-query", "-c", "xfce4-desktop", "-l" },
                { "xfconf-query", "-c", "xfce4-desktop", "-p", "/backdrop/screen0/monitor0/workspace0/last-image", "-s",
                    file },
                { "xfconf-query", "-c", "xfce4-desktop", "-p", "/backdrop/screen0/monitor0/workspace0/image-style", "-s",
                    "2" } },
            false, false },
        { "i3", true, { { "feh", "--bg-tile", file } }, false, false },
        { "sway", false, {}, false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Desktop);
        FDesktop.Desktop = c.Desktop;
        FDesktop.X11 = c.X11;
        FDesktop.Calls.clear();
        FDesktop.Scripts.clear();
        kvtest::ClearMessages();
        SetDesktopWallpaper(file, 2);
        EXPECT_EQ(FDesktop.Calls, c.Calls);
        ASSERT_EQ(FDesktop.Scripts.size(), c.Script ? 1u : 0u);
        if (c.Script) {
            EXPECT_NE(FDesktop.Scripts[0].find(
                          "\"file://" + FRoot.Path() + "/my%20%22wall%22%20dir/CurrentWallpaper.bmp\""),
                std::string::npos);
            EXPECT_NE(FDesktop.Scripts[0].find("\"FillMode\", 3"), std::string::npos);
        }
        EXPECT_EQ(kvtest::Messages().size(), c.Message ? 1u : 0u);
    }
}

TEST_F(WallpaperDesktopTest, AFailingToolIsReportedByName)
{
    struct Case {
        const char* Desktop;
        const char* Tool;
    };
    const Case cases[] = {
        { "GNOME", "gsettings" },
        { "KDE", "plasmashell" },
        { "XFCE", "xfconf-query" },
        { "i3", "feh" },
    };
    FDesktop.Exit = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Desktop);
        FDesktop.Desktop = c.Desktop;
        kvtest::ClearMessages();
        SetDesktopWallpaper(WallpaperFileName(), 3);
        ASSERT_EQ(kvtest::Messages().size(), 1u);
        EXPECT_NE(kvtest::Messages()[0].Text.find(c.Tool), std::string::npos) << kvtest::Messages()[0].Text;
    }
    // An XFCE without any monitor's image property has nothing to set: reported too.
    FDesktop.Exit = 0;
    FDesktop.Desktop = "XFCE";
    FDesktop.XfceProperties = "/backdrop/single-workspace-mode\n";
    kvtest::ClearMessages();
    SetDesktopWallpaper(WallpaperFileName(), 3);
    EXPECT_EQ(kvtest::Messages().size(), 1u);
}

// The real gsettings, with its key-file store in a temporary home: the values it keeps are the ones asked for.
TEST_F(WallpaperDesktopTest, GnomesOwnToolTakesTheCalls)
{
    if (kvtest::Run("gsettings list-keys org.gnome.desktop.background").ExitCode != 0)
        KV_SKIP_WITHOUT_TOOL("gsettings or the GNOME desktop schemas are not installed");
    SetDesktopService(nullptr);
    kvtest::TempDir home;
    ScopedEnv env[] = { { "HOME", home.Path() }, { "XDG_CONFIG_HOME", home.Path() + "/config" },
        { "GSETTINGS_BACKEND", "keyfile" }, { "XDG_CURRENT_DESKTOP", "GNOME" } };
    const std::pair<int, const char*> cases[] = { { 1, "'centered'" }, { 3, "'stretched'" } };
    for (const auto& [style, options] : cases) {
        SCOPED_TRACE(style);
        SetDesktopWallpaper(WallpaperFileName(), style);
        EXPECT_TRUE(kvtest::Messages().empty());
        auto get = [](const char* key) {
            return kvtest::Run(std::string("gsettings get org.gnome.desktop.background ") + key).Output;
        };
        const std::string uri = "'file://" + FRoot.Path() + "/my%20%22wall%22%20dir/CurrentWallpaper.bmp'\n";
        EXPECT_EQ(get("picture-uri"), uri);
        EXPECT_EQ(get("picture-uri-dark"), uri);
        EXPECT_EQ(get("picture-options"), std::string(options) + "\n");
    }
    EXPECT_TRUE(fs::exists(home.Path() + "/config/glib-2.0/settings/keyfile"));
}

} // namespace
