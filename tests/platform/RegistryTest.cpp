/*
 * Tests a file-backed registry in which each root is a text file named after the root, with a
 * companion lock file, inside the folder named by KV_CONFIG_DIR. The fixture points that variable
 * at a fresh temporary folder and catches every store report through TRegistry's static handler,
 * so a test can count reports and inspect them. TearDown undoes both. The cases cover
 * case-insensitive keys and values, type checks on reads, relative and absolute key paths,
 * deletion of key subtrees, escaping of awkward text, recovery from damaged files, unwritable
 * folders, where the store folder comes from, and two processes writing at once.
 */
#include "Registry.h"

#include "SysUtils.h"
#include "TestSupport.h"

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using kvtest::TempDir;

namespace {

// The key most tests use; CurrentPath reports this spelling back even when the key is later opened
// under a different case.
const char* const SettingsKey = "SOFTWARE\\Kestrom Viewer\\version 3.04";

// Returns the file's bytes unchanged as a string, so NUL and non-ASCII bytes survive for exact
// comparison.
std::string ReadText(const std::string& file)
{
    auto bytes = kvtest::ReadFile(file);
    return std::string(bytes.begin(), bytes.end());
}

void WriteText(const std::string& file, const std::string& text)
{
    kvtest::WriteFile(file, std::vector<uint8_t>(text.begin(), text.end()));
}

// Lists a folder's entries without . and .., sorted so the result can be compared with a fixed
// vector; a folder that cannot be opened gives an empty list.
std::vector<std::string> FolderEntries(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class RegistryTest : public ::testing::Test {
protected:
    // KV_CONFIG_DIR is set before any TRegistry exists, so every store of the test lands in FDir;
    // the handler is installed here so reports raised by a test's first open are already caught.
    void SetUp() override
    {
        setenv("KV_CONFIG_DIR", FDir.Path().c_str(), 1);
        TRegistry::SetStoreReportHandler([this](const TStoreReport& r) {
            FReports.push_back(r.Text);
            FReportRecords.push_back(r);
        });
    }
    void TearDown() override
    {
        // The handler captures this fixture, so it is cleared before the fixture is destroyed.
        TRegistry::SetStoreReportHandler(nullptr);
        unsetenv("KV_CONFIG_DIR");
    }
    // The store file of the default root, which every TRegistry built without a root argument
    // uses.
    std::string UserFile() const { return FDir.File("HKEY_CURRENT_USER.txt"); }

    TempDir FDir;
    std::vector<std::string> FReports;
    // FReports holds only the report text, for substring checks; FReportRecords holds the whole
    // report, for checks of kind, folder, error and start.
    std::vector<TStoreReport> FReportRecords;
};

TEST_F(RegistryTest, ValuesKeepTheirTypeAcrossObjectsAndNamesIgnoreCase)
{
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(SettingsKey, true));
        reg.WriteString("BackColor", "$00141414");
        reg.WriteInteger("Filter1", -7);
        reg.WriteBool("FullScreen", true);
        reg.WriteString("Empty", "");
        reg.CloseKey();
    }
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("software\\KESTROM VIEWER\\Version 3.04", false));
    EXPECT_EQ(reg.CurrentPath(), SettingsKey) << "the key keeps the spelling it was created with";
    EXPECT_EQ(reg.ReadString("backcolor"), "$00141414");
    EXPECT_EQ(reg.ReadInteger("FILTER1"), -7);
    EXPECT_TRUE(reg.ReadBool("fullscreen"));
    EXPECT_TRUE(reg.ValueExists("empty"));
    EXPECT_EQ(reg.GetDataType("Filter1"), rdInteger);
    EXPECT_EQ(reg.GetDataType("BackColor"), rdString);
    EXPECT_EQ(reg.GetDataType("Missing"), rdUnknown);

    // Writing under another spelling replaces the value instead of adding a second one.
    reg.WriteInteger("filter1", 3);
    EXPECT_EQ(reg.ReadInteger("Filter1"), 3);
    // The new spelling never appears as a value name in the file, so the write reused the entry
    // stored under its first spelling.
    EXPECT_EQ(ReadText(UserFile()).find("\"filter1\""), std::string::npos);
}

