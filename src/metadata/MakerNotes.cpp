/*
 * Decodes a camera maker note into text lines and found tags. ReadMakerNote takes the first five
 * letters of the camera make to choose a tag table and an offset layout, then calls
 * ReadMakerNoteDirectory. That walk runs inside two scopes: one points the holder's data block at
 * the note, the other restores the holder's byte order afterwards. Each entry's bytes come through
 * ReadNoteValue, which charges the holder's byte budget. The value is then formatted, appended to
 * MakerNoteText as CR LF lines and recorded as a found tag. The thread_local holder pointer and
 * MakerNoteLinesDone flag let the plain text decoders add entries and tell the walk that they
 * wrote a block of lines.
 */
#include "MakerNotes.h"

#include "SysUtils.h"

#include <utility>

namespace {

// The holder being read and whether a Canon decoder has written its own block of lines: the decoders are plain
// text formatters, so they find the holder here.
thread_local TImageInfo* CurrentImageInfo = nullptr;
// The walk clears this before each formatter call, and only the block decoders set it. When it is
// set, the walk writes the decoder's block followed by the tag's own line with the unformatted
// value text.
thread_local bool MakerNoteLinesDone = false;

// Each line starts with this pair, so MakerNoteText opens with a line break and has no break at
// its end.
constexpr const char* CrLf = "\r\n";
// TIFF field type codes: type 2 is NUL-terminated ASCII and type 7 is undefined bytes. Both are
// quoted as raw text, not passed to the value formatter.
constexpr int TypeAscii = 2;
constexpr int TypeUndefined = 7;

// Builds name, ExifLineDelimiter and value behind a leading CR LF. Every line in MakerNoteText is
// made this way.
std::string Line(const std::string& name, const std::string& value)
{
    return CrLf + name + ExifLineDelimiter + value;
}

// Adds a builder's line to the holder and returns it; nothing for a blank field.
std::string BuiltLine(const std::string& name, const std::string& field)
{
    // Trimming only decides blankness; the untrimmed field is what gets stored and shown.
    if (Trim(field).empty())
        return std::string();
    // With no holder set, the line is still returned, but no entry is recorded.
    if (CurrentImageInfo)
        CurrentImageInfo->AddMakerNoteEntry(name, field, TypeAscii);
    return Line(name, field);
}

// Switches the holder's block to the note for the walk and puts it back on every way out.
class TNoteScope {
public:
    // Moves the EXIF block out of the holder and puts a block over the note in its place, so the
    // holder's Get16 and Get32 read note positions during the walk. The saved block stays
    // reachable for fallback reads.
    TNoteScope(TImageInfo& holder, const std::string& note)
        : FHolder(holder)
        , FBlock(std::move(holder.Data))
    {
        holder.Data = TDataBlock(note);
    }
    // Runs on normal return, on an early return and during unwinding, so the holder never keeps
    // the note as its block.
    ~TNoteScope() { FHolder.Data = std::move(FBlock); }
    // Copying is deleted so that only one object moves the saved block back.
    TNoteScope(const TNoteScope&) = delete;
    TNoteScope& operator=(const TNoteScope&) = delete;
    const TDataBlock& ExifBlock() const { return FBlock; }

private:
    TImageInfo& FHolder;
    TDataBlock FBlock;
};

// Keeps the holder's byte order across a walk that forces its own.
class TByteOrderScope {
public:
    // Saves the flag at construction; the destructor writes it back even if the walk throws.
    explicit TByteOrderScope(TImageInfo& holder)
        : FHolder(holder)
        , FMotorola(holder.MotorolaOrder)
    {
    }
    ~TByteOrderScope() { FHolder.MotorolaOrder = FMotorola; }
    TByteOrderScope(const TByteOrderScope&) = delete;
    TByteOrderScope& operator=(const TByteOrderScope&) = delete;

private:
    TImageInfo& FHolder;
    bool FMotorola;
};

// Table names the tags. IfdOffset is the directory position minus one inside the note. NoteBase is
// added to an out-of-line value offset to find it in the note. FallbackBase is added to that
// offset to find it in the EXIF block instead.
struct TLayout {
    std::span<const TTagRow> Table;
    int IfdOffset;
    int64_t NoteBase;
    int64_t FallbackBase;
};

bool StartsWith(const std::string& text, const char* prefix)
{
    // rfind starting at position 0 can only match at the start, so this is a prefix test. An empty
    // prefix always matches.
    return text.rfind(prefix, 0) == 0;
}

} // namespace

