// CCITT fax decoders: the one-dimensional run-length codes of ITU-T T.4.
#include "RasterCompression.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// One code table entry: Bits is the code as a string of '0' and '1' characters, first transmitted
// bit first, and Run is the run length in pixels or one of the decoder's special codes for the
// shared end-of-line and invalid entries.
struct TFaxCode {
    const char* Bits;
    int32_t Run;
};

// ITU-T T.4, table 2: terminating codes (runs 0 to 63) and make-up codes (64 to 1728) of white runs.
constexpr TFaxCode WhiteCodes[] = {
    { "00110101", 0 }, { "000111", 1 }, { "0111", 2 }, { "1000", 3 }, { "1011", 4 }, { "1100", 5 },
    { "1110", 6 }, { "1111", 7 }, { "10011", 8 }, { "10100", 9 }, { "00111", 10 }, { "01000", 11 },
    { "001000", 12 }, { "000011", 13 }, { "110100", 14 }, { "110101", 15 }, { "101010", 16 },
    { "101011", 17 }, { "0100111", 18 }, { "0001100", 19 }, { "0001000", 20 }, { "0010111", 21 },
    { "0000011", 22 }, { "0000100", 23 }, { "0101000", 24 }, { "0101011", 25 }, { "0010011", 26 },
    { "0100100", 27 }, { "0011000", 28 }, { "00000010", 29 }, { "00000011", 30 }, { "00011010", 31 },
    { "00011011", 32 }, { "00010010", 33 }, { "00010011", 34 }, { "00010100", 35 }, { "00010101", 36 },
    { "00010110", 37 }, { "00010111", 38 }, { "00101000", 39 }, { "00101001", 40 }, { "00101010", 41 },
    { "00101011", 42 }, { "00101100", 43 }, { "00101101", 44 }, { "00000100", 45 }, { "00000101", 46 },
    { "00001010", 47 }, { "00001011", 48 }, { "01010010", 49 }, { "01010011", 50 }, { "01010100", 51 },
    { "01010101", 52 }, { "00100100", 53 }, { "00100101", 54 }, { "01011000", 55 }, { "01011001", 56 },
    { "01011010", 57 }, { "01011011", 58 }, { "01001010", 59 }, { "01001011", 60 }, { "00110010", 61 },
    { "00110011", 62 }, { "00110100", 63 },
    { "11011", 64 }, { "10010", 128 }, { "010111", 192 }, { "0110111", 256 }, { "00110110", 320 },
    { "00110111", 384 }, { "01100100", 448 }, { "01100101", 512 }, { "01101000", 576 }, { "01100111", 640 },
    { "011001100", 704 }, { "011001101", 768 }, { "011010010", 832 }, { "011010011", 896 },
    { "011010100", 960 }, { "011010101", 1024 }, { "011010110", 1088 }, { "011010111", 1152 },
    { "011011000", 1216 }, { "011011001", 1280 }, { "011011010", 1344 }, { "011011011", 1408 },
    { "010011000", 1472 }, { "010011001", 1536 }, { "010011010", 1600 }, { "011000", 1664 },
    { "010011011", 1728 },
};

// ITU-T T.4, table 2: the same for black runs.
constexpr TFaxCode BlackCodes[] = {
    { "0000110111", 0 }, { "010", 1 }, { "11", 2 }, { "10", 3 }, { "011", 4 }, { "0011", 5 }, { "0010", 6 },
    { "00011", 7 }, { "000101", 8 }, { "000100", 9 }, { "0000100", 10 }, { "0000101", 11 },
    { "0000111", 12 }, { "00000100", 13 }, { "00000111", 14 }, { "000011000", 15 }, { "0000010111", 16 },
    { "0000011000", 17 }, { "0000001000", 18 }, { "00001100111", 19 }, { "00001101000", 20 },
    { "00001101100", 21 }, { "00000110111", 22 }, { "00000101000", 23 }, { "00000010111", 24 },
    { "00000011000", 25 }, { "000011001010", 26 }, { "000011001011", 27 }, { "000011001100", 28 },
    { "000011001101", 29 }, { "000001101000", 30 }, { "000001101001", 31 }, { "000001101010", 32 },
    { "000001101011", 33 }, { "000011010010", 34 }, { "000011010011", 35 }, { "000011010100", 36 },
    { "000011010101", 37 }, { "000011010110", 38 }, { "000011010111", 39 }, { "000001101100", 40 },
    { "000001101101", 41 }, { "000011011010", 42 }, { "000011011011", 43 }, { "000001010100", 44 },
    { "000001010101", 45 }, { "000001010110", 46 }, { "000001010111", 47 }, { "000001100100", 48 },
    { "000001100101", 49 }, { "000001010010", 50 }, { "000001010011", 51 }, { "000000100100", 52 },
    { "000000110111", 53 }, { "000000111000", 54 }, { "000000100111", 55 }, { "000000101000", 56 },
    { "000001011000", 57 }, { "000001011001", 58 }, { "000000101011", 59 }, { "000000101100", 60 },
    { "000001011010", 61 }, { "000001100110", 62 }, { "000001100111", 63 },
    { "0000001111", 64 }, { "000011001000", 128 }, { "000011001001", 192 }, { "000001011011", 256 },
    { "000000110011", 320 }, { "000000110100", 384 }, { "000000110101", 448 }, { "0000001101100", 512 },
    { "0000001101101", 576 }, { "0000001001010", 640 }, { "0000001001011", 704 }, { "0000001001100", 768 },
    { "0000001001101", 832 }, { "0000001110010", 896 }, { "0000001110011", 960 }, { "0000001110100", 1024 },
    { "0000001110101", 1088 }, { "0000001110110", 1152 }, { "0000001110111", 1216 },
    { "0000001010010", 1280 }, { "0000001010011", 1344 }, { "0000001010100", 1408 },
    { "0000001010101", 1472 }, { "0000001011010", 1536 }, { "0000001011011", 1600 },
    { "0000001100100", 1664 }, { "0000001100101", 1728 },
};

