/*
 * Builds lookup tables for EXIF/TIFF tags and GPS tags from the constant row arrays, once and on
 * first use, and serves them by reference. Every accessor goes through Tables(), so nothing has to
 * be set up first; PrepareTagTables just lets a caller pay the building cost early. The main table
 * ends with one extra "Unknown" row after all real rows. Searches stop at MainRowCount so they
 * never see that row, and LookupTagDefinition hands it out when a tag is not found. Main-table
 * lookups use binary search, which only works while MainTagRows stays in rising tag order.
 */
#include "ExifData.h"

#include "SysUtils.h"

#include <algorithm>

namespace {

// TIFF 6.0, EXIF 2.2 and the tags cameras and editors commonly add, in rising tag order. The names, the typos
// ("GrayReponseUnit") and the code lists are the ones users of this program have always seen: keep them.
constexpr TTagRow MainTagRows[] = {
    { 0x0001, "InteroperabilityIndex" },
    { 0x0002, "InteroperabilityVersion" },
    { 0x000B, "ACDComment" },
    { 0x00FE, "NewSubfileType" },
    { 0x00FF, "SubfileType" },
    { 0x0100, "ImageWidth" },
    { 0x0101, "ImageLength" },
    { 0x0102, "BitsPerSample" },
    { 0x0103, "Compression", "", "6:Jpeg,3:Uncompressed,1:TIFF", "", nullptr },
    { 0x0106, "PhotometricInterpretation", "", "1:Monochrome,2:RGB,6:YCbCr", "", nullptr },
    { 0x010A, "FillOrder" },
    { 0x010D, "DocumentName" },
    { 0x010E, "ImageDescription" },
    { 0x010F, "Make" },
    { 0x0110, "Model" },
    { 0x0111, "StripOffsets" },
    { 0x0112, "Orientation", "", "1:Normal,3:Rotated 180°,6:CounterClockwise 90°,8:Clockwise 90°", "", nullptr },
    { 0x0115, "SamplesPerPixel" },
    { 0x0116, "RowsPerStrip" },
    { 0x0117, "StripByteCounts" },
    { 0x0118, "MinSampleValue" },
    { 0x0119, "MaxSampleValue" },
    { 0x011A, "XResolution", "", "", "%5.2f", nullptr },
    { 0x011B, "YResolution", "", "", "%5.2f", nullptr },
    { 0x011C, "PlanarConfiguration" },
    { 0x011D, "PageName" },
    { 0x011E, "XPosition" },
    { 0x011F, "YPosition" },
    { 0x0120, "FreeOffsets" },
    { 0x0121, "FreeByteCounts" },
    { 0x0122, "GrayReponseUnit" },
    { 0x0123, "GrayReponseCurve" },
    { 0x0124, "T4Options" },
    { 0x0125, "T6Options" },
    { 0x0128, "ResolutionUnit", "", "1:None Specified,2:Inch,3:Centimeter", "", nullptr },
    { 0x0129, "PageNumber" },
    { 0x012D, "TransferFunction" },
    { 0x0131, "Software" },
    { 0x0132, "DateTime" },
    { 0x013B, "Artist" },
    { 0x013C, "HostComputer" },
    { 0x013D, "Predictor" },
    { 0x013E, "WhitePoint" },
    { 0x013F, "PrimaryChromaticities" },
    { 0x0140, "ColorMap" },
    { 0x0141, "HalfToneHints" },
    { 0x0142, "TileWidth" },
    { 0x0143, "TileLength" },
    { 0x0144, "TileOffsets" },
    { 0x0145, "TileByteCounts" },
    { 0x014A, "SubIFDs" },
    { 0x014C, "InkSet" },
    { 0x014D, "InkNames" },
    { 0x014E, "NumberOfInks" },
    { 0x0150, "DotRange" },
    { 0x0151, "TargetPrinter" },
    { 0x0152, "ExtraSample" },
    { 0x0153, "SampleFormat" },
    { 0x0154, "SMinSampleValue" },
    { 0x0155, "SMaxSampleValue" },
    { 0x0156, "TransferRange" },
    { 0x0157, "ClipPath" },
    { 0x0158, "XClipPathUnits" },
    { 0x0159, "YClipPathUnits" },
    { 0x015A, "Indexed" },
    { 0x015B, "JPEGTables" },
    { 0x015F, "OPIProxy" },
    { 0x0200, "JPEGProc" },
    { 0x0201, "JPEGInterchangeFormat" },
    { 0x0202, "JPEGInterchangeFormatLength" },
    { 0x0203, "JPEGRestartInterval" },
    { 0x0205, "JPEGLosslessPredictors" },
    { 0x0206, "JPEGPointTransforms" },
    { 0x0207, "JPEGQTables" },
    { 0x0208, "JPEGDCTables" },
    { 0x0209, "JPEGACTables" },
    { 0x0211, "YCbCrCoefficients" },
    { 0x0212, "YCbCrSubSampling" },
    { 0x0213, "YCbCrPositioning", "", "1:Centered,2:Co-sited", "", nullptr },
    { 0x0214, "ReferenceBlackWhite" },
    { 0x02BC, "ExtensibleMetadataPlatform" },
    { 0x0301, "Gamma" },
    { 0x0302, "ICCProfileDescriptor" },
    { 0x0303, "SRGBRenderingIntent" },
    { 0x0304, "ImageTitle" },
    { 0x1000, "RelatedImageFileFormat" },
    { 0x1001, "RelatedImageWidth" },
    { 0x1002, "RelatedImageHeight" },
    { 0x5001, "ResolutionXUnit" },
    { 0x5002, "ResolutionYUnit" },
    { 0x5003, "ResolutionXLengthUnit" },
    { 0x5004, "ResolutionYLengthUnit" },
    { 0x5005, "PrintFlags" },
    { 0x5006, "PrintFlagsVersion" },
    { 0x5007, "PrintFlagsCrop" },
    { 0x5008, "PrintFlagsBleedWidth" },
    { 0x5009, "PrintFlagsBleedWidthScale" },
    { 0x500A, "HalftoneLPI" },
    { 0x500B, "HalftoneLPIUnit" },
    { 0x500C, "HalftoneDegree" },
    { 0x500D, "HalftoneShape" },
    { 0x500E, "HalftoneMisc" },
    { 0x500F, "HalftoneScreen" },
    { 0x5010, "JPEGQuality" },
    { 0x5011, "GridSize" },
    { 0x5012, "ThumbnailFormat" },
    { 0x5013, "ThumbnailWidth" },
    { 0x5014, "ThumbnailHeight" },
    { 0x5015, "ThumbnailColorDepth" },
    { 0x5016, "ThumbnailPlanes" },
    { 0x5017, "ThumbnailRawBytes" },
    { 0x5018, "ThumbnailSize" },
    { 0x5019, "ThumbnailCompressedSize" },
    { 0x501A, "ColorTransferFunction" },
    { 0x501B, "ThumbnailData" },
    { 0x5020, "ThumbnailImageWidth" },
    { 0x5021, "ThumbnailImageHeight" },
    { 0x5022, "ThumbnailBitsPerSample" },
    { 0x5023, "ThumbnailCompression" },
    { 0x5024, "ThumbnailPhotometricInterp" },
    { 0x5025, "ThumbnailImageDescription" },
    { 0x5026, "ThumbnailEquipMake" },
    { 0x5027, "ThumbnailEquipModel" },
    { 0x5028, "ThumbnailStripOffsets" },
    { 0x5029, "ThumbnailOrientation" },
    { 0x502A, "ThumbnailSamplesPerPixel" },
    { 0x502B, "ThumbnailRowsPerStrip" },
    { 0x502C, "ThumbnailStripBytesCount" },
    { 0x502D, "ThumbnailResolutionX" },
    { 0x502E, "ThumbnailResolutionY" },
    { 0x502F, "ThumbnailPlanarConfig" },
    { 0x5030, "ThumbnailResolutionUnit" },
    { 0x5031, "ThumbnailTransferFunction" },
    { 0x5032, "ThumbnailSoftwareUsed" },
    { 0x5033, "ThumbnailDateTime" },
    { 0x5034, "ThumbnailArtist" },
    { 0x5035, "ThumbnailWhitePoint" },
    { 0x5036, "ThumbnailPrimaryChromaticities" },
    { 0x5037, "ThumbnailYCbCrCoefficients" },
    { 0x5038, "ThumbnailYCbCrSubsampling" },
    { 0x5039, "ThumbnailYCbCrPositioning" },
    { 0x503A, "ThumbnailRefBlackWhite" },
    { 0x503B, "ThumbnailCopyRight" },
    { 0x5090, "LuminanceTable" },
    { 0x5091, "ChrominanceTable" },
    { 0x5100, "FrameDelay" },
    { 0x5101, "LoopCount" },
    { 0x5110, "PixelUnit" },
    { 0x5111, "PixelPerUnitX" },
    { 0x5112, "PixelPerUnitY" },
    { 0x5113, "PaletteHistogram" },
    { 0x800D, "ImageID" },
    { 0x80E3, "Matteing" },
    { 0x80E4, "DataType" },
    { 0x80E5, "ImageDepth" },
    { 0x80E6, "TileDepth" },
    { 0x828D, "CFARepeatPatternDim" },
    { 0x828E, "CFAPattern" },
    { 0x828F, "BatteryLevel" },
    { 0x8298, "Copyright" },
    { 0x829A, "ExposureTime", "", "", "%s sec", nullptr },
    { 0x829D, "FNumber", "", "", "F%0.1f", nullptr },
    { 0x83BB, "IPTC/NAA", "IPTC/NAA", "", "", nullptr },
    { 0x84E3, "IT8RasterPadding" },
    { 0x84E5, "IT8ColorTable" },
    { 0x8649, "ImageResourceInformation" },
    { 0x8769, "ExifOffset" },
    { 0x8773, "InterColorProfile" },
    { 0x8822, "ExposureProgram", "", "0:Unidentified,1:Manual,2:Normal,3:Aperture priority,4:Shutter priority,5:Creative(slow),6:Action(high-speed),7:Portrait mode,8:Landscape mode", "", nullptr },
    { 0x8824, "SpectralSensitivity" },
    { 0x8825, "GPSInfo" },
    { 0x8827, "ISOSpeedRatings" },
    { 0x8828, "OECF" },
    { 0x8829, "Interlace" },
    { 0x882A, "TimeZoneOffset" },
    { 0x882B, "SelfTimerMode" },
    { 0x9000, "ExifVersion" },
    { 0x9003, "DateTimeOriginal" },
    { 0x9004, "DateTimeDigitized" },
    { 0x9101, "ComponentsConfiguration", "", "", "", FormatComponents },
    { 0x9102, "CompressedBitsPerPixel" },
    { 0x9201, "ShutterSpeedValue", "", "", "", FormatShutterSpeed },
    { 0x9202, "ApertureValue", "", "", "", FormatAperture },
    { 0x9203, "BrightnessValue" },
    { 0x9204, "ExposureBiasValue" },
    { 0x9205, "MaxApertureValue", "", "", "", FormatAperture },
    { 0x9206, "SubjectDistance" },
    { 0x9207, "MeteringMode", "", "0:Unknown,1:Average,2:Center,3:Spot,4:MultiSpot,5:MultiSegment,6:Partial", "", nullptr },
    { 0x9208, "LightSource", "", "0:Unidentified,1:Daylight,2:Fluorescent,3:Tungsten,10:Flash,17:Std A,18:Std B,19:Std C", "", nullptr },
    { 0x9209, "Flash", "", "", "", FormatFlash },
    { 0x920A, "FocalLength", "", "", "%5.2f mm", nullptr },
    { 0x920B, "FlashEnergy" },
    { 0x920C, "SpatialFrequencyResponse" },
    { 0x920D, "Noise" },
    { 0x920E, "FocalPlaneXResolution" },
    { 0x920F, "FocalPlaneYResolution" },
    { 0x9210, "FocalPlaneResolutionUnit", "", "1:None Specified,2:Inch,3:Centimeter", "", nullptr },
    { 0x9211, "ImageNumber" },
    { 0x9212, "SecurityClassification" },
    { 0x9213, "ImageHistory" },
    { 0x9214, "SubjectLocation" },
    { 0x9215, "ExposureIndex" },
    { 0x9216, "TIFF/EPStandardID" },
    { 0x9217, "SensingMethod" },
    { 0x923F, "StoNits" },
    { 0x927C, "MakerNote" },
    { 0x9286, "UserComment", "", "", "", FormatUserComment },
    { 0x9290, "SubSecTime" },
    { 0x9291, "SubSecTimeOriginal" },
    { 0x9292, "SubSecTimeDigitized" },
    { 0x953C, "ImageSourceData" },
    { 0x9C9B, "Title" },
    { 0x9C9C, "Comments" },
    { 0x9C9D, "Author" },
    { 0x9C9E, "Keywords" },
    { 0x9C9F, "Subject" },
    { 0xA000, "FlashPixVersion" },
    { 0xA001, "ColorSpace", "", "0:sBW,1:sRGB", "", nullptr },
    { 0xA002, "ExifImageWidth" },
    { 0xA003, "ExifImageLength" },
    { 0xA004, "RelatedSoundFile" },
    { 0xA005, "InteroperabilityOffset" },
    { 0xA20B, "FlashEnergy" },
    { 0xA20C, "SpatialFrequencyResponse" },
    { 0xA20E, "FocalPlaneXResolution" },
    { 0xA20F, "FocalPlaneYResolution" },
    { 0xA210, "FocalPlaneResolutionUnit", "", "1:None Specified,2:Inch,3:Centimeter", "", nullptr },
    { 0xA211, "ImageNumber" },
    { 0xA212, "SecurityClassification" },
    { 0xA213, "ImageHistory" },
    { 0xA214, "SubjectLocation" },
    { 0xA215, "ExposureIndex" },
    { 0xA216, "TIFF/EPStandardID", "TIFF/EPStandardID", "", "", nullptr },
    { 0xA217, "SensingMethod", "", "0:Unknown,1:MonochromeArea,2:OneChipColorArea,3:TwoChipColorArea,4:ThreeChipColorArea,5:ColorSequentialArea,6:MonochromeLinear,7:TriLinear,8:ColorSequentialLinear", "", nullptr },
    { 0xA300, "FileSource", "", "1:Unknown,3:Digital Still Camera", "", nullptr },
    { 0xA301, "SceneType", "", "0:Unknown,1:Directly Photographed", "", nullptr },
    { 0xA302, "CFAPattern" },
    { 0xA401, "CustomRendered", "", "0:Normal process,1:Custom process", "", nullptr },
    { 0xA402, "ExposureMode", "", "0:Auto,1:Manual,2:Auto bracket", "", nullptr },
    { 0xA403, "WhiteBalance", "", "0:Auto,1:Manual", "", nullptr },
    { 0xA404, "DigitalZoomRatio" },
    { 0xA405, "FocalLengthin35mmFilm", "Focal Length in 35mm Film", "", "%5.2f mm", nullptr },
    { 0xA406, "SceneCaptureType", "", "0:Standard,1:Landscape,2:Portrait,3:Night scene", "", nullptr },
    { 0xA407, "GainControl", "", "0:None,1:Low gain up,2:High gain up,3:Low gain down,4:High gain down", "", nullptr },
    { 0xA408, "Contrast", "", "0:Normal,1:Soft,2:Hard", "", nullptr },
    { 0xA409, "Saturation", "", "0:Normal,1:Low,2:High", "", nullptr },
    { 0xA40A, "Sharpness", "", "0:Normal,1:Soft,2:Hard", "", nullptr },
    { 0xA40B, "DeviceSettingDescription" },
    { 0xA40C, "SubjectDistanceRange", "", "0:Unknown,1:Macro,2:Close view,3:Distant view", "", nullptr },
    { 0xA420, "ImageUniqueID" },
};

// GPS tags 0 to 30; the tag number is the row number.
constexpr TTagRow GpsTagRows[] = {
    { 0, "GPSVersionID" },
    { 1, "GPSLatitudeRef" },
    { 2, "GPSLatitude", "", "", "", FormatGpsPosition },
    { 3, "GPSLongitudeRef" },
    { 4, "GPSLongitude", "", "", "", FormatGpsPosition },
    { 5, "GPSAltitudeRef", "", "0:Sealevel" },
    { 6, "GPSAltitude" },
    { 7, "GPSTimeStamp", "", "", "", FormatGpsTime },
    { 8, "GPSSatellites" },
    { 9, "GPSStatus" },
    { 10, "GPSMeasureMode" },
    { 11, "GPSDOP" },
    { 12, "GPSSpeedRef" },
    { 13, "GPSSpeed" },
    { 14, "GPSTrackRef" },
    { 15, "GPSTrack" },
    { 16, "GPSImageDirectionRef" },
    { 17, "GPSImageDirection" },
    { 18, "GPSMapDatum" },
    { 19, "GPSDestLatitudeRef" },
    { 20, "GPSDestLatitude", "", "", "", FormatGpsPosition },
    { 21, "GPSDestLongitudeRef" },
    { 22, "GPSDestLongitude", "", "", "", FormatGpsPosition },
    { 23, "GPSDestBearingkRef" },
    { 24, "GPSDestBearing" },
    { 25, "GPSDestDistanceRef" },
    { 26, "GPSDestDistance" },
    { 27, "GPSProcessingMode" },
    { 28, "GPSAreaInformation" },
    { 29, "GPSDateStamp" },
    { 30, "GPSDifferential" },
};

// Tag number 0 would sort before 0x0001, the first main row, so this row must stay outside the
// searched range; it is appended last and every search ends at MainRowCount.
constexpr TTagRow FallbackRow { 0, "Unknown" };

// Copies one constant row into the runtime entry type, so callers get std::string fields and a
// description that is never left empty by a row that omits it.
TTagEntry Prepare(const TTagRow& row)
{
    TTagEntry e;
    e.TagNumber = row.TagNumber;
    e.TagName = row.TagName;
    // A row with an empty description gets one built from its name by SplitBeforeCapitals; a row
    // that gives one keeps it, e.g. 0xA405 shows "Focal Length in 35mm Film" rather than anything
    // derived from "FocalLengthin35mmFilm".
    e.TagDescription = *row.TagDescription ? row.TagDescription : SplitBeforeCapitals(row.TagName);
    e.CodeList = row.CodeList;
    e.FormatText = row.FormatText;
    e.Formatter = row.Formatter;
    return e;
}

// Main holds the MainTagRows entries in their original order followed by the fallback, so it has
// MainRowCount + 1 entries. Gps holds the GPS rows in order, so a GPS tag's index equals its
// number.
struct TPreparedTables {
    std::vector<TTagEntry> Main;
    std::vector<TTagEntry> Gps;
};

const TPreparedTables& Tables()
{
    // A function-local static built by a lambda is constructed on the first call only; the
    // language makes concurrent first calls wait for that single construction, and the reference
    // stays valid until program exit.
    static const TPreparedTables tables = [] {
        TPreparedTables t;
        for (const TTagRow& row : MainTagRows)
            t.Main.push_back(Prepare(row));
        // FallbackTagRow reads this as Main.back(), so nothing may be pushed onto Main after it.
        t.Main.push_back(Prepare(FallbackRow));
        for (const TTagRow& row : GpsTagRows)
            t.Gps.push_back(Prepare(row));
        return t;
    }();
    return tables;
}

// Counts only the real rows; index MainRowCount in Main is the fallback, which is why searches use
// this bound and not Main.size().
constexpr size_t MainRowCount = std::size(MainTagRows);

} // namespace

