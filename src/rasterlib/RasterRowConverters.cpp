// The row converters of TColorManager: one loop per scheme family over the pixels of one row.
#include "RasterColor.h"

#include "SysUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Reads two bytes as a word in machine byte order; going through memcpy lets P point at any byte,
// aligned or not.
uint16_t Load16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Stores V as two bytes in machine byte order at any address, aligned or not.
void Store16(uint8_t* p, uint16_t v)
{
    std::memcpy(p, &v, 2);
}

// Exchanges the two bytes of a word, e.g. 0x1234 becomes 0x3412.
uint16_t Swap16(uint16_t v)
{
    return uint16_t((v >> 8) | (v << 8));
}

// Walks the selection bit of the Mask: pixel k is converted when bit 7 - (k mod 8) is set.
class TPixelSelector {
public:
    explicit TPixelSelector(uint8_t Mask)
        : FMask(Mask)
    {
    }
    bool Next()
    {
        const bool selected = FMask & FBit;
        // After bit 1 the test bit wraps to 0x80, so the Mask pattern repeats every 8 pixels: 0xFF
        // picks every pixel, 0x80 picks pixels 0, 8, 16 and so on.
        FBit = FBit == 1 ? 0x80 : uint8_t(FBit >> 1);
        return selected;
    }

private:
    uint8_t FMask;
    uint8_t FBit = 0x80;
};

// Samples packed most significant bit first, continuing across bytes.
class TBitReader {
public:
    explicit TBitReader(const uint8_t* Data)
        : FData(Data)
    {
    }
    // Returns the next Bits bits as one number, first bit highest, e.g. two calls of 4 bits over
    // the byte 0xAB give 0xA, then 0xB; a sample may span a byte boundary.
    uint32_t Read(uint32_t Bits)
    {
        uint32_t value = 0;
        for (uint32_t i = 0; i < Bits; ++i, ++FBit)
            value = (value << 1) | ((FData[FBit >> 3] >> (7 - (FBit & 7))) & 1);
        return value;
    }

private:
    const uint8_t* FData;
    // Absolute bit position in FData, counted from its first byte's top bit.
    uint64_t FBit = 0;
};

class TBitWriter {
public:
    explicit TBitWriter(uint8_t* Data)
        : FData(Data)
    {
    }
    // Writes Bits bits of Value at the current position, keeping the other bits of the bytes touched.
    void Write(uint32_t Value, uint32_t Bits)
    {
        for (uint32_t i = 0; i < Bits; ++i, ++FBit) {
            // Mask of the current bit inside its byte, from 0x80 down to 0x01.
            const uint8_t bit = uint8_t(0x80 >> (FBit & 7));
            // Takes Value's bits from bit Bits - 1 down to bit 0, so the highest bit of the sample
            // is written first.
            if ((Value >> (Bits - 1 - i)) & 1)
                FData[FBit >> 3] |= bit;
            else
                FData[FBit >> 3] &= uint8_t(~bit);
        }
    }
    // Moves past Bits bits without touching them, so an unselected pixel keeps whatever the target
    // row held.
    void Skip(uint32_t Bits) { FBit += Bits; }

private:
    uint8_t* FData;
    uint64_t FBit = 0;
};

// The colour, gray and Lab converters take only these depths and leave the target row untouched
// for any other.
bool IsWordDepth(int Bits)
{
    return Bits == 8 || Bits == 16;
}

// Writes one colour pixel of 8 or 16 bits per sample in the target's channel order.
void StoreColour(uint8_t* Target, size_t SampleBytes, uint16_t Red, uint16_t Green, uint16_t Blue, bool TargetBGR)
{
    // Puts red and blue in the target's order; green stays in the middle either way.
    const uint16_t out[3] = { TargetBGR ? Blue : Red, Green, TargetBGR ? Red : Blue };
    for (size_t c = 0; c < 3; ++c) {
        if (SampleBytes == 2)
            Store16(Target + 2 * c, out[c]);
        else
            Target[c] = uint8_t(out[c]);
    }
}

