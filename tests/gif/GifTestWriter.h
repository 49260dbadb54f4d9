#pragma once

// A small GIF writer for tests and benchmarks: it builds files with exactly the LZW and block layout a case needs
// (missing clear codes, a full table without clear, odd sub-block sizes, data after the end code).

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace giftest {

struct LzwOptions {
    int MinCodeSize = 8;
    bool InitialClear = true;
    bool ClearWhenFull = true; // else the table stays full and codes stay 12 bits wide
    bool EndCode = true;
};

// The code stream of the pixels, packed least significant bit first.
inline std::vector<uint8_t> EncodeLzw(const std::vector<uint8_t>& pixels, const LzwOptions& o)
{
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int accBits = 0;
    const int clear = 1 << o.MinCodeSize;
    const int eoi = clear + 1;
    int codeSize = o.MinCodeSize + 1;
    int next = clear + 2;
    std::unordered_map<uint32_t, int> table;
    auto emit = [&](int code) {
        acc |= uint32_t(code) << accBits;
        accBits += codeSize;
        while (accBits >= 8) {
            out.push_back(uint8_t(acc));
            acc >>= 8;
            accBits -= 8;
        }
    };
    auto reset = [&] {
        table.clear();
        codeSize = o.MinCodeSize + 1;
        next = clear + 2;
    };
    if (o.InitialClear)
        emit(clear);
    if (!pixels.empty()) {
        int prefix = pixels[0];
        for (size_t i = 1; i < pixels.size(); ++i) {
            uint32_t key = uint32_t(prefix) * 4096 + pixels[i];
            auto found = table.find(key);
            if (found != table.end()) {
                prefix = found->second;
                continue;
            }
            emit(prefix);
            if (next < 4096) {
                table[key] = next++;
                if (next > (1 << codeSize) && codeSize < 12)
                    ++codeSize;
            } else if (o.ClearWhenFull) {
                emit(clear);
                reset();
            }
            prefix = pixels[i];
        }
        emit(prefix);
    }
    if (o.EndCode)
        emit(eoi);
    if (accBits > 0)
        out.push_back(uint8_t(acc));
    return out;
}

struct FrameSpec {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    std::vector<uint8_t> Pixels; // row-major, top row first
    std::vector<uint8_t> LocalMap; // RGB triplets; empty: none
    bool Interlaced = false;
    bool Gce = false;
    int Transparent = -1;
    int Delay = 0;
    int Disposal = 0;
    LzwOptions Lzw;
    int BlockSize = 255;
    int ExtraBlocksAfterData = 0; // sub-blocks of junk after the code stream, before the terminator
    int Loops = -1; // looping extension in front of this frame when >= 0
};

struct GifSpec {
    int Width = 0, Height = 0;
    std::vector<uint8_t> GlobalMap; // RGB triplets; empty: none
    int BackgroundIndex = 0;
    int Loops = -1; // looping extension in front of the first frame when >= 0
    std::vector<FrameSpec> Frames;
    bool Trailer = true;
};

inline void Put16(std::vector<uint8_t>& out, int v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// Size field of a colour table of n entries (padded to a power of two).
inline int TableBits(size_t entries)
{
    int bits = 1;
    while ((size_t(2) << (bits - 1)) < entries)
        ++bits;
    return bits;
}

inline void PutMap(std::vector<uint8_t>& out, const std::vector<uint8_t>& map)
{
    size_t entries = map.size() / 3;
    out.insert(out.end(), map.begin(), map.end());
    size_t padded = size_t(2) << (TableBits(entries) - 1);
    out.insert(out.end(), (padded - entries) * 3, 0);
}

inline std::vector<uint8_t> InterlaceOrder(const std::vector<uint8_t>& pixels, int width, int height)
{
    std::vector<uint8_t> out;
    const int starts[4] = { 0, 4, 2, 1 }, steps[4] = { 8, 8, 4, 2 };
    for (int pass = 0; pass < 4; ++pass)
        for (int y = starts[pass]; y < height; y += steps[pass])
            out.insert(out.end(), pixels.begin() + size_t(y) * width, pixels.begin() + size_t(y + 1) * width);
    return out;
}

inline std::vector<uint8_t> WriteGif(const GifSpec& spec)
{
    std::vector<uint8_t> out = { 'G', 'I', 'F', '8', '9', 'a' };
    Put16(out, spec.Width);
    Put16(out, spec.Height);
    uint8_t packed = 0;
    if (!spec.GlobalMap.empty())
        packed = uint8_t(0x80 | 0x70 | (TableBits(spec.GlobalMap.size() / 3) - 1));
    out.push_back(packed);
    out.push_back(uint8_t(spec.BackgroundIndex));
    out.push_back(0);
    if (!spec.GlobalMap.empty())
        PutMap(out, spec.GlobalMap);
    auto putLoop = [&out](int loops) {
        const std::string app = "NETSCAPE2.0";
        out.push_back('!');
        out.push_back(0xFF);
        out.push_back(11);
        out.insert(out.end(), app.begin(), app.end());
        out.push_back(3);
        out.push_back(1);
        Put16(out, loops);
        out.push_back(0);
    };
    if (spec.Loops >= 0)
        putLoop(spec.Loops);
    for (const FrameSpec& f : spec.Frames) {
        if (f.Loops >= 0)
            putLoop(f.Loops);
        if (f.Gce) {
            out.insert(out.end(), { '!', 0xF9, 4 });
            out.push_back(uint8_t((f.Disposal & 7) << 2 | (f.Transparent >= 0 ? 1 : 0)));
            Put16(out, f.Delay);
            out.push_back(uint8_t(f.Transparent >= 0 ? f.Transparent : 0));
            out.push_back(0);
        }
        out.push_back(',');
        Put16(out, f.Left);
        Put16(out, f.Top);
        Put16(out, f.Width);
        Put16(out, f.Height);
        uint8_t fp = f.Interlaced ? 0x40 : 0;
        if (!f.LocalMap.empty())
            fp |= uint8_t(0x80 | (TableBits(f.LocalMap.size() / 3) - 1));
        out.push_back(fp);
        if (!f.LocalMap.empty())
            PutMap(out, f.LocalMap);
        out.push_back(uint8_t(f.Lzw.MinCodeSize));
        std::vector<uint8_t> pixels = f.Interlaced ? InterlaceOrder(f.Pixels, f.Width, f.Height) : f.Pixels;
        std::vector<uint8_t> codes = EncodeLzw(pixels, f.Lzw);
        for (size_t at = 0; at < codes.size();) {
            size_t n = std::min(codes.size() - at, size_t(f.BlockSize));
            out.push_back(uint8_t(n));
            out.insert(out.end(), codes.begin() + at, codes.begin() + at + n);
            at += n;
        }
        for (int i = 0; i < f.ExtraBlocksAfterData; ++i)
            out.insert(out.end(), { 3, 0xAB, 0xCD, 0xEF });
        out.push_back(0);
    }
    if (spec.Trailer)
        out.push_back(';');
    return out;
}

// A grey ramp colour table of n entries.
inline std::vector<uint8_t> RampMap(int n, int tint = 0)
{
    std::vector<uint8_t> map;
    for (int i = 0; i < n; ++i) {
        uint8_t v = uint8_t(n > 1 ? i * 255 / (n - 1) : 0);
        map.insert(map.end(), { v, uint8_t(v ^ tint), uint8_t(255 - v) });
    }
    return map;
}

// Deterministic pixels below 2^bits with runs, so that strings of several lengths appear.
inline std::vector<uint8_t> PatternPixels(int width, int height, int bits, uint32_t seed = 1)
{
    std::vector<uint8_t> p(size_t(width) * height);
    uint32_t s = seed;
    for (size_t i = 0; i < p.size(); ++i) {
        s = s * 1103515245u + 12345u;
        p[i] = uint8_t(((s >> 16) % 5 == 0 ? (s >> 8) : (i / 3)) & ((1u << bits) - 1));
    }
    return p;
}

} // namespace giftest
