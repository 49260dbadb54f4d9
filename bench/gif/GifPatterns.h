#pragma once

// The pixels the GIF benchmarks code and decode.

#include <cstdint>
#include <vector>

namespace gifbench {

// Frame `frame` of a w x h animation: smooth bands with some noise, the mix of long and short strings of a real
// picture.
inline std::vector<uint8_t> Pixels(int w, int h, int frame)
{
    std::vector<uint8_t> p(size_t(w) * h);
    uint32_t s = uint32_t(frame) * 7919u + 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            s = s * 1103515245u + 12345u;
            int v = ((x + 3 * frame) / 6 + y / 4 + ((x * y) >> 11)) & 255;
            p[size_t(y) * w + x] = uint8_t((s >> 16) % 11 == 0 ? (s >> 24) : v);
        }
    return p;
}

} // namespace gifbench
