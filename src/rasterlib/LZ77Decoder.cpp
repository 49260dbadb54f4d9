// Deflate decoder over zlib's inflate.
#include "RasterCompression.h"

#include <zlib.h>

namespace {
constexpr const char* LZ77Error = "LZ77 decompression error.";
}

TLZ77Decoder::TLZ77Decoder(uint32_t FlushMode, bool AutoReset)
    : FStream(std::make_unique<z_stream_s>())
    , FFlushMode(FlushMode)
    , FAutoReset(AutoReset)
{
}

TLZ77Decoder::~TLZ77Decoder()
{
    // A load that failed between DecodeInit and DecodeEnd still releases zlib's state.
    if (FStarted)
        inflateEnd(FStream.get());
}

void TLZ77Decoder::DecodeInit()
{
    if (FStarted)
        inflateEnd(FStream.get());
    *FStream = z_stream_s {};
    FLastResult = 0;
    FStarted = false;
    // The macro passes the version and record size of the zlib we are built against.
    if (inflateInit(FStream.get()) < 0)
        RaiseCompressionError(LZ77Error);
    FStarted = true;
}

void TLZ77Decoder::Decode(const uint8_t*& Source, uint8_t*& Dest, int32_t PackedSize, int32_t UnpackedSize)
{
    if (!FStarted)
        return;
    z_stream_s& z = *FStream;
    z.next_in = const_cast<Bytef*>(Source);
    z.avail_in = uInt(PackedSize > 0 ? PackedSize : 0);
    if (FAutoReset)
        FLastResult = inflateReset(&z);
    if (FLastResult != Z_OK)
        return;
    z.next_out = Dest;
    z.avail_out = uInt(UnpackedSize > 0 ? UnpackedSize : 0);
    FLastResult = inflate(&z, int(FFlushMode));
    Source = z.next_in;
    Dest = z.next_out;
}

void TLZ77Decoder::DecodeEnd()
{
    if (!FStarted)
        return;
    FStarted = false;
    if (inflateEnd(FStream.get()) < 0)
        RaiseCompressionError(LZ77Error);
}
