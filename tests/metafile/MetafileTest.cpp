/*
 * Tests for the metafile player: byte streams built with the WMF and EMF writers are loaded into a
 * TMetafile, then either checked for the size it reports or for an EInvalidGraphic throw, or
 * played with StretchDraw onto a white bitmap whose pixels are probed. The helpers build raw
 * payloads (float transforms, 24-bit DIBs, picture transfer records, a two-band region) that the
 * writers' Rec calls place after their own record headers, which is why the offsets written into
 * those payloads count 8 extra bytes. Each table case uses a fresh writer and metafile, so no
 * drawing state carries from one case to the next. The hostile-record test instead appends a known
 * good tail after each bad record and expects that tail to draw.
 */
#include "Metafile.h"
#include "MetafileWriter.h"
#include "SysUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

using namespace mftest;

namespace {

// Each float's bit pattern is copied out with memcpy and appended as one 32-bit value, for records
// whose fields are floats, such as world transforms.
std::vector<uint8_t> FloatBits(std::initializer_list<float> values)
{
    std::vector<uint8_t> out;
    for (float f : values) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        Put32(out, bits);
    }
    return out;
}

// Loading can throw EInvalidGraphic; BadFilesRaiseAndKeepThePictureThatWasLoaded calls this on a
// metafile that already holds a picture and expects that picture to survive the throw.
void Load(TMetafile& mf, const std::vector<uint8_t>& bytes)
{
    TMemoryStream stream(bytes.data(), bytes.size());
    mf.LoadFromStream(stream);
}

// Plays the file into rect of a w x h bitmap first filled with white.
std::unique_ptr<TBitmap> Render(
    const std::vector<uint8_t>& bytes, int w = 100, int h = 100, TRect rect = {}, TPixelFormat format = pf24bit)
{
    TMetafile mf;
    Load(mf, bytes);
    auto bitmap = std::make_unique<TBitmap>(w, h, format);
    // Filling first makes every pixel the player does not touch read exactly clWhite, which most
    // probes rely on.
    bitmap->Canvas().Brush.Color = clWhite;
    bitmap->Canvas().FillRect(bitmap->Canvas().ClipRect());
    // An empty rect stretches the picture over the whole bitmap; a given rect lets
    // DrawStretchesIntoTheRectangleAndStaysInsideIt check that nothing lands outside it.
    bitmap->Canvas().StretchDraw(rect.IsEmpty() ? Rect(0, 0, w, h) : rect, &mf);
    return bitmap;
}

// One expected pixel: Color at (X, Y), compared exactly when Tolerance is 0 and channel by channel
// otherwise.
struct Probe {
    int X, Y;
    TColor Color;
    int Tolerance = 0; // per channel, for blended colours
};

void ExpectProbes(const TBitmap& b, const std::vector<Probe>& probes, const std::string& name)
{
    for (const Probe& p : probes) {
        TColor got = b.GetPixel(p.X, p.Y);
        if (p.Tolerance == 0) {
            EXPECT_EQ(got, p.Color) << name << " at (" << p.X << "," << p.Y << ")";
            continue;
        }
        // Shifts 0, 8 and 16 pick out the three 8-bit channels, so a blended result such as
        // RGB(127, 0, 128) passes when each channel is at most Tolerance steps off.
        for (int shift : { 0, 8, 16 })
            EXPECT_NEAR((got >> shift) & 0xFF, (p.Color >> shift) & 0xFF, p.Tolerance)
                << name << " at (" << p.X << "," << p.Y << ") " << std::hex << got;
    }
}

constexpr uint32_t kRed = Rgb(255, 0, 0), kBlue = Rgb(0, 0, 255), kGreen = Rgb(0, 255, 0);
// A 100 x 100 pixel frame in hundredths of a millimetre at 96 per inch.
constexpr int kFrame100 = 2646;

// 24-bit DIB header (40 bytes) followed by bottom-up rows of w x h pixels given top row first as colours.
std::vector<uint8_t> Dib24(int w, int h, const std::vector<uint32_t>& topDownColors, bool packedHeaderOnly = false)
{
    std::vector<uint8_t> out;
    // Header fields in order: size 40, width, height, one plane and 24 bits per pixel, then six
    // zero words for compression, image size, the two resolutions and the two colour counts.
    Put32(out, 40), Put32(out, uint32_t(w)), Put32(out, uint32_t(h));
    Put16(out, 1), Put16(out, 24);
    for (int i = 0; i < 6; ++i)
        Put32(out, 0);
    // With packedHeaderOnly the header claims w x h pixels but no bits follow it, which is what
    // the hostile huge-picture case needs.
    if (packedHeaderOnly)
        return out;
    // Rows are padded to a multiple of 4 bytes: for w = 2 the 6 bytes of pixels round up to 8, so
    // two zero bytes follow each row.
    int stride = (w * 3 + 3) & ~3;
    // The positive height makes the picture bottom-up, so the last colour row is written first and
    // the caller's first row lands on top when played.
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            uint32_t c = topDownColors[size_t(y * w + x)];
            out.push_back(uint8_t(c >> 16)), out.push_back(uint8_t(c >> 8)), out.push_back(uint8_t(c));
        }
        for (int p = w * 3; p < stride; ++p)
            out.push_back(0);
    }
    return out;
}

// EMR_STRETCHDIBITS of the source rectangle (sx, sy, sw, sh; y counted from the bottom row) onto the destination.
void StretchDib(
    EmfWriter& e, int x, int y, int w, int h, int sx, int sy, int sw, int sh, const std::vector<uint8_t>& dib)
{
    std::vector<uint8_t> raw;
    // Fields: bounds, destination x and y, source x, y, width and height, header offset and size,
    // bits offset and size, usage, raster operation and destination size. Offset 80 is the 8-byte
    // record header plus these 18 fields of 4 bytes, and the 40-byte header puts the bits at 120.
    for (int v : { 0, 0, 0, 0, x, y, sx, sy, sw, sh, 80, 40, 120, int(dib.size() - 40), 0, 0x00CC0020, w, h })
        Put32(raw, uint32_t(v));
    raw.insert(raw.end(), dib.begin(), dib.end());
    e.Rec(81, {}, raw);
}

// A WMF region object: x 10..30 and 60..90 over y 10..50, and x 0..100 over y 70..80.
std::vector<uint8_t> TwoBandRegion()
{
    std::vector<uint8_t> out;
    for (int v : { 0, 6, 0, 0, 0, 2, 0, 0, 0, 100, 80 }) // chain, type, count, size, scans, max scan, bounds
        Put16(out, uint32_t(v));
    // Each scan is written as its count of x values, top, bottom, the x pairs and the count again:
    // 4, rows 10..50, (10, 30) and (60, 90), 4; then 2, rows 70..80, (0, 100), 2.
    for (int v : { 4, 10, 50, 10, 30, 60, 90, 4, 2, 70, 80, 0, 100, 2 })
        Put16(out, uint32_t(v));
    return out;
}

// EMR_BITBLT of a whole 2 x 2 DIB at (x, y) with a raster operation.
void BitBltDib(EmfWriter& e, int x, int y, uint32_t rop, const std::vector<uint8_t>& dib)
{
    std::vector<uint8_t> raw;
    // bounds, destination, rop, source origin, source transform (identity), background, usage, header at 100
    // (40 bytes), bits at 140
    for (int64_t v : std::initializer_list<int64_t> { 0, 0, 0, 0, x, y, 2, 2, rop, 0, 0 })
        Put32(raw, uint32_t(v));
    // The destination is fixed at 2 x 2 with an identity source transform; 11 fields, 6 floats and
    // 6 more fields make 23 of 4 bytes, so with the 8-byte record header the DIB header sits at
    // 100 and its bits at 100 + 40 = 140.
    for (float f : { 1.f, 0.f, 0.f, 1.f, 0.f, 0.f }) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        Put32(raw, bits);
    }
    for (int64_t v : std::initializer_list<int64_t> { 0, 0, 100, 40, 140, int64_t(dib.size()) - 40 })
        Put32(raw, uint32_t(v));
    raw.insert(raw.end(), dib.begin(), dib.end());
    e.Rec(76, {}, raw);
}

