#pragma once

// Fixtures of the resampler tests: generated pictures and the Python reference model.

#include "Graphics.h"
#include "TestSupport.h"

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kvresample {

// A 24-bit picture whose bytes come from a small generator: noise with hard black/white bands, so that
// negative lobes overshoot and clamp.
inline std::unique_ptr<TBitmap> MakePicture(int width, int height, uint32_t seed)
{
    auto bitmap = std::make_unique<TBitmap>(width, height, pf24bit);
    uint32_t state = seed * 2654435761u + 12345u;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bitmap->ScanLine(y);
        for (int x = 0; x < width * 3; ++x) {
            state = state * 1103515245u + 12345u;
            const uint32_t noise = (state >> 16) & 0xFF;
            const int band = (x / 3 + y) % 7;
            row[x] = band == 0 ? 255 : band == 3 ? 0 : uint8_t(noise);
        }
    }
    return bitmap;
}

inline std::vector<uint8_t> PixelsOf(const TBitmap& bitmap)
{
    std::vector<uint8_t> bytes;
    for (int y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* row = bitmap.ScanLine(y);
        bytes.insert(bytes.end(), row, row + int64_t(bitmap.Width()) * 3);
    }
    return bytes;
}

// What the model answered: "ok" with a picture, "error" with a reason, or "code" with the result code.
struct ModelAnswer {
    std::string Status;
    std::string Reason;
    int Code = -1;
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Pixels;
};

inline void AppendPicture(std::ostringstream& out, const TBitmap& bitmap)
{
    out << ' ' << bitmap.Width() << ' ' << bitmap.Height();
    for (uint8_t v : PixelsOf(bitmap))
        out << ' ' << int(v);
}

// Runs the model on "METHOD ARGS" with the source (and, for the area resampler, the destination) picture.
inline ModelAnswer RunModel(const std::string& header, const TBitmap& src, const TBitmap* dst = nullptr)
{
    kvtest::TempDir dir;
    std::ostringstream in;
    in.precision(17);
    in << header;
    AppendPicture(in, src);
    if (dst)
        AppendPicture(in, *dst);
    {
        std::ofstream file(dir.File("in.txt"));
        file << in.str() << '\n';
    }
    const kvtest::RunResult run = kvtest::Run(kvtest::Quote(kvtest::Python()) + " " + kvtest::Quote(KV_RESAMPLE_MODEL)
        + " " + dir.File("in.txt") + " " + dir.File("out.txt"));
    ModelAnswer answer;
    if (run.ExitCode != 0) {
        answer.Status = "model failed";
        answer.Reason = run.Output;
        return answer;
    }
    std::ifstream file(dir.File("out.txt"));
    file >> answer.Status;
    if (answer.Status == "error") {
        file >> answer.Reason;
        return answer;
    }
    if (answer.Status == "code")
        file >> answer.Code;
    file >> answer.Width >> answer.Height;
    int v = 0;
    while (file >> v)
        answer.Pixels.push_back(uint8_t(v));
    return answer;
}

// First differing pixel of two equally sized byte pictures, or "".
inline std::string FirstDifference(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& model, int width)
{
    if (ours.size() != model.size())
        return "sizes differ: " + std::to_string(ours.size()) + " vs " + std::to_string(model.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        if (ours[i] != model[i]) {
            const size_t pixel = i / 3;
            return "pixel (" + std::to_string(pixel % size_t(width)) + ", " + std::to_string(pixel / size_t(width))
                + ") byte " + std::to_string(i % 3) + ": ours " + std::to_string(ours[i]) + ", model "
                + std::to_string(model[i]);
        }
    }
    return "";
}

} // namespace kvresample