// Linear search, so a table need not be sorted. The first row with the tag wins, and -1 means the
// table does not list it.
int IndexOfMakerTag(int tag, std::span<const TTagRow> table)
{
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].TagNumber == tag)
            return int(i);
    return -1;
}

// Unlike IndexOfMakerTag, this keeps the code list of the last matching row. It returns an empty
// string when the tag is absent.
std::string MakerTagCodes(int tag, std::span<const TTagRow> table)
{
    std::string codes;
    for (const TTagRow& row : table)
        if (row.TagNumber == tag)
            codes = row.CodeList;
    return codes;
}

// NoteOffset starts as the holder's note offset. ReadMakerNote changes this copy, not the
// holder's.
TmsInfo::TmsInfo(bool isTiff, TImageInfo& imageInfo)
    : IsTiff(isTiff)
    , ImageInfo(&imageInfo)
    , NoteOffset(imageInfo.MakerNoteOffset)
{
}

bool TmsInfo::ReadMakerNote(TImageInfo& holder)
{
    // Only five letters are compared, so any make beginning with one of the tested prefixes takes
    // that branch regardless of what follows.
    const std::string make = UpperCase(holder.CameraMake.substr(0, 5));
    // Set before the walk so that BuiltLine, called from the decoders, can record entries on this
    // holder.
    CurrentImageInfo = &holder;
    if (IsTiff)
        NoteOffset += 16; // the TIFF block starts 16 positions later relative to the file's offsets
    // Value offsets in the note count from the EXIF TIFF header. With NoteOffset 100, an offset of
    // 150 lands at 150 + (10 - 100) = 60 inside the note.
    const int64_t exifBase = 10 - NoteOffset; // offsets count from the EXIF TIFF header
    const std::string& note = holder.MakerNoteData;
    TLayout layout;
    bool forceIntel = false;
    if (make == "NIKON") {
        const std::string& model = holder.CameraModel;
        size_t blank = model.find(' ');
        // Takes the letter after the first blank, or the first letter when there is no blank, or
        // NUL. For example, "X D1" gives 'D' and "E990" gives 'E'.
        char modelLetter = blank == std::string::npos ? (model.empty() ? '\0' : model[0])
                                                      : (blank + 1 < model.size() ? model[blank + 1] : '\0');
        // ExifVersion is compared as text, so "0220" passes and "0210" does not. The model letter
        // matters only for TIFF files without a version.
        if (holder.ExifVersion > "0210" || (holder.ExifVersion.empty() && IsTiff && modelLetter == 'D'))
            layout = { MakerTables::Nikon2(), 18, 11, 0 }; // offsets from the note's own TIFF header at byte 10
        else if (!StartsWith(note, "Nikon"))
            layout = { MakerTables::Nikon2(), 0, exifBase, 0 };
        else
            layout = { MakerTables::Nikon1(), 8, exifBase, 0 };
    } else if (make == "OLYMP") {
        // Only this layout has a non-zero fallback base. Offsets that miss the note are read at 9
        // + offset in the EXIF block.
        layout = { MakerTables::Olympus(), 8, exifBase, 9 };
    } else if (make == "CASIO") {
        // Notes starting with "QVC" use the second table with the directory at 6. Other notes from
        // this make start their directory at the note's beginning.
        layout = StartsWith(note, "QVC") ? TLayout { MakerTables::CasioQvc(), 6, exifBase, 0 }
                                          : TLayout { MakerTables::Casio(), 0, exifBase, 0 };
    } else if (make == "FUJIF") {
        layout = { MakerTables::Fujifilm(), 12, 1, 0 }; // offsets from the note's start, always little-endian
        // Applied inside the byte order scope, so the forced order lasts only for this walk.
        forceIntel = true;
    } else if (make == "CANON") {
        layout = { MakerTables::Canon(), 0, exifBase, 0 };
    } else if (make == "SEIKO") {
        layout = { MakerTables::Seiko(), 8, exifBase, 0 };
    } else if (make == "SANYO") {
        layout = { MakerTables::Sanyo(), 8, exifBase, 0 };
    } else if (make == "MINOL") {
        layout = { MakerTables::Minolta(), 0, exifBase, 0 };
    } else {
        // An unrecognised make reads nothing and leaves Make unset.
        return false;
    }
    {
        // The block limits the scope to the walk, so the holder's own order is back before Make is
        // set.
        TByteOrderScope order(holder);
        if (forceIntel)
            holder.MotorolaOrder = false;
        ReadMakerNoteDirectory(holder, note, layout.Table, layout.IfdOffset, layout.NoteBase, layout.FallbackBase);
    }
    // Reached only for a recognised make, even when the walk stopped early or recorded an error.
    Make = holder.CameraMake;
    return true;
}

