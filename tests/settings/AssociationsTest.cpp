/*
 * Tests the association layer in a sandboxed home, covering the settings store, the desktop's
 * mimeapps.list, the desktop entry and the MIME types registered for extensions the desktop has no
 * type for. Each test points HOME and the XDG folders at a temporary directory and installs a
 * shell script as the program, so the real desktop tools (gio, xdg-mime, desktop-file-validate)
 * can be queried and can even start it. WriteAssociations takes one flag per offered item, in item
 * order, and returns the extensions it could not make ours. The tests check the store entries and
 * the list's defaults. They check how ExtensionIsAssociated answers when the store and the list
 * disagree, and that unchecking puts back what was there before. TearDown resets the program path,
 * the command runner and the environment, so no test leaks into the next.
 */
#include "AssociationRules.h"
#include "FileAssociations.h"
#include "MimeApps.h"
#include "QtTestApp.h"
#include "Registry.h"

#include <filesystem>
#include <fstream>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Length of every checked-items vector; the indices used below (1, 8, 10, 20, 24) are positions of
// items in this list.
constexpr int ItemCount = 31;

class AssociationsTest : public ::testing::Test {
protected:
    // Runs before each test; FHome already exists as a member, so its path can be handed out at
    // once.
    void SetUp() override
    {
        // The desktop's tools read the user's folders from these; none of the machine's user folders is touched.
        if (const char* home = std::getenv("HOME"))
            FSavedHome = home;
        setenv("HOME", FHome.Path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (FHome.Path() + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (FHome.Path() + "/data").c_str(), 1);
        // Only the config folder is made here; tests that need data/applications create it
        // themselves.
        fs::create_directories(FHome.Path() + "/config");
        // A program path with every character the Exec rules escape, pointing at a script that records its
        // arguments, so that the desktop can really start it.
        FProgramDir = FHome.Path() + "/a b\"c$d%e\\f";
        fs::create_directories(FProgramDir);
        FProgram = FProgramDir + "/kv rec";
        std::ofstream(FProgram) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$KV_RECORD\"\n";
        // Without the execute bits the desktop could not start the script.
        fs::permissions(FProgram, fs::perms(0755));
        // Every store entry and desktop entry written in a test names this path.
        SetAssociationProgramPath(FProgram);
    }
    void TearDown() override
    {
        // Undoes what SetUp and individual tests installed, such as the failing runner set in the
        // missing-tools test.
        SetAssociationProgramPath("");
        SetAssociationCommandRunner(nullptr);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
        // If HOME was unset before the test, FSavedHome is empty and HOME is set to the empty
        // string.
        setenv("HOME", FSavedHome.c_str(), 1);
    }

    // Returns "-" when the key or the value is missing, so an absent value is told apart from an
    // empty one; the name "" reads the key's default value.
    std::string Value(HKEY root, const std::string& key, const std::string& name)
    {
        TRegistry reg(root);
        if (!reg.OpenKeyReadOnly(key) || !reg.ValueExists(name))
            return "-";
        return reg.ReadString(name);
    }
    // Opens the key with creation allowed; a failure to open ends the test through the assertion.
    void Write(HKEY root, const std::string& key, const std::string& name, const std::string& value)
    {
        TRegistry reg(root);
        ASSERT_TRUE(reg.OpenKey(key, true));
        reg.WriteString(name, value);
    }
    static std::vector<bool> AllItems(bool checked) { return std::vector<bool>(ItemCount, checked); }
    // Per-user key of one extension, whose ProgID value records the user's chosen handler.
    static std::string FileExts(const std::string& ext)
    {
        return "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\" + ext;
    }

    kvtest::ScopedSettingsStore FStore;
    kvtest::TempDir FHome;
    std::string FProgramDir, FProgram, FSavedHome;
};

// The extensions of the offered items that the desktop's own database has no type for.
const char* const TypelessExtensions[] = { ".pdd", ".psp", ".pspimage", ".pcc", ".bw", ".rgba", ".cut", ".win" };

TEST_F(AssociationsTest, TheStoreGetsTheFiveEntriesAndLosesOnlyItsOwn)
{
    // The extension is given without its dot, yet every key below uses ".bmp", and the class name
    // is the prefix joined to the bare extension.
    AssociateExtension("bmp", "Kestrom Viewer BMP", FProgram);
    const std::pair<std::string, std::string> written[] = {
        { "\\.bmp", "KestromViewer.bmp" },
        { "\\KestromViewer.bmp", "Kestrom Viewer BMP" },
        { "\\KestromViewer.bmp\\DefaultIcon", FProgram + ",0" },
        { "\\KestromViewer.bmp\\shell\\open\\command", "\"" + FProgram + "\" \"%1\"" },
    };
    for (const auto& [key, value] : written)
        EXPECT_EQ(Value(HKEY_CLASSES_ROOT, key, ""), value) << key;
    EXPECT_EQ(Value(HKEY_CURRENT_USER, FileExts(".bmp"), "ProgID"), "KestromViewer.bmp");
    EXPECT_TRUE(ExtensionAssociatedInStore(".bmp"));

    // The Explorer choice names us but the class default names another program: not ours, and un-associating
    // removes only our choice.
    Write(HKEY_CLASSES_ROOT, "\\.png", "", "OtherViewer.png");
    Write(HKEY_CURRENT_USER, FileExts(".png"), "ProgID", "KestromViewer.png");
    EXPECT_FALSE(ExtensionAssociatedInStore(".png"));
    // Removes just the ProgID value; the other program's class default stays as it was.
    UnassociateExtension(".png");
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "\\.png", ""), "OtherViewer.png");
    EXPECT_EQ(Value(HKEY_CURRENT_USER, FileExts(".png"), "ProgID"), "-");

    // For an extension that really is ours, both the extension key and the class's icon key go.
    UnassociateExtension(".bmp");
    EXPECT_FALSE(ExtensionAssociatedInStore(".bmp"));
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "\\.bmp", ""), "-");
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "\\KestromViewer.bmp\\DefaultIcon", ""), "-");
}

