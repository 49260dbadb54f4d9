// Value texts: stored bytes of a type in a byte order, walked as one entry of a directory, give the line the
// information window shows.
#include "ExifData.h"
#include "ExifFixtures.h"
#include "SysUtils.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

using namespace kvexif;

namespace {

// The two byte orders passed as the mm flag: false builds the little-endian "II" layout and true
// the big-endian "MM" layout, as TiffBlock writes them.
constexpr bool II = false;
constexpr bool MM = true;

// The one line of a directory holding the field (with GpsKind the field sits in a GPS directory).
std::string LineOf(const TField& field, bool mm, bool gps = false)
{
    std::string block;
    // Offsets for the GPS case: IFD0 is the 8-byte header plus 2 + 12 + 4 bytes for one entry, so
    // the GPS directory starts at 26. That directory is also 2 + 12 + 4 = 18 bytes long, so a
    // value over four bytes starts at 26 + 18 = 44.
    if (gps) {
        // IFD0 holds only the GPS pointer; the GPS directory follows at offset 26.
        block = TiffBlock({ { 0x8825, 4, 1, U32(26, mm) } }, mm);
        std::string dir = U16(1, mm) + U16(field.Tag, mm) + U16(field.Type, mm) + U32(field.Count, mm);
        // Values of four bytes or fewer sit in the entry, padded with NULs. Longer values are
        // replaced by the offset 44 and appended after the directory's zero next-link.
        dir += field.Bytes.size() <= 4 ? field.Bytes + std::string(4 - field.Bytes.size(), '\0') : U32(44, mm);
        dir += U32(0, mm);
        block += dir + (field.Bytes.size() > 4 ? field.Bytes : "");
    } else {
        block = TiffBlock({ field }, mm);
    }
    TMemoryStream stream(JpegWithExif(block).data(), JpegWithExif(block).size());
    TimgData reader(255);
    // EXPECT rather than ASSERT, so a failed read still returns a line and the case loop can name
    // the failing case.
    EXPECT_TRUE(reader.ReadStreamMetadata(stream, false));
    std::string line;
    TTagEntry tag;
    // The walk must be rewound before NextTagOfKind is called. Each entry of kind 0 with the
    // wanted tag overwrites the line, so the last match wins. An absent tag leaves the line empty.
    reader.ExifInfo->RewindTags();
    while (reader.ExifInfo->NextTagOfKind(0, tag))
        if (tag.TagNumber == field.Tag)
            line = tag.TagDescription + ExifLineDelimiter + tag.ValueText;
    return line;
}

// Each int is narrowed to one char, so 0x80 becomes the single byte 0x80.
std::string Bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out += char(v);
    return out;
}

// Gives the 16-bit values 0, 1, …, count-1 in the given order. For example, 300 values give 600
// bytes.
std::string Shorts(int count, bool mm)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += U16(uint32_t(i), mm);
    return out;
}

// Copies the IEEE bit pattern and writes it as one 32-bit word, so its four bytes follow the
// block's byte order.
std::string FloatBytes(float f, bool mm)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return U32(bits, mm);
}

std::string DoubleBytes(double d, bool mm)
{
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    // Big-endian writes the high 32 bits first and little-endian writes the low 32 bits first. In
    // both cases all eight bytes come out in the order the flag asks for.
    return mm ? U32(uint32_t(bits >> 32), mm) + U32(uint32_t(bits), mm) : U32(uint32_t(bits), mm) + U32(uint32_t(bits >> 32), mm);
}

// Writes each UTF-16 code unit on its own. A surrogate pair becomes two units, and a lone
// surrogate is written as it is.
std::string Utf16(const std::u16string& text, bool mm)
{
    std::string out;
    for (char16_t c : text)
        out += U16(c, mm);
    return out;
}

// What labels a failure, Motorola chooses the block's byte order, Gps places the field in a GPS
// directory, and Line is the expected "description = text".
struct TCase {
    const char* What;
    TField Field;
    bool Motorola;
    bool Gps;
    const char* Line;
};

} // namespace

