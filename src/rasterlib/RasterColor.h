#pragma once

#include "Exceptions.h"
#include "Graphics.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

// Layout and meaning of the samples of one pixel.
enum TColorSchemeKind : uint8_t {
    ckUnknown,
    ckIndexed,
    ckGray,
    ckGrayAlpha,
    ckRGB,
    ckRGBA,
    ckBGR,
    ckBGRA,
    ckCMY,
    ckCMYK,
    ckCIELab,
    ckYCbCr,
    ckPhotoYCC,
};

using TConversionFlags = uint8_t;
inline constexpr TConversionFlags cvAlpha = 0x01;
inline constexpr TConversionFlags cvApplyGamma = 0x02;
inline constexpr TConversionFlags cvByteSwap = 0x04;
inline constexpr TConversionFlags cvLabByteRange = 0x08;
inline constexpr TConversionFlags cvLabChromaOffset = 0x10;
// 16-bit samples brought to 8 bits take the nearest level instead of the one below, as the other readers of the
// formats that set it show them.
inline constexpr TConversionFlags cvRound16 = 0x20;

enum TPaletteDataLayout : uint8_t {
    pdInterleaved8Triple,
    pdInterleaved8Quad,
    pdPlanar8Triple,
    pdPlanar8Quad,
    pdInterleaved16Triple,
    pdInterleaved16Quad,
    pdPlanar16Triple,
    pdPlanar16Quad,
};

// The row converters among which the manager chooses; rcNone when no converter fits.
enum TRowConverter : uint8_t {
    rcNone,
    rcRowBGRToBGR,
    rcRowBGRToRGB,
    rcRowRGBToBGR,
    rcRowRGBToRGB,
    rcRowCMYKToBGR,
    rcRowCMYKToRGB,
    rcRowLabToBGR,
    rcRowLabToRGB,
    rcRowYCbCrToBGR,
    rcRowYCbCrToRGB,
    rcRowPhotoYCCToBGR,
    rcRowPhotoYCCToRGB,
    rcRowGray,
    rcRowIndexed,
    rcRowIndexed16To16,
    rcRowIndexed16ToN,
    rcRowIndexedNTo16,
};

KV_DECLARE_EXCEPTION(EColorConversionError, Exception)

[[noreturn]] void RaiseColorConversionError(const std::string& Msg);

inline constexpr const char* gesIndexedNotSupported
    = "Conversion between indexed and non-indexed pixel formats is not supported.";
inline constexpr const char* gesConversionUnsupported = "Color conversion failed. Could not find a proper method.";
inline constexpr const char* gesInvalidColorDepth = "Color depth is invalid. Bits per sample must be 1, 2, 4, 8 or 16.";
inline constexpr const char* gesInvalidSampleDepth
    = "Sample count per pixel does not correspond to the given color scheme.";
inline constexpr const char* gesInvalidSubSampling = "Subsampling value is invalid. Allowed are 1, 2 and 4.";
inline constexpr const char* gesVerticalSubSamplingError
    = "Vertical subsampling value must be <= horizontal subsampling value.";
// A row buffer shorter than the pixels asked for would be read or written past its end.
inline constexpr const char* gesRowBufferTooSmall = "Color conversion failed. The row buffer is too small.";

uint8_t ClampByte(int32_t Value);
// Number * Numerator / Denominator with a 32-bit product, truncated: how every depth change scales a sample.
uint16_t MulDiv16(uint16_t Number, uint16_t Numerator, uint16_t Denominator);
// A 16-bit sample as 8 bits: MulDiv16(Value, 255, 65535), or rounded to the nearest level with cvRound16 in
// SourceOptions.
uint16_t Reduce16(TConversionFlags SourceOptions, uint16_t Value);
// A 16-bit colour-map entry as 8 bits: maps written as value x 256 and as value x 257 both give the value.
uint8_t ColorMapByte(uint16_t Value);

// One row of samples: an interleaved row, or one plane of a planar row.
using TRowData = std::span<const uint8_t>;

// Turns rows of decoded samples in a file's layout into rows of the target bitmap.
class TColorManager {
public:
    TColorManager();

    void SetSourceBitsPerSample(uint8_t Value);
    void SetTargetBitsPerSample(uint8_t Value);
    void SetSourceSamplesPerPixel(uint8_t Value);
    void SetTargetSamplesPerPixel(uint8_t Value);
    void SetSourceColorScheme(TColorSchemeKind Value);
    void SetTargetColorScheme(TColorSchemeKind Value);
    uint8_t SourceBitsPerSample() const { return FSourceBPS; }
    uint8_t TargetBitsPerSample() const { return FTargetBPS; }
    uint8_t SourceSamplesPerPixel() const { return FSourceSPP; }
    uint8_t TargetSamplesPerPixel() const { return FTargetSPP; }
    TColorSchemeKind SourceColorScheme() const { return FSourceScheme; }
    TColorSchemeKind TargetColorScheme() const { return FTargetScheme; }

    // Index 0 describes the source side, any other the target side.
    TPixelFormat GetLayoutPixelFormat(int Index) const;

