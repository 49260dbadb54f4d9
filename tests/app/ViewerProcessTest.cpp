#include "Graphics.h"
#include "KvApplication.h"
#include "Registry.h"
#include "SysUtils.h"
#include "TestSupport.h"

#include <QImage>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Runs a shell script on a virtual X display with the real program as $KV_VIEWER_UNDER_TEST, its settings in `dir`
// and $KV_LOG naming dir/log, plus the given variables. The tests run offscreen; the program under test must use
// the X display. The X keyboard library reads past a string end in a way the sanitizer's strict string checks
// flag, and the session bus library leaks depending on the machine; neither is ours, and leaks are checked by the
// in-process tests.
kvtest::RunResult RunOnXDisplay(const kvtest::TempDir& dir, const std::string& script,
    const std::vector<std::pair<std::string, std::string>>& variables, int limitSeconds)
{
    std::string command = "QT_QPA_PLATFORM=xcb ASAN_OPTIONS=strict_string_checks=0:detect_leaks=0 KV_CONFIG_DIR="
        + kvtest::Quote(dir.Path()) + " KV_VIEWER_UNDER_TEST=" + kvtest::Quote(KV_VIEWER)
        + " KV_LOG=" + kvtest::Quote(dir.File("log"));
    for (const auto& [name, value] : variables)
        command += " " + name + "=" + kvtest::Quote(value);
    command += " timeout " + std::to_string(limitSeconds) + " xvfb-run -a -s '-screen 0 1024x768x24' sh -c "
        + kvtest::Quote(script);
    return kvtest::Run(command);
}

std::string LogOf(const kvtest::TempDir& dir)
{
    auto log = kvtest::ReadFile(dir.File("log"));
    return std::string(log.begin(), log.end());
}

// A termination signal may arrive between a failed call and the read of its errno: the handler leaves errno as it
// found it, also once the byte it hands to the event loop no longer fits (the write then fails). Runs in a child,
// as the handler stays installed and the request would end the tests' event loops.
TEST(ViewerProcess, TheTerminationHandlerKeepsErrno)
{
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        static_cast<TKvApplication*>(QCoreApplication::instance())->EndOnSignals();
        for (int i = 0; i < 20000; ++i) {
            errno = EDOM;
            ::raise(SIGTERM);
            if (errno != EDOM)
                ::_exit(1);
        }
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "errno changed by the handler";
}

// Starts the real program on a virtual X display, waits until its first show has run, asks it to end the
// way a session does, and checks that it ended cleanly and kept its window bounds.
TEST(ViewerProcess, StartsOnAnXDisplayAndKeepsItsBoundsAtExit)
{
    if (kvtest::Run("command -v xvfb-run").ExitCode != 0)
        KV_SKIP_WITHOUT_TOOL("xvfb-run is not installed (package xvfb)");
    kvtest::TempDir config;
    const std::string store = config.File("HKEY_CURRENT_USER.txt");
    const std::string script
        = "\"$KV_VIEWER_UNDER_TEST\" >\"$KV_LOG\" 2>&1 & p=$!; i=0; "
          "while [ $i -lt 300 ] && ! grep -q ShowStartLogo \"$KV_STORE\" 2>/dev/null; do sleep 0.1; i=$((i+1)); done; "
          "sleep 0.5; kill -TERM $p; wait $p; echo viewer-exit=$?";
    kvtest::RunResult result = RunOnXDisplay(config, script, { { "KV_STORE", store } }, 120);
    EXPECT_NE(result.Output.find("viewer-exit=0"), std::string::npos) << result.Output << "\n" << LogOf(config);

    setenv("KV_CONFIG_DIR", config.Path().c_str(), 1);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Kestrom Viewer\\version 3.04", false));
    for (const char* name : { "FormLeft", "FormTop", "FormWidth", "FormHeight", "FullScreen" })
        EXPECT_EQ(reg.GetDataType(name), rdInteger) << name;
    // The first start opens a 400 x 400 window in the middle of the work area.
    EXPECT_EQ(reg.ReadInteger("FormWidth"), 400);
    EXPECT_EQ(reg.ReadInteger("FormHeight"), 400);
    EXPECT_EQ(reg.ReadString("BackColor"), "$00141414");
    // A missing start clip would have switched the start logo off for later starts: the clip beside the program
    // was found and opened.
    EXPECT_EQ(reg.ReadInteger("ShowStartLogo"), 1);
    unsetenv("KV_CONFIG_DIR");
}

