// The EXIF directory walk: TImageInfo collects the entries of the TIFF-style directories of one file.
#include "ExifData.h"
#include "MakerNotes.h"

#include "IniFiles.h"
#include "SysUtils.h"

#include <cmath>

namespace {

constexpr const char* IllegallySizedDirectory = "Illegally sized directory";

constexpr uint16_t TagExifOffset = 0x8769;
constexpr uint16_t TagSubIFDs = 0x014A;
constexpr uint16_t TagInteroperabilityOffset = 0xA005;
constexpr uint16_t TagGpsInfo = 0x8825;
constexpr uint16_t TagMake = 0x010F;
constexpr uint16_t TagModel = 0x0110;
constexpr uint16_t TagDateTime = 0x0132;
constexpr uint16_t TagDateTimeOriginal = 0x9003;
constexpr uint16_t TagDateTimeDigitized = 0x9004;
constexpr uint16_t TagExifVersion = 0x9000;
constexpr uint16_t TagMakerNote = 0x927C;
constexpr uint16_t TagUserComment = 0x9286;
constexpr uint16_t TagFocalLength = 0x920A;
constexpr uint16_t TagImageWidth = 0x0100;
constexpr uint16_t TagImageLength = 0x0101;
constexpr uint16_t TagExifImageWidth = 0xA002;
constexpr uint16_t TagExifImageLength = 0xA003;
constexpr uint16_t TagCompression = 0x0103;

constexpr uint16_t TagXPTitle = 0x9C9B;
constexpr uint16_t TagXPSubject = 0x9C9F;

constexpr int TypeByte = 1;
constexpr int TypeAscii = 2;
constexpr int TypeLong = 4;
constexpr int TypeRational = 5;
constexpr int TypeUndefined = 7;
constexpr int TypeSRational = 10;

// The computed 35 mm focal length is shown only when the crop factor it comes from is one a real sensor has, from
// sensors larger than 35 mm film to those of the smallest compact cameras.
constexpr double MinCropFactor = 0.5;
constexpr double MaxCropFactor = 12;

constexpr size_t CharacterCodeSize = 8;

// The comment after its 8-byte character code: UTF-16 in the block's byte order under the Unicode code, else the
// bytes as they are. EXIF needs no terminator, and writers pad with NULs or blanks; those are dropped from the end.
std::string UserCommentOf(const std::string& raw, bool bigEndian)
{
    if (raw.size() <= CharacterCodeSize)
        return std::string();
    std::string text = raw.compare(0, CharacterCodeSize, std::string("UNICODE\0", CharacterCodeSize)) == 0
        ? Utf16ToUtf8(raw.substr(CharacterCodeSize), bigEndian)
        : raw.substr(CharacterCodeSize);
    text.erase(text.find_last_not_of(std::string(" \0", 2)) + 1);
    return text;
}

// Control characters shown as dots, as in every other value: a line break in a file's text never starts a line
// of its own in the memo.
std::string ControlsAsDots(std::string text)
{
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 32)
            c = '.';
    return text;
}

// Whether one of the rationals of a value has the denominator 0 (its four bytes 0 in either byte order).
bool HasZeroDenominator(const std::string& raw, int type)
{
    if (type != TypeRational && type != TypeSRational)
        return false;
    for (size_t at = 4; at + 4 <= raw.size(); at += 8)
        if (raw.compare(at, 4, std::string(4, '\0')) == 0)
            return true;
    return false;
}

// The Windows title, comment, author, keywords and subject: UTF-16 little-endian bytes in any file.
bool IsXPText(uint16_t tag, int kind, int type)
{
    return kind != KindGps && tag >= TagXPTitle && tag <= TagXPSubject && (type == TypeByte || type == TypeUndefined);
}

} // namespace

TImageInfo::TImageInfo(TimgData* parent, int buildCode)
    : Parent(parent)
    , BuildCode(buildCode)
{
    PrepareTagTables();
}

void TImageInfo::SetError(const std::string& text)
{
    if (Parent)
        Parent->ErrStr = text;
    else
        LastError = text;
}

void TImageInfo::EndWalk()
{
    FLimitsPassed = true;
    SetError(IllegallySizedDirectory);
}

