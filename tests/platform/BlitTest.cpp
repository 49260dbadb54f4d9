// The row paths of the blits against the generic pixel-by-pixel path: every pair of formats, widths 1 to 9,
// clipping at every edge, mirroring and stretching must give the same bytes.

#include "Graphics.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

const TPixelFormat kFormats[] = { pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit };

// A bitmap with every byte random, padding included, and a palette of paletteSize random colours.
TBitmap* Noise(TBitmap& b, TPixelFormat format, int width, int height, size_t paletteSize, std::mt19937& random)
{
    b.SetPixelFormat(format);
    b.SetSize(width, height);
    std::vector<TRGBQuad> palette(paletteSize);
    for (TRGBQuad& q : palette)
        q = ColorToQuad(TColor(random() & 0xFFFFFF));
    b.SetPaletteEntries(palette);
    for (int64_t i = 0; i < b.RowBytes() * height; ++i)
        b.Bits()[i] = uint8_t(random());
    return &b;
}

std::vector<uint8_t> Bytes(const TBitmap& b)
{
    return std::vector<uint8_t>(b.Bits(), b.Bits() + b.RowBytes() * b.Height());
}

// Where a source of w x h goes into a 7 x 6 destination.
struct Geometry {
    const char* Name;
    int X, Y, Width, Height, SX, SY, SW, SH; // sizes of 0 stand for the source's own size
};

const Geometry kGeometries[] = {
    { "unscaled", 1, 1, 0, 0, 0, 0, 0, 0 },
    { "clipped left and top", -2, -1, 0, 0, 0, 0, 0, 0 },
    { "clipped right and bottom", 4, 3, 0, 0, 0, 0, 0, 0 },
    { "source rectangle past the source", 0, 0, 0, 0, -1, -2, 0, 0 },
    { "mirrored", 0, 0, -7, -6, 0, 0, 0, 0 },
    { "source mirrored and clipped", -1, 2, 5, 7, 0, 0, -1000, -1000 },
    { "enlarged", -1, 0, 9, 7, 0, 0, 0, 0 },
    { "reduced", 0, 1, 2, 3, 0, 0, 0, 0 },
    { "stretched beyond every edge", -3, -3, 13, 12, 1, 1, 0, 0 },
};

} // namespace

TEST(Blit, RowPathsGiveTheGenericPathsBytes)
{
    std::mt19937 random(42);
    for (TPixelFormat sf : kFormats)
        for (TPixelFormat df : kFormats)
            for (int w = 1; w <= 9; ++w)
                for (const Geometry& g : kGeometries) {
                    SCOPED_TRACE("format " + std::to_string(sf) + " to " + std::to_string(df) + ", width "
                        + std::to_string(w) + ", " + g.Name);
                    const int h = 1 + w % 4;
                    TBitmap source, dest, mask;
                    // Source palettes shorter than the depth allows leave indexes that read black; destination
                    // palettes longer than 16 entries on a 4-bit bitmap are legal too.
                    Noise(source, sf, w, h, size_t(1 + w % 6), random);
                    Noise(dest, df, 7, 6, size_t(2 + (w * 5) % 19), random);
                    Noise(mask, w % 2 ? pf1bit : pf8bit, w, h, 3, random);
                    auto size = [](int value, int own) { return value == 0 ? own : value == -1000 ? -own : value; };
                    const int width = size(g.Width, w), height = size(g.Height, h);
                    const int sw = size(g.SW, w), sh = size(g.SH, h);
                    std::vector<uint8_t> results[2][3];
                    for (bool rows : { true, false }) {
                        SetBlitRowPaths(rows);
                        TBitmap stretched, masked, bitblt;
                        stretched.Assign(&dest);
                        masked.Assign(&dest);
                        bitblt.Assign(&dest);
                        StretchBlt(stretched, g.X, g.Y, width, height, source, g.SX, g.SY, sw, sh, SRCCOPY);
                        MaskedStretchBlt(masked, Bounds(g.X, g.Y, std::abs(width), std::abs(height)), source,
                            Bounds(g.SX, g.SY, std::abs(sw), std::abs(sh)), mask);
                        BitBlt(bitblt, g.X, g.Y, w, h, source, g.SX, g.SY, SRCCOPY);
                        results[rows][0] = Bytes(stretched);
                        results[rows][1] = Bytes(masked);
                        results[rows][2] = Bytes(bitblt);
                    }
                    SetBlitRowPaths(true);
                    EXPECT_EQ(results[1][0], results[0][0]) << "StretchBlt";
                    EXPECT_EQ(results[1][1], results[0][1]) << "MaskedStretchBlt";
                    EXPECT_EQ(results[1][2], results[0][2]) << "BitBlt";
                    if (HasFailure())
                        return;
                }
}

// Drawing through the canvas and changing the pixel format take the same row paths.
TEST(Blit, CanvasDrawingAndFormatChangesMatchTheGenericPath)
{
    std::mt19937 random(5);
    for (TPixelFormat sf : kFormats)
        for (TPixelFormat df : kFormats) {
            SCOPED_TRACE("format " + std::to_string(sf) + " to " + std::to_string(df));
            TBitmap source, dest;
            Noise(source, sf, 5, 3, 7, random);
            Noise(dest, df, 9, 8, 4, random);
            std::vector<uint8_t> drawn[2], converted[2];
            for (bool rows : { true, false }) {
                SetBlitRowPaths(rows);
                TBitmap canvas, copy;
                canvas.Assign(&dest);
                canvas.Canvas().Draw(1, 2, &source);
                canvas.Canvas().StretchDraw(Rect(-2, 4, 8, 9), &source);
                drawn[rows] = Bytes(canvas);
                copy.Assign(&source);
                copy.SetPixelFormat(df);
                converted[rows] = Bytes(copy);
            }
            SetBlitRowPaths(true);
            EXPECT_EQ(drawn[1], drawn[0]);
            EXPECT_EQ(converted[1], converted[0]);
        }
}
