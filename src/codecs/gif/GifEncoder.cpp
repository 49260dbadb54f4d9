/*
 * Writes one frame's pixel indices as a GIF image-data stream. EncodeFrame picks the coder,
 * run-length for pictures set to gcRLE and LZW otherwise, and EncodeImage sets up the code values.
 * It then routes all code output through a local TGIFWriter, which packs bytes into
 * length-prefixed sub-blocks. Rows reach either coder only through NextRow, which handles
 * interlaced order. The RLE coder never keeps a dictionary: it counts emitted codes to follow the
 * strings the decoder will have added, and sends runs as codes for those strings.
 */
#include "GifCodec.h"

#include <algorithm>

namespace {

// Once the width reaches this many bits, FMaxCode is set to 4096; free codes stop at 4095, so the
// width never grows past 12.
constexpr int kMaxCodeBits = 12;
// The last code the table may hand out before it is cleared.
constexpr int kLastFreeCode = 4095;
// Interlace passes: rows 0, 8, 16…, then 4, 12…, then 2, 6…, then every odd row.
constexpr int kPassStart[4] = { 0, 4, 2, 1 };
constexpr int kPassStep[4] = { 8, 8, 4, 2 };

[[noreturn]] void InvalidStreamOperation()
{
    throw Exception("Invalid stream operation");
}

// Newton's method from a power of two at or above the root; the result is floor(sqrt(value)).
int64_t IntegerSquareRoot(int64_t value)
{
    // 0 and 1 are their own roots. Example for 10: shift stops at 2 (16 >= 10), so root starts at
    // 4; next is (4+2)/2 = 3, then (3+3)/2 = 3, which stops the loop with 3.
    if (value < 2)
        return value;
    int shift = 0;
    while ((int64_t(1) << (2 * shift)) < value)
        ++shift;
    int64_t root = int64_t(1) << shift;
    for (;;) {
        int64_t next = (root + value / root) / 2;
        if (next >= root)
            break;
        root = next;
    }
    return root;
}

} // namespace

// ---- sub-block stream ----

int64_t TGIFStream::Read(void*, int64_t)
{
    InvalidStreamOperation();
}

int64_t TGIFStream::Write(const void*, int64_t)
{
    InvalidStreamOperation();
}

int64_t TGIFStream::Seek(int64_t, TSeekOrigin)
{
    InvalidStreamOperation();
}

int64_t TGIFStream::Size()
{
    InvalidStreamOperation();
}

void TGIFStream::SetSize(int64_t)
{
    InvalidStreamOperation();
}

TGIFWriter::~TGIFWriter()
{
    // A count of 1 means only the length slot is held, so there is nothing to write.
    if (FBufferCount == 1)
        return;
    try {
        Flush();
    } catch (...) {
        // The coder flushes on its normal way out; here the stream is failing already.
    }
}

int64_t TGIFWriter::Write(const void* buffer, int64_t count)
{
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    for (int64_t i = 0; i < count; ++i)
        WriteByte(bytes[i]);
    return count;
}

void TGIFWriter::WriteBlock()
{
    // Slot 0 is kept for the sub-block length, so the data length is the count minus one;
    // resetting to 1 reopens that slot.
    FBuffer[0] = uint8_t(FBufferCount - 1);
    FStream.WriteBuffer(FBuffer.data(), FBufferCount);
    FBufferCount = 1;
}

void TGIFWriter::Flush()
{
    // Skipping an empty buffer matters because a zero-length sub-block would end the image data.
    if (FBufferCount > 1)
        WriteBlock();
}

// ---- the coder's frame ----

