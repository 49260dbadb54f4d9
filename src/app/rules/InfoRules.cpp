/*
 * Turns file facts and metadata into the texts of the info window. BuildMetadataPages fills the
 * EXIF, IPTC and thumbnail line lists from a reader that has already read the file, flagging each
 * page only when it gets content. ReadMetadataPages pairs that read with the build.
 */
#include "InfoRules.h"

#include "ExifData.h"
#include "Exceptions.h"
#include "IniFiles.h"
#include "IptcData.h"
#include "SwfFileInfo.h"
#include "SysUtils.h"

#include <sys/stat.h>

std::string FileSizeText(int64_t size, const std::string& bytesText, const std::string& kbText)
{
    if (size < 1024)
        return std::to_string(size) + " " + bytesText;
    // e.g. 1536 bytes gives 1536/1024 = 1.5 shown with two decimals, then the byte count in
    // brackets.
    return FormatFixed(double(size) / 1024, 2) + " " + kbText + " (" + std::to_string(size) + " " + bytesText + ")";
}

std::string FileChangeText(const std::string& fileName)
{
    struct stat st {};
    // A file that cannot be stat'ed raises EConvertError instead of returning a text.
    if (::stat(fileName.c_str(), &st) != 0)
        throw EConvertError("Invalid argument to date encode");
    return DateTimeToStr(int64_t(st.st_mtime));
}

bool GifVersionText(int version, std::string& text)
{
    static constexpr const char* Names[] = { "Unknown", "87a", "89a" };
    if (version < 0 || version > 2)
        return false;
    text = Names[version];
    return true;
}

std::string SceneSizeText(const TSwfHeaderInfo& header)
{
    // The bounds are widened to 64 bits before subtracting, so extreme values cannot overflow;
    // dividing by 20 turns twips into pixels, e.g. 0 to 11000 gives 550.
    const int64_t w = int64_t(header.Xmax) - header.Xmin, h = int64_t(header.Ymax) - header.Ymin;
    return FloatToStr(double(w) / 20) + " x " + FloatToStr(double(h) / 20);
}

std::string FrameRateText(const TSwfHeaderInfo& header)
{
    // The fraction is in 256ths, e.g. 24 and 128 give 24.5 fps.
    return FloatToStr(header.FrameRateInteger + header.FrameRateFraction / 256.0) + " fps";
}

bool ReadsMetadata(const std::string& ext)
{
    return ext == "JPG" || ext == "JPEG" || ext == "JPE" || ext == "TIF" || ext == "TIFF";
}

namespace {

// A text added to a memo becomes as many lines as its line breaks make.
void AddMemoText(std::vector<std::string>& lines, const std::string& text)
{
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        lines.push_back(text.substr(start, i - start));
        // CR LF counts as one break and a lone CR or LF as one each, so "a\r\n\r\nb" gives "a", ""
        // and "b".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // The tail after the last break is always added, so a header ending in CR LF also adds an
    // empty line.
    lines.push_back(text.substr(start));
}

std::string TagLine(const TTagEntry& tag)
{
    return tag.TagDescription + ExifLineDelimiter + tag.ValueText;
}

} // namespace

TMetadataPages BuildMetadataPages(TimgData& reader, bool readSucceeded)
{
    TMetadataPages pages;
    // No pages unless the read succeeded and EXIF was parsed; the IPTC and thumbnail pages are
    // built only beside EXIF.
    if (!readSucceeded || !reader.HasExifSection() || !reader.ExifInfo)
        return pages;
    TImageInfo& exif = *reader.ExifInfo;

    pages.Exif = true;
    AddMemoText(pages.ExifLines, " -- EXIF-Data --\r\n");
    AddMemoText(pages.ExifLines, "ErrStr = " + reader.ErrStr);
    AddMemoText(pages.ExifLines, reader.MotorolaOrder ? "Motorola Byte Order" : "Intel Byte Order");
    AddMemoText(pages.ExifLines, "");
    TTagEntry tag;
    exif.RewindTags();
    while (exif.NextTagOfKind(0, tag))
        AddMemoText(pages.ExifLines, TagLine(tag));

    if (reader.IptcSection && reader.IptcInfo) {
        std::vector<std::string> lines
            = reader.IptcInfo->ListDatasetLines(reader.Sections[size_t(reader.IptcSection)].Data);
        if (!lines.empty()) {
            pages.Iptc = true;
            AddMemoText(pages.IptcLines, " -- IPTC Segment --\r\n");
            for (const std::string& line : lines)
                AddMemoText(pages.IptcLines, line);
        }
    }

    if (reader.HasExifThumbnail()) {
        pages.Thumb = true;
        exif.ReadThumbnailDirectory();
        AddMemoText(pages.ThumbLines, " -- Thumbnail Data --\r\n");
        AddMemoText(pages.ThumbLines, "Thumbnail Start = " + std::to_string(exif.ThumbnailStart));
        AddMemoText(pages.ThumbLines, "Thumbnail Length = " + std::to_string(exif.ThumbnailLength));
        exif.RewindThumbTags();
        while (exif.NextThumbTagOfKind(0, tag))
            AddMemoText(pages.ThumbLines, TagLine(tag));
    }
    return pages;
}

TMetadataPages ReadMetadataPages(const std::string& fileName)
{
    TimgData reader(255);
    const bool ok = reader.ReadFileMetadata(fileName);
    return BuildMetadataPages(reader, ok);
}

std::string DisplayText(const std::string& bytes)
{
    // Bytes after the first NUL are dropped; text that is not valid UTF-8 is read as Windows-1252.
    std::string text = bytes.substr(0, bytes.find('\0'));
    return IsValidUtf8(text) ? text : Cp1252ToUtf8(text);
}
