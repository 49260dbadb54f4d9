// Chunk framing, registry, header, palette, transparency, gamma, text and time chunks.

#include "PngCodec.h"
#include "PngFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace pngfx;

namespace {

// Loads a picture from bytes and answers the exception's message, "" when it loaded.
template <class E = Exception> std::string LoadError(TPngPicture& picture, const Bytes& file)
{
    // Only E and classes derived from it are caught. Naming a narrower type therefore also checks
    // the exception class, since any other exception escapes and fails the test.
    TMemoryStream stream(file.data(), file.size());
    try {
        picture.LoadFromStream(stream);
    } catch (const E& e) {
        return e.Message();
    }
    return "";
}

// A 1x1 picture of the given header with one zero row, plus extra chunks before IDAT.
Bytes OnePixel(uint8_t depth, uint8_t colorType, const Bytes& extra = {})
{
    // The row holds as many zero bytes as one pixel takes at this depth and colour type. The extra
    // chunks go after the header and before the image data, which is where palette and
    // transparency chunks are expected.
    Bytes row(size_t(RowBytesForPixels(1, colorType, depth)), 0);
    Bytes file = Png({ Ihdr(1, 1, depth, colorType) });
    file.insert(file.end(), extra.begin(), extra.end());
    Bytes idat = Chunk("IDAT", Deflate(Unfiltered({ row })));
    file.insert(file.end(), idat.begin(), idat.end());
    Bytes end = Iend();
    file.insert(file.end(), end.begin(), end.end());
    return file;
}

Bytes Plte(int entries)
{
    Bytes d;
    // Entry i is (i, 2i, 255-i), with 2i wrapping past 127. So entry 0 is (0,0,255), entry 1 is
    // (1,2,254) and entry 2 is (2,4,253); the transparency tests pick colours by these values.
    for (int i = 0; i < entries; ++i)
        d.insert(d.end(), { uint8_t(i), uint8_t(i * 2), uint8_t(255 - i) });
    return Chunk("PLTE", d);
}

// A palette of entries followed by a transparency chunk.
Bytes PlteAndTrns(int entries, const Bytes& alphas)
{
    Bytes b = Plte(entries);
    Bytes t = Chunk("tRNS", alphas);
    b.insert(b.end(), t.begin(), t.end());
    return b;
}

} // namespace

TEST(PngChunk, EmptyChunkCrcIsTheNameAlone)
{
    // The CRC covers the name and the data, so a chunk with no data has the CRC of its four name
    // letters alone. An update over zero bytes leaves the running value unchanged.
    EXPECT_EQ(~UpdateCrc(0xFFFFFFFF, "IEND", 4), 0xAE426082u);
    EXPECT_EQ(UpdateCrc(0x12345678, "IEND", 0), 0x12345678u);
    // Written by the base class: length 0, name, CRC.
    auto chunk = NewChunkForName(nullptr, MakeChunkName("IEND"));
    TMemoryStream out;
    chunk->SaveToStream(out);
    EXPECT_EQ(out.Data(), Iend());
}

TEST(PngChunk, RegistryMatchesNamesExactly)
{
    struct Case {
        const char* Name;
        const std::type_info& Type;
    };
    // Names are matched case-sensitively. Lower-case ihdr and the unregistered cHRM fall back to
    // the base TChunk, which keeps the name it was made with but reports an empty class name.
    const Case cases[] = { { "IHDR", typeid(TChunkIHDR) }, { "ihdr", typeid(TChunk) }, { "cHRM", typeid(TChunk) },
        { "zTXt", typeid(TChunkzTXt) }, { "tEXt", typeid(TChunktEXt) }, { "IEND", typeid(TChunkIEND) },
        { "tIME", typeid(TChunktIME) }, { "gAMA", typeid(TChunkgAMA) }, { "IDAT", typeid(TChunkIDAT) } };
    for (const Case& c : cases) {
        auto chunk = NewChunkForName(nullptr, MakeChunkName(c.Name));
        EXPECT_EQ(typeid(*chunk), c.Type) << c.Name;
        EXPECT_EQ(std::string(chunk->Name().data(), 4), c.Name);
    }
    EXPECT_EQ(NewChunkForName(nullptr, MakeChunkName("IHDR"))->ClassChunkName(), "IHDR");
    EXPECT_EQ(NewChunkForName(nullptr, MakeChunkName("abcd"))->ClassChunkName(), "");
}

