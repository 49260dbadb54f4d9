// Paint Shop Pro files made by hand in both layouts, with every channel compression the reader decodes.

#include "RasterFixtures.h"

#include <gtest/gtest.h>

using namespace rasterfix;

namespace {

// Builds one channel of a layer. BitmapType stays 0 for colour planes; the cases pass 1 to add a
// transparency mask next to them.
PSPChannel Channel(uint16_t Type, Bytes Data, uint16_t BitmapType = 0)
{
    PSPChannel c;
    c.ChannelType = Type;
    c.Data = std::move(Data);
    c.BitmapType = BitmapType;
    return c;
}

// Builds a 2 x 2 picture with one raster layer. Channel 1 holds red, 2 green and 3 blue, so pixel
// 0 reads as red 1, green 10 (0x0A) and blue 5, which gives 0x010A05.
PSPSpec Rgb2x2(uint16_t Major = 5)
{
    PSPSpec s;
    s.Major = Major;
    s.Width = 2;
    s.Height = 2;
    // Raster layers are type 0 in the oldest layout, 1 in later ones.
    const uint8_t raster = Major == 3 ? 0 : 1;
    s.Layers
        = { { raster, { Channel(1, { 1, 2, 3, 4 }), Channel(2, { 10, 20, 30, 40 }), Channel(3, { 5, 6, 7, 8 }) } } };
    return s;
}

// Builds a one-layer indexed picture whose single channel 0 holds the palette indices. Palette
// entries take four bytes each, with blue first, so index 1 shows as 0x112233.
PSPSpec Indexed(uint16_t Depth, int32_t Width, Bytes Composite)
{
    PSPSpec s;
    s.BitDepth = Depth;
    s.Width = Width;
    s.HasPalette = true;
    s.Palette = { 0, 0, 0, 0, 0x33, 0x22, 0x11, 0 }; // black, then (0x11, 0x22, 0x33)
    s.Layers = { { 1, { Channel(0, std::move(Composite)) } } };
    return s;
}

struct Case {
    const char* Name;
    PSPSpec Spec;
    TPixelFormat Format;
    std::vector<uint32_t> Pixels; // row by row
};

// Each case pairs a hand-made file with the pixel format and colours it must load as. Most cases
// change one field of Rgb2x2 or Indexed.
std::vector<Case> Cases()
{
    std::vector<Case> cases;
    const std::vector<uint32_t> rgb = { 0x010A05, 0x021406, 0x031E07, 0x042808 };
    cases.push_back({ "24-bit raw", Rgb2x2(), pf24bit, rgb });
    cases.push_back({ "24-bit, oldest layout", Rgb2x2(3), pf24bit, rgb });

    PSPSpec rle = Rgb2x2();
    rle.Compression = 1;
    // A byte above 0x80 repeats the next byte (byte - 0x80) times, and a smaller byte copies that
    // many literal bytes. So {0x02, 1, 2, 0x82, 3} unpacks to 1, 2, 3, 3, giving green 1, 2, 3, 3
    // under a red run of four 9s and blue zeros.
    rle.Layers[0].Channels = { Channel(1, { 0x84, 9 }), Channel(2, { 0x02, 1, 2, 0x82, 3 }), Channel(3, { 0x84, 0 }) };
    for (PSPChannel& c : rle.Layers[0].Channels)
        c.UnpackedSize = 4;
    cases.push_back({ "24-bit run-length", rle, pf24bit, { 0x090100, 0x090200, 0x090300, 0x090300 } });

    PSPSpec lz77 = Rgb2x2();
    lz77.Compression = 2;
    for (PSPChannel& c : lz77.Layers[0].Channels) {
        // The size is taken before Deflate replaces the data; afterwards it would count compressed
        // bytes.
        c.UnpackedSize = uint32_t(c.Data.size());
        c.Data = Deflate(c.Data);
    }
    cases.push_back({ "24-bit deflate", lz77, pf24bit, rgb });

    PSPSpec alpha = Rgb2x2();
    alpha.Layers[0].Channels.push_back(Channel(0, { 255, 255, 0, 0 }, 1));
    cases.push_back({ "a transparency mask makes BGRA", alpha, pf32bit, rgb });

    PSPSpec missing = Rgb2x2();
    // Only channel 1 (red) is left, so green and blue read as zero.
    missing.Layers[0].Channels.resize(1);
    cases.push_back(
        { "channels the file lacks stay zero", missing, pf24bit, { 0x010000, 0x020000, 0x030000, 0x040000 } });

    cases.push_back({ "8-bit indexed", Indexed(8, 3, { 1, 0, 1 }), pf8bit, { 0x112233, 0x000000, 0x112233 } });
    // An all-zero mask still leaves index 1 and index 0 showing their palette colours, and the
    // format stays 8-bit.
    PSPSpec masked = Indexed(8, 2, { 1, 0 });
    masked.Layers[0].Channels.push_back(Channel(0, { 0, 0 }, 1));
    cases.push_back({ "an indexed picture's mask leaves its pixels", masked, pf8bit, { 0x112233, 0x000000 } });
    PSPSpec gray = Indexed(8, 2, { 0x40, 0xC0 });
    gray.Grayscale = true;
    gray.HasPalette = false;
    cases.push_back({ "8-bit gray", gray, pf8bit, { 0x404040, 0xC0C0C0 } });
    // A 4-bit row of ten pixels holds six bytes.
    PSPSpec four = Indexed(4, 10, { 0x10, 0, 0, 0, 1, 0xFF, 0x01 });
    // Pixel 0 is the high nibble of 0x10 and pixel 9 the low nibble of the fifth byte. The sixth
    // byte, 0xFF, must not show as pixels.
    four.Height = 1;
    cases.push_back({ "4-bit ten wide", four, pf4bit, { 0x112233, 0, 0, 0, 0, 0, 0, 0, 0, 0x112233 } });
    // Bits are read most significant first: 0x81 sets pixels 0 and 7, and the top bit of 0x80 sets
    // pixel 8.
    cases.push_back(
        { "1-bit", Indexed(1, 9, { 0x81, 0x80 }), pf1bit, { 0x112233, 0, 0, 0, 0, 0, 0, 0x112233, 0x112233 } });

    PSPSpec longPalette = Indexed(8, 1, { 1 });
    // Entries 2 to 299 are filled with 7; only the first 256 are kept, and index 1 still maps to
    // 0x112233.
    longPalette.Palette.resize(300 * 4, 7);
    cases.push_back({ "a palette of 300 entries keeps 256", longPalette, pf8bit, { 0x112233 } });
    PSPSpec shortPalette = Indexed(8, 1, { 1 });
    shortPalette.PaletteCount = 1000;
    cases.push_back({ "a palette count beyond its block", shortPalette, pf8bit, { 0x112233 } });

    // Only the first raster layer is shown; a layer of another kind before it is passed over.
    PSPSpec layers = Indexed(8, 1, { 1 });
    layers.Layers.insert(layers.Layers.begin(), PSPLayer { 2, { Channel(0, { 0 }) } });
    // The later raster layer holds index 0, so the expected 0x112233 shows it is never painted
    // over the first one.
    layers.Layers.push_back({ 1, { Channel(0, { 0 }) } });
    cases.push_back({ "first raster layer", layers, pf8bit, { 0x112233 } });

    // What a channel says it holds never makes the reader go past its plane or its block.
    PSPSpec overlong = Indexed(8, 2, Bytes(50, 1));
    overlong.Layers[0].Channels[0].UnpackedSize = 2;
    cases.push_back({ "raw channel longer than its plane", overlong, pf8bit, { 0x112233, 0x112233 } });
    PSPSpec lying = Indexed(8, 2, { 1, 1 });
    lying.Layers[0].Channels[0].PackedSize = 100000;
    cases.push_back({ "packed size beyond the block", lying, pf8bit, { 0x112233, 0x112233 } });
    return cases;
}

TEST(PaintShopPro, LayoutsDepthsAndCompressions)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<TPSPGraphic> p;
        ASSERT_NO_THROW(p = Load<TPSPGraphic>(PSPFile(c.Spec)));
        ASSERT_EQ(p->Width(), c.Spec.Width);
        ASSERT_EQ(p->Height(), c.Spec.Height);
        EXPECT_EQ(p->PixelFormat(), c.Format);
        for (size_t i = 0; i < c.Pixels.size(); ++i)
            EXPECT_EQ(Rgb(*p, int(i % size_t(c.Spec.Width)), int(i / size_t(c.Spec.Width))), c.Pixels[i]) << i;
    }
}

