// Colour reduction and dithering: the lookups and kernels against grids worked by hand and a plain Python model,
// the palette builders, dithered rendering of frames, and frames made from deep bitmaps, icons and metafiles.
#include "GifCodec.h"
#include "GifFixtures.h"
#include "Icon.h"
#include "TestSupport.h"

#if HAVE_METAFILE
#include "Metafile.h"
#endif

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>

using namespace giftest;

namespace {

using Bytes = std::vector<uint8_t>;
const std::string kModel = std::string(KV_SOURCE_DIR) + "/tests/gif/reduce_model.py";

std::unique_ptr<TBitmap> RgbBitmap(int w, int h, const std::function<TColor(int, int)>& color)
{
    auto b = std::make_unique<TBitmap>(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b->SetPixel(x, y, color(x, y));
    return b;
}

Bytes Indexes(const TBitmap& b)
{
    EXPECT_EQ(b.PixelFormat(), pf8bit);
    Bytes out;
    for (int y = 0; y < b.Height(); ++y)
        out.insert(out.end(), b.ScanLine(y), b.ScanLine(y) + b.Width());
    return out;
}

std::string Grid(const Bytes& indexes, int width)
{
    std::string s;
    for (size_t i = 0; i < indexes.size(); ++i) {
        s += char('0' + indexes[i]);
        if ((i + 1) % size_t(width) == 0 && i + 1 < indexes.size())
            s += '/';
    }
    return s;
}

// Rows of 34 (x + y) through the black-and-white palette: a pixel turns white when the value it reaches (its
// own plus the error it is handed) is 128 or more. The values reached, in scan order (rows 1 and 3 run right
// to left), worked through pixel by pixel:
//   nearest:          the pixels' own values
//   Floyd-Steinberg:  0 34 83 138 | 106 155 51 63 | 91 163 82 220 | 199 160 88 152
//   Stucki:           0 34 74 119 | 167 114 101 71 | 100 163 169 160 | 174 139 103 131
//   Sierra:           0 34 73 117 | 166 118 100 70 | 101 159 171 171 | 174 141 115 121
//   Jarvis-Judice-Ninke: 0 34 73 116 | 163 115 95 68 | 99 154 170 170 | 177 148 114 122
//   Stevenson-Arce:   0 34 68 107 | 146 121 60 64 | 72 139 148 188 | 188 172 129 90
//   Burkes:           0 34 77 126 | 179 122 115 87 | 112 180 172 144 | 162 111 131 99
// For example, Floyd-Steinberg's third pixel: 68 + (7 * 34 + 8) div 16 = 68 + 15 = 83; its error 83 goes 7/16
// ahead, so the fourth reaches 102 + (7 * 83 + 8) div 16 = 138 and turns white with error -117; the first pixel
// of row 1 (x = 3) gets 5 * -117 + 83 from above: 136 + (-502 + 8) div 16 = 136 - 30 = 106.
TEST(GifReduce, GreyRampThroughEveryKernelAsWorkedByHand)
{
    auto ramp = RgbBitmap(4, 4, [](int x, int y) {
        uint8_t v = uint8_t(34 * (x + y));
        return RGB(v, v, v);
    });
    const char* expected[7] = { "0000/0001/0011/0111", "0001/0010/0101/1011", "0000/0001/0111/1011",
        "0000/0001/0111/0011", "0000/0001/0111/0011", "0000/0001/0111/0111", "0000/0001/0111/0101" };
    for (int kind = 0; kind <= dtBurkes; ++kind) {
        auto reduced = ReduceBitmapColors(*ramp, rcBlackWhite, uint8_t(kind), nullptr, 8);
        EXPECT_EQ(Grid(Indexes(*reduced), 4), expected[kind]) << "kernel " << kind;
        EXPECT_EQ(reduced->GetPixel(3, 3), clWhite);
    }
}

void WritePpm(const std::string& name, const TBitmap& b)
{
    std::string head = "P6\n" + std::to_string(b.Width()) + " " + std::to_string(b.Height()) + "\n255\n";
    Bytes data(head.begin(), head.end());
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            TColor c = b.GetPixel(x, y);
            data.insert(data.end(), { GetRValue(c), GetGValue(c), GetBValue(c) });
        }
    kvtest::WriteFile(name, data);
}

TEST(GifReduce, RandomPicturesMatchThePythonModel)
{
    struct Method {
        const char* Model;
        uint8_t Code;
    };
    const Method methods[] = { { "web", rcWebPalette }, { "gray256", rcGray256 }, { "mono", rcBlackWhite },
        { "gray4", rcGray4 }, { "windows20", rcWindows20 } };
    kvtest::TempDir dir;
    std::mt19937 random(17);
    std::string listing;
    std::vector<std::pair<std::string, Bytes>> ours;
    for (const Method& m : methods) {
        for (int kind = 0; kind <= dtBurkes; ++kind) {
            // Smooth gradients with noise, so that errors build up and cross the palette's boundaries.
            std::uniform_int_distribution<int> noise(-40, 40);
            auto picture = RgbBitmap(64, 64, [&](int x, int y) {
                return RGB(uint8_t(std::clamp(x * 4 + noise(random), 0, 255)),
                    uint8_t(std::clamp(y * 4 + noise(random), 0, 255)),
                    uint8_t(std::clamp((x + y) * 2 + noise(random), 0, 255)));
            });
            const std::string name = std::string(m.Model) + std::to_string(kind);
            WritePpm(dir.File(name + ".ppm"), *picture);
            listing += std::string(m.Model) + " " + std::to_string(kind) + " " + dir.File(name + ".ppm") + " "
                + dir.File(name + ".idx") + "\n";
            ours.emplace_back(name, Indexes(*ReduceBitmapColors(*picture, m.Code, uint8_t(kind), nullptr, 8)));
        }
    }
    kvtest::WriteFile(dir.File("list"), Bytes(listing.begin(), listing.end()));
    kvtest::RunResult model = kvtest::Run(
        kvtest::Python() + " " + kvtest::Quote(kModel) + " --batch " + kvtest::Quote(dir.File("list")));
    ASSERT_EQ(model.ExitCode, 0) << model.Output;
    for (const auto& [name, indexes] : ours)
        EXPECT_EQ(indexes, kvtest::ReadFile(dir.File(name + ".idx"))) << name;
}

TEST(GifReduce, LookupBoundaries)
{
    // The web palette rounds (c + 3) div 51: 47 to 0, 48 to 51.
    auto web = ReduceBitmapColors(*RgbBitmap(2, 1, [](int x, int) { return x ? RGB(48, 48, 48) : RGB(47, 47, 47); }),
        rcWebPalette, dtNearest, nullptr, 8);
    EXPECT_EQ(Indexes(*web), (Bytes { 0, 43 }));
    EXPECT_EQ(web->GetPixel(1, 0), RGB(51, 51, 51));

    // Black and white splits at a luminance sum of 32512: 127 grey is black, one step brighter white.
    TColor brighter = 0;
    for (int r = 120; r < 136 && brighter == 0; ++r)
        for (int g = 120; g < 136 && brighter == 0; ++g)
            for (int b = 120; b < 136; ++b)
                if (77 * r + 150 * g + 29 * b == 32513) {
                    brighter = RGB(uint8_t(r), uint8_t(g), uint8_t(b));
                    break;
                }
    ASSERT_NE(brighter, TColor(0));
    auto mono = ReduceBitmapColors(*RgbBitmap(2, 1, [&](int x, int) { return x ? brighter : RGB(127, 127, 127); }),
        rcBlackWhite, dtNearest, nullptr, 8);
    EXPECT_EQ(Indexes(*mono), (Bytes { 0, 1 }));

    // White and black pictures stay on the cube's corners under every kernel.
    for (int kind = 0; kind <= dtBurkes; ++kind) {
        for (TColor c : { clWhite, clBlack }) {
            auto r = ReduceBitmapColors(*RgbBitmap(9, 7, [&](int, int) { return c; }), rcWebPalette, uint8_t(kind),
                nullptr, 8);
            EXPECT_EQ(Indexes(*r), Bytes(63, c == clWhite ? 215 : 0)) << kind;
        }
    }
}

TEST(GifReduce, NearestIsThePlainNearestMapping)
{
    std::mt19937 random(5);
    auto picture = RgbBitmap(37, 23, [&](int, int) { return TColor(random() & 0xFFFFFF); });
    for (uint8_t method : { rcWindows20, rcHalftone256, rcGray4 }) {
        auto reduced = ReduceBitmapColors(*picture, method, dtNearest, nullptr, 8);
        const std::vector<TRGBQuad> palette = method == rcWindows20 ? SystemPalette20()
            : method == rcHalftone256                              ? HalftonePalette256()
                                  : CreateGrayPalette4()->Entries;
        Bytes expected;
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x)
                expected.push_back(uint8_t(GetNearestPaletteIndex(palette, picture->GetPixel(x, y))));
        EXPECT_EQ(Indexes(*reduced), expected) << int(method);
    }
    // Ties go to the lower index: a palette holding one colour twice only ever answers the first.
    HPALETTE twice = CreatePalette({ ColorToQuad(clRed), ColorToQuad(clBlue), ColorToQuad(clRed) });
    auto tied = ReduceBitmapColors(*RgbBitmap(3, 1, [](int x, int) { return x == 1 ? clBlue : RGB(250, 0, 0); }),
        rcGivenPalette, dtFloydSteinberg, twice, 8);
    EXPECT_EQ(Indexes(*tied), (Bytes { 0, 1, 0 }));
}

