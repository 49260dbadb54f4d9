#include "Icon.h"
#include "AllFormats.h"
#include "Graphics.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>

namespace {

const std::string kOracle = std::string(KV_SOURCE_DIR) + "/tests/platform/pillow_oracle.py";

// One BMP image of an icon file as the tests write it.
struct TSpec {
    int W = 32, H = 32, Bits = 8;
    uint32_t ColorsUsed = 0; // 0: the full palette of the depth
    bool WithMask = true;
    bool ZeroAlpha = false; // 32-bit only: all fourth bytes zero
};

void Put16(std::vector<uint8_t>& v, size_t at, unsigned x)
{
    v[at] = uint8_t(x), v[at + 1] = uint8_t(x >> 8);
}
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + i] = uint8_t(x >> (8 * i));
}

bool MaskBit(int x, int y)
{
    return (x * 7 + y * 3) % 5 == 0;
}

// BMP image data: header, palette, colour rows and AND-mask rows, both bottom-up.
std::vector<uint8_t> BmpImage(const TSpec& s)
{
    const uint32_t paletteSize = s.Bits <= 8 ? (s.ColorsUsed ? s.ColorsUsed : (1u << s.Bits)) : 0;
    const size_t stride = (size_t(s.W) * s.Bits + 31) / 32 * 4, maskStride = (size_t(s.W) + 31) / 32 * 4;
    std::vector<uint8_t> v(40 + paletteSize * 4 + stride * s.H + (s.WithMask ? maskStride * s.H : 0));
    Put32(v, 0, 40);
    Put32(v, 4, uint32_t(s.W));
    Put32(v, 8, uint32_t(s.H * 2));
    Put16(v, 12, 1);
    Put16(v, 14, unsigned(s.Bits));
    Put32(v, 32, s.ColorsUsed);
    for (uint32_t i = 0; i < paletteSize; ++i) {
        v[40 + 4 * i] = uint8_t(i * 37), v[41 + 4 * i] = uint8_t(255 - i * 11), v[42 + 4 * i] = uint8_t(i * 5 + 60);
    }
    size_t pos = 40 + paletteSize * 4;
    const unsigned levels = s.Bits <= 8 ? paletteSize : 256;
    for (int row = s.H - 1; row >= 0; --row, pos += stride) {
        for (int x = 0; x < s.W; ++x) {
            const unsigned value = unsigned(x + row * 3) % levels;
            if (s.Bits == 1)
                v[pos + x / 8] |= uint8_t(value << (7 - x % 8));
            else if (s.Bits == 4)
                v[pos + x / 2] |= uint8_t(value << (x % 2 ? 0 : 4));
            else if (s.Bits == 8)
                v[pos + x] = uint8_t(value);
            else {
                uint8_t* p = &v[pos + size_t(x) * (s.Bits / 8)];
                p[0] = uint8_t(x * 8), p[1] = uint8_t(row * 8), p[2] = uint8_t(value);
                if (s.Bits == 32)
                    p[3] = s.ZeroAlpha ? 0 : uint8_t((x * 13 + row * 29) % 256);
            }
        }
    }
    if (s.WithMask)
        for (int row = s.H - 1; row >= 0; --row, pos += maskStride)
            for (int x = 0; x < s.W; ++x)
                if (MaskBit(x, row))
                    v[pos + x / 8] |= uint8_t(0x80 >> (x % 8));
    return v;
}

// An icon file from image blobs; the directory's size bytes come from the specs.
std::vector<uint8_t> IconFile(const std::vector<std::pair<TSpec, std::vector<uint8_t>>>& images)
{
    std::vector<uint8_t> file(6 + 16 * images.size());
    Put16(file, 2, 1);
    Put16(file, 4, unsigned(images.size()));
    for (size_t i = 0; i < images.size(); ++i) {
        const auto& [spec, data] = images[i];
        const size_t dir = 6 + 16 * i;
        file[dir] = uint8_t(spec.W), file[dir + 1] = uint8_t(spec.H);
        Put16(file, dir + 4, 1);
        Put16(file, dir + 6, unsigned(spec.Bits));
        Put32(file, dir + 8, uint32_t(data.size()));
        Put32(file, dir + 12, uint32_t(file.size()));
        file.insert(file.end(), data.begin(), data.end());
    }
    return file;
}

