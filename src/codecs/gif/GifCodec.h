#pragma once

// GIF pictures: the stream's object model (header, frames, extensions, colour tables), the LZW reader, frame
// rendering and drawing, and the painter threads that animate a picture onto a canvas.

#include "Classes.h"
#include "Exceptions.h"
#include "Graphics.h"
#include "PictureLimits.h"
#include "Threads.h"
#include "Types.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

KV_DECLARE_EXCEPTION(GIFException, EInvalidGraphic)

class TGifPicture;
class TGIFSubImage;
class TGIFHeader;
class TGIFPainter;
class TGIFGraphicControlExtension;
class TMaskBuffer;

using TGifPaintOptions = uint16_t;
inline constexpr TGifPaintOptions gpAsync = 0x0001;
inline constexpr TGifPaintOptions gpTransparent = 0x0002;
inline constexpr TGifPaintOptions gpAnimate = 0x0004;
inline constexpr TGifPaintOptions gpLoop = 0x0008;
inline constexpr TGifPaintOptions gpLoopForever = 0x0010;
inline constexpr TGifPaintOptions gpCheckCanvas = 0x0020;
inline constexpr TGifPaintOptions gpPaintDirect = 0x0040;
inline constexpr TGifPaintOptions gpClearAtFirstFrame = 0x0080;
inline constexpr TGifPaintOptions gpTile = 0x0100;
inline constexpr TGifPaintOptions gpDither = 0x0200;
inline constexpr TGifPaintOptions gpDitherOnPaletteDevice = 0x0400;

enum TGifFormatVersion : uint8_t { fvUnknown = 0, fv87a = 1, fv89a = 2 };
enum TGifCompression : uint8_t { gcLZW = 0, gcRLE = 1 };
enum TGifDisposal : uint8_t { dsUnspecified = 0, dsKeep = 1, dsBackground = 2, dsPrevious = 3 };

// What the frame optimizer may do.
using TGifOptimizeOptions = uint8_t;
inline constexpr TGifOptimizeOptions optCropBorders = 0x01; // crop transparent borders, drop frames left empty
inline constexpr TGifOptimizeOptions optMergeFrames = 0x02; // pixels that repeat the previous frame go transparent
inline constexpr TGifOptimizeOptions optCleanup = 0x04; // drop what carries nothing
inline constexpr TGifOptimizeOptions optColorTables = 0x08; // sort the tables by use, drop unused colours
inline constexpr TGifOptimizeOptions optReduceColors = 0x10; // only checks the reduction method
inline constexpr TGifOptimizeOptions optAll = 0x1F;

// Unit defaults copied into each new picture, and switches found at start.
extern TGifPaintOptions DefaultGifPaintOptions;
extern uint8_t DefaultReductionMethod;
extern int32_t DefaultReductionBits;
extern uint8_t DefaultDitherMode;
extern uint8_t DefaultCompression;
extern TThreadPriority DefaultThreadPriority;
extern int32_t DefaultAnimationSpeed;
extern bool PaletteDevice;
extern bool DitherOnPaletteDevice;
extern bool RenderFramesOnLoad;
extern bool OptimizeOnWrite;

// Limits that keep a small hostile file from asking for huge buffers. A screen or a frame is one bitmap at most.
inline constexpr int64_t kGifMaxPixels = kMaxBitmapPixels;
// The frames of one load together, one byte a pixel: 512 MB, room for a few hundred full 720p or 1080p frames.
inline constexpr int64_t kGifMaxLoadPixels = int64_t(1) << 29;
// A 12-bit code yields at most 4096 pixels, and codes only get that long once the table is full, so a byte of
// real LZW data yields fewer than this many pixels.
inline constexpr int64_t kGifMaxPixelsPerByte = 4096;

// What the frames of one load may still ask for: all their pixels together are held to the load's budget, and
// those their data cannot fill (short frames keep the fill value) to the readers' allowance.
struct TGifLoadBudget {
    int64_t Pixels = kGifMaxLoadPixels;
    int64_t Unfilled = int64_t(kPixelAllowance);
};

// ---- stream helpers ----

[[noreturn]] void RaiseGifError(const std::string& message);
void ReadCheck(TStream& stream, void* buffer, int64_t size);
uint8_t ReadByte(TStream& stream);
void WriteByte(TStream& stream, uint8_t value);
void WriteStrings(TStream& stream, const std::vector<std::string>& lines);
void ReadStrings(TStream& stream, std::vector<std::string>& lines);
int64_t BytesPerScanline(int64_t pixels, int bitsPerPixel, int alignment);
int ColorsToBits(int count);
TPixelFormat GetPixelFormat(const TBitmap& bitmap);
void SetPixelFormat(TBitmap& bitmap, TPixelFormat format);

