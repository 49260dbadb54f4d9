/*
 * Tests that setting a picture as the desktop wallpaper writes a copy of it to the data folder,
 * records its file name and style under the registry key "\Control Panel\Desktop", and asks the
 * running desktop's own tool to show it. TRecordingDesktop stands in for the desktop service:
 * every tool run and Plasma script is logged, and the answers come from its fields.
 * WallpaperDesktopTest calls SetDesktopWallpaper directly with the data folder pointed at a path
 * that has spaces and quotes. WallpaperTest presses the main window's button so the stored SetWall
 * value and the shown picture decide what is written.
 */
#include "QtTestApp.h"
#include "ViewerFixture.h"
#include "Wallpaper.h"

#include "Registry.h"
#include "SysUtils.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <variant>

namespace fs = std::filesystem;

namespace {

// Records what the desktop was asked; answers from its tables.
class TRecordingDesktop : public IDesktopService {
public:
    // The name the code matches; the cases also use colon-separated lists such as "ubuntu:GNOME"
    // and names such as "X-Cinnamon".
    std::string Desktop = "GNOME";
    bool X11 = true;
    // The answer to any gsettings call that asks for output, i.e. its key list; the expected GNOME
    // and Cinnamon calls set picture-uri-dark, which this list offers.
    std::string GnomeKeys = "picture-options\npicture-uri\npicture-uri-dark\n";
    // The answer to any other tool that asks for output; the expected XFCE calls set last-image
    // and image-style on this same monitor path, and a list without it makes the code report a
    // message.
    std::string XfceProperties = "/backdrop/screen0/monitor0/workspace0/last-image\n";
    // Shared by Run and EvaluatePlasmaScript: any nonzero value makes every tool and every Plasma
    // script fail.
    int Exit = 0;
    std::set<std::string> Missing; // programs not on the search path
    std::vector<std::vector<std::string>> Calls; // program first
    std::vector<std::string> Scripts;

    // Logs the program followed by its arguments as one call, so a test compares whole command
    // lines, and returns Exit whether or not output was asked for.
    int Run(const std::string& program, const std::vector<std::string>& args, std::string* output) override
    {
        std::vector<std::string> call { program };
        call.insert(call.end(), args.begin(), args.end());
        Calls.push_back(call);
        if (output)
            *output = program == "gsettings" ? GnomeKeys : XfceProperties;
        return Exit;
    }
    bool Installed(const std::string& program) override { return !Missing.contains(program); }
    // Scripts are logged rather than run; success follows Exit the same way tool runs do.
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
    // Remembers whether the variable existed, so the destructor can tell an empty old value from
    // an absent one.
    ScopedEnv(const char* name, const std::string& value)
        : FName(name)
    {
        if (const char* old = std::getenv(name))
            FOld = old, FHad = true;
        setenv(name, value.c_str(), 1);
    }
    // Restores the old value, or unsets the variable it created, so no test leaves its environment
    // to the next.
    ~ScopedEnv()
    {
        if (FHad)
            setenv(FName, FOld.c_str(), 1);
        else
            unsetenv(FName);
    }

private:
    // Kept as a pointer, so the name passed in must outlive the object; every use passes a string
    // literal.
    const char* FName;
    std::string FOld;
    bool FHad = false;
};

// The data folder has a space and quotes in its name: every tool must get the path whole.
class WallpaperDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The messages expected below are the English texts.
        ResetViewerState(); // the messages in English
        // Every desktop request of SetDesktopWallpaper goes to the recorder; TearDown unhooks it
        // before the member is destroyed.
        SetDesktopService(&FDesktop);
        kvtest::ClearMessages();
        fs::create_directories(DataDir());
        // Writes two bytes so the wallpaper file already exists in the new folder.
        kvtest::WriteFile(WallpaperFileName(), { 'B', 'M' });
    }
    void TearDown() override { SetDesktopService(nullptr); }
    // Must match the value FData puts into KV_DATA_DIR; the first test checks that
    // WallpaperFileName lies in this folder.
    std::string DataDir() const { return FRoot.Path() + "/my \"wall\" dir/"; }
    // Answers "-" when the key or the value is missing, so an absent value is never taken for an
    // empty string.
    static std::string DesktopValue(const std::string& name)
    {
        TRegistry reg(HKEY_CURRENT_USER);
        if (!reg.OpenKeyReadOnly("\\Control Panel\\Desktop") || !reg.ValueExists(name))
            return "-";
        return reg.ReadString(name);
    }

    kvtest::ScopedSettingsStore FStore;
    kvtest::TempDir FRoot;
    // Declared after FRoot, whose path it uses, so FRoot is built first and, in reverse order,
    // outlives the restored variable.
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
    // Styles 1, 2 and 3 are centre, tile and stretch; 0 and 5 write no style values and ask the
    // desktop nothing, though the file name is still stored.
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
            // The picture-options call is expected to be the last one made.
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
    // The GNOME and Cinnamon URI has its space and quotes percent-encoded ("%20", "%22") and is
    // wrapped in single quotes; XFCE and feh get the plain path.
    const std::string uri = "'file://" + FRoot.Path() + "/my%20%22wall%22%20dir/CurrentWallpaper.bmp'";
    struct Case {
        const char* Desktop;
        bool X11;
        std::vector<std::vector<std::string>> Calls;
        bool Script;
        bool Message;
    };
    // All cases use style 2 (tile): GNOME and Cinnamon get 'wallpaper', XFCE image-style 2, feh
    // --bg-tile and Plasma FillMode 3; KDE runs no tool, and sway, outside X11, gets only a
    // message.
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
            // The Plasma script carries the URI in double quotes, encoded the same way as for
            // gsettings.
            EXPECT_NE(FDesktop.Scripts[0].find(
                          "\"file://" + FRoot.Path() + "/my%20%22wall%22%20dir/CurrentWallpaper.bmp\""),
                std::string::npos);
            EXPECT_NE(FDesktop.Scripts[0].find("\"FillMode\", 3"), std::string::npos);
        }
        EXPECT_EQ(kvtest::Messages().size(), c.Message ? 1u : 0u);
    }
}