TEST(PngChunk, FindChunkOfClassTakesDerivedClassesInListOrder)
{
    TPngPicture picture;
    for (const char* name : { "IHDR", "zTXt", "tEXt" })
        picture.ChunkList().Add(NewChunkForName(&picture, MakeChunkName(name)).release());
    // The search takes the first chunk in list order that is the class or derives from it. zTXt
    // comes before tEXt and is returned for TChunktEXt, so it derives from it.
    TChunktEXt* text = picture.ChunkList().FindChunkOfClass<TChunktEXt>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(typeid(*text), typeid(TChunkzTXt));
    EXPECT_EQ(picture.ChunkList().FindChunkOfClass<TChunkPLTE>(), nullptr);
}

TEST(PngChunk, PointerListRemovesTheLaterOfTwoEqualItems)
{
    int a = 1, b = 2;
    TPNGPointerList<int> list;
    list.Add(&a);
    list.Add(&b);
    list.Add(&a);
    // Remove searches from the end, so the second &a goes and the first stays at index 0. It
    // answers the removed item, or nullptr once none is left, and Item past the end gives nullptr
    // rather than throwing.
    EXPECT_EQ(list.Remove(&a), &a);
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.Item(0), &a);
    EXPECT_EQ(list.Item(1), &b);
    EXPECT_EQ(list.Item(2), nullptr);
    EXPECT_EQ(list.Remove(&a), &a);
    EXPECT_EQ(list.Remove(&a), nullptr);
}

TEST(PngChunk, RowBytesForPixels)
{
    struct Case {
        int Pixels, ColorType, Depth, Bytes;
    };
    // The byte count is pixels times channels times depth, rounded up to whole bytes. 3 palette
    // pixels of 1 bit take 1 byte, 5 grey pixels of 2 bits take 10 bits and so 2 bytes, and 2 RGB
    // pixels of 16 bits take 12 bytes. Colour type 1 gives 0. A 65535-wide RGBA row of 16 bits
    // takes 524280 bytes, which still fits an int.
    const Case cases[] = { { 3, 3, 1, 1 }, { 5, 0, 2, 2 }, { 2, 2, 16, 12 }, { 1, 6, 8, 4 }, { 7, 1, 8, 0 },
        { 9, 0, 1, 2 }, { 3, 4, 16, 12 }, { 65535, 6, 16, 524280 } };
    for (const Case& c : cases)
        EXPECT_EQ(RowBytesForPixels(c.Pixels, uint8_t(c.ColorType), uint8_t(c.Depth)), c.Bytes)
            << c.Pixels << " " << c.ColorType << " " << c.Depth;
}

TEST(PngChunk, PaethPredictorAgainstTheStandardDefinition)
{
    auto reference = [](int a, int b, int c) {
        int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        // Ties go to left first, then above, then upper-left.
        return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    };
    EXPECT_EQ(PaethPredictor(7, 7, 7), 7);
    EXPECT_EQ(PaethPredictor(0, 6, 2), 6); // distances to above and upper-left tie below left's
    // Steps of 5, 3 and 7 sample 52 × 86 × 37 = 165464 triples instead of all 16.7 million.
    for (int a = 0; a < 256; a += 5)
        for (int b = 0; b < 256; b += 3)
            for (int c = 0; c < 256; c += 7)
                ASSERT_EQ(PaethPredictor(uint8_t(a), uint8_t(b), uint8_t(c)), reference(a, b, c)) << a << b << c;
}

