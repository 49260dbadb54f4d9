#pragma once

// PNG pictures: the chunk list of a file, its decoding into a device-independent bitmap with an alpha plane,
// drawing with transparency, and writing back with a chosen compression level, row filters and interlace.

#include "Classes.h"
#include "Exceptions.h"
#include "Graphics.h"
#include "PictureLimits.h"
#include "PngLang.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

class TPngPicture;
class TChunkIHDR;

// ---- exceptions ----

KV_DECLARE_EXCEPTION(EPngError, Exception)
KV_DECLARE_EXCEPTION(EPngInvalidCRC, Exception)
KV_DECLARE_EXCEPTION(EPngInvalidIHDR, Exception)
KV_DECLARE_EXCEPTION(EPNGMissingMultipleIDAT, Exception)
KV_DECLARE_EXCEPTION(EPNGZLIBError, Exception)
KV_DECLARE_EXCEPTION(EPNGInvalidPalette, Exception)
KV_DECLARE_EXCEPTION(EPNGInvalidFileHeader, Exception)
KV_DECLARE_EXCEPTION(EPNGIHDRNotFirst, Exception)
KV_DECLARE_EXCEPTION(EPNGSizeExceeds, Exception)
KV_DECLARE_EXCEPTION(EPNGUnknownCriticalChunk, Exception)
KV_DECLARE_EXCEPTION(EPNGUnknownCompression, Exception)
KV_DECLARE_EXCEPTION(EPNGUnknownInterlace, Exception)
KV_DECLARE_EXCEPTION(EPNGNoImageData, Exception)
KV_DECLARE_EXCEPTION(EPngUnexpectedEnd, Exception)
KV_DECLARE_EXCEPTION(EPNGHeaderNotPresent, Exception)
KV_DECLARE_EXCEPTION(EPNGOutMemory, Exception)

// Every failure of the codec goes through here.
template <class E> [[noreturn]] void RaisePngError(const std::string& message)
{
    throw E(message);
}

// ---- limits ----

// Largest width or height the header may give.
inline constexpr uint32_t kMaxPngSide = 65535;
// Largest picture area we allocate, the same cap as the platform's bitmaps.
inline constexpr uint64_t kMaxPngPixels = uint64_t(kMaxBitmapPixels);
// Chunk lengths above this are invalid in any PNG file.
inline constexpr uint32_t kMaxChunkLength = 0x7FFFFFFF;
// A compressed text never inflates beyond this; larger ones are treated as undecodable.
inline constexpr uint64_t kMaxInflatedText = 8u << 20;
// Input block of the image-data inflater.
inline constexpr int kInflateBlockSize = 65535;

// ---- shared routines ----

uint32_t UpdateCrc(uint32_t crc, const void* buffer, int length);
uint32_t SwapBytes32(uint32_t value);
uint16_t SwapBytes16(uint32_t value);
int RowBytesForPixels(int pixels, uint8_t colorType, uint8_t bitDepth);
uint8_t PaethPredictor(uint8_t left, uint8_t above, uint8_t upperLeft);

// Whole-buffer inflate and deflate for compressed text. They never raise: a failure answers false with zlib's
// message in errorText. The inflated size is capped (kMaxInflatedText by default).
bool InflateBuffer(const void* input, int inputSize, std::vector<uint8_t>& output, std::string& errorText,
    uint64_t maxOutput = kMaxInflatedText);
bool DeflateBuffer(const void* input, int inputSize, int level, std::vector<uint8_t>& output, std::string& errorText);

using TChunkName = std::array<char, 4>;
TChunkName MakeChunkName(const char* text);

// ---- pointer lists ----