// The samples of the current pixel of a row, one plane each or interleaved in the first plane, and the step to
// the next pixel.
struct TSampleWalk {
    // One pointer per sample of the pixel; with fewer planes than four, the later pointers repeat
    // the last plane, e.g. three planes give P[3] equal to P[2].
    const uint8_t* P[4];
    size_t Step;
    TSampleWalk(
        const uint8_t* const* Planes, size_t PlaneCount, bool Planar, size_t SampleBytes, size_t InterleavedSamples)
        : Step(Planar ? SampleBytes : InterleavedSamples * SampleBytes)
    {
        // Interleaved samples sit SampleBytes apart in the first plane, e.g. 16-bit RGBA gives
        // offsets 0, 2, 4 and 6 and a Step of 8.
        for (size_t i = 0; i < 4; ++i)
            P[i] = Planar ? Planes[std::min(i, PlaneCount - 1)] : Planes[0] + i * SampleBytes;
    }
    void Next()
    {
        for (const uint8_t*& q : P)
            q += Step;
    }
};

// CIE L*a*b* is taken relative to the display's white, D65, whatever white the file names (the file's white is
// adapted by scaling), so that a neutral stays neutral.
constexpr double LabWhiteX = 0.95047, LabWhiteZ = 1.08883;

// The inverse of the L*a*b* companding function: (L* + 16) / 116 back to a relative tristimulus value.
double LabInverse(double T)
{
    // The L*a*b* break point; above it the inverse is a cube, below it a straight line that is 0
    // at T = 4/29.
    constexpr double delta = 6.0 / 29;
    return T > delta ? T * T * T : 3 * delta * delta * (T - 4.0 / 29);
}

// A linear sRGB value, clamped to 0..1, with the sRGB transfer curve applied.
double SRGBEncode(double Linear)
{
    const double v = std::clamp(Linear, 0.0, 1.0);
    // Below 0.0031308 the sRGB curve is linear; above it a 1/2.4 power with offset, so 1.0 maps to
    // 1.0.
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

} // namespace

