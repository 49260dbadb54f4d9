#pragma once

// Software stand-in for the class library's picture classes: TGraphic, TBitmap, TCanvas and the
// picture-format registry. No device contexts: every surface is a TBitmap in memory.
//
// Pinned behaviours (the library leaves them to the device; these are ours):
// - A bitmap is one zero-initialised buffer of rows, each padded to a multiple of 4 bytes, row 0 at the top.
//   SetSizeUninitialised is the one way to rows that are not cleared: only for code that writes every pixel.
//   The step between rows is constant; code takes it as ScanLine(1) - ScanLine(0) (positive here).
// - Row layouts: pf1bit MSB first, pf4bit high nibble first, pf8bit one index, pf15bit X1R5G5B5 and pf16bit
//   R5G6B5 as little-endian words, pf24bit B,G,R, pf32bit B,G,R,A.
// - pfDevice behaves as pf24bit; setting pfCustom raises EInvalidGraphic.
// - New or enlarged areas are black (zero bytes); resizing keeps the overlapping pixels.
// - The palette holds at most 256 entries; indexes past its end read as black. It survives resizing and can be
//   set on an empty bitmap. Converting to an indexed format without a palette first installs the default one
//   (pf1bit black/white; pf4bit the 16 VGA colours; pf8bit the 16 VGA colours, a 6x6x6 cube and 24 greys).
// - Changing the pixel format converts the pixels: indexed -> direct through the palette; direct -> indexed by the
//   nearest palette colour (squared RGB distance, ties to the lower index); 32 -> 24 drops the fourth byte,
//   24 -> 32 sets it to 0.
// - 15- and 16-bit channels widen to 8 bits as v * 255 / max, rounded down, as common BMP readers widen them.
// - Drawing a 32-bit bitmap ignores its fourth byte (no alpha blending), as an unmarked 32-bit bitmap draws.
// - Every stretch (Draw into a rectangle of another size, StretchDraw, CopyRect, StretchBlt) is nearest
//   neighbour: destination pixel d of a span of D pixels takes source pixel floor(d * S / D) of a span of S.
// - Sizes are computed in 64 bits; a bitmap over 2^28 pixels raises EOutOfMemory.
// - OnChange fires after every drawing through the bitmap's canvas and after every resize.

#include "Classes.h"
#include "Exceptions.h"
#include "PixelMemory.h"
#include "Types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

class TCanvas;
class TBitmap;
class IClipboardService;
struct TClipboardContents;

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum TTransparentMode { tmAuto, tmFixed };
enum TProgressStage { psStarting, psRunning, psEnding };

// Bits per pixel of a format (pfDevice counts as 24, pfCustom as 0).
int PixelFormatBits(TPixelFormat format);
// Bytes in one stored row of width pixels at the given bit count, padded to 4.
int64_t BytesPerScanline(int64_t width, int bitsPerPixel);

inline constexpr int64_t kMaxBitmapPixels = int64_t(1) << 28;

inline constexpr const char* SUnknownClipboardFormat = "Unknown clipboard format";

// A logical palette, shared by handle like the system's palette objects.
struct TPaletteData {
    std::vector<TRGBQuad> Entries;
};
using HPALETTE = std::shared_ptr<const TPaletteData>;

// Makes a palette handle from at most 256 entries (more are cut off).
HPALETTE CreatePalette(const std::vector<TRGBQuad>& entries);
// Index of the entry nearest to color (squared RGB distance, ties to the lower index); -1 for no entries.
int GetNearestPaletteIndex(const std::vector<TRGBQuad>& entries, TColor color);
// The default palettes named above.
std::vector<TRGBQuad> DefaultPalette(TPixelFormat format);
// The system's 20 reserved colours (the stock default palette), in the system's order: (0,0,0) (128,0,0)
// (0,128,0) (128,128,0) (0,0,128) (128,0,128) (0,128,128) (192,192,192) (192,220,192) (166,202,240), then
// (255,251,240) (160,160,164) (128,128,128) (255,0,0) (0,255,0) (255,255,0) (0,0,255) (255,0,255) (0,255,255)
// (255,255,255).
const std::vector<TRGBQuad>& SystemPalette20();
// The halftone palette, pinned (the system builds it for the screen; ours is the same on every screen):
// entries 0-9 and 246-255 are the 20 system colours (first ten, then last ten); 10 + 36 r + 6 g + b
// (r, g, b from 0 to 5) is (51 r, 51 g, 51 b); 226-245 are the 20 greys 255 i / 25 rounded, for i from 1 to 24
// that is no multiple of 5 (the cube holds those): 10, 20, 31, 41, 61, ..., 235, 245.
const std::vector<TRGBQuad>& HalftonePalette256();

