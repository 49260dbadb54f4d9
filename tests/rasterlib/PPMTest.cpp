/*
 * Loads PBM, PGM and PPM files from strings and checks their sizes, pixel formats and first-row
 * colours, the exact failure messages, and the header record and signature test. Raw rows are read
 * either in bulk or byte by byte, chosen by SetPPMBulkReads; the largest test decodes the same
 * files both ways, also through a stream that returns at most seven bytes per read, and requires
 * identical rows, sizes and errors. Samples whose maximum is not 255 are scaled to eight bits
 * before Rgb reads them as 0xRRGGBB.
 */
#include "RasterFixtures.h"

#include <gtest/gtest.h>

#include <array>

using namespace rasterfix;

namespace {

// One loadable variant: file text, expected format and size, and the colour of each pixel of row
// 0; width 0 means the file loads as empty.
struct Case {
    const char* Name;
    std::string File;
    TPixelFormat Format;
    int Width, Height;
    std::vector<uint32_t> FirstRow; // colours of row 0
};

TEST(PortableMaps, Variants)
{
    // Worked values: in P1 a 1 is black; raw 0x0102 = 258 of 65535 scales to 1; maximum 15 maps 7
    // to 7 × 17 = 119 (0x77); with maximum 255 the plain 300 is expected as 0x2C, 300 − 256.
    const Case cases[] = {
        { "plain bitmap", "P1\n3 1\n1 0 1\n", pf1bit, 3, 1, { 0x000000, 0xFFFFFF, 0x000000 } },
        { "plain bitmap digits need no blanks between them", "P1\n4 1\n0101\n", pf1bit, 4, 1,
            { 0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000 } },
        { "plain bitmap with a comment among its digits", "P1\n3 1\n1#0\n01\n", pf1bit, 3, 1,
            { 0x000000, 0xFFFFFF, 0x000000 } },
        { "plain gray map with a comment", "P2\n2 1\n# made by hand\n255\n7 300\n", pf8bit, 2, 1,
            { 0x070707, 0x2C2C2C } },
        { "two comment lines in a row", "P2\n2 1\n#one\n#two\n255\n1 2\n", pf8bit, 2, 1, { 0x010101, 0x020202 } },
        { "plain pixel map", "P3\n2 1 255\n1 2 3 4 5 6\n", pf24bit, 2, 1, { 0x010203, 0x040506 } },
        { "raw bitmap 10 wide reads two bytes per row", std::string("P4\n10 2\n\x80\x40\x01\xC0", 12), pf1bit, 10, 2,
            { 0x000000, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0x000000 } },
        { "raw gray map", "P5\n3 1\n255\nabc", pf8bit, 3, 1, { 0x616161, 0x626262, 0x636363 } },
        { "raw pixel map", "P6\n1 1\n255\nabc", pf24bit, 1, 1, { 0x616263 } },
        { "header on the magic's line", "P2 2 1 255 7 8\n", pf8bit, 2, 1, { 0x070707, 0x080808 } },
        { "raw header on the magic's line", "P6 1 1 255 abc", pf24bit, 1, 1, { 0x616263 } },
        { "CR LF after the magic", "P5\r\n2 1\r\n255\nxy", pf8bit, 2, 1, { 0x787878, 0x797979 } },
        { "raw samples above 255 take two bytes, most significant first",
            std::string("P5\n2 1\n65535\n\x01\x02\xFF\xFF", 17), pf8bit, 2, 1, { 0x010101, 0xFFFFFF } },
        { "raw samples of maximum 15 are scaled with rounding", std::string("P6\n1 1\n15\n\x07\x08\x0F", 13), pf24bit,
            1, 1, { 0x7788FF } },
        { "plain samples of maximum 1", "P2\n2 1\n1\n0 1\n", pf8bit, 2, 1, { 0x000000, 0xFFFFFF } },
        { "plain sample above its maximum is taken as the maximum", "P2\n2 1\n15\n20 7\n", pf8bit, 2, 1,
            { 0xFFFFFF, 0x777777 } },
        { "last number without a line end", "P2\n1 1\n255\n9", pf8bit, 1, 1, { 0x090909 } },
        { "an unknown kind loads nothing", "P7\nWIDTH 2\n", pf24bit, 0, 0, {} },
    };
    // An empty picture has no format or pixels worth checking, so only its size is compared.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto p = Load<TPPMGraphic>(Text(c.File));
        ASSERT_EQ(p->Width(), c.Width);
        ASSERT_EQ(p->Height(), c.Height);
        if (c.Width == 0)
            continue;
        EXPECT_EQ(p->PixelFormat(), c.Format);
        for (int x = 0; x < c.Width; ++x)
            EXPECT_EQ(Rgb(*p, x, 0), c.FirstRow[size_t(x)]) << x;
    }
}

