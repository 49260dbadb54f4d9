// The picture file walk: TimgData reads a JPEG's segments or a TIFF's header and hands the EXIF data to the
// directory walk.
#include "ExifData.h"
#include "IptcData.h"

#include "Exceptions.h"
#include "SysUtils.h"

#include <cstring>
#include <functional>
#include <sys/stat.h>

namespace {

constexpr uint8_t MarkerSOI = 0xD8;
constexpr int MarkerAPP0 = 0xE0;
constexpr int MarkerAPP1 = 0xE1;
constexpr int MarkerAPP13 = 0xED;
constexpr int MarkerCOM = 0xFE;
constexpr int MarkerSOS = 0xDA;
constexpr int MarkerEOI = 0xD9;
// A file that has shown no metadata segment by its fifth segment has none worth reading.
constexpr int LastSegmentForMetadata = 5;
// The EXIF block of an APP1 segment: two length bytes, "Exif" NUL NUL, then the TIFF header at position 9.
constexpr int64_t ExifOffsetBase = 9;
// A TIFF's block starts at file offset 8, so a stored offset o is block position o - 7.
constexpr int64_t TiffBlockStart = 8;
constexpr int64_t TiffOffsetBase = -7;

// Runs one reader the way ReadFileMetadata does: "<none>" when it succeeds, "Illegal Exif construction" for
// whatever it raises.
bool FinishRead(std::string& errStr, const std::function<bool()>& reader)
{
    try {
        errStr = "Not an EXIF file";
        if (!reader())
            return false;
        errStr = "<none>";
        return true;
    } catch (const std::exception&) {
        errStr = "Illegal Exif construction";
        return false;
    }
}

} // namespace

TimgData::TimgData(int buildCode)
    : BuildCode(buildCode)
{
    ResetMetadata();
}

TimgData::~TimgData() = default;

void TimgData::ResetMetadata()
{
    ExifSection = IptcSection = CommentSection = HeaderSection = 0;
    SectionCount = 0;
    FilePath.clear();
    FileDateTime = 0;
    FileSize = 0;
    ErrStr.clear();
    ExifInfo.reset();
    IptcInfo.reset();
    MotorolaOrder = false;
    Data = TDataBlock();
}

uint8_t TimgData::ReadStreamByte(TStream& stream)
{
    uint8_t b = 0;
    return stream.Read(&b, 1) == 1 ? b : 0;
}

void TimgData::ReadFileFacts(const std::string& fileName)
{
    FilePath = fileName;
    struct stat st {};
    if (::stat(fileName.c_str(), &st) == 0) {
        FileDateTime = int64_t(st.st_mtime);
        FileSize = int64_t(st.st_size);
    }
}

bool TimgData::ReadFileMetadata(const std::string& fileName)
{
    ResetMetadata();
    if (!FileExists(fileName))
        return false;
    ReadFileFacts(fileName);
    ErrStr = "Not an EXIF file";
    const std::string ext = LowerCase(ExtractFileExt(fileName));
    if (ext == ".jpg" || ext == ".jpeg" || ext == ".jpe")
        return FinishRead(ErrStr, [&] { return ReadJpegFile(fileName); });
    if (ext == ".tif" || ext == ".tiff" || ext == ".nef")
        return FinishRead(ErrStr, [&] { return ReadTiffFile(fileName); });
    return false;
}

bool TimgData::ReadStreamMetadata(TStream& stream, bool tiff)
{
    ResetMetadata();
    return FinishRead(ErrStr, [&] { return tiff ? ReadTiffHeader(stream) : ReadJpegSections(stream); });
}

bool TimgData::ReadJpegFile(const std::string& fileName)
{
    ReadingTiff = false;
    TFileStream file(fileName, fmOpenRead);
    return ReadJpegSections(file);
}

