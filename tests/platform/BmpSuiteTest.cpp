// The public BMP suite read in place: good files decode as independent readers decode them, bad files are
// refused with EInvalidGraphic, questionable files either load or are refused, and nothing crashes.

#include "Graphics.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace kvtest;

namespace {

std::string BaseName(const std::string& path)
{
    std::string name = path.substr(path.rfind('/') + 1);
    return name.substr(0, name.rfind('.'));
}

// Pillow is the reference, except where it cannot be: it refuses arbitrary bit-field layouts, and the Pillow of
// this system mis-decodes RLE4 (its pal4rle.bmp differs from the same picture stored uncompressed in pal4.bmp,
// which netpbm and ImageMagick both read like the uncompressed file).
const std::map<std::string, std::string> kOracleOverrides = {
    { "rgb32bf", "magick" },
    { "pal4rle", "netpbm" },
};

enum class TOutcome { Decodes, Refused, Either };

struct TFolder {
    const char* Name;
    TOutcome Outcome;
};

} // namespace

TEST(BmpSuite, EveryFileMeetsTheExpectationOfItsFolder)
{
    if (CorpusDir().empty())
        GTEST_SKIP() << "shared corpus not found at " << KV_CORPUS_DIR;
    const std::string suite = CorpusDir() + "/bmpsuite/";
    TempDir temp;
    std::string oracleJobs;
    std::vector<std::string> good;

    for (TFolder folder :
        { TFolder { "g", TOutcome::Decodes }, TFolder { "b", TOutcome::Refused }, TFolder { "q", TOutcome::Either } }) {
        auto files = ListFiles(suite + folder.Name, ".bmp");
        if (files.empty())
            GTEST_SKIP() << "bmpsuite folder " << folder.Name << " is missing";
        for (const auto& file : files) {
            SCOPED_TRACE(file);
            TBitmap bitmap;
            bool loaded = false;
            try {
                bitmap.LoadFromFile(file);
                loaded = true;
            } catch (const EInvalidGraphic& e) {
                EXPECT_FALSE(e.Message().empty());
            }
            if (folder.Outcome == TOutcome::Decodes) {
                EXPECT_TRUE(loaded);
                std::string name = BaseName(file);
                auto override = kOracleOverrides.find(name);
                std::string decoder = override == kOracleOverrides.end() ? "pil" : override->second;
                oracleJobs += " " + Quote(name + "=" + decoder + ":" + file);
                good.push_back(file);
            } else if (folder.Outcome == TOutcome::Refused) {
                EXPECT_FALSE(loaded);
            }
            if (loaded) {
                EXPECT_FALSE(bitmap.Empty());
                RgbImage drawn = ToRgb(bitmap); // every pixel reads back without leaving the buffer
                EXPECT_EQ(drawn.Pixels.size(), size_t(bitmap.Width()) * bitmap.Height() * 3);
            }
        }
    }

    // The good files go through the shared decode tool and are compared with the oracle's pixels.
    RunResult oracle = kvtest::Run(
        Python() + " " + Quote(KV_SOURCE_DIR "/tests/platform/bmp_oracle.py") + " " + Quote(temp.Path()) + oracleJobs);
    ASSERT_EQ(oracle.ExitCode, 0) << oracle.Output;
    for (const auto& file : good) {
        SCOPED_TRACE(file);
        std::string ours = temp.File(BaseName(file) + ".ours.ppm");
        RunResult decoded = kvtest::Run(Quote(DecodeTool()) + " " + Quote(file) + " " + Quote(ours));
        ASSERT_EQ(decoded.ExitCode, 0) << decoded.Output;
        EXPECT_EQ(CompareRgb(ReadPpm(ours), ReadPpm(temp.File(BaseName(file) + ".ppm"))), "");
    }
}