std::vector<uint8_t> IconFile(const std::vector<TSpec>& specs)
{
    std::vector<std::pair<TSpec, std::vector<uint8_t>>> images;
    for (const auto& s : specs)
        images.emplace_back(s, BmpImage(s));
    return IconFile(images);
}

void Load(TIcon& icon, const std::vector<uint8_t>& bytes)
{
    TMemoryStream stream(bytes);
    icon.LoadFromStream(stream);
}

// Pillow's RGBA decode of the W x H image of an icon file.
std::vector<uint8_t> PillowRgba(const std::string& file, int w, int h, const kvtest::TempDir& dir)
{
    const std::string out = dir.File("pillow.rgba");
    const auto r = kvtest::Run(kvtest::Quote(kvtest::Python()) + " " + kvtest::Quote(kOracle) + " ico-decode "
        + kvtest::Quote(file) + " " + std::to_string(w) + " " + std::to_string(h) + " " + kvtest::Quote(out));
    if (r.ExitCode != 0)
        throw std::runtime_error(r.Output);
    return kvtest::ReadFile(out);
}

// Our image as R,G,B,A bytes.
std::vector<uint8_t> Rgba(const TIconImage& image)
{
    std::vector<uint8_t> out(image.Pixels.size());
    for (size_t i = 0; i < out.size(); i += 4) {
        out[i] = image.Pixels[i + 2], out[i + 1] = image.Pixels[i + 1], out[i + 2] = image.Pixels[i];
        out[i + 3] = image.Pixels[i + 3];
    }
    return out;
}

std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int w)
{
    if (a.size() != b.size())
        return "sizes " + std::to_string(a.size()) + " vs " + std::to_string(b.size());
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return "pixel (" + std::to_string(i / 4 % w) + "," + std::to_string(i / 4 / w) + ") channel "
                + std::to_string(i % 4) + ": " + std::to_string(a[i]) + " vs " + std::to_string(b[i]);
    return "";
}

} // namespace

// Every BMP depth, against Pillow's icon reader: colours through the palette, transparency from the AND mask or,
// for 32-bit images, from the alpha channel.
TEST(Icon, BmpImagesOfEveryDepthMatchPillow)
{
    const struct {
        const char* Name;
        TSpec Spec;
    } cases[] = {
        { "1 bit", { 32, 32, 1 } },
        { "4 bits, odd width", { 19, 32, 4 } },
        { "8 bits", { 32, 32, 8 } },
        { "8 bits, 3 colours", { 32, 32, 8, 3 } },
        { "24 bits, 16 x 16", { 16, 16, 24 } },
        { "32 bits with alpha", { 32, 32, 32 } },
        { "48 x 48, 8 bits", { 48, 48, 8 } },
    };
    kvtest::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string file = dir.File("case.ico");
        kvtest::WriteFile(file, IconFile({ c.Spec }));
        TIcon icon;
        icon.LoadFromFile(file);
        ASSERT_EQ(icon.Image().Width, c.Spec.W);
        ASSERT_EQ(icon.Image().Height, c.Spec.H);
        EXPECT_EQ(FirstDifference(Rgba(icon.Image()), PillowRgba(file, c.Spec.W, c.Spec.H, dir), c.Spec.W), "");
        EXPECT_EQ(icon.Width(), 32);
        EXPECT_EQ(icon.Height(), 32);
    }
}

// Writers that drop the mask, or store 32-bit images without alpha, still give a usable picture.
TEST(Icon, MissingMaskIsOpaqueAndZeroAlphaFallsBackToTheMask)
{
    TIcon noMask;
    Load(noMask, IconFile({ TSpec { 32, 32, 8, 0, false } }));
    for (size_t i = 3; i < noMask.Image().Pixels.size(); i += 4)
        ASSERT_EQ(noMask.Image().Pixels[i], 255);

    TIcon zeroAlpha;
    Load(zeroAlpha, IconFile({ TSpec { 32, 32, 32, 0, true, true } }));
    const TIconImage& image = zeroAlpha.Image();
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(image.Pixels[(size_t(y) * 32 + x) * 4 + 3], MaskBit(x, y) ? 0 : 255) << x << "," << y;
}