TEST(ExifFormat, StoredValuesGiveTheirLines)
{
    // Worked APEX values: aperture 4.970854 gives 2^(4.97/2) ≈ 5.6, and 3 gives 2^1.5 ≈ 2.83,
    // shown as F2.8. Shutter speed 6 gives 2^-6 = 1/64 ≈ 0.0156 sec. A code missing from the
    // orientation list leaves the text after " = " empty.
    const TCase cases[] = {
        { "code list", { 0x0112, 3, 1, U16(1, II) }, II, false, "Orientation = Normal" },
        { "code missing from the list", { 0x0112, 3, 1, U16(2, MM) }, MM, false, "Orientation = " },
        { "code list in big-endian", { 0x0112, 3, 1, U16(8, MM) }, MM, false, "Orientation = Clockwise 90°" },
        { "FNumber format", { 0x829D, 5, 1, Rationals({ { 28, 10 } }, II) }, II, false, "FNumber = F2.8" },
        { "APEX aperture as an f-number", { 0x9202, 5, 1, Rationals({ { 4970854, 1000000 } }, MM) }, MM, false,
            "Aperture Value = F5.6" },
        { "APEX largest aperture", { 0x9205, 5, 1, Rationals({ { 3, 1 } }, II) }, II, false,
            "Max Aperture Value = F2.8" },
        { "%s format", { 0x829A, 5, 1, Rationals({ { 1, 60 } }, II) }, II, false, "Exposure Time = 1/60 sec" },
        { "resolution", { 0x011A, 5, 1, Rationals({ { 72, 1 } }, MM) }, MM, false, "XResolution = 72.00" },
        { "resolution stored as FLOAT", { 0x011A, 11, 1, FloatBytes(72.5f, II) }, II, false, "XResolution = 72.50" },
        { "shutter speed", { 0x9201, 10, 1, Rationals({ { 6, 1 } }, II) }, II, false,
            "Shutter Speed Value = 0.0156 sec (1/64)" },
        { "shutter speed of a second", { 0x9201, 10, 1, Rationals({ { 0, 1 } }, II) }, II, false,
            "Shutter Speed Value = 1.0000 sec" },
        { "shutter speed beyond an integer", { 0x9201, 10, 1, Rationals({ { 1000, 1 } }, II) }, II, false,
            "Shutter Speed Value = 1000/1" },
        { "shutter speed of an infinite time", { 0x9201, 10, 1, Rationals({ { 0xFFFFF830, 1 } }, II) }, II, false,
            "Shutter Speed Value = -2000/1" },
        { "flash fired in auto mode", { 0x9209, 3, 1, U16(25, II) }, II, false, "Flash = On, auto mode" },
        { "flash suppressed", { 0x9209, 3, 1, U16(16, MM) }, MM, false, "Flash = Off, surpressed" },
        { "flash with every bit", { 0x9209, 3, 1, U16(0x7F, II) }, II, false,
            "Flash = On, strobe return, auto mode, no flash function, red-eye reduction" },
        { "flash of count 2", { 0x9209, 3, 2, U16(1, II) + U16(7, II) }, II, false, "Flash = 1, 7" },
        { "components", { 0x9101, 7, 4, Bytes({ 1, 2, 3, 0 }) }, II, false, "Components Configuration = YCbCr" },
        { "XP title", { 0x9C9B, 1, 6, Bytes({ 65, 0, 66, 0, 0, 0 }) }, II, false, "Title = AB" },
        // Little-endian in a big-endian file too, past 64 characters, with a pair of surrogates and a lone one.
        { "XP comment in UTF-16",
            { 0x9C9C, 1, 150, Utf16(u"Grüße ✓ \U0001F600 \xD800! " + std::u16string(60, u'x') + u'\0', II) }, MM, false,
            "Comments = Grüße ✓ \U0001F600 \uFFFD! xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx" },
        { "XP title of rationals", { 0x9C9B, 5, 2, Rationals({ { 1, 2 }, { 3, 4 } }, II) }, II, false,
            "Title = 1/2, 3/4" },
        { "SSHORT -1", { 0x0100, 8, 1, U16(0xFFFF, MM) }, MM, false, "Image Width = -1" },
        { "LONG at its top", { 0x0100, 4, 1, U32(0xFFFFFFFF, II) }, II, false, "Image Width = 4294967295" },
        { "SBYTE -128", { 0x0100, 6, 1, Bytes({ 0x80 }) }, II, false, "Image Width = -128" },
        { "SRATIONAL negative", { 0x9204, 10, 1, Rationals({ { 0xFFFFFFFF, 3 } }, MM) }, MM, false,
            "Exposure Bias Value = -1/3" },
        { "FLOAT has a placeholder", { 0x9203, 11, 1, FloatBytes(1.5f, MM) }, MM, false,
            "Brightness Value = -9999.99" },
        { "DOUBLE has a placeholder", { 0x9203, 12, 1, DoubleBytes(2.5, II) }, II, false,
            "Brightness Value = -9999.99" },
        { "ASCII loses one NUL", { 0x010F, 2, 8, std::string("Canon\0\0\0", 8) }, II, false, "Make = Canon.." },
        { "UNDEFINED quoted up to a NUL", { 0x9000, 7, 4, "0220" }, II, false, "Exif Version = \"0220\"" },
        { "text cut at 50 characters", { 0x010E, 2, 61, std::string(60, 'x') + '\0' }, II, false,
            "Image Description = xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx" },
        { "control characters as dots", { 0x010E, 2, 5, std::string("a\tb\n", 4) + '\0' }, II, false,
            "Image Description = a.b." },
        { "user comment after its code", { 0x9286, 7, 14, std::string("ASCII\0\0\0 Hi! \0", 14) }, II, false,
            "User Comment =  Hi!" },
        { "user comment without a terminator", { 0x9286, 7, 18, std::string("ASCII\0\0\0Nice photo", 18) }, MM, false,
            "User Comment = Nice photo" },
        { "Unicode user comment, little-endian",
            { 0x9286, 7, 24, std::string("UNICODE\0", 8) + Utf16(u"Ünï ✓  \0", II) }, II, false,
            "User Comment = Ünï ✓" },
        { "Unicode user comment, big-endian", { 0x9286, 7, 18, std::string("UNICODE\0", 8) + Utf16(u"日本 ok", MM) },
            MM, false, "User Comment = 日本 ok" },
        { "GPS position", { 2, 5, 3, Rationals({ { 50, 1 }, { 3045, 100 }, { 0, 1 } }, II) }, II, true,
            "GPSLatitude = 50 Degrees 30 Minutes 27 Seconds" },
        { "GPS position with seconds", { 4, 5, 3, Rationals({ { 8, 1 }, { 15, 1 }, { 30, 1 } }, MM) }, MM, true,
            "GPSLongitude = 8 Degrees 15 Minutes 30 Seconds" },
        { "GPS time", { 7, 5, 3, Rationals({ { 14, 1 }, { 35, 1 }, { 2, 1 } }, II) }, II, true,
            "GPSTime Stamp = 14:35:2" },
        { "GPS code list", { 5, 1, 1, Bytes({ 0 }) }, MM, true, "GPSAltitude Ref = Sealevel" },
        { "GPS tag numbers are the GPS table's", { 1, 2, 2, std::string("N\0", 2) }, II, true,
            "GPSLatitude Ref = N" },
    };
    // Every case runs even after a failure, and the case's What names it in the message.
    for (const TCase& c : cases)
        EXPECT_EQ(LineOf(c.Field, c.Motorola, c.Gps), c.Line) << c.What;
}

