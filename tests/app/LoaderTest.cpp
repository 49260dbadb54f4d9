/*
 * Checks that LoadCurrentFileToBitmap turns each supported picture file into a 24-bit bitmap that
 * matches a reference reading. A Python script run with Pillow writes the fixtures, and a .ppm
 * reference for each, into one temporary folder once for the whole suite. If that script fails,
 * every test in the suite is skipped with its output. Load sets the global CurrentFile, loads it
 * into a fresh TBitmap and converts the result to RgbImage for CompareRgb, and the tests expect an
 * empty string from CompareRgb. Other tests cover unknown extensions and failures that leave the
 * bitmap untouched, save-then-load round trips, and whether a load stops the animated GIF the form
 * is showing.
 */
#include "ViewerFixture.h"

#include "GifCodec.h"
#include "SaveAndLoadFunctions.h"

#include <gtest/gtest.h>

namespace {

using kvtest::RgbImage;

// Pillow writes one picture per loader once for the whole program, with its own reading of each.
class LoaderTest : public kvtest::ViewerTest {
protected:
    // Runs once before the suite's tests. Every test shares the files in Fixtures, so no test may
    // change them.
    static void SetUpTestSuite()
    {
        Fixtures = new kvtest::TempDir();
        // Each part of the shell command is quoted so that paths with spaces survive. The script
        // takes the output folder as its last argument.
        auto made = kvtest::Run(kvtest::Quote(kvtest::Python()) + " "
            + kvtest::Quote(std::string(KV_SOURCE_DIR) + "/tests/app/loader_fixtures.py") + " "
            + kvtest::Quote(Fixtures->Path()));
        // An empty Problem means the script succeeded. On a non-zero exit the script's output is
        // kept so that SetUp can show it in the skip message.
        Problem = made.ExitCode == 0 ? "" : made.Output;
    }
    static void TearDownTestSuite()
    {
        delete Fixtures;
        Fixtures = nullptr;
    }
    void SetUp() override
    {
        // The skip happens before ViewerTest::SetUp, so no viewer state is prepared when the
        // fixtures are missing.
        if (!Problem.empty())
            KV_SKIP_WITHOUT_TOOL("Pillow could not write the fixtures: " << Problem);
        ViewerTest::SetUp();
    }
    static std::string File(const std::string& name) { return Fixtures->File(name); }
    // The current file loaded into a fresh bitmap.
    static RgbImage Load(const std::string& name, bool stopAnimation = true)
    {
        // The loader reads the global CurrentFile rather than taking a parameter, so the name must
        // be set before the call.
        CurrentFile = File(name);
        TBitmap bitmap;
        LoadCurrentFileToBitmap(bitmap, stopAnimation);
        // Whatever the source format, every loader is expected to hand back 24-bit pixels. The
        // streamed name tells which file failed.
        EXPECT_EQ(bitmap.PixelFormat(), pf24bit) << name;
        return kvtest::ToRgb(bitmap);
    }

