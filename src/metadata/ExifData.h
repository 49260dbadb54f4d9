#pragma once

// EXIF data of JPEG and TIFF files: the tag tables and value texts, the directory walk (TImageInfo) and the
// picture file walk (TimgData). The readers never raise for bad data: they end the directory or segment they are
// in and leave an outcome text in ErrStr.

#include "Classes.h"

#include <array>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

class TImageInfo;
class TimgData;
class TIPTCdata;

// Turns the value text that a walk built into the text shown to the user.
using TTagFormatter = std::string (*)(const std::string& text);

// One tag definition (a table row) or one value found in a file.
struct TTagEntry {
    int32_t EntryKind = 0; // 0 EXIF, GPS and thumbnail entries; 1 maker-note lines
    uint16_t ValueType = 0;
    uint16_t RecordNo = 0; // IPTC record number
    uint16_t TagNumber = 0; // 0 marks a missing definition
    std::string TagName;
    std::string TagDescription;
    std::string CodeList; // "code:text" entries separated by CodeListSeparator
    std::string ValueText;
    std::string RawValue; // the value's bytes as stored
    int64_t RawOffset = 0; // 1-based position of the value in its data block
    std::string FormatText;
    int64_t ValueSize = 0;
    TTagFormatter Formatter = nullptr;
};

// A table row as written in the source; the prepared tables turn them into entries.
struct TTagRow {
    uint16_t TagNumber;
    const char* TagName;
    const char* TagDescription = "";
    const char* CodeList = "";
    const char* FormatText = "";
    TTagFormatter Formatter = nullptr;
};

// Byte size of one value of each TIFF field type; types above 13 count as 0 and are passed over. Type 13 (IFD) is
// a directory offset of 32 bits, read as LONG.
inline constexpr std::array<int, 14> FieldTypeSizes { 0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4 };
int FieldTypeSize(int type);

inline constexpr const char* ExifValueSeparator = ", ";
inline constexpr const char* CodeListSeparator = ",";
inline constexpr const char* ExifLineDelimiter = " = ";
inline const TTagEntry EmptyTagEntry {};

// The tag tables with their descriptions made from the names (prepared on first use).
const std::vector<TTagEntry>& MainTagTable(); // 250 rows in rising tag order, then the fallback row
const std::vector<TTagEntry>& GpsTagTable(); // GPS tags 0 to 30
const TTagEntry& FallbackTagRow();
void PrepareTagTables();

// Directory kinds of the walk.
inline constexpr int KindMain = 1;
inline constexpr int KindGps = 2;
inline constexpr int KindThumbnail = 4;
// Kind 1 or 4: the main table's row with that number; kind 2: the GPS row; else (and for a number no table
// lists) the fallback row.
void LookupTagDefinition(int tagNumber, int kind, TTagEntry& entry);
// The first of the 250 tag rows whose name equals name, ignoring case; -1 when none.
int MainTableIndexOfName(const std::string& name);

// ---- text routines shared by the readers ----
std::string LookupCodeText(const std::string& codes, const std::string& value);
double FractionTextToFloat(const std::string& text);
std::string FormatRational(int64_t numerator, int64_t denominator);
std::string PrintableText(const std::string& text);
std::string TextBefore(const std::string& text, const std::string& delim);
std::string TextAfter(const std::string& text, const std::string& delim);
std::string NthField(std::string text, const std::string& delim, int n);
int CountDelimiters(const std::string& text, const std::string& delim);
std::string SplitBeforeCapitals(const std::string& name);
// Nearest integer, halves to even; 0 for a value that is not finite or does not fit 32 bits.
int32_t RoundToInt(double value);

// ---- formatters of the tables ----
std::string FormatComponents(const std::string& text);
std::string FormatShutterSpeed(const std::string& text);
// An APEX aperture value as the f-number it stands for.
std::string FormatAperture(const std::string& text);
std::string FormatFlash(const std::string& text);
std::string FormatUserComment(const std::string& text);
std::string FormatGpsPosition(const std::string& text);
std::string FormatGpsTime(const std::string& text);

// ---- the data block ----

