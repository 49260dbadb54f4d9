#include "Jpeg.h"
#include "AllFormats.h"
#include "Graphics.h"
#include "JpegBudget.h"
#include "TestSupport.h"
#include "UserText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

using kvtest::RgbImage;

namespace {

const std::string kOracle = std::string(KV_SOURCE_DIR) + "/tests/platform/pillow_oracle.py";

// Pillow writes the small JPEG fixtures once for the whole program, with its own decodes beside them.
class JpegFixtures : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Dir = new kvtest::TempDir();
        const auto r = kvtest::Run(kvtest::Quote(kvtest::Python()) + " " + kvtest::Quote(kOracle) + " jpeg-fixtures "
            + kvtest::Quote(Dir->Path()));
        Ready = r.ExitCode == 0;
        if (!Ready)
            Problem = r.Output;
    }
    static void TearDownTestSuite()
    {
        delete Dir;
        Dir = nullptr;
    }
    void SetUp() override
    {
        if (!Ready)
            KV_SKIP_WITHOUT_TOOL("Pillow could not write the fixtures: " << Problem);
    }
    static std::string File(const std::string& name) { return Dir->File(name); }

    static inline kvtest::TempDir* Dir = nullptr;
    static inline bool Ready = false;
    static inline std::string Problem;
};

RgbImage Decoded(TJPEGImage& jpeg)
{
    return kvtest::ToRgb(jpeg.Bitmap());
}

double MeanDifference(const RgbImage& a, const RgbImage& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.Pixels.size(); ++i)
        sum += std::abs(int(a.Pixels[i]) - int(b.Pixels[i]));
    return a.Pixels.empty() ? 0 : sum / double(a.Pixels.size());
}

// Smooth colour ramps, which a good quality setting keeps closely.
std::unique_ptr<TBitmap> TestPicture(int w, int h)
{
    auto bitmap = std::make_unique<TBitmap>(w, h, pf24bit);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = bitmap->ScanLine(y);
        for (int x = 0; x < w; ++x) {
            row[3 * x] = uint8_t(x * 255 / std::max(1, w - 1));
            row[3 * x + 1] = uint8_t(y * 255 / std::max(1, h - 1));
            row[3 * x + 2] = uint8_t((x + y) * 255 / std::max(1, w + h - 2));
        }
    }
    return bitmap;
}

std::vector<uint8_t> Bytes(const std::string& file)
{
    return kvtest::ReadFile(file);
}

void LoadBytes(TJPEGImage& jpeg, const std::vector<uint8_t>& bytes)
{
    TMemoryStream stream(bytes);
    jpeg.LoadFromStream(stream);
}

// Offset of the first byte after the SOFn marker code, or npos.
size_t FindFrameHeader(const std::vector<uint8_t>& data)
{
    for (size_t i = 2; i + 9 < data.size(); ++i)
        if (data[i] == 0xFF && (data[i + 1] == 0xC0 || data[i + 1] == 0xC2))
            return i + 2;
    return std::string::npos;
}

size_t FindScanStart(const std::vector<uint8_t>& data)
{
    for (size_t i = 2; i + 1 < data.size(); ++i)
        if (data[i] == 0xFF && data[i + 1] == 0xDA)
            return i;
    return std::string::npos;
}

} // namespace

// Every colour model and every scale against Pillow's decode through libjpeg in its accurate mode.
TEST_F(JpegFixtures, AccurateDecodeMatchesPillowAtEveryScale)
{
    const struct {
        TJPEGScale Scale;
        const char* Suffix;
    } scales[] = { { jsFullSize, "" }, { jsHalf, "_2" }, { jsQuarter, "_4" }, { jsEighth, "_8" } };
    for (const char* name : { "rgb", "progressive", "gray", "cmyk", "cmyk_plain" }) {
        for (const auto& s : scales) {
            SCOPED_TRACE(std::string(name) + s.Suffix);
            TJPEGImage jpeg;
            jpeg.LoadFromFile(File(std::string(name) + ".jpg"));
            jpeg.SetScale(s.Scale);
            const RgbImage expected = kvtest::ReadPpm(File(std::string(name) + s.Suffix + ".ppm"));
            EXPECT_EQ(jpeg.Width(), expected.Width);
            EXPECT_EQ(jpeg.Height(), expected.Height);
            // CMYK to RGB is our own arithmetic; Pillow rounds its product differently by one step.
            const int tolerance = std::string(name).starts_with("cmyk") ? 2 : 0;
            EXPECT_EQ(kvtest::CompareRgb(Decoded(jpeg), expected, tolerance), "");
        }
    }
}

