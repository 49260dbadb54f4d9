// The TIFF and EPS readers on small files made here; files of libtiff's own tools are compared in
// TIFFConformanceTest.

#include "RasterFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include <unistd.h>

using namespace rasterfix;

namespace {

// TIFF field type codes as written into each tag entry. FLOAT, type 11, is written as a bare
// number where one test needs it.
constexpr uint16_t BYTE = 1, ASCII = 2, SHORT = 3, LONG = 4, RATIONAL = 5;

// Tags of a picture: width, height, bits per sample, samples per pixel, photometric, compression.
std::vector<TiffTag> Basic(
    uint32_t Width, uint32_t Height, std::vector<uint32_t> Bits, uint32_t Photometric, uint32_t Compression = 1)
{
    // The sample count comes from the number of bit depths given, so { 8, 8, 8 } also writes
    // SamplesPerPixel 3. A test that wants the two to disagree must write its own tag 277.
    const uint32_t samples = uint32_t(Bits.size());
    // Tags 256, 257, 258, 259, 262 and 277 are ImageWidth, ImageLength, BitsPerSample,
    // Compression, PhotometricInterpretation and SamplesPerPixel. Sizes go in as SHORT, so widths
    // or heights above 65535 need the LONG variant built in StripDataLimitsThePicture.
    return { { 256, SHORT, { Width } }, { 257, SHORT, { Height } }, { 258, SHORT, Bits },
        { 259, SHORT, { Compression } }, { 262, SHORT, { Photometric } }, { 277, SHORT, { samples } } };
}

// Tags is taken by value, so the caller's list stays as it was. The extra tags go after the basic
// ones in the order given.
std::vector<TiffTag> With(std::vector<TiffTag> Tags, std::initializer_list<TiffTag> More)
{
    Tags.insert(Tags.end(), More);
    return Tags;
}

// All pixels of a picture as 0xRRGGBB, row by row.
std::vector<uint32_t> Pixels(const TBitmap& b)
{
    // Pixels go in row-major order, so index y * Width + x matches the order of each case's
    // Expected list.
    std::vector<uint32_t> out;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            out.push_back(Rgb(b, x, y));
    return out;
}

// One loading case. An empty File in PixelsOfSmallFiles marks the EPS case, whose bytes are built
// inside the loop rather than in the table.
struct PixelCase {
    const char* Name;
    Bytes File;
    std::vector<uint32_t> Expected;
};

TEST(TIFFReader, PixelsOfSmallFiles)
{
    // Two by two 8-bit RGB. The first pixel 10, 20, 30 reads as 0x0A141E, and so on.
    const Bytes rgb = { 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120 };
    // Traces of a few cases. 16-bit 0x8000 is 32768 / 257 = 127.5, which rounds to 0x80, while
    // 0x7FFF gives 127.498, which rounds to 0x7F. 2-bit 0x1B splits into 0, 1, 2, 3, which scale
    // to 00, 55, AA, FF. Predictor 2 with PackBits header 8 copies nine bytes, then sums per
    // channel: 10+1, 20+1, 30+1 gives 0B151F, and 11+255 wraps to 10. The colour map holds all
    // reds, then all greens, then all blues, so index 0 is FF, 00, 80.
    const PixelCase cases[] = {
        { "no Compression tag: uncompressed",
            TiffFile({ { 256, SHORT, { 2 } }, { 257, SHORT, { 2 } }, { 258, SHORT, { 8, 8, 8 } }, { 262, SHORT, { 2 } },
                         { 277, SHORT, { 3 } } },
                { rgb }),
            { 0x0A141E, 0x28323C, 0x46505A, 0x646E78 } },
        { "no RowsPerStrip: one strip of all rows", TiffFile(Basic(2, 2, { 8, 8, 8 }, 2), { rgb }),
            { 0x0A141E, 0x28323C, 0x46505A, 0x646E78 } },
        { "big-endian 16-bit gray is scaled to the nearest 8-bit level",
            TiffFile(Basic(3, 1, { 16 }, 1), { { 0xFF, 0xFF, 0x80, 0x00, 0x7F, 0xFF } }, true),
            { 0xFFFFFF, 0x808080, 0x7F7F7F } },
        { "little-endian 16-bit gray", TiffFile(Basic(3, 1, { 16 }, 1), { { 0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x7F } }),
            { 0xFFFFFF, 0x808080, 0x7F7F7F } },
        { "big-endian 16-bit CMYK",
            TiffFile(Basic(1, 1, { 16, 16, 16, 16 }, 5), { { 0xFF, 0, 0, 0, 0, 0, 0, 0 } }, true), { 0x01FFFF } },
        { "big-endian 16-bit YCbCr",
            TiffFile(With(Basic(1, 1, { 16, 16, 16 }, 6), { { 530, SHORT, { 1, 1 } } }),
                { { 0xFF, 0x00, 0x80, 0x00, 0x80, 0x00 } }, true),
            { 0xFEFEFE } },
        { "min-is-white bilevel", TiffFile(Basic(3, 1, { 1 }, 0), { { 0xA0 } }), { 0x000000, 0xFFFFFF, 0x000000 } },
        { "fill order 2 reverses uncompressed bits too",
            TiffFile(With(Basic(3, 1, { 1 }, 1), { { 266, SHORT, { 2 } } }), { { 0x05 } }),
            { 0xFFFFFF, 0x000000, 0xFFFFFF } },
        { "2-bit gray", TiffFile(Basic(4, 1, { 2 }, 1), { { 0x1B } }), { 0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF } },
        { "palette: 16-bit colour map planes",
            TiffFile(
                With(Basic(2, 1, { 1 }, 3), { { 320, SHORT, { 0xFFFF, 0x0000, 0x0000, 0xFFFF, 0x8080, 0x0000 } } }),
                { { 0x40 } }),
            { 0xFF0080, 0x00FF00 } },
        { "planar RGB: one strip per plane",
            TiffFile(With(Basic(2, 1, { 8, 8, 8 }, 2), { { 284, SHORT, { 2 } } }), { { 1, 2 }, { 3, 4 }, { 5, 6 } }),
            { 0x010305, 0x020406 } },
        { "planar gray with alpha reads the gray plane",
            TiffFile(With(Basic(2, 1, { 8, 8 }, 1), { { 284, SHORT, { 2 } }, { 338, SHORT, { 2 } } }),
                { { 9, 200 }, { 1, 2 } }),
            { 0x090909, 0xC8C8C8 } },
        { "chunky gray with alpha skips the alpha",
            TiffFile(With(Basic(2, 1, { 8, 8 }, 1), { { 338, SHORT, { 2 } } }), { { 9, 1, 200, 2 } }),
            { 0x090909, 0xC8C8C8 } },
        { "predictor 2, 8-bit RGB: per sample at distance 3",
            TiffFile(With(Basic(3, 1, { 8, 8, 8 }, 2, 32773), { { 317, SHORT, { 2 } } }),
                { { 8, 10, 20, 30, 1, 1, 1, 255, 0, 1 } }),
            { 0x0A141E, 0x0B151F, 0x0A1520 } },
        { "predictor 2, big-endian 16-bit gray: words in file order",
            TiffFile(With(Basic(3, 1, { 16 }, 1, 32773), { { 317, SHORT, { 2 } } }),
                { { 5, 0x10, 0x00, 0x80, 0x00, 0x01, 0x00 } }, true),
            { 0x101010, 0x8F8F8F, 0x909090 } },
        { "deflate (8) with predictor 2",
            TiffFile(With(Basic(3, 1, { 8, 8, 8 }, 2, 8), { { 317, SHORT, { 2 } } }),
                { Deflate({ 10, 20, 30, 1, 1, 1, 255, 0, 1 }) }),
            { 0x0A141E, 0x0B151F, 0x0A1520 } },
        { "deflate (32946): every strip is a stream of its own",
            TiffFile(
                With(Basic(1, 3, { 8 }, 1, 32946), { { 278, SHORT, { 2 } } }), { Deflate({ 1, 2 }), Deflate({ 3 }) }),
            { 0x010101, 0x020202, 0x030303 } },
        // A stored block of four bytes cut after two.
        { "a cut deflate strip keeps what it unpacked",
            TiffFile(Basic(4, 1, { 8 }, 1, 8), { { 0x78, 0x01, 0x01, 0x04, 0x00, 0xFB, 0xFF, 0x11, 0x22 } }),
            { 0x111111, 0x222222, 0x000000, 0x000000 } },
        { "a damaged deflate strip stays zero and the next one decodes",
            TiffFile(
                With(Basic(1, 2, { 8 }, 1, 8), { { 278, SHORT, { 1 } } }), { { 0xFF, 0xFF, 0xFF }, Deflate({ 7 }) }),
            { 0x000000, 0x070707 } },
        { "predictor 2 is ignored without compression",
            TiffFile(With(Basic(2, 1, { 8 }, 1), { { 317, SHORT, { 2 } } }), { { 10, 10 } }), { 0x0A0A0A, 0x0A0A0A } },
        { "last strip shorter than RowsPerStrip",
            TiffFile(With(Basic(1, 3, { 8 }, 1), { { 278, SHORT, { 2 } } }), { { 1, 2 }, { 3 } }),
            { 0x010101, 0x020202, 0x030303 } },
        { "RowsPerStrip 0 means one strip",
            TiffFile(With(Basic(1, 2, { 8 }, 1), { { 278, LONG, { 0 } } }), { { 7, 8 } }), { 0x070707, 0x080808 } },
        { "RowsPerStrip 0xFFFFFFFF means one strip",
            TiffFile(With(Basic(1, 2, { 8 }, 1), { { 278, LONG, { 0xFFFFFFFF } } }), { { 7, 8 } }),
            { 0x070707, 0x080808 } },
        { "a 0 after the first RowsPerStrip value takes the rows left",
            TiffFile(With(Basic(1, 3, { 8 }, 1), { { 278, LONG, { 1, 0 } } }), { { 7 }, { 8, 9 } }),
            { 0x070707, 0x080808, 0x090909 } },
        { "a FLOAT RowsPerStrip that is not a number counts as 0: one strip",
            TiffFile(With(Basic(1, 2, { 8 }, 1), { { 278, 11, { 0x00, 0x00, 0xC0, 0x7F }, 1 } }), { { 7, 8 } }),
            { 0x070707, 0x080808 } },
        { "a strip that is missing stays zero",
            TiffFile(With(Basic(1, 2, { 8 }, 1), { { 278, SHORT, { 1 } } }), { { 0x55 } }), { 0x555555, 0x000000 } },
        { "YCbCr without subsampling",
            TiffFile(With(Basic(1, 1, { 8, 8, 8 }, 6), { { 530, SHORT, { 1, 1 } } }), { { 128, 128, 128 } }),
            { 0x808080 } },
        { "YCbCr weights far out of range keep the tables finite",
            TiffFile(
                With(Basic(1, 1, { 8, 8, 8 }, 6),
                    { { 529, RATIONAL, { 4294967295u, 1, 1, 4294967295u, 114, 1000 } }, { 530, SHORT, { 1, 1 } } }),
                { { 128, 128, 128 } }),
            { 0x808080 } },
        { "CMYK", TiffFile(Basic(2, 1, { 8, 8, 8, 8 }, 5), { { 0, 0, 0, 0, 255, 0, 0, 0 } }), { 0xFFFFFF, 0x00FFFF } },
        { "EPS: the TIFF preview is read from its offset", Bytes {}, { 0x0A141E, 0x28323C, 0x46505A, 0x646E78 } },
    };
    // Each case loads into a fresh picture. SCOPED_TRACE names the failing case in gtest's output.
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<TTIFFGraphic> picture;
        // The EPS case wraps the same 2 x 2 RGB TIFF used by the first two cases, so it expects
        // the same four pixels.
        if (c.File.empty()) {
            const Bytes tiff = TiffFile(Basic(2, 2, { 8, 8, 8 }, 2), { rgb });
            // A 30-byte binary EPS header. The two words at 0 and 2 form its magic number, the
            // word at 20 is the TIFF preview's offset (40) and the word at 24 its length. Only the
            // low 16 bits of those fields are written, and the rest stay zero.
            Bytes eps(30, 0);
            PutLE16(eps, 0, 0xD0C5);
            PutLE16(eps, 2, 0xC6D3);
            PutLE16(eps, 20, 40);
            PutLE16(eps, 24, uint16_t(tiff.size()));
            // Bytes 30 to 39 are padding of '%', so the TIFF starts at offset 40, exactly where
            // the header points.
            eps.resize(40, '%');
            eps.insert(eps.end(), tiff.begin(), tiff.end());
            // The probe reads its own stream, so the load below starts from position 0 whatever
            // CanLoadStream leaves behind.
            TEPSGraphic probe;
            TMemoryStream stream(eps.data(), eps.size());
            EXPECT_TRUE(probe.CanLoadStream(stream));
            picture = std::make_unique<TEPSGraphic>();
            TMemoryStream file(eps.data(), eps.size());
            // ErrorOf gives the exception's message, and an empty string means the load threw
            // nothing.
            EXPECT_EQ(ErrorOf([&] { picture->LoadFromStream(file); }), "");
        } else {
            picture = std::make_unique<TTIFFGraphic>();
            TMemoryStream file(c.File.data(), c.File.size());
            EXPECT_EQ(ErrorOf([&] { picture->LoadFromStream(file); }), "");
        }
        EXPECT_EQ(Pixels(*picture), c.Expected);
    }
}