// The source row holds only the selected pixels, one after another, while Target has a slot for
// every pixel: the source walk moves on only after a converted pixel, and Target moves on for
// every pixel.
void TColorManager::RowRGBFamily(
    const TPlanes& Source, uint8_t* Target, uint32_t Count, uint8_t Mask, bool SourceBGR, bool TargetBGR) const
{
    const int s = FSourceBPS, t = FTargetBPS;
    if (!IsWordDepth(s) || !IsWordDepth(t))
        return;
    const bool sourceAlpha = SourceOptions & cvAlpha, targetAlpha = TargetOptions & cvAlpha;
    const bool gamma = TargetOptions & cvApplyGamma, swap = SourceOptions & cvByteSwap;
    // Bytes per sample: 1 for 8-bit depths, 2 for 16-bit ones.
    const size_t sb = size_t(s / 8), tb = size_t(t / 8);
    const bool planar = Source.Count > 1;
    // A target with alpha has a fourth slot per pixel, which is written only when the source has
    // alpha too.
    const size_t targetStep = (targetAlpha ? 4 : 3) * tb;

    // Only a full mask, 8-bit depths, interleaved samples and no gamma take this path.
    if (s == 8 && t == 8 && !gamma && !planar && Mask == 0xFF) {
        // The common case of every reader: plain 8-bit samples, reordered without the sample functions.
        const uint8_t* p = Source.Plane[0];
        const bool carryAlpha = sourceAlpha && targetAlpha;
        // 0 when both rows keep the same channel order, 2 when red and blue trade places, e.g. RGB
        // into BGR reads p[2] into Target[0].
        const int first = SourceBGR == TargetBGR ? 0 : 2;
        const size_t sourceStep = (sourceAlpha ? 4 : 3);
        for (uint32_t x = 0; x < Count; ++x, p += sourceStep, Target += targetStep) {
            Target[0] = p[first];
            Target[1] = p[1];
            Target[2] = p[2 - first];
            if (carryAlpha)
                Target[3] = p[3];
        }
        return;
    }

    // Picks the per-sample functions once for the row from the depth pair, the gamma option and
    // the byte-swap option.
    TSampleFunc colour, alpha;
    if (s == 8) {
        colour = gamma ? SampleGamma8 : SampleCopy8;
        alpha = SampleCopy8;
    } else if (t == 8) {
        colour
            = gamma ? (swap ? SampleSwapScaleGamma16 : SampleScaleGamma16) : (swap ? SampleSwapScale16 : SampleScale16);
        alpha = swap ? SampleSwapScale16 : SampleScale16;
    } else {
        colour = alpha = swap ? SampleSwap16 : SampleCopy16;
    }
    // No sample function widens 8 to 16 bits, so convert scales afterwards: 255 becomes 65535 and
    // 128 becomes 32896 (128 × 257).
    const bool widen = s == 8 && t == 16;
    auto convert = [&](TSampleFunc f, uint16_t v) -> uint16_t {
        v = f(*this, v);
        if (widen) {
            v = MulDiv16(v, 65535, 255);
            // With cvByteSwap set, the widened word is byte-swapped before it is stored.
            if (swap)
                v = Swap16(v);
        }
        return v;
    };
    // Words are read as they lie in memory; swapping is left to the chosen sample functions.
    auto load = [sb](const uint8_t* p) -> uint16_t { return sb == 2 ? Load16(p) : *p; };
    auto store = [tb](uint8_t* p, uint16_t v) {
        if (tb == 2)
            Store16(p, v);
        else
            *p = uint8_t(v);
    };

    TSampleWalk walk(Source.Plane.data(), Source.Count, planar, sb, sourceAlpha ? 4 : 3);
    const uint8_t* const* p = walk.P;
    TPixelSelector selector(Mask);
    for (uint32_t x = 0; x < Count; ++x, Target += targetStep) {
        if (!selector.Next())
            continue;
        // c0..c2 are in source order; which of c0 and c2 is red depends on SourceBGR.
        const uint16_t c0 = convert(colour, load(p[0])), c1 = convert(colour, load(p[1])),
                       c2 = convert(colour, load(p[2]));
        const uint16_t blue = SourceBGR ? c0 : c2, red = SourceBGR ? c2 : c0;
        store(Target, TargetBGR ? blue : red);
        store(Target + tb, c1);
        store(Target + 2 * tb, TargetBGR ? red : blue);
        // Alpha goes through its own function, which never applies gamma.
        if (sourceAlpha && targetAlpha)
            store(Target + 3 * tb, convert(alpha, load(p[3])));
        walk.Next();
    }
}

void TColorManager::RowCMYK(const TPlanes& Source, uint8_t* Target, uint32_t Count, uint8_t Mask, bool TargetBGR) const
{
    const int s = FSourceBPS, t = FTargetBPS;
    if (!IsWordDepth(s) || !IsWordDepth(t))
        return;
    const size_t sb = size_t(s / 8), tb = size_t(t / 8);
    const size_t targetStep = ((TargetOptions & cvAlpha) ? 4 : 3) * tb;
    // Four planes are read as planes; any other count is read as four interleaved samples per
    // pixel in the first plane.
    TSampleWalk walk(Source.Plane.data(), Source.Count, Source.Count == 4, sb, 4);
    const uint8_t* const* p = walk.P;
    TPixelSelector selector(Mask);
    for (uint32_t x = 0; x < Count; ++x, Target += targetStep) {
        if (!selector.Next())
            continue;
        uint16_t out[3];
        if (s == 8) {
            // Samples are read in machine order; cvByteSwap is not looked at for CMYK.
            const uint16_t k = *p[3];
            for (int c = 0; c < 3; ++c) {
                const uint16_t v = *p[c];
                // Inverts v + k − v·k/255. With v = 100 and k = 51: 100 − 20 + 51 = 131, and 255 −
                // 131 = 124.
                const uint8_t value = ClampByte(255 - (v - MulDiv16(v, k, 255) + k));
                out[c] = t == 8 ? value : MulDiv16(value, 65535, 255);
            }
        } else {
            const uint16_t k = Load16(p[3]);
            for (int c = 0; c < 3; ++c) {
                const uint16_t v = Load16(p[c]);
                const uint16_t sum = uint16_t(v - MulDiv16(v, k, 65535) + k);
                // Same blend on the 0..65535 scale; for 8-bit output the sum is reduced by
                // Reduce16 with the source options before inverting.
                out[c] = t == 8 ? ClampByte(255 - Reduce16(SourceOptions, sum)) : uint16_t(65535 - sum);
            }
        }
        // The target's alpha slot, if there is one, is left as it was.
        StoreColour(Target, tb, out[0], out[1], out[2], TargetBGR);
        walk.Next();
    }
}

