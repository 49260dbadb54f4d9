// Photo-CD: the Huffman residual decoder on streams written bit by bit, and the reader on packs made by hand and by
// ImageMagick, read back by Pillow.

#include "RasterFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace rasterfix;
using namespace kvtest;

namespace {

// Writes bits most significant first.
struct BitWriter {
    Bytes Data;
    uint32_t Pending = 0;
    int Count = 0;
    void Put(uint32_t Value, int Bits)
    {
        for (int i = Bits - 1; i >= 0; --i) {
            Pending = Pending << 1 | ((Value >> i) & 1);
            if (++Count == 8) {
                Data.push_back(uint8_t(Pending));
                Pending = 0;
                Count = 0;
            }
        }
    }
    // Pads with zero bits to whole 2048-byte blocks, and one spare block for the window's read-ahead.
    Bytes Finish()
    {
        if (Count)
            Put(0, 8 - Count);
        Data.resize((Data.size() / 2048 + 2) * 2048, 0);
        return Data;
    }
};

struct Code {
    uint32_t Length; // 1..16 (17 and above end decoding)
    uint32_t Bits; // the code, Length bits
    uint8_t Key;
};

// The tables (count - 1, then length - 1, the code left-aligned in 16 bits and the key per entry), four spare bytes,
// and the first row header.
void PutTables(BitWriter& w, const std::vector<std::vector<Code>>& Tables)
{
    for (const auto& table : Tables) {
        w.Put(uint32_t(table.size() - 1), 8);
        for (const Code& c : table) {
            w.Put(c.Length - 1, 8);
            w.Put(c.Length >= 16 ? c.Bits : c.Bits << (16 - c.Length), 16);
            w.Put(c.Key, 8);
        }
    }
    w.Put(0, 32);
}

// Plane 0 luma, 2 and 3 chroma, 1 the kind that aborts.
void PutRowHeader(BitWriter& w, uint32_t Row, uint32_t Plane)
{
    w.Put(0xFFFFFE, 24);
    w.Put(Plane << 6 | (Row >> 7), 8);
    w.Put((Row & 0x7F) << 1, 8);
}

void PutCodes(BitWriter& w, const std::vector<Code>& Table, std::initializer_list<size_t> Entries)
{
    for (size_t e : Entries)
        w.Put(Table[e].Bits, int(Table[e].Length));
}

const std::vector<Code> LumaTable = { { 1, 0b0, 10 }, { 2, 0b10, 250 } }; // +10, -6
const std::vector<Code> ChromaTable = { { 2, 0b11, 1 }, { 1, 0b0, 255 } }; // +1, -1

struct Planes {
    Bytes Luma, Chroma1, Chroma2;
    Planes(size_t Width, size_t Rows)
        : Luma(Width * Rows, 100)
        , Chroma1(Width * ((Rows + 1) / 2), 50)
        , Chroma2(Width * ((Rows + 1) / 2), 60)
    {
    }
};

void DecodeResiduals(const Bytes& Stream, Planes& P, uint32_t Width, uint32_t Rows)
{
    TMemoryStream stream(Stream.data(), Stream.size());
    TPCDDecoder(stream).DecodePlanes(P.Luma, P.Chroma1, P.Chroma2, Width, Rows);
}

TEST(PhotoCdHuffman, ResidualsAreAddedAndClamped)
{
    BitWriter w;
    PutTables(w, { LumaTable });
    PutRowHeader(w, 1, 0);
    PutCodes(w, LumaTable, { 0, 0, 1, 1 });
    // A chroma row without a table of its own is skipped to the next header.
    PutRowHeader(w, 0, 2);
    PutCodes(w, LumaTable, { 0, 0 });
    PutRowHeader(w, 0, 0);
    PutCodes(w, LumaTable, { 1 });
    PutRowHeader(w, 2, 0); // not below the row count: the end
    PutCodes(w, LumaTable, { 0 });
    Planes p(4, 2);
    p.Luma[4] = 250;
    p.Luma[6] = 3;
    DecodeResiduals(w.Finish(), p, 4, 2);
    EXPECT_EQ(p.Luma, (Bytes { 94, 100, 100, 100, 255, 110, 0, 94 }));
    EXPECT_EQ(p.Chroma1, Bytes(4, 50));
    EXPECT_EQ(p.Chroma2, Bytes(4, 60));
}

TEST(PhotoCdHuffman, WideRowsHaveChromaTables)
{
    const uint32_t width = 1600;
    BitWriter w;
    PutTables(w, { LumaTable, ChromaTable, ChromaTable });
    PutRowHeader(w, 3, 2); // chroma rows are the luma row halved
    PutCodes(w, ChromaTable, { 0, 1, 0 });
    PutRowHeader(w, 2, 3);
    PutCodes(w, ChromaTable, { 1 });
    PutRowHeader(w, 0, 0);
    PutCodes(w, LumaTable, { 0 });
    PutRowHeader(w, 4, 0);
    Planes p(width, 4);
    DecodeResiduals(w.Finish(), p, width, 4);
    EXPECT_EQ(p.Chroma1[width], 51);
    EXPECT_EQ(p.Chroma1[width + 1], 49);
    EXPECT_EQ(p.Chroma1[width + 2], 51);
    EXPECT_EQ(p.Chroma1[width + 3], 50);
    EXPECT_EQ(p.Chroma2[width], 59);
    EXPECT_EQ(p.Luma[0], 110);
    EXPECT_EQ(p.Luma[1], 100);
}

TEST(PhotoCdHuffman, EndsAndRefusals)
{
    // A code longer than 16 bits ends decoding before anything changes.
    {
        BitWriter w;
        PutTables(w, { { { 17, 0, 10 } } });
        PutRowHeader(w, 0, 0);
        PutCodes(w, LumaTable, { 0, 0 });
        Planes p(2, 2);
        DecodeResiduals(w.Finish(), p, 2, 2);
        EXPECT_EQ(p.Luma, Bytes(4, 100));
    }
    // Codes past the end of the plane are not applied.
    {
        BitWriter w;
        PutTables(w, { LumaTable });
        PutRowHeader(w, 1, 0);
        PutCodes(w, LumaTable, { 0, 0, 0, 0, 0 });
        PutRowHeader(w, 9, 0);
        Planes p(2, 2);
        const Bytes stream = w.Finish();
        DecodeResiduals(stream, p, 2, 2);
        EXPECT_EQ(p.Luma, (Bytes { 100, 100, 110, 110 }));
        // The same through the planes-by-pointer form.
        Planes q(2, 2);
        uint8_t* pointers[3] = { q.Luma.data(), q.Chroma1.data(), q.Chroma2.data() };
        const uint8_t* source = reinterpret_cast<const uint8_t*>(pointers);
        uint8_t* dest = nullptr;
        TMemoryStream in(stream.data(), stream.size());
        TPCDDecoder(in).Decode(source, dest, 2, 2);
        EXPECT_EQ(q.Luma, p.Luma);
    }
    // Plane kind 1 aborts the load.
    {
        BitWriter w;
        PutTables(w, { LumaTable });
        PutRowHeader(w, 0, 1);
        Planes p(2, 2);
        EXPECT_THROW(DecodeResiduals(w.Finish(), p, 2, 2), EAbort);
    }
    // Data that ends before a closing header raises the stream's read error.
    {
        BitWriter w;
        PutTables(w, { LumaTable });
        PutRowHeader(w, 0, 0);
        Bytes stream = w.Finish();
        stream.resize(2048 + 100);
        Planes p(2, 2);
        EXPECT_THROW(DecodeResiduals(stream, p, 2, 2), EReadError);
    }
}

// An image pack of the given rotation whose Base picture has uniform planes, except a bright luma sample at the
// top-left corner.
Bytes ImagePack(uint8_t Rotation)
{
    Bytes b(96 * 2048, 0);
    std::copy_n("PCD_IPI", 7, b.begin() + 2048);
    b[0xE02] = Rotation;
    for (int block = 0; block < 256; ++block) {
        Bytes rows(768 * 2, 90);
        if (block == 0)
            rows[0] = 255;
        b.insert(b.end(), rows.begin(), rows.end());
        b.insert(b.end(), 384, 156); // blue difference
        b.insert(b.end(), 384, 137); // red difference
    }
    return b;
}

TEST(PhotoCd, RotationCodesTurnThePicture)
{
    struct Case {
        uint8_t Rotation;
        int Width, Height;
        int X, Y; // where the bright corner lands
    };
    const Case cases[] = { { 0, 768, 512, 0, 0 }, { 1, 512, 768, 0, 767 }, { 2, 768, 512, 0, 0 },
        { 3, 512, 768, 511, 0 }, { 0x0C, 768, 512, 0, 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Rotation));
        auto p = Load<TPCDGraphic>(ImagePack(c.Rotation));
        ASSERT_EQ(p->Width(), c.Width);
        ASSERT_EQ(p->Height(), c.Height);
        EXPECT_EQ(p->PixelFormat(), pf24bit);
        const uint32_t plain = Rgb(*p, c.Width / 2, c.Height / 2);
        EXPECT_NE(Rgb(*p, c.X, c.Y), plain);
        // Uniform chroma stays uniform through the upsampling.
        EXPECT_EQ(Rgb(*p, c.Width - 1 - c.X, c.Height - 1 - c.Y), plain);
        EXPECT_EQ(Rgb(*p, 1, c.Height / 3), plain);
    }
}