TEST(GifReduce, Palettes)
{
    // The halftone palette pins the system colours at both ends, the cube and the greys between.
    const std::vector<TRGBQuad>& halftone = HalftonePalette256();
    const std::vector<TRGBQuad>& system = SystemPalette20();
    ASSERT_EQ(halftone.size(), 256u);
    ASSERT_EQ(system.size(), 20u);
    EXPECT_EQ(QuadToColor(system[8]), RGB(192, 220, 192));
    EXPECT_EQ(QuadToColor(system[10]), RGB(255, 251, 240));
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(halftone[size_t(i)], system[size_t(i)]);
        EXPECT_EQ(halftone[size_t(246 + i)], system[size_t(10 + i)]);
    }
    EXPECT_EQ(QuadToColor(halftone[10 + 36 * 5 + 6 * 1 + 2]), RGB(255, 51, 102));
    EXPECT_EQ(QuadToColor(halftone[226]), RGB(10, 10, 10));
    EXPECT_EQ(QuadToColor(halftone[245]), RGB(245, 245, 245));
    EXPECT_EQ(CreateWebPalette()->Entries.size(), 216u);
    EXPECT_EQ(QuadToColor(CreateGrayPalette4()->Entries[2]), RGB(192, 192, 192));
    EXPECT_EQ(CreateBlackWhitePalette()->Entries.size(), 2u);
}