TEST_F(WallpaperDesktopTest, AMissingOrFailingToolIsReportedByName)
{
    struct Case {
        const char* Desktop;
        bool Installed;
        const char* Message;
    };
    const Case cases[] = {
        { "GNOME", true, "The wallpaper was not set: gsettings failed." },
        { "GNOME", false, "The wallpaper was not set: gsettings is not installed." },
        { "KDE", true, "The wallpaper was not set: plasmashell failed." },
        { "XFCE", true, "The wallpaper was not set: xfconf-query failed." },
        { "XFCE", false, "The wallpaper was not set: xfconf-query is not installed." },
        { "i3", true, "The wallpaper was not set: feh failed." },
        { "i3", false, "The wallpaper was not set: feh is not installed." },
    };
    // Every tool fails; the cases with Installed false also mark all three tools missing, so the
    // message must name the missing tool rather than a failure.
    FDesktop.Exit = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Desktop) + (c.Installed ? "" : " without its tool"));
        FDesktop.Desktop = c.Desktop;
        FDesktop.Missing.clear();
        if (!c.Installed)
            FDesktop.Missing = { "gsettings", "xfconf-query", "feh" };
        kvtest::ClearMessages();
        SetDesktopWallpaper(WallpaperFileName(), 3);
        ASSERT_EQ(kvtest::Messages().size(), 1u);
        EXPECT_EQ(kvtest::Messages()[0].Text, c.Message);
    }
    // In the user's language.
    const std::string saved = MsgWallpaperToolMissing;
    MsgWallpaperToolMissing = "Обои не установлены: программа %s не установлена.";
    kvtest::ClearMessages();
    SetDesktopWallpaper(WallpaperFileName(), 3);
    // Restored before the assertions, so a failed ASSERT can't leave the translation in place for
    // later tests.
    MsgWallpaperToolMissing = saved;
    ASSERT_EQ(kvtest::Messages().size(), 1u);
    EXPECT_EQ(kvtest::Messages()[0].Text, "Обои не установлены: программа feh не установлена.");
    FDesktop.Missing.clear();
    // An XFCE without any monitor's image property has nothing to set: reported too.
    FDesktop.Exit = 0;
    FDesktop.Desktop = "XFCE";
    // Lists no monitor's last-image property, so XFCE has no path to set.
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
    // Drops the recorder so the real service runs gsettings.
    SetDesktopService(nullptr);
    // Declared before the variables so they are restored before this folder is removed.
    kvtest::TempDir home;
    // The keyfile backend with a temporary config home keeps the user's real settings untouched
    // and stores them in the file checked at the end; XDG_CURRENT_DESKTOP selects the GNOME path.
    ScopedEnv env[] = { { "HOME", home.Path() }, { "XDG_CONFIG_HOME", home.Path() + "/config" },
        { "GSETTINGS_BACKEND", "keyfile" }, { "XDG_CURRENT_DESKTOP", "GNOME" } };
    const std::pair<int, const char*> cases[] = { { 1, "'centered'" }, { 3, "'stretched'" } };
    for (const auto& [style, options] : cases) {
        SCOPED_TRACE(style);
        SetDesktopWallpaper(WallpaperFileName(), style);
        EXPECT_TRUE(kvtest::Messages().empty());
        auto get = [](const char* key) {
            // gsettings prints the value with a trailing newline, so the expected texts end in
            // "\n".
            return kvtest::Run(std::string("gsettings get org.gnome.desktop.background ") + key).Output;
        };
        const std::string uri = "'file://" + FRoot.Path() + "/my%20%22wall%22%20dir/CurrentWallpaper.bmp'\n";
        EXPECT_EQ(get("picture-uri"), uri);
        EXPECT_EQ(get("picture-uri-dark"), uri);
        EXPECT_EQ(get("picture-options"), std::string(options) + "\n");
    }
    EXPECT_TRUE(fs::exists(home.Path() + "/config/glib-2.0/settings/keyfile"));
}