// EMR_ALPHABLEND or EMR_TRANSPARENTBLT: like a stretch blit, with its own value in the raster operation's place.
void BlendDib(EmfWriter& e, uint32_t type, int x, int y, int w, int h, int sw, int sh, uint32_t value,
    const std::vector<uint8_t>& dib)
{
    std::vector<uint8_t> raw;
    // Unlike BitBltDib the destination takes w x h, and two more fields, the source size sw x sh,
    // end the fixed part: 25 fields of 4 bytes plus 8 put the header at 108 and the bits at 148.
    for (int64_t v : std::initializer_list<int64_t> { 0, 0, 0, 0, x, y, w, h, value, 0, 0 })
        Put32(raw, uint32_t(v));
    for (float f : { 1.f, 0.f, 0.f, 1.f, 0.f, 0.f }) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        Put32(raw, bits);
    }
    for (int64_t v : std::initializer_list<int64_t> { 0, 0, 108, 40, 148, int64_t(dib.size()) - 40, sw, sh })
        Put32(raw, uint32_t(v));
    raw.insert(raw.end(), dib.begin(), dib.end());
    e.Rec(type, {}, raw);
}

} // namespace

TEST(Metafile, SizeComesFromThePlaceableBoxOrTheFirstWindowOrTheFrame)
{
    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
        int Width, Height;
    };
    // Worked examples: a placeable box of 2880 x 1440 at 1440 per inch is 2 x 1 inch, so 192 x 96
    // pixels at 96 per inch; an enhanced frame of 2540 x 1270 hundredths of a millimetre is 1 x
    // 0.5 inch, so 96 x 48; bounds 0..63 count both ends, giving 64 pixels.
    std::vector<Case> cases = {
        { "placeable, 1440 per inch", WmfWriter().Build(true, 0, 0, 2880, 1440, 1440), 192, 96 },
        { "placeable, box off the origin", WmfWriter().Build(true, -100, 50, 100, 250, 96), 200, 200 },
        { "placeable with no units per inch counts 1440", WmfWriter().Build(true, 0, 0, 1440, 720, 0), 96, 48 },
        { "no placeable header: first window extent in pixels", WmfWriter().Window(0, 0, 320, 200).Build(false), 320,
            200 },
        { "no placeable header, twips", WmfWriter().Rec(0x0103, { 6 }).Window(0, 0, 1440, 2880).Build(false), 96, 192 },
        { "no placeable header, y-up window", WmfWriter().Window(0, 100, 80, -100).Build(false), 80, 100 },
        { "placeable with an empty box uses the window", WmfWriter().Window(0, 0, 50, 60).Build(true, 0, 0, 0, 0, 1440),
            50, 60 },
        { "enhanced frame", EmfWriter().Build(0, 0, 2540, 1270), 96, 48 },
        { "enhanced without frame: bounds at the reference resolution", EmfWriter().Build(0, 0, 0, 0, 0, 0, 63, 31), 64,
            32 },
        { "enhanced frame wider than 32 bits", EmfWriter().Build(INT32_MIN, 0, INT32_MAX, 2540),
            MulDiv(INT32_MAX, 96, 2540), 96 },
    };
    // The frame from INT32_MIN to INT32_MAX spans more than INT32_MAX hundredths, and the expected
    // width is what INT32_MAX alone converts to, so the span must not wrap around before
    // conversion.
    for (const Case& c : cases) {
        TMetafile mf;
        Load(mf, c.Bytes);
        EXPECT_EQ(mf.Width(), c.Width) << c.Name;
        EXPECT_EQ(mf.Height(), c.Height) << c.Name;
    }
}

TEST(Metafile, BadFilesRaiseAndKeepThePictureThatWasLoaded)
{
    std::vector<uint8_t> goodWmf = WmfWriter().Window(0, 0, 10, 10).Build(true, 0, 0, 10, 10, 96);
    std::vector<uint8_t> goodEmf = EmfWriter().Rectangle(0, 0, 5, 5).Build(0, 0, 264, 264);
    // The bytes are taken by value, so each case patches its own copy and goodWmf stays intact; v
    // is written least significant byte first over the given count of bytes at offset at.
    auto with = [](std::vector<uint8_t> b, size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b[at + i] = uint8_t(v >> (8 * i));
        return b;
    };
    std::vector<uint8_t> truncatedWmf(goodWmf.begin(), goodWmf.end() - 10);
    std::vector<uint8_t> truncatedEmf(goodEmf.begin(), goodEmf.end() - 12);
    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
    };
    // Offset 22 is just past the 22-byte placeable header, where the standard header's type word
    // lies, 24 is its header-size word, and 40, 18 bytes later, is the size of the first record;
    // for the enhanced file, 4 is the header's size field and 92 the size field of the first
    // record.
    std::vector<Case> cases = {
        { "empty", {} },
        { "too short for any header", { 0xD7, 0xCD, 0xC6, 0x9A, 0, 0 } },
        { "not a metafile", std::vector<uint8_t>(64, 0x41) },
        { "placeable key and nothing else", with(std::vector<uint8_t>(30, 0), 0, 0x9AC6CDD7, 4) },
        { "header type 3", with(goodWmf, 22, 3, 2) },
        { "header size not 9 words", with(goodWmf, 24, 10, 2) },
        { "record of zero words", with(goodWmf, 40, 0, 4) },
        { "record larger than the file", with(goodWmf, 40, 0x7FFFFFFF, 4) },
        { "record list cut short", truncatedWmf },
        { "enhanced header longer than the file", with(goodEmf, 4, 4000, 4) },
        { "enhanced header shorter than its fields", with(goodEmf, 4, 84, 4) },
        { "enhanced record size not a multiple of 4", with(goodEmf, 92, 26, 4) },
        { "enhanced record size below 8", with(goodEmf, 92, 4, 4) },
        { "enhanced record past the end", with(goodEmf, 92, 0xFFFFFFF0, 4) },
        { "enhanced list cut short", with(truncatedEmf, 48, 0, 4) },
    };
    // Every case first loads the good WMF, so a failed load must leave its width of 10 and its
    // non-enhanced kind in place.
    for (const Case& c : cases) {
        TMetafile mf;
        Load(mf, goodWmf);
        EXPECT_THROW(Load(mf, c.Bytes), EInvalidGraphic) << c.Name;
        EXPECT_EQ(mf.Width(), 10) << c.Name;
        EXPECT_FALSE(mf.Enhanced()) << c.Name;
    }
}

