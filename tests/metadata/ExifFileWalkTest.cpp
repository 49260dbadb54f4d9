// The file walk over small files written by make_exif.py: segment choice, TIFF headers, loops and hostile
// structures, maker notes of each layout and IPTC segments.
#include "ExifData.h"
#include "IptcData.h"
#include "MakerNotes.h"
#include "MetadataTestSupport.h"
#include "SysUtils.h"

#include <gtest/gtest.h>
#include <map>

namespace {

// Shared fixture: the temporary directory and the fixture files written into it are built once for
// the whole suite and kept in static pointers, so every test reads the same files through Path,
// which maps a bare file name into that directory.
class ExifFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Dir = new kvtest::TempDir;
        // MakeFixtures writes the files into Dir and returns one record per file, each with a Name
        // and the Facts a test checks; the vector is copied onto the heap so it lives as long as
        // the suite does.
        Fixtures = new std::vector<kvmeta::TFixture>(kvmeta::MakeFixtures(*Dir));
    }
    static void TearDownTestSuite()
    {
        delete Fixtures;
        delete Dir;
    }
    static std::string Path(const std::string& name) { return Dir->File(name); }
    static kvtest::TempDir* Dir;
    static std::vector<kvmeta::TFixture>* Fixtures;
};
kvtest::TempDir* ExifFiles::Dir = nullptr;
std::vector<kvmeta::TFixture>* ExifFiles::Fixtures = nullptr;

// Maps the reader's error text to the short codes the manifest uses; any other text is returned
// unchanged, so a mismatch prints the whole message.
std::string ErrCode(const std::string& errStr)
{
    static const std::map<std::string, std::string> codes { { "<none>", "none" }, { "Not an EXIF file", "notexif" },
        { "Illegal Exif construction", "illegal" } };
    auto it = codes.find(errStr);
    return it == codes.end() ? errStr : it->second;
}

std::string TagList(const std::vector<TTagEntry>& tags)
{
    std::string out;
    char hex[8];
    for (const auto& e : tags) {
        if (e.EntryKind != 0 || e.RawValue.empty())
            continue;
        std::snprintf(hex, sizeof(hex), "%04x", e.TagNumber);
        out += (out.empty() ? "" : ",") + std::string(hex);
    }
    return out.empty() ? "-" : out;
}

std::string CommentOf(const TimgData& r)
{
    // Section index 0 means no comment segment; the first two bytes of the section data come
    // before the comment text and are dropped.
    return r.CommentSection ? r.Sections[size_t(r.CommentSection)].Data.substr(2) : "";
}

// A file without an IPTC section gives an empty list, so tests can compare lists without checking
// for the section first.
std::vector<std::string> IptcLines(const TimgData& r)
{
    return r.IptcSection ? r.IptcInfo->ListDatasetLines(r.Sections[size_t(r.IptcSection)].Data)
                         : std::vector<std::string>();
}

} // namespace

// Each fact in a file's manifest record is checked against one reading of that file. An unknown
// key fails instead of being passed over, so a misspelt manifest key cannot silently test nothing.
TEST_F(ExifFiles, EachFileGivesItsManifestFacts)
{
    ASSERT_FALSE(Fixtures->empty());
    for (const auto& f : *Fixtures) {
        SCOPED_TRACE(f.Name);
        TimgData r(255);
        const bool ok = r.ReadFileMetadata(Path(f.Name));
        for (const auto& [key, value] : f.Facts) {
            if (key == "ok")
                EXPECT_EQ(ok, value == "1");
            else if (key == "err")
                EXPECT_EQ(ErrCode(r.ErrStr), value);
            else if (key == "exif")
                EXPECT_EQ(r.HasExifSection(), value == "1");
            else if (key == "iptc")
                EXPECT_EQ(r.IptcSection != 0, value == "1");
            else if (key == "thumb")
                EXPECT_EQ(r.HasExifThumbnail(), value == "1");
            else if (key == "comment")
                EXPECT_EQ(CommentOf(r), value);
            else if (key == "motorola")
                EXPECT_EQ(r.MotorolaOrder, value == "1");
            else if (key == "tags")
                EXPECT_EQ(r.ExifInfo ? TagList(r.ExifInfo->FoundTags) : "-", value);
            else if (key == "thumbtags") {
                ASSERT_TRUE(r.ExifInfo);
                // ThumbTags is only filled once the thumbnail directory has been read.
                r.ExifInfo->ReadThumbnailDirectory();
                EXPECT_EQ(TagList(r.ExifInfo->ThumbTags), value);
            } else if (key == "most") {
                ASSERT_TRUE(r.ExifInfo);
                // "most" is an upper bound on the entry count, which holds the walk to a limit on
                // files built with loops or hostile structures.
                EXPECT_LE(r.ExifInfo->FoundTagCount(), std::stoi(value));
            } else if (key == "city") {
                auto lines = IptcLines(r);
                ASSERT_FALSE(lines.empty());
                EXPECT_EQ(lines[0], "City = " + value);
            } else {
                ADD_FAILURE() << "unknown manifest key " << key;
            }
        }
    }
}

