/*
 * Tests, on text held in memory, that associating a desktop entry with a MIME type puts it first
 * in both the default and the added sections, that doing it twice changes nothing, and that taking
 * it out again gives back the exact original bytes. It also checks that writing a file atomically
 * through a symbolic link replaces the file the link points to, keeps that file's mode and leaves
 * no temporary file behind.
 */
#include "MimeApps.h"
#include "TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// The entry name that every case associates and then takes out again.
constexpr const char* Ours = "kestrom-viewer.desktop";

TEST(MimeAppsList, AssociatingPutsUsFirstAndUnassociatingGivesTheBytesBack)
{
    struct Case {
        const char* Name;
        std::string Text;
        // Expected text after one Associate: our name goes first in both sections, and a missing
        // section or line is created.
        std::string Associated; // the text after Associate("image/png")
    };
    // In the CR LF case the added lines end in a bare LF. The empty value gets our name with no
    // trailing semicolon, while " ;;" keeps its odd parts after ours.
    const Case cases[] = {
        { "empty file", "", "[Default Applications]\nimage/png=kestrom-viewer.desktop;\n"
                            "[Added Associations]\nimage/png=kestrom-viewer.desktop;\n" },
        { "earlier default",
            "# mine\n[Default Applications]\nimage/png=eog.desktop;gimp.desktop;\ntext/plain=ed.desktop\n\n"
            "[Added Associations]\nimage/png=eog.desktop\n",
            "# mine\n[Default Applications]\nimage/png=kestrom-viewer.desktop;eog.desktop;gimp.desktop;\n"
            "text/plain=ed.desktop\n\n[Added Associations]\nimage/png=kestrom-viewer.desktop;eog.desktop\n" },
        { "no line for the type, CR LF lines",
            "[Default Applications]\r\ntext/plain=ed.desktop\r\n\r\n[Added Associations]\r\n",
            "[Default Applications]\r\ntext/plain=ed.desktop\r\nimage/png=kestrom-viewer.desktop;\n\r\n"
            "[Added Associations]\r\nimage/png=kestrom-viewer.desktop;\n" },
        { "empty and odd values",
            "[Default Applications]\nimage/png=\n[Added Associations]\nimage/png= ;;\n",
            "[Default Applications]\nimage/png=kestrom-viewer.desktop\n"
            "[Added Associations]\nimage/png=kestrom-viewer.desktop; ;;\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TMimeAppsList list(c.Text);
        EXPECT_EQ(list.Text(), c.Text) << "an unedited list keeps its bytes";
        list.Associate("image/png", Ours);
        EXPECT_EQ(list.Text(), c.Associated);
        EXPECT_TRUE(list.IsDefault("image/png", Ours));
        list.Associate("image/png", Ours);
        EXPECT_EQ(list.Text(), c.Associated) << "associating twice changes nothing";
        list.Unassociate("image/png", Ours);
        EXPECT_FALSE(list.IsDefault("image/png", Ours));
        // Only the empty file keeps something Associate added: its two section headers stay, so it
        // does not come back as "".
        const std::string expected
            = std::string(c.Name) == "empty file" ? "[Default Applications]\n[Added Associations]\n" : c.Text;
        EXPECT_EQ(list.Text(), expected) << "headers stay, every other byte comes back";
    }
}

TEST(MimeAppsList, OnlyOurNameIsTakenOutAndTheNextOneBecomesTheDefault)
{
    // Our name sits second here, so a.desktop is the default until Associate moves ours to the
    // front; Unassociate then removes only our entry, and a.desktop leads again.
    TMimeAppsList list("[Default Applications]\nimage/png=a.desktop;kestrom-viewer.desktop;b.desktop\n");
    EXPECT_FALSE(list.IsDefault("image/png", Ours));
    list.Associate("image/png", Ours);
    EXPECT_TRUE(list.IsDefault("image/png", Ours));
    list.Unassociate("image/png", Ours);
    EXPECT_TRUE(list.IsDefault("image/png", "a.desktop"));
    // The Added Associations header created by Associate stays after Unassociate.
    EXPECT_EQ(list.Text(), "[Default Applications]\nimage/png=a.desktop;b.desktop\n[Added Associations]\n");
    list.Unassociate("image/jpeg", Ours); // a type never associated: nothing to do
    EXPECT_TRUE(list.IsDefault("image/png", "a.desktop"));
}

TEST(WriteTextFileAtomically, ReplacesTheFileALinkPointsTo)
{
    kvtest::TempDir dir;
    const std::string real = dir.File("real.list");
    const std::string link = dir.File("mimeapps.list");
    ASSERT_TRUE(WriteTextFileAtomically(real, "old\n"));
    // A mode other than the default for a new file shows whether the replacement kept the target's
    // permissions.
    fs::permissions(real, fs::perms(0640));
    fs::create_symlink(real, link);
    ASSERT_TRUE(WriteTextFileAtomically(link, "new\n"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadTextFile(real), "new\n");
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms(0640));
    // Writing into a folder that does not exist reports failure.
    EXPECT_FALSE(WriteTextFileAtomically(dir.File("missing/x.list"), "x"));
    // Names holding ".kv-" are the writer's temporary files; after two writes and one failure none
    // of them may remain.
    for (const auto& e : fs::directory_iterator(dir.Path()))
        EXPECT_EQ(e.path().filename().string().find(".kv-"), std::string::npos) << "no temporary file is left";
}

} // namespace
