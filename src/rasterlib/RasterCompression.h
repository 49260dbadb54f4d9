#pragma once

#include "Exceptions.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct TImageProperties;
class TStream;

// Raised by the decompressors that can tell bad data from short data; the byte decoders here never raise it.
KV_DECLARE_EXCEPTION(ERasterCompression, Exception)

[[noreturn]] void RaiseCompressionError(const std::string& Msg);

// Base of every decompressor. Decode unpacks at most UnpackedSize output units into Dest and reads no more than
// PackedSize bytes from Source; bad or short data ends decoding early and leaves the rest of Dest untouched.
class TDecoder {
public:
    virtual ~TDecoder() = default;
    virtual void Decode(const uint8_t*& Source, uint8_t*& Dest, int32_t PackedSize, int32_t UnpackedSize) = 0;
    virtual void DecodeEnd() { }
    virtual void DecodeInit() { }
    virtual void Encode(const uint8_t* Source, uint8_t* Dest, uint32_t Count, uint32_t& BytesStored) = 0;
    virtual void EncodeInit() { }
    virtual void EncodeEnd() { }
};

// Targa run-length packets; UnpackedSize counts pixels. Source is left after the bytes consumed so that the next
// row continues there, and a packet that crosses the end of a row goes on in the next call, as writers store
// packets across rows. The only decoder that also encodes.
class TTargaRLEDecoder : public TDecoder {
public:
    explicit TTargaRLEDecoder(int32_t ColorDepth)
        : FColorDepth(ColorDepth)
    {
    }
    void Decode(const uint8_t*& Source, uint8_t*& Dest, int32_t PackedSize, int32_t UnpackedSize) override;
    // Dest needs room for Count pixels plus one header byte per pixel in the worst case (twice the row suffices).
    void Encode(const uint8_t* Source, uint8_t* Dest, uint32_t Count, uint32_t& BytesStored) override;
    int32_t ColorDepth() const { return FColorDepth; }

private:
    int32_t FColorDepth;
    size_t FPending = 0; // pixels of the current packet still to come
    bool FRunPacket = false;
    uint8_t FRunPixel[4] = {};
};

// LZW as TIFF stores it: codes most significant bit first, with the early width change; or, for data that starts as
// the writers before 1991 stored it, least significant bit first with the width changing one code later.
class TTIFFLZWDecoder : public TDecoder {
public:
    void Decode(const uint8_t*& Source, uint8_t*& Dest, int32_t PackedSize, int32_t UnpackedSize) override;
    void Encode(const uint8_t*, uint8_t*, uint32_t, uint32_t&) override { }
};

class TPackbitsRLEDecoder : public TDecoder {
public:
    void Decode(const uint8_t*& Source, uint8_t*& Dest, int32_t PackedSize, int32_t UnpackedSize) override;
    void Encode(const uint8_t*, uint8_t*, uint32_t, uint32_t&) override { }
};

class TPCXRLEDecoder : public TDecoder {
public:
    void Decode(const uint8_t*& Source, uint8_t*& Dest, int32_t PackedSize, int32_t UnpackedSize) override;
    void Encode(const uint8_t*, uint8_t*, uint32_t, uint32_t&) override { }
};

// SGI rows; UnpackedSize counts samples of SampleSize bits (8 or 16), which keep their stored byte order.
class TSGIRLEDecoder : public TDecoder {
public:
    explicit TSGIRLEDecoder(uint8_t SampleSize)
        : FSampleSize(SampleSize)
    {
    }
    void Decode(const uint8_t*& Source, uint8_t*& Dest, int32_t PackedSize, int32_t UnpackedSize) override;
    void Encode(const uint8_t*, uint8_t*, uint32_t, uint32_t&) override { }

private:
    uint8_t FSampleSize;
};

// Dr. Halo rows: a two-byte length, packets, a terminating zero. The reader passes no packed size, so the end of its
// buffer is given through SetSourceEnd; without one nothing is read. Source is left after the terminating zero.
class TCUTRLEDecoder : public TDecoder {
public:
    void SetSourceEnd(const uint8_t* End) { FSourceEnd = End; }
    void Decode(const uint8_t*& Source, uint8_t*& Dest, int32_t PackedSize, int32_t UnpackedSize) override;
    void Encode(const uint8_t*, uint8_t*, uint32_t, uint32_t&) override { }

private:
    const uint8_t* FSourceEnd = nullptr;
};