// Row access to a bitmap at a forced pixel format.
class TDIB : public TObject {
public:
    TDIB(TBitmap& bitmap, TPixelFormat format)
        : Bitmap(bitmap)
        , PixelFormat(format)
    {
    }
    virtual uint8_t* ScanLine(int row) = 0;

protected:
    TBitmap& Bitmap;
    TPixelFormat PixelFormat;
};

class TDIBReader : public TDIB {
public:
    TDIBReader(TBitmap& bitmap, TPixelFormat format);
    uint8_t* ScanLine(int row) override;
};

// Builds an 8- or 24-bit DIB in memory and hands it to the bitmap as a bitmap file when freed.
class TDIBWriter : public TDIB {
public:
    TDIBWriter(TBitmap& bitmap, TPixelFormat format, int width, int height, HPALETTE palette);
    ~TDIBWriter() override;
    uint8_t* ScanLine(int row) override;
    // The bitmap file the writer hands over (also what the destructor loads).
    std::vector<uint8_t> BitmapFile() const;

private:
    void CreateDIB();
    std::vector<uint8_t> FInfoHeader;
    std::vector<uint8_t> FBits;
    uint32_t FInfoSize = 0;
    uint32_t FBitsSize = 0;
    HPALETTE FPalette;
    int FHeight;
    int FWidth;
    int64_t FRowBytes = 0;
};

// ---- items and lists ----

class TGIFItem : public TPersistent {
public:
    explicit TGIFItem(TGifPicture* image)
        : FImage(image)
    {
    }
    virtual TGifFormatVersion GetVersion() const { return fv87a; }
    virtual void Warning(uint8_t severity, const std::string& message);
    virtual void SaveToStream(TStream& stream) = 0;
    virtual void LoadFromStream(TStream& stream) = 0;
    void SaveToFile(const std::string& fileName);
    void LoadFromFile(const std::string& fileName);
    TGifPicture* Image() const { return FImage; }

protected:
    TGifPicture* FImage;
};

class TGIFList : public TPersistent {
public:
    explicit TGIFList(TGifPicture* image)
        : FImage(image)
    {
    }
    TGIFItem* Items(int index) const { return FItems.at(size_t(index)).get(); }
    int ItemCount() const { return int(FItems.size()); }
    int Add(std::unique_ptr<TGIFItem> item);
    void Delete(int index);
    void Clear();
    // Takes the item out of the list without freeing it.
    std::unique_ptr<TGIFItem> Remove(TGIFItem* item);
    virtual void Warning(uint8_t severity, const std::string& message);
    virtual void SaveToStream(TStream& stream);
    virtual void LoadFromStream(TStream& stream, TObject* parent) = 0;
    TGifPicture* Image() const { return FImage; }

protected:
    std::vector<std::unique_ptr<TGIFItem>> FItems;
    TGifPicture* FImage;
};

// ---- colour tables ----

struct TGIFColor {
    uint8_t Red = 0;
    uint8_t Green = 0;
    uint8_t Blue = 0;
    friend bool operator==(const TGIFColor&, const TGIFColor&) = default;
};

struct THistogramEntry {
    int Count = 0;
    int Index = 0;
};
using TColormapHistogram = std::array<THistogramEntry, 256>;
using TColormapReverse = std::array<uint8_t, 256>;

class TGIFColorMap : public TPersistent {
public:
    TGIFColorMap() = default;
    ~TGIFColorMap() override = default;

    void Clear();
    void Assign(const TPersistent* source) override;
    void LoadFromStream(TStream& stream, int count);
    void SaveToStream(TStream& stream) const;
    void Expand(int n);
    int BitsPerPixel() const { return ColorsToBits(FCount); }
    int Count() const { return FCount; }
    int Capacity() const { return FCapacity; }
    bool Optimized() const { return FOptimized; }
    void SetOptimized(bool value) { FOptimized = value; }
    const TGIFColor* Data() const { return FData.data(); }
    TColor Colors(int index);
    void SetColors(int index, TColor color);
    int IndexOf(TColor color) const;
    int Add(TColor color);
    int AddUnique(TColor color);
    void Delete(int index);
    void ImportPalette(const HPALETTE& palette);
    void ImportColorTable(const TRGBQuad* entries, int count);
    HPALETTE ExportPalette() const;
    bool DoOptimize();

    virtual void Warning(uint8_t severity, const std::string& message) = 0;
    virtual void BuildHistogram(TColormapHistogram& histogram) = 0;
    virtual void MapImages(const TColormapReverse& map) = 0;
    virtual bool Optimize() = 0;
    virtual void Changed() = 0;