// The button on the main window: which picture becomes the wallpaper, and the stored style.
class WallpaperTest : public kvtest::ViewerTest {
protected:
    void SetUp() override
    {
        // Set before the base fixture starts and unset only after it tears down, so the viewer
        // sees the temporary data folder throughout.
        setenv("KV_DATA_DIR", FData.Path().c_str(), 1);
        ViewerTest::SetUp();
        SetDesktopService(&FDesktop);
    }
    void TearDown() override
    {
        SetDesktopService(nullptr);
        ViewerTest::TearDown();
        unsetenv("KV_DATA_DIR");
    }
    std::string Desktop(const std::string& name)
    {
        TRegistry reg(HKEY_CURRENT_USER);
        if (!reg.OpenKeyReadOnly("\\Control Panel\\Desktop") || !reg.ValueExists(name))
            return "-";
        return reg.ReadString(name);
    }
    // Deletes first, so the monostate case leaves SetWall absent and a string replaces any earlier
    // integer.
    void StoreSetWall(const std::variant<int, std::string, std::monostate>& value)
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(RegistryPath, true));
        reg.DeleteValue("SetWall");
        if (auto* i = std::get_if<int>(&value))
            reg.WriteInteger("SetWall", *i);
        else if (auto* s = std::get_if<std::string>(&value))
            reg.WriteString("SetWall", *s);
    }
    // The written wallpaper against a picture, both read by Pillow.
    std::string SameAsPillow(const std::string& picture)
    {
        // Compares the first frame of the picture (seek(0)) with the wallpaper file in RGB; it
        // prints "same" or "differ" with both sizes.
        auto r = kvtest::Run(kvtest::Python() + " -c " + kvtest::Quote(
            "import sys\nfrom PIL import Image\na = Image.open(sys.argv[1]); a.seek(0); a = a.convert('RGB')\n"
            "b = Image.open(sys.argv[2]).convert('RGB')\nprint('same' if a.size == b.size and a.tobytes() == b.tobytes() "
            "else 'differ %s %s' % (a.size, b.size))")
            + " " + kvtest::Quote(picture) + " " + kvtest::Quote(WallpaperFileName()));
        return r.Output;
    }

    kvtest::TempDir FData;
    TRecordingDesktop FDesktop;
};

TEST_F(WallpaperTest, TheStoredStyleDecidesTheDesktopValuesAndCalls)
{
    OpenShown(Fixture("p.bmp", kvtest::MakeBmp(7, 5)));
    struct Case {
        const char* Name;
        std::variant<int, std::string, std::monostate> SetWall;
        const char* Stored; // SetWall afterwards
        const char* Style; // WallpaperStyle, TileWallpaper; "-" when nothing was set
        const char* Tile;
        const char* Options; // picture-options given to the desktop; "" for no call
    };
    // A missing or string SetWall is read as stretch and written back as the integer 3; an unknown
    // number such as 5 is kept and sets neither style values nor desktop calls.
    const Case cases[] = {
        { "centre", 1, "1", "0", "0", "'centered'" },
        { "tile", 2, "2", "0", "1", "'wallpaper'" },
        { "stretch", 3, "3", "2", "0", "'stretched'" },
        { "other number", 5, "5", "-", "-", "" },
        { "missing", std::monostate {}, "3", "2", "0", "'stretched'" },
        { "a string", std::string("x"), "3", "2", "0", "'stretched'" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        {
            TRegistry desktop(HKEY_CURRENT_USER);
            if (desktop.OpenKey("\\Control Panel\\Desktop", false))
                for (const char* name : { "Wallpaper", "WallpaperStyle", "TileWallpaper" })
                    desktop.DeleteValue(name);
        }
        StoreSetWall(c.SetWall);
        FDesktop.Calls.clear();
        FForm->btnSetWallClick();
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(RegistryPath, false));
        // "?" stands for a SetWall that is not an integer, so a string left behind fails the
        // comparison.
        EXPECT_EQ(reg.GetDataType("SetWall") == rdInteger ? std::to_string(reg.ReadInteger("SetWall")) : "?", c.Stored);
        EXPECT_EQ(Desktop("WallpaperStyle"), c.Style);
        EXPECT_EQ(Desktop("TileWallpaper"), c.Tile);
        EXPECT_TRUE(fs::exists(WallpaperFileName()));
        if (*c.Options) {
            // Checked only for styles that set the desktop.
            EXPECT_EQ(Desktop("Wallpaper"), WallpaperFileName());
            ASSERT_FALSE(FDesktop.Calls.empty());
            EXPECT_EQ(FDesktop.Calls.back(), (std::vector<std::string> { "gsettings", "set",
                                                  "org.gnome.desktop.background", "picture-options", c.Options }));
        } else {
            EXPECT_TRUE(FDesktop.Calls.empty());
        }
    }
}

