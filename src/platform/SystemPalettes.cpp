/*
 * Builds two colour tables on first use and keeps them for the life of the program. The 256-entry
 * halftone table reuses the 20 fixed colours at its two ends, fills the middle with a 6×6×6 colour
 * cube and fills the gap after it with greys. Each function returns a reference to a
 * function-local static built by a lambda, so it is built once.
 */
#include "Graphics.h"

namespace {

// The first ten rows go to halftone entries 0–9 and the last ten to entries 246–255.
constexpr uint8_t kSystemColors[20][3] = { { 0, 0, 0 }, { 128, 0, 0 }, { 0, 128, 0 }, { 128, 128, 0 }, { 0, 0, 128 },
    { 128, 0, 128 }, { 0, 128, 128 }, { 192, 192, 192 }, { 192, 220, 192 }, { 166, 202, 240 }, { 255, 251, 240 },
    { 160, 160, 164 }, { 128, 128, 128 }, { 255, 0, 0 }, { 0, 255, 0 }, { 255, 255, 0 }, { 0, 0, 255 },
    { 255, 0, 255 }, { 0, 255, 255 }, { 255, 255, 255 } };

TRGBQuad Quad(uint8_t red, uint8_t green, uint8_t blue)
{
    // TRGBQuad holds blue first and a zero reserved byte last, so the red and blue arguments swap
    // places here.
    return TRGBQuad { blue, green, red, 0 };
}

} // namespace

const std::vector<TRGBQuad>& SystemPalette20()
{
    static const std::vector<TRGBQuad> entries = [] {
        std::vector<TRGBQuad> e;
        for (const auto& c : kSystemColors)
            e.push_back(Quad(c[0], c[1], c[2]));
        return e;
    }();
    return entries;
}

const std::vector<TRGBQuad>& HalftonePalette256()
{
    static const std::vector<TRGBQuad> entries = [] {
        std::vector<TRGBQuad> e(256);
        for (int i = 0; i < 10; ++i) {
            e[size_t(i)] = Quad(kSystemColors[i][0], kSystemColors[i][1], kSystemColors[i][2]);
            e[size_t(246 + i)] = Quad(kSystemColors[10 + i][0], kSystemColors[10 + i][1], kSystemColors[10 + i][2]);
        }
        // The channel levels 0, 51, …, 255 cover 0–255 in five equal steps. For example r=5, g=5,
        // b=5 lands at 10 + 180 + 30 + 5 = 225, the last cube entry.
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    e[size_t(10 + 36 * r + 6 * g + b)] = Quad(uint8_t(51 * r), uint8_t(51 * g), uint8_t(51 * b));
        // Greys fill 226–245. Multiples of 5 are skipped because i=5 would give (1275+12)/25 = 51,
        // a grey the cube already has. That leaves 20 greys, ending just before 246. For example,
        // i=1 gives 267/25 = 10.
        size_t at = 226;
        for (int i = 1; i < 25; ++i)
            if (i % 5 != 0) {
                auto v = uint8_t((255 * i + 12) / 25);
                e[at++] = Quad(v, v, v);
            }
        return e;
    }();
    return entries;
}