TEST_F(RegistryTest, TypeMismatchesAndMissingValues)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(SettingsKey, true));
    reg.WriteString("Text", "1");
    reg.WriteInteger("Number", 1);

    // Each case names a read, runs it through a lambda and says whether it must raise; text holds
    // the one result that is checked afterwards.
    struct Case {
        const char* what;
        std::function<void()> read;
        bool raises;
    };
    std::string text;
    const Case cases[] = {
        { "ReadInteger of a string", [&] { reg.ReadInteger("Text"); }, true },
        { "ReadBool of a string", [&] { reg.ReadBool("Text"); }, true },
        { "ReadString of a DWORD", [&] { reg.ReadString("Number"); }, true },
        { "ReadInteger of a missing value", [&] { reg.ReadInteger("Missing"); }, true },
        { "ReadBool of a missing value", [&] { reg.ReadBool("Missing"); }, true },
        { "ReadString of a missing value", [&] { text = reg.ReadString("Missing"); }, false },
    };
    for (const auto& c : cases) {
        if (c.raises)
            EXPECT_THROW(c.read(), ERegistryException) << c.what;
        else
            EXPECT_NO_THROW(c.read()) << c.what;
    }
    // A missing string reads as the empty string instead of raising, unlike the integer and bool
    // reads.
    EXPECT_EQ(text, "");
}

TEST_F(RegistryTest, AFailedOpenReadsAndWritesNothing)
{
    TRegistry reg;
    // With canCreate false and no store file, the open fails and leaves no current key; each
    // following call shows how an operation behaves without one.
    EXPECT_FALSE(reg.OpenKey(SettingsKey, false));
    EXPECT_FALSE(reg.HasCurrentKey());
    EXPECT_FALSE(reg.ValueExists("Anything"));
    EXPECT_EQ(reg.ReadString("Anything"), "");
    EXPECT_THROW(reg.ReadInteger("Anything"), ERegistryException);
    EXPECT_THROW(reg.WriteString("Anything", "x"), ERegistryException);
    EXPECT_FALSE(reg.DeleteValue("Anything"));
    EXPECT_FALSE(reg.KeyExists(SettingsKey));
    EXPECT_FALSE(FileExists(UserFile())) << "nothing was written";

    // A read-only key reads but refuses writes.
    ASSERT_TRUE(reg.OpenKey(SettingsKey, true));
    reg.WriteInteger("Filter2", 9);
    // A leading backslash makes the path absolute, so this reopens the same key rather than a
    // subkey of the open one.
    ASSERT_TRUE(reg.OpenKeyReadOnly(std::string("\\") + SettingsKey));
    EXPECT_EQ(reg.ReadInteger("Filter2"), 9);
    EXPECT_THROW(reg.WriteInteger("Filter2", 1), ERegistryException);
    EXPECT_FALSE(reg.DeleteValue("Filter2"));
}