bool TImageInfo::SpendEntry()
{
    if (!FLimitsPassed && ++FEntries > TWalkLimits::MaxEntries)
        EndWalk();
    return !FLimitsPassed;
}

bool TImageInfo::SpendRawBytes(int64_t count)
{
    FRawBytes += count;
    if (!FLimitsPassed && FRawBytes > TWalkLimits::MaxRawBytes)
        EndWalk();
    return !FLimitsPassed;
}

void TImageInfo::ReadDirectory(int64_t dirStart, int64_t offsetBase, int64_t exifLength, int kind, const std::string&)
{
    WalkDirectory(dirStart, offsetBase, exifLength, kind, 1);
}

void TImageInfo::ReadThumbnailDirectory()
{
    ReadDirectory(ThumbnailStart + 9, 9, ThumbnailLength - 12, KindThumbnail, "Thumbnail");
}

void TImageInfo::WalkDirectory(int64_t dirStart, int64_t offsetBase, int64_t exifLength, int kind, int depth)
{
    if (FLimitsPassed)
        return;
    if (++FDirectories > TWalkLimits::MaxDirectories) {
        EndWalk();
        return;
    }
    FVisitedDirectories.insert({ offsetBase, dirStart });
    // The whole directory, its count and its entries, must lie inside the block.
    const int64_t n = Data.Contains(dirStart, 2) ? Get16(dirStart) : 0;
    if (!Data.Contains(dirStart, 2) || !Data.Contains(dirStart, 2 + 12 * n)) {
        SetError(IllegallySizedDirectory);
        return;
    }
    if (kind == KindMain && ThumbnailStart == 0 && !IsTiff) {
        ThumbnailStart = Get32(dirStart + 2 + 12 * n); // the link to the next directory
        ThumbnailLength = offsetBase + exifLength - ThumbnailStart;
    }

    for (int64_t i = 0; i < n; ++i) {
        if (!SpendEntry())
            return;
        const int64_t e = dirStart + 2 + 12 * i;
        const uint16_t tag = uint16_t(Get16(e));
        const int type = int(Get16(e + 2));
        const int64_t byteCount = int64_t(FieldTypeSize(type)) * Get32(e + 4);
        if (byteCount == 0)
            continue;
        const int64_t valuePos = byteCount > 4 ? int64_t(Get32(e + 8)) + offsetBase : e + 8;
        if (!Data.Contains(valuePos, 1))
            continue;
        // Counted before the read, so that a huge count in a file-wide block is never read only to be refused.
        const int64_t rawSize = Data.Available(valuePos, byteCount);
        if (!SpendRawBytes(rawSize))
            return;
        std::string raw = Data.Bytes(valuePos, rawSize);
        // A receiver without a fix writes its position, altitude and the like as 0/0: no value, so no line (a
        // position of 0 degrees would be a place).
        if (kind == KindGps && HasZeroDenominator(raw, type))
            continue;

        TTagEntry definition;
        if (BuildsTexts() || CollectsEntries())
            LookupTagDefinition(tag, kind, definition);
        std::string valueText;
        if (BuildsTexts()) {
            if (type == TypeAscii)
                valueText = !raw.empty() && raw.back() == '\0' ? raw.substr(0, raw.size() - 1) : raw;
            else if (type == TypeUndefined)
                valueText = "\"" + raw.substr(0, raw.find('\0')) + "\"";
            else
                valueText = FormatTagValue(raw, type, definition.CodeList, definition.FormatText);
            valueText = definition.TagNumber > 0 && definition.Formatter ? definition.Formatter(valueText)
                                                                         : PrintableText(valueText);
            if (tag == TagUserComment) {
                UserCommentText = UserCommentOf(raw, MotorolaOrder);
                valueText = ControlsAsDots(UserCommentText);
                CommentPosition = valuePos;
                CommentLength = byteCount - 9;
            } else if (IsXPText(tag, kind, type)) {
                valueText = ControlsAsDots(Utf16ToUtf8(raw, false));
            }
        }

        switch (tag) {
        case TagExifOffset:
        case TagSubIFDs:
        case TagInteroperabilityOffset:
            FollowSubDirectory(valuePos, offsetBase, exifLength, KindMain, depth);
            break;
        case TagGpsInfo:
            FollowSubDirectory(valuePos, offsetBase, exifLength, KindGps, depth);
            break;
        case TagMake:
            CameraMake = valueText.substr(0, 32);
            break;
        case TagModel:
            CameraModel = valueText.substr(0, 40);
            break;
        case TagDateTime:
            DateTimePosition = valuePos;
            DateTime = valueText.substr(0, 20);
            break;
        case TagDateTimeOriginal:
            DateTimeOriginalPosition = valuePos;
            DateTime = valueText.substr(0, 20);
            break;
        case TagDateTimeDigitized:
            DateTimeDigitizedPosition = valuePos;
            break;
        case TagExifVersion:
            ExifVersion = raw.substr(0, 6);
            break;
        case TagMakerNote: {
            MakerNoteData = raw;
            MakerNoteOffset = valuePos;
            TmsInfo reader(IsTiff, *this);
            MakerNoteRead = reader.ReadMakerNote(*this);
            break;
        }
        case TagFocalLength:
            FocalLengthValue = RoundToInt(TagValueAsFloat(raw, type));
            break;
        case TagImageLength:
        case TagExifImageLength:
            HeightPosition = e + 8;
            PictureHeight = RoundToInt(TagValueAsFloat(raw, type));
            break;
        case TagImageWidth:
        case TagExifImageWidth:
            WidthPosition = e + 8;
            PictureWidth = RoundToInt(TagValueAsFloat(raw, type));
            break;
        case TagCompression:
            if (kind == KindThumbnail)
                ThumbnailCompression = RoundToInt(TagValueAsFloat(raw, type));
            break;
        }
        if (FLimitsPassed)
            return;

        if (CollectsEntries()) {
            TTagEntry entry = std::move(definition);
            entry.ValueText = std::move(valueText);
            entry.ValueSize = int64_t(raw.size());
            entry.RawValue = std::move(raw);
            entry.RawOffset = valuePos;
            entry.ValueType = uint16_t(type);
            if (kind == KindThumbnail)
                AddThumbTag(entry);
            else
                AddFoundTag(entry);
        }
    }
}