    static TGIFColor ColorToTriplet(TColor color) { return { GetRValue(color), GetGValue(color), GetBValue(color) }; }
    static TColor TripletToColor(const TGIFColor& c) { return RGB(c.Red, c.Green, c.Blue); }

protected:
    std::vector<TGIFColor> FData; // Capacity entries
    int FCount = 0;
    int FCapacity = 0;
    bool FOptimized = false;
};

class TGIFGlobalColorMap : public TGIFColorMap {
public:
    explicit TGIFGlobalColorMap(TGIFHeader* header)
        : FHeader(header)
    {
    }
    void Warning(uint8_t severity, const std::string& message) override;
    void BuildHistogram(TColormapHistogram& histogram) override;
    void MapImages(const TColormapReverse& map) override;
    bool Optimize() override;
    void Changed() override;

private:
    void ForEachFrameUsingThis(const std::function<void(TGIFSubImage&)>& action);
    TGIFHeader* FHeader;
};

class TGIFLocalColorMap : public TGIFColorMap {
public:
    explicit TGIFLocalColorMap(TGIFSubImage* subImage)
        : FSubImage(subImage)
    {
    }
    void Warning(uint8_t severity, const std::string& message) override;
    void BuildHistogram(TColormapHistogram& histogram) override;
    void MapImages(const TColormapReverse& map) override;
    bool Optimize() override;
    void Changed() override;

private:
    TGIFSubImage* FSubImage;
};

// ---- header, frame list, trailer ----

class TGIFHeader : public TGIFItem {
public:
    explicit TGIFHeader(TGifPicture* image);
    void Clear();
    void Assign(const TPersistent* source) override;
    TGifFormatVersion GetVersion() const override;
    TColor GetBackgroundColor();
    void Prepare();
    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;

    uint16_t Width = 0;
    uint16_t Height = 0;
    uint8_t Packed = 0;
    uint8_t BackgroundIndex = 0;
    uint8_t AspectRatio = 0;
    TGIFGlobalColorMap ColorMap;
};

class TGifFrameList : public TGIFList {
public:
    using TGIFList::TGIFList;
    TGIFSubImage* Frame(int index) const;
    void LoadFromStream(TStream& stream, TObject* parent) override;
    void SaveToStream(TStream& stream) override;
};

class TGIFTrailer : public TGIFItem {
public:
    using TGIFItem::TGIFItem;
    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;
};

// ---- extensions ----

class TGIFExtension : public TGIFItem {
public:
    explicit TGIFExtension(TGIFSubImage* subImage);
    virtual uint8_t GetExtensionType() const = 0;
    TGifFormatVersion GetVersion() const override { return fv89a; }
    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;
    TGIFSubImage* SubImage() const { return FSubImage; }

protected:
    TGIFSubImage* FSubImage;
};

// Reads an extension of one kind: a registered class, found by label or by application identifier.
enum class TGIFExtensionKind { None, Text, GraphicControl, Comment, Application, UnknownApp, NSLoop };

class TGIFGraphicControlExtension : public TGIFExtension {
public:
    explicit TGIFGraphicControlExtension(TGIFSubImage* subImage);
    ~TGIFGraphicControlExtension() override;
    uint8_t GetExtensionType() const override { return 0xF9; }
    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;

    TGifDisposal Disposal() const { return TGifDisposal((FPacked >> 2) & 7); }
    void SetDisposal(uint8_t value) { FPacked = uint8_t((FPacked & ~0x1C) | ((value & 7) << 2)); }
    bool UserInput() const { return (FPacked & 2) != 0; }
    void SetUserInput(bool value) { FPacked = uint8_t(value ? FPacked | 2 : FPacked & ~2); }
    bool Transparent() const { return (FPacked & 1) != 0; }
    void SetTransparent(bool value);
    uint16_t Delay() const { return FDelay; }
    void SetDelay(uint16_t value) { FDelay = value; }
    uint8_t TransparentColorIndex() const { return FTransparentColorIndex; }
    void SetTransparentColorIndex(int index);

private:
    uint8_t FBlockSize = 4;
    uint8_t FPacked = 0;
    uint16_t FDelay = 0;
    uint8_t FTransparentColorIndex = 0;
    uint8_t FTerminator = 0;
};

class TGIFTextExtension : public TGIFExtension {
public:
    explicit TGIFTextExtension(TGIFSubImage* subImage)
        : TGIFExtension(subImage)
    {
    }
    uint8_t GetExtensionType() const override { return 0x01; }
    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;

    std::vector<std::string> Text;
    uint8_t BlockSize = 12;
    uint16_t Left = 0, Top = 0, GridWidth = 0, GridHeight = 0;
    uint8_t CellWidth = 0, CellHeight = 0, TextColorIndex = 0, BackgroundColorIndex = 0;
};