TEST(PortableMaps, Failures)
{
    struct Failure {
        const char* Name;
        std::string File;
        std::string Message;
    };
    // Short raw or plain data and a missing line end give the read-error text; a wrong magic,
    // maximum 0 or above 65535, or a size far beyond the bytes present give the format text.
    const Failure cases[] = {
        { "not a portable map", "Q6\n1 1\n255\nabc",
            "Cannot load image. Invalid or unexpected PBM, PGM or PPM image format." },
        { "empty first line", "\n\n1 1\n", "Cannot load image. Invalid or unexpected PBM, PGM or PPM image format." },
        { "truncated raw pixels", "P6\n2 2\n255\nabcdef", "Stream read error in PPM file." },
        { "truncated plain pixels", "P2\n2 2\n255\n1 2 3", "Stream read error in PPM file." },
        { "no line end at all", "P6", "Stream read error in PPM file." },
        { "maximum value 0", "P5\n1 1\n0\nx",
            "Cannot load image. Invalid or unexpected PBM, PGM or PPM image format." },
        { "maximum value above 65535", "P5\n1 1\n65536\nxx",
            "Cannot load image. Invalid or unexpected PBM, PGM or PPM image format." },
        { "too large for the file", "P4\n4000000 4000000\n\x01",
            "Cannot load image. Invalid or unexpected PBM, PGM or PPM image format." },
    };
    for (const Failure& c : cases) {
        SCOPED_TRACE(c.Name);
        // Any Exception is caught and its message compared; a load that succeeds counts as a
        // failure.
        try {
            Load<TPPMGraphic>(Text(c.File));
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
    }
    // A kind that is not a digit is expected to raise EConvertError, not one of the messages
    // above.
    EXPECT_THROW(Load<TPPMGraphic>(Text("Px\n1 1\n")), EConvertError);
}

// A refill near the end of the stream brings fewer than 4096 bytes; reading on must not see the stale rest.
TEST(PortableMaps, RefillAtTheEndReadsNoStaleBytes)
{
    // The header is 14 bytes; two rows of 4096 one-byte samples need 8192 data bytes.
    std::string file = "P5\n4096 2\n255\n";
    file += std::string(4096, 'a');
    // Row 1 gets only 100 bytes, so the load must end with the read error.
    file += std::string(100, 'b');
    try {
        Load<TPPMGraphic>(Text(file));
        ADD_FAILURE() << "no error";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), "Stream read error in PPM file.");
    }
    // 3996 more bytes complete row 1: 100 bytes 'b' (0x62), then 'c' (0x63), so pixel 99 is the
    // last 'b'.
    file += std::string(4096 - 100, 'c');
    auto p = Load<TPPMGraphic>(Text(file));
    EXPECT_EQ(Rgb(*p, 4095, 0), 0x616161u);
    EXPECT_EQ(Rgb(*p, 99, 1), 0x626262u);
    EXPECT_EQ(Rgb(*p, 100, 1), 0x636363u);
}

