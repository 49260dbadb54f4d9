// Image data decoding: IDAT sequences, damaged streams, row formats and transparency by sample.

#include "Icon.h"
#include "PngCodec.h"
#include "PngFixtures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace pngfx;

namespace {

constexpr uint32_t kW = 5, kH = 4;

// Red is 40 times x, so the five columns give 0, 40, 80, 120 and 160, all within a byte.
uint8_t Red(uint32_t x, uint32_t)
{
    return uint8_t(x * 40);
}
// Green is 3 more than 60 times y, so the four rows give 3, 63, 123 and 183, and no row is pure
// black.
uint8_t Green(uint32_t, uint32_t y)
{
    return uint8_t(y * 60 + 3);
}
// Blue is lowest at (4,3), where 200 - 40 - 3 = 157, so it never wraps below zero and differs from
// pixel to pixel.
uint8_t Blue(uint32_t x, uint32_t y)
{
    return uint8_t(200 - x * 10 - y);
}

// Each row is kW RGB triples in R, G, B order, which is 15 bytes; Unfiltered adds a filter byte,
// giving 16 bytes a row and 64 for the picture.
std::vector<Bytes> RgbRows()
{
    std::vector<Bytes> rows;
    for (uint32_t y = 0; y < kH; ++y) {
        Bytes r;
        for (uint32_t x = 0; x < kW; ++x)
            r.insert(r.end(), { Red(x, y), Green(x, y), Blue(x, y) });
        rows.push_back(r);
    }
    return rows;
}

// Joins byte runs in the order given, which is how several chunks are laid one after another.
Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The picture is kW x kH, 8-bit truecolour (colour type 2), and callers pass complete IDAT chunk
// bytes, which go between the header and the end chunk.
Bytes RgbFile(const Bytes& idats)
{
    return Concat({ Png({ Ihdr(kW, kH, 8, 2) }), idats, Iend() });
}

// Loads the bytes; answers the error text ("" on success).
std::string Load(TPngPicture& picture, const Bytes& file)
{
    // Only Exception is caught, so any other throw from the codec escapes and fails the test
    // instead of being compared as text.
    TMemoryStream stream(file.data(), file.size());
    try {
        picture.LoadFromStream(stream);
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}

// Rows below `rows` must be black; the ones above carry the test picture.
void ExpectRgbRows(TPngPicture& picture, uint32_t rows, const std::string& label)
{
    // A row the decoder never reached must read as clBlack; with rows = 2, for example, rows 2 and
    // 3 must be black. ASSERT stops at the first wrong pixel so one bad case does not flood the
    // output.
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            TColor expected = y < rows ? RGB(Red(x, y), Green(x, y), Blue(x, y)) : clBlack;
            ASSERT_EQ(picture.GetPixels(int(x), int(y)), expected) << label << " at " << x << "," << y;
        }
}

// Draws the picture over a background and answers the pixel colours.
std::vector<TColor> DrawOver(TPngPicture& picture, TColor background)
{
    // The canvas is filled with the background before drawing, so a pixel the picture leaves
    // transparent comes back as the background.
    TBitmap canvas(picture.Width(), picture.Height(), pf24bit);
    canvas.Canvas().Brush.Color = background;
    canvas.Canvas().FillRect(canvas.Canvas().ClipRect());
    canvas.Canvas().Draw(0, 0, &picture);
    // Pixels are returned row by row, so for a one-row picture index i is column i.
    std::vector<TColor> out;
    for (int y = 0; y < canvas.Height(); ++y)
        for (int x = 0; x < canvas.Width(); ++x)
            out.push_back(canvas.GetPixel(x, y));
    return out;
}

} // namespace