// A list of pointers that does not own its items.
template <class T> class TPNGPointerList : public TObject {
public:
    explicit TPNGPointerList(TPngPicture* owner = nullptr)
        : FOwner(owner)
    {
    }
    TPngPicture* Owner() const { return FOwner; }
    uint32_t Count() const { return uint32_t(FMemory.size()); }
    void Add(T* item) { FMemory.push_back(item); }
    // Removes the last occurrence of item and answers it; nullptr when absent.
    virtual T* Remove(T* item)
    {
        for (size_t i = FMemory.size(); i-- > 0;)
            if (FMemory[i] == item) {
                FMemory.erase(FMemory.begin() + ptrdiff_t(i));
                return item;
            }
        return nullptr;
    }
    T* Item(int64_t index) const
    {
        return index >= 0 && index < int64_t(FMemory.size()) ? FMemory[size_t(index)] : nullptr;
    }
    void SetItem(int64_t index, T* item)
    {
        if (index >= 0 && index < int64_t(FMemory.size()))
            FMemory[size_t(index)] = item;
    }
    virtual void SetSize(uint32_t newCount) { FMemory.resize(newCount, nullptr); }

protected:
    TPngPicture* FOwner;
    std::vector<T*> FMemory;
};

class TChunk;

// The chunk list of a picture; it owns its chunks.
class TPNGList : public TPNGPointerList<TChunk> {
public:
    explicit TPNGList(TPngPicture* owner)
        : TPNGPointerList<TChunk>(owner)
    {
    }
    ~TPNGList() override;
    TPNGList(const TPNGList&) = delete;
    TPNGList& operator=(const TPNGList&) = delete;

    // Shrinking frees the chunks cut off.
    void SetSize(uint32_t newCount) override;
    void DeleteChunk(TChunk* chunk);
    void Clear() { SetSize(0); }
    // First chunk of class C or of a class derived from it.
    template <class C> C* FindChunkOfClass() const
    {
        for (TChunk* chunk : FMemory)
            if (auto* found = dynamic_cast<C*>(chunk))
                return found;
        return nullptr;
    }
};

// ---- chunk classes and registry ----

// A chunk class as the registry knows it: its name and factory.
struct TChunkClass {
    const std::type_info* Type;
    std::string ChunkName; // the class name without "TChunk"
    std::unique_ptr<TChunk> (*Create)(TPngPicture* owner);
};

template <class T> const TChunkClass& ChunkClassOf()
{
    // Like the virtual constructor, a new chunk takes its class's name when that has four letters.
    static const TChunkClass cls { &typeid(T), ClassNameOf(typeid(T)).substr(6), [](TPngPicture* owner) {
                                      std::unique_ptr<T> chunk(new T(owner));
                                      std::string name = ClassNameOf(typeid(T)).substr(6);
                                      if (name.size() == 4)
                                          chunk->SetName(TChunkName { name[0], name[1], name[2], name[3] });
                                      return std::unique_ptr<TChunk>(std::move(chunk));
                                  } };
    return cls;
}

void RegisterChunkClass(const TChunkClass& chunkClass);
// Creates a chunk of the first registered class named name (plain TChunk without one), named name.
std::unique_ptr<TChunk> NewChunkForName(TPngPicture* owner, const TChunkName& name);

// One chunk of a PNG file: length, name, data and CRC.
class TChunk : public TObject {
public:
    explicit TChunk(TPngPicture* owner);
    ~TChunk() override = default;
    TChunk(const TChunk&) = delete;
    TChunk& operator=(const TChunk&) = delete;

    // The class name without "TChunk": "IHDR" for TChunkIHDR, empty for TChunk.
    std::string ClassChunkName() const;
    const TChunkClass& ChunkClass() const;
    virtual void Assign(const TChunk& source);
    // Reads the data and the CRC after the length and name; raises EPngInvalidCRC on a mismatch.
    virtual bool LoadFromStream(TStream& stream, const TChunkName& chunkName, int size);
    virtual bool SaveToStream(TStream& stream);

    void SetDataSize(uint32_t length);
    uint8_t* Data() { return FData.data(); }
    const uint8_t* Data() const { return FData.data(); }
    uint32_t DataSize() const { return FDataSize; }
    TPngPicture* Owner() const { return FOwner; }
    const TChunkName& Name() const { return FName; }
    void SetName(const TChunkName& name) { FName = name; }
    // The owner's first chunk as IHDR; nullptr without one.
    TChunkIHDR* HeaderChunk() const;
    bool WriteChunk(TStream& stream);

private:
    std::vector<uint8_t> FData { 0 }; // always one byte longer than FDataSize
    uint32_t FDataSize = 0;
    TPngPicture* FOwner;
    TChunkName FName {};
};