// A damaged settings file is reported in a box while the window is being made. A termination request while that
// box is up (a log-out, kill) ends the program, which still writes the settings of its run.
TEST(ViewerProcess, ATerminationRequestWhileTheDamagedSettingsBoxIsUpEndsTheProgram)
{
    for (const char* tool : { "xvfb-run", "xdotool" })
        if (kvtest::Run(std::string("command -v ") + tool).ExitCode != 0)
            KV_SKIP_WITHOUT_TOOL(tool << " is not installed");
    kvtest::TempDir config;
    const std::string store = config.File("HKEY_CURRENT_USER.txt");
    kvtest::WriteFile(store, { 'n', 'o', 't', ' ', 's', 'e', 't', 't', 'i', 'n', 'g', 's', '\n' });
    // The box is the only window on the display. A program that does not end is killed by the time limit, long
    // after a sound one has ended, and its exit status tells.
    const std::string script
        = "timeout -s KILL 120 \"$KV_VIEWER_UNDER_TEST\" >\"$KV_LOG\" 2>&1 & p=$!; "
          "timeout 60 xdotool search --sync --onlyvisible --name 'Kestrom Viewer' >/dev/null; sleep 0.5; "
          "kill -TERM $p; wait $p; echo viewer-exit=$?";
    kvtest::RunResult result = RunOnXDisplay(config, script, {}, 180);
    EXPECT_NE(result.Output.find("viewer-exit=0"), std::string::npos) << result.Output << "\n" << LogOf(config);
    EXPECT_EQ(kvtest::ReadFile(store + ".bad").size(), 13u) << "the damaged file is kept aside";

    setenv("KV_CONFIG_DIR", config.Path().c_str(), 1);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Kestrom Viewer\\version 3.04", false));
    EXPECT_EQ(reg.GetDataType("FormWidth"), rdInteger) << "the settings of the run are written at exit";
    EXPECT_EQ(reg.GetDataType("Filter1"), rdInteger) << "start-up went on after the box";
    unsetenv("KV_CONFIG_DIR");
}

// Under a window system that sends a held key as repeated presses, a held Enter toggles full screen once; a tool
// that makes the window narrower than its buttons need (nothing else keeps it, without a window manager) gets it
// back at that width. The shipped skin's buttons need 422 pixels: nine tool buttons of 30 with gaps of 2 from x 2,
// four window buttons, the gaps between and the frame of 3 on either side.
TEST(ViewerProcess, AHeldEnterTogglesFullScreenOnceAndTheWindowKeepsRoomForItsButtons)
{
    for (const char* tool : { "xvfb-run", "xdotool" })
        if (kvtest::Run(std::string("command -v ") + tool).ExitCode != 0)
            KV_SKIP_WITHOUT_TOOL(tool << " is not installed");
    kvtest::TempDir dir;
    const std::string script
        = "size() { for v in $(xdotool search --onlyvisible --name '^Kestrom Viewer$' 2>/dev/null); do "
          "xdotool getwindowgeometry \"$v\" 2>/dev/null | awk '/Geometry/ { printf \"%s \", $2 }'; done; }; "
          "\"$KV_VIEWER_UNDER_TEST\" \"$KV_SKIN\" >\"$KV_LOG\" 2>&1 & p=$!; "
          "w=$(timeout 60 xdotool search --sync --onlyvisible --name '^Kestrom Viewer$' | head -n 1); sleep 1; "
          "echo \"start=$(size)\"; "
          "xdotool mousemove --window \"$w\" 200 200 click 1; sleep 0.3; "
          "xdotool keydown Return; held=''; for i in 1 2 3 4 5 6 7 8 9 10; do sleep 0.25; held=\"$held$(size)\"; done; "
          "xdotool keyup Return; sleep 0.5; echo \"held=$held\"; "
          "xdotool key Return; sleep 1; echo \"pressed=$(size)\"; "
          "w=$(xdotool search --onlyvisible --name '^Kestrom Viewer$' | head -n 1); "
          "xdotool windowsize \"$w\" 300 300; sleep 1; echo \"narrow=$(size)\"; "
          "kill -TERM $p; wait $p; echo viewer-exit=$?";
    kvtest::RunResult result = RunOnXDisplay(dir, script,
        { { "KV_SKIN", std::string(KV_SOURCE_DIR) + "/Data/Skins/Graphite.kvskin" },
            { "KV_DATA_DIR", dir.File("data") } },
        150);
    auto line = [&](const std::string& name) {
        const size_t at = result.Output.find(name + "=");
        return at == std::string::npos
            ? std::string("-")
            : result.Output.substr(at + name.size() + 1, result.Output.find('\n', at) - at - name.size() - 1);
    };
    EXPECT_EQ(line("start"), "422x400 ") << result.Output << LogOf(dir);
    std::string heldFullScreen;
    for (int i = 0; i < 10; ++i)
        heldFullScreen += "1024x768 ";
    EXPECT_EQ(line("held"), heldFullScreen) << "full screen once, and it stays while the key is held";
    EXPECT_EQ(line("pressed"), "422x400 ") << "the next press leaves full screen";
    EXPECT_EQ(line("narrow"), "422x300 ");
    EXPECT_NE(result.Output.find("viewer-exit=0"), std::string::npos) << result.Output;
}

