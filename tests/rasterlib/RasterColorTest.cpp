/*
 * Tests TColorManager, which is configured through setters and option fields, picks a row
 * converter at the first ConvertRow after a setting changes, and then converts one or more source
 * planes into a target row, honouring a pixel mask. Most row cases prefill the target with a
 * marker byte, so bytes a converter must skip can be seen afterwards. Further tests cover
 * converter selection and its errors, buffer size checks, setter range checks, layout pixel
 * formats, the gamma and YCbCr tables, palette building and two arithmetic helpers.
 */
#include "RasterFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using rasterfix::ErrorOf;

namespace {

using Bytes = std::vector<uint8_t>;

// Copies each value in the host's byte order, so a buffer built here reads back as the same values
// on any host; expected 16-bit rows are built the same way.
Bytes Words(std::initializer_list<uint16_t> values)
{
    Bytes b;
    for (uint16_t v : values) {
        b.resize(b.size() + 2);
        std::memcpy(b.data() + b.size() - 2, &v, 2);
    }
    return b;
}

// Exchanges the two bytes, so 0x1234 becomes 0x3412; with cvByteSwap on the source, the tests
// expect the manager to read such a word back as the original value.
uint16_t Swapped(uint16_t v)
{
    return uint16_t(v >> 8 | v << 8);
}

// The defaults, 8-bit three-sample RGB into BGR, match a fresh manager, as the default-manager and
// setter tests show. Braced setups below fill the fields in this declaration order, so reordering
// them would silently change every case.
struct ManagerSetup {
    TColorSchemeKind Source = ckRGB, Target = ckBGR;
    uint8_t SourceBits = 8, TargetBits = 8;
    uint8_t SourceSamples = 3, TargetSamples = 3;
    TConversionFlags SourceOptions = 0, TargetOptions = 0;
};

// The depth and sample setters validate their arguments, throw on bad ones, and mark the settings
// changed when a value differs; the option fields are assigned directly.
void Apply(TColorManager& m, const ManagerSetup& s)
{
    m.SetSourceColorScheme(s.Source);
    m.SetTargetColorScheme(s.Target);
    m.SetSourceBitsPerSample(s.SourceBits);
    m.SetTargetBitsPerSample(s.TargetBits);
    m.SetSourceSamplesPerPixel(s.SourceSamples);
    m.SetTargetSamplesPerPixel(s.TargetSamples);
    m.SourceOptions = s.SourceOptions;
    m.TargetOptions = s.TargetOptions;
}

// Mask selects pixels from the most significant bit down, bit 7 being the first pixel of each
// group of eight; TargetBefore is the target's content before conversion.
struct RowCase {
    const char* Name;
    ManagerSetup Settings;
    std::vector<Bytes> Source; // one entry per plane
    uint32_t Count;
    uint8_t Mask;
    Bytes TargetBefore;
    Bytes Expected;
};

TEST(ColorManager, RowConversions)
{
    constexpr uint8_t K = 0x5A; // a target byte a converter must leave alone
    const ManagerSetup rgb8;
    // Braced setups give the source scheme, target scheme, source and target bits, source and
    // target samples, then source options; rgba has four source samples but three target ones, so
    // alpha has nowhere to go.
    ManagerSetup rgba { ckRGBA, ckBGR, 8, 8, 4, 3 };
    ManagerSetup rgbToBgra { ckRGB, ckBGRA, 8, 8, 3, 4 };
    ManagerSetup rgbaToRgba { ckRGBA, ckRGBA, 8, 8, 4, 4 };
    ManagerSetup rgb16 { ckRGB, ckBGR, 16, 8, 3, 3 };
    ManagerSetup rgb16Swap = rgb16;
    rgb16Swap.SourceOptions = cvByteSwap;
    ManagerSetup rgb8To16 { ckRGB, ckRGB, 8, 16, 3, 3 };
    ManagerSetup bgr16To16Swap { ckBGR, ckRGB, 16, 16, 3, 3, cvByteSwap };
    ManagerSetup cmyk { ckCMYK, ckBGR, 8, 8, 4, 3 };
    ManagerSetup cmyk16 { ckCMYK, ckRGB, 16, 16, 4, 3 };
    // lab keeps chroma offset by 128 and L* in 0..100, labSigned reads chroma as signed bytes (226
    // is -30, 216 is -40), and labByteRange also stores L* as 0..255.
    ManagerSetup lab { ckCIELab, ckRGB, 8, 8, 3, 3, cvLabChromaOffset };
    ManagerSetup labSigned { ckCIELab, ckRGB, 8, 8, 3, 3, 0 };
    ManagerSetup labByteRange { ckCIELab, ckRGB, 8, 8, 3, 3, cvLabChromaOffset | cvLabByteRange };
    // Neutral chroma is 128 here, so Y 128 with Cb and Cr at 128 stays gray 128, and a 16-bit
    // target widens it by 257 to 32896.
    ManagerSetup ycbcr { ckYCbCr, ckBGR, 8, 8, 3, 3 };
    ManagerSetup ycbcrTo16 { ckYCbCr, ckRGB, 8, 16, 3, 3 };
    ManagerSetup gray8To16 { ckGray, ckGray, 8, 16, 1, 1 };
    ManagerSetup gray16To8Swap { ckGray, ckGray, 16, 8, 1, 1, cvByteSwap };
    ManagerSetup grayAlpha { ckGrayAlpha, ckGray, 8, 8, 2, 1 };
    // Index depth changes rescale to the full range rather than copying: 4-bit 0x1F gives 17 and
    // 255, 4-bit 0xF1 widened to 16 bits gives 65535 and 4369, and 1-bit indices become 0 or 255.
    ManagerSetup idx4To8 { ckIndexed, ckIndexed, 4, 8, 1, 1 };
    ManagerSetup idx8To4 { ckIndexed, ckIndexed, 8, 4, 1, 1 };
    ManagerSetup idx1To8 { ckIndexed, ckIndexed, 1, 8, 1, 1 };
    ManagerSetup idx8To1 { ckIndexed, ckIndexed, 8, 1, 1, 1 };
    ManagerSetup idx16To8Swap { ckIndexed, ckIndexed, 16, 8, 1, 1, cvByteSwap };
    ManagerSetup idx4To16 { ckIndexed, ckIndexed, 4, 16, 1, 1 };
    ManagerSetup idx16To16Swap { ckIndexed, ckIndexed, 16, 16, 1, 1, cvByteSwap };
    // Packed 3-bit indices are read from the top bit: 0b11100101 gives 7 and 1, then its last two
    // bits and the next byte's first bit give 2; these scale to 255, 36 and 72, truncated.
    ManagerSetup idx3To8 { ckIndexed, ckIndexed, 3, 8, 1, 1 };

    // Narrowing to 8 bits is value x 255 / 65535 truncated: 32896 gives exactly 128 and 256 gives
    // 0, and BGR order puts blue first, hence { 0, 128, 255 }. Mask 0xAA converts pixels 0, 2, 4
    // and 6 from source pixels 1 to 4, and 0x50 converts pixels 1 and 3. In the 1-bit target, 254
    // maps to a clear bit and the low nibble of the prior 0x0F is kept.
    const RowCase cases[] = {
        { "rgb to bgr", rgb8, { { 10, 20, 30, 1, 2, 3 } }, 2, 0xFF, Bytes(6, K), { 30, 20, 10, 3, 2, 1 } },
        { "rgba into three-sample bgr drops alpha", rgba, { { 10, 20, 30, 40, 50, 60, 70, 80 } }, 2, 0xFF, Bytes(6, K),
            { 30, 20, 10, 70, 60, 50 } },
        { "rgb into bgra keeps every fourth byte", rgbToBgra, { { 10, 20, 30 } }, 1, 0xFF, Bytes(4, K),
            { 30, 20, 10, K } },
        { "rgba into rgba carries alpha", rgbaToRgba, { { 10, 20, 30, 40 } }, 1, 0xFF, Bytes(4, K),
            { 10, 20, 30, 40 } },
        { "planar rgb", rgb8, { { 10, 1 }, { 20, 2 }, { 30, 3 } }, 2, 0xFF, Bytes(6, K), { 30, 20, 10, 3, 2, 1 } },
        { "16-bit rgb scaled to 8 bits", rgb16, { Words({ 65535, 32896, 256 }) }, 1, 0xFF, Bytes(3, K),
            { 0, 128, 255 } },
        { "16-bit rgb byte-swapped", rgb16Swap, { Words({ Swapped(65535), Swapped(32896), Swapped(256) }) }, 1, 0xFF,
            Bytes(3, K), { 0, 128, 255 } },
        { "8 to 16 bits widens by 257", rgb8To16, { { 1, 128, 255 } }, 1, 0xFF, Bytes(6, K),
            Words({ 257, 32896, 65535 }) },
        { "bgr 16 to 16 bits swapped and reordered", bgr16To16Swap, { Words({ 0x0102, 0x0304, 0x0506 }) }, 1, 0xFF,
            Bytes(6, K), Words({ 0x0605, 0x0403, 0x0201 }) },
        { "mask $AA converts every other pixel and consumes only those", rgb8,
            { { 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5 } }, 8, 0xAA, Bytes(24, K),
            { 1, 1, 1, K, K, K, 2, 2, 2, K, K, K, 3, 3, 3, K, K, K, 4, 4, 4, K, K, K } },
        { "cmyk white, cyan and black", cmyk, { { 0, 0, 0, 0, 255, 0, 0, 0, 10, 200, 30, 255 } }, 3, 0xFF, Bytes(9, K),
            { 255, 255, 255, 255, 255, 0, 0, 0, 0 } },
        { "cmyk 16 bits", cmyk16, { Words({ 0, 0, 0, 0, 65535, 0, 0, 0 }) }, 2, 0xFF, Bytes(12, K),
            Words({ 65535, 65535, 65535, 0, 65535, 65535 }) },
        { "planar cmyk", cmyk, { { 255 }, { 0 }, { 0 }, { 0 } }, 1, 0xFF, Bytes(3, K), { 255, 255, 0 } },
        { "lab white and black", lab, { { 100, 128, 128, 0, 128, 128 } }, 2, 0xFF, Bytes(6, K),
            { 255, 255, 255, 0, 0, 0 } },
        // sRGB values of the CIE formulas with a D65 white: L* 50 is the gray 119 of the sRGB curve.
        { "lab mid-gray and a reddish pixel", lab, { { 50, 128, 128, 50, 148, 128 } }, 2, 0xFF, Bytes(6, K),
            { 119, 119, 119, 152, 107, 120 } },
        { "lab below the linear threshold", lab, { { 5, 28, 178 } }, 1, 0xFF, Bytes(3, K), { 0, 46, 0 } },
        { "lab chroma as signed bytes", labSigned, { { 60, 226, 216 } }, 1, 0xFF, Bytes(3, K), { 0, 162, 214 } },
        { "lab with L* stored as 0..255", labByteRange, { { 255, 128, 128 } }, 1, 0xFF, Bytes(3, K),
            { 255, 255, 255 } },
        { "ycbcr neutral gray", ycbcr, { { 128, 128, 128 } }, 1, 0xFF, Bytes(3, K), { 128, 128, 128 } },
        { "ycbcr full red chroma", ycbcr, { { 76, 85, 255 } }, 1, 0xFF, Bytes(3, K), { 0, 0, 254 } },
        { "ycbcr into 16 bits", ycbcrTo16, { { 128, 128, 128 } }, 1, 0xFF, Bytes(6, K),
            Words({ 32896, 32896, 32896 }) },
        { "gray 8 to 16 bits", gray8To16, { { 200 } }, 1, 0xFF, Bytes(2, K), Words({ 200 * 257 }) },
        { "gray 16 to 8 bits swapped", gray16To8Swap, { Words({ Swapped(65535), Swapped(257) }) }, 2, 0xFF, Bytes(2, K),
            { 255, 1 } },
        { "gray with alpha skips the alpha", grayAlpha, { { 7, 99, 8, 99 } }, 2, 0xFF, Bytes(2, K), { 7, 8 } },
        { "4-bit index 1 becomes 17", idx4To8, { { 0x1F } }, 2, 0xFF, Bytes(2, K), { 17, 255 } },
        { "8-bit index 254 becomes 4-bit 14", idx8To4, { { 254, 1 } }, 2, 0xFF, Bytes(1, K), { 0xE0 } },
        { "1-bit values become 0 and 255", idx1To8, { { 0x40 } }, 2, 0xFF, Bytes(2, K), { 0, 255 } },
        { "only 255 becomes a set bit", idx8To1, { { 255, 254, 0, 255 } }, 4, 0xFF, Bytes(1, 0x0F), { 0x9F } },
        { "masked indices keep the other target bits", idx4To8, { { 0x12 } }, 4, 0x50, Bytes(4, K), { K, 17, K, 34 } },
        { "16-bit indices scaled down", idx16To8Swap, { Words({ Swapped(65535), Swapped(256) }) }, 2, 0xFF, Bytes(2, K),
            { 255, 0 } },
        { "4-bit indices widened to 16 bits", idx4To16, { { 0xF1 } }, 2, 0xFF, Bytes(4, K), Words({ 65535, 4369 }) },
        { "16-bit indices swapped", idx16To16Swap, { Words({ 0x1234 }) }, 1, 0xFF, Bytes(2, K), Words({ 0x3412 }) },
        { "3-bit indices packed across bytes", idx3To8, { { 0b11100101, 0b00000000 } }, 3, 0xFF, Bytes(3, K),
            { 255, 36, 72 } },
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TColorManager m;
        Apply(m, c.Settings);
        Bytes target = c.TargetBefore;
        std::vector<TRowData> planes(c.Source.begin(), c.Source.end());
        // Each source entry becomes one plane, and ConvertRow takes its planes as a braced list,
        // so each plane count is spelled out; any other count fails the test.
        switch (planes.size()) {
        case 1:
            m.ConvertRow({ planes[0] }, target, c.Count, c.Mask);
            break;
        case 3:
            m.ConvertRow({ planes[0], planes[1], planes[2] }, target, c.Count, c.Mask);
            break;
        case 4:
            m.ConvertRow({ planes[0], planes[1], planes[2], planes[3] }, target, c.Count, c.Mask);
            break;
        default:
            FAIL();
        }
        EXPECT_EQ(target, c.Expected);
    }
}

// With cvApplyGamma on the target, 10, 20 and 30 pass through the gamma table to 59, 80 and 96 and
// are then written blue first, while the alpha sample 128 is copied untouched.
TEST(ColorManager, GammaAppliesToColourButNotAlpha)
{
    TColorManager m;
    Apply(m, ManagerSetup { ckRGBA, ckBGRA, 8, 8, 4, 4, 0, cvApplyGamma });
    Bytes target(4, 0);
    m.ConvertRow({ TRowData(Bytes { 10, 20, 30, 128 }) }, target, 1, 0xFF);
    // The default table is Round(255 * (i / 255) ^ (1 / 2.2)).
    EXPECT_EQ(target, (Bytes { 96, 80, 59, 128 }));
}

// A fresh manager starts with its settings marked changed; the first ConvertRow selects a
// converter and clears the mark, and only a setter that changes a value sets it again.
TEST(ColorManager, DefaultManagerConvertsRgbToBgrWithoutSetters)
{
    TColorManager m;
    EXPECT_TRUE(m.SettingsChanged());
    Bytes target(3, 0);
    m.ConvertRow({ TRowData(Bytes { 1, 2, 3 }) }, target, 1, 0xFF);
    EXPECT_EQ(target, (Bytes { 3, 2, 1 }));
    EXPECT_FALSE(m.SettingsChanged());
    m.SetSourceColorScheme(ckRGB);
    m.SetTargetBitsPerSample(8);
    EXPECT_FALSE(m.SettingsChanged()) << "setting a value it already has";
    m.SetTargetColorScheme(ckRGB);
    EXPECT_TRUE(m.SettingsChanged());
}

// Expected is what Converter() reports after the first row, and Error is the exception text, empty
// when the row converts.
struct SelectionCase {
    ManagerSetup Settings;
    TRowConverter Expected; // rcNone with an error text below
    const char* Error;
};

TEST(ColorManager, ConverterSelection)
{
    // Gray at 4 bits into 8 uses the indexed converter, while 4 into 16 bits is refused; BGRA to
    // RGBA and BGR to BGRA reuse the three-sample converters.
    const SelectionCase cases[] = {
        { { ckGrayAlpha, ckGrayAlpha, 8, 8, 2, 2 }, rcNone, gesIndexedNotSupported },
        { { ckRGB, ckIndexed, 8, 8, 3, 1 }, rcNone, gesIndexedNotSupported },
        { { ckIndexed, ckBGR, 8, 8, 1, 3 }, rcNone, gesIndexedNotSupported },
        { { ckRGB, ckCMYK, 8, 8, 3, 4 }, rcNone, gesConversionUnsupported },
        { { ckCMY, ckBGR, 8, 8, 3, 3 }, rcNone, gesConversionUnsupported },
        { { ckGray, ckGray, 4, 16, 1, 1 }, rcNone, gesConversionUnsupported },
        { { ckGray, ckGray, 8, 16, 1, 1 }, rcRowGray, "" },
        { { ckGray, ckGray, 4, 8, 1, 1 }, rcRowIndexed, "" },
        { { ckIndexed, ckIndexed, 16, 16, 1, 1 }, rcRowIndexed16To16, "" },
        { { ckIndexed, ckIndexed, 16, 4, 1, 1 }, rcRowIndexed16ToN, "" },
        { { ckIndexed, ckIndexed, 2, 16, 1, 1 }, rcRowIndexedNTo16, "" },
        { { ckBGRA, ckRGBA, 8, 8, 4, 4 }, rcRowBGRToRGB, "" },
        { { ckBGR, ckBGRA, 8, 8, 3, 4 }, rcRowBGRToBGR, "" },
        { { ckRGB, ckRGB, 16, 16, 3, 3 }, rcRowRGBToRGB, "" },
        { { ckCMYK, ckRGBA, 8, 8, 4, 4 }, rcRowCMYKToRGB, "" },
        { { ckCIELab, ckBGR, 8, 8, 3, 3 }, rcRowLabToBGR, "" },
        { { ckPhotoYCC, ckRGB, 8, 8, 3, 3 }, rcRowPhotoYCCToRGB, "" },
        // Sample counts that disagree with the scheme would make converters misread the rows.
        { { ckRGB, ckBGR, 8, 8, 4, 3 }, rcNone, gesInvalidSampleDepth },
        { { ckRGBA, ckBGR, 8, 8, 3, 3 }, rcNone, gesInvalidSampleDepth },
        { { ckIndexed, ckIndexed, 8, 8, 2, 2 }, rcNone, gesInvalidSampleDepth },
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Settings.Source) + " -> " + std::to_string(c.Settings.Target));
        TColorManager m;
        Apply(m, c.Settings);
        // 64 bytes exceed one pixel of every setup here, so only the selection can fail.
        Bytes source(64, 0), target(64, 0);
        const std::string error = ErrorOf([&] { m.ConvertRow({ TRowData(source) }, target, 1, 0xFF); });
        EXPECT_EQ(error, c.Error);
        EXPECT_EQ(m.Converter(), c.Expected);
        // A refused selection is retried at the next row.
        if (std::string(c.Error) == gesIndexedNotSupported) {
            EXPECT_TRUE(m.SettingsChanged());
        }
    }
}

