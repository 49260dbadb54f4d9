/*
 * Converts rows of pixel samples between colour schemes and bit depths, and builds palettes. The
 * setters record source and target depth, sample count and scheme, and set FChanged when a value
 * really changes. The next ConvertRow then calls SelectConverter to pick a row converter, has
 * CheckRowSizes confirm that the buffers cover Count pixels, and dispatches to it. The per-sample
 * functions read SourceOptions and FGammaTable to reduce 16-bit values to 8 bits, swap bytes and
 * apply gamma. SetGamma fills FGammaTable from the depths in force when it is called, so depths
 * are set before it.
 */
#include "RasterColor.h"

#include "SysUtils.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

// Every validation in the manager reports through this, as an EColorConversionError carrying the
// message.
void RaiseColorConversionError(const std::string& Msg)
{
    throw EColorConversionError(Msg);
}

uint8_t ClampByte(int32_t Value)
{
    return uint8_t(std::clamp(Value, 0, 255));
}

// The product is formed in 32 bits, so 65535 x 255 cannot overflow before the division. The result
// truncates: 65535 gives 255, while 256 gives 0 because 65280 / 65535 is below 1. A zero
// denominator returns 0 instead of dividing.
uint16_t MulDiv16(uint16_t Number, uint16_t Numerator, uint16_t Denominator)
{
    if (Denominator == 0)
        return 0;
    return uint16_t(uint32_t(Number) * Numerator / Denominator);
}

// Without cvRound16 the reduction truncates, so 65534 gives 254. With it, (65534 x 255 + 32767) /
// 65535 gives 255.
uint16_t Reduce16(TConversionFlags SourceOptions, uint16_t Value)
{
    // Value / 257 to the nearest: a sample between two levels x 257 no longer always falls to the lower one.
    if (SourceOptions & cvRound16)
        return uint16_t((uint32_t(Value) * 255 + 32767) / 65535);
    return MulDiv16(Value, 255, 65535);
}

// ---- sample functions ----

namespace {
// Exchanges the two bytes of a word, so 0x1234 becomes 0x3412.
uint16_t Swap16(uint16_t v)
{
    return uint16_t((v >> 8) | (v << 8));
}
} // namespace

// Only the low byte survives, so an 8-bit sample carried in a word comes through unchanged.
uint16_t SampleCopy8(const TColorManager&, uint16_t Value)
{
    return uint8_t(Value);
}
uint16_t SampleCopy16(const TColorManager&, uint16_t Value)
{
    return Value;
}
// Indexed by the low byte alone, so the lookup stays inside the 256-entry table.
uint16_t SampleGamma8(const TColorManager& M, uint16_t Value)
{
    return M.FGammaTable[uint8_t(Value)];
}
uint16_t SampleScale16(const TColorManager& M, uint16_t Value)
{
    return Reduce16(M.SourceOptions, Value);
}
// 16-bit samples are reduced first and then looked up, because the gamma table only has 8-bit
// entries.
uint16_t SampleScaleGamma16(const TColorManager& M, uint16_t Value)
{
    return M.FGammaTable[Reduce16(M.SourceOptions, Value)];
}
// The swap comes before the reduction, so the scaling works on the sample in its real byte order.
uint16_t SampleSwapScaleGamma16(const TColorManager& M, uint16_t Value)
{
    return M.FGammaTable[Reduce16(M.SourceOptions, Swap16(Value))];
}
uint16_t SampleSwapScale16(const TColorManager& M, uint16_t Value)
{
    return Reduce16(M.SourceOptions, Swap16(Value));
}
uint16_t SampleSwap16(const TColorManager&, uint16_t Value)
{
    return Swap16(Value);
}

// ---- settings ----

TColorManager::TColorManager()
{
    // Builds a starting table for main gamma 1 and display gamma 2.2, using whatever depths the
    // fields hold at construction.
    SetGamma(1.0f, 2.2f);
}

