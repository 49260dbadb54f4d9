/*
 * Gathers the inputs of the metadata tests: the sorted EXIF corpus pictures, the output of the
 * Python oracle script grouped by picture, and the fixtures that make_exif.py writes together with
 * their manifest. Both scripts run through the kvtest shell helpers, and their line output is
 * parsed here into maps. Hex turns raw bytes into text that can be compared with the oracle's
 * lines, and HaveTool lets a test check for a program before it relies on it.
 */
#include "MetadataTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace kvmeta {

std::vector<std::string> CorpusPictures()
{
    std::vector<std::string> files;
    std::string corpus = kvtest::CorpusDir();
    // With no corpus, or no exif folder under it, the list comes back empty so that callers can
    // skip.
    if (corpus.empty() || !std::filesystem::is_directory(corpus + "/exif"))
        return files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(corpus + "/exif")) {
        std::string ext = e.path().extension().string();
        // The extension is lowercased so that ".JPG" and ".Tiff" match as well.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (e.is_regular_file() && (ext == ".jpg" || ext == ".jpeg" || ext == ".tif" || ext == ".tiff"))
            files.push_back(e.path().string());
    }
    // Directory iteration order is unspecified; sorting gives every run the same order.
    std::sort(files.begin(), files.end());
    return files;
}

std::map<std::string, std::vector<std::string>> RunOracle(const std::string& mode, const std::vector<std::string>& files)
{
    std::string command = kvtest::Python() + " " + kvtest::Quote(std::string(KV_SOURCE_DIR) + "/tests/metadata/exif_oracle.py")
        + " " + mode;
    for (const auto& f : files)
        command += " " + kvtest::Quote(f);
    // Stderr is discarded and the exit code is not checked, so only stdout is parsed.
    kvtest::RunResult r = kvtest::Run(command + " 2>/dev/null");
    std::map<std::string, std::vector<std::string>> out;
    std::istringstream lines(r.Output);
    std::string line, current;
    while (std::getline(lines, line)) {
        // rfind at position 0 is a prefix test; any line before the first "FILE " header is stored
        // under the empty key.
        if (line.rfind("FILE ", 0) == 0)
            current = line.substr(5);
        else
            out[current].push_back(line);
    }
    return out;
}

std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    // Each byte becomes two lowercase digits, so "\x01\xab" gives "01ab". Empty input gives "-"
    // instead of an empty string.
    return out.empty() ? "-" : out;
}

bool HaveTool(const std::string& name)
{
    return kvtest::Run("command -v " + kvtest::Quote(name) + " >/dev/null 2>&1").ExitCode == 0;
}

std::vector<TFixture> MakeFixtures(const kvtest::TempDir& dir)
{
    auto made = kvtest::Run(kvtest::Python() + " " + kvtest::Quote(std::string(KV_SOURCE_DIR) + "/tests/metadata/make_exif.py")
        + " " + kvtest::Quote(dir.Path()));
    // EXPECT rather than ASSERT, so a failing script still lets whatever manifest exists be read.
    EXPECT_EQ(made.ExitCode, 0) << made.Output;
    std::vector<TFixture> fixtures;
    std::ifstream manifest(dir.File("manifest.txt"));
    std::string line;
    while (std::getline(manifest, line)) {
        std::istringstream words(line);
        TFixture f;
        words >> f.Name;
        std::string word;
        while (words >> word) {
            size_t eq = word.find('=');
            // A word with no '=' becomes a key with an empty value, so "orient=6 thumb" gives
            // orient→"6" and thumb→"". If a key repeats, its last value is kept.
            f.Facts[word.substr(0, eq)] = eq == std::string::npos ? "" : word.substr(eq + 1);
        }
        fixtures.push_back(f);
    }
    return fixtures;
}

} // namespace kvmeta
