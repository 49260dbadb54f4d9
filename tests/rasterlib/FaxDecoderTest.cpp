// The CCITT fax decoders on hand-coded rows (the codes are those of ITU-T T.4). Whole libtiff-written pages are
// compared with tifftopnm in the TIFF conformance table.

#include "RasterCompression.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Packs a string of '0' and '1' (blanks ignored) most significant bit first, padding the last byte with zeros.
Bytes Bits(const std::string& text)
{
    // used counts the bits already filled in the last byte; starting it at 8 makes the first digit
    // open a new byte, so text with no digits gives an empty vector. For example "1000 11" sets
    // 0x80, 0x08 and 0x04 and packs to the single byte 0x8C.
    Bytes out;
    int used = 8;
    for (char c : text) {
        if (c != '0' && c != '1')
            continue;
        if (used == 8) {
            out.push_back(0);
            used = 0;
        }
        if (c == '1')
            out.back() |= uint8_t(0x80 >> used);
        ++used;
    }
    return out;
}

// Group3 selects TCCITTFax3Decoder; MH and MHWord both select TCCITTMHDecoder and differ only in
// its third constructor argument, which is true for MHWord alone.
enum class Kind { Group3, MH, MHWord };

// One row of the HandCodedRows table: Codes goes through Bits, and Width with Rows fixes how many
// output bytes Decode compares with Expected.
struct FaxCase {
    const char* Name;
    Kind Type;
    uint32_t Width;
    std::string Codes;
    size_t Rows;
    Bytes Expected; // the rows, (Width + 7) / 8 bytes each
};

Bytes Decode(Kind type, uint32_t width, const Bytes& packed, size_t rows, bool swapBits = false)
{
    std::unique_ptr<TDecoder> decoder;
    if (type == Kind::Group3)
        decoder = std::make_unique<TCCITTFax3Decoder>(0, swapBits, false, width);
    else
        decoder = std::make_unique<TCCITTMHDecoder>(0, swapBits, type == Kind::MHWord, width);
    // Rows are padded to whole bytes: width 12 gives 2 bytes a row, so 2 rows give 4 bytes; at
    // width 8 the size equals the row count.
    const size_t size = rows * ((width + 7) / 8);
    // Guard bytes after the rows must never be written; the packed bytes end their own allocation.
    Bytes dest(size + 8, 0xEE);
    auto source = std::make_unique<uint8_t[]>(packed.size() + 1);
    std::copy(packed.begin(), packed.end(), source.get());
    const uint8_t* src = source.get();
    uint8_t* dst = dest.data();
    // The pointers are passed as variables together with the source and destination byte counts;
    // the two checks after the call require Decode to leave both where they started.
    decoder->Decode(src, dst, int32_t(packed.size()), int32_t(size));
    EXPECT_EQ(src, source.get());
    EXPECT_EQ(dst, dest.data());
    // Each of the eight guard bytes must still hold 0xEE, which catches a stray write landing up
    // to eight bytes past the last row.
    for (size_t i = size; i < dest.size(); ++i)
        EXPECT_EQ(dest[i], 0xEE) << "written past the rows at " << i;
    // Dropping the guard leaves exactly the decoded rows, so callers compare the result directly
    // with their expected bytes.
    dest.resize(size);
    return dest;
}

TEST(FaxDecoders, HandCodedRows)
{
    // Each Group 3 row here starts with this twelve-bit end-of-line code, while MH rows carry
    // none. In the first case, white 3, black 2, white 3 sets pixels 3 and 4 of the byte: 0001
    // 1000, which is 0x18.
    const std::string eol = "000000000001 ";
    const FaxCase cases[] = {
        { "group 3: white 3, black 2, white 3", Kind::Group3, 8, eol + "1000 11 1000", 1, { 0x18 } },
        { "group 3 after fill bits before the end-of-line code", Kind::Group3, 8, "0000" + eol + "1000 11 1000", 1,
            { 0x18 } },
        { "group 3: two rows", Kind::Group3, 8, eol + "1000 11 1000" + eol + "00110101 000101", 2, { 0x18, 0xFF } },
        { "MH: a row starting black begins with a white run of 0", Kind::MH, 8, "00110101 000101", 1, { 0xFF } },
        { "MH: every row starts on a byte", Kind::MH, 8, "10011 000 00110101 000101", 2, { 0x00, 0xFF } },
        { "MH word aligned: every row starts on a 16-bit boundary", Kind::MHWord, 8,
            "10011 000 00000000 00110101 000101", 2, { 0x00, 0xFF } },
        { "MH: runs past the width are cut at the row end", Kind::MH, 8, "1011 0011 000 10011", 2, { 0x0F, 0x00 } },
        { "group 3: a run past the width is cut and the next row keeps its place", Kind::Group3, 8,
            eol + "1011 0011" + eol + "1100 010 0111", 2, { 0x0F, 0x04 } },
        { "group 3: a damaged row stays white after its good runs; the next row decodes", Kind::Group3, 12,
            eol + "0111 11 000000001 1111" + eol + "00110101 010 0111 000100", 2, { 0x30, 0x00, 0x9F, 0xF0 } },
        { "group 3: a short row ended by an end-of-line code; the next row follows it", Kind::Group3, 8,
            eol + "0111 11" + eol + "1000 11 1000", 2, { 0x30, 0x18 } },
        { "group 3: data that ends inside a row leaves the rest white", Kind::Group3, 16, eol + "0111 0011 0", 2,
            { 0x3E, 0x00, 0x00, 0x00 } },
    };
    for (const FaxCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // SCOPED_TRACE attaches the case name to any mismatch, so the output names the row that
        // failed.
        EXPECT_EQ(Decode(c.Type, c.Width, Bits(c.Codes), c.Rows), c.Expected);
    }
}