// A settings folder the viewer cannot write in: the real program reports it once in a box, then comes up skinned
// with what the folder holds (or the defaults) and plays the start clip; its exit says nothing more and writes
// nothing. Root ignores a folder's mode, so the program runs without the capabilities that let it.
TEST(ViewerProcess, ASettingsFolderThatCannotBeWrittenIsReportedOnceAndTheWindowComesUpAsUsual)
{
    for (const char* tool : { "xvfb-run", "xdotool", "import" })
        if (kvtest::Run(std::string("command -v ") + tool).ExitCode != 0)
            KV_SKIP_WITHOUT_TOOL(tool << " is not installed");
    const std::string asUser = geteuid() == 0 ? "setpriv --bounding-set -dac_override,-dac_read_search,-fowner " : "";
    // Each visible window as "x,y,wxh".
    const std::string listWindows = "for w in $(xdotool search --onlyvisible --name 'Kestrom Viewer'); do "
                                    "eval $(xdotool getwindowgeometry --shell $w); printf '%s,%s,%sx%s;' $X $Y $WIDTH "
                                    "$HEIGHT; done; echo";
    // The clip is caught twice while it plays, as soon as the main window is up.
    const std::string script = asUser
        + "\"$KV_VIEWER_UNDER_TEST\" >\"$KV_LOG\" 2>&1 & p=$!; "
          "box=$(timeout 60 xdotool search --sync --onlyvisible --name 'Kestrom Viewer' | head -n 1); sleep 1; "
          "echo before=$("
        + listWindows
        + "); xdotool windowfocus --sync \"$box\"; xdotool key Return; i=0; "
          "while [ $i -lt 300 ] && ! xdotool search --onlyvisible --name 'Kestrom Viewer' | grep -qvx \"$box\"; do "
          "sleep 0.1; i=$((i+1)); done; sleep 0.3; import -window root \"$KV_OUT\"1.png; sleep 0.3; "
          "import -window root \"$KV_OUT\"2.png; sleep 1; echo after=$("
        + listWindows + "); kill -TERM $p; wait $p; echo viewer-exit=$?";
    struct Case {
        const char* What;
        const char* Folder;
        bool Stored; // the folder holds the bounds of an earlier run, 500 x 420 at 100, 50
    };
    for (const Case& c : { Case { "under a plain file", "plain/sub", false }, Case { "read-only", "ro", true } }) {
        SCOPED_TRACE(c.What);
        kvtest::TempDir dir;
        kvtest::WriteFile(dir.File("plain"), { 'x' });
        const std::string folder = dir.File(c.Folder);
        std::vector<uint8_t> stored;
        if (c.Stored) {
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
            setenv("KV_CONFIG_DIR", folder.c_str(), 1);
            {
                TRegistry reg;
                ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Kestrom Viewer\\version 3.04", true));
                for (auto [name, value] : { std::pair { "FormLeft", 100 }, std::pair { "FormTop", 50 },
                         std::pair { "FormWidth", 500 }, std::pair { "FormHeight", 420 } })
                    reg.WriteInteger(name, value);
            }
            unsetenv("KV_CONFIG_DIR");
            stored = kvtest::ReadFile(folder + "/HKEY_CURRENT_USER.txt");
            ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
        }
        kvtest::RunResult result
            = RunOnXDisplay(dir, script, { { "KV_CONFIG_DIR", folder }, { "KV_OUT", dir.File("shot") } }, 150);
        chmod(folder.c_str(), 0700);
        const std::string out = result.Output + "\n" + LogOf(dir);
        EXPECT_NE(result.Output.find("viewer-exit=0"), std::string::npos) << out;

        // Before the box is answered it is the one window; then the main window is, at its stored or first place.
        const std::string main = c.Stored ? "100,50,500x420;" : "312,184,400x400;";
        EXPECT_NE(result.Output.find("before="), std::string::npos) << out;
        EXPECT_EQ(result.Output.find("before=" + main), std::string::npos) << out;
        EXPECT_NE(result.Output.find("after=" + main + "\n"), std::string::npos) << out;
        EXPECT_EQ(LogOf(dir).find("ettings"), std::string::npos) << "nothing more reported at exit: " << out;

        // Skinned (no button drawn as a red box) and the start clip playing (its frames change the stage).
        QImage first(QString::fromStdString(dir.File("shot1.png"))),
            second(QString::fromStdString(dir.File("shot2.png")));
        ASSERT_FALSE(first.isNull());
        ASSERT_FALSE(second.isNull());
        const QRect window = c.Stored ? QRect(100, 50, 500, 420) : QRect(312, 184, 400, 400);
        int red = 0, changed = 0;
        for (int y = window.top(); y <= window.bottom(); ++y)
            for (int x = window.left(); x <= window.right(); ++x) {
                red += first.pixel(x, y) == qRgb(255, 0, 0);
                changed += first.pixel(x, y) != second.pixel(x, y);
            }
        EXPECT_EQ(red, 0);
        EXPECT_GT(changed, 100);
        if (c.Stored) {
            EXPECT_EQ(kvtest::ReadFile(folder + "/HKEY_CURRENT_USER.txt"), stored) << "nothing written";
        } else {
            EXPECT_FALSE(FileExists(folder));
        }
    }
}

} // namespace

