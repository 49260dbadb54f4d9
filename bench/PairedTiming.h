#pragma once

// Ours and a peer timed in turn (ours, peer, ours, peer ...) inside one benchmark, so that the drift of a shared
// machine falls on both alike. The figures that count are the median of the per-pair ratios ours / peer and the
// medians of each side, reported as counters; the benchmark's own time is the sum of both sides.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kvbench {

inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs ours and peer once per iteration; a peer that answers false stops the run with message.
inline void TimePair(benchmark::State& state, const std::function<void()>& ours, const std::function<bool()>& peer,
    const std::string& message = "the peer failed")
{
    using Clock = std::chrono::steady_clock;
    std::vector<double> oursMs, peerMs, ratios;
    for (auto _ : state) {
        auto t0 = Clock::now();
        ours();
        auto t1 = Clock::now();
        bool ok = peer();
        auto t2 = Clock::now();
        if (!ok) {
            state.SkipWithError(message.c_str());
            return;
        }
        double a = std::chrono::duration<double, std::milli>(t1 - t0).count();
        double b = std::chrono::duration<double, std::milli>(t2 - t1).count();
        oursMs.push_back(a);
        peerMs.push_back(b);
        ratios.push_back(b > 0 ? a / b : 0);
        state.SetIterationTime((a + b) / 1000);
    }
    state.counters["ours_ms"] = Median(oursMs);
    state.counters["peer_ms"] = Median(peerMs);
    state.counters["ratio"] = Median(ratios);
}

} // namespace kvbench
