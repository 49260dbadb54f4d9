#include "Registry.h"
#include "TestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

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
    // The tests run offscreen; the program under test must use the X display. The X keyboard library reads
    // past a string end in a way the sanitizer's strict string checks flag, and the session bus library leaks
    // depending on the machine; neither is ours, and leaks are checked by the in-process tests.
    const std::string command = "QT_QPA_PLATFORM=xcb ASAN_OPTIONS=strict_string_checks=0:detect_leaks=0 KV_CONFIG_DIR="
        + kvtest::Quote(config.Path()) + " KV_VIEWER_UNDER_TEST=" + kvtest::Quote(KV_VIEWER)
        + " KV_STORE=" + kvtest::Quote(store) + " KV_LOG=" + kvtest::Quote(config.File("log"))
        + " timeout 120 xvfb-run -a -s '-screen 0 1024x768x24' sh -c " + kvtest::Quote(script);
    kvtest::RunResult result = kvtest::Run(command);
    auto log = kvtest::ReadFile(config.File("log"));
    EXPECT_NE(result.Output.find("viewer-exit=0"), std::string::npos) << result.Output << "\n"
                                                                      << std::string(log.begin(), log.end());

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

} // namespace
