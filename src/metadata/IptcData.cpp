/*
 * Finds IPTC datasets in an APP13 segment's bytes, keeps them as editable entries, and converts
 * comma-separated lists. ScanDatasets locates the first dataset after the Photoshop signature and
 * walks the rest one after another. TIPTCdata either lists them as text lines or stores them in
 * Entries. In Entries, Keywords and Supplemental category (tags 25 and 20) are kept as one merged
 * comma list each, not one entry per dataset. Edits by name are accepted only for names in
 * IptcRows. ReadFromFile runs a TimgData walk and parses whichever APP13 segment it recorded.
 */
#include "IptcData.h"

#include "SysUtils.h"

namespace {

// IPTC IIM application record 2 and the subfile dataset of record 8, with the largest sizes the standard allows.
constexpr TIptcRow IptcRows[] = {
    { 2, 0, "SKIP", "Record Version", 64 },
    { 2, 3, "ObjectType", "Object Type Ref", 67 },
    { 2, 4, "ObjectAttr", "Object Attribute Ref", 67 },
    { 2, 5, "ObjectName", "Object name", 64 },
    { 2, 7, "EditStatus", "Edit Status", 64 },
    { 2, 8, "EditorialUpdate", "Editorial Update", 2 },
    { 2, 10, "Urgency", "Urgency", 1 },
    { 2, 12, "SubRef", "Subject Reference", 236 },
    { 2, 15, "Category", "Category", 3 },
    { 2, 20, "SuppCategory", "Supplemental category", 32 },
    { 2, 22, "FixtureID", "Fixture ID", 32 },
    { 2, 25, "Keywords", "Keywords", 64 },
    { 2, 26, "ContentLocCode", "Content Location Code", 3 },
    { 2, 27, "ContentLocName", "Content Location Name", 64 },
    { 2, 30, "ReleaseDate", "Release Date", 8 },
    { 2, 35, "ReleaseTime", "Release Time", 11 },
    { 2, 37, "ExpireDate", "Expiration Date", 8 },
    { 2, 38, "ExpireTime", "Expiration Time", 11 },
    { 2, 40, "SpecialInstru", "Special Instructions", 256 },
    { 2, 42, "ActionAdvised", "Action Advised", 2 },
    { 2, 45, "RefService", "Reference Service", 10 },
    { 2, 47, "RefDate", "Reference Date", 8 },
    { 2, 50, "RefNumber", "Reference Number", 8 },
    { 2, 55, "DateCreated", "Date created", 8 },
    { 2, 60, "TimeCreated", "Time created", 11 },
    { 2, 62, "DigitizeDate", "Digital Creation Date", 8 },
    { 2, 63, "DigitizeTime", "Digital Creation Time", 11 },
    { 2, 65, "OriginatingProgram", "Originating Program", 32 },
    { 2, 70, "ProgramVersion", "Program version", 10 },
    { 2, 75, "ObjectCycle", "Object Cycle", 1 },
    { 2, 80, "ByLine", "ByLine", 32 },
    { 2, 85, "ByLineTitle", "ByLine Title", 32 },
    { 2, 90, "City", "City", 32 },
    { 2, 92, "SubLocation", "Sublocation", 32 },
    { 2, 95, "State", "Province/State", 32 },
    { 2, 100, "LocationCode", "Country/Primary Location Code", 3 },
    { 2, 101, "LocationName", "Country/Primary Location Name", 64 },
    { 2, 103, "TransmissionRef", "Original Transmission Reference", 32 },
    { 2, 105, "ImageHeadline", "Image headline", 256 },
    { 2, 110, "ImageCredit", "Image credit", 32 },
    { 2, 115, "Source", "Source", 32 },
    { 2, 116, "Copyright", "Copyright Notice", 128 },
    { 2, 118, "Contact", "Contact", 128 },
    { 2, 120, "ImageCaption", "Image caption", 2000 },
    { 2, 122, "ImageCaptionWriter", "Image caption writer", 32 },
    { 2, 130, "ImageType", "Image type", 2 },
    { 2, 131, "Orientation", "Image Orientation", 1 },
    { 2, 135, "LangID", "Language ID", 3 },
    { 8, 10, "Subfile", "Subfile", 2 },
};

// Precedes each dataset's record-number byte; the scan looks for this byte followed by record 2 or
// 8.
constexpr uint8_t TagMarker = 0x1C;
constexpr const char* PhotoshopSignature = "Photoshop 3.0";

// ValueText is left empty; callers set it.
TTagEntry EntryOf(const TIptcRow& row)
{
    TTagEntry e;
    e.RecordNo = row.RecordNo;
    e.TagNumber = row.TagNumber;
    e.TagName = row.TagName;
    e.TagDescription = row.TagDescription;
    e.ValueSize = row.ValueSize;
    return e;
}

// Position p reads data[p - 1], so 1 is the first byte. Nothing is bounds-checked, so callers must
// keep p within 1..size.
uint8_t ByteAt(const std::string& data, int64_t pos) // 1-based, inside
{
    return static_cast<uint8_t>(data[size_t(pos - 1)]);
}

// One dataset whose record byte stands at pos (its four header bytes are inside); pos moves to the record byte
// of the next one, taking for granted that its marker follows this dataset's data.
TTagEntry ReadNextDataset(const std::string& data, int64_t& pos)
{
    const int rec = ByteAt(data, pos);
    const int ds = ByteAt(data, pos + 1);
    // Big-endian length: bytes 0x01, 0x02 give 258.
    const int64_t len = ByteAt(data, pos + 2) * 256 + ByteAt(data, pos + 3);
    pos += 4;
    TTagEntry entry;
    // Datasets of other records yield an entry with an empty name but still advance pos past their
    // data.
    if (rec == 2 || rec == 8) {
        // substr stops at the end of data, so a length running past the end gives a shorter value,
        // and a value starting past the end gives an empty one.
        const std::string value = pos <= int64_t(data.size()) ? data.substr(size_t(pos - 1), size_t(len)) : "";
        const TIptcRow* found = nullptr;
        for (const TIptcRow& row : IptcRows)
            if (row.RecordNo == rec && row.TagNumber == ds) {
                // The record-version dataset 2:0 matches the SKIP row and so falls to the custom
                // branch as "Custom_0" with tag number 0; AddIptcEntry later refuses entries
                // numbered 0.
                found = SameText(row.TagName, "SKIP") ? nullptr : &row;
                break;
            }
        if (found) {
            entry = EntryOf(*found);
        } else {
            // An unlisted dataset such as 2:200 becomes "Custom_200" with the default size 64.
            entry.TagName = entry.TagDescription = "Custom_" + std::to_string(ds);
            entry.TagNumber = uint16_t(ds);
            entry.RecordNo = uint16_t(rec);
            entry.ValueSize = 64;
        }
        entry.ValueText = value;
    }
    // The extra 1 steps over the next dataset's marker. With the record byte at 10 and length 5,
    // the header is 10..13, the value 14..18, the marker 19, and the next record byte 20.
    pos += len + 1;
    return entry;
}

} // namespace

