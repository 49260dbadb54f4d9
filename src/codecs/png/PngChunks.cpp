// Chunk framing, the chunk class registry and the chunks that the image data needs first:
// IHDR (with the decoded picture), PLTE, tRNS and gAMA.

#include "PngCodec.h"
#include "PngInternal.h"
#include "SysUtils.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace pnglang;

// ---- shared routines ----

uint32_t UpdateCrc(uint32_t crc, const void* buffer, int length)
{
    // Callers start with 0xFFFFFFFF and complement the final value, as the chunk loader and writer
    // do.
    if (length <= 0)
        return crc;
    // zlib keeps the register complemented between calls; ours is the plain register.
    return ~uint32_t(crc32(~crc & 0xFFFFFFFFu, static_cast<const Bytef*>(buffer), uInt(length)));
}

uint32_t SwapBytes32(uint32_t value)
{
    // Reverses byte order: 0x11223344 becomes 0x44332211.
    return (value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) | (value << 24);
}

uint16_t SwapBytes16(uint32_t value)
{
    // Only the low 16 bits are used and swapped.
    return uint16_t(((value & 0xFF) << 8) | ((value >> 8) & 0xFF));
}

int RowBytesForPixels(int pixels, uint8_t colorType, uint8_t bitDepth)
{
    // Bytes for one row of samples: grey and palette round partial bytes up, colour is three
    // samples, grey with alpha two and colour with alpha four; 3 colour pixels at depth 8 give 9.
    // Unknown colour types give 0.
    int64_t bits = int64_t(pixels) * bitDepth;
    switch (colorType) {
    case 0:
    case 3:
        return int((bits + 7) / 8);
    case 2:
        return int(bits * 3 / 8);
    case 4:
        return int(bits * 2 / 8);
    case 6:
        return int(bits * 4 / 8);
    default:
        return 0;
    }
}

uint8_t PaethPredictor(uint8_t left, uint8_t above, uint8_t upperLeft)
{
    return Paeth(left, above, upperLeft);
}

TChunkName MakeChunkName(const char* text)
{
    TChunkName name {};
    // Exactly four bytes are copied, so text must have at least four.
    std::memcpy(name.data(), text, 4);
    return name;
}

bool InflateBuffer(
    const void* input, int inputSize, std::vector<uint8_t>& output, std::string& errorText, uint64_t maxOutput)
{
    output.clear();
    z_stream z {};
    if (inflateInit(&z) != Z_OK) {
        errorText = z.msg ? z.msg : "";
        return false;
    }
    z.next_in = static_cast<Bytef*>(const_cast<void*>(input));
    z.avail_in = uInt(std::max(inputSize, 0));
    uint8_t window[256];
    // Output comes through a 256-byte window and is appended; any input after the end of the
    // stream is ignored. Every return path ends the zlib stream.
    for (;;) {
        z.next_out = window;
        z.avail_out = sizeof window;
        int result = inflate(&z, Z_NO_FLUSH);
        if (result == Z_OK || result == Z_STREAM_END) {
            size_t produced = sizeof window - z.avail_out;
            // Stops as soon as the output would pass maxOutput, before appending the window.
            if (output.size() + produced > maxOutput) {
                errorText = "inflated text too large";
                inflateEnd(&z);
                return false;
            }
            output.insert(output.end(), window, window + produced);
            if (result == Z_STREAM_END)
                break;
            // No progress possible: the input ended inside the stream.
            if (produced == 0 && z.avail_in == 0) {
                errorText = "unexpected end of compressed data";
                inflateEnd(&z);
                return false;
            }
            continue;
        }
        errorText = z.msg ? z.msg : ZLibResultText(result);
        inflateEnd(&z);
        return false;
    }
    inflateEnd(&z);
    return true;
}

bool DeflateBuffer(const void* input, int inputSize, int level, std::vector<uint8_t>& output, std::string& errorText)
{
    output.clear();
    z_stream z {};
    // Levels outside 0 to 9 are clamped.
    if (deflateInit(&z, std::clamp(level, 0, 9)) != Z_OK) {
        errorText = z.msg ? z.msg : "";
        return false;
    }
    z.next_in = static_cast<Bytef*>(const_cast<void*>(input));
    z.avail_in = uInt(std::max(inputSize, 0));
    uint8_t window[256];
    for (;;) {
        z.next_out = window;
        z.avail_out = sizeof window;
        int result = deflate(&z, Z_FINISH);
        // Z_BUF_ERROR is not a failure here; the loop goes on with a fresh window until
        // Z_STREAM_END.
        if (result < 0 && result != Z_BUF_ERROR) {
            errorText = z.msg ? z.msg : ZLibResultText(result);
            deflateEnd(&z);
            return false;
        }
        output.insert(output.end(), window, window + (sizeof window - z.avail_out));
        if (result == Z_STREAM_END)
            break;
    }
    deflateEnd(&z);
    return true;
}