namespace {

// Tag and Type are the first two 16-bit words of a 12-byte directory entry. Raw holds the value
// bytes as read, possibly fewer than declared.
struct TNoteEntry {
    int Tag;
    int Type;
    std::string Raw;
};

// One entry's value: from the note when it lies wholly inside, else from the EXIF block; false when it starts
// inside neither or the holder's byte budget refuses it (counted before the read).
bool ReadNoteValue(TImageInfo& holder, const TDataBlock& exif, int64_t e, int64_t noteBase,
    int64_t fallbackBase, TNoteEntry& out)
{
    out.Tag = int(holder.Get16(e));
    out.Type = int(holder.Get16(e + 2));
    // Type size times the 32-bit count. For example, three type-3 values at 2 bytes each give 6,
    // which is more than 4, so the value lies at an offset.
    const int64_t byteCount = int64_t(FieldTypeSize(out.Type)) * holder.Get32(e + 4);
    int64_t t = 0, valuePos = e + 8;
    // Values of 4 bytes or less sit in the entry itself at e + 8. The walk's 12-byte check already
    // covers them, and t stays 0.
    if (byteCount > 4) {
        t = holder.Get32(e + 8);
        valuePos = t + noteBase;
    }
    const TDataBlock* block = &holder.Data;
    if (!holder.Data.Contains(valuePos, byteCount)) {
        // The fallback asks only that the first byte lie in the EXIF block. Available then trims
        // the read to what the block holds.
        if (!exif.Contains(fallbackBase + t, 1))
            return false;
        block = &exif;
        valuePos = fallbackBase + t;
    }
    const int64_t size = block->Available(valuePos, byteCount);
    // The budget is charged with the trimmed size before any bytes are copied. A refusal drops the
    // entry.
    if (!holder.SpendRawBytes(size))
        return false;
    out.Raw = block->Bytes(valuePos, size);
    return true;
}

} // namespace

