// Dr. Halo CUT pictures with their palette files, made by the test; ImageMagick reads the same pair.

#include "RasterFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace rasterfix;
using namespace kvtest;

namespace {

// A 4 x 2 picture: row 0 is a run of index 1 and a copy of 2, 3; row 1 a run of index 99.
Bytes Picture()
{
    // Each row is a list of packets ending in 0: a count byte with 0x80 set repeats the next byte
    // for the low-bit count, and a count byte without it is followed by that many literal indexes.
    return CUTFile(4, 2, { { 0x82, 1, 0x02, 2, 3, 0 }, { 0x84, 99, 0 } });
}

std::vector<uint32_t> Colours(size_t Count)
{
    // Colour i is i * 0x010203 + 0x102030, kept to 24 bits; for example colour 1 is 0x112233, so
    // the entries used here all differ.
    std::vector<uint32_t> c;
    for (size_t i = 0; i < Count; ++i)
        c.push_back(uint32_t(i * 0x010203 + 0x102030) & 0xFFFFFF);
    return c;
}

struct PaletteCase {
    const char* Name;
    std::string PictureName;
    std::string PaletteName; // "" for none
    std::function<void(const std::string&)> MakePalette;
    std::vector<uint32_t> Pixels; // (0, 0), (2, 0), (3, 0), (0, 1)
};

TEST(DrHalo, PaletteFiles)
{
    const std::vector<uint32_t> colours = Colours(100);
    const Bytes full = PALFile(99, colours);
    auto write = [](Bytes b) { return [b](const std::string& path) { WriteFile(path, b); }; };
    // Without a palette, index i shows as grey i, so index 99 is 0x636363. With only 16 colours,
    // index 99 has no entry and shows black. The palette must share the picture's base name
    // exactly, and only the extension's case may differ, as c.cut against C.pal shows.
    const PaletteCase cases[] = {
        { "no palette file gives gray", "a.cut", "", nullptr, { 0x010101, 0x020202, 0x030303, 0x636363 } },
        { "sixteen colours", "a.cut", "a.pal", write(PALFile(15, Colours(16))),
            { colours[1], colours[2], colours[3], 0x000000 } },
        // Colours 78 to 99 do not fit in the first 512-byte block.
        { "a hundred colours over two blocks", "a.cut", "a.pal", write(PALFile(99, colours)),
            { colours[1], colours[2], colours[3], colours[99] } },
        { "upper-case sibling", "PIC.CUT", "PIC.PAL", write(PALFile(99, colours)),
            { colours[1], colours[2], colours[3], colours[99] } },
        { "mixed-case extension", "b.cut", "b.Pal", write(PALFile(99, colours)),
            { colours[1], colours[2], colours[3], colours[99] } },
        { "another name is not the palette", "c.cut", "C.pal", write(PALFile(99, colours)),
            { 0x010101, 0x020202, 0x030303, 0x636363 } },
        // A highest index beyond 255 still makes 256 colours at most.
        { "highest index 1000", "a.cut", "a.pal", write(PALFile(1000, Colours(300))),
            { Colours(300)[1], Colours(300)[2], Colours(300)[3], Colours(300)[99] } },
        { "a palette file shorter than its colours", "a.cut", "a.pal", write(Bytes(full.begin(), full.begin() + 46)),
            { 0x000000, 0x000000, 0x000000, 0x000000 } },
        { "a folder named like the palette", "a.cut", "a.pal",
            [](const std::string& path) { std::filesystem::create_directory(path); },
            { 0x010101, 0x020202, 0x030303, 0x636363 } },
        { "a FIFO named like the palette does not block", "a.cut", "a.pal",
            [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
            { 0x010101, 0x020202, 0x030303, 0x636363 } },
        // Only the first 2048 bytes are read, whatever the file's size.
        { "a huge sparse palette file", "a.cut", "a.pal",
            [&](const std::string& path) {
                WriteFile(path, PALFile(99, colours));
                // The palette is extended to 2^40 bytes after the real colours have been written.
                ASSERT_EQ(truncate(path.c_str(), int64_t(1) << 40), 0);
            },
            { colours[1], colours[2], colours[3], colours[99] } },
    };
    for (const PaletteCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir dir;
        WriteFile(dir.File(c.PictureName), Picture());
        // A case without a maker leaves the folder holding only the picture.
        if (c.MakePalette)
            c.MakePalette(dir.File(c.PaletteName));
        const auto start = std::chrono::steady_clock::now();
        TCUTGraphic cut;
        ASSERT_NO_THROW(cut.LoadFromFile(dir.File(c.PictureName)));
        // The load must also return within 20 seconds, which is what the FIFO and huge-file cases
        // rely on.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        // Loading from a file leaves PaletteFile empty even when a sibling palette was used.
        EXPECT_EQ(cut.PaletteFile, "");
        ASSERT_EQ(cut.Width(), 4);
        ASSERT_EQ(cut.Height(), 2);
        // Columns 0 and 1 both come from the run of index 1, so both are checked against
        // Pixels[0].
        EXPECT_EQ(Rgb(cut, 0, 0), c.Pixels[0]);
        EXPECT_EQ(Rgb(cut, 1, 0), c.Pixels[0]);
        EXPECT_EQ(Rgb(cut, 2, 0), c.Pixels[1]);
        EXPECT_EQ(Rgb(cut, 3, 0), c.Pixels[2]);
        EXPECT_EQ(Rgb(cut, 3, 1), c.Pixels[3]);
    }
}

TEST(DrHalo, StreamLoadsUseWhateverPaletteFileHolds)
{
    TempDir dir;
    WriteFile(dir.File("x.pal"), PALFile(99, Colours(100)));
    TCUTGraphic cut;
    // A palette named before a stream load is used for that load and is still set afterwards.
    cut.PaletteFile = dir.File("x.pal");
    const Bytes file = Picture();
    TMemoryStream stream(file.data(), file.size());
    cut.LoadFromStream(stream);
    EXPECT_EQ(Rgb(cut, 3, 1), Colours(100)[99]);
    EXPECT_EQ(cut.PaletteFile, dir.File("x.pal"));
    EXPECT_EQ(cut.PixelFormat(), pf8bit);
    EXPECT_FALSE(TCUTGraphic().CanLoadStream(stream));
}

TEST(DrHalo, RowsAndDamagedData)
{
    // Rows past the end of the data stay index 0; a run longer than the row stops at its end.
    auto p = Load<TCUTGraphic>(CUTFile(3, 3, { { 0x85, 7, 0x81, 8, 0 } }));
    EXPECT_EQ(Rgb(*p, 2, 0), 0x070707u);
    EXPECT_EQ(Rgb(*p, 0, 1), 0x000000u);
    EXPECT_EQ(Rgb(*p, 2, 2), 0x000000u);
    // Three bytes are too few for the header; a 60000 x 60000 size is rejected with the format
    // error instead.
    EXPECT_EQ(ErrorOf([] { Load<TCUTGraphic>({ 1, 0, 1 }); }), "Stream read error");
    EXPECT_EQ(ErrorOf([] { Load<TCUTGraphic>(CUTFile(60000, 60000, {})); }),
        "Cannot load image. Invalid or unexpected CUT image format.");
}

// ImageMagick reads a CUT picture with the palette beside it (its palette check wants the "AH" id).
TEST(DrHaloOracle, ImageMagickShowsTheSameColours)
{
    if (kvtest::Run("test -x /usr/bin/convert").ExitCode != 0)
        KV_SKIP_WITHOUT_TOOL("ImageMagick is not installed");
    TempDir dir;
    std::vector<Bytes> rows;
    // Each 9-pixel row is a run of 3, four literal indexes and a run of 2, with different indexes
    // on every row.
    for (int y = 0; y < 9; ++y) {
        Bytes row = { 0x83, uint8_t(y * 20), 0x04, uint8_t(y), uint8_t(y + 80), uint8_t(y + 90), uint8_t(y + 150), 0x82,
            uint8_t(255 - y), 0 };
        rows.push_back(row);
    }
    WriteFile(dir.File("p.cut"), CUTFile(9, 9, rows));
    std::vector<uint32_t> colours;
    for (uint32_t i = 0; i < 256; ++i)
        colours.push_back((i * 77 % 256) << 16 | (255 - i) << 8 | (i * 13 % 256));
    // A highest index of 255 writes all 256 colours.
    WriteFile(dir.File("p.pal"), PALFile(255, colours));
    const RunResult decoded
        = kvtest::Run(Quote(DecodeTool()) + " " + Quote(dir.File("p.cut")) + " " + Quote(dir.File("ours.ppm")));
    ASSERT_EQ(decoded.ExitCode, 0) << decoded.Output;
    // convert runs inside the folder so it can find p.pal next to p.cut.
    const RunResult magick = kvtest::Run("cd " + Quote(dir.Path()) + " && /usr/bin/convert p.cut -depth 8 im.ppm");
    ASSERT_EQ(magick.ExitCode, 0) << magick.Output;
    EXPECT_EQ(CompareRgb(ReadPpm(dir.File("ours.ppm")), ReadPpm(dir.File("im.ppm"))), "");
}

} // namespace
