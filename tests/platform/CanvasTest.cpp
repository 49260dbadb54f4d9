/*
 * Checks the canvas and blit routines by filling small bitmaps, drawing or blitting between them,
 * and reading single pixels back. Each test pins down one rule: clipping to both surfaces, the
 * stretch index formula, transparency keys, palette lookup, raster-operation bit logic and mask
 * selection.
 */
#include "Graphics.h"

#include <gtest/gtest.h>

namespace {

// A 4x1 bitmap with distinct grey levels 0, 1, 2, 3 to track which source pixel lands where.
void FillRamp(TBitmap& b)
{
    // Red carries the source column and green the row, so any pixel read back shows which source
    // pixel it came from.
    for (int x = 0; x < b.Width(); ++x)
        for (int y = 0; y < b.Height(); ++y)
            b.SetPixel(x, y, RGB(uint8_t(x), uint8_t(y), 0));
}

} // namespace

TEST(Canvas, FillRectClipsToTheBitmap)
{
    TBitmap b(3, 3, pf24bit);
    b.Canvas().Brush.Color = clRed;
    // The rectangle spans far past both sides but covers only row 1, so columns 0 to 2 of that row
    // turn red while row 0 stays black.
    b.Canvas().FillRect(Rect(-5, 1, 10, 2));
    EXPECT_EQ(b.GetPixel(0, 1), clRed);
    EXPECT_EQ(b.GetPixel(2, 1), clRed);
    EXPECT_EQ(b.GetPixel(0, 0), clBlack);
    b.Canvas().Brush.Style = bsClear;
    b.Canvas().FillRect(Rect(0, 0, 3, 3));
    EXPECT_EQ(b.GetPixel(0, 0), clBlack);
    EXPECT_EQ(b.Canvas().Pixel(7, 7), -1);
}

TEST(Canvas, StretchUsesFloorOfDestTimesSourceOverDest)
{
    struct Case { int SrcW, DstW; std::vector<int> Expected; };
    // Each destination column x reads source column floor(x * SrcW / DstW); for 3 to 4 that gives
    // 0, 3/4=0, 6/4=1, 9/4=2.
    for (const auto& c : {Case{4, 2, {0, 2}}, Case{2, 5, {0, 0, 0, 1, 1}}, Case{3, 4, {0, 0, 1, 2}},
                          Case{4, 3, {0, 1, 2}}}) {
        TBitmap src(c.SrcW, 1, pf24bit), dst(c.DstW, 1, pf24bit);
        FillRamp(src);
        dst.Canvas().StretchDraw(Rect(0, 0, c.DstW, 1), &src);
        for (int x = 0; x < c.DstW; ++x)
            EXPECT_EQ(GetRValue(dst.GetPixel(x, 0)), c.Expected[x]) << c.SrcW << "->" << c.DstW << " at " << x;
    }
}

TEST(Canvas, DrawClipsAtEveryEdgeAndSkipsEmptyGraphics)
{
    TBitmap src(3, 3, pf24bit);
    FillRamp(src);
    TBitmap dst(4, 4, pf24bit);
    // Drawing at x=-1 drops source column 0, so dst(0,2) takes src(1,0) and dst(1,3) takes
    // src(2,1).
    dst.Canvas().Draw(-1, 2, &src);
    EXPECT_EQ(dst.GetPixel(0, 2), RGB(1, 0, 0));
    EXPECT_EQ(dst.GetPixel(1, 3), RGB(2, 1, 0));
    TBitmap empty;
    dst.Canvas().Draw(0, 0, &empty);
    dst.Canvas().Draw(0, 0, nullptr);
    // Indexed sources draw through their palette.
    TBitmap indexed(1, 1, pf4bit);
    indexed.SetPaletteEntries({ColorToQuad(clBlack), ColorToQuad(clLime)});
    // In 4-bit rows the high nibble is the first pixel, so pixel 0 holds palette index 1, which is
    // lime.
    indexed.ScanLine(0)[0] = 0x10;
    dst.Canvas().Draw(3, 0, &indexed);
    EXPECT_EQ(dst.GetPixel(3, 0), clLime);
}