TEST_F(JpegFixtures, ScaledSizesRoundUpAndFollowScaleChangesAfterDecoding)
{
    TJPEGImage jpeg;
    jpeg.LoadFromFile(File("rgb.jpg")); // 101 x 67
    const struct {
        TJPEGScale Scale;
        int W, H;
    } cases[] = { { jsFullSize, 101, 67 }, { jsHalf, 51, 34 }, { jsQuarter, 26, 17 }, { jsEighth, 13, 9 },
        { jsFullSize, 101, 67 } };
    for (const auto& c : cases) {
        jpeg.SetScale(c.Scale);
        EXPECT_EQ(jpeg.Width(), c.W);
        EXPECT_EQ(jpeg.Height(), c.H);
        // The decoded bitmap follows a scale chosen after an earlier decode.
        EXPECT_EQ(jpeg.Bitmap().Width(), c.W);
        EXPECT_EQ(jpeg.Bitmap().Height(), c.H);
    }
}

// YCCK, the other four-channel model, written here through libjpeg itself (Pillow cannot write it) and read back
// by Pillow as the reference.
TEST_F(JpegFixtures, YcckFilesDecodeLikePillowReadsThem)
{
    const int w = 24, h = 16;
    std::vector<uint8_t> cmyk(size_t(w) * h * 4);
    for (size_t i = 0; i < cmyk.size(); ++i)
        cmyk[i] = uint8_t((i * 37 + i / 96 * 11) % 256);
    const std::string file = File("ycck.jpg");
    FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    jpeg_compress_struct c {};
    jpeg_error_mgr err {};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, out);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, JCS_YCCK);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = &cmyk[size_t(c.next_scanline) * w * 4];
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(out);

    const std::string ppm = File("ycck.ppm");
    const auto r = kvtest::Run(kvtest::Quote(kvtest::Python()) + " " + kvtest::Quote(kOracle) + " describe "
        + kvtest::Quote(file) + " " + kvtest::Quote(ppm));
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_TRUE(r.Output.starts_with("CMYK ")) << r.Output;
    TJPEGImage jpeg;
    jpeg.LoadFromFile(file);
    EXPECT_EQ(kvtest::CompareRgb(Decoded(jpeg), kvtest::ReadPpm(ppm), 2), "");
}

// Fast mode (integer DCT, no fancy upsampling) against ImageMagick decoding through libjpeg with the same two
// settings; CMYK, which ImageMagick converts its own way, only against Pillow's accurate decode.
TEST_F(JpegFixtures, FastDecodeMatchesImageMagicksFastDecode)
{
    for (const char* name : { "rgb", "progressive", "gray", "cmyk" }) {
        SCOPED_TRACE(name);
        TJPEGImage jpeg;
        jpeg.SetPerformance(jpBestSpeed);
        jpeg.LoadFromFile(File(std::string(name) + ".jpg"));
        const RgbImage fast = Decoded(jpeg);
        const RgbImage accurate = kvtest::ReadPpm(File(std::string(name) + ".ppm"));
        EXPECT_NE(kvtest::CompareRgb(fast, accurate, 0), "") << "fast mode not in effect";
        if (std::string(name) == "cmyk") {
            EXPECT_LT(MeanDifference(fast, accurate), 3.0);
        } else {
            const std::string ppm = File(std::string(name) + "_fast.ppm");
            const auto r = kvtest::Run("convert -define jpeg:dct-method=ifast -define jpeg:fancy-upsampling=off "
                + kvtest::Quote(File(std::string(name) + ".jpg")) + " " + kvtest::Quote(ppm));
            if (r.ExitCode != 0)
                KV_SKIP_WITHOUT_TOOL("ImageMagick failed: " << r.Output);
            EXPECT_EQ(kvtest::CompareRgb(fast, kvtest::ReadPpm(ppm), 0), "");
        }
        // Switching back to accurate decoding decodes again.
        jpeg.SetPerformance(jpBestQuality);
        EXPECT_EQ(kvtest::CompareRgb(Decoded(jpeg), accurate, std::string(name) == "cmyk" ? 2 : 0), "");
    }
}

