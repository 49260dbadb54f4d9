/*
 * Builds PCX files from PCXSpec settings, loads them and checks pixel formats, palette choice,
 * header fields, run-length rows, the exact rejection messages and the signature test. Each test
 * changes a few fields of a spec, turns it into bytes with PCXFile, loads them and reads colours
 * back as 0xRRGGBB through Rgb. Failures are compared as the text ErrorOf returns, so rewording a
 * message in the reader breaks these tests.
 */
#include "RasterFixtures.h"

#include <gtest/gtest.h>

using namespace rasterfix;

namespace {

// Trailing palette of 769 bytes: the marker, then 256 triples whose green and blue are 0 and whose
// red is Red + index, wrapping past 255; with Red 100, index 5 has red 105 (0x69).
Bytes Trailer(uint8_t Marker, uint8_t Red)
{
    Bytes t(769, 0);
    t[0] = Marker;
    for (size_t i = 0; i < 256; ++i)
        t[1 + 3 * i] = uint8_t(Red + i);
    return t;
}

// Returns the message of whatever Load raises, or the empty text when the file loads.
std::string LoadError(const Bytes& file)
{
    return ErrorOf([&] { Load<TPCXGraphic>(file); });
}

TEST(PCX, SixteenColourPlanes)
{
    // Pixel 0 is 0b1010 (planes 3 and 1 set), pixel 1 is 0b0101, pixels 2..8 are 0b1111 .. from a width of 9.
    PCXSpec s;
    s.BitsPerPixel = 1;
    s.Planes = 4;
    s.XMax = 8;
    s.BytesPerLine = 2;
    Bytes palette(48);
    for (size_t i = 0; i < 16; ++i)
        palette[3 * i] = uint8_t(16 * i); // red = 16 * index
    s.HeaderPalette = palette;
    // One row is four planes of two bytes each, lowest plane first, and only 9 of each plane's 16
    // bits are pixels; pixel 0 has bits 0, 1, 0, 1 in planes 0 to 3, so index 0b1010 = 10 and red
    // 160.
    s.Data = { 0x7F, 0x80, 0xBF, 0x80, 0x7F, 0x80, 0xBF, 0x80 };
    auto p = Load<TPCXGraphic>(PCXFile(s));
    EXPECT_EQ(p->PixelFormat(), pf4bit);
    EXPECT_EQ(p->Width(), 9);
    EXPECT_EQ(Rgb(*p, 0, 0), 0xA00000u) << "plane 3 gives the high bit";
    EXPECT_EQ(Rgb(*p, 1, 0), 0x500000u);
    EXPECT_EQ(Rgb(*p, 2, 0), 0xF00000u);
    EXPECT_EQ(Rgb(*p, 8, 0), 0xF00000u);
}

TEST(PCX, PalettesByDepthAndVersion)
{
    struct Case {
        const char* Name;
        PCXSpec Spec;
        TPixelFormat Format;
        uint32_t Pixel0, Pixel1;
    };
    // Every case below starts from this 8-bit single-plane picture of width 2, whose pixels are
    // indices 0 and 5.
    PCXSpec eight;
    eight.XMax = 1;
    eight.Data = { 0, 5 };
    PCXSpec withMarker = eight;
    withMarker.Trailer = Trailer(12, 100);
    PCXSpec grayKind = eight;
    // Marker 11 is not the 256-colour marker 12, so the trailer is ignored and PaletteType 2
    // selects grays: index 5 becomes 0x050505.
    grayKind.Trailer = Trailer(11, 100);
    grayKind.PaletteType = 2;
    PCXSpec version3 = eight;
    version3.Version = 3;
    version3.BitsPerPixel = 4;
    version3.BytesPerLine = 1;
    // One 4-bit byte holds both pixels: 0x0C is index 0, then index 12.
    version3.Data = { 0x0C };
    version3.HeaderPalette = Bytes(48, 77);
    PCXSpec header4 = version3;
    header4.Version = 5;
    PCXSpec gray4 = header4;
    // Sixteen grays step by 17, so index 12 is 204 (0xCC).
    gray4.PaletteType = 2;
    PCXSpec mono = eight;
    mono.BitsPerPixel = 1;
    mono.XMax = 9;
    mono.Data = { 0x80, 0x40 };
    PCXSpec cga = eight;
    cga.BitsPerPixel = 2;
    cga.XMax = 1;
    cga.Version = 5;
    cga.BytesPerLine = 2;
    cga.Data = { 0x70, 0 }; // indices 1 and 3
    PCXSpec cgaHeader = cga; // the header's first four colours, in any version
    cgaHeader.Version = 3;
    // Index 1 takes header bytes 4, 5, 6 and index 3 bytes 10, 11, 12.
    cgaHeader.HeaderPalette = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };
    PCXSpec cgaNinth = cga; // colours past the first eight are no palette
    cgaNinth.HeaderPalette = Bytes(24, 0);
    cgaNinth.HeaderPalette.push_back(99);
    PCXSpec rgb = eight;
    rgb.Planes = 3;
    rgb.XMax = 1;
    // Each 8-bit plane holds a whole row: red 10, 11, then green 20, 21, then blue 30, 31.
    rgb.Data = { 10, 11, 20, 21, 30, 31 };
    PCXSpec rle = rgb;
    rle.Encoding = 1;
    // 0xC2 has its top two bits set and a count of 2 in the low six, so each plane's byte is
    // written twice.
    rle.Data = { 0xC2, 10, 0xC2, 20, 0xC2, 30 };

