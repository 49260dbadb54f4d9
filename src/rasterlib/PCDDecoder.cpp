// Photo-CD Huffman residual decoder.
#include "RasterCompression.h"

#include "Classes.h"
#include "RasterColor.h"

#include <array>
#include <vector>

namespace {

// Each refill asks for a full block; a shorter remainder makes ReadBuffer raise.
constexpr size_t BlockSize = 2048;
constexpr uint32_t RowHeader = 0xFFFFFE00; // the top 24 bits of a row header
// Sequence keeps a code in its top 16 bits, so longer codes end the decode.
constexpr uint32_t MaxCodeLength = 16;

// A 32-bit window on the bit stream, most significant bit first, refilled from the stream a block at a time.
class TBitWindow {
public:
    explicit TBitWindow(TStream& Stream)
        : FStream(Stream)
    {
    }
    // Shifts Count bits out of the top of Sum and refills below them until more than 24 valid bits
    // remain. From a fresh window, Advance(8) shifts out the initial zeros, reads the first block
    // and leaves its first byte in Sum's low byte.
    void Advance(uint32_t Count)
    {
        // Shifting a 32-bit value by 32 or more is undefined, so Sum is cleared explicitly.
        Sum = Count >= 32 ? 0 : Sum << Count;
        FBits -= int(Count);
        while (FBits <= 24) {
            if (FNext == FBuffer.size()) {
                // A short block raises the stream's read error: data ends inside the residuals.
                FStream.ReadBuffer(FBuffer.data(), BlockSize);
                FNext = 0;
            }
            // The byte goes just below the valid bits: with FBits at 24 the shift is 0 and it
            // lands in the low byte.
            Sum |= uint32_t(FBuffer[FNext++]) << (24 - FBits);
            FBits += 8;
        }
    }
    bool AtRowHeader() const { return (Sum & 0xFFFFFF00) == RowHeader; }
    // Moves on to the next row header: first by bytes until twelve one bits show, then by bits.
    void Synchronise()
    {
        // Searching byte by byte first is cheap; the bit-wise pass then aligns the header exactly
        // at the top of Sum.
        while ((Sum & 0xFFF000) != 0xFFF000)
            Advance(8);
        while (!AtRowHeader())
            Advance(1);
    }
    uint32_t Sum = 0;

private:
    TStream& FStream;
    std::vector<uint8_t> FBuffer = std::vector<uint8_t>(BlockSize);
    size_t FNext = BlockSize;
    int FBits = 32;
};

// Sequence holds the code left-aligned in its top Length bits and Mask selects them; a code
// matches when the top of Sum equals it.
struct TCode {
    uint32_t Length = 0;
    uint32_t Sequence = 0;
    uint32_t Mask = 0;
    int32_t Delta = 0;
};

} // namespace

void TPCDDecoder::Decode(const uint8_t*& Source, uint8_t*&, int32_t PackedSize, int32_t UnpackedSize)
{
    if (PackedSize <= 0 || UnpackedSize <= 0)
        return;
    // Source points to three plane pointers: luma, then the two chroma planes. PackedSize is the
    // width and UnpackedSize the row count; chroma planes have half the rows rounded up, so 5 rows
    // give 3.
    uint8_t* const* planes = reinterpret_cast<uint8_t* const*>(Source);
    const size_t width = size_t(PackedSize), rows = size_t(UnpackedSize);
    DecodePlanes({ planes[0], width * rows }, { planes[1], width * ((rows + 1) / 2) },
        { planes[2], width * ((rows + 1) / 2) }, uint32_t(width), uint32_t(rows));
}

void TPCDDecoder::DecodePlanes(
    std::span<uint8_t> Luma, std::span<uint8_t> Chroma1, std::span<uint8_t> Chroma2, uint32_t Width, uint32_t Rows)
{
    TBitWindow bits(FStream);
    // The largest resolution codes its chroma planes with tables of their own.
    const size_t tableCount = Width > 1536 ? 3 : 1;
    std::array<std::vector<TCode>, 3> tables;
    for (size_t t = 0; t < tableCount; ++t) {
        bits.Advance(8);
        // The stored count is one less than the entry count: 0 gives 1 code, 255 gives 256.
        const uint32_t count = (bits.Sum & 0xFF) + 1;
        for (uint32_t i = 0; i < count; ++i) {
            TCode code;
            bits.Advance(8);
            code.Length = (bits.Sum & 0xFF) + 1;
            if (code.Length > MaxCodeLength)
                return;
            bits.Advance(16);
            code.Sequence = (bits.Sum & 0xFFFF) << 16;
            bits.Advance(8);
            const uint32_t key = bits.Sum & 0xFF;
            // The delta byte is two's complement: 200 gives -56.
            code.Delta = key < 128 ? int32_t(key) : int32_t(key) - 256;
            // Length 3 gives the mask 0xE0000000.
            code.Mask = ~uint32_t(0) << (32 - code.Length);
            tables[t].push_back(code);
        }
    }
    // Skips 32 bits after the tables, then searches for the first row header.
    bits.Advance(16);
    bits.Advance(16);
    bits.Synchronise();

    std::span<uint8_t> plane;
    size_t target = 0; // the next sample of plane to correct
    const std::vector<TCode>* table = nullptr;
    for (;;) {
        if (bits.AtRowHeader()) {
            bits.Advance(16);
            // After 16 more bits, bits 9 to 21 of Sum hold the 13-bit row number; a row outside
            // the picture ends the decode, which is the loop's only return.
            const uint32_t row = (bits.Sum >> 9) & 0x1FFF;
            if (row >= Rows)
                return;
            bits.Advance(8);
            // The top two bits select the plane: 0 luma, 2 and 3 chroma, 1 aborts.
            const uint32_t kind = bits.Sum >> 30;
            bits.Advance(16);
            switch (kind) {
            case 0:
                plane = Luma;
                target = size_t(row) * Width;
                table = &tables[0];
                break;
            case 2:
                plane = Chroma1;
                // Chroma rows are shared by two picture rows: row 7 corrects chroma row 3.
                target = size_t(row / 2) * Width;
                table = &tables[1];
                break;
            case 3:
                plane = Chroma2;
                target = size_t(row / 2) * Width;
                table = &tables[2];
                break;
            default:
                Abort();
            }
            continue;
        }
        const TCode* match = nullptr;
        if (table)
            for (const TCode& code : *table)
                if ((bits.Sum & code.Mask) == code.Sequence) {
                    match = &code;
                    break;
                }
        if (!match) {
            // Without a match the rest of the row is left uncorrected and reading resumes at the
            // next row header.
            bits.Synchronise();
            continue;
        }
        // Samples past the end of the plane are not written, but the code's bits are still
        // consumed.
        if (target < plane.size())
            plane[target] = ClampByte(plane[target] + match->Delta);
        ++target;
        bits.Advance(match->Length);
    }
}