namespace {

// Ctrl+C in the real program on a virtual X display puts the shown file on the X clipboard, where another program
// (xclip, standing in for a file manager) reads it while the viewer runs.
TEST(ViewerProcess, CtrlCOffersTheShownFileToOtherPrograms)
{
    for (const char* tool : { "xvfb-run", "xdotool", "xclip" })
        if (kvtest::Run(std::string("command -v ") + tool).ExitCode != 0)
            KV_SKIP_WITHOUT_TOOL(tool << " is not installed");
    kvtest::TempDir dir;
    const std::string picture = dir.File("my pic#1.bmp");
    TBitmap bitmap(8, 8, pf24bit);
    bitmap.SaveToFile(picture);
    const std::string script
        = "\"$KV_VIEWER_UNDER_TEST\" \"$KV_PICTURE\" >\"$KV_LOG\" 2>&1 & p=$!; "
          "w=$(timeout 60 xdotool search --sync --onlyvisible --name 'Kestrom Viewer' | head -n 1); "
          "sleep 1; xdotool windowfocus --sync \"$w\"; xdotool key --clearmodifiers ctrl+c; sleep 1; "
          "xclip -selection clipboard -t text/uri-list -o >\"$KV_OUT\"; kill -TERM $p; wait $p; echo viewer-exit=$?";
    kvtest::RunResult result
        = RunOnXDisplay(dir, script, { { "KV_PICTURE", picture }, { "KV_OUT", dir.File("out") } }, 150);
    auto out = kvtest::ReadFile(dir.File("out"));
    EXPECT_EQ(std::string(out.begin(), out.end()), "file://" + dir.Path() + "/my%20pic%231.bmp\r\n")
        << result.Output << "\n"
        << LogOf(dir);
    EXPECT_NE(result.Output.find("viewer-exit=0"), std::string::npos) << result.Output;
}

} // namespace