class TChunkIEND : public TChunk {
public:
    using TChunk::TChunk;
};

struct TPngHeaderData {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint8_t BitDepth = 0;
    uint8_t ColorType = 0;
    uint8_t CompressionMethod = 0;
    uint8_t FilterMethod = 0;
    uint8_t InterlaceMethod = 0;
};

// The bitmap information header and colour table of the decoded picture.
struct TDibInfo {
    int32_t Width = 0;
    int32_t Height = 0; // positive: rows bottom-up
    uint16_t BitCount = 0;
    std::array<TRGBQuad, 256> Colors {};
};

// A zero-filled block of pixel memory. Large blocks come straight from the system already zeroed, so a fresh
// picture costs no extra pass over its memory before decoding writes it.
class TPixelBuffer {
public:
    // Replaces the contents with size zero bytes (the second argument must be 0, as for std::vector::assign).
    void assign(size_t size, uint8_t zero);
    uint8_t* data() { return FMemory.data(); }
    const uint8_t* data() const { return FMemory.data(); }
    size_t size() const { return FMemory.size(); }
    bool empty() const { return FMemory.empty(); }
    uint8_t& operator[](size_t i) { return FMemory[i]; }
    const uint8_t& operator[](size_t i) const { return FMemory[i]; }

private:
    TPixelMemory FMemory;
};

// The picture header; it also holds the decoded picture as a bottom-up DIB with a separate alpha plane.
class TChunkIHDR : public TChunk {
public:
    using TChunk::TChunk;
    void Assign(const TChunk& source) override;
    bool LoadFromStream(TStream& stream, const TChunkName& chunkName, int size) override;
    bool SaveToStream(TStream& stream) override;

    void FreeDib();
    // A fresh, zero-filled picture for HeaderData.
    void CreateDib();
    // Address of picture row y (top-down) in the DIB.
    uint8_t* DibRow(uint32_t y) { return DibPixels.data() + size_t(DibInfo.Height - 1 - int32_t(y)) * DibRowBytes; }
    const uint8_t* DibRow(uint32_t y) const
    {
        return DibPixels.data() + size_t(DibInfo.Height - 1 - int32_t(y)) * DibRowBytes;
    }
    bool HasDib() const { return !DibPixels.empty(); }

    bool UsesColorTable = false;
    TDibInfo DibInfo;
    uint32_t DibRowBytes = 0;
    TPixelBuffer DibPixels;
    TPixelBuffer AlphaPlane; // colour types 4 and 6, top-down
    // Grey and RGB pictures with a transparent sample: 1 where the decoded sample equals it at full depth, so the
    // transparent pixels are chosen by their samples and not by the colours they display.
    std::vector<uint8_t> TransparentMask;
    TPngHeaderData HeaderData;
};

// Palette count; the colours live in the header's colour table.
class TChunkPLTE : public TChunk {
public:
    using TChunk::TChunk;
    void Assign(const TChunk& source) override;
    bool LoadFromStream(TStream& stream, const TChunkName& chunkName, int size) override;
    bool SaveToStream(TStream& stream) override;
    TRGBQuad PaletteEntry(uint8_t index) const;

    uint32_t Count = 0;
};

class TChunktRNS : public TChunk {
public:
    using TChunk::TChunk;
    void Assign(const TChunk& source) override;
    bool LoadFromStream(TStream& stream, const TChunkName& chunkName, int size) override;
    bool SaveToStream(TStream& stream) override;
    TColor TransparentColor() const;
    void SetTransparentColor(TColor value);
    // The palette index drawn fully transparent in single-colour mode (-1 when none).
    int TransparentIndex() const;

    bool SingleColorTransparency = false;
    std::array<uint8_t, 256> AlphaValues {};
};

class TChunkgAMA : public TChunk {
public:
    explicit TChunkgAMA(TPngPicture* owner);
    void Assign(const TChunk& source) override;
    bool LoadFromStream(TStream& stream, const TChunkName& chunkName, int size) override;
    uint32_t Gamma();
    void SetGamma(uint32_t value);
};