TEST_F(AssociationsTest, AnItemCountsByItsFirstExtensionAndUncheckingRemovesAllOfThem)
{
    AssociateExtension(".jpg", "Kestrom Viewer JPG", FProgram);
    EXPECT_TRUE(ExtensionAssociatedInStore(".jpg"));
    std::vector<bool> checked = AllItems(false);
    // Item 1 covers .jpg, .jpeg and .jpe; checking it associates all three.
    checked[1] = true;
    WriteAssociations(checked);
    for (const char* ext : { ".jpg", ".jpeg", ".jpe", ".kvskin" })
        EXPECT_TRUE(ExtensionAssociatedInStore(ext)) << ext;
    EXPECT_TRUE(ExtensionIsAssociated(".jpg"));
    // Writing with nothing checked still keeps .kvskin, which the last assertion of this test
    // relies on.
    WriteAssociations(AllItems(false));
    for (const char* ext : { ".jpg", ".jpeg", ".jpe" })
        EXPECT_EQ(Value(HKEY_CLASSES_ROOT, std::string("\\") + ext, ""), "-") << ext;
    EXPECT_TRUE(ExtensionAssociatedInStore(".kvskin")) << "the skin extension is always ours";
}

TEST_F(AssociationsTest, TheDesktopNamesUsAndUnassociatingRestoresTheListByteForByte)
{
    // Comment line, blank lines and all three sections are present so that the restore can be
    // compared byte for byte.
    const std::string fixture = "# written by hand\n[Default Applications]\nimage/png=org.gnome.eog.desktop;\n"
                                "text/plain=gedit.desktop\n\n[Added Associations]\nimage/png=org.gnome.eog.desktop;\n"
                                "\n[Removed Associations]\nimage/gif=gimp.desktop;\n";
    ASSERT_TRUE(WriteTextFileAtomically(MimeAppsListPath(), fixture));
    // The default that is replaced must exist for the desktop to name it afterwards.
    fs::create_directories(FHome.Path() + "/data/applications");
    std::ofstream(FHome.Path() + "/data/applications/org.gnome.eog.desktop")
        << "[Desktop Entry]\nType=Application\nName=Eye\nExec=/bin/true %f\nMimeType=image/png;\n";

    // An empty result means no checked extension was left unassociated.
    EXPECT_EQ(WriteAssociations(AllItems(true)), std::vector<std::string>()) << "every checked type is ours";
    auto gio = kvtest::Run("gio mime image/png");
    EXPECT_NE(gio.Output.find("Default application for “image/png”: kestrom-viewer.desktop"), std::string::npos)
        << gio.Output;
    // Clearing XDG_CURRENT_DESKTOP makes xdg-mime answer from its generic lookup rather than a
    // desktop-specific tool.
    auto xdg = kvtest::Run("XDG_CURRENT_DESKTOP= xdg-mime query default image/png");
    EXPECT_EQ(xdg.Output, "kestrom-viewer.desktop\n");
    EXPECT_TRUE(ExtensionIsAssociated(".png"));

    // The written entry must pass validation with no warnings at all, hence the empty output.
    auto validate = kvtest::Run("desktop-file-validate " + kvtest::Quote(DesktopEntryPath()));
    EXPECT_EQ(validate.ExitCode, 0) << validate.Output;
    EXPECT_EQ(validate.Output, "");

    WriteAssociations(AllItems(false));
    // Unchecking everything must give back the exact text written at the start, comments and blank
    // lines included.
    EXPECT_EQ(ReadTextFile(MimeAppsListPath()), fixture);
    gio = kvtest::Run("gio mime image/png");
    EXPECT_NE(gio.Output.find("org.gnome.eog.desktop"), std::string::npos) << gio.Output;
}