TEST(PngDecode, ImageDataSequences)
{
    // One complete zlib stream for all four rows, shared by most cases below.
    const Bytes stream = Deflate(Unfiltered(RgbRows()));
    const size_t half = stream.size() / 2;
    Bytes oneByteChunks;
    // Each byte of the stream goes in its own IDAT chunk, so the decoder has to join the image
    // data across every chunk boundary.
    for (size_t i = 0; i < stream.size(); ++i) {
        Bytes c = Chunk("IDAT", { stream[i] });
        oneByteChunks.insert(oneByteChunks.end(), c.begin(), c.end());
    }
    // Ends after two of the four rows, with a complete zlib stream.
    Bytes twoRows = Deflate(Unfiltered({ RgbRows()[0], RgbRows()[1] }));
    // A zlib stream followed by more than one input block of bytes that inflate never needs.
    Bytes padded = stream;
    // 70000 bytes of 0xEE follow the end of the zlib stream, so the unused tail spans more than
    // one block of input.
    padded.resize(stream.size() + 70000, 0xEE);
    // A zlib stream with a row more than the picture has (the rows are read before it shows), and one whose
    // checksum is wrong (inflate meets it in the same input block).
    std::vector<Bytes> fiveRows = RgbRows();
    // The last row is repeated, giving five rows for a four-row picture; the case expects a normal
    // load with kH rows.
    fiveRows.push_back(fiveRows.back());
    const Bytes overlong = Deflate(Unfiltered(fiveRows));
    Bytes badChecksum = stream;
    // The last byte of a zlib stream belongs to its Adler-32 trailer, so flipping its low bit
    // leaves the rows intact but the checksum wrong, which zlib reports as Z_DATA_ERROR (-3).
    badChecksum.back() ^= 1;

    struct Case {
        const char* Label;
        Bytes File;
        std::string Error;
        uint32_t Rows; // decoded rows when it loads
    };
    // Rows is only checked when Error is empty. A wrong CRC on an IDAT that comes after the rows
    // are complete still loads, while a wrong CRC on a chunk the rows still need is refused.
    const Case cases[] = {
        { "one chunk", RgbFile(Idats(stream, {})), "", kH },
        { "one-byte chunks", RgbFile(oneByteChunks), "", kH },
        { "empty chunk in the middle",
            RgbFile(Concat({ Chunk("IDAT", Bytes(stream.begin(), stream.begin() + long(half))), Chunk("IDAT", {}),
                Chunk("IDAT", Bytes(stream.begin() + long(half), stream.end())) })),
            "", kH },
        { "empty chunk first", RgbFile(Concat({ Chunk("IDAT", {}), Chunk("IDAT", stream) })), "", kH },
        { "stream ends early", RgbFile(Chunk("IDAT", twoRows)), "", 2 },
        { "unused tail of a long chunk", RgbFile(Chunk("IDAT", padded)), "", kH },
        { "more rows than the picture has", RgbFile(Chunk("IDAT", overlong)), "", kH },
        { "wrong zlib checksum", RgbFile(Chunk("IDAT", badChecksum)),
            std::string(pnglang::EPNGZLIBErrorText) + "data error (-3)", 0 },
        { "wrong CRC of a chunk after the rows are complete",
            RgbFile(Concat({ Chunk("IDAT", stream), Chunk("IDAT", { 0 }, 1) })), "", kH },
        { "wrong CRC in the second of three",
            RgbFile(Concat({ Chunk("IDAT", Bytes(stream.begin(), stream.begin() + 5)),
                Chunk("IDAT", Bytes(stream.begin() + 5, stream.begin() + 10), 1),
                Chunk("IDAT", Bytes(stream.begin() + 10, stream.end())) })),
            pnglang::EPngInvalidCRCText, 0 },
        { "wrong CRC of the last chunk", RgbFile(Chunk("IDAT", stream, 1)), pnglang::EPngInvalidCRCText, 0 },
        { "text chunk inside the image data",
            RgbFile(Concat({ Chunk("IDAT", Bytes(stream.begin(), stream.begin() + long(half))),
                Chunk("tEXt", Text(std::string("a\0b", 3))),
                Chunk("IDAT", Bytes(stream.begin() + long(half), stream.end())) })),
            pnglang::EPNGMissingMultipleIDATText, 0 },
        { "not zlib data", RgbFile(Chunk("IDAT", { 0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF })),
            std::string(pnglang::EPNGZLIBErrorText) + "data error (-3)", 0 },
        { "file ends inside the image data",
            Concat({ Png({ Ihdr(kW, kH, 8, 2) }), Chunk("IDAT", Bytes(stream.begin(), stream.begin() + 8)) }),
            pnglang::EPngUnexpectedEndText, 0 },
        { "no end chunk", Concat({ Png({ Ihdr(kW, kH, 8, 2) }), Chunk("IDAT", stream) }),
            pnglang::EPngUnexpectedEndText, 0 },
        { "no image data", Png({ Ihdr(kW, kH, 8, 2), Iend() }), pnglang::EPNGNoImageDataText, 0 },
    };
    // Data that is all there and sound is inflated at once, the rest streams: both give the same outcome.
    for (bool atOnce : { true, false }) {
        // Every case runs twice, once inflated at once and once streamed, and both runs must give
        // the same error text and rows.
        SetPngInflateAtOnce(atOnce);
        for (const Case& c : cases) {
            const std::string label = std::string(c.Label) + (atOnce ? "" : " (streamed)");
            TPngPicture picture;
            // EXPECT is used rather than ASSERT so a failing case does not hide the ones after it.
            EXPECT_EQ(Load(picture, c.File), c.Error) << label;
            if (c.Error.empty())
                ExpectRgbRows(picture, c.Rows, label);
        }
    }
    // Set back to true so the switch does not stay in streamed mode for later tests.
    SetPngInflateAtOnce(true);
}