    const Case cases[] = {
        { "256 colours from the trailing palette", withMarker, pf8bit, 0x640000, 0x690000 },
        { "no marker and gray kind", grayKind, pf8bit, 0x000000, 0x050505 },
        { "version 3 uses the 16-colour system palette", version3, pf4bit, 0x000000, 0x0000FF },
        { "header colours", header4, pf4bit, 0x4D4D4D, 0x4D4D4D },
        { "16 grays", gray4, pf4bit, 0x000000, 0xCCCCCC },
        { "monochrome", mono, pf1bit, 0xFFFFFF, 0x000000 },
        { "CGA without a header palette", cga, pf4bit, 0xFFFFFF, 0x00AAAA },
        { "CGA with header colours", cgaHeader, pf4bit, 0x040506, 0x0A0B0C },
        { "CGA with only a ninth header colour", cgaNinth, pf4bit, 0xFFFFFF, 0x00AAAA },
        { "three planes of 8 bits", rgb, pf24bit, 0x0A141E, 0x0B151F },
        { "run-length planes", rle, pf24bit, 0x0A141E, 0x0A141E },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto p = Load<TPCXGraphic>(PCXFile(c.Spec));
        EXPECT_EQ(p->PixelFormat(), c.Format);
        EXPECT_EQ(Rgb(*p, 0, 0), c.Pixel0);
        EXPECT_EQ(Rgb(*p, 1, 0), c.Pixel1);
    }
}

TEST(PCX, HeaderRecord)
{
    PCXSpec s;
    s.XMin = 10;
    // Width is XMax - XMin + 1 = 10 and height YMax - YMin + 1 = 1.
    s.XMax = 19;
    s.YMin = 5;
    s.YMax = 5;
    s.HRes = 300;
    s.VRes = 150;
    s.BytesPerLine = 10;
    s.Encoding = 1;
    // 0xCA repeats byte 1 ten times, filling BytesPerLine exactly.
    s.Data = { 0xCA, 1 };
    TPCXGraphic p;
    const Bytes file = PCXFile(s);
    TMemoryStream stream(file.data(), file.size());
    ASSERT_TRUE(p.ReadImageProperties(stream, 0));
    EXPECT_EQ(p.ImageProperties.Width, 10u);
    EXPECT_EQ(p.ImageProperties.Height, 1u);
    EXPECT_FLOAT_EQ(p.ImageProperties.XResolution, 300);
    EXPECT_FLOAT_EQ(p.ImageProperties.YResolution, 150);
    EXPECT_EQ(p.ImageProperties.Compression, cxRLE);
    EXPECT_EQ(p.ImageProperties.ColorScheme, ckIndexed);
    stream.SetPosition(0);
    p.LoadFromStream(stream);
    EXPECT_EQ(p.Width(), 10);
}

