// The settings store reads a text file that users may edit by hand: any bytes must give a store or a file
// set aside, never a crash.
#include "Registry.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
std::string StoreFolder()
{
    static std::string dir = [] {
        char name[] = "/tmp/kv-fuzz-registry-XXXXXX";
        std::string made = mkdtemp(name) ? name : "/tmp";
        setenv("KV_CONFIG_DIR", made.c_str(), 1);
        TRegistry::SetStoreReportHandler([](const TStoreReport&) {});
        return made;
    }();
    return dir;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string file = StoreFolder() + "/HKEY_CURRENT_USER.txt";
    if (FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    try {
        TRegistry reg;
        if (reg.OpenKey("SOFTWARE\\Kestrom Viewer\\version 3.04", false)) {
            reg.ValueExists("Filter1");
            reg.ReadString("Skin");
            reg.ReadInteger("Filter1");
        }
        reg.OpenKey("a", true);
        reg.WriteString("b", "c");
    } catch (const ERegistryException&) {
    }
    unlink((file + ".bad").c_str());
    return 0;
}