TEST_F(JpegFixtures, DrawStretchesTheDecodedPictureIntoTheRectangle)
{
    TJPEGImage jpeg;
    jpeg.LoadFromFile(File("rgb.jpg"));
    jpeg.SetScale(jsQuarter);
    TBitmap canvasBitmap(60, 40, pf24bit);
    canvasBitmap.Canvas().Draw(5, 3, &jpeg);
    const TBitmap& decoded = jpeg.Bitmap();
    for (const auto& [x, y] : { std::pair { 0, 0 }, { 25, 16 }, { 12, 9 } }) {
        EXPECT_EQ(canvasBitmap.GetPixel(5 + x, 3 + y), decoded.GetPixel(x, y)) << x << "," << y;
    }
    EXPECT_EQ(canvasBitmap.GetPixel(4, 3), clBlack);
    EXPECT_EQ(canvasBitmap.GetPixel(5 + 26, 3), clBlack);
}

// Opening reads the header alone: a file whose image data is cut off right after the scan header opens with its
// size, and decoding it later ends early with a warning, not a failure.
TEST_F(JpegFixtures, LoadReadsOnlyTheHeaderAndTruncatedDataStillDecodes)
{
    std::vector<uint8_t> data = Bytes(File("rgb.jpg"));
    const size_t sos = FindScanStart(data);
    ASSERT_NE(sos, std::string::npos);
    for (size_t keep : { sos + 14, sos + 200, data.size() - 2 }) {
        SCOPED_TRACE(keep);
        std::vector<uint8_t> cut(data.begin(), data.begin() + std::min(keep, data.size()));
        TJPEGImage jpeg;
        LoadBytes(jpeg, cut);
        EXPECT_EQ(jpeg.Width(), 101);
        EXPECT_EQ(jpeg.Height(), 67);
        EXPECT_NO_THROW(jpeg.Bitmap());
        EXPECT_EQ(jpeg.Bitmap().Width(), 101);
    }
}

TEST_F(JpegFixtures, BadFilesRaiseTheLibrarysMessageAndKeepThePreviousPicture)
{
    const std::vector<uint8_t> good = Bytes(File("rgb.jpg"));
    const size_t sof = FindFrameHeader(good);
    ASSERT_NE(sof, std::string::npos);
    auto withSize = [&](int w, int h) {
        std::vector<uint8_t> d = good;
        d[sof + 3] = uint8_t(h >> 8), d[sof + 4] = uint8_t(h);
        d[sof + 5] = uint8_t(w >> 8), d[sof + 6] = uint8_t(w);
        return d;
    };
    const struct {
        const char* Name;
        std::vector<uint8_t> Data;
        const char* MessagePart;
    } cases[] = {
        { "empty", {}, "" },
        { "not a JPEG", { 'G', 'I', 'F', '8', '9', 'a', 0, 0 }, "Not a JPEG file" },
        { "header cut inside a table", std::vector<uint8_t>(good.begin(), good.begin() + 30), "" },
        { "zero width", withSize(0, 67), "" },
        { "65000 x 65000", withSize(65000, 65000), "too large" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TJPEGImage jpeg;
        jpeg.LoadFromFile(File("gray.jpg"));
        try {
            LoadBytes(jpeg, c.Data);
            ADD_FAILURE() << "no exception";
        } catch (const EJPEG& e) {
            EXPECT_FALSE(e.Message().empty());
            EXPECT_NE(e.Message().find(c.MessagePart), std::string::npos) << e.Message();
        }
        EXPECT_EQ(jpeg.Width(), 101);
        EXPECT_NO_THROW(jpeg.Bitmap());
    }
    static_assert(std::is_base_of_v<EInvalidGraphic, EJPEG>);
}

namespace {

// A JPEG with flat tables in which every code is one bit: '0' is the DC difference 0 and the AC end of band, so a
// scan's data of zero bytes, or none at all, decodes to a flat picture.
struct TFlatScan {
    std::vector<uint8_t> Components; // component numbers, from 1
    int Ss = 0, Se = 0, Ah = 0, Al = 0;
    size_t DataBytes = 0;
};

std::vector<uint8_t> FlatJpeg(
    uint8_t frameMarker, int width, int height, int components, const std::vector<TFlatScan>& scans)
{
    std::vector<uint8_t> out { 0xFF, 0xD8 };
    const auto segment = [&out](uint8_t marker, const std::vector<uint8_t>& body) {
        out.insert(out.end(), { 0xFF, marker, uint8_t((body.size() + 2) >> 8), uint8_t(body.size() + 2) });
        out.insert(out.end(), body.begin(), body.end());
    };
    std::vector<uint8_t> quant(65, 1);
    quant[0] = 0;
    segment(0xDB, quant);
    std::vector<uint8_t> frame { 8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width),
        uint8_t(components) };
    for (int c = 1; c <= components; ++c)
        frame.insert(frame.end(), { uint8_t(c), 0x11, 0 });
    segment(frameMarker, frame);
    for (uint8_t tableClass : { 0x00, 0x10 }) {
        std::vector<uint8_t> table(18, 0);
        table[0] = tableClass;
        table[1] = 1; // one code of one bit, for symbol 0
        segment(0xC4, table);
    }
    for (const TFlatScan& scan : scans) {
        std::vector<uint8_t> header { uint8_t(scan.Components.size()) };
        for (uint8_t c : scan.Components)
            header.insert(header.end(), { c, 0x00 });
        header.insert(header.end(), { uint8_t(scan.Ss), uint8_t(scan.Se), uint8_t(scan.Ah << 4 | scan.Al) });
        segment(0xDA, header);
        out.insert(out.end(), scan.DataBytes, 0);
    }
    out.insert(out.end(), { 0xFF, 0xD9 });
    return out;
}

} // namespace