// The walk reads a 16-bit entry count, then 12-byte entries that start 2 bytes after the count.
// With ifdOffset 8, entry 0 is at 11 and entry 1 at 23.
void ReadMakerNoteDirectory(TImageInfo& holder, const std::string& note, std::span<const TTagRow> table,
    int ifdOffset, int64_t noteBase, int64_t fallbackBase)
{
    TNoteScope scope(holder, note);
    const TDataBlock& exif = scope.ExifBlock();
    // Only these two BuildCode values produce lines and found tags. Otherwise entries and bytes
    // are still spent against the holder's limits.
    const bool collects = holder.BuildCode == 4 || holder.BuildCode == 255;
    try {
        const int64_t dirStart = int64_t(ifdOffset) + 1;
        const int64_t n = holder.Get16(dirStart);
        for (int64_t i = 0; i < n; ++i) {
            const int64_t e = dirStart + 2 + 12 * i;
            // SpendEntry is only asked once the entry lies in the note, so an entry outside the
            // note costs nothing.
            if (!holder.Data.Contains(e, 12) || !holder.SpendEntry())
                return; // the walk ends at the first entry outside the note
            TNoteEntry entry;
            // A refused value skips just that entry, unless the holder reports its limits passed,
            // which ends the walk.
            if (!ReadNoteValue(holder, exif, e, noteBase, fallbackBase, entry)) {
                if (holder.LimitsPassed())
                    return;
                continue;
            }
            const int rowIndex = IndexOfMakerTag(entry.Tag, table);
            const TTagRow* row = rowIndex >= 0 ? &table[size_t(rowIndex)] : nullptr;
            // Unlisted tags still get a line named "Unknown" but, having no row, no found tag.
            const std::string name = row ? row->TagName : "Unknown";
            // The comparison ignores case, so a row named "skip" is dropped too. Its bytes were
            // already charged.
            if (UpperCase(name) == "SKIP" || !collects)
                continue;

            std::string valueText;
            // ASCII text is cut at its first NUL, while undefined bytes are kept whole. Both are
            // wrapped in double quotes, which FormatNikonColorMode relies on.
            if (entry.Type == TypeAscii)
                valueText = "\"" + entry.Raw.substr(0, entry.Raw.find('\0')) + "\"";
            else if (entry.Type == TypeUndefined)
                valueText = "\"" + entry.Raw + "\"";
            else
                valueText = holder.FormatTagValue(
                    entry.Raw, entry.Type, MakerTagCodes(entry.Tag, table), row ? row->FormatText : "");
            MakerNoteLinesDone = false;
            // Rows without a formatter get PrintableText of the value text instead.
            const std::string display = row && row->Formatter ? row->Formatter(valueText) : PrintableText(valueText);
            if (MakerNoteLinesDone)
                holder.MakerNoteText += display + Line(name, valueText);
            else
                holder.MakerNoteText += Line(name, display);
            if (row) {
                TTagEntry found;
                found.TagNumber = row->TagNumber;
                found.TagName = row->TagName;
                // An empty description falls back to the tag name.
                found.TagDescription = *row->TagDescription ? row->TagDescription : row->TagName;
                found.CodeList = row->CodeList;
                found.FormatText = row->FormatText;
                found.Formatter = row->Formatter;
                // When a decoder wrote its own block, the entry keeps the plain value text rather
                // than the block.
                found.ValueText = MakerNoteLinesDone ? valueText : display;
                found.ValueSize = int64_t(entry.Raw.size());
                found.RawValue = std::move(entry.Raw);
                found.ValueType = uint16_t(entry.Type);
                found.EntryKind = 1;
                holder.AddFoundTag(found);
            }
        }
    } catch (const std::exception& e) {
        // Any std::exception from the reads ends the walk with an error text. The note scope still
        // restores the EXIF block.
        holder.SetError(std::string("Error Detected = ") + e.what());
    }
}

// ---- line builders and decoders ----

std::string MakerNoteFieldLine(const std::string& text, const std::string& name, int n)
{
    // Yields an empty string, and records nothing, when field n of the comma list is blank.
    return BuiltLine(name, NthField(text, ",", n));
}

std::string MakerNoteCodedFieldLine(const std::string& text, const std::string& name, int n, const std::string& codes)
{
    // The coded lines read the field after N: the first field of a settings list holds its byte length.
    return BuiltLine(name, LookupCodeText(codes, NthField(text, ",", n + 1)));
}

// The number is looked up as its decimal text, so 1 matches a "1:..." code.
std::string MakerNoteCodeLine(const std::string& name, int value, const std::string& codes)
{
    return BuiltLine(name, LookupCodeText(codes, std::to_string(value)));
}