TEST(Metafile, EnhancedRecordsDrawWhereTheMappingPutsThem)
{
    const TColor red = clRed, white = clWhite;
    struct Case {
        const char* Name;
        std::function<void(EmfWriter&)> Records;
        std::vector<Probe> Probes;
    };
    std::vector<Case> cases = {
        { "rectangle in device pixels",
            [](EmfWriter& e) { e.Brush(1, 0, kRed).Rec(37, { 0x80000008 }).Rectangle(10, 10, 50, 50); },
            { { 30, 30, red }, { 5, 5, white }, { 70, 70, white }, { 49, 30, red } } },
        { "pen outline around the fill",
            [](EmfWriter& e) { e.Brush(1, 0, kRed).Pen(2, 0, 3, kBlue).Rectangle(10, 10, 50, 50); },
            { { 30, 30, red }, { 10, 30, clBlue }, { 30, 10, clBlue }, { 50, 30, clBlue }, { 13, 30, red },
                { 6, 30, white } } },
        { "world transform doubles",
            [](EmfWriter& e) {
                // The transform scales by 2, so the rectangle 10..30 covers pixels 20..60: 25 and
                // 55 are red, 15 and 65 white.
                e.Rec(35, {}, FloatBits({ 2, 0, 0, 2, 0, 0 })).Brush(1, 0, kRed).Rec(37, { 0x80000008 });
                e.Rectangle(10, 10, 30, 30);
            },
            { { 25, 25, red }, { 55, 55, red }, { 65, 65, white }, { 15, 15, white } } },
        { "anisotropic window to viewport",
            [](EmfWriter& e) {
                // The window extent 10 x 20 maps onto a 100 x 100 viewport, scaling x by 10 and y
                // by 5, so the rectangle (1, 2)-(5, 10) covers pixels 10..50 both ways: (30, 30)
                // red, (30, 5) and (60, 30) white.
                e.Rec(17, { 8 }).Rec(9, { 10, 20 }).Rec(11, { 100, 100 }).Brush(1, 0, kRed).Rec(37, { 0x80000008 });
                e.Rectangle(1, 2, 5, 10);
            },
            { { 30, 30, red }, { 30, 5, white }, { 60, 30, white } } },
        { "himetric pages grow upwards",
            [](EmfWriter& e) {
                // 1000 hundredths of a millimetre are 10 mm, about 37.8 pixels at 96 per inch; y
                // grows upwards, so -1000 lies below the top and pixel 36 is red while 50 is
                // white.
                e.Rec(17, { 3 }).Brush(1, 0, kRed).Rec(37, { 0x80000008 }).Rectangle(0, 0, 1000, -1000);
            },
            { { 20, 20, red }, { 36, 36, red }, { 50, 50, white } } },
        { "restore brings back the brush before the save",
            [](EmfWriter& e) {
                e.Brush(1, 0, kRed).Rec(37, { 0x80000008 }).Rec(33, {}).Brush(2, 0, kBlue).Rec(34, { -1 });
                e.Rectangle(10, 10, 90, 90);
            },
            { { 50, 50, red } } },
        { "intersect and exclude clip rectangles",
            [](EmfWriter& e) {
                // The picture is cut to x 0..60 and then x 20..40 is taken out, so 15 and 50 are
                // red, 30 (excluded) and 70 (outside) white.
                e.Brush(1, 0, kRed).Rec(37, { 0x80000008 }).Rec(30, { 0, 0, 60, 100 }).Rec(29, { 20, 0, 40, 100 });
                e.Rectangle(10, 10, 90, 90);
            },
            { { 15, 50, red }, { 30, 50, white }, { 50, 50, red }, { 70, 50, white } } },
        { "restore takes back a clip set after the save",
            [](EmfWriter& e) {
                // The clip to 0..20 is set after the save, so the restore drops it and 50 and 85
                // are still painted.
                e.Brush(1, 0, kRed).Rec(37, { 0x80000008 }).Rec(33, {}).Rec(30, { 0, 0, 20, 20 }).Rec(34, { -1 });
                e.Rectangle(10, 10, 90, 90);
            },
            { { 50, 50, red }, { 85, 85, red } } },
        { "clip region reset by an empty copy",
            [](EmfWriter& e) {
                // After the empty region copy the earlier 0..20 clip no longer applies, so pixel
                // 50 is painted.
                e.Brush(1, 0, kRed).Rec(37, { 0x80000008 }).Rec(30, { 0, 0, 20, 20 }).Rec(75, { 0, 5 });
                e.Rectangle(10, 10, 90, 90);
            },
            { { 50, 50, red } } },
        { "path selected as the clip, intersected with a clip rectangle",
            [](EmfWriter& e) {
                e.Brush(1, 0, kRed).Rec(37, { 0x80000008 }).Rec(30, { 20, 0, 100, 100 });
                // The path 0..50 becomes the clip combined with the earlier rectangle x 20..100,
                // leaving x 20..50: 35 is red, 15 and 70 white.
                e.Rec(59, {}).Rectangle(0, 0, 50, 100).Rec(60, {}).Rec(67, { 1 }); // RGN_AND
                e.Rectangle(10, 10, 90, 90);
            },
            { { 15, 50, white }, { 35, 50, red }, { 70, 50, white } } },
        { "region painted with the current brush",
            [](EmfWriter& e) {
                // bounds, data size, then the region: header (size, type, count, bytes, bounds) and one rectangle
                e.Brush(1, 0, kRed).Rec(37, { 0x80000008 });
                e.Rec(74, { 0, 0, 0, 0, 48, 32, 1, 1, 16, 20, 20, 60, 60, 20, 20, 60, 60 });
            },
            { { 40, 40, red }, { 10, 10, white }, { 80, 80, white } } },
        { "region framed with a brush, 3 pixels wide and 2 tall",
            [](EmfWriter& e) {
                e.Brush(1, 0, kRed).Rec(37, { 0x80000008 });
                // The frame is painted inside the region's edge, 3 pixels wide and 2 tall: x
                // 20..22 red and 23 white, y 20..21 red and 22 white; 59 is the last inside pixel
                // on the far sides.
                e.Rec(72, { 0, 0, 0, 0, 48, 1, 3, 2, 32, 1, 1, 16, 20, 20, 60, 60, 20, 20, 60, 60 });
            },
            { { 20, 40, red }, { 22, 40, red }, { 23, 40, white }, { 40, 21, red }, { 40, 22, white }, { 59, 40, red },
                { 40, 59, red }, { 40, 40, white }, { 10, 10, white } } },
        { "region inverted",
            [](EmfWriter& e) {
                // Inverting white gives black inside the region; (60, 60) stays white because the
                // region's right and bottom edges lie outside it.
                e.Rec(73, { 0, 0, 0, 0, 48, 32, 1, 1, 16, 20, 20, 60, 60, 20, 20, 60, 60 });
            },
            { { 40, 40, clBlack }, { 10, 10, white }, { 60, 60, white } } },
        { "path filled",
            [](EmfWriter& e) {
                e.Brush(1, 0, kRed).Rec(37, { 0x80000008 }).Rec(59, {}).Polygon({ 10, 90, 90, 90, 50, 10 });
                e.Rec(60, {}).Rec(62, { 0, 0, 0, 0 });
            },
            { { 50, 70, red }, { 15, 20, white }, { 85, 20, white } } },
        { "poly-polygon hole with alternate filling",
            [](EmfWriter& e) {
                std::vector<uint8_t> raw;
                // Two polygons of four points each: the outer square 10..90 and the inner 30..70,
                // so with alternate filling the inner square is a hole and (50, 50) stays white.
                for (int v : { 0, 0, 0, 0, 2, 8, 4, 4, 10, 10, 90, 10, 90, 90, 10, 90, 30, 30, 70, 30, 70, 70, 30, 70 })
                    Put32(raw, uint32_t(v));
                e.Brush(1, 0, kRed).Rec(37, { 0x80000008 }).Rec(8, {}, raw);
            },
            { { 20, 20, red }, { 50, 50, white } } },
        { "poly-polygon winding fills the hole",
            [](EmfWriter& e) {
                std::vector<uint8_t> raw;
                for (int v : { 0, 0, 0, 0, 2, 8, 4, 4, 10, 10, 90, 10, 90, 90, 10, 90, 30, 30, 70, 30, 70, 70, 30, 70 })
                    Put32(raw, uint32_t(v));
                // Both squares run the same way round, so once winding filling is set the inner
                // square is filled as well.
                e.Rec(19, { 2 }).Brush(1, 0, kRed).Rec(37, { 0x80000008 }).Rec(8, {}, raw);
            },
            { { 20, 20, red }, { 50, 50, red } } },
        { "ellipse leaves the box corners",
            [](EmfWriter& e) {
                // (13, 13) lies 37 x 1.414 = 52.3 pixels from the centre (50, 50), beyond the
                // radius of 40, so the box corners stay white.
                e.Brush(1, 0, kRed).Rec(37, { 0x80000008 }).Rec(42, { 10, 10, 90, 90 });
            },
            { { 50, 50, red }, { 13, 13, white }, { 87, 87, white } } },
        { "pie is the counter-clockwise sector from start to end",
            [](EmfWriter& e) {
                // Counter-clockwise on screen from the right-hand point (100, 50) to the top point
                // (50, 0) is the upper-right quarter, so only (70, 30) is red.
                e.Brush(1, 0, kRed).Rec(37, { 0x80000008 }).Rec(47, { 0, 0, 100, 100, 100, 50, 50, 0 });
            },
            { { 70, 30, red }, { 30, 30, white }, { 30, 70, white }, { 70, 70, white } } },
        { "clockwise arc direction takes the other three quarters",
            [](EmfWriter& e) {
                e.Rec(57, { 2 }).Brush(1, 0, kRed).Rec(37, { 0x80000008 }).Rec(47, { 0, 0, 100, 100, 100, 50, 50, 0 });
            },
            { { 70, 30, white }, { 30, 30, red }, { 30, 70, red }, { 70, 70, red } } },
        { "stock black brush and null pen",
            [](EmfWriter& e) { e.Rec(37, { 0x80000004 }).Rec(37, { 0x80000008 }).Rectangle(10, 10, 50, 50); },
            { { 30, 30, clBlack }, { 60, 60, white } } },
        { "stretched bottom-up picture keeps its top row on top",
            [](EmfWriter& e) {
                // Top row blue and white, bottom row red and green; stretched from 2 x 2 to 100 x
                // 100, each pixel becomes a 50 x 50 square.
                StretchDib(e, 0, 0, 100, 100, 0, 0, 2, 2, Dib24(2, 2, { kBlue, Rgb(255, 255, 255), kRed, kGreen }));
            },
            { { 25, 25, clBlue }, { 75, 25, white }, { 25, 75, red }, { 75, 75, clLime } } },
        { "source rectangle of a bottom-up picture counts from its last row",
            [](EmfWriter& e) {
                // Source (1, 0) of size 1 x 1, counted from the bottom row, is the bottom-right
                // pixel, green, stretched over 50 x 50.
                StretchDib(e, 0, 0, 50, 50, 1, 0, 1, 1, Dib24(2, 2, { kBlue, Rgb(255, 255, 255), kRed, kGreen }));
            },
            { { 25, 25, clLime }, { 75, 75, white } } },
        { "bit block transfer of a picture, top row first",
            [](EmfWriter& e) {
                BitBltDib(e, 10, 20, 0x00CC0020, Dib24(2, 2, { kBlue, kRed, kGreen, kBlue }));
            },
            { { 10, 20, clBlue }, { 11, 20, red }, { 10, 21, clLime }, { 12, 22, white } } },
        { "raster operations combine with what is there",
            [](EmfWriter& e) {
                e.Brush(1, 0, kRed).Rec(37, { 0x80000008 }).Rectangle(0, 0, 100, 100);
                // Over red: OR with blue gives fuchsia, AND with blue gives black, XOR with red
                // gives black, NOT of green gives fuchsia, and inverting the destination turns red
                // into aqua; (60, 10) is untouched red.
                BitBltDib(e, 10, 10, 0x00EE0086, Dib24(2, 2, { kBlue, kBlue, kBlue, kBlue })); // OR
                BitBltDib(e, 20, 10, 0x008800C6, Dib24(2, 2, { kBlue, kBlue, kBlue, kBlue })); // AND
                BitBltDib(e, 30, 10, 0x00660046, Dib24(2, 2, { kRed, kRed, kRed, kRed })); // XOR
                BitBltDib(e, 40, 10, 0x00330008, Dib24(2, 2, { kGreen, kGreen, kGreen, kGreen })); // NOT source
                e.Rec(76, { 0, 0, 0, 0, 50, 10, 2, 2, 0x00550009, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0 }); // invert
            },
            { { 10, 10, clFuchsia }, { 20, 10, clBlack }, { 30, 10, clBlack }, { 40, 10, clFuchsia },
                { 50, 10, clAqua }, { 60, 10, red } } },
        { "alpha blend of a half-transparent picture and a constant alpha",
            [](EmfWriter& e) {
                e.Brush(1, 0, kRed).Rec(37, { 0x80000008 }).Rectangle(0, 0, 100, 100);
                // 2 x 1 32-bit picture: opaque blue, then blue at premultiplied half alpha
                std::vector<uint8_t> dib;
                for (int v : { 40, 2, 1 })
                    Put32(dib, uint32_t(v));
                Put16(dib, 1), Put16(dib, 32);
                for (int i = 0; i < 6; ++i)
                    Put32(dib, 0);
                for (uint32_t px : { 0xFF0000FFu, 0x80000080u })
                    Put32(dib, px);
                // Each source pixel covers 10 destination pixels. Over red, the premultiplied
                // half-blue pixel gives red 255 x 127 / 255 = 127 and blue 128; the constant 128
                // on opaque blue gives the same; on the half-blue pixel it halves again to blue 64
                // and leaves red about 128.
                BlendDib(e, 114, 10, 10, 20, 10, 2, 1, 0x01FF0000, dib); // per-pixel alpha, constant 255
                BlendDib(e, 114, 10, 30, 20, 10, 2, 1, 0x00800000, dib); // no per-pixel alpha, constant 128
            },
            { { 14, 14, clBlue }, { 25, 14, RGB(127, 0, 128), 1 }, { 14, 34, RGB(127, 0, 128), 1 },
                { 25, 34, RGB(128, 0, 64), 1 } } },
        { "transparent blit leaves out its key colour",
            [](EmfWriter& e) {
                e.Brush(1, 0, kRed).Rec(37, { 0x80000008 }).Rectangle(0, 0, 100, 100);
                // The 2 x 2 picture is stretched to 20 x 20; its green pixels, top right and
                // bottom left, match the key and let the red show.
                BlendDib(e, 116, 10, 10, 20, 20, 2, 2, kGreen, Dib24(2, 2, { kBlue, kGreen, kGreen, kBlue }));
            },
            { { 14, 14, clBlue }, { 25, 14, red }, { 14, 25, red }, { 25, 25, clBlue } } },
        { "run-length pictures: repeats, literals, a jump and an early end",
            [](EmfWriter& e) {
                // 4 x 3, 8-bit, palette 0 white, 1 red, 2 blue. Bottom row: 2 red, literal blue red; middle row:
                // jump 1 right then one blue; top row not reached (white).
                std::vector<uint8_t> dib;
                for (int v : { 40, 4, 3 })
                    Put32(dib, uint32_t(v));
                Put16(dib, 1), Put16(dib, 8);
                for (int v : { 1, 0, 0, 0, 3, 0 })
                    Put32(dib, uint32_t(v));
                for (uint32_t c : { 0xFFFFFFu, 0xFF0000u, 0x0000FFu })
                    Put32(dib, c);
                for (int b : { 2, 1, 0, 3, 2, 1, 2, 0, 0, 0, 0, 2, 1, 0, 1, 2, 0, 1 })
                    dib.push_back(uint8_t(b));
                std::vector<uint8_t> raw;
                // The 40-byte header and three 4-byte palette entries make 52 bytes, so the
                // run-length bits start at 80 + 52 = 132.
                for (int v : { 0, 0, 0, 0, 0, 0, 0, 0, 4, 3, 80, 52, 132, int(dib.size() - 52), 0, 0x00CC0020, 40, 30 })
                    Put32(raw, uint32_t(v));
                raw.insert(raw.end(), dib.begin(), dib.end());
                e.Rec(81, {}, raw);
            },
            { { 5, 25, red }, { 15, 25, red }, { 25, 25, clBlue }, { 35, 25, red }, { 5, 15, white },
                { 15, 15, clBlue }, { 25, 15, white }, { 5, 5, white } } },
        { "4-bit run-length repeats alternate the two halves of the byte",
            [](EmfWriter& e) {
                std::vector<uint8_t> dib;
                for (int v : { 40, 5, 1 })
                    Put32(dib, uint32_t(v));
                Put16(dib, 1), Put16(dib, 4);
                for (int v : { 2, 0, 0, 0, 3, 0 })
                    Put32(dib, uint32_t(v));
                for (uint32_t c : { 0xFFFFFFu, 0xFF0000u, 0x0000FFu })
                    Put32(dib, c);
                // One repeat of 5 pixels from byte 0x12 alternates index 1 and index 2: red, blue,
                // red, blue, red across the 50-pixel width; then 0, 1 ends the picture and the
                // unfilled parts of the destination stay white.
                for (int b : { 5, 0x12, 0, 1 })
                    dib.push_back(uint8_t(b));
                std::vector<uint8_t> raw;
                for (int v : { 0, 0, 0, 0, 0, 0, 0, 0, 5, 1, 80, 52, 132, 4, 0, 0x00CC0020, 50, 10 })
                    Put32(raw, uint32_t(v));
                raw.insert(raw.end(), dib.begin(), dib.end());
                e.Rec(81, {}, raw);
            },
            { { 5, 5, red }, { 15, 5, clBlue }, { 25, 5, red }, { 35, 5, clBlue }, { 45, 5, red }, { 5, 15, white } } },
        { "picture set to the device from its bottom row",
            [](EmfWriter& e) {
                std::vector<uint8_t> dib = Dib24(2, 2, { kBlue, kRed, kGreen, kBlue });
                std::vector<uint8_t> raw;
                // bounds, destination (30, 40), source (0, 0) 2 x 2, header at 76 (40 bytes), bits at 116, usage,
                // first scan 0, two scans
                for (int v : { 0, 0, 0, 0, 30, 40, 0, 0, 2, 2, 76, 40, 116, int(dib.size() - 40), 0, 0, 2 })
                    Put32(raw, uint32_t(v));
                raw.insert(raw.end(), dib.begin(), dib.end());
                e.Rec(80, {}, raw);
            },
            { { 30, 40, clBlue }, { 31, 40, red }, { 30, 41, clLime }, { 32, 42, white } } },
        { "shapes far larger than the picture are cut down, not lost",
            [](EmfWriter& e) {
                // The fill spans nearly four billion units, beyond 32 bits, yet its part inside
                // the picture must still cover y 0..50; the 10-wide line at y 80 must show blue
                // while y 70 stays white.
                e.Brush(1, 0, kRed).Rec(37, { 0x80000008 }).Rectangle(-2000000000, -2000000000, 2000000000, 50);
                e.Pen(2, 0x10000, 10, kBlue).Rec(27, { -2000000000, 80 }).Rec(54, { 2000000000, 80 });
            },
            { { 50, 25, red }, { 50, 60, white }, { 50, 80, clBlue }, { 50, 70, white } } },
        { "deleted object cannot be selected",
            [](EmfWriter& e) {
                // Object 2 is created blue and deleted before the select, so the red brush
                // selected earlier stays in use.
                e.Brush(1, 0, kRed).Rec(37, { 0x80000008 }).Rec(39, { 2, 0, kBlue, 0 }).Rec(40, { 2 }).Rec(37, { 2 });
                e.Rectangle(10, 10, 90, 90);
            },
            { { 50, 50, red } } },
    };
    for (const Case& c : cases) {
        EmfWriter e;
        c.Records(e);
        // A fresh writer for each case, with a frame of 100 x 100 pixels, so record units are
        // device pixels unless the case sets a mapping.
        auto b = Render(e.Build(0, 0, kFrame100, kFrame100));
        ExpectProbes(*b, c.Probes, c.Name);
    }
}