class TGIFCommentExtension : public TGIFExtension {
public:
    explicit TGIFCommentExtension(TGIFSubImage* subImage)
        : TGIFExtension(subImage)
    {
    }
    uint8_t GetExtensionType() const override { return 0xFE; }
    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;

    std::vector<std::string> Text;
};

class TGIFApplicationExtension : public TGIFExtension {
public:
    explicit TGIFApplicationExtension(TGIFSubImage* subImage)
        : TGIFExtension(subImage)
    {
    }
    uint8_t GetExtensionType() const override { return 0xFF; }
    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;
    virtual void SaveData(TStream& stream) = 0;
    virtual void LoadData(TStream& stream) = 0;
    // The class that should read an application block, the stream standing after the label.
    static TGIFExtensionKind FindSubExtension(TStream& stream);

    std::array<uint8_t, 8> Identifier {};
    std::array<uint8_t, 3> AuthenticationCode {};
};

struct TGIFBlock {
    std::vector<uint8_t> Data;
};

class TGIFUnknownAppExtension : public TGIFApplicationExtension {
public:
    using TGIFApplicationExtension::TGIFApplicationExtension;
    void SaveData(TStream& stream) override;
    void LoadData(TStream& stream) override;

    std::vector<TGIFBlock> Blocks;
};

class TGIFAppExtNSLoop : public TGIFApplicationExtension {
public:
    explicit TGIFAppExtNSLoop(TGIFSubImage* subImage);
    void SaveData(TStream& stream) override;
    void LoadData(TStream& stream) override;

    uint16_t Loops = 0;
    uint32_t BufferSize = 0;
};

class TGIFExtensionList : public TGIFList {
public:
    using TGIFList::TGIFList;
    TGIFExtension* Extension(int index) const { return static_cast<TGIFExtension*>(Items(index)); }
    void LoadFromStream(TStream& stream, TObject* parent) override;
};

// Registries of extension readers by label and by application identifier plus authentication code; a later entry
// for the same key wins.
void RegisterExtension(uint8_t label, TGIFExtensionKind kind);
TGIFExtensionKind FindExtensionByLabel(uint8_t label);
void RegisterAppExtension(const std::string& identifierAndCode, TGIFExtensionKind kind);
TGIFExtensionKind FindAppExtension(const uint8_t* identifierAndCode);
// The class that reads the extension whose label the stream stands before; the position is kept.
TGIFExtensionKind FindExtension(TStream& stream);

// ---- LZW ----

// Reads the image data (code size byte and sub-blocks) into the frame's pixels.
void DecodeFrameLzw(TGIFSubImage& frame, TStream& stream);
// The bytes of image data in the sub-blocks that follow the code size byte at the stream's position, counted
// without decoding; the position is left where it was.
int64_t MeasureLzwData(TStream& stream);
// Steps over the image data at the stream's position: the code size byte and the sub-blocks up to their end.
void SkipLzwData(TStream& stream);

// ---- colour reduction ----

enum TColorReductionMethod : uint8_t {
    rcCopy = 0, // no palette: a 24-bit copy
    rcWindows20 = 1, // the 20 system colours
    rcHalftone256 = 2, // the halftone palette
    rcGray4 = 3,
    rcBlackWhite = 4,
    rcGray256 = 5,
    rcWebPalette = 6, // the 216-colour cube
    rcOctree = 7, // an octree palette of 2^bits colours
    rcOctreeWindows = 8, // the system colours and 236 octree colours
    rcGivenPalette = 9,
};

enum TDitherKind : uint8_t {
    dtNearest = 0,
    dtFloydSteinberg = 1,
    dtStucki = 2,
    dtSierra = 3,
    dtJarvisJudiceNinke = 4,
    dtStevensonArce = 5,
    dtBurkes = 6,
};

// A new 8-bit bitmap of the picture's colours reduced to a palette by method (for rcCopy a 24-bit copy), dithered
// by kind; palette is the one rcGivenPalette copies, colorBits the size of an rcOctree palette (clamped to 1..8).
// The rows are scanned in serpentine order. A method above 9, rcGivenPalette without palette entries or a
// kind above 6 raises "Invalid reduction method". The source is left as it is.
std::unique_ptr<TBitmap> ReduceBitmapColors(
    const TBitmap& bitmap, uint8_t method, uint8_t dither, const HPALETTE& palette, int colorBits);

