// The information window's lines as kv-info prints them, against exiftool's reading of the corpus, and the tool's
// answers for files of each kind.
#include "MetadataTestSupport.h"
#include "SysUtils.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace {

kvtest::RunResult Info(const std::string& file)
{
    return kvtest::Run(kvtest::Quote(KV_INFO) + " " + kvtest::Quote(file) + " 2>&1");
}

// The value of the first "Name = value" line of the output; false when there is none.
bool LineValue(const std::string& output, const std::string& name, std::string& value)
{
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(name + " = ", 0) == 0) {
            value = line.substr(name.size() + 3);
            return true;
        }
    return false;
}

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> out;
    std::istringstream s(line);
    std::string f;
    while (std::getline(s, f, '\t'))
        out.push_back(f);
    return out;
}

} // namespace

// For every corpus picture: the tool succeeds, and the make, model and f-number on its EXIF page are exiftool's.
TEST(KvInfo, EveryCorpusPictureShowsTheMakeModelAndFNumberExiftoolReads)
{
    const auto files = kvmeta::CorpusPictures();
    if (files.empty())
        GTEST_SKIP() << "shared EXIF corpus not found";
    if (!kvmeta::HaveTool("exiftool"))
        KV_SKIP_WITHOUT_TOOL("exiftool is not installed");
    std::string command = "exiftool -q -m -T -n -IFD0:Make -IFD0:Model -ExifIFD:FNumber";
    for (const auto& f : files)
        command += " " + kvtest::Quote(f);
    auto oracle = kvtest::Run(command + " 2>/dev/null");
    std::istringstream rows(oracle.Output);
    int compared = 0;
    for (const auto& file : files) {
        SCOPED_TRACE(file);
        std::string row;
        ASSERT_TRUE(std::getline(rows, row));
        const auto want = Fields(row);
        ASSERT_EQ(want.size(), 3u) << row;
        auto out = Info(file);
        ASSERT_EQ(out.ExitCode, 0) << out.Output;
        EXPECT_EQ(out.Output.rfind("File name: " + ExtractFileName(file) + "\n", 0), 0u) << out.Output.substr(0, 200);
        // Strings are shown whole: exiftool's text, then what it drops: trailing blanks, or a NUL (shown as a dot)
        // and whatever follows it.
        for (size_t i = 0; i < 2; ++i) {
            const char* name = i == 0 ? "Make" : "Model";
            std::string ours;
            if (want[i] == "-") {
                EXPECT_FALSE(LineValue(out.Output, name, ours)) << name;
                continue;
            }
            ASSERT_TRUE(LineValue(out.Output, name, ours)) << name;
            EXPECT_EQ(ours.substr(0, want[i].size()), want[i]) << name;
            const std::string rest = ours.substr(std::min(ours.size(), want[i].size()));
            EXPECT_TRUE(rest.empty() || rest[0] == '.' || rest.find_first_not_of(' ') == std::string::npos)
                << name << ": " << ours;
            ++compared;
        }
        std::string fnumber;
        if (want[2] == "-") {
            EXPECT_FALSE(LineValue(out.Output, "FNumber", fnumber));
        } else {
            ASSERT_TRUE(LineValue(out.Output, "FNumber", fnumber));
            ASSERT_EQ(fnumber[0], 'F') << fnumber;
            EXPECT_NEAR(std::stod(fnumber.substr(1)), std::stod(want[2]), 0.05) << fnumber;
        }
    }
    EXPECT_GT(compared, 0);
}

TEST(KvInfo, FilesOfEachKind)
{
    kvtest::TempDir dir;
    kvmeta::MakeFixtures(dir);
    struct Case {
        std::string File;
        int Exit;
        std::vector<std::string> Has, HasNot;
    };
    const std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff"
                          "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
        35);
    kvtest::WriteFile(dir.File("one.gif"), std::vector<uint8_t>(gif.begin(), gif.end()));
    kvtest::WriteFile(dir.File("short.swf"), { 'F', 'W', 'S' });
    const Case cases[] = {
        { dir.File("missing.jpg"), 1, { "kv-info: " }, { "File name:" } },
        { dir.File("one.gif"), 0, { "File size: 35 bytes\n", "Original size: 1 x 1\n", "== GIF ==\nTotal frames: 1\nGIF version: 87a\n" },
            { "== EXIF ==" } },
        // A movie header that cannot be read shows zeros, as the window does.
        { dir.File("short.swf"), 0, { "== SWF ==\n", "Scene size: 0 x 0\n", "Frame rate: 0 fps\n" }, { "Original size:" } },
        { dir.File("iptc_plain.jpg"), 0, { "== EXIF ==\n -- EXIF-Data --\n\nErrStr = <none>\n", "== IPTC ==\n -- IPTC Segment --\n\n", "Keywords = beta\n" },
            { "== Thumbnail ==" } },
        // IPTC data without EXIF data shows neither page.
        { dir.File("iptc_no_exif.jpg"), 0, { "File name: iptc_no_exif.jpg\n" }, { "== EXIF ==", "== IPTC ==" } },
        { dir.File("thumbnail.jpg"), 0, { "== Thumbnail ==\n -- Thumbnail Data --\n\nThumbnail Start = 26\n" }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        auto out = Info(c.File);
        EXPECT_EQ(out.ExitCode, c.Exit) << out.Output;
        for (const auto& s : c.Has)
            EXPECT_NE(out.Output.find(s), std::string::npos) << s << "\n" << out.Output;
        for (const auto& s : c.HasNot)
            EXPECT_EQ(out.Output.find(s), std::string::npos) << s << "\n" << out.Output;
    }
}