TEST(Metafile, WindowsMetafileRecordsDrawInTheirWindow)
{
    const TColor red = clRed, white = clWhite;
    struct Case {
        const char* Name;
        std::function<void(WmfWriter&)> Records;
        std::vector<Probe> Probes;
    };
    std::vector<Case> cases = {
        { "rectangle with null pen",
            [](WmfWriter& w) { w.Pen(0, 5, 0, 0).Brush(1, 0, kRed).Rectangle(10, 10, 50, 50); },
            { { 30, 30, red }, { 60, 60, white } } },
        { "later window origin moves the picture",
            [](WmfWriter& w) {
                // Moving the window origin to (-20, -20) shifts the picture 20 pixels right and
                // down: the rectangle 10..50 lands on 30..70.
                w.Rec(0x020B, { -20, -20 }).Pen(0, 5, 0, 0).Brush(1, 0, kRed).Rectangle(10, 10, 50, 50);
            },
            { { 35, 35, red }, { 65, 65, red }, { 25, 25, white } } },
        { "window extent scales",
            [](WmfWriter& w) {
                // A 50 x 50 window over the 100-pixel picture doubles every unit: 10..40 lands on
                // 20..80, so 75 is red and 85 white.
                w.Rec(0x020C, { 50, 50 }).Pen(0, 5, 0, 0).Brush(1, 0, kRed).Rectangle(10, 10, 40, 40);
            },
            { { 30, 30, red }, { 75, 75, red }, { 85, 85, white } } },
        { "deleted slot is reused by the next object",
            [](WmfWriter& w) {
                w.Pen(0, 5, 0, 0).Brush(1, 0, kBlue).Rec(0x01F0, { 1 }).Brush(1, 0, kRed).Rectangle(10, 10, 90, 90);
            },
            { { 50, 50, red } } },
        { "polygon",
            [](WmfWriter& w) {
                w.Pen(0, 5, 0, 0).Brush(1, 0, kRed).Poly(0x0324, { 10, 90, 90, 90, 50, 10 });
            },
            { { 50, 70, red }, { 15, 20, white } } },
        { "save and restore",
            [](WmfWriter& w) {
                w.Pen(0, 5, 0, 0).Brush(1, 0, kRed).Rec(0x001E, {}).Brush(2, 0, kBlue).Rec(0x0127, { -1 });
                w.Rectangle(10, 10, 90, 90);
            },
            { { 50, 50, red } } },
        { "intersect clip",
            [](WmfWriter& w) {
                // The fields are given last first: bottom 100, right 50, top 0, left 0, so only x
                // below 50 is painted.
                w.Pen(0, 5, 0, 0).Brush(1, 0, kRed).Rec(0x0416, { 100, 50, 0, 0 }).Rectangle(10, 10, 90, 90);
            },
            { { 30, 50, red }, { 70, 50, white } } },
        { "stretched DIB",
            [](WmfWriter& w) {
                // rop, usage, source h, w, y, x, destination h, w, y, x
                w.Rec(0x0F43, { 0x0020, 0x00CC, 0, 2, 2, 0, 0, 100, 100, 0, 0 },
                    Dib24(2, 2, { kBlue, Rgb(255, 255, 255), kRed, kGreen }));
            },
            { { 25, 25, clBlue }, { 75, 25, white }, { 25, 75, red }, { 75, 75, clLime } } },
        { "DIB bit block transfer",
            [](WmfWriter& w) {
                // rop, source y, x, height, width, destination y, x
                w.Rec(0x0940, { 0x0020, 0x00CC, 0, 0, 2, 2, 10, 20 }, Dib24(2, 2, { kBlue, kRed, kGreen, kBlue }));
            },
            { { 20, 10, clBlue }, { 21, 10, red }, { 20, 11, clLime }, { 22, 12, white } } },
        { "pattern blit with the brush",
            [](WmfWriter& w) {
                // Raster operation, then height 20, width 30, y 40 and x 50: the brush covers x
                // 50..80 and y 40..60.
                w.Brush(0, 0, kRed).Rec(0x061D, { 0x0021, 0x00F0, 20, 30, 40, 50 });
            },
            { { 55, 45, red }, { 79, 59, red }, { 81, 45, white }, { 45, 45, white } } },
        { "region filled with a brush",
            [](WmfWriter& w) {
                // The two-band region fills x 10..30 and 60..90 over y 10..50 and the full width
                // over y 70..80; (45, 30) and (20, 60) fall in its gaps.
                w.Brush(0, 0, kRed).Rec(0x06FF, {}, TwoBandRegion()).Rec(0x0228, { 1, 0 });
            },
            { { 20, 20, red }, { 70, 40, red }, { 45, 30, white }, { 20, 60, white }, { 20, 75, red } } },
        { "pattern brush laid from the picture's origin",
            [](WmfWriter& w) {
                // The 2 x 2 pattern repeats from the picture's origin, so (50, 51), even x and odd
                // y, takes the bottom-left colour, red.
                w.Pen(0, 5, 0, 0).Rec(0x0142, { 5, 0 }, Dib24(2, 2, { kBlue, Rgb(255, 255, 255), kRed, kGreen }));
                w.Rec(0x012D, { 1 }).Rectangle(0, 0, 101, 101);
            },
            { { 0, 0, clBlue }, { 1, 0, white }, { 0, 1, red }, { 1, 1, clLime }, { 50, 51, red } } },
        { "pattern brush larger than the picture keeps its top-left part",
            [](WmfWriter& w) {
                // The top-left 150 x 150 of the 300 x 300 picture is blue, so if the brush is cut
                // to its top-left part the whole 100 x 100 rectangle reads blue.
                std::vector<uint32_t> colours(300 * 300, kRed);
                for (int y = 0; y < 150; ++y)
                    for (int x = 0; x < 300; ++x)
                        colours[size_t(y * 300 + x)] = x < 150 ? kBlue : kGreen;
                w.Pen(0, 5, 0, 0).Rec(0x0142, { 5, 0 }, Dib24(300, 300, colours)).Rec(0x012D, { 1 });
                w.Rectangle(0, 0, 101, 101);
            },
            { { 0, 0, clBlue }, { 99, 99, clBlue } } },
        { "run-length pattern brush larger than the picture keeps its top-left part",
            [](WmfWriter& w) {
                // 4 x 200, 8 bits run-length coded from the bottom row: 100 rows of red, then 100 of blue
                std::vector<uint8_t> dib;
                for (uint32_t v : { 40u, 4u, 200u })
                    Put32(dib, v);
                Put16(dib, 1), Put16(dib, 8);
                // Compression, then an image size of 802, that is 200 rows of 4 bytes plus the
                // 2-byte end marker, then two palette entries.
                for (uint32_t v : { 1u, 802u, 0u, 0u, 2u, 0u, 0x0000FFu, 0xFF0000u }) // blue, red
                    Put32(dib, v);
                // Each row is one repeat of 4 pixels and an end of line; rows go bottom first, so
                // the first 100 rows (index 1) form the bottom half and the top half uses index 0.
                for (int row = 0; row < 200; ++row)
                    for (int b : { 4, row < 100 ? 1 : 0, 0, 0 })
                        dib.push_back(uint8_t(b));
                dib.push_back(0), dib.push_back(1);
                w.Pen(0, 5, 0, 0).Rec(0x0142, { 5, 0 }, dib).Rec(0x012D, { 1 }).Rectangle(0, 0, 101, 101);
            },
            { { 0, 0, clBlue }, { 99, 99, clBlue } } },
        { "region framed inside its outline, 3 wide and 2 tall",
            [](WmfWriter& w) {
                // On the 10..30 band the frame covers x 10..12 and 27..29 and y 10..11 and 48..49;
                // on the full-width band it reaches x 0 and covers y 70..71 and 78..79.
                w.Brush(0, 0, kRed).Rec(0x06FF, {}, TwoBandRegion()).Rec(0x0429, { 1, 0, 2, 3 });
            },
            { { 10, 20, red }, { 12, 20, red }, { 13, 20, white }, { 27, 20, red }, { 26, 20, white }, { 20, 11, red },
                { 20, 12, white }, { 20, 48, red }, { 20, 47, white }, { 45, 30, white }, { 50, 70, red },
                { 50, 75, white }, { 50, 79, red }, { 0, 75, red } } },
        { "region inverted",
            [](WmfWriter& w) { w.Brush(0, 0, kRed).Rec(0x06FF, {}, TwoBandRegion()).Rec(0x012A, { 1 }); },
            { { 20, 20, clBlack }, { 45, 30, white }, { 20, 75, clBlack } } },
        { "region selected as the clip",
            [](WmfWriter& w) {
                w.Pen(0, 5, 0, 0).Brush(1, 0, kRed).Rec(0x06FF, {}, TwoBandRegion()).Rec(0x012C, { 2 });
                w.Rectangle(0, 0, 100, 100);
            },
            { { 20, 20, red }, { 45, 30, white }, { 20, 60, white } } },
        { "set pixel",
            [](WmfWriter& w) {
                // Colour in two 16-bit halves, then y 7 and x 9, so the pixel lands at (9, 7).
                w.Rec(0x041F, { int(kRed & 0xFFFF), int(kRed >> 16), 7, 9 });
            },
            { { 9, 7, red }, { 8, 7, white } } },
    };
    for (const Case& c : cases) {
        WmfWriter w;
        c.Records(w);
        auto b = Render(w.Build(true, 0, 0, 100, 100, 96));
        ExpectProbes(*b, c.Probes, c.Name);
    }
}