std::string ZLibResultText(int code)
{
    // Known zlib codes from -6 to 2 index the text table with an offset of 6, so -3 reads entry 3;
    // others come out as the number in brackets, such as "(-7)".
    if (code < -6 || code > 2) {
        std::string text = "(";
        text += std::to_string(code);
        text += ')';
        return text;
    }
    return ZLibErrorTexts[code + 6];
}

// ---- lists ----

TPNGList::~TPNGList()
{
    SetSize(0);
}

void TPNGList::SetSize(uint32_t newCount)
{
    // The list owns its chunks: those past the new count are deleted before the list shrinks.
    for (size_t i = newCount; i < FMemory.size(); ++i)
        delete FMemory[i];
    TPNGPointerList<TChunk>::SetSize(newCount);
}

void TPNGList::DeleteChunk(TChunk* chunk)
{
    delete Remove(chunk);
}

// ---- registry ----

namespace {

TPNGPointerList<const TChunkClass>& ChunkClassRegistry()
{
    // Built once, on first use, with the built-in chunk classes.
    static TPNGPointerList<const TChunkClass> registry = [] {
        TPNGPointerList<const TChunkClass> list;
        for (const TChunkClass* cls :
            { &ChunkClassOf<TChunkIEND>(), &ChunkClassOf<TChunkIHDR>(), &ChunkClassOf<TChunkIDAT>(),
                &ChunkClassOf<TChunkPLTE>(), &ChunkClassOf<TChunkgAMA>(), &ChunkClassOf<TChunktRNS>(),
                &ChunkClassOf<TChunktIME>(), &ChunkClassOf<TChunktEXt>(), &ChunkClassOf<TChunkzTXt>() })
            list.Add(cls);
        return list;
    }();
    return registry;
}

} // namespace

void RegisterChunkClass(const TChunkClass& chunkClass)
{
    // Added classes follow the built-in ones, so a lookup by name finds a built-in class first.
    ChunkClassRegistry().Add(&chunkClass);
}

std::unique_ptr<TChunk> NewChunkForName(TPngPicture* owner, const TChunkName& name)
{
    auto& registry = ChunkClassRegistry();
    // Names with no registered class get the generic chunk, which keeps the name and raw data.
    const TChunkClass* found = &ChunkClassOf<TChunk>();
    for (uint32_t i = 0; i < registry.Count(); ++i) {
        const TChunkClass* cls = registry.Item(i);
        if (cls->ChunkName.size() == 4 && std::memcmp(cls->ChunkName.data(), name.data(), 4) == 0) {
            found = cls;
            break;
        }
    }
    std::unique_ptr<TChunk> chunk = found->Create(owner);
    chunk->SetName(name);
    return chunk;
}

// ---- TChunk ----

TChunk::TChunk(TPngPicture* owner)
    : FOwner(owner)
{
}

std::string TChunk::ClassChunkName() const
{
    // Drops the first six characters of the class name, the length of the TChunk prefix.
    return ClassNameOf(typeid(*this)).substr(6);
}

const TChunkClass& TChunk::ChunkClass() const
{
    auto& registry = ChunkClassRegistry();
    // Matches the exact dynamic type; unregistered types fall back to the generic chunk class.
    for (uint32_t i = 0; i < registry.Count(); ++i)
        if (*registry.Item(i)->Type == typeid(*this))
            return *registry.Item(i);
    return ChunkClassOf<TChunk>();
}

void TChunk::Assign(const TChunk& source)
{
    FName = source.FName;
    SetDataSize(source.FDataSize);
    std::memcpy(FData.data(), source.FData.data(), FDataSize);
}

void TChunk::SetDataSize(uint32_t length)
{
    FDataSize = length;
    // Holds one byte more than the data length, so even an empty chunk has a buffer.
    FData.resize(size_t(length) + 1);
}

