// The picture class: chunk list on load and save, drawing, conversions, pixel access and the encoder's choices.

#include "PngCodec.h"
#include "PngFixtures.h"

#include <gtest/gtest.h>

#include <random>

using namespace pngfx;

namespace {

// Feeds a whole in-memory PNG file to the picture through LoadFromStream, so every test loads the
// same way.
void Load(TPngPicture& picture, const Bytes& file)
{
    TMemoryStream stream(file.data(), file.size());
    picture.LoadFromStream(stream);
}

// Writes the picture into a fresh memory stream and returns every byte written, so tests can
// inspect chunk order and chunk contents.
Bytes Save(TPngPicture& picture)
{
    TMemoryStream out;
    picture.SaveToStream(out);
    return out.Data();
}

// Lists chunk names in file order; tests compare these lists to see which chunks a save keeps and
// where it places them.
std::vector<std::string> Names(const Bytes& file)
{
    std::vector<std::string> names;
    for (const ChunkView& c : Chunks(file))
        names.push_back(c.Name);
    return names;
}

// The inflated image data of a written file.
Bytes ImageData(const Bytes& file, size_t expected)
{
    // IDAT payloads are joined before inflating, because one zlib stream may be split over several
    // IDAT chunks; expected is passed on to Inflate as the size to look for.
    Bytes packed;
    for (const ChunkView& c : Chunks(file))
        if (c.Name == "IDAT")
            packed.insert(packed.end(), c.Data.begin(), c.Data.end());
    return Inflate(packed, expected);
}

// A grey picture of w x h whose rows are given.
Bytes Grey(uint32_t w, const std::vector<Bytes>& rows)
{
    // Builds an 8-bit greyscale file (colour type 0), giving each row filter type None; the height
    // is the number of rows, and each row should hold w samples.
    return Png({ Ihdr(w, uint32_t(rows.size()), 8, 0), Chunk("IDAT", Deflate(Unfiltered(rows))), Iend() });
}

} // namespace

TEST(PngPicture, ChunkListOnLoadAndSave)
{
    Bytes phys = { 0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1 };
    // Beside the image the file carries cHRM, a tEXt with keyword A and text b, and pHYs; the
    // single IDAT row is filter byte 0 followed by grey samples 5 and 6.
    Bytes file = Png({ Ihdr(2, 1, 8, 0), Chunk("cHRM", Bytes(32, 1)), Chunk("tEXt", Text(std::string("A\0b", 3))),
        Chunk("pHYs", phys), Chunk("IDAT", Deflate({ 0, 5, 6 })), Iend() });
    TPngPicture picture;
    Load(picture, file);
    Bytes saved = Save(picture);
    // After the save the cHRM chunk is gone, while tEXt and pHYs keep their order between IHDR and
    // IDAT.
    EXPECT_EQ(Names(saved), (std::vector<std::string> { "IHDR", "tEXt", "pHYs", "IDAT", "IEND" }));
    // Index 2 of the saved list is pHYs, and its nine bytes come back unchanged.
    EXPECT_EQ(Chunks(saved)[2].Data, phys);
    TPngPicture again;
    Load(again, saved);
    // Reloading the saved file still decodes the second sample, 6, as grey RGB(6, 6, 6).
    EXPECT_EQ(again.GetPixels(1, 0), RGB(6, 6, 6));
}

TEST(PngPicture, TransparencyRemoval)
{
    TPngPicture rgba;
    // One RGBA pixel: filter byte 0, then samples 1, 2, 3 and alpha 4.
    Load(rgba, Png({ Ihdr(1, 1, 8, 6), Chunk("IDAT", Deflate({ 0, 1, 2, 3, 4 })), Iend() }));
    rgba.RemoveTransparency();
    // With an alpha channel, RemoveTransparency leaves the mode at ptmPartial; only the tRNS
    // picture below actually loses its transparency.
    EXPECT_EQ(rgba.TransparencyMode(), ptmPartial);

    TPngPicture rgb;
    Load(rgb,
        Png({ Ihdr(1, 1, 8, 2), Chunk("tRNS", { 0, 1, 0, 2, 0, 3 }), Chunk("IDAT", Deflate({ 0, 1, 2, 3 })), Iend() }));
    EXPECT_TRUE(rgb.Transparent());
    rgb.RemoveTransparency();
    EXPECT_FALSE(rgb.Transparent());
    EXPECT_EQ(rgb.ChunkList().FindChunkOfClass<TChunktRNS>(), nullptr);
}

