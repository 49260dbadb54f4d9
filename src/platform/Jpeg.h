#pragma once

// JPEG pictures over libjpeg. Loading reads the header only; the pixels are decoded when the picture is drawn
// or its bitmap is asked for, at the scale and speed chosen by then. Writing compresses a bitmap taken with
// Assign, with the chosen quality, optionally as a one-channel grayscale file.

#include "Graphics.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

KV_DECLARE_EXCEPTION(EJPEG, EInvalidGraphic)

enum TJPEGPerformance { jpBestQuality, jpBestSpeed };
enum TJPEGScale { jsFullSize, jsHalf, jsQuarter, jsEighth };

class TJPEGImage : public TGraphic {
public:
    TJPEGImage();
    ~TJPEGImage() override;

    void LoadFromStream(TStream& stream) override;
    // Writes the file's own bytes when the picture was loaded, else compresses the assigned bitmap first.
    void SaveToStream(TStream& stream) override;
    void Draw(TCanvas& canvas, const TRect& rect) override;

    // The size at the current Scale, as the decoder will deliver it.
    int Width() const override;
    int Height() const override;
    // The size of a JPEG comes from its data.
    void SetWidth(int) override { }
    void SetHeight(int) override { }
    bool Empty() const override;

    // Takes a bitmap (to compress later) or another JPEG picture; anything else is refused.
    void Assign(const TPersistent* source) override;

    TJPEGPerformance Performance() const { return FPerformance; }
    void SetPerformance(TJPEGPerformance value);
    TJPEGScale Scale() const { return FScale; }
    void SetScale(TJPEGScale value);
    // Compression settings; quality is clamped to 1..100.
    bool Grayscale() const { return FGrayscale; }
    void SetGrayscale(bool value) { FGrayscale = value; }
    int CompressionQuality() const { return FQuality; }
    void SetCompressionQuality(int value);

    // Decodes the pixels now (a no-op when they are current).
    void DIBNeeded();
    // The decoded picture, 24 bits per pixel.
    const TBitmap& Bitmap();
    // Compresses the assigned bitmap now (a no-op when the compressed data is current).
    void JPEGNeeded();
    void Compress();

    // Largest picture decoded, in pixels at full size: checked against the header before anything is allocated.
    static constexpr int64_t MaxPixels = kMaxBitmapPixels;

protected:
    void AssignTo(TPersistent* dest) const override;

private:
    void ReadHeader();
    void Decode(TBitmap& target) const;
    // FBitmap holds FData decoded at the current Scale and Performance.
    bool DecodedCurrent() const;

    std::vector<uint8_t> FData; // compressed file, empty when not loaded
    std::array<TPoint, 4> FScaledSize {}; // output size per scale, from the library
    std::unique_ptr<TBitmap> FBitmap; // decoded or assigned pixels
    bool FBitmapValid = false; // FBitmap matches FData at FDecodedScale / FDecodedPerformance
    TJPEGScale FDecodedScale = jsFullSize;
    TJPEGPerformance FDecodedPerformance = jpBestQuality;
    TJPEGPerformance FPerformance = jpBestQuality;
    TJPEGScale FScale = jsFullSize;
    bool FGrayscale = false;
    int FQuality = 90;
};

// The picture size the headers of the JPEG file at the stream's position give, up to its first scan; what
// follows them is not looked at.
TPoint ReadJpegSize(TStream& stream);

void RegisterJpegFormats();
