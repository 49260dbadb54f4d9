#pragma once

// Small raster files built in memory by the tests, and a loader for them.

#include "RasterFormats.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rasterfix {

using Bytes = std::vector<uint8_t>;

inline void PutLE16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
inline void PutBE16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
inline void AppendBE32(Bytes& b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(uint8_t(v >> s));
}
inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct TargaSpec {
    uint8_t ImageType = 2;
    uint8_t PixelSize = 24;
    uint16_t Width = 1, Height = 1;
    uint8_t Descriptor = 0x20;
    uint8_t ColorMapType = 0;
    uint8_t ColorMapEntrySize = 0;
    uint16_t ColorMapLength = 0;
    Bytes Id;
    Bytes ColorMap;
    Bytes Pixels;
};

inline Bytes TargaFile(const TargaSpec& s)
{
    Bytes h(18, 0);
    h[0] = uint8_t(s.Id.size());
    h[1] = s.ColorMapType;
    h[2] = s.ImageType;
    PutLE16(h, 5, s.ColorMapLength);
    h[7] = s.ColorMapEntrySize;
    PutLE16(h, 12, s.Width);
    PutLE16(h, 14, s.Height);
    h[16] = s.PixelSize;
    h[17] = s.Descriptor;
    return Concat({ h, s.Id, s.ColorMap, s.Pixels });
}

struct PCXSpec {
    uint8_t Manufacturer = 10;
    uint8_t Version = 5;
    uint8_t Encoding = 0;
    uint8_t BitsPerPixel = 8;
    uint16_t XMin = 0, YMin = 0, XMax = 0, YMax = 0;
    uint16_t HRes = 72, VRes = 72;
    Bytes HeaderPalette; // up to 48 bytes
    uint8_t Planes = 1;
    uint16_t BytesPerLine = 2;
    uint16_t PaletteType = 1;
    Bytes Data;
    Bytes Trailer; // for example the marker 12 and 768 palette bytes
};

inline Bytes PCXFile(const PCXSpec& s)
{
    Bytes h(128, 0);
    h[0] = s.Manufacturer;
    h[1] = s.Version;
    h[2] = s.Encoding;
    h[3] = s.BitsPerPixel;
    PutLE16(h, 4, s.XMin);
    PutLE16(h, 6, s.YMin);
    PutLE16(h, 8, s.XMax);
    PutLE16(h, 10, s.YMax);
    PutLE16(h, 12, s.HRes);
    PutLE16(h, 14, s.VRes);
    for (size_t i = 0; i < s.HeaderPalette.size() && i < 48; ++i)
        h[16 + i] = s.HeaderPalette[i];
    h[65] = s.Planes;
    PutLE16(h, 66, s.BytesPerLine);
    PutLE16(h, 68, s.PaletteType);
    return Concat({ h, s.Data, s.Trailer });
}

// An SGI file from planes given channel by channel, each height rows of width samples, bottom row first.
inline Bytes SGIFile(uint16_t Width, uint16_t Height, const std::vector<Bytes>& Planes, uint8_t BytesPerChannel = 1,
    bool RunLength = false, uint16_t Dimension = 3)
{
    Bytes h(512, 0);
    PutBE16(h, 0, 474);
    h[2] = RunLength ? 1 : 0;
    h[3] = BytesPerChannel;
    PutBE16(h, 4, Dimension);
    PutBE16(h, 6, Width);
    PutBE16(h, 8, Height);
    PutBE16(h, 10, uint16_t(Planes.size()));
    if (!RunLength) {
        Bytes out = h;
        for (const Bytes& p : Planes)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    }
    // Every row as one literal packet followed by the end marker.
    const size_t rowBytes = size_t(Width) * BytesPerChannel;
    const size_t rows = Planes.size() * Height;
    Bytes starts, lengths, data;
    uint32_t offset = uint32_t(512 + rows * 8);
    for (const Bytes& p : Planes) {
        for (size_t r = 0; r < Height; ++r) {
            Bytes packed;
            if (BytesPerChannel == 2)
                packed = { 0x00, uint8_t(0x80 | Width) };
            else
                packed = { uint8_t(0x80 | Width) };
            packed.insert(packed.end(), p.begin() + ptrdiff_t(r * rowBytes), p.begin() + ptrdiff_t((r + 1) * rowBytes));
            packed.insert(packed.end(), BytesPerChannel, 0);
            AppendBE32(starts, offset);
            AppendBE32(lengths, uint32_t(packed.size() / BytesPerChannel));
            offset += uint32_t(packed.size());
            data.insert(data.end(), packed.begin(), packed.end());
        }
    }
    return Concat({ h, starts, lengths, data });
}

