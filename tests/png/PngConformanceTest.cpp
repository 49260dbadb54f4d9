// PngSuite through the decode tool against Pillow with our display rules, the broken files against the codec's
// errors, and every file written back with each filter set and interlace method, read by Pillow and pngcheck.

#include "PngCodec.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace kvtest;

namespace {

const char* const kBackground = "3C5A78";
const TColor kBackgroundColor = RGB(0x3C, 0x5A, 0x78);

std::string SuiteDir()
{
    std::string corpus = CorpusDir();
    return corpus.empty() ? corpus : corpus + "/pngsuite";
}

std::string BaseName(const std::string& path)
{
    return path.substr(path.find_last_of('/') + 1);
}

std::vector<std::string> SuiteFiles(bool broken)
{
    std::vector<std::string> out;
    for (const std::string& f : ListFiles(SuiteDir(), ".png"))
        if ((BaseName(f)[0] == 'x') == broken)
            out.push_back(f);
    return out;
}

// Alpha pictures may differ by one from Pillow's reduction; everything else matches exactly.
int ToleranceFor(const std::string& file)
{
    std::vector<uint8_t> head = ReadFile(file);
    uint8_t colorType = head.size() > 25 ? head[25] : 0;
    return colorType == 4 || colorType == 6 ? 1 : 0;
}

// Runs the oracle over (input, output) pairs in one process.
void RunOracle(const std::vector<std::pair<std::string, std::string>>& jobs)
{
    const size_t batch = 400;
    for (size_t at = 0; at < jobs.size(); at += batch) {
        std::string command = Quote(Python()) + " " + Quote(KV_PNG_ORACLE) + " " + kBackground;
        for (size_t i = at; i < std::min(jobs.size(), at + batch); ++i)
            command += " " + Quote(jobs[i].first) + " " + Quote(jobs[i].second);
        RunResult r = kvtest::Run(command);
        ASSERT_EQ(r.ExitCode, 0) << r.Output;
    }
}

// Our drawing of a picture over the background.
RgbImage DrawOverBackground(TPngPicture& picture)
{
    TBitmap canvas(picture.Width(), picture.Height(), pf24bit);
    canvas.Canvas().Brush.Color = kBackgroundColor;
    canvas.Canvas().FillRect(canvas.Canvas().ClipRect());
    canvas.Canvas().Draw(0, 0, &picture);
    return ToRgb(canvas);
}

} // namespace

TEST(PngSuite, DecodesLikePillowWithOurDisplayRules)
{
    if (SuiteDir().empty())
        GTEST_SKIP() << "PngSuite corpus not found";
    TempDir tmp;
    std::vector<std::pair<std::string, std::string>> jobs;
    for (const std::string& file : SuiteFiles(false)) {
        std::string name = BaseName(file);
        RunResult r = kvtest::Run(Quote(DecodeTool()) + " " + Quote(file) + " " + Quote(tmp.File(name + ".ours.ppm"))
            + " --bg " + kBackground);
        EXPECT_EQ(r.ExitCode, 0) << name << ": " << r.Output;
        jobs.emplace_back(file, tmp.File(name + ".pil.ppm"));
    }
    ASSERT_GT(jobs.size(), 100u);
    RunOracle(jobs);
    for (const auto& [file, expected] : jobs) {
        std::string name = BaseName(file);
        RgbImage ours = ReadPpm(tmp.File(name + ".ours.ppm"));
        EXPECT_EQ(CompareRgb(ours, ReadPpm(expected), ToleranceFor(file)), "") << name;
    }
}