std::string FormatNikonColorMode(const std::string& text)
{
    // Skips the opening quote the walk puts around ASCII values and takes five characters. For
    // example, "\"MODE2 \"" gives "MODE2" and returns "Mode 2 (Adobe RGB)". Other text comes back
    // as those five characters, or empty for empty input.
    const std::string mode = text.substr(std::min<size_t>(1, text.size()), 5);
    if (mode == "MODE1")
        return "Mode1 (sRGB)";
    if (mode == "MODE2")
        return "Mode 2 (Adobe RGB)";
    if (mode == "MODE3")
        return "Mode 3 (sRGB): higher saturation";
    return mode;
}

std::string FormatNikonLens(const std::string& text)
{
    double v[4];
    std::string rest = text;
    // Each pass converts the text before ExifValueSeparator, then keeps at most 64 characters
    // after the next comma. Values 18, 55, 3.5 and 5.6 give "18.0-55.0(mm)  F3.5-F5.6".
    for (double& x : v) {
        x = FractionTextToFloat(TextBefore(rest, ExifValueSeparator));
        rest = TextAfter(rest, ",").substr(0, 64);
    }
    return FormatNumbers("%0.1f-%0.1f(mm)  F%0.1f-F%0.1f", { v[0], v[1], v[2], v[3] });
}

namespace {

// Coded picks the builder that reads field N + 1 and looks it up in Codes. Otherwise field N is
// shown as it is.
struct TFieldLine {
    bool Coded;
    int N;
    const char* Name;
    const char* Codes;
};

// Shared by several settings, so each of them shows the same three words for these numbers.
constexpr const char* LowNormalHigh = "65535:Low,0:Normal,1:High";

// The decoder writes lines in this order, and a line whose field is blank drops out. Each line
// also becomes a maker note entry on the current holder.
constexpr TFieldLine CameraSettingsLines[] = {
    { true, 1, "Macro mode", "1:Macro,2:Normal" },
    { false, 2, "Self Timer", "" },
    { true, 3, "Compression Rate", "0:SuperFine,1:Fine,2:Normal,3:Basic,5:SuperFine" },
    { true, 4, "Flash Mode",
        "0:Not fired,1:Auto,2:On,3:Red-eye,4:Slow sync,5:Auto+red-eye,6:On+red eye,16:External flash" },
    { true, 5, "Drive Mode", "0:Single,1:Continuous" },
    { true, 7, "Focus Mode", "0:One-Shot,1:AI Servo,2:AI Focus,3:MF,4:Single,5:Continuous,6:MF" },
    { true, 10, "Image Size", "0:Large,1:Medium,2:Small,4:5MPixel,5:2 MPixel,6:1.5 MPixel" },
    { true, 11, "Easy Shoot",
        "0:Full Auto,1:Manual,2:Landscape,3:Fast Shutter,4:Slow Shutter,5:Night,6:B&W,7:Sepia,8:Portrait,9:Sports,"
        "10:Macro/Close-Up,11:Pan Focus" },
    { true, 13, "Contrast", LowNormalHigh },
    { true, 14, "Saturation", LowNormalHigh },
    { true, 15, "Sharpness", LowNormalHigh },
    { true, 16, "CCD ISO", "0:Not used,15:auto,16:50,17:100,18:200,19:400" },
    { true, 17, "Metering Mode", LowNormalHigh },
    { true, 19, "AF Point", LowNormalHigh },
    { true, 20, "Exposure Mode", LowNormalHigh },
    { false, 24, "Long focal", "" },
    { false, 25, "Short focal", "" },
    { false, 26, "Focal Units", "" },
    { false, 29, "Flash Details", "" },
    { true, 32, "Focus Mode", LowNormalHigh },
};

// Read the same way as the camera settings: field N + 1 for coded lines, field N for plain ones.
constexpr TFieldLine ShotInfoLines[] = {
    { true, 7, "White balance", "0:Auto,1:Sunny,2:Cloudy,3:Tungsten,4:Flourescent,5:Flash,6:Custom" },
    { false, 9, "Sequence Number", "" },
    { false, 11, "OpticalZoom Step", "" },
    { false, 14, "AF point", "" },
    { true, 15, "Flash bias",
        "65472:-2 EV,65484:-1.67 EV,65488:-1.50 EV,65492:-1.33 EV,65504:-1 EV,65516:-0.67 EV,65520:-0.50 EV,65524:-0.33 "
        "EV,0:0 EV,12:0.33 EV,16:0.50 EV,20:0.67 EV,32:1 EV,44:1.33 EV,48:1.50 EV,52:1.67 EV,64:2 EV" },
    { false, 19, "Distance", "" },
};

// One custom function's display name and the code list used for its setting number.
struct TCustomFunction {
    const char* Name;
    const char* Codes;
};

// Functions 1 to 15.
constexpr TCustomFunction CustomFunctions[] = {
    { "Noise Reduction", "0: Off,1: On" },
    { "Shutter AE Lock Button", "0:AF/AE lock,1:AE lock/AF,2:AF/AF lock,3:AE+release/AE+AF" },
    { "Mirror Lockup", "0:Disable,1:Enable" },
    { "Exposure Level", "0:1/2 stop,1:1/3 stop" },
    { "AF Assist", "0:On (auto),1:Off" },
    { "AV Shutter Speed", "0:Automatic,1: 1/200 (fixed)" },
    { "AEB Sequence", "0:0, -, + / Enabled1: 0, -, + / Disabled,2: -, 0, + / Enabled,3: -, 0, + / Disabled" },
    { "Shutter Sync", "0:1st-curtain sync,1: 2nd-curtain sync" },
    { "Lens AF Button", "0:AF stop,1:Operate AF,2:Lock AE and start timer" },
    { "Fill Flash Reduction", "0:Enable,1:Disable" },
    { "Menu Return", "0:Top,1:Previous (volatile),2:Previous" },
    { "Set Button", "0:Not assigned,1:Change quality,2:Change ISO speed,3:Select parameters" },
    { "Sensor Cleaning", "0:Disable,1:Enable" },
    { "Superimposed Display", "0: On,1: Off" },
    { "Shutter Release w/o CF Card", "0:Enable,1:Disable" },
};

// Sets the flag first, so the walk appends the tag's raw line after the returned block.
template <size_t N>
std::string DecodeFieldLines(const std::string& text, const TFieldLine (&lines)[N])
{
    MakerNoteLinesDone = true;
    std::string out;
    for (const TFieldLine& l : lines)
        out += l.Coded ? MakerNoteCodedFieldLine(text, l.Name, l.N, l.Codes) : MakerNoteFieldLine(text, l.Name, l.N);
    return out;
}

} // namespace