TChunkIHDR* TChunk::HeaderChunk() const
{
    if (FOwner == nullptr || FOwner->ChunkList().Count() == 0)
        return nullptr;
    // Only the first chunk of the owner's list counts as the header, and only when it is an IHDR
    // chunk.
    return dynamic_cast<TChunkIHDR*>(FOwner->ChunkList().Item(0));
}

bool TChunk::LoadFromStream(TStream& stream, const TChunkName& chunkName, int size)
{
    // A negative length is read as an empty chunk.
    SetDataSize(uint32_t(std::max(size, 0)));
    // The loader has checked the length against the bytes left, so a short read means a broken stream.
    if (size > 0 && stream.Read(FData.data(), size) != size)
        RaisePngError<EPngUnexpectedEnd>(EPngUnexpectedEndText);
    uint8_t stored[4];
    if (stream.Read(stored, 4) != 4)
        RaisePngError<EPngUnexpectedEnd>(EPngUnexpectedEndText);
    // The CRC covers the chunk name and data but not the length.
    uint32_t crc = UpdateCrc(0xFFFFFFFF, chunkName.data(), 4);
    crc = UpdateCrc(crc, FData.data(), size);
    if (~crc != ReadBE32(stored))
        RaisePngError<EPngInvalidCRC>(EPngInvalidCRCText);
    return true;
}

bool TChunk::SaveToStream(TStream& stream)
{
    return WriteChunk(stream);
}

bool TChunk::WriteChunk(TStream& stream)
{
    uint8_t word[4];
    // Written as length, name, data, then the complemented CRC, all big-endian.
    WriteBE32(word, FDataSize);
    stream.WriteBuffer(word, 4);
    stream.WriteBuffer(FName.data(), 4);
    if (FDataSize != 0)
        stream.WriteBuffer(FData.data(), FDataSize);
    uint32_t crc = UpdateCrc(0xFFFFFFFF, FName.data(), 4);
    crc = UpdateCrc(crc, FData.data(), int(FDataSize));
    WriteBE32(word, ~crc);
    stream.WriteBuffer(word, 4);
    return true;
}

// ---- pixel memory ----

void TPixelBuffer::assign(size_t size, uint8_t)
{
    // The old block is released before the new one is allocated, so both are never held at once.
    // The fill value is ignored: the memory always starts zeroed.
    FMemory = {};
    try {
        FMemory = TPixelMemory::Zeroed(size);
    } catch (const std::bad_alloc&) {
        RaisePngError<EPNGOutMemory>(EPNGOutMemoryText);
    }
}

// ---- IHDR ----

namespace {

// Colour type and bit depth pairs that the PNG standard allows.
bool IsStandardFormat(uint8_t colorType, uint8_t bitDepth)
{
    switch (colorType) {
    case 0:
        return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
    case 3:
        return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
    case 2:
    case 4:
    case 6:
        return bitDepth == 8 || bitDepth == 16;
    default:
        return false;
    }
}

// DIB bits per pixel for a header, 0 for a combination without a DIB format.
int DibBitsFor(uint8_t colorType, uint8_t bitDepth)
{
    switch (colorType) {
    case 0:
    case 3:
    case 4:
        switch (bitDepth) {
        case 1:
        case 4:
        case 8:
            return bitDepth;
        case 2:
            // No DIB format has 2 bits per pixel, so 2-bit samples use 4; 16-bit grey is held as
            // 8.
            return 4;
        case 16:
            return 8;
        default:
            return 0;
        }
    case 2:
    case 6:
        return 24;
    default:
        return 0;
    }
}

// Bytes of image data that the chunks after the header hold: the IDAT lengths up to IEND or the end of the stream,
// each cut to what the stream really has. The stream is left where it was.
uint64_t ImageDataBytes(TStream& stream)
{
    const int64_t start = stream.Position();
    uint64_t total = 0;
    uint8_t head[8];
    // Walks the chunk headers without reading data: each chunk takes 12 bytes plus its length for
    // length, name and CRC. A short header, IEND or a length above the chunk limit ends the walk.
    for (int64_t at = start;;) {
        stream.SetPosition(at);
        if (stream.Read(head, 8) != 8)
            break;
        const uint32_t length = ReadBE32(head);
        if (length > kMaxChunkLength || std::memcmp(head + 4, "IEND", 4) == 0)
            break;
        if (std::memcmp(head + 4, "IDAT", 4) == 0)
            total += uint64_t(std::min<int64_t>(length, std::max<int64_t>(stream.Remaining(), 0)));
        at += 12 + int64_t(length);
    }
    stream.SetPosition(start);
    return total;
}

} // namespace

