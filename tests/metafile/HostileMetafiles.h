#pragma once

// Small metafiles that ask for huge drawing work, as a hostile sender would write them. Each draws a green square
// near its bottom-left corner first, then its heavy records over the rest of a 2000 x 2000 picture.

#include "MetafileWriter.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace mftest {

inline constexpr int kHostileSide = 2000;
inline constexpr uint32_t kHostileGreen = Rgb(0, 255, 0);

// The green square from (10, side - 90) to (90, side - 10).
inline WmfWriter HostileWmf()
{
    WmfWriter w;
    w.Window(0, 0, kHostileSide, kHostileSide).Pen(0, 5, 0, 0).Brush(1, 0, kHostileGreen);
    w.Rectangle(10, kHostileSide - 90, 90, kHostileSide - 10).Rec(0x01F0, { 1 });
    return w;
}

inline EmfWriter HostileEmf()
{
    EmfWriter e;
    e.Rec(37, { 0x80000008 }).Brush(1, 0, kHostileGreen).Rectangle(10, kHostileSide - 90, 90, kHostileSide - 10);
    return e;
}

inline std::vector<uint8_t> BuildHostile(const WmfWriter& w, int objects = 8)
{
    return w.Build(true, 0, 0, kHostileSide, kHostileSide, 96, objects);
}

inline std::vector<uint8_t> BuildHostile(const EmfWriter& e)
{
    const int frame = kHostileSide * 2540 / 96; // hundredths of a millimetre at 96 per inch
    return e.Build(0, 0, frame, frame);
}

// count fills of the picture above the square, in red.
inline std::vector<uint8_t> WmfFills(int count)
{
    WmfWriter w = HostileWmf();
    w.Brush(1, 0, Rgb(255, 0, 0));
    for (int i = 0; i < count; ++i)
        w.Rectangle(0, 0, kHostileSide, kHostileSide - 100);
    return BuildHostile(w);
}

// count ellipses over the picture above the square with an opaque hatched brush, in blue.
inline std::vector<uint8_t> EmfFills(int count)
{
    EmfWriter e = HostileEmf();
    e.Rec(18, { 2 }).Rec(25, { Rgb(0, 0, 255) }).Brush(2, 2, Rgb(0, 0, 255), 4);
    for (int i = 0; i < count; ++i)
        e.Rec(42, { -1000, -1000, kHostileSide + 1000, kHostileSide - 100 });
    return BuildHostile(e);
}

// A poly-polygon of combs, each points long: teeth from top to bottom of the picture above the square, all of them
// crossing every row, placed left to right.
inline std::vector<uint8_t> WmfComb(int combs, int points)
{
    WmfWriter w = HostileWmf();
    w.Brush(1, 0, Rgb(0, 0, 255)).Rec(0x0106, { 2 }); // winding: the combs cover each other's teeth
    std::vector<uint8_t> raw;
    Put16(raw, uint32_t(combs));
    for (int c = 0; c < combs; ++c)
        Put16(raw, uint32_t(points));
    for (int c = 0; c < combs; ++c)
        for (int i = 0; i < points; ++i) {
            Put16(raw, uint32_t(int64_t(i / 2) * kHostileSide * 2 / points));
            Put16(raw, i % 4 == 1 || i % 4 == 2 ? kHostileSide - 100 : 0);
        }
    w.Rec(0x0538, {}, raw);
    return BuildHostile(w);
}

// A star polygon of 16-bit points: each edge runs nearly across the picture, and every row meets most of them.
inline std::vector<uint8_t> EmfStar(int points)
{
    EmfWriter e = HostileEmf();
    e.Brush(2, 0, Rgb(0, 0, 255));
    std::vector<uint8_t> raw;
    for (int v : { 0, 0, 0, 0, points })
        Put32(raw, uint32_t(v));
    const double radius = (kHostileSide - 100) / 2.0;
    for (int i = 0; i < points; ++i) {
        double angle = 2 * M_PI * double(i) * (points / 2 - 1) / points;
        Put16(raw, uint32_t(std::lround(kHostileSide / 2.0 + radius * std::cos(angle))));
        Put16(raw, uint32_t(std::lround(radius + radius * std::sin(angle))));
    }
    e.Rec(86, {}, raw);
    return BuildHostile(e);
}

// count brushes created without being deleted (the table is full after 65,535), then a rectangle in the first.
inline std::vector<uint8_t> WmfBrushes(int count)
{
    WmfWriter w = HostileWmf();
    for (int i = 0; i < count; ++i)
        w.Rec(0x02FC, { 0, 0xFF, 0, 0 }); // red
    w.Rec(0x012D, { 1 }).Rectangle(500, 500, 1500, 1500);
    return BuildHostile(w);
}

