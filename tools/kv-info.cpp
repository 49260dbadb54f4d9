// kv-info FILE
// Prints what the information window shows for FILE as plain UTF-8 text: the General page's fields, the GIF or
// SWF page, then the memo lines of each metadata page the window would show. The size of the view depends on
// the window and is left out; the original size is that of the picture as the viewer loads it, read from the
// file's headers without decoding its pixels.

#include "AllFormats.h"
#include "Classes.h"
#include "InfoRules.h"
#include "OpenRules.h"
#include "PictureFacts.h"
#include "SwfFileInfo.h"
#include "SysUtils.h"

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

namespace {

void Field(const char* caption, const std::string& value)
{
    std::printf("%s %s\n", caption, DisplayText(value).c_str());
}

void Page(const char* caption, const std::vector<std::string>& lines)
{
    std::printf("== %s ==\n", caption);
    for (const std::string& line : lines)
        std::printf("%s\n", DisplayText(line).c_str());
}

int Fail(const std::string& message)
{
    std::fprintf(stderr, "kv-info: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kv-info FILE\n");
        return 2;
    }
    const std::string file = argv[1];
    std::setlocale(LC_ALL, ""); // dates and the decimal separator follow the user's locale, as in the window
    InitDecimalSeparator();
    RegisterAllFormats();
    try {
        if (!FileExists(file))
            return Fail("File not exist");
        TFileStream probe(file, fmOpenRead); // a file that cannot be opened is reported, not described
        const std::string ext = CurrentFileExtOf(file);
        Field("File name:", ExtractFileName(file));
        Field("File path:", ExtractFilePath(file));
        Field("Full path:", file);
        Field("Changed:", FileChangeText(file));
        Field("File size:", FileSizeText(FileSizeOf(file), "bytes", "Kb"));

        if (ext == "SWF") {
            TSwfHeaderInfo header {};
            ReadSwfHeader(file, header);
            Page("SWF", {});
            Field("Total frames:", std::to_string(header.FrameCount));
            Field("Scene size:", SceneSizeText(header));
            Field("SWF version:", std::to_string(header.SwfVersion));
            Field("Frame rate:", FrameRateText(header));
            return 0;
        }
        try {
            // The headers give the facts: the pixels are not decoded.
            const TPictureFacts facts = ReadPictureFacts(file);
            Field("Original size:", std::to_string(facts.Width) + " x " + std::to_string(facts.Height));
            if (ext == "GIF") {
                std::string version;
                Page("GIF", {});
                Field("Total frames:", std::to_string(facts.GifFrames));
                if (GifVersionText(facts.GifVersion, version))
                    Field("GIF version:", version);
            }
        } catch (const std::exception&) {
            // A picture whose headers the viewer cannot read has no sizes; its metadata are still read below.
        }
        if (ReadsMetadata(ext)) {
            TMetadataPages pages = ReadMetadataPages(file);
            if (pages.Exif)
                Page("EXIF", pages.ExifLines);
            if (pages.Iptc)
                Page("IPTC", pages.IptcLines);
            if (pages.Thumb)
                Page("Thumbnail", pages.ThumbLines);
        }
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    return 0;
}