TEST(PhotoCd, OverviewPackShowsItsFirstPicture)
{
    Bytes b(5 * 2048, 0);
    std::copy_n("PCD_OPA", 7, b.begin());
    b[10] = 0x01;
    b[11] = 0x02;
    for (int block = 0; block < 64; ++block) {
        b.insert(b.end(), 192 * 2, uint8_t(block < 32 ? 40 : 200));
        b.insert(b.end(), 192, 156);
    }
    TMemoryStream stream(b.data(), b.size());
    TPCDGraphic header;
    ASSERT_TRUE(header.ReadImageProperties(stream, 2));
    EXPECT_TRUE(header.ImageProperties.Overview);
    EXPECT_EQ(header.ImageProperties.ImageCount, 0x0102);
    EXPECT_EQ(header.ImageProperties.Width, 192u);
    auto p = Load<TPCDGraphic>(b);
    ASSERT_EQ(p->Width(), 192);
    ASSERT_EQ(p->Height(), 128);
    EXPECT_LT(Rgb(*p, 5, 5) >> 8 & 0xFF, Rgb(*p, 5, 120) >> 8 & 0xFF);
}

// The size from the headers alone is the loaded picture's: turned by the pack's rotation code, never for the first
// picture of an overview pack.
TEST(PhotoCd, TheSizeFromTheHeadersIsTheLoadedOne)
{
    struct Case {
        const char* Name;
        Bytes File;
    };
    Bytes overview(5 * 2048 + 64 * 3 * 192, 0);
    std::copy_n("PCD_OPA", 7, overview.begin());
    overview[0xE02] = 1;
    const Case cases[] = { { "upright", ImagePack(0) }, { "turned", ImagePack(1) }, { "overview", overview } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TMemoryStream stream(c.File.data(), c.File.size());
        TPCDGraphic header;
        uint32_t width = 0, height = 0;
        ASSERT_TRUE(header.ReadPictureSize(stream, width, height));
        auto p = Load<TPCDGraphic>(c.File);
        EXPECT_EQ(int(width), p->Width());
        EXPECT_EQ(int(height), p->Height());
    }
}