TEST(PngDecode, ChunkLengthsBeyondTheDataAreRefused)
{
    // The chunk header claims `length` bytes, but only 8 follow the name and no CRC is written, so
    // each length listed, from 13 up to 0xFFFFFFFF, runs past the end of the file.
    auto withLength = [](uint32_t length) {
        Bytes file = Png({ Ihdr(kW, kH, 8, 2) });
        Put32(file, length);
        file.insert(file.end(), { 'I', 'D', 'A', 'T', 1, 2, 3, 4, 5, 6, 7, 8 });
        return file;
    };
    // The lengths cover a small overrun as well as the values at and just past 2^31 and at 2^32 -
    // 1.
    for (uint32_t length : { 13u, 1000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu }) {
        TPngPicture picture;
        EXPECT_EQ(Load(picture, withLength(length)), pnglang::EPngUnexpectedEndText) << length;
    }
    // The same for an IDAT chunk that continues the image data.
    const Bytes stream = Deflate(Unfiltered(RgbRows()));
    // The first IDAT is complete with 4 stream bytes; the second claims 0xFFFFFFF0 bytes but only
    // 4 follow.
    Bytes file = Concat({ Png({ Ihdr(kW, kH, 8, 2) }), Chunk("IDAT", Bytes(stream.begin(), stream.begin() + 4)) });
    Put32(file, 0xFFFFFFF0u);
    file.insert(file.end(), { 'I', 'D', 'A', 'T', 1, 2, 3, 4 });
    TPngPicture picture;
    EXPECT_EQ(Load(picture, file), pnglang::EPngUnexpectedEndText);
}

TEST(PngDecode, ChunkOrderRules)
{
    // One valid IDAT is shared by the ordering cases, so only the chunks around it differ.
    const Bytes idat = Chunk("IDAT", Deflate(Unfiltered(RgbRows())));
    struct Case {
        const char* Label;
        Bytes File;
        std::string Error;
    };
    const Case cases[] = {
        { "header not first",
            Concat({ Png({ Chunk("tEXt", Text(std::string("a\0b", 3))), Ihdr(kW, kH, 8, 2) }), idat, Iend() }),
            pnglang::EPNGIHDRNotFirstText },
        { "unknown critical chunk", Concat({ Png({ Ihdr(kW, kH, 8, 2), Chunk("ABCD", { 1 }) }), idat, Iend() }),
            pnglang::EPNGUnknownCriticalChunkText },
        { "palette picture without palette", Png({ Ihdr(2, 1, 8, 3), Chunk("IDAT", Deflate({ 0, 0, 1 })), Iend() }),
            pnglang::EPNGInvalidPaletteText },
        { "wrong signature",
            [] {
                // The file is cut after the header chunk; only the signature matters here.
                Bytes f = Png({ Ihdr(1, 1, 8, 0) });
                // Index 1 of the PNG signature is 'P', so writing 'p' spoils the signature while
                // keeping the length.
                f[1] = 'p';
                return f;
            }(),
            pnglang::EPNGInvalidFileHeaderText },
        { "empty file", Bytes {}, pnglang::EPNGInvalidFileHeaderText },
        { "signature only", Png({}), pnglang::EPngUnexpectedEndText },
    };
    // An empty file fails at the signature, while a file holding only the signature fails for want
    // of more data.
    for (const Case& c : cases) {
        TPngPicture picture;
        EXPECT_EQ(Load(picture, c.File), c.Error) << c.Label;
    }
}