TEST(GifReduce, OctreePalettes)
{
    // At most 2^bits colours; a picture of two colours leaves the other entries black.
    std::mt19937 random(9);
    auto many = RgbBitmap(50, 40, [&](int, int) { return TColor(random() & 0xFFFFFF); });
    HPALETTE eight = CreateOptimizedPaletteForBitmap(*many, 8, 8, false);
    EXPECT_EQ(eight->Entries.size(), 8u);
    auto reduced = ReduceBitmapColors(*many, rcOctree, dtFloydSteinberg, nullptr, 3);
    for (uint8_t index : Indexes(*reduced))
        ASSERT_LT(index, 8);
    auto two = ReduceBitmapColors(*RgbBitmap(6, 6, [](int x, int) { return x < 3 ? RGB(200, 10, 10) : RGB(5, 5, 90); }),
        rcOctree, dtNearest, nullptr, 3);
    const std::vector<TRGBQuad>& entries = two->PaletteEntries();
    std::set<TColor> colours;
    for (int i = 0; i < 8; ++i)
        colours.insert(QuadToColor(entries[size_t(i)]));
    EXPECT_EQ(colours, (std::set<TColor> { RGB(200, 10, 10), RGB(5, 5, 90), clBlack }));
    EXPECT_EQ(two->GetPixel(0, 0), RGB(200, 10, 10));
    EXPECT_EQ(two->GetPixel(5, 5), RGB(5, 5, 90));

    // The system colours stay at 0-9 and 246-255.
    HPALETTE windows = CreateOptimizedPaletteForBitmap(*many, 256, 8, true);
    ASSERT_EQ(windows->Entries.size(), 256u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(windows->Entries[size_t(i)], SystemPalette20()[size_t(i)]);
        EXPECT_EQ(windows->Entries[size_t(246 + i)], SystemPalette20()[size_t(10 + i)]);
    }
    auto viaMethod = ReduceBitmapColors(*many, rcOctreeWindows, dtNearest, nullptr, 8);
    EXPECT_EQ(viaMethod->PaletteEntries()[250], SystemPalette20()[14]);

    // 2^9 colours would overrun the palette: the bits are held to 8.
    auto nine = ReduceBitmapColors(*many, rcOctree, dtNearest, nullptr, 9);
    EXPECT_EQ(nine->PaletteEntries().size(), 256u);
}

