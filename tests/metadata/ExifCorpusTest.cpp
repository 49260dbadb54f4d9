// The directory walk over the public EXIF samples and over files Pillow writes here, against exiftool's and Pillow's
// reading of the same files.
#include "ExifData.h"
#include "MetadataTestSupport.h"
#include "SysUtils.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace {

using TEntrySet = std::multiset<std::string>;

// One entry as both sides can print it: tag, type, count and raw bytes.
std::string Key(int tag, int type, int64_t count, const std::string& hex)
{
    std::ostringstream s;
    s << std::hex << "0x" << tag << std::dec << " type " << type << " count " << count << " " << hex;
    return s.str();
}

std::string KeyOf(const TTagEntry& e)
{
    const int size = FieldTypeSize(e.ValueType);
    return Key(e.TagNumber, e.ValueType, size ? int64_t(e.RawValue.size()) / size : 0, kvmeta::Hex(e.RawValue));
}

bool IsTiff(const std::string& file)
{
    std::string ext = LowerCase(ExtractFileExt(file));
    return ext == ".tif" || ext == ".tiff";
}

// An APP1 segment of XMP standing before the EXIF one is taken as the EXIF segment, which then holds nothing.
bool XmpFirst(const TimgData& reader)
{
    return reader.ExifSection && reader.Sections[size_t(reader.ExifSection)].Data.find("http://ns.adobe.com/xap") == 2;
}

// Whether a value of rationals (as hex) holds one of denominator 0.
bool ZeroDenominator(int type, const std::string& hex)
{
    if (type != 5 && type != 10)
        return false;
    for (size_t at = 8; at + 8 <= hex.size(); at += 16)
        if (hex.compare(at, 8, "00000000") == 0)
            return true;
    return false;
}

// Why the walk leaves out an entry that exiftool reads; empty when the walk must have it.
std::string DropReason(
    const std::string& dir, int tag, int type, int64_t count, const std::string& hex, bool tiff, bool xmpFirst)
{
    if (xmpFirst)
        return "XMP segment before the EXIF segment";
    if (dir == "IFD1" && tiff)
        return "a TIFF's later pages are no thumbnail directory";
    static const std::set<std::string> walked { "IFD0", "ExifIFD", "GPS", "InteropIFD", "SubIFD", "IFD1" };
    if (!walked.count(dir))
        return "directory not walked (later SubIFDs, maker notes, ...)";
    if (FieldTypeSize(type) == 0 || count == 0)
        return "a value of no bytes (type of size 0, count 0) is passed over";
    TTagEntry def;
    LookupTagDefinition(tag, dir == "GPS" ? KindGps : dir == "IFD1" ? KindThumbnail : KindMain, def);
    if (def.TagNumber == 0)
        return "no table lists the tag (GPSVersionID included)";
    if (dir == "GPS" && ZeroDenominator(type, hex))
        return "a GPS rational of denominator 0 is no value";
    return "";
}

std::string Difference(const TEntrySet& expected, const TEntrySet& actual)
{
    std::ostringstream s;
    TEntrySet missing, extra;
    std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(),
        std::inserter(missing, missing.end()));
    std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(),
        std::inserter(extra, extra.end()));
    for (const auto& m : missing)
        s << "\n  missing " << m.substr(0, 160);
    for (const auto& x : extra)
        s << "\n  extra   " << x.substr(0, 160);
    return s.str();
}

// Every entry the walk collects from the files (and from their thumbnail directories) equals one exiftool reads,
// and every entry exiftool reads is collected, but for those the walk leaves out for a reason; the number of files
// whose entries were compared.
int ExpectEntriesAsExiftool(const std::vector<std::string>& files)
{
    const auto oracle = kvmeta::RunOracle("exiftool", files);
    EXPECT_FALSE(oracle.empty()) << "exiftool gave nothing";
    int compared = 0;
    for (const auto& file : files) {
        SCOPED_TRACE(file);
        TimgData reader(255);
        reader.ReadFileMetadata(file);
        TEntrySet ours, oursThumb;
        if (reader.ExifInfo) {
            for (const auto& e : reader.ExifInfo->FoundTags)
                if (e.EntryKind == 0 && !e.RawValue.empty()) // the computed 35 mm focal length has no raw bytes
                    ours.insert(KeyOf(e));
            if (reader.ExifInfo->ThumbnailStart != 0) {
                reader.ExifInfo->ReadThumbnailDirectory();
                for (const auto& e : reader.ExifInfo->ThumbTags)
                    oursThumb.insert(KeyOf(e));
            }
        }
        TEntrySet expected, expectedThumb;
        auto it = oracle.find(file);
        if (it != oracle.end())
            for (const std::string& line : it->second) {
                std::istringstream words(line);
                std::string kind, dir, hex;
                int tag, type;
                int64_t count;
                if (!(words >> kind >> dir >> tag >> type >> count >> hex) || kind != "E")
                    continue;
                if (!DropReason(dir, tag, type, count, hex, IsTiff(file), XmpFirst(reader)).empty())
                    continue;
                (dir == "IFD1" ? expectedThumb : expected).insert(Key(tag, type, count, hex));
            }
        EXPECT_EQ(Difference(expected, ours), "");
        EXPECT_EQ(Difference(expectedThumb, oursThumb), "");
        compared += !expected.empty();
    }
    return compared;
}

} // namespace