// The bit-depth setters accept 1 to 16 and the sample-count setters accept 1 to 4. Only a real
// change sets FChanged, so repeating a value keeps the converter already chosen.
void TColorManager::SetSourceBitsPerSample(uint8_t Value)
{
    if (Value < 1 || Value > 16)
        RaiseColorConversionError(gesInvalidColorDepth);
    if (Value != FSourceBPS) {
        FSourceBPS = Value;
        FChanged = true;
    }
}

void TColorManager::SetTargetBitsPerSample(uint8_t Value)
{
    if (Value < 1 || Value > 16)
        RaiseColorConversionError(gesInvalidColorDepth);
    if (Value != FTargetBPS) {
        FTargetBPS = Value;
        FChanged = true;
    }
}

void TColorManager::SetSourceSamplesPerPixel(uint8_t Value)
{
    if (Value < 1 || Value > 4)
        RaiseColorConversionError(gesInvalidSampleDepth);
    if (Value != FSourceSPP) {
        FSourceSPP = Value;
        FChanged = true;
    }
}

void TColorManager::SetTargetSamplesPerPixel(uint8_t Value)
{
    if (Value < 1 || Value > 4)
        RaiseColorConversionError(gesInvalidSampleDepth);
    if (Value != FTargetSPP) {
        FTargetSPP = Value;
        FChanged = true;
    }
}

// Schemes are not checked here; SelectConverter rejects combinations that do not fit.
void TColorManager::SetSourceColorScheme(TColorSchemeKind Value)
{
    if (Value != FSourceScheme) {
        FSourceScheme = Value;
        FChanged = true;
    }
}

void TColorManager::SetTargetColorScheme(TColorSchemeKind Value)
{
    if (Value != FTargetScheme) {
        FTargetScheme = Value;
        FChanged = true;
    }
}

// Index 0 describes the source and any other index the target. For example, 4 samples of 8 bits
// give pf32bit and 3 samples of 16 bits give pf24bit. Two samples, or 4 samples below 8 bits, give
// pfCustom.
TPixelFormat TColorManager::GetLayoutPixelFormat(int Index) const
{
    const int samples = Index == 0 ? FSourceSPP : FTargetSPP;
    const int bits = Index == 0 ? FSourceBPS : FTargetBPS;
    switch (samples) {
    case 1:
        if (bits == 1)
            return pf1bit;
        if (bits <= 4)
            return pf4bit;
        return bits >= 8 ? pf8bit : pfCustom;
    case 3:
        return bits <= 5 ? pf15bit : pf24bit;
    case 4:
        return bits >= 8 ? pf32bit : pfCustom;
    default:
        return pfCustom;
    }
}

// Each entry is targetHigh x (i / sourceHigh) raised to 1 / (main x display), then rounded and
// clamped. With main 1, display 2.2 and 8-bit depths, entry 128 becomes 255 x 0.502^0.4545, about
// 186.
void TColorManager::SetGamma(float MainGamma, float DisplayGamma)
{
    // "Not greater than 0" also catches NaN, which compares false with everything.
    FMainGamma = MainGamma > 0 ? MainGamma : 1.0f;
    FDisplayGamma = DisplayGamma > 0 ? DisplayGamma : 2.2f;
    const float exponent = 1.0f / (FMainGamma * FDisplayGamma);
    // Depths of 8 bits and above are capped at 255, because 16-bit samples are reduced to 8 bits
    // before they reach the table.
    const int sourceHigh = FSourceBPS >= 8 ? 255 : (1 << FSourceBPS) - 1;
    const int targetHigh = FTargetBPS >= 8 ? 255 : (1 << FTargetBPS) - 1;
    for (int i = 0; i <= sourceHigh; ++i) {
        const double value = targetHigh * std::pow(double(i) / sourceHigh, double(exponent));
        FGammaTable[size_t(i)] = uint8_t(std::clamp<int64_t>(Round(value), 0, 255));
    }
}