void TGIFEncoder::EncodeImage(
    TStream& stream, int bitsPerPixel, int numColors, const uint8_t* data, bool interlace, int height, int width)
{
    FNumColors = numColors;
    // GIF needs a code size of at least 2. With 1-bit pixels the clear code is 4, end 5, first
    // free 6, and codes start 3 bits wide.
    FBitsPerPixel = std::max(bitsPerPixel, 2);
    FData = data;
    FInterlace = interlace;
    FHeight = height;
    FWidth = width;
    // The code-size byte goes straight to the stream, ahead of any sub-block.
    WriteByte(stream, uint8_t(FBitsPerPixel));
    FInitialCodeSize = FBitsPerPixel + 1;
    FCodeSize = FInitialCodeSize;
    FMaxCode = (1 << FCodeSize) - 1;
    FClearCode = 1 << FBitsPerPixel;
    FEndCode = FClearCode + 1;
    FBaseCode = FClearCode + 2;
    FAccumulator = 0;
    FBitCount = 0;
    // -1 makes the first NextRow start at row 0 of pass 0.
    FRow = -1;
    FPass = 0;
    TGIFWriter writer(stream);
    FWriter = &writer;
    // Clears FWriter on every exit, exceptions included, so it never points at the destroyed local
    // writer.
    struct Release {
        TGIFWriter*& Writer;
        ~Release() { Writer = nullptr; }
    } release { FWriter };
    if (data != nullptr && width >= 1 && height >= 1)
        Compress();
    Output(FEndCode);
    // Bits that did not fill a whole byte go out as one last, padded byte.
    if (FBitCount > 0)
        writer.WriteByte(uint8_t(FAccumulator));
    FBitCount = 0;
    writer.Flush();
    // The zero-length sub-block that ends the image data.
    WriteByte(stream, 0);
}

void TGIFEncoder::Clear()
{
    FJustCleared = true;
    Output(FClearCode);
}

const uint8_t* TGIFEncoder::NextRow()
{
    if (FRow < 0) {
        FRow = 0;
        FPass = 0;
    } else if (!FInterlace) {
        ++FRow;
    } else {
        FRow += kPassStep[FPass];
        // Loops because a pass's first row can itself lie past the end. Height 3 yields rows 0, 2,
        // 1, then nullptr once pass 3 runs out.
        while (FRow >= FHeight && FPass < 3) {
            ++FPass;
            FRow = kPassStart[FPass];
        }
    }
    if (FRow >= FHeight)
        return nullptr;
    // Widened before multiplying so large frames do not overflow int.
    return FData + int64_t(FRow) * FWidth;
}

void TGIFEncoder::ColorNotInTable()
{
    RaiseGifError("Color not in color table");
}

// ---- LZW ----

void TLZWEncoder::OutputCode(int code)
{
    Output(code);
    // The decoder widens its codes one code later than it adds a string, so the width follows the next free
    // code as it stands before this code's string is added.
    if (FJustCleared) {
        // After a clear code the decoder restarts at the initial width.
        FCodeSize = FInitialCodeSize;
        FMaxCode = (1 << FCodeSize) - 1;
        FJustCleared = false;
    } else if (FFreeCode > FMaxCode) {
        ++FCodeSize;
        FMaxCode = FCodeSize == kMaxCodeBits ? 1 << kMaxCodeBits : (1 << FCodeSize) - 1;
    }
}

void TLZWEncoder::Clear()
{
    FHashTable->Clear();
    // The first code after the clear and end codes.
    FFreeCode = FClearCode + 2;
    FJustCleared = true;
    OutputCode(FClearCode);
}