TEST(ExifFormat, TheUsersDecimalSeparatorGoesIntoNumbers)
{
    // DecimalSeparator is global, so it is saved and restored. EXPECT lets the test reach the
    // restore even after a mismatch, which keeps later tests on the default separator.
    const char saved = DecimalSeparator;
    DecimalSeparator = ',';
    EXPECT_EQ(LineOf({ 0x011A, 5, 1, Rationals({ { 72, 1 } }, II) }, II), "XResolution = 72,00");
    EXPECT_EQ(LineOf({ 0x829D, 5, 1, Rationals({ { 28, 10 } }, II) }, II), "FNumber = F2,8");
    EXPECT_EQ(LineOf({ 0x9201, 10, 1, Rationals({ { 6, 1 } }, II) }, II), "Shutter Speed Value = 0,0156 sec (1/64)");
    DecimalSeparator = saved;
}

TEST(ExifFormat, ManyValuesShowTheFirst128Parts)
{
    tEndInd order;
    // 300 SHORTs are 600 bytes, but only the first 128 values (0 to 127) are listed.
    std::string text = order.FormatTagValue(Shorts(300, II), 3, "", "");
    EXPECT_EQ(text.substr(0, 8), "0, 1, 2,");
    EXPECT_EQ(text.substr(text.size() - 10), ", 126, 127") << "300 SHORTs end at the 128th part";
    // Five bytes of 0x01 read as a LONG use the first four bytes: 0x01010101 = 16843009. An
    // unknown type such as 200 gives "0".
    EXPECT_EQ(order.FormatTagValue(std::string(5, '\1'), 13, "", ""), "16843009") << "type 13 (IFD) reads as LONG";
    EXPECT_EQ(order.FormatTagValue(std::string(5, '\1'), 200, "", ""), "0");
}