HPALETTE CreateWebPalette();
HPALETTE CreateGrayPalette256();
HPALETTE CreateGrayPalette4();
HPALETTE CreateBlackWhitePalette();
HPALETTE CreateHalftonePalette256();
// An octree palette of colors entries for a picture; with windows, the 20 system colours at 0-9 and 246-255 and
// 236 octree colours between them. Entries the tree does not fill are black.
HPALETTE CreateOptimizedPaletteForBitmap(const TBitmap& bitmap, int colors, int colorBits, bool windows);

// The octree quantizer: leaves at depth colorBits, reduced (deepest level first, the latest node of a level
// first) after every colour while more than maxColors leaves stand.
class TColorQuantizer {
public:
    TColorQuantizer(int maxColors, int colorBits);
    void AddColor(uint8_t red, uint8_t green, uint8_t blue);
    // Adds every pixel of a 24-bit row.
    void AddRow(const uint8_t* bgr, int width);
    // The leaves' mean colours in depth-first order (children 0 to 7), at most 256.
    std::vector<TRGBQuad> GetOctreePalette() const;

private:
    struct TOctreeNode {
        bool IsLeaf = false;
        int64_t PixelCount = 0;
        int64_t RedSum = 0, GreenSum = 0, BlueSum = 0;
        int32_t Next = -1; // the next reducible node of the same level
        std::array<int32_t, 8> Children;
    };
    int32_t NewNode(int level);
    void FreeNode(int32_t node);
    void ReduceOctree();

    std::vector<TOctreeNode> FNodes;
    std::vector<int32_t> FFreeNodes;
    int32_t FTree = -1;
    int FLeafCount = 0;
    std::array<int32_t, 9> FReducibleNodes;
    int FMaxColors;
    int FColorBits;
    // The leaf the last colour went to, while no reduction has run since.
    uint32_t FLastColor = 0xFFFFFFFF;
    int32_t FLastLeaf = -1;
};

// ---- encoders ----

// A write-only stream that cuts what is written into data sub-blocks of at most 255 bytes, each after its size
// byte. Reading, seeking and any other write raise the plain Exception "Invalid stream operation".
class TGIFStream : public TStream {
public:
    explicit TGIFStream(TStream& stream)
        : FStream(stream)
    {
    }
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;
    void SetSize(int64_t size) override;

protected:
    TStream& FStream;
    // The first byte is kept for the sub-block's size.
    std::array<uint8_t, 256> FBuffer {};
    int FBufferCount = 1;
};

class TGIFWriter : public TGIFStream {
public:
    using TGIFStream::TGIFStream;
    // Writes what is still held, swallowing errors: the coder flushes explicitly before it lets go.
    ~TGIFWriter() override;
    int64_t Write(const void* buffer, int64_t count) override;
    void WriteByte(uint8_t value)
    {
        FBuffer[size_t(FBufferCount++)] = value;
        if (FBufferCount == 256)
            WriteBlock();
    }
    // Writes the bytes held as one last sub-block; nothing when none is held, so that a stream of exactly
    // 255 bytes ends in one full sub-block and no empty one.
    void Flush();

private:
    void WriteBlock();
};

// Strings of the LZW coder: key (prefix code shl 8 or pixel) to code. Open addressing with linear probing over
// twice the most strings a table can hold, so that every probe sequence ends at a free slot; clearing touches
// only the small slot array.
class THashTable {
public:
    static constexpr int HashBits = 13;
    static constexpr int HashSize = 1 << HashBits;
    THashTable() { Clear(); }
    void Clear() { FSlots.fill(kEmpty); }
    // The code stored for key, or -1 with the free slot where the key would go, for InsertAt while nothing else
    // is stored.
    int Find(uint32_t key, size_t& slot) const
    {
        for (slot = Hash(key);; slot = (slot + 1) & (HashSize - 1)) {
            uint32_t entry = FSlots[slot];
            if (entry == kEmpty)
                return -1;
            if ((entry >> 12) == key)
                return int(entry & 0xFFF);
        }
    }
    void InsertAt(size_t slot, uint32_t key, int code) { FSlots[slot] = key << 12 | uint32_t(code); }

private:
    static constexpr uint32_t kEmpty = 0xFFFFFFFF;
    static size_t Hash(uint32_t key) { return size_t((key * 2654435761u) >> (32 - HashBits)); }
    std::array<uint32_t, HashSize> FSlots;
};

// Codes one frame's pixels as GIF image data: the minimum code size byte, the codes in sub-blocks, a 0 byte.
class TGIFEncoder {
public:
    virtual ~TGIFEncoder() = default;
    // A pixel at or above numColors raises "Color not in color table" when the coder reaches it.
    void EncodeImage(TStream& stream, int bitsPerPixel, int numColors, const uint8_t* data, bool interlace,
        int height, int width);

protected:
    void Output(int code)
    {
        FAccumulator |= uint64_t(code) << FBitCount;
        FBitCount += FCodeSize;
        while (FBitCount >= 8) {
            FWriter->WriteByte(uint8_t(FAccumulator));
            FAccumulator >>= 8;
            FBitCount -= 8;
        }
    }
    virtual void Clear();
    virtual void Compress() = 0;
    // The rows in coding order (interlaced or top to bottom); nullptr after the last.
    const uint8_t* NextRow();
    [[noreturn]] static void ColorNotInTable();

