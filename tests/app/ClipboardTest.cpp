/*
 * Checks that the PNG, GIF and WBMP picture classes write themselves to and read themselves from
 * the shared Clipboard() object. Each test sets the clipboard's contents and then loads a fresh
 * picture from it. Pictures are compared by drawing them onto a 24-bit bitmap of the same size.
 * Each class reads a plain bitmap (CF_BITMAP) as well as its own format, and throws on a format it
 * does not read.
 */
#include "QtTestApp.h"

#include "Clipboard.h"
#include "GifCodec.h"
#include "PngCodec.h"
#include "WBMPImage.h"

#include <gtest/gtest.h>

namespace {

// A picture with a distinct colour at every pixel.
void Paint(TBitmap& bitmap)
{
    // The red step of 20 and the green step of 30 give each (x, y) pair its own colour while the
    // picture is at most 13 pixels wide and 9 high; at (6, 4) the colour is RGB(120, 120, 29).
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
            bitmap.SetPixel(x, y, RGB(uint8_t(x * 20), uint8_t(y * 30), uint8_t(x * y + 5)));
}

TEST(ClipboardPictures, PngGoesThroughTheWindowSystemsClipboardAsAPicture)
{
    TBitmap source(7, 5, pf24bit);
    Paint(source);
    TPngPicture png;
    png.Assign(&source);
    TClipboardContents contents;
    png.SaveToClipboardFormat(contents);
    Clipboard().SetContents(contents);
    // The PNG goes onto the clipboard as a plain picture, which is why it is read back through
    // CF_BITMAP.
    ASSERT_TRUE(Clipboard().HasFormat(CF_BITMAP));

    TPngPicture back;
    back.LoadFromClipboardFormat(CF_BITMAP, Clipboard());
    TBitmap drawn(7, 5, pf24bit);
    drawn.Canvas().Draw(0, 0, &back);
    EXPECT_EQ(kvtest::CompareRgb(kvtest::ToRgb(drawn), kvtest::ToRgb(source)), "");
    // A picture read from CF_BITMAP comes back without transparency.
    EXPECT_FALSE(back.Transparent());
    EXPECT_THROW(back.LoadFromClipboardFormat("image/gif", Clipboard()), EInvalidGraphic);
}

TEST(ClipboardPictures, GifWritesAndReadsItsOwnFormatAndReducesAPicture)
{
    kvtest::TempDir dir;
    // Python with PIL makes a 6 x 4 paletted image of index 3 with index 1 at (2, 1). The 12
    // listed palette values plus 756 zeros fill all 768 = 256 x 3 entries, so index 1 is RGB(10,
    // 20, 30) and index 3 is RGB(200, 100, 50).
    auto made = kvtest::Run(kvtest::Python() + " -c "
        + kvtest::Quote("from PIL import Image\nim = Image.new('P', (6, 4), 3)\nim.putpalette([0, 0, 0, 10, 20, 30, "
                        "40, 50, 60, 200, 100, 50] + [0] * 756)\nim.putpixel((2, 1), 1)\nim.save('"
            + dir.File("a.gif") + "')"));
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    TClipboardContents contents;
    contents.SetData(GifClipboardFormat, kvtest::ReadFile(dir.File("a.gif")));
    Clipboard().SetContents(contents);

    TGifPicture gif;
    gif.LoadFromClipboardFormat(GifClipboardFormat, Clipboard());
    ASSERT_EQ(gif.Width(), 6);
    ASSERT_EQ(gif.Height(), 4);
    TBitmap drawn(6, 4, pf24bit);
    drawn.Canvas().Draw(0, 0, &gif);
    EXPECT_EQ(drawn.GetPixel(2, 1), RGB(10, 20, 30));
    EXPECT_EQ(drawn.GetPixel(0, 0), RGB(200, 100, 50));

    // Writing puts the file itself on the clipboard: it reads back as the same picture.
    TClipboardContents out;
    gif.SaveToClipboardFormat(out);
    ASSERT_FALSE(out.Formats.empty());
    Clipboard().SetContents(out);
    TGifPicture back;
    back.LoadFromClipboardFormat(GifClipboardFormat, Clipboard());
    ASSERT_EQ(back.Width(), 6);
    ASSERT_EQ(back.Height(), 4);
    TBitmap redrawn(6, 4, pf24bit);
    redrawn.Canvas().Draw(0, 0, &back);
    EXPECT_EQ(redrawn.GetPixel(2, 1), RGB(10, 20, 30));
    EXPECT_EQ(redrawn.GetPixel(0, 0), RGB(200, 100, 50));

    // A true-colour picture is reduced on the way in.
    TBitmap truecolour(3, 3, pf24bit);
    Paint(truecolour);
    TClipboardContents picture;
    picture.SetBitmap(truecolour);
    Clipboard().SetContents(picture);
    // Loading through CF_BITMAP turns the 3 x 3 bitmap into a GIF of the same size; its colours
    // are not checked.
    gif.LoadFromClipboardFormat(CF_BITMAP, Clipboard());
    EXPECT_EQ(gif.Width(), 3);
    EXPECT_EQ(gif.Height(), 3);
    EXPECT_THROW(gif.LoadFromClipboardFormat("text/plain", Clipboard()), GIFException);
}

TEST(ClipboardPictures, WbmpWritesAndReadsItsOwnFormatThroughTheWindowSystem)
{
    // 10 x 2, 1 = white: the left four of the top row, the right six of the bottom row.
    const std::vector<uint8_t> file = { 0, 0, 10, 2, 0xF0, 0x00, 0x0F, 0xC0 };
    TClipboardContents contents;
    contents.SetData(WbmpClipboardFormat, file);
    Clipboard().SetContents(contents);

    TWBMPImage wbmp;
    wbmp.LoadFromClipboardFormat(WbmpClipboardFormat, Clipboard());
    ASSERT_EQ(wbmp.Width(), 10);
    ASSERT_EQ(wbmp.Height(), 2);
    TBitmap drawn(10, 2, pf24bit);
    drawn.Canvas().Draw(0, 0, &wbmp);
    for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(drawn.GetPixel(x, 0), x < 4 ? clWhite : clBlack) << x;
        EXPECT_EQ(drawn.GetPixel(x, 1), x >= 4 ? clWhite : clBlack) << x;
    }