bool TimgData::ReadJpegSections(TStream& stream)
{
    if (ReadStreamByte(stream) != 0xFF || ReadStreamByte(stream) != MarkerSOI)
        return false;
    SectionCount = 0;
    while (SectionCount < MaxSections) {
        int marker;
        do
            marker = ReadStreamByte(stream);
        while (marker == 0xFF);

        ++SectionCount;
        TMetaSection& section = Sections[size_t(SectionCount)];
        const uint8_t hi = ReadStreamByte(stream);
        const uint8_t lo = ReadStreamByte(stream);
        const int size = hi * 256 + lo;
        if (size < 2)
            throw EReadError("Segment length below 2");
        section.Marker = marker;
        section.Size = size;
        // What the file does not deliver of the payload reads as zeros.
        section.Data.assign(size_t(size), '\0');
        section.Data[0] = char(hi);
        section.Data[1] = char(lo);
        stream.Read(section.Data.data() + 2, size - 2);

        if (SectionCount == LastSegmentForMetadata && !HasAnyMetadata())
            break;
        switch (marker) {
        case MarkerAPP1:
            if (SectionCount <= LastSegmentForMetadata && ExifSection == 0) {
                ExifSection = SectionCount;
                ExifInfo = std::make_unique<TImageInfo>(this, BuildCode);
                Data = TDataBlock(section.Data);
                ReadExifSegment();
            } else {
                --SectionCount; // the next segment takes this slot
            }
            break;
        case MarkerAPP13:
            if (IptcSection == 0) {
                IptcSection = SectionCount;
                IptcInfo = std::make_unique<TIPTCdata>(this); // its datasets are read on demand
            }
            break;
        case MarkerCOM:
            CommentSection = SectionCount;
            break;
        case MarkerAPP0:
            HeaderSection = SectionCount;
            break;
        case MarkerSOS:
        case MarkerEOI:
            return HasAnyMetadata();
        }
    }
    return HasAnyMetadata();
}

void TimgData::ReadExifSegment()
{
    const std::string& d = Sections[size_t(ExifSection)].Data;
    if (d.size() < 7 || std::memcmp(d.data() + 2, "Exif\0", 5) != 0) {
        ErrStr = "Incorrect Exif header";
        return;
    }
    const std::string order = d.size() >= 10 ? d.substr(8, 2) : std::string();
    if (order == "II")
        MotorolaOrder = false;
    else if (order == "MM")
        MotorolaOrder = true;
    else {
        ErrStr = "Invalid Exif alignment marker";
        return;
    }
    ExifInfo->Data = Data;
    ExifInfo->MotorolaOrder = MotorolaOrder;
    const uint32_t first = Get32(13);
    const int64_t dirStart = first == 0 ? 17 : int64_t(first) + ExifOffsetBase;
    ExifInfo->ReadDirectory(dirStart, ExifOffsetBase, Sections[size_t(ExifSection)].Size - 6, KindMain);
    ExifInfo->CalcFocalLength35();
}

bool TimgData::ReadTiffFile(const std::string& fileName)
{
    ReadingTiff = true;
    TFileStream file(fileName, fmOpenRead);
    // The directories are read from the file by position: the block must not outlive the open file.
    struct TDetach {
        TimgData& Self;
        ~TDetach()
        {
            Self.Data = TDataBlock();
            if (Self.ExifInfo)
                Self.ExifInfo->Data = TDataBlock();
            Self.ReadingTiff = false;
        }
    } detach { *this };
    return ReadTiffHeader(file);
}

bool TimgData::ReadTiffHeader(TStream& stream)
{
    const uint8_t a = ReadStreamByte(stream), b = ReadStreamByte(stream);
    if (!((a == 'I' && b == 'I') || (a == 'M' && b == 'M')))
        return false;
    MotorolaOrder = a == 'M';
    uint8_t header[6] = {};
    for (uint8_t& h : header)
        h = ReadStreamByte(stream);
    // The header's own offset of the first directory, not a fixed file offset 8: writers put it anywhere.
    const uint32_t first = MotorolaOrder
        ? uint32_t(header[2]) << 24 | uint32_t(header[3]) << 16 | uint32_t(header[4]) << 8 | header[5]
        : uint32_t(header[5]) << 24 | uint32_t(header[4]) << 16 | uint32_t(header[3]) << 8 | header[2];

    Sections[1] = TMetaSection();
    SectionCount = 1;
    ExifSection = 1;
    ExifInfo = std::make_unique<TImageInfo>(this, BuildCode);
    ExifInfo->IsTiff = true; // no thumbnail position is taken from a TIFF's directory links
    Data = TDataBlock(stream, TiffBlockStart);
    ExifInfo->Data = Data;
    ExifInfo->MotorolaOrder = MotorolaOrder;
    ExifInfo->ReadDirectory(int64_t(first) + TiffOffsetBase, TiffOffsetBase, Data.Size(), KindMain);
    ExifInfo->CalcFocalLength35();
    return true;
}