TEST(PCX, ShortAndBadFiles)
{
    // Raw data shorter than the picture: the missing rows stay index 0, nothing is read past the data.
    PCXSpec raw;
    raw.XMax = 1;
    raw.YMax = 2;
    // With two bytes per line, row 0 is 1, 2 and row 1 begins with 3; every later byte stays 0.
    raw.Data = { 1, 2, 3 };
    raw.PaletteType = 2;
    raw.Trailer = Trailer(0, 0); // an 8-bit picture's last 769 bytes are never pixels
    auto p = Load<TPCXGraphic>(PCXFile(raw));
    EXPECT_EQ(Rgb(*p, 0, 0), 0x010101u);
    EXPECT_EQ(Rgb(*p, 0, 1), 0x030303u);
    EXPECT_EQ(Rgb(*p, 1, 2), 0x000000u);

    PCXSpec wrongMaker = raw;
    wrongMaker.Manufacturer = 11;
    EXPECT_EQ(LoadError(PCXFile(wrongMaker)), "Cannot load image. Invalid or unexpected PCX or SCR image format.");
    PCXSpec twoBitPlanes = raw;
    twoBitPlanes.Planes = 4;
    twoBitPlanes.BitsPerPixel = 2;
    EXPECT_EQ(LoadError(PCXFile(twoBitPlanes)), "Invalid color format in PCX file.");
    PCXSpec narrowLines = raw;
    // Width 100 with the unchanged bytes per line leaves each line shorter than its pixels.
    narrowLines.XMax = 99;
    EXPECT_EQ(LoadError(PCXFile(narrowLines)), "Cannot load image. Invalid or unexpected PCX or SCR image format.");
    PCXSpec inverted = raw;
    inverted.XMin = 5;
    inverted.XMax = 1;
    EXPECT_NE(LoadError(PCXFile(inverted)), "");
    PCXSpec noBits = raw;
    noBits.BitsPerPixel = 0;
    EXPECT_EQ(LoadError(PCXFile(noBits)), gesInvalidColorDepth);
    PCXSpec rgba = raw;
    rgba.Planes = 4;
    rgba.BytesPerLine = 2;
    EXPECT_EQ(LoadError(PCXFile(rgba)), gesInvalidSampleDepth);
    PCXSpec huge = raw;
    huge.Encoding = 1;
    huge.XMax = 65534;
    huge.YMax = 65534;
    huge.BytesPerLine = 65535;
    // 0xFF is one run of 63 zero bytes; the 65535 by 65535 header is refused with the format
    // message.
    huge.Data = { 0xFF, 0 };
    EXPECT_EQ(LoadError(PCXFile(huge)), "Cannot load image. Invalid or unexpected PCX or SCR image format.");
    // A hundred bytes of 10 match the manufacturer byte but end inside the 128-byte header, so
    // EReadError comes out of Load.
    EXPECT_THROW(Load<TPCXGraphic>(Bytes(100, 10)), EReadError);
}

TEST(PCX, BlankBilevelPictureOfLongRunsLoads)
{
    // 1000 x 1000 white bilevel pixels: each 125-byte line is two runs, 63 and 62 bytes, 4 bytes for 1000 pixels.
    PCXSpec s;
    s.BitsPerPixel = 1;
    s.Encoding = 1;
    s.XMax = 999;
    s.YMax = 999;
    s.BytesPerLine = 125;
    for (int y = 0; y < 1000; ++y)
        s.Data.insert(s.Data.end(), { 0xFF, 0xFF, 0xFE, 0xFF });
    auto p = Load<TPCXGraphic>(PCXFile(s));
    ASSERT_EQ(p->Width(), 1000);
    ASSERT_EQ(p->Height(), 1000);
    EXPECT_EQ(Rgb(*p, 999, 999), 0xFFFFFFu);
}

TEST(PCX, Signature)
{
    struct Case {
        uint8_t Manufacturer, Version, Encoding;
        bool Expected;
    };
    // Manufacturer 12 passes even with version 0 and no encoding; manufacturer 10 needs version 5
    // here, and encoding 2 fails.
    const Case cases[] = { { 10, 5, 1, true }, { 12, 0, 0, true }, { 10, 4, 1, false }, { 10, 5, 2, false },
        { 0xCD, 5, 1, false }, { 11, 5, 1, false } };
    for (const Case& c : cases) {
        PCXSpec s;
        s.Manufacturer = c.Manufacturer;
        s.Version = c.Version;
        s.Encoding = c.Encoding;
        s.Data = { 0 };
        const Bytes file = PCXFile(s);
        TMemoryStream stream(file.data(), file.size());
        EXPECT_EQ(TPCXGraphic().CanLoadStream(stream), c.Expected) << int(c.Manufacturer) << " " << int(c.Version);
        EXPECT_EQ(stream.Position(), 0);
    }
}

} // namespace