// Damaged files can repeat scans without end, and the library decodes a scan that gives no new coefficient bit again
// or warns and goes on: such a scan is refused as its header is read, before any of its blocks is visited. Scans
// that each add bits are held to visiting the picture's blocks 100 times, the most jpegtran's scripts of 100 scans
// take (those read: RealProgressiveFilesDecodeAsDjpegDecodesThem), so the 101st of 127 such scans is refused.
TEST_F(JpegFixtures, ScansThatAddNothingOrPassTheBudgetAreRefusedAtOnce)
{
    const std::vector<uint8_t> data = Bytes(File("progressive.jpg"));
    const size_t first = FindScanStart(data);
    ASSERT_NE(first, std::string::npos);
    std::vector<uint8_t> rest(data.begin() + long(first) + 2, data.end());
    const size_t second = FindScanStart(rest);
    ASSERT_NE(second, std::string::npos);
    const std::vector<uint8_t> scan(data.begin() + long(first), data.begin() + long(first + 2 + second));
    std::vector<uint8_t> repeated(data.begin(), data.begin() + long(first));
    for (int i = 0; i < 1000; ++i)
        repeated.insert(repeated.end(), scan.begin(), scan.end());
    repeated.insert(repeated.end(), data.end() - 2, data.end());

    std::vector<TFlatScan> fullThenEmpty { { { 1, 2, 3 }, 0, 0, 0, 0, 3 * 64 / 8 } };
    for (int i = 0; i < 999; ++i)
        fullThenEmpty.push_back({ { uint8_t(1 + i % 3) }, 0, 0, 0, 0, 0 });
    // The AC band of each component again, after every coefficient is whole.
    std::vector<TFlatScan> bandAgain { { { 1, 2, 3 }, 0, 0, 0, 0, 0 } };
    for (uint8_t c : { 1, 2, 3, 1 })
        bandAgain.push_back({ { c }, 1, 63, 0, 0, 0 });
    // Refinement scans that lower no coefficient's bit: the same bit twice.
    const std::vector<TFlatScan> refinedTwice { { { 1 }, 0, 0, 0, 2, 0 }, { { 1 }, 0, 0, 2, 1, 0 },
        { { 1 }, 0, 0, 2, 1, 0 } };
    // A sequential picture whose scans each hold one component, the first of them twice.
    std::vector<TFlatScan> sequential;
    for (uint8_t c : { 1, 2, 3, 1 })
        sequential.push_back({ { c }, 0, 63, 0, 0, 0 });
    // Every scan adds a bit: the DC coefficient whole, each AC coefficient's upper bits, then its last bit.
    std::vector<TFlatScan> longScript { { { 1 }, 0, 0, 0, 0, 0 } };
    for (int al : { 1, 0 })
        for (int k = 1; k < 64; ++k)
            longScript.push_back({ { 1 }, k, k, al == 0 ? 1 : 0, al, 0 });

    // The refusal says which: a scan that repeats what came before, or more scans than the budget takes.
    const std::string repeats = "JPEG file has a scan that repeats what an earlier one gave";
    const std::string tooMany = "JPEG file has too many scans";
    struct TCase {
        const char* Name;
        std::vector<uint8_t> File;
        int ScansRead;
        uint64_t Blocks; // of the picture, in whole MCUs
        std::string Refusal;
        const char* Variable; // the message text that says it in the window's language
    };
    const TCase cases[] = {
        { "the first scan of a real file 1,000 times", repeated, 1, 7 * 5 * 6, repeats, "MsgJpegScanRepeats" },
        { "one scan that fills every block, then 999 empty ones", FlatJpeg(0xC2, 64, 64, 3, fullThenEmpty), 1, 3 * 64,
            repeats, "MsgJpegScanRepeats" },
        { "a component's AC band twice", FlatJpeg(0xC2, 64, 64, 3, bandAgain), 4, 3 * 64, repeats,
            "MsgJpegScanRepeats" },
        { "the same refinement twice", FlatJpeg(0xC2, 64, 64, 1, refinedTwice), 2, 64, repeats, "MsgJpegScanRepeats" },
        { "a sequential component twice", FlatJpeg(0xC0, 64, 64, 3, sequential), 3, 3 * 64, repeats,
            "MsgJpegScanRepeats" },
        { "127 scans that each add a bit", FlatJpeg(0xC2, 64, 64, 1, longScript), 100, 64, tooMany,
            "MsgJpegTooManyScans" },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TJPEGImage jpeg;
        LoadBytes(jpeg, c.File);
        try {
            jpeg.DIBNeeded();
            ADD_FAILURE() << "decoded";
        } catch (const EJPEG& e) {
            EXPECT_EQ(e.Message(), c.Refusal);
            ASSERT_NE(UserTextOf(e), nullptr);
            EXPECT_STREQ(UserTextOf(e)->Variable, c.Variable);
        }
        // The refused scan was never decoded, and the ones before it visited the picture's blocks 100 times at most
        // (the real file is 101 x 67 pixels: 7 x 5 MCUs of four luma and two chroma blocks).
        const TJpegScanWork work = LastJpegScanWork();
        EXPECT_EQ(work.Scans, c.ScansRead);
        EXPECT_LE(work.Blocks, 100 * c.Blocks);
    }
}

