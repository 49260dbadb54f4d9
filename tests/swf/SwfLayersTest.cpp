// Movies that ask the renderer's layers and filters for a great deal of work, drawn by the tool in a child whose
// memory is capped and measured: each ends with its picture.

#include "SwfFilters.h"
#include "SwfLayers.h"
#include "SwfTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <random>

namespace {

TEST(SwfLayers, HeavyLayerWorkEndsInBoundedMemoryWithAPicture)
{
    kvtest::TempDir dir;
    swftest::MakeMovies("make_heavy.py", dir.Path());
    struct Case {
        const char* Movie;
        int Width, Height;
    };
    const Case cases[] = {
        { "nested_masks_4000", 4000, 4000 }, { "nested_masks_1080", 1920, 1080 },
        { "nested_masks_4000_deep", 4000, 4000 }, { "nested_small_masks_1080", 1920, 1080 },
        { "nested_blends_4000", 4000, 4000 }, { "nested_blends_1080", 1920, 1080 },
        { "nested_blend_rows_4000", 4000, 4000 }, { "seams_under_masks_and_blends", 1920, 1080 },
        { "masks_in_a_row", 1920, 1080 }, { "big_convolution", 550, 400 }, { "many_blurs", 1920, 1080 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Movie);
        const std::string out = dir.File(std::string(c.Movie) + ".ppm");
        const swftest::FrameRun run = swftest::DrawFrameInChild(dir.File(std::string(c.Movie) + ".swf"), 0, out);
        ASSERT_EQ(run.ExitCode, 0) << run.Output;
        EXPECT_LE(run.PeakKb, swftest::kMaxFramePeakKb);
        const kvtest::RgbImage frame = kvtest::ReadPpm(out);
        ASSERT_EQ(frame.Width, c.Width);
        ASSERT_EQ(frame.Height, c.Height);
        // Each movie has a blue square over the middle of its stage.
        const uint8_t* middle = &frame.Pixels[(size_t(c.Height / 2) * size_t(c.Width) + size_t(c.Width / 2)) * 3];
        EXPECT_LE(middle[0], 64);
        EXPECT_GE(middle[2], 192);
    }
}

TEST(SwfLayers, ImagesForFillsThatMeetStayNearTheSizeReservedForThem)
{
    // Thin shapes across a 4000 x 4000 view, wide and tall by turns: the images kept from one draw are grown for the
    // next only where that adds little, not to the whole view for each pair.
    swf::LayerBudget budget(int64_t(4000) * 4000);
    swf::FillImages kept;
    const QSize sizes[] = { { 4000, 6 }, { 6, 4000 }, { 4000, 6 }, { 300, 200 }, { 200, 300 } };
    for (const QSize& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
        swf::FillLayers layers(budget, kept, size);
        ASSERT_TRUE(layers.Valid());
        for (const QImage* image : { &layers.Sum(), &layers.Part() }) {
            EXPECT_GE(image->width(), size.width());
            EXPECT_GE(image->height(), size.height());
            EXPECT_LE(int64_t(image->width()) * image->height(), 2 * int64_t(size.width()) * size.height());
            EXPECT_EQ(image->pixel(size.width() - 1, size.height() - 1), 0u) << "clear";
        }
    }
    swf::FillLayers smaller(budget, kept, QSize(100, 100));
    EXPECT_EQ(smaller.Sum().size(), QSize(300, 300)) << "a smaller draw uses the images kept";
}

TEST(SwfLayers, ClearingAndComposingLayersIsDrawingWorkOfTheFrame)
{
    // Each layer costs two passes over its pixels, each pass over a pixel kLayerPassPixels of drawing's pixels
    // (kPixelsPerEdge of them a unit): a 512 x 256 layer, the sum of two fills that meet over 256 x 256 pixels, and
    // adding a fill to it a pass over its box.
    swf::FrameBudget drawing;
    drawing.Start(swf::FrameBudget::Clock::time_point::max());
    swf::LayerBudget budget(int64_t(1920) * 1080, &drawing);
    {
        swf::Layer layer(budget, QRect(0, 0, 512, 256));
        ASSERT_TRUE(layer.Valid());
    }
    swf::FillImages kept;
    {
        swf::FillLayers fills(budget, kept, QSize(256, 256));
        ASSERT_TRUE(fills.Valid());
        EXPECT_TRUE(budget.SpendPasses(int64_t(128) * 128));
    }
    EXPECT_EQ(budget.Spent(), int64_t(512) * 256 * 2 + int64_t(256) * 256 * 2 + 128 * 128);
    const double spent = (512 * 256 * 2 + 256 * 256 * 2 + 128 * 128) * swf::kLayerPassPixels / swf::kPixelsPerEdge;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(drawing.Draw(swf::kMaxDrawWork / 4, 0));
    EXPECT_TRUE(drawing.Draw(swf::kMaxDrawWork / 4 - spent - 10, 0));
    EXPECT_FALSE(drawing.Draw(11, 0)) << "the layers took the rest";
    // With no drawing left, no layer is made: the group draws plainly, its draws left out as the frame's are.
    const int64_t before = budget.Spent();
    swf::Layer none(budget, QRect(0, 0, 64, 64));
    EXPECT_FALSE(none.Valid());
    swf::FillLayers noFills(budget, kept, QSize(64, 64));
    EXPECT_FALSE(noFills.Valid());
    EXPECT_EQ(budget.Spent(), before) << "nothing taken";
}

TEST(SwfLayers, FiltersAreDrawingWorkOfTheFrame)
{
    // A filter's pixel operations cost the frame's drawing as covered pixels do, kFilterOperationsPerPixel of them
    // one pixel: a blur the frame can pay for takes that share of what it has left, one it cannot is left out.
    QImage square(64, 64, QImage::Format_ARGB32_Premultiplied);
    square.fill(0);
    for (int y = 16; y < 48; ++y)
        for (int x = 16; x < 48; ++x)
            square.setPixel(x, y, qRgba(0, 0, 255, 255));
    std::vector<swf::Filter> blur(1);
    blur[0].BlurX = blur[0].BlurY = 8;
    blur[0].Passes = 3;
    const auto noDeadline = swf::FrameBudget::Clock::time_point::max();

    swf::FrameBudget drawing;
    drawing.Start(noDeadline);
    swf::LayerBudget budget(int64_t(1920) * 1080, &drawing);
    QImage blurred = square.copy();
    swf::ApplyFilters(blurred, blur, 1, budget);
    EXPECT_NE(blurred, square) << "blurred";
    const double paid = double(budget.Spent()) / swf::kFilterOperationsPerPixel / swf::kPixelsPerEdge;
    ASSERT_GT(paid, 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(drawing.Draw(swf::kMaxDrawWork / 4, 0));
    EXPECT_TRUE(drawing.Draw(swf::kMaxDrawWork / 4 - paid - 1, 0));
    EXPECT_FALSE(drawing.Draw(2, 0)) << "the blur took the rest";

    swf::FrameBudget nearlySpent;
    nearlySpent.Start(noDeadline);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(nearlySpent.Draw(swf::kMaxDrawWork / 4, 0));
    EXPECT_TRUE(nearlySpent.Draw(swf::kMaxDrawWork / 4 - paid / 2, 0));
    swf::LayerBudget little(int64_t(1920) * 1080, &nearlySpent);
    QImage kept = square.copy();
    swf::ApplyFilters(kept, blur, 1, little);
    EXPECT_EQ(kept, square) << "left out";
    EXPECT_EQ(little.Spent(), 0) << "nothing taken";
    EXPECT_TRUE(nearlySpent.Draw(paid / 2 - 1, 0)) << "the frame keeps what it had";
}

TEST(SwfLayers, EveryModeComposesWholeRowsAsItComposesEachPixelAlone)
{
    // Rows are composed several pixels at a time: a part of odd width, off both images' origins, comes out as
    // composing its pixels one by one does, in every blend mode and through a mask's coverage; where the layer is
    // empty or the coverage none the target keeps its pixel.
    std::mt19937 random(43);
    auto pixel = [&] {
        const int a = random() % 4 == 0 ? 0 : random() % 3 == 0 ? 255 : int(random() % 256);
        return qRgba(int(random() % (a + 1)), int(random() % (a + 1)), int(random() % (a + 1)), a);
    };
    QImage target(41, 7, QImage::Format_ARGB32_Premultiplied), layer(44, 8, QImage::Format_ARGB32_Premultiplied);
    QImage coverage(44, 8, QImage::Format_Alpha8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 44; ++x) {
            if (y < target.height() && x < target.width())
                target.setPixel(x, y, pixel());
            layer.setPixel(x, y, pixel());
            coverage.scanLine(y)[x] = random() % 4 == 0 ? 0 : uchar(random() % 256);
        }
    const QPoint targetAt(3, 2), layerAt(1, 1);
    const QRect part(5, 3, 37, 5);
    auto onePixelAtATime = [&](auto compose) {
        QImage each = target.copy();
        for (int y = part.top(); y <= part.bottom(); ++y)
            for (int x = part.left(); x <= part.right(); ++x)
                compose(each, QRect(x, y, 1, 1));
        return each;
    };
    // Where the layer (or the coverage) is empty, the target keeps its pixel.
    auto keepsTheTarget = [&](const QImage& composed, bool throughCoverage) {
        for (int y = part.top(); y <= part.bottom(); ++y)
            for (int x = part.left(); x <= part.right(); ++x) {
                const QPoint l(x - layerAt.x(), y - layerAt.y()), t(x - targetAt.x(), y - targetAt.y());
                if (layer.pixel(l) == 0 || (throughCoverage && coverage.constScanLine(l.y())[l.x()] == 0))
                    EXPECT_EQ(composed.pixel(t), target.pixel(t)) << x << ", " << y;
            }
    };
    for (uint8_t mode : { 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14 }) {
        SCOPED_TRACE(int(mode));
        auto compose = [&](QImage& onto, const QRect& r) { swf::BlendOnto(onto, targetAt, layer, layerAt, r, mode); };
        QImage whole = target.copy();
        compose(whole, part);
        EXPECT_EQ(whole, onePixelAtATime(compose));
        keepsTheTarget(whole, false);
    }
    auto masked = [&](QImage& onto, const QRect& r) {
        swf::DrawMasked(onto, targetAt, layer, coverage, layerAt, r);
    };
    QImage whole = target.copy();
    masked(whole, part);
    EXPECT_EQ(whole, onePixelAtATime(masked)) << "masked";
    keepsTheTarget(whole, true);
}

TEST(SwfLayers, ALayerDoneLeavesItsMemoryToTheNextWithinTheFramesMemory)
{
    // A view whose layers have the least memory of any.
    swf::LayerBudget budget(int64_t(2000) * 2000);
    const uchar* first = nullptr;
    {
        swf::Layer big(budget, QRect(0, 0, 2000, 1000));
        ASSERT_TRUE(big.Valid());
        big.Image.fill(0xFF00FF00);
        first = big.Image.constBits();
    }
    {
        swf::Layer smaller(budget, QRect(10, 10, 1000, 999), 1, QImage::Format_Alpha8);
        ASSERT_TRUE(smaller.Valid());
        EXPECT_EQ(smaller.Image.constBits(), first) << "the memory of the layer before, the smallest kept that fits";
        for (int y = 0; y < smaller.Image.height(); y += 97)
            for (int x = 0; x < smaller.Image.width(); x += 89)
                ASSERT_EQ(smaller.Image.pixelColor(x, y).alpha(), 0) << x << ", " << y;
        // Alive, it holds the whole of that memory: what is left is the frame's memory less the buffer.
        EXPECT_TRUE(budget.Reserve(swf::kMaxLivePixels - 2000 * 1000));
        EXPECT_FALSE(budget.Reserve(1));
        budget.Release(swf::kMaxLivePixels - 2000 * 1000);
    }
    EXPECT_TRUE(budget.Reserve(swf::kMaxLivePixels)) << "kept, the buffer gives way to layers that need the memory";
}

TEST(SwfLayers, TheFramesMemoryAndWorkGrowWithTheViewUpToAn8KOne)
{
    // Up to a 4K view a frame has 2^25 pixels of layers; a larger one four views' worth, an 8K view's at most. The
    // pixel operations are 256 for each pixel of the view, those of an 8K view at most.
    struct Case {
        int64_t View, Memory, Work;
        const char* Name;
    };
    const int64_t k8K = int64_t(7680) * 4320, kMax = int64_t(1) << 25;
    const Case cases[] = {
        { 1920 * 1080, kMax, 1920 * 1080 * 256, "full HD" },
        { 3840 * 2160, kMax, int64_t(3840) * 2160 * 256, "4K" },
        { 5120 * 2880, 4 * int64_t(5120) * 2880, int64_t(5120) * 2880 * 256, "5K" },
        { k8K, 4 * k8K, k8K * 256, "8K" },
        { 4 * k8K, 4 * kMax, kMax * 256, "past 8K" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        swf::LayerBudget budget(c.View);
        EXPECT_TRUE(budget.Reserve(c.Memory));
        EXPECT_FALSE(budget.Reserve(1));
        EXPECT_TRUE(budget.Spend(c.Work));
        EXPECT_FALSE(budget.Spend(1));
    }
}

} // namespace
