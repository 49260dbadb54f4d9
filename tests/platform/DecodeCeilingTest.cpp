// The measured ceiling behind the readers' own bounds: a decode that has spent its CPU time is refused, whatever the
// file. The cost is one the bounds cannot see: a clock of the test's that passes the ceiling at a given reading, so
// the readers must read it as they go (between the scans and rows of blocks of a JPEG stream, the strips and rows of
// a TIFF file, the channels and rows of a Photoshop file and the rows of a PNG file), not only at the start or end.

#include "AllFormats.h"
#include "CpuClock.h"
#include "Jpeg.h"
#include "PictureLimits.h"
#include "PngCodec.h"
#include "RasterFormats.h"
#include "TestSupport.h"
#include "TiffWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kSide = 64;

// A grey ramp, so that no reader can take a row for the one before.
std::unique_ptr<TBitmap> Ramp()
{
    auto bitmap = std::make_unique<TBitmap>(kSide, kSide, pf24bit);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide * 3; ++x)
            bitmap->ScanLine(y)[x] = uint8_t(x + 3 * y);
    return bitmap;
}

Bytes Saved(TGraphic& graphic)
{
    TMemoryStream out;
    graphic.SaveToStream(out);
    return out.Data();
}

Bytes SequentialJpeg()
{
    TJPEGImage jpeg;
    jpeg.Assign(Ramp().get());
    return Saved(jpeg);
}

// A flat grey picture of the hostile pictures' generator in 20 progressive scans that each add a bit.
Bytes ProgressiveJpeg(bool arithmetic)
{
    kvtest::TempDir dir;
    const std::string code
        = std::string("import sys; sys.path.insert(0, sys.argv[1]); import make_budget_pictures as m; ")
        + "open(sys.argv[2], 'wb').write(m.jpeg_" + (arithmetic ? "arithmetic" : "huffman") + "_grey("
        + (arithmetic ? "64, 64" : "1024, 1024") + ", m.adding_a_bit_each(20)))";
    const kvtest::RunResult r = kvtest::Run(kvtest::Quote(kvtest::Python()) + " -c " + kvtest::Quote(code) + " "
        + kvtest::Quote(std::string(KV_SOURCE_DIR) + "/tests/support") + " " + kvtest::Quote(dir.File("a.jpg")));
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    return kvtest::ReadFile(dir.File("a.jpg"));
}

Bytes Tiff()
{
    TMemoryStream out;
    WriteTiffToStream(out, *Ramp());
    return out.Data();
}

// A JPEG stream in a single strip of a grey TIFF file.
Bytes TiffWithJpegStrip()
{
    TJPEGImage jpeg;
    jpeg.SetGrayscale(true);
    jpeg.Assign(Ramp().get());
    const Bytes strip = Saved(jpeg);
    Bytes file { 'I', 'I', 42, 0 };
    kvtest::Put32(file, 8);
    const std::vector<std::pair<uint16_t, uint32_t>> tags { { 256, kSide }, { 257, kSide }, { 258, 8 }, { 259, 7 },
        { 262, 1 }, { 273, 0 }, { 277, 1 }, { 278, kSide }, { 279, uint32_t(strip.size()) } };
    const uint32_t dataAt = 8 + 2 + 12 * uint32_t(tags.size()) + 4;
    kvtest::Put16(file, uint32_t(tags.size()));
    for (const auto& [tag, value] : tags) {
        kvtest::Put16(file, tag);
        kvtest::Put16(file, tag == 273 || tag == 279 ? 4 : 3);
        kvtest::Put32(file, 1);
        kvtest::Put32(file, tag == 273 ? dataAt : value);
    }
    kvtest::Put32(file, 0);
    file.insert(file.end(), strip.begin(), strip.end());
    return file;
}