TEST(GifReduce, FewColoursComeBackExactly)
{
    // A picture of at most 2^bits colours keeps every colour under every kernel, with every index inside the
    // palette.
    for (int bits : { 1, 3, 5, 8 }) {
        std::vector<TColor> colours;
        std::mt19937 random(static_cast<uint32_t>(bits));
        for (int i = 0; i < (1 << bits); ++i)
            colours.push_back(TColor(random() & 0xFFFFFF));
        auto picture = RgbBitmap(40, 33, [&](int x, int y) { return colours[size_t(x * 7 + y * 13) % colours.size()]; });
        for (int kind = 0; kind <= dtBurkes; ++kind) {
            SCOPED_TRACE(std::to_string(bits) + " bits, kernel " + std::to_string(kind));
            auto reduced = ReduceBitmapColors(*picture, rcOctree, uint8_t(kind), nullptr, bits);
            for (uint8_t index : Indexes(*reduced))
                ASSERT_LT(index, 1 << bits);
            for (int y = 0; y < 33; ++y)
                for (int x = 0; x < 40; ++x)
                    ASSERT_EQ(reduced->GetPixel(x, y), picture->GetPixel(x, y)) << x << "," << y;
        }
    }
}

TEST(GifReduce, BadMethodsRaise)
{
    auto picture = RgbBitmap(4, 4, [](int x, int) { return TColor(x * 40); });
    struct Case {
        uint8_t Method, Dither;
        HPALETTE Palette;
    };
    for (const Case& c : { Case { 10, 0, nullptr }, Case { rcGivenPalette, 0, nullptr },
             Case { rcGivenPalette, 0, CreatePalette({}) }, Case { rcWebPalette, 7, nullptr } }) {
        try {
            ReduceBitmapColors(*picture, c.Method, c.Dither, c.Palette, 8);
            ADD_FAILURE() << int(c.Method) << "/" << int(c.Dither);
        } catch (const GIFException& e) {
            EXPECT_EQ(e.Message(), "Invalid reduction method");
        }
    }
    // The import raises the same instead of reading an empty result.
    TGifPicture gif;
    gif.ReductionMethod = 12;
    EXPECT_THROW(gif.Assign(picture.get()), GIFException);
    // Method 0 is a 24-bit copy.
    auto copy = ReduceBitmapColors(*picture, rcCopy, 0, nullptr, 8);
    EXPECT_EQ(copy->PixelFormat(), pf24bit);
    EXPECT_EQ(copy->GetPixel(3, 0), TColor(120));
}

// ---- frames ----