void TImageInfo::FollowSubDirectory(int64_t valuePos, int64_t offsetBase, int64_t exifLength, int kind, int depth)
{
    const int64_t sub = int64_t(Get32(valuePos)) + offsetBase;
    if (FVisitedDirectories.count({ offsetBase, sub }))
        return;
    if (depth >= TWalkLimits::MaxDepth) {
        SetError(IllegallySizedDirectory);
        return;
    }
    try {
        WalkDirectory(sub, offsetBase, exifLength, kind, depth + 1);
    } catch (const std::exception&) {
        // A failure inside a sub-directory ends that sub-directory; the parent goes on.
    }
}

int TImageInfo::LookupTagIndex(const std::string& name) const
{
    for (size_t i = 0; i < FoundTags.size(); ++i)
        if (SameText(FoundTags[i].TagName, name))
            return int(i);
    return -1;
}

void TImageInfo::GetTagText(const std::string& name, std::string& text) const
{
    text.clear();
    int i = LookupTagIndex(name);
    if (i >= 0)
        text = FoundTags[size_t(i)].ValueText;
}

void TImageInfo::GetTagEntry(const std::string& name, TTagEntry& entry) const
{
    int i = LookupTagIndex(name);
    entry = i >= 0 ? FoundTags[size_t(i)] : EmptyTagEntry;
}

double TImageInfo::GetTagFloat(const std::string& name) const
{
    int i = LookupTagIndex(name);
    if (i < 0 || FoundTags[size_t(i)].TagNumber == 0)
        return 0;
    return TagValueAsFloat(FoundTags[size_t(i)].RawValue, FoundTags[size_t(i)].ValueType);
}

int32_t TImageInfo::GetTagInt(const std::string& name) const
{
    return RoundToInt(GetTagFloat(name));
}