TEST(PngDecode, RowFormats)
{
    struct Case {
        const char* Label;
        Bytes File;
        std::vector<TColor> Pixels; // GetPixels of row 0
    };
    // In 1-bit palette rows, 0xA5 is 10100101 and 0x80 gives a 1 for the ninth pixel, so palette
    // entry 1 (250,100,50) falls at x = 0, 2, 5, 7 and 8, and entry 0 is black, which equals
    // TColor 0. In 2-bit rows, 0x1B is 00 01 10 11, giving grey 0, 85, 170 and 255, and 0xE4 (11
    // 10 01 00) picks palette entries 3, 2, 1, 0.
    const Case cases[] = {
        { "1-bit palette",
            Png({ Ihdr(10, 1, 1, 3), Chunk("PLTE", { 0, 0, 0, 250, 100, 50 }),
                Chunk("IDAT", Deflate({ 0, 0xA5, 0x80 })), Iend() }),
            { RGB(250, 100, 50), 0, RGB(250, 100, 50), 0, 0, RGB(250, 100, 50), 0, RGB(250, 100, 50), RGB(250, 100, 50),
                0 } },
        { "2-bit grey as 0, 85, 170, 255", Png({ Ihdr(5, 1, 2, 0), Chunk("IDAT", Deflate({ 0, 0x1B, 0xC0 })), Iend() }),
            { 0, RGB(85, 85, 85), RGB(170, 170, 170), RGB(255, 255, 255), RGB(255, 255, 255) } },
        { "2-bit palette",
            Png({ Ihdr(4, 1, 2, 3), Chunk("PLTE", { 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4 }),
                Chunk("IDAT", Deflate({ 0, 0xE4 })), Iend() }),
            { RGB(4, 4, 4), RGB(3, 3, 3), RGB(2, 2, 2), RGB(1, 1, 1) } },
        { "16-bit RGB keeps the high bytes",
            Png({ Ihdr(2, 1, 16, 2), Chunk("IDAT", Deflate({ 0, 1, 2, 3, 4, 5, 6, 0xFF, 0xFF, 0x80, 0x7F, 0, 9 })),
                Iend() }),
            { RGB(1, 3, 5), RGB(255, 128, 0) } },
        { "16-bit grey", Png({ Ihdr(2, 1, 16, 0), Chunk("IDAT", Deflate({ 0, 0x12, 0x34, 0xAB, 0xCD })), Iend() }),
            { RGB(0x12, 0x12, 0x12), RGB(0xAB, 0xAB, 0xAB) } },
        { "unknown filter type is None", Png({ Ihdr(2, 1, 8, 0), Chunk("IDAT", Deflate({ 7, 10, 20 })), Iend() }),
            { RGB(10, 10, 10), RGB(20, 20, 20) } },
        { "interlaced, one pixel wide",
            Png({ Ihdr(1, 3, 8, 0, 1), Chunk("IDAT", Deflate({ 0, 10, 0, 30, 0, 20 })), Iend() }),
            { RGB(10, 10, 10) } },
    };
    // Only row 0 is checked. 16-bit samples 0x0102 and 0xFF80 show their high bytes, 1 and 255.
    // For a one-pixel-wide interlaced picture, Adam7 sends row 0, then row 2, then row 1, so the
    // first value (10) lands in row 0.
    for (const Case& c : cases) {
        TPngPicture picture;
        ASSERT_EQ(Load(picture, c.File), "") << c.Label;
        for (size_t x = 0; x < c.Pixels.size(); ++x)
            EXPECT_EQ(picture.GetPixels(int(x), 0), c.Pixels[x]) << c.Label << " x=" << x;
    }
}