// A file the reader must refuse, with the exact message it must throw.
struct ErrorCase {
    const char* Name;
    Bytes File;
    std::string Error;
};

// A strip whose byte count is 0 or missing runs up to the strip that follows it in the file, or to the file's end.
TEST(TIFFReader, StripsWithoutAByteCount)
{
    // Both strips hold one row each. The TIFF builder lays strip data out from offset 8 in the
    // order given, which is what first and second rely on.
    const Bytes one = Deflate({ 1 }), two = Deflate({ 2 });
    const uint32_t first = 8, second = 8 + uint32_t(one.size());
    // Each case is drawn with the pixels that should appear once a strip missing a byte count is
    // stretched to the next strip or to the file's end.
    const PixelCase shown[] = {
        { "deflate, count 0: up to the file's end",
            TiffFile(With(Basic(3, 1, { 8 }, 1, 8), { { 279, LONG, { 0 } } }), { Deflate({ 1, 2, 3 }) }),
            { 0x010101, 0x020202, 0x030303 } },
        { "deflate, counts 0: each up to the next strip",
            TiffFile(With(Basic(1, 2, { 8 }, 1, 8), { { 278, SHORT, { 1 } }, { 279, LONG, { 0, 0 } } }), { one, two }),
            { 0x010101, 0x020202 } },
        { "strips stored in reverse: up to the strip that follows in the file",
            TiffFile(With(Basic(1, 2, { 8 }, 1, 8),
                         { { 278, SHORT, { 1 } }, { 273, LONG, { second, first } }, { 279, LONG, { 0, 0 } } }),
                { one, two }),
            { 0x020202, 0x010101 } },
        { "PackBits, fewer counts than strips",
            TiffFile(With(Basic(1, 2, { 8 }, 1, 32773), { { 278, SHORT, { 1 } }, { 279, LONG, { 2 } } }),
                { { 0x00, 0x33 }, { 0x00, 0x44 } }),
            { 0x333333, 0x444444 } },
        { "LZW, StripByteCounts without values",
            TiffFile(With(Basic(4, 1, { 8 }, 1, 5), { { 279, LONG, {} } }), { TiffLzw({ 9, 8, 7, 6 }) }),
            { 0x090909, 0x080808, 0x070707, 0x060606 } },
        { "uncompressed, count 0: its rows",
            TiffFile(With(Basic(2, 1, { 8 }, 1), { { 279, LONG, { 0 } } }), { { 5, 6 } }), { 0x050505, 0x060606 } },
    };
    // ASSERT rather than EXPECT on the load, since Pixels needs a loaded picture to dereference.
    for (const PixelCase& c : shown) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<TTIFFGraphic> picture;
        ASSERT_EQ(ErrorOf([&] { picture = Load<TTIFFGraphic>(c.File); }), "");
        EXPECT_EQ(Pixels(*picture), c.Expected);
    }

    // The reader's generic refusal text, matched word for word.
    const std::string invalid = "Cannot load image. Invalid or unexpected TIF/TIFF image format.";
    // 4000 one-row strips at one offset, with counts 0: each runs to the file's end, and together they would hand
    // the decoder far more than the strips' budget allows. With their counts the same strips open.
    const Bytes row = TiffLzw(Bytes(2000, 0));
    // Count 0 leaves each strip unbounded up to the file's end, while Count = row.size() gives
    // every strip exactly its row. Only the first must be refused.
    auto shared = [&](uint32_t Count) {
        return TiffFile(With(Basic(2000, 4000, { 8 }, 1, 5),
                            { { 278, SHORT, { 1 } }, { 273, LONG, std::vector<uint32_t>(4000, 8) },
                                { 279, LONG, std::vector<uint32_t>(4000, Count) } }),
            { row });
    };
    EXPECT_EQ(ErrorOf([&] { Load<TTIFFGraphic>(shared(0)); }), invalid);
    EXPECT_EQ(ErrorOf([&] { Load<TTIFFGraphic>(shared(uint32_t(row.size()))); }), "");
}

