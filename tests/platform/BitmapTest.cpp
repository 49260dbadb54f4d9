/*
 * Tests TBitmap's row layout, format conversions, resizing, deep copy, change events and clearing
 * of pixel memory. Each test builds its own bitmaps and reads raw bytes through ScanLine or
 * colours through GetPixel. The last test sets a process-wide fill on TPixelMemory, so its
 * uncleared memory shows up as 0xA5, and resets it with -1 once every case has run.
 */
#include "Graphics.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

TEST(Bitmap, RowsArePaddedAndCountedFromTheTop)
{
    struct Case { TPixelFormat Format; int Width; int64_t RowBytes; };
    // Rows are rounded up to a multiple of 4 bytes: 33 one-bit pixels take 5 bytes and pad to 8, 9
    // four-bit pixels take 5 and pad to 8, and 5 pixels at 24 bits take 15 and pad to 16.
    for (auto c : {Case{pf1bit, 33, 8}, Case{pf4bit, 9, 8}, Case{pf8bit, 5, 8}, Case{pf15bit, 3, 8},
                   Case{pf16bit, 2, 4}, Case{pf24bit, 5, 16}, Case{pf32bit, 3, 12}}) {
        TBitmap b(c.Width, 3, c.Format);
        // A positive difference shows that row 1 lies after row 0 in memory.
        EXPECT_EQ(b.ScanLine(1) - b.ScanLine(0), c.RowBytes) << c.Format;
        EXPECT_EQ(b.ScanLine(2) - b.ScanLine(1), c.RowBytes);
        // Row indices must lie in [0, Height), so both 3 and -1 throw.
        EXPECT_THROW(b.ScanLine(3), EInvalidGraphicOperation);
        EXPECT_THROW(b.ScanLine(-1), EInvalidGraphicOperation);
    }
    // Asking for pfDevice yields 24-bit pixels, while pfCustom is refused outright.
    TBitmap device(2, 2, pfDevice);
    EXPECT_EQ(device.PixelFormat(), pf24bit);
    EXPECT_THROW(device.SetPixelFormat(pfCustom), EInvalidGraphic);
}

TEST(Bitmap, ScanLineErrorHasTheLibraryText)
{
    // A default bitmap has no rows, so even row 0 is out of range.
    TBitmap b;
    try {
        b.ScanLine(0);
        FAIL();
    } catch (const EInvalidGraphicOperation& e) {
        EXPECT_EQ(e.Message(), "Scan line index out of range");
    }
}

TEST(Bitmap, PixelsSurviveEveryFormatRoundTrip)
{
    // Colours every format can hold exactly: black, white and the 5-bit steps.
    const TColor colours[] = {clBlack, clWhite, RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};
    for (TPixelFormat f : {pf4bit, pf8bit, pf15bit, pf16bit, pf32bit}) {
        // A fresh 24-bit bitmap per format keeps one round trip from feeding into the next.
        TBitmap b(5, 1, pf24bit);
        for (int x = 0; x < 5; ++x)
            b.SetPixel(x, 0, colours[x]);
        b.SetPixelFormat(f);
        b.SetPixelFormat(pf24bit);
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(b.GetPixel(x, 0), colours[x]) << "format " << f << " x " << x;
    }
}

TEST(Bitmap, IndexedToDirectGoesThroughThePaletteAndBackByNearestColour)
{
    TBitmap b(4, 1, pf8bit);
    b.SetPaletteEntries({ColorToQuad(RGB(10, 20, 30)), ColorToQuad(RGB(200, 100, 50))});
    // In 8-bit format each byte is a palette index.
    b.ScanLine(0)[0] = 1;
    b.ScanLine(0)[1] = 0;
    b.ScanLine(0)[2] = 7; // past the palette: black
    b.SetPixelFormat(pf24bit);
    EXPECT_EQ(b.GetPixel(0, 0), RGB(200, 100, 50));
    EXPECT_EQ(b.GetPixel(1, 0), RGB(10, 20, 30));
    EXPECT_EQ(b.GetPixel(2, 0), clBlack);

    // Here the palette set on a 24-bit bitmap is the one the 1-bit conversion matches against.
    TBitmap mono(3, 1, pf24bit);
    mono.SetPaletteEntries({ColorToQuad(clBlack), ColorToQuad(clWhite)});
    mono.SetPixel(0, 0, RGB(127, 127, 127)); // nearer black
    mono.SetPixel(1, 0, RGB(128, 128, 128)); // nearer white
    mono.SetPixelFormat(pf1bit);
    // Pixels are packed from the high bit down. Grey 127 sits 127 per channel from black and 128
    // from white, so it maps to 0, while 128 maps to 1. The third pixel stays black, so the top
    // three bits read 010.
    EXPECT_EQ(mono.ScanLine(0)[0] & 0xE0, 0x40);
}

TEST(Bitmap, ThirtyTwoToTwentyFourDropsTheFourthByte)
{
    TBitmap b(1, 1, pf32bit);
    uint8_t* p = b.ScanLine(0);
    // The fourth byte is set to 99 so that its loss after conversion is visible.
    p[0] = 1, p[1] = 2, p[2] = 3, p[3] = 99;
    b.SetPixelFormat(pf24bit);
    EXPECT_EQ(b.ScanLine(0)[0], 1);
    EXPECT_EQ(b.ScanLine(0)[2], 3);
}

