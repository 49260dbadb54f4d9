/*
 * Tests reading a skin rectangle from "X,Y,W,H" text and reading a picture's size from a BMP
 * header, both on good and on malformed input.
 */
#include "SkinRules.h"
#include "TestSupport.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

TEST(ParseSkinRect, ReadsFourIntegersSeparatedByCommas)
{
    struct Case {
        const char* Text;
        bool Ok;
        TSkinRect Rect;
    };
    // Spaces around numbers are accepted and "$A" reads as 10; a fifth field leaves the fourth one
    // unparsable.
    const Case cases[] = {
        { "10,0,25,19", true, { 10, 0, 25, 19 } },
        { " 1 , 2 ,3, 4", true, { 1, 2, 3, 4 } },
        { "$A,0,1,1", true, { 10, 0, 1, 1 } },
        { "10,0,25", false, {} }, // W is empty: there is no third comma
        { "1,2,3,4,5", false, {} }, // H is "4,5"
        { "a,0,1,1", false, {} },
        { "", false, {} },
    };
    for (const auto& c : cases) {
        TSkinRect r;
        EXPECT_EQ(ParseSkinRect(c.Text, r), c.Ok) << c.Text;
        // On a failed parse the rectangle is not compared.
        if (c.Ok) {
            EXPECT_EQ(r.X, c.Rect.X) << c.Text;
            EXPECT_EQ(r.Y, c.Rect.Y) << c.Text;
            EXPECT_EQ(r.W, c.Rect.W) << c.Text;
            EXPECT_EQ(r.H, c.Rect.H) << c.Text;
        }
    }
}

TEST(ReadBmpHeaderSize, ReadsBothHeaderKindsAndRefusesOtherFiles)
{
    kvtest::TempDir dir;
    auto write = [&](const std::string& name, std::vector<uint8_t> bytes) {
        kvtest::WriteFile(dir.File(name), bytes);
        return dir.File(name);
    };
    // Offset 14 holds the header size, 40 for an info header and 12 for a core header. The info
    // header stores 32-bit width and height at 18 and 22, the core header 16-bit ones at 18 and
    // 20, all little-endian.
    std::vector<uint8_t> info(26, 0);
    info[0] = 'B', info[1] = 'M', info[14] = 40;
    info[18] = 0x88, info[19] = 0x13; // 5000
    // A negative height marks rows stored top-down, so it is reported as its size, 10.
    info[22] = 0xF6, info[23] = 0xFF, info[24] = 0xFF, info[25] = 0xFF; // -10: top-down
    std::vector<uint8_t> core(26, 0);
    core[0] = 'B', core[1] = 'M', core[14] = 12, core[18] = 30, core[20] = 20;
    int w = 0, h = 0;
    ASSERT_TRUE(ReadBmpHeaderSize(write("info.bmp", info), w, h));
    EXPECT_EQ(w, 5000);
    EXPECT_EQ(h, 10);
    ASSERT_TRUE(ReadBmpHeaderSize(write("core.bmp", core), w, h));
    EXPECT_EQ(w, 30);
    EXPECT_EQ(h, 20);
    // Three bytes are too short to hold the header; the next file lacks the "BM" signature.
    EXPECT_FALSE(ReadBmpHeaderSize(write("short.bmp", { 'B', 'M', 0 }), w, h));
    EXPECT_FALSE(ReadBmpHeaderSize(write("png.bmp", std::vector<uint8_t>(26, 0x89)), w, h));
    EXPECT_FALSE(ReadBmpHeaderSize(dir.File("missing.bmp"), w, h));
}

} // namespace