// A strip at offset 0 without bytes is absent, as sparse files leave the strips they never wrote: it shows blank
// (samples of 0) and the other strips show. The header stands at offset 0, so a needed strip there with bytes
// would show the header as pixels, and the file is refused.
TEST(TIFFReader, AbsentStripsShowBlank)
{
    // Deflate streams for the first and third rows. The middle row has no data in the file.
    const Bytes one = Deflate({ 1 }), three = Deflate({ 3 });
    // Three one-row strips of a 1-pixel picture whose middle one lies at offset 0 with the given count (none:
    // the counts list stops before it).
    auto middle = [&](uint32_t Compression, std::vector<uint32_t> Counts, uint32_t Photometric = 1) {
        // Only Compression 8 wraps the rows in deflate streams. The others use the bare bytes 1
        // and 3.
        const bool deflate = Compression == 8;
        const Bytes a = deflate ? one : Bytes { 1 }, c = deflate ? three : Bytes { 3 };
        // Only a and c are written, so the third strip sits right after the first. The middle
        // strip's offset is 0.
        const uint32_t first = 8, third = 8 + uint32_t(a.size());
        // With three counts given, the outer two are set to their real sizes and only the middle
        // one is what the case chose. With one count, the list ends before the middle strip.
        if (Counts.size() == 3)
            Counts = { uint32_t(a.size()), Counts[1], uint32_t(c.size()) };
        return TiffFile(With(Basic(1, 3, { 8 }, Photometric, Compression),
                            { { 278, SHORT, { 1 } }, { 273, LONG, { first, 0, third } }, { 279, LONG, Counts } }),
            { a, c });
    };
    // With Photometric 0 (min-is-white), samples 1, 0 and 3 read as FE, FF and FC, so the blank
    // middle row shows white.
    const PixelCase shown[] = {
        { "uncompressed, count 0", middle(1, { 0, 0, 0 }), { 0x010101, 0x000000, 0x030303 } },
        { "deflate, count 0", middle(8, { 0, 0, 0 }), { 0x010101, 0x000000, 0x030303 } },
        { "deflate, no count for it", middle(8, { uint32_t(one.size()) }), { 0x010101, 0x000000, 0x030303 } },
        { "blank is samples of 0: white where 0 is white", middle(1, { 0, 0, 0 }, 0),
            { 0xFEFEFE, 0xFFFFFF, 0xFCFCFC } },
        { "the only strip",
            TiffFile(With(Basic(2, 1, { 8, 8, 8 }, 2, 5), { { 273, LONG, { 0 } }, { 279, LONG, { 0 } } }), {}),
            { 0x000000, 0x000000 } },
        { "a strip past the picture's rows may lie at offset 0 with bytes",
            TiffFile(With(Basic(1, 1, { 8 }, 1),
                         { { 278, SHORT, { 1 } }, { 273, LONG, { 8, 0 } }, { 279, LONG, { 1, 1 } } }),
                { { 9 } }),
            { 0x090909 } },
    };
    // Same loop as the earlier tests: load must succeed, then pixels compare in row order.
    for (const PixelCase& c : shown) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<TTIFFGraphic> picture;
        ASSERT_EQ(ErrorOf([&] { picture = Load<TTIFFGraphic>(c.File); }), "");
        EXPECT_EQ(Pixels(*picture), c.Expected);
    }

    const std::string invalid = "Cannot load image. Invalid or unexpected TIF/TIFF image format.";
    // Each refused case puts a needed strip at offset 0 with a nonzero count. The reader would
    // have to show the header bytes as pixels, so it refuses instead.
    const ErrorCase refused[] = {
        { "uncompressed with a count", middle(1, { 0, 1, 0 }), invalid },
        { "deflate with a count", middle(8, { 0, 5, 0 }), invalid },
        { "the plane of a planar picture",
            TiffFile(With(Basic(1, 1, { 8, 8, 8 }, 2),
                         { { 284, SHORT, { 2 } }, { 273, LONG, { 8, 0, 9 } }, { 279, LONG, { 1, 1, 1 } } }),
                { { 1 }, { 3 } }),
            invalid },
    };
    // Loads that throw must throw exactly the expected text.
    for (const ErrorCase& c : refused) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ErrorOf([&] { Load<TTIFFGraphic>(c.File); }), c.Error);
    }
}

// Adds SampleFormat (tag 339) with value 2, meaning signed integer, once per sample. Samples 1
// covers the case of one value for all samples.
std::vector<TiffTag> SignedTags(std::vector<TiffTag> Tags, uint32_t Samples)
{
    return With(std::move(Tags), { { 339, SHORT, std::vector<uint32_t>(Samples, 2) } });
}

// Each value is cut to 16 bits before writing, so -32768 is stored as 0x8000 and -1 as 0xFFFF, in
// the byte order asked for.
Bytes Words(std::initializer_list<int> Values, bool BigEndian)
{
    Bytes b;
    for (int v : Values) {
        const uint16_t w = uint16_t(v);
        b.push_back(uint8_t(BigEndian ? w >> 8 : w));
        b.push_back(uint8_t(BigEndian ? w : w >> 8));
    }
    return b;
}