TEST(ExifCorpus, EntriesAndThumbnailEntriesEqualExiftools)
{
    const auto files = kvmeta::CorpusPictures();
    if (files.empty())
        GTEST_SKIP() << "shared EXIF corpus not found";
    if (!kvmeta::HaveTool("exiftool"))
        KV_SKIP_WITHOUT_TOOL("exiftool is not installed");
    EXPECT_GT(ExpectEntriesAsExiftool(files), 0) << "no file had entries to compare";
}

// Pillow as a second opinion: every tag it finds in the directories the walk reads is among ours.
TEST(ExifCorpus, EveryTagPillowFindsIsRead)
{
    const auto files = kvmeta::CorpusPictures();
    if (files.empty())
        GTEST_SKIP() << "shared EXIF corpus not found";
    const auto oracle = kvmeta::RunOracle("pillow", files);
    for (const auto& file : files) {
        SCOPED_TRACE(file);
        TimgData reader(255);
        reader.ReadFileMetadata(file);
        std::set<std::pair<bool, int>> ours; // (thumbnail, tag)
        if (reader.ExifInfo) {
            for (const auto& e : reader.ExifInfo->FoundTags)
                if (e.EntryKind == 0)
                    ours.insert({ false, e.TagNumber });
            if (reader.ExifInfo->ThumbnailStart != 0) {
                reader.ExifInfo->ReadThumbnailDirectory();
                for (const auto& e : reader.ExifInfo->ThumbTags)
                    ours.insert({ true, e.TagNumber });
            }
        }
        std::string missing;
        auto it = oracle.find(file);
        if (it != oracle.end())
            for (const std::string& line : it->second) {
                std::istringstream words(line);
                std::string kind, group;
                int tag;
                if (!(words >> kind >> group >> tag) || kind != "T")
                    continue;
                // Pillow gives no type or count; a known type of one byte and count 1 passes those checks.
                if (!DropReason(group, tag, 1, 1, "-", IsTiff(file), XmpFirst(reader)).empty())
                    continue;
                if (!ours.count({ group == "IFD1", tag }))
                    missing += " " + group + ":" + std::to_string(tag);
            }
        EXPECT_EQ(missing, "");
    }
}

namespace {

// Files as Pillow writes them: a shot with its EXIF and GPS directories, the same file with both pointed at with
// type IFD (13), GPS values of 0/0 (a receiver without a fix), and a compact camera's 6 mm lens over a 6.17 x 4.55 mm
// sensor of 4000 x 3000 pixels, in the picture of the camera and in one resized to 400 x 300 without the focal-plane
// resolution changed.
const char* WriteFiles = R"PY(
import struct, sys
from PIL import Image
from PIL.TiffImagePlugin import IFDRational as R
d = sys.argv[1]
def save(name, ifd0, exif=None, gps=None):
    ex = Image.Exif()
    for k, v in ifd0.items():
        ex[k] = v
    if exif:
        ex[0x8769] = exif
    if gps:
        ex[0x8825] = gps
    Image.new('RGB', (16, 16), (90, 120, 150)).save(d + '/' + name, exif=ex)
shot = {0x9003: '2021:06:07 08:09:10', 0x829D: R(28, 10), 0x920A: R(6, 1)}
position = {1: 'N', 2: (R(50, 1), R(30, 1), R(27, 1)), 3: 'E', 4: (R(8, 1), R(15, 1), R(0, 1)), 6: R(1234, 10)}
save('long.jpg', {0x010F: 'Cam'}, shot, position)
data = bytearray(open(d + '/long.jpg', 'rb').read())
tiff = data.find(b'Exif\0\0') + 6
e = '>' if data[tiff:tiff + 2] == b'MM' else '<'
ifd0 = tiff + struct.unpack_from(e + 'I', data, tiff + 4)[0]
for i in range(struct.unpack_from(e + 'H', data, ifd0)[0]):
    entry = ifd0 + 2 + 12 * i
    if struct.unpack_from(e + 'H', data, entry)[0] in (0x8769, 0x8825):
        struct.pack_into(e + 'H', data, entry + 2, 13)
open(d + '/ifd.jpg', 'wb').write(data)
z = R(0, 0)
save('nofix.jpg', {}, None, {1: 'N', 2: (z, z, z), 3: 'E', 4: (z, z, z), 5: 0, 6: z})
save('partfix.jpg', {}, None, {1: 'N', 2: (R(50, 1), R(30, 1), z), 3: 'E', 4: (R(8, 1), z, z), 6: R(100, 1)})
for name, w, h in (('sensor.jpg', 4000, 3000), ('resized.jpg', 400, 300)):
    save(name, {0x010F: 'Cam'},
         {0x920A: R(6, 1), 0xA20E: R(16466, 1), 0xA20F: R(16747, 1), 0xA210: 2, 0xA002: w, 0xA003: h})
)PY";