class TChunktEXt : public TChunk {
public:
    using TChunk::TChunk;
    void Assign(const TChunk& source) override;
    bool LoadFromStream(TStream& stream, const TChunkName& chunkName, int size) override;
    bool SaveToStream(TStream& stream) override;

    std::string Keyword;
    std::string Text;
};

class TChunkzTXt : public TChunktEXt {
public:
    using TChunktEXt::TChunktEXt;
    bool LoadFromStream(TStream& stream, const TChunkName& chunkName, int size) override;
    bool SaveToStream(TStream& stream) override;
};

class TChunktIME : public TChunk {
public:
    using TChunk::TChunk;
    // Takes the fields along with the data, so a copy saves the same time.
    void Assign(const TChunk& source) override;
    bool LoadFromStream(TStream& stream, const TChunkName& chunkName, int size) override;
    bool SaveToStream(TStream& stream) override;

    uint16_t Year = 0;
    uint8_t Month = 0;
    uint8_t Day = 0;
    uint8_t Hour = 0;
    uint8_t Minute = 0;
    uint8_t Second = 0;
};

// Fills the header's colour table with the grey ramp for colour types 0 and 4.
void FillGreyRamp(TChunkIHDR& header);

struct TZStreamWithBuffer;
struct TTransparentSample;

// Image data: decodes all consecutive IDAT chunks of a file, and writes the picture as IDAT chunks.
class TChunkIDAT : public TChunk {
public:
    using TChunk::TChunk;
    bool LoadFromStream(TStream& stream, const TChunkName& chunkName, int size) override;
    bool SaveToStream(TStream& stream) override;

    // Fills count bytes of buffer with inflated image data; fewer when the data runs out.
    int ReadImageBytes(TZStreamWithBuffer& inflater, uint8_t* buffer, int count, uint32_t& crc, int64_t& chunkDataEnd);
    // Undoes the filter named by row[0] on row[1 ...], previous being the row above (filter byte first).
    void UnfilterRow(uint8_t* row, const uint8_t* previous);
    uint8_t ChooseRowFilter();

private:
    // Decodes the rows from the inflater, or when inflated is given, from that whole filtered image data.
    void DecodeRows(TZStreamWithBuffer& inflater, uint8_t* inflated, uint32_t& crc, bool interlaced);
    bool InflateAtOnce(TStream& stream, uint32_t length, bool interlaced, TPixelMemory& inflated);
    void EncodeRows(TZStreamWithBuffer& deflater, bool interlaced);
    void EncodeRowsPlain(
        TZStreamWithBuffer& deflater, bool interlaced, const uint8_t* inverse, const TTransparentSample* keyed);
    void DeflateImageBytes(TZStreamWithBuffer& deflater, const uint8_t* buffer, uint32_t length);
    void FinishImageData(TZStreamWithBuffer& deflater);

    TChunkIHDR* FHeader = nullptr;
    uint32_t ImageWidth = 0;
    uint32_t ImageHeight = 0;
    uint32_t RowBytes = 0;
    uint32_t PixelOffset = 0;
    std::array<std::vector<uint8_t>, 6> EncodeBuffers;
    std::array<std::vector<uint8_t>, 2> RowBuffers; // a block of rows being decoded, and the row above it
    int64_t ChunkDataEnd = 0;
    bool FDataEnded = false; // the stream or the zlib data ended before all rows were read
    bool FStreamEnded = false; // the file itself ran out
};

void WriteIdatChunk(TStream& stream, const uint8_t* data, uint32_t length);
// Test hook: with false, image data always takes the streaming path that inflating at once must match.
void SetPngInflateAtOnce(bool enabled);
// Bytes of the filtered rows, filter bytes included, that the image data of a picture of this header inflates to.
uint64_t FilteredImageSize(const TPngHeaderData& header, bool interlaced);

// ---- the picture ----