TEST(PngDecode, InterlacedRowsLandInTheirColumns)
{
    // A 3x3 grey picture, interlaced: pixel values 10 * (y * 3 + x + 1).
    auto v = [](int x, int y) { return uint8_t(10 * (y * 3 + x + 1)); };
    // Passes: 1 (0,0); 4 (2,0); 5 (0,2),(2,2); 6 (1,0),(1,2); 7 rows 1: (0..2,1). Passes 2 and 3 are empty.
    Bytes raw = { 0, v(0, 0), 0, v(2, 0), 0, v(0, 2), v(2, 2), 0, v(1, 0), 0, v(1, 2), 0, v(0, 1), v(1, 1), v(2, 1) };
    TPngPicture picture;
    // The last Ihdr argument, 1, selects Adam7. Each pass row has its own filter byte, and passes
    // with no pixels add no bytes to the stream.
    ASSERT_EQ(Load(picture, Png({ Ihdr(3, 3, 8, 0, 1), Chunk("IDAT", Deflate(raw)), Iend() })), "");
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(picture.GetPixels(x, y), RGB(v(x, y), v(x, y), v(x, y))) << x << "," << y;
}

TEST(PngDecode, TransparentPixelsAreChosenBySample)
{
    Bytes gama;
    // Put32 writes the value big-endian, as the gAMA chunk holds it.
    Put32(gama, 100000); // gamma 1.0: samples 254 and 255 both display 255
    struct Case {
        const char* Label;
        Bytes File;
        std::vector<bool> Hidden;
    };
    // The 16-bit grey key 0x1234 hides only 0x1234, not 0x1299, so the key is matched on the full
    // sample. The RGB key 255,255,255 does not hide 254,254,254 even though both display the same.
    // With two palette entries of one colour, alpha 0 hides only entry 1. For 2-bit grey, 0x90 is
    // 10 01 00 00, so pixel 0 has sample 2, the key, and pixel 1 has sample 1.
    const Case cases[] = {
        { "16-bit grey, same high byte",
            Png({ Ihdr(2, 1, 16, 0), Chunk("tRNS", { 0x12, 0x34 }),
                Chunk("IDAT", Deflate({ 0, 0x12, 0x34, 0x12, 0x99 })), Iend() }),
            { true, false } },
        { "RGB with gamma, same displayed colour",
            Png({ Ihdr(2, 1, 8, 2), Chunk("gAMA", gama), Chunk("tRNS", { 0, 255, 0, 255, 0, 255 }),
                Chunk("IDAT", Deflate({ 0, 255, 255, 255, 254, 254, 254 })), Iend() }),
            { true, false } },
        { "palette, two entries of one colour",
            Png({ Ihdr(2, 1, 8, 3), Chunk("PLTE", { 9, 9, 9, 9, 9, 9 }), Chunk("tRNS", { 255, 0 }),
                Chunk("IDAT", Deflate({ 0, 0, 1 })), Iend() }),
            { false, true } },
        { "2-bit grey", Png({ Ihdr(2, 1, 2, 0), Chunk("tRNS", { 0, 2 }), Chunk("IDAT", Deflate({ 0, 0x90 })), Iend() }),
            { true, false } },
    };
    // No case draws this colour itself, so a pixel equal to it can only come from the background
    // showing through.
    const TColor background = RGB(1, 2, 3);
    for (const Case& c : cases) {
        TPngPicture picture;
        ASSERT_EQ(Load(picture, c.File), "") << c.Label;
        ASSERT_EQ(picture.TransparencyMode(), ptmBit) << c.Label;
        std::vector<TColor> drawn = DrawOver(picture, background);
        for (size_t i = 0; i < c.Hidden.size(); ++i)
            EXPECT_EQ(drawn[i] == background, c.Hidden[i]) << c.Label << " pixel " << i;
        TBitmap rgba;
        TMemoryStream stream(c.File.data(), c.File.size());
        // The 32-bit export must agree with the drawn result: alpha, byte 3 of each 4-byte pixel,
        // is 0 for a hidden pixel and 255 otherwise.
        DecodePngToBitmap32(stream, rgba);
        for (size_t i = 0; i < c.Hidden.size(); ++i)
            EXPECT_EQ(rgba.ScanLine(0)[4 * i + 3], c.Hidden[i] ? 0 : 255) << c.Label << " pixel " << i;
    }
}