TEST_F(AssociationsTest, TypesTheDesktopLacksAreRegisteredWhileCheckedAndNameUs)
{
    const std::string picture = FHome.File("a.cut");
    kvtest::WriteFile(picture, { 0x01, 0x00, 0x01, 0x00 });
    // A precondition on the test machine: if any of these already has a type, the checks below
    // would test nothing.
    for (const char* ext : TypelessExtensions)
        ASSERT_EQ(MimeTypeOfExtension(ext), "") << ext << " has a type on this desktop already";
    auto before = kvtest::Run("XDG_CURRENT_DESKTOP= xdg-mime query filetype " + kvtest::Quote(picture));
    EXPECT_EQ(before.Output.find("kestrom"), std::string::npos) << before.Output;

    ASSERT_EQ(WriteAssociations(AllItems(true)), std::vector<std::string>());
    for (const char* ext : TypelessExtensions) {
        SCOPED_TRACE(ext);
        const std::string type = MimeTypeOfExtension(ext);
        // rfind with position 0 is a prefix test: the registered type must start with this string.
        EXPECT_EQ(type.rfind("image/x-kestrom-viewer-", 0), 0u) << type;
        EXPECT_TRUE(ExtensionIsAssociated(ext));
        auto query = kvtest::Run("XDG_CURRENT_DESKTOP= xdg-mime query default " + type);
        EXPECT_EQ(query.Output, "kestrom-viewer.desktop\n");
    }
    auto filetype = kvtest::Run("XDG_CURRENT_DESKTOP= xdg-mime query filetype " + kvtest::Quote(picture));
    EXPECT_EQ(filetype.Output, "image/x-kestrom-viewer-cut\n");
    auto gio = kvtest::Run("gio mime image/x-kestrom-viewer-cut");
    EXPECT_NE(gio.Output.find("Default application for “image/x-kestrom-viewer-cut”: kestrom-viewer.desktop"),
        std::string::npos)
        << gio.Output;

    // Unchecked, the type goes from the desktop again; the skin type stays.
    std::vector<bool> checked = AllItems(true);
    // Item 20 is CUT; every other typeless extension stays checked, which .win confirms.
    checked[20] = false; // CUT
    ASSERT_EQ(WriteAssociations(checked), std::vector<std::string>());
    EXPECT_EQ(MimeTypeOfExtension(".cut"), "");
    EXPECT_FALSE(ExtensionIsAssociated(".cut"));
    EXPECT_NE(MimeTypeOfExtension(".win"), "");
    filetype = kvtest::Run("XDG_CURRENT_DESKTOP= xdg-mime query filetype " + kvtest::Quote(picture));
    EXPECT_EQ(filetype.Output.find("kestrom"), std::string::npos) << filetype.Output;
    // The skin type must still be recognised after CUT's type is removed.
    kvtest::WriteFile(FHome.File("s.kvskin"), { 'P', 'K', 3, 4 });
    filetype = kvtest::Run("XDG_CURRENT_DESKTOP= xdg-mime query filetype " + kvtest::Quote(FHome.File("s.kvskin")));
    EXPECT_EQ(filetype.Output, std::string(SkinMimeType) + "\n");
}

