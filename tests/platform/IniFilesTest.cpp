/*
 * Tests the INI reader: a table of lookup rules, each row written to a file and read back by one
 * key, then absent files, section listings, the Windows-1251 conversion checked against Python's
 * codec, and UTF-8 validation. ReadFrom rewrites the same test.ini in one temporary folder for
 * every row and opens it with a new TIniFile, so rows share only that path. The fallback
 * "<default>" differs from an empty string, which lets a missing key be told apart from an empty
 * value.
 */
#include "IniFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Joins times copies of piece, giving an empty string for zero. With "ж", two bytes in UTF-8, 2100
// copies make 4200 bytes, so expecting 2047 copies shows the cut counts characters, not bytes.
std::string Repeat(const std::string& piece, size_t times)
{
    std::string s;
    for (size_t i = 0; i < times; ++i)
        s += piece;
    return s;
}

// The content is written byte for byte with no line end added, so rows control CR, LF, a missing
// last line end and the byte-order mark themselves.
std::string ReadFrom(const kvtest::TempDir& dir, const std::string& content, const std::string& section,
    const std::string& key, const std::string& fallback = "<default>")
{
    const std::string file = dir.File("test.ini");
    kvtest::WriteFile(file, std::vector<uint8_t>(content.begin(), content.end()));
    return TIniFile(file).ReadString(section, key, fallback);
}

} // namespace

TEST(IniFile, ReadStringRules)
{
    // Rows run in order under SCOPED_TRACE, so a failure names its row.
    const struct {
        const char* Name;
        std::string Content;
        std::string Section, Key, Expected;
    } cases[] = {
        { "plain", "[Main]\n1=Open\n2=Save\n", "Main", "2", "Save" },
        { "section and key without case", "[MAIN]\nHint=x\n", "main", "hINT", "x" },
        { "Cyrillic names without case", "[Сообщения]\nКлюч=да\n", "сообщения", "КЛЮЧ", "да" },
        { "first duplicate key wins", "[S]\nk=first\nK=second\n", "S", "k", "first" },
        { "first duplicate section wins", "[S]\na=1\n[s]\nb=2\na=3\n", "S", "b", "<default>" },
        { "value trimmed", "[S]\n  k  =  a b \t\n", "S", "k", "a b" },
        { "double quotes dropped", "[S]\nk= \" a b \" \n", "S", "k", " a b " },
        { "single quotes dropped", "[S]\nk='x'\n", "S", "k", "x" },
        { "only one pair of quotes", "[S]\nk=\"\"x\"\"\n", "S", "k", "\"x\"" },
        { "unmatched quotes kept", "[S]\nk=\"x'\n", "S", "k", "\"x'" },
        { "a lone quote kept", "[S]\nk=\"\n", "S", "k", "\"" },
        { "empty value is not the default", "[S]\nk=\n", "S", "k", "" },
        { "blank value is empty", "[S]\nk=   \n", "S", "k", "" },
        { "equals sign inside the value", "[S]\nk=a=b\n", "S", "k", "a=b" },
        { "missing key", "[S]\nk=1\n", "S", "x", "<default>" },
        { "missing section", "[S]\nk=1\n", "T", "k", "<default>" },
        { "lines before any section", "k=1\n[S]\n", "S", "k", "<default>" },
        { "comment lines", "[S]\n;k=1\nk=2\n", "S", "k", "2" },
        { "lines without equals", "[S]\nk\nk=2\n", "S", "k", "2" },
        { "CR LF and CR line ends", "[A]\r\nk=1\r\n[B]\rk=2\r", "B", "k", "2" },
        { "no line end at the end", "[S]\nk=last", "S", "k", "last" },
        { "UTF-8 byte-order mark", "\xEF\xBB\xBF[S]\nk=1\n", "S", "k", "1" },
        { "blanks around the section name", "[ S ]\nk=1\n", "S", "k", "1" },
        { "value cut to 2047 characters", "[S]\nk=" + Repeat("a", 3000) + "\n", "S", "k", Repeat("a", 2047) },
        { "cut counts characters, not bytes", "[S]\nk=" + Repeat("ж", 2100) + "\n", "S", "k", Repeat("ж", 2047) },
        { "Windows-1251 text", "[S]\nk=\xCF\xF0\xE8\xE2\xE5\xF2\n", "S", "k", "Привет" },
        { "Windows-1251 section name", "[\xD1\xEE\xEE\xE1\xF9\xE5\xED\xE8\xFF]\n1=x\n", "Сообщения", "1", "x" },
        // One byte that is not UTF-8 makes the whole file Windows-1251, UTF-8 texts included.
        { "the encoding is decided per file", "[S]\nk=Да\nx=\xFF\n", "S", "k", "\xD0\xA0\xE2\x80\x9D\xD0\xA0\xC2\xB0" },
    };
    // All rows use one folder, and each overwrites test.ini.
    kvtest::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ReadFrom(dir, c.Content, c.Section, c.Key), c.Expected);
    }
}

