// The IPTC holder's list operations, the comma lists of repeated datasets, and datasets written by exiftool.
#include "IptcData.h"
#include "MetadataTestSupport.h"

#include <gtest/gtest.h>
#include <sstream>

TEST(IptcData, MergeCommaListsAddsNewItemsOnce)
{
    struct Case {
        const char* Old;
        const char* New;
        const char* Result;
    };
    // New items are trimmed and added only when no existing item matches them without regard to
    // case. Items with spaces are quoted, and inner quotes are doubled. An empty new list leaves
    // the old one as it is.
    for (auto c : { Case { "", "a", "a" }, Case { "a", "b", "a,b" }, Case { "a,b", "B", "a,b" },
             Case { "a", " c , d ", "a,c,d" }, Case { "a", "New York", "a,\"New York\"" },
             Case { "\"New York\",b", "new york", "\"New York\",b" }, Case { "a", "say \"hi\"", "a,\"say \"\"hi\"\"\"" },
             Case { "x", "", "x" }, Case { "", "", "" } })
        EXPECT_EQ(MergeCommaLists(c.Old, c.New), c.Result) << c.Old << " + " << c.New;
}

TEST(IptcData, CommaTextReadsBackWhatItWrites)
{
    const std::vector<std::string> items { "plain", "two words", "comma,inside", "quote\"d", "" };
    // Items with a comma, a quote or no text at all must come back in the same order after one
    // write and one read.
    EXPECT_EQ(CommaTextToItems(ItemsToCommaText(items)), items);
}

TEST(IptcData, ListOperations)
{
    TIPTCdata d(nullptr);
    // Adding returns the dataset's index, or -1 for a name missing from the table. Names match
    // without regard to case.
    EXPECT_EQ(d.AddDataset("City", "Oslo"), 0);
    EXPECT_EQ(d.AddDataset("NoSuchName", "x"), -1);
    EXPECT_EQ(d.AddDataset("city", ""), 0) << "an existing entry keeps its value for an empty one";
    EXPECT_EQ(d.AppendDataset("Keywords", "a, b"), 1);
    // Keywords gets "c" appended to its list, while City's value is replaced. The reads below
    // confirm this: "a,b,c" and "Bergen".
    EXPECT_EQ(d.AddOrAppendDataset("keywords", "c"), 1);
    EXPECT_EQ(d.AddOrAppendDataset("City", "Bergen"), 0);
    EXPECT_EQ(d.AddOrAppendDataset("Nothing", "x"), -1);
    std::string text;
    d.ReadDataset("Keywords", "", text);
    EXPECT_EQ(text, "a,b,c");
    d.ReadDataset("City", "", text);
    EXPECT_EQ(text, "Bergen");
    TTagEntry e;
    d.GetDatasetEntry(0, e);
    EXPECT_EQ(e.RecordNo, 2);
    EXPECT_EQ(e.TagNumber, 90);
    EXPECT_EQ(e.TagDescription, "City");
    EXPECT_EQ(e.ValueSize, 32);
    // Removal ignores case, and the later entry moves down to index 0.
    d.RemoveDataset("CITY");
    EXPECT_EQ(d.GetDatasetCount(), 1);
    EXPECT_EQ(d.LookupDataset("Keywords"), 0);
    // The second argument is returned when the dataset is absent.
    d.ReadDataset("City", "none", text);
    EXPECT_EQ(text, "none");
    // An index past the end gives an entry with an empty name.
    d.GetDatasetEntry(5, e);
    EXPECT_EQ(e.TagName, "");
    TTagEntry unnamed;
    EXPECT_EQ(d.AddIptcEntry(unnamed), 0) << "an entry numbered 0 is not added";
    d.ClearDatasets();
    EXPECT_FALSE(d.HasDatasets());
}