TEST_F(AssociationsTest, SelectAllLeavesAnotherProgramsTypeToItEvenWhereItsExtensionIsOneOfOurs)
{
    // Visio is the default for its documents; the desktop types .vst as a Visio template before it types it as a
    // Targa picture.
    const std::string fixture = "[Default Applications]\napplication/vnd.visio=visio-viewer.desktop;\n";
    ASSERT_TRUE(WriteTextFileAtomically(MimeAppsListPath(), fixture));
    fs::create_directories(FHome.Path() + "/data/applications");
    std::ofstream(FHome.Path() + "/data/applications/visio-viewer.desktop")
        << "[Desktop Entry]\nType=Application\nName=Visio viewer\nExec=/bin/true %f\nMimeType=application/vnd.visio;\n";
    const std::string query = "XDG_CURRENT_DESKTOP= xdg-mime query default application/vnd.visio";
    const std::string before = kvtest::Run(query).Output;
    ASSERT_EQ(before, "visio-viewer.desktop\n");
    auto gioDefault = [](const std::string& type) {
        const std::string out = kvtest::Run("gio mime " + type).Output;
        return out.substr(0, out.find('\n'));
    };
    const std::string gioBefore = gioDefault("application/vnd.visio");
    // The desktop's extension type for .vst is the picture type, so associating .vst must claim
    // image/x-tga and leave application/vnd.visio alone.
    EXPECT_EQ(MimeTypeOfExtension(".vst"), "image/x-tga") << "the desktop's picture type of .vst";

    std::vector<bool> checked = AllItems(false);
    checked[24] = true; // VST alone, then Select all
    // The same checks run first with VST alone and then with every item checked.
    for (const auto& items : { checked, AllItems(true) }) {
        ASSERT_EQ(WriteAssociations(items), std::vector<std::string>());
        EXPECT_EQ(kvtest::Run(query).Output, before);
        EXPECT_EQ(gioDefault("application/vnd.visio"), gioBefore);
        // Our desktop id must never become a default for the other program's type.
        EXPECT_FALSE(TMimeAppsList(ReadTextFile(MimeAppsListPath())).IsDefault("application/vnd.visio", DesktopId));
        EXPECT_TRUE(ExtensionIsAssociated(".vst"));
        EXPECT_EQ(gioDefault("image/x-tga"), "Default application for “image/x-tga”: kestrom-viewer.desktop");
    }
    // A Targa picture named .vst is a picture to the desktop, and so ours.
    const std::string targa = FHome.File("t.vst");
    // A small file that gio must identify as image/x-tga by its content.
    kvtest::WriteFile(targa, { 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 0, 0, 255 });
    auto info = kvtest::Run("gio info -a standard::content-type " + kvtest::Quote(targa));
    EXPECT_NE(info.Output.find("standard::content-type: image/x-tga"), std::string::npos) << info.Output;

    // A list in which an earlier version put us first for Visio files gets them back to their program.
    ASSERT_TRUE(WriteTextFileAtomically(MimeAppsListPath(),
        "[Default Applications]\napplication/vnd.visio=kestrom-viewer.desktop;visio-viewer.desktop;\n"));
    WriteAssociations(AllItems(true));
    EXPECT_EQ(kvtest::Run(query).Output, before);
}

TEST_F(AssociationsTest, WithoutTheDesktopsToolsTheTypelessExtensionsAreReturnedAndNotOurs)
{
    // A runner that fails every command stands in for a machine without the desktop's tools.
    SetAssociationCommandRunner([](const std::string&, const std::vector<std::string>&) { return -1; });
    const std::vector<std::string> unassociated = WriteAssociations(AllItems(true));
    // The failures come back in the same order as TypelessExtensions.
    EXPECT_EQ(unassociated, std::vector<std::string>(std::begin(TypelessExtensions), std::end(TypelessExtensions)));
    for (const char* ext : TypelessExtensions) {
        EXPECT_TRUE(ExtensionAssociatedInStore(ext)) << ext << " stays in the store";
        // Without a registered type, the store entry alone does not make the extension ours.
        EXPECT_FALSE(ExtensionIsAssociated(ext)) << ext;
    }
    EXPECT_TRUE(ExtensionIsAssociated(".bmp")) << "mimeapps.list names us whatever the tools did";
}