// Small files that ask for far more than their data holds end at once with the clear refusal, in a child whose
// memory is capped well below what their declared pictures take: Huffman-coded data takes a bit for every block at
// least, so a thousand empty scans of 8192 x 8192 in 10 KB and a bare 16384 x 16384 header are refused before the
// coefficients are set up, and a scan that fills every block followed by 999 empty ones ends at the first empty one.
TEST(JpegBudget, FilesThatCannotFillTheirPictureEndAtOnce)
{
    const std::pair<const char*, const char*> cases[] = {
        { "progressive_1000_scans.jpg", "JPEG image is too large" },
        { "progressive_1200_scans.jpg", "JPEG image is too large" },
        { "progressive_header_16384.jpg", "JPEG image is too large" },
        { "progressive_filled_1000_scans.jpg", "JPEG file has a scan that repeats what an earlier one gave" },
    };
    for (const auto& [name, answer] : cases) {
        SCOPED_TRACE(name);
        const std::string file = kvtest::BudgetPicture(name);
        const kvtest::CappedRun run = kvtest::RunWithMemoryCap(int64_t(256) << 20, [&file] {
            try {
                TJPEGImage jpeg;
                jpeg.LoadFromFile(file);
                jpeg.DIBNeeded();
                return std::to_string(jpeg.Width()) + " x " + std::to_string(jpeg.Height());
            } catch (const EJPEG& e) {
                return e.Message();
            }
        });
        ASSERT_TRUE(run.Answered) << run.Text;
        EXPECT_EQ(run.Text, answer);
    }
}

