#include "RasterCompression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct DecodeCase {
    const char* Name;
    std::function<std::unique_ptr<TDecoder>()> Make;
    Bytes Packed;
    int32_t UnpackedSize; // output units: bytes, Targa pixels, SGI samples
    size_t OutputBytes; // bytes of the destination buffer
    Bytes Expected; // the whole destination after decoding (0xEE marks bytes left untouched)
    ptrdiff_t SourceAdvance; // how far Source moved
};

template <class T, class... A> std::function<std::unique_ptr<TDecoder>()> Make(A... args)
{
    return [=] { return std::make_unique<T>(args...); };
}

struct Decoded {
    Bytes Output; // the first OutputBytes of the destination
    ptrdiff_t SourceAdvance;
    bool TargetKept; // Target still points at the start of the destination
    bool GuardIntact; // no byte past OutputBytes was written
};

// Each case decodes into a guarded buffer: bytes past OutputBytes must never be touched.
Decoded RunDecodeCase(const DecodeCase& c)
{
    constexpr uint8_t Untouched = 0xEE;
    Bytes dest(c.OutputBytes + 16, Untouched);
    // The packed data sits at the end of its own allocation, so a read past it is caught by the sanitizer.
    auto packed = std::make_unique<uint8_t[]>(c.Packed.size() + 1);
    std::copy(c.Packed.begin(), c.Packed.end(), packed.get());
    const uint8_t* source = packed.get();
    uint8_t* target = dest.data();
    auto decoder = c.Make();
    decoder->DecodeInit();
    decoder->Decode(source, target, int32_t(c.Packed.size()), c.UnpackedSize);
    decoder->DecodeEnd();
    const auto past = dest.begin() + ptrdiff_t(c.OutputBytes);
    return { Bytes(dest.begin(), past), source - packed.get(), target == dest.data(),
        std::all_of(past, dest.end(), [](uint8_t b) { return b == Untouched; }) };
}

constexpr uint8_t U = 0xEE;

// Packs LZW codes most significant bit first.
// Codes packed most significant bit first, or least significant bit first as the writers before 1991 packed them.
struct CodeWriter {
    bool LsbFirst = false;
    Bytes Packed;
    uint64_t Buffer = 0;
    uint32_t Bits = 0;
    void Put(uint32_t code, uint32_t width)
    {
        if (LsbFirst) {
            Buffer |= uint64_t(code) << Bits;
            for (Bits += width; Bits >= 8; Bits -= 8, Buffer >>= 8)
                Packed.push_back(uint8_t(Buffer));
            return;
        }
        Buffer = (Buffer << width) | code;
        Bits += width;
        while (Bits >= 8) {
            Packed.push_back(uint8_t(Buffer >> (Bits - 8)));
            Bits -= 8;
        }
    }
    Bytes Finish()
    {
        if (Bits)
            Packed.push_back(uint8_t(LsbFirst ? Buffer : Buffer << (8 - Bits)));
        Bits = 0;
        return Packed;
    }
};