// ITU-T T.4, table 3: extended make-up codes, shared by both colours; then the end-of-line code and the codes
// that start with eight zeros and can never be valid.
constexpr TFaxCode SharedCodes[] = {
    { "00000001000", 1792 }, { "00000001100", 1856 }, { "00000001101", 1920 }, { "000000010010", 1984 },
    { "000000010011", 2048 }, { "000000010100", 2112 }, { "000000010101", 2176 }, { "000000010110", 2240 },
    { "000000010111", 2304 }, { "000000011100", 2368 }, { "000000011101", 2432 }, { "000000011110", 2496 },
    { "000000011111", 2560 },
    { "000000000001", TCCITTDecoder::EndOfLineCode }, { "000000001", TCCITTDecoder::InvalidCode },
    { "0000000001", TCCITTDecoder::InvalidCode }, { "00000000001", TCCITTDecoder::InvalidCode },
    { "000000000000", TCCITTDecoder::InvalidCode },
};

// Values from 64 up are make-up codes, so ReadRun keeps reading after them and stops at the first
// terminating code below 64. For example, white "11011" (64) followed by "0111" (2) gives a run of
// 66.
constexpr int32_t FirstMakeUp = 64;
// Runs are cut at the row end anyway; the sum of make-up codes stops growing here.
constexpr int64_t MaxRunSum = int64_t(1) << 40;

// Maps each byte to the byte with its bit order mirrored, so bit b moves to bit 7 - b. For
// example, 0x01 becomes 0x80 and 0x03 becomes 0xC0. Being constexpr, the table below is filled at
// compile time.
constexpr std::array<uint8_t, 256> BuildReversedBytes()
{
    std::array<uint8_t, 256> table {};
    for (int i = 0; i < 256; ++i) {
        int r = 0;
        for (int b = 0; b < 8; ++b)
            if (i & (1 << b))
                r |= 0x80 >> b;
        table[size_t(i)] = uint8_t(r);
    }
    return table;
}
constexpr std::array<uint8_t, 256> ReversedBytes = BuildReversedBytes();

} // namespace

// Mirrors the bits of Count bytes in place through the table; a Count of zero leaves the buffer
// untouched.
void ReverseBitOrder(uint8_t* P, size_t Count)
{
    for (size_t i = 0; i < Count; ++i)
        P[i] = ReversedBytes[P[i]];
}

// ---- TCCITTDecoder ----

TCCITTDecoder::TCCITTDecoder(uint32_t Options, bool SwapBits, bool WordAligned, uint32_t Width)
    : FWidth(Width)
    , FStride((Width + 7) / 8)
    , FOptions(Options)
    , FSwapBits(SwapBits)
    , FWordAligned(WordAligned)
{
    // Both code trees must exist before ReadRun walks them, so each decoder builds its own here.
    BuildCodeTrees();
}

// Walks from the root (node 0), adding a node for each bit that has no child yet, and stores Value
// in the node the last bit reaches. A child index of 0 means "no child"; this cannot be confused
// with a real child because the root is never anyone's child.
void TCCITTDecoder::AddCode(TCodeTree& Tree, const char* Bits, int32_t Value)
{
    uint32_t node = 0;
    for (const char* b = Bits; *b; ++b) {
        uint32_t& child = *b == '1' ? Tree[node].Child1 : Tree[node].Child0;
        if (child == 0) {
            child = uint32_t(Tree.size());
            Tree.emplace_back(); // invalidates the reference, which is not used again
        }
        // The child index is read again through Tree, because emplace_back may have moved the
        // nodes that the earlier reference pointed into.
        node = *b == '1' ? Tree[node].Child1 : Tree[node].Child0;
    }
    Tree[node].Value = Value;
}

