#pragma once

#include "Exceptions.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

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

// LZW as TIFF stores it: codes most significant bit first, with the early width change.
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