void TLZWEncoder::Compress()
{
    FHashTable = std::make_unique<THashTable>();
    Clear();
    THashTable& table = *FHashTable;
    const unsigned numColors = unsigned(FNumColors);
    // Compress runs only for a frame of at least 1×1, so the first row exists; its first pixel
    // seeds the prefix and the scan resumes at column 1.
    const uint8_t* row = NextRow();
    if (row[0] >= numColors)
        ColorNotInTable();
    int prefix = row[0];
    int x = 1;
    for (; row != nullptr; row = NextRow(), x = 0) {
        for (; x < FWidth; ++x) {
            const unsigned pixel = row[x];
            if (pixel >= numColors)
                ColorNotInTable();
            // The prefix is at most 12 bits and the pixel is below 256, so each string gets a
            // distinct key.
            const uint32_t key = uint32_t(prefix) << 8 | pixel;
            size_t slot;
            // On a miss, slot is left where the new string can be inserted.
            const int code = table.Find(key, slot);
            if (code >= 0) {
                prefix = code;
                continue;
            }
            // Emits the longest match; that match plus this pixel becomes the next free code.
            OutputCode(prefix);
            prefix = int(pixel);
            // At the last free code the table is cleared instead of taking the new string.
            if (FFreeCode >= kLastFreeCode)
                Clear();
            else
                table.InsertAt(slot, key, FFreeCode++);
        }
    }
    // The match still pending at the end of the data.
    OutputCode(prefix);
    FHashTable.reset();
}

// ---- run-length ----

int64_t RleTriangleCount(int64_t count, int64_t maxCodes)
{
    // Runs from a cleared table cover 1, 2, 3… pixels per code, so maxCodes codes hold at most
    // maxCodes(maxCodes+1)/2 pixels. Example: count 10 with a large maxCodes gives k = 4 (4·5 =
    // 20).
    const int64_t per = maxCodes * (maxCodes + 1) / 2;
    int64_t cost = 0;
    if (per > 0) {
        cost = count / per * maxCodes;
        count %= per;
    }
    if (count > 0) {
        // The smallest k with k (k + 1) >= 2 count.
        int64_t k = IntegerSquareRoot(2 * count);
        while (k > 1 && (k - 1) * k >= 2 * count)
            --k;
        while (k * (k + 1) < 2 * count)
            ++k;
        cost += k;
    }
    return cost;
}

void TRLEEncoder::Clear()
{
    FOutBump = FOutBumpInit;
    FOutClear = FOutClearInit;
    FOutCount = 0;
    FTableMax = 0;
    // The clear code is written at the current width; only then does the width reset.
    TGIFEncoder::Clear();
    FCodeSize = FInitialCodeSize;
}

void TRLEEncoder::OutputPlain(int code)
{
    FJustCleared = false;
    Output(code);
    ++FOutCount;
    // The decoder adds a string for every code after the first, and widens when its next free code needs it.
    if (FOutCount >= FOutBump) {
        ++FCodeSize;
        // With 8 bits: the first bump is at 255 codes, when the decoder's free code reaches 512
        // (258 + 254); the next bump is 512 codes later.
        FOutBump += 1 << (FCodeSize - 1);
    }
    if (FOutCount >= FOutClear)
        Clear();
}

void TRLEEncoder::ResetOutClear()
{
    FOutClear = FOutClearInit;
    if (FOutCount >= FOutClear)
        Clear();
}

void TRLEEncoder::FlushFromClear(int64_t count)
{
    // Lifted while the run is sent so no clear lands inside it; ResetOutClear restores it and
    // clears if the count is already past the limit.
    FOutClear = FMaxOutputCodes;
    FTablePixel = FRunPixel;
    // Each code k after the first is the string the decoder is about to add: a run one longer than the last.
    int64_t k = 1;
    bool stopped = false;
    while (count > 0) {
        if (k == 1) {
            FTableMax = 1;
            OutputPlain(FRunPixel);
            count -= 1;
        } else if (k > count) {
            stopped = true;
            break;
        } else {
            FTableMax = int(k);
            OutputPlain(FBaseCode + int(k) - 2);
            count -= k;
        }
        // A clear inside OutputPlain empties the table, so the next code is again a single pixel.
        k = FOutCount == 0 ? 1 : k + 1;
    }
    if (stopped) {
        // The remainder is shorter than k, so its code already exists; the decoder then adds a
        // string one longer than the previous longest.
        ++FTableMax;
        OutputPlain(count == 1 ? FRunPixel : FBaseCode + int(count) - 2);
    }
    ResetOutClear();
}