void TChunkIHDR::FreeDib()
{
    DibPixels = {};
    AlphaPlane = {};
    TransparentMask = {};
}

void TChunkIHDR::CreateDib()
{
    DibInfo = TDibInfo {};
    FreeDib();
    DibRowBytes = 0;
    int bits = DibBitsFor(HeaderData.ColorType, HeaderData.BitDepth);
    UsesColorTable = bits != 0 && bits <= 8;
    if (bits != 0) {
        DibInfo.Width = int32_t(HeaderData.Width);
        DibInfo.Height = int32_t(HeaderData.Height);
        DibInfo.BitCount = uint16_t(bits);
        // Rows are padded to 32 bits: 3 pixels at 24 bits are 72 bits, rounded to 96, so 12 bytes.
        DibRowBytes = uint32_t(((uint64_t(bits) * HeaderData.Width + 31) & ~uint64_t(31)) >> 3);
        uint64_t pixels = uint64_t(HeaderData.Width) * HeaderData.Height;
        if (pixels > kMaxPngPixels)
            RaisePngError<EPNGOutMemory>(EPNGOutMemoryText);
        if (HeaderData.ColorType == 4 || HeaderData.ColorType == 6)
            AlphaPlane.assign(pixels, 0);
        DibPixels.assign(size_t(DibRowBytes) * HeaderData.Height, 0);
    }
    if (TPngPicture* owner = Owner())
        owner->DeleteCachedPalette();
}

TPngHeaderData ParseHeaderData(const uint8_t* d)
{
    TPngHeaderData h;
    h.Width = ReadBE32(d);
    h.Height = ReadBE32(d + 4);
    h.BitDepth = d[8];
    h.ColorType = d[9];
    h.CompressionMethod = d[10];
    h.FilterMethod = d[11];
    h.InterlaceMethod = d[12];
    // Sizes that no PNG file may have are a broken header; larger ones than we open are too big.
    if (h.Width == 0 || h.Height == 0 || h.Width > kMaxChunkLength || h.Height > kMaxChunkLength)
        RaisePngError<EPngInvalidIHDR>(EPNGInvalidIHDRText);
    if (h.Width > kMaxPngSide || h.Height > kMaxPngSide)
        RaisePngError<EPNGSizeExceeds>(EPNGSizeExceedsText);
    if (h.CompressionMethod != 0)
        RaisePngError<EPNGUnknownCompression>(EPNGUnknownCompressionText);
    if (h.InterlaceMethod > 1)
        RaisePngError<EPNGUnknownInterlace>(EPNGUnknownInterlaceText);
    // A format without a decoding would leave nothing safe to draw.
    if (!IsStandardFormat(h.ColorType, h.BitDepth))
        RaisePngError<EPngInvalidIHDR>(EPNGInvalidIHDRText);
    // A bitmap larger than we make is refused for its size, whatever data follows.
    if (uint64_t(h.Width) * h.Height > kMaxPngPixels)
        RaisePngError<EPNGOutMemory>(EPNGOutMemoryText);
    return h;
}

bool TChunkIHDR::LoadFromStream(TStream& stream, const TChunkName& chunkName, int size)
{
    if (!TChunk::LoadFromStream(stream, chunkName, size))
        return false;
    // The fixed fields are read from the first kHeaderDataSize bytes, so a shorter chunk cannot be
    // parsed.
    if (DataSize() < kHeaderDataSize)
        RaisePngError<EPngInvalidIHDR>(EPNGInvalidIHDRText);
    HeaderData = ParseHeaderData(Data());
    const uint64_t pixels = uint64_t(HeaderData.Width) * HeaderData.Height;
    // A small file may not ask for a huge bitmap: the pixels its image data could never fill are held to an
    // allowance, before any is allocated. Such a file is cut short or damaged, as one that ends inside its data.
    const uint64_t needed = FilteredImageSize(HeaderData, HeaderData.InterlaceMethod == 1);
    const uint64_t fillable = ImageDataBytes(stream) * kMaxInflatedPerByte;
    // The check runs before CreateDib, so no pixel memory is allocated for a file that could not
    // fill it.
    if (ExceedsPixelAllowance(needed, fillable, pixels))
        RaisePngError<EPngUnexpectedEnd>(EPngUnexpectedEndText);
    // The picture's interlace setting comes from the file and is later used when saving.
    if (TPngPicture* owner = Owner())
        owner->InterlaceMethod = TPngInterlace(HeaderData.InterlaceMethod);
    // The DIB is sized only after every check on the header has passed.
    CreateDib();
    return true;
}