// Each hostile record is followed by a good red rectangle: the player must skip what it cannot use, stay inside
// the data, and carry on.
TEST(Metafile, HostileRecordsAreSkippedAndPlayingGoesOn)
{
    struct Case {
        const char* Name;
        std::function<void(WmfWriter&)> Records;
    };
    // The header claims 100000 x 100000 at 24 bits, rows of 300000 bytes, about 3 x 10^10 bytes,
    // yet no bits follow.
    std::vector<uint8_t> hugeDib = Dib24(100000, 100000, {}, true);
    std::vector<Case> wmfCases = {
        { "polygon count beyond the record",
            [](WmfWriter& w) {
                w.Rec(0x0324, { 30000, 1, 2, 3, 4 });
            } },
        { "poly-polygon counts beyond the record",
            [](WmfWriter& w) {
                w.Rec(0x0538, { 5000, 60000, 2 });
            } },
        { "text longer than the record",
            [](WmfWriter& w) {
                w.Rec(0x0521, { 60000, 0x4141 });
            } },
        { "clipped text without its rectangle",
            [](WmfWriter& w) {
                w.Rec(0x0A32, { 5, 5, 3, 4, 1 });
            } },
        { "objects out of the table", [](WmfWriter& w) { w.Rec(0x012D, { 60000 }).Rec(0x01F0, { 60000 }); } },
        { "restore without save", [](WmfWriter& w) { w.Rec(0x0127, { -5 }).Rec(0x0127, { 0 }).Rec(0x0127, { 7 }); } },
        { "huge DIB without its bits",
            [&](WmfWriter& w) {
                w.Rec(0x0F43, { 0x0020, 0x00CC, 0, 2, 2, 0, 0, 100, 100, 0, 0 }, hugeDib);
            } },
        { "DIB header size out of range",
            [](WmfWriter& w) {
                w.Rec(0x0F43, { 0x0020, 0x00CC, 0, 2, 2, 0, 0, 100, 100, 0, 0, 0xFFFF, 0xFFFF });
            } },
        { "empty window extent",
            [](WmfWriter& w) {
                w.Rec(0x020C, { 0, 0 }).Rectangle(0, 0, 10, 10);
            } },
        { "scale by zero",
            [](WmfWriter& w) {
                w.Rec(0x0410, { 0, 5, 0, 5 });
            } },
        { "dashed outline far outside the picture",
            [](WmfWriter& w) {
                // A one-unit window makes the polygon's 16-bit corners span 65535 pixels each way,
                // far beyond the 100-pixel picture, drawn with a dashed outline.
                w.Rec(0x020C, { 1, 1 })
                    .Pen(0, 1, 0, 0)
                    .Brush(1, 1, 0)
                    .Poly(0x0325, { -32768, -32768, 32767, 32767, -32768, 32767 });
                w.Rec(0x01F0, { 0 }).Rec(0x01F0, { 1 });
            } },
        { "very wide pen",
            [](WmfWriter& w) {
                w.Pen(0, 0, 32767, 0).Rec(0x0213, { 50, 50 }).Rec(0x01F0, { 0 });
            } },
        { "truncated fields", [](WmfWriter& w) { w.Rec(0x041B, { 1 }).Rec(0x0817, {}).Rec(0x0D33, { 1 }); } },
    };
    // The tail resets the window to 100 x 100 and paints the frame white and then a 10..90 square
    // red, so (50, 50) red and (95, 95) white show that playing went on after the bad record.
    for (const Case& c : wmfCases) {
        WmfWriter w;
        c.Records(w);
        // the good tail paints the frame white, then a red square
        w.Window(0, 0, 100, 100).Pen(0, 5, 0, 0).Brush(1, 0, Rgb(255, 255, 255)).Rectangle(0, 0, 100, 100);
        w.Rec(0x01F0, { 1 }).Brush(1, 0, kRed).Rectangle(10, 10, 90, 90);
        auto b = Render(w.Build(true, 0, 0, 100, 100, 96));
        EXPECT_EQ(b->GetPixel(50, 50), clRed) << c.Name;
        EXPECT_EQ(b->GetPixel(95, 95), clWhite) << c.Name;
    }

    struct EmfCase {
        const char* Name;
        std::function<void(EmfWriter&)> Records;
    };
    std::vector<EmfCase> emfCases = {
        { "polygon count beyond the record",
            [](EmfWriter& e) {
                e.Rec(3, { 0, 0, 0, 0, 0x7FFFFFFF, 1, 2 });
            } },
        { "poly-polygon with more polygons than points",
            [](EmfWriter& e) {
                e.Rec(8, { 0, 0, 0, 0, int64_t(0xFFFFFFFF), 1, 5, 1, 1 }).Rec(8, { 0, 0, 0, 0, 1, 1, 5, 1, 1 });
            } },
        { "text beyond the record",
            [](EmfWriter& e) {
                e.Rec(84, { 0, 0, 0, 0, 1, 0, 0, 10, 10, 0x7FFFFFFF, 76, 0, 0, 0, 0, 0, 0 });
                e.Rec(84, { 0, 0, 0, 0, 1, 0, 0, 10, 10, 3, 0x7FFFFFF0, 0, 0, 0, 0, 0, 0x7FFFFFF0 });
            } },
        { "picture offsets beyond the record",
            [](EmfWriter& e) {
                e.Rec(81, { 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0x7FFFFFFF, 40, 80, 16, 0, 0x00CC0020, 100, 100 });
                e.Rec(81, { 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 80, 40, 120, int64_t(0xFFFFFFFF), 0, 0x00CC0020, 100, 100 });
            } },
        { "objects out of the table",
            [](EmfWriter& e) {
                e.Rec(38, { 0xFFFFFFF, 0, 1, 0, 0 }).Rec(37, { 5000 }).Rec(40, { 0 }).Rec(37, { 0x800000FF });
            } },
        { "broken transforms",
            [](EmfWriter& e) {
                e.Rec(35, {}, FloatBits({ NAN, INFINITY, 1e30f, -1e30f, 0, 0 })).Rectangle(0, 0, 5, 5);
                e.Rec(36, {}, FloatBits({ 0, 0, 0, 0, 0, 0, 0 })).Rectangle(0, 0, 5, 5);
                e.Rec(32, { 5, 0, 5, 0 });
            } },
        { "deep saves and wild restores",
            [](EmfWriter& e) {
                for (int i = 0; i < 1500; ++i)
                    e.Rec(33, {});
                // After 1500 saves the restores use levels far below, far above, the most negative
                // 32-bit value and a positive one.
                e.Rec(34, { -100000 }).Rec(34, { 5000 }).Rec(34, { int64_t(0x80000000) }).Rec(34, { 1 });
            } },
        { "dash list far too long",
            [](EmfWriter& e) {
                e.Rec(95, { 1, 0, 0, 0, 0, 7, 1, 0, 0, 0, 0xFFFFFFFF, 1 }).Rec(37, { 1 });
            } },
        { "huge coordinates with a dashed pen",
            [](EmfWriter& e) {
                e.Pen(1, 1, 0, 0)
                    .Polygon({ -2000000000, -2000000000, 2000000000, 2000000000, -2000000000, 2000000000 });
                e.Rec(41, { 50, 50, 0x7FFFFFFF }, FloatBits({ 0, 1e9f })).Rec(37, { 0x80000007 });
            } },
        { "region data that lies about its size",
            [](EmfWriter& e) {
                // Both records claim region sizes far beyond the bytes the record holds.
                e.Rec(75, { 0x7FFFFFF0, 1, 32, 1, 0x7FFFFFFF }).Rec(71, { 0, 0, 0, 0, 48, 0x80000000, 32, 1, 1000000 });
            } },
        { "path operations out of order",
            [](EmfWriter& e) {
                e.Rec(62, { 0, 0, 0, 0 }).Rec(60, {}).Rec(61, {}).Rec(67, { 1 }).Rec(59, {}).Rec(64, {});
            } },
    };
    for (const EmfCase& c : emfCases) {
        EmfWriter e;
        c.Records(e);
        // back to a known state: no path, identity mapping, no clipping
        e.Rec(60, {})
            .Rec(68, {})
            .Rec(35, {}, FloatBits({ 1, 0, 0, 1, 0, 0 }))
            .Rec(17, { 1 })
            .Rec(10, { 0, 0 })
            .Rec(12, { 0, 0 });
        // The empty region copy lifts any clip left by the case; the stock objects selected next
        // give the white fill with no outline, and a new red brush in slot 1 paints the square the
        // checks look for.
        e.Rec(75, { 0, 5 }).Rec(37, { 0x80000000 }).Rec(37, { 0x80000008 }).Rectangle(0, 0, 100, 100);
        e.Rec(39, { 1, 0, kRed, 0 }).Rec(37, { 1 }).Rectangle(10, 10, 90, 90);
        auto b = Render(e.Build(0, 0, kFrame100, kFrame100));
        EXPECT_EQ(b->GetPixel(50, 50), clRed) << c.Name;
        EXPECT_EQ(b->GetPixel(95, 95), clWhite) << c.Name;
    }
}

