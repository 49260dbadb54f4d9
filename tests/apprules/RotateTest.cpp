/*
 * Tests the bitmap turns. Letters and LettersOf convert between rows of text and a 24-bit bitmap,
 * so small cases can be written as strings. The tests cover quarter turns, round trips and
 * view-angle turns. They also check a turn stopped by the decode ceiling, a palette picture and
 * zero-sized sides. A last test compares the results with Pillow, run through a Python script.
 */
#include "Rotate.h"

#include "CpuClock.h"
#include "PictureLimits.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <memory>
#include <random>

namespace {

using kvtest::RgbImage;

// A picture whose pixels are the letters of a text, one row per string, each letter a grey level of its own.
std::unique_ptr<TBitmap> Letters(const std::vector<std::string>& rows)
{
    // The width comes from the first row, so every row must be that long. An empty list gives a 0
    // x 0 picture.
    auto bitmap = std::make_unique<TBitmap>(int(rows.empty() ? 0 : rows[0].size()), int(rows.size()), pf24bit);
    for (int y = 0; y < bitmap->Height(); ++y)
        for (int x = 0; x < bitmap->Width(); ++x) {
            uint8_t v = uint8_t(rows[size_t(y)][size_t(x)]);
            // Green and blue are one and two above red, so a turn that mixes up the bytes within a
            // pixel fails the checks in LettersOf.
            bitmap->SetPixel(x, y, RGB(v, uint8_t(v + 1), uint8_t(v + 2)));
        }
    return bitmap;
}

std::vector<std::string> LettersOf(const TBitmap& bitmap)
{
    std::vector<std::string> rows(size_t(bitmap.Height()));
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            TColor c = bitmap.GetPixel(x, y);
            // Each pixel must still hold the v, v+1, v+2 pattern. Only red is then read back as
            // the letter.
            EXPECT_EQ(GetGValue(c), uint8_t(GetRValue(c) + 1));
            EXPECT_EQ(GetBValue(c), uint8_t(GetRValue(c) + 2));
            rows[size_t(y)] += char(GetRValue(c));
        }
    return rows;
}

struct LetterCase {
    std::vector<std::string> Before;
    int Angle;
    std::vector<std::string> After;
};

TEST(RotateBitmap, TurnsQuarterTurnsOnSmallPictures)
{
    // 90 turns clockwise: "abc" over "def" gives "da" first, the left column read from bottom to
    // top.
    const LetterCase cases[] = {
        { { "abc", "def" }, 90, { "da", "eb", "fc" } },
        { { "abc", "def" }, 270, { "cf", "be", "ad" } },
        // Any angle but 90 is the counter-clockwise quarter turn, 180 included.
        { { "abc", "def" }, 180, { "cf", "be", "ad" } },
        { { "abc", "def" }, 0, { "cf", "be", "ad" } },
        { { "abc", "def" }, -90, { "cf", "be", "ad" } },
        { { "x" }, 90, { "x" } },
        { { "x" }, 270, { "x" } },
        { { "abcd" }, 90, { "a", "b", "c", "d" } },
        { { "a", "b", "c", "d" }, 90, { "dcba" } },
        { { "a", "b", "c", "d" }, 270, { "abcd" } },
    };
    for (const auto& c : cases) {
        auto bitmap = Letters(c.Before);
        RotateBitmap(*bitmap, c.Angle);
        EXPECT_EQ(bitmap->PixelFormat(), pf24bit);
        EXPECT_EQ(LettersOf(*bitmap), c.After) << c.Before[0] << " by " << c.Angle;
    }
}

// The 5 x 3 picture is not square, so swapped sides or a misplaced column would survive neither
// four turns nor a turn and its opposite.
TEST(RotateBitmap, FourTurnsAndOppositeTurnsGiveThePictureBack)
{
    const std::vector<std::string> picture { "abcde", "fghij", "klmno" };
    auto four = Letters(picture);
    for (int i = 0; i < 4; ++i)
        RotateBitmap(*four, 90);
    EXPECT_EQ(LettersOf(*four), picture);
    auto back = Letters(picture);
    RotateBitmap(*back, 90);
    RotateBitmap(*back, 270);
    EXPECT_EQ(LettersOf(*back), picture);
}