namespace {

// jpegtran scan scripts, a scan a line ("components: Ss Se Ah Al;"). Bands splits the AC coefficients of a component
// into count scans at full precision; Refined gives a band from bit al down, one scan a bit.
std::string Bands(const char* component, int count, int from = 1, int to = 63)
{
    std::string script;
    for (int i = 0; i < count; ++i) {
        const int first = from + i * (to - from + 1) / count, last = from + (i + 1) * (to - from + 1) / count - 1;
        script += std::string(component) + ": " + std::to_string(first) + " " + std::to_string(last) + " 0 0;\n";
    }
    return script;
}

std::string Refined(const char* components, int ss, int se, int al)
{
    const std::string band = std::string(components) + ": " + std::to_string(ss) + " " + std::to_string(se) + " ";
    std::string script = band + "0 " + std::to_string(al) + ";\n";
    for (int bit = al; bit > 0; --bit)
        script += band + std::to_string(bit) + " " + std::to_string(bit - 1) + ";\n";
    return script;
}

} // namespace

// Real progressive files still decode, pixel for pixel as djpeg decodes them: libjpeg's own script, jpegtran's
// longest scripts (100 scans, its most; one coefficient a scan, or bands refined bit by bit from bit 10, its
// highest) over a picture that does not fill its last MCUs, and arithmetic-coded ones, whose flat pictures take a
// few hundred bytes at any size.
TEST(JpegBudget, RealProgressiveFilesDecodeAsDjpegDecodesThem)
{
    kvtest::TempDir dir;
    kvtest::RgbImage ramp { 390, 250, {} };
    for (int y = 0; y < ramp.Height; ++y)
        for (int x = 0; x < ramp.Width; ++x)
            ramp.Pixels.insert(ramp.Pixels.end(), { uint8_t(x * 2 / 3), uint8_t(y), uint8_t((x ^ y) & 0xF0) });
    kvtest::WritePpm(dir.File("ramp.ppm"), ramp);
    const kvtest::RgbImage flat { 4096, 4096, std::vector<uint8_t>(size_t(4096) * 4096 * 3, 90) };
    kvtest::WritePpm(dir.File("flat.ppm"), flat);
    std::string eighteen = "0: 0 0 0 1;\n";
    for (int band = 1; band < 64; band += 8)
        eighteen += "0: " + std::to_string(band) + " " + std::to_string(std::min(band + 7, 63)) + " 0 1;\n";
    for (int band = 1; band < 64; band += 8)
        eighteen += "0: " + std::to_string(band) + " " + std::to_string(std::min(band + 7, 63)) + " 1 0;\n";
    eighteen += "0: 0 0 1 0;\n";
    std::string greyRefined = Refined("0", 0, 0, 10);
    for (int band = 1; band < 57; band += 8)
        greyRefined += Refined("0", band, band + 7, 10);
    greyRefined += Refined("0", 57, 60, 10) + Bands("0", 1, 61, 63);
    std::string colourRefined = Refined("0 1 2", 0, 0, 10);
    for (const char* component : { "0", "1" })
        for (int band = 1; band < 64; band += 21)
            colourRefined += Refined(component, band, band + 20, 10);
    colourRefined += Refined("2", 1, 20, 10) + Refined("2", 21, 40, 10) + Bands("2", 1, 41, 63);
    const std::string grey = "cjpeg -grayscale ramp.ppm | jpegtran -scans scans.txt";
    const std::string colour = "cjpeg ramp.ppm | jpegtran -scans scans.txt";
    struct TCase {
        const char* Name;
        std::string Writer;
        std::string Script;
    };
    const TCase cases[] = {
        { "libjpeg's script", "cjpeg -progressive ramp.ppm", "" },
        { "eighteen scans of grey", grey, eighteen },
        { "64 scans of grey, a coefficient each", grey, "0: 0 0 0 0;\n" + Bands("0", 63) },
        { "97 scans of colour", colour, "0 1 2: 0 0 0 0;\n" + Bands("0", 63) + Bands("1", 16) + Bands("2", 17) },
        { "100 scans of colour", colour, "0 1 2: 0 0 0 0;\n" + Bands("0", 63) + Bands("1", 18) + Bands("2", 18) },
        { "100 scans of grey refined bit by bit", grey, greyRefined },
        { "100 scans of colour refined bit by bit", colour, colourRefined },
        { "arithmetic-coded", "cjpeg -progressive -arithmetic ramp.ppm", "" },
        { "a flat 4096 x 4096 picture, arithmetic-coded", "cjpeg -progressive -arithmetic flat.ppm", "" },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        kvtest::WriteFile(dir.File("scans.txt"), std::vector<uint8_t>(c.Script.begin(), c.Script.end()));
        const auto r = kvtest::Run(
            "cd " + kvtest::Quote(dir.Path()) + " && (" + c.Writer + ") > a.jpg && djpeg a.jpg | ppmtoppm > a.ppm");
        if (r.ExitCode == 127)
            KV_SKIP_WITHOUT_TOOL("cjpeg, jpegtran, djpeg or ppmtoppm is missing (libjpeg-turbo-progs, netpbm)");
        ASSERT_EQ(r.ExitCode, 0) << r.Output;
        TJPEGImage jpeg;
        jpeg.LoadFromFile(dir.File("a.jpg"));
        EXPECT_EQ(kvtest::CompareRgb(Decoded(jpeg), kvtest::ReadPpm(dir.File("a.ppm"))), "");
    }
}