void TRLEEncoder::FlushRun(int64_t count)
{
    if (count == 1) {
        OutputPlain(FRunPixel);
        return;
    }
    if (FJustCleared) {
        FlushFromClear(count);
        return;
    }
    // A clear code plus the run codes from an empty table. Example: count 3 gives 1 + 2 = 3, so
    // three plain codes are sent; count 10 gives 5, which beats ten plain codes.
    const int64_t fromClear = 1 + RleTriangleCount(count, FMaxOutputCodes);
    if (FTableMax < 2 || FTablePixel != FRunPixel) {
        if (count > fromClear) {
            Clear();
            FlushFromClear(count);
        } else {
            for (int64_t i = 0; i < count; ++i)
                OutputPlain(FRunPixel);
        }
        return;
    }
    // The table holds runs of this pixel up to FTableMax.
    int64_t reps = count / FTableMax;
    int64_t left = count % FTableMax;
    int64_t cost = reps + (left != 0 ? 1 : 0);
    // When the reused codes would pass the table's limit, reps is capped and the rest is costed as
    // a fresh start after a clear.
    if (FOutCount + cost > FMaxOutputCodes) {
        reps = FMaxOutputCodes - FOutCount;
        left = count - reps * FTableMax;
        cost = reps + 1 + RleTriangleCount(left, FMaxOutputCodes);
    }
    if (fromClear < cost) {
        Clear();
        FlushFromClear(count);
        return;
    }
    FOutClear = FMaxOutputCodes;
    for (int64_t i = 0; i < reps; ++i)
        OutputPlain(FBaseCode + FTableMax - 2);
    if (left > 0) {
        // The reps may have hit the limit and cleared the table, so the leftover must start over.
        if (FJustCleared)
            FlushFromClear(left);
        else if (left == 1)
            OutputPlain(FRunPixel);
        else
            OutputPlain(FBaseCode + int(left) - 2);
    }
    ResetOutClear();
}

void TRLEEncoder::Compress()
{
    // For 8 bits: clear code 256, first width bump after 255 codes, and at most 4095 − 258 = 3837
    // codes between clears.
    FOutBumpInit = FClearCode - 1;
    FOutClearInit = FBitsPerPixel <= 3 ? 9 : FOutBumpInit - 1;
    FMaxOutputCodes = kLastFreeCode - FBaseCode;
    Clear();
    FRunPixel = -1;
    int64_t run = 0;
    const unsigned numColors = unsigned(FNumColors);
    for (const uint8_t* row = NextRow(); row != nullptr; row = NextRow()) {
        for (int x = 0; x < FWidth; ++x) {
            const int pixel = row[x];
            if (unsigned(pixel) >= numColors)
                ColorNotInTable();
            if (run > 0 && pixel != FRunPixel) {
                FlushRun(run);
                run = 0;
            }
            if (run == 0)
                FRunPixel = pixel;
            ++run;
        }
    }
    if (run > 0)
        FlushRun(run);
}

// ---- frames ----

void EncodeFrame(TGIFSubImage& frame, TStream& stream)
{
    TGifPicture* picture = frame.Image();
    const TGIFColorMap& local = frame.ColorMap();
    int bits;
    int colors;
    if (local.Count() == 0) {
        // With no picture this gives 0 bits and one colour; EncodeImage still raises the code size
        // to 2.
        bits = picture != nullptr ? picture->GetBitsPerPixel() : 0;
        colors = 1 << bits;
    } else {
        bits = local.BitsPerPixel();
        colors = local.Count();
    }
    std::unique_ptr<TGIFEncoder> encoder;
    if (picture != nullptr && picture->Compression == gcRLE)
        encoder = std::make_unique<TRLEEncoder>();
    else
        encoder = std::make_unique<TLZWEncoder>();
    encoder->EncodeImage(stream, bits, colors, frame.Data(), frame.Interlaced(), frame.Height(), frame.Width());
}