// Coefficients beyond the array size are ignored, and any not given keep their earlier values.
// They are stored before the subsampling checks, so they stay stored even when a check raises.
void TColorManager::SetYCbCrParameters(
    std::initializer_list<float> Coefficients, uint8_t HorizontalSubsampling, uint8_t VerticalSubsampling)
{
    size_t i = 0;
    for (float c : Coefficients) {
        if (i == FYCbCrCoefficients.size())
            break;
        FYCbCrCoefficients[i++] = c;
    }
    auto valid = [](uint8_t v) { return v == 1 || v == 2 || v == 4; };
    if (!valid(HorizontalSubsampling) || !valid(VerticalSubsampling))
        RaiseColorConversionError(gesInvalidSubSampling);
    // Accepted subsampling values are 1, 2 or 4, with vertical never above horizontal; for example
    // 2 and 4 is rejected.
    if (VerticalSubsampling > HorizontalSubsampling)
        RaiseColorConversionError(gesVerticalSubSamplingError);
    FHSubsampling = HorizontalSubsampling;
    FVSubsampling = VerticalSubsampling;
}

// For a red weight of 0.299, f1 = 1.402, so a Cr byte of 200 sits 72 above the zero at 128 and
// adds about 101 to red. The green tables hold negated values, so their entries are subtracted.
void TColorManager::BuildYCbCrTables()
{
    const float kr = FYCbCrCoefficients[0], kg = FYCbCrCoefficients[1], kb = FYCbCrCoefficients[2];
    const float f1 = 2 - 2 * kr;
    const float f2 = kr * f1 / kg;
    const float f3 = 2 - 2 * kb;
    const float f4 = kb * f3 / kg;
    FRedFromCr.assign(256, 0);
    FBlueFromCb.assign(256, 0);
    FGreenFromCr.assign(256, 0);
    FGreenFromCb.assign(256, 0);
    const bool photo = FSourceScheme == ckPhotoYCC;
    // Photo-CD chroma is centred on 156 (C1) and 137 (C2) instead of 128.
    const int crZero = photo ? 137 : 128;
    const int cbZero = photo ? 156 : 128;
    // A weight of 0 for green gives infinite factors; keep the tables finite.
    auto roundProduct = [](int x, float f) {
        const double p = double(float(x) * f);
        return std::isfinite(p) ? int32_t(Round(std::clamp(p, -65536.0, 65536.0))) : 0;
    };
    for (int i = 0; i < 256; ++i) {
        const int cr = i - crZero, cb = i - cbZero;
        FRedFromCr[size_t(i)] = roundProduct(cr, f1);
        FBlueFromCb[size_t(i)] = roundProduct(cb, f3);
        FGreenFromCr[size_t(i)] = -roundProduct(cr, f2);
        FGreenFromCb[size_t(i)] = -roundProduct(cb, f4);
    }
}

// ---- converter selection ----

namespace {

bool IsIndexedLike(TColorSchemeKind k)
{
    return k == ckIndexed || k == ckGray || k == ckGrayAlpha;
}
bool HasAlpha(TColorSchemeKind k)
{
    return k == ckGrayAlpha || k == ckRGBA || k == ckBGRA;
}
bool IsRGBTarget(TColorSchemeKind k)
{
    return k == ckRGB || k == ckRGBA;
}
bool IsBGRTarget(TColorSchemeKind k)
{
    return k == ckBGR || k == ckBGRA;
}

// Samples a pixel of the scheme has; 0 where the scheme does not say.
int SchemeSamples(TColorSchemeKind k)
{
    switch (k) {
    case ckIndexed:
    case ckGray:
        return 1;
    case ckGrayAlpha:
        return 2;
    case ckRGB:
    case ckBGR:
    case ckCMY:
    case ckCIELab:
    case ckYCbCr:
    case ckPhotoYCC:
        return 3;
    case ckRGBA:
    case ckBGRA:
    case ckCMYK:
        return 4;
    default:
        return 0;
    }
}

uint64_t BitsToBytes(uint64_t bits)
{
    return (bits + 7) / 8;
}

} // namespace

