#include "FileRules.h"

#include "TestSupport.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

// An independent decoder of percent-encoding, byte by byte.
std::string DecodeUri(const std::string& uri)
{
    const std::string prefix = "file://";
    EXPECT_EQ(uri.substr(0, prefix.size()), prefix);
    std::string out;
    for (size_t i = prefix.size(); i < uri.size(); ++i) {
        if (uri[i] == '%' && i + 2 < uri.size()) {
            out += char(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += uri[i];
        }
    }
    return out;
}

TEST(FileRules, CopiedFileUriGivesBackEveryByteOfThePath)
{
    for (std::string path : { std::string("/tmp/plain.jpg"), std::string("/tmp/with space.png"),
             std::string("/tmp/hash#and?.gif"), std::string("/tmp/100%.bmp"), std::string("/tmp/\xD1\x84\xD0\xBE.jpg"),
             std::string("/tmp/latin1-\xE9.jpg"), std::string("/tmp/a+b&c=d;e.png") }) {
        const std::string uri = FileUri(path);
        EXPECT_EQ(DecodeUri(uri), path);
        // Nothing a URI reader would take as a separator is left bare, and every byte is ASCII.
        for (size_t i = 7; i < uri.size(); ++i)
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(uri[i])) || std::strchr("-._~/%", uri[i]) != nullptr)
                << uri;
    }
    EXPECT_EQ(FileUri("/a b/c"), "file:///a%20b/c");
    const auto list = UriListData("/a b");
    EXPECT_EQ(std::string(list.begin(), list.end()), "file:///a%20b\r\n");
    const auto gnome = GnomeCopiedFilesData("/x/y.png");
    EXPECT_EQ(std::string(gnome.begin(), gnome.end()), "copy\nfile:///x/y.png");
}

TEST(FileRules, RenamedNames)
{
    EXPECT_EQ(RenamedFileName("b", "PNG"), "b.PNG");
    EXPECT_EQ(RenamedFileName("b", ""), "b");
    EXPECT_EQ(RenamedFileName("archive.tar", "gz"), "archive.tar.gz");
    for (const char* ok : { "b.PNG", "b", ".hidden", "a..b", "\xD1\x84" })
        EXPECT_TRUE(IsAcceptableFileName(ok)) << ok;
    for (std::string bad : { std::string(""), std::string("."), std::string(".."), std::string("../x"),
             std::string("a/b"), std::string("/"), std::string("a\0b", 3) })
        EXPECT_FALSE(IsAcceptableFileName(bad)) << bad;
}

