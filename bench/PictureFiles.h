#pragma once

// The benchmark pictures (4000 x 3000 PNG RGB and RGBA, GIF, BMP, Targa, PPM and a 6000 x 4000 JPEG), written
// once by bench/scripts/make_pictures.py with Pillow into $KV_BENCH_PICTURES, or into a temporary folder that
// goes when the program ends.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kvbench {

class TPictureFiles {
public:
    TPictureFiles()
    {
        if (const char* folder = std::getenv("KV_BENCH_PICTURES")) {
            FDir = folder;
        } else {
            std::string pattern = (std::filesystem::temp_directory_path() / "kvbench-pictures-XXXXXX").string();
            if (mkdtemp(pattern.data()) == nullptr)
                std::abort();
            FDir = pattern;
            FTemporary = true;
        }
        std::string command = std::string(KV_PYTHON) + " " + KV_SOURCE_DIR + "/bench/scripts/make_pictures.py '"
            + FDir + "'";
        if (std::system(command.c_str()) != 0)
            std::abort();
    }
    ~TPictureFiles()
    {
        std::error_code ec;
        if (FTemporary)
            std::filesystem::remove_all(FDir, ec);
    }
    std::string Path(const std::string& name) const { return FDir + "/" + name; }

private:
    std::string FDir;
    bool FTemporary = false;
};

inline const TPictureFiles& Pictures()
{
    static TPictureFiles files;
    return files;
}

} // namespace kvbench
