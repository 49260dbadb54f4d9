#pragma once

// The colour lookups and error-diffusion ditherers behind the colour reduction and the dithered rendering of
// frames. Each ditherer scans its rows serpentine, starting left to right: the caller asks Column() for the next
// pixel of the row, calls Dither (or Skip for a pixel it leaves alone) and NextLine at the end of the row.

#include "GifCodec.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

// ---- colour lookups: an RGB colour to a palette index, and the colour chosen ----

struct TChosen {
    int Red, Green, Blue;
};

// The 216-colour cube; components round as (c + 3) div 51.
class TNetscapeColorLookup {
public:
    int Lookup(int red, int green, int blue, TChosen& chosen) const
    {
        int r = (red + 3) / 51, g = (green + 3) / 51, b = (blue + 3) / 51;
        chosen = { 51 * r, 51 * g, 51 * b };
        return 36 * r + 6 * g + b;
    }
};

class TGrayScaleLookup {
public:
    int Lookup(int red, int green, int blue, TChosen& chosen) const
    {
        int gray = (77 * red + 150 * green + 29 * blue) >> 8;
        chosen = { gray, gray, gray };
        return gray;
    }
};

class TMonochromeLookup {
public:
    int Lookup(int red, int green, int blue, TChosen& chosen) const
    {
        if (77 * red + 150 * green + 29 * blue > 32512) {
            chosen = { 255, 255, 255 };
            return 1;
        }
        chosen = { 0, 0, 0 };
        return 0;
    }
};

// The nearest palette entry by squared distance, ties to the lower index: exactly what GetNearestPaletteIndex
// answers. The colour space is cut into cells; each cell keeps, once first asked, the entries that can be
// nearest (or tie) anywhere inside it, in index order, so a lookup scans a few entries instead of all.
class TSlowColorLookup {
public:
    explicit TSlowColorLookup(const std::vector<TRGBQuad>& entries)
    {
        for (size_t i = 0; i < entries.size() && i < 256; ++i)
            FEntries.push_back({ entries[i].Red, entries[i].Green, entries[i].Blue });
        FCells.resize(kCells * kCells * kCells);
    }

    int Lookup(int red, int green, int blue, TChosen& chosen)
    {
        const uint32_t key = uint32_t(red) << 16 | uint32_t(green) << 8 | uint32_t(blue);
        if (key != FLastKey) {
            FLastKey = key;
            FLastIndex = Nearest(red, green, blue);
        }
        const Entry& e = FEntries[size_t(FLastIndex)];
        chosen = { e.Red, e.Green, e.Blue };
        return FLastIndex;
    }

private:
    static constexpr int kCellShift = 4;
    static constexpr int kCellSize = 1 << kCellShift;
    static constexpr int kCells = 256 / kCellSize;
    struct Entry {
        int Red, Green, Blue;
    };
    struct Cell {
        bool Built = false;
        std::vector<uint8_t> Candidates;
    };

    static int AxisMin(int low, int value)
    {
        int high = low + kCellSize - 1;
        int d = value < low ? low - value : value > high ? value - high : 0;
        return d * d;
    }
    static int AxisMax(int low, int value)
    {
        int d = std::max(std::abs(value - low), std::abs(value - (low + kCellSize - 1)));
        return d * d;
    }

    void Build(Cell& cell, int r0, int g0, int b0)
    {
        int bound = 0x7FFFFFFF;
        for (const Entry& e : FEntries)
            bound = std::min(bound, AxisMax(r0, e.Red) + AxisMax(g0, e.Green) + AxisMax(b0, e.Blue));
        for (size_t i = 0; i < FEntries.size(); ++i) {
            const Entry& e = FEntries[i];
            if (AxisMin(r0, e.Red) + AxisMin(g0, e.Green) + AxisMin(b0, e.Blue) <= bound)
                cell.Candidates.push_back(uint8_t(i));
        }
        cell.Built = true;
    }