using TProgressEvent = std::function<void(TObject* sender, TProgressStage stage, uint8_t percentDone,
                                          bool redrawNow, const TRect& r, const std::string& msg)>;

// The picture class every codec derives from.
class TGraphic : public TPersistent {
public:
    // Opens the file read-only and calls LoadFromStream.
    virtual void LoadFromFile(const std::string& fileName);
    // Writes through a temporary file renamed over the target, so a failed save keeps the old file.
    virtual void SaveToFile(const std::string& fileName);
    virtual void LoadFromStream(TStream& stream) = 0;
    virtual void SaveToStream(TStream& stream) = 0;
    // The clipboard protocol (Clipboard.h): the picture reads itself from one format of the clipboard, or adds its
    // formats to contents about to be put there. A class without clipboard formats raises EInvalidGraphic
    // "Unknown clipboard format".
    virtual void LoadFromClipboardFormat(const std::string& format, IClipboardService& clipboard);
    virtual void SaveToClipboardFormat(TClipboardContents& contents);

    // Draws the picture stretched into rect of the canvas.
    virtual void Draw(TCanvas& canvas, const TRect& rect) = 0;

    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void SetWidth(int value) = 0;
    virtual void SetHeight(int value) = 0;
    virtual bool Empty() const = 0;

    virtual bool Transparent() const { return FTransparent; }
    virtual void SetTransparent(bool value);
    virtual HPALETTE Palette() const { return nullptr; }
    virtual void SetPalette(HPALETTE) {}

    bool Modified() const { return FModified; }
    void SetModified(bool value);

    // Marks the picture modified and fires OnChange.
    virtual void Changed(TObject* sender = nullptr);
    // Forwards a progress report to OnProgress when one is assigned.
    virtual void Progress(TObject* sender, TProgressStage stage, uint8_t percentDone, bool redrawNow,
                          const TRect& r, const std::string& msg);

    TNotifyEvent OnChange;
    TProgressEvent OnProgress;

protected:
    bool FTransparent = false;
    bool FModified = false;
};

enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };
enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
};

struct TPen {
    TColor Color = clBlack;
    TPenStyle Style = psSolid;
    int Width = 1;
};

// Raster operations of the blits, with the system's codes.
enum TCopyMode : uint32_t {
    cmBlackness = 0x00000042,
    cmNotSrcCopy = 0x00330008,
    cmSrcInvert = 0x00660046,
    cmSrcAnd = 0x008800C6,
    cmSrcCopy = 0x00CC0020,
    cmSrcPaint = 0x00EE0086,
    cmWhiteness = 0x00FF0062,
};
inline constexpr uint32_t SRCCOPY = cmSrcCopy;
inline constexpr uint32_t NOTSRCCOPY = cmNotSrcCopy;
inline constexpr uint32_t SRCAND = cmSrcAnd;
inline constexpr uint32_t SRCPAINT = cmSrcPaint;
inline constexpr uint32_t SRCINVERT = cmSrcInvert;
inline constexpr uint32_t BLACKNESS = cmBlackness;
inline constexpr uint32_t WHITENESS = cmWhiteness;

// Drawing surface of one bitmap. All operations clip to the bitmap and fire the bitmap's OnChange once.
class TCanvas : public TPersistent {
public:
    explicit TCanvas(TBitmap& owner) : FBitmap(owner) {}