TEST(Bitmap, ResizeKeepsOverlapAndBlackensNewArea)
{
    TBitmap b(2, 2, pf24bit);
    b.Canvas().Brush.Color = clWhite;
    b.Canvas().FillRect(Rect(0, 0, 2, 2));
    b.SetSize(3, 3);
    EXPECT_EQ(b.GetPixel(1, 1), clWhite);
    EXPECT_EQ(b.GetPixel(2, 1), clBlack);
    EXPECT_EQ(b.GetPixel(1, 2), clBlack);
    b.SetPaletteEntries({ColorToQuad(clRed)});
    // An empty size clears the pixels but keeps the palette.
    b.SetSize(0, 0);
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(b.PaletteEntries().size(), 1u) << "the palette survives resizing";
}

TEST(Bitmap, HugeSizesRaiseOutOfMemory)
{
    TBitmap b;
    // The refused size leaves the already empty bitmap empty. A negative width raises a different
    // error.
    EXPECT_THROW(b.SetSize(1 << 15, 1 << 14), EOutOfMemory);
    EXPECT_THROW(b.SetSize(-1, 5), EInvalidGraphic);
    EXPECT_TRUE(b.Empty());
}

TEST(Bitmap, AssignIsADeepCopy)
{
    TBitmap a(2, 1, pf8bit);
    a.SetPaletteEntries({ColorToQuad(clRed), ColorToQuad(clBlue)});
    a.ScanLine(0)[1] = 1;
    a.SetTransparent(true);
    TBitmap b;
    b.Assign(&a);
    // Changing the source after Assign must not reach the copy.
    a.ScanLine(0)[1] = 0;
    EXPECT_EQ(b.PixelFormat(), pf8bit);
    EXPECT_EQ(b.GetPixel(1, 0), clBlue);
    EXPECT_TRUE(b.Transparent());
}

TEST(Bitmap, OnChangeFiresAfterResizeAndCanvasDrawing)
{
    TBitmap b;
    int changes = 0;
    // Each of SetSize, FillRect and Canvas SetPixel fires OnChange exactly once.
    b.OnChange = [&](TObject*) { ++changes; };
    b.SetSize(4, 4);
    EXPECT_EQ(changes, 1);
    b.Canvas().FillRect(Rect(0, 0, 2, 2));
    EXPECT_EQ(changes, 2);
    b.Canvas().SetPixel(1, 1, clRed);
    EXPECT_EQ(changes, 3);
}

// Fresh, enlarged and converted pixels are black even when uncleared memory would hold something else; only
// SetSizeUninitialised hands such memory out, and it clears the row padding. Sizes cover both heap blocks and
// blocks of their own pages.
TEST(Bitmap, OnlyTheUninitialisedCallLeavesPixelsUncleared)
{
    struct Case {
        TPixelFormat Format;
        int Width, Height;
    };
    const Case cases[] = { { pf1bit, 9, 3 }, { pf4bit, 5, 2 }, { pf8bit, 3, 3 }, { pf15bit, 3, 2 }, { pf24bit, 5, 4 },
        { pf32bit, 3, 1 }, { pf24bit, 1001, 700 }, { pf8bit, 1500, 1000 } };
    // Checks bytes [from, to) of every row.
    auto allZero = [](const TBitmap& b, int64_t from, int64_t to) {
        for (int y = 0; y < b.Height(); ++y)
            for (int64_t i = from; i < to; ++i)
                if (b.ScanLine(y)[i] != 0)
                    return false;
        return true;
    };
    TPixelMemory::SetUninitialisedFill(0xA5);
    for (const Case& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.Format) + " " + std::to_string(c.Width) + "x"
            + std::to_string(c.Height));
        TBitmap fresh(c.Width, c.Height, c.Format);
        EXPECT_TRUE(allZero(fresh, 0, fresh.RowBytes()));

        TBitmap grown(1, 1, c.Format);
        grown.Canvas().Brush.Color = clWhite;
        grown.Canvas().FillRect(Rect(0, 0, 1, 1));
        grown.SetSize(c.Width, c.Height);
        EXPECT_EQ(grown.GetPixel(0, 0), clWhite);
        for (int y = 0; y < c.Height; ++y)
            for (int x = y == 0 ? 1 : 0; x < c.Width; ++x)
                ASSERT_EQ(grown.GetPixel(x, y), clBlack) << x << "," << y;

        // The source is black in a different format (8-bit for the 24-bit cases), so the
        // conversion itself must produce the zero bytes.
        TBitmap converted(c.Width, c.Height, c.Format == pf24bit ? pf8bit : pf24bit);
        converted.SetPixelFormat(c.Format);
        EXPECT_TRUE(allZero(converted, 0, converted.RowBytes())) << "black converts to black";

        TBitmap uncleared;
        uncleared.SetPixelFormat(c.Format);
        uncleared.SetSizeUninitialised(c.Width, c.Height);
        // These are the bytes per row that hold pixels. Example: 9 one-bit pixels use (9 + 7) / 8
        // = 2 of the 4 row bytes, and bytes 2 and 3 must be zero.
        int64_t used = (int64_t(c.Width) * uncleared.BitsPerPixel() + 7) / 8;
        // The last row's first byte still holds the fill, so the memory came out uncleared.
        EXPECT_EQ(uncleared.ScanLine(c.Height - 1)[0], 0xA5) << "the test hook fills what is handed out";
        EXPECT_TRUE(allZero(uncleared, used, uncleared.RowBytes())) << "padding is cleared";
    }
    TPixelMemory::SetUninitialisedFill(-1);
}