TEST(Icon, ChoosesTheImageNearestTheSystemSize)
{
    const struct {
        const char* Name;
        std::vector<TSpec> Specs;
        int Expected;
    } cases[] = {
        { "exact size wins over depth", { { 16, 16, 32 }, { 48, 48, 32 }, { 32, 32, 4 } }, 2 },
        { "deeper of two at the size", { { 32, 32, 4 }, { 32, 32, 8 }, { 32, 32, 1 } }, 1 },
        { "larger on an equal distance", { { 24, 24, 8 }, { 40, 40, 8 } }, 1 },
        { "nearest when none fits", { { 16, 16, 8 }, { 64, 64, 8 }, { 48, 48, 8 } }, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TIcon icon;
        Load(icon, IconFile(c.Specs));
        EXPECT_EQ(icon.ImageIndex(), c.Expected);
        EXPECT_EQ(icon.Image().Width, c.Specs[size_t(c.Expected)].W);
    }
}

// Draw lays the image over the canvas through its mask: masked pixels keep the background exactly.
TEST(Icon, DrawUsesTheMaskAndClipsToTheCanvas)
{
    TIcon icon;
    Load(icon, IconFile({ TSpec { 32, 32, 4 } }));
    const TIconImage& image = icon.Image();
    // 24 and 32 bits are written in place; other formats go through the bitmap's own pixel conversion.
    for (const TPixelFormat format : { pf24bit, pf32bit, pf15bit }) {
        SCOPED_TRACE(int(format));
        TBitmap target(40, 40, format);
        target.Canvas().Brush.Color = clFuchsia;
        target.Canvas().FillRect(Rect(0, 0, 40, 40));
        target.Canvas().Draw(-10, 5, &icon); // partly outside on the left
        TBitmap scratch(1, 1, format);
        for (int y = 0; y < 32; ++y)
            for (int x = 10; x < 32; ++x) {
                const uint8_t* p = &image.Pixels[(size_t(y) * 32 + x) * 4];
                scratch.SetPixel(0, 0, p[3] ? RGB(p[2], p[1], p[0]) : clFuchsia);
                ASSERT_EQ(target.GetPixel(x - 10, y + 5), scratch.GetPixel(0, 0)) << x << "," << y;
            }
        EXPECT_EQ(target.GetPixel(0, 4), clFuchsia);
        EXPECT_EQ(target.GetPixel(22, 5), clFuchsia);
    }
}

// Pillow's own icon files: 32-bit BMP images with alpha, drawn at the system size over a background as Pillow
// composites them; PNG images need the PNG decoder hook.
TEST(Icon, PillowWrittenIconsAndThePngHook)
{
    kvtest::TempDir dir;
    const auto r = kvtest::Run(
        kvtest::Quote(kvtest::Python()) + " " + kvtest::Quote(kOracle) + " ico-fixtures " + kvtest::Quote(dir.Path()));
    if (r.ExitCode != 0)
        KV_SKIP_WITHOUT_TOOL("Pillow could not write icons: " << r.Output);

    TIcon icon;
    icon.LoadFromFile(dir.File("bmp32.ico"));
    EXPECT_EQ(icon.Image().Width, 32);
    const std::vector<uint8_t> pillow = PillowRgba(dir.File("bmp32.ico"), 32, 32, dir);
    EXPECT_EQ(FirstDifference(Rgba(icon.Image()), pillow, 32), "");
    TBitmap target(32, 32, pf24bit);
    target.Canvas().Brush.Color = RGB(10, 200, 30);
    target.Canvas().FillRect(Rect(0, 0, 32, 32));
    target.Canvas().Draw(0, 0, &icon);
    for (int i = 0; i < 32 * 32; ++i) {
        const uint8_t* p = &pillow[size_t(i) * 4];
        const TColor got = target.GetPixel(i % 32, i / 32);
        const int bg[3] = { 10, 200, 30 };
        const int channel[3] = { GetRValue(got), GetGValue(got), GetBValue(got) };
        for (int k = 0; k < 3; ++k) {
            const int expected = (p[k] * p[3] + bg[k] * (255 - p[3]) + 127) / 255;
            ASSERT_NEAR(channel[k], expected, 1) << "pixel " << i;
        }
    }

    // A 64 x 64 image only, with graded alpha: drawn halved, as Pillow box-filters and composites it.
    TIcon large;
    large.LoadFromFile(dir.File("bmp64.ico"));
    EXPECT_EQ(large.Image().Width, 64);
    TBitmap scaled(32, 32, pf24bit);
    scaled.Canvas().Brush.Color = RGB(10, 200, 30);
    scaled.Canvas().FillRect(Rect(0, 0, 32, 32));
    scaled.Canvas().Draw(0, 0, &large);
    const auto drawn = kvtest::Run(kvtest::Quote(kvtest::Python()) + " " + kvtest::Quote(kOracle) + " ico-draw "
        + kvtest::Quote(dir.File("bmp64.ico")) + " 64 64 " + kvtest::Quote(dir.File("64.ppm")));
    ASSERT_EQ(drawn.ExitCode, 0) << drawn.Output;
    EXPECT_EQ(kvtest::CompareRgb(kvtest::ToRgb(scaled), kvtest::ReadPpm(dir.File("64.ppm")), 2), "");

    SetIconPngDecoder(nullptr);
    TIcon png;
    try {
        png.LoadFromFile(dir.File("png.ico"));
        ADD_FAILURE() << "PNG image read without a decoder";
    } catch (const EInvalidGraphic& e) {
        EXPECT_NE(e.Message().find("PNG"), std::string::npos) << e.Message();
    }
    size_t handedOver = 0;
    SetIconPngDecoder([&](const uint8_t* data, size_t size, TIconImage& image) {
        ASSERT_GE(size, 8u);
        EXPECT_EQ(std::memcmp(data, "\x89PNG\r\n\x1a\n", 8), 0);
        handedOver = size;
        image.Width = image.Height = 2;
        image.Pixels.assign(16, 255);
    });
    png.LoadFromFile(dir.File("png.ico"));
    EXPECT_GT(handedOver, 8u);
    EXPECT_EQ(png.Image().Width, 2);
    // A decoder answer that does not add up is refused.
    SetIconPngDecoder([](const uint8_t*, size_t, TIconImage& image) { image.Width = image.Height = 4; });
    EXPECT_THROW(png.LoadFromFile(dir.File("png.ico")), EInvalidGraphic);
    SetIconPngDecoder(nullptr);
}

TEST(Icon, BadFilesRaiseInvalidGraphic)
{
    const std::vector<uint8_t> good = IconFile({ TSpec { 32, 32, 8 } });
    auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> v = good;
        std::copy(bytes.begin(), bytes.end(), v.begin() + long(at));
        return v;
    };
    const size_t image = 22; // one directory entry
    // A PNG image header (signature, IHDR) claiming side x side pixels.
    auto pngClaim = [](uint32_t side) {
        std::vector<uint8_t> v = { 0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R' };
        for (int k = 0; k < 2; ++k)
            for (int b = 3; b >= 0; --b)
                v.push_back(uint8_t(side >> (8 * b)));
        v.insert(v.end(), { 8, 6, 0, 0, 0 });
        return v;
    };
    const TSpec pngSpec { 0, 0, 32 };
    const struct {
        const char* Name;
        std::vector<uint8_t> Data;
    } cases[] = {
        { "empty", {} },
        { "header only", { 0, 0, 1, 0 } },
        { "cursor type", patched(2, { 2, 0 }) },
        { "no images", patched(4, { 0, 0 }) },
        { "directory past the end", patched(4, { 200, 0 }) },
        { "image offset past the end", patched(18, { 0xFF, 0xFF, 0, 0 }) },
        { "short header size", patched(image, { 12, 0, 0, 0 }) },
        { "zero width", patched(image + 4, { 0, 0, 0, 0 }) },
        { "huge width", patched(image + 4, { 0, 0, 0, 0x7F }) },
        { "negative height", patched(image + 8, { 0xC0, 0xFF, 0xFF, 0xFF }) },
        { "16 bits", patched(image + 14, { 16, 0 }) },
        { "RLE compressed", patched(image + 16, { 1, 0, 0, 0 }) },
        { "palette over 256", patched(image + 32, { 0x2C, 1, 0, 0 }) },
        { "palette past the end", patched(image + 32, { 0xFF, 0xFF, 0, 0 }) },
        { "colour rows cut", std::vector<uint8_t>(good.begin(), good.begin() + long(image + 40 + 1024 + 500)) },
        // Two equally bad candidates are compared by area, which must not overflow.
        { "two PNG images claiming 2^31 a side",
            IconFile({ { pngSpec, pngClaim(0x80000000u) }, { pngSpec, pngClaim(0x80000000u) } }) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TIcon icon;
        EXPECT_THROW(Load(icon, c.Data), EInvalidGraphic);
        EXPECT_TRUE(icon.Empty());
        EXPECT_EQ(icon.Width(), 0);
    }
}

// A cut file offers the images that start inside it; the one nearest 32 x 32 is chosen, and its colours must be
// whole (a cut transparency mask is read as far as it goes). Random corruptions have no defined result: they load (and draw) or raise the picture error, nothing else, and
// the sanitizers see every read.
TEST(Icon, TruncatedAndCorruptedFilesNeverReadOutOfBounds)
{
    const std::vector<uint8_t> file = IconFile({ TSpec { 16, 16, 4 }, TSpec { 32, 32, 32 }, TSpec { 24, 24, 1 } });
    auto field = [&](size_t at) { return size_t(file[at]) | size_t(file[at + 1]) << 8 | size_t(file[at + 2]) << 16; };
    // Each image ends in its mask: one bit a pixel, rows padded to 32 bits.
    const size_t start16 = field(6 + 12), end16 = start16 + field(6 + 8) - 16 * 4;
    const size_t start32 = field(22 + 12), end32 = start32 + field(22 + 8) - 32 * 4;
    TIcon full;
    Load(full, file);
    ASSERT_EQ(full.Image().Width, 32);
    for (size_t n = 0; n < file.size(); ++n) {
        SCOPED_TRACE(n);
        // The 16 x 16 image alone when the cut falls where the 32 x 32 one would start.
        const bool small = n >= end16 && n <= start32;
        const bool large = n >= end32;
        TIcon icon;
        try {
            Load(icon, std::vector<uint8_t>(file.begin(), file.begin() + long(n)));
        } catch (const EInvalidGraphic&) {
            EXPECT_FALSE(small || large);
            continue;
        }
        ASSERT_TRUE(small || large);
        EXPECT_EQ(icon.Image().Width, large ? 32 : 16);
        if (large) {
            EXPECT_EQ(icon.Image().Pixels, full.Image().Pixels);
        }
    }
    std::mt19937 random(1234);
    TBitmap target(32, 32, pf24bit);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> v = file;
        for (int k = 0; k < 4; ++k)
            v[random() % 120] = uint8_t(random()); // the directory and the first image header
        TIcon icon;
        try {
            Load(icon, v);
        } catch (const EInvalidGraphic&) {
            EXPECT_TRUE(icon.Empty());
            continue;
        }
        EXPECT_FALSE(icon.Empty());
        icon.Draw(target.Canvas(), Rect(0, 0, 32, 32));
    }
}

TEST(Icon, RegisteredAndDecodedByTheTool)
{
    RegisterAllFormats();
    EXPECT_EQ(TPicture::FindGraphicClass("ICO"), &GraphicClassOf<TIcon>());
    kvtest::TempDir dir;
    kvtest::WriteFile(dir.File("x.ico"), IconFile({ TSpec { 16, 16, 24 } }));
    const auto r = kvtest::Run(kvtest::Quote(kvtest::DecodeTool()) + " " + kvtest::Quote(dir.File("x.ico")) + " "
        + kvtest::Quote(dir.File("x.ppm")) + " --bg 0000FF");
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    const kvtest::RgbImage out = kvtest::ReadPpm(dir.File("x.ppm"));
    EXPECT_EQ(out.Width, 32);
    EXPECT_EQ(out.Height, 32);
}