TEST(FileRules, EditedNamesKeepTheBytesLeftAlone)
{
    const std::string fffd = "\xEF\xBF\xBD";
    const auto Repeat = [](const std::string& piece, int times) {
        std::string out;
        for (int i = 0; i < times; ++i)
            out += piece;
        return out;
    };
    const std::string latin100(100, '\xE9'), latin251(251, '\xE9');
    EXPECT_EQ(ShownFileName("caf\xE9.bmp"), "caf" + fffd + ".bmp");
    EXPECT_EQ(ShownFileName("\xD1\x84\xC3"), "\xD1\x84" + fffd);
    EXPECT_EQ(ShownFileName("\xF0\x9F\x98\x80\xED\xA0\x80"), "\xF0\x9F\x98\x80" + fffd + fffd + fffd); // a surrogate
    struct Case {
        std::string Old, Typed;
        std::optional<std::string> Result;
    };
    const Case cases[] = {
        { "caf\xE9.bmp", "caf" + fffd + ".bmp", "caf\xE9.bmp" },
        { "caf\xE9.bmp", "caf" + fffd + ".png", "caf\xE9.png" },
        { "caf\xE9.bmp", "th" + fffd + ".bmp", "th\xE9.bmp" },
        { "caf\xE9.bmp", "caf\xC3\xA9.bmp", "caf\xC3\xA9.bmp" },
        { "caf\xE9.bmp", "new.bmp", "new.bmp" },
        { "a\xE9\xE9"
          "b",
            "a" + fffd + "b",
            "a\xE9"
            "b" },
        { "\xE9\xE8", fffd + "x" + fffd, "\xE9x\xE8" },
        { "\xE9", fffd + fffd, "\xE9\xEF\xBF\xBD" }, // a typed U+FFFD is written as UTF-8
        { "\xE9 \xE0 \xE8", fffd + "_" + fffd + "_" + fffd, "\xE9_\xE0_\xE8" }, // edits between kept bytes
        { "\xE9\xE0.jpg", "x" + fffd + ".jpg", "x\xE0.jpg" }, // the first one typed over
        { "plain.jpg", "plain.jpg", "plain.jpg" },
        { "a\xE9", std::string(300, 'a'), std::string(300, 'a') }, // too long for any file system: the rename says so
        // Long names that are not UTF-8 show longer than file systems take; left alone or edited they keep their bytes.
        { latin100 + ".jpg", Repeat(fffd, 100) + ".jpg", latin100 + ".jpg" },
        { latin100 + ".jpg", Repeat(fffd, 100) + "s.jpg", latin100 + "s.jpg" },
        { latin100 + ".jpg", "x" + Repeat(fffd, 99) + ".JPG", "x" + latin100.substr(1) + ".JPG" },
        { latin251 + ".jpg", Repeat(fffd, 251) + ".jpg", latin251 + ".jpg" },
        { latin251 + ".jpg", Repeat(fffd, 251) + "s.jpg", Repeat(fffd, 251) + "s.jpg" }, // 256 bytes: refused
        { "", "x", "x" },
        // Kept bytes that would join into other characters.
        { "\xC3x\xA9", fffd + fffd, std::nullopt },
        { "\xC3.jpg", fffd + "\xC2\xA9.jpg", "\xC3\xC2\xA9.jpg" },
        { "\xE2\x82x\xAC", fffd + fffd + fffd, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(EditedFileName(c.Old, c.Typed), c.Result) << c.Old << " -> " << c.Typed;
}

// The save dialog shows the folder and the name as the window does. A chosen name with U+FFFD goes back to bytes
// that are not UTF-8 only where it names the current file as offered or a file of that folder by how it shows; a
// file or folder that is there under the chosen bytes is the one the dialog listed.
TEST(FileRules, ChosenSavePathsMapBackOnlyTheNamesTheyShow)
{
    const std::string fffd = "\xEF\xBF\xBD";
    kvtest::TempDir dir;
    const std::string p = dir.Path() + "/";
    for (const std::string& folder :
        std::vector<std::string> { "plain", "lit", "one", "two", "e\xE9", "d\xE9", "d" + fffd })
        std::filesystem::create_directories(p + folder);
    for (const std::string& file : std::vector<std::string> {
             "lit/" + fffd + "t" + fffd + ".png", "one/\xE8t\xE8.png", "two/\xE8t\xE8.png", "two/\xE0t\xE0.png" })
        kvtest::WriteFile(p + file, { 'x' });
    struct Case {
        const char* What;
        std::string Current, Chosen, Result; // below the test's folder
    };
    const Case cases[] = {
        { "the current file as offered", "plain/\xE9t\xE9.png", "plain/" + fffd + "t" + fffd + ".png",
            "plain/\xE9t\xE9.png" },
        { "offered with another type", "plain/\xE9t\xE9.png", "plain/" + fffd + "t" + fffd + ".jpg",
            "plain/\xE9t\xE9.jpg" },
        { "offered, in another folder", "plain/\xE9t\xE9.png", "lit/" + fffd + "t" + fffd + ".tiff",
            "lit/\xE9t\xE9.tiff" },
        { "a UTF-8 file of that name is there", "plain/\xE9t\xE9.jpg", "lit/" + fffd + "t" + fffd + ".png",
            "lit/" + fffd + "t" + fffd + ".png" },
        { "even the current file's shown name", "lit/\xE9t\xE9.png", "lit/" + fffd + "t" + fffd + ".png",
            "lit/" + fffd + "t" + fffd + ".png" },
        { "edited after the offered name", "plain/\xE9t\xE9.png", "plain/" + fffd + "t" + fffd + "s.png",
            "plain/" + fffd + "t" + fffd + "s.png" },
        { "typed over a letter", "plain/\xE9t\xE9.png", "plain/x" + fffd + "t.png", "plain/x" + fffd + "t.png" },
        { "the one file of the folder that shows so", "plain/a.bmp", "one/" + fffd + "t" + fffd + ".png",
            "one/\xE8t\xE8.png" },
        { "two files that show so", "plain/a.bmp", "two/" + fffd + "t" + fffd + ".png",
            "two/" + fffd + "t" + fffd + ".png" },
        { "a name without U+FFFD", "plain/\xE9.bmp", "plain/other.bmp", "plain/other.bmp" },
        { "a folder in place keeps its bytes", "e\xE9/a.bmp", "e" + fffd + "/b.bmp", "e\xE9/b.bmp" },
        { "a UTF-8 folder of that name is there", "d\xE9/a.bmp", "d" + fffd + "/b.bmp", "d" + fffd + "/b.bmp" },
        { "a folder typed over ends the match", "d\xE9/x\xE9/a.bmp", "plain/x" + fffd + "/a.bmp",
            "plain/x" + fffd + "/a.bmp" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChosenFilePath(p + c.Current, p + c.Chosen), p + c.Result) << c.What;
}

TEST(FileRules, WhatTheListShowsAfterADelete)
{
    using L = std::vector<std::string>;
    struct Case {
        L List;
        std::string Path;
        L After;
        int Open;
    };
    const Case cases[] = {
        // The file that followed opens; after the last one, the new last one; the only one leaves the notice.
        { { "a", "b", "c" }, "b", { "a", "c" }, 2 },
        { { "a", "b", "c" }, "c", { "a", "b" }, 2 },
        { { "a", "b", "c" }, "a", { "b", "c" }, 1 },
        { { "a" }, "a", {}, 0 },
        // A file that is not in the list: the list stays and its first entry opens, or the notice shows.
        { { "a", "b" }, "x", { "a", "b" }, 1 },
        { {}, "x", {}, 0 },
    };
    for (const auto& c : cases) {
        TAfterDelete after = AfterDelete(c.List, c.Path);
        EXPECT_EQ(after.List, c.After) << c.Path;
        EXPECT_EQ(after.OpenIndex, c.Open) << c.Path;
    }
}

} // namespace