TEST(GifReduce, FramesRenderDitheredWhenAsked)
{
    // A 3-bit frame with a transparent index, one pixel past its table, rendered dithered to the web palette.
    GifSpec g = OneFrame(Frame(23, 11, 3, 4), 3);
    g.GlobalMap = { 10, 200, 30, 250, 250, 250, 90, 90, 90, 200, 10, 120, 0, 0, 0, 33, 66, 99, 128, 128, 0, 7, 8, 9 };
    g.Frames[0].Gce = true;
    g.Frames[0].Transparent = 2;
    g.Frames[0].Lzw.MinCodeSize = 4;
    g.Frames[0].Pixels[5] = 9; // past the table: entry 0
    std::vector<uint8_t> bytes = WriteGif(g);
    TGifPicture picture;
    TMemoryStream stream(bytes.data(), bytes.size());
    picture.LoadFromStream(stream);
    picture.PaintOptions = TGifPaintOptions((picture.PaintOptions | gpDither) & ~gpDitherOnPaletteDevice);
    ASSERT_TRUE(picture.ShouldDither());
    TGIFSubImage* frame = picture.Frames().Frame(0);
    TBitmap* rendered = frame->GetBitmap();
    ASSERT_NE(rendered, nullptr);
    EXPECT_EQ(picture.GetPalette()->Entries, CreateWebPalette()->Entries);
    // The frame answers its bitmap's palette: the web colours, then black up to 256.
    std::vector<TRGBQuad> palette = frame->GetPalette()->Entries;
    ASSERT_EQ(palette.size(), 256u);
    EXPECT_EQ(std::vector<TRGBQuad>(palette.begin(), palette.begin() + 216), CreateWebPalette()->Entries);

    // The model dithers the table's colours and skips the transparent pixels as steps without error.
    kvtest::TempDir dir;
    auto colours = RgbBitmap(23, 11, [&](int x, int y) {
        uint8_t p = g.Frames[0].Pixels[size_t(y * 23 + x)];
        if (p >= 8)
            p = 0;
        return RGB(g.GlobalMap[3 * p], g.GlobalMap[3 * p + 1], g.GlobalMap[3 * p + 2]);
    });
    WritePpm(dir.File("f.ppm"), *colours);
    std::string pbm = "P4\n23 11\n";
    Bytes skip(pbm.begin(), pbm.end());
    for (int y = 0; y < 11; ++y)
        for (int b = 0; b < 3; ++b) {
            uint8_t byte = 0;
            for (int k = 0; k < 8; ++k)
                if (b * 8 + k < 23 && g.Frames[0].Pixels[size_t(y * 23 + b * 8 + k)] == 2)
                    byte |= uint8_t(0x80 >> k);
            skip.push_back(byte);
        }
    kvtest::WriteFile(dir.File("skip.pbm"), skip);
    kvtest::RunResult model = kvtest::Run(kvtest::Python() + " " + kvtest::Quote(kModel) + " web 1 "
        + kvtest::Quote(dir.File("f.ppm")) + " " + kvtest::Quote(dir.File("f.idx")) + " "
        + kvtest::Quote(dir.File("skip.pbm")));
    ASSERT_EQ(model.ExitCode, 0) << model.Output;
    Bytes expected = kvtest::ReadFile(dir.File("f.idx"));
    // Transparent pixels hold the value made from the transparent colour (90, 90, 90): MulDiv(36, 90, 51) +
    // MulDiv(6, 90, 51) + 90 div 51 + 1 = 64 + 11 + 1 + 1 = 77 (MulDiv rounds 63.53 to 64 and 10.59 to 11).
    Bytes got = Indexes(*rendered);
    for (size_t i = 0; i < got.size(); ++i) {
        if (g.Frames[0].Pixels[i] == 2)
            EXPECT_EQ(got[i], 77) << i;
        else
            EXPECT_EQ(got[i], expected[i]) << i;
    }
    ASSERT_TRUE(frame->HasMask());
    const int firstKey = int(std::find(g.Frames[0].Pixels.begin(), g.Frames[0].Pixels.end(), 2) - g.Frames[0].Pixels.begin());
    EXPECT_EQ(frame->Mask()->GetPixel(firstKey % 23, firstKey / 23), clWhite);
}

TEST(GifReduce, DeepBitmapsAreReducedAtImport)
{
    // A 15-bit bitmap goes through the picture's method and kernel; the frame reads the reduced bitmap back.
    std::mt19937 random(3);
    auto source = RgbBitmap(19, 13, [&](int x, int y) { return RGB(uint8_t(x * 13), uint8_t(y * 19), uint8_t(random())); });
    source->SetPixelFormat(pf15bit);
    for (uint8_t kind : { dtNearest, dtSierra }) {
        TGifPicture picture;
        picture.DitherMode = kind;
        picture.Assign(source.get());
        TGIFSubImage* frame = picture.Frames().Frame(0);
        auto reduced = ReduceBitmapColors(*source, rcWebPalette, kind, nullptr, 8);
        EXPECT_EQ(Bytes(frame->Data(), frame->Data() + 19 * 13), Indexes(*reduced));
        EXPECT_EQ(frame->ColorMap().Colors(215), clWhite);
        EXPECT_EQ(source->PixelFormat(), pf15bit) << "the source is left as it was";
    }
}