bool TChunkIHDR::SaveToStream(TStream& stream)
{
    // 2-bit pictures are held as 4-bit DIBs and written as 4-bit.
    if (HeaderData.BitDepth == 2) {
        // The header is changed for good, so later saves also write 4 bits.
        HeaderData.BitDepth = 4;
        // A grey picture's samples were widened to 5v, so its transparent sample follows.
        if (HeaderData.ColorType == 0 && Owner() != nullptr)
            if (TChunktRNS* trns = Owner()->ChunkList().FindChunkOfClass<TChunktRNS>()) {
                // The transparent sample is a big-endian 16-bit value: sample 2 becomes 10.
                uint16_t v = uint16_t(ReadBE16(trns->AlphaValues.data()) * 5);
                trns->AlphaValues[0] = uint8_t(v >> 8);
                trns->AlphaValues[1] = uint8_t(v);
            }
    }
    SetDataSize(13);
    uint8_t* d = Data();
    WriteBE32(d, HeaderData.Width);
    WriteBE32(d + 4, HeaderData.Height);
    d[8] = HeaderData.BitDepth;
    d[9] = HeaderData.ColorType;
    d[10] = HeaderData.CompressionMethod;
    d[11] = HeaderData.FilterMethod;
    // The picture's interlace setting wins over the value read from the file.
    d[12] = Owner() ? uint8_t(Owner()->InterlaceMethod) : HeaderData.InterlaceMethod;
    return WriteChunk(stream);
}

void TChunkIHDR::Assign(const TChunk& source)
{
    auto* other = dynamic_cast<const TChunkIHDR*>(&source);
    if (other == nullptr)
        RaisePngError<EPngError>(EPNGCannotAssignChunkText);
    HeaderData = other->HeaderData;
    CreateDib();
    // CreateDib sized the buffers from the copied header; pixels are copied only when the sizes
    // match.
    if (DibPixels.size() == other->DibPixels.size())
        DibPixels = other->DibPixels;
    if (AlphaPlane.size() == other->AlphaPlane.size())
        AlphaPlane = other->AlphaPlane;
    TransparentMask = other->TransparentMask;
    DibInfo.Colors = other->DibInfo.Colors;
}

void FillGreyRamp(TChunkIHDR& header)
{
    if (header.HeaderData.ColorType != 0 && header.HeaderData.ColorType != 4)
        return;
    if (header.DibInfo.BitCount == 0 || header.DibInfo.BitCount > 8)
        return;
    TPngPicture* owner = header.Owner();
    // Spreads the entries evenly over 0 to 255 through the gamma table: at 4 bits the 16 entries
    // step by 17, at 1 bit they are 0 and 255.
    int n = 1 << header.DibInfo.BitCount;
    for (int i = 0; i < n; ++i) {
        int index = MulDiv(i, 255, n - 1);
        uint8_t v = owner ? owner->GammaTable[size_t(index)] : uint8_t(index);
        header.DibInfo.Colors[size_t(i)] = TRGBQuad { v, v, v, 0 };
    }
}

// ---- PLTE ----

bool TChunkPLTE::LoadFromStream(TStream& stream, const TChunkName& chunkName, int size)
{
    if (!TChunk::LoadFromStream(stream, chunkName, size))
        return false;
    // Entries are three bytes each and at most 256, so the length must be a multiple of 3 and no
    // more than 768.
    if (DataSize() % 3 != 0 || DataSize() > 768)
        RaisePngError<EPNGInvalidPalette>(EPNGInvalidPaletteText);
    Count = DataSize() / 3;
    TChunkIHDR* header = HeaderChunk();
    // Without a header chunk only Count is set; the colours live in the header's DIB colour table.
    if (header == nullptr)
        return true;
    TPngPicture* owner = Owner();
    const uint8_t* d = Data();
    for (uint32_t i = 0; i < Count; ++i) {
        TRGBQuad& entry = header->DibInfo.Colors[i];
        // Colours are stored after gamma correction; saving maps them back through
        // InverseGammaTable.
        entry.Red = owner->GammaTable[d[3 * i]];
        entry.Green = owner->GammaTable[d[3 * i + 1]];
        entry.Blue = owner->GammaTable[d[3 * i + 2]];
        entry.Reserved = 0;
    }
    return true;
}

