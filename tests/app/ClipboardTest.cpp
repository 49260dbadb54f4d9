#include "QtTestApp.h"

#include "Clipboard.h"
#include "GifCodec.h"
#include "PngCodec.h"

#include <gtest/gtest.h>

namespace {

// A picture with a distinct colour at every pixel.
void Paint(TBitmap& bitmap)
{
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
    ASSERT_TRUE(Clipboard().HasFormat(CF_BITMAP));

    TPngPicture back;
    back.LoadFromClipboardFormat(CF_BITMAP, Clipboard());
    TBitmap drawn(7, 5, pf24bit);
    drawn.Canvas().Draw(0, 0, &back);
    EXPECT_EQ(kvtest::CompareRgb(kvtest::ToRgb(drawn), kvtest::ToRgb(source)), "");
    EXPECT_FALSE(back.Transparent());
    EXPECT_THROW(back.LoadFromClipboardFormat("image/gif", Clipboard()), EInvalidGraphic);
}

TEST(ClipboardPictures, GifWritesAndReadsItsOwnFormatAndReducesAPicture)
{
    kvtest::TempDir dir;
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
    gif.LoadFromClipboardFormat(CF_BITMAP, Clipboard());
    EXPECT_EQ(gif.Width(), 3);
    EXPECT_EQ(gif.Height(), 3);
    EXPECT_THROW(gif.LoadFromClipboardFormat("text/plain", Clipboard()), GIFException);
}

} // namespace
