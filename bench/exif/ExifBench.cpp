// Reading the metadata of every corpus JPEG and TIFF from memory: our file walk plus the information window's
// lines against libexiv2 opening the same bytes and turning every Exif and IPTC datum into text. Each iteration
// times one pass of ours and one of exiv2 over all files, in turn; the reported ratio is the median of the
// per-pair ratios, since machines here drift within a minute.

#include "Classes.h"
#include "ExifData.h"
#include "InfoRules.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct TSample {
    std::string Bytes;
    bool Tiff;
};

const std::vector<TSample>& Samples()
{
    static const std::vector<TSample> samples = [] {
        std::vector<TSample> out;
        const std::filesystem::path root = std::filesystem::path(KV_CORPUS_DIR) / "exif";
        if (!std::filesystem::is_directory(root))
            return out;
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root))
            files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const auto& path : files) {
            std::string ext = path.extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            const bool tiff = ext == ".tif" || ext == ".tiff";
            if (!tiff && ext != ".jpg" && ext != ".jpeg")
                continue;
            std::ifstream in(path, std::ios::binary);
            out.push_back({ std::string(std::istreambuf_iterator<char>(in), {}), tiff });
        }
        return out;
    }();
    return samples;
}

// Ours: what the information window reads and shows for the file.
size_t OurLines(const TSample& s)
{
    TMemoryStream stream(s.Bytes.data(), s.Bytes.size());
    TimgData reader(255);
    const bool ok = reader.ReadStreamMetadata(stream, s.Tiff);
    TMetadataPages pages = BuildMetadataPages(reader, ok);
    size_t n = 0;
    for (const auto* lines : { &pages.ExifLines, &pages.IptcLines, &pages.ThumbLines })
        for (const std::string& line : *lines)
            n += DisplayText(line).size();
    return n;
}

size_t Exiv2Lines(const TSample& s)
{
    size_t n = 0;
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(s.Bytes.data()), long(s.Bytes.size()));
        image->readMetadata();
        for (const auto& d : image->exifData())
            n += d.toString().size();
        for (const auto& d : image->iptcData())
            n += d.toString().size();
    } catch (const Exiv2::AnyError&) {
        // a file exiv2 rejects costs what it cost until then
    }
    return n;
}

double Seconds(std::chrono::steady_clock::time_point a)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_ExifVsExiv2(benchmark::State& state)
{
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    const auto& samples = Samples();
    if (samples.empty()) {
        state.SkipWithError("shared EXIF corpus not found");
        return;
    }
    std::vector<double> ours, theirs, ratios;
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        for (const auto& s : samples)
            benchmark::DoNotOptimize(OurLines(s));
        const double a = Seconds(t);
        t = std::chrono::steady_clock::now();
        for (const auto& s : samples)
            benchmark::DoNotOptimize(Exiv2Lines(s));
        const double b = Seconds(t);
        ours.push_back(a);
        theirs.push_back(b);
        ratios.push_back(a / b);
    }
    state.counters["files"] = double(samples.size());
    state.counters["ours_ms"] = Median(ours) * 1e3;
    state.counters["exiv2_ms"] = Median(theirs) * 1e3;
    state.counters["ours/exiv2"] = Median(ratios);
}
BENCHMARK(BM_ExifVsExiv2)->Unit(benchmark::kMillisecond)->MinTime(3);

// Ours alone, for profiling.
void BM_ExifOurs(benchmark::State& state)
{
    const auto& samples = Samples();
    for (auto _ : state)
        for (const auto& s : samples)
            benchmark::DoNotOptimize(OurLines(s));
}
BENCHMARK(BM_ExifOurs)->Unit(benchmark::kMillisecond);

} // namespace