void TColorManager::SelectConverter()
{
    FConverter = rcNone;
    const bool sourceIndexed = IsIndexedLike(FSourceScheme);
    // Gray-alpha counts as indexed-like on the source side but not on the target side. A
    // gray-alpha source therefore needs an indexed or gray target.
    const bool targetIndexed = FTargetScheme == ckIndexed || FTargetScheme == ckGray;
    if (sourceIndexed != targetIndexed)
        RaiseColorConversionError(gesIndexedNotSupported);
    // The converters take their sample counts from the schemes; counts that disagree would misread the rows.
    const int sourceSamples = SchemeSamples(FSourceScheme), targetSamples = SchemeSamples(FTargetScheme);
    if ((sourceSamples != 0 && sourceSamples != FSourceSPP) || (targetSamples != 0 && targetSamples != FTargetSPP))
        RaiseColorConversionError(gesInvalidSampleDepth);

    // The alpha flags follow the schemes on every selection; CheckRowSizes reads them to size the
    // rows.
    SourceOptions = HasAlpha(FSourceScheme) ? (SourceOptions | cvAlpha) : (SourceOptions & ~cvAlpha);
    TargetOptions = HasAlpha(FTargetScheme) ? (TargetOptions | cvAlpha) : (TargetOptions & ~cvAlpha);

    const int s = FSourceBPS, t = FTargetBPS;
    const bool toRGB = IsRGBTarget(FTargetScheme), toBGR = IsBGRTarget(FTargetScheme);
    switch (FSourceScheme) {
    case ckIndexed:
        if (s == 16 && t == 16)
            FConverter = rcRowIndexed16To16;
        else if (s == 16)
            FConverter = rcRowIndexed16ToN;
        else if (t == 16)
            FConverter = rcRowIndexedNTo16;
        else
            FConverter = rcRowIndexed;
        break;
    case ckGray:
        // At 16 bits, gray needs both depths at 8 or more; 16 to 4 bits, for example, stays
        // rcNone.
        if (s == 16 || t == 16)
            FConverter = (s >= 8 && t >= 8) ? rcRowGray : rcNone;
        else
            FConverter = rcRowIndexed;
        break;
    case ckGrayAlpha:
        if ((s == 8 || s == 16) && (t == 8 || t == 16))
            FConverter = rcRowGray;
        break;
    case ckRGB:
    case ckRGBA:
        FConverter = toRGB ? rcRowRGBToRGB : toBGR ? rcRowRGBToBGR : rcNone;
        break;
    case ckBGR:
    case ckBGRA:
        FConverter = toRGB ? rcRowBGRToRGB : toBGR ? rcRowBGRToBGR : rcNone;
        break;
    case ckCMYK:
        FConverter = toRGB ? rcRowCMYKToRGB : toBGR ? rcRowCMYKToBGR : rcNone;
        break;
    case ckCIELab:
        FConverter = toRGB ? rcRowLabToRGB : toBGR ? rcRowLabToBGR : rcNone;
        break;
    case ckYCbCr:
        // The YCbCr tables are rebuilt here from the coefficients and scheme in force at
        // selection, and PhotoYCC shifts the chroma zeros.
        BuildYCbCrTables();
        FConverter = toRGB ? rcRowYCbCrToRGB : toBGR ? rcRowYCbCrToBGR : rcNone;
        break;
    case ckPhotoYCC:
        BuildYCbCrTables();
        FConverter = toRGB ? rcRowPhotoYCCToRGB : toBGR ? rcRowPhotoYCCToBGR : rcNone;
        break;
    default:
        break;
    }
    // This is reached even when no converter fits; ConvertRow then reports the rcNone.
    FChanged = false;
}