TEST(PngChunk, InflateBufferReturnsEverythingAndCapsBombs)
{
    Bytes text(1000);
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = uint8_t('a' + i % 26);
    Bytes out;
    std::string error;
    // With no limit given, InflateBuffer returns the whole stream.
    ASSERT_TRUE(InflateBuffer(Deflate(text).data(), int(Deflate(text).size()), out, error));
    EXPECT_EQ(out, text);

    Bytes packed;
    ASSERT_TRUE(DeflateBuffer(text.data(), int(text.size()), 9, packed, error));
    EXPECT_EQ(Inflate(packed, text.size()), text);

    Bytes zeros(4 << 20, 0);
    Bytes bomb = Deflate(zeros, 9);
    // 4 MiB of zeros packs to a few kilobytes. With a 1 MiB limit the inflate fails instead of
    // growing past the cap. A stream cut to 10 bytes and bytes that are not zlib also fail, and
    // each failure leaves a message in error.
    EXPECT_FALSE(InflateBuffer(bomb.data(), int(bomb.size()), out, error, 1 << 20));
    Bytes cut(bomb.begin(), bomb.begin() + 10);
    EXPECT_FALSE(InflateBuffer(cut.data(), int(cut.size()), out, error));
    Bytes garbage = { 1, 2, 3, 4, 5 };
    EXPECT_FALSE(InflateBuffer(garbage.data(), int(garbage.size()), out, error));
    EXPECT_FALSE(error.empty());
}

TEST(PngChunk, CrcMismatchAndShortChunksAreRejected)
{
    TPngPicture picture;
    Bytes good = OnePixel(8, 0);
    EXPECT_EQ(LoadError(picture, good), "");

    // The trailing argument to Chunk is all that sets this tEXt apart from a valid one. Loading
    // must stop with the CRC error rather than read the text.
    Bytes badCrc = Png({ Ihdr(1, 1, 8, 0), Chunk("tEXt", Text("a\0b"), 1), Iend() });
    EXPECT_EQ(LoadError<EPngInvalidCRC>(picture, badCrc), pnglang::EPngInvalidCRCText);
}

TEST(PngHeader, HeaderFieldsAreValidated)
{
    struct Case {
        uint32_t W, H;
        uint8_t Depth, ColorType, Interlace;
        std::string Error; // "" when accepted
    };
    const std::string ihdr = pnglang::EPNGInvalidIHDRText;
    // Sides up to 65535 load, and 65536 up to 0x7FFFFFFF is a size error, while sides above that,
    // or 0, make an invalid header. The other rows cover colour types 1, 5 and 7, depth 3, 16-bit
    // palettes, RGB below 8 bits, grey alpha at 2, RGBA at 1 and depth 0. Interlace 1 is accepted
    // and 2 is unknown.
    const Case cases[] = {
        { 65535, 1, 1, 0, 0, "" },
        { 65536, 1, 8, 0, 0, pnglang::EPNGSizeExceedsText },
        { 1, 65536, 8, 0, 0, pnglang::EPNGSizeExceedsText },
        { 0x7FFFFFFF, 1, 8, 0, 0, pnglang::EPNGSizeExceedsText },
        { 0x80000000, 1, 8, 0, 0, ihdr },
        { 1, 0xFFFFFFFF, 8, 0, 0, ihdr },
        { 0, 1, 8, 0, 0, ihdr },
        { 1, 0, 8, 0, 0, ihdr },
        { 1, 1, 8, 1, 0, ihdr },
        { 1, 1, 8, 5, 0, ihdr },
        { 1, 1, 8, 7, 0, ihdr },
        { 1, 1, 3, 0, 0, ihdr },
        { 1, 1, 16, 3, 0, ihdr },
        { 1, 1, 4, 2, 0, ihdr },
        { 1, 1, 2, 4, 0, ihdr },
        { 1, 1, 1, 6, 0, ihdr },
        { 1, 1, 0, 0, 0, ihdr },
        { 1, 1, 8, 0, 2, pnglang::EPNGUnknownInterlaceText },
        { 1, 1, 2, 0, 1, "" },
        { 1, 1, 16, 6, 0, "" },
    };
    for (const Case& c : cases) {
        TPngPicture picture;
        // Taking the max with 1 gives a one-byte row even for colour types whose pixel size is 0,
        // so the image data is never empty.
        Bytes row(size_t(std::max(RowBytesForPixels(1, c.ColorType, c.Depth), 1)), 0);
        Bytes file = Png(
            { Ihdr(c.W, c.H, c.Depth, c.ColorType, c.Interlace), Chunk("IDAT", Deflate(Unfiltered({ row }))), Iend() });
        EXPECT_EQ(LoadError(picture, file), c.Error)
            << c.W << "x" << c.H << " depth " << int(c.Depth) << " type " << int(c.ColorType);
    }
    // 13 bytes are needed; a method other than 0 is unknown.
    Bytes shortHeader = Png({ Chunk("IHDR", Bytes(12, 1)), Iend() });
    TPngPicture picture;
    EXPECT_EQ(LoadError<EPngInvalidIHDR>(picture, shortHeader), ihdr);
    Bytes d;
    Put32(d, 1);
    Put32(d, 1);
    // Depth 8, grey, compression method 1, then filter and interlace 0. The 13 bytes pass the
    // length check, so only the method is refused.
    d.insert(d.end(), { 8, 0, 1, 0, 0 });
    EXPECT_EQ(LoadError<EPNGUnknownCompression>(picture, Png({ Chunk("IHDR", d), Iend() })),
        pnglang::EPNGUnknownCompressionText);
}