TEST(Canvas, TransparentBitmapLeavesItsKeyColourOut)
{
    TBitmap src(2, 1, pf24bit);
    src.SetPixel(0, 0, clWhite);
    src.SetPixel(1, 0, clRed);
    src.SetTransparent(true);
    src.SetTransparentColor(clWhite);
    TBitmap dst(2, 1, pf24bit);
    dst.Canvas().Brush.Color = clBlue;
    dst.Canvas().FillRect(Rect(0, 0, 2, 1));
    dst.Canvas().Draw(0, 0, &src);
    EXPECT_EQ(dst.GetPixel(0, 0), clBlue);
    EXPECT_EQ(dst.GetPixel(1, 0), clRed);
}

TEST(Canvas, RasterOperations)
{
    struct Case { uint32_t Rop; TColor Expected; };
    const TColor src = RGB(0xF0, 0x0F, 0x33), dst = RGB(0x3C, 0x3C, 0x11);
    // The expected values are the bitwise results on each channel: for example, SRCAND gives
    // F0&3C=30, and SRCINVERT gives F0^3C=CC.
    for (auto c : {Case{SRCCOPY, src}, Case{NOTSRCCOPY, RGB(0x0F, 0xF0, 0xCC)}, Case{SRCAND, RGB(0x30, 0x0C, 0x11)},
                   Case{SRCPAINT, RGB(0xFC, 0x3F, 0x33)}, Case{SRCINVERT, RGB(0xCC, 0x33, 0x22)}}) {
        TBitmap s(1, 1, pf24bit), d(1, 1, pf24bit);
        s.SetPixel(0, 0, src);
        d.SetPixel(0, 0, dst);
        BitBlt(d, 0, 0, 1, 1, s, 0, 0, c.Rop);
        EXPECT_EQ(d.GetPixel(0, 0), c.Expected) << std::hex << c.Rop;
    }
}

TEST(Canvas, BlitsClipToBothSurfaces)
{
    TBitmap s(2, 2, pf24bit), d(3, 3, pf24bit);
    FillRamp(s);
    BitBlt(d, 1, 1, 5, 5, s, 1, 1, SRCCOPY); // only s(1,1) exists
    EXPECT_EQ(d.GetPixel(1, 1), RGB(1, 1, 0));
    EXPECT_EQ(d.GetPixel(2, 2), clBlack);
    StretchBlt(d, 0, 0, 3, 1, s, 0, 0, -2, 1, SRCCOPY); // mirrored source outside: nothing drawn
    StretchBlt(d, 0, 0, -2, 1, s, 0, 0, 2, 1, SRCCOPY); // mirrored into x = -2..-1: clipped away
    EXPECT_EQ(d.GetPixel(0, 0), clBlack);
    // A negative destination width mirrors the copy into columns 0 to 1, so d(1,0) takes s(0,0)
    // and d(0,0) takes s(1,0).
    StretchBlt(d, 2, 0, -2, 1, s, 0, 0, 2, 1, SRCCOPY);
    EXPECT_EQ(d.GetPixel(0, 0), RGB(1, 0, 0));
    EXPECT_EQ(d.GetPixel(1, 0), RGB(0, 0, 0));
}

TEST(Canvas, MaskedCopyTakesSourceWhereMaskIsBlack)
{
    TBitmap s(2, 1, pf24bit), mask(2, 1, pf1bit), d(2, 1, pf24bit);
    s.SetPixel(0, 0, clRed);
    s.SetPixel(1, 0, clRed);
    mask.SetPaletteEntries({ColorToQuad(clBlack), ColorToQuad(clWhite)});
    mask.SetPixel(1, 0, clWhite);
    d.Canvas().Brush.Color = clBlue;
    d.Canvas().FillRect(Rect(0, 0, 2, 1));
    MaskedStretchBlt(d, Rect(0, 0, 2, 1), s, Rect(0, 0, 2, 1), mask);
    EXPECT_EQ(d.GetPixel(0, 0), clRed);
    EXPECT_EQ(d.GetPixel(1, 0), clBlue);
}
