#include "LangTables.h"
#include "TestSupport.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

std::string WriteText(const kvtest::TempDir& dir, const std::string& name, const std::string& text)
{
    std::string file = dir.File(name);
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

TEST(ReadLangString, MissingEmptyAndBlankValuesGiveTheDefault)
{
    kvtest::TempDir dir;
    std::string file = WriteText(dir, "t.lng",
        "[Info]\r\nProg=Kestrom Viewer\r\n[Messages]\r\n1=Eins\r\n2=\r\n3=   \t \r\n4= x y \r\n"
        "5=<b>x</b>\r\n6=%n%s\r\n");
    struct Case {
        std::string File, Section, Key, Expected;
    };
    const Case cases[] = {
        { file, "Messages", "1", "Eins" },
        { file, "messages", "1", "Eins" }, // section names compare without case
        { file, "Messages", "2", "dflt" }, // present but empty
        { file, "Messages", "3", "dflt" }, // blanks only
        { file, "Messages", "4", "x y" },
        { file, "Messages", "5", "<b>x</b>" },
        { file, "Messages", "6", "%n%s" },
        { file, "Messages", "7", "dflt" }, // missing key
        { file, "Main", "1", "dflt" }, // missing section
        { dir.File("none.lng"), "Messages", "1", "dflt" }, // missing file
        { dir.Path(), "Messages", "1", "dflt" }, // a folder given as the file
    };
    for (const auto& c : cases) {
        std::string value = "stale";
        ReadLangString(c.File, c.Section, c.Key, value, "dflt");
        EXPECT_EQ(value, c.Expected) << c.Section << "/" << c.Key;
    }
}

TEST(LangKeys, EverySectionHasItsKeysAndUnknownSectionsNone)
{
    // The reading orders that the files rely on: key 8 of Information before key 7, SetImages 5-7 twice.
    auto info = LangKeys("Information");
    ASSERT_GE(info.size(), 8u);
    EXPECT_EQ(info[6].Key, 8);
    EXPECT_EQ(info[7].Key, 7);
    int images5 = 0;
    for (const auto& k : LangKeys("SetImages"))
        images5 += k.Key == 5;
    EXPECT_EQ(images5, 2);
    EXPECT_TRUE(LangKeys("Nope").empty());
    // Page title "File  types" keeps its two blanks.
    EXPECT_STREQ(LangKeys("SetFileType")[1].Default, "File  types");
}

} // namespace