class TPSPRLEDecoder : public TDecoder {
public:
    void Decode(const uint8_t*& Source, uint8_t*& Dest, int32_t PackedSize, int32_t UnpackedSize) override;
    void Encode(const uint8_t*, uint8_t*, uint32_t, uint32_t&) override { }
};

class TRLADecoder : public TDecoder {
public:
    void Decode(const uint8_t*& Source, uint8_t*& Dest, int32_t PackedSize, int32_t UnpackedSize) override;
    void Encode(const uint8_t*, uint8_t*, uint32_t, uint32_t&) override { }
};

// Reverses the bit order of each byte in place (TIFF fill order 2).
void ReverseBitOrder(uint8_t* P, size_t Count);

// One-dimensional CCITT fax codes (ITU-T T.4 Modified Huffman) into 1-bit rows, most significant bit first, 1 black.
// Every row starts at its own offset (row × (Width + 7) div 8) and a run is cut at the row's end, so a damaged or
// short row stays partly white and never shifts the rows after it. Decode clears its UnpackedSize output bytes.
class TCCITTDecoder : public TDecoder {
public:
    // Options is the T4Options value, kept for the caller; SwapBits reverses the bits of every packed byte first;
    // WordAligned makes each coded row start on a 16-bit boundary counted from the strip start.
    TCCITTDecoder(uint32_t Options, bool SwapBits, bool WordAligned, uint32_t Width);
    void Encode(const uint8_t*, uint8_t*, uint32_t, uint32_t&) override { }
    uint32_t Options() const { return FOptions; }

    static constexpr int32_t EndOfLineCode = -1;
    static constexpr int32_t InvalidCode = -2;

protected:
    // One read of a run: make-up codes and the terminating code summed, or the end-of-line or invalid code that
    // ended it (Code < 0). Complete is false when the data ran out first.
    struct TRun {
        int64_t Length = 0;
        int32_t Code = 0;
        bool Complete = true;
    };

    // Sets up the bit reader and the row writer for one strip; answers the number of whole rows Dest holds.
    uint32_t StartStrip(const uint8_t* Source, int32_t PackedSize, uint8_t* Dest, int32_t UnpackedSize);
    bool BitsLeft() const { return FBitPos < FBitCount; }
    // The next bit, or -1 when the data is used up.
    int NextBit();
    TRun ReadRun(bool White);
    // Writes a run into the current row from the current column; answers whether the row is complete.
    bool FillRun(int64_t Length, bool White);
    void StartRow(uint32_t Row);
    // Moves the reader to the next byte boundary (a 16-bit one with WordAligned).
    void AlignSource();

    uint32_t FWidth;
    uint32_t FStride;

private:
    struct TCodeTreeNode {
        uint32_t Child0 = 0, Child1 = 0;
        int32_t Value = 0;
    };
    using TCodeTree = std::vector<TCodeTreeNode>;
    static void AddCode(TCodeTree& Tree, const char* Bits, int32_t Value);
    void BuildCodeTrees();

    uint32_t FOptions;
    bool FSwapBits;
    bool FWordAligned;
    TCodeTree FWhiteTree, FBlackTree;
    std::vector<uint8_t> FSwapped;
    const uint8_t* FSource = nullptr;
    uint64_t FBitPos = 0, FBitCount = 0;
    uint8_t* FDest = nullptr;
    uint8_t* FRow = nullptr;
    uint32_t FColumn = 0;
};

// TIFF compression 3 (Group 3, one-dimensional): every row follows an end-of-line code.
class TCCITTFax3Decoder : public TCCITTDecoder {
public:
    using TCCITTDecoder::TCCITTDecoder;
    void Decode(const uint8_t*& Source, uint8_t*& Dest, int32_t PackedSize, int32_t UnpackedSize) override;

private:
    // Reads up to and including the next end-of-line code; false when the data ends first.
    bool SynchronizeOnEOL();
};

// TIFF compressions 2 and 32771: rows without end-of-line codes, each starting on a byte (or 16-bit) boundary.
class TCCITTMHDecoder : public TCCITTDecoder {
public:
    using TCCITTDecoder::TCCITTDecoder;
    void Decode(const uint8_t*& Source, uint8_t*& Dest, int32_t PackedSize, int32_t UnpackedSize) override;
};