// A memory stream that hands out at most a few bytes per read, as a pipe or a slow device may.
class TTrickleStream : public TMemoryStream {
public:
    using TMemoryStream::TMemoryStream;
    // Caps every read at 7 bytes, so a reader must loop until it has what it asked for.
    int64_t Read(void* Buffer, int64_t Count) override
    {
        return TMemoryStream::Read(Buffer, std::min<int64_t>(Count, 7));
    }
};

// What one load leaves: the error text (empty on success), the size and format set up, and each
// row's used bytes.
struct Decoded {
    std::string Message;
    int Width = 0, Height = 0;
    TPixelFormat Format = pfDevice;
    Bytes Pixels; // the used bytes of every row
};

Decoded DecodeRaw(const Bytes& file, bool trickle, bool bulk)
{
    // The switch is global, so it is set back to true right after the load and other tests keep
    // the bulk path.
    SetPPMBulkReads(bulk);
    TPPMGraphic p;
    Decoded d;
    {
        // The stream lives only for the load; rows are read from the graphic afterwards.
        std::unique_ptr<TMemoryStream> stream = trickle ? std::make_unique<TTrickleStream>(file.data(), file.size())
                                                        : std::make_unique<TMemoryStream>(file.data(), file.size());
        d.Message = ErrorOf([&] { p.LoadFromStream(*stream); });
    }
    SetPPMBulkReads(true);
    d.Width = p.Width();
    d.Height = p.Height();
    d.Format = p.PixelFormat();
    // Used bytes per row round the bits up, so padding is never compared: width 9 gives 2 bytes at
    // 1 bit and 27 at 24 bits.
    const int bits = d.Format == pf1bit ? 1 : d.Format == pf8bit ? 8 : 24;
    for (int y = 0; y < d.Height; ++y) {
        const auto* row = static_cast<const uint8_t*>(p.ScanLine(y));
        d.Pixels.insert(d.Pixels.end(), row, row + (size_t(d.Width) * bits + 7) / 8);
    }
    return d;
}