TEST(PngPicture, DrawingModesAndRectangles)
{
    TPngPicture rgba;
    // Two RGBA pixels: the first is opaque (200, 100, 0, alpha 255) and the second is all zero, so
    // fully transparent.
    Load(rgba, Png({ Ihdr(2, 1, 8, 6), Chunk("IDAT", Deflate({ 0, 200, 100, 0, 255, 0, 0, 0, 0 })), Iend() }));
    TBitmap canvas(5, 3, pf24bit);
    canvas.Canvas().Brush.Color = RGB(10, 20, 30);
    canvas.Canvas().FillRect(canvas.Canvas().ClipRect());
    // The rectangle is 4 x 2 but the picture is only 2 x 1, so only (1, 1) and (2, 1) can be
    // covered; (2, 1) is the transparent pixel and shows the fill.
    canvas.Canvas().StretchDraw(Rect(1, 1, 5, 3), &rgba);
    // Partial transparency draws at its own size at the rectangle's corner.
    EXPECT_EQ(canvas.GetPixel(1, 1), RGB(200, 100, 0));
    EXPECT_EQ(canvas.GetPixel(2, 1), RGB(10, 20, 30));
    EXPECT_EQ(canvas.GetPixel(3, 1), RGB(10, 20, 30));
    EXPECT_EQ(canvas.GetPixel(1, 2), RGB(10, 20, 30));

    // Opaque and single-colour pictures stretch into the rectangle.
    TPngPicture grey;
    // Grey with tRNS {0, 9}: sample 9 is the transparent one, and the two pixels are 9 and 70.
    Load(grey, Png({ Ihdr(2, 1, 8, 0), Chunk("tRNS", { 0, 9 }), Chunk("IDAT", Deflate({ 0, 9, 70 })), Iend() }));
    canvas.Canvas().FillRect(canvas.Canvas().ClipRect());
    // Stretched to 4 x 2, source pixel 0 covers columns 0 and 1 and source pixel 1 covers columns
    // 2 and 3, on both rows; column 1 shows the fill because sample 9 is transparent.
    canvas.Canvas().StretchDraw(Rect(0, 0, 4, 2), &grey);
    EXPECT_EQ(canvas.GetPixel(1, 1), RGB(10, 20, 30));
    EXPECT_EQ(canvas.GetPixel(2, 1), RGB(70, 70, 70));
    EXPECT_EQ(canvas.GetPixel(3, 0), RGB(70, 70, 70));
    // The second draw is made over the first, without refilling, so (1, 1) now showing sample 9
    // proves that transparency is gone.
    grey.RemoveTransparency();
    canvas.Canvas().StretchDraw(Rect(0, 0, 4, 2), &grey);
    EXPECT_EQ(canvas.GetPixel(1, 1), RGB(9, 9, 9));
}

TEST(PngPicture, AssignFromBitmapsAndBack)
{
    // A 24-bit bitmap is saved as 8-bit RGB (colour type 2) with no PLTE; a single pixel is set so
    // the round trip also checks its position.
    TBitmap rgb(3, 2, pf24bit);
    rgb.SetPixel(2, 1, RGB(1, 2, 3));
    TPngPicture png;
    png.Assign(&rgb);
    Bytes saved = Save(png);
    EXPECT_EQ(Names(saved), (std::vector<std::string> { "IHDR", "IDAT", "IEND" }));
    // IHDR data begins with four-byte width and height, which puts bit depth at offset 8 and
    // colour type at offset 9.
    EXPECT_EQ(Chunks(saved)[0].Data[8], 8); // bit depth
    EXPECT_EQ(Chunks(saved)[0].Data[9], 2); // colour type
    TPngPicture back;
    Load(back, saved);
    EXPECT_EQ(back.GetPixels(2, 1), RGB(1, 2, 3));

    TBitmap indexed(4, 1, pf8bit);
    indexed.SetPixel(3, 0, clRed);
    png.Assign(&indexed);
    saved = Save(png);
    EXPECT_EQ(Names(saved), (std::vector<std::string> { "IHDR", "PLTE", "IDAT", "IEND" }));
    // 768 bytes is 256 entries of three bytes each, the whole palette of an 8-bit bitmap, even
    // though only one index is used.
    EXPECT_EQ(Chunks(saved)[1].Data.size(), 768u);
    Load(back, saved);
    EXPECT_EQ(back.GetPixels(3, 0), clRed);

    // Back to a bitmap: the format follows the DIB and single-colour transparency carries over.
    TPngPicture pal;
    // A 9 x 1 picture of 1-bit indexes over a black-and-white palette, with tRNS {0} making entry
    // 0 transparent; the data 0x55, 0x80 gives indexes 0,1,0,1,0,1,0,1 and then 1, so pixels 1 and
    // 8 are white.
    Load(pal,
        Png({ Ihdr(9, 1, 1, 3), Chunk("PLTE", { 0, 0, 0, 255, 255, 255 }), Chunk("tRNS", { 0 }),
            Chunk("IDAT", Deflate({ 0, 0x55, 0x80 })), Iend() }));
    TBitmap out;
    out.Assign(&pal);
    // The 1-bit depth yields a 1-bit bitmap, and the transparent palette entry 0, black, becomes
    // the bitmap's transparent colour.
    EXPECT_EQ(out.PixelFormat(), pf1bit);
    EXPECT_EQ(out.GetPixel(1, 0), clWhite);
    EXPECT_EQ(out.GetPixel(8, 0), clWhite);
    EXPECT_TRUE(out.Transparent());
    EXPECT_EQ(out.TransparentColor(), clBlack);

    TPngPicture copy;
    copy.Assign(&pal);
    // Assigning one picture to another gives a copy that saves to exactly the same bytes.
    EXPECT_EQ(Save(copy), Save(pal));
}