TEST(IniFile, MissingFileOrFolderGivesTheDefault)
{
    kvtest::TempDir dir;
    // A file that does not exist, the folder itself and an empty path must each act like an INI
    // with no sections in all three queries.
    for (const std::string& name : { dir.File("absent.ini"), dir.Path(), std::string() }) {
        SCOPED_TRACE(name);
        TIniFile ini(name);
        EXPECT_EQ(ini.ReadString("Main", "1", "Open"), "Open");
        EXPECT_FALSE(ini.SectionExists("Main"));
        EXPECT_TRUE(ini.ReadSectionValues("Main").empty());
    }
}

TEST(IniFile, SectionValuesKeepFileOrderAndTheFirstOfEachKey)
{
    kvtest::TempDir dir;
    const std::string file = dir.File("lang.lng");
    // [author] repeats [Author] without regard to case, so its key Late is never seen. Within
    // [Author], name=Other loses to the earlier Name.
    const std::string text = "[Info]\nProg=Kestrom Viewer\n[Author]\nName = \"Ivan\"\nMail=a@b\nname=Other\n"
                             "Web=http://x\n[author]\nLate=1\n";
    kvtest::WriteFile(file, std::vector<uint8_t>(text.begin(), text.end()));
    TIniFile ini(file);
    // "AUTHOR" still finds the section. The blanks and quotes around Ivan are gone, and the values
    // keep file order.
    EXPECT_EQ(ini.ReadSectionValues("AUTHOR"), (std::vector<std::string> { "Name=Ivan", "Mail=a@b", "Web=http://x" }));
    EXPECT_EQ(ini.ReadSection("Author"), (std::vector<std::string> { "Name", "Mail", "Web" }));
    EXPECT_TRUE(ini.ValueExists("author", "MAIL"));
    EXPECT_FALSE(ini.ValueExists("Author", "Late"));
}

// The whole Windows-1251 table against Python's codec (the unassigned byte 0x98 as U+FFFD).
TEST(IniFile, Windows1251TableMatchesPython)
{
    // The 128 bytes 0x80 to 0xFF in order, the same range the Python line decodes, so both outputs
    // line up byte for byte.
    std::string bytes;
    for (int b = 0x80; b <= 0xFF; ++b)
        bytes += char(b);
    kvtest::TempDir dir;
    const std::string out = dir.File("cp1251.txt");
    // Python writes the UTF-8 result to a file, which is read back as raw bytes below.
    const auto r = kvtest::Run(kvtest::Quote(kvtest::Python()) + " -c "
        + kvtest::Quote("import sys; open(sys.argv[1], 'wb').write(bytes(range(0x80, 0x100))"
                        ".decode('cp1251', errors='replace').encode('utf-8'))")
        + " " + kvtest::Quote(out));
    // A failing Python run stops the test here and shows its output.
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    const std::vector<uint8_t> expected = kvtest::ReadFile(out);
    EXPECT_EQ(Cp1251ToUtf8(bytes), std::string(expected.begin(), expected.end()));
}

TEST(IniFile, Utf8Validation)
{
    // The invalid rows cover overlong forms, a surrogate, a value past the last code point, a cut
    // sequence, a bad continuation byte and a byte that never starts a sequence.
    const struct {
        std::string Bytes;
        bool Valid;
    } cases[] = {
        { "plain ASCII", true },
        { "Привет", true },
        { "\xF0\x9F\x98\x80", true }, // U+1F600
        { "\xC0\x80", false }, // overlong NUL
        { "\xE0\x80\xAF", false }, // overlong '/'
        { "\xED\xA0\x80", false }, // surrogate
        { "\xF4\x90\x80\x80", false }, // past U+10FFFF
        { "\xD0", false }, // cut sequence
        { "\xD0\x41", false }, // bad continuation
        { "\xFF", false },
    };
    // The raw bytes are printed with a failure.
    for (const auto& c : cases)
        EXPECT_EQ(IsValidUtf8(c.Bytes), c.Valid) << c.Bytes;
}