void TColorManager::RowLab(const TPlanes& Source, uint8_t* Target, uint32_t Count, uint8_t Mask, bool TargetBGR) const
{
    const int s = FSourceBPS, t = FTargetBPS;
    if (!IsWordDepth(s) || !IsWordDepth(t))
        return;
    const size_t sb = size_t(s / 8), tb = size_t(t / 8);
    const size_t targetStep = ((TargetOptions & cvAlpha) ? 4 : 3) * tb;
    // cvLabByteRange marks 8-bit L* stored as 0..255, and cvLabChromaOffset marks a* and b* stored
    // unsigned around 128 instead of as signed bytes.
    const bool byteRange = SourceOptions & cvLabByteRange, chromaOffset = SourceOptions & cvLabChromaOffset;
    const bool swap = SourceOptions & cvByteSwap;
    TSampleWalk walk(Source.Plane.data(), Source.Count, Source.Count > 1, sb, 3);
    const uint8_t* const* p = walk.P;
    TPixelSelector selector(Mask);
    for (uint32_t x = 0; x < Count; ++x, Target += targetStep) {
        if (!selector.Next())
            continue;
        double l, a, b;
        if (s == 8) {
            l = *p[0];
            // Brings 0..255 to 0..100, e.g. 255 gives 100.
            if (byteRange)
                l /= 2.55;
            // With the offset, 200 gives 72; without it, the byte is two's complement and 200
            // gives −56.
            a = chromaOffset ? int(*p[1]) - 128 : int8_t(*p[1]);
            b = chromaOffset ? int(*p[2]) - 128 : int8_t(*p[2]);
        } else {
            // 16-bit L* spans 0..100 over the whole word; a* and b* carry the 8-bit value in their high byte.
            auto word = [swap](const uint8_t* q) { return swap ? Swap16(Load16(q)) : Load16(q); };
            l = word(p[0]) * 100.0 / 65535.0;
            // The high byte is the integer part and the low byte a 1/256 fraction, e.g. 0x8040
            // with the offset gives 128.25 − 128 = 0.25.
            a = chromaOffset ? word(p[1]) / 256.0 - 128 : int16_t(word(p[1])) / 256.0;
            b = chromaOffset ? word(p[2]) / 256.0 - 128 : int16_t(word(p[2])) / 256.0;
        }
        const double fy = (l + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
        // Y is relative to a white of 1; X and Z are scaled by D65's X and Z.
        const double X = LabWhiteX * LabInverse(fx), Y = LabInverse(fy), Z = LabWhiteZ * LabInverse(fz);
        auto channel = [tb](double linear) -> uint16_t {
            const double high = tb == 2 ? 65535 : 255;
            return uint16_t(Round(SRGBEncode(linear) * high));
        };
        // XYZ to linear sRGB. L* = 100 with a* = b* = 0 gives X, Y and Z equal to the white point,
        // and each channel close to 1.0, i.e. 255 or 65535.
        const uint16_t red = channel(3.2406 * X - 1.5372 * Y - 0.4986 * Z);
        const uint16_t green = channel(-0.9689 * X + 1.8758 * Y + 0.0415 * Z);
        const uint16_t blue = channel(0.0557 * X - 0.2040 * Y + 1.0570 * Z);
        StoreColour(Target, tb, red, green, blue, TargetBGR);
        walk.Next();
    }
}

void TColorManager::RowYCbCr(const TPlanes& Source, uint8_t* Target, uint32_t Count, uint8_t Mask, bool TargetBGR) const
{
    const int s = FSourceBPS, t = FTargetBPS;
    // The chroma tables must have their 256 entries; otherwise the row is left untouched.
    if (!IsWordDepth(s) || !IsWordDepth(t) || FRedFromCr.size() != 256)
        return;
    const size_t sb = size_t(s / 8), tb = size_t(t / 8);
    const size_t targetStep = ((TargetOptions & cvAlpha) ? 4 : 3) * tb;
    // Only PhotoYCC at 16 bits in and out uses the floating-point formula; every other case goes
    // through the 8-bit tables.
    const bool photoFormula = FSourceScheme == ckPhotoYCC && s == 16 && t == 16;
    TSampleWalk walk(Source.Plane.data(), Source.Count, Source.Count > 1, sb, 3);
    const uint8_t* const* p = walk.P;
    TPixelSelector selector(Mask);
    for (uint32_t x = 0; x < Count; ++x, Target += targetStep) {
        if (!selector.Next())
            continue;
        uint16_t red, green, blue;
        if (photoFormula) {
            const float yf = 1.3584f * Load16(p[0]);
            const float c1 = float(Load16(p[1])) - 40092.0f, c2 = float(Load16(p[2])) - 35209.0f;
            red = uint16_t(Round(yf + 1.8215f * c2));
            green = uint16_t(Round(yf - 0.9271435f * c2 - 0.4302726f * c1));
            blue = uint16_t(Round(yf + 2.2179f * c1));
        } else {
            // 16-bit samples are brought down to 8 bits first; the tables are 8-bit.
            auto sample
                = [s, this](const uint8_t* q) -> int { return s == 16 ? Reduce16(SourceOptions, Load16(q)) : *q; };
            // Each sample is an index 0..255 into the tables.
            const int y = sample(p[0]), cb = sample(p[1]), cr = sample(p[2]);
            const uint8_t b8 = ClampByte(y + FBlueFromCb[size_t(cb)]);
            const uint8_t g8 = ClampByte(y + FGreenFromCb[size_t(cb)] + FGreenFromCr[size_t(cr)]);
            const uint8_t r8 = ClampByte(y + FRedFromCr[size_t(cr)]);
            // Widening to 16 bits multiplies by 257, e.g. 255 gives 65535.
            red = t == 16 ? MulDiv16(r8, 65535, 255) : r8;
            green = t == 16 ? MulDiv16(g8, 65535, 255) : g8;
            blue = t == 16 ? MulDiv16(b8, 65535, 255) : b8;
        }
        StoreColour(Target, tb, red, green, blue, TargetBGR);
        walk.Next();
    }
}

void TColorManager::RowGray(const TPlanes& Source, uint8_t* Target, uint32_t Count, uint8_t Mask) const
{
    const int s = FSourceBPS, t = FTargetBPS;
    if (!IsWordDepth(s) || !IsWordDepth(t))
        return;
    const size_t sb = size_t(s / 8), tb = size_t(t / 8);
    // With alpha, each source pixel holds a second sample that is stepped over, e.g. 16-bit gray
    // with alpha steps 4 bytes.
    const size_t sourceStep = ((SourceOptions & cvAlpha) ? 2 : 1) * sb;
    const bool swap = SourceOptions & cvByteSwap;
    const uint8_t* p = Source.Plane[0];
    TPixelSelector selector(Mask);
    // The target has no alpha: one sample per pixel.
    for (uint32_t x = 0; x < Count; ++x, Target += tb) {
        if (!selector.Next())
            continue;
        if (s == 8 && t == 8)
            *Target = *p;
        else if (s == 8)
            Store16(Target, MulDiv16(*p, 65535, 255));
        else if (t == 8)
            *Target = uint8_t(swap ? SampleSwapScale16(*this, Load16(p)) : SampleScale16(*this, Load16(p)));
        else
            Store16(Target, swap ? Swap16(Load16(p)) : Load16(p));
        // The source moves on only for selected pixels, as in the other converters.
        p += sourceStep;
    }
}

void TColorManager::RowIndexed(const TPlanes& Source, uint8_t* Target, uint32_t Count, uint8_t Mask) const
{
    const uint32_t s = FSourceBPS, t = FTargetBPS;
    // Same depth and every pixel selected: the row is copied as whole bytes, e.g. 5 pixels of 4
    // bits copy 3 bytes.
    if (s == t && Mask == 0xFF) {
        std::memcpy(Target, Source.Plane[0], (uint64_t(s) * Count + 7) / 8);
        return;
    }
    // Values are rescaled from one depth's range to the other, e.g. 1 bit to 4 bits turns 1 into
    // 15; with equal depths the value is kept.
    const uint16_t maxIn = uint16_t((1u << s) - 1), maxOut = uint16_t((1u << t) - 1);
    TBitReader reader(Source.Plane[0]);
    TBitWriter writer(Target);
    TPixelSelector selector(Mask);
    for (uint32_t x = 0; x < Count; ++x) {
        if (!selector.Next()) {
            writer.Skip(t);
            continue;
        }
        writer.Write(MulDiv16(uint16_t(reader.Read(s)), maxOut, maxIn), t);
    }
}

void TColorManager::RowIndexed16To16(const TPlanes& Source, uint8_t* Target, uint32_t Count, uint8_t Mask) const
{
    const bool swap = SourceOptions & cvByteSwap;
    // Without a swap and with every pixel selected, the words are copied unchanged.
    if (!swap && Mask == 0xFF) {
        std::memcpy(Target, Source.Plane[0], size_t(Count) * 2);
        return;
    }
    const uint8_t* p = Source.Plane[0];
    TPixelSelector selector(Mask);
    for (uint32_t x = 0; x < Count; ++x, Target += 2) {
        if (!selector.Next())
            continue;
        Store16(Target, swap ? Swap16(Load16(p)) : Load16(p));
        p += 2;
    }
}

void TColorManager::RowIndexed16ToN(const TPlanes& Source, uint8_t* Target, uint32_t Count, uint8_t Mask) const
{
    const uint32_t t = FTargetBPS;
    const bool swap = SourceOptions & cvByteSwap;
    // Each 16-bit word is scaled to the target depth, e.g. to 4 bits 65535 gives 15.
    const uint16_t maxOut = uint16_t((1u << t) - 1);
    const uint8_t* p = Source.Plane[0];
    TBitWriter writer(Target);
    TPixelSelector selector(Mask);
    for (uint32_t x = 0; x < Count; ++x) {
        if (!selector.Next()) {
            writer.Skip(t);
            continue;
        }
        const uint16_t v = swap ? Swap16(Load16(p)) : Load16(p);
        writer.Write(MulDiv16(v, maxOut, 65535), t);
        p += 2;
    }
}

void TColorManager::RowIndexedNTo16(const TPlanes& Source, uint8_t* Target, uint32_t Count, uint8_t Mask) const
{
    const uint32_t s = FSourceBPS;
    const bool swap = SourceOptions & cvByteSwap;
    const uint16_t maxIn = uint16_t((1u << s) - 1);
    TBitReader reader(Source.Plane[0]);
    TPixelSelector selector(Mask);
    for (uint32_t x = 0; x < Count; ++x, Target += 2) {
        if (!selector.Next())
            continue;
        // Scaled up to 16 bits, e.g. from 4 bits 15 gives 65535 and 1 gives 4369; the swap comes
        // after scaling.
        const uint16_t v = MulDiv16(uint16_t(reader.Read(s)), 65535, maxIn);
        Store16(Target, swap ? Swap16(v) : v);
    }
}