// Selection rewrites the alpha flags from the schemes: RGB has no alpha, so cvAlpha leaves the
// source options, BGRA adds it to the target options, and cvByteSwap stays.
TEST(ColorManager, SelectionSetsAlphaFlagsFromTheSchemes)
{
    TColorManager m;
    Apply(m, ManagerSetup { ckRGB, ckBGRA, 8, 8, 3, 4, cvAlpha | cvByteSwap, 0 });
    Bytes target(4, 0);
    m.ConvertRow({ TRowData(Bytes { 1, 2, 3 }) }, target, 1, 0xFF);
    EXPECT_EQ(m.SourceOptions, cvByteSwap);
    EXPECT_EQ(m.TargetOptions, cvAlpha);
}

// Each case is one unit short: 2 RGB pixels need 6 bytes, three-sample RGB needs three planes and
// RGBA four, three 4-bit indices need 2 bytes, and four 16-bit gray samples need 8 target bytes.
TEST(ColorManager, RowBuffersAreChecked)
{
    struct Case {
        const char* Name;
        ManagerSetup Settings;
        size_t SourceBytes, Planes, TargetBytes;
        uint32_t Count;
    };
    const Case cases[] = {
        { "short interleaved source", ManagerSetup {}, 5, 1, 6, 2 },
        { "short target", ManagerSetup {}, 6, 1, 5, 2 },
        { "two planes of three", ManagerSetup {}, 2, 2, 6, 2 },
        { "rgba needs four planes", ManagerSetup { ckRGBA, ckBGRA, 8, 8, 4, 4 }, 2, 3, 8, 2 },
        { "short packed indices", ManagerSetup { ckIndexed, ckIndexed, 4, 4, 1, 1 }, 1, 1, 8, 3 },
        { "short 16-bit target", ManagerSetup { ckGray, ckGray, 8, 16, 1, 1 }, 4, 1, 7, 4 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TColorManager m;
        Apply(m, c.Settings);
        const Bytes plane(c.SourceBytes, 1);
        Bytes target(c.TargetBytes, 0);
        const std::string error = ErrorOf([&] {
            if (c.Planes == 1)
                m.ConvertRow({ TRowData(plane) }, target, c.Count, 0xFF);
            else if (c.Planes == 2)
                m.ConvertRow({ TRowData(plane), TRowData(plane) }, target, c.Count, 0xFF);
            else
                m.ConvertRow({ TRowData(plane), TRowData(plane), TRowData(plane) }, target, c.Count, 0xFF);
        });
        EXPECT_EQ(error, gesRowBufferTooSmall);
        // The target stays all zero, so the sizes are checked before anything is written.
        EXPECT_EQ(target, Bytes(c.TargetBytes, 0));
    }
}

// Bits per sample must lie in 1..16 and samples per pixel in 1..4; a rejected value keeps the
// previous one, here the defaults 8 and 3.
TEST(ColorManager, SettersRejectOutOfRangeValuesAndKeepTheOldOne)
{
    TColorManager m;
    EXPECT_EQ(ErrorOf([&] { m.SetSourceBitsPerSample(0); }), gesInvalidColorDepth);
    EXPECT_EQ(ErrorOf([&] { m.SetTargetBitsPerSample(17); }), gesInvalidColorDepth);
    EXPECT_EQ(ErrorOf([&] { m.SetSourceSamplesPerPixel(0); }), gesInvalidSampleDepth);
    EXPECT_EQ(ErrorOf([&] { m.SetTargetSamplesPerPixel(5); }), gesInvalidSampleDepth);
    EXPECT_EQ(m.SourceBitsPerSample(), 8);
    EXPECT_EQ(m.TargetBitsPerSample(), 8);
    EXPECT_EQ(m.SourceSamplesPerPixel(), 3);
    EXPECT_EQ(m.TargetSamplesPerPixel(), 3);
    EXPECT_EQ(ErrorOf([&] { m.SetSourceBitsPerSample(5); }), ""); // the Targa reader's 15-bit pictures
}

// One sample gives pf1bit at 1 bit, pf4bit at 2 or 4, and pf8bit at 8 or 16. Three samples give
// pf15bit at 1 and 5 bits and pf24bit at 6 and 16. Four samples give pf32bit at 8 or 16. Layouts
// such as 1 x 5, 4 x 7 or two samples are pfCustom.
TEST(ColorManager, LayoutPixelFormats)
{
    struct Case {
        uint8_t Samples, Bits;
        TPixelFormat Expected;
    };
    const Case cases[] = { { 1, 1, pf1bit }, { 1, 2, pf4bit }, { 1, 4, pf4bit }, { 1, 5, pfCustom }, { 1, 8, pf8bit },
        { 1, 16, pf8bit }, { 3, 5, pf15bit }, { 3, 1, pf15bit }, { 3, 6, pf24bit }, { 3, 16, pf24bit },
        { 4, 8, pf32bit }, { 4, 16, pf32bit }, { 4, 7, pfCustom }, { 2, 8, pfCustom } };
    for (const Case& c : cases) {
        TColorManager m;
        m.SetTargetSamplesPerPixel(c.Samples);
        m.SetTargetBitsPerSample(c.Bits);
        EXPECT_EQ(m.GetLayoutPixelFormat(1), c.Expected) << int(c.Samples) << " x " << int(c.Bits);
        EXPECT_EQ(m.GetLayoutPixelFormat(0), pf24bit) << "the source side keeps its defaults";
    }
}

// The default table maps each byte through the display gamma 2.2; 128 becomes 186, and even 1
// already becomes 21.
TEST(ColorManager, GammaTable)
{
    TColorManager m;
    const auto& table = m.GammaTable();
    const std::pair<int, int> pinned[]
        = { { 0, 0 }, { 1, 21 }, { 2, 28 }, { 10, 59 }, { 128, 186 }, { 254, 255 }, { 255, 255 } };
    for (auto [i, v] : pinned)
        EXPECT_EQ(table[size_t(i)], v) << i;

    // Non-positive or NaN gammas are replaced, the main one by 1.0 and the display one by 2.2.
    m.SetGamma(0, -1);
    EXPECT_FLOAT_EQ(m.MainGamma(), 1.0f);
    EXPECT_FLOAT_EQ(m.DisplayGamma(), 2.2f);
    m.SetGamma(std::nanf(""), 1.0f);
    EXPECT_FLOAT_EQ(m.MainGamma(), 1.0f);

    // The table follows the depths at the time of the call: a 4-bit source fills 16 entries of 0..255.
    m.SetSourceBitsPerSample(4);
    // At gamma 1 the first 16 entries are i x 17, and entry 16 still holds the 16 that the
    // previous call wrote.
    m.SetGamma(1.0f, 1.0f);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[1], 17);
    EXPECT_EQ(table[15], 255);
    EXPECT_EQ(table[16], 16) << "entries past the source range keep what they held";
    m.SetTargetBitsPerSample(4);
    // With a 4-bit target the table maps 0..15 onto 0..15 through 1/2.2: index 1 gives 15 x
    // (1/15)^(1/2.2) = 4.4, rounded to 4, and index 2 gives 6.
    m.SetGamma(1.0f, 2.2f);
    const int fourBit[] = { 0, 4, 6, 7, 8, 9, 10, 11, 11, 12, 12, 13, 14, 14, 15, 15 };
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(table[size_t(i)], fourBit[i]) << i;
}