// exiftool's values (-n: numbers as numbers) of the tags; a tag it prints no line for is absent.
std::map<std::string, std::string> ExiftoolValues(const std::string& file, const std::vector<std::string>& tags)
{
    std::string command = "exiftool -s -n -m";
    for (const std::string& tag : tags)
        command += " -" + tag;
    const kvtest::RunResult r = kvtest::Run(command + " " + kvtest::Quote(file) + " 2>/dev/null");
    std::map<std::string, std::string> values;
    std::istringstream lines(r.Output);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t colon = line.find(':');
        if (colon != std::string::npos)
            values[Trim(line.substr(0, colon))] = Trim(line.substr(colon + 1));
    }
    return values;
}

class ExifWrittenFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Dir = new kvtest::TempDir;
        Made = kvtest::Run(kvtest::Python() + " -c " + kvtest::Quote(WriteFiles) + " " + kvtest::Quote(Dir->Path()));
    }
    static void TearDownTestSuite()
    {
        delete Dir;
        Dir = nullptr;
    }
    void SetUp() override
    {
        if (!kvmeta::HaveTool("exiftool"))
            KV_SKIP_WITHOUT_TOOL("exiftool is not installed");
        ASSERT_EQ(Made.ExitCode, 0) << Made.Output;
    }
    static std::string File(const std::string& name) { return Dir->File(name); }
    static kvtest::TempDir* Dir;
    static kvtest::RunResult Made;
};
kvtest::TempDir* ExifWrittenFiles::Dir = nullptr;
kvtest::RunResult ExifWrittenFiles::Made;

} // namespace

TEST_F(ExifWrittenFiles, EntriesEqualExiftools)
{
    std::vector<std::string> files;
    for (const char* name : { "long.jpg", "ifd.jpg", "nofix.jpg", "partfix.jpg", "sensor.jpg", "resized.jpg" })
        files.push_back(File(name));
    EXPECT_EQ(ExpectEntriesAsExiftool(files), int(files.size()));
}

// Sub-directories pointed at with type IFD are followed as those of type LONG are.
TEST_F(ExifWrittenFiles, SubDirectoriesOfTypeIfdAreFollowed)
{
    const auto oracle
        = ExiftoolValues(File("ifd.jpg"), { "DateTimeOriginal", "FNumber", "FocalLength", "GPSLatitude" });
    ASSERT_EQ(oracle.size(), 4u) << "exiftool follows them";
    TimgData r(255);
    ASSERT_TRUE(r.ReadFileMetadata(File("ifd.jpg")));
    std::string text;
    r.ExifInfo->GetTagText("DateTimeOriginal", text);
    EXPECT_EQ(text, oracle.at("DateTimeOriginal"));
    EXPECT_EQ(FloatToStr(r.ExifInfo->GetTagFloat("FNumber")), oracle.at("FNumber"));
    EXPECT_EQ(FloatToStr(r.ExifInfo->GetTagFloat("FocalLength")), oracle.at("FocalLength"));
    EXPECT_EQ(oracle.at("GPSLatitude"), "50.5075");
    r.ExifInfo->GetTagText("GPSLatitude", text);
    EXPECT_EQ(text, "50 Degrees 30 Minutes 27 Seconds");
}

// A GPS value holding a rational of 0/0 is no value: no line, where exiftool prints none or an empty one.
TEST_F(ExifWrittenFiles, GpsRationalsOfZeroOverZeroGiveNoLine)
{
    for (const char* name : { "nofix.jpg", "partfix.jpg" }) {
        SCOPED_TRACE(name);
        const auto oracle
            = ExiftoolValues(File(name), { "GPSLatitudeRef", "GPSLatitude", "GPSLongitude", "GPSAltitude" });
        TimgData r(255);
        ASSERT_TRUE(r.ReadFileMetadata(File(name)));
        for (const char* tag : { "GPSLatitudeRef", "GPSLatitude", "GPSLongitude", "GPSAltitude" }) {
            const bool shown = oracle.count(tag) && !oracle.at(tag).empty();
            EXPECT_EQ(r.ExifInfo->LookupTagIndex(tag) >= 0, shown) << tag;
        }
    }
}

// The 35 mm focal length comes from the sensor's size only when the crop factor is one a sensor has: the resized
// picture's width over the camera's focal-plane resolution makes a sensor of 0.6 mm, and exiftool shows none either.
TEST_F(ExifWrittenFiles, FocalLength35OnlyFromAPlausibleSensor)
{
    for (const char* name : { "sensor.jpg", "resized.jpg" }) {
        SCOPED_TRACE(name);
        const auto oracle = ExiftoolValues(File(name), { "ScaleFactor35efl", "FocalLength35efl" });
        TimgData r(255);
        ASSERT_TRUE(r.ReadFileMetadata(File(name)));
        std::string text;
        r.ExifInfo->GetTagText("FocalLengthin35mmFilm", text);
        if (!oracle.count("ScaleFactor35efl")) {
            EXPECT_EQ(text, "");
            continue;
        }
        ASSERT_FALSE(text.empty());
        EXPECT_NEAR(std::stod(TextBefore(text, " mm")), std::stod(oracle.at("FocalLength35efl")), 0.01);
    }
}