TEST(ExifFormat, ValuesAsNumbers)
{
    tEndInd ii, mm;
    // Only mm is switched to big-endian. The ii cases, such as the two SHORTs read as 0x00020001,
    // show that the default reads little-endian.
    mm.MotorolaOrder = true;
    struct Case {
        const tEndInd& Order;
        std::string Raw;
        int Type;
        double Value;
    };
    // NaN, infinity and a zero denominator all give 0. As a SRATIONAL, 0xFFFFFFFE/4 is -2/4 =
    // -0.5. Several SHORTs are taken as one 32-bit value in the block's order, and ASCII or empty
    // data gives 0.
    const Case cases[] = {
        { ii, FloatBytes(1.5f, II), 11, 1.5 },
        { mm, DoubleBytes(-2.25, MM), 12, -2.25 },
        { ii, FloatBytes(std::nanf(""), II), 11, 0 },
        { mm, DoubleBytes(HUGE_VAL, MM), 12, 0 },
        { ii, Rationals({ { 3, 4 } }, II), 5, 0.75 },
        { ii, Rationals({ { 3, 0 } }, II), 5, 0 },
        { mm, Rationals({ { 0xFFFFFFFE, 4 } }, MM), 10, -0.5 },
        { ii, U16(1, II) + U16(2, II), 3, 0x00020001 }, // several values taken as one number
        { mm, U16(1, MM) + U16(2, MM), 3, 0x00010002 },
        { ii, U16(0xFFFF, II), 8, -1 },
        { ii, "text", 2, 0 },
        { ii, "", 4, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.Order.TagValueAsFloat(c.Raw, c.Type), c.Value) << c.Type << " " << c.Raw.size();
}

TEST(ExifFormat, SizesAndDimensionsThatDoNotFitGiveZero)
{
    // Values outside the int range, and NaN, give 0. The halves show rounding to the even
    // neighbour: 2.5 gives 2 and -3.5 gives -4.
    for (double v : { 1e300, -1e300, std::nan(""), 4294967295.0 })
        EXPECT_EQ(RoundToInt(v), 0) << v;
    EXPECT_EQ(RoundToInt(2.5), 2);
    EXPECT_EQ(RoundToInt(-3.5), -4);
    // A picture width stored as a huge DOUBLE reads as 0, not as an undefined conversion.
    std::string block = TiffBlock({ { 0x0100, 12, 1, DoubleBytes(1e300, II) }, { 0x0101, 3, 1, U16(480, II) } }, II);
    std::string jpeg = JpegWithExif(block);
    TMemoryStream stream(jpeg.data(), jpeg.size());
    TimgData reader(255);
    ASSERT_TRUE(reader.ReadStreamMetadata(stream, false));
    EXPECT_EQ(reader.ExifInfo->PictureWidth, 0);
    EXPECT_EQ(reader.ExifInfo->PictureHeight, 480);
}

TEST(ExifFormat, ListTextHelpers)
{
    // Entries split at commas, each code ends at ':', and the code asked for is trimmed. The text
    // keeps what follows the colon, including a trailing ';' or a leading space. A '=' does not
    // separate a code, and "10:" inside the text of code 1 is never seen as a code.
    EXPECT_EQ(LookupCodeText("1:Macro,2:Normal", " 2 "), "Normal");
    EXPECT_EQ(LookupCodeText("0=Normal,1:Macro;", "1"), "Macro;");
    EXPECT_EQ(LookupCodeText("0=Normal,1:Macro;", "0"), "");
    EXPECT_EQ(LookupCodeText("0: Off,1: On", "1"), " On");
    EXPECT_EQ(LookupCodeText("1:SXGA Fine10:2 Mpixel Basic,11:x", "10"), "") << "a code after a missing comma is lost";
    struct Fraction {
        const char* Text;
        double Value;
    };
    // A leading whole number adds to the fraction, so " 1 1/2 " gives 1.5. No slash, a zero
    // denominator or non-numeric text gives 0.
    for (auto f : { Fraction { "3/4", 0.75 }, Fraction { " 1 1/2 ", 1.5 }, Fraction { "5/0", 0 },
             Fraction { "abc", 0 }, Fraction { "5", 0 }, Fraction { "-6/4", -1.5 } })
        EXPECT_EQ(FractionTextToFloat(f.Text), f.Value) << f.Text;
    // Fields count from 1, and a position past the last field gives "".
    EXPECT_EQ(NthField("a,b,c", ",", 1), "a");
    EXPECT_EQ(NthField("a,b,c", ",", 3), "c");
    EXPECT_EQ(NthField("a,b,c", ",", 4), "");
    EXPECT_EQ(CountDelimiters("1, 2, 3", ","), 2);
    // An empty delimiter returns the whole text, and a delimiter that is absent returns "".
    EXPECT_EQ(TextAfter("abc", ""), "abc");
    EXPECT_EQ(TextAfter("abc", "x"), "");
}

TEST(ExifFormat, DescriptionsSplitBeforeCapitalsAndTheTablesKeepTheirSpelling)
{
    struct Row {
        int Kind;
        int Tag;
        const char* Name;
        const char* Description;
    };
    // Descriptions gain a space before a capital that follows a lowercase letter or a digit, as in
    // "T4 Options" and "GPSVersion ID". Runs of capitals stay joined, as in "FNumber" and
    // "TIFF/EPStandardID". Names are checked letter for letter as the tables hold them, and an
    // unknown tag or kind gives the "Unknown" row.
    for (auto r : { Row { KindMain, 0x829A, "ExposureTime", "Exposure Time" },
             Row { KindMain, 0x829D, "FNumber", "FNumber" },
             Row { KindMain, 0x8827, "ISOSpeedRatings", "ISOSpeed Ratings" },
             Row { KindMain, 0x0124, "T4Options", "T4 Options" },
             Row { KindMain, 0x0213, "YCbCrPositioning", "YCb Cr Positioning" },
             Row { KindMain, 0x0122, "GrayReponseUnit", "Gray Reponse Unit" },
             Row { KindMain, 0x83BB, "IPTC/NAA", "IPTC/NAA" },
             Row { KindMain, 0xA216, "TIFF/EPStandardID", "TIFF/EPStandardID" },
             Row { KindMain, 0xA405, "FocalLengthin35mmFilm", "Focal Length in 35mm Film" },
             Row { KindThumbnail, 0x0201, "JPEGInterchangeFormat", "JPEGInterchange Format" },
             Row { KindGps, 1, "GPSLatitudeRef", "GPSLatitude Ref" },
             Row { KindGps, 23, "GPSDestBearingkRef", "GPSDest Bearingk Ref" },
             Row { KindGps, 0, "GPSVersionID", "GPSVersion ID" },
             Row { KindMain, 0x9999, "Unknown", "Unknown" }, Row { 3, 0x829A, "Unknown", "Unknown" } }) {
        TTagEntry e;
        LookupTagDefinition(r.Tag, r.Kind, e);
        EXPECT_EQ(e.TagName, r.Name) << std::hex << r.Tag;
        EXPECT_EQ(e.TagDescription, r.Description) << std::hex << r.Tag;
    }
    // Name lookup ignores case.
    EXPECT_EQ(MainTableIndexOfName("focallengthIN35MMfilm"), MainTableIndexOfName("FocalLengthin35mmFilm"));
    EXPECT_EQ(MainTableIndexOfName("Unknown"), -1) << "the fallback row is not one of the tag rows";
}