TEST(RotateBitmap, ViewAnglesTurnByQuarters)
{
    const std::vector<std::string> picture { "abc", "def" };
    // Unlike RotateBitmap, TurnBitmapToAngle leaves 0 and 45 unturned and turns 180 fully,
    // reversing both rows and columns.
    const std::pair<int, std::vector<std::string>> cases[] = { { 0, { "abc", "def" } }, { 45, { "abc", "def" } },
        { 90, { "da", "eb", "fc" } }, { 180, { "fed", "cba" } }, { 270, { "cf", "be", "ad" } } };
    for (const auto& [angle, after] : cases) {
        auto bitmap = Letters(picture);
        TurnBitmapToAngle(*bitmap, angle);
        EXPECT_EQ(LettersOf(*bitmap), after) << angle;
    }
}

// Inside a decode's ceiling a turn reads the clock (the test's, passing the ceiling at a given reading) as it goes:
// past the ceiling it stops at that reading and gives the picture back unturned.
TEST(RotateBitmap, ATurnThatReachesTheCeilingLeavesThePictureUnturned)
{
    // Each byte gets its own value from x and y, so any moved or lost byte changes the compared
    // bytes.
    const int width = 1024, height = 512;
    TBitmap picture(width, height, pf24bit);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 3; ++x)
            picture.ScanLine(y)[x] = uint8_t(x * 7 + y * 3);
    auto pixels = [](const TBitmap& bitmap) {
        std::vector<uint8_t> bytes;
        for (int y = 0; y < bitmap.Height(); ++y)
            bytes.insert(bytes.end(), bitmap.ScanLine(y), bitmap.ScanLine(y) + int64_t(bitmap.Width()) * 3);
        return bytes;
    };
    for (const int angle : { 90, 180, 270 }) {
        SCOPED_TRACE(angle);
        TBitmap turned;
        // The reference turn is made before the test clock is installed, so it runs without a
        // ceiling.
        turned.Assign(&picture);
        TurnBitmapToAngle(turned, angle);
        int readings = 0;
        // The first reading is 0 and every later one is 99 % of the ceiling. The turn must then
        // finish, match the reference and read the clock more than four times.
        TDecodeCeiling::SetCpuClockForTesting([&] { return readings++ == 0 ? 0.0 : kMaxDecodeCpuSeconds * 0.99; });
        {
            TDecodeCeiling decode;
            TBitmap bitmap;
            bitmap.Assign(&picture);
            TurnBitmapToAngle(bitmap, angle);
            EXPECT_EQ(pixels(bitmap), pixels(turned));
        }
        EXPECT_GT(readings, 4) << "the clock is read as the turn goes";

        readings = 0;
        // The third reading reaches the ceiling exactly. The turn must throw ECeilingReached and
        // leave the bitmap with its own sides and bytes.
        TDecodeCeiling::SetCpuClockForTesting([&] { return ++readings < 3 ? 0.0 : kMaxDecodeCpuSeconds; });
        TDecodeCeiling decode;
        TBitmap bitmap;
        bitmap.Assign(&picture);
        try {
            TurnBitmapToAngle(bitmap, angle);
            ADD_FAILURE() << "turned past the ceiling";
        } catch (const ECeilingReached& e) {
            EXPECT_EQ(e.Message(), "The picture takes too long to turn");
        }
        EXPECT_EQ(readings, 3) << "stopped at the reading that passes the ceiling";
        EXPECT_EQ(bitmap.Width(), width);
        EXPECT_EQ(bitmap.Height(), height);
        EXPECT_EQ(pixels(bitmap), pixels(picture));
    }
    // Clears the test clock installed above before the test ends.
    TDecodeCeiling::SetCpuClockForTesting(nullptr);
}