// A raw or run-length grey Photoshop file of the ramp's first channel.
Bytes Psd(bool packed)
{
    Bytes file { '8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 1 };
    for (uint32_t v : { uint32_t(kSide), uint32_t(kSide) })
        file.insert(file.end(), { uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v) });
    file.insert(file.end(), { 0, 8, 0, 1 }); // 8 bits, grey
    file.insert(file.end(), 12, 0); // no mode data, resources or layers
    file.insert(file.end(), { 0, uint8_t(packed ? 1 : 0) });
    const std::unique_ptr<TBitmap> ramp = Ramp();
    if (packed) // each row a literal run of its 64 bytes
        for (int y = 0; y < kSide; ++y)
            file.insert(file.end(), { 0, kSide + 1 });
    for (int y = 0; y < kSide; ++y) {
        if (packed)
            file.push_back(kSide - 1);
        for (int x = 0; x < kSide; ++x)
            file.push_back(ramp->ScanLine(y)[3 * x]);
    }
    return file;
}

Bytes Png(bool interlaced)
{
    TPngPicture png;
    png.Assign(Ramp().get());
    png.InterlaceMethod = interlaced ? ilAdam7 : ilNone;
    return Saved(png);
}

struct TCeilingCase {
    const char* Name;
    Bytes File;
    std::function<std::unique_ptr<TGraphic>()> Make;
    std::string Refusal;
    std::string RefusalInside = Refusal; // when the clock passes the ceiling well into the decode
};

template <class T> std::function<std::unique_ptr<TGraphic>()> Maker()
{
    return [] { return std::make_unique<T>(); };
}

// Loads the file and draws it, which decodes a JPEG picture; its size, or the error's text.
std::string Decode(const TCeilingCase& c)
{
    try {
        std::unique_ptr<TGraphic> graphic = c.Make();
        TMemoryStream in(c.File.data(), c.File.size());
        graphic->LoadFromStream(in);
        TBitmap canvas(graphic->Width(), graphic->Height(), pf24bit);
        canvas.Canvas().Draw(0, 0, graphic.get());
        return std::to_string(graphic->Width()) + " x " + std::to_string(graphic->Height());
    } catch (const Exception& e) {
        return e.Message();
    }
}

class DecodeCeiling : public ::testing::Test {
protected:
    void TearDown() override { TDecodeCeiling::SetCpuClockForTesting(nullptr); }
};

TEST_F(DecodeCeiling, ADecodeThatSpentItsCpuIsRefusedBetweenItsRows)
{
    const std::string tiffTooLong = "Cannot load image. The TIF/TIFF image takes too long to decode.";
    const std::string psdTooLong = "Cannot load image. The PSD or PDD image takes too long to decode.";
    const std::string pngTooLong = "This \"Portable Network Graphics\" image takes too long to decode.";
    const TCeilingCase cases[] = {
        { "sequential JPEG", SequentialJpeg(), Maker<TJPEGImage>(), "JPEG image takes too long to decode" },
        { "progressive JPEG, Huffman-coded", ProgressiveJpeg(false), Maker<TJPEGImage>(),
            "JPEG image takes too long to decode" },
        { "progressive JPEG, arithmetic-coded", ProgressiveJpeg(true), Maker<TJPEGImage>(),
            "JPEG image takes too long to decode" },
        { "TIFF, a strip a row", Tiff(), Maker<TTIFFGraphic>(), tiffTooLong },
        { "TIFF, one JPEG strip: the strip's decoder reads the file's clock", TiffWithJpegStrip(),
            Maker<TTIFFGraphic>(), tiffTooLong, "JPEG strip takes too long to decode" },
        { "Photoshop, raw", Psd(false), Maker<TPSDGraphic>(), psdTooLong },
        { "Photoshop, run-length", Psd(true), Maker<TPSDGraphic>(), psdTooLong },
        { "PNG", Png(false), Maker<TPngPicture>(), pngTooLong },
        { "PNG, interlaced", Png(true), Maker<TPngPicture>(), pngTooLong },
    };
    for (const TCeilingCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string size = c.Name == std::string("progressive JPEG, Huffman-coded") ? "1024 x 1024" : "64 x 64";
        // Just under the ceiling from the first reading on, the picture decodes.
        int readings = 0;
        TDecodeCeiling::SetCpuClockForTesting([&] { return readings++ == 0 ? 0.0 : kMaxDecodeCpuSeconds * 0.99; });
        EXPECT_EQ(Decode(c), size);
        EXPECT_GT(readings, 10) << "the clock is read as the decode goes";
        // Past it from the tenth reading on, the decode ends with the refusal, read after read: a reader that reads
        // the clock only now and then would still decode the picture.
        for (const int past : { 2, 10 }) {
            SCOPED_TRACE(past);
            readings = 0;
            TDecodeCeiling::SetCpuClockForTesting([&] { return ++readings < past ? 0.0 : kMaxDecodeCpuSeconds; });
            EXPECT_EQ(Decode(c), past == 2 ? c.Refusal : c.RefusalInside);
            EXPECT_EQ(readings, past) << "refused at the reading that passes the ceiling";
        }
    }
}