TEST(ColorManager, YCbCrParametersAndTables)
{
    TColorManager m;
    // A single coefficient replaces only the first; the others keep 0.587 and 0.114.
    m.SetYCbCrParameters({ 0.5f }, 2, 1);
    EXPECT_FLOAT_EQ(m.YCbCrCoefficients()[0], 0.5f);
    EXPECT_FLOAT_EQ(m.YCbCrCoefficients()[1], 0.587f);
    EXPECT_FLOAT_EQ(m.YCbCrCoefficients()[2], 0.114f);
    EXPECT_EQ(m.HorizontalSubsampling(), 2);

    // Horizontal subsampling 3 and vertical subsampling 4 are refused with different errors.
    EXPECT_EQ(ErrorOf([&] { m.SetYCbCrParameters({ 0.3f }, 3, 1); }), gesInvalidSubSampling);
    EXPECT_EQ(ErrorOf([&] { m.SetYCbCrParameters({ 0.3f }, 1, 4); }), gesVerticalSubSamplingError);
    EXPECT_FLOAT_EQ(m.YCbCrCoefficients()[0], 0.3f) << "coefficients are copied before the checks";
    EXPECT_EQ(m.HorizontalSubsampling(), 2) << "subsampling kept";

    // Photo-CD chroma is centred on 156 and 137.
    TColorManager photo;
    photo.SetYCbCrParameters({ 0.2125f, 0.7154f, 0.0721f }, 2, 2);
    Apply(photo, ManagerSetup { ckPhotoYCC, ckRGB, 8, 8, 3, 3 });
    Bytes target(3, 0);
    // Y 100 with both chroma values at their centres gives gray 100, and the tables hold 0 at
    // those centres.
    photo.ConvertRow({ TRowData(Bytes { 100, 156, 137 }) }, target, 1, 0xFF);
    EXPECT_EQ(target, (Bytes { 100, 100, 100 }));
    EXPECT_EQ(photo.RedFromCr()[137], 0);
    EXPECT_EQ(photo.BlueFromCb()[156], 0);
    // F1 = 2 - 2 * 0.2125 = 1.575: Cr 237 is 100 above the centre.
    EXPECT_EQ(photo.RedFromCr()[237], 158);
    // Green takes -0.2125 x 1.575 / 0.7154 of the 100 above the centre, -46.8, rounded to -47.
    EXPECT_EQ(photo.GreenFromCr()[237], -47);
}