// Converting to a bitmap and drawing take rows that are not cleared first: whatever the fresh memory held, the
// result is the same byte for byte.
TEST(PngPicture, BitmapsMadeFromThePictureHaveEveryByteWritten)
{
    // Depth and colour-type pairs as IHDR takes them; each is tried at widths 1 to 9, so for the
    // packed depths the last byte of a row is often only partly used.
    struct Case {
        uint8_t Depth, ColorType;
    };
    const Case cases[] = { { 1, 0 }, { 2, 0 }, { 4, 0 }, { 8, 0 }, { 16, 0 }, { 1, 3 }, { 4, 3 }, { 8, 3 }, { 8, 2 },
        { 16, 2 }, { 8, 4 }, { 8, 6 }, { 16, 6 } };
    std::mt19937 random(3);
    for (const Case& c : cases)
        for (uint32_t width = 1; width <= 9; ++width) {
            SCOPED_TRACE("depth " + std::to_string(c.Depth) + " type " + std::to_string(c.ColorType) + " width "
                + std::to_string(width));
            // Samples per pixel are 3 for RGB, 2 for grey with alpha, 4 for RGBA and 1 for grey or
            // indexed. For example, width 3 at 4-bit grey gives (3 * 1 * 4 + 7) / 8 = 2 bytes per
            // row.
            const int channels = c.ColorType == 2 ? 3 : c.ColorType == 4 ? 2 : c.ColorType == 6 ? 4 : 1;
            const size_t rowBytes = (size_t(width) * channels * c.Depth + 7) / 8;
            std::vector<Bytes> rows(2, Bytes(rowBytes));
            // Indexed samples are masked so every index is 0 or 1 and stays inside the two-entry
            // palette: 0x01 at 8 bits, 0x11 for both nibbles at 4 bits, and any 1-bit value is
            // already 0 or 1.
            for (Bytes& row : rows)
                for (uint8_t& b : row)
                    b = uint8_t(random() & (c.ColorType != 3 ? 0xFF : c.Depth == 8 ? 0x01 : 0x11)); // indexes 0 and 1
            Bytes file = c.ColorType == 3
                ? Png({ Ihdr(width, 2, c.Depth, 3), Chunk("PLTE", { 9, 8, 7, 200, 100, 50 }),
                      Chunk("IDAT", Deflate(Unfiltered(rows))), Iend() })
                : Png({ Ihdr(width, 2, c.Depth, c.ColorType), Chunk("IDAT", Deflate(Unfiltered(rows))), Iend() });
            Bytes assigned[2], drawn[2];
            // The same file is loaded, converted and drawn twice, with fresh pixel memory first
            // filled with 0x00 and then with 0xFF; fill & 1 sends the results to slots 0 and 1.
            for (int fill : { 0x00, 0xFF }) {
                TPixelMemory::SetUninitialisedFill(fill);
                TPngPicture png;
                Load(png, file);
                TBitmap out;
                out.Assign(&png);
                // The whole buffer is copied, RowBytes() times Height(), so row padding is
                // compared too.
                assigned[fill & 1].assign(out.Bits(), out.Bits() + out.RowBytes() * out.Height());
                TBitmap canvas(int(width), 2, pf24bit);
                canvas.Canvas().Draw(0, 0, &png);
                drawn[fill & 1].assign(canvas.Bits(), canvas.Bits() + canvas.RowBytes() * canvas.Height());
                TPixelMemory::SetUninitialisedFill(-1);
            }
            // A byte the code never wrote would keep the fill value and differ between the two
            // runs.
            EXPECT_EQ(assigned[0], assigned[1]);
            EXPECT_EQ(drawn[0], drawn[1]);
        }
}