inline Bytes AutodeskFile(uint16_t Width, uint16_t Height, const Bytes& Palette, const Bytes& Pixels)
{
    Bytes h(32, 0);
    PutLE16(h, 0, 0x9119);
    PutLE16(h, 2, Width);
    PutLE16(h, 4, Height);
    h[10] = 8;
    Bytes pal = Palette;
    pal.resize(768, 0);
    return Concat({ h, pal, Pixels });
}

// A TIFF directory entry for TiffFile: SHORT, LONG and BYTE values as numbers, RATIONAL values as numerator and
// denominator pairs, ASCII and UNDEFINED values as their bytes (in Values, one number per byte).
struct TiffTag {
    uint16_t Tag;
    uint16_t Type;
    std::vector<uint32_t> Values;
    uint32_t Count = 0; // when not 0, the count written instead of the number of values
};

// A TIFF file: header, the strips, the values that do not fit their entries, then one directory sorted by tag.
// Unless the tags give them, StripOffsets and StripByteCounts are made from the strips.
inline Bytes TiffFile(std::vector<TiffTag> Tags, const std::vector<Bytes>& Strips, bool BigEndian = false)
{
    Bytes out;
    auto put = [&](uint64_t v, int size) {
        for (int i = 0; i < size; ++i)
            out.push_back(uint8_t(v >> (8 * (BigEndian ? size - 1 - i : i))));
    };
    auto has = [&](uint16_t tag) {
        return std::any_of(Tags.begin(), Tags.end(), [tag](const TiffTag& t) { return t.Tag == tag; });
    };
    out = BigEndian ? Bytes { 'M', 'M' } : Bytes { 'I', 'I' };
    put(42, 2);
    put(0, 4); // directory offset, patched below
    std::vector<uint32_t> offsets, counts;
    for (const Bytes& s : Strips) {
        offsets.push_back(uint32_t(out.size()));
        counts.push_back(uint32_t(s.size()));
        out.insert(out.end(), s.begin(), s.end());
    }
    if (!has(273))
        Tags.push_back({ 273, 4, offsets });
    if (!has(279))
        Tags.push_back({ 279, 4, counts });
    std::sort(Tags.begin(), Tags.end(), [](const TiffTag& a, const TiffTag& b) { return a.Tag < b.Tag; });
    auto sizeOf = [](uint16_t type) { return type == 3 ? 2 : type == 4 ? 4 : type == 5 ? 4 : 1; };
    // Values longer than four bytes go before the directory.
    std::vector<uint32_t> where(Tags.size(), 0);
    for (size_t i = 0; i < Tags.size(); ++i) {
        const TiffTag& t = Tags[i];
        if (t.Values.size() * size_t(sizeOf(t.Type)) <= 4)
            continue;
        if (out.size() % 2)
            out.push_back(0);
        where[i] = uint32_t(out.size());
        for (uint32_t v : t.Values)
            put(v, sizeOf(t.Type));
    }
    const uint32_t directory = uint32_t(out.size());
    for (int i = 0; i < 4; ++i)
        out[4 + size_t(i)] = uint8_t(directory >> (8 * (BigEndian ? 3 - i : i)));
    put(Tags.size(), 2);
    for (size_t i = 0; i < Tags.size(); ++i) {
        const TiffTag& t = Tags[i];
        put(t.Tag, 2);
        put(t.Type, 2);
        put(t.Count ? t.Count : uint32_t(t.Type == 5 ? t.Values.size() / 2 : t.Values.size()), 4);
        if (where[i] || t.Values.size() * size_t(sizeOf(t.Type)) > 4) {
            put(where[i], 4);
        } else {
            size_t used = 0;
            for (uint32_t v : t.Values) {
                put(v, sizeOf(t.Type));
                used += size_t(sizeOf(t.Type));
            }
            for (; used < 4; ++used)
                out.push_back(0);
        }
    }
    put(0, 4);
    return out;
}

// The message of the library exception an action raises, "" when it raises none.
inline std::string ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}

inline Bytes Text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

template <class T> std::unique_ptr<T> Load(const Bytes& file)
{
    auto graphic = std::make_unique<T>();
    TMemoryStream stream(file.data(), file.size());
    graphic->LoadFromStream(stream);
    return graphic;
}

// The colour of a pixel as 0xRRGGBB.
inline uint32_t Rgb(const TBitmap& b, int x, int y)
{
    const TColor c = b.GetPixel(x, y);
    return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
}

} // namespace rasterfix