std::span<const TIptcRow> IptcTagTable()
{
    // The span views the constant table, so it stays valid for the whole program.
    return IptcRows;
}

int IptcTableIndexOfName(const std::string& name)
{
    for (size_t i = 0; i < std::size(IptcRows); ++i)
        if (SameText(IptcRows[i].TagName, name))
            return int(i);
    return -1;
}

bool IsMultiValuedDataset(int tagNumber)
{
    // Datasets with these numbers are stored as one merged comma list rather than as separate
    // entries.
    return tagNumber == 20 || tagNumber == 25;
}

// Returns entries in file order, including empty-named ones for records other than 2 and 8. It
// returns nothing when no marker followed by record 2 or 8 is found.
std::vector<TTagEntry> ScanDatasets(const std::string& data)
{
    std::vector<TTagEntry> out;
    const int64_t length = int64_t(data.size());
    size_t signature = data.find(PhotoshopSignature);
    // Search positions are 1-based. A signature at byte index 30 starts the search at position 44,
    // the first byte after the 13-character signature; without a signature the search starts at
    // position 13.
    int64_t start = signature == std::string::npos ? 13 : int64_t(signature) + 1 + 13;
    int64_t pos = 0;
    // The bound i + 1 <= length keeps the look-ahead ByteAt(i + 1) inside the data.
    for (int64_t i = start; i + 1 <= length; ++i)
        if (ByteAt(data, i) == TagMarker && (ByteAt(data, i + 1) == 2 || ByteAt(data, i + 1) == 8)) {
            // pos is left on the record byte, which is where ReadNextDataset expects to start.
            pos = i + 1;
            break;
        }
    if (pos == 0)
        return out;
    // A dataset whose header starts within the last three bytes is not read.
    while (pos < length - 2)
        out.push_back(ReadNextDataset(data, pos));
    return out;
}