// Raw rows read in bulk must come out exactly as read byte by byte: every sample width and maximum (samples above
// the maximum included), every header form, rows narrower and wider than the read-ahead buffer, a stream that
// delivers a few bytes per read, and data that ends anywhere (the rows read so far and the error must agree too).
TEST(PortableMaps, BulkRowsMatchByteReads)
{
    // What stands after the magic, between width and height, before the maximum and after the last value.
    const std::array<const char*, 4> headerForms[]
        = { { "\n", " ", "\n", "\n" }, { " ", " ", " ", " " }, { "\r\n# by hand\r\n", " ", "\r\n# max\r\n", "\n" } };
    // A fixed linear congruential generator taking bits 16 to 23 of each state, so the sample
    // bytes repeat from run to run.
    uint32_t seed = 12345;
    auto nextByte = [&seed] {
        seed = seed * 1103515245 + 12345;
        return uint8_t(seed >> 16);
    };
    for (int kind : { 4, 5, 6 }) {
        // Maxima above 255 make raw samples two bytes wide; random bytes also produce samples
        // above the maximum.
        for (uint32_t maximum : { 1u, 15u, 255u, 256u, 1000u, 65535u }) {
            if (kind == 4 && maximum != 1)
                continue; // bitmaps have no maximum
            for (int width : { 0, 1, 2, 3, 5, 8, 9, 1500 }) {
                const int height = 3;
                // Bitmaps pack eight pixels per byte; other kinds take one or three samples of one
                // or two bytes: width 5 in P6 with maximum 1000 gives 5 × 3 × 2 = 30.
                const size_t rowBytes
                    = kind == 4 ? size_t(width + 7) / 8 : size_t(width) * (kind == 6 ? 3 : 1) * (maximum > 255 ? 2 : 1);
                Bytes data(rowBytes * height);
                for (uint8_t& b : data)
                    b = nextByte();
                for (const auto& form : headerForms) {
                    std::string header = "P" + std::to_string(kind) + form[0] + std::to_string(width) + form[1]
                        + std::to_string(height);
                    if (kind != 4)
                        header += form[2] + std::to_string(maximum);
                    header += form[3];
                    const Bytes whole = Concat({ Text(header), data });
                    // Cuts: the whole file, one byte short, one byte into the second row, halfway
                    // through the data, and right after the header.
                    const size_t cuts[] = { whole.size(), whole.size() - 1, header.size() + rowBytes + 1,
                        header.size() + data.size() / 2, header.size() };
                    for (size_t cut : cuts) {
                        // With width 0 the data is empty and header.size() + 1 passes the end, so
                        // every cut is clamped to the file.
                        cut = std::min(cut, whole.size());
                        const Bytes file(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
                        for (bool trickle : { false, true }) {
                            SCOPED_TRACE(header + " cut at " + std::to_string(cut) + (trickle ? " trickling" : ""));
                            const Decoded bytewise = DecodeRaw(file, trickle, false);
                            const Decoded bulk = DecodeRaw(file, trickle, true);
                            EXPECT_EQ(bulk.Message, bytewise.Message);
                            EXPECT_EQ(bulk.Width, bytewise.Width);
                            EXPECT_EQ(bulk.Height, bytewise.Height);
                            EXPECT_EQ(bulk.Format, bytewise.Format);
                            EXPECT_EQ(bulk.Pixels, bytewise.Pixels);
                            // Without pixels the last header number may end the file.
                            if (cut == whole.size() || data.empty()) {
                                EXPECT_EQ(bulk.Message, "");
                                EXPECT_EQ(bulk.Width, width);
                                EXPECT_EQ(bulk.Height, height);
                            } else {
                                EXPECT_NE(bulk.Message, "");
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(PortableMaps, HeaderRecordAndSignature)
{
    struct Header {
        std::string File;
        uint32_t Width, Height;
        uint8_t Bits, Samples;
        TColorSchemeKind Scheme;
    };
    // Maximum 1000 reports 16 bits per sample; P0 still returns true with zero fields and
    // ckUnknown.
    const Header headers[] = { { "P4\n9 3\n", 9, 3, 1, 1, ckIndexed }, { "P5\n# c\n7 2 255\n", 7, 2, 8, 1, ckIndexed },
        { "P6\n5 4\n255\n", 5, 4, 8, 3, ckRGB }, { "P6 5 4 1000\n", 5, 4, 16, 3, ckRGB },
        { "P0\n5 4\n", 0, 0, 0, 0, ckUnknown } };
    for (const Header& h : headers) {
        TPPMGraphic p;
        const Bytes file = Text(h.File);
        TMemoryStream stream(file.data(), file.size());
        ASSERT_TRUE(p.ReadImageProperties(stream, 0)) << h.File;
        EXPECT_EQ(p.ImageProperties.Width, h.Width);
        EXPECT_EQ(p.ImageProperties.Height, h.Height);
        EXPECT_EQ(p.ImageProperties.BitsPerSample, h.Bits);
        EXPECT_EQ(p.ImageProperties.SamplesPerPixel, h.Samples);
        EXPECT_EQ(p.ImageProperties.ColorScheme, h.Scheme);
        EXPECT_EQ(p.ImageProperties.BitsPerPixel, h.Bits * h.Samples);
    }
    // The magic must be an uppercase P with a known kind, and a file that ends right after the
    // digits of its maximum is refused.
    const std::pair<std::string, bool> signatures[] = { { "P6\n1 1\n255\nabc", true }, { "P7\n1 1\n255\nabc", false },
        { "P6\n1 1\n25", false }, { "p6\n1 1\n255\nabc", false } };
    for (const auto& [file, expected] : signatures) {
        const Bytes bytes = Text(file);
        TMemoryStream stream(bytes.data(), bytes.size());
        EXPECT_EQ(TPPMGraphic().CanLoadStream(stream), expected) << file;
        EXPECT_EQ(stream.Position(), 0);
    }
}

} // namespace