TEST(ColorManager, PhotoYccSixteenBitFormula)
{
    TColorManager m;
    Apply(m, ManagerSetup { ckPhotoYCC, ckRGB, 16, 16, 3, 3 });
    Bytes target(6, 0);
    // Cb 40092 and Cr 35209 are the 8-bit centres 156 and 137 times 257, so blue gets no chroma
    // and red's offset comes from the extra 100.
    m.ConvertRow({ TRowData(Words({ 1000, 40092, 35209 + 100 })) }, target, 1, 0xFF);
    // Yf = 1358.4; red = Round(1358.4 + 182.15), green = Round(1358.4 - 92.71435), blue = Yf.
    EXPECT_EQ(target, Words({ 1541, 1266, 1358 }));
}

TEST(ColorManager, ColorPalettes)
{
    TColorManager m;
    // Three hundred colours are offered, but the palette holds at most 256 entries; an 8-bit
    // triple gives entry 1 bytes 3, 4 and 5 as red, green and blue, and TRGBQuad lists blue first.
    Bytes colours(300 * 3);
    for (size_t i = 0; i < colours.size(); ++i)
        colours[i] = uint8_t(i);
    m.SetSourceBitsPerSample(8);
    HPALETTE p = m.CreateColorPalette({ TRowData(colours) }, pdInterleaved8Triple, 300, false);
    ASSERT_EQ(p->Entries.size(), 256u);
    EXPECT_EQ(p->Entries[1], (TRGBQuad { 5, 4, 3, 0 }));

    // With BlueFirst, quads give entry 1 bytes 4 to 7 as blue, green, red and a skipped byte.
    p = m.CreateColorPalette({ TRowData(colours) }, pdInterleaved8Quad, 2, true);
    ASSERT_EQ(p->Entries.size(), 2u);
    EXPECT_EQ(p->Entries[1], (TRGBQuad { 4, 5, 6, 0 })) << "blue first, fourth byte skipped";

    const Bytes red { 1, 2 }, green { 3, 4 }, blue { 5, 6 };
    p = m.CreateColorPalette({ TRowData(red), TRowData(green), TRowData(blue) }, pdPlanar8Triple, 2, true);
    EXPECT_EQ(p->Entries[1], (TRGBQuad { 6, 4, 2, 0 })) << "planar layouts ignore BlueFirst";

    // 16-bit components scale to bytes: 65535, 32896 and 0 give 255, 128 and 0.
    const Bytes wide = Words({ 65535, 32896, 0 });
    p = m.CreateColorPalette({ TRowData(wide) }, pdInterleaved16Triple, 1, false);
    EXPECT_EQ(p->Entries[0], (TRGBQuad { 0, 128, 255, 0 }));
    // Writers store an 8-bit component as value x 256 or as value x 257; both read back as the value.
    for (uint32_t v = 0; v < 256; ++v) {
        const Bytes maps = Words({ uint16_t(v * 256), uint16_t(v * 257), uint16_t(v * 256) });
        p = m.CreateColorPalette({ TRowData(maps) }, pdInterleaved16Triple, 1, false);
        ASSERT_EQ(p->Entries[0], (TRGBQuad { uint8_t(v), uint8_t(v), uint8_t(v), 0 })) << v;
    }

    m.TargetOptions = cvApplyGamma;
    p = m.CreateColorPalette({ TRowData(Bytes { 10, 20, 30 }) }, pdInterleaved8Triple, 1, false);
    EXPECT_EQ(p->Entries[0], (TRGBQuad { 96, 80, 59, 0 }));

    // Data shorter than the colour count reads as black, not past the buffer.
    m.TargetOptions = 0;
    // Four bytes for three colours: entry 1 gets only its red byte 7, and entry 2 gets nothing.
    p = m.CreateColorPalette({ TRowData(Bytes { 9, 9, 9, 7 }) }, pdInterleaved8Triple, 3, false);
    EXPECT_EQ(p->Entries[1], (TRGBQuad { 0, 0, 7, 0 }));
    EXPECT_EQ(p->Entries[2], (TRGBQuad { 0, 0, 0, 0 }));
}

