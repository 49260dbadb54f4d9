// WBMP pictures: the header integers, reading and writing byte for byte against netpbm, and hostile files.
#include "WBMPImage.h"

#include "AllFormats.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

// The largest single allocation, so that a test can show that a file never made one.
static std::atomic<size_t> gLargestAllocation { 0 };

void* operator new(size_t size)
{
    size_t seen = gLargestAllocation.load();
    while (size > seen && !gLargestAllocation.compare_exchange_weak(seen, size)) {
    }
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Save(TWBMPImage& image)
{
    TMemoryStream stream;
    image.SaveToStream(stream);
    return stream.Data();
}

std::unique_ptr<TWBMPImage> Load(const Bytes& bytes)
{
    auto image = std::make_unique<TWBMPImage>();
    TMemoryStream stream(bytes.data(), bytes.size());
    image->LoadFromStream(stream);
    return image;
}

std::string Hex(const Bytes& bytes)
{
    std::string s;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02X ", v);
        s += b;
    }
    if (!s.empty())
        s.pop_back();
    return s;
}

TEST(WbmpIntegers, WriteAndReadBack)
{
    struct Case {
        uint32_t Value;
        const char* Bytes;
    };
    for (auto c : { Case { 0, "00" }, Case { 127, "7F" }, Case { 128, "81 00" }, Case { 300, "82 2C" },
             Case { 200, "81 48" }, Case { 16383, "FF 7F" }, Case { 16384, "81 80 00" },
             Case { 0xFFFFFFFFu, "8F FF FF FF 7F" } }) {
        SCOPED_TRACE(c.Value);
        TMemoryStream out;
        int count = WriteMultiByteInt(out, c.Value);
        EXPECT_EQ(Hex(out.Data()), c.Bytes);
        EXPECT_EQ(size_t(count), out.Data().size());
        out.SetPosition(0);
        EXPECT_EQ(ReadMultiByteInt(out), c.Value);
        EXPECT_EQ(out.Position(), out.Size());
    }
}

TEST(WbmpIntegers, BadIntegersRaise)
{
    struct Case {
        Bytes Input;
        bool ReadError; // else "Invalid WBMP header"
    };
    for (const auto& c : { Case { {}, true }, Case { { 0x80 }, true }, Case { { 0x81, 0x82 }, true },
             Case { { 0x80, 0x80, 0x80, 0x80, 0x80, 0x00 }, false }, // a sixth byte
             Case { { 0x90, 0x80, 0x80, 0x80, 0x00 }, false } }) { // 2^32
        SCOPED_TRACE(Hex(c.Input));
        TMemoryStream in(c.Input.data(), c.Input.size());
        try {
            ReadMultiByteInt(in);
            ADD_FAILURE() << "no error";
        } catch (const EReadError&) {
            EXPECT_TRUE(c.ReadError);
        } catch (const EInvalidGraphic& e) {
            EXPECT_FALSE(c.ReadError);
            EXPECT_EQ(e.Message(), "Invalid WBMP header");
        }
    }
}

// ---- against netpbm ----

// A pattern that differs in every row and column: pixel (x, y) is white when true.
bool PatternWhite(int x, int y)
{
    return ((x * 7 + y * 3) % 5) < 2 || x == y;
}