TEST(FaxDecoders, MakeUpCodesAddUpToOneRun)
{
    // 2560 + 64 + 10 white, then 6 black: bits 2634 to 2639 of a 2640-pixel row.
    for (Kind k : { Kind::Group3, Kind::MH }) {
        // Only the Group 3 decoder gets the end-of-line prefix. The 2640-pixel row needs 330
        // bytes; pixels 2634 to 2639 are the low six bits of byte 329 (2634 = 329 × 8 + 2), hence
        // 0x3F, and every earlier byte stays 0.
        const std::string prefix = k == Kind::Group3 ? "000000000001 " : "";
        Bytes expected(330, 0);
        expected[329] = 0x3F;
        EXPECT_EQ(Decode(k, 2640, Bits(prefix + "000000011111 11011 00111 0010"), 1), expected);
    }
}

TEST(FaxDecoders, ReversedBitOrderDecodesTheSameRowsAndLeavesTheCallersBytes)
{
    // The same two rows as the third hand-coded case, here reversed byte by byte and decoded with
    // swapBits set to true.
    const Bytes packed = Bits("000000000001 1000 11 1000 000000000001 00110101 000101");
    Bytes reversed = packed;
    ReverseBitOrder(reversed.data(), reversed.size());
    EXPECT_EQ(reversed[2], 0x07); // 1110 0000 reversed

    TCCITTFax3Decoder decoder(0, true, false, 8);
    // dest has no guard bytes in this test; it holds exactly the two expected rows.
    Bytes dest(2, 0xEE);
    const Bytes kept = reversed;
    const uint8_t* src = reversed.data();
    uint8_t* dst = dest.data();
    decoder.Decode(src, dst, int32_t(reversed.size()), 2);
    EXPECT_EQ(dest, (Bytes { 0x18, 0xFF }));
    // The input must come out unchanged, so the bit swapping cannot be done by writing into the
    // caller's bytes.
    EXPECT_EQ(reversed, kept);
}

TEST(FaxDecoders, TwoDimensionalOptionDoesNotChangeDecoding)
{
    const Bytes packed = Bits("000000000001 1000 11 1000");
    // Options 1 is kept and reported back by Options(), yet a row of one-dimensional codes still
    // decodes to 0x18, as it does with options 0.
    TCCITTFax3Decoder decoder(1, false, false, 8);
    EXPECT_EQ(decoder.Options(), 1u);
    Bytes dest(1, 0);
    const uint8_t* src = packed.data();
    uint8_t* dst = dest.data();
    decoder.Decode(src, dst, int32_t(packed.size()), 1);
    EXPECT_EQ(dest[0], 0x18);
}

TEST(FaxDecoders, GarbageEndsWithinTheOutput)
{
    // Crash-only: no result is defined for noise; the guard bytes and the sanitizers check the bounds.
    Bytes noise(300);
    // A fixed seed gives the same noise on every run; each byte takes bits 16 to 23 of the linear
    // congruential state.
    uint32_t seed = 12345;
    for (uint8_t& b : noise)
        b = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
    // Widths below one byte, not a multiple of eight, and wide, five rows each; the results are
    // discarded, but Decode still checks the pointers and guard bytes on every call.
    for (Kind k : { Kind::Group3, Kind::MH, Kind::MHWord })
        for (uint32_t width : { 1u, 7u, 13u, 200u })
            Decode(k, width, noise, 5);
    // Forty zero bytes, one long stretch of zero bits, must also end within three rows and leave
    // the guard bytes alone.
    for (Kind k : { Kind::Group3, Kind::MH })
        Decode(k, 8, Bytes(40, 0x00), 3);
}

} // namespace
