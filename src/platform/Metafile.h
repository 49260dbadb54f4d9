#pragma once

// Windows metafiles as pictures: 16-bit WMF (with or without the placeable header) and enhanced EMF files.
// The records are kept as loaded and played at each Draw by our own record player over QPainter, so this unit
// (built as kv_platform_qt) is the one platform piece that needs QtGui.
//
// Drawing text needs a QGuiApplication for the font database. A program that has none when it first draws a
// metafile (kv-decode, the tests, the fuzz targets) gets one created here on the "offscreen" platform, kept
// for the life of the process.

#include "Graphics.h"

#include <cstdint>
#include <vector>

// Makes the offscreen QGuiApplication described above when the process has no application object yet.
void EnsureGuiApplication();

class TMetafile : public TGraphic {
public:
    TMetafile() = default;

    // Reads a whole WMF or EMF; anything else, or a record list that runs past the data, raises EInvalidGraphic.
    void LoadFromStream(TStream& stream) override;
    // Writes the records as they are (the format they were loaded or recorded in).
    void SaveToStream(TStream& stream) override;
    // Plays the records stretched so that the picture's frame fills rect.
    void Draw(TCanvas& canvas, const TRect& rect) override;

    // Size in pixels at 96 per inch, from the placeable header's box or the EMF frame.
    int Width() const override;
    int Height() const override;
    // Sets the size for the next recording, in pixels at 96 per inch.
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    bool Empty() const override { return FData.empty(); }

    bool Enhanced() const { return FEnhanced; }
    // Size in hundredths of a millimetre.
    int MMWidth() const { return FMMWidth; }
    int MMHeight() const { return FMMHeight; }
    const std::vector<uint8_t>& Data() const { return FData; }

    void Clear();
    void Assign(const TPersistent* source) override;

private:
    friend class TMetafileCanvas;
    void LoadWmf();
    void LoadEmf();
    void SetRecords(std::vector<uint8_t> data, bool enhanced);

    std::vector<uint8_t> FData;
    bool FEnhanced = true;
    int FMMWidth = 0;
    int FMMHeight = 0;
    // WMF: the logical rectangle that makes up the picture, and where the records start.
    int FFrameLeft = 0, FFrameTop = 0, FFrameRight = 0, FFrameBottom = 0;
    size_t FRecordsOffset = 0;
    int FObjectCount = 0;
};

// Records drawing into an enhanced metafile. The recording ends when the canvas is destroyed, which replaces
// the metafile's records. Logical units are pixels at 96 per inch.
class TMetafileCanvas {
public:
    // referenceDevice is accepted for the calling convention; recordings always use a 96 per inch reference.
    explicit TMetafileCanvas(TMetafile& metafile, void* referenceDevice = nullptr);
    ~TMetafileCanvas();
    TMetafileCanvas(const TMetafileCanvas&) = delete;
    TMetafileCanvas& operator=(const TMetafileCanvas&) = delete;

    // A bitmap (any pixel format) at its own size; other graphics are drawn through a 24-bit bitmap first.
    void Draw(int x, int y, TGraphic* graphic);
    void StretchDraw(const TRect& rect, TGraphic* graphic);

private:
    void AddStretchDib(const TRect& rect, const TBitmap& bitmap);

    TMetafile& FMetafile;
    std::vector<uint8_t> FRecords; // everything after the header
    uint32_t FRecordCount = 0;
    TRect FBounds {};
    bool FHasBounds = false;
};
