// Language files and SkinInfo.txt come from outside: the profile reader must take any bytes.
#include "IniFiles.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string file = [] {
        char name[] = "/tmp/kv-fuzz-ini-XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        return std::string(name);
    }();
    if (FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    TIniFile ini(file);
    for (const char* section : { "Info", "Buttons", "Param", "Messages" }) {
        // Values are cut to the profile reader's limit, whatever the file holds.
        for (const auto& line : ini.ReadSectionValues(section))
            if (line.size() > 4 * (TIniFile::MaxValueLength + 1) + line.find('='))
                std::abort();
        if (ini.ReadString(section, "1", "d").size() > 4 * TIniFile::MaxValueLength)
            std::abort();
    }
    return 0;
}