// count pattern brushes of 4096 x 8192 pixels in 64 KB of run-length data each (blue), the last one selected for
// a rectangle.
inline std::vector<uint8_t> WmfPatterns(int count)
{
    std::vector<uint8_t> dib;
    for (uint32_t v : { 40u, 4096u, 8192u })
        Put32(dib, v);
    Put16(dib, 1);
    Put16(dib, 8);
    for (uint32_t v : { 1u, 65536u, 0u, 0u, 2u, 0u, 0xFFu, 0x00FF00u })
        Put32(dib, v);
    dib.resize(dib.size() + 65536, 0); // end-of-line codes: every pixel keeps index 0
    WmfWriter w = HostileWmf();
    for (int i = 0; i < count; ++i)
        w.Rec(0x0142, { 0, 0 }, dib);
    w.Rec(0x012D, { count }).Rectangle(500, 500, 1500, 1500);
    return BuildHostile(w, count + 8);
}

// records texts of n full blocks in a font pixels tall, all placed at one spot (every advance zero), in red.
inline std::vector<uint8_t> EmfStackedText(int records, int pixels, int n = 16384)
{
    EmfWriter e = HostileEmf();
    std::vector<uint8_t> font;
    for (int v : { 3, -pixels, 0, 0, 0, 400, 0, 0 })
        Put32(font, uint32_t(v));
    e.Rec(82, {}, font).Rec(37, { 3 }).Rec(24, { Rgb(255, 0, 0) }).Rec(18, { 1 });
    for (int r = 0; r < records; ++r) {
        std::vector<uint8_t> raw;
        for (int v : { 0, 0, 0, 0, 1, 0, 0, 300, 300, n, 76, 0, 0, 0, 0, 0, 76 + 2 * n })
            Put32(raw, uint32_t(v));
        for (int i = 0; i < n; ++i)
            Put16(raw, 0x2588);
        raw.resize(raw.size() + 4 * size_t(n), 0);
        e.Rec(84, {}, raw);
    }
    return BuildHostile(e);
}

// Region data of these rectangles (left, top, right, bottom each) within bounds of side pixels.
inline std::vector<uint8_t> RegionData(const std::vector<std::array<int, 4>>& rects, int side)
{
    std::vector<uint8_t> data;
    for (int v : { 32, 1, int(rects.size()), int(16 * rects.size()), 0, 0, side, side })
        Put32(data, uint32_t(v));
    for (const std::array<int, 4>& r : rects)
        for (int v : r)
            Put32(data, uint32_t(v));
    return data;
}

// Thin stripes, vertical and horizontal, every second pixel: their union or exclusive-or holds one rectangle per
// pixel they leave, far more than the records name.
inline std::vector<std::array<int, 4>> Stripes(int vertical, int horizontal, int length)
{
    std::vector<std::array<int, 4>> rects;
    for (int i = 0; i < vertical; ++i)
        rects.push_back({ 2 * i, 0, 2 * i + 1, length });
    for (int i = 0; i < horizontal; ++i)
        rects.push_back({ 0, 2 * i, length, 2 * i + 1 });
    return rects;
}

// One region of 2,048 vertical and 2,048 horizontal stripes, 4096 pixels long, filled in red.
inline std::vector<uint8_t> EmfCrossingRegion()
{
    EmfWriter e = HostileEmf();
    e.Brush(2, 0, Rgb(255, 0, 0));
    const std::vector<uint8_t> data = RegionData(Stripes(2048, 2048, 4096), 8192);
    e.Rec(71, { 0, 0, 4096, 4096, int64_t(data.size()), 2 }, data);
    return BuildHostile(e);
}

// A clip of the picture's pixels in a checkerboard, made of two records, then count exclusions of a pixel each
// (every one walks the whole clip), then a red fill over the picture above the square.
inline std::vector<uint8_t> EmfCheckerboardClip(int count)
{
    EmfWriter e = HostileEmf();
    const std::vector<uint8_t> vertical = RegionData(Stripes(kHostileSide / 2, 0, kHostileSide), kHostileSide);
    const std::vector<uint8_t> horizontal = RegionData(Stripes(0, kHostileSide / 2, kHostileSide), kHostileSide);
    e.Rec(75, { int64_t(vertical.size()), 5 }, vertical).Rec(75, { int64_t(horizontal.size()), 3 }, horizontal);
    for (int i = 0; i < count; ++i)
        e.Rec(29, { i % kHostileSide, 0, i % kHostileSide + 1, 1 });
    e.Brush(2, 0, Rgb(255, 0, 0)).Rectangle(0, 0, kHostileSide, kHostileSide - 100);
    return BuildHostile(e);
}

// A clip of a million single pixels, the meeting points of vertical and horizontal stripes, then a red fill over
// the picture above the square.
inline std::vector<uint8_t> EmfDottedClip()
{
    EmfWriter e = HostileEmf();
    const std::vector<uint8_t> vertical = RegionData(Stripes(kHostileSide / 2, 0, kHostileSide), kHostileSide);
    const std::vector<uint8_t> horizontal = RegionData(Stripes(0, kHostileSide / 2, kHostileSide), kHostileSide);
    e.Rec(75, { int64_t(vertical.size()), 5 }, vertical).Rec(75, { int64_t(horizontal.size()), 1 }, horizontal);
    e.Brush(2, 0, Rgb(255, 0, 0)).Rectangle(0, 0, kHostileSide, kHostileSide - 100);
    return BuildHostile(e);
}

} // namespace mftest