// Signed samples (SampleFormat 2) of 16 bits show offset by half their range, the most negative black and the most
// positive white; those of 8 bits or fewer show as stored.
TEST(TIFFReader, SignedSamples)
{
    // Adding 32768 and scaling to the nearest 8-bit level: -16384 gives 16384 / 257 = 63.75, which
    // is 0x40, and 16384 gives 49152 / 257 = 191.25, which is 0xBF.
    const std::vector<uint32_t> ramp16 = { 0x000000, 0x404040, 0x808080, 0xBFBFBF, 0xFFFFFF };
    // In the differenced case, PackBits header 5 copies six bytes. The wrapping sums of the raw
    // words, 8000, 8000+7FFF = FFFF and FFFF+8000 = 7FFF, then read as -32768, -1 and 32767, which
    // show as 00, 7F and FF. With only blue signed, red's 0x8000 stays unsigned and shows 0x80.
    const PixelCase cases[] = {
        { "16-bit gray ramp, little-endian",
            TiffFile(SignedTags(Basic(5, 1, { 16 }, 1), 1), { Words({ -32768, -16384, 0, 16384, 32767 }, false) }),
            ramp16 },
        { "16-bit gray ramp, big-endian",
            TiffFile(SignedTags(Basic(5, 1, { 16 }, 1), 1), { Words({ -32768, -16384, 0, 16384, 32767 }, true) }, true),
            ramp16 },
        { "16-bit gray, differenced and packed",
            TiffFile(SignedTags(With(Basic(3, 1, { 16 }, 1, 32773), { { 317, SHORT, { 2 } } }), 1),
                { Concat({ { 5 }, Words({ -32768, 32767, -32768 }, false) }) }),
            { 0x000000, 0x7F7F7F, 0xFFFFFF } },
        { "16-bit RGB, big-endian",
            TiffFile(SignedTags(Basic(1, 1, { 16, 16, 16 }, 2), 3), { Words({ -32768, 0, 32767 }, true) }, true),
            { 0x0080FF } },
        { "16-bit RGB, one SampleFormat value for all samples",
            TiffFile(SignedTags(Basic(1, 1, { 16, 16, 16 }, 2), 1), { Words({ -32768, 0, 32767 }, false) }),
            { 0x0080FF } },
        { "16-bit RGB, only blue signed",
            TiffFile(With(Basic(1, 1, { 16, 16, 16 }, 2), { { 339, SHORT, { 1, 1, 2 } } }),
                { Words({ -32768, 0, 32767 }, false) }),
            { 0x8000FF } },
        { "16-bit RGB in planes",
            TiffFile(SignedTags(With(Basic(2, 1, { 16, 16, 16 }, 2), { { 284, SHORT, { 2 } } }), 3),
                { Words({ -32768, 32767 }, false), Words({ 0, 0 }, false), Words({ 32767, -32768 }, false) }),
            { 0x0080FF, 0xFF8000 } },
        { "8-bit gray as stored", TiffFile(SignedTags(Basic(4, 1, { 8 }, 1), 1), { { 0x80, 0xFF, 0x00, 0x7F } }),
            { 0x808080, 0xFFFFFF, 0x000000, 0x7F7F7F } },
        { "4-bit gray as stored", TiffFile(SignedTags(Basic(2, 1, { 4 }, 1), 1), { { 0x87 } }),
            { 0x888888, 0x777777 } },
        { "8-bit RGB as stored", TiffFile(SignedTags(Basic(1, 1, { 8, 8, 8 }, 2), 3), { { 0x80, 0x00, 0x7F } }),
            { 0x80007F } },
        { "8-bit RGB in planes as stored",
            TiffFile(SignedTags(With(Basic(2, 1, { 8, 8, 8 }, 2), { { 284, SHORT, { 2 } } }), 3),
                { { 0x80, 0x7F }, { 0x00, 0x00 }, { 0x7F, 0x80 } }),
            { 0x80007F, 0x7F0080 } },
        { "SampleFormat 1 stays unsigned",
            TiffFile(With(Basic(2, 1, { 16 }, 1), { { 339, SHORT, { 1 } } }), { Words({ 0, -1 }, false) }),
            { 0x000000, 0xFFFFFF } },
    };
    // Same load-and-compare loop as the other table tests.
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<TTIFFGraphic> picture;
        ASSERT_EQ(ErrorOf([&] { picture = Load<TTIFFGraphic>(c.File); }), "");
        EXPECT_EQ(Pixels(*picture), c.Expected);
    }
}

// Signed pictures as the other readers show them: ImageMagick (6.9.11) shows 8-bit and 4-bit samples as stored and
// offsets 16-bit gray; tifftopnm shows the samples below 16 bits as stored too. (ImageMagick's RGB path neither
// offsets nor wraps 16-bit signed samples, so 16-bit RGB is held to the table above.)
TEST(TIFFReader, SignedPicturesAsOtherReadersShowThem)
{
    // A width of 256 lets every 8-bit level, and every 4-bit code, appear in one row.
    const uint32_t width = 256;
    Bytes gray8, rgb8, gray4, gray16;
    for (uint32_t x = 0; x < width; ++x) {
        gray8.push_back(uint8_t(x));
        rgb8.insert(rgb8.end(), { uint8_t(x), uint8_t(255 - x), uint8_t(x * 7) });
        // Each byte holds two 4-bit pixels, so a byte is pushed only on even x, giving 128 bytes
        // for 256 pixels.
        if (x % 2 == 0)
            gray4.push_back(uint8_t((x / 2 % 16) << 4 | (x / 2 + 5) % 16));
        // 257 * x runs from 0 to 65535, so the samples go from -32768 at x = 0 to 32767 at x =
        // 255, and are stored little-endian.
        const uint16_t v = uint16_t(-32768 + int(257 * x));
        gray16.insert(gray16.end(), { uint8_t(v), uint8_t(v >> 8) });
    }
    struct OracleCase {
        const char* Name;
        Bytes File;
        bool Netpbm; // tifftopnm agrees
    };
    const OracleCase cases[] = {
        { "8-bit gray", TiffFile(SignedTags(Basic(width, 1, { 8 }, 1), 1), { gray8 }), true },
        { "8-bit RGB", TiffFile(SignedTags(Basic(width, 1, { 8, 8, 8 }, 2), 3), { rgb8 }), true },
        { "4-bit gray", TiffFile(SignedTags(Basic(width, 1, { 4 }, 1), 1), { gray4 }), true },
        { "16-bit gray, -32768 to 32767", TiffFile(SignedTags(Basic(width, 1, { 16 }, 1), 1), { gray16 }), false },
    };
    // Every case writes a.tif into the same temporary directory. Each run reads the file written
    // just before it.
    kvtest::TempDir dir;
    for (const OracleCase& c : cases) {
        SCOPED_TRACE(c.Name);
        kvtest::WriteFile(dir.File("a.tif"), c.File);
        const kvtest::RgbImage ours = kvtest::ToRgb(*Load<TTIFFGraphic>(c.File));
        // ImageMagick writes an 8-bit true-colour PPM that is compared with the reader's RGB
        // pixels.
        const kvtest::RunResult magick = kvtest::Run(
            "cd " + kvtest::Quote(dir.Path()) + " && /usr/bin/convert a.tif -depth 8 -type TrueColor ppm:m.ppm");
        // The shell returns 127 when it cannot find the command, so that exit code means the tool
        // is missing, not that it failed.
        if (magick.ExitCode == 127)
            KV_SKIP_WITHOUT_TOOL("ImageMagick is not installed (package imagemagick)");
        ASSERT_EQ(magick.ExitCode, 0) << magick.Output;
        EXPECT_EQ(kvtest::CompareRgb(ours, kvtest::ReadPpm(dir.File("m.ppm"))), "") << "ImageMagick";
        // Only cases marked Netpbm are also checked against tifftopnm. 16-bit gray is compared
        // with ImageMagick alone.
        if (!c.Netpbm)
            continue;
        const kvtest::RunResult netpbm = kvtest::Run(
            "cd " + kvtest::Quote(dir.Path()) + " && (tifftopnm -byrow a.tif | pamdepth 255 | ppmtoppm > n.ppm) 2>&1");
        if (netpbm.ExitCode == 127)
            KV_SKIP_WITHOUT_TOOL("tifftopnm is not installed (package netpbm)");
        ASSERT_EQ(netpbm.ExitCode, 0) << netpbm.Output;
        EXPECT_EQ(kvtest::CompareRgb(ours, kvtest::ReadPpm(dir.File("n.ppm"))), "") << "tifftopnm";
    }
}