// A picture larger than we make is refused for its size, whatever data follows.
TEST(PngHeader, HugeAreaIsRefusedBeforeAllocating)
{
    TPngPicture picture;
    // A 65535-square RGBA bitmap would take about 17 billion bytes. The load fails with the memory
    // message instead of being judged on its one-byte data.
    Bytes file = Png({ Ihdr(65535, 65535, 8, 6), Chunk("IDAT", Deflate({ 0 })), Iend() });
    EXPECT_EQ(LoadError<EPNGOutMemory>(picture, file), pnglang::EPNGOutMemoryText);
}

// A file whose image data could never fill more than its picture but for 2^22 pixels is damaged or cut short, and
// says so as a file that ends inside its data does, before any bitmap is made. Within the allowance the rows the
// data holds are shown and the rest stay black; real rows of a large 1-bit picture pack far tighter and open.
TEST(PngHeader, AreaIsWeighedAgainstTheBytesThatFollow)
{
    // 3000 × 3000 RGB takes 9000 bytes a row, plus one more per row in the data built here. The
    // first file holds all of that data, cut to a tenth, so it ends inside the IDAT chunk with no
    // IEND.
    const uint32_t side = 3000, rowBytes = side * 3;
    Bytes cut = Png({ Ihdr(side, side, 8, 2), Chunk("IDAT", Deflate(Bytes(size_t(side) * (rowBytes + 1), 0x11))) });
    cut.resize(cut.size() / 10);
    const std::vector<Bytes> tenRows(10, Bytes(rowBytes, 0x11));
    const std::vector<Bytes> tenSmallRows(10, Bytes(2048 * 3, 0x11));
    const uint32_t w = 8192, h = 2048;
    const std::vector<Bytes> oneBitRows(h, Bytes(w / 8, 0));
    struct Case {
        const char* Name;
        Bytes File;
        std::string Answer;
    };
    // 3000 × 3000 is 9,000,000 pixels, and ten rows cover 30,000, far short of 9,000,000 minus the
    // 4,194,304 allowance, so that file is refused. 2048 × 2048 is exactly 4,194,304, so ten rows
    // are enough. The 8192 × 2048 1-bit picture has all its rows, however small they pack.
    const Case cases[] = {
        { "3000 x 3000, the file cut inside its image data", cut, pnglang::EPngUnexpectedEndText },
        { "3000 x 3000, a whole zlib stream of ten rows",
            Png({ Ihdr(side, side, 8, 2), Chunk("IDAT", Deflate(Unfiltered(tenRows))), Iend() }),
            pnglang::EPngUnexpectedEndText },
        { "8000 x 8000 RGBA, one zero byte of data",
            Png({ Ihdr(8000, 8000, 8, 6), Chunk("IDAT", Deflate({ 0 })), Iend() }), pnglang::EPngUnexpectedEndText },
        { "2048 x 2048, a whole zlib stream of ten rows",
            Png({ Ihdr(2048, 2048, 8, 2), Chunk("IDAT", Deflate(Unfiltered(tenSmallRows))), Iend() }), "" },
        { "8192 x 2048 of 1 bit", Png({ Ihdr(w, h, 1, 0), Chunk("IDAT", Deflate(Unfiltered(oneBitRows), 9)), Iend() }),
            "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TPngPicture picture;
        EXPECT_EQ(LoadError(picture, c.File), c.Answer);
        // Only the 2048 case checks pixels: row 9 is the last row the data holds, and everything
        // from row 10 stays black.
        if (c.Answer.empty() && picture.Width() == 2048) {
            EXPECT_EQ(picture.GetPixels(2047, 9), RGB(0x11, 0x11, 0x11));
            EXPECT_EQ(picture.GetPixels(0, 10), clBlack);
            EXPECT_EQ(picture.GetPixels(2047, 2047), clBlack);
        }
    }
}

// Only image data can fill a picture, at the bytes its pixels really take. A 16384 x 16384 RGBA header with 100
// bytes of image data and a 33 KB text is refused before its bitmap is made; a 4096 x 4096 RGBA picture packed as
// tightly as zlib packs opens, and one of 6000 x 6000 whose bitmap the memory cannot hold is refused for that. Each
// load runs in a child whose memory is capped.
TEST(PngHeader, OnlyImageDataWeighsTheArea)
{
    // The text chunk is a keyword, a zero byte and 33000 filler bytes, far more than the 100 bytes
    // of image data. Both placements must still be refused, so its size never counts toward the
    // data.
    Bytes text = Text("Comment");
    text.push_back(0);
    text.resize(text.size() + 33000, 'x');
    Bytes cut = Deflate(Bytes(100000, 0), 9);
    // The first 100 bytes of a packed run of zeros form a zlib stream that never ends.
    cut.resize(100);
    const uint32_t side = 4096, large = 6000;
    // 4096 × 4096 RGBA rows, one extra byte each, all zero, packed at level 9: about as small as
    // real data gets. The 6000-square bitmap needs 144,000,000 bytes, more than the 64 MiB cap of
    // its case.
    const Bytes dense = Deflate(Bytes(size_t(side) * (side * 4 + 1), 0), 9);
    const Bytes denser = Deflate(Bytes(size_t(large) * (large * 4 + 1), 0), 9);
    struct Case {
        const char* Name;
        Bytes File;
        int64_t CapMb;
        std::string Answer;
    };
    const Case cases[] = {
        { "text before the data", Png({ Ihdr(16384, 16384, 8, 6), Chunk("tEXt", text), Chunk("IDAT", cut), Iend() }),
            256, pnglang::EPngUnexpectedEndText },
        { "text after the data", Png({ Ihdr(16384, 16384, 8, 6), Chunk("IDAT", cut), Chunk("tEXt", text), Iend() }),
            256, pnglang::EPngUnexpectedEndText },
        { "densest real data", Png({ Ihdr(side, side, 8, 6), Chunk("IDAT", dense), Iend() }), 256,
            "4096 x 4096, black" },
        { "densest real data, more than the memory holds",
            Png({ Ihdr(large, large, 8, 6), Chunk("IDAT", denser), Iend() }), 64, pnglang::EPNGOutMemoryText },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The cap is given in bytes by shifting the megabyte count by 20. The child answers either
        // the load error or the size, with ", black" when two corner pixels are black. Answered is
        // checked before the text is compared.
        const kvtest::CappedRun run = kvtest::RunWithMemoryCap(c.CapMb << 20, [&c] {
            TPngPicture picture;
            const std::string error = LoadError(picture, c.File);
            if (!error.empty())
                return error;
            const bool black
                = picture.GetPixels(0, 0) == clBlack && picture.GetPixels(int(side) - 1, int(side) - 1) == clBlack;
            return std::to_string(picture.Width()) + " x " + std::to_string(picture.Height())
                + (black ? ", black" : "");
        });
        ASSERT_TRUE(run.Answered) << run.Text;
        EXPECT_EQ(run.Text, c.Answer);
    }
}

TEST(PngHeader, PaletteSizes)
{
    struct Case {
        size_t Bytes;
        bool Valid;
    };
    // A palette holds whole 3-byte entries, at most 256. 0, 3 and 768 bytes load with Count equal
    // to bytes / 3, while 771 bytes (257 entries) and 10 bytes (not a multiple of 3) are refused.
    for (Case c : { Case { 0, true }, Case { 3, true }, Case { 768, true }, Case { 771, false }, Case { 10, false } }) {
        TPngPicture picture;
        Bytes file = OnePixel(8, 3, Chunk("PLTE", Bytes(c.Bytes, 7)));
        std::string error = LoadError(picture, file);
        if (c.Valid) {
            EXPECT_EQ(error, "") << c.Bytes;
            EXPECT_EQ(picture.ChunkList().FindChunkOfClass<TChunkPLTE>()->Count, c.Bytes / 3);
        } else {
            EXPECT_EQ(error, pnglang::EPNGInvalidPaletteText) << c.Bytes;
        }
    }
}

TEST(PngHeader, PaletteEntryBeyondCountRaises)
{
    TPngPicture picture;
    ASSERT_EQ(LoadError(picture, OnePixel(8, 3, Plte(2))), "");
    TChunkPLTE* plte = picture.ChunkList().FindChunkOfClass<TChunkPLTE>();
    // Entry 1 of Plte(2) is (1,2,254). TRGBQuad keeps blue first, so it reads {254,2,1,0}. Index 2
    // is past Count and throws.
    EXPECT_EQ(plte->PaletteEntry(1), (TRGBQuad { 254, 2, 1, 0 }));
    EXPECT_THROW(plte->PaletteEntry(2), EPngError);
}

TEST(PngTransparency, ModeAndColourFromTheTransparencyChunk)
{
    struct Case {
        const char* Label;
        uint8_t Depth, ColorType;
        Bytes Before; // chunks between IHDR and IDAT
        TPngTransparencyMode Mode;
        TColor Colour;
    };
    // For a palette, a single alpha of 0 with the rest 255 is bit mode, and the colour is that
    // entry's, here entry 1 = RGB(1,2,254). Two zero alphas already make it partial, yet the
    // colour is still entry 0's, and a translucent entry alone gives partial with colour 0. Grey
    // and RGB take the colour from the chunk's two-byte samples, while pictures with an alpha
    // channel are partial without any chunk.
    const Case cases[] = {
        { "palette, one entry 0", 8, 3, PlteAndTrns(3, { 255, 0, 255 }), ptmBit, RGB(1, 2, 254) },
        { "palette, two entries below 255", 8, 3, PlteAndTrns(3, { 0, 0 }), ptmPartial, RGB(0, 0, 255) },
        { "palette, one translucent entry", 8, 3, PlteAndTrns(3, { 255, 128 }), ptmPartial, 0 },
        { "grey sample 0x0080", 8, 0, Chunk("tRNS", { 0x00, 0x80 }), ptmBit, RGB(128, 128, 128) },
        { "rgb samples", 8, 2, Chunk("tRNS", { 0, 10, 0, 20, 0, 30 }), ptmBit, RGB(10, 20, 30) },
        { "grey without tRNS", 8, 0, {}, ptmNone, 0 },
        { "rgba", 8, 6, {}, ptmPartial, 0 },
        { "grey alpha", 8, 4, {}, ptmPartial, 0 },
    };
    for (const Case& c : cases) {
        TPngPicture picture;
        ASSERT_EQ(LoadError(picture, OnePixel(c.Depth, c.ColorType, c.Before)), "") << c.Label;
        EXPECT_EQ(picture.TransparencyMode(), c.Mode) << c.Label;
        EXPECT_EQ(picture.TransparentColor(), c.Colour) << c.Label;
    }
}

TEST(PngTransparency, TooLongChunkIsAnInvalidPalette)
{
    TPngPicture picture;
    // 257 alpha bytes against a 3-entry palette are refused with the palette message.
    EXPECT_EQ(LoadError(picture, OnePixel(8, 3, PlteAndTrns(3, Bytes(257, 0)))), pnglang::EPNGInvalidPaletteText);
}

TEST(PngTransparency, WritingTheColourOfAPalettePicture)
{
    TPngPicture picture;
    ASSERT_EQ(LoadError(picture, OnePixel(8, 3, PlteAndTrns(4, { 0 }))), "");
    TChunktRNS* trns = picture.ChunkList().FindChunkOfClass<TChunktRNS>();
    // A colour found in the palette writes alphas up to that entry: 255 for each entry before it
    // and 0 for the entry itself, so entry 2 needs 3 bytes.
    trns->SetTransparentColor(RGB(2, 4, 253)); // entry 2
    EXPECT_EQ(trns->DataSize(), 3u);
    EXPECT_EQ(trns->AlphaValues[0], 255);
    EXPECT_EQ(trns->AlphaValues[1], 255);
    EXPECT_EQ(trns->AlphaValues[2], 0);
    trns->SetTransparentColor(RGB(99, 99, 99)); // not in the palette: entry 0
    EXPECT_EQ(trns->DataSize(), 1u);
    EXPECT_EQ(trns->AlphaValues[0], 0);
    // After the fallback, the transparent colour is palette entry 0, (0,0,255).
    EXPECT_EQ(picture.TransparentColor(), RGB(0, 0, 255));
}

TEST(PngGamma, TableFollowsTheGammaValue)
{
    auto gama = [](uint32_t v) {
        Bytes d;
        Put32(d, v);
        return Chunk("gAMA", d);
    };
    struct Case {
        const char* Label;
        Bytes Chunk;
        std::function<uint8_t(int)> Expected;
    };
    // Expected is 255 × (i/255)^(1/(g/100000 × 2.2)), rounded to nearest, with 0 kept at 0. For g
    // = 45455 the exponent is 1/(0.45455 × 2.2) ≈ 1.0000, so 128 stays 128. For g = 1 it is about
    // 45455, so every sample below 255 maps to 0.
    auto curve = [](double g) {
        return [g](int i) {
            return uint8_t(i == 0 ? 0 : std::nearbyint(255.0 * std::pow(i / 255.0, 1.0 / ((g / 100000.0) * 2.2))));
        };
    };
    const Case cases[] = {
        { "gamma 0 keeps identity", gama(0), [](int i) { return uint8_t(i); } },
        { "gamma 1.0", gama(100000), curve(100000) },
        { "gamma 1/2.2 is near identity", gama(45455), curve(45455) },
        { "odd size reads as 1", Chunk("gAMA", { 0, 1 }), curve(1) },
    };
    for (const Case& c : cases) {
        TPngPicture picture;
        ASSERT_EQ(LoadError(picture, OnePixel(8, 2, c.Chunk)), "") << c.Label;
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(picture.GammaTable[size_t(i)], c.Expected(i)) << c.Label << " at " << i;
        for (int i = 0; i < 256; ++i) // the inverse maps every reached value back to a sample that reaches it
            ASSERT_EQ(picture.GammaTable[picture.InverseGammaTable[picture.GammaTable[size_t(i)]]],
                picture.GammaTable[size_t(i)])
                << c.Label;
    }
    TPngPicture picture;
    ASSERT_EQ(LoadError(picture, OnePixel(8, 2, gama(45455))), "");
    EXPECT_EQ(picture.GammaTable[128], 128);
}

TEST(PngText, TextChunksReadAndWriteBack)
{
    struct Case {
        const char* Label;
        const char* Name;
        Bytes Data;
        std::string Keyword, Text;
    };
    // The data is the keyword Comment, its zero separator and method 0, then a zlib stream of 300
    // letters, so the text read back runs past 256 bytes.
    Bytes z = Text(std::string("Comment\0\0", 9));
    std::string longText(300, 'x');
    for (size_t i = 0; i < longText.size(); ++i)
        longText[i] = char('a' + i % 26);
    Bytes packed = Deflate(Text(longText));
    z.insert(z.end(), packed.begin(), packed.end());
    // 16 MiB of zeros in a few kilobytes: inflating it whole would be a memory bomb.
    Bytes bomb = Text(std::string("Bomb\0\0", 6));
    Bytes zeros = Deflate(Bytes(16u << 20, 0), 9);
    bomb.insert(bomb.end(), zeros.begin(), zeros.end());
    Bytes method1 = Text(std::string("K\0\1", 3));
    method1.insert(method1.end(), packed.begin(), packed.end());
    // Every damaged form still loads. A chunk with no separator keeps its whole data as keyword,
    // except the two-byte one, which gives nothing. Method 1, a bad stream or a stream past the
    // inflate limit leave the text empty.
    const Case cases[] = {
        { "tEXt", "tEXt", Text(std::string("Title\0abc", 9)), "Title", "abc" },
        { "two bytes", "tEXt", { 'a', 'b' }, "", "" },
        { "no zero byte", "tEXt", Text("Keyword"), "Keyword", "" },
        { "zTXt over 256 bytes", "zTXt", z, "Comment", longText },
        { "zTXt method 1", "zTXt", method1, "K", "" },
        { "zTXt no zero byte", "zTXt", Text("Keyword"), "Keyword", "" },
        { "zTXt bad stream", "zTXt", Text(std::string("K\0\0\1\2\3", 6)), "K", "" },
        { "zTXt bomb", "zTXt", bomb, "Bomb", "" },
    };
    for (const Case& c : cases) {
        TPngPicture picture;
        ASSERT_EQ(LoadError(picture, OnePixel(8, 0, Chunk(c.Name, c.Data))), "") << c.Label;
        auto* text = picture.ChunkList().FindChunkOfClass<TChunktEXt>();
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->Keyword, c.Keyword) << c.Label;
        EXPECT_EQ(text->Text, c.Text) << c.Label;
    }
    // Written back from the fields.
    auto check = [](const char* name, const std::string& key, const std::string& text, const Bytes& expected) {
        auto chunk = NewChunkForName(nullptr, MakeChunkName(name));
        auto* t = static_cast<TChunktEXt*>(chunk.get());
        t->Keyword = key;
        t->Text = text;
        TMemoryStream out;
        ASSERT_TRUE(t->SaveToStream(out));
        std::vector<ChunkView> written = Chunks(Png({ out.Data() }));
        ASSERT_EQ(written.size(), 1u);
        EXPECT_EQ(written[0].Data, expected) << name;
    };
    check("tEXt", "Title", "abc", Text(std::string("Title\0abc", 9)));
    // An empty keyword and text still write the single zero separator.
    check("tEXt", "", "", Bytes { 0 });
    // An empty compressed text becomes one space.
    auto chunk = NewChunkForName(nullptr, MakeChunkName("zTXt"));
    auto* zt = static_cast<TChunkzTXt*>(chunk.get());
    zt->Keyword = "K";
    TMemoryStream out;
    ASSERT_TRUE(zt->SaveToStream(out));
    // Saving changes the field itself, not only the bytes it writes.
    EXPECT_EQ(zt->Text, " ");
    Bytes data = Chunks(Png({ out.Data() }))[0].Data;
    ASSERT_GT(data.size(), 3u);
    // The data starts with the keyword, its separator and method 0, and the rest inflates to the
    // single space.
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 3), Text(std::string("K\0\0", 3)));
    EXPECT_EQ(Inflate(Bytes(data.begin() + 3, data.end()), 10), Text(" "));
}

