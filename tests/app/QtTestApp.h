#pragma once

// The application object every window test runs under (offscreen), with message boxes recorded instead of
// shown, and a fresh settings store per test.

#include "KvApplication.h"
#include "TestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace kvtest {

struct ShownMessage {
    std::string Text;
    std::string Caption;
    TMessageKind Kind;
};

// Messages shown since the last ClearMessages().
const std::vector<ShownMessage>& Messages();
void ClearMessages();

// Points the settings store at a fresh temporary folder for its lifetime.
class ScopedSettingsStore {
public:
    ScopedSettingsStore();
    ~ScopedSettingsStore();
    const std::string& Dir() const { return FDir.Path(); }
    std::string UserFile() const { return FDir.File("HKEY_CURRENT_USER.txt"); }

private:
    TempDir FDir;
};

} // namespace kvtest