// 16-bit samples as the other readers show them: tifftopnm (row by row, through pamdepth) and ImageMagick's 8-bit
// writers take the nearest 8-bit level, not the one below it; and an 8-bit picture that ImageMagick widened to 16 bits
// (every sample a level x 257) reads back as it was, as Pillow reads it too, in each of the layouts ImageMagick writes.
TEST(TIFFReader, SixteenBitSamplesAsOtherReadersShowThem)
{
    kvtest::TempDir dir;
    // Sources of 64 x 16 pixels. The last argument of Pnm16 is passed through as given.
    const uint32_t w = 64, h = 16;
    kvtest::WriteFile(dir.File("src16.ppm"), Pnm16(true, w, h, 1));
    kvtest::WriteFile(dir.File("src16.pgm"), Pnm16(false, w, h, 2));
    // An 8-bit P6 source with random samples. The fixed seed 3 makes every run write the same
    // picture.
    Bytes src8 = Text("P6\n64 16\n255\n");
    std::mt19937 random(3);
    for (uint32_t i = 0; i < w * h * 3; ++i)
        src8.push_back(uint8_t(random()));
    kvtest::WriteFile(dir.File("src8.ppm"), src8);
    struct MadeCase {
        const char* Name;
        const char* Make; // ImageMagick's options, from the source to a.tif
        bool Widened; // made from src8.ppm: Pillow, which keeps the high byte, reads it alike
    };
    // Make is pasted between convert and a.tif, so each entry starts with its source file.
    const MadeCase cases[] = {
        { "rgb", "src16.ppm", false },
        { "rgb big-endian, LZW with predictor",
            "src16.ppm -define tiff:endian=msb -compress lzw -define tiff:predictor=2", false },
        { "rgb in planes", "src16.ppm -interlace plane", false },
        { "gray", "src16.pgm", false },
        { "gray big-endian, deflate with predictor",
            "src16.pgm -define tiff:endian=msb -compress zip -define tiff:predictor=2", false },
        { "8-bit rgb widened", "src8.ppm -depth 16", true },
        { "8-bit rgb widened, big-endian LZW with predictor",
            "src8.ppm -depth 16 -define tiff:endian=msb -compress lzw -define tiff:predictor=2", true },
        { "8-bit rgb widened with an opaque alpha", "src8.ppm -alpha opaque -depth 16", true },
    };
    // Every command runs from the temporary directory, so the bare file names a.tif, m.ppm and so
    // on resolve there.
    const std::string in = "cd " + kvtest::Quote(dir.Path()) + " && ";
    for (const MadeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // a.tif is removed first, so a case can only ever read the file its own convert call
        // wrote.
        const kvtest::RunResult made = kvtest::Run(in + "rm -f a.tif && /usr/bin/convert " + c.Make + " a.tif 2>&1");
        if (made.ExitCode == 127)
            KV_SKIP_WITHOUT_TOOL("ImageMagick is not installed (package imagemagick)");
        ASSERT_EQ(made.ExitCode, 0) << made.Output;
        const kvtest::RgbImage ours = kvtest::ToRgb(*Load<TTIFFGraphic>(kvtest::ReadFile(dir.File("a.tif"))));
        // The round trip through bmp3 passes the picture through one of ImageMagick's 8-bit
        // writers before PPM. -alpha off drops the alpha of the widened case.
        const kvtest::RunResult magick = kvtest::Run(in
            + "/usr/bin/convert a.tif -alpha off -type TrueColor bmp3:m.bmp && /usr/bin/convert m.bmp -type TrueColor "
              "ppm:m.ppm 2>&1");
        ASSERT_EQ(magick.ExitCode, 0) << magick.Output;
        EXPECT_EQ(kvtest::CompareRgb(ours, kvtest::ReadPpm(dir.File("m.ppm"))), "") << "ImageMagick";
        // The same tifftopnm pipeline as in the signed test, run on each made file.
        const kvtest::RunResult netpbm
            = kvtest::Run(in + "(tifftopnm -byrow a.tif | pamdepth 255 | ppmtoppm > n.ppm) 2>&1");
        if (netpbm.ExitCode == 127)
            KV_SKIP_WITHOUT_TOOL("tifftopnm is not installed (package netpbm)");
        ASSERT_EQ(netpbm.ExitCode, 0) << netpbm.Output;
        EXPECT_EQ(kvtest::CompareRgb(ours, kvtest::ReadPpm(dir.File("n.ppm"))), "") << "tifftopnm";
        // Only widened files go on to Pillow and the 8-bit source. Each of their samples is a
        // level times 257, which should read back as that level.
        if (!c.Widened)
            continue;
        const kvtest::RunResult pillow = kvtest::Run(in + kvtest::Python()
            + " -c \"from PIL import Image; Image.open('a.tif').convert('RGB').save('p.ppm')\" 2>&1");
        ASSERT_EQ(pillow.ExitCode, 0) << pillow.Output;
        EXPECT_EQ(kvtest::CompareRgb(ours, kvtest::ReadPpm(dir.File("p.ppm"))), "") << "Pillow";
        // Beyond agreeing with the other readers, a widened file must give back src8.ppm exactly.
        EXPECT_EQ(kvtest::CompareRgb(ours, kvtest::ReadPpm(dir.File("src8.ppm"))), "") << "the 8-bit source";
    }
}

