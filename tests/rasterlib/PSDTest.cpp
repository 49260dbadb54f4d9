// Photoshop files made by hand: every colour mode, both storages, and the damaged files the reader must refuse.

#include "RasterFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace rasterfix;

namespace {

const std::string InvalidFormat = "Invalid color format in PSD or PDD file.";

struct Case {
    const char* Name;
    PSDSpec Spec;
    TPixelFormat Format;
    std::vector<uint32_t> Pixels; // row by row
};

PSDSpec Spec(uint16_t Mode, uint16_t Channels, uint32_t Width, uint32_t Height, Bytes Data, uint16_t Depth = 8)
{
    PSDSpec s;
    s.Mode = Mode;
    s.Channels = Channels;
    s.Width = Width;
    s.Height = Height;
    s.Data = std::move(Data);
    s.Depth = Depth;
    return s;
}

PSDSpec Packed(PSDSpec s, std::vector<uint16_t> Counts)
{
    s.Compression = 1;
    s.Counts = std::move(Counts);
    return s;
}

PSDSpec WithModeData(PSDSpec s, Bytes Data)
{
    s.ColorModeData = std::move(Data);
    return s;
}

// A 772-byte palette, longer than 256 colours: red, green and blue each take a third.
Bytes LongPalette()
{
    Bytes b(772, 0);
    b[1] = 0x11; // red of colour 1
    b[257 + 1] = 0x22;
    b[514 + 1] = 0x33;
    return b;
}

TEST(Photoshop, ColourModesAndStorage)
{
    const Case cases[] = {
        { "rgb raw", Spec(3, 3, 2, 1, { 1, 2, 3, 4, 5, 6 }), pf24bit, { 0x010305, 0x020406 } },
        { "rgb packbits", Packed(Spec(3, 3, 2, 1, { 0xFF, 9, 0x00, 7, 0xFF, 8 }), { 2, 2, 2 }), pf24bit,
            { 0x090708, 0x090008 } },
        { "rgb with a fourth channel is BGRA", Spec(3, 4, 1, 1, { 10, 20, 30, 40 }), pf32bit, { 0x0A141E } },
        { "a fifth channel is read past",
            Packed(Spec(3, 5, 1, 2, { 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9, 0, 9 }),
                std::vector<uint16_t>(10, 2)),
            pf32bit, { 0x010305, 0x020406 } },
        { "cmyk is stored inverted", Spec(4, 4, 2, 1, { 255, 0, 255, 255, 255, 255, 255, 255 }), pf24bit,
            { 0xFFFFFF, 0x00FFFF } },
        { "lab white and black", Spec(9, 3, 2, 1, { 255, 0, 128, 128, 128, 128 }), pf24bit, { 0xFFFFFF, 0x000000 } },
        { "gray packbits decodes the first channel only",
            Packed(Spec(1, 2, 3, 1, { 0xFE, 0x40, 0xFE, 0x99 }), { 2, 2 }), pf8bit, { 0x404040, 0x404040, 0x404040 } },
        { "duotone shows as gray", WithModeData(Spec(8, 1, 1, 1, { 0x80 }), Bytes(20, 7)), pf8bit, { 0x808080 } },
        { "indexed",
            WithModeData(Spec(2, 1, 2, 1, { 0, 1 }),
                [] {
                    Bytes b(768, 0);
                    b[1] = 0x11, b[256 + 1] = 0x22, b[512 + 1] = 0x33;
                    return b;
                }()),
            pf8bit, { 0x000000, 0x112233 } },
        { "indexed data longer than 256 colours", WithModeData(Spec(2, 1, 1, 1, { 1 }), LongPalette()), pf8bit,
            { 0x112233 } },
        // Bitmap rows hold (width + 7) div 8 bytes; 1 is black.
        { "bitmap ten wide", Spec(0, 1, 10, 2, { 0x80, 0x40, 0x7F, 0xBF }, 1), pf1bit,
            { 0x000000, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0x000000,
                0xFFFFFF, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0xFFFFFF } },
        { "bitmap packbits", Packed(Spec(0, 1, 9, 1, { 0xFF, 0x00 }, 1), { 2 }), pf1bit,
            { 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF } },
        // 16-bit samples are big-endian words reduced to the nearest 8-bit level; PackBits counts are bytes.
        { "gray 16-bit", Spec(1, 1, 3, 1, { 0xFF, 0xFF, 0x80, 0x00, 0x7F, 0xFF }, 16), pf8bit,
            { 0xFFFFFF, 0x808080, 0x7F7F7F } },
        { "gray 16-bit packbits", Packed(Spec(1, 1, 2, 1, { 0x03, 0x10, 0x00, 0xFF, 0xFF }, 16), { 5 }), pf8bit,
            { 0x101010, 0xFFFFFF } },
        { "rgb 16-bit packbits",
            Packed(Spec(3, 3, 1, 1, { 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xFE, 0x00 }, 16), { 3, 2, 2 }), pf24bit,
            { 0xFF0000 } },
        { "cmyk 16-bit", Spec(4, 4, 1, 1, { 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF }, 16), pf24bit,
            { 0x00FFFF } },
        // Each row decodes from its own count: a row whose packets overrun stops at its end.
        { "an overlong packed row does not shift the next", Packed(Spec(1, 1, 2, 2, { 0xFD, 5, 0xFF, 6 }), { 2, 2 }),
            pf8bit, { 0x050505, 0x050505, 0x060606, 0x060606 } },
        { "a mode without a converter gives an empty picture", Spec(5, 1, 3, 2, {}), pf24bit, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<TPSDGraphic> p;
        ASSERT_NO_THROW(p = Load<TPSDGraphic>(PSDFile(c.Spec)));
        ASSERT_EQ(p->Width(), int(c.Spec.Width));
        ASSERT_EQ(p->Height(), int(c.Spec.Height));
        EXPECT_EQ(p->PixelFormat(), c.Format);
        for (size_t i = 0; i < c.Pixels.size(); ++i)
            EXPECT_EQ(Rgb(*p, int(i % c.Spec.Width), int(i / c.Spec.Width)), c.Pixels[i]) << i;
    }
}

TEST(Photoshop, Failures)
{
    PSDSpec lower = Spec(3, 3, 1, 1, { 1, 2, 3 });
    lower.Signature = "8bps";
    PSDSpec zip = Spec(3, 3, 1, 1, { 1, 2, 3 });
    zip.Compression = 2;
    // The layer section's length field (after the header, an empty colour mode section and 12 bytes of
    // resources) points far past the end.
    Bytes longSection = PSDFile(Spec(3, 3, 1, 1, { 1, 2, 3 }));
    longSection[46] = 0x7F;
    const std::pair<std::string, Bytes> cases[] = {
        { "Cannot load image. Invalid or unexpected PSD or PDD image format.", PSDFile(lower) },
        { "Cannot load image. The compression scheme is not supported for PSD or PDD files.", PSDFile(zip) },
        { InvalidFormat, PSDFile(Spec(3, 2, 1, 1, { 1, 2 })) },
        { InvalidFormat, PSDFile(Spec(9, 2, 1, 1, { 1, 2 })) },
        { InvalidFormat, PSDFile(Spec(4, 3, 1, 1, { 1, 2, 3 })) },
        { InvalidFormat, PSDFile(Spec(1, 0, 1, 1, {})) },
        // A row-count table cut short leaves no row any data.
        { "Stream read error", PSDFile(Packed(Spec(1, 1, 2, 2, {}), { 2 })) },
        { "Stream read error", longSection },
        { "Cannot load image. Invalid or unexpected PSD or PDD image format.",
            PSDFile(Spec(3, 3, 100000, 100000, {})) },
    };
    for (const auto& [message, file] : cases) {
        SCOPED_TRACE(message);
        EXPECT_EQ(ErrorOf([&] { Load<TPSDGraphic>(file); }), message);
    }
}

// Rows packed as PackBits writers pack them: runs of two or more equal bytes, literal packets between.
Bytes PackRow(const Bytes& Row)
{
    Bytes out;
    size_t i = 0;
    while (i < Row.size()) {
        size_t run = 1;
        while (i + run < Row.size() && run < 128 && Row[i + run] == Row[i])
            ++run;
        if (run >= 2) {
            out.insert(out.end(), { uint8_t(257 - run), Row[i] });
            i += run;
            continue;
        }
        size_t literal = 1;
        while (i + literal < Row.size() && literal < 128
            && !(i + literal + 1 < Row.size() && Row[i + literal] == Row[i + literal + 1]))
            ++literal;
        out.push_back(uint8_t(literal - 1));
        out.insert(out.end(), Row.begin() + ptrdiff_t(i), Row.begin() + ptrdiff_t(i + literal));
        i += literal;
    }
    return out;
}

// A picture of the given mode whose planes hold runs and literals in every row, raw or packed.
PSDSpec Picture(uint16_t Mode, uint16_t Channels, uint16_t Depth, bool PackBits)
{
    const uint32_t width = 37, height = 12;
    const uint32_t rowBytes = width * Depth / 8;
    PSDSpec s = Spec(Mode, Channels, width, height, {}, Depth);
    for (uint32_t plane = 0; plane < Channels; ++plane) {
        for (uint32_t y = 0; y < height; ++y) {
            Bytes row(rowBytes);
            for (uint32_t x = 0; x < rowBytes; ++x)
                row[x] = uint8_t(x < 9 ? 40 + 20 * plane : 60 + 7 * x + 13 * y + 50 * plane);
            // The last 16-bit sample, 200 x 256 + 255, shows a level lower when a cut takes its low byte.
            if (Depth == 16 && plane + 1 == Channels && y + 1 == height)
                row[rowBytes - 2] = 200, row[rowBytes - 1] = 255;
            if (!PackBits) {
                s.Data.insert(s.Data.end(), row.begin(), row.end());
                continue;
            }
            const Bytes packed = PackRow(row);
            s.Counts.push_back(uint16_t(packed.size()));
            s.Data.insert(s.Data.end(), packed.begin(), packed.end());
        }
    }
    s.Compression = PackBits ? 1 : 0;
    return s;
}

std::vector<uint32_t> AllPixels(const TBitmap& b)
{
    std::vector<uint32_t> out;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            out.push_back(Rgb(b, x, y));
    return out;
}

// A file cut by a byte or a hundred shows what it holds and leaves the rest empty: it reads as the same file with
// its missing bytes zero (zeros unpack to zeros), which differs from the whole file.
TEST(Photoshop, FilesALittleShortShowTheirMissingRowsEmpty)
{
    struct Mode {
        const char* Name;
        uint16_t Mode, Channels, Depth;
    };
    const Mode modes[] = { { "gray", 1, 1, 8 }, { "rgb", 3, 3, 8 }, { "rgb 16-bit", 3, 3, 16 }, { "cmyk", 4, 4, 8 } };
    for (const Mode& m : modes) {
        for (const bool packBits : { false, true }) {
            for (const size_t cut : { size_t(1), size_t(100) }) {
                SCOPED_TRACE(
                    std::string(m.Name) + (packBits ? " packbits" : " raw") + " cut by " + std::to_string(cut));
                const Bytes whole = PSDFile(Picture(m.Mode, m.Channels, m.Depth, packBits));
                const Bytes shortFile(whole.begin(), whole.end() - ptrdiff_t(cut));
                Bytes zeroed = shortFile;
                zeroed.resize(whole.size(), 0);
                std::unique_ptr<TPSDGraphic> shown;
                ASSERT_EQ(ErrorOf([&] { shown = Load<TPSDGraphic>(shortFile); }), "");
                const std::vector<uint32_t> pixels = AllPixels(*shown);
                const std::vector<uint32_t> full = AllPixels(*Load<TPSDGraphic>(whole));
                EXPECT_EQ(pixels, AllPixels(*Load<TPSDGraphic>(zeroed)));
                EXPECT_NE(pixels, full);
                EXPECT_EQ(pixels.front(), full.front());
            }
        }
    }
}

// The rows a file could not fill, at the most PackBits unpacks a byte to, may leave 2^22 pixels empty and no more:
// 4096 x 1100 gray with the data of 76 rows (1024 rows empty) shows; with 75 it is refused before the bitmap is
// sized. So is a
// 354 KB file declaring 16384 x 16384 RGB whose row counts promise 256 bytes a row, with the rows of about 1,000
// there: its load ends in a child whose memory is capped far below the bitmap's 768 MB.
TEST(Photoshop, RowsBeyondTheDataAreHeldToTheAllowance)
{
    const uint32_t width = 4096, height = 1100;
    const Bytes runRow = [] {
        Bytes b;
        for (uint32_t i = 0; i < width / 128; ++i)
            b.insert(b.end(), { 0x81, 0xC8 });
        return b;
    }();
    auto file = [&](bool PackBits, uint32_t RowsHeld) {
        PSDSpec s = Spec(1, 1, width, height, {});
        if (PackBits) {
            s = Packed(s, std::vector<uint16_t>(height, uint16_t(runRow.size())));
            for (uint32_t y = 0; y < RowsHeld; ++y)
                s.Data.insert(s.Data.end(), runRow.begin(), runRow.end());
        } else {
            s.Data.assign(size_t(width) * RowsHeld, 0xC8);
        }
        return PSDFile(s);
    };
    for (const bool packBits : { false, true }) {
        SCOPED_TRACE(packBits ? "packbits" : "raw");
        std::unique_ptr<TPSDGraphic> shown;
        ASSERT_EQ(ErrorOf([&] { shown = Load<TPSDGraphic>(file(packBits, 76)); }), "");
        EXPECT_EQ(Rgb(*shown, int(width) - 1, 75), 0xC8C8C8u);
        EXPECT_EQ(Rgb(*shown, 0, 76), 0x000000u);
        EXPECT_EQ(ErrorOf([&] { Load<TPSDGraphic>(file(packBits, 75)); }), "Stream read error");
    }

    const Bytes hostile = kvtest::ReadFile(kvtest::BudgetPicture("psd_rle_truncated.psd"));
    const kvtest::CappedRun run = kvtest::RunWithMemoryCap(int64_t(64) << 20, [&hostile] {
        const std::string error = ErrorOf([&] { Load<TPSDGraphic>(hostile); });
        return error.empty() ? std::string("loaded") : error;
    });
    ASSERT_TRUE(run.Answered) << run.Text;
    EXPECT_EQ(run.Text, "Stream read error");
}

TEST(Photoshop, HeaderRecordAndSignature)
{
    PSDSpec s = Packed(Spec(4, 5, 7, 3, {}, 16), {});
    const Bytes file = PSDFile(s);
    TMemoryStream stream(file.data(), file.size());
    TPSDGraphic p;
    ASSERT_TRUE(p.ReadImageProperties(stream, 0));
    const TImageProperties& r = p.ImageProperties;
    EXPECT_EQ(r.ColorScheme, ckCMYK);
    EXPECT_EQ(r.ImageFlags, ifBigEndian);
    EXPECT_EQ(r.Width, 7u);
    EXPECT_EQ(r.Height, 3u);
    EXPECT_EQ(r.BitsPerSample, 16);
    EXPECT_EQ(r.Channels, 5);
    EXPECT_EQ(r.SamplesPerPixel, 4);
    EXPECT_EQ(r.BitsPerPixel, 64);
    EXPECT_EQ(r.Compression, cxPackBits);
    EXPECT_EQ(stream.Position(), int64_t(file.size())); // left at the image data

    const struct {
        const char* Signature;
        uint16_t Version;
        bool Expected;
    } signatures[] = { { "8BPS", 1, true }, { "8bps", 1, true }, { "8BPS", 2, false }, { "8BPX", 1, false } };
    for (const auto& sig : signatures) {
        PSDSpec t = Spec(3, 3, 1, 1, { 1, 2, 3 });
        t.Signature = sig.Signature;
        Bytes bytes = PSDFile(t);
        bytes[5] = uint8_t(sig.Version);
        TMemoryStream in(bytes.data(), bytes.size());
        EXPECT_EQ(TPSDGraphic().CanLoadStream(in), sig.Expected) << sig.Signature << " " << sig.Version;
        EXPECT_EQ(in.Position(), 0);
    }
}

} // namespace

namespace {

// 16-bit files as ImageMagick's own 8-bit writers show them: each sample at the nearest 8-bit level, not the one
// below it; and an 8-bit picture that ImageMagick widened to 16 bits (every sample a level x 257) reads back as it was.
TEST(PhotoshopOracle, SixteenBitSamplesAsImageMagickShowsThem)
{
    using namespace kvtest;
    TempDir dir;
    const uint32_t w = 64, h = 16;
    WriteFile(dir.File("src16.ppm"), Pnm16(true, w, h, 3));
    WriteFile(dir.File("src16.pgm"), Pnm16(false, w, h, 4));
    Bytes src8 = Text("P6\n64 16\n255\n");
    for (uint32_t i = 0; i < w * h * 3; ++i)
        src8.push_back(uint8_t(i * 101 % 251 + i / 64));
    WriteFile(dir.File("src8.ppm"), src8);
    struct MadeCase {
        const char* Name;
        const char* Make; // ImageMagick's options, from the source to a.psd
        bool Widened; // made from src8.ppm
    };
    const MadeCase cases[] = {
        { "rgb raw", "src16.ppm -compress None", false },
        { "rgb run-length", "src16.ppm -compress RLE", false },
        { "gray raw", "src16.pgm -compress None", false },
        { "gray run-length", "src16.pgm -compress RLE", false },
        { "8-bit rgb widened, raw", "src8.ppm -depth 16 -compress None", true },
        { "8-bit rgb widened, run-length", "src8.ppm -depth 16 -compress RLE", true },
    };
    const std::string in = "cd " + Quote(dir.Path()) + " && ";
    for (const MadeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const RunResult made = kvtest::Run(in + "rm -f a.psd && /usr/bin/convert " + c.Make + " a.psd 2>&1");
        if (made.ExitCode == 127)
            KV_SKIP_WITHOUT_TOOL("ImageMagick is not installed (package imagemagick)");
        ASSERT_EQ(made.ExitCode, 0) << made.Output;
        TPSDGraphic picture;
        picture.LoadFromFile(dir.File("a.psd"));
        const RgbImage ours = ToRgb(picture);
        const RunResult magick = kvtest::Run(in
            + "/usr/bin/convert 'a.psd[0]' -alpha off -type TrueColor bmp3:m.bmp && /usr/bin/convert m.bmp -type "
              "TrueColor ppm:m.ppm 2>&1");
        ASSERT_EQ(magick.ExitCode, 0) << magick.Output;
        EXPECT_EQ(CompareRgb(ours, ReadPpm(dir.File("m.ppm"))), "") << "ImageMagick";
        if (c.Widened)
            EXPECT_EQ(CompareRgb(ours, ReadPpm(dir.File("src8.ppm"))), "") << "the 8-bit source";
    }
}

// ImageMagick's CMYK files, read by Pillow, whose ink values the landed CMYK conversion turns into colours: our
// picture must hold exactly those colours.
TEST(PhotoshopOracle, CmykAsPillowReadsItThroughOurConversion)
{
    using namespace kvtest;
    if (kvtest::Run("test -x /usr/bin/convert && " + Python() + " -c 'import PIL'").ExitCode != 0)
        KV_SKIP_WITHOUT_TOOL("ImageMagick or Pillow is not installed");
    TempDir dir;
    const char* make = R"(
import random, sys
from PIL import Image
random.seed(5)
im = Image.new('RGB', (29, 13))
im.putdata([(random.randrange(256), random.randrange(256), random.randrange(256)) for _ in range(29 * 13)])
im.save(sys.argv[1] + '/src.ppm')
)";
    const char* dump = "import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                       "assert im.mode == 'CMYK'; open(sys.argv[2], 'wb').write(im.tobytes())";
    ASSERT_EQ(kvtest::Run(Python() + " -c " + Quote(make) + " " + Quote(dir.Path())).ExitCode, 0);
    for (const char* compression : { "None", "RLE" }) {
        SCOPED_TRACE(compression);
        const std::string psd = dir.File("a.psd"), raw = dir.File("cmyk.raw");
        const RunResult made = kvtest::Run("/usr/bin/convert " + Quote(dir.File("src.ppm"))
            + " -colorspace CMYK -compress " + compression + " " + Quote(psd) + " && " + Python() + " -c " + Quote(dump)
            + " " + Quote(psd) + " " + Quote(raw));
        ASSERT_EQ(made.ExitCode, 0) << made.Output;
        TPSDGraphic ours;
        ours.LoadFromFile(psd);
        ASSERT_EQ(ours.Width(), 29);
        ASSERT_EQ(ours.Height(), 13);
        const Bytes ink = ReadFile(raw);
        ASSERT_EQ(ink.size(), size_t(29 * 13 * 4));
        TColorManager cm;
        cm.SetSourceColorScheme(ckCMYK);
        cm.SetSourceSamplesPerPixel(4);
        cm.SetTargetColorScheme(ckBGR);
        cm.SetTargetSamplesPerPixel(3);
        Bytes expected(29 * 3);
        for (int y = 0; y < 13; ++y) {
            cm.ConvertRow({ TRowData(ink).subspan(size_t(y) * 29 * 4, 29 * 4) }, expected, 29, 0xFF);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), ours.ScanLine(y))) << "row " << y;
        }
    }
}

} // namespace
