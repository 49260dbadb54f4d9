// The dispatcher routes each filter code to its method with the documented parameters.

#include "FilteredStretch.h"
#include "ResampleTestSupport.h"
#include "Resize.h"
#include "SmartResize.h"

#include <gtest/gtest.h>

using namespace kvresample;

// Each kernel code, run through ResizeWithFilter, must give the same bytes as a direct
// FilteredStretch call with the kernel and support in its row. The 23x17 source goes both down to
// 9x6 and up to 41x30, so each code is checked on a reduction and on an enlargement.
TEST(ResizeDispatcher, KernelCodesRunTheTwoPassResamplerWithTheirKernelAndSupport)
{
    struct TCase {
        TResizeFilter Code;
        TFilterKernel Kernel;
        float Support;
    };
    // These supports match the distances at which the FilterKernels tests expect each kernel to
    // reach zero.
    const TCase cases[] = {
        { MitchellFilter, MitchellKernel, 2.0f },
        { Lanczos3Filter, Lanczos3Kernel, 3.0f },
        { SplineFilter, BSplineKernel, 2.0f },
        { BellFilter, BellKernel, 1.5f },
        { TriangleFilter, TriangleKernel, 1.0f },
        { HermiteFilter, HermiteKernel, 1.0f },
    };
    auto picture = MakePicture(23, 17, 5);
    for (const TCase& c : cases) {
        for (auto [w, h] : { std::pair { 9, 6 }, { 41, 30 } }) {
            SCOPED_TRACE("code " + std::to_string(c.Code) + " to " + std::to_string(w) + "x" + std::to_string(h));
            TBitmap src, viaCode, direct(w, h, pf24bit);
            src.Assign(picture.get());
            // viaCode gets its size from SetSize and direct gets it from the constructor. Because
            // the dispatcher is given the full 23x17 source and the w by h target, both paths work
            // on the same geometry.
            viaCode.SetSize(w, h);
            ResizeWithFilter(src, viaCode, c.Code, 23, 17, w, h);
            FilteredStretch(src, direct, c.Kernel, c.Support);
            EXPECT_EQ(PixelsOf(viaCode), PixelsOf(direct));
            // Each kernel gives its own picture: a wrong kernel or support would show here too.
            TBitmap other(w, h, pf24bit);
            // The comparison uses Triangle for every row except the Triangle row, which uses Bell,
            // so other never runs viaCode's own kernel. Its support is fixed at 1.0.
            FilteredStretch(src, other, c.Kernel == TriangleKernel ? BellKernel : TriangleKernel, 1.0f);
            EXPECT_NE(PixelsOf(viaCode), PixelsOf(other));
        }
    }
}

TEST(ResizeDispatcher, StretchCodesAreNearestNeighbour)
{
    // Source 3x2 with distinct colours; destination pixel d of D takes source pixel floor(d * S / D).
    TBitmap src(3, 2, pf24bit);
    // Each of the six pixels gets a different colour: for example, (2, 1) is 0x30 + 0x2000 =
    // 0x2030. Tracing the mapping, destination (6, 4) takes source (18 / 7, 8 / 5) = (2, 1).
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            src.SetPixel(x, y, TColor(0x10 * (x + 1) + 0x1000 * (y + 1)));
    // The two codes must agree here because the size arguments name the whole 3x2 source.
    for (TResizeFilter code : { StretchDraw, StretchBltResize }) {
        SCOPED_TRACE("code " + std::to_string(code));
        TBitmap dst(7, 5, pf24bit);
        ResizeWithFilter(src, dst, code, 3, 2, 7, 5);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                ASSERT_EQ(dst.GetPixel(x, y), src.GetPixel(x * 3 / 7, y * 2 / 5)) << x << ", " << y;
    }
}

TEST(ResizeDispatcher, StretchBltUsesTheSizeArguments)
{
    // Code 10 copies the rectangle the caller names, here the left half of the source onto the whole target.
    TBitmap src(4, 2, pf24bit);
    // The colour depends only on the column: 0x20, 0x40, 0x60 and 0x80.
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 2; ++y)
            src.SetPixel(x, y, TColor(0x20 * (x + 1)));
    TBitmap dst(4, 2, pf24bit);
    // A source width of 2 maps destination x to x / 2. For example, x = 3 takes column 1, so
    // source columns 2 and 3 never appear.
    ResizeWithFilter(src, dst, StretchBltResize, 2, 2, 4, 2);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(dst.GetPixel(x, 0), src.GetPixel(x / 2, 0)) << x;
}