void PrepareTagTables()
{
    // The returned reference is discarded; the call exists only to trigger construction.
    Tables();
}

const std::vector<TTagEntry>& MainTagTable()
{
    return Tables().Main;
}

const std::vector<TTagEntry>& GpsTagTable()
{
    return Tables().Gps;
}

const TTagEntry& FallbackTagRow()
{
    // Relies on the fallback having been pushed last onto Main.
    return Tables().Main.back();
}

// Overwrites entry in all cases, starting from the fallback, so an unknown tag or any kind other
// than main, thumbnail or GPS yields the "Unknown" row with tag number 0, not the number asked
// for.
void LookupTagDefinition(int tagNumber, int kind, TTagEntry& entry)
{
    const auto& tables = Tables();
    entry = FallbackTagRow();
    if (kind == KindMain || kind == KindThumbnail) {
        // Excluding the fallback keeps the range sorted; its number 0 after 0xA420 would break the
        // ordering lower_bound requires.
        auto end = tables.Main.begin() + MainRowCount;
        // lower_bound gives the first row whose number is not below tagNumber. For 0x9003 that is
        // DateTimeOriginal. For an absent 0x9005 it is ComponentsConfiguration at 0x9101, which
        // the equality test below rejects, so the fallback stays.
        auto it = std::lower_bound(tables.Main.begin(), end, tagNumber,
            [](const TTagEntry& row, int number) { return row.TagNumber < number; });
        // Both the end check and the number check are needed: a tag above 0xA420 gives end, and a
        // missing tag gives the next larger row.
        if (it != end && it->TagNumber == tagNumber)
            entry = *it;
    } else if (kind == KindGps) {
        // Linear scan over the 31 GPS rows. A number above 30 keeps the fallback. Tag 0 matches
        // GPSVersionID, which shares its number with the fallback but not its name.
        for (const TTagEntry& row : tables.Gps)
            if (row.TagNumber == tagNumber) {
                entry = row;
                break;
            }
    }
}

// Returns the index of the first row, in table order, whose name passes SameText, or -1. Duplicate
// names resolve to the lower tag, e.g. "FlashEnergy" gives the 0x920B row, not 0xA20B. "Unknown"
// gives -1 because the fallback lies past MainRowCount.
int MainTableIndexOfName(const std::string& name)
{
    const auto& main = Tables().Main;
    for (size_t i = 0; i < MainRowCount; ++i)
        if (SameText(main[i].TagName, name))
            return int(i);
    return -1;
}
