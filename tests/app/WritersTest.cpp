/*
 * Tests the picture writers SaveImageAs picks by file extension, matched case-insensitively, by
 * reading each result back with outside tools: a Python oracle using Pillow, ImageMagick compare,
 * cjpeg, pngcheck and emf2svg-conv. The fixture installs a fresh quality window as the global
 * ChangeQualityForm, so its JPEG quality slider, greyscale box, PNG level slider and interlace box
 * feed the writers. Extensions with no writer must throw before the target file changes.
 */
#include "Main_Form.h"
#include "QtTestApp.h"

#include "ChangeQuality.h"
#include "Metafile.h"
#include "SaveAndLoadFunctions.h"

#include <QCheckBox>
#include <QSlider>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

const std::string kOracle = std::string(KV_SOURCE_DIR) + "/tests/app/writer_oracle.py";

// A picture with smooth areas and sharp edges, distinct at every pixel.
void Paint(TBitmap& bitmap)
{
    // Red is x*5+y kept to 8 bits, green y*7, and blue alternates 220 and 30 in 8 x 8 blocks; for
    // example (9,2) gives (47, 14, 220).
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
            bitmap.SetPixel(x, y, RGB(uint8_t(x * 5 + y), uint8_t(y * 7), uint8_t((x / 8 + y / 8) % 2 ? 220 : 30)));
}

std::string Oracle(const std::string& args)
{
    auto run = kvtest::Run(kvtest::Quote(kvtest::Python()) + " " + kvtest::Quote(kOracle) + " " + args);
    // A nonfatal check, so the output is still returned for the caller's comparison.
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    return run.Output;
}

class WritersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetViewerState();
        FQuality = std::make_unique<TChangeQualityForm>();
        // The writers read their settings from this global.
        ChangeQualityForm = FQuality.get();
        kvtest::ClearMessages();
    }
    void TearDown() override
    {
        // Cleared here, before FQuality is destroyed with the members, so the global never points
        // at a freed window.
        ChangeQualityForm = nullptr;
    }
    std::string File(const std::string& name) const { return FDir.File(name); }

    kvtest::TempDir FDir;
    std::unique_ptr<TChangeQualityForm> FQuality;
};

TEST_F(WritersTest, BmpReadsBackExactlyInPillowAndImageMagick)
{
    // 37 pixels of 3 bytes make 111-byte rows, not a multiple of four, so BMP row padding is
    // exercised.
    TBitmap picture(37, 21, pf24bit);
    Paint(picture);
    SaveImageAs(picture, File("a.Bmp"));
    Oracle("ppm " + kvtest::Quote(File("a.Bmp")) + " " + kvtest::Quote(File("a.ppm")));
    EXPECT_EQ(kvtest::CompareRgb(kvtest::ReadPpm(File("a.ppm")), kvtest::ToRgb(picture)), "");
    kvtest::WritePpm(File("ref.ppm"), kvtest::ToRgb(picture));
    // The AE metric counts differing pixels; "0" means the BMP equals the reference exactly.
    auto compare = kvtest::Run("compare -metric AE " + kvtest::Quote(File("a.Bmp")) + " " + kvtest::Quote(File("ref.ppm"))
        + " null:");
    EXPECT_EQ(compare.Output, "0") << compare.Output;
}

TEST_F(WritersTest, JpegUsesTheQualityAndGreyOfTheQualityWindow)
{
    TBitmap picture(64, 48, pf24bit);
    Paint(picture);
    kvtest::WritePpm(File("in.ppm"), kvtest::ToRgb(picture));
    for (bool grey : { false, true }) {
        for (int quality : { 1, 50, 90, 100 }) {
            SCOPED_TRACE(std::to_string(quality) + (grey ? " grey" : " colour"));
            FQuality->JpegQualityTrackBar->setValue(quality);
            FQuality->GrayscaleCheckBox->setChecked(grey);
            SaveImageAs(picture, File("a.jpe"));
            // The reference is libjpeg's cjpeg at the same quality, baseline and greyscale
            // setting; the two files must decode the same.
            auto cjpeg = kvtest::Run("cjpeg -quality " + std::to_string(quality) + " -baseline "
                + (grey ? "-grayscale " : "") + "-outfile " + kvtest::Quote(File("ref.jpg")) + " "
                + kvtest::Quote(File("in.ppm")));
            if (cjpeg.ExitCode != 0)
                KV_SKIP_WITHOUT_TOOL("cjpeg is needed (libjpeg-turbo-progs): " << cjpeg.Output);
            std::string ours = Oracle("jpeg " + kvtest::Quote(File("a.jpe")));
            EXPECT_EQ(ours, Oracle("jpeg " + kvtest::Quote(File("ref.jpg"))));
            EXPECT_EQ(ours.substr(0, ours.find('\n')), grey ? "L" : "RGB");
        }
    }
}

