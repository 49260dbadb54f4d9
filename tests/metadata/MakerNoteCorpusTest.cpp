// Maker notes of the public EXIF samples against exiftool's reading of the same notes.
#include "ExifData.h"
#include "MakerNotes.h"
#include "MetadataTestSupport.h"
#include "SysUtils.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace {

using TTable = std::span<const TTagRow> (*)();

// The samples whose notes the layouts fit, with the table the walk must choose for each.
struct TNoteCase {
    const char* File;
    // A function returning the rows of one maker table, so cases can be compared by which function
    // they name.
    TTable Table;
};
const TNoteCase NoteCases[] = {
    { "jpg/Canon_DIGITAL_IXUS_400.jpg", MakerTables::Canon },
    { "jpg/Canon_PowerShot_S40.jpg", MakerTables::Canon },
    { "jpg/exif-org/canon-ixus.jpg", MakerTables::Canon },
    { "jpg/tests/22-canon_tags.jpg", MakerTables::Canon },
    { "jpg/Fujifilm_FinePix6900ZOOM.jpg", MakerTables::Fujifilm }, // Fujifilm notes in big-endian files
    { "jpg/Fujifilm_FinePix_E500.jpg", MakerTables::Fujifilm },
    { "jpg/exif-org/fujifilm-finepix40i.jpg", MakerTables::Fujifilm },
    { "jpg/exif-org/nikon-e950.jpg", MakerTables::Nikon1 }, // EXIF 0210 and a note starting "Nikon"
    { "jpg/Nikon_COOLPIX_P1.jpg", MakerTables::Nikon2 }, // EXIF 0220: the directory at note byte 18
    { "jpg/gps/DSCN0010.jpg", MakerTables::Nikon2 },
    { "jpg/gps/DSCN0042.jpg", MakerTables::Nikon2 },
    { "jpg/tests/32-lens_data.jpeg", MakerTables::Nikon2 },
    { "jpg/exif-org/olympus-c960.jpg", MakerTables::Olympus },
    { "jpg/exif-org/sanyo-vpcg250.jpg", MakerTables::Sanyo },
    { "jpg/exif-org/sanyo-vpcsx550.jpg", MakerTables::Sanyo },
    { "jpg/tests/35-empty.jpg", MakerTables::CasioQvc },
    { "jpg/tests/36-memory_error.jpg", MakerTables::CasioQvc },
};

// Samples with notes the layouts do not fit; the walk must survive them, and an unhandled make reads nothing.
struct TMisfit {
    const char* File;
    // When false, no layout fits the make, and the note text must then be empty.
    bool Read; // whether a layout is chosen at all
    const char* Reason;
};
const TMisfit Misfits[] = {
    { "jpg/Konica_Minolta_DiMAGE_Z3.jpg", false, "\"KONICA MINOLTA\" starts with none of the eight prefixes" },
    { "jpg/Panasonic_DMC-FZ30.jpg", false, "no layout for the make" },
    { "jpg/tests/45-gps_ifd.jpg", false, "no layout for the make" },
    { "jpg/corrupted.jpg", true, "a newer \"OLYMPUS\\0II\" note: its directory is not at note byte 8" },
    { "jpg/tests/42_IndexError.jpg", true, "a newer \"OLYMPUS\\0II\" note" },
    { "jpg/tests/87_OSError.jpg", true, "the note's own header is big-endian in a little-endian file" },
    // Notes moved by an editor: their offsets count from where the note stood (exiftool moves the base).
    { "jpg/tests/11-tests.jpg", true, "a Canon note moved by 54 bytes" },
    { "jpg/tests/28-hex_value.jpg", true, "a little-endian Canon note in a big-endian file, moved by 62 bytes" },
};

// Builds one comparable string per entry: the tag in hex, then the type and count in decimal, then
// the raw bytes. For example, tag 1 of type 3 with two values gives "0x1 type 3 count 2 <hex>".
std::string Key(int tag, int type, int64_t count, const std::string& hex)
{
    std::ostringstream s;
    s << std::hex << "0x" << tag << std::dec << " type " << type << " count " << count << " " << hex;
    return s.str();
}

// Keeps only the exiftool entries the walk can produce: a tag found in the chosen table, not 0,
// and not on a row named Skip in any letter case.
bool Walked(int tag, std::span<const TTagRow> table)
{
    // Rows named Skip are passed over; a row numbered 0 gives no entry.
    int row = IndexOfMakerTag(tag, table);
    return row >= 0 && tag != 0 && UpperCase(table[size_t(row)].TagName) != "SKIP";
}

struct TOracleEntry {
    std::string Dir;
    int Tag, Type;
    int64_t Count;
    std::string Hex;
};