    TBrush Brush;
    TPen Pen;
    uint32_t CopyMode = cmSrcCopy;

    TBitmap& Bitmap() { return FBitmap; }
    // The whole bitmap.
    TRect ClipRect() const;

    void FillRect(const TRect& rect);
    // Outline with the pen (one pixel wide) and inside filled with the brush.
    void Rectangle(int left, int top, int right, int bottom);
    void FrameRect(const TRect& rect); // outline in the brush colour
    void MoveTo(int x, int y);
    void LineTo(int x, int y);

    // Pixels[x, y]: -1 outside the bitmap; writes outside are ignored.
    TColor Pixel(int x, int y) const;
    void SetPixel(int x, int y, TColor color);

    // Both call the graphic's Draw; a null or empty graphic draws nothing.
    void Draw(int x, int y, TGraphic* graphic);
    void StretchDraw(const TRect& rect, TGraphic* graphic);
    // Copies (stretching) srcRect of the source canvas into dest with CopyMode.
    void CopyRect(const TRect& dest, TCanvas& source, const TRect& srcRect);

    // Serialises drawing from several threads (recursive).
    void Lock() { FLock.lock(); }
    void Unlock() { FLock.unlock(); }
    bool TryLock() { return FLock.try_lock(); }

    // Called by drawing code that wrote pixels directly: fires the bitmap's change event.
    void Changed();

private:
    TBitmap& FBitmap;
    TPoint FPenPos;
    std::recursive_mutex FLock;
};

// Pixels in memory laid out as a bitmap's rows, so a blit can read from a buffer that is not a bitmap (a
// codec's bottom-up DIB, say). Nothing is owned.
struct TPixelRows {
    const uint8_t* Bits = nullptr; // row 0, the top one
    int64_t Step = 0;              // from one row to the next; negative for rows stored bottom-up
    int Width = 0;
    int Height = 0;
    TPixelFormat Format = pf24bit;
    const TRGBQuad* Palette = nullptr; // indexed formats: the colours of the first PaletteSize indexes
    size_t PaletteSize = 0;

    const uint8_t* Row(int y) const { return Bits + Step * y; }
};

// Colour of pixel x of a row in the given layout; indexes past the palette read as black.
TColor ReadRowPixel(const uint8_t* row, int x, TPixelFormat format, const TRGBQuad* palette, size_t paletteSize);

// Block transfers between bitmaps with a raster operation, clipped to both bitmaps.
void BitBlt(TBitmap& dest, int x, int y, int width, int height, const TBitmap& source, int sx, int sy,
            uint32_t rop);
// Nearest-neighbour stretch of a source rectangle onto a destination rectangle; negative sizes mirror.
void StretchBlt(TBitmap& dest, int x, int y, int width, int height, const TBitmap& source, int sx, int sy,
                int sw, int sh, uint32_t rop);
void StretchBlt(TBitmap& dest, int x, int y, int width, int height, const TPixelRows& source, int sx, int sy,
                int sw, int sh, uint32_t rop);
// Copies source pixels (stretched) where the mask pixel is black and leaves the destination where it is white:
// the AND-mask convention of icons and transparent bitmaps. The mask has the source's size.
void MaskedStretchBlt(TBitmap& dest, const TRect& destRect, const TBitmap& source, const TRect& srcRect,
                      const TBitmap& mask);
void MaskedStretchBlt(TBitmap& dest, const TRect& destRect, const TPixelRows& source, const TRect& srcRect,
                      const TBitmap& mask);
// Test hook: with false, plain copies take the generic pixel-by-pixel path that the row paths must match.
void SetBlitRowPaths(bool enabled);

