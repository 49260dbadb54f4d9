// The tag tables of the camera maker notes. Names, code lists and their typos ("6:SXGA Fine10:", "0=Normal,1:Macro;")
// are the ones users of this program have always seen: keep them as they stand.
#include "MakerNotes.h"

namespace {

// Rows give a tag number and name, and a fourth slot may hold a "number:text" code list that
// MakerTagCodes hands to the holder's value formatter. This table is chosen only when the note
// starts with "Nikon" and the EXIF version test fails. Its directory is read from offset 8.
constexpr TTagRow Nikon1Rows[] = {
    { 0x0002, "FamilyID" },
    { 0x0003, "Quality", "",
        "1:Vga Basic,2:Vga Normal,3:Vga Fine,4:SXGA Basic,5:SXGA Normal,6:SXGA Fine10:2 Mpixel Basic,11:2 Mpixel "
        "Normal,12:2 Mpixel Fine" },
    { 0x0004, "ColorMode", "", "1:Color,2:Monochrome" },
    { 0x0005, "ImageAdjustment", "", "0:Normal,1:Bright+,2:Bright-,3:Contrast+,4:Contrast-" },
    { 0x0006, "ISOSpeed", "", "0:ISO80,2:ISO160,4:ISO320,5:ISO100" },
    { 0x0007, "WhiteBalance", "",
        "0:Auto,1:Preset,2:Daylight,3:Incandescense,4:Fluorescence,5:Cloudy,6:SpeedLight" },
    { 0x0008, "Focus" },
    { 0x0009, "Skip" },
    { 0x000A, "DigitalZoom" },
    { 0x000B, "Converter", "", "0:Not used,1:Used" },
    { 0x0F00, "Skip" },
};

// Two layouts share this table: a directory at 18 with offsets counted from byte 11 of the note,
// or a directory at the note's start with EXIF-based offsets. Two rows carry a formatter in their
// sixth slot, so those values are rewritten before display.
constexpr TTagRow Nikon2Rows[] = {
    { 0x0001, "FamilyID" },
    { 0x0002, "ISOSpeed" },
    { 0x0003, "ColorMode" },
    { 0x0004, "Quality" },
    { 0x0005, "WhiteBalance" },
    { 0x0006, "ImageSharpening" },
    { 0x0007, "FocusMode" },
    { 0x0008, "FlashSetting" },
    { 0x0009, "AutoFlashMode" },
    { 0x000A, "Skip" },
    { 0x000B, "WhiteBiasValue" },
    { 0x000F, "DigitalZoom" },
    { 0x0010, "Skip" },
    { 0x0011, "Skip" },
    { 0x0080, "ImageAdjustment" },
    { 0x0081, "ImageAdjustment" },
    { 0x0082, "Adapter" },
    { 0x0084, "LensInformation", "", "", "", FormatNikonLens },
    { 0x0085, "ManualFocusDistance" },
    { 0x0086, "DigitalZoom" },
    { 0x0088, "FocusArea" },
    { 0x0089, "Mode" },
    { 0x008D, "ColorMode", "", "", "", FormatNikonColorMode },
    { 0x008F, "SceneMode" },
    { 0x0092, "HueAdjustment" },
    { 0x0094, "Saturation" },
    { 0x0095, "NoiseReduction" },
    { 0x0F00, "Skip" },
};

// Rows named "Skip" still have their values read and charged against the holder's budget, but they
// give no line and no found tag. Tags missing here are listed as "Unknown".
constexpr TTagRow OlympusRows[] = {
    { 0x0200, "SpecialMode" },
    { 0x0201, "JpegQual", "", "1:SQ,2:HQ,3:SHQ,4:Raw" },
    { 0x0202, "Macro", "", "0=Normal,1:Macro;" },
    { 0x0203, "Skip" },
    { 0x0204, "DigiZoom" },
    { 0x0205, "Skip" },
    { 0x0206, "Skip" },
    { 0x0207, "Firmware" },
    { 0x0208, "PictInfo" },
    { 0x0209, "CameraID" },
    { 0x0F00, "Skip" },
    { 0x1004, "FlashMode" },
    { 0x1006, "Bracket" },
    { 0x100B, "FocusMode" },
    { 0x100C, "FocusDistance" },
    { 0x100D, "Zoom" },
    { 0x100E, "MacroFocus" },
    { 0x100F, "Sharpness" },
    { 0x1011, "ColorMatrix" },
    { 0x1012, "BlackLevel" },
    { 0x1015, "WhiteBalance" },
    { 0x1017, "RedBias" },
    { 0x1018, "BlueBias" },
    { 0x101A, "SerialNumber" },
    { 0x1023, "FlashBias" },
    { 0x1029, "Contrast" },
    { 0x102A, "SharpnessFactor" },
    { 0x102B, "ColorControl" },
    { 0x102C, "ValidBits" },
    { 0x102D, "Coring" },
    { 0x102E, "FinalWidth" },
    { 0x102F, "FinalHeight" },
    { 0x1034, "CompressionRatio" },
};

// Chosen when the note does not start with "QVC". The directory starts right at the note's
// beginning, and value offsets count from the EXIF TIFF header.
constexpr TTagRow CasioRows[] = {
    { 0x0001, "RecordingMode", "", "1:Single Shutter,2:Panorama,3:Night Scene,4:Portrait,5:Landscape" },
    { 0x0002, "Quality", "", "1:Economy,2:Normal,3:Fine" },
    { 0x0003, "FocusingMode", "", "2:Macro,3:Auto Focus,4:Manual Focus,5:Infinity" },
    { 0x0004, "FlashMode", "", "1:Auto,2:On,3:Off,4:Red Eye Reduction" },
    { 0x0005, "FlashIntensity", "", "11:Weak,13:Normal,15:Strong" },
    { 0x0006, "ObjectDistance" },
    { 0x0007, "WhiteBalance", "", "1:Auto,2:Tungsten,3:Daylight,4:Fluorescent,5:Shade,129:Manual" },
    { 0x0008, "Skip" },
    { 0x0009, "Skip" },
    { 0x000A, "DigitalZoom", "", "65536:Off,65537:2X Digital Zoom" },
    { 0x000B, "Sharpness", "", "0:Normal,1:Soft,2:Hard" },
    { 0x000C, "Contrast", "", "0:Normal,1:Low,2:High" },
    { 0x000D, "Saturation", "", "0:Normal,1:Low,2:High" },
    { 0x000E, "Skip" },
    { 0x000F, "Skip" },
    { 0x0010, "Skip" },
    { 0x0011, "Skip" },
    { 0x0012, "Skip" },
    { 0x0013, "Skip" },
    { 0x0014, "CCDSensitivity", "", "64:Normal,125:+1.0,250:+2.0,244:+3.0,80:Normal,100:High" },
    { 0x0015, "Skip" },
    { 0x0016, "Skip" },
    { 0x0017, "Skip" },
    { 0x0018, "Skip" },
    { 0x0019, "Skip" },
    { 0x001A, "Skip" },
};

// Chosen for notes starting with "QVC", with the directory at 6. Lookup scans rows in order, so
// rows need not be sorted by tag number. A repeated tag would take its name from its first row and
// its codes from its last.
constexpr TTagRow CasioQvcRows[] = {
    { 0x0002, "ThumbnailDimensions" },
    { 0x0003, "ThumbnailSize" },
    { 0x0004, "ThumbnailOffset" },
    { 0x0008, "Quality", "", "1:Fine,2:Super Fine" },
    { 0x0009, "ImageSize", "",
        "0:640 x 480,4:1600 x 1200,5:2048 x 1536,20:2288 x 1712,21:2592 x 1944,22:2304 x 1728,36:3008 x 2008" },
    { 0x000D, "FocusMode", "", "0:Normal,1:Macro" },
    { 0x0014, "IsoSensitivity", "", "3:50,4:64,6:100,9:200" },
    { 0x0019, "WhiteBalance", "", "0:Auto,1:Daylight,2:Shade,3:Tungsten,4:Fluorescent,5:Manual" },
    { 0x001D, "FocalLength" },
    { 0x001F, "Saturation", "", "0:-1,1:Normal,2:+1" },
    { 0x0020, "Contrast", "", "0:-1,1:Normal,2:+1" },
    { 0x0021, "Sharpness", "", "0:-1,1:Normal,2:+1" },
    { 0x0E00, "PIM" },
    { 0x2000, "Skip" },
    { 0x2001, "Skip" },
    { 0x2002, "Skip" },
    { 0x2003, "Skip" },
    { 0x2011, "WhiteBalanceBias" },
    { 0x2013, "Skip" },
    { 0x2012, "WhiteBalance", "", "0:Manual,1:Auto,4:Flash,12:Flash" },
    { 0x2021, "Skip" },
    { 0x2022, "ObjectDistance" },
    { 0x2023, "Skip" },
    { 0x2031, "Skip" },
    { 0x2032, "Skip" },
    { 0x2033, "Skip" },
    { 0x2034, "FlashDistance" },
    { 0x3000, "RecordMode", "", "2:Normal" },
    { 0x3001, "SelfTimer", "", "0:Off,1:On" },
    { 0x3002, "Quality", "", "1:Economy,2:Normal,3:Fine" },
    { 0x3003, "FocusMode", "", "1:Fixed,3:Auto Focus,6:Multi-Area Auto Focus" },
    { 0x3005, "Skip" },
    { 0x3006, "TimeZone" },
    { 0x3007, "BestshotMode", "", "0:Off,1:On" },
    { 0x3011, "Skip" },
    { 0x3012, "Skip" },
    { 0x3013, "Skip" },
    { 0x3014, "CCDSensitivity" },
    { 0x3015, "ColorMode", "", "0:Off,1:On" },
    { 0x3016, "Enhancement", "", "0:Off,1:On" },
    { 0x3017, "Filter", "", "0:Off,1:On" },
    { 0x3018, "Skip" },
    { 0x3019, "Skip" },
    { 0x301A, "Skip" },
    { 0x301B, "Skip" },
};

// Read with the byte order forced to little-endian, the directory at 12, and offsets counted from
// the note's first byte. The holder's own order is restored after the walk.
constexpr TTagRow FujifilmRows[] = {
    { 0x0000, "Version" },
    { 0x1000, "Quality" },
    { 0x1001, "Sharpness", "", "1:Soft,2:Soft,3:Normal,4:Hard,5:Hard" },
    { 0x1002, "WhiteBalance", "",
        "0:Auto,256:Daylight,512:Cloudy,768:DaylightColor-fluorescence,769:DaywhiteColor-fluorescence,770:White-"
        "fluorescence,1024:Incandenscense,3840:Custom white balance." },
    { 0x1003, "Color", "", "0:Normal,256:High,512:Low" },
    { 0x1004, "Tone", "", "0:Normal,256:High,512:Low" },
    { 0x1010, "FlashMode", "", "0:Auto,1:On,2:Off,3:Red-eye reduction" },
    { 0x1011, "FlashStrength" },
    { 0x1020, "Macro", "", "0:Off,1:On" },
    { 0x1021, "Focusmode", "", "0:Auto Focus,1:Manual Focus" },
    { 0x1030, "SlowSync", "", "0:Off,1:On" },
    { 0x1031, "PictureMode", "",
        "0:Auto,1:Portrait scene,2:Landscape scene,4:Sports scene,5:Night scene,6:Program AE,256:Aperture prior "
        "AE,512:Shutter prior AE,768:Manual exposure" },
    { 0x1032, "Skip" },
    { 0x1100, "ContTake/Bracket", "", "0:Off,1:On" },
    { 0x1200, "Skip" },
    { 0x1300, "BlurWarning", "", "0:No blur warning,1:Blur warning" },
    { 0x1301, "FocusWarning", "", "0:Auto Focus good,1:Out of focus" },
    { 0x1302, "AEWarning", "", "0:AE good,1:Over exposure" },
};

// Three rows point to the block decoders. Each one turns a comma list of numbers into its own set
// of named lines, followed by the tag's raw line.
constexpr TTagRow CanonRows[] = {
    { 0x0000, "Skip" },
    { 0x0001, "ExposureInfo1", "", "", "", DecodeCanonCameraSettings },
    { 0x0002, "Skip" },
    { 0x0003, "Skip" },
    { 0x0004, "ExposureInfo2", "", "", "", DecodeCanonShotInfo },
    { 0x0006, "ImageType" },
    { 0x0007, "FirmwareVersion" },
    { 0x0008, "ImageNumber" },
    { 0x0009, "OwnerName" },
    { 0x000A, "Skip" },
    { 0x000B, "Skip" },
    { 0x000C, "CameraSerialNumber" },
    { 0x000D, "Skip" },
    { 0x000E, "Skip" },
    { 0x000F, "CustomFunctions", "", "", "", DecodeCanonCustomFunctions },
    { 0x0010, "Skip" },
};

// The "skip" row is written in lower case. The walk compares names without case, so it is dropped
// like "Skip". Names may contain blanks and are shown as they stand.
constexpr TTagRow SeikoRows[] = {
    { 0x0200, "Special Mode" },
    { 0x0201, "JpegQuality" },
    { 0x0202, "Macro" },
    { 0x0203, "Skip" },
    { 0x0204, "DigiZoom" },
    { 0x0209, "CameraID" },
    { 0x020A, "Comments" },
    { 0x020B, "Width" },
    { 0x020C, "Height" },
    { 0x020D, "SoftRelease" },
    { 0x0300, "??" },
    { 0x0F00, "skip" },
};

// The directory is read at 8, with offsets counted from the EXIF TIFF header.
constexpr TTagRow SanyoRows[] = {
    { 0x0200, "Special Mode" },
    { 0x0201, "JpegQuality" },
    { 0x0202, "Macro" },
    { 0x0203, "Skip" },
    { 0x0204, "DigiZoom" },
    { 0x0F00, "DataDump" },
};

// Only two tags are named. Any other entry in this note is listed as "Unknown" and recorded as no
// found tag.
constexpr TTagRow MinoltaRows[] = {
    { 0x0000, "ModelID" },
    { 0x0E00, "PIMdata" },
};

} // namespace