// Splits on commas, skipping leading spaces and honouring double quotes, and empty text gives no
// items. Example: a, "b,c" , gives "a", "b,c" and a final "". Unquoted items are trimmed; quoted
// ones keep their inner spaces.
std::vector<std::string> CommaTextToItems(const std::string& text)
{
    std::vector<std::string> items;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        while (i < n && text[i] == ' ')
            ++i;
        std::string item;
        if (i < n && text[i] == '"') {
            for (++i; i < n; ++i) {
                if (text[i] == '"') {
                    // Inside quotes a doubled quote stands for one literal quote.
                    if (i + 1 < n && text[i + 1] == '"') {
                        item += '"';
                        ++i;
                    } else {
                        ++i;
                        break;
                    }
                } else {
                    item += text[i];
                }
            }
            while (i < n && text[i] != ',')
                ++i; // anything between the closing quote and the comma is dropped
        } else {
            size_t comma = text.find(',', i);
            if (comma == std::string::npos)
                comma = n;
            item = Trim(text.substr(i, comma - i));
            i = comma;
        }
        items.push_back(item);
        if (i < n)
            ++i; // the comma
        // Without this, a trailing comma would end the loop with its empty last item lost.
        if (i == n && n > 0 && text[n - 1] == ',')
            items.emplace_back();
    }
    return items;
}

// Joins items with commas, quoting an item that is empty or holds a space, control byte, comma or
// quote, and doubling quotes inside it. Example: "a b" and x give "a b",x. An empty vector gives
// "".
std::string ItemsToCommaText(const std::vector<std::string>& items)
{
    std::string out;
    for (size_t k = 0; k < items.size(); ++k) {
        if (k > 0)
            out += ',';
        const std::string& item = items[k];
        bool quote = item.empty();
        for (char c : item)
            if (static_cast<unsigned char>(c) <= ' ' || c == ',' || c == '"')
                quote = true;
        if (!quote) {
            out += item;
            continue;
        }
        out += '"';
        for (char c : item)
            out += c == '"' ? std::string("\"\"") : std::string(1, c);
        out += '"';
    }
    return out;
}

// Old items are kept exactly, untrimmed and with any repeats. New items are trimmed, empties
// dropped, and each is added only if no current item, including ones added in this call, matches
// by SameText. Example: old Cat,Dog with new Dog, Bird,Bird gives Cat,Dog,Bird.
std::string MergeCommaLists(const std::string& oldList, const std::string& newList)
{
    std::vector<std::string> items = CommaTextToItems(oldList);
    for (const std::string& raw : CommaTextToItems(newList)) {
        std::string item = Trim(raw);
        if (item.empty())
            continue;
        bool present = false;
        for (const std::string& have : items)
            present = present || SameText(have, item);
        if (!present)
            items.push_back(item);
    }
    return ItemsToCommaText(items);
}

// ---- TIPTCdata ----

TIPTCdata::TIPTCdata(TimgData* parent)
    : Parent(parent)
{
}

// Reads only the given bytes and does not touch Entries. Entries with empty names, which come from
// records other than 2 and 8, are left out.
std::vector<std::string> TIPTCdata::ListDatasetLines(const std::string& data) const
{
    std::vector<std::string> lines;
    for (const TTagEntry& e : ScanDatasets(data))
        if (!e.TagName.empty())
            lines.push_back(e.TagDescription + ExifLineDelimiter + e.ValueText);
    return lines;
}