void TCCITTDecoder::BuildCodeTrees()
{
    // Resetting each tree to a lone root keeps a rebuild from adding codes on top of old ones. The
    // shared codes then go into both trees after the colour-specific codes.
    FWhiteTree.assign(1, {});
    FBlackTree.assign(1, {});
    for (const TFaxCode& c : WhiteCodes)
        AddCode(FWhiteTree, c.Bits, c.Run);
    for (const TFaxCode& c : BlackCodes)
        AddCode(FBlackTree, c.Bits, c.Run);
    for (const TFaxCode& c : SharedCodes) {
        AddCode(FWhiteTree, c.Bits, c.Run);
        AddCode(FBlackTree, c.Bits, c.Run);
    }
}

// Dest is zeroed first, so white pixels (0 bits) need no writing and FillRun only has to set black
// bits. Negative sizes count as zero. The result is the number of whole rows that fit: with Width
// 1728, FStride is 216, and an UnpackedSize of 2200 gives 10 rows, leaving the last 40 bytes
// untouched.
uint32_t TCCITTDecoder::StartStrip(const uint8_t* Source, int32_t PackedSize, uint8_t* Dest, int32_t UnpackedSize)
{
    const size_t packed = PackedSize > 0 ? size_t(PackedSize) : 0;
    const size_t unpacked = UnpackedSize > 0 ? size_t(UnpackedSize) : 0;
    if (unpacked > 0)
        std::memset(Dest, 0, unpacked);
    FSource = Source;
    if (FSwapBits && packed > 0) {
        // The caller's bytes stay as they are; the reversed copy is decoded instead.
        FSwapped.assign(Source, Source + packed);
        ReverseBitOrder(FSwapped.data(), packed);
        FSource = FSwapped.data();
    }
    FBitPos = 0;
    // NextBit returns -1 once FBitPos reaches this total.
    FBitCount = uint64_t(packed) * 8;
    FDest = Dest;
    StartRow(0);
    // A stride of zero (Width 0) gives no rows, which also avoids dividing by zero.
    return FStride > 0 ? uint32_t(std::min<size_t>(unpacked / FStride, UINT32_MAX)) : 0;
}

// Reads the most significant bit first: bit position 0 is 0x80 of byte 0. For example, the byte
// 0xA0 yields 1, 0, 1 at positions 0 to 2.
int TCCITTDecoder::NextBit()
{
    if (FBitPos >= FBitCount)
        return -1;
    const int bit = (FSource[FBitPos >> 3] >> (7 - (FBitPos & 7))) & 1;
    ++FBitPos;
    return bit;
}

// Decodes one run by walking the tree a bit at a time until it reaches a leaf, summing make-up
// values until a terminating code arrives. If the bits run out, Complete is cleared and the length
// summed so far is kept. A pattern that leaves the tree yields InvalidCode, and a negative leaf
// value (end-of-line or invalid) is returned as the Code.
TCCITTDecoder::TRun TCCITTDecoder::ReadRun(bool White)
{
    const TCodeTree& tree = White ? FWhiteTree : FBlackTree;
    TRun run;
    for (;;) {
        uint32_t node = 0;
        bool consumed = false;
        for (;;) {
            const TCodeTreeNode& n = tree[node];
            if (n.Child0 == 0 && n.Child1 == 0)
                break;
            const int bit = NextBit();
            if (bit < 0) {
                run.Complete = false;
                return run;
            }
            consumed = true;
            const uint32_t child = bit ? n.Child1 : n.Child0;
            if (child == 0) {
                // A bit pattern no code starts with.
                run.Code = InvalidCode;
                return run;
            }
            node = child;
        }
        const int32_t value = tree[node].Value;
        // A root that is itself a leaf, meaning an empty tree, consumes nothing and is treated as
        // invalid rather than looping forever.
        if (!consumed || value < 0) {
            run.Code = value < 0 ? value : InvalidCode;
            return run;
        }
        // The cap keeps long chains of make-up codes from overflowing int64_t; FillRun clips the
        // run to the row width anyway.
        run.Length = std::min(run.Length + value, MaxRunSum);
        if (value < FirstMakeUp)
            return run;
    }
}

