#include "ViewerFixture.h"

#include "CpuClock.h"
#include "GifCodec.h"
#include "HandCursors.h"
#include "Rotate.h"
#include "SaveAndLoadFunctions.h"
#include "ViewRules.h"

namespace {

class ViewTransformsTest : public kvtest::ViewerTest {
protected:
    kvtest::RgbImage FileTurnedBy(int angle)
    {
        TBitmap bitmap;
        LoadCurrentFileToBitmap(bitmap, false);
        for (int turned = 0; turned < angle; turned += 90)
            RotateBitmap(bitmap, 90);
        return kvtest::ToRgb(bitmap);
    }
    kvtest::RgbImage View() { return kvtest::ToRgb(*ImageView->FInternalBMP); }
};

TEST_F(ViewTransformsTest, TurningFollowsTheKeysAndComesBackAfterFourTurns)
{
    OpenShown(Fixture("a.bmp", kvtest::MakeBmp(30, 20)));
    const kvtest::RgbImage original = View();
    struct Step {
        int Angle;
        int Expected;
    };
    for (auto [angle, expected] : { Step { 90, 90 }, Step { 90, 180 }, Step { 270, 90 }, Step { 270, 0 },
             Step { 270, 270 }, Step { 90, 0 } }) {
        FForm->RotateImage(angle);
        EXPECT_EQ(RotateAngle, expected);
        EXPECT_EQ(kvtest::CompareRgb(View(), FileTurnedBy(expected)), "") << expected;
        EXPECT_EQ(ImageView->width(), expected % 180 ? 20 : 30);
        EXPECT_EQ(ImageView->height(), expected % 180 ? 30 : 20);
    }
    for (int i = 0; i < 4; ++i)
        FForm->btnRotate90MouseUp();
    EXPECT_EQ(RotateAngle, 0);
    EXPECT_EQ(kvtest::CompareRgb(View(), original), "");
}

// A turn is held to the same ceiling as a decode (the test's clock passes it at the turn's first reading): past it,
// the view, its size and angle stay as they were, and the key that asked for it gets the message.
TEST_F(ViewTransformsTest, ATurnThatReachesTheCeilingLeavesTheViewAsItWas)
{
    OpenShown(Fixture("a.bmp", kvtest::MakeBmp(1024, 512)));
    const kvtest::RgbImage before = View();
    const int width = ImageView->width(), height = ImageView->height();
    ASSERT_GT(int64_t(width) * height, 1 << 17) << "too small a view for the turn to read the clock";
    // Each command's ceiling starts at its first reading.
    const auto pastAtSecondReading = [] {
        TDecodeCeiling::SetCpuClockForTesting([readings = 0]() mutable { return ++readings < 2 ? 0.0 : 1e9; });
    };
    pastAtSecondReading();
    EXPECT_THROW(FForm->RotateImage(90), ECeilingReached);
    pastAtSecondReading();
    kvtest::ClearMessages();
    QTest::keyClick(FForm.get(), Qt::Key_R);
    TDecodeCeiling::SetCpuClockForTesting(nullptr);
    ASSERT_EQ(kvtest::Messages().size(), 1u);
    EXPECT_EQ(kvtest::Messages()[0].Text, "The picture takes too long to turn");
    EXPECT_EQ(RotateAngle, 0);
    EXPECT_EQ(ImageView->width(), width);
    EXPECT_EQ(ImageView->height(), height);
    EXPECT_EQ(kvtest::CompareRgb(View(), before), "");
    FForm->RotateImage(90);
    EXPECT_EQ(RotateAngle, 90) << "turns again once the clock allows";
}

TEST_F(ViewTransformsTest, ZoomStepsThroughTheFixedPercentsFromTheFile)
{
    OpenShown(Fixture("a.bmp", kvtest::MakeBmp(100, 50)));
    FForm->ZoomIn();
    EXPECT_EQ(ZoomPercent, 120);
    EXPECT_EQ(ImageView->width(), 120);
    EXPECT_EQ(ImageView->height(), 60);
    FForm->ZoomIn();
    FForm->ZoomIn();
    EXPECT_EQ(ZoomPercent, 200);
    FForm->ZoomIn();
    EXPECT_EQ(ZoomPercent, 200);
    EXPECT_EQ(ImageView->FInternalBMP->Width(), 200);
    // Zooming out resamples what is shown.
    FForm->ZoomOut();
    EXPECT_EQ(ZoomPercent, 150);
    EXPECT_EQ(ImageView->FInternalBMP->Width(), 150);
    EXPECT_EQ(ImageView->FInternalBMP->Height(), 75);
    // A turned picture zooms on its turned sides.
    FForm->RotateImage(90);
    FForm->ZoomIn();
    EXPECT_EQ(ImageView->width(), 100);
    EXPECT_EQ(ImageView->height(), 200);
    // Down to the smallest step that still leaves more than one pixel a side (3 %: 2 x 3); the steps below are
    // chosen but change nothing.
    for (int i = 0; i < 20; ++i)
        FForm->ZoomOut();
    EXPECT_EQ(ZoomPercent, 1);
    EXPECT_EQ(ImageView->width(), 2);
    EXPECT_EQ(ImageView->height(), 3);
}

TEST_F(ViewTransformsTest, FitToggleFitsWithTheEnlargeFilterAndBringsBackTheFile)
{
    OpenShown(Fixture("a.bmp", kvtest::MakeBmp(100, 50)));
    const kvtest::RgbImage original = View();
    const int bw = FForm->ScrollBox->width(), bh = FForm->ScrollBox->height();
    auto expected = FitToggleSize(0, 100, 50, 100, 50, bw, bh);
    ASSERT_TRUE(expected.has_value());
    FForm->FitToggle();
    EXPECT_EQ(ImageView->width(), expected->Width);
    EXPECT_EQ(ImageView->height(), expected->Height);
    EXPECT_TRUE(ScaledByUser);
    EXPECT_EQ(ZoomPercent, 0);
    FForm->FitToggle();
    EXPECT_EQ(kvtest::CompareRgb(View(), original), "");
    EXPECT_FALSE(ScaledByUser);
    EXPECT_FALSE(ScaledAtLoad);
    // A picture as wide as the box fits nothing, and is not marked as scaled.
    OpenShown(Fixture("w.bmp", kvtest::MakeBmp(bw, 10)));
    FForm->FitToggle();
    EXPECT_EQ(ImageView->FInternalBMP->Width(), bw);
    EXPECT_FALSE(ScaledByUser);
}

TEST_F(ViewTransformsTest, NothingToScaleMeansNothingHappens)
{
    // A skin archive passes the shown-file test but has no original size.
    OpenShown(Fixture("a.bmp", kvtest::MakeBmp(10, 10)));
    OriginalWidth = 0;
    OriginalHeight = 0;
    FForm->ZoomIn();
    FForm->ZoomOut();
    FForm->FitToggle();
    EXPECT_EQ(ImageView->FInternalBMP->Width(), 10);
    // A file whose extension has no loader gives an empty bitmap: zoom keeps the view.
    OriginalWidth = OriginalHeight = 10;
    CurrentFile = Fixture("a.kvskin", { 'P', 'K' });
    FForm->ZoomIn();
    EXPECT_EQ(ImageView->FInternalBMP->Width(), 10);
}

TEST_F(ViewTransformsTest, ZoomingAnAnimatedGifStopsItOnTheFirstFrame)
{
    auto made = kvtest::Run(kvtest::Python() + " -c "
        + kvtest::Quote("from PIL import Image\nframes = [Image.new('P', (20, 10), i) for i in (1, 2)]\n"
                        "for f in frames: f.putpalette([0, 0, 0, 200, 10, 10, 10, 200, 10] + [0] * 759)\n"
                        "frames[0].save('"
            + Dir.File("a.gif") + "', save_all=True, append_images=frames[1:], duration=50, loop=0)"));
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    OpenShown(Dir.File("a.gif"));
    ASSERT_TRUE(GifActive);
    FForm->ZoomIn();
    auto& painters = AnimatedGif->Painters().LockList();
    const size_t running = painters.size();
    AnimatedGif->Painters().UnlockList();
    EXPECT_EQ(running, 0u);
    EXPECT_EQ(ImageView->width(), 24);
    EXPECT_EQ(ImageView->FInternalBMP->GetPixel(5, 5), RGB(200, 10, 10));
}

TEST_F(ViewTransformsTest, DraggingALargePictureStaysWithinItsEdges)
{
    OpenShown(Fixture("big.bmp", kvtest::MakeBmp(2000, 2000)));
    EXPECT_EQ(FForm->ViewCursor(), crOpenHand);
    QTest::mousePress(ImageView, Qt::LeftButton, {}, QPoint(300, 300));
    EXPECT_TRUE(Panning);
    EXPECT_EQ(FForm->ViewCursor(), crGrabbingHand);
    const int bw = FForm->ScrollBox->width(), bh = FForm->ScrollBox->height();
    const int room = FForm->ScrollBox->ScrollBarExtent();
    // Far to the upper left: the picture's right and bottom edges meet the box, less the scroll bars.
    QTest::mouseMove(ImageView, QPoint(-5000, -5000));
    EXPECT_EQ(ImageView->x(), bw - room - 2000);
    EXPECT_EQ(ImageView->y(), bh - room - 2000);
    EXPECT_EQ(FForm->ScrollBox->HorzPosition(), 2000 - (bw - room));
    QTest::mouseRelease(ImageView, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(Panning);
    EXPECT_EQ(FForm->ViewCursor(), crOpenHand);
    // Back past the start: no margin on the left or at the top.
    QTest::mousePress(ImageView, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(ImageView, QPoint(4000, 4000));
    EXPECT_EQ(ImageView->x(), 0);
    EXPECT_EQ(ImageView->y(), 0);
    QTest::mouseRelease(ImageView, Qt::LeftButton, {}, QPoint(10, 10));
}

TEST_F(ViewTransformsTest, DoubleClickTogglesFullScreen)
{
    OpenShown(Fixture("a.bmp", kvtest::MakeBmp(10, 10)));
    QTest::mouseDClick(ImageView, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(FullScreen);
    FForm->ViewDblClick();
    EXPECT_FALSE(FullScreen);
}

TEST_F(ViewTransformsTest, AWheelStepDuringACommandWaitsForItsEnd)
{
    for (const char* name : { "a.bmp", "b.bmp", "c.bmp" })
        Fixture(name, kvtest::MakeBmp(10, 10));
    OpenShown(Dir.File("a.bmp"));
    int indexInDialog = -1;
    Modal = [&](QDialog&) {
        FForm->RunNavigationStep(1);
        FForm->RunNavigationStep(1);
        indexInDialog = FileIndex;
        return int(QDialog::Rejected);
    };
    FForm->btnSettingsClick();
    EXPECT_EQ(indexInDialog, 1);
    EXPECT_EQ(FileIndex, 1);
    for (int i = 0; i < 100 && FileIndex != 3; ++i)
        QTest::qWait(10);
    EXPECT_EQ(FileIndex, 3);
}

TEST_F(ViewTransformsTest, ResizingTheBoxCentresTheView)
{
    OpenShown(Fixture("a.bmp", kvtest::MakeBmp(40, 30)));
    FForm->resize(900, 700);
    QCoreApplication::processEvents();
    const int bw = FForm->ScrollBox->width(), bh = FForm->ScrollBox->height();
    EXPECT_LE(std::abs(ImageView->x() - (bw - 40) / 2), 1);
    EXPECT_LE(std::abs(ImageView->y() - (bh - 30) / 2), 1);
}

} // namespace
