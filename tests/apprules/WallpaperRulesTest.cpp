/*
 * Checks the pure rules that pick a wallpaper backend for a desktop session and build the program
 * calls that set the picture. DesktopBackendFor picks the backend, and DesktopStyleValues turns a
 * style number from 1 to 3 into two strings. For each desktop, the builders turn a file path and
 * style into an argument vector or a script. The quoting helpers FileUri, GVariantString and
 * JsonString sit underneath them.
 */
#include "WallpaperRules.h"

#include <gtest/gtest.h>

namespace {

TEST(DesktopBackendFor, TheFirstKnownNameOfTheListWinsInAnyCase)
{
    struct Case {
        const char* Desktop;
        bool X11;
        TDesktopBackend Backend;
    };
    // Each row gives a desktop list, whether X11 runs, and the expected backend. Unknown or empty
    // names fall back to feh under X11 and to no backend otherwise, as the "i3", "sway" and empty
    // rows show.
    const Case cases[] = {
        { "GNOME", false, TDesktopBackend::Gnome },
        { "ubuntu:GNOME", true, TDesktopBackend::Gnome },
        { "X-Cinnamon", true, TDesktopBackend::Cinnamon },
        { "KDE", false, TDesktopBackend::Kde },
        { "xfce", true, TDesktopBackend::Xfce },
        { "Budgie:GNOME", false, TDesktopBackend::Gnome },
        { "i3", true, TDesktopBackend::Feh },
        { "", true, TDesktopBackend::Feh },
        { "sway", false, TDesktopBackend::None },
        { "", false, TDesktopBackend::None },
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopBackendFor(c.Desktop, c.X11), c.Backend) << c.Desktop;
}

TEST(DesktopStyleValues, StylesOneToThreeAndNothingElse)
{
    // Style 1 gives "0","0", style 2 gives "0","1" and style 3 gives "2","0". Styles 0 and 5
    // return false and leave both strings empty.
    const std::tuple<int, bool, const char*, const char*> cases[]
        = { { 1, true, "0", "0" }, { 2, true, "0", "1" }, { 3, true, "2", "0" }, { 0, false, "", "" },
              { 5, false, "", "" } };
    for (const auto& [style, ok, wallpaperStyle, tile] : cases) {
        std::string a, b;
        EXPECT_EQ(DesktopStyleValues(style, a, b), ok) << style;
        EXPECT_EQ(a, wallpaperStyle) << style;
        EXPECT_EQ(b, tile) << style;
    }
}

TEST(WallpaperCalls, EachDesktopGetsItsArgumentVector)
{
    // The space, double quote and apostrophe in the path come out in the URI as %20, %22 and %27,
    // while the slashes stay.
    const std::string path = "/home/u/my \"walls\"/it's.bmp";
    const std::string uri = "file:///home/u/my%20%22walls%22/it%27s.bmp";
    EXPECT_EQ(FileUri(path), uri);

    // With the last argument true the dark picture key is set as well, giving three calls; false
    // gives two, as the cinnamon case shows.
    auto gnome = GSettingsCalls("org.gnome.desktop.background", path, 2, true);
    const std::vector<TProgramCall> expectedGnome = {
        { "gsettings", { "set", "org.gnome.desktop.background", "picture-uri", "'" + uri + "'" } },
        { "gsettings", { "set", "org.gnome.desktop.background", "picture-uri-dark", "'" + uri + "'" } },
        { "gsettings", { "set", "org.gnome.desktop.background", "picture-options", "'wallpaper'" } },
    };
    EXPECT_EQ(gnome, expectedGnome);
    auto cinnamon = GSettingsCalls("org.cinnamon.desktop.background", path, 1, false);
    ASSERT_EQ(cinnamon.size(), 2u);
    EXPECT_EQ(cinnamon[1].Args.back(), "'centered'");
    EXPECT_EQ(GSettingsCalls("org.gnome.desktop.background", path, 3, false)[1].Args.back(), "'stretched'");
    // A style outside 1 to 3 yields no calls at all.
    EXPECT_TRUE(GSettingsCalls("org.gnome.desktop.background", path, 5, false).empty());

    // Styles 1, 2 and 3 map to FillMode 6, 3 and 0.
    std::string plasma = PlasmaWallpaperScript(path, 1);
    EXPECT_NE(plasma.find("d.writeConfig(\"Image\", \"" + uri + "\");"), std::string::npos) << plasma;
    EXPECT_NE(plasma.find("d.writeConfig(\"FillMode\", 6);"), std::string::npos);
    EXPECT_NE(PlasmaWallpaperScript(path, 2).find("\"FillMode\", 3"), std::string::npos);
    EXPECT_NE(PlasmaWallpaperScript(path, 3).find("\"FillMode\", 0"), std::string::npos);

    // Of the three listed properties, only the two ending in last-image get calls. Each is
    // followed by its sibling image-style set to the style number.
    const std::string listed = "/backdrop/screen0/monitorHDMI-1/workspace0/color-style\n"
                               "/backdrop/screen0/monitorHDMI-1/workspace0/last-image\n"
                               "/backdrop/screen0/monitoreDP-1/workspace0/last-image\n";
    const std::vector<TProgramCall> expectedXfce = {
        { "xfconf-query", { "-c", "xfce4-desktop", "-p", "/backdrop/screen0/monitorHDMI-1/workspace0/last-image", "-s",
                              path } },
        { "xfconf-query", { "-c", "xfce4-desktop", "-p", "/backdrop/screen0/monitorHDMI-1/workspace0/image-style", "-s",
                              "3" } },
        { "xfconf-query", { "-c", "xfce4-desktop", "-p", "/backdrop/screen0/monitoreDP-1/workspace0/last-image", "-s",
                              path } },
        { "xfconf-query", { "-c", "xfce4-desktop", "-p", "/backdrop/screen0/monitoreDP-1/workspace0/image-style", "-s",
                              "3" } },
    };
    EXPECT_EQ(XfconfCalls(listed, path, 3), expectedXfce);
    EXPECT_EQ(FehCall(path, 2), (TProgramCall { "feh", { "--bg-tile", path } }));
    EXPECT_EQ(FehCall(path, 1).Args[0], "--bg-center");
    EXPECT_EQ(FehCall(path, 3).Args[0], "--bg-scale");
}

TEST(GVariantAndJsonStrings, EscapeQuotesAndBackslashes)
{
    EXPECT_EQ(GVariantString("a'b\\c"), "'a\\'b\\\\c'");
    EXPECT_EQ(JsonString("a\"b\\c\n"), "\"a\\\"b\\\\c\\u000A\"");
}

} // namespace
