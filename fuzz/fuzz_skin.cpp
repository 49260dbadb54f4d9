// Skin archives come from anywhere: unpacking any bytes must stay inside its folder, make no link, and the
// checks of what was unpacked must end in a verdict, never a crash.
#include "SkinRules.h"
#include "SysUtils.h"
#include "Unzipper.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
const std::string& Root()
{
    static std::string dir = [] {
        char name[] = "/tmp/kv-fuzz-skin-XXXXXX";
        return std::string(mkdtemp(name) ? name : "/tmp/kv-fuzz-skin");
    }();
    return dir;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string archive = Root() + "/in.kvskin";
    const std::string temp = Root() + "/Skins/Temp/";
    fs::create_directories(temp);
    if (FILE* f = std::fopen(archive.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    TUnZipper unzipper;
    unzipper.BaseDirectory = temp;
    unzipper.FileName = archive;
    try {
        unzipper.UnZipAllFiles();
    } catch (const EUnZipError&) {
    }
    for (const auto& e : fs::recursive_directory_iterator(Root())) {
        bool inside = e.path().parent_path().string() + "/" == temp || e.path() == archive
            || e.path().string() + "/" == Root() + "/Skins/" || e.path().string() + "/" == temp;
        if (e.is_symlink() || !inside)
            std::abort();
    }
    int w = 0, h = 0;
    if (ReadBmpHeaderSize(temp + "Buttons.bmp", w, h) && FileExists(temp + "SkinInfo.txt")) {
        TSkin skin;
        try {
            ReadSkinInfo(temp + "SkinInfo.txt", w, h, skin);
        } catch (const EConvertError&) {
        }
    }
    fs::remove_all(Root() + "/Skins");
    return 0;
}