TEST(Metafile, HatchedBrushesShowTheBackgroundOnlyWhenOpaque)
{
    struct Case {
        const char* Name;
        int BkMode; // 1 transparent, 2 opaque
        TColor Gap; // colour between the hatch lines
    };
    // Background mode 1 leaves the gaps between hatch lines as they were (white); mode 2 fills
    // them with the background colour set next, green, which reads as clLime.
    for (const Case& c : { Case { "transparent", 1, clWhite }, Case { "opaque", 2, clLime } }) {
        EmfWriter e;
        e.Rec(18, { c.BkMode })
            .Rec(25, { kGreen })
            .Brush(1, 2, kBlue, 4)
            .Rec(37, { 0x80000008 })
            .Rectangle(10, 10, 90, 90);
        auto b = Render(e.Build(0, 0, kFrame100, kFrame100));
        bool sawHatch = false, sawGap = false;
        for (int y = 20; y < 80; ++y)
            for (int x = 20; x < 80; ++x) {
                TColor p = b->GetPixel(x, y);
                // Inside 20..79, every pixel must be a hatch line or the gap colour, and both must
                // occur.
                ASSERT_TRUE(p == clBlue || p == c.Gap) << c.Name << " at " << x << "," << y << ": " << std::hex << p;
                sawHatch |= p == clBlue;
                sawGap |= p == c.Gap;
            }
        EXPECT_TRUE(sawHatch && sawGap) << c.Name;
        EXPECT_EQ(b->GetPixel(95, 95), clWhite) << c.Name;
    }
}

