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

// The green square from (10, side - 90) to (90, side - 10), in a picture side pixels square.
inline WmfWriter HostileWmf(int side = kHostileSide)
{
    WmfWriter w;
    w.Window(0, 0, side, side).Pen(0, 5, 0, 0).Brush(1, 0, kHostileGreen);
    w.Rectangle(10, side - 90, 90, side - 10).Rec(0x01F0, { 1 });
    return w;
}

inline EmfWriter HostileEmf(int side = kHostileSide)
{
    EmfWriter e;
    e.Rec(37, { 0x80000008 }).Brush(1, 0, kHostileGreen).Rectangle(10, side - 90, 90, side - 10);
    return e;
}

// The frame of the line and curve pictures below, in hundredths of a millimetre: 571 x 429 pixels at 96 per inch.
inline constexpr int kWideFrameWidth = 15118, kWideFrameHeight = 11339;
inline constexpr int kWideWidth = 571, kWideHeight = 429;

inline std::vector<uint8_t> BuildHostile(const WmfWriter& w, int objects = 8, int side = kHostileSide)
{
    return w.Build(true, 0, 0, side, side, 96, objects);
}

inline std::vector<uint8_t> BuildHostile(const EmfWriter& e, int side = kHostileSide)
{
    const int frame = side * 2540 / 96; // hundredths of a millimetre at 96 per inch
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

// records texts of n full blocks in a font pixels tall, all placed at one spot (every advance zero), in red; with
// columns, through a clip of stripes a pixel wide in every second column.
inline std::vector<uint8_t> EmfStackedText(int records, int pixels, int n = 16384, bool columns = false)
{
    EmfWriter e = HostileEmf();
    if (columns) {
        const std::vector<uint8_t> stripes = RegionData(Stripes(kHostileSide / 2, 0, kHostileSide), kHostileSide);
        e.Rec(75, { int64_t(stripes.size()), 5 }, stripes);
    }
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

// A clip of stripes a pixel wide in every second column, then count red fills of the picture above the square through
// it: each fill is cut to two million spans.
inline std::vector<uint8_t> EmfStripedClipFills(int count)
{
    EmfWriter e = HostileEmf();
    const std::vector<uint8_t> stripes = RegionData(Stripes(kHostileSide / 2, 0, kHostileSide), kHostileSide);
    e.Rec(75, { int64_t(stripes.size()), 5 }, stripes).Brush(2, 0, Rgb(255, 0, 0));
    for (int i = 0; i < count; ++i)
        e.Rectangle(0, 0, kHostileSide, kHostileSide - 100);
    return BuildHostile(e);
}

// count clips each made of two records, vertical stripes and then horizontal ones combined by exclusive or: a
// checkerboard of the picture's pixels, two million rectangles from two thousand; then a red fill over the picture
// above the square.
inline std::vector<uint8_t> EmfCrossingClips(int count)
{
    EmfWriter e = HostileEmf();
    const std::vector<uint8_t> vertical = RegionData(Stripes(kHostileSide / 2, 0, kHostileSide), kHostileSide);
    const std::vector<uint8_t> horizontal = RegionData(Stripes(0, kHostileSide / 2, kHostileSide), kHostileSide);
    for (int i = 0; i < count; ++i)
        e.Rec(75, { int64_t(vertical.size()), 5 }, vertical).Rec(75, { int64_t(horizontal.size()), 3 }, horizontal);
    e.Brush(2, 0, Rgb(255, 0, 0)).Rectangle(0, 0, kHostileSide, kHostileSide - 100);
    return BuildHostile(e);
}

// count fills of the picture above the square, side pixels wide and 100 fewer tall, alternating red and blue: each
// is small enough for the budget, but each hands its rows to Qt's worker threads on a 24-bit target.
inline std::vector<uint8_t> WmfManyFills(int count, int side)
{
    WmfWriter w = HostileWmf(side);
    w.Rec(0x02FC, { 0, 0xFF, 0, 0 }).Rec(0x02FC, { 0, 0, 0xFF, 0 }); // slots 1 and 2
    for (int i = 0; i < count; ++i)
        w.Rec(0x012D, { 1 + i % 2 }).Rectangle(0, 0, side, side - 100);
    return BuildHostile(w, 8, side);
}

inline std::vector<uint8_t> EmfManyFills(int count, int side)
{
    EmfWriter e = HostileEmf(side);
    e.Rec(39, { 2, 0, Rgb(255, 0, 0), 0 }).Rec(39, { 3, 0, Rgb(0, 0, 255), 0 });
    for (int i = 0; i < count; ++i)
        e.Rec(37, { 2 + i % 2 }).Rectangle(0, 0, side, side - 100);
    return BuildHostile(e, side);
}

// The rectangles of a grid of columns x rows cells over the picture above the square, each cell 2 pixels smaller
// than its share of the picture in both directions (left, top, right, bottom each).
inline std::vector<std::array<int, 4>> GridCells(int columns, int rows)
{
    std::vector<std::array<int, 4>> cells;
    const int width = kHostileSide / columns, height = (kHostileSide - 100) / rows;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
            cells.push_back({ x * width, y * height, (x + 1) * width - 2, (y + 1) * height - 2 });
    return cells;
}

// A region record of a grid of cells drawn count times in red (FILLREGION, FRAMEREGION with a frame of 2, PAINTREGION,
// INVERTREGION).
inline std::vector<uint8_t> WmfRegionDraws(uint16_t function, int columns, int rows, int count)
{
    WmfWriter w = HostileWmf();
    w.Brush(1, 0, Rgb(255, 0, 0));
    // header: chain, type, count, size, scans, max scan, bounds; then a scan per row of cells
    const std::vector<std::array<int, 4>> cells = GridCells(columns, rows);
    std::vector<uint8_t> raw;
    for (int v : { 0, 6, 0, 0, 0, rows, 2 * columns, 0, 0, kHostileSide, kHostileSide - 100 })
        Put16(raw, uint32_t(v));
    for (int y = 0; y < rows; ++y) {
        const std::array<int, 4>& first = cells[size_t(y) * size_t(columns)];
        for (int v : { 2 * columns, first[1], first[3] })
            Put16(raw, uint32_t(v));
        for (int x = 0; x < columns; ++x) {
            Put16(raw, uint32_t(cells[size_t(y) * size_t(columns) + size_t(x)][0]));
            Put16(raw, uint32_t(cells[size_t(y) * size_t(columns) + size_t(x)][2]));
        }
        Put16(raw, uint32_t(2 * columns));
    }
    w.Rec(0x06FF, {}, raw); // slot 2
    for (int i = 0; i < count; ++i) {
        if (function == 0x0429)
            w.Rec(function, { 2, 1, 2, 2 });
        else if (function == 0x0228)
            w.Rec(function, { 2, 1 });
        else
            w.Rec(function, { 2 });
    }
    return BuildHostile(w);
}

// The same for the enhanced records (FILLRGN, FRAMERGN, INVERTRGN, PAINTRGN), in device pixels.
inline std::vector<uint8_t> EmfRegionDraws(uint32_t type, int columns, int rows, int count)
{
    EmfWriter e = HostileEmf();
    e.Brush(2, 0, Rgb(255, 0, 0));
    const std::vector<uint8_t> data = RegionData(GridCells(columns, rows), kHostileSide);
    const int64_t size = int64_t(data.size());
    for (int i = 0; i < count; ++i) {
        if (type == 72)
            e.Rec(type, { 0, 0, kHostileSide, kHostileSide, size, 2, 2, 2 }, data);
        else if (type == 71)
            e.Rec(type, { 0, 0, kHostileSide, kHostileSide, size, 2 }, data);
        else
            e.Rec(type, { 0, 0, kHostileSide, kHostileSide, size }, data);
    }
    return BuildHostile(e);
}

// A polyline of points, each line of it running about 125,000 pixels diagonally through the middle of a 571 x 429
// picture, drawn with a dotted pen width pixels wide (blue; 0: one pixel): thousands of dots a line, nearly all of
// them outside.
inline std::vector<uint8_t> EmfDottedPolyline(int points, int width = 0)
{
    EmfWriter e = HostileEmf(kWideHeight);
    e.Pen(2, width > 0 ? 0x10002 : 2, width, Rgb(0, 0, 255)); // PS_DOT, geometric when wide
    std::vector<uint8_t> raw;
    for (int v : { -50000, -40000, 50000, 40000, points })
        Put32(raw, uint32_t(v));
    for (int i = 0; i < points; ++i) {
        const int sway = (i % 64) * 3, side = i % 2 ? 1 : -1;
        Put32(raw, uint32_t(kWideWidth / 2 + side * 50000));
        Put32(raw, uint32_t(kWideHeight / 2 + side * (37500 - sway)));
    }
    e.Rec(4, {}, raw); // POLYLINE
    return e.Build(0, 0, kWideFrameWidth, kWideFrameHeight);
}

// A poly-Bezier of 16-bit points drawn with a pen three pixels wide (red): every curve starts and ends in the middle
// of a 571 x 429 picture and swings out to the corners of the 16-bit plane between.
inline std::vector<uint8_t> EmfWideBezier(int points)
{
    EmfWriter e = HostileEmf(kWideHeight);
    e.Pen(2, 0, 3, Rgb(255, 0, 0));
    std::vector<uint8_t> raw;
    for (int v : { -32768, -32768, 32767, 32767, points })
        Put32(raw, uint32_t(v));
    const int far[4][2] = { { -32000, -32000 }, { 32000, -32000 }, { 32000, 32000 }, { -32000, 32000 } };
    for (int i = 0; i < points; ++i) {
        const int* corner = far[(i / 3 + i % 3) % 4];
        const bool end = i % 3 == 0;
        Put16(raw, uint32_t(end ? kWideWidth / 2 : corner[0]));
        Put16(raw, uint32_t(end ? kWideHeight / 2 : corner[1]));
    }
    e.Rec(85, {}, raw); // POLYBEZIER16
    return e.Build(0, 0, kWideFrameWidth, kWideFrameHeight);
}

// A device-independent picture of side x side pixels in one colour, 24 bits (bytes red, green, blue).
inline std::vector<uint8_t> FlatDib(uint8_t r, uint8_t g, uint8_t b, int side = 2)
{
    const uint32_t stride = (uint32_t(side) * 3 + 3) / 4 * 4;
    std::vector<uint8_t> dib;
    for (uint32_t v : { 40u, uint32_t(side), uint32_t(side) })
        Put32(dib, v);
    Put16(dib, 1);
    Put16(dib, 24);
    for (uint32_t v : { 0u, stride * uint32_t(side), 0u, 0u, 0u, 0u })
        Put32(dib, v);
    for (int row = 0; row < side; ++row) {
        for (int x = 0; x < side; ++x)
            dib.insert(dib.end(), { b, g, r });
        dib.resize(dib.size() + stride - uint32_t(side) * 3, 0);
    }
    return dib;
}

// The blit pictures' side and records: each record's pixels cost about as much as a record may, and there are more
// of them than the budget holds.
inline constexpr int kBlitSide = 6000;
inline constexpr int kBlitCount = 21;

// count picture records (STRETCHDIBITS, STRETCHBLT, ALPHABLEND or TRANSPARENTBLT with rop in its raster operation's
// place) each stretching a picture of picture x picture pixels in cyan over the picture above the square, side pixels
// wide.
inline std::vector<uint8_t> EmfBlits(uint32_t type, uint32_t rop, int count, int side, int picture = 2)
{
    EmfWriter e = HostileEmf(side);
    const std::vector<uint8_t> dib = FlatDib(0, 255, 255, picture);
    const int64_t one = 0x3F800000; // 1.0f
    const int64_t bits = int64_t(dib.size()) - 40, n = picture;
    for (int i = 0; i < count; ++i) {
        if (type == 81)
            e.Rec(type, { 0, 0, side, side, 0, 0, 0, 0, n, n, 80, 40, 120, bits, 0, rop, side, side - 100 }, dib);
        else
            e.Rec(type,
                { 0, 0, side, side, 0, 0, side, side - 100, rop, 0, 0, one, 0, 0, one, 0, 0, 0, 0, 108, 40, 148, bits,
                    n, n },
                dib);
    }
    return BuildHostile(e, side);
}

} // namespace mftest
