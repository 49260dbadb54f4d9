#pragma once

// WBMP pictures: a header of variable-length integers (type, fix header, width, height) followed by packed
// 1-bit rows, top row first, most significant bit leftmost, 1 = white. The picture draws and saves through a
// cached 1-bit bitmap.

#include "Classes.h"
#include "Clipboard.h"
#include "Exceptions.h"
#include "Graphics.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Reads one multi-byte integer (7 bits per byte, most significant group first, bit 7 set on every byte but the
// last). The end of the stream raises EReadError; a sixth byte or a value past 2^32 - 1 raises EInvalidGraphic
// "Invalid WBMP header".
uint32_t ReadMultiByteInt(TStream& stream);
// Writes value in as few groups as it needs (0 is one byte 0); answers the number of bytes written.
int WriteMultiByteInt(TStream& stream, uint32_t value);

// Bytes of the rows of a width x height picture, computed so that no size overflows.
uint64_t WbmpRowsSize(uint32_t width, uint32_t height);

// The file's fields and its pixel bytes as they stand after the header.
class TWBMPFile : public TPersistent {
public:
    // Reads the header and every byte after it. Fewer bytes than the rows need raise EInvalidGraphic
    // "WBMP image data is truncated" before they are read, so a picture is bounded by the size of its file.
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;
    void SetPixelData(const uint8_t* bytes, size_t count);
    void GetPixelData(uint8_t* buffer) const;
    size_t PixelDataLength() const { return PixelData.size(); }
    // Copies the size and the pixel bytes of another file; type and fix header stay.
    void Assign(const TPersistent* source) override;

    uint32_t Height = 0;
    uint32_t Width = 0;
    uint16_t ImageType = 0;
    uint16_t FixHeader = 0;
    std::vector<uint8_t> PixelData;
};

class TWBMPImage : public TGraphic {
public:
    TWBMPImage();
    ~TWBMPImage() override;
    TWBMPImage(const TWBMPImage&) = delete;
    TWBMPImage& operator=(const TWBMPImage&) = delete;

    // Loading replaces the picture: a cache built from an earlier picture is dropped.
    void LoadFromStream(TStream& stream) override;
    // Writes the cached bitmap (built from the file when missing) as black and white: a pixel is 1 when its
    // colour, through the bitmap's own palette, is nearer white (R + G + B >= 383). An empty picture raises
    // EInvalidGraphic.
    void SaveToStream(TStream& stream) override;
    void Draw(TCanvas& canvas, const TRect& rect) override;

    int Width() const override;
    int Height() const override;
    // The size follows the file or the bitmap assigned: both raise "Invalid operation: Change size.".
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    bool Empty() const override;
    HPALETTE Palette() const override;

    // From another WBMP picture (its bitmap when it has one, else its file) or from a bitmap of any format.
    void Assign(const TPersistent* source) override;
    // WbmpClipboardFormat through the stream reader, or the picture format through a bitmap; anything else
    // raises EInvalidGraphic. Writing puts the cached bitmap as a picture and the file under WbmpClipboardFormat.
    void LoadFromClipboardFormat(const std::string& format, IClipboardService& clipboard) override;
    void SaveToClipboardFormat(TClipboardContents& contents) override;

    // The cached 1-bit bitmap, built from the file when missing.
    TBitmap& Bitmap();
    const TWBMPFile& File() const { return *FWbmpFile; }

    TColor WhiteColor = 0xFFFFFF;
    TColor BlackColor = 0;
    // Gives the cached bitmap a palette of BlackColor (entry 0) and WhiteColor (entry 1).
    bool UseOwnPalette = false;

protected:
    void AssignTo(TPersistent* dest) const override;

private:
    void BuildMonoBitmap();

    std::unique_ptr<TBitmap> FCachedBitmap;
    std::unique_ptr<TWBMPFile> FWbmpFile;
};

// The clipboard format of WBMP files ("WBmp image").
inline const std::string WbmpClipboardFormat = "image/vnd.wap.wbmp";

void RegisterWbmpFormat();
void UnregisterWbmpFormat();
