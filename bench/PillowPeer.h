#pragma once

// Runs bench/pillow_peer.py beside a benchmark and asks it to time one operation at a time, so that ours and
// Pillow's run interleaved (A B A B ...) in the same minute; machines here drift too much for separate runs.

#include "Graphics.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class TPillowPeer {
public:
    // Writes the picture as a PPM for the peer and starts it; Ready() is false when Pillow cannot run.
    explicit TPillowPeer(const TBitmap& picture)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kvbench-peer-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            return;
        FDir = pattern;
        const std::string ppm = FDir + "/picture.ppm";
        if (!WritePpm(picture, ppm))
            return;
        int toPeer[2], fromPeer[2];
        if (pipe(toPeer) != 0 || pipe(fromPeer) != 0)
            return;
        FPid = fork();
        if (FPid == 0) {
            dup2(toPeer[0], 0);
            dup2(fromPeer[1], 1);
            close(toPeer[1]);
            close(fromPeer[0]);
            const std::string script = std::string(KV_SOURCE_DIR) + "/bench/pillow_peer.py";
            execl(KV_PYTHON, KV_PYTHON, script.c_str(), ppm.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(toPeer[0]);
        close(fromPeer[1]);
        FOut = fdopen(toPeer[1], "w");
        FIn = fdopen(fromPeer[0], "r");
        char line[64] = {};
        FReady = FIn && FOut && std::fgets(line, sizeof line, FIn) && std::string(line) == "ready\n";
    }
    ~TPillowPeer()
    {
        if (FOut)
            std::fclose(FOut);
        if (FIn)
            std::fclose(FIn);
        if (FPid > 0)
            waitpid(FPid, nullptr, 0);
        std::error_code ec;
        if (!FDir.empty())
            std::filesystem::remove_all(FDir, ec);
    }
    TPillowPeer(const TPillowPeer&) = delete;
    TPillowPeer& operator=(const TPillowPeer&) = delete;

    bool Ready() const { return FReady; }
    // Seconds the peer took for one command; negative when it failed.
    double Time(const std::string& command)
    {
        if (!FReady || std::fprintf(FOut, "%s\n", command.c_str()) < 0 || std::fflush(FOut) != 0)
            return -1;
        double seconds = -1;
        if (std::fscanf(FIn, "%lf", &seconds) != 1)
            return -1;
        return seconds;
    }

private:
    static bool WritePpm(const TBitmap& picture, const std::string& path)
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr)
            return false;
        std::fprintf(f, "P6\n%d %d\n255\n", picture.Width(), picture.Height());
        std::vector<uint8_t> row(size_t(picture.Width()) * 3);
        for (int y = 0; y < picture.Height(); ++y) {
            const uint8_t* in = picture.ScanLine(y);
            for (int x = 0; x < picture.Width(); ++x) {
                row[size_t(x) * 3] = in[x * 3 + 2];
                row[size_t(x) * 3 + 1] = in[x * 3 + 1];
                row[size_t(x) * 3 + 2] = in[x * 3];
            }
            std::fwrite(row.data(), 1, row.size(), f);
        }
        return std::fclose(f) == 0;
    }

    std::string FDir;
    pid_t FPid = -1;
    FILE* FOut = nullptr;
    FILE* FIn = nullptr;
    bool FReady = false;
};

// Times ours and the peer's command in pairs, one iteration each; reports both medians and the median of the
// per-pair ratios (ours / Pillow's) as counters. prepare runs untimed before each of ours.
inline void RunInterleaved(benchmark::State& state, TPillowPeer& peer, const std::string& command,
    const std::function<void()>& prepare, const std::function<void()>& ours)
{
    if (!peer.Ready()) {
        state.SkipWithError("Pillow is not available");
        return;
    }
    std::vector<double> kv, pillow, ratios;
    for (auto _ : state) {
        prepare();
        auto start = std::chrono::steady_clock::now();
        ours();
        double mine = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double theirs = peer.Time(command);
        if (theirs <= 0) {
            state.SkipWithError("Pillow failed");
            return;
        }
        state.SetIterationTime(mine);
        kv.push_back(mine);
        pillow.push_back(theirs);
        ratios.push_back(mine / theirs);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["kv_ms"] = median(kv) * 1e3;
    state.counters["pillow_ms"] = median(pillow) * 1e3;
    state.counters["ratio"] = median(ratios);
}
