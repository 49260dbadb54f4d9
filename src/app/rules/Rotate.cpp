#include "Rotate.h"

#include "CpuClock.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Square blocks of this many pixels keep both the source rows and the destination rows of one block in the
// first-level cache, so a large picture turns at memory speed instead of one cache miss per pixel.
constexpr int kTile = 32;

constexpr const char* kTurnTooLong = "The picture takes too long to turn";

} // namespace

void RotateBitmap(TBitmap& Bitmap, int Angle)
{
    Bitmap.SetPixelFormat(pf24bit);
    const int w = Bitmap.Width();
    const int h = Bitmap.Height();
    const bool clockwise = Angle == 90;
    TBitmap copy;
    copy.Assign(&Bitmap);
    // Emptied first, so that the resize does not copy the old pixels once more.
    Bitmap.FreeImage();
    Bitmap.SetSize(h, w);
    if (w == 0 || h == 0)
        return;

    // Entry x is the source row that becomes destination column x.
    std::vector<const uint8_t*> rows(static_cast<size_t>(h));
    const uint8_t* source = copy.ScanLine(0);
    const int64_t sourceStep = copy.RowBytes();
    for (int x = 0; x < h; ++x)
        rows[size_t(x)] = source + sourceStep * (clockwise ? h - 1 - x : x);
    uint8_t* target = Bitmap.ScanLine(0);
    const int64_t targetStep = Bitmap.RowBytes();

    TCeilingReader ceiling;
    for (int y0 = 0; y0 < w; y0 += kTile) {
        const int y1 = std::min(y0 + kTile, w);
        try {
            ceiling.Done(int64_t(y1 - y0) * h);
        } catch (const ECeilingReached&) {
            Bitmap.Assign(&copy);
            throw ECeilingReached(kTurnTooLong);
        }
        for (int x0 = 0; x0 < h; x0 += kTile) {
            const int x1 = std::min(x0 + kTile, h);
            for (int y = y0; y < y1; ++y) {
                const size_t column = size_t(clockwise ? y : w - 1 - y) * 3;
                uint8_t* out = target + targetStep * y + int64_t(x0) * 3;
                for (int x = x0; x < x1; ++x, out += 3)
                    std::memcpy(out, rows[size_t(x)] + column, 3);
            }
        }
    }
    Bitmap.Canvas().Changed();
}

namespace {

// Half a turn in one pass: row y is row H - 1 - y read backwards (two quarter turns would copy the picture twice).
void TurnHalf(TBitmap& Bitmap)
{
    Bitmap.SetPixelFormat(pf24bit);
    const int w = Bitmap.Width();
    const int h = Bitmap.Height();
    if (w == 0 || h == 0)
        return;
    TBitmap copy;
    copy.Assign(&Bitmap);
    TCeilingReader ceiling;
    for (int y = 0; y < h; ++y) {
        try {
            ceiling.Done(w);
        } catch (const ECeilingReached&) {
            Bitmap.Assign(&copy);
            throw ECeilingReached(kTurnTooLong);
        }
        const uint8_t* in = copy.ScanLine(h - 1 - y) + size_t(w - 1) * 3;
        uint8_t* out = Bitmap.ScanLine(y);
        for (int x = 0; x < w; ++x, in -= 3, out += 3)
            std::memcpy(out, in, 3);
    }
    Bitmap.Canvas().Changed();
}

} // namespace

void TurnBitmapToAngle(TBitmap& Bitmap, int Angle)
{
    if (Angle == 90) {
        RotateBitmap(Bitmap, 90);
    } else if (Angle == 180) {
        TurnHalf(Bitmap);
    } else if (Angle == 270) {
        RotateBitmap(Bitmap, 270);
    }
}