TEST(PngPicture, PixelAccess)
{
    Bytes row(400);
    for (size_t i = 0; i < row.size(); ++i)
        row[i] = uint8_t(i);
    TPngPicture grey;
    Load(grey, Grey(400, { row }));
    // Sample i of the 400-pixel row is i mod 256, so pixel 300 reads 300 - 256 = 44.
    EXPECT_EQ(grey.GetPixels(300, 0), RGB(44, 44, 44));
    // Coordinates outside 0..399 on either side read as 0 instead of failing.
    EXPECT_EQ(grey.GetPixels(400, 0), 0);
    EXPECT_EQ(grey.GetPixels(-1, 0), 0);
    grey.SetPixels(5, 0, RGB(200, 200, 200));
    EXPECT_EQ(grey.GetPixels(5, 0), RGB(200, 200, 200));
    grey.SetPixels(400, 0, clWhite); // ignored

    struct Case {
        const char* Label;
        Bytes File;
        TColor Write, Read;
    };
    // Each case writes pixel 1 and reads it back, while pixel 0 keeps sample 0 and reads black.
    // For 2-bit grey, 170 is level 2 of 0..3 (2 * 85), so it reads back exactly. For the palette,
    // (240, 10, 0) is nearer entry 1 (250, 0, 0) than black, so the entry's colour comes back.
    const Case cases[] = {
        { "grey alpha stores one byte", Png({ Ihdr(2, 1, 8, 4), Chunk("IDAT", Deflate({ 0, 0, 2, 3, 4 })), Iend() }),
            RGB(90, 90, 90), RGB(90, 90, 90) },
        { "2-bit grey", Png({ Ihdr(2, 1, 2, 0), Chunk("IDAT", Deflate({ 0, 0 })), Iend() }), RGB(170, 170, 170),
            RGB(170, 170, 170) },
        { "palette picks the nearest entry",
            Png({ Ihdr(2, 1, 8, 3), Chunk("PLTE", { 0, 0, 0, 250, 0, 0 }), Chunk("IDAT", Deflate({ 0, 0, 0 })),
                Iend() }),
            RGB(240, 10, 0), RGB(250, 0, 0) },
        { "rgba", Png({ Ihdr(2, 1, 8, 6), Chunk("IDAT", Deflate(Bytes(9, 0))), Iend() }), RGB(1, 2, 3), RGB(1, 2, 3) },
    };
    for (const Case& c : cases) {
        TPngPicture picture;
        Load(picture, c.File);
        picture.SetPixels(1, 0, c.Write);
        EXPECT_EQ(picture.GetPixels(1, 0), c.Read) << c.Label;
        EXPECT_EQ(picture.GetPixels(0, 0), clBlack) << c.Label;
    }
}

TEST(PngPicture, SizeCannotBeSetAndEmptyPictureHasNoHeader)
{
    TPngPicture picture;
    EXPECT_TRUE(picture.Empty());
    EXPECT_EQ(picture.Width(), 0);
    // An empty picture has no IHDR, so asking for the header throws rather than returning nothing.
    EXPECT_THROW(picture.HeaderChunk(), EPNGHeaderNotPresent);
    // Setting the width throws EPngError carrying the pnglang message text; setting the height
    // throws the same type.
    try {
        picture.SetWidth(5);
        FAIL();
    } catch (const EPngError& e) {
        EXPECT_EQ(e.Message(), pnglang::EPNGCannotChangeSizeText);
    }
    EXPECT_THROW(picture.SetHeight(5), EPngError);
    TBitmap canvas(2, 2, pf24bit);
    canvas.Canvas().Draw(0, 0, &picture); // nothing to draw, no failure
}