// The camera settings formatter of the tag table: a block of settings lines taken from one comma
// list.
std::string DecodeCanonCameraSettings(const std::string& text)
{
    return DecodeFieldLines(text, CameraSettingsLines);
}

// The shot info formatter of the tag table, built from the same comma list mechanism.
std::string DecodeCanonShotInfo(const std::string& text)
{
    return DecodeFieldLines(text, ShotInfoLines);
}

// Each comma field packs a function number and its setting into one integer.
std::string DecodeCanonCustomFunctions(const std::string& text)
{
    MakerNoteLinesDone = true;
    std::string out;
    // The field count is one more than the number of commas, and each pass consumes one field from
    // the front of the rest.
    const int fields = CountDelimiters(text, ",") + 1;
    std::string rest = text;
    for (int i = 1; i <= fields; ++i) {
        const std::string field = TextBefore(rest, ",");
        rest = TextAfter(rest, ",");
        int v;
        // Fields that are not plain integers, such as quoted text, add no line.
        if (!TryStrToInt(field, v))
            continue;
        // High byte is the function and low byte the setting. For example, 769 gives function 3
        // and setting 1, which shows "Mirror Lockup" as "Enable". Functions outside 1 to 15,
        // including those from negative values, are skipped.
        const int function = v / 256, setting = v % 256;
        if (function >= 1 && function <= 15)
            out += MakerNoteCodeLine(CustomFunctions[function - 1].Name, setting, CustomFunctions[function - 1].Codes);
    }
    return out;
}