    int Nearest(int red, int green, int blue)
    {
        Cell& cell = FCells[size_t(((red >> kCellShift) * kCells + (green >> kCellShift)) * kCells
            + (blue >> kCellShift))];
        if (!cell.Built)
            Build(cell, red & ~(kCellSize - 1), green & ~(kCellSize - 1), blue & ~(kCellSize - 1));
        int best = 0;
        int bestDistance = 0x7FFFFFFF;
        for (uint8_t i : cell.Candidates) {
            const Entry& e = FEntries[i];
            int dr = e.Red - red, dg = e.Green - green, db = e.Blue - blue;
            int distance = dr * dr + dg * dg + db * db;
            if (distance < bestDistance) {
                bestDistance = distance;
                best = i;
            }
        }
        return best;
    }

    std::vector<Entry> FEntries;
    std::vector<Cell> FCells;
    uint32_t FLastKey = 0xFFFFFFFF;
    int FLastIndex = 0;
};

// ---- ditherers: each scans its rows serpentine, starting left to right ----

inline int Clamp255(int v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// Nearest colour, no error carried.
class TDitherEngine {
public:
    explicit TDitherEngine(int width)
        : FWidth(width)
    {
    }
    int Column() const { return FColumn; }
    template <class TLookup> uint8_t Dither(TLookup& lookup, int red, int green, int blue)
    {
        TChosen chosen;
        int index = lookup.Lookup(red, green, blue, chosen);
        FColumn += FDirection;
        return uint8_t(index);
    }
    // A pixel the caller leaves alone: a step with no error.
    void Skip() { FColumn += FDirection; }
    void NextLine()
    {
        FDirection = -FDirection;
        FColumn = FDirection > 0 ? 0 : FWidth - 1;
    }

protected:
    int FDirection = 1;
    int FColumn = 0;
    int FWidth;
};

// Floyd-Steinberg: one error row per channel (slot = column + 1) and the errors of the pixel before, carried
// along the row.
class TFloydSteinbergDitherer : public TDitherEngine {
public:
    explicit TFloydSteinbergDitherer(int width)
        : TDitherEngine(width)
    {
        for (auto& row : FErrors)
            row.assign(size_t(width) + 2, 0);
    }
    template <class TLookup> uint8_t Dither(TLookup& lookup, int red, int green, int blue)
    {
        const int in[3] = { red, green, blue };
        int value[3];
        const size_t next = size_t(FPosition + FDirection);
        for (int c = 0; c < 3; ++c) {
            value[c] = Clamp255(in[c] + (FErrors[c][next] + FCur[c] + 8) / 16);
            FCur[c] = value[c];
        }
        TChosen chosen;
        int index = lookup.Lookup(value[0], value[1], value[2], chosen);
        const int choice[3] = { chosen.Red, chosen.Green, chosen.Blue };
        for (int c = 0; c < 3; ++c)
            Spread(c, FCur[c] - choice[c]);
        FColumn += FDirection;
        FPosition += FDirection;
        return uint8_t(index);
    }
    void Skip()
    {
        for (int c = 0; c < 3; ++c)
            Spread(c, 0);
        FColumn += FDirection;
        FPosition += FDirection;
    }
    void NextLine()
    {
        for (int c = 0; c < 3; ++c) {
            FErrors[c][size_t(FPosition)] = FPrevBelow[c];
            FCur[c] = FBelow[c] = FPrevBelow[c] = 0;
        }
        TDitherEngine::NextLine();
        FPosition = FDirection > 0 ? 0 : FWidth + 1;
    }

private:
    // Written for every pixel, also when the error is 0: the slot behind is replaced, not added to.
    void Spread(int c, int err)
    {
        FErrors[c][size_t(FPosition)] = FPrevBelow[c] + 3 * err;
        FPrevBelow[c] = FBelow[c] + 5 * err;
        FBelow[c] = err;
        FCur[c] = 7 * err;
    }

    std::vector<int32_t> FErrors[3];
    int FCur[3] = {};
    int FBelow[3] = {};
    int FPrevBelow[3] = {};
    int FPosition = 0;
};

// One weight of a kernel: rows below the current one, columns along the scan direction.
struct TKernelWeight {
    int Row;
    int Offset;
    int Weight;
};

// The error-row ditherers with a fixed kernel: the first error row is the current row, the others lie below it.
template <int Rows, int Margin, int Divisor, int Count> class TKernelDitherer : public TDitherEngine {
public:
    TKernelDitherer(int width, const TKernelWeight (&kernel)[Count])
        : TDitherEngine(width)
        , FKernel(kernel)
    {
        for (auto& channel : FErrors)
            for (auto& row : channel)
                row.assign(size_t(width) + 2 * Margin, 0);
        FPosition = Margin;
    }
    template <class TLookup> uint8_t Dither(TLookup& lookup, int red, int green, int blue)
    {
        const int in[3] = { red, green, blue };
        int value[3];
        for (int c = 0; c < 3; ++c)
            value[c] = Clamp255(in[c] + (FErrors[c][0][size_t(FPosition)] + Divisor / 2) / Divisor);
        TChosen chosen;
        int index = lookup.Lookup(value[0], value[1], value[2], chosen);
        const int choice[3] = { chosen.Red, chosen.Green, chosen.Blue };
        for (int c = 0; c < 3; ++c) {
            int err = value[c] - choice[c];
            if (err == 0)
                continue;
            for (const TKernelWeight& k : FKernel)
                FErrors[c][size_t(k.Row)][size_t(FPosition + k.Offset * FDirection)] += k.Weight * err;
        }
        FColumn += FDirection;
        FPosition += FDirection;
        return uint8_t(index);
    }
    void Skip()
    {
        FColumn += FDirection;
        FPosition += FDirection;
    }
    void NextLine()
    {
        for (auto& channel : FErrors) {
            std::fill(channel[0].begin(), channel[0].end(), 0);
            std::rotate(std::begin(channel), std::begin(channel) + 1, std::end(channel));
        }
        TDitherEngine::NextLine();
        FPosition = FColumn + Margin;
    }

private:
    const TKernelWeight (&FKernel)[Count];
    std::vector<int32_t> FErrors[3][Rows];
    int FPosition;
};

// Kernel weights from the published error-diffusion kernels (Stucki, Sierra, Jarvis-Judice-Ninke,
// Stevenson-Arce, Burkes).
inline constexpr TKernelWeight kStucki[] = { { 0, 1, 8 }, { 0, 2, 4 }, { 1, -2, 2 }, { 1, -1, 4 }, { 1, 0, 8 }, { 1, 1, 4 },
    { 1, 2, 2 }, { 2, -2, 1 }, { 2, -1, 2 }, { 2, 0, 4 }, { 2, 1, 2 }, { 2, 2, 1 } };
inline constexpr TKernelWeight kSierra[] = { { 0, 1, 5 }, { 0, 2, 3 }, { 1, -2, 2 }, { 1, -1, 4 }, { 1, 0, 5 }, { 1, 1, 4 },
    { 1, 2, 2 }, { 2, -1, 2 }, { 2, 0, 3 }, { 2, 1, 2 } };
inline constexpr TKernelWeight kJarvisJudiceNinke[] = { { 0, 1, 7 }, { 0, 2, 5 }, { 1, -2, 3 }, { 1, -1, 5 }, { 1, 0, 7 },
    { 1, 1, 5 }, { 1, 2, 3 }, { 2, -2, 1 }, { 2, -1, 3 }, { 2, 0, 5 }, { 2, 1, 3 }, { 2, 2, 1 } };
inline constexpr TKernelWeight kStevensonArce[] = { { 0, 2, 32 }, { 1, -3, 12 }, { 1, -1, 26 }, { 1, 1, 30 }, { 1, 3, 16 },
    { 2, -2, 12 }, { 2, 0, 26 }, { 2, 2, 12 }, { 3, -3, 5 }, { 3, -1, 12 }, { 3, 1, 12 }, { 3, 3, 5 } };
inline constexpr TKernelWeight kBurkes[] = { { 0, 1, 8 }, { 0, 2, 4 }, { 1, -2, 2 }, { 1, -1, 4 }, { 1, 0, 8 }, { 1, 1, 4 },
    { 1, 2, 2 } };

using TStuckiDitherer = TKernelDitherer<3, 2, 42, 12>;
using TSierraDitherer = TKernelDitherer<3, 2, 32, 10>;
using TJaJuNiDitherer = TKernelDitherer<3, 2, 48, 12>;
using TSteveArcheDitherer = TKernelDitherer<4, 3, 200, 12>;
using TBurkesDitherer = TKernelDitherer<2, 2, 32, 7>;