    int FNumColors = 0;
    int FBitsPerPixel = 0;
    int FWidth = 0;
    int FHeight = 0;
    bool FInterlace = false;
    const uint8_t* FData = nullptr;
    TGIFWriter* FWriter = nullptr;
    uint64_t FAccumulator = 0;
    int FBitCount = 0;
    bool FJustCleared = false;
    int FCodeSize = 0;
    int FInitialCodeSize = 0;
    int FMaxCode = 0;
    int FClearCode = 0;
    int FEndCode = 0;
    int FBaseCode = 0;
    int FRow = -1;
    int FPass = 0;
};

// LZW with a string table that clears when it is full.
class TLZWEncoder final : public TGIFEncoder {
protected:
    void Clear() override;
    void Compress() override;

private:
    void OutputCode(int code);
    int FFreeCode = 0;
    std::unique_ptr<THashTable> FHashTable;
};

// Literal pixels and run codes only: a valid code stream that builds no strings.
class TRLEEncoder final : public TGIFEncoder {
protected:
    void Clear() override;
    void Compress() override;

private:
    void OutputPlain(int code);
    void FlushRun(int64_t count);
    void FlushFromClear(int64_t count);
    void ResetOutClear();

    int FMaxOutputCodes = 0;
    int FOutBumpInit = 0;
    int FOutClearInit = 0;
    int FRunPixel = -1;
    int FTableMax = 0;
    int FTablePixel = 0;
    int FOutCount = 0;
    int FOutClear = 0;
    int FOutBump = 0;
};

// Codes of a run of n pixels from an empty table: the runs 1, 2, ..., k, with r codes at most per table.
int64_t RleTriangleCount(int64_t count, int64_t maxCodes);

// Writes the frame's image data with the picture's compression (LZW or run-length).
void EncodeFrame(TGIFSubImage& frame, TStream& stream);

// ---- frames ----

class TGIFSubImage : public TGIFItem {
public:
    explicit TGIFSubImage(TGifPicture* image);
    ~TGIFSubImage() override;

    void Clear();
    bool Empty() const;
    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetLeft(int value) { SetBoundsRect(value, FTop, FWidth, FHeight); }
    void SetTop(int value) { SetBoundsRect(FLeft, value, FWidth, FHeight); }
    void SetWidth(int value) { SetBoundsRect(FLeft, FTop, value, FHeight); }
    void SetHeight(int value) { SetBoundsRect(FLeft, FTop, FWidth, value); }
    void SetBoundsRect(int left, int top, int width, int height);
    TRect BoundsRect() const { return Rect(FLeft, FTop, FLeft + FWidth, FTop + FHeight); }
    bool Interlaced() const { return (FPacked & 0x40) != 0; }
    void SetInterlaced(bool value) { FPacked = uint8_t(value ? FPacked | 0x40 : FPacked & ~0x40); }
    uint8_t Packed() const { return FPacked; }

    void NewImage();
    void NeedImage();
    uint8_t* Scanline(int row);
    uint8_t Pixels(int x, int y);
    uint8_t* Data() { return FData.empty() ? nullptr : FData.data(); }
    int64_t DataSize() const { return int64_t(FData.size()); }

    TGIFColorMap& ActiveColorMap();
    // Histogram and renumbering of the pixels, for the colour tables' optimizer.
    void CountPixels(TColormapHistogram& histogram) const;
    void MapPixels(const TColormapReverse& map);
    TGIFLocalColorMap& ColorMap() { return FColorMap; }
    TGIFExtensionList& Extensions() { return FExtensions; }
    bool Transparent() const { return FTransparent; }
    void SetTransparentFlag(bool value) { FTransparent = value; }
    TGIFGraphicControlExtension* GraphicControlExtension() const { return FGraphicControlExtension; }
    void SetGraphicControlExtension(TGIFGraphicControlExtension* value) { FGraphicControlExtension = value; }