// Reads lines of the form "E <dir> <tag> <type> <count> <hex>". The tag is parsed in decimal, and
// lines of another kind or that fail to parse are dropped.
std::vector<TOracleEntry> Entries(const std::vector<std::string>& lines)
{
    std::vector<TOracleEntry> out;
    for (const std::string& line : lines) {
        std::istringstream words(line);
        std::string kind;
        TOracleEntry e;
        if (words >> kind >> e.Dir >> e.Tag >> e.Type >> e.Count >> e.Hex && kind == "E")
            out.push_back(e);
    }
    return out;
}

std::string Corpus(const char* file)
{
    return kvtest::CorpusDir() + "/exif/" + file;
}

class MakerNoteCorpus : public ::testing::Test {
protected:
    // exiftool runs once for every NoteCases file, and only when both the corpus and the tool
    // exist. Oracle is always allocated, so the tests can index it without a null check.
    static void SetUpTestSuite()
    {
        std::vector<std::string> files;
        if (!kvmeta::CorpusPictures().empty() && kvmeta::HaveTool("exiftool"))
            for (const auto& c : NoteCases)
                files.push_back(Corpus(c.File));
        Oracle = new std::map<std::string, std::vector<std::string>>;
        if (!files.empty())
            *Oracle = kvmeta::RunOracle("exiftool", files);
    }
    static void TearDownTestSuite() { delete Oracle; }
    // Each test is skipped on its own when the corpus or exiftool is missing, so an empty Oracle
    // is never consulted.
    void SetUp() override
    {
        if (kvmeta::CorpusPictures().empty())
            GTEST_SKIP() << "shared EXIF corpus not found";
        if (!kvmeta::HaveTool("exiftool"))
            KV_SKIP_WITHOUT_TOOL("exiftool is not installed");
    }
    static std::map<std::string, std::vector<std::string>>* Oracle;
};
std::map<std::string, std::vector<std::string>>* MakerNoteCorpus::Oracle = nullptr;

} // namespace

TEST_F(MakerNoteCorpus, NoteEntriesEqualExiftools)
{
    for (const auto& c : NoteCases) {
        SCOPED_TRACE(c.File);
        TimgData reader(255);
        ASSERT_TRUE(reader.ReadFileMetadata(Corpus(c.File)));
        ASSERT_TRUE(reader.ExifInfo);
        EXPECT_TRUE(reader.ExifInfo->MakerNoteRead);
        std::multiset<std::string> ours, expected;
        for (const auto& e : reader.ExifInfo->FoundTags)
            if (e.EntryKind == 1 && e.TagNumber != 0) {
                const int size = FieldTypeSize(e.ValueType);
                ours.insert(Key(e.TagNumber, e.ValueType, size ? int64_t(e.RawValue.size()) / size : 0,
                    kvmeta::Hex(e.RawValue)));
            }
        for (const auto& e : Entries((*Oracle)[Corpus(c.File)]))
            if (e.Dir == "MakerNotes" && Walked(e.Tag, c.Table()))
                expected.insert(Key(e.Tag, e.Type, e.Count, e.Hex));
        // A non-empty expected set keeps a case from passing when nothing was compared.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(ours, expected);
    }
}

TEST_F(MakerNoteCorpus, NotesTheLayoutsDoNotFitAreSurvived)
{
    for (const auto& m : Misfits) {
        SCOPED_TRACE(std::string(m.File) + ": " + m.Reason);
        TimgData reader(255);
        // Even a note that no layout fits must not stop the file's metadata from being read.
        ASSERT_TRUE(reader.ReadFileMetadata(Corpus(m.File)));
        ASSERT_TRUE(reader.ExifInfo);
        EXPECT_EQ(reader.ExifInfo->MakerNoteRead, m.Read);
        if (!m.Read) {
            EXPECT_EQ(reader.ExifInfo->MakerNoteText, "");
        }
    }
}