TEST_F(WritersTest, PngHonoursLevelAndInterlaceAndReadsBackExactly)
{
    TBitmap picture(40, 30, pf24bit);
    Paint(picture);
    struct Case {
        int Level;
        bool Interlace;
        int FLevel; // the zlib header's level field: 0 fastest, 1 fast, 2 default, 3 best
    };
    // Level 9 gives the best-compression field 3, level 0 or 1 gives 0, and 12 keeps field 2.
    for (const Case c : { Case { 9, false, 3 }, Case { 12, true, 2 }, Case { 1, true, 0 }, Case { 0, false, 0 } }) {
        SCOPED_TRACE(std::to_string(c.Level) + (c.Interlace ? " interlaced" : ""));
        // The slider stops at 9, so level 12 is passed to SaveBitmapAsPng directly.
        FQuality->PNGTrackBar->setValue(c.Level > 9 ? 9 : c.Level);
        FQuality->InterlacedCheckBox->setChecked(c.Interlace);
        const std::string name = File("a.Png");
        if (c.Level > 9)
            SaveBitmapAsPng(picture, name, c.Level, c.Interlace);
        else
            SaveImageAs(picture, name);
        auto check = kvtest::Run("pngcheck -v " + kvtest::Quote(name));
        EXPECT_EQ(check.ExitCode, 0) << check.Output;
        EXPECT_NE(check.Output.find("No errors"), std::string::npos) << check.Output;
        auto bytes = kvtest::ReadFile(name);
        ASSERT_GT(bytes.size(), 60u);
        // Byte 28 is after the 8-byte signature, the IHDR length and type (8) and 12 bytes of
        // width, height, depth, colour type, compression and filter.
        EXPECT_EQ(bytes[28], c.Interlace ? 1 : 0); // IHDR's interlace method
        // The first IDAT's data starts with the zlib header.
        std::string text(bytes.begin(), bytes.end());
        size_t idat = text.find("IDAT");
        ASSERT_NE(idat, std::string::npos);
        // idat points at "IDAT"; the data starts 4 bytes later with the zlib CMF byte, so idat + 5
        // is FLG, whose top two bits hold the level field.
        EXPECT_EQ(bytes[idat + 5] >> 6, c.FLevel);
        Oracle("ppm " + kvtest::Quote(name) + " " + kvtest::Quote(File("back.ppm")));
        EXPECT_EQ(kvtest::CompareRgb(kvtest::ReadPpm(File("back.ppm")), kvtest::ToRgb(picture)), "");
    }
}

TEST_F(WritersTest, EmfReplaysExactlyAndConverts)
{
    TBitmap picture(23, 17, pf24bit);
    Paint(picture);
    SaveImageAs(picture, File("a.emf"));
    TMetafile metafile;
    metafile.LoadFromFile(File("a.emf"));
    EXPECT_TRUE(metafile.Enhanced());
    ASSERT_EQ(metafile.Width(), 23);
    ASSERT_EQ(metafile.Height(), 17);
    TBitmap replay(23, 17, pf24bit);
    // Replaying the metafile must reproduce every pixel of the original.
    replay.Canvas().Draw(0, 0, &metafile);
    EXPECT_EQ(kvtest::CompareRgb(kvtest::ToRgb(replay), kvtest::ToRgb(picture)), "");
    auto svg = kvtest::Run("emf2svg-conv -i " + kvtest::Quote(File("a.emf")) + " -o " + kvtest::Quote(File("a.svg")));
    EXPECT_EQ(svg.ExitCode, 0) << svg.Output;
    auto text = kvtest::ReadFile(File("a.svg"));
    EXPECT_NE(std::string(text.begin(), text.end()).find("<svg"), std::string::npos);
}

TEST_F(WritersTest, HtmlWritesTheGoldenPageOrRefusesLargePictures)
{
    TBitmap two(2, 1, pf24bit);
    two.SetPixel(0, 0, RGB(255, 0, 0));
    two.SetPixel(1, 0, RGB(255, 255, 255));
    SaveImageAs(two, File("a.HTML"));
    const auto page = kvtest::ReadFile(File("a.HTML"));
    // One table cell per pixel with its colour in hex, and a CRLF after the opening table tag.
    EXPECT_EQ(std::string(page.begin(), page.end()),
        "<html><head><title>Kestrom Viewer</title></head><body><center><table cellspacing=\"0\" cellpadding=\"0\" "
        "width=\"2\" height=\"1\">\r\n<tr><td bgcolor=\"#FF0000\"></td><td bgcolor=\"#FFFFFF\"></td></tr></table>"
        "</center></body></html>");
    // One pixel past either limit is refused with the message and no file; exactly 640 x 480 is
    // still written.
    for (auto [w, h] : { std::pair { 641, 1 }, std::pair { 1, 481 } }) {
        kvtest::ClearMessages();
        TBitmap big(w, h, pf24bit);
        SaveImageAs(big, File("big.html"));
        EXPECT_FALSE(std::filesystem::exists(File("big.html")));
        ASSERT_EQ(kvtest::Messages().size(), 1u);
        EXPECT_EQ(kvtest::Messages()[0].Text, "Image size too big (640 x 480 pix)");
    }
    TBitmap largest(640, 480, pf24bit);
    SaveImageAs(largest, File("largest.html"));
    EXPECT_TRUE(std::filesystem::exists(File("largest.html")));
}

TEST_F(WritersTest, MissingWritersRaiseBeforeTouchingAnything)
{
    TBitmap picture(4, 4, pf24bit);
    Paint(picture);
    for (const char* name : { "a.gif", "a.txt", "noext" }) {
        const std::string path = File(name);
        kvtest::WriteFile(path, { 'o', 'l', 'd' });
        EXPECT_THROW(SaveImageAs(picture, path), EInvalidGraphic) << name;
        EXPECT_EQ(kvtest::ReadFile(path), (std::vector<uint8_t> { 'o', 'l', 'd' })) << name;
    }
    // Only the three old files remain, so a refused save leaves no other file behind.
    EXPECT_EQ(kvtest::ListFiles(FDir.Path()).size(), 3u);
}

} // namespace