TEST(ResizeDispatcher, SmartCodeUsesTheWholePictureAtPrecisionPointNine)
{
    auto picture = MakePicture(31, 22, 6);
    TBitmap src, viaCode(12, 9, pf24bit), direct(12, 9, pf24bit);
    src.Assign(picture.get());
    ResizeWithFilter(src, viaCode, SmartResize, 31, 22, 12, 9);
    // The source rectangle is given as real corners 0,0 to 31,22, but the destination is given as
    // inclusive pixel indices, so a 12x9 target ends at 11,8. The precision 0.9 is the value the
    // dispatcher is expected to pass.
    ASSERT_EQ(SmartResizeBitmap(&src, &direct, 0.0, 0.0, 31.0, 22.0, 0, 0, 11, 8, 0.9), srOk);
    EXPECT_EQ(PixelsOf(viaCode), PixelsOf(direct));
}

TEST(ResizeDispatcher, SmartCodeOnAnEightBitDestinationDoesNothingQuietly)
{
    auto src = MakePicture(10, 10, 7);
    TBitmap dst(5, 5, pf8bit);
    dst.SetPixel(2, 2, clWhite);
    // The raw bits, row padding included, are compared instead of PixelsOf, so a write into any
    // byte of the buffer would show.
    const std::vector<uint8_t> before(dst.Bits(), dst.Bits() + dst.RowBytes() * dst.Height());
    EXPECT_NO_THROW(ResizeWithFilter(*src, dst, SmartResize, 10, 10, 5, 5));
    EXPECT_EQ(std::vector<uint8_t>(dst.Bits(), dst.Bits() + dst.RowBytes() * dst.Height()), before);
}

TEST(ResizeDispatcher, SmoothCodeSizesTheDestinationItself)
{
    auto picture = MakePicture(8, 6, 8);
    TBitmap src, viaCode, direct;
    src.Assign(picture.get());
    // viaCode starts empty, so the smooth code has to size it to 13x11 itself. SmoothResizeBitmap
    // takes the target size first and the source before the destination.
    ResizeWithFilter(src, viaCode, SmoothResize, 8, 6, 13, 11);
    SmoothResizeBitmap(13, 11, src, direct);
    EXPECT_EQ(viaCode.Width(), 13);
    EXPECT_EQ(viaCode.Height(), 11);
    EXPECT_EQ(PixelsOf(viaCode), PixelsOf(direct));
}

TEST(ResizeDispatcher, CodeZeroAndCodesAboveTenLeaveTheDestinationAlone)
{
    auto src = MakePicture(6, 6, 10);
    auto dst = MakePicture(3, 3, 11);
    const std::vector<uint8_t> before = PixelsOf(*dst);
    for (int code : { 0, 11, 12, 128, 255 }) {
        // TResizeFilter(code) also casts values that no enumerator names. Each one must keep the
        // 3x3 size and the pixels from seed 11.
        ResizeWithFilter(*src, *dst, TResizeFilter(code), 6, 6, 3, 3);
        EXPECT_EQ(dst->Width(), 3);
        EXPECT_EQ(PixelsOf(*dst), before) << "code " << code;
    }
}

TEST(ResizeDispatcher, FailuresOfTheMethodsReachTheCaller)
{
    TBitmap empty(0, 5, pf24bit);
    TBitmap dst(4, 4, pf24bit);
    try {
        ResizeWithFilter(empty, dst, Lanczos3Filter, 0, 5, 4, 4);
        // This line is reached only if the call returns normally, so a silent return fails the
        // test instead of passing it.
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Source bitmap too small");
    }
    TBitmap flat(5, 1, pf24bit);
    // A one-row source sent through the smooth code must surface as EInvalidGraphicOperation.
    EXPECT_THROW(ResizeWithFilter(flat, dst, SmoothResize, 5, 1, 4, 4), EInvalidGraphicOperation);
}