TEST(PngEncode, RowFilterChoice)
{
    // Row 0: identical bytes (None wins every tie). Row 1: a ramp (Sub turns it into a run).
    // Row 2: equal to row 1 (Up gives zeros; Sub ties with it and the lower type wins).
    Bytes flat(16, 77), ramp(16);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = uint8_t(i * 7);
    struct Case {
        const char* Label;
        TPngRowFilters Filters;
        Bytes FilterBytes;
    };
    const Case cases[] = {
        { "default Sub, no scoring", rfSub, { 1, 1, 1 } },
        { "Up alone", rfUp, { 2, 2, 2 } },
        { "None alone", rfNone, { 0, 0, 0 } },
        { "empty set", 0, { 0, 0, 0 } },
        { "all five", rfAll, { 0, 1, 1 } },
        { "Up and Paeth", rfUp | rfPaeth, { 2, 4, 2 } },
    };
    TPngPicture picture;
    Load(picture, Grey(16, { flat, ramp, ramp }));
    for (const Case& c : cases) {
        // Filters is the set of filter types the encoder may choose from. A set with one member
        // forces that type on every row, and the empty set gives None, as the table shows.
        picture.Filters = c.Filters;
        // Each inflated row is 17 bytes, a filter byte plus 16 samples, so the filter bytes of
        // rows 0, 1 and 2 sit at offsets 0, 17 and 34.
        Bytes data = ImageData(Save(picture), 3 * 17);
        ASSERT_EQ(data.size(), 3u * 17) << c.Label;
        EXPECT_EQ((Bytes { data[0], data[17], data[34] }), c.FilterBytes) << c.Label;
        TPngPicture back;
        Load(back, Save(picture));
        // Whatever filter is chosen, decoding must undo it: pixel (15, 2) of the ramp is 15 * 7 =
        // 105.
        EXPECT_EQ(back.GetPixels(15, 2), RGB(105, 105, 105)) << c.Label;
    }
}

TEST(PngEncode, ImageDataIsSplitAtTheOutputWindow)
{
    std::mt19937 random(5);
    std::vector<Bytes> rows(150, Bytes(1000));
    for (Bytes& r : rows)
        for (uint8_t& b : r)
            b = uint8_t(random());
    TPngPicture picture;
    Load(picture, Grey(1000, rows));
    // Level 0 stores the random rows without shrinking them, so the zlib stream is a little over
    // 150 * 1001 = 150150 bytes.
    picture.CompressionLevel = 0;
    // A requested maximum below 65535 is raised to 65535.
    picture.SetMaxIdatSize(100);
    EXPECT_EQ(picture.MaxIdatSize(), 65535u);
    Bytes saved = Save(picture);
    std::vector<size_t> sizes;
    for (const ChunkView& c : Chunks(saved))
        if (c.Name == "IDAT")
            sizes.push_back(c.Data.size());
    // About 150150 bytes cut at 65535 leave two full chunks and a shorter third.
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_EQ(sizes[0], 65535u);
    EXPECT_EQ(sizes[1], 65535u);
    EXPECT_LT(sizes[2], 65535u);
    TPngPicture back;
    Load(back, saved);
    // The last pixel of the last row must survive the split across chunks.
    EXPECT_EQ(back.GetPixels(999, 149), RGB(rows[149][999], rows[149][999], rows[149][999]));
}