// Every converter reads and writes only inside the rows it was given: the byte counts it will touch for Count
// pixels are checked here before it runs.
void TColorManager::CheckRowSizes(const TPlanes& Source, size_t TargetSize, uint32_t Count, uint8_t Mask) const
{
    const uint64_t s = FSourceBPS, t = FTargetBPS, n = Count;
    const bool sourceAlpha = SourceOptions & cvAlpha, targetAlpha = TargetOptions & cvAlpha;
    uint64_t interleavedBits = 0; // source bits per pixel with one plane
    size_t planesNeeded = 0; // planes a planar row must give, 0 when rows are always interleaved
    uint64_t targetBits = 0;
    // Interleaved rows need the bits of all samples for each pixel in one plane. Planar rows need
    // one plane per sample, each holding s bits per pixel.
    switch (FConverter) {
    case rcRowBGRToBGR:
    case rcRowBGRToRGB:
    case rcRowRGBToBGR:
    case rcRowRGBToRGB:
        interleavedBits = (sourceAlpha ? 4 : 3) * s;
        planesNeeded = sourceAlpha ? 4 : 3;
        targetBits = (targetAlpha ? 4 : 3) * t;
        break;
    case rcRowCMYKToBGR:
    case rcRowCMYKToRGB:
        interleavedBits = 4 * s;
        // CMYK is sized as planar only when exactly four planes are given; otherwise it is read as
        // one interleaved plane.
        planesNeeded = Source.Count == 4 ? 4 : 0;
        targetBits = (targetAlpha ? 4 : 3) * t;
        break;
    case rcRowLabToBGR:
    case rcRowLabToRGB:
    case rcRowYCbCrToBGR:
    case rcRowYCbCrToRGB:
    case rcRowPhotoYCCToBGR:
    case rcRowPhotoYCCToRGB:
        interleavedBits = 3 * s;
        planesNeeded = 3;
        targetBits = (targetAlpha ? 4 : 3) * t;
        break;
    case rcRowGray:
        interleavedBits = (sourceAlpha ? 2 : 1) * s;
        targetBits = t;
        break;
    case rcRowIndexed:
    case rcRowIndexed16To16:
    case rcRowIndexed16ToN:
    case rcRowIndexedNTo16:
        interleavedBits = s;
        targetBits = t;
        break;
    case rcNone:
        return;
    }
    // Pixels the mask leaves out consume no source samples.
    const uint64_t used
        = n / 8 * uint64_t(std::popcount(Mask)) + uint64_t(std::popcount(uint8_t(Mask & ~(0xFF >> (n % 8)))));
    // Mask bit 7 stands for the first pixel of each group of 8. With Count 10 and Mask 0xAA, used
    // is 1 x 4 plus the one set bit of 0x80, giving 5 pixels. The target is still sized for all 10
    // pixels.
    bool fits = TargetSize >= BitsToBytes(n * targetBits);
    // A single plane is always sized as interleaved, even for converters that also take planar
    // rows.
    if (Source.Count > 1 && planesNeeded > 0) {
        fits = fits && Source.Count >= planesNeeded;
        for (size_t i = 0; fits && i < planesNeeded; ++i)
            fits = Source.Size[i] >= BitsToBytes(used * s);
    } else {
        fits = fits && Source.Size[0] >= BitsToBytes(used * interleavedBits);
    }
    if (!fits)
        RaiseColorConversionError(gesRowBufferTooSmall);
}