    HPALETTE GetPalette();
    void SetPalette(HPALETTE palette);
    TBitmap* GetBitmap();
    bool HasMask();
    const TBitmap* Mask() const { return FMask.get(); }
    TGifFormatVersion GetVersion() const override;
    void Prepare();
    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;
    void Draw(TCanvas& canvas, const TRect& rect, bool doTransparent, bool doTile);
    void StretchDraw(TCanvas& canvas, const TRect& rect, bool doTransparent, bool doTile);
    TRect ScaleRect(const TRect& rect) const;
    void Assign(const TPersistent* source) override;
    // The part of the frame left when the rows and columns at its borders that hold only the transparent index
    // are cut off, in frame coordinates; empty when every pixel is transparent, the whole frame when it is not
    // transparent.
    TRect OpaqueBounds() const;
    // Cuts the frame down to OpaqueBounds, moving it on the screen; clears it when nothing is left.
    void CropFrame();

protected:
    void AssignTo(TPersistent* dest) const override;

private:
    std::unique_ptr<TBitmap> RenderPlain();
    std::unique_ptr<TBitmap> RenderDithered();
    void ReportRenderRow(int y);
    // Keeps the mask a rendering gathered (when it wanted one).
    void FinishRendering(const TMaskBuffer& mask);
    // Icons and metafiles: drawn at (0, 0) on a 24-bit bitmap, their transparent pixels then masked.
    void AssignGraphic(const TGraphic& source);
    void AssignBitmap(const TBitmap& source);
    // Pixels whose mask byte is set become a new transparent colour.
    void MaskToTransparency(const std::vector<uint8_t>& mask);
    void MakeMask(const std::vector<uint8_t>& bits);

    std::unique_ptr<TBitmap> FBitmap;
    std::unique_ptr<TBitmap> FMask;
    bool FNeedMask = true;
    HPALETTE FPalette;
    TPixelMemory FData; // colour indices, row after row
    TGIFLocalColorMap FColorMap;
    uint8_t FSeparator = ',';
    uint16_t FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    uint8_t FPacked = 0;
    TGIFExtensionList FExtensions;
    bool FTransparent = false;
    TGIFGraphicControlExtension* FGraphicControlExtension = nullptr;
};

// ---- the picture ----

using TGifWarning = std::function<void(TObject* sender, uint8_t severity, const std::string& message)>;

class TGifPicture : public TGraphic {
public:
    TGifPicture();
    ~TGifPicture() override;
    TGifPicture(const TGifPicture&) = delete;
    TGifPicture& operator=(const TGifPicture&) = delete;

    void Clear();
    void LoadFromStream(TStream& stream) override;
    // Reads all that LoadFromStream reads but the frames' pixel data, which is only stepped over: the frames stay
    // without pixels, and their count, the version and the size are those a load of a sound file gives.
    void LoadHeadersFromStream(TStream& stream);
    bool LoadsHeadersOnly() const { return FHeadersOnly; }
    void SaveToStream(TStream& stream) override;
    void Draw(TCanvas& canvas, const TRect& rect) override;
    int Width() const override { return FHeader->Width; }
    int Height() const override { return FHeader->Height; }
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    bool Empty() const override { return FFrames->ItemCount() == 0; }
    HPALETTE Palette() const override { return const_cast<TGifPicture*>(this)->GetPalette(); }
    void SetPalette(HPALETTE palette) override;
    HPALETTE GetPalette();
    void Assign(const TPersistent* source) override;
    // GifClipboardFormat through the stream reader, or the picture format through a bitmap; writing puts the
    // first frame as a picture and the whole file under GifClipboardFormat.
    void LoadFromClipboardFormat(const std::string& format, IClipboardService& clipboard) override;
    void SaveToClipboardFormat(TClipboardContents& contents) override;
    bool Equals(const TGraphic* graphic) const { return graphic == this; }
    virtual void ReportWarning(TObject* sender, uint8_t severity, const std::string& message);

    TGifFrameList& Frames() { return *FFrames; }
    const TGifFrameList& Frames() const { return *FFrames; }
    TGIFHeader& Header() { return *FHeader; }
    TGifFormatVersion GetFormatVersion() const;
    int GetColorResolution() const;
    int GetBitsPerPixel() const;
    TColor GetHeaderBackgroundColor() { return FHeader->GetBackgroundColor(); }
    bool ShouldDither() const;
    int AddFrame(TPersistent* source);
    // Shrinks the picture before it is written, keeping what it shows and for how long.
    void OptimizeFrames(TGifOptimizeOptions options, uint8_t reductionMethod, uint8_t ditherMode, int reductionBits);
    // The picture as streamed inside a form: optimized first when OptimizeOnWrite is set.
    void WriteData(TStream& stream);