TEST(Metafile, EnhancedTextFollowsItsCharacterSpacing)
{
    // "II" with 70 units between the two letters: the ink of the second letter starts about 70 pixels after
    // the first, however narrow the font makes it.
    std::vector<uint8_t> font;
    // Font fields: height -30, then weight 400 after three zero fields; the face name follows in
    // 16-bit characters and the record is padded to 92 bytes.
    for (int v : { -30, 0, 0, 0, 400, 0 })
        Put32(font, uint32_t(v));
    for (char ch : std::string("DejaVu Sans"))
        Put16(font, uint8_t(ch));
    font.resize(92, 0);
    std::vector<uint8_t> text;
    // bounds, graphics mode, x and y scale, reference (10, 10), 2 chars at offset 76, options 0, rect, dx at 80
    for (int64_t v : { 0, 0, 0, 0, 1, 0, 0, 10, 10, 2, 76, 0, 0, 0, 0, 0, 80 })
        Put32(text, uint32_t(v));
    Put16(text, 'I'), Put16(text, 'I');
    Put32(text, 70), Put32(text, 70);
    EmfWriter e;
    e.Rec(82, { 1 }, font).Rec(37, { 1 }).Rec(18, { 1 }).Rec(24, { kBlue }).Rec(84, {}, text);
    // A frame twice 100 pixels wide on a 200 x 100 bitmap keeps one unit per pixel, so 70 units of
    // spacing are 70 pixels.
    auto b = Render(e.Build(0, 0, kFrame100 * 2, kFrame100), 200, 100);
    std::vector<int> columns; // first column of each run of inked columns
    bool previous = false;
    for (int x = 0; x < 200; ++x) {
        bool ink = false;
        for (int y = 0; y < 100; ++y)
            ink |= GetBValue(b->GetPixel(x, y)) > 128 && GetRValue(b->GetPixel(x, y)) < 100;
        if (ink && !previous)
            columns.push_back(x);
        previous = ink;
    }
    ASSERT_EQ(columns.size(), 2u) << "two separate letters";
    EXPECT_NEAR(columns[1] - columns[0], 70, 3);
}