// The bytes a walk reads: one byte string in memory, or a window of a stream read by position. Positions are
// 1-based. Every read is checked against the bytes really there, in 64-bit arithmetic.
class TDataBlock {
public:
    TDataBlock() = default;
    explicit TDataBlock(std::string bytes);
    // The bytes of stream from offset base on; the stream must outlive the block's use.
    TDataBlock(TStream& stream, int64_t base);

    int64_t Size() const { return FSize; }
    // Whether count bytes from pos lie wholly inside the block.
    bool Contains(int64_t pos, int64_t count) const { return pos >= 1 && count >= 0 && count <= FSize - (pos - 1); }
    // How many of count bytes from pos the block holds: 0 when pos lies outside.
    int64_t Available(int64_t pos, int64_t count) const
    {
        return pos < 1 || pos > FSize || count <= 0 ? 0 : std::min(count, FSize - (pos - 1));
    }
    // Count bytes from pos, cut where the block ends; empty when pos lies outside.
    std::string Bytes(int64_t pos, int64_t count) const;
    // Reads count bytes wholly inside the block into out; false (out untouched) otherwise.
    bool Read(int64_t pos, void* out, int64_t count) const;
    // The whole block as a string (memory blocks only; empty for a stream window).
    const std::string& Memory() const;

private:
    std::shared_ptr<const std::string> FMemory;
    TStream* FStream = nullptr;
    int64_t FBase = 0;
    int64_t FSize = 0;
};

// Byte order and data block, the base of the EXIF holder and the file walk.
class tEndInd : public TObject {
public:
    bool MotorolaOrder = false; // "MM" big-endian when set, "II" little-endian otherwise
    TDataBlock Data;

    // Unsigned numbers at a 1-based position of Data; 0 where the bytes are not all there.
    uint32_t Get16(int64_t pos) const;
    uint32_t Get32(int64_t pos) const;
    // The bytes as one number in the byte order, first byte most significant for "MM"; signed types are two's
    // complement of their width. More than four bytes keep the low 32 bits of the number.
    int64_t BytesToInt(const std::string& bytes, int valueType) const;
    std::string FormatTagValue(const std::string& raw, int valueType, const std::string& codeList,
        const std::string& formatText) const;
    double TagValueAsFloat(const std::string& raw, int valueType) const;
};

// ---- the directory walk ----

// Limits of one file's walk, far above what cameras write: past one, the walk ends as a failed directory does.
struct TWalkLimits {
    static constexpr int MaxDepth = 8;
    static constexpr int MaxDirectories = 64;
    static constexpr int64_t MaxEntries = 65536; // entries visited in directories and maker notes
    static constexpr int64_t MaxRawBytes = int64_t(16) << 20;
};

class TImageInfo : public tEndInd {
public:
    TImageInfo(TimgData* parent, int buildCode);

    std::vector<TTagEntry> FoundTags;
    TimgData* Parent;
    std::string ExifVersion;
    std::string CameraMake;
    std::string CameraModel;
    std::string DateTime;
    int32_t PictureHeight = 0;
    int32_t PictureWidth = 0;
    int64_t HeightPosition = 0;
    int64_t WidthPosition = 0;
    int32_t FocalLengthValue = 0;
    int BuildCode;
    std::string MakerNoteData;
    bool IsTiff = false;
    std::string UserCommentText;
    int64_t CommentPosition = 0;
    int64_t CommentLength = 0;
    int64_t DateTimePosition = 0;
    int64_t DateTimeOriginalPosition = 0;
    int64_t DateTimeDigitizedPosition = 0;
    int64_t ThumbnailStart = 0; // offset of IFD1 as stored in the file; 0 when none
    int64_t ThumbnailLength = 0;
    int32_t ThumbnailCompression = 0;
    std::vector<TTagEntry> ThumbTags;
    std::string MakerNoteText;
    bool MakerNoteRead = false;
    int64_t MakerNoteOffset = 0;
    size_t TagIterator = 0;
    size_t ThumbTagIterator = 0;

    int FoundTagCount() const { return int(FoundTags.size()); }
    int ThumbTagCount() const { return int(ThumbTags.size()); }

    // Walks one directory and, through it, its sub-directories. Kind: KindMain, KindGps or KindThumbnail.
    void ReadDirectory(int64_t dirStart, int64_t offsetBase, int64_t exifLength, int kind, const std::string& name = "");
    void ReadThumbnailDirectory();
    bool HasUsableThumbnail() const { return ThumbnailStart >= 22 && ThumbnailLength >= 257; }

