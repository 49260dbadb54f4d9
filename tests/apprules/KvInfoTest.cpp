// The information window's lines as kv-info prints them, against exiftool's reading of the corpus, and the tool's
// answers for files of each kind.
#include "ExifFixtures.h"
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

// What exiftool prints for one tag of the file, without its line end; exact: the value as it is, where printing
// drops trailing blanks.
std::string ExiftoolValue(const std::string& file, const std::string& tag, bool exact = false)
{
    std::string value = kvtest::Run("exiftool -q -m -s3 " + std::string(exact ? "-b " : "") + "-" + tag + " "
        + kvtest::Quote(file) + " 2>/dev/null")
                            .Output;
    if (!exact && !value.empty() && value.back() == '\n')
        value.pop_back();
    return value;
}

// Our two decimals against exiftool's one.
constexpr double FocalLengthTolerance = 0.055;

// The 35 mm equivalent in exiftool's FocalLength35efl text; "" when it gives none.
std::string EquivalentOf(const std::string& focalLength35efl)
{
    const std::string key = "35 mm equivalent: ";
    const size_t at = focalLength35efl.find(key);
    return at == std::string::npos ? "" : focalLength35efl.substr(at + key.size());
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

// For every corpus picture: the tool succeeds, and the make, model and f-number on its EXIF page are exiftool's;
// where both compute a 35 mm focal length that the file does not store, they agree (the resized Canon picture among
// them).
TEST(KvInfo, EveryCorpusPictureShowsTheMakeModelFNumberAndFocalLengthExiftoolReads)
{
    const auto files = kvmeta::CorpusPictures();
    if (files.empty())
        GTEST_SKIP() << "shared EXIF corpus not found";
    if (!kvmeta::HaveTool("exiftool"))
        KV_SKIP_WITHOUT_TOOL("exiftool is not installed");
    std::string command = "exiftool -q -m -T -n -IFD0:Make -IFD0:Model -ExifIFD:FNumber -FocalLength35efl "
                          "-ScaleFactor35efl -ExifIFD:FocalLengthIn35mmFormat";
    for (const auto& f : files)
        command += " " + kvtest::Quote(f);
    auto oracle = kvtest::Run(command + " 2>/dev/null");
    std::istringstream rows(oracle.Output);
    int compared = 0, focalLengths = 0;
    bool resizedCanon = false;
    for (const auto& file : files) {
        SCOPED_TRACE(file);
        std::string row;
        ASSERT_TRUE(std::getline(rows, row));
        const auto want = Fields(row);
        ASSERT_EQ(want.size(), 6u) << row;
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
        std::string focal35;
        if (want[4] != "-" && want[5] == "-" && LineValue(out.Output, "Focal Length in 35mm Film", focal35)) {
            EXPECT_NEAR(std::stod(focal35), std::stod(want[3]), 0.006) << focal35;
            ++focalLengths;
            resizedCanon |= ExtractFileName(file) == "Canon_40D.jpg";
        }
    }
    EXPECT_GT(compared, 0);
    EXPECT_GT(focalLengths, 0);
    EXPECT_TRUE(resizedCanon || std::none_of(files.begin(), files.end(), [](const std::string& f) {
        return ExtractFileName(f) == "Canon_40D.jpg";
    })) << "the resized Canon picture gives a focal length";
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
        // With EXIF data, IPTC data among the first 20 segments shows, and the 21st segment is never read.
        { dir.File("iptc_20th.jpg"), 0, { "== EXIF ==\n", "== IPTC ==\n", "City = Twentieth\n" }, {} },
        { dir.File("iptc_21st.jpg"), 0, { "== EXIF ==\n" }, { "== IPTC ==" } },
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

// The picture facts come from the headers. Real pictures of each format give the size they decode at (an icon
// shows at the system icon size), and a GIF its frame count and version; files whose headers describe a
// 16384 x 16384 picture followed by a few bytes, which cannot decode to it, still give the size the headers state.
// Headers a reader refuses give no size.
TEST(KvInfo, PictureFactsComeFromTheHeaders)
{
    kvtest::TempDir dir;
    const auto made = kvtest::Run(kvtest::Python() + " "
        + kvtest::Quote(std::string(KV_SOURCE_DIR) + "/tests/apprules/make_fact_pictures.py") + " "
        + kvtest::Quote(dir.Path()));
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    struct Case {
        const char* File;
        std::string Facts; // "" for none
    };
    const std::string small = "Original size: 37 x 21\n", big = "Original size: 16384 x 16384\n";
    const Case cases[] = {
        { "real.bmp", small },
        { "real.png", small },
        { "real.jpg", small },
        { "real_lzw.tif", small },
        { "real_jpeg.tif", "Original size: 40 x 24\n" },
        { "real.tga", small },
        { "real.pcx", small },
        { "real.sgi", small },
        { "real.ppm", small },
        { "real.pgm", small },
        { "real.pbm", small },
        { "real.psd", small },
        { "real.wbmp", small },
        { "real.ico", "Original size: 32 x 32\n" },
        { "real.eps", small },
        { "three_frames.gif", "Original size: 40 x 30\n== GIF ==\nTotal frames: 3\nGIF version: 89a\n" },
        { "big.bmp", big },
        { "big.png", big },
        { "big.jpg", big },
        { "big.tif", big },
        { "big.psd", big },
        { "big.tga", big },
        { "big.pcx", big },
        { "big.sgi", big },
        { "big.ppm", big },
        { "big.wbmp", big },
        { "big.cut", big },
        { "big.gif", big + "== GIF ==\nTotal frames: 3\nGIF version: 89a\n" },
        { "bad_header.png", "" },
        { "bad_header.gif", "" },
        { "bad_header.bmp", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        const auto out = Info(dir.File(c.File));
        ASSERT_EQ(out.ExitCode, 0) << out.Output;
        if (c.Facts.empty())
            EXPECT_EQ(out.Output.find("Original size:"), std::string::npos) << out.Output;
        else
            EXPECT_NE(out.Output.find("\n" + c.Facts), std::string::npos) << out.Output;
    }
}

// Comments and Windows texts written by exiftool, in both byte orders, and apertures: kv-info shows what exiftool
// reads back, the apertures as f-numbers.
TEST(KvInfo, TextsAndAperturesOfFilesExiftoolWrote)
{
    if (!kvmeta::HaveTool("exiftool"))
        KV_SKIP_WITHOUT_TOOL("exiftool is not installed");
    kvtest::TempDir dir;
    const std::string base = dir.File("base.jpg");
    ASSERT_EQ(
        kvtest::Run(kvtest::Python() + " -c \"from PIL import Image; Image.new('RGB', (8, 8)).save('" + base + "')\"")
            .ExitCode,
        0);
    struct Case {
        const char* Order;
        std::vector<std::pair<std::string, std::string>> Tags; // exiftool's name, the value written
    };
    const Case cases[] = {
        { "II",
            { { "UserComment", "Nice photo" }, { "XPTitle", "Tïtle ✓ 日本" }, { "XPComment", "Cömment  " },
                { "XPAuthor", "Autör" }, { "XPKeywords", "kw1;kw2" }, { "XPSubject", "Sübject" },
                { "ApertureValue", "2.8" }, { "MaxApertureValue", "3.5" } } },
        { "MM", { { "UserComment", "Grüße ✓ 日本" }, { "XPTitle", "Big-endian file" }, { "ApertureValue", "5.6" } } },
        { "II", { { "UserComment", "  Ünïcode ✓  " }, { "MaxApertureValue", "1.4" } } },
    };
    // exiftool's names and the information window's.
    const std::map<std::string, std::string> lineNames = { { "UserComment", "User Comment" }, { "XPTitle", "Title" },
        { "XPComment", "Comments" }, { "XPAuthor", "Author" }, { "XPKeywords", "Keywords" }, { "XPSubject", "Subject" },
        { "ApertureValue", "Aperture Value" }, { "MaxApertureValue", "Max Aperture Value" } };
    int n = 0;
    for (const Case& c : cases) {
        const std::string file = dir.File("case" + std::to_string(n++) + ".jpg");
        std::string command = "cp " + kvtest::Quote(base) + " " + kvtest::Quote(file)
            + " && exiftool -q -overwrite_original -ExifByteOrder=" + c.Order;
        for (const auto& [tag, value] : c.Tags)
            command += " " + kvtest::Quote("-" + tag + "=" + value);
        ASSERT_EQ(kvtest::Run(command + " " + kvtest::Quote(file)).ExitCode, 0) << command;
        auto out = Info(file);
        ASSERT_EQ(out.ExitCode, 0) << out.Output;
        for (const auto& [tag, value] : c.Tags) {
            SCOPED_TRACE(file + " " + tag);
            const bool aperture = tag.find("Aperture") != std::string::npos;
            std::string expected = aperture ? "F" + ExiftoolValue(file, tag) : ExiftoolValue(file, tag, true), ours;
            ASSERT_NE(expected, aperture ? "F" : "");
            ASSERT_TRUE(LineValue(out.Output, lineNames.at(tag), ours)) << out.Output;
            EXPECT_EQ(ours, expected);
        }
    }
}

// The computed 35 mm focal length of small files, against exiftool's reading of the same files: from the sensor's
// pixel count that the focal-plane resolution records, else from the picture's size, and none when neither gives a
// focal length a lens has.
TEST(KvInfo, TheComputedFocalLengthIn35mmFilmIsExiftools)
{
    if (!kvmeta::HaveTool("exiftool"))
        KV_SKIP_WITHOUT_TOOL("exiftool is not installed");
    using namespace kvexif;
    struct Case {
        const char* Name;
        std::pair<uint32_t, uint32_t> Focal, XRes, YRes;
        uint16_t Unit;
        uint32_t Width, Height;
        const char* Line; // ours; "" for none
        const char* Make = "Canon";
        bool ExiftoolAgrees = true;
    };
    const Case cases[] = {
        { "resized, the resolution holding the sensor's pixels", { 135, 1 }, { 3888000, 876 }, { 2592000, 583 }, 2, 100,
            68, "218.54 mm" },
        { "the same from a camera that does not store them so", { 135, 1 }, { 3888000, 876 }, { 2592000, 583 }, 2, 100,
            68, "", "Nikon" },
        { "full size", { 135, 1 }, { 4438356, 1000 }, { 4445969, 1000 }, 2, 3888, 2592, "218.54 mm" },
        { "resized, nothing to tell the sensor's pixels", { 135, 1 }, { 4438356, 1000 }, { 4445969, 1000 }, 2, 100, 68,
            "" },
        { "centimetres", { 6, 1 }, { 2048000, 718 }, { 1536000, 532 }, 3, 2048, 1536, "29.05 mm", "Nikon" },
        // exiftool takes the picture's size first while it gives a plausible length: twice the true one here.
        { "resized to half, the resolution holding the sensor's pixels", { 135, 1 }, { 3888000, 876 }, { 2592000, 583 },
            2, 1944, 1296, "218.54 mm", "Canon", false },
    };
    kvtest::TempDir dir;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string block = TiffBlock(
            { { 0x0100, 4, 1, U32(c.Width, false) }, { 0x0101, 4, 1, U32(c.Height, false) },
                { 0x010F, 2, 6, std::string(c.Make, 5) + '\0' }, { 0x920A, 5, 1, Rationals({ c.Focal }, false) },
                { 0xA20E, 5, 1, Rationals({ c.XRes }, false) }, { 0xA20F, 5, 1, Rationals({ c.YRes }, false) },
                { 0xA210, 3, 1, U16(c.Unit, false) } },
            false);
        const std::string jpeg = JpegWithExif(block);
        const std::string file = dir.File("f" + std::to_string(n++) + ".jpg");
        kvtest::WriteFile(file, std::vector<uint8_t>(jpeg.begin(), jpeg.end()));
        auto out = Info(file);
        ASSERT_EQ(out.ExitCode, 0) << out.Output;
        std::string ours;
        const bool shown = LineValue(out.Output, "Focal Length in 35mm Film", ours);
        EXPECT_EQ(shown ? ours : "", c.Line);
        const std::string theirs = EquivalentOf(ExiftoolValue(file, "FocalLength35efl"));
        if (!c.ExiftoolAgrees)
            continue;
        EXPECT_EQ(theirs.empty(), !shown) << theirs;
        if (shown && !theirs.empty()) {
            EXPECT_NEAR(std::stod(ours), std::stod(theirs), FocalLengthTolerance) << theirs;
        }
    }
}