TEST(PngDecode, AlphaPlaneAndThirtyTwoBitExport)
{
    // RGBA with alpha 0 everywhere keeps its colours.
    Bytes file = Png({ Ihdr(2, 1, 8, 6), Chunk("IDAT", Deflate({ 0, 10, 20, 30, 0, 40, 50, 60, 0 })), Iend() });
    TPngPicture picture;
    ASSERT_EQ(Load(picture, file), "");
    // A pixel with alpha 0 still reports its stored colour.
    EXPECT_EQ(picture.GetPixels(1, 0), RGB(40, 50, 60));
    TMemoryStream stream(file.data(), file.size());
    TBitmap rgba;
    DecodePngToBitmap32(stream, rgba);
    ASSERT_EQ(rgba.PixelFormat(), pf32bit);
    const uint8_t* row = rgba.ScanLine(0);
    // The 32-bit row is B, G, R, A and keeps alpha 0 with the colour unchanged, so RGBA 10,20,30,0
    // becomes 30,20,10,0.
    EXPECT_EQ(Bytes(row, row + 8), (Bytes { 30, 20, 10, 0, 60, 50, 40, 0 }));
    // Drawn over a background, it shows the background alone.
    EXPECT_EQ(DrawOver(picture, RGB(7, 8, 9)), (std::vector<TColor> { RGB(7, 8, 9), RGB(7, 8, 9) }));

    // Palette alpha comes from the transparency chunk.
    Bytes pal = Png({ Ihdr(3, 1, 8, 3), Chunk("PLTE", { 1, 2, 3, 4, 5, 6, 7, 8, 9 }), Chunk("tRNS", { 0, 128 }),
        Chunk("IDAT", Deflate({ 0, 0, 1, 2 })), Iend() });
    // The tRNS chunk lists alpha for the first two palette entries only; the third has none and
    // comes out at 255.
    TMemoryStream palStream(pal.data(), pal.size());
    DecodePngToBitmap32(palStream, rgba);
    row = rgba.ScanLine(0);
    EXPECT_EQ(Bytes(row, row + 12), (Bytes { 3, 2, 1, 0, 6, 5, 4, 128, 9, 8, 7, 255 }));

    // Twenty bytes are the signature (8), the IHDR length and name (8) and 4 of its 13 data bytes,
    // so the header is cut short and loading must throw.
    TMemoryStream bad(file.data(), 20);
    EXPECT_THROW(DecodePngToBitmap32(bad, rgba), Exception);
}

TEST(PngDecode, IconEntriesInPngFormat)
{
    Bytes png = Png({ Ihdr(2, 1, 8, 6), Chunk("IDAT", Deflate({ 0, 10, 20, 30, 40, 50, 60, 70, 128 })), Iend() });
    // Icon directory: reserved, type 1, one entry of 2 x 1 pixels whose data is the PNG file.
    Bytes ico = { 0, 0, 1, 0, 1, 0, 2, 1, 0, 0, 1, 0, 32, 0 };
    // Both values are written little-endian: the size of the PNG data, then its offset 22, which
    // is the 6-byte header plus the one 16-byte entry.
    for (uint32_t v : { uint32_t(png.size()), 22u })
        for (int i = 0; i < 4; ++i)
            ico.push_back(uint8_t(v >> (8 * i)));
    ico.insert(ico.end(), png.begin(), png.end());
    // With PNG support registered, the icon entry decodes; once it is unregistered, the same bytes
    // must throw.
    RegisterPngFormat();
    TIconImage image = DecodeIconFile(ico.data(), ico.size(), kSystemIconSize);
    EXPECT_EQ(image.Width, 2);
    EXPECT_EQ(image.Height, 1);
    // The PNG's RGBA pixels (10,20,30,40) and (50,60,70,128) come back in B, G, R, A order, with
    // alpha kept as stored.
    EXPECT_EQ(image.Pixels, (Bytes { 30, 20, 10, 40, 70, 60, 50, 128 }));
    UnregisterPngFormat();
    EXPECT_THROW(DecodeIconFile(ico.data(), ico.size(), kSystemIconSize), Exception);
}