// Blending a picture's partial transparency is the slow part of drawing it: inside a decode's ceiling the rows are
// blended within it, and past it the draw stops with ECeilingReached at the reading that passes.
TEST_F(DecodeCeiling, APngWithAlphaIsBlendedWithinTheCeiling)
{
    kvtest::TempDir dir;
    const std::string code = "import sys; from PIL import Image; "
                             "Image.linear_gradient('L').resize((1024, 256)).convert('RGBA').save(sys.argv[1])";
    const kvtest::RunResult made
        = kvtest::Run(kvtest::Quote(kvtest::Python()) + " -c " + kvtest::Quote(code) + " " + dir.File("a.png"));
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    const Bytes file = kvtest::ReadFile(dir.File("a.png"));
    TPngPicture png;
    TMemoryStream in(file.data(), file.size());
    png.LoadFromStream(in);
    auto drawn = [&] {
        TBitmap canvas(png.Width(), png.Height(), pf24bit);
        canvas.Canvas().Draw(0, 0, &png);
        return std::vector<uint8_t>(canvas.Bits(), canvas.Bits() + canvas.RowBytes() * canvas.Height());
    };
    const std::vector<uint8_t> outside = drawn();

    int readings = 0;
    TDecodeCeiling::SetCpuClockForTesting([&] { return readings++ == 0 ? 0.0 : kMaxDecodeCpuSeconds * 0.99; });
    {
        TDecodeCeiling decode;
        EXPECT_EQ(drawn(), outside);
    }
    EXPECT_GT(readings, 2) << "the clock is read as the rows are blended";

    readings = 0;
    TDecodeCeiling::SetCpuClockForTesting([&] { return ++readings < 3 ? 0.0 : kMaxDecodeCpuSeconds; });
    TDecodeCeiling decode;
    EXPECT_THROW(drawn(), ECeilingReached);
    EXPECT_EQ(readings, 3) << "stopped at the reading that passes the ceiling";
}

// A reader inside another's decode shares its time, and a decode after one that was refused has its own.
TEST_F(DecodeCeiling, DecodesWithinDecodesShareOneCeiling)
{
    double now = 0;
    TDecodeCeiling::SetCpuClockForTesting([&] { return now; });
    EXPECT_FALSE(TDecodeCeiling::Reached()) << "no decode under way";
    {
        TDecodeCeiling outer;
        now = kMaxDecodeCpuSeconds / 2;
        {
            TDecodeCeiling inner;
            EXPECT_FALSE(TDecodeCeiling::Reached());
            now = kMaxDecodeCpuSeconds;
            EXPECT_TRUE(TDecodeCeiling::Reached()) << "the inner decode counts from the outer one's start";
        }
        now = 0; // a clock that went back changes nothing once the ceiling is reached
        EXPECT_TRUE(TDecodeCeiling::Reached());
    }
    EXPECT_FALSE(TDecodeCeiling::Reached());
    TDecodeCeiling next;
    now = kMaxDecodeCpuSeconds * 0.99;
    EXPECT_FALSE(TDecodeCeiling::Reached());
}

} // namespace