TEST(PngEncode, WrittenSampleFormats)
{
    struct Case {
        const char* Label;
        Bytes File;
        uint8_t Depth; // bit depth written
        Bytes ImageData; // inflated data written
        TPngInterlace Interlace;
    };
    // For 2-bit grey, 0x1B holds levels 0, 1, 2 and 3; at 4 bits each level is scaled by 15 / 3 =
    // 5 to 0, 5, 10 and 15, packed as 0x05 0xAF. 16-bit samples keep their high byte and write 0
    // in the low byte. Under Adam7 the 3 x 1 picture's columns 0, 1 and 2 fall in passes 1, 6 and
    // 4, so they are written in pass order as 0x10, 0x30, 0x20, each pass row with its own filter
    // byte, and empty passes write nothing.
    const Case cases[] = {
        { "2-bit grey as 4-bit", Png({ Ihdr(4, 1, 2, 0), Chunk("IDAT", Deflate({ 0, 0x1B })), Iend() }), 4,
            { 0, 0x05, 0xAF }, ilNone },
        { "16-bit RGB with low bytes 0",
            Png({ Ihdr(1, 1, 16, 2), Chunk("IDAT", Deflate({ 0, 1, 2, 3, 4, 5, 6 })), Iend() }), 16,
            { 0, 1, 0, 3, 0, 5, 0 }, ilNone },
        { "16-bit grey alpha", Png({ Ihdr(1, 1, 16, 4), Chunk("IDAT", Deflate({ 0, 9, 8, 7, 6 })), Iend() }), 16,
            { 0, 9, 0, 7, 0 }, ilNone },
        { "1 pixel wide, interlaced", Png({ Ihdr(1, 2, 8, 0), Chunk("IDAT", Deflate({ 0, 4, 0, 9 })), Iend() }), 8,
            { 0, 4, 0, 9 }, ilAdam7 },
        { "4-bit interlaced packs each pass",
            Png({ Ihdr(3, 1, 4, 0), Chunk("IDAT", Deflate({ 0, 0x12, 0x30 })), Iend() }), 4,
            { 0, 0x10, 0, 0x30, 0, 0x20 }, ilAdam7 },
    };
    for (const Case& c : cases) {
        TPngPicture picture;
        Load(picture, c.File);
        // Filter None makes every inflated row a zero byte followed by the raw samples, so the
        // expected data can be written out by hand.
        picture.Filters = rfNone;
        picture.InterlaceMethod = c.Interlace;
        Bytes saved = Save(picture);
        std::vector<ChunkView> chunks = Chunks(saved);
        EXPECT_EQ(chunks[0].Data[8], c.Depth) << c.Label;
        // IHDR offset 12 is the interlace method, matching the TPngInterlace value that was set.
        EXPECT_EQ(chunks[0].Data[12], uint8_t(c.Interlace)) << c.Label;
        EXPECT_EQ(ImageData(saved, c.ImageData.size() + 8), c.ImageData) << c.Label;
    }
}

TEST(PngEncode, SingleColourTransparencySurvivesWriting)
{
    Bytes gamma1;
    Put32(gamma1, 100000); // samples 254 and 255 both display 255
    struct Case {
        const char* Label;
        Bytes File;
        std::vector<bool> Hidden;
    };
    // In each case only pixel 0 matches the tRNS colour exactly. The other pixels are close to it
    // (254, which displays as 255 under this gamma, or 16-bit samples sharing its high byte) and
    // must stay visible after a save and reload in both interlace modes.
    const Case cases[] = {
        { "RGB through the gamma tables",
            Png({ Ihdr(3, 1, 8, 2), Chunk("gAMA", gamma1), Chunk("tRNS", { 0, 255, 0, 255, 0, 255 }),
                Chunk("IDAT", Deflate({ 0, 255, 255, 255, 254, 254, 254, 10, 20, 30 })), Iend() }),
            { true, false, false } },
        { "16-bit grey whose low byte is dropped",
            Png({ Ihdr(3, 1, 16, 0), Chunk("tRNS", { 0x12, 0x00 }),
                Chunk("IDAT", Deflate({ 0, 0x12, 0x00, 0x12, 0x34, 0x13, 0x00 })), Iend() }),
            { true, false, false } },
        { "16-bit RGB with a transparent sample of full low bytes",
            Png({ Ihdr(2, 1, 16, 2), Chunk("tRNS", { 0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD }),
                Chunk("IDAT", Deflate({ 0, 0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0, 0xAB, 0, 0xAB, 0 })), Iend() }),
            { true, false } },
    };
    const TColor background = RGB(1, 2, 3);
    for (const Case& c : cases)
        for (TPngInterlace interlace : { ilNone, ilAdam7 }) {
            TPngPicture picture;
            Load(picture, c.File);
            picture.InterlaceMethod = interlace;
            TPngPicture back;
            Load(back, Save(picture));
            // The fill colour appears in none of the cases, so a pixel that still shows it was
            // drawn as transparent.
            TBitmap canvas(back.Width(), 1, pf24bit);
            canvas.Canvas().Brush.Color = background;
            canvas.Canvas().FillRect(canvas.Canvas().ClipRect());
            canvas.Canvas().Draw(0, 0, &back);
            for (size_t x = 0; x < c.Hidden.size(); ++x) {
                EXPECT_EQ(canvas.GetPixel(int(x), 0) == background, c.Hidden[x]) << c.Label << " pixel " << x;
                if (!c.Hidden[x]) { // an opaque pixel still shows what it showed before
                    EXPECT_EQ(back.GetPixels(int(x), 0), picture.GetPixels(int(x), 0)) << c.Label << " pixel " << x;
                }
            }
        }
}