    virtual int LookupTagIndex(const std::string& name) const;
    virtual void GetTagText(const std::string& name, std::string& text) const;
    void GetTagEntry(const std::string& name, TTagEntry& entry) const;
    double GetTagFloat(const std::string& name) const;
    int32_t GetTagInt(const std::string& name) const;

    void RewindTags() { TagIterator = 0; }
    bool NextTagOfKind(int kind, TTagEntry& entry);
    void RewindThumbTags() { ThumbTagIterator = 0; }
    bool NextThumbTagOfKind(int kind, TTagEntry& entry);

    int AddFoundTag(const TTagEntry& entry);
    int AddThumbTag(const TTagEntry& entry);
    void AddMakerNoteEntry(const std::string& name, const std::string& value, uint16_t valueType);
    void CalcFocalLength35();

    // Leaves an outcome text in the owner's ErrStr (in LastError when there is no owner).
    void SetError(const std::string& text);
    std::string LastError;

    // Counts one visited entry and its raw bytes against the file's limits; false once a limit is passed.
    bool SpendEntry();
    bool SpendRawBytes(int64_t count);
    bool LimitsPassed() const { return FLimitsPassed; }

private:
    bool BuildsTexts() const { return BuildCode == 2 || BuildCode == 255; }
    bool CollectsEntries() const { return BuildCode == 4 || BuildCode == 255; }
    void WalkDirectory(int64_t dirStart, int64_t offsetBase, int64_t exifLength, int kind, int depth);
    void FollowSubDirectory(int64_t valuePos, int64_t offsetBase, int64_t exifLength, int kind, int depth);
    void EndWalk();
    // The sensor's pixel count along one axis as the camera's focal-plane resolution of that name records it; 0
    // when it does not.
    int64_t SensorPixelsOf(const std::string& resolutionName) const;

    std::set<std::pair<int64_t, int64_t>> FVisitedDirectories; // (OffsetBase, DirStart) of every walked directory
    int FDirectories = 0;
    int64_t FEntries = 0;
    int64_t FRawBytes = 0;
    bool FLimitsPassed = false;
};

// ---- the picture file walk ----

// One JPEG segment: the two length bytes and the payload, the marker and the length field.
struct TMetaSection {
    std::string Data;
    int Marker = 0;
    int Size = 0;
};

class TimgData : public tEndInd {
public:
    static constexpr int MaxSections = 20;

    explicit TimgData(int buildCode);
    ~TimgData() override;

    std::array<TMetaSection, MaxSections + 1> Sections; // 1-based, as the walk counts them
    bool ReadingTiff = false;
    int BuildCode;
    int SectionCount = 0;
    int ExifSection = 0; // index into Sections, 0 when none
    int IptcSection = 0;
    int CommentSection = 0;
    int HeaderSection = 0;
    std::string FilePath;
    int64_t FileDateTime = 0; // modification time, seconds since 1970
    int64_t FileSize = 0;
    std::string ErrStr;
    std::unique_ptr<TImageInfo> ExifInfo;
    std::unique_ptr<TIPTCdata> IptcInfo;

    bool ReadFileMetadata(const std::string& fileName);
    // The same read over a stream that holds a JPEG (tiff false) or a TIFF file, without the file facts.
    bool ReadStreamMetadata(TStream& stream, bool tiff);
    bool HasExifSection() const { return ExifSection != 0; }
    bool HasExifThumbnail() const { return ExifSection != 0 && ExifInfo && ExifInfo->HasUsableThumbnail(); }
    bool HasAnyMetadata() const { return ExifSection != 0 || IptcSection != 0 || CommentSection != 0; }

    bool ReadJpegFile(const std::string& fileName);
    bool ReadTiffFile(const std::string& fileName);
    // The walks over an open stream. A TIFF's directories are read from the stream by position: it must stay
    // open while the walk runs (ReadTiffFile drops the block before it closes the file).
    bool ReadJpegSections(TStream& stream);
    bool ReadTiffHeader(TStream& stream);
    void ReadExifSegment();
    void ResetMetadata();
    void ReadFileFacts(const std::string& fileName);
    static uint8_t ReadStreamByte(TStream& stream);
};