TEST(PngText, TimeChunk)
{
    TPngPicture picture;
    // The seven bytes fill the date and time fields and are saved back unchanged.
    ASSERT_EQ(LoadError(picture, OnePixel(8, 0, Chunk("tIME", { 0x07, 0xD7, 12, 31, 23, 59, 58 }))), "");
    auto* time = picture.ChunkList().FindChunkOfClass<TChunktIME>();
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->Year, 2007);
    EXPECT_EQ(time->Month, 12);
    EXPECT_EQ(time->Second, 58);
    TMemoryStream out;
    time->SaveToStream(out);
    EXPECT_EQ(Chunks(Png({ out.Data() }))[0].Data, (Bytes { 0x07, 0xD7, 12, 31, 23, 59, 58 }));

    // A copy carries the fields, so it saves the same time.
    TPngPicture copy;
    copy.Assign(&picture);
    auto* copied = copy.ChunkList().FindChunkOfClass<TChunktIME>();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->Year, 2007);

    // Another size is not interpreted.
    TPngPicture odd;
    ASSERT_EQ(LoadError(odd, OnePixel(8, 0, Chunk("tIME", { 0x07, 0xD7, 12 }))), "");
    // A chunk of three bytes loads but leaves every field at zero.
    EXPECT_EQ(odd.ChunkList().FindChunkOfClass<TChunktIME>()->Year, 0);
}