void TColorManager::ConvertRow(
    std::initializer_list<TRowData> Source, std::span<uint8_t> Target, uint32_t Count, uint8_t Mask)
{
    // Selection is deferred until a row is converted, so any number of setter calls cost one
    // selection.
    if (FChanged)
        SelectConverter();
    if (FConverter == rcNone)
        RaiseColorConversionError(gesConversionUnsupported);
    // TPlanes holds at most four planes, so more than four, or none, is refused before any copy.
    if (Source.size() < 1 || Source.size() > 4)
        RaiseColorConversionError(gesRowBufferTooSmall);
    TPlanes planes;
    for (const TRowData& plane : Source) {
        planes.Plane[planes.Count] = plane.data();
        planes.Size[planes.Count] = plane.size();
        ++planes.Count;
    }
    // The sizes are checked before the zero-count return, so a bad buffer raises even when Count
    // is 0.
    CheckRowSizes(planes, Target.size(), Count, Mask);
    if (Count == 0)
        return;
    uint8_t* target = Target.data();
    // YCbCr and PhotoYCC share RowYCbCr and differ only through the tables BuildYCbCrTables
    // filled.
    switch (FConverter) {
    case rcRowBGRToBGR:
        RowRGBFamily(planes, target, Count, Mask, true, true);
        break;
    case rcRowBGRToRGB:
        RowRGBFamily(planes, target, Count, Mask, true, false);
        break;
    case rcRowRGBToBGR:
        RowRGBFamily(planes, target, Count, Mask, false, true);
        break;
    case rcRowRGBToRGB:
        RowRGBFamily(planes, target, Count, Mask, false, false);
        break;
    case rcRowCMYKToBGR:
        RowCMYK(planes, target, Count, Mask, true);
        break;
    case rcRowCMYKToRGB:
        RowCMYK(planes, target, Count, Mask, false);
        break;
    case rcRowLabToBGR:
        RowLab(planes, target, Count, Mask, true);
        break;
    case rcRowLabToRGB:
        RowLab(planes, target, Count, Mask, false);
        break;
    case rcRowYCbCrToBGR:
    case rcRowPhotoYCCToBGR:
        RowYCbCr(planes, target, Count, Mask, true);
        break;
    case rcRowYCbCrToRGB:
    case rcRowPhotoYCCToRGB:
        RowYCbCr(planes, target, Count, Mask, false);
        break;
    case rcRowGray:
        RowGray(planes, target, Count, Mask);
        break;
    case rcRowIndexed:
        RowIndexed(planes, target, Count, Mask);
        break;
    case rcRowIndexed16To16:
        RowIndexed16To16(planes, target, Count, Mask);
        break;
    case rcRowIndexed16ToN:
        RowIndexed16ToN(planes, target, Count, Mask);
        break;
    case rcRowIndexedNTo16:
        RowIndexedNTo16(planes, target, Count, Mask);
        break;
    case rcNone:
        break;
    }
}

// ---- palettes ----

uint8_t ColorMapByte(uint16_t Value)
{
    // Rounded to nearest on the scale halfway between the writers' two (value x 256 and value x 257), so that both
    // give every value back; value x 255 / 65535 would give 254 for the 65280 of a x 256 map.
    return uint8_t((uint32_t(Value) * 4 + 513) / 1026);
}

