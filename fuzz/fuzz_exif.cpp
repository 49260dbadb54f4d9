#include "ExifData.h"
#include "InfoRules.h"
#include "IptcData.h"

#include <cstddef>
#include <cstdint>

// Walks the bytes as a JPEG and as a TIFF file, builds the information window's pages, reads the thumbnail
// directory even where the window would not, and parses the IPTC datasets. No result is defined for arbitrary
// bytes: the target looks for crashes, hangs and out-of-bounds reads only.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (bool tiff : { false, true }) {
        TMemoryStream stream(data, size);
        TimgData reader(255);
        const bool ok = reader.ReadStreamMetadata(stream, tiff);
        BuildMetadataPages(reader, ok);
        if (reader.ExifInfo) {
            reader.ExifInfo->ReadThumbnailDirectory();
            reader.ExifInfo->CalcFocalLength35();
            TTagEntry e;
            reader.ExifInfo->RewindTags();
            while (reader.ExifInfo->NextTagOfKind(1, e))
                DisplayText(e.ValueText);
        }
        if (reader.IptcSection && reader.IptcInfo)
            reader.IptcInfo->ParseDatasets(reader.Sections[size_t(reader.IptcSection)].Data);
    }
    return 0;
}