TEST_F(AssociationsTest, ASharedTypeStaysOursWhileAnyOfItsExtensionsIs)
{
    std::vector<bool> checked = AllItems(false);
    // Item 10 is TIF; .tif and .tiff share image/tiff, so the list names us for the type while the
    // store still decides per extension.
    checked[10] = true; // TIF, with TIFF unchecked
    WriteAssociations(checked);
    TMimeAppsList list(ReadTextFile(MimeAppsListPath()));
    EXPECT_TRUE(list.IsDefault("image/tiff", DesktopId));
    EXPECT_TRUE(ExtensionIsAssociated(".tif"));
    EXPECT_FALSE(ExtensionIsAssociated(".tiff")) << "the store still says no for .tiff";
}

TEST_F(AssociationsTest, AnotherDefaultInFrontMakesTheItemUnchecked)
{
    std::vector<bool> checked = AllItems(false);
    checked[8] = true; // PNG
    WriteAssociations(checked);
    ASSERT_TRUE(ExtensionIsAssociated(".png"));
    TMimeAppsList list(ReadTextFile(MimeAppsListPath()));
    // Associate puts another desktop id in front of ours; ExtensionIsAssociated reads the list
    // afresh and so reports the change.
    list.Associate("image/png", "other.desktop");
    ASSERT_TRUE(WriteTextFileAtomically(MimeAppsListPath(), list.Text()));
    EXPECT_FALSE(ExtensionIsAssociated(".png"));
}

TEST_F(AssociationsTest, TheDesktopStartsTheProgramWithTheFileAsItsOnlyArgument)
{
    WriteAssociations(AllItems(true));
    const std::string record = FHome.File("record.txt");
    // The file name holds a quote, a dollar sign and %f, so a wrong Exec escape would split or
    // expand it.
    const std::string picture = FHome.File("it's a \"picture\" $HOME %f.png");
    std::ofstream(picture) << "x";
    // gio and the program it starts inherit KV_RECORD from this process's environment.
    setenv("KV_RECORD", record.c_str(), 1);
    auto r = kvtest::Run("gio launch " + kvtest::Quote(DesktopEntryPath()) + " " + kvtest::Quote(picture));
    unsetenv("KV_RECORD");
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    // gio launch can return before the script has run, so the file is polled for up to 100 waits
    // of 50 ms, five seconds in all.
    for (int i = 0; i < 100 && !fs::exists(record); ++i)
        QTest::qWait(50); // the desktop starts the program on its own
    EXPECT_EQ(ReadTextFile(record), picture + "\n");
}

TEST_F(AssociationsTest, AProgramPathNoEntryCanNameWritesNoDesktopEntry)
{
    // A newline, or a percent sign followed by something other than a field code, cannot be
    // written into an Exec line, so no entry may appear.
    for (const char* path : { "/new\nline/kv", "/100%=x/kv" }) {
        SetAssociationProgramPath(path);
        WriteAssociations(AllItems(true));
        EXPECT_FALSE(fs::exists(DesktopEntryPath())) << path;
        EXPECT_TRUE(ExtensionAssociatedInStore(".bmp")) << "the store still takes the associations";
    }
}

TEST(DesktopExecArgument, QuotesAndEscapesByTheDesktopEntryRules)
{
    // Shown as C++ literals: a quote, dollar or backquote gets a backslash that is itself doubled
    // by the entry's string escaping, so /a"b becomes "/a\\"b"; a percent sign is doubled and a
    // backslash becomes four.
    const std::pair<const char*, const char*> cases[] = {
        { "/usr/bin/kv", "\"/usr/bin/kv\"" },
        { "/a b/kv", "\"/a b/kv\"" },
        { "/a\"b", "\"/a\\\\\"b\"" },
        { "/a$b`c", "\"/a\\\\$b\\\\`c\"" },
        { "/a%b", "\"/a%%b\"" },
        { "/a\\b", "\"/a\\\\\\\\b\"" },
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(DesktopExecArgument(path), expected) << path;
}

} // namespace