// The raster bitmap: the exchange format between codecs, resamplers, writers and the picture view.
class TBitmap : public TGraphic {
public:
    TBitmap();
    TBitmap(int width, int height, TPixelFormat format = pf24bit);
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }
    void SetWidth(int value) override { SetSize(value, FHeight); }
    void SetHeight(int value) override { SetSize(FWidth, value); }
    void SetSize(int width, int height);
    // Gives the bitmap this size in its current format with rows whose pixels are NOT cleared, dropping the old
    // pixels: for a decoder that writes every pixel of every row before anything reads them. Row padding is
    // cleared. The same size keeps the buffer as it is.
    void SetSizeUninitialised(int width, int height);
    bool Empty() const override { return FWidth == 0 || FHeight == 0; }

    TPixelFormat PixelFormat() const { return FFormat; }
    void SetPixelFormat(TPixelFormat format);
    int BitsPerPixel() const { return PixelFormatBits(FFormat); }

    // Address of row y counted from the top; EInvalidGraphicOperation "Scan line index out of range" outside.
    uint8_t* ScanLine(int y);
    const uint8_t* ScanLine(int y) const;
    int64_t RowBytes() const { return FRowBytes; }
    // Whole pixel buffer, Height * RowBytes bytes.
    uint8_t* Bits() { return FBits.data(); }
    const uint8_t* Bits() const { return FBits.data(); }
    // The rows as a blit source (valid until the bitmap changes size or format).
    TPixelRows Rows() const;

    // Colour table of an indexed bitmap (also kept for direct formats).
    const std::vector<TRGBQuad>& PaletteEntries() const { return FPaletteEntries; }
    void SetPaletteEntries(std::vector<TRGBQuad> entries);
    HPALETTE Palette() const override;
    void SetPalette(HPALETTE palette) override;

    // Transparent colour: with tmAuto the colour of the bottom-left pixel, with tmFixed the one set.
    TColor TransparentColor() const;
    void SetTransparentColor(TColor color);
    TTransparentMode TransparentMode() const { return FTransparentMode; }
    void SetTransparentMode(TTransparentMode mode) { FTransparentMode = mode; }

    // A monochrome bitmap is a pf1bit bitmap with the black/white palette.
    bool Monochrome() const;
    void SetMonochrome(bool value);

    TCanvas& Canvas();

    // Deep copy from another bitmap (size, format, pixels, palette, transparency); other graphics are asked to
    // AssignTo this bitmap.
    void Assign(const TPersistent* source) override;
    void LoadFromStream(TStream& stream) override; // BMP
    void SaveToStream(TStream& stream) override;   // BMP in the bitmap's own format
    // CF_BITMAP only; the bitmap comes from the clipboard at 24 bits per pixel.
    void LoadFromClipboardFormat(const std::string& format, IClipboardService& clipboard) override;
    void SaveToClipboardFormat(TClipboardContents& contents) override;
    void Draw(TCanvas& canvas, const TRect& rect) override;

    // Empties the bitmap (size 0 x 0), keeping its format.
    void FreeImage();
    void Dormant() {}

    // Colour of one pixel (-1 outside) and writing one, converting through the palette for indexed formats.
    TColor GetPixel(int x, int y) const;
    void SetPixel(int x, int y, TColor color);

private:
    enum class TNewPixels { Zeroed, Kept, Uninitialised };
    void Reallocate(int width, int height, TPixelFormat format, TNewPixels pixels);
    TColor ReadPixel(const uint8_t* row, int x) const;
    void WritePixel(uint8_t* row, int x, TColor color);

    int FWidth = 0;
    int FHeight = 0;
    TPixelFormat FFormat = pf24bit;
    int64_t FRowBytes = 0;
    TPixelMemory FBits;
    std::vector<TRGBQuad> FPaletteEntries;
    TColor FTransparentColor = clDefault;
    TTransparentMode FTransparentMode = tmAuto;
    std::unique_ptr<TCanvas> FCanvas;

    friend class TCanvas;
    friend void BitBlt(TBitmap&, int, int, int, int, const TBitmap&, int, int, uint32_t);
    friend void StretchBlt(TBitmap&, int, int, int, int, const TPixelRows&, int, int, int, int, uint32_t);
};