    // Writing puts the same file and the picture on the clipboard.
    TClipboardContents out;
    wbmp.SaveToClipboardFormat(out);
    Clipboard().SetContents(out);
    std::vector<uint8_t> back;
    ASSERT_TRUE(Clipboard().GetData(WbmpClipboardFormat, back));
    EXPECT_EQ(back, file);
    TBitmap picture;
    ASSERT_TRUE(Clipboard().GetBitmap(picture));
    EXPECT_EQ(picture.Width(), 10);
    EXPECT_EQ(picture.GetPixel(0, 0), clWhite);
    EXPECT_EQ(picture.GetPixel(0, 1), clBlack);

    // A picture is taken through a bitmap and made black and white on writing.
    TWBMPImage fromPicture;
    // The clipboard still holds what the last write put there, so CF_BITMAP yields the black and
    // white picture, and saving that picture gives back the original bytes.
    fromPicture.LoadFromClipboardFormat(CF_BITMAP, Clipboard());
    TMemoryStream written;
    fromPicture.SaveToStream(written);
    EXPECT_EQ(written.Data(), file);

    EXPECT_THROW(fromPicture.LoadFromClipboardFormat("image/gif", Clipboard()), EInvalidGraphic);
    TWBMPImage empty;
    TClipboardContents untouched;
    // A picture with nothing loaded leaves the contents untouched: no formats and no bitmap.
    empty.SaveToClipboardFormat(untouched);
    EXPECT_TRUE(untouched.Formats.empty());
    EXPECT_FALSE(untouched.Bitmap);
}

} // namespace