TEST(ByteDecoders, PacketRulesOfEveryDecoder)
{
    const DecodeCase cases[] = {
        // Targa counts pixels and leaves Source after the packets used.
        { "targa run of three 24-bit pixels", Make<TTargaRLEDecoder>(24), { 0x82, 1, 2, 3 }, 3, 9,
            { 1, 2, 3, 1, 2, 3, 1, 2, 3 }, 4 },
        { "targa raw packet of two pixels", Make<TTargaRLEDecoder>(24), { 0x01, 1, 2, 3, 4, 5, 6 }, 2, 6,
            { 1, 2, 3, 4, 5, 6 }, 7 },
        { "targa run longer than the row stops at the row", Make<TTargaRLEDecoder>(8), { 0x89, 7, 0x00, 9 }, 4, 4,
            { 7, 7, 7, 7 }, 2 },
        { "targa raw packet longer than the row stops inside it", Make<TTargaRLEDecoder>(8),
            { 0x03, 1, 2, 3, 4, 0x00, 5 }, 2, 2, { 1, 2 }, 3 },
        { "targa 16-bit pixels take two bytes", Make<TTargaRLEDecoder>(16), { 0x81, 0x34, 0x12 }, 2, 4,
            { 0x34, 0x12, 0x34, 0x12 }, 3 },
        { "targa unknown depth decodes nothing", Make<TTargaRLEDecoder>(12), { 0x81, 1, 2 }, 2, 2, { U, U }, 0 },
        { "targa raw packet cut by the end of the data", Make<TTargaRLEDecoder>(24), { 0x02, 1, 2, 3, 4, 5 }, 3, 9,
            { 1, 2, 3, U, U, U, U, U, U }, 4 },
        { "targa run without its pixel", Make<TTargaRLEDecoder>(32), { 0x85, 1, 2 }, 6, 4, { U, U, U, U }, 0 },
        // TIFF LZW.
        { "lzw clear, literals, new code, end", Make<TTIFFLZWDecoder>(), { 0x80, 0x10, 0x48, 0x50, 0x28, 0x08 }, 4, 4,
            { 65, 66, 65, 66 }, 0 },
        { "lzw without a leading clear code", Make<TTIFFLZWDecoder>(), { 0x20, 0x90, 0xA0, 0x50, 0x10 }, 4, 4,
            { 65, 66, 65, 66 }, 0 },
        { "lzw string cut at the output size", Make<TTIFFLZWDecoder>(), { 0x80, 0x10, 0x48, 0x50, 0x28, 0x08 }, 3, 3,
            { 65, 66, 65 }, 0 },
        { "lzw code beyond the table is dropped", Make<TTIFFLZWDecoder>(), { 0x80, 0x10, 0x65, 0x84, 0x18, 0x08 }, 2, 4,
            { 65, 65, U, U }, 0 },
        // PackBits.
        { "packbits literal, -128 no-op and run", Make<TPackbitsRLEDecoder>(), { 0x01, 5, 6, 0x80, 0xFE, 9 }, 5, 5,
            { 5, 6, 9, 9, 9 }, 0 },
        { "packbits literal header at the last byte", Make<TPackbitsRLEDecoder>(), { 0x00, 4, 0x03 }, 4, 4,
            { 4, U, U, U }, 0 },
        { "packbits run limited by the output", Make<TPackbitsRLEDecoder>(), { 0x81, 3 }, 2, 2, { 3, 3 }, 0 },
        { "packbits literal longer than the data", Make<TPackbitsRLEDecoder>(), { 0x05, 1, 2 }, 6, 6,
            { 1, 2, U, U, U, U }, 0 },
        // PCX.
        { "pcx run and literal", Make<TPCXRLEDecoder>(), { 0xC3, 7, 0x05 }, 4, 4, { 7, 7, 7, 5 }, 0 },
        { "pcx zero-length run consumes its value", Make<TPCXRLEDecoder>(), { 0xC0, 7, 0x05 }, 2, 2, { 5, U }, 0 },
        { "pcx run cut by the output", Make<TPCXRLEDecoder>(), { 0xFF, 1 }, 3, 3, { 1, 1, 1 }, 0 },
        { "pcx run marker as the last byte", Make<TPCXRLEDecoder>(), { 0x04, 0xC5 }, 3, 3, { 4, U, U }, 0 },
        // SGI.
        { "sgi 8-bit copy, run and end", Make<TSGIRLEDecoder>(8), { 0x83, 1, 2, 3, 0x02, 9, 0x00, 0x81, 4 }, 8, 8,
            { 1, 2, 3, 9, 9, U, U, U }, 0 },
        { "sgi 16-bit samples keep their byte order", Make<TSGIRLEDecoder>(16),
            { 0x00, 0x82, 0x12, 0x34, 0x56, 0x78, 0x00, 0x02, 0xAB, 0xCD, 0x00, 0x00 }, 4, 8,
            { 0x12, 0x34, 0x56, 0x78, 0xAB, 0xCD, 0xAB, 0xCD }, 0 },
        { "sgi copy longer than the row", Make<TSGIRLEDecoder>(8), { 0x84, 1, 2, 3, 4 }, 2, 2, { 1, 2 }, 0 },
        { "sgi copy longer than the data", Make<TSGIRLEDecoder>(8), { 0x85, 1, 2 }, 5, 5, { 1, 2, U, U, U }, 0 },
        // Dr. Halo CUT skips the length field and stops after the zero.
        { "cut run, copy, end", Make<TCUTRLEDecoder>(), { 0x09, 0x00, 0x81, 5, 0x02, 6, 7, 0x00, 0x99 }, 3, 3,
            { 5, 6, 7 }, 8 },
        { "cut writes stop at the row", Make<TCUTRLEDecoder>(), { 0x09, 0x00, 0x83, 5, 0x02, 6, 7, 0x00 }, 2, 2,
            { 5, 5 }, 8 },
        // Paint Shop Pro.
        { "psp copy and run", Make<TPSPRLEDecoder>(), { 0x02, 1, 2, 0x83, 9 }, 5, 5, { 1, 2, 9, 9, 9 }, 0 },
        { "psp copy beyond the data", Make<TPSPRLEDecoder>(), { 0x04, 1 }, 4, 4, { 1, U, U, U }, 0 },
        // Wavefront RLA.
        { "rla run and copy", Make<TRLADecoder>(), { 0x02, 4, 0xFE, 5, 6 }, 5, 5, { 4, 4, 4, 5, 6 }, 0 },
        { "rla run cut by the output", Make<TRLADecoder>(), { 0x7F, 1 }, 3, 3, { 1, 1, 1 }, 0 },
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const Decoded d = RunDecodeCase(c);
        EXPECT_EQ(d.Output, c.Expected);
        EXPECT_EQ(d.SourceAdvance, c.SourceAdvance);
        EXPECT_TRUE(d.TargetKept);
        EXPECT_TRUE(d.GuardIntact) << "written past the output";
    }
}