// Replaces every stored entry. Repeated multi-valued datasets are merged into one entry, and other
// datasets go through AddIptcEntry, which drops those numbered 0.
void TIPTCdata::ParseDatasets(const std::string& data)
{
    ClearDatasets();
    for (const TTagEntry& e : ScanDatasets(data)) {
        if (IsMultiValuedDataset(e.TagNumber))
            AppendDataset(e.TagName, e.ValueText);
        else
            AddIptcEntry(e);
    }
}

int TIPTCdata::LookupDataset(const std::string& name) const
{
    // Returns the first match by SameText, or -1 when none matches.
    for (size_t i = 0; i < Entries.size(); ++i)
        if (SameText(Entries[i].TagName, name))
            return int(i);
    return -1;
}

void TIPTCdata::RemoveDataset(const std::string& name)
{
    // Removes only the first matching entry.
    int i = LookupDataset(name);
    if (i >= 0)
        Entries.erase(Entries.begin() + i);
}

// An existing entry keeps its old text when value is empty, so this cannot clear a value. A new
// entry is created only for names in IptcRows; any other name returns -1.
int TIPTCdata::AddDataset(const std::string& name, const std::string& value)
{
    int i = LookupDataset(name);
    if (i >= 0) {
        if (!value.empty())
            Entries[size_t(i)].ValueText = value;
        return i;
    }
    int row = IptcTableIndexOfName(name);
    if (row < 0)
        return -1;
    TTagEntry e = EntryOf(IptcRows[row]);
    e.ValueText = value;
    Entries.push_back(e);
    return int(Entries.size()) - 1;
}

int TIPTCdata::AppendDataset(const std::string& name, const std::string& value)
{
    int i = LookupDataset(name);
    // A new entry gets its value through MergeCommaLists, which trims the items and drops empty
    // and repeated ones.
    if (i < 0)
        return AddDataset(name, MergeCommaLists("", value));
    if (!value.empty())
        Entries[size_t(i)].ValueText = MergeCommaLists(Entries[size_t(i)].ValueText, value);
    return i;
}

int TIPTCdata::AddOrAppendDataset(const std::string& name, const std::string& value)
{
    int row = IptcTableIndexOfName(name);
    // Names outside IptcRows are refused with -1 before dispatching on whether the dataset is
    // multi-valued.
    if (row < 0)
        return -1;
    return IsMultiValuedDataset(IptcRows[row].TagNumber) ? AppendDataset(name, value) : AddDataset(name, value);
}

void TIPTCdata::ReadDataset(const std::string& name, const std::string& fallback, std::string& text) const
{
    // text is the fallback unless the named entry exists, even when that entry's value is empty.
    text = fallback;
    int i = LookupDataset(name);
    if (i >= 0)
        text = Entries[size_t(i)].ValueText;
}

bool TIPTCdata::ReadFromFile(const std::string& fileName)
{
    ClearDatasets();
    TimgData walk(255);
    // The walk's result is ignored; only whether it recorded an APP13 segment matters. A TIFF read
    // never sets IptcSection, so only JPEG extensions can yield datasets here.
    walk.ReadFileMetadata(fileName);
    // Parsing happens before walk is destroyed, while its segment bytes still exist.
    if (walk.IptcSection)
        ParseDatasets(walk.Sections[size_t(walk.IptcSection)].Data);
    return HasDatasets();
}

void TIPTCdata::GetDatasetEntry(int index, TTagEntry& entry) const
{
    // Any index outside 0..Count()-1 gives EmptyTagEntry.
    entry = index >= 0 && index < Count() ? Entries[size_t(index)] : EmptyTagEntry;
}

int TIPTCdata::AddIptcEntry(const TTagEntry& entry)
{
    // Entries numbered 0, such as the "Custom_0" from dataset 2:0, are not stored. The returned
    // index is then that of the last existing entry, or -1 if there is none.
    if (entry.TagNumber != 0)
        Entries.push_back(entry);
    return int(Entries.size()) - 1;
}