// JPEG-compressed TIFF strips through libjpeg, rows delivered grey, blue, green, red, or CMYK as ink amounts. The
// picture's JPEG tables are read once by DecodeInit; each Decode checks the strip against the picture, then decodes
// it. Warnings of the library and a strip cut short are collected in Warnings, each text once.
class TTIFFJPEGDecoder : public TDecoder {
public:
    TTIFFJPEGDecoder(TImageProperties& Properties, std::vector<std::string>& Warnings);
    ~TTIFFJPEGDecoder() override;
    void DecodeInit() override;
    void Decode(const uint8_t*& Source, uint8_t*& Dest, int32_t PackedSize, int32_t UnpackedSize) override;
    void DecodeEnd() override;
    void Encode(const uint8_t*, uint8_t*, uint32_t, uint32_t&) override { }

    // True when the strip of Count bytes at At is arithmetic-coded, as the frame marker before its first scan says;
    // the stream's position is kept.
    static bool IsArithmeticCoded(TStream& Stream, int64_t At, int64_t Count);

    struct TState;

private:
    TImageProperties& FProperties;
    std::unique_ptr<TState> FState;
    uint16_t FHSubsampling = 1;
    uint16_t FVSubsampling = 1;
};

// ThunderScan 4-bit pixels, two to a byte, high nibble first: each row of Width pixels is coded on its own and
// fills (Width + 1) div 2 bytes.
class TThunderDecoder : public TDecoder {
public:
    explicit TThunderDecoder(uint32_t Width)
        : FWidth(Width)
    {
    }
    void Decode(const uint8_t*& Source, uint8_t*& Dest, int32_t PackedSize, int32_t UnpackedSize) override;
    void Encode(const uint8_t*, uint8_t*, uint32_t, uint32_t&) override { }

private:
    uint32_t FWidth;
};

// ---- deflate ----

struct z_stream_s;

// Deflate data through zlib's inflate: TIFF strips (partial flush, a fresh stream per strip) and Paint Shop Pro
// channels (finish, one stream). Inflate errors are not raised: they stay in LastResult, and without AutoReset every
// later Decode then does nothing, as it does after the end of the stream.
class TLZ77Decoder : public TDecoder {
public:
    TLZ77Decoder(uint32_t FlushMode, bool AutoReset);
    ~TLZ77Decoder() override;
    TLZ77Decoder(const TLZ77Decoder&) = delete;
    TLZ77Decoder& operator=(const TLZ77Decoder&) = delete;

    void DecodeInit() override;
    // Unpacks at most UnpackedSize bytes; Source and Dest are left where inflate stopped.
    void Decode(const uint8_t*& Source, uint8_t*& Dest, int32_t PackedSize, int32_t UnpackedSize) override;
    void DecodeEnd() override;
    void Encode(const uint8_t*, uint8_t*, uint32_t, uint32_t&) override { }
    int32_t LastResult() const { return FLastResult; }

private:
    std::unique_ptr<z_stream_s> FStream;
    bool FStarted = false;
    int32_t FLastResult = 0;
    uint32_t FFlushMode;
    bool FAutoReset;
};

// ---- Photo-CD Huffman ----

class TStream;

// The Huffman-coded residuals of the high Photo-CD resolutions, read from the pack's stream in 2048-byte blocks and
// added to planes that already hold the upsampled lower resolution. Decode takes Source as a pointer to three plane
// pointers (luma, chroma 1, chroma 2), PackedSize as the row width and UnpackedSize as the number of luma rows;
// the luma plane holds width x rows bytes and each chroma plane width x (rows + 1) / 2, rows at the luma stride.
class TPCDDecoder : public TDecoder {
public:
    explicit TPCDDecoder(TStream& Stream)
        : FStream(Stream)
    {
    }
    void Decode(const uint8_t*& Source, uint8_t*& Dest, int32_t PackedSize, int32_t UnpackedSize) override;
    // The same with the planes' extents given: nothing is written outside them.
    void DecodePlanes(
        std::span<uint8_t> Luma, std::span<uint8_t> Chroma1, std::span<uint8_t> Chroma2, uint32_t Width, uint32_t Rows);
    void Encode(const uint8_t*, uint8_t*, uint32_t, uint32_t&) override { }

private:
    TStream& FStream;
};