TEST(ColorManager, PaletteReindexingFollowsIndexScaling)
{
    TColorManager m;
    // A 4-bit source into an 8-bit target moves colour i to index i x 17, so colour 1 lands at 17
    // and colour 15, red 150, at 255.
    m.SetSourceBitsPerSample(4);
    m.SetTargetBitsPerSample(8);
    Bytes colours(16 * 3);
    for (size_t i = 0; i < 16; ++i)
        colours[3 * i] = uint8_t(10 * i);
    HPALETTE p = m.CreateColorPalette({ TRowData(colours) }, pdInterleaved8Triple, 16, false);
    ASSERT_EQ(p->Entries.size(), 256u);
    EXPECT_EQ(p->Entries[17].Red, 10) << "index 1 becomes 17";
    EXPECT_EQ(p->Entries[255].Red, 150);

    m.SetSourceBitsPerSample(8);
    m.SetTargetBitsPerSample(1);
    p = m.CreateColorPalette({ TRowData(colours) }, pdInterleaved8Triple, 16, false);
    ASSERT_EQ(p->Entries.size(), 2u);
    EXPECT_EQ(p->Entries[1].Red, 0) << "bit 1 takes entry 255, which the 16 colours do not reach";

    // 16-bit indices would point far past the 256 entries; the palette only reads its own.
    m.SetSourceBitsPerSample(16);
    m.SetTargetBitsPerSample(8);
    p = m.CreateColorPalette({ TRowData(colours) }, pdInterleaved8Triple, 16, false);
    EXPECT_EQ(p->Entries.size(), 256u);
}

