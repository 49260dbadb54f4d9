/*
 * Installs one gtest global environment that, before any test, creates the application on Qt's
 * offscreen platform, plugs in a clipboard service and sends every message box into
 * RecordedMessages, then undoes these in reverse order after all tests. Tests read the recorded
 * messages through Messages() and empty them with ClearMessages(). ScopedSettingsStore points
 * KV_CONFIG_DIR at its own TempDir for as long as it lives.
 */
#include "QtTestApp.h"

#include "QtClipboard.h"

#include <QtTest/QTest>
#include <cstdlib>
#include <gtest/gtest.h>

namespace kvtest {
namespace {

    std::vector<ShownMessage> RecordedMessages;

    class QtEnvironment : public ::testing::Environment {
    public:
        void SetUp() override
        {
            // The last argument 0 leaves alone a platform already set in the environment, so a run
            // can still choose another one.
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
            FApp = std::make_unique<TKvApplication>(FArgc, FArgv);
            SetClipboardService(&FClipboard);
            SetMessageBoxHandler([](const std::string& text, const std::string& caption, TMessageKind kind) {
                RecordedMessages.push_back(ShownMessage { text, caption, kind });
            });
        }
        void TearDown() override
        {
            SetMessageBoxHandler(nullptr);
            SetClipboardService(nullptr);
            FApp.reset();
        }

    private:
        int FArgc = 1;
        char FName[16] = "kv-app-tests";
        char* FArgv[2] = { FName, nullptr };
        std::unique_ptr<TKvApplication> FApp;
        TQtClipboard FClipboard;
    };

    [[maybe_unused]] ::testing::Environment* const Registered = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace

const std::vector<ShownMessage>& Messages()
{
    return RecordedMessages;
}
void ClearMessages()
{
    RecordedMessages.clear();
}

ScopedSettingsStore::ScopedSettingsStore()
{
    setenv("KV_CONFIG_DIR", FDir.Path().c_str(), 1);
}
ScopedSettingsStore::~ScopedSettingsStore()
{
    unsetenv("KV_CONFIG_DIR");
}

} // namespace kvtest
