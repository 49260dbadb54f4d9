#pragma once

// The information window's rules: its texts and what each page shows, without a window. The window and the
// kv-info tool both build on them.

#include <cstdint>
#include <string>
#include <vector>

class TimgData;
struct TSwfHeaderInfo;

// "512 bytes" below 1024 bytes, else "1.50 Kb (1536 bytes)" (two decimals, halves away from zero, the user's
// decimal separator).
std::string FileSizeText(int64_t size, const std::string& bytesText, const std::string& kbText);
// The file's last change in the locale's short date and long time; raises EConvertError when the file is gone.
std::string FileChangeText(const std::string& fileName);
// "Unknown", "87a" or "89a" for a GIF format version 0, 1 or 2; false (text untouched) for any other value.
bool GifVersionText(int version, std::string& text);
// "550 x 400" and "24.5 fps" from a movie header.
std::string SceneSizeText(const TSwfHeaderInfo& header);
std::string FrameRateText(const TSwfHeaderInfo& header);

// Whether the window reads metadata for a file of this upper-case extension (JPG, JPEG, JPE, TIF, TIFF).
bool ReadsMetadata(const std::string& ext);

// The three metadata pages: whether each is shown, and its memo lines as the file holds their bytes.
struct TMetadataPages {
    bool Exif = false;
    bool Iptc = false;
    bool Thumb = false;
    std::vector<std::string> ExifLines;
    std::vector<std::string> IptcLines;
    std::vector<std::string> ThumbLines;
};
// Reads the file's metadata and builds the pages: nothing is shown unless the read succeeded and found EXIF data.
TMetadataPages ReadMetadataPages(const std::string& fileName);
// The pages of a reader that has read (readSucceeded is what its read returned); the thumbnail directory is
// read here.
TMetadataPages BuildMetadataPages(TimgData& reader, bool readSucceeded);

// A memo line as shown: cut at its first NUL, decoded as UTF-8 when it is valid UTF-8, else as Windows-1252;
// the result is UTF-8.
std::string DisplayText(const std::string& bytes);