TEST(Metafile, DrawStretchesIntoTheRectangleAndStaysInsideIt)
{
    EmfWriter e;
    e.Brush(1, 0, kRed).Rec(37, { 0x80000008 }).Rectangle(-50, -50, 150, 150); // larger than the frame
    // The rectangle reaches beyond the frame on all sides, so it should fill exactly x 10..29 and
    // y 20..59 of the target and nothing next to it.
    auto b = Render(e.Build(0, 0, kFrame100, kFrame100), 60, 60, Rect(10, 20, 30, 60));
    EXPECT_EQ(b->GetPixel(15, 30), clRed);
    EXPECT_EQ(b->GetPixel(29, 59), clRed);
    EXPECT_EQ(b->GetPixel(9, 30), clWhite);
    EXPECT_EQ(b->GetPixel(30, 30), clWhite);
    EXPECT_EQ(b->GetPixel(15, 19), clWhite);

    WmfWriter w;
    w.Pen(0, 5, 0, 0).Brush(1, 0, kRed).Rectangle(0, 0, 50, 100);
    // The 100 x 100 picture squeezed onto 40 x 20 scales x by 0.4, so the left half 0..50 lands on
    // x 0..20: 19 red, 21 white.
    auto half = Render(w.Build(true, 0, 0, 100, 100, 96), 40, 20);
    EXPECT_EQ(half->GetPixel(5, 10), clRed);
    EXPECT_EQ(half->GetPixel(19, 19), clRed);
    EXPECT_EQ(half->GetPixel(21, 10), clWhite);
}

TEST(Metafile, DrawsOnBitmapsOfOtherPixelFormats)
{
    WmfWriter w;
    w.Pen(0, 5, 0, 0).Brush(1, 0, kRed).Rectangle(10, 10, 50, 50);
    // In each format, including the 8-bit one, red and white must read back exactly.
    for (TPixelFormat format : { pf32bit, pf8bit, pf16bit }) {
        auto b = Render(w.Build(true, 0, 0, 100, 100, 96), 100, 100, {}, format);
        EXPECT_EQ(b->PixelFormat(), format);
        EXPECT_EQ(b->GetPixel(30, 30), clRed) << format;
        EXPECT_EQ(b->GetPixel(70, 70), clWhite) << format;
    }
}

TEST(Metafile, TextLandsByItsAlignment)
{
    // A 40-pixel font; the text colour must show up on the side of the reference point that the alignment says.
    struct Case {
        const char* Name;
        int Align;
        std::function<int(int left, int right)> Edge; // the ink position that must sit at the reference x
    };
    for (const Case& c :
        { Case { "left", 0, [](int l, int) { return l; } }, Case { "right", 2, [](int, int r) { return r; } },
            Case { "center", 6, [](int l, int r) { return (l + r) / 2; } } }) {
        std::vector<uint8_t> font(18 + 32, 0);
        font[0] = uint8_t(-40 & 0xFF), font[1] = 0xFF; // height -40: a 40-pixel em
        font[8] = 0x90, font[9] = 0x01; // weight 400
        std::memcpy(&font[18], "DejaVu Sans", 11);
        WmfWriter w;
        w.Rec(0x02FB, {}, font).Rec(0x012D, { 0 });
        // Blue text colour and background mode 1, then the alignment of the case.
        w.Rec(0x0209, { int(kBlue & 0xFFFF), int(kBlue >> 16) }).Rec(0x0102, { 1 }).Rec(0x012E, { c.Align });
        std::vector<uint8_t> raw = { 'W', 'W', 'W', 0, 20, 0, 100, 0 }; // string padded, y = 20, x = 100
        w.Rec(0x0521, { 3 }, raw);
        auto b = Render(w.Build(true, 0, 0, 200, 100, 96), 200, 100);
        int inkLeft = 200, inkRight = -1, inkTop = 100;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) {
                TColor p = b->GetPixel(x, y);
                if (GetBValue(p) > 128 && GetRValue(p) < 100) {
                    inkLeft = std::min(inkLeft, x), inkRight = std::max(inkRight, x), inkTop = std::min(inkTop, y);
                }
            }
        ASSERT_GE(inkRight, 0) << c.Name << ": no text drawn";
        // Allowing 6 pixels for the side bearings of the letters, the edge named by the alignment
        // must sit near x 100.
        EXPECT_NEAR(c.Edge(inkLeft, inkRight), 100, 6) << c.Name << ": ink " << inkLeft << ".." << inkRight;
        // A span of at least 60 pixels shows that the whole string was drawn, not just one letter.
        EXPECT_GE(inkRight - inkLeft, 60) << c.Name;
        EXPECT_GE(inkTop, 20) << c.Name << ": top-aligned text starts at the reference line";
    }
}

TEST(Metafile, CanvasRecordingPlaysBackTheBitmap)
{
    TBitmap picture(7, 5, pf24bit);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            picture.SetPixel(x, y, RGB(uint8_t(x * 30), uint8_t(y * 50), uint8_t(x * y * 7)));
    TMetafile mf;
    // The size is set before recording, and the checks after the block expect it kept at 7 x 5.
    mf.SetHeight(picture.Height());
    mf.SetWidth(picture.Width());
    {
        // The block destroys the canvas before mf is inspected; the checks below expect the result
        // to be an enhanced picture by then.
        TMetafileCanvas canvas(mf, nullptr);
        canvas.Draw(0, 0, &picture);
    }
    ASSERT_TRUE(mf.Enhanced());
    EXPECT_EQ(mf.Width(), 7);
    EXPECT_EQ(mf.Height(), 5);

    TMemoryStream saved;
    mf.SaveToStream(saved);
    TMetafile back;
    // The stream is rewound so that loading reads the saved bytes from their first byte.
    saved.SetPosition(0);
    back.LoadFromStream(saved);
    EXPECT_EQ(back.Width(), 7);
    EXPECT_EQ(back.Height(), 5);
    TBitmap out(7, 5, pf24bit);
    // Drawing at (0, 0) onto a bitmap of the same size must reproduce every pixel exactly, with no
    // blending at the edges.
    out.Canvas().Draw(0, 0, &back);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(out.GetPixel(x, y), picture.GetPixel(x, y)) << x << "," << y;

    // a palette bitmap is recorded through 24 bits
    TBitmap indexed(3, 2, pf8bit);
    indexed.SetPixel(0, 0, clRed);
    indexed.SetPixel(2, 1, clBlue);
    TMetafile second;
    {
        // No size is set here, so the width of 3 checked below must come from the drawing itself.
        TMetafileCanvas canvas(second);
        canvas.Draw(0, 0, &indexed);
    }
    EXPECT_EQ(second.Width(), 3);
    TBitmap out2(3, 2, pf24bit);
    out2.Canvas().Draw(0, 0, &second);
    EXPECT_EQ(out2.GetPixel(0, 0), clRed);
    EXPECT_EQ(out2.GetPixel(2, 1), clBlue);
}
