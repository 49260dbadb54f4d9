#include "KestromBitmapViewer.h"
#include "QtTestApp.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// A bitmap whose every pixel tells where it came from.
void FillPattern(TBitmap& bmp, int w, int h)
{
    bmp.SetSize(w, h);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = bmp.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            row[3 * x + 0] = 7; // blue
            row[3 * x + 1] = uint8_t(y); // green
            row[3 * x + 2] = uint8_t(x); // red
        }
    }
}

// Describes the first pixel of the image that is neither the bitmap's nor the background's as expected.
std::string CheckPainted(const QImage& image, int bw, int bh, QRgb background)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            QRgb got = image.pixel(x, y) & 0xFFFFFF;
            bool covered = x < bw && y < bh;
            QRgb want = covered ? qRgb(uint8_t(x), uint8_t(y), 7) & 0xFFFFFF : background & 0xFFFFFF;
            if (got != want)
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + (covered ? " (picture)" : " (margin)");
        }
    }
    return "";
}

TEST(BitmapViewer, PaintsThePictureTopLeftAndFillsTheMargins)
{
    const struct {
        int w, h, bw, bh;
        const char* what;
    } cases[] = {
        { 300, 200, 100, 50, "smaller: margins right and below" },
        { 120, 80, 250, 190, "larger: only the top-left part, no margin" },
        { 64, 48, 0, 0, "empty bitmap: all background" },
        { 100, 60, 100, 20, "same width: only the band below" },
        { 100, 60, 40, 60, "same height: only the band on the right" },
        { 50, 50, 50, 50, "exact fit" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TKestromBitmapViewer view(nullptr);
        view.SetBackgroundColor(clBlue); // the margins must be told apart from black picture pixels
        view.resize(c.w, c.h);
        FillPattern(*view.FInternalBMP, c.bw, c.bh);
        QImage painted = view.grab().toImage();
        ASSERT_EQ(painted.size(), QSize(c.w, c.h));
        EXPECT_EQ(CheckPainted(painted, c.bw, c.bh, qRgb(0, 0, 255)), "");
        EXPECT_EQ(view.ImageRect(), Rect(0, 0, std::min(c.bw, c.w), std::min(c.bh, c.h)));
    }
}

TEST(BitmapViewer, StartsBlackAndThirtyPixelsSquare)
{
    TKestromBitmapViewer view(nullptr);
    EXPECT_EQ(view.size(), QSize(30, 30));
    EXPECT_EQ(view.BackgroundColor(), clBlack);
    EXPECT_EQ(view.FInternalBMP->PixelFormat(), pf24bit);
    EXPECT_EQ(CheckPainted(view.grab().toImage(), 0, 0, qRgb(0, 0, 0)), "");
}

TEST(BitmapViewer, PaintsIntoAGivenDeviceAndShowImageRecordsOffsets)
{
    TKestromBitmapViewer view(nullptr);
    view.SetBackgroundColor(clBlue);
    view.resize(40, 30);
    FillPattern(*view.FInternalBMP, 20, 10);
    // A paint into a device of the caller's, at an offset inside it.
    QImage target(60, 50, QImage::Format_RGB32);
    target.fill(Qt::white);
    view.render(&target, QPoint(10, 5));
    EXPECT_EQ(target.pixel(0, 0) & 0xFFFFFF, 0xFFFFFFu) << "outside the control nothing is drawn";
    EXPECT_EQ(target.pixel(10 + 19, 5 + 9) & 0xFFFFFF, qRgb(19, 9, 7) & 0xFFFFFF);
    EXPECT_EQ(target.pixel(10 + 20, 5 + 9) & 0xFFFFFF, 0x0000FFu);

    // Outside painting ShowImage keeps the rectangle and offsets of the call.
    view.ShowImage(-4, 6);
    EXPECT_EQ(view.OffsetX(), 6);
    EXPECT_EQ(view.OffsetY(), -4);
    EXPECT_EQ(view.ImageRect(), Bounds(6, 0, 20, 6));
}

} // namespace