namespace {

bool NextOfKind(const std::vector<TTagEntry>& list, size_t& iterator, int kind, TTagEntry& entry)
{
    entry = EmptyTagEntry;
    while (iterator < list.size()) {
        const TTagEntry& candidate = list[iterator++];
        if (candidate.EntryKind == kind) {
            entry = candidate;
            return true;
        }
    }
    return false;
}

int AddUnlessUndefined(std::vector<TTagEntry>& list, const TTagEntry& entry)
{
    if (entry.TagNumber != 0)
        list.push_back(entry);
    return int(list.size()) - 1;
}

} // namespace

bool TImageInfo::NextTagOfKind(int kind, TTagEntry& entry)
{
    return NextOfKind(FoundTags, TagIterator, kind, entry);
}

bool TImageInfo::NextThumbTagOfKind(int kind, TTagEntry& entry)
{
    return NextOfKind(ThumbTags, ThumbTagIterator, kind, entry);
}

int TImageInfo::AddFoundTag(const TTagEntry& entry)
{
    return AddUnlessUndefined(FoundTags, entry);
}

int TImageInfo::AddThumbTag(const TTagEntry& entry)
{
    return AddUnlessUndefined(ThumbTags, entry);
}

void TImageInfo::AddMakerNoteEntry(const std::string& name, const std::string& value, uint16_t valueType)
{
    if (!CollectsEntries())
        return;
    TTagEntry entry;
    entry.EntryKind = 1;
    entry.TagName = entry.TagDescription = name;
    entry.ValueText = entry.RawValue = value;
    entry.ValueType = valueType;
    entry.ValueSize = int64_t(value.size());
    entry.RawOffset = 0;
    AddFoundTag(entry);
}

int64_t TImageInfo::SensorPixelsOf(const std::string& resolutionName) const
{
    // Canon stores the focal-plane resolution as the sensor's pixel count x 1000 over its size in thousandths of
    // the unit, which keeps that count after the picture is resized.
    if (CameraMake.rfind("Canon", 0) != 0)
        return 0;
    TTagEntry entry;
    GetTagEntry(resolutionName, entry);
    if (entry.ValueType != TypeRational || entry.RawValue.size() < 8)
        return 0;
    const int64_t numerator = BytesToInt(entry.RawValue.substr(0, 4), TypeLong);
    return numerator > 0 && numerator % 1000 == 0 ? numerator / 1000 : 0;
}

void TImageInfo::CalcFocalLength35()
{
    if (LookupTagIndex("FocalLengthin35mmFilm") >= 0)
        return;
    int unit = GetTagInt("FocalPlaneResolutionUnit");
    if (unit < 1)
        unit = GetTagInt("ResolutionUnit");
    const double factor = unit == 2 ? 25.4 : unit == 3 ? 10 : 0;
    const double focal = GetTagFloat("FocalLength");
    const double xRes = GetTagFloat("FocalPlaneXResolution");
    const double yRes = GetTagFloat("FocalPlaneYResolution");
    if (factor == 0 || focal == 0 || !(xRes > 0) || !(yRes > 0))
        return;
    // The resolution counts the sensor's pixels: those the resolution itself names, else the picture's, which a
    // resized picture no longer has. A crop factor no sensor has shows that the count was not the sensor's.
    const std::pair<double, double> sensorPixels[] = {
        { double(SensorPixelsOf("FocalPlaneXResolution")), double(SensorPixelsOf("FocalPlaneYResolution")) },
        { double(PictureWidth), double(PictureHeight) },
    };
    for (const auto& [pixelsX, pixelsY] : sensorPixels) {
        const double width = pixelsX * factor / xRes;
        const double height = pixelsY * factor / yRes;
        if (width <= 0 || height <= 0)
            continue;
        // The diagonal of a 36 x 24 mm frame over the sensor's diagonal.
        const double crop = 43.26661531 / std::sqrt(width * width + height * height);
        if (!(crop >= MinCropFactor && crop <= MaxCropFactor))
            continue;
        const double focal35 = focal * crop;
        TTagEntry entry = MainTagTable()[size_t(MainTableIndexOfName("FocalLengthIn35mmFilm"))];
        entry.ValueText = FormatNumbers("%5.2f mm", { focal35 });
        entry.RawValue.clear();
        entry.FormatText = "%s mm"; // kept with the entry, not applied
        entry.ValueType = TypeSRational;
        AddFoundTag(entry);
        return;
    }
}