    static inline kvtest::TempDir* Fixtures = nullptr;
    static inline std::string Problem;
};

TEST_F(LoaderTest, EachLoaderGivesThePictureAtItsOwnSize)
{
    struct Case {
        const char* Name;
        int Tolerance;
    };
    // Extensions in mixed case; the transparent PNG lands on black, the animated GIF gives its first frame.
    const Case cases[] = { { "pic.BmP", 0 }, { "pic.tGa", 0 }, { "pic.Pcx", 0 }, { "pic.sGi", 0 }, { "pic.Ppm", 0 },
        { "pic.pGm", 0 }, { "pic.pnG", 1 }, { "anim.GiF", 0 }, { "one.gif", 0 }, { "pic.iCo", 0 } };
    // Each fixture's reference has the fixture name plus ".ppm". Only the PNG is compared with a
    // tolerance of 1; the others must match exactly.
    for (const auto& c : cases) {
        RgbImage loaded = Load(c.Name);
        EXPECT_EQ(kvtest::CompareRgb(loaded, kvtest::ReadPpm(File(std::string(c.Name) + ".ppm")), c.Tolerance), "")
            << c.Name;
    }
}

TEST_F(LoaderTest, JpegIsDecodedFastAtFullSize)
{
    // The reference goes into Dir and not into the shared Fixtures folder, so the suite's files
    // stay as the script wrote them.
    const std::string reference = Dir.File("djpeg.ppm");
    // djpeg with the fast DCT and -nosmooth produces the reference. The viewer's decode is
    // compared with it without a tolerance argument.
    auto run = kvtest::Run("djpeg -dct fast -nosmooth -ppm -outfile " + kvtest::Quote(reference) + " "
        + kvtest::Quote(File("pic.JpE")));
    if (run.ExitCode != 0)
        KV_SKIP_WITHOUT_TOOL("djpeg is needed (libjpeg-turbo-progs): " << run.Output);
    EXPECT_EQ(kvtest::CompareRgb(Load("pic.JpE"), kvtest::ReadPpm(reference)), "");
}

TEST_F(LoaderTest, UnknownExtensionsAndFailuresLeaveTheBitmapAsItWas)
{
    kvtest::TempDir dir;
    // Valid PNG bytes are saved under names whose extensions the loader does not treat as
    // pictures. These cases must return without an exception and without touching the bitmap.
    const std::vector<uint8_t> png = kvtest::ReadFile(File("pic.pnG"));
    kvtest::WriteFile(dir.File("photo.jpeg2"), png);
    kvtest::WriteFile(dir.File("noext"), png);
    kvtest::WriteFile(dir.File("movie.swf"), png);
    // Only the first 60 bytes of the PNG are kept, making a cut-off file under a picture extension
    // that must raise.
    kvtest::WriteFile(dir.File("cut.png"), std::vector<uint8_t>(png.begin(), png.begin() + 60));
    struct Case {
        const char* Name;
        bool Raises;
    };
    // The "absent." files are never written, so each of those extensions must raise for a missing
    // file rather than be passed over.
    const Case cases[] = { { "photo.jpeg2", false }, { "noext", false }, { "movie.swf", false }, { "cut.png", true },
        { "absent.bmp", true }, { "absent.PSD", true }, { "absent.cut", true }, { "absent.tif", true },
        { "absent.Wbmp", true } };
    for (const auto& c : cases) {
        // A 3 by 2 bitmap with one marked pixel. After the call, its size and that pixel must be
        // unchanged, whether or not the loader threw.
        TBitmap bitmap(3, 2, pf24bit);
        bitmap.SetPixel(1, 1, RGB(9, 8, 7));
        CurrentFile = dir.File(c.Name);
        if (c.Raises)
            EXPECT_ANY_THROW(LoadCurrentFileToBitmap(bitmap, true)) << c.Name;
        else
            EXPECT_NO_THROW(LoadCurrentFileToBitmap(bitmap, true)) << c.Name;
        EXPECT_EQ(bitmap.Width(), 3) << c.Name;
        EXPECT_EQ(bitmap.Height(), 2) << c.Name;
        EXPECT_EQ(bitmap.GetPixel(1, 1), RGB(9, 8, 7)) << c.Name;
    }
}

TEST_F(LoaderTest, TheRasterLibrarysOtherReadersGiveThePicture)
{
    Fixture("pic.pal", kvtest::CutPaletteFile(13, 7));
    // The expected picture is built from FixtureColor at 13 by 7, the same size passed to the
    // fixture generators.
    TBitmap expected(13, 7, pf24bit);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x)
            expected.SetPixel(x, y, kvtest::FixtureColor(x, y));
    // Each layered file is written, then loaded with stopAnimation false. Every one must equal the
    // same expected picture.
    for (const auto& [name, data] : kvtest::LayeredPictureFiles(13, 7)) {
        CurrentFile = Fixture(name, data);
        TBitmap bitmap;
        LoadCurrentFileToBitmap(bitmap, false);
        EXPECT_EQ(kvtest::CompareRgb(kvtest::ToRgb(bitmap), kvtest::ToRgb(expected)), "") << name;
    }
}

TEST_F(LoaderTest, TiffAndWbmpPicturesTheSaveCommandWritesLoadBack)
{
    kvtest::TempDir dir;
    struct Case {
        const char* Name;
        bool Mono; // WBMP holds black and white only
    };
    // WBMP cases use black and white only, so the round trip can be exact. (x + 2y) % 3 picks the
    // colour: at x=1, y=1 the result is 0, giving black; at x=1, y=0 it is 1, giving white.
    for (const Case& c : { Case { "a.tif", false }, Case { "b.TIFF", false }, Case { "c.wbmp", true } }) {
        TBitmap picture(13, 7, pf24bit);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 13; ++x)
                picture.SetPixel(x, y,
                    c.Mono ? ((x + 2 * y) % 3 ? RGB(255, 255, 255) : RGB(0, 0, 0)) : kvtest::FixtureColor(x, y));
        // The program's save command writes the file and the loader reads it back. Both must pick
        // the same format from the extension, including the upper-case ".TIFF".
        SaveImageAs(picture, dir.File(c.Name));
        CurrentFile = dir.File(c.Name);
        TBitmap loaded;
        LoadCurrentFileToBitmap(loaded, false);
        EXPECT_EQ(kvtest::CompareRgb(kvtest::ToRgb(loaded), kvtest::ToRgb(picture)), "") << c.Name;
    }
}

TEST_F(LoaderTest, AnimationOfTheShownGifStopsOnlyWhenAsked)
{
    CurrentFile = File("anim.GiF");
    // Opening the GIF through the form makes it the shown, animated picture. The later Load calls
    // read the same file again.
    FForm->OpenFile(CurrentFile);
    ASSERT_TRUE(GifActive);
    // The count is taken between LockList and UnlockList, and the list is unlocked before the
    // count is returned.
    auto painters = [] {
        auto& list = AnimatedGif->Painters().LockList();
        size_t n = list.size();
        AnimatedGif->Painters().UnlockList();
        return n;
    };
    ASSERT_GT(painters(), 0u);
    // The save command's load keeps the view animating.
    Load("anim.GiF", false);
    EXPECT_GT(painters(), 0u);
    // A set OnChange is what the test takes as the view still following frames.
    EXPECT_TRUE(ImageView->FInternalBMP->OnChange != nullptr);
    // Zoom, fit and wallpaper stop it: the view no longer follows frames, the picture stays.
    Load("anim.GiF", true);
    EXPECT_EQ(painters(), 0u);
    EXPECT_TRUE(ImageView->FInternalBMP->OnChange == nullptr);
    EXPECT_TRUE(GifActive);
    EXPECT_NE(AnimatedGif, nullptr);
}

} // namespace
