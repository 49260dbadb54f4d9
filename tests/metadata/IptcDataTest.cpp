// The IPTC holder's list operations and the comma lists of repeated datasets.
#include "IptcData.h"

#include <gtest/gtest.h>

TEST(IptcData, MergeCommaListsAddsNewItemsOnce)
{
    struct Case {
        const char* Old;
        const char* New;
        const char* Result;
    };
    for (auto c : { Case { "", "a", "a" }, Case { "a", "b", "a,b" }, Case { "a,b", "B", "a,b" },
             Case { "a", " c , d ", "a,c,d" }, Case { "a", "New York", "a,\"New York\"" },
             Case { "\"New York\",b", "new york", "\"New York\",b" }, Case { "a", "say \"hi\"", "a,\"say \"\"hi\"\"\"" },
             Case { "x", "", "x" }, Case { "", "", "" } })
        EXPECT_EQ(MergeCommaLists(c.Old, c.New), c.Result) << c.Old << " + " << c.New;
}

TEST(IptcData, CommaTextReadsBackWhatItWrites)
{
    const std::vector<std::string> items { "plain", "two words", "comma,inside", "quote\"d", "" };
    EXPECT_EQ(CommaTextToItems(ItemsToCommaText(items)), items);
}

TEST(IptcData, ListOperations)
{
    TIPTCdata d(nullptr);
    EXPECT_EQ(d.AddDataset("City", "Oslo"), 0);
    EXPECT_EQ(d.AddDataset("NoSuchName", "x"), -1);
    EXPECT_EQ(d.AddDataset("city", ""), 0) << "an existing entry keeps its value for an empty one";
    EXPECT_EQ(d.AppendDataset("Keywords", "a, b"), 1);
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
    d.RemoveDataset("CITY");
    EXPECT_EQ(d.GetDatasetCount(), 1);
    EXPECT_EQ(d.LookupDataset("Keywords"), 0);
    d.ReadDataset("City", "none", text);
    EXPECT_EQ(text, "none");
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
        auto entries = ScanDatasets(seg.substr(0, n));
        for (const auto& e : entries)
            EXPECT_LE(e.ValueText.size(), n);
    }
    EXPECT_TRUE(ScanDatasets(std::string(20, '\0') + "\x1C").empty());
    EXPECT_TRUE(ScanDatasets("").empty());
}
