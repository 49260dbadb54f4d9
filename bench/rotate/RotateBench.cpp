// Quarter turns of a 6000 x 4000 24-bit picture, ours against Pillow's transpose of the same picture, timed in
// interleaved pairs; the counters hold the medians and the median of the per-pair ratios.

#include "PillowPeer.h"
#include "Rotate.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

const TBitmap& Picture()
{
    static const TBitmap& picture = *[] {
        auto* bitmap = new TBitmap(kWidth, kHeight, pf24bit);
        std::minstd_rand noise(7);
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* row = bitmap->ScanLine(y);
            for (int i = 0; i < kWidth * 3; ++i)
                row[i] = uint8_t(i / 11 + y / 3 + noise() % 5);
        }
        return bitmap;
    }();
    return picture;
}

void BM_RotateAgainstPillow(benchmark::State& state)
{
    const int angle = int(state.range(0));
    TPillowPeer peer(Picture());
    TBitmap bitmap;
    RunInterleaved(
        state, peer, angle == 90 ? "rotate90" : "rotate270", [&] { bitmap.Assign(&Picture()); },
        [&] {
        RotateBitmap(bitmap, angle);
        benchmark::DoNotOptimize(bitmap.ScanLine(0));
    });
}
BENCHMARK(BM_RotateAgainstPillow)->Arg(90)->Arg(270)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