TEST_F(RegistryTest, RelativePathsKeysAndDeletion)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("SOFTWARE", true));
    // Without a leading backslash, the path continues from the key opened before it, which gives
    // the full settings path.
    ASSERT_TRUE(reg.OpenKey("Kestrom Viewer\\version 3.04", true)) << "relative to the open key";
    EXPECT_EQ(reg.CurrentPath(), SettingsKey);
    reg.WriteString("Language", "x.lng");
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Kestrom Viewer\\Other", true));
    reg.WriteInteger("Kept", 1);

    EXPECT_TRUE(reg.KeyExists("\\SOFTWARE\\Kestrom Viewer"));
    EXPECT_TRUE(reg.DeleteValue("kept"));
    EXPECT_FALSE(reg.DeleteValue("kept"));
    EXPECT_FALSE(reg.ValueExists("Kept"));

    reg.CloseKey();
    // With no key open, the path is taken from the root.
    EXPECT_TRUE(reg.DeleteKey("SOFTWARE\\Kestrom Viewer"));
    EXPECT_FALSE(reg.KeyExists(SettingsKey)) << "subkeys go with their key";
    EXPECT_FALSE(reg.KeyExists("SOFTWARE\\Kestrom Viewer\\Other"));
    EXPECT_TRUE(reg.KeyExists("SOFTWARE"));
    EXPECT_FALSE(reg.DeleteKey("SOFTWARE\\Kestrom Viewer"));
    // An empty path names the root itself, which cannot be deleted.
    EXPECT_FALSE(reg.DeleteKey("")) << "the root stays";
    // A key with a name that merely starts like the deleted one survives.
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Kestrom", true));
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Kestrom Viewer2", true));
    reg.CloseKey();
    EXPECT_TRUE(reg.DeleteKey("SOFTWARE\\Kestrom"));
    EXPECT_TRUE(reg.KeyExists("SOFTWARE\\Kestrom Viewer2"));
}

TEST_F(RegistryTest, RootsAreSeparateStores)
{
    TRegistry user;
    // The default root is the current user's; an empty value name stands for the key's default
    // value.
    ASSERT_TRUE(user.OpenKey(".png", true));
    user.WriteString("", "UserValue");
    // A TRegistry built on HKEY_CLASSES_ROOT keeps its own file, so the same key path is absent
    // there until it is created.
    TRegistry classes(HKEY_CLASSES_ROOT);
    EXPECT_FALSE(classes.KeyExists(".png"));
    ASSERT_TRUE(classes.OpenKey(".png", true));
    classes.WriteString("", "KestromViewer.png");
    EXPECT_EQ(user.ReadString(""), "UserValue");
    EXPECT_TRUE(FileExists(FDir.File("HKEY_CLASSES_ROOT.txt")));
}

TEST_F(RegistryTest, AwkwardTextsSurviveTheFile)
{
    // Each text stresses the file format: quotes and backslashes that need escaping, line breaks
    // that could split a record, characters that look like syntax, non-ASCII UTF-8, an embedded
    // NUL kept by the explicit length 10, and blanks that a trimming parser would lose.
    const std::string texts[] = {
        "with \"quotes\" and \\backslashes\\",
        "line one\nline two\r\n\ttab",
        "name=value ] [key] # not a comment",
        "Ошибка при распаковке скина",
        std::string("nul\0inside", 10),
        "   leading and trailing blanks   ",
    };
    {
        TRegistry reg;
        // The key name holds a quote, brackets and an equals sign; its first backslash splits it
        // into a parent key and a child.
        ASSERT_TRUE(reg.OpenKey("Odd\\\"Key\" = [x]", true));
        int i = 0;
        // Each value name also embeds its text, so the odd characters are tested in names as well
        // as in data.
        for (const auto& t : texts)
            reg.WriteString("v" + std::to_string(i++) + t, t);
    }
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Odd\\\"Key\" = [x]", false));
    int i = 0;
    for (const auto& t : texts)
        EXPECT_EQ(reg.ReadString("v" + std::to_string(i++) + t), t);
}