bool TChunkPLTE::SaveToStream(TStream& stream)
{
    TChunkIHDR* header = HeaderChunk();
    // No more than 256 entries are written.
    uint32_t count = std::min<uint32_t>(Count, 256);
    SetDataSize(count * 3);
    if (header != nullptr) {
        const auto& inverse = Owner()->InverseGammaTable;
        uint8_t* d = Data();
        for (uint32_t i = 0; i < count; ++i) {
            const TRGBQuad& entry = header->DibInfo.Colors[i];
            d[3 * i] = inverse[entry.Red];
            d[3 * i + 1] = inverse[entry.Green];
            d[3 * i + 2] = inverse[entry.Blue];
        }
    }
    return WriteChunk(stream);
}

TRGBQuad TChunkPLTE::PaletteEntry(uint8_t index) const
{
    // Indexes at or past Count raise; a palette with no header returns black.
    if (index >= Count)
        RaisePngError<EPngError>(EPNGInvalidPaletteIndexText);
    TChunkIHDR* header = HeaderChunk();
    return header ? header->DibInfo.Colors[index] : TRGBQuad {};
}

void TChunkPLTE::Assign(const TChunk& source)
{
    auto* other = dynamic_cast<const TChunkPLTE*>(&source);
    if (other == nullptr)
        RaisePngError<EPngError>(EPNGCannotAssignChunkText);
    // Only the count is copied, as the colours belong to the header chunk.
    Count = other->Count;
}

// ---- tRNS ----

bool TChunktRNS::LoadFromStream(TStream& stream, const TChunkName& chunkName, int size)
{
    if (!TChunk::LoadFromStream(stream, chunkName, size))
        return false;
    // More than 256 values is refused, one for each possible palette index.
    if (DataSize() > 256)
        RaisePngError<EPNGInvalidPalette>(EPNGInvalidPaletteText);
    // Indexes the chunk leaves out count as opaque.
    AlphaValues.fill(255);
    std::memcpy(AlphaValues.data(), Data(), DataSize());
    TChunkIHDR* header = HeaderChunk();
    uint8_t colorType = header ? header->HeaderData.ColorType : 0xFF;
    // Grey and colour pictures name one transparent colour; without a header the flag is left
    // unchanged.
    if (colorType == 0 || colorType == 2) {
        SingleColorTransparency = true;
    } else if (colorType == 3) {
        // One entry that is fully transparent: any other alpha, even a single one, needs blending.
        int below = 0;
        bool allZero = true;
        for (uint32_t i = 0; i < DataSize(); ++i)
            if (AlphaValues[i] < 255) {
                ++below;
                allZero = allZero && AlphaValues[i] == 0;
            }
        // With alphas 255, 0 and 255 the flag is true; with 0 and 0, or with a single 128, it is
        // false.
        SingleColorTransparency = below == 1 && allZero;
    }
    return true;
}

bool TChunktRNS::SaveToStream(TStream& stream)
{
    if (DataSize() <= 256)
        std::memcpy(Data(), AlphaValues.data(), DataSize());
    return WriteChunk(stream);
}

void TChunktRNS::Assign(const TChunk& source)
{
    if (auto* other = dynamic_cast<const TChunktRNS*>(&source)) {
        // The alpha values are copied first, then the base copies the name and raw data.
        AlphaValues = other->AlphaValues;
        SingleColorTransparency = other->SingleColorTransparency;
    }
    TChunk::Assign(source);
}

int TChunktRNS::TransparentIndex() const
{
    // Returns the first fully transparent palette index, or -1 when there is none.
    for (uint32_t i = 0; i < std::min<uint32_t>(DataSize(), 256); ++i)
        if (AlphaValues[i] == 0)
            return int(i);
    return -1;
}

