// Text and time chunks: kept with their fields so that a loaded picture is written back with them.

#include "PngCodec.h"
#include "PngInternal.h"

#include <cstring>

namespace {

// Length of the keyword: up to the first zero byte, or the whole data when it has none.
size_t KeywordLength(const uint8_t* data, size_t size)
{
    // memchr stops at the first zero byte within size; when there is none, the whole data counts
    // as keyword.
    const void* zero = std::memchr(data, 0, size);
    return zero ? size_t(static_cast<const uint8_t*>(zero) - data) : size;
}

} // namespace

// The base loader fills the data first. Fields are parsed only when it succeeds and the chunk has
// at least 3 bytes, so a shorter chunk keeps the old Keyword and Text. For "Title\0Hi" (8 bytes)
// the keyword is 5 bytes and the text is the 2 bytes from offset 6.
bool TChunktEXt::LoadFromStream(TStream& stream, const TChunkName& chunkName, int size)
{
    bool ok = TChunk::LoadFromStream(stream, chunkName, size);
    if (ok && size >= 3) {
        const uint8_t* d = Data();
        size_t keyLength = KeywordLength(d, DataSize());
        Keyword.assign(reinterpret_cast<const char*>(d), keyLength);
        if (keyLength < DataSize())
            Text.assign(reinterpret_cast<const char*>(d) + keyLength + 1, DataSize() - keyLength - 1);
        else
            Text.clear();
    }
    return ok;
}

// The size counts one separator byte, which memset leaves as zero; Keyword "Title" with Text "Hi"
// gives 8 bytes, with the zero at offset 5.
bool TChunktEXt::SaveToStream(TStream& stream)
{
    SetDataSize(uint32_t(Keyword.size() + 1 + Text.size()));
    uint8_t* d = Data();
    std::memset(d, 0, DataSize());
    std::memcpy(d, Keyword.data(), Keyword.size());
    std::memcpy(d + Keyword.size() + 1, Text.data(), Text.size());
    return WriteChunk(stream);
}

// A chunk of this class or a derived one is copied along with its name; any other chunk raises
// EPngError.
void TChunktEXt::Assign(const TChunk& source)
{
    if (auto* other = dynamic_cast<const TChunktEXt*>(&source)) {
        SetName(other->Name());
        Keyword = other->Keyword;
        Text = other->Text;
    } else {
        RaisePngError<EPngError>(pnglang::EPNGCannotAssignChunkText);
    }
}

// The tEXt parse runs first and is kept as it is below 4 bytes. Otherwise the keyword is read
// again, and Text stays empty unless the method byte is 0 and the rest inflates. For keyword
// "Title" the method byte sits at offset 6 and the compressed bytes start at 7. A failed inflate
// still answers the base load's result.
bool TChunkzTXt::LoadFromStream(TStream& stream, const TChunkName& chunkName, int size)
{
    bool ok = TChunktEXt::LoadFromStream(stream, chunkName, size);
    if (!ok || size < 4)
        return ok;
    const uint8_t* d = Data();
    size_t keyLength = KeywordLength(d, DataSize());
    Keyword.assign(reinterpret_cast<const char*>(d), keyLength);
    Text.clear();
    // Keyword, its zero byte and the method byte must all be there before any compressed bytes.
    if (keyLength + 2 > DataSize() || d[keyLength + 1] != 0)
        return ok;
    std::vector<uint8_t> inflated;
    std::string error;
    if (InflateBuffer(d + keyLength + 2, int(DataSize() - keyLength - 2), inflated, error))
        Text.assign(inflated.begin(), inflated.end());
    return ok;
}

// Empty text is stored as one space before compressing. A failed deflate answers false and writes
// nothing. The two zeroed bytes after the keyword are its terminator and compression method 0.
bool TChunkzTXt::SaveToStream(TStream& stream)
{
    if (Text.empty())
        Text.assign(1, ' ');
    std::vector<uint8_t> compressed;
    std::string error;
    int level = Owner() ? Owner()->CompressionLevel : Z_DEFAULT_COMPRESSION;
    if (!DeflateBuffer(Text.data(), int(Text.size()), level, compressed, error))
        return false;
    SetDataSize(uint32_t(Keyword.size() + 2 + compressed.size()));
    uint8_t* d = Data();
    std::memset(d, 0, DataSize());
    std::memcpy(d, Keyword.data(), Keyword.size());
    std::memcpy(d + Keyword.size() + 2, compressed.data(), compressed.size());
    return WriteChunk(stream);
}

// Only a 7-byte chunk is parsed: a big-endian year, then one byte each for month, day, hour,
// minute and second. Other sizes keep the old fields.
bool TChunktIME::LoadFromStream(TStream& stream, const TChunkName& chunkName, int size)
{
    bool ok = TChunk::LoadFromStream(stream, chunkName, size);
    if (ok && size == 7) {
        const uint8_t* d = Data();
        Year = ReadBE16(d);
        Month = d[2];
        Day = d[3];
        Hour = d[4];
        Minute = d[5];
        Second = d[6];
    }
    return ok;
}

bool TChunktIME::SaveToStream(TStream& stream)
{
    SetDataSize(7);
    uint8_t* d = Data();
    WriteBE16(d, Year);
    d[2] = Month;
    d[3] = Day;
    d[4] = Hour;
    d[5] = Minute;
    d[6] = Second;
    return WriteChunk(stream);
}

void TChunktIME::Assign(const TChunk& source)
{
    // Base fields come from any chunk; the time fields come only from another TChunktIME.
    TChunk::Assign(source);
    if (auto* other = dynamic_cast<const TChunktIME*>(&source)) {
        Year = other->Year;
        Month = other->Month;
        Day = other->Day;
        Hour = other->Hour;
        Minute = other->Minute;
        Second = other->Second;
    }
}
