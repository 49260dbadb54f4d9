#pragma once

// GIF pictures: the stream's object model (header, frames, extensions, colour tables), the LZW reader, frame
// rendering and drawing, and the painter threads that animate a picture onto a canvas.

#include "Classes.h"
#include "Exceptions.h"
#include "Graphics.h"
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

// Limits that keep a small hostile file from asking for huge buffers.
inline constexpr int64_t kGifMaxPixels = int64_t(1) << 28;
// A 12-bit code yields at most 4096 pixels, and codes only get that long once the table is full, so a byte of
// real LZW data yields fewer than this many pixels.
inline constexpr int64_t kGifMaxPixelsPerByte = 4096;
// Pixels that frames of one load may ask for beyond what their data can fill (short frames keep the fill value).
inline constexpr int64_t kGifPixelAllowance = int64_t(1) << 22;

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

protected:
    void AssignTo(TPersistent* dest) const override;

private:
    std::unique_ptr<TBitmap> RenderPlain();
    void AssignBitmap(const TBitmap& source);
    // Pixels whose mask byte is set become a new transparent colour.
    void MaskToTransparency(const std::vector<uint8_t>& mask);
    void MakeMask(const std::vector<uint8_t>& bits);

    std::unique_ptr<TBitmap> FBitmap;
    std::unique_ptr<TBitmap> FMask;
    bool FNeedMask = true;
    HPALETTE FPalette;
    std::vector<uint8_t> FData;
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

    TBitmap* GetComposedBitmap();
    TGIFPainter* StartAnimation(TCanvas& canvas, const TRect& rect, TGifPaintOptions options);
    void StopAnimation();
    TThreadList<TGIFPainter>& Painters() { return FPainters; }
    TGIFPainter* DrawPainter() const { return FDrawPainter; }
    // Pixels that the frames of the load in progress may still ask for beyond what their data can fill.
    int64_t& PixelAllowance() { return FPixelAllowance; }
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
    bool FPaletteBusy = false;
    bool FPaletteModified = false;
    std::unique_ptr<TGifFrameList> FFrames;
    std::unique_ptr<TGIFHeader> FHeader;
    HPALETTE FGlobalPalette;
    TThreadList<TGIFPainter> FPainters;
    std::unique_ptr<TBitmap> FComposedBitmap;
    TGIFPainter* FDrawPainter = nullptr;
    int64_t FPixelAllowance = kGifPixelAllowance;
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

// Registers the picture class for "gif" with the picture-format registry.
void RegisterGifFormat();
void UnregisterGifFormat();
