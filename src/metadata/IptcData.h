#pragma once

// IPTC records of a JPEG's APP13 segment: datasets of records 2 and 8 read back to back after the first
// "Photoshop 3.0", listed as lines or kept as entries.

#include "ExifData.h"

#include <string>
#include <vector>

struct TIptcRow {
    uint16_t RecordNo;
    uint16_t TagNumber;
    const char* TagName;
    const char* TagDescription;
    int ValueSize; // the largest size the standard allows
};

// The datasets this program names; 2:0 is "SKIP", which lists the record version as Custom_0.
std::span<const TIptcRow> IptcTagTable();
int IptcTableIndexOfName(const std::string& name);
// Keywords and supplemental categories: repeated values merge into one entry.
bool IsMultiValuedDataset(int tagNumber);

// Old read as comma text, each item of New (trimmed) added unless an equal one (ignoring case) is there.
std::string MergeCommaLists(const std::string& oldList, const std::string& newList);
// The comma text form: items separated by commas, an item with blanks, commas or quotes in double quotes.
std::vector<std::string> CommaTextToItems(const std::string& text);
std::string ItemsToCommaText(const std::vector<std::string>& items);

class TIPTCdata : public TObject {
public:
    explicit TIPTCdata(TimgData* parent);

    TimgData* Parent;
    std::vector<TTagEntry> Entries;
    int Count() const { return int(Entries.size()); }

    // One line per named dataset: description, " = ", the raw value.
    std::vector<std::string> ListDatasetLines(const std::string& data) const;
    void ParseDatasets(const std::string& data);

    virtual int LookupDataset(const std::string& name) const;
    virtual void RemoveDataset(const std::string& name);
    virtual int AddDataset(const std::string& name, const std::string& value);
    virtual int AppendDataset(const std::string& name, const std::string& value);
    virtual int AddOrAppendDataset(const std::string& name, const std::string& value);
    virtual void ReadDataset(const std::string& name, const std::string& fallback, std::string& text) const;
    // Reads the file with a file walk of its own (the parent's walk would free this object) and parses its
    // first APP13 segment; true when it holds datasets.
    virtual bool ReadFromFile(const std::string& fileName);

    int GetDatasetCount() const { return Count(); }
    void GetDatasetEntry(int index, TTagEntry& entry) const;
    void ClearDatasets() { Entries.clear(); }
    bool HasDatasets() const { return !Entries.empty(); }
    int AddIptcEntry(const TTagEntry& entry);
};

// The scan shared by the list and the parse: each dataset's entry, empty for records other than 2 and 8.
std::vector<TTagEntry> ScanDatasets(const std::string& data);