TEST(PngSuite, BrokenFilesRaiseTheCodecsErrors)
{
    if (SuiteDir().empty())
        GTEST_SKIP() << "PngSuite corpus not found";
    // What each damaged file of the suite holds, and the error that says so.
    const std::map<std::string, std::string> expected = {
        { "xc1n0g08.png", pnglang::EPNGInvalidIHDRText }, // colour type 1
        { "xc9n2c08.png", pnglang::EPNGInvalidIHDRText }, // colour type 9
        { "xcrn0g04.png", pnglang::EPNGInvalidFileHeaderText }, // line ends rewritten
        { "xcsn0g01.png", pnglang::EPngInvalidCRCText }, // IDAT checksum
        { "xd0n2c08.png", pnglang::EPNGInvalidIHDRText }, // bit depth 0
        { "xd3n2c08.png", pnglang::EPNGInvalidIHDRText }, // bit depth 3
        { "xd9n2c08.png", pnglang::EPNGInvalidIHDRText }, // bit depth 99
        { "xdtn0g01.png", pnglang::EPNGNoImageDataText }, // no IDAT
        { "xhdn0g08.png", pnglang::EPngInvalidCRCText }, // IHDR checksum
        { "xlfn0g04.png", pnglang::EPNGInvalidFileHeaderText }, // line feeds added
        { "xs1n0g01.png", pnglang::EPNGInvalidFileHeaderText }, // signature bytes
        { "xs2n0g01.png", pnglang::EPNGInvalidFileHeaderText },
        { "xs4n0g01.png", pnglang::EPNGInvalidFileHeaderText },
        { "xs7n0g01.png", pnglang::EPNGInvalidFileHeaderText },
    };
    std::vector<std::string> files = SuiteFiles(true);
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files) {
        std::string name = BaseName(file);
        TPngPicture picture;
        std::string error;
        try {
            picture.LoadFromFile(file);
        } catch (const Exception& e) {
            error = e.Message();
        }
        auto it = expected.find(name);
        if (it != expected.end())
            EXPECT_EQ(error, it->second) << name;
        else
            EXPECT_NE(error, "") << name;
    }
}

TEST(PngSuite, WrittenBackWithEveryFilterSetAndInterlace)
{
    if (SuiteDir().empty())
        GTEST_SKIP() << "PngSuite corpus not found";
    const std::pair<const char*, TPngRowFilters> filterSets[] = { { "none", rfNone }, { "sub", rfSub }, { "up", rfUp },
        { "avg", rfAverage }, { "paeth", rfPaeth }, { "all", rfAll } };
    TempDir tmp;
    struct Written {
        std::string Source, File;
        RgbImage Original;
    };
    std::vector<Written> written;
    for (const std::string& file : SuiteFiles(false)) {
        std::string name = BaseName(file);
        TPngPicture picture;
        ASSERT_NO_THROW(picture.LoadFromFile(file)) << name;
        RgbImage original = DrawOverBackground(picture);
        for (const auto& [label, filters] : filterSets)
            for (TPngInterlace interlace : { ilNone, ilAdam7 }) {
                picture.Filters = filters;
                picture.InterlaceMethod = interlace;
                picture.CompressionLevel = uint8_t(interlace == ilNone ? 9 : 1);
                std::string out = tmp.File(name + "." + label + (interlace ? ".i" : ".n") + ".png");
                picture.SaveToFile(out);
                written.push_back({ file, out, original });
            }
    }
    // pngcheck over all of them at once; -q prints only the files with problems. A file that pngcheck already
    // finds fault with (cm7n0g04 has a tIME year it calls invalid) is written back with the same fault.
    std::map<std::string, bool> sourceValid;
    std::string command = "pngcheck -q";
    for (const Written& w : written) {
        auto [it, added] = sourceValid.try_emplace(w.Source, false);
        if (added)
            it->second = kvtest::Run("pngcheck -q " + Quote(w.Source)).ExitCode == 0;
        if (it->second)
            command += " " + Quote(w.File);
    }
    RunResult check = kvtest::Run(command);
    EXPECT_EQ(check.ExitCode, 0) << check.Output;

    std::vector<std::pair<std::string, std::string>> jobs;
    for (const Written& w : written)
        jobs.emplace_back(w.File, w.File + ".pil.ppm");
    RunOracle(jobs);
    for (const Written& w : written) {
        std::string name = BaseName(w.File);
        EXPECT_EQ(CompareRgb(ReadPpm(w.File + ".pil.ppm"), w.Original, ToleranceFor(w.Source)), "") << name;
        TPngPicture again;
        again.LoadFromFile(w.File);
        EXPECT_EQ(CompareRgb(DrawOverBackground(again), w.Original, 0), "") << name;
    }
}
