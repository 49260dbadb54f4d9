/*
 * Tests the language-file helpers. ReadLangString reads one value from an INI-style .lng file and
 * falls back to a default for anything missing or blank. SubstituteValue and SubstituteValues
 * place values at %s marks in a single pass, without printf formatting. LangKeys lists the keys
 * expected in each section, in their reading order.
 */
#include "LangTables.h"
#include "TestSupport.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

std::string WriteText(const kvtest::TempDir& dir, const std::string& name, const std::string& text)
{
    std::string file = dir.File(name);
    // Binary mode keeps the \r\n line ends exactly as written, so the reader is tested against
    // CRLF files.
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

TEST(ReadLangString, MissingEmptyAndBlankValuesGiveTheDefault)
{
    kvtest::TempDir dir;
    // Value 4 has outer blanks that must be trimmed; values 5 and 6 hold markup and format marks
    // that must come back unchanged.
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
        // The value starts as "stale", so each case proves the default is actually written when
        // nothing is found.
        std::string value = "stale";
        ReadLangString(c.File, c.Section, c.Key, value, "dflt");
        EXPECT_EQ(value, c.Expected) << c.Section << "/" << c.Key;
    }
}

TEST(SubstituteValue, PutsTheValueLiterallyWhereTheTextHoldsPercentSAndNeverFormats)
{
    // Only "%s" is replaced and "%%" becomes "%"; a lone "%" and other marks such as "%n" stay as
    // they are, and inserted text is never scanned again.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        { "Save turned on %s degree image", "90", "Save turned on 90 degree image" },
        { "%n%s%d", "v", "%nv%d" },
        { "no mark", "v", "no mark" },
        { "%s and %s", "%s", "%s and %s" }, // a value holding the mark is not expanded again
        { "100%", "v", "100%" },
        { "turned at %s degrees", "90", "turned at 90 degrees" },
        { "%s%s%n%x%", "180", "180180%n%x%" },
        { "100%% sure: %s", "270", "100% sure: 270" },
        { "%%s", "90", "%s" }, // one pass: "%%" gives "%", and the "s" after it stays
        { "File with name: %s already exists. Replace?", "/tmp/%s%n.jpg",
            "File with name: /tmp/%s%n.jpg already exists. Replace?" },
        { "", "90", "" },
    };
    for (const auto& [text, value, expected] : cases)
        EXPECT_EQ(SubstituteValue(text, value), expected) << text;
}

TEST(SubstituteValue, SeveralValuesTakeTheMarksInOrderAndAreNeverExpandedAgain)
{
    const std::tuple<std::string, std::string, std::string, std::string> cases[] = {
        { "Cannot rename \"%s\" to \"%s\": %s", "a%s", "b%%", "Cannot rename \"a%s\" to \"b%%\": " },
        { "%s (%s) %s", "/dir", "Permission denied", "/dir (Permission denied) " },
        { "100%% %s%n", "x", "y", "100% x%n" },
        { "none", "x", "y", "none" },
    };
    for (const auto& [text, first, second, expected] : cases)
        EXPECT_EQ(SubstituteValues(text, { first, second }), expected) << text;
    EXPECT_EQ(SubstituteValues("%s-%s-%s", { "1", "2", "3" }), "1-2-3");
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
    // Page title "File types" with one blank, as the tree node has it.
    EXPECT_STREQ(LangKeys("SetFileType")[1].Default, "File types");
    // The entries at positions 0 and 1 of SetFileType carry the same default text.
    EXPECT_STREQ(LangKeys("SetFileType")[1].Default, LangKeys("SetFileType")[0].Default);
}

} // namespace