// BMP file reading and writing behind TBitmap::LoadFromStream / SaveToStream.
// Reading starts at the stream's position and takes OS/2 (12, 16, 64) and Windows (40, 52, 56, 108, 124 byte)
// headers at 1, 4, 8, 16, 24 and 32 bits, RLE4, RLE8 and bit fields, rows either way up. The bitmap keeps the
// file's depth and colour table: 1/4/8 bits -> pf1bit/pf4bit/pf8bit, 16 bits 555 -> pf15bit, 565 -> pf16bit,
// 32 bits BGRX -> pf32bit; other bit-field layouts widen to pf24bit, or pf32bit with alpha in the fourth byte.
// Run-length pixels never written stay index 0. A file that is damaged, truncated or out of range (including
// an index past its colour table) raises EInvalidGraphic "Bitmap image is not valid: <reason>"; a file refused
// by its headers leaves the bitmap as it was, one that fails in its pixels leaves it empty.
// Writing uses 14 + 40-byte headers, bottom-up rows, the full colour table for indexed formats (entries the
// palette lacks written black), BI_RGB for every format but pf16bit, which is written as 565 bit fields. An
// empty bitmap raises EInvalidGraphic.
void ReadBmpStream(TBitmap& bitmap, TStream& stream);
// The size a BMP stream's headers give, checked as ReadBmpStream checks them, without reading the pixels.
TPoint ReadBmpSize(TStream& stream);
void WriteBmpStream(const TBitmap& bitmap, TStream& stream);

// The device-independent export of a bitmap, as a BMP file holds it after its file header: the 40-byte info header
// (with the bit-field masks of pf16bit), the full colour table of 1-, 4- and 8-bit formats, then the rows bottom-up,
// padded to 4 bytes. GetDIBSizes gives the bytes of the header part and of the rows; GetDIB fills buffers of those
// sizes. Both answer false for an empty bitmap.
bool GetDIBSizes(const TBitmap& bitmap, uint32_t& infoHeaderSize, uint32_t& imageSize);
bool GetDIB(const TBitmap& bitmap, void* info, void* bits);

// ---- picture-format registry ----

// A picture class as the registry knows it: its identity, name and factory.
struct TGraphicClass {
    const std::type_info* Type;
    std::string Name;
    std::function<std::unique_ptr<TGraphic>()> Create;
};

template <class T>
const TGraphicClass& GraphicClassOf()
{
    static const TGraphicClass cls{&typeid(T), ClassNameOf(typeid(T)), [] { return std::unique_ptr<TGraphic>(new T()); }};
    return cls;
}

struct TFileFormatEntry {
    std::string Extension; // lower case, without the dot
    std::string Description;
    const TGraphicClass* GraphicClass;
};

// Holds one graphic of any registered class; loads files by their extension.
class TPicture : public TPersistent {
public:
    TPicture();
    ~TPicture() override;

    // Registers ext (with or without a dot, any case) for the class; a later registration of the same extension
    // replaces the earlier one.
    static void RegisterFileFormat(const std::string& ext, const std::string& description, const TGraphicClass& cls);
    // Removes every extension registered for the class.
    static void UnregisterGraphicClass(const TGraphicClass& cls);
    // The class for an extension ("png", ".PNG"); nullptr when none.
    static const TGraphicClass* FindGraphicClass(const std::string& ext);
    // Registered formats in registration order.
    static std::vector<TFileFormatEntry> FileFormats();
    // Open-dialog filter: "All (*.a;*.b)|*.a;*.b|Desc (*.a)|*.a|...".
    static std::string GraphicFilter();
    static void ClearFileFormats();

    TGraphic* Graphic() const { return FGraphic.get(); }
    void SetGraphic(std::unique_ptr<TGraphic> graphic);
    // Creates the class registered for the file's extension and loads the file; an unknown extension raises
    // EInvalidGraphic "Unknown picture file extension (.ext)".
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName);
    int Width() const { return FGraphic ? FGraphic->Width() : 0; }
    int Height() const { return FGraphic ? FGraphic->Height() : 0; }
    void Assign(const TPersistent* source) override;

    TNotifyEvent OnChange;

private:
    std::unique_ptr<TGraphic> FGraphic;
};

// Registers the classes of the platform itself (bmp, dib, rle and the other stand-ins that exist).
void RegisterPlatformFormats();
