#pragma once

#include "Exceptions.h"

#include <cstdint>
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

// Targa run-length packets; UnpackedSize counts pixels. Source is left after the packets consumed so that the next
// row continues there. The only decoder that also encodes.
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