TEST_F(RegistryTest, ADamagedFileIsKeptAsideAndReported)
{
    // The first line a valid store file starts with; most cases add broken records after it, so
    // the damage is met in the body rather than in the header.
    const std::string header = "KestromViewerRegistry 1\n";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        { "foreign file", "Windows Registry Editor Version 5.00\n" },
        { "unclosed quote", header + "key \"SOFTWARE\nstring \"a\" \"b\"\n" },
        { "value before any key", header + "dword \"a\" 1\n" },
        { "DWORD over 32 bits", header + "key \"\"\ndword \"a\" 4294967296\n" },
        { "unknown escape", header + "key \"a\\q\"\n" },
        { "truncated escape", header + "key \"a\\x4\n" },
        { "binary garbage", std::string("\x89PNG\r\n\x1a\n\0\0", 10) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the folder, including any .bad copy and lock file from the previous case, so each
        // case starts with only its damaged file.
        for (const auto& name : FolderEntries(FDir.Path()))
            unlink(FDir.File(name).c_str());
        FReports.clear();
        WriteText(UserFile(), c.text);

        TRegistry reg;
        // Opening without create reads the file, finds the damage and reports it once; the key is
        // absent because the store starts empty.
        EXPECT_FALSE(reg.OpenKey(SettingsKey, false));
        ASSERT_EQ(FReports.size(), 1u);
        EXPECT_NE(FReports[0].find(".bad"), std::string::npos) << FReports[0];
        // The damaged file has been moved aside under the .bad suffix with its bytes unchanged.
        EXPECT_EQ(ReadText(UserFile() + ".bad"), c.text) << "the damaged bytes are kept as they were";

        // The store goes on empty and writable; the kept file is not touched again.
        ASSERT_TRUE(reg.OpenKey(SettingsKey, true));
        reg.WriteInteger("Filter1", 7);
        EXPECT_EQ(reg.ReadInteger("Filter1"), 7);
        // Writing to the fresh store raises no second report.
        EXPECT_EQ(FReports.size(), 1u);
    }
}

// The report may wait on the user (a message box): meanwhile the store stays free for every other access, this
// process's own included.
TEST_F(RegistryTest, ADamagedFileIsReportedWithTheStoreUnlocked)
{
    // For each report, records whether the lock file could be taken exclusively at the moment the
    // handler ran.
    std::vector<bool> lockFree;
    TRegistry::SetStoreReportHandler([&](const TStoreReport&) {
        int fd = open((UserFile() + ".lock").c_str(), O_RDWR | O_CLOEXEC);
        // LOCK_NB makes flock fail at once if the store still holds the lock, instead of blocking
        // the test; a lock file that cannot be opened also counts as not free.
        lockFree.push_back(fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0);
        if (fd >= 0)
            close(fd);
    });
    // Both a failing open without create and a creating open must report with the lock released.
    for (bool canCreate : { false, true }) {
        // Each round writes a damaged file again, so each open meets damage.
        WriteText(UserFile(), "not a settings file\n");
        TRegistry reg;
        EXPECT_EQ(reg.OpenKey(SettingsKey, canCreate), canCreate);
    }
    EXPECT_EQ(lockFree, (std::vector<bool> { true, true }));
}

