#pragma once

// Small raster files built in memory by the tests, and a loader for them.

#include "RasterFormats.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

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
// Data packed as one zlib stream by zlib's own compressor.
inline Bytes Deflate(const Bytes& data)
{
    uLongf size = compressBound(uLong(data.size()));
    Bytes packed(size);
    if (compress2(packed.data(), &size, data.data(), uLong(data.size()), 9) != Z_OK)
        return {};
    packed.resize(size);
    return packed;
}

// Data packed as TIFF LZW: codes most significant bit first with the early width change, or in the old style of
// the writers before 1991, least significant bit first with the width changing one code later. A full table is
// cleared.
inline Bytes TiffLzw(const Bytes& data, bool oldStyle = false)
{
    constexpr int Clear = 256, End = 257, First = 258;
    Bytes out;
    uint64_t acc = 0;
    int bits = 0, width = 9, next = First;
    auto putCode = [&](int code) {
        if (oldStyle) {
            acc |= uint64_t(code) << bits;
            for (bits += width; bits >= 8; bits -= 8, acc >>= 8)
                out.push_back(uint8_t(acc));
        } else {
            acc = acc << width | uint64_t(code);
            for (bits += width; bits >= 8; bits -= 8)
                out.push_back(uint8_t(acc >> (bits - 8)));
            acc &= (uint64_t(1) << bits) - 1;
        }
    };
    // The reader adds an entry after every code but the first, so the width grows when it reads the code after.
    auto added = [&] {
        if (++next == (1 << width) + (oldStyle ? 1 : 0) && width < 12)
            ++width;
    };
    std::vector<uint16_t> table(4096 * 256, 0); // code of (prefix, byte), 0 when not defined
    putCode(Clear);
    if (!data.empty()) {
        int prefix = data[0];
        for (size_t i = 1; i < data.size(); ++i) {
            const size_t key = size_t(prefix) * 256 + data[i];
            if (table[key] != 0) {
                prefix = table[key];
                continue;
            }
            putCode(prefix);
            table[key] = uint16_t(next);
            added();
            if (next == 4094) {
                putCode(Clear);
                std::fill(table.begin(), table.end(), 0);
                next = First;
                width = 9;
            }
            prefix = data[i];
        }
        putCode(prefix);
        added();
    }
    putCode(End);
    if (bits > 0)
        out.push_back(uint8_t(oldStyle ? acc : acc << (8 - bits)));
    return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A binary PPM (Colour) or PGM of 16-bit samples for other programs to write pictures from: most lie on either side
// of the halfway point between two 8-bit levels (L x 257 + 128 and + 129), which the nearest level tells apart, the
// rest anywhere.
inline Bytes Pnm16(bool Colour, uint32_t Width, uint32_t Height, unsigned Seed)
{
    const std::string header
        = std::string(Colour ? "P6\n" : "P5\n") + std::to_string(Width) + " " + std::to_string(Height) + "\n65535\n";
    Bytes out(header.begin(), header.end());
    uint32_t state = Seed * 2654435761u + 1;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    const uint64_t samples = uint64_t(Width) * Height * (Colour ? 3 : 1);
    for (uint64_t i = 0; i < samples; ++i) {
        const uint32_t level = next() % 255, kind = next() % 3;
        const uint32_t v = kind == 2 ? next() % 65536 : level * 257 + 128 + kind;
        out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v));
    }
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
    uint16_t ColorMapStart = 0; // index of the first stored entry
};