TEST(PaintShopPro, Failures)
{
    const std::string invalid = "Cannot load image. Invalid or unexpected PSP image format.";
    const std::string compression = "Cannot load image. The compression scheme is not supported for PSP files.";
    PSPSpec signature = Rgb2x2();
    signature.Signature = "Paint Shop Pro Image Fil_";
    // Major version 2 is refused here, and CanLoadStream below also answers false for it.
    PSPSpec version = Rgb2x2(2);
    PSPSpec jpeg = Rgb2x2();
    jpeg.Compression = 3;
    PSPSpec unknown = Rgb2x2();
    unknown.Compression = 9;
    PSPSpec depth = Rgb2x2();
    depth.BitDepth = 16;
    PSPSpec huge = Rgb2x2();
    // A width of 200000 with a height of -1 must be refused before any bitmap is sized.
    huge.Width = 200000;
    huge.Height = -1;
    const std::pair<std::string, PSPSpec> cases[] = {
        { invalid, signature },
        { invalid, version },
        { compression, jpeg },
        { compression, unknown },
        { "Invalid color format in PSP file.", depth },
        { invalid, huge },
    };
    for (const auto& [message, spec] : cases) {
        SCOPED_TRACE(message);
        EXPECT_EQ(ErrorOf([&] { Load<TPSPGraphic>(PSPFile(spec)); }), message);
    }

    // Blocks after the attributes that do not start with "~" end the loop: the picture keeps its size, unpainted.
    Bytes file = PSPFile(Rgb2x2());
    // This is the same offset at which ReadImageProperties leaves the stream in
    // HeaderRecordAndSignature.
    const size_t attributesEnd = 36 + 10 + 46;
    file[attributesEnd] = '#';
    auto p = Load<TPSPGraphic>(file);
    EXPECT_EQ(p->Width(), 2);
    // No layer is read, so pixel (1, 1) stays black.
    EXPECT_EQ(Rgb(*p, 1, 1), 0x000000u);
}