// A folder the settings cannot be saved in (under a plain file, read-only, or read-only with a damaged file): what
// can be read is read, changes last for the run in memory, the files stay as they were, and one report says so,
// though both of the folder's files are changed.
TEST_F(RegistryTest, AnUnwritableFolderIsReadAndChangesLastForTheRun)
{
    // A valid store file holding Filter2 = 3 and a Skin string under the settings key; each
    // doubled backslash is the file's escape for the key path separator.
    const std::string stored = std::string("KestromViewerRegistry 1\nkey \"")
        + "SOFTWARE\\\\Kestrom Viewer\\\\version "
          "3.04\"\ndword \"Filter2\" 3\nstring \"Skin\" \"x.kvskin\"\n";
    // Each case gives the folder below FDir, which text to place there, what Filter2 reads before
    // any change, a part of the report text, and the report's expected start and system error.
    const struct {
        const char* what;
        const char* folder; // below the test's folder
        const char* file; // the settings file's text, or nothing
        int filter2; // read back before any change; -1 missing
        const char* report; // a part of the one report
        TStoreReport::TStart start;
        const char* error;
    } cases[] = {
        { "under a plain file", "plain/sub", nullptr, -1, "plain/sub (cannot create", TStoreReport::TStart::Defaults,
            "Not a directory" },
        { "read-only", "ro", "stored", 3, "uses the settings it could read", TStoreReport::TStart::Read,
            "Permission denied" },
        { "read-only and damaged", "bad", "damaged", -1, "could not be read", TStoreReport::TStart::Empty,
            "Permission denied" },
    };
    // The plain file named "plain" makes "plain/sub" impossible to create, which gives the "Not a
    // directory" case.
    WriteText(FDir.File("plain"), "x");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = FDir.File(c.folder);
        const std::string file = folder + "/HKEY_CURRENT_USER.txt";
        // A file entry of "stored" selects the valid text; any other file text is the damaged one.
        const std::string text = c.file && std::string(c.file) == "stored" ? stored : "not settings\n";
        if (c.file) {
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
            WriteText(file, text);
            // The folder is made read-only after the file is written, so the file can be read but
            // nothing can be created beside it.
            ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
        }
        setenv("KV_CONFIG_DIR", folder.c_str(), 1);
        FReports.clear();
        FReportRecords.clear();
        {
            kvtest::ScopedFilePermissions asUser; // the folder's mode binds, also for root
            TRegistry reg;
            ASSERT_TRUE(reg.OpenKey(SettingsKey, true));
            // Yields -1 for a missing value, so the read-only case reads 3 from the file and the
            // other cases start without the value.
            EXPECT_EQ(reg.ValueExists("Filter2") ? reg.ReadInteger("Filter2") : -1, c.filter2);
            reg.WriteInteger("Filter1", 5);
            reg.WriteString("Language", "x.lng");
            EXPECT_TRUE(reg.DeleteValue("Language"));
            // Another object, as every access makes its own, sees the run's changes.
            TRegistry other;
            // This open does not create, so it succeeds only if the key made through reg is shared
            // in memory.
            ASSERT_TRUE(other.OpenKey(SettingsKey, false));
            EXPECT_EQ(other.ReadInteger("Filter1"), 5);
            EXPECT_FALSE(other.ValueExists("Language"));
            EXPECT_TRUE(other.OpenKey("\\Other", true));
            EXPECT_TRUE(reg.KeyExists("\\Other"));
            // A second root in the same folder cannot be saved either, yet only one report is
            // expected for the folder.
            TRegistry classes(HKEY_CLASSES_ROOT);
            ASSERT_TRUE(classes.OpenKey("\\.jpg", true));
            classes.WriteString("", "KestromViewer.jpg");
            EXPECT_EQ(classes.ReadString(""), "KestromViewer.jpg");
        }
        // Checked after the scope, so every object, the classes-root one included, has been
        // destroyed.
        ASSERT_EQ(FReports.size(), 1u);
        EXPECT_EQ(FReportRecords[0].Kind, TStoreReport::TKind::Unsaved);
        EXPECT_EQ(FReportRecords[0].Dir, folder);
        EXPECT_EQ(FReportRecords[0].Error, c.error);
        EXPECT_EQ(FReportRecords[0].Start, c.start);
        // Only the read-only, damaged case names the file that could not be read; the other cases
        // leave File empty.
        EXPECT_EQ(FReportRecords[0].File, c.start == TStoreReport::TStart::Empty ? file : "");
        // FDir.Path() is a prefix of every case's folder, so this matches the start of the
        // report's folder name.
        EXPECT_NE(FReports[0].find("Settings cannot be saved in " + FDir.Path()), std::string::npos) << FReports[0];
        EXPECT_NE(FReports[0].find(c.report), std::string::npos) << FReports[0];
        if (c.file) {
            // Restores write access so the file can be checked and the temporary folder can later
            // be removed.
            chmod(folder.c_str(), 0700);
            EXPECT_EQ(ReadText(file), text) << "the file is never written";
            // No lock file, .bad copy or temporary file was created in the read-only folder.
            EXPECT_EQ(FolderEntries(folder), (std::vector<std::string> { "HKEY_CURRENT_USER.txt" }));
        } else {
            // The uncreatable path was not created at all.
            EXPECT_FALSE(FileExists(folder));
        }
    }
}

