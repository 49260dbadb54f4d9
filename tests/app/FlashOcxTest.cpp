/*
 * Checks how a Flash version is written as text and what EnsureFlashOcx does for each answer of
 * the probe installed with SetFlashProbe, including how the main form handles a missing player.
 * The fixture's TearDown puts the probe back to nullptr so that later tests use the built-in
 * check.
 */
#include "FlashOcx.h"
#include "Main_Form.h"
#include "QtTestApp.h"

#include <QTimer>
#include <gtest/gtest.h>
#include <optional>

namespace {

TEST(FlashVersionToStr, AnyUnreadPartGivesUndefined)
{
    const std::pair<TFlashVersion, const char*> cases[] = {
        { { -1, -1, -1, -1 }, "undefined" },
        { { 9, 0, -1, 0 }, "undefined" },
        { { 9, 0, 115, -1 }, "undefined" },
        { { 9, 0, 115, 0 }, "9.0.115.0" },
        { { 10, 0, 12, 36 }, "10.0.12.36" },
    };
    for (const auto& [version, text] : cases)
        EXPECT_EQ(FlashVersionToStr(version), text);
}

class FlashCheckTest : public ::testing::Test {
protected:
    void TearDown() override { SetFlashProbe(nullptr); }
};

TEST_F(FlashCheckTest, EachProbeAnswerGivesItsOutcome)
{
    struct Case {
        const char* Name;
        std::optional<TFlashVersion> Found; // nothing: no player
        bool Ensured;
        const char* Installed;
    };
    const Case cases[] = {
        { "built in", std::nullopt, true, "9.0.115.0" },
        { "same version", TFlashVersion { 9, 0, 115, 0 }, true, "9.0.115.0" },
        { "newer version", TFlashVersion { 10, 0, 12, 36 }, true, "10.0.12.36" },
        { "absent", std::nullopt, false, "undefined" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The built-in check is the nullptr probe, which the table expects to report 9.0.115.0.
        if (std::string(c.Name) == "built in") {
            SetFlashProbe(nullptr);
        } else {
            SetFlashProbe([found = c.Found](TFlashVersion& v) {
                if (!found)
                    return false;
                v = *found;
                return true;
            });
        }
        // A value no case expects, so each case shows that EnsureFlashOcx rewrote it; an absent
        // player gives "undefined".
        InstalledFlashVersion = TFlashVersion { 1, 2, 3, 4 };
        EXPECT_EQ(EnsureFlashOcx(), c.Ensured);
        EXPECT_EQ(FlashVersionToStr(InstalledFlashVersion), c.Installed);
    }
}

TEST_F(FlashCheckTest, NoPlayerShowsMessageOneAndEndsTheProgramWhenItsLoopRuns)
{
    kvtest::ScopedSettingsStore store;
    kvtest::TempDir programDir;
    ResetViewerState();
    SetProgramDir(programDir.Path());
    kvtest::ClearMessages();
    SetFlashProbe([](TFlashVersion&) { return false; });
    // Creating the form with no player shows message one at once, before any loop runs.
    auto form = std::make_unique<TMainForm>();
    ASSERT_FALSE(kvtest::Messages().empty());
    EXPECT_EQ(kvtest::Messages().front().Text, "Cannot register flash.ocx =(");
    // The timer ends the loop with 77 only if the form's quit never comes; an exit code of 0 shows
    // that the quit ended it.
    QTimer::singleShot(5000, [] { QCoreApplication::exit(77); }); // only if the quit never comes
    EXPECT_EQ(QCoreApplication::exec(), 0);
    form.reset();
    SetProgramDir("");
}

} // namespace
