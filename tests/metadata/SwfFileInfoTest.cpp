/*
 * Tests the SWF bit reader on hand-built bytes, and the header reader on fixtures from
 * make_swf.py, on a missing path and on the shared corpus. Each fixture row in the manifest gives
 * the expected result and field values. Before each read the record is filled with 0xAB, so the
 * test can tell which fields the reader wrote.
 */
#include "Exceptions.h"
#include "SwfFileInfo.h"
#include "TestSupport.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>

TEST(SwfHeader, BitFieldsReadMostSignificantFirst)
{
    // Case {3, 3} reads bits 3 to 5 of 10110000, which are 1, 0, 0, giving 0b100. Case {4, 12}
    // reads the low nibble of the first byte followed by the whole second byte.
    const uint8_t bytes[] = {0b10110000, 0b00001111, 0xFF, 0xFF, 0xFF, 0xFF};
    struct Case { int Pos, Count; uint32_t Value; };
    // A count of zero is expected to give 0, and so is a count of 132, which is more than 32 bits.
    for (auto c : {Case{0, 5, 0b10110}, Case{0, 0, 0}, Case{3, 3, 0b100}, Case{4, 12, 0b000000001111},
                   Case{12, 4, 0xF}, Case{8, 128 + 4, 0}, Case{16, 32, 0xFFFFFFFF}})
        EXPECT_EQ(ReadSwfBits(bytes, c.Pos, c.Count), c.Value) << c.Pos << "/" << c.Count;
}

TEST(SwfHeader, FixturesMatchTheirManifest)
{
    kvtest::TempDir dir;
    auto made = kvtest::Run(kvtest::Python() + " " + kvtest::Quote(std::string(KV_SOURCE_DIR) +
                                                                   "/tests/metadata/make_swf.py") +
                            " " + kvtest::Quote(dir.Path()));
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    std::ifstream manifest(dir.File("manifest.txt"));
    std::string name, signature;
    int ok, version, xmin, xmax, ymin, ymax, rateInt, rateFrac, frames;
    int rows = 0;
    // Each manifest row holds name, ok (1 read, 0 refused, negative throws), signature or "-",
    // version, four bounds, the two rate parts and the frame count.
    while (manifest >> name >> ok >> signature >> version >> xmin >> xmax >> ymin >> ymax >> rateInt >> rateFrac >>
           frames) {
        ++rows;
        SCOPED_TRACE(name);
        TSwfHeaderInfo info;
        std::memset(&info, 0xAB, sizeof(info));
        if (ok < 0) {
            // A negative ok marks a compressed body that fails to inflate, which must raise rather
            // than return.
            EXPECT_THROW(ReadSwfHeader(dir.File(name), info), EZDecompressionError);
            continue;
        }
        EXPECT_EQ(ReadSwfHeader(dir.File(name), info), ok == 1);
        if (signature == "-") {
            // A "-" signature marks a file too short for the header; the 0xAB fill must survive.
            EXPECT_EQ(info.SwfVersion, 0xAB) << "a refused short file leaves the record untouched";
            continue;
        }
        EXPECT_EQ(std::string(info.Signature, 3), signature);
        EXPECT_EQ(info.SwfVersion, version);
        if (ok != 1) {
            // When the file is refused with a signature, only the first eight bytes may be
            // written.
            EXPECT_EQ(uint32_t(info.Xmin), 0xABABABABu) << "fields after the first eight bytes stay untouched";
            continue;
        }
        EXPECT_EQ(int32_t(info.Xmin), xmin);
        EXPECT_EQ(int32_t(info.Xmax), xmax);
        EXPECT_EQ(int32_t(info.Ymin), ymin);
        EXPECT_EQ(int32_t(info.Ymax), ymax);
        EXPECT_EQ(info.FrameRateInteger, rateInt);
        EXPECT_EQ(info.FrameRateFraction, rateFrac);
        EXPECT_EQ(uint32_t(info.FrameCount), uint32_t(frames));
    }
    // Without this check, an empty manifest would let the test pass with nothing tested.
    EXPECT_GT(rows, 0) << "the fixture script wrote no manifest";
}

TEST(SwfHeader, MissingFileIsFalseWithoutRaising)
{
    TSwfHeaderInfo info{};
    // The read must return false here; a throw would fail this expectation.
    EXPECT_FALSE(ReadSwfHeader("/nonexistent/movie.swf", info));
}

TEST(SwfHeader, CorpusMoviesHavePlausibleStages)
{
    std::string corpus = kvtest::CorpusDir();
    if (corpus.empty())
        GTEST_SKIP() << "shared corpus not found";
    auto files = kvtest::ListFiles(corpus + "/swf", ".swf");
    if (files.empty())
        GTEST_SKIP() << "no SWF movies in the corpus";
    for (const auto& file : files) {
        TSwfHeaderInfo info{};
        auto head = kvtest::ReadFile(file);
        // Movies compressed with LZMA ("ZWS") are not read by this header reader.
        bool readable = head.size() >= 23 && (std::memcmp(head.data(), "FWS", 3) == 0 ||
                                              (std::memcmp(head.data(), "CWS", 3) == 0 && head[3] >= 6));
        // The reader's result must agree with the readability judged from the raw bytes: at least
        // 23 bytes, and FWS, or CWS with version 6 or more.
        ASSERT_EQ(ReadSwfHeader(file, info), readable) << file;
        if (!readable)
            continue;
        // Every readable movie must have a stage of positive width and height.
        EXPECT_GT(info.Xmax - info.Xmin, 0) << file;
        EXPECT_GT(info.Ymax - info.Ymin, 0) << file;
        EXPECT_GE(info.SwfVersion, 1) << file;
    }
}
