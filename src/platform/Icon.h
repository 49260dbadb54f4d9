#pragma once

// Windows icon files (.ico). The file may hold several images; the one nearest the system icon size (32 x 32,
// deepest colour on a tie) is decoded when the file is loaded and is what Draw shows, scaled to the target
// rectangle through its AND mask, or through its alpha channel when it has one. Images are BMP data (1, 4, 8,
// 24 or 32 bits, colour image above an AND mask) or embedded PNG files, which need a PNG decoder installed with
// SetIconPngDecoder.

#include "Graphics.h"

#include <cstdint>
#include <functional>
#include <vector>

// The system icon size (SM_CXICON, SM_CYICON).
inline constexpr int kSystemIconSize = 32;

// One decoded icon image: Width x Height pixels, rows from the top, each pixel B,G,R,A.
struct TIconImage {
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Pixels;
};

// Decodes a PNG file held in memory into image, or raises. Installed by the PNG codec.
using TIconPngDecoder = std::function<void(const uint8_t* data, size_t size, TIconImage& image)>;
void SetIconPngDecoder(TIconPngDecoder decoder);

class TIcon : public TGraphic {
public:
    TIcon();
    ~TIcon() override;

    void LoadFromStream(TStream& stream) override;
    // Writes the file as it was loaded.
    void SaveToStream(TStream& stream) override;
    void Draw(TCanvas& canvas, const TRect& rect) override;

    // The system icon size whatever the file holds; 0 while nothing is loaded.
    int Width() const override;
    int Height() const override;
    void SetWidth(int) override { }
    void SetHeight(int) override { }
    bool Empty() const override { return FData.empty(); }

    void Assign(const TPersistent* source) override;

    // The image chosen from the file, at its own size.
    const TIconImage& Image() const { return FImage; }
    // Index of that image in the file's directory.
    int ImageIndex() const { return FImageIndex; }

    // Icons larger than this on a side are refused (the format's own limit is 256).
    static constexpr int MaxSide = 1024;

private:
    std::vector<uint8_t> FData;
    TIconImage FImage;
    int FImageIndex = -1;
};

// Parses an icon file and decodes the image nearest size x size; raises EInvalidGraphic for a bad file.
TIconImage DecodeIconFile(const uint8_t* data, size_t size, int wanted, int* chosenIndex = nullptr);

void RegisterIconFormats();
