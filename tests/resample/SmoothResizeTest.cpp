// The smooth resize on hand-computed cases: the 16.16 positions start one step in, the integer part is taken
// one pixel back, weights add up to 65537 and are shifted by 16.

#include "ResampleTestSupport.h"
#include "Resize.h"

#include <gtest/gtest.h>

using namespace kvresample;

namespace {

std::unique_ptr<TBitmap> GreyPicture(const std::vector<std::vector<int>>& rows)
{
    auto bitmap = std::make_unique<TBitmap>(int(rows[0].size()), int(rows.size()), pf24bit);
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            for (int k = 0; k < 3; ++k)
                bitmap->ScanLine(int(y))[x * 3 + size_t(k)] = uint8_t(rows[y][x]);
    return bitmap;
}

std::vector<std::vector<int>> GreyRows(const TBitmap& bitmap)
{
    std::vector<std::vector<int>> rows;
    for (int y = 0; y < bitmap.Height(); ++y) {
        rows.emplace_back();
        for (int x = 0; x < bitmap.Width(); ++x) {
            const uint8_t* p = bitmap.ScanLine(y) + x * 3;
            EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << "channels differ at " << x << ", " << y;
            rows.back().push_back(p[0]);
        }
    }
    return rows;
}

} // namespace

TEST(SmoothResize, HandComputedPictures)
{
    struct TCase {
        const char* Name;
        std::vector<std::vector<int>> Source;
        int Width, Height;
        std::vector<std::vector<int>> Expected;
    };
    const TCase cases[] = {
        // StepX = MulDiv(1, 65536, 4) = 16384; positions 16384, 32768, 49152, 65536. The last one has the integer
        // part 1, taken back to column 0 with fraction 0: the row ends on the first source pixel.
        { "row [0, 200] to four", { { 0, 200 }, { 0, 200 } }, 4, 2, { { 50, 100, 150, 0 }, { 50, 100, 150, 0 } } },
        // StepX = StepY = 98304. (0,0): columns and rows 0 and 1, UL = UR = LL = 16384, LR = 16385:
        // (10 + 20 + 50) * 16384 + 60 * 16385 >> 16 = 35. (1,0): column 2 alone, 30 * 32768 + 70 * 32769 >> 16 = 50.
        // Row 1 reads rows 2 and 3 with WA = 65536, WB = 1: (0,1) UR = 32768, UL = 32768, LR = MulDiv(32768, 1,
        // 65536) = 1: 90 * 32768 + 100 * 32768 + 140 >> 16 = 95; (1,1) 110 * 65536 + 150 >> 16 = 110.
        { "4x4 to 2x2", { { 10, 20, 30, 40 }, { 50, 60, 70, 80 }, { 90, 100, 110, 120 }, { 130, 140, 150, 160 } }, 2, 2,
            { { 35, 50 }, { 95, 110 } } },
        // One column: both taps read column 0, so each row is one value. Row 0 at 32768: (40 * 32768 + 240 *
        // 32769) >> 16 = 140; row 1 at 65536 reads rows 0 and 1 with the whole weight on row 0: 40.
        { "one-pixel-wide source", { { 40 }, { 240 } }, 3, 2, { { 140, 140, 140 }, { 40, 40, 40 } } },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto src = GreyPicture(c.Source);
        TBitmap dst;
        SmoothResizeBitmap(c.Width, c.Height, *src, dst);
        ASSERT_EQ(dst.Width(), c.Width);
        ASSERT_EQ(dst.Height(), c.Height);
        EXPECT_EQ(GreyRows(dst), c.Expected);
    }
}

TEST(SmoothResize, UniformPictureKeepsItsColourAtAnySize)
{
    TBitmap src(7, 5, pf24bit);
    src.Canvas().Brush.Color = TColor(0x2A7FD3);
    src.Canvas().FillRect(src.Canvas().ClipRect());
    for (auto [w, h] : { std::pair { 3, 2 }, { 16, 9 }, { 7, 40 }, { 2, 2 } }) {
        TBitmap dst;
        SmoothResizeBitmap(w, h, src, dst);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(dst.GetPixel(x, y), TColor(0x2A7FD3)) << w << "x" << h << " at " << x << ", " << y;
    }
}

TEST(SmoothResize, ZeroOrEqualSizeCopiesTheSourceAndConvertsIt)
{
    for (auto [w, h] : { std::pair { 0, 4 }, { 5, 0 }, { 6, 4 } }) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        auto picture = MakePicture(6, 4, 9);
        TBitmap src;
        src.Assign(picture.get());
        src.SetPixelFormat(pf32bit);
        TBitmap dst(2, 2, pf8bit);
        SmoothResizeBitmap(w, h, src, dst);
        EXPECT_EQ(src.PixelFormat(), pf24bit);
        EXPECT_EQ(dst.PixelFormat(), pf24bit);
        ASSERT_EQ(dst.Width(), 6);
        ASSERT_EQ(dst.Height(), 4);
        EXPECT_EQ(PixelsOf(dst), PixelsOf(*picture));
    }
}

TEST(SmoothResize, SourceOrDestinationOneRowHighFailsWithTheRangeError)
{
    struct TCase {
        int SrcWidth, SrcHeight, DstWidth, DstHeight;
    };
    for (const TCase& c : { TCase { 4, 1, 6, 6 }, TCase { 4, 4, 6, 1 }, TCase { 1, 1, 3, 3 }, TCase { 0, 0, 3, 3 },
             TCase { 0, 3, 3, 3 } }) {
        SCOPED_TRACE(std::to_string(c.SrcWidth) + "x" + std::to_string(c.SrcHeight) + " -> "
            + std::to_string(c.DstWidth) + "x" + std::to_string(c.DstHeight));
        TBitmap src(c.SrcWidth, c.SrcHeight, pf24bit);
        TBitmap dst;
        try {
            SmoothResizeBitmap(c.DstWidth, c.DstHeight, src, dst);
            ADD_FAILURE() << "no exception";
        } catch (const EInvalidGraphicOperation& e) {
            EXPECT_EQ(e.Message(), SScanLine);
        }
    }
}