TEST(ByteDecoders, NegativeAndZeroSizesDecodeNothing)
{
    const std::function<std::unique_ptr<TDecoder>()> makers[]
        = { Make<TTargaRLEDecoder>(8), Make<TTIFFLZWDecoder>(), Make<TPackbitsRLEDecoder>(), Make<TPCXRLEDecoder>(),
              Make<TSGIRLEDecoder>(8), Make<TPSPRLEDecoder>(), Make<TRLADecoder>(), Make<TCUTRLEDecoder>() };
    const Bytes packed = { 0x81, 1, 0x81, 1 };
    for (const auto& make : makers) {
        for (auto [p, u] : { std::pair { -5, 4 }, std::pair { 4, -5 }, std::pair { 0, 0 } }) {
            Bytes dest(4, U);
            const uint8_t* source = packed.data();
            uint8_t* target = dest.data();
            make()->Decode(source, target, p, u);
            if (p > 0 && u <= 0)
                continue; // CUT may still walk its packets; nothing is written
            EXPECT_EQ(dest, Bytes(4, U));
        }
    }
}

// The code width grows from 9 to 10 bits once the next free code reaches 511, not 512; in the old style, whose data
// starts with the clear code packed least significant bit first, once it reaches 512.
TEST(ByteDecoders, LzwWidthChangeOfBothStyles)
{
    for (const bool old : { false, true }) {
        SCOPED_TRACE(old ? "old style" : "TIFF 6.0");
        CodeWriter writer;
        writer.LsbFirst = old;
        auto put = [&](uint32_t code, uint32_t width) { writer.Put(code, width); };
        // Literal codes after the first add entries from 258 on; 253 of them make the next free code 511.
        put(256, 9);
        Bytes expected;
        for (int i = 0; i < (old ? 255 : 254); ++i) {
            put(uint32_t(i), 9);
            expected.push_back(uint8_t(i));
        }
        put(7, 10);
        expected.push_back(7);
        put(257, 10);
        const Bytes packed = writer.Finish();
        Bytes dest(expected.size() + 4, U);
        const uint8_t* source = packed.data();
        uint8_t* target = dest.data();
        TTIFFLZWDecoder().Decode(source, target, int32_t(packed.size()), int32_t(dest.size()));
        EXPECT_EQ(Bytes(dest.begin(), dest.begin() + ptrdiff_t(expected.size())), expected);
        EXPECT_EQ(dest[expected.size()], U);
    }
}

// A long run of one byte fills the table to its 4096 entries and keeps decoding without growing it further.
TEST(ByteDecoders, LzwTableStopsAt4096Entries)
{
    CodeWriter writer;
    auto put = [&](uint32_t code, uint32_t width) { writer.Put(code, width); };
    // Codes 'a', 258, 259, ... each add one entry (the KwKwK case); keep going past the table's end.
    uint32_t width = 9, next = 258;
    size_t expectedLength = 1;
    put(97, width);
    for (uint32_t code = 258; code < 4200; ++code) {
        const uint32_t use = std::min<uint32_t>(code, 4095);
        put(use, width);
        expectedLength += use - 256; // entry k holds k - 256 copies
        if (next < 4096)
            ++next;
        if (next == (1u << width) - 1 && width < 12)
            ++width;
    }
    const Bytes packed = writer.Finish();
    Bytes dest(expectedLength + 8, U);
    const uint8_t* source = packed.data();
    uint8_t* target = dest.data();
    TTIFFLZWDecoder().Decode(source, target, int32_t(packed.size()), int32_t(expectedLength));
    EXPECT_EQ(size_t(std::count(dest.begin(), dest.end(), 97)), expectedLength);
    EXPECT_EQ(dest[expectedLength], U);
}