    void SetGamma(float MainGamma, float DisplayGamma = 2.2f);
    float MainGamma() const { return FMainGamma; }
    float DisplayGamma() const { return FDisplayGamma; }
    const std::array<uint8_t, 256>& GammaTable() const { return FGammaTable; }

    // Copies the first one to three luma weights given, then checks and stores the subsampling.
    void SetYCbCrParameters(
        std::initializer_list<float> Coefficients, uint8_t HorizontalSubsampling, uint8_t VerticalSubsampling);
    const std::array<float, 3>& YCbCrCoefficients() const { return FYCbCrCoefficients; }
    uint8_t HorizontalSubsampling() const { return FHSubsampling; }
    uint8_t VerticalSubsampling() const { return FVSubsampling; }

    // One pointer per plane for planar rows, one for interleaved; Mask picks pixels of interlaced passes.
    void ConvertRow(std::initializer_list<TRowData> Source, std::span<uint8_t> Target, uint32_t Count, uint8_t Mask);

    HPALETTE CreateColorPalette(
        std::initializer_list<TRowData> Data, TPaletteDataLayout Layout, uint32_t ColorCount, bool BlueFirst);
    HPALETTE CreateGrayscalePalette(bool MinimumIsWhite);

    bool SettingsChanged() const { return FChanged; }
    TRowConverter Converter() const { return FConverter; }

    // The readers write the option sets directly; the converter selection owns the cvAlpha bits.
    TConversionFlags SourceOptions = 0;
    TConversionFlags TargetOptions = 0;

    const std::vector<int32_t>& RedFromCr() const { return FRedFromCr; }
    const std::vector<int32_t>& BlueFromCb() const { return FBlueFromCb; }
    const std::vector<int32_t>& GreenFromCr() const { return FGreenFromCr; }
    const std::vector<int32_t>& GreenFromCb() const { return FGreenFromCb; }

private:
    struct TPlanes {
        std::array<const uint8_t*, 4> Plane {};
        std::array<size_t, 4> Size {};
        size_t Count = 0;
    };
    using TSampleFunc = uint16_t (*)(const TColorManager&, uint16_t);

    void SelectConverter();
    void BuildYCbCrTables();
    void CheckRowSizes(const TPlanes& Source, size_t TargetSize, uint32_t Count, uint8_t Mask) const;

    void RowRGBFamily(
        const TPlanes& Source, uint8_t* Target, uint32_t Count, uint8_t Mask, bool SourceBGR, bool TargetBGR) const;
    void RowCMYK(const TPlanes& Source, uint8_t* Target, uint32_t Count, uint8_t Mask, bool TargetBGR) const;
    void RowLab(const TPlanes& Source, uint8_t* Target, uint32_t Count, uint8_t Mask, bool TargetBGR) const;
    void RowYCbCr(const TPlanes& Source, uint8_t* Target, uint32_t Count, uint8_t Mask, bool TargetBGR) const;
    void RowGray(const TPlanes& Source, uint8_t* Target, uint32_t Count, uint8_t Mask) const;
    void RowIndexed(const TPlanes& Source, uint8_t* Target, uint32_t Count, uint8_t Mask) const;
    void RowIndexed16To16(const TPlanes& Source, uint8_t* Target, uint32_t Count, uint8_t Mask) const;
    void RowIndexed16ToN(const TPlanes& Source, uint8_t* Target, uint32_t Count, uint8_t Mask) const;
    void RowIndexedNTo16(const TPlanes& Source, uint8_t* Target, uint32_t Count, uint8_t Mask) const;

    friend uint16_t SampleGamma8(const TColorManager&, uint16_t);
    friend uint16_t SampleScaleGamma16(const TColorManager&, uint16_t);
    friend uint16_t SampleSwapScaleGamma16(const TColorManager&, uint16_t);

    bool FChanged = true;
    uint8_t FSourceBPS = 8;
    uint8_t FTargetBPS = 8;
    uint8_t FSourceSPP = 3;
    uint8_t FTargetSPP = 3;
    float FMainGamma = 1.0f;
    float FDisplayGamma = 2.2f;
    std::array<uint8_t, 256> FGammaTable {};
    std::array<float, 3> FYCbCrCoefficients { 0.299f, 0.587f, 0.114f };
    uint8_t FHSubsampling = 1;
    uint8_t FVSubsampling = 1;
    std::vector<int32_t> FRedFromCr, FBlueFromCb, FGreenFromCr, FGreenFromCb;
    TColorSchemeKind FSourceScheme = ckRGB;
    TColorSchemeKind FTargetScheme = ckBGR;
    TRowConverter FConverter = rcNone;
};

// The sample functions through which converters and palette builders read samples.
uint16_t SampleCopy8(const TColorManager&, uint16_t Value);
uint16_t SampleCopy16(const TColorManager&, uint16_t Value);
uint16_t SampleGamma8(const TColorManager&, uint16_t Value);
uint16_t SampleScale16(const TColorManager&, uint16_t Value);
uint16_t SampleScaleGamma16(const TColorManager&, uint16_t Value);
uint16_t SampleSwapScaleGamma16(const TColorManager&, uint16_t Value);
uint16_t SampleSwapScale16(const TColorManager&, uint16_t Value);
uint16_t SampleSwap16(const TColorManager&, uint16_t Value);