// Reads at most 256 entries from the buffers according to Layout. Wide samples are byte-swapped
// when cvByteSwap is set, reduced through ColorMapByte and then passed through gamma. When the
// target depth is 8 bits or less and differs from the source depth, the entries are respread to
// 2^target entries.
HPALETTE TColorManager::CreateColorPalette(
    std::initializer_list<TRowData> Data, TPaletteDataLayout Layout, uint32_t ColorCount, bool BlueFirst)
{
    constexpr size_t MaxEntries = 256;
    std::vector<TRGBQuad> entries(std::min<size_t>(ColorCount, MaxEntries));
    const std::vector<TRowData> buffers(Data);
    const bool gamma = TargetOptions & cvApplyGamma;
    const bool swap = SourceOptions & cvByteSwap;
    // Relies on the layout order: the 16-bit layouts form a range ending at pdPlanar16Quad.
    // Layouts after it read no colours, so their entries stay zero.
    const bool wide = Layout >= pdInterleaved16Triple && Layout <= pdPlanar16Quad;
    const bool planar = Layout == pdPlanar8Triple || Layout == pdPlanar8Quad || Layout == pdPlanar16Triple
        || Layout == pdPlanar16Quad;
    const size_t stride = (Layout == pdInterleaved8Quad || Layout == pdInterleaved16Quad) ? 4 : 3;
    const size_t sampleBytes = wide ? 2 : 1;
    TSampleFunc read = wide ? (swap ? SampleSwap16 : SampleCopy16) : (gamma ? SampleGamma8 : SampleCopy8);
    // Reads sample index of a buffer; values past the data given read as 0 rather than past the buffer.
    auto sample = [&](size_t buffer, size_t index) -> uint8_t {
        if (buffer >= buffers.size())
            return 0;
        const TRowData& b = buffers[buffer];
        const size_t at = index * sampleBytes;
        if (at + sampleBytes > b.size())
            return 0;
        // A narrow sample is one byte. A wide one is copied with memcpy, which allows any
        // alignment, and is kept in memory order until the read function swaps it.
        uint16_t v = b[at];
        if (wide) {
            uint16_t w;
            std::memcpy(&w, b.data() + at, 2);
            v = w;
        }
        if (!wide)
            return uint8_t(read(*this, v));
        const uint8_t byte = ColorMapByte(read(*this, v));
        return gamma ? FGammaTable[byte] : byte;
    };
    if (Layout <= pdPlanar16Quad) {
        for (size_t i = 0; i < entries.size(); ++i) {
            uint8_t r, g, b;
            if (planar) {
                r = sample(0, i);
                g = sample(1, i);
                b = sample(2, i);
            } else {
                const uint8_t first = sample(0, i * stride), second = sample(0, i * stride + 1),
                              third = sample(0, i * stride + 2);
                r = BlueFirst ? third : first;
                g = second;
                b = BlueFirst ? first : third;
            }
            // TRGBQuad holds blue first, with the fourth byte zero.
            entries[i] = TRGBQuad { b, g, r, 0 };
        }
    }
    if (FTargetBPS <= 8) {
        const uint32_t maxIn = (1u << FSourceBPS) - 1, maxOut = (1u << FTargetBPS) - 1;
        if (maxIn != maxOut) {
            // Spread the entries the way RowIndexed scales indices. Source indices past the 256 entries a palette
            // holds (16-bit indices) read its last entry.
            std::vector<TRGBQuad> full(MaxEntries);
            std::copy(entries.begin(), entries.end(), full.begin());
            auto from = [&](uint32_t i) {
                return std::min<uint32_t>(MulDiv16(uint16_t(i), uint16_t(maxIn), uint16_t(maxOut)), MaxEntries - 1);
            };
            // When growing, from(i) is never above i, so walking downward reads each source before
            // it is overwritten; shrinking walks upward for the same reason. With 4-bit sources
            // and 8-bit targets, entry 255 takes entry 15 and entry 17 takes entry 1.
            if (maxIn < maxOut) {
                for (int64_t i = maxOut; i >= 0; --i)
                    full[size_t(i)] = full[from(uint32_t(i))];
            } else {
                for (uint32_t i = 0; i <= maxOut; ++i)
                    full[i] = full[from(i)];
            }
            full.resize(maxOut + 1);
            entries = std::move(full);
        }
    }
    return CreatePalette(entries);
}

// Entry count is 2 to the power of target bits x samples, capped at 8 bits. Four bits give 16
// entries in steps of 17, from 0 to 255. When 255 does not divide evenly the top falls short: 3
// bits give a step of 36 and a top of 252.
HPALETTE TColorManager::CreateGrayscalePalette(bool MinimumIsWhite)
{
    const int bits = std::min(FTargetBPS * FTargetSPP, 8);
    const int n = 1 << bits;
    const int step = 255 / (n - 1);
    const bool gamma = TargetOptions & cvApplyGamma;
    std::vector<TRGBQuad> entries(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const uint8_t v = gamma ? FGammaTable[size_t(i * step)] : uint8_t(i * step);
        // MinimumIsWhite fills the table in reverse, so index 0 holds the brightest grey.
        entries[size_t(MinimumIsWhite ? n - 1 - i : i)] = TRGBQuad { v, v, v, 0 };
    }
    return CreatePalette(entries);
}