TEST_F(WallpaperTest, ThePictureIsTheFileAsStoredAndAGifItsFirstFrame)
{
    const std::string png = Dir.File("p.png");
    const std::string gif = Dir.File("a.gif");
    // Makes a 9 x 6 PNG with varied pixels and a two-frame 8 x 5 GIF whose frames are filled with
    // palette entries 0 (250,0,0) and 1 (0,0,250), so matching frame 0 shows the first frame was
    // taken.
    auto r = kvtest::Run(kvtest::Python() + " -c " + kvtest::Quote(
        "import sys\nfrom PIL import Image\nim = Image.new('RGB', (9, 6))\n"
        "im.putdata([(x * 28, y * 40, (x * y) % 256) for y in range(6) for x in range(9)])\nim.save(sys.argv[1])\n"
        "fr = [Image.new('P', (8, 5), i) for i in range(2)]\npal = [250, 0, 0, 0, 0, 250] + [0] * 762\n"
        "[f.putpalette(pal) for f in fr]\nfr[0].save(sys.argv[2], save_all=True, append_images=fr[1:], duration=50, loop=0)\n")
        + " " + kvtest::Quote(png) + " " + kvtest::Quote(gif));
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    OpenShown(png);
    FForm->btnSetWallClick();
    EXPECT_EQ(SameAsPillow(png), "same\n");
    FForm->btnRotate90MouseUp(); // the view turns; the wallpaper is the file as stored
    // The timestamp from the first use; the second one must not give an older file.
    const auto before = fs::last_write_time(WallpaperFileName());
    FForm->btnSetWallClick();
    EXPECT_EQ(SameAsPillow(png), "same\n");
    EXPECT_GE(fs::last_write_time(WallpaperFileName()), before) << "a second use replaces the file";
    OpenShown(gif);
    FForm->btnSetWallClick();
    EXPECT_EQ(SameAsPillow(gif), "same\n");
}

TEST_F(WallpaperTest, AMovieGivesItsPictureAtTheControlsSize)
{
    // A 100 x 50 stage with a red background, one frame.
    std::vector<uint8_t> movie { 'F', 'W', 'S', 9, 0, 0, 0, 0, 0x78, 0x00, 0x00, 0xFA, 0x00, 0x00, 0x01, 0xF4, 0x00,
        0x00, 0x18, 1, 0, 0x43, 0x02, 0xFF, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00 };
    // Overwrites byte 4 with the table's own size, so the value follows any edit to the table;
    // only its low byte is kept, so the table must stay under 256 bytes.
    movie[4] = uint8_t(movie.size());
    OpenShown(Fixture("clip.swf", movie));
    FForm->btnSetWallClick();
    auto r = kvtest::Run(kvtest::Python() + " -c " + kvtest::Quote(
        "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('RGB')\n"
        "print(im.size[0], im.size[1], im.getpixel((im.size[0] // 2, im.size[1] // 2)))")
        + " " + kvtest::Quote(WallpaperFileName()));
    // Pillow is checked only after the run, from the import error in its output.
    if (r.ExitCode != 0 && r.Output.find("No module named") != std::string::npos)
        KV_SKIP_WITHOUT_TOOL("Pillow is not installed");
    // The wallpaper takes the player control's size, not the movie's stage size, and its centre
    // pixel is the red background.
    EXPECT_EQ(r.Output, std::to_string(FlashControl->width()) + " "
            + std::to_string(FlashControl->height()) + " (255, 0, 0)\n");
}

TEST_F(WallpaperTest, NothingOpenWritesNothing)
{
    FForm->btnSetWallClick();
    // The button only shows the empty state; no file, tool call or registry value follows.
    EXPECT_EQ(FForm->FileNameLabel->Caption(), "Nothing is open");
    EXPECT_FALSE(fs::exists(WallpaperFileName()));
    EXPECT_TRUE(FDesktop.Calls.empty());
    EXPECT_EQ(Desktop("Wallpaper"), "-");
}

} // namespace