// The writer's files as Pillow reads them: colour or one-channel grey, the standard tables scaled by the quality
// with baseline limits, and pixels close to the bitmap's.
TEST_F(JpegFixtures, WriterHonoursQualityAndGrayscale)
{
    const auto source = TestPicture(64, 48);
    const RgbImage original = kvtest::ToRgb(*source);
    const struct {
        bool Grayscale;
        int Quality;
        const char* Mode;
        int FirstLuminanceStep;
        int LargestStep;
    } cases[] = {
        { false, 50, "RGB", 16, 121 }, // the standard tables unscaled
        { false, 100, "RGB", 1, 1 },
        { false, 1, "RGB", 255, 255 }, // forced into baseline range
        { true, 75, "L", 8, 61 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Quality);
        TJPEGImage jpeg;
        jpeg.SetGrayscale(c.Grayscale);
        jpeg.Assign(source.get());
        jpeg.SetCompressionQuality(c.Quality);
        const std::string out = File("written.jpg");
        jpeg.SaveToFile(out);
        const std::string ppm = File("written.ppm");
        const auto r = kvtest::Run(kvtest::Quote(kvtest::Python()) + " " + kvtest::Quote(kOracle) + " describe "
            + kvtest::Quote(out) + " " + kvtest::Quote(ppm));
        ASSERT_EQ(r.ExitCode, 0) << r.Output;
        std::istringstream words(r.Output);
        std::string mode;
        int w = 0, h = 0, first = 0, largest = 0;
        words >> mode >> w >> h >> first >> largest;
        EXPECT_EQ(mode, c.Mode);
        EXPECT_EQ(w, 64);
        EXPECT_EQ(h, 48);
        EXPECT_EQ(first, c.FirstLuminanceStep);
        EXPECT_EQ(largest, c.LargestStep);
        if (!c.Grayscale && c.Quality >= 50) {
            EXPECT_LT(MeanDifference(kvtest::ReadPpm(ppm), original), 3.0);
        }
    }
}

// Bitmaps of other formats are compressed as the colours they show.
TEST_F(JpegFixtures, WriterTakesBitmapsOfAnyFormat)
{
    const auto ramps = TestPicture(48, 32);
    for (const TPixelFormat format : { pf1bit, pf8bit, pf16bit, pf32bit }) {
        SCOPED_TRACE(int(format));
        TBitmap source;
        source.Assign(ramps.get());
        source.SetPixelFormat(format);
        TJPEGImage jpeg;
        jpeg.Assign(&source);
        jpeg.SetCompressionQuality(95);
        const std::string out = File("format.jpg"), ppm = File("format.ppm");
        jpeg.SaveToFile(out);
        const auto r = kvtest::Run(kvtest::Quote(kvtest::Python()) + " " + kvtest::Quote(kOracle) + " describe "
            + kvtest::Quote(out) + " " + kvtest::Quote(ppm));
        ASSERT_EQ(r.ExitCode, 0) << r.Output;
        // Indexed pictures have hard colour steps, which cost a JPEG more.
        const bool indexed = format == pf1bit || format == pf8bit;
        EXPECT_LT(MeanDifference(kvtest::ReadPpm(ppm), kvtest::ToRgb(source)), indexed ? 8.0 : 3.0);
    }
}

TEST_F(JpegFixtures, SavingALoadedFileWritesItsOwnBytes)
{
    const std::vector<uint8_t> data = Bytes(File("progressive.jpg"));
    TJPEGImage jpeg;
    LoadBytes(jpeg, data);
    jpeg.SetCompressionQuality(5); // a setting for the next compression, not a change of the picture
    TMemoryStream out;
    jpeg.SaveToStream(out);
    EXPECT_EQ(out.Data(), data);
}