TEST(RotateBitmap, PalettePictureComesBackAt24BitsWithItsColours)
{
    TBitmap bitmap(2, 1, pf8bit);
    std::vector<TRGBQuad> palette(256);
    // TRGBQuad lists blue, green and red, so entry 1 must come back as RGB(10, 20, 30).
    palette[1] = TRGBQuad { 30, 20, 10, 0 }; // blue, green, red
    palette[2] = TRGBQuad { 60, 50, 40, 0 };
    bitmap.SetPaletteEntries(palette);
    bitmap.ScanLine(0)[0] = 1;
    bitmap.ScanLine(0)[1] = 2;
    // An 8-bit picture comes back at 24 bits with its palette colours. The 2 x 1 picture becomes 1
    // x 2 with its left pixel on top.
    RotateBitmap(bitmap, 90);
    ASSERT_EQ(bitmap.PixelFormat(), pf24bit);
    ASSERT_EQ(bitmap.Width(), 1);
    ASSERT_EQ(bitmap.Height(), 2);
    EXPECT_EQ(bitmap.GetPixel(0, 0), RGB(10, 20, 30));
    EXPECT_EQ(bitmap.GetPixel(0, 1), RGB(40, 50, 60));
}

TEST(RotateBitmap, EmptySidesSwap)
{
    // A zero-wide picture still swaps its sides, becoming 5 x 0.
    TBitmap bitmap(0, 5, pf24bit);
    RotateBitmap(bitmap, 90);
    EXPECT_EQ(bitmap.Width(), 5);
    EXPECT_EQ(bitmap.Height(), 0);
}

TEST(RotateBitmap, MatchesPillowTransposeOnRandomPictures)
{
    // The script reads in.ppm and writes the clockwise and counter-clockwise turns. The fixed seed
    // makes the random pictures repeatable.
    const std::string oracle = std::string(KV_SOURCE_DIR) + "/tests/apprules/rotate_oracle.py";
    std::mt19937 random(1234);
    // Sizes around the block size and a large odd one, so partial blocks at both edges are covered.
    const std::pair<int, int> sizes[] = { { 7, 5 }, { 33, 64 }, { 1023, 767 } };
    for (auto [w, h] : sizes) {
        TBitmap bitmap(w, h, pf24bit);
        for (int y = 0; y < h; ++y) {
            uint8_t* row = bitmap.ScanLine(y);
            for (int i = 0; i < w * 3; ++i)
                row[i] = uint8_t(random());
        }
        kvtest::TempDir dir;
        const RgbImage original = kvtest::ToRgb(bitmap);
        kvtest::WritePpm(dir.File("in.ppm"), original);
        auto run = kvtest::Run(kvtest::Quote(kvtest::Python()) + " " + kvtest::Quote(oracle) + " "
            + kvtest::Quote(dir.File("in.ppm")) + " " + kvtest::Quote(dir.File("cw.ppm")) + " "
            + kvtest::Quote(dir.File("ccw.ppm")));
        // A failing script, such as one run where Python or Pillow is missing, skips the test
        // rather than failing it.
        if (run.ExitCode != 0)
            KV_SKIP_WITHOUT_TOOL("Pillow could not turn the picture: " << run.Output);
        TBitmap clockwise;
        clockwise.Assign(&bitmap);
        RotateBitmap(clockwise, 90);
        EXPECT_EQ(kvtest::CompareRgb(kvtest::ToRgb(clockwise), kvtest::ReadPpm(dir.File("cw.ppm"))), "")
            << w << "x" << h << " clockwise";
        // The copy took the 90 turn, so the source bitmap itself can take the 270 turn.
        RotateBitmap(bitmap, 270);
        EXPECT_EQ(kvtest::CompareRgb(kvtest::ToRgb(bitmap), kvtest::ReadPpm(dir.File("ccw.ppm"))), "")
            << w << "x" << h << " counter-clockwise";
    }
}

} // namespace