    TBitmap* GetComposedBitmap();
    TGIFPainter* StartAnimation(TCanvas& canvas, const TRect& rect, TGifPaintOptions options);
    void StopAnimation();
    TThreadList<TGIFPainter>& Painters() { return FPainters; }
    TGIFPainter* DrawPainter() const { return FDrawPainter; }
    // What the frames of the load in progress may still ask for.
    TGifLoadBudget& LoadBudget() { return FLoadBudget; }
    // The pixels the frames of a load may hold together: a caller with less room sets it lower before loading.
    int64_t MaxLoadPixels = kGifMaxLoadPixels;
    void SetPaletteModified(bool value) { FPaletteModified = value; }
    bool PaletteModified() const { return FPaletteModified; }

    TGifPaintOptions PaintOptions;
    uint8_t ReductionMethod;
    int32_t ReductionBits;
    uint8_t DitherMode;
    TGifCompression Compression;
    TGifWarning OnWarning;
    TThreadPriority ThreadPriority;
    int32_t AnimationSpeed;
    int32_t ForcedFrame = -1;
    TColor BackgroundColor = clNone;
    TNotifyEvent OnPaintStart, OnFramePaint, OnFramePainted, OnLoop, OnPaintEnd;

protected:
    void AssignTo(TPersistent* dest) const override;

private:
    friend class TGIFPainter;
    TGIFPainter* CreatePainter(TGIFPainter** painterRef, TCanvas& canvas, TGifPaintOptions options, const TRect& rect);
    TBitmap* NewComposedBitmap();
    void FreeComposedBitmap();
    void DrawComposedBitmap(TCanvas& canvas, const TRect& rect);
    void StopDrawPainter();

    bool FDrawing = false;
    bool FHeadersOnly = false;
    bool FPaletteBusy = false;
    bool FPaletteModified = false;
    std::unique_ptr<TGifFrameList> FFrames;
    std::unique_ptr<TGIFHeader> FHeader;
    HPALETTE FGlobalPalette;
    TThreadList<TGIFPainter> FPainters;
    std::unique_ptr<TBitmap> FComposedBitmap;
    TGIFPainter* FDrawPainter = nullptr;
    TGifLoadBudget FLoadBudget;
};

// ---- animation ----

inline constexpr int GifDelayUnitMs = 12;
inline constexpr int GifDefaultDelay = 10;
inline constexpr int GifMinDelay = 3;
inline constexpr int GifMaxDelay = 1000;

class TGIFPainter : public TThread {
public:
    TGIFPainter(
        TGIFPainter** painterRef, TGifPaintOptions options, const TRect& rect, TCanvas& canvas, TGifPicture* image);
    ~TGIFPainter() override;

    void Start();
    void Stop();
    // Runs the painter's loop to its end in the calling thread (synchronous painters).
    void RunSynchronously();

    TGifPicture* Image() const { return FImage; }
    TCanvas* Canvas() const { return FCanvas; }
    const TRect& PaintRect() const { return FRect; }
    TGifPaintOptions Options() const { return FOptions; }
    int ActiveFrame() const { return FActiveFrame; }
    void SetActiveFrame(int value) { FActiveFrame = value; }
    int AnimationSpeed() const { return FAnimationSpeed; }
    bool Painted() const { return FPainted; }
    bool Async() const { return (FOptions & gpAsync) != 0; }

    TNotifyEvent OnPaintStart, OnFramePaint, OnFramePainted, OnLoop, OnPaintEnd;

protected:
    void Execute() override;
    void DoTerminate() override;

private:
    void Loop();
    void DoSynchronize(const std::function<void()>& method);
    void DoEvent(const TNotifyEvent& event);
    void DoPaint();
    void DoPaintFrame();
    void RestoreBackground(TCanvas& target, const TRect& rect);
    void CleanUp();
    friend class TGifPicture;

    TGifPicture* FImage;
    TCanvas* FCanvas;
    TRect FRect;
    TGifPaintOptions FOptions;
    int FAnimationSpeed;
    std::atomic<int> FActiveFrame { -1 };
    TGifDisposal FDisposal = dsUnspecified;
    TGifDisposal FPreviousDisposal = dsUnspecified;
    std::unique_ptr<TBitmap> FBackgroundBitmap;
    std::unique_ptr<TBitmap> FPreviousBitmap;
    std::unique_ptr<TBitmap> FSavedBackground;
    TColor FBackgroundColor = clBlack;
    std::atomic<bool> FPainted { false };
    TGIFPainter** FPainterRef = nullptr;
    std::unique_ptr<TAutoResetEvent> FEvent;
    std::exception_ptr FStoredError;
    bool FSynchronousRun = false;
};

// The clipboard format of GIF files (named "GIF Image" on a Windows clipboard).
inline const std::string GifClipboardFormat = "image/gif";

// Registers the picture class for "gif" with the picture-format registry.
void RegisterGifFormat();
void UnregisterGifFormat();