TEST(PhotoCd, HeaderRecordAndDamagedPacks)
{
    const Bytes pack = ImagePack(3);
    TMemoryStream stream(pack.data(), pack.size());
    TPCDGraphic p;
    ASSERT_TRUE(p.ReadImageProperties(stream, 4));
    EXPECT_EQ(p.ImageProperties.Width, 2048u);
    EXPECT_EQ(p.ImageProperties.Height, 3072u);
    EXPECT_EQ(p.ImageProperties.Rotation, 3);
    EXPECT_EQ(p.ImageProperties.Compression, cxPCDHuffman);
    EXPECT_EQ(p.ImageProperties.ColorScheme, ckPhotoYCC);
    stream.SetPosition(0);
    ASSERT_TRUE(p.ReadImageProperties(stream, 9)); // limited to the largest resolution
    EXPECT_EQ(p.ImageProperties.Width, 4096u);

    Bytes cut = pack;
    cut.resize(pack.size() - 1);
    EXPECT_EQ(ErrorOf([&] { Load<TPCDGraphic>(cut); }), "Stream read error");
    EXPECT_EQ(ErrorOf([&] { Load<TPCDGraphic>(Bytes(6000, 0)); }), "Stream read error");
    auto none = Load<TPCDGraphic>(Bytes(7000, 0));
    EXPECT_EQ(none->Width(), 0);

    for (const auto& [bytes, expected] : { std::pair { pack, true }, std::pair { Bytes(7000, 0), false },
             std::pair { Bytes(pack.begin(), pack.begin() + 6144), false } }) {
        TMemoryStream in(bytes.data(), bytes.size());
        EXPECT_EQ(TPCDGraphic().CanLoadStream(in), expected);
        EXPECT_EQ(in.Position(), 0);
    }
}