// One reader is reused: each read replaces the outcome of the read before it. A missing file fails
// with ErrStr left empty, and a PNG fails with ExifInfo cleared.
TEST_F(ExifFiles, FileFactsAndAReaderReusedForAnotherFile)
{
    TimgData r(255);
    ASSERT_TRUE(r.ReadFileMetadata(Path("thumbnail.jpg")));
    EXPECT_EQ(r.FilePath, Path("thumbnail.jpg"));
    EXPECT_EQ(r.FileSize, FileSizeOf(Path("thumbnail.jpg")));
    EXPECT_GT(r.FileDateTime, 0);
    ASSERT_TRUE(r.ReadFileMetadata(Path("mm_offset.tif")));
    // In a TIFF the EXIF data is the first section, and there is no comment section (index 0).
    EXPECT_EQ(r.ExifSection, 1);
    EXPECT_EQ(r.CommentSection, 0);
    EXPECT_TRUE(r.MotorolaOrder);
    EXPECT_FALSE(r.ReadFileMetadata(Path("missing.jpg")));
    EXPECT_EQ(r.ErrStr, "") << "a missing file leaves no outcome text";
    EXPECT_FALSE(r.ReadFileMetadata(Path("thumbnail.png")));
    EXPECT_FALSE(r.ExifInfo);
}

TEST_F(ExifFiles, ThumbnailPositionAndLength)
{
    TimgData r(255);
    ASSERT_TRUE(r.ReadFileMetadata(Path("thumbnail.jpg")));
    // IFD0 at offset 8 holds one entry, so IFD1 starts at 26; the APP1 segment's length field is 376.
    EXPECT_EQ(r.ExifInfo->ThumbnailStart, 26);
    // With the numbers in the comment above: 9 + 370 - 26 = 353 bytes.
    EXPECT_EQ(r.ExifInfo->ThumbnailLength, 9 + (376 - 6) - 26);
    r.ExifInfo->ReadThumbnailDirectory();
    // Compression 6 is the EXIF value for a JPEG-compressed thumbnail.
    EXPECT_EQ(r.ExifInfo->ThumbnailCompression, 6);
}