// Gray entry i is i times a step of 255 / (2^bits - 1) truncated, so 3 bits step by 36 and end at
// 252, not 255; WhiteFirst reverses the order.
TEST(ColorManager, GrayscalePalettes)
{
    struct Case {
        uint8_t Bits;
        bool WhiteFirst;
        std::vector<uint8_t> Expected;
    };
    const Case cases[] = {
        { 1, false, { 0, 255 } },
        { 1, true, { 255, 0 } },
        { 2, false, { 0, 85, 170, 255 } },
        { 3, false, { 0, 36, 72, 108, 144, 180, 216, 252 } },
    };
    for (const Case& c : cases) {
        TColorManager m;
        m.SetTargetSamplesPerPixel(1);
        m.SetTargetBitsPerSample(c.Bits);
        HPALETTE p = m.CreateGrayscalePalette(c.WhiteFirst);
        std::vector<uint8_t> got;
        for (const TRGBQuad& q : p->Entries) {
            EXPECT_TRUE(q.Red == q.Green && q.Green == q.Blue);
            got.push_back(q.Red);
        }
        EXPECT_EQ(got, c.Expected) << int(c.Bits);
    }
    TColorManager m;
    m.SetTargetSamplesPerPixel(1);
    // At 8 bits the step is 1, so entry 17 is gray 17.
    m.SetTargetBitsPerSample(8);
    HPALETTE p = m.CreateGrayscalePalette(false);
    ASSERT_EQ(p->Entries.size(), 256u);
    EXPECT_EQ(p->Entries[17].Red, 17);
}

TEST(ColorManager, HelperArithmetic)
{
    EXPECT_EQ(ClampByte(-5), 0);
    EXPECT_EQ(ClampByte(300), 255);
    EXPECT_EQ(ClampByte(77), 77);
    EXPECT_EQ(MulDiv16(65535, 255, 65535), 255);
    EXPECT_EQ(MulDiv16(32767, 255, 65535), 127) << "truncated";
    EXPECT_EQ(MulDiv16(200, 65535, 255), 200 * 257);
    EXPECT_EQ(MulDiv16(5, 5, 0), 0);
}

} // namespace