// Canon's settings and shot lists: a coded line reads exiftool's index N, a plain line index N - 1.
TEST_F(MakerNoteCorpus, CanonFieldsSitWhereExiftoolReadsThem)
{
    struct Field {
        const char* Name;
        int Index; // exiftool's index in the list
        const char* Codes; // empty for a plain line
    };
    const char* level = "65535:Low,0:Normal,1:High";
    const std::vector<Field> settings { { "Macro mode", 1, "1:Macro,2:Normal" }, { "Self Timer", 1, "" },
        { "Compression Rate", 3, "0:SuperFine,1:Fine,2:Normal,3:Basic,5:SuperFine" },
        { "Flash Mode", 4, "0:Not fired,1:Auto,2:On,3:Red-eye,4:Slow sync,5:Auto+red-eye,6:On+red eye,16:External flash" },
        { "Drive Mode", 5, "0:Single,1:Continuous" },
        { "Focus Mode", 7, "0:One-Shot,1:AI Servo,2:AI Focus,3:MF,4:Single,5:Continuous,6:MF" },
        { "Image Size", 10, "0:Large,1:Medium,2:Small,4:5MPixel,5:2 MPixel,6:1.5 MPixel" },
        { "Easy Shoot", 11,
            "0:Full Auto,1:Manual,2:Landscape,3:Fast Shutter,4:Slow Shutter,5:Night,6:B&W,7:Sepia,8:Portrait,"
            "9:Sports,10:Macro/Close-Up,11:Pan Focus" },
        { "Contrast", 13, level }, { "Saturation", 14, level }, { "Sharpness", 15, level },
        { "CCD ISO", 16, "0:Not used,15:auto,16:50,17:100,18:200,19:400" }, { "Metering Mode", 17, level },
        { "AF Point", 19, level }, { "Exposure Mode", 20, level }, { "Long focal", 23, "" },
        { "Short focal", 24, "" }, { "Focal Units", 25, "" }, { "Flash Details", 28, "" },
        { "Focus Mode", 32, level } };
    const std::vector<Field> shot { { "White balance", 7, "0:Auto,1:Sunny,2:Cloudy,3:Tungsten,4:Flourescent,5:Flash,6:Custom" },
        { "Sequence Number", 8, "" }, { "OpticalZoom Step", 10, "" }, { "AF point", 13, "" },
        { "Flash bias", 15,
            "65472:-2 EV,65484:-1.67 EV,65488:-1.50 EV,65492:-1.33 EV,65504:-1 EV,65516:-0.67 EV,65520:-0.50 EV,"
            "65524:-0.33 EV,0:0 EV,12:0.33 EV,16:0.50 EV,20:0.67 EV,32:1 EV,44:1.33 EV,48:1.50 EV,52:1.67 EV,64:2 EV" },
        { "Distance", 18, "" } };
    int checked = 0;
    for (const auto& c : NoteCases) {
        if (c.Table != MakerTables::Canon)
            continue;
        SCOPED_TRACE(c.File);
        TimgData reader(255);
        ASSERT_TRUE(reader.ReadFileMetadata(Corpus(c.File)));
        // exiftool's values of each list by index, in the file's byte order.
        std::map<std::string, std::map<int, std::string>> lists;
        for (const auto& e : Entries((*Oracle)[Corpus(c.File)]))
            if (e.Dir == "MakerNotes.0001" || e.Dir == "MakerNotes.0004") {
                // The first four hex digits hold the list value's two bytes in file order. A
                // little-endian file swaps them, so "0100" reads as 0x0100 and becomes 1.
                unsigned v = unsigned(std::stoul(e.Hex.substr(0, 4), nullptr, 16));
                if (!reader.MotorolaOrder)
                    v = ((v & 0xFF) << 8) | (v >> 8);
                lists[e.Dir][e.Tag] = std::to_string(v);
            }
        // The decoder's lines come before the line of their tag; a blank plain field gives no line.
        std::istringstream text(reader.ExifInfo->MakerNoteText);
        std::vector<std::pair<std::string, std::string>> block;
        std::string line;
        while (std::getline(text, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            size_t eq = line.find(" = ");
            if (eq == std::string::npos)
                continue;
            std::string name = line.substr(0, eq), value = line.substr(eq + 3);
            const std::vector<Field>* fields = name == "ExposureInfo1" ? &settings
                : name == "ExposureInfo2"                           ? &shot
                                                                    : nullptr;
            if (!fields) {
                block.push_back({ name, value });
                continue;
            }
            const auto& values = lists[fields == &settings ? "MakerNotes.0001" : "MakerNotes.0004"];
            ASSERT_FALSE(values.empty()) << name;
            size_t next = 0;
            for (const auto& [n, v] : block) {
                // next only moves forward, so lines must follow the field order. A name that
                // appears twice, like "Focus Mode", matches its first field and then the later
                // one.
                while (next < fields->size() && (*fields)[next].Name != n)
                    ++next;
                ASSERT_LT(next, fields->size()) << "line " << n << " out of order";
                const Field& f = (*fields)[next++];
                auto it = values.find(f.Index);
                if (it == values.end())
                    continue; // an index exiftool does not name
                // A coded field maps exiftool's number through the same code list, while a plain
                // field compares the number's text.
                std::string want = *f.Codes ? LookupCodeText(f.Codes, it->second) : it->second;
                EXPECT_EQ(Trim(v), want) << n << " at index " << f.Index;
                ++checked;
            }
            block.clear();
        }
    }
    // This fails the test if no Canon field was compared at all.
    EXPECT_GT(checked, 0);
}