TEST(TIFFReader, RefusedFiles)
{
    const std::string invalid = "Cannot load image. Invalid or unexpected TIF/TIFF image format.";
    // Unsupported compression schemes get their own message, separate from the generic refusal.
    const std::string compression = "Cannot load image. The compression scheme is not supported for TIF/TIFF files.";
    Bytes version43 = TiffFile(Basic(1, 1, { 8 }, 1), { { 0 } });
    // Byte 2 is the low byte of the header's version word in a little-endian file. Setting it to
    // 43 turns the version from 42 into 43.
    version43[2] = 43;
    // In the wrapping case, 0x40000001 LONG values of 4 bytes each make 0x100000004 bytes, which
    // wraps to 4 in 32 bits. The reader must instead fail reading the stream. 60000 x 60000 at 8
    // bits asks for 3.6 GB from a file of a few hundred bytes. Tag 292 value 1 marks group 3 as
    // two-dimensional, and 322/323 give tile sizes.
    const ErrorCase cases[] = {
        { "version 43", version43, invalid },
        { "no width", TiffFile({ { 257, SHORT, { 1 } } }, { { 0 } }), invalid },
        { "group 4", TiffFile(Basic(8, 1, { 1 }, 0, 4), { { 0 } }), compression },
        { "old JPEG", TiffFile(Basic(8, 1, { 8 }, 1, 6), { { 0 } }), compression },
        { "unknown compression", TiffFile(Basic(8, 1, { 8 }, 1, 999), { { 0 } }), compression },
        { "two-dimensional group 3", TiffFile(With(Basic(8, 1, { 1 }, 0, 3), { { 292, LONG, { 1 } } }), { { 0 } }),
            compression },
        { "tiled",
            TiffFile(With(Basic(16, 16, { 8 }, 1), { { 322, SHORT, { 16 } }, { 323, SHORT, { 16 } } }), { { 0 } }),
            "Cannot load image. Tiled images are not supported for TIF/TIFF files." },
        { "subsampled YCbCr without JPEG", TiffFile(Basic(2, 2, { 8, 8, 8 }, 6), { Bytes(6, 0) }),
            "Invalid color format in TIF/TIFF file." },
        { "12 bits per sample", TiffFile(Basic(2, 1, { 12 }, 1), { Bytes(3, 0) }),
            "Invalid color format in TIF/TIFF file." },
        { "16-bit floating point",
            TiffFile(With(Basic(2, 1, { 16, 16, 16 }, 2), { { 339, SHORT, { 3, 3, 3 } } }), { Bytes(12, 0) }),
            "Invalid color format in TIF/TIFF file." },
        { "4-bit CIELab", TiffFile(Basic(2, 1, { 4, 4, 4 }, 8), { Bytes(3, 0) }),
            "Invalid color format in TIF/TIFF file." },
        { "16 samples of 16 bits", TiffFile(Basic(1, 1, std::vector<uint32_t>(16, 16), 2), { Bytes(32, 0) }),
            "Sample count per pixel does not correspond to the given color scheme." },
        { "RGB with two extra samples", TiffFile(Basic(2, 1, { 8, 8, 8, 8, 8 }, 2), { Bytes(10, 0) }),
            "Sample count per pixel does not correspond to the given color scheme." },
        { "CMYK with alpha", TiffFile(Basic(2, 1, { 8, 8, 8, 8, 8 }, 5), { Bytes(10, 0) }),
            "Sample count per pixel does not correspond to the given color scheme." },
        { "gray with two extra samples", TiffFile(Basic(2, 1, { 8, 8, 8 }, 1), { Bytes(6, 0) }),
            "Invalid color format in TIF/TIFF file." },
        { "StripOffsets count beyond the file",
            TiffFile(With(Basic(1, 1, { 8 }, 1), { { 273, LONG, { 8, 8 }, 0x80000000 } }), {}), "Stream read error" },
        { "a count times its type size that wraps 32 bits",
            TiffFile(With(Basic(1, 1, { 8 }, 1), { { 279, LONG, { 8, 8 }, 0x40000001 } }), { { 1 } }),
            "Stream read error" },
        { "a picture larger than the file can describe", TiffFile(Basic(60000, 60000, { 8 }, 1), { { 0 } }), invalid },
    };
    // Each refused file must throw exactly the listed message.
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ErrorOf([&] { Load<TTIFFGraphic>(c.File); }), c.Error);
    }

    // Beyond refusing the version-43 file, the probe must leave the stream back at position 0.
    TTIFFGraphic probe;
    TMemoryStream stream(version43.data(), version43.size());
    EXPECT_FALSE(probe.CanLoadStream(stream));
    EXPECT_EQ(stream.Position(), 0);
}

// Bits written most significant first, as the fax codes are stored.
struct BitWriter {
    // The packed bytes. Bits not yet set in the last byte stay 0.
    Bytes Out;
    // Bits used in the last byte. It starts at 8 so that the first bit opens a new byte.
    int Used = 8;
    void Put(const char* Code)
    {
        // Each '1' sets the next bit from the top of the current byte. Any other character leaves
        // that bit 0.
        for (const char* c = Code; *c; ++c) {
            if (Used == 8) {
                Out.push_back(0);
                Used = 0;
            }
            if (*c == '1')
                Out.back() |= uint8_t(0x80 >> Used);
            ++Used;
        }
    }
    // Marks the current byte as full, so the next code starts on a fresh byte and the rest of the
    // current one stays zero.
    void Align() { Used = 8; }
};

// Rows of 1728 white pixels (the make-up code of 1728 and the terminating code of 0), with an end-of-line code
// before each (group 3) or each on its own bytes (modified Huffman).
Bytes WhiteFaxRows(uint32_t Rows, bool EndOfLine)
{
    BitWriter w;
    for (uint32_t r = 0; r < Rows; ++r) {
        // A twelve-bit end-of-line code, eleven zeros and then a one, comes before each group 3
        // row.
        if (EndOfLine)
            w.Put("000000000001");
        // White make-up 1728, then the white terminating code for 0, together a full row of 1728
        // white pixels.
        w.Put("010011011");
        w.Put("00110101");
        // Modified Huffman rows are byte-aligned, so each row ends on a byte boundary.
        if (!EndOfLine)
            w.Align();
    }
    return w.Out;
}

// The load of a file in a child capped at 128 MB: the picture's size and the colours of its corners, or the error.
// A load still running after a minute is stopped, as a hang.
std::string CappedLoad(const Bytes& File)
{
    // The load runs in a child process under a 128 MB limit (128 << 20 bytes), so an oversized
    // allocation fails there and not in the test process.
    const kvtest::CappedRun run = kvtest::RunWithMemoryCap(int64_t(128) << 20, [&File] {
        ::alarm(60);
        try {
            auto picture = Load<TTIFFGraphic>(File);
            const int w = picture->Width(), h = picture->Height();
            char text[64];
            // The text is, for example, "4000 x 4000, 000000 000000": the size, then the top-left
            // and bottom-right pixels.
            std::snprintf(
                text, sizeof text, "%d x %d, %06X %06X", w, h, Rgb(*picture, 0, 0), Rgb(*picture, w - 1, h - 1));
            return std::string(text);
        } catch (const Exception& e) {
            return e.Message();
        }
    });
    // When the child gives no answer, its text is still returned but prefixed, so it can never
    // match an expected result.
    return run.Answered ? run.Text : "no answer: " + run.Text;
}