TEST(IptcData, ScanBoundsOnShortAndOddData)
{
    // Every prefix of a segment, and data whose only marker sits at the last byte, read nothing past the end.
    std::string seg = std::string("\0\0Photoshop 3.0\0", 16) + "\x1C\x02\x5A\x00\x04Town\x1C\x02\x05\x01\x00";
    for (size_t n = 0; n <= seg.size(); ++n) {
        // No value read from a cut segment may be longer than the bytes handed in.
        auto entries = ScanDatasets(seg.substr(0, n));
        for (const auto& e : entries)
            EXPECT_LE(e.ValueText.size(), n);
    }
    EXPECT_TRUE(ScanDatasets(std::string(20, '\0') + "\x1C").empty());
    EXPECT_TRUE(ScanDatasets("").empty());
}

// Datasets that exiftool writes read as exiv2 reads them: the same record-2 datasets, values and order.
TEST(IptcData, DatasetsExiftoolWritesReadAsExiv2ReadsThem)
{
    // The test compares exiftool's writing with exiv2's reading, so it is skipped unless both
    // tools are installed.
    if (!kvmeta::HaveTool("exiftool") || !kvmeta::HaveTool("exiv2"))
        KV_SKIP_WITHOUT_TOOL("exiftool or exiv2 is not installed");
    kvtest::TempDir dir;
    kvmeta::MakeFixtures(dir);
    const std::string caption(300, 'c');
    const std::vector<std::string> cases {
        "-IPTC:Keywords+=a -IPTC:Keywords+=b -IPTC:City=X",
        // Record 1 stands before record 2; a keyword given twice is written twice; a long value.
        "-IPTC:CodedCharacterSet=UTF8 -IPTC:ObjectName=Title -IPTC:Keywords+=one -IPTC:Keywords+=two "
        "-IPTC:Keywords+=one -IPTC:By-line=Me -IPTC:Caption-Abstract=" + caption + " -IPTC:Country-PrimaryLocationName=Norge",
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].substr(0, 80));
        const std::string out = dir.File("iptc" + std::to_string(i) + ".jpg");
        auto written = kvtest::Run("exiftool -q -m " + cases[i] + " -o " + kvtest::Quote(out) + " "
            + kvtest::Quote(dir.File("thumbnail.jpg")));
        ASSERT_EQ(written.ExitCode, 0) << written.Output;
        // "Iptc.<record>.<name> 0x<tag> <value>" per dataset, in the file's order.
        auto listed = kvtest::Run("exiv2 -q -PIkxv " + kvtest::Quote(out));
        ASSERT_EQ(listed.ExitCode, 0) << listed.Output;
        std::vector<std::string> expected;
        std::istringstream lines(listed.Output);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string key, tag, value;
            // The first word is read as the hex tag and the second as the key. The rest of the
            // line, after spaces, is the value.
            words >> tag >> key;
            std::getline(words >> std::ws, value);
            if (key.rfind("Iptc.Application2.", 0) != 0 || tag == "0x0000")
                continue; // record 1 is not read; the record version is a binary Custom_0 line
            // The hex tag is mapped to the record-2 description in the table. A tag missing from
            // the table keeps the "Custom_<decimal>" name.
            const int number = std::stoi(tag, nullptr, 16);
            std::string name = "Custom_" + std::to_string(number);
            for (const TIptcRow& row : IptcTagTable())
                if (row.RecordNo == 2 && row.TagNumber == number) {
                    name = row.TagDescription;
                    break;
                }
            expected.push_back(name + " = " + value);
        }
        ASSERT_FALSE(expected.empty());
        TimgData reader(255);
        ASSERT_TRUE(reader.ReadFileMetadata(out));
        ASSERT_NE(reader.IptcSection, 0);
        std::vector<std::string> ours;
        // The reader's Custom_0 lines are dropped to match the skipped record-version line. The
        // vectors compare order as well as content.
        for (const std::string& l : reader.IptcInfo->ListDatasetLines(reader.Sections[size_t(reader.IptcSection)].Data))
            if (l.rfind("Custom_0 = ", 0) != 0)
                ours.push_back(l);
        EXPECT_EQ(ours, expected);
    }
}