// The same picture as a binary PBM (1 = black, rows padded with 0 bits).
Bytes MakePbm(int w, int h)
{
    std::string head = "P4\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
    Bytes b(head.begin(), head.end());
    const int rowBytes = (w + 7) / 8;
    for (int y = 0; y < h; ++y) {
        Bytes row(size_t(rowBytes), 0);
        for (int x = 0; x < w; ++x)
            if (!PatternWhite(x, y))
                row[size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

std::unique_ptr<TBitmap> PatternBitmap(int w, int h, TPixelFormat format)
{
    auto bitmap = std::make_unique<TBitmap>(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bitmap->SetPixel(x, y, PatternWhite(x, y) ? TColor(0xFFFFFF) : TColor(0));
    bitmap->SetPixelFormat(format);
    return bitmap;
}

void ExpectPattern(const TBitmap& drawn, int w, int h)
{
    ASSERT_EQ(drawn.Width(), w);
    ASSERT_EQ(drawn.Height(), h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(drawn.GetPixel(x, y), PatternWhite(x, y) ? TColor(0xFFFFFF) : TColor(0)) << x << "," << y;
}

TEST(WbmpNetpbm, ByteForByteBothWays)
{
    struct Size {
        int W, H;
    };
    for (auto s : { Size { 1, 1 }, Size { 7, 3 }, Size { 8, 1 }, Size { 9, 2 }, Size { 10, 2 }, Size { 200, 200 } }) {
        SCOPED_TRACE(std::to_string(s.W) + "x" + std::to_string(s.H));
        kvtest::TempDir dir;
        const std::string pbm = dir.File("in.pbm");
        kvtest::WriteFile(pbm, MakePbm(s.W, s.H));
        kvtest::RunResult made = kvtest::Run("pbmtowbmp " + kvtest::Quote(pbm) + " > " + dir.File("theirs.wbmp"));
        ASSERT_EQ(made.ExitCode, 0) << made.Output;
        const Bytes theirs = kvtest::ReadFile(dir.File("theirs.wbmp"));

        // Their file, read and drawn by us.
        auto image = Load(theirs);
        TBitmap drawn(image->Width(), image->Height(), pf24bit);
        drawn.Canvas().Draw(0, 0, image.get());
        ExpectPattern(drawn, s.W, s.H);

        // Ours, from a bitmap of each format, byte for byte theirs; and their reader gives the PBM back.
        for (TPixelFormat format : { pf1bit, pf4bit, pf8bit, pf15bit, pf24bit, pf32bit }) {
            SCOPED_TRACE(int(format));
            TWBMPImage fresh;
            fresh.Assign(PatternBitmap(s.W, s.H, format).get());
            const Bytes ours = Save(fresh);
            EXPECT_EQ(ours, theirs);
            kvtest::WriteFile(dir.File("ours.wbmp"), ours);
            kvtest::RunResult back
                = kvtest::Run("wbmptopbm " + kvtest::Quote(dir.File("ours.wbmp")) + " > " + dir.File("back.pbm"));
            ASSERT_EQ(back.ExitCode, 0) << back.Output;
            EXPECT_EQ(kvtest::ReadFile(dir.File("back.pbm")), MakePbm(s.W, s.H));
        }
    }
}

// ---- the picture's own rules ----

TEST(WbmpPicture, HeaderAndRowsAsTheFormatLaysThemOut)
{
    // A 10 x 2 picture has rows of 2 bytes; the bits after the tenth pixel belong to the row.
    auto image = Load({ 0x00, 0x00, 0x0A, 0x02, 0xC0, 0x7F, 0x00, 0x40 });
    EXPECT_EQ(image->Width(), 10);
    EXPECT_EQ(image->Height(), 2);
    EXPECT_EQ(image->File().PixelDataLength(), 4u);
    TBitmap& bitmap = image->Bitmap();
    EXPECT_EQ(bitmap.PixelFormat(), pf1bit);
    EXPECT_EQ(bitmap.GetPixel(0, 0), TColor(0xFFFFFF));
    EXPECT_EQ(bitmap.GetPixel(2, 0), TColor(0));
    EXPECT_EQ(bitmap.GetPixel(9, 0), TColor(0xFFFFFF));
    EXPECT_EQ(bitmap.GetPixel(9, 1), TColor(0xFFFFFF));
    EXPECT_EQ(bitmap.GetPixel(8, 1), TColor(0));

    // Width and height of 200 from 81 48; the type and fix header of the file are written back.
    auto big = Load([] {
        Bytes b { 0x00, 0x05, 0x81, 0x48, 0x81, 0x48 };
        b.resize(b.size() + 25 * 200, 0xFF);
        return b;
    }());
    EXPECT_EQ(big->Width(), 200);
    EXPECT_EQ(big->Height(), 200);
    Bytes saved = Save(*big);
    EXPECT_EQ(Hex(Bytes(saved.begin(), saved.begin() + 6)), "00 05 81 48 81 48");

    EXPECT_THROW(
        try { image->SetWidth(3); } catch (const EInvalidGraphicOperation& e) {
            EXPECT_EQ(e.Message(), "Invalid operation: Change size.");
            throw;
        },
        EInvalidGraphicOperation);
    EXPECT_THROW(image->SetHeight(3), EInvalidGraphicOperation);
}

TEST(WbmpPicture, SavingWritesWhereEachColourIsNearer)
{
    // R + G + B of 382 is black, 383 white; padding bits are 0.
    TBitmap bitmap(3, 1, pf24bit);
    bitmap.SetPixel(0, 0, RGB(128, 127, 127));
    bitmap.SetPixel(1, 0, RGB(128, 128, 127));
    bitmap.SetPixel(2, 0, RGB(255, 255, 255));
    TWBMPImage image;
    image.Assign(&bitmap);
    EXPECT_EQ(Hex(Save(image)), "00 00 03 01 60");
    // Saving leaves the picture showing what it wrote.
    EXPECT_EQ(image.Bitmap().GetPixel(0, 0), TColor(0));
    EXPECT_EQ(image.Bitmap().GetPixel(1, 0), TColor(0xFFFFFF));

    // A 1-bit bitmap whose palette is [white, black]: index 0 is white, and is written as 1.
    TBitmap inverted(4, 1, pf1bit);
    inverted.SetPaletteEntries({ TRGBQuad { 255, 255, 255, 0 }, TRGBQuad { 0, 0, 0, 0 } });
    inverted.ScanLine(0)[0] = 0x50; // pixels: white, black, white, black
    TWBMPImage second;
    second.Assign(&inverted);
    EXPECT_EQ(Hex(Save(second)), "00 00 04 01 A0");
}

TEST(WbmpPicture, CacheAndFileNeverDisagree)
{
    const Bytes black2x1 { 0x00, 0x00, 0x02, 0x01, 0x00 };
    const Bytes white3x2 { 0x00, 0x00, 0x03, 0x02, 0xE0, 0xE0 };

    // A picture loaded and saved without being drawn writes its file (the padding bits cleared).
    EXPECT_EQ(Hex(Save(*Load({ 0x00, 0x00, 0x03, 0x01, 0xFF }))), "00 00 03 01 E0");

    // Loading again drops the cache of the earlier picture.
    auto image = Load(black2x1);
    image->Bitmap();
    TMemoryStream second(white3x2.data(), white3x2.size());
    image->LoadFromStream(second);
    EXPECT_EQ(image->Width(), 3);
    EXPECT_EQ(image->Bitmap().GetPixel(2, 1), TColor(0xFFFFFF));

    // Assigning a picture takes its bitmap when it has one, else its file.
    TBitmap red(5, 4, pf24bit);
    red.Canvas().Brush.Color = clWhite;
    red.Canvas().FillRect(red.Canvas().ClipRect());
    TWBMPImage fromBitmap;
    fromBitmap.Assign(&red);
    TWBMPImage copy;
    copy.Assign(image.get());
    copy.Assign(&fromBitmap);
    EXPECT_EQ(copy.Width(), 5);
    EXPECT_EQ(Hex(Save(copy)), "00 00 05 04 F8 F8 F8 F8");
    copy.Assign(Load(black2x1).get());
    EXPECT_EQ(copy.Width(), 2);
    EXPECT_EQ(Hex(Save(copy)), Hex(black2x1));

    // A bitmap taken from a picture never drawn holds its pixels.
    TBitmap out;
    out.Assign(Load(white3x2).get());
    EXPECT_EQ(out.Width(), 3);
    EXPECT_EQ(out.GetPixel(1, 1), TColor(0xFFFFFF));

    // An empty picture is not saved as a header alone.
    TWBMPImage empty;
    TMemoryStream stream;
    EXPECT_THROW(empty.SaveToStream(stream), EInvalidGraphic);
    EXPECT_EQ(stream.Size(), 0);
}

TEST(WbmpPicture, OwnPaletteColoursTheBitmap)
{
    auto image = Load({ 0x00, 0x00, 0x02, 0x01, 0x80 });
    EXPECT_EQ(image->Palette(), nullptr); // nothing drawn yet
    image->UseOwnPalette = true;
    image->BlackColor = RGB(10, 20, 30);
    image->WhiteColor = RGB(200, 210, 220);
    TBitmap drawn(2, 1, pf24bit);
    drawn.Canvas().Draw(0, 0, image.get());
    EXPECT_EQ(drawn.GetPixel(0, 0), RGB(200, 210, 220));
    EXPECT_EQ(drawn.GetPixel(1, 0), RGB(10, 20, 30));
    HPALETTE palette = image->Palette();
    ASSERT_NE(palette, nullptr);
    ASSERT_EQ(palette->Entries.size(), 2u);
    EXPECT_EQ(palette->Entries[1].Green, 210);
}

TEST(WbmpPicture, HostileFilesFailBeforeAnyLargeAllocation)
{
    struct Case {
        const char* Name;
        Bytes Input;
        const char* Message;
    };
    // The instrument sees allocations at all.
    gLargestAllocation = 0;
    { std::vector<uint8_t> probe(size_t(1) << 20, 1); EXPECT_EQ(probe[5], 1); }
    ASSERT_GE(gLargestAllocation.load(), size_t(1) << 20);
    // 60000 is 83 D4 60.
    for (const auto& c : {
             Case { "60000 x 60000 in 10 bytes", { 0, 0, 0x83, 0xD4, 0x60, 0x83, 0xD4, 0x60, 0xFF, 0xFF },
                 "WBMP image data is truncated" },
             Case { "one byte short", { 0, 0, 9, 2, 0xFF, 0xFF, 0xFF }, "WBMP image data is truncated" },
             Case { "2^32 - 1 wide", { 0, 0, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 1, 0 }, "WBMP image data is truncated" },
             Case { "header ends in an integer", { 0, 0, 0x83 }, "Stream read error" },
             Case { "six-byte width", { 0, 0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 1 }, "Invalid WBMP header" },
         }) {
        SCOPED_TRACE(c.Name);
        gLargestAllocation = 0;
        try {
            Load(c.Input);
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
        EXPECT_LT(gLargestAllocation.load(), size_t(1) << 16);
    }
}

TEST(WbmpFormats, RegisteredAndReadByTheDecodeTool)
{
    RegisterAllFormats();
    const TGraphicClass* cls = TPicture::FindGraphicClass("WBMP");
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->Name, "TWBMPImage");
    bool described = false;
    for (const TFileFormatEntry& entry : TPicture::FileFormats())
        described |= entry.Extension == "wbmp" && entry.Description == "WBmp image";
    EXPECT_TRUE(described);

    kvtest::TempDir dir;
    kvtest::WriteFile(dir.File("p.wbmp"), { 0x00, 0x00, 0x03, 0x02, 0xA0, 0x40 });
    kvtest::RunResult run = kvtest::Run(kvtest::DecodeTool() + " " + kvtest::Quote(dir.File("p.wbmp")) + " "
        + kvtest::Quote(dir.File("p.ppm")) + " --bg 336699");
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    kvtest::RgbImage rgb = kvtest::ReadPpm(dir.File("p.ppm"));
    ASSERT_EQ(rgb.Width, 3);
    ASSERT_EQ(rgb.Height, 2);
    const Bytes expected { 255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0 };
    EXPECT_EQ(rgb.Pixels, expected);

    UnregisterWbmpFormat();
    EXPECT_EQ(TPicture::FindGraphicClass("wbmp"), nullptr);
    RegisterAllFormats();
}

} // namespace