inline Bytes TargaFile(const TargaSpec& s)
{
    Bytes h(18, 0);
    h[0] = uint8_t(s.Id.size());
    h[1] = s.ColorMapType;
    h[2] = s.ImageType;
    PutLE16(h, 3, s.ColorMapStart);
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

inline void AppendBE16(Bytes& b, uint16_t v)
{
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

// A Photoshop file from its stored rows: Rows holds every row of channel 0, then of channel 1, and so on, each
// already packed when Counts is given (one byte count per row, as PackBits files store them).
struct PSDSpec {
    uint16_t Mode = 3;
    uint16_t Channels = 3;
    uint16_t Depth = 8;
    uint32_t Width = 1, Height = 1;
    const char* Signature = "8BPS";
    uint16_t Compression = 0;
    Bytes ColorModeData;
    Bytes Resources = { '8', 'B', 'I', 'M', 3, 0xED, 0, 0, 0, 0, 0, 0 };
    Bytes Layers = { 0, 0, 0, 0 };
    std::vector<uint16_t> Counts;
    Bytes Data;
};

inline Bytes PSDFile(const PSDSpec& s)
{
    Bytes b(s.Signature, s.Signature + 4);
    AppendBE16(b, 1);
    b.resize(12, 0);
    AppendBE16(b, s.Channels);
    AppendBE32(b, s.Height);
    AppendBE32(b, s.Width);
    AppendBE16(b, s.Depth);
    AppendBE16(b, s.Mode);
    for (const Bytes* section : { &s.ColorModeData, &s.Resources, &s.Layers }) {
        AppendBE32(b, uint32_t(section->size()));
        b.insert(b.end(), section->begin(), section->end());
    }
    AppendBE16(b, s.Compression);
    for (uint16_t c : s.Counts)
        AppendBE16(b, c);
    b.insert(b.end(), s.Data.begin(), s.Data.end());
    return b;
}

inline void AppendLE16(Bytes& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void AppendLE32(Bytes& b, uint32_t v)
{
    AppendLE16(b, uint16_t(v));
    AppendLE16(b, uint16_t(v >> 16));
}

// A Paint Shop Pro file: the attribute block, an optional palette block and a layer bank, laid out as major
// version 3 or a later one.
struct PSPChannel {
    uint16_t ChannelType = 0; // 0 composite, 1 red, 2 green, 3 blue
    Bytes Data; // as stored (already packed for compressed files)
    uint16_t BitmapType = 0; // 0 the image, 1 its transparency mask
    uint32_t UnpackedSize = 0; // 0: the size of Data
    int32_t PackedSize = -1; // -1: the size of Data
};
struct PSPLayer {
    uint8_t Type = 1;
    std::vector<PSPChannel> Channels;
};
struct PSPSpec {
    uint16_t Major = 5;
    int32_t Width = 1, Height = 1;
    uint16_t Compression = 0;
    uint16_t BitDepth = 24;
    bool Grayscale = false;
    double Resolution = 72;
    uint8_t Metric = 1;
    bool HasPalette = false;
    uint32_t PaletteCount = 0; // 0: the entries given
    Bytes Palette; // blue, green, red, reserved per entry
    std::vector<PSPLayer> Layers;
    const char* Signature = "Paint Shop Pro Image File\n\x1a";
};

inline Bytes PSPBlock(const PSPSpec& s, uint16_t Type, const Bytes& Data)
{
    Bytes b = { '~', 'B', 'K', 0 };
    AppendLE16(b, Type);
    if (s.Major == 3)
        AppendLE32(b, uint32_t(Data.size()));
    AppendLE32(b, uint32_t(Data.size()));
    b.insert(b.end(), Data.begin(), Data.end());
    return b;
}

inline Bytes PSPFile(const PSPSpec& s)
{
    Bytes b(32, 0);
    std::copy(s.Signature, s.Signature + std::strlen(s.Signature), b.begin());
    AppendLE16(b, s.Major);
    AppendLE16(b, 0);
    const bool chunks = s.Major > 3;

    Bytes attributes;
    if (chunks)
        AppendLE32(attributes, 46);
    AppendLE32(attributes, uint32_t(s.Width));
    AppendLE32(attributes, uint32_t(s.Height));
    uint8_t resolution[8];
    std::memcpy(resolution, &s.Resolution, 8);
    attributes.insert(attributes.end(), resolution, resolution + 8);
    attributes.push_back(s.Metric);
    AppendLE16(attributes, s.Compression);
    AppendLE16(attributes, s.BitDepth);
    AppendLE16(attributes, 1);
    AppendLE32(attributes, 256);
    attributes.push_back(s.Grayscale ? 1 : 0);
    attributes.resize(attributes.size() + 14, 0);
    b = Concat({ b, PSPBlock(s, 0, attributes) });

    if (s.HasPalette) {
        Bytes palette;
        if (chunks)
            AppendLE32(palette, 8);
        AppendLE32(palette, s.PaletteCount ? s.PaletteCount : uint32_t(s.Palette.size() / 4));
        palette.insert(palette.end(), s.Palette.begin(), s.Palette.end());
        b = Concat({ b, PSPBlock(s, 2, palette) });
    }

    Bytes bank;
    for (const PSPLayer& layer : s.Layers) {
        Bytes data;
        Bytes info(115, 0);
        info[0] = layer.Type;
        if (chunks) {
            const std::string name = "Background";
            AppendLE32(data, uint32_t(4 + 2 + name.size() + info.size() + 3));
            AppendLE16(data, uint16_t(name.size()));
            data.insert(data.end(), name.begin(), name.end());
            data.insert(data.end(), info.begin(), info.end());
            data.insert(data.end(), 3, 0xAB); // fields of later versions, passed over by the chunk length
            AppendLE32(data, 8);
        } else {
            data.resize(256, 'n');
            data.insert(data.end(), info.begin(), info.end());
        }
        AppendLE16(data, 1);
        AppendLE16(data, uint16_t(layer.Channels.size()));
        for (const PSPChannel& c : layer.Channels) {
            Bytes channel;
            if (chunks)
                AppendLE32(channel, 16);
            AppendLE32(channel, c.PackedSize < 0 ? uint32_t(c.Data.size()) : uint32_t(c.PackedSize));
            AppendLE32(channel, c.UnpackedSize ? c.UnpackedSize : uint32_t(c.Data.size()));
            AppendLE16(channel, c.BitmapType);
            AppendLE16(channel, c.ChannelType);
            channel.insert(channel.end(), c.Data.begin(), c.Data.end());
            data = Concat({ data, PSPBlock(s, 5, channel) });
        }
        bank = Concat({ bank, PSPBlock(s, 4, data) });
    }
    return Concat({ b, PSPBlock(s, 3, bank) });
}

// A Dr. Halo CUT picture from its packed rows (each without its length field, which is added).
inline Bytes CUTFile(uint16_t Width, uint16_t Height, const std::vector<Bytes>& Rows)
{
    Bytes b;
    AppendLE16(b, Width);
    AppendLE16(b, Height);
    AppendLE16(b, 0);
    for (const Bytes& row : Rows) {
        AppendLE16(b, uint16_t(row.size()));
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

// A Dr. Halo palette file: a 40-byte header whose word at 12 is the highest index, then red, green and blue words
// per colour in 512-byte blocks that no colour crosses.
inline Bytes PALFile(uint16_t HighestIndex, const std::vector<uint32_t>& Colours)
{
    Bytes b(40, 0);
    b[0] = 'A';
    b[1] = 'H';
    b[2] = 0x0A; // version
    b[6] = 0x0A; // palette file
    PutLE16(b, 12, HighestIndex);
    PutLE16(b, 14, 255);
    PutLE16(b, 16, 255);
    PutLE16(b, 18, 255);
    const char* id = "Dr. Halo";
    std::copy(id, id + 8, b.begin() + 20);
    for (uint32_t c : Colours) {
        if (b.size() % 512 > 506)
            b.resize((b.size() / 512 + 1) * 512, 0);
        AppendLE16(b, uint16_t(c >> 16 & 0xFF));
        AppendLE16(b, uint16_t(c >> 8 & 0xFF));
        AppendLE16(b, uint16_t(c & 0xFF));
    }
    b.resize((b.size() + 511) / 512 * 512, 0);
    return b;
}

// A Wavefront RLA file: the 740-byte header, the row offsets and, per row, the packed channels (red, green, blue,
// then the matte when there is one), each with its length.
struct RLASpec {
    int16_t Left = 0, Right = 0, Bottom = 0, Top = 0;
    uint16_t ColorChannels = 3;
    uint16_t MatteChannels = 0;
    uint16_t Bits = 8;
    std::string Gamma = "1.0";
    std::string ColorSpace = "rgb";
    uint16_t Revision = 0xFFFE;
    std::vector<std::vector<Bytes>> Rows; // file order: the bottom row first when Bottom < Top
};

inline Bytes RLAFile(const RLASpec& s)
{
    Bytes b(740, 0);
    auto put16 = [&](size_t at, int v) { PutBE16(b, at, uint16_t(v)); };
    put16(0, s.Left);
    put16(2, s.Right);
    put16(4, s.Bottom);
    put16(6, s.Top);
    put16(8, s.Left);
    put16(10, s.Right);
    put16(12, s.Bottom);
    put16(14, s.Top);
    put16(18, 0);
    put16(20, s.ColorChannels);
    put16(22, s.MatteChannels);
    put16(26, s.Revision);
    std::copy(s.Gamma.begin(), s.Gamma.begin() + ptrdiff_t(std::min<size_t>(s.Gamma.size(), 16)), b.begin() + 28);
    std::copy(s.ColorSpace.begin(), s.ColorSpace.end(), b.begin() + 580);
    put16(658, s.Bits);
    put16(662, s.Bits);
    Bytes rows;
    const uint32_t dataStart = uint32_t(740 + 4 * s.Rows.size());
    Bytes offsets;
    for (const std::vector<Bytes>& row : s.Rows) {
        AppendBE32(offsets, dataStart + uint32_t(rows.size()));
        for (const Bytes& channel : row) {
            AppendBE16(rows, uint16_t(channel.size()));
            rows.insert(rows.end(), channel.begin(), channel.end());
        }
    }
    return Concat({ b, offsets, rows });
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