TEST_F(JpegFixtures, AssignedBitmapDecodesBackAndOtherClassesAreRefused)
{
    const auto source = TestPicture(40, 30);
    TJPEGImage jpeg;
    jpeg.Assign(source.get());
    EXPECT_EQ(jpeg.Width(), 40);
    EXPECT_EQ(jpeg.Height(), 30);
    jpeg.JPEGNeeded();
    // A copy made through a bitmap holds the compressed picture, decoded.
    TJPEGImage copy;
    copy.Assign(&jpeg);
    copy.SetScale(jsHalf);
    TBitmap target;
    target.Assign(&copy);
    EXPECT_EQ(target.Width(), 20);
    EXPECT_EQ(target.Height(), 15);

    struct TOther : TPersistent { };
    TOther other;
    EXPECT_THROW(jpeg.Assign(&other), EConvertError);
    TJPEGImage empty;
    EXPECT_THROW(empty.SaveToFile(File("never.jpg")), EJPEG);
}

// An empty picture cannot be compressed; the failed save leaves the old file in place.
TEST_F(JpegFixtures, FailedSaveKeepsTheExistingFile)
{
    const std::string target = File("keep.jpg");
    kvtest::WriteFile(target, { 1, 2, 3 });
    TJPEGImage jpeg;
    TBitmap nothing;
    jpeg.Assign(&nothing);
    EXPECT_THROW(jpeg.SaveToFile(target), EJPEG);
    EXPECT_EQ(kvtest::ReadFile(target), (std::vector<uint8_t> { 1, 2, 3 }));
    for (const auto& entry : std::filesystem::directory_iterator(Dir->Path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("keep.jpg.")) << entry.path();
}

TEST_F(JpegFixtures, RegisteredForItsExtensionsAndShownByTheTool)
{
    RegisterAllFormats();
    for (const char* ext : { "jpg", "JPEG", ".jpe" })
        EXPECT_EQ(TPicture::FindGraphicClass(ext), &GraphicClassOf<TJPEGImage>()) << ext;
    const std::string jpe = File("copy.JPE");
    kvtest::WriteFile(jpe, Bytes(File("rgb.jpg")));
    const auto r = kvtest::Run(
        kvtest::Quote(kvtest::DecodeTool()) + " " + kvtest::Quote(jpe) + " " + kvtest::Quote(File("tool.ppm")));
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_EQ(kvtest::CompareRgb(kvtest::ReadPpm(File("tool.ppm")), kvtest::ReadPpm(File("rgb.ppm")), 0), "");
}

// Every file of the EXIF corpus, including the broken ones, either decodes or raises our exception; the sizes of
// the files Pillow can open are the sizes we report.
TEST(Jpeg, ExifCorpusKeepsTheProcessAliveAndSizesMatchPillow)
{
    const std::string root = kvtest::CorpusDir().empty() ? "" : kvtest::CorpusDir() + "/exif";
    if (root.empty() || !std::filesystem::is_directory(root))
        GTEST_SKIP() << "EXIF corpus not present";
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    std::string command = kvtest::Quote(kvtest::Python()) + " " + kvtest::Quote(kOracle) + " sizes";
    for (const auto& f : files)
        command += " " + kvtest::Quote(f);
    const auto pillow = kvtest::Run(command);
    ASSERT_EQ(pillow.ExitCode, 0) << pillow.Output;
    std::istringstream lines(pillow.Output);

    int opened = 0;
    for (const auto& file : files) {
        SCOPED_TRACE(file);
        std::string expected;
        std::getline(lines, expected);
        const bool broken = file.find("/invalid/") != std::string::npos;
        TJPEGImage jpeg;
        jpeg.SetPerformance(jpBestSpeed);
        try {
            jpeg.LoadFromFile(file);
            if (expected != "error") {
                EXPECT_EQ(std::to_string(jpeg.Width()) + " " + std::to_string(jpeg.Height()), expected);
            }
            jpeg.DIBNeeded();
            jpeg.SetScale(jsEighth);
            jpeg.DIBNeeded();
            ++opened;
        } catch (const Exception& e) {
            EXPECT_TRUE(broken || expected == "error") << e.Message();
        }
    }
    EXPECT_GT(opened, 0);
}
