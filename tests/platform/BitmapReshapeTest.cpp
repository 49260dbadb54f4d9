// Resizing and depth changes of indexed bitmaps: what a shrink cuts off stays gone, and a smaller palette is
// chosen from colours read through the old, larger one.

#include "Graphics.h"

#include <gtest/gtest.h>

TEST(BitmapReshape, PixelsCutOffByANarrowerWidthComeBackBlack)
{
    struct Case {
        TPixelFormat Format;
        int Width;
        int Narrow;
    };
    for (auto c : { Case { pf1bit, 8, 3 }, Case { pf1bit, 16, 9 }, Case { pf4bit, 4, 1 }, Case { pf4bit, 6, 3 } }) {
        SCOPED_TRACE("format " + std::to_string(c.Format) + " width " + std::to_string(c.Narrow));
        TBitmap b(c.Width, 2, c.Format);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < c.Width; ++x)
                b.SetPixel(x, y, clWhite);
        b.SetWidth(c.Narrow);
        b.SetWidth(c.Width);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < c.Width; ++x)
                EXPECT_EQ(b.GetPixel(x, y), x < c.Narrow ? clWhite : clBlack) << "pixel " << x << "," << y;
    }
}

TEST(BitmapReshape, FewerBitsPickTheNearestOfTheRemainingColours)
{
    TBitmap b(3, 1, pf8bit);
    std::vector<TRGBQuad> reds(256);
    for (int i = 0; i < 256; ++i)
        reds[size_t(i)] = ColorToQuad(RGB(uint8_t(i), 0, 0));
    b.SetPaletteEntries(reds);
    b.ScanLine(0)[0] = 200;
    b.ScanLine(0)[1] = 7;
    b.ScanLine(0)[2] = 1;
    b.SetPixelFormat(pf4bit);
    // The palette keeps its first 16 reds; index 200 (red 200) is nearest to the brightest of them.
    EXPECT_EQ(b.GetPixel(0, 0), RGB(15, 0, 0));
    EXPECT_EQ(b.GetPixel(1, 0), RGB(7, 0, 0));
    EXPECT_EQ(b.GetPixel(2, 0), RGB(1, 0, 0));
}