using TPngRowFilters = uint8_t;
inline constexpr TPngRowFilters rfNone = 1 << 0;
inline constexpr TPngRowFilters rfSub = 1 << 1;
inline constexpr TPngRowFilters rfUp = 1 << 2;
inline constexpr TPngRowFilters rfAverage = 1 << 3;
inline constexpr TPngRowFilters rfPaeth = 1 << 4;
inline constexpr TPngRowFilters rfAll = rfNone | rfSub | rfUp | rfAverage | rfPaeth;

enum TPngInterlace : uint8_t { ilNone = 0, ilAdam7 = 1 };
enum TPngTransparencyMode { ptmNone = 0, ptmBit = 1, ptmPartial = 2 };

inline constexpr uint8_t kPngSignature[8] = { 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A };

// The header of the PNG file at the stream's position, checked as a load checks it, without reading the rest.
TPngHeaderData ReadPngHeader(TStream& stream);

class TPngPicture : public TGraphic {
public:
    TPngPicture();
    ~TPngPicture() override;
    TPngPicture(const TPngPicture&) = delete;
    TPngPicture& operator=(const TPngPicture&) = delete;

    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    // Blending partial transparency reads a decode's ceiling between rows, where one is running, and raises
    // ECeilingReached once it is reached.
    void Draw(TCanvas& canvas, const TRect& rect) override;
    void Assign(const TPersistent* source) override;
    // The picture format only: read through a bitmap without transparency, written as the picture drawn.
    void LoadFromClipboardFormat(const std::string& format, IClipboardService& clipboard) override;
    void SaveToClipboardFormat(TClipboardContents& contents) override;

    int Width() const override;
    int Height() const override;
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    bool Empty() const override { return FChunkList.Count() == 0; }
    bool Transparent() const override { return TransparencyMode() != ptmNone; }
    HPALETTE Palette() const override;

    TPngTransparencyMode TransparencyMode() const;
    TColor TransparentColor() const;
    void RemoveTransparency();
    void ClearChunkList();
    // The first chunk when it is IHDR; raises EPNGHeaderNotPresent otherwise.
    TChunkIHDR* HeaderChunk() const;
    bool HasHeader() const;
    void GetPixelInfo(uint32_t& rowBytes, uint32_t& pixelOffset) const;
    uint8_t* Scanline(int row);
    TColor GetPixels(int x, int y) const;
    void SetPixels(int x, int y, TColor color);

    TPNGList& ChunkList() { return FChunkList; }
    const TPNGList& ChunkList() const { return FChunkList; }
    // Drops the cached palette; the header does this whenever it prepares new image data.
    void DeleteCachedPalette() { FCachedPalette.reset(); }

    std::array<uint8_t, 256> GammaTable {};
    std::array<uint8_t, 256> InverseGammaTable {};
    TPngRowFilters Filters = rfSub;
    uint8_t CompressionLevel = 7;
    TPngInterlace InterlaceMethod = ilNone;
    uint32_t MaxIdatSize() const { return FMaxIdatSize; }
    void SetMaxIdatSize(uint32_t value);

protected:
    void AssignTo(TPersistent* dest) const override;

private:
    void CopyFromPng(const TPngPicture& source);
    void BuildFromBitmap(const TBitmap& bitmap, bool transparent, TColor transparentColor);
    void DrawOpaque(TCanvas& canvas, const TRect& rect) const;
    void DrawMaskedTransparent(TCanvas& canvas, const TRect& rect) const;
    void DrawAlphaBlended(TCanvas& canvas, const TRect& rect) const;

    mutable HPALETTE FCachedPalette;
    uint32_t FMaxIdatSize = 65535;
    TPNGList FChunkList { this };
};

// The picture's colours as a 24-bit bitmap (the DIB through its colour table), W x H, rows top-down.
void DibToBitmap24(const TChunkIHDR& header, TBitmap& bitmap);

// Decodes a PNG stream into a 32-bit bitmap (B, G, R, A, straight alpha): the alpha plane, the palette's
// transparency or the transparent sample become the fourth byte, 255 where the picture is opaque.
void DecodePngToBitmap32(TStream& stream, TBitmap& bitmap);

void RegisterPngFormat();
void UnregisterPngFormat();