namespace MakerTables {
// Each accessor returns a span over a constexpr array with static storage. The spans never dangle
// and can be kept in a layout for the length of a walk.
std::span<const TTagRow> Nikon1() { return Nikon1Rows; }
// Shared by two layouts in ReadMakerNote, which differ only in directory position and offset base.
std::span<const TTagRow> Nikon2() { return Nikon2Rows; }
// Paired with the only layout that sets a non-zero fallback base.
std::span<const TTagRow> Olympus() { return OlympusRows; }
// Returned for notes of this make that do not start with "QVC".
std::span<const TTagRow> Casio() { return CasioRows; }
// Returned only for notes starting with "QVC".
std::span<const TTagRow> CasioQvc() { return CasioQvcRows; }
// Used with the forced little-endian order.
std::span<const TTagRow> Fujifilm() { return FujifilmRows; }
// The only table whose rows reach the block decoders.
std::span<const TTagRow> Canon() { return CanonRows; }
// Same directory position as the tables at 8.
std::span<const TTagRow> Seiko() { return SeikoRows; }
// Same directory position as the tables at 8.
std::span<const TTagRow> Sanyo() { return SanyoRows; }
// Used with the directory at the note's start.
std::span<const TTagRow> Minolta() { return MinoltaRows; }
} // namespace MakerTables