TColor TChunktRNS::TransparentColor() const
{
    TChunkIHDR* header = HeaderChunk();
    if (header == nullptr)
        return 0;
    switch (header->HeaderData.ColorType) {
    case 0:
        // Grey and colour samples are 16-bit big-endian; only their low bytes are used.
        return RGB(AlphaValues[1], AlphaValues[1], AlphaValues[1]);
    case 2:
        return RGB(AlphaValues[1], AlphaValues[3], AlphaValues[5]);
    case 3: {
        int index = TransparentIndex();
        TChunkPLTE* palette = Owner() ? Owner()->ChunkList().FindChunkOfClass<TChunkPLTE>() : nullptr;
        // Black is returned when no index is transparent, no palette exists or the index is past
        // its end.
        if (index < 0 || palette == nullptr || uint32_t(index) >= palette->Count)
            return 0;
        return QuadToColor(palette->PaletteEntry(uint8_t(index)));
    }
    default:
        return 0;
    }
}

void TChunktRNS::SetTransparentColor(TColor value)
{
    AlphaValues.fill(0);
    SingleColorTransparency = true;
    TChunkIHDR* header = HeaderChunk();
    if (header == nullptr)
        return;
    switch (header->HeaderData.ColorType) {
    case 0:
        SetDataSize(2);
        // A grey picture takes the red channel as its sample.
        WriteBE16(AlphaValues.data(), GetRValue(value));
        break;
    case 2:
        SetDataSize(6);
        WriteBE16(AlphaValues.data(), GetRValue(value));
        WriteBE16(AlphaValues.data() + 2, GetGValue(value));
        WriteBE16(AlphaValues.data() + 4, GetBValue(value));
        break;
    case 3: {
        size_t index = 0;
        // Takes the first colour table entry that matches; with no match, index 0 is used.
        for (size_t i = 0; i < 256; ++i) {
            const TRGBQuad& q = header->DibInfo.Colors[i];
            if (q.Blue == GetBValue(value) && q.Green == GetGValue(value) && q.Red == GetRValue(value)) {
                index = i;
                break;
            }
        }
        // Entries before the index become opaque and the index itself stays 0: a match at 3 gives
        // 255, 255, 255, 0 with a length of 4.
        std::fill(AlphaValues.begin(), AlphaValues.begin() + ptrdiff_t(index), uint8_t(255));
        SetDataSize(uint32_t(index + 1));
        break;
    }
    default:
        break;
    }
}

// ---- gAMA ----

TChunkgAMA::TChunkgAMA(TPngPicture* owner)
    : TChunk(owner)
{
    SetGamma(1);
}

uint32_t TChunkgAMA::Gamma()
{
    // A chunk of any other length is resized to four bytes and reports a gamma of 1.
    if (DataSize() == 4)
        return ReadBE32(Data());
    SetDataSize(4);
    return 1;
}

void TChunkgAMA::SetGamma(uint32_t value)
{
    if (DataSize() != 4)
        SetDataSize(4);
    WriteBE32(Data(), value);
}

void TChunkgAMA::Assign(const TChunk& source)
{
    auto* other = dynamic_cast<const TChunkgAMA*>(&source);
    if (other == nullptr)
        RaisePngError<EPngError>(EPNGCannotAssignChunkText);
    SetName(other->Name());
    // Gamma may resize the source's data, so it cannot be called on a const chunk.
    SetGamma(const_cast<TChunkgAMA*>(other)->Gamma());
}

bool TChunkgAMA::LoadFromStream(TStream& stream, const TChunkName& chunkName, int size)
{
    if (!TChunk::LoadFromStream(stream, chunkName, size))
        return false;
    uint32_t g = Gamma();
    TPngPicture* owner = Owner();
    // A gamma of 0, or no owner, leaves the gamma tables as they were.
    if (g == 0 || owner == nullptr)
        return true;
    // The exponent is the inverse of the file gamma times 2.2: a value of 45455 gives about
    // 0.45455 times 2.2, close to 1, so the table stays near identity.
    long double exponent = 1.0L / ((static_cast<long double>(g) / 100000.0L) * 2.2L);
    for (int i = 0; i < 256; ++i) {
        long double v = i == 0 ? 0.0L : 255.0L * std::pow(static_cast<long double>(i) / 255.0L, exponent);
        long double rounded = std::nearbyint(v); // the default rounding mode: halves to even
        uint8_t value = uint8_t(std::clamp<long double>(rounded, 0.0L, 255.0L));
        owner->GammaTable[size_t(i)] = value;
        // When several inputs round to the same output, the last one is kept in the inverse table;
        // outputs no input reaches keep their old entries.
        owner->InverseGammaTable[value] = uint8_t(i);
    }
    return true;
}