void TCCITTDecoder::StartRow(uint32_t Row)
{
    // Rows lie FStride bytes apart in Dest.
    FRow = FDest + size_t(Row) * FStride;
    FColumn = 0;
}

bool TCCITTDecoder::FillRun(int64_t Length, bool White)
{
    // Negative lengths count as zero, and the run never reaches past FWidth. Only black runs write
    // bits; the return value says whether the row is now full.
    const uint32_t end = uint32_t(std::min<int64_t>(int64_t(FColumn) + std::max<int64_t>(Length, 0), FWidth));
    if (!White && end > FColumn) {
        uint32_t x = FColumn;
        // Leading bits up to a byte boundary, whole bytes, then the trailing bits.
        while (x < end && (x & 7) != 0)
            FRow[x >> 3] |= uint8_t(0x80 >> (x & 7)), ++x;
        // Example: FColumn 5, Length 12, black gives end 17. Bits 5 to 7 are set one by one, then
        // whole = (17 - 8) / 8 = 1 byte of 0xFF covers columns 8 to 15, and column 16 sets 0x80 of
        // byte 2.
        const uint32_t whole = (end - x) / 8;
        std::memset(FRow + (x >> 3), 0xFF, whole);
        x += whole * 8;
        while (x < end)
            FRow[x >> 3] |= uint8_t(0x80 >> (x & 7)), ++x;
    }
    FColumn = end;
    return FColumn >= FWidth;
}

void TCCITTDecoder::AlignSource()
{
    // Rounds up to the next byte, and then to the next 16 bits when word aligned. For example, 13
    // becomes 16, which stays 16; 17 becomes 24, and word alignment takes it to 32.
    FBitPos = (FBitPos + 7) & ~uint64_t(7);
    if (FWordAligned)
        FBitPos = (FBitPos + 15) & ~uint64_t(15);
}

// ---- Group 3 ----

bool TCCITTFax3Decoder::SynchronizeOnEOL()
{
    // Counts consecutive zero bits; a 1 after at least 11 zeros is taken as an end-of-line code,
    // fill zeros included, and is consumed. The function returns false when the bits run out.
    int zeros = 0;
    for (;;) {
        const int bit = NextBit();
        if (bit < 0)
            return false;
        if (bit == 1 && zeros >= 11)
            return true;
        zeros = bit ? 0 : zeros + 1;
    }
}

// Every row begins after an end-of-line code, unless the previous row's decoding already consumed
// one. Runs alternate colour starting with white. A row ends when it is full, when an invalid code
// appears, or when the bits run out; rows never reached stay white from StartStrip's clearing.
void TCCITTFax3Decoder::Decode(const uint8_t*& Source, uint8_t*& Dest, int32_t PackedSize, int32_t UnpackedSize)
{
    const uint32_t rows = StartStrip(Source, PackedSize, Dest, UnpackedSize);
    bool atRowStart = false; // the last row ended on an end-of-line code, so the next row begins right here
    for (uint32_t row = 0; row < rows && BitsLeft(); ++row) {
        if (!atRowStart && !SynchronizeOnEOL())
            return;
        atRowStart = false;
        StartRow(row);
        bool white = true;
        for (;;) {
            const TRun run = ReadRun(white);
            if (run.Code == EndOfLineCode) {
                atRowStart = true;
                break;
            }
            // Any other code abandons the rest of this row; the next row resynchronizes on an
            // end-of-line code.
            if (run.Code != 0)
                break;
            // An incomplete run still fills the pixels that were read before decoding stops.
            if (FillRun(run.Length, white) || !run.Complete)
                break;
            white = !white;
        }
    }
}

// ---- Modified Huffman ----

void TCCITTMHDecoder::Decode(const uint8_t*& Source, uint8_t*& Dest, int32_t PackedSize, int32_t UnpackedSize)
{
    // Modified Huffman rows carry no end-of-line codes: a row ends only when FillRun reports it
    // full, and the next row then starts on an aligned bit position.
    const uint32_t rows = StartStrip(Source, PackedSize, Dest, UnpackedSize);
    uint32_t row = 0;
    bool white = true;
    while (row < rows && BitsLeft()) {
        const TRun run = ReadRun(white);
        // Stops once the bits ran out with nothing summed for this run.
        if (!run.Complete && run.Length == 0)
            return;
        // Zero runs, end-of-line and invalid codes only change the colour.
        if (run.Code == 0 && run.Length > 0 && FillRun(run.Length, white)) {
            // Each new row starts on a byte boundary, or on a 16-bit boundary when word aligned.
            AlignSource();
            // StartRow is only called for rows inside Dest, so FRow never points past the buffer.
            if (++row < rows)
                StartRow(row);
            white = true;
            continue;
        }
        white = !white;
    }
}
