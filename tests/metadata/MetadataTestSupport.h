#pragma once

// Helpers of the metadata tests: the corpus pictures with EXIF data and the oracle script's output.

#include "TestSupport.h"

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kvmeta {

// Every JPEG and TIFF of the EXIF corpus, sorted ("" folder: none).
std::vector<std::string> CorpusPictures();

// Runs tests/metadata/exif_oracle.py MODE over the files; its lines grouped by the file they follow.
std::map<std::string, std::vector<std::string>> RunOracle(const std::string& mode, const std::vector<std::string>& files);

std::string Hex(const std::string& bytes);

// Whether a program of that name is on PATH.
bool HaveTool(const std::string& name);

// Runs tests/metadata/make_exif.py into dir and reads its manifest: one "name key=value ..." line per fixture.
struct TFixture {
    std::string Name;
    std::map<std::string, std::string> Facts;
};
std::vector<TFixture> MakeFixtures(const kvtest::TempDir& dir);

} // namespace kvmeta