// A small file cannot ask for a huge bitmap: what its strips can unpack to, by each scheme's own bound on the
// bytes the file really holds, limits the picture. Strips packed as tightly as their scheme allows still open.
TEST(TIFFReader, StripDataLimitsThePicture)
{
    const std::string invalid = "Cannot load image. Invalid or unexpected TIF/TIFF image format.";
    // 9,000,000 zero bytes in under 8000 bytes of LZW, far fewer pixels than the large cases below
    // ask for.
    const Bytes lzw = TiffLzw(Bytes(9'000'000, 0));
    ASSERT_LT(lzw.size(), 8000u);
    // 4000 PackBits pairs of 0x81 and a byte, each header -127 repeating the next byte 128 times.
    // That is 8000 bytes that unpack to at most 512,000.
    const Bytes smallRuns = [] {
        Bytes b;
        for (int i = 0; i < 4000; ++i)
            b.insert(b.end(), { 0x81, 0 }); // 128 zeros
        return b;
    }();
    // Ten million zeros deflated and then cut or zero-padded to 8000 bytes.
    const Bytes deflated = [] {
        Bytes b = Deflate(Bytes(10'000'000, 0));
        b.resize(8000, 0);
        return b;
    }();
    const uint32_t side = 4000;
    // 4000 / 63 = 63 run bytes of 63 pixels each, then one run of 4000 % 63 = 31, give 3969 + 31 =
    // 4000 pixels per row in 64 bytes.
    const Bytes thunderRows = [] {
        Bytes row(side / 63, 0x3F); // runs of 63 of the last pixel
        row.push_back(uint8_t(side % 63));
        Bytes b;
        for (uint32_t r = 0; r < side; ++r)
            b.insert(b.end(), row.begin(), row.end());
        return b;
    }();
    // Basic's tags with the sizes as LONG values.
    auto tags
        = [](uint32_t Width, uint32_t Height, std::vector<uint32_t> Bits, uint32_t Photometric, uint32_t Compression) {
              std::vector<TiffTag> t = Basic(Width, Height, Bits, Photometric, Compression);
              t[0] = { 256, LONG, { Width } };
              t[1] = { 257, LONG, { Height } };
              return t;
          };
    // A picture with a single strip holding all of Strip.
    auto big = [&tags](uint32_t Width, uint32_t Height, std::vector<uint32_t> Bits, uint32_t Photometric,
                   uint32_t Compression, const Bytes& Strip) {
        return TiffFile(tags(Width, Height, Bits, Photometric, Compression), { Strip });
    };
    // 4000 one-row strips that all point at the same row of 2000 pixels: each strip unpacks it anew.
    auto shared = [&] {
        const Bytes row = TiffLzw(Bytes(2000, 0));
        std::vector<uint32_t> offsets(4000, 8), counts(4000, uint32_t(row.size()));
        return TiffFile(With(tags(2000, 4000, { 8 }, 1, 5),
                            { { 278, SHORT, { 1 } }, { 273, LONG, offsets }, { 279, LONG, counts } }),
            { row });
    };
    // 32768 one-row JPEG strips that all point at one megabyte of empty marker segments before any frame: every
    // strip would walk the megabyte anew.
    auto sharedMarkers = [&] {
        // Start of image, then APP0 segments that hold only their 2-byte length, repeated up to 1
        // MiB. Compression 7 is JPEG, so 32768 strips would walk 32 GiB of markers.
        Bytes segments = { 0xFF, 0xD8 };
        while (segments.size() < (1u << 20))
            segments.insert(segments.end(), { 0xFF, 0xE0, 0x00, 0x02 });
        std::vector<uint32_t> offsets(32768, 8), counts(32768, uint32_t(segments.size()));
        return TiffFile(With(tags(64, 32768, { 8 }, 1, 7),
                            { { 278, SHORT, { 1 } }, { 273, LONG, offsets }, { 279, LONG, counts } }),
            { segments });
    };
    // Refused cases ask for 16000 x 16000 = 256 MB or more from about 8000 bytes. The accepted
    // ones give 4000 x 4000 and 1728 x 20000 pictures whose data really holds that many rows.
    const ErrorCase cases[] = {
        { "LZW, 1 x 200000000", big(1, 200'000'000, { 8 }, 1, 5, lzw), invalid },
        { "LZW, 16000 x 16000", big(16000, 16000, { 8 }, 1, 5, lzw), invalid },
        { "PackBits", big(16000, 16000, { 8 }, 1, 32773, smallRuns), invalid },
        { "deflate", big(16000, 16000, { 8 }, 1, 8, deflated), invalid },
        { "group 3", big(16000, 16000, { 1 }, 0, 3, WhiteFaxRows(3000, true)), invalid },
        { "modified Huffman", big(16000, 16000, { 1 }, 0, 2, WhiteFaxRows(3000, false)), invalid },
        { "ThunderScan", big(16000, 16000, { 4 }, 1, 32809, Bytes(8000, 0x3F)), invalid },
        { "JPEG", big(16000, 16000, { 8, 8, 8 }, 2, 7, Bytes(8000, 0)), invalid },
        { "LZW of all rows", big(side, side, { 8 }, 1, 5, TiffLzw(Bytes(size_t(side) * side, 0))),
            "4000 x 4000, 000000 000000" },
        { "PackBits of all rows",
            big(side, side, { 8 }, 1, 32773,
                [] {
                    Bytes b;
                    for (uint32_t i = 0; i < side * side / 128; ++i)
                        b.insert(b.end(), { 0x81, 0xFF });
                    return b;
                }()),
            "4000 x 4000, FFFFFF FFFFFF" },
        { "deflate of all rows", big(side, side, { 8 }, 1, 8, Deflate(Bytes(size_t(side) * side, 0))),
            "4000 x 4000, 000000 000000" },
        { "group 3 rows", big(1728, 20000, { 1 }, 0, 3, WhiteFaxRows(20000, true)), "1728 x 20000, FFFFFF FFFFFF" },
        { "modified Huffman rows", big(1728, 20000, { 1 }, 0, 2, WhiteFaxRows(20000, false)),
            "1728 x 20000, FFFFFF FFFFFF" },
        { "ThunderScan rows", big(side, side, { 4 }, 1, 32809, thunderRows), "4000 x 4000, 000000 000000" },
        { "LZW strips sharing their bytes", shared(), "2000 x 4000, 000000 000000" },
        { "JPEG strips sharing their markers", sharedMarkers(), invalid },
    };
    // Each case runs capped, and the result text must match exactly: a size and corners, or the
    // error.
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(CappedLoad(c.File), c.Error);
    }
}