// The largest difference of a sample between our PhotoYCC conversion and ImageMagick's, measured on this picture
// (the mean difference is about 8 levels). Pillow's own conversion of these packs is brighter by far (up to 84
// levels, 57 on average), so it serves for the geometry only.
constexpr int PcdTolerance = 24;

// ImageMagick's packs with each rotation code patched in. Pillow 9.4 refuses rotated packs: its reading of the
// unrotated pack, turned in the test, gives the geometry; ImageMagick, which turns the picture itself, the colours.
// The picture is smooth and inside the PhotoYCC range, so that chroma upsampling and clipping differ little.
TEST(PhotoCdOracle, ImageMagickPacksAsPillowAndImageMagickReadThem)
{
    if (kvtest::Run("test -x /usr/bin/convert && " + Python() + " -c 'import PIL'").ExitCode != 0)
        KV_SKIP_WITHOUT_TOOL("ImageMagick or Pillow is not installed");
    TempDir dir;
    const char* make = R"(
import sys
from PIL import Image
im = Image.new('RGB', (768, 512))
im.putdata([(64 + x // 6, 64 + (y * 127) // 511, 96 + (x + y) // 20) for y in range(512) for x in range(768)])
im.save(sys.argv[1] + '/src.ppm')
)";
    const char* turn = R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert('RGB')
code = int(sys.argv[3]) & 3
if code == 1:
    im = im.transpose(Image.Transpose.ROTATE_90)
elif code == 3:
    im = im.transpose(Image.Transpose.ROTATE_270)
im.save(sys.argv[2])
)";
    ASSERT_EQ(kvtest::Run(Python() + " -c " + Quote(make) + " " + Quote(dir.Path())).ExitCode, 0);
    const RunResult made = kvtest::Run("cd " + Quote(dir.Path()) + " && /usr/bin/convert src.ppm a.pcd");
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    const Bytes pack = ReadFile(dir.File("a.pcd"));
    ASSERT_GT(pack.size(), size_t(0xE02));
    for (uint8_t code = 0; code < 4; ++code) {
        SCOPED_TRACE(int(code));
        Bytes patched = pack;
        patched[0xE02] = uint8_t((patched[0xE02] & ~3) | code);
        WriteFile(dir.File("b.pcd"), patched);
        const RunResult oracles = kvtest::Run(Python() + " -c " + Quote(turn) + " " + Quote(dir.File("a.pcd")) + " "
            + Quote(dir.File("pillow.ppm")) + " " + std::to_string(code) + " && cd " + Quote(dir.Path())
            + " && /usr/bin/convert b.pcd -depth 8 magick.ppm");
        ASSERT_EQ(oracles.ExitCode, 0) << oracles.Output;
        const RunResult decoded
            = kvtest::Run(Quote(DecodeTool()) + " " + Quote(dir.File("b.pcd")) + " " + Quote(dir.File("ours.ppm")));
        ASSERT_EQ(decoded.ExitCode, 0) << decoded.Output;
        const RgbImage ours = ReadPpm(dir.File("ours.ppm")), pillow = ReadPpm(dir.File("pillow.ppm"));
        EXPECT_EQ(ours.Width, pillow.Width);
        EXPECT_EQ(ours.Height, pillow.Height);
        EXPECT_EQ(CompareRgb(ours, ReadPpm(dir.File("magick.ppm")), PcdTolerance), "");
    }
}

} // namespace