// A 32 x 32 icon of 24 bits whose AND mask makes the left 8 columns and the bottom row transparent.
Bytes MakeIcon()
{
    const int w = 32, h = 32;
    Bytes b = { 0, 0, 1, 0, 1, 0, uint8_t(w), uint8_t(h), 0, 0, 1, 0, 24, 0 };
    const size_t stride = w * 3, maskStride = 4;
    const uint32_t size = uint32_t(40 + stride * h + maskStride * h);
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(size >> (8 * i)));
    b.insert(b.end(), { 22, 0, 0, 0 });
    Bytes header(40, 0);
    header[0] = 40;
    header[4] = uint8_t(w);
    header[8] = uint8_t(h * 2);
    header[12] = 1;
    header[14] = 24;
    b.insert(b.end(), header.begin(), header.end());
    for (int row = h - 1; row >= 0; --row)
        for (int x = 0; x < w; ++x) {
            TColor c = (x + row) % 3 == 0 ? RGB(255, 51, 0) : RGB(0, 102, 204);
            b.insert(b.end(), { GetBValue(c), GetGValue(c), GetRValue(c) });
        }
    for (int row = h - 1; row >= 0; --row) {
        Bytes mask(maskStride, 0);
        for (int x = 0; x < w; ++x)
            if (x < 8 || row == h - 1)
                mask[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
        b.insert(b.end(), mask.begin(), mask.end());
    }
    return b;
}

TEST(GifReduce, IconsAndMetafilesBecomeFramesWithTheirTransparency)
{
    TIcon icon;
    Bytes iconFile = MakeIcon();
    TMemoryStream stream(iconFile.data(), iconFile.size());
    icon.LoadFromStream(stream);
    TGifPicture fromIcon;
    fromIcon.Assign(&icon);
    ASSERT_EQ(fromIcon.Frames().ItemCount(), 1);
    TGIFSubImage* f = fromIcon.Frames().Frame(0);
    ASSERT_EQ(f->Width(), 32);
    ASSERT_TRUE(f->Transparent());
    const uint8_t t = f->GraphicControlExtension()->TransparentColorIndex();
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            if (x < 8 || y == 31)
                ASSERT_EQ(f->Pixels(x, y), t) << x << "," << y;
            else
                ASSERT_EQ(f->ColorMap().Colors(f->Pixels(x, y)), (x + y) % 3 == 0 ? RGB(255, 51, 0) : RGB(0, 102, 204))
                    << x << "," << y;
        }

#if HAVE_METAFILE
    // A metafile's unpainted pixels show the background: they differ between white and black and go transparent.
    TMetafile mf;
    mf.SetWidth(20);
    mf.SetHeight(10);
    auto solid = RgbBitmap(10, 6, [](int, int) { return RGB(51, 102, 153); });
    {
        TMetafileCanvas canvas(mf, nullptr);
        canvas.Draw(0, 0, RgbBitmap(20, 10, [](int, int) { return RGB(51, 102, 153); }).get());
    }
    TMetafile partial;
    partial.SetWidth(20);
    partial.SetHeight(10);
    {
        TMetafileCanvas canvas(partial, nullptr);
        canvas.StretchDraw(Rect(5, 2, 15, 8), solid.get());
    }
    TGifPicture fromMetafile;
    fromMetafile.Assign(&partial);
    ASSERT_EQ(fromMetafile.Frames().ItemCount(), 1);
    TGIFSubImage* m = fromMetafile.Frames().Frame(0);
    ASSERT_EQ(m->Width(), partial.Width());
    ASSERT_TRUE(m->Transparent());
    const uint8_t key = m->GraphicControlExtension()->TransparentColorIndex();
    for (int y = 0; y < m->Height(); ++y)
        for (int x = 0; x < m->Width(); ++x) {
            bool inside = x >= 5 && x < 15 && y >= 2 && y < 8;
            if (inside)
                ASSERT_EQ(m->ColorMap().Colors(m->Pixels(x, y)), RGB(51, 102, 153)) << x << "," << y;
            else
                ASSERT_EQ(m->Pixels(x, y), key) << x << "," << y;
        }
    // Painted all over, nothing is transparent.
    TGifPicture full;
    full.Assign(&mf);
    EXPECT_FALSE(full.Frames().Frame(0)->Transparent());
#endif
}

} // namespace