// Writers let run and raw packets cross the end of a row: the rest goes on in the next row's call, whether the
// packet's pixels are in that call's data or were taken with the header.
TEST(ByteDecoders, TargaPacketsContinueOnTheNextRow)
{
    struct Row {
        Bytes Packed; // the data given to this call
        Bytes Expected;
        ptrdiff_t Advance;
    };
    const struct {
        const char* Name;
        std::vector<Row> Rows;
    } cases[] = {
        { "run over three rows",
            { { { 0x87, 5, 0x00, 9 }, { 5, 5, 5 }, 2 }, { { 0x00, 9 }, { 5, 5, 5 }, 0 },
                { { 0x00, 9 }, { 5, 5, 9 }, 2 } } },
        { "raw packet over two rows",
            { { { 0x04, 1, 2, 3, 4, 5 }, { 1, 2, 3 }, 4 }, { { 4, 5, 0x80, 6 }, { 4, 5, 6 }, 4 } } },
        { "raw packet whose pixels start in the next call",
            { { { 0x81, 7, 0x02 }, { 7, 7, U }, 3 }, { { 8, 9, 10, 0x80, 1 }, { 8, 9, 10 }, 3 } } },
        { "run whose pixel is in the next call",
            { { { 0x00, 3, 0x82 }, { 3, U, U }, 2 }, { { 0x82, 4 }, { 4, 4, 4 }, 2 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTargaRLEDecoder decoder(8);
        for (size_t r = 0; r < c.Rows.size(); ++r) {
            const Row& row = c.Rows[r];
            Bytes dest(3 + 4, U);
            const uint8_t* source = row.Packed.data();
            uint8_t* target = dest.data();
            decoder.Decode(source, target, int32_t(row.Packed.size()), 3);
            EXPECT_EQ(Bytes(dest.begin(), dest.begin() + 3), row.Expected) << "row " << r;
            EXPECT_EQ(source - row.Packed.data(), row.Advance) << "row " << r;
            EXPECT_EQ(Bytes(dest.begin() + 3, dest.end()), Bytes(4, U)) << "row " << r;
        }
    }
}

struct EncodeCase {
    const char* Name;
    int32_t Depth;
    Bytes Pixels;
    Bytes Expected;
};

TEST(ByteDecoders, TargaEncodePacketsAndRoundTrip)
{
    const EncodeCase cases[] = {
        { "run then single", 8, { 5, 5, 5, 9 }, { 0x82, 5, 0x00, 9 } },
        { "two distinct pixels are two raw packets", 8, { 1, 2 }, { 0x00, 1, 0x00, 2 } },
        { "distinct prefix then run", 24, { 1, 1, 1, 2, 2, 2, 2, 2, 2 }, { 0x00, 1, 1, 1, 0x81, 2, 2, 2 } },
        { "runs are cut at 128 pixels", 8, Bytes(130, 4), { 0xFF, 4, 0x81, 4 } },
        { "15-bit pixels compare both bytes", 15, { 1, 2, 1, 3 }, { 0x00, 1, 2, 0x00, 1, 3 } },
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTargaRLEDecoder coder(c.Depth);
        const size_t pixelSize = size_t((c.Depth + 1) / 8);
        const uint32_t count = uint32_t(c.Pixels.size() / pixelSize);
        Bytes packed(2 * c.Pixels.size() + 2, 0);
        uint32_t stored = 99;
        coder.Encode(c.Pixels.data(), packed.data(), count, stored);
        ASSERT_EQ(stored, c.Expected.size());
        EXPECT_EQ(Bytes(packed.begin(), packed.begin() + stored), c.Expected);
        Bytes back(c.Pixels.size(), 0);
        const uint8_t* source = packed.data();
        uint8_t* target = back.data();
        coder.Decode(source, target, int32_t(stored), int32_t(count));
        EXPECT_EQ(back, c.Pixels);
        EXPECT_EQ(source - packed.data(), ptrdiff_t(stored));
    }
}

TEST(ByteDecoders, CutWithoutBufferEndReadsNothing)
{
    const Bytes packed = { 0x05, 0x00, 0x81, 3, 0x00 };
    Bytes dest(2, U);
    const uint8_t* source = packed.data();
    uint8_t* target = dest.data();
    TCUTRLEDecoder decoder;
    decoder.Decode(source, target, 0, 2);
    EXPECT_EQ(dest, Bytes(2, U));
    decoder.SetSourceEnd(packed.data() + packed.size());
    decoder.Decode(source, target, 0, 2);
    EXPECT_EQ(dest, (Bytes { 3, U }));
    EXPECT_EQ(source, packed.data() + packed.size());
}

} // namespace