TEST_F(RegistryTest, WritesLeaveNoTemporaryFiles)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(SettingsKey, true));
    for (int i = 0; i < 5; ++i)
        reg.WriteInteger("Value" + std::to_string(i), i);
    // After several writes only the store file and its lock remain, so no save left a temporary
    // file behind.
    EXPECT_EQ(FolderEntries(FDir.Path()),
        (std::vector<std::string> { "HKEY_CURRENT_USER.txt", "HKEY_CURRENT_USER.txt.lock" }));
}

TEST(RegistryStoreDir, ComesFromTheEnvironment)
{
    // Each row sets the three variables, with nullptr meaning unset, and gives the folder StoreDir
    // must return. A non-empty KV_CONFIG_DIR wins. When it is empty or unset, an absolute
    // XDG_CONFIG_HOME is used. A relative XDG_CONFIG_HOME is passed over in favour of HOME's
    // .config folder.
    const struct {
        const char* kvConfig;
        const char* xdg;
        const char* home;
        const char* expected;
    } cases[] = {
        { "/tmp/kv-own", "/xdg", "/home/u", "/tmp/kv-own" },
        { "", "/xdg", "/home/u", "/xdg/kestrom-viewer" },
        { nullptr, "/xdg", "/home/u", "/xdg/kestrom-viewer" },
        { nullptr, "relative", "/home/u", "/home/u/.config/kestrom-viewer" },
        { nullptr, nullptr, "/home/u", "/home/u/.config/kestrom-viewer" },
    };
    auto set = [](const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    };
    // HOME's text is copied before the loop, because the pointer from getenv need not stay valid
    // once setenv changes the variable.
    const char* oldHome = std::getenv("HOME");
    std::string savedHome = oldHome ? oldHome : "";
    for (const auto& c : cases) {
        set("KV_CONFIG_DIR", c.kvConfig);
        set("XDG_CONFIG_HOME", c.xdg);
        set("HOME", c.home);
        EXPECT_EQ(TRegistry::StoreDir(), c.expected);
    }
    // The two config variables are removed rather than restored; only HOME gets its old value
    // back.
    unsetenv("KV_CONFIG_DIR");
    unsetenv("XDG_CONFIG_HOME");
    set("HOME", oldHome ? savedHome.c_str() : nullptr);
}

// Two processes writing to the same store at once must each find all of their own keys afterwards.
TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing)
{
    constexpr int PerProcess = 60;
    // Each writer uses its own prefix for value names and, in each round, creates a root-level key
    // named by prefix and round, so afterwards each process's writes can be told apart.
    auto writeMany = [](const std::string& prefix) {
        TRegistry reg;
        if (!reg.OpenKey(SettingsKey, true))
            return false;
        for (int i = 0; i < PerProcess; ++i) {
            reg.WriteInteger(prefix + std::to_string(i), i);
            // A second key per round makes the writers also create keys concurrently.
            TRegistry other;
            if (!other.OpenKey(prefix + "\\" + std::to_string(i), true))
                return false;
        }
        return true;
    };
    // Flushes stdio before the fork, so the child does not start with a copy of the parent's
    // pending output.
    fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, which skips the test framework's exit handling and static
    // destructors; its result reaches the parent only as the exit status.
    if (child == 0)
        _exit(writeMany("Child") ? 0 : 1);
    bool parentOk = writeMany("Parent");
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(parentOk);

    TRegistry reg;
    // A fresh object reads the shared file, so all 60 values and keys of each process must have
    // survived the other process's saves.
    ASSERT_TRUE(reg.OpenKey(SettingsKey, false));
    for (const char* prefix : { "Child", "Parent" }) {
        for (int i = 0; i < PerProcess; ++i) {
            std::string name = prefix + std::to_string(i);
            ASSERT_TRUE(reg.ValueExists(name)) << name;
            EXPECT_EQ(reg.ReadInteger(name), i);
            EXPECT_TRUE(reg.KeyExists(std::string("\\") + prefix + "\\" + std::to_string(i)));
        }
    }
    // No report means neither process found the file damaged while the writes were interleaved.
    EXPECT_TRUE(FReports.empty());
}

} // namespace
