// The directory walk over the public EXIF samples, against exiftool's and Pillow's reading of the same files.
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

// Why the walk leaves out an entry that exiftool reads; empty when the walk must have it.
std::string DropReason(const std::string& dir, int tag, int type, int64_t count, bool tiff, bool xmpFirst)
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

} // namespace

TEST(ExifCorpus, EntriesAndThumbnailEntriesEqualExiftools)
{
    const auto files = kvmeta::CorpusPictures();
    if (files.empty())
        GTEST_SKIP() << "shared EXIF corpus not found";
    if (!kvmeta::HaveTool("exiftool"))
        KV_SKIP_WITHOUT_TOOL("exiftool is not installed");
    const auto oracle = kvmeta::RunOracle("exiftool", files);
    ASSERT_FALSE(oracle.empty()) << "exiftool gave nothing";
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
                if (!DropReason(dir, tag, type, count, IsTiff(file), XmpFirst(reader)).empty())
                    continue;
                (dir == "IFD1" ? expectedThumb : expected).insert(Key(tag, type, count, hex));
            }
        EXPECT_EQ(Difference(expected, ours), "");
        EXPECT_EQ(Difference(expectedThumb, oursThumb), "");
        compared += !expected.empty();
    }
    EXPECT_GT(compared, 0) << "no file had entries to compare";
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
                if (!DropReason(group, tag, 1, 1, IsTiff(file), XmpFirst(reader)).empty())
                    continue;
                if (!ours.count({ group == "IFD1", tag }))
                    missing += " " + group + ":" + std::to_string(tag);
            }
        EXPECT_EQ(missing, "");
    }
}