TEST(PaintShopPro, HeaderRecordAndSignature)
{
    PSPSpec s = Indexed(8, 5, {});
    s.Height = 3;
    s.Grayscale = true;
    s.Compression = 2;
    s.Resolution = 100;
    s.Metric = 2;
    const Bytes file = PSPFile(s);
    TMemoryStream stream(file.data(), file.size());
    TPSPGraphic p;
    ASSERT_TRUE(p.ReadImageProperties(stream, 0));
    const TImageProperties& r = p.ImageProperties;
    EXPECT_EQ(r.HeaderVersion, 5u);
    EXPECT_EQ(r.Width, 5u);
    EXPECT_EQ(r.Height, 3u);
    EXPECT_EQ(r.ColorScheme, ckGray);
    EXPECT_EQ(r.BitsPerSample, 8);
    EXPECT_EQ(r.SamplesPerPixel, 1);
    EXPECT_EQ(r.Compression, cxLZ77);
    // A resolution of 100 with Metric 2 comes back as 254, which is 100 scaled by 2.54.
    EXPECT_FLOAT_EQ(r.XResolution, 254.0f);
    EXPECT_FLOAT_EQ(r.YResolution, 254.0f);
    EXPECT_EQ(stream.Position(), 36 + 10 + 46); // the end of the attribute block

    // Majors 3 and 7 pass and 2 fails. Each check must leave the stream at 0 so that a later load
    // can start from the signature.
    for (const auto& [major, expected] : { std::pair { 3, true }, std::pair { 2, false }, std::pair { 7, true } }) {
        const Bytes bytes = PSPFile(Rgb2x2(uint16_t(major)));
        TMemoryStream in(bytes.data(), bytes.size());
        EXPECT_EQ(TPSPGraphic().CanLoadStream(in), expected) << major;
        EXPECT_EQ(in.Position(), 0);
    }
}

} // namespace