// Files a bound on the strips' data must not refuse, as libtiff's tifftopnm reads them: a 3000 x 3000 grey strip
// of cjpeg -arithmetic (a flat picture takes a few bytes at any size), and 4,000 strips that all point at one
// 74-byte row.
TEST(TIFFReader, FilesTheDataBoundMustNotRefuseReadAsLibtiffReadsThem)
{
    kvtest::TempDir dir;
    // Each file is fetched by name. When it cannot be had, BudgetPicture throws runtime_error and
    // the case is skipped.
    for (const char* name : { "tiff_arithmetic_jpeg.tif", "tiff_shared_strips.tif" }) {
        SCOPED_TRACE(name);
        std::string file;
        try {
            file = kvtest::BudgetPicture(name);
        } catch (const std::runtime_error& e) {
            KV_SKIP_WITHOUT_TOOL(e.what());
        }
        const kvtest::RunResult oracle = kvtest::Run(
            "(tifftopnm " + kvtest::Quote(file) + " | ppmtoppm > " + kvtest::Quote(dir.File("a.ppm")) + ") 2>&1");
        if (oracle.ExitCode == 127)
            KV_SKIP_WITHOUT_TOOL("tifftopnm is not installed (package netpbm)");
        ASSERT_EQ(oracle.ExitCode, 0) << oracle.Output;
        const Bytes bytes = kvtest::ReadFile(file);
        // Under 40,000 bytes, so the picture is large for its data and the bound is really put to
        // the test.
        ASSERT_LT(bytes.size(), 40'000u);
        // Pixels must equal tifftopnm's, compared as RGB.
        EXPECT_EQ(
            kvtest::CompareRgb(kvtest::ToRgb(*Load<TTIFFGraphic>(bytes)), kvtest::ReadPpm(dir.File("a.ppm"))), "");
    }
}

// LZW strips of the writers before 1991 (codes least significant bit first, widened one code later) decode as
// libtiff's tifftopnm decodes them, like the same picture in TIFF 6.0 LZW.
TEST(TIFFReader, OldStyleLzwDecodesLikeLibtiff)
{
    // 61 x 37 x 3 = 6771 bytes, enough for the LZW code table to grow past 9-bit codes.
    const uint32_t w = 61, h = 37;
    Bytes rgb(size_t(w) * h * 3);
    std::mt19937 random(4);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = uint8_t(i % 3 == 0 ? i / 40 : random() % 5 == 0 ? random() : i % 7 * 30);
    kvtest::TempDir dir;
    // The same pixels are packed both ways, and both must decode alike.
    for (const bool old : { true, false }) {
        SCOPED_TRACE(old ? "old style" : "TIFF 6.0");
        const Bytes strip = TiffLzw(rgb, old);
        ASSERT_GT(strip.size(), 1500u) << "codes of 11 bits are reached";
        // Every strip starts with the Clear code 256. Written least significant bit first, it
        // leaves a 0 first byte and its ninth bit in bit 0 of the second byte; TIFF 6.0 order puts
        // that bit at the top of the first byte.
        ASSERT_EQ(strip[0] == 0 && (strip[1] & 1) != 0, old);
        const Bytes file = TiffFile(Basic(w, h, { 8, 8, 8 }, 2, 5), { strip });
        kvtest::WriteFile(dir.File("a.tif"), file);
        const kvtest::RunResult oracle = kvtest::Run("(tifftopnm " + kvtest::Quote(dir.File("a.tif")) + " > "
            + kvtest::Quote(dir.File("a.ppm")) + " 2>/dev/null)");
        if (oracle.ExitCode == 127)
            KV_SKIP_WITHOUT_TOOL("tifftopnm is not installed (package netpbm)");
        ASSERT_EQ(oracle.ExitCode, 0) << oracle.Output;
        const kvtest::RgbImage expected = kvtest::ReadPpm(dir.File("a.ppm"));
        // Checks that libtiff reads the written pixels, so a mismatch in our reader cannot come
        // from the fixture.
        ASSERT_EQ(expected.Pixels, rgb) << "libtiff reads the fixture as written";
        // Our pixels must match tifftopnm's for both LZW variants.
        EXPECT_EQ(kvtest::CompareRgb(kvtest::ToRgb(*Load<TTIFFGraphic>(file)), expected), "");
    }
}

TEST(TIFFReader, EPSWithoutPreviewOffsetGivesTheTIFFText)
{
    // An EPS header with the magic but every offset 0. The TIFF offset of 0 leads to the TIFF
    // refusal.
    Bytes eps(64, 0);
    PutLE16(eps, 0, 0xD0C5);
    PutLE16(eps, 2, 0xC6D3);
    EXPECT_EQ(
        ErrorOf([&] { Load<TEPSGraphic>(eps); }), "Cannot load image. Invalid or unexpected TIF/TIFF image format.");
    // Clearing the first magic byte makes the file no EPS at all, so the EPS message comes
    // instead.
    eps[0] = 0;
    EXPECT_EQ(ErrorOf([&] { Load<TEPSGraphic>(eps); }), "Cannot load image. Invalid or unexpected EPS image format.");
}

TEST(TIFFReader, HeaderFacts)
{
    // A big-endian 5 x 4 JPEG YCbCr header. Tag 296 value 3 gives resolution per centimetre, so
    // 300/1 is 762 per inch and 150/2 = 75 gives 190.5.
    const Bytes file
        = TiffFile(With(Basic(5, 4, { 8, 8, 8 }, 6, 7),
                       { { 530, SHORT, { 2, 1 } }, { 282, RATIONAL, { 300, 1 } }, { 283, RATIONAL, { 150, 2 } },
                           { 296, SHORT, { 3 } }, { 278, SHORT, { 2 } }, { 305, ASCII, { 'a', 'b', 'c', 0 } } }),
            { { 0 } }, true);
    TTIFFGraphic picture;
    TMemoryStream stream(file.data(), file.size());
    // The second argument picks the directory, 0 being the first. Only the tags are read here, not
    // the strips.
    ASSERT_TRUE(picture.ReadImageProperties(stream, 0));
    const TImageProperties& p = picture.ImageProperties;
    EXPECT_EQ(p.Width, 5u);
    EXPECT_EQ(p.Height, 4u);
    EXPECT_EQ(p.ColorScheme, ckYCbCr);
    EXPECT_EQ(p.Compression, cxJPEG);
    EXPECT_EQ(p.YCbCrSubSampling, (TByteArray { 2, 1 }));
    EXPECT_EQ(p.RowsPerStrip, (TCardinalArray { 2 }));
    EXPECT_FLOAT_EQ(p.XResolution, 762.0f);
    EXPECT_FLOAT_EQ(p.YResolution, 190.5f);
    EXPECT_TRUE(p.ImageFlags & ifBigEndian);
    // BitsPerPixel is the sum of the three 8-bit samples.
    EXPECT_EQ(p.BitsPerPixel, 24);
    // There is no second directory.
    TMemoryStream again(file.data(), file.size());
    // Directory index 1 does not exist, so the call returns false.
    EXPECT_FALSE(picture.ReadImageProperties(again, 1));
}

TEST(TIFFReader, DirectoryChainThatLoopsEnds)
{
    Bytes file = TiffFile(Basic(1, 1, { 8 }, 1), { { 0 } });
    // Point the next-directory field back at the directory itself.
    const uint32_t directory = uint32_t(file[4] | file[5] << 8);
    // The TIFF builder ends the file with the directory's 4-byte next-directory offset.
    const size_t next = file.size() - 4;
    for (int i = 0; i < 4; ++i)
        file[next + size_t(i)] = uint8_t(directory >> (8 * i));
    TTIFFGraphic picture;
    TMemoryStream stream(file.data(), file.size());
    // Asking for directory 1,000,000 walks the loop. The call must end and return false rather
    // than run forever.
    EXPECT_FALSE(picture.ReadImageProperties(stream, 1000000));
}

TEST(ThunderScan, CodeMeanings)
{
    struct Case {
        const char* Name;
        uint32_t Width;
        Bytes Packed;
        Bytes Expected;
    };
    // The top two bits of each code pick its kind. 0xC5 (11) stores raw pixel 5, 0x03 (00) runs
    // the last pixel three more times, and 0x44 (01) carries the two-bit fields 00, 01, 00. In the
    // last case, 0xC9 is raw 9 and 0x05 a run of five, but the first row stops at width 3 (99 90).
    // The second row starts from 0 with 0x01.
    const Case cases[] = {
        { "a raw pixel and a run of three", 4, { 0xC5, 0x03 }, { 0x55, 0x55 } },
        { "two-bit deltas 0, +1, 0 after 5", 4, { 0xC5, 0x44 }, { 0x55, 0x66 } },
        { "two-bit field 2 stores nothing", 3, { 0xC5, 0x61 }, { 0x55, 0x60 } },
        { "three-bit deltas +3 and -3", 3, { 0xC5, 0x9D }, { 0x58, 0x50 } },
        { "deltas wrap within four bits", 2, { 0xC0, 0x70 }, { 0x0F } },
        // The second row gets one pixel before the data ends; the rest of it is left as it was.
        { "each row restarts at 0 and stops at its width", 3, { 0xC9, 0x05, 0x01 }, { 0x99, 0x90, 0x00, 0xEE } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TThunderDecoder decoder(c.Width);
        // Four bytes of 0xEE past the expected output catch any write beyond the output length
        // passed to Decode.
        Bytes dest(c.Expected.size() + 4, 0xEE);
        const uint8_t* src = c.Packed.data();
        uint8_t* dst = dest.data();
        // Decode is given the packed length and the output length separately. Rows start on a byte
        // boundary, two 4-bit pixels per byte.
        decoder.Decode(src, dst, int32_t(c.Packed.size()), int32_t(c.Expected.size()));
        // The decoded bytes must match, and the guard bytes after them must still be 0xEE.
        EXPECT_EQ(Bytes(dest.begin(), dest.begin() + ptrdiff_t(c.Expected.size())), c.Expected);
        EXPECT_EQ(Bytes(dest.begin() + ptrdiff_t(c.Expected.size()), dest.end()), Bytes(4, 0xEE));
    }
}

} // namespace