TEST_F(ExifFiles, MakerNotesOfEachLayout)
{
    struct Case {
        const char* File;
        const char* Text;
    };
    const Case cases[] = {
        { "casio_old.jpg",
            "\r\nRecordingMode = Panorama\r\nQuality = Fine\r\nDigitalZoom = 2X Digital Zoom\r\nUnknown = 5" },
        { "seiko.jpg", "\r\nSpecial Mode = 0, 1, 2\r\nJpegQuality = 2" },
        { "minolta.jpg", "\r\nModelID = \"MLT0\"\r\nPIMdata = \"PrintI\"" },
        { "fujifilm_ii.jpg", "\r\nQuality = \"NORMAL \"\r\nSharpness = Normal\r\nFlashMode = On" },
        { "fujifilm_mm.jpg", "\r\nQuality = \"NORMAL \"\r\nSharpness = Normal\r\nFlashMode = On" },
        { "nikon1.jpg", "\r\nQuality = SXGA Fine10:2 Mpixel Basic\r\nColorMode = Color\r\nFocus = \"AF-S  \"" },
        { "nikon2.jpg",
            "\r\nISOSpeed = 0, 100\r\nLensInformation = 18.0-55.0(mm)  F3.5-F5.6\r\nColorMode = Mode 2 (Adobe RGB)" },
        { "olympus_fallback.jpg", "\r\nJpegQual = HQ\r\nFirmware = \"FW-1.0\"" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        TimgData r(255);
        ASSERT_TRUE(r.ReadFileMetadata(Path(c.File)));
        EXPECT_TRUE(r.ExifInfo->MakerNoteRead);
        EXPECT_EQ(r.ExifInfo->MakerNoteText, c.Text);
        // The little-endian Fujifilm file must not leave the reader in Motorola order.
        EXPECT_FALSE(r.MotorolaOrder && std::string(c.File) == "fujifilm_ii.jpg");
    }
    // The byte order forced for a Fujifilm note is the holder's own again afterwards.
    TimgData mm(255);
    ASSERT_TRUE(mm.ReadFileMetadata(Path("fujifilm_mm.jpg")));
    EXPECT_TRUE(mm.ExifInfo->MotorolaOrder);
    EXPECT_TRUE(mm.MotorolaOrder);
}

// Maker-note entries are stored with EntryKind 1 next to the main entries of kind 0.
TEST_F(ExifFiles, MakerNoteLinesBecomeEntriesOfTheirOwnKind)
{
    TimgData r(255);
    ASSERT_TRUE(r.ReadFileMetadata(Path("minolta.jpg")));
    std::vector<std::string> names;
    for (const auto& e : r.ExifInfo->FoundTags)
        if (e.EntryKind == 1)
            names.push_back(e.TagName + "=" + e.ValueText + "/" + kvmeta::Hex(e.RawValue));
    // ModelID is numbered 0 and the walk keeps no entry numbered 0; the unknown tag has no row at all.
    EXPECT_EQ(names, std::vector<std::string>({ "PIMdata=\"PrintI\"/5072696e7449" }));
    std::string text;
    // The lowercase name still finds PIMdata, so lookup by name ignores case.
    r.ExifInfo->GetTagText("pimdata", text);
    EXPECT_EQ(text, "\"PrintI\"") << "lookups by name see maker-note entries";
    r.ExifInfo->RewindTags();
    TTagEntry e;
    // RewindTags restarts the iteration that NextTagOfKind steps through.
    while (r.ExifInfo->NextTagOfKind(0, e))
        EXPECT_NE(e.TagName, "PIMdata") << "the window's kind never lists them";
}

// The same Canon note must decode to identical text whether it sits in a JPEG, a TIFF or a
// big-endian JPEG.
TEST_F(ExifFiles, CanonNoteDecodesItsFieldListsTheSameInJpegAndTiff)
{
    TimgData jpeg(255), tiff(255), mm(255);
    ASSERT_TRUE(jpeg.ReadFileMetadata(Path("canon.jpg")));
    ASSERT_TRUE(tiff.ReadFileMetadata(Path("canon.tif")));
    ASSERT_TRUE(mm.ReadFileMetadata(Path("canon_mm.jpg")));
    const std::string& text = jpeg.ExifInfo->MakerNoteText;
    EXPECT_EQ(tiff.ExifInfo->MakerNoteText, text);
    EXPECT_EQ(mm.ExifInfo->MakerNoteText, text);
    // Settings 80, 1, 7, 0, 2, ...: a coded line reads field N + 1, a plain line field N as it stands.
    for (const char* line : { "\r\nMacro mode = Macro\r\n", "\r\nSelf Timer =  1\r\n", "\r\nFlash Mode = On\r\n",
             "\r\nContrast = Low\r\n", "\r\nCCD ISO = 100\r\n", "\r\nFocus Mode = One-Shot\r\n",
             "\r\nWhite balance = Sunny\r\n", "\r\nFlash bias = -2 EV\r\n", "\r\nNoise Reduction =  On\r\n",
             "\r\nShutter Release w/o CF Card = Disable\r\n", "\r\nImageType = \"IMG:PowerCam\"\r\n" })
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // "\r\nUnknown = 9" is 13 characters long, so its last occurrence must end the text exactly.
    EXPECT_EQ(text.rfind("\r\nUnknown = 9"), text.size() - 13) << "a tag without a row still gives its line";
    EXPECT_EQ(text.find("Skip"), std::string::npos);
    // The first line that begins with CustomFunctions must be the decoder's line carrying the
    // values.
    EXPECT_EQ(text.find("CustomFunctions = 8, 257, 3841, 4096"), text.find("\r\nCustomFunctions") + 2)
        << "a decoder's own lines come before the tag's line with its value text";
    // Function 16 and the length field give no line.
    EXPECT_EQ(CountDelimiters(text.substr(text.find("Shutter Release")), "\r\n"), 2);
}

TEST_F(ExifFiles, IptcListsDatasetsAndMergesRepeatedKeywords)
{
    TimgData r(255);
    ASSERT_TRUE(r.ReadFileMetadata(Path("iptc_plain.jpg")));
    // "Custom_0 = " is 11 characters and the value adds the bytes 0 and 4, giving 13. The length
    // is passed because the embedded NUL would otherwise end the string.
    const std::vector<std::string> expected { std::string("Custom_0 = \0\4", 13), "Keywords = alpha",
        "Keywords = beta", "Keywords = Alpha", "Custom_200 = extra", "City = Town" };
    EXPECT_EQ(IptcLines(r), expected);
    TIPTCdata parsed(&r);
    parsed.ParseDatasets(r.Sections[size_t(r.IptcSection)].Data);
    std::string keywords, custom, city;
    // The three keyword datasets come back as "alpha,beta": the repeat "Alpha", which differs only
    // in case, is folded in.
    parsed.ReadDataset("Keywords", "?", keywords);
    parsed.ReadDataset("Custom_200", "?", custom);
    // The name "city" finds City, so dataset lookup ignores case.
    parsed.ReadDataset("city", "?", city);
    EXPECT_EQ(keywords, "alpha,beta");
    EXPECT_EQ(custom, "extra");
    EXPECT_EQ(city, "Town");
    EXPECT_EQ(parsed.LookupDataset("Custom_0"), -1) << "the record version is numbered 0 and is not kept";

    struct Case {
        const char* File;
        std::vector<std::string> Lines;
    };
    // Each of these files must still yield its one dataset through the segment layout its name
    // describes.
    for (const Case& c : { Case { "iptc_no_photoshop.jpg", { "Object name = Title" } },
             Case { "iptc_past_end.jpg", { "Image caption = short caption" } },
             Case { "iptc_tail.jpg", { "City = Town" } } }) {
        TimgData t(255);
        ASSERT_TRUE(t.ReadFileMetadata(Path(c.File))) << c.File;
        EXPECT_EQ(IptcLines(t), c.Lines) << c.File;
    }
}

TEST_F(ExifFiles, IptcReadFromFileUsesAWalkOfItsOwn)
{
    TimgData r(255);
    ASSERT_TRUE(r.ReadFileMetadata(Path("iptc_plain.jpg")));
    TIPTCdata* own = r.IptcInfo.get();
    // ReadFromFile walks the file itself rather than relying on the parent reader's sections, and
    // must leave the parent's holder pointer in place.
    EXPECT_TRUE(own->ReadFromFile(Path("iptc_plain.jpg")));
    EXPECT_EQ(r.IptcInfo.get(), own) << "the parent's holder survives";
    EXPECT_EQ(own->LookupDataset("Keywords"), 0);
    // A failed read on a file without IPTC leaves no datasets, so those from the earlier read are
    // gone.
    EXPECT_FALSE(own->ReadFromFile(Path("thumbnail.jpg")));
    EXPECT_FALSE(own->HasDatasets());
}
