#include "FolderList.h"

#include "OpenRules.h"
#include "SysUtils.h"

#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

bool IsDotEntry(const char* name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// A real folder, not a symbolic link to one.
bool IsRealDirectory(const std::string& path, const dirent* entry)
{
    if (entry->d_type == DT_DIR)
        return true;
    if (entry->d_type != DT_UNKNOWN)
        return false;
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

bool IsSupportedFile(const std::string& name)
{
    // The extensions the viewer opens are those the open routine has a show routine for.
    return ShowRoutineFor(CurrentFileExtOf(name)) != TShowRoutine::Unknown;
}

std::vector<std::string> ScanFolder(const std::string& folder)
{
    std::vector<std::string> list;
    std::string base = IncludeTrailingPathDelimiter(folder);
    std::unique_ptr<DIR, DirCloser> dir(opendir(base.c_str()));
    if (!dir)
        return list;
    while (const dirent* entry = readdir(dir.get())) {
        if (entry->d_name[0] == 0 || IsDotEntry(entry->d_name))
            continue;
        if (IsSupportedFile(entry->d_name))
            list.push_back(base + entry->d_name);
    }
    return list;
}

void ScanFolderRecursive(const std::string& folder, std::vector<std::string>& list)
{
    std::string base = IncludeTrailingPathDelimiter(folder);
    std::unique_ptr<DIR, DirCloser> dir(opendir(base.c_str()));
    if (!dir)
        return;
    while (const dirent* entry = readdir(dir.get())) {
        if (IsDotEntry(entry->d_name))
            continue;
        std::string path = base + entry->d_name;
        if (IsRealDirectory(path, entry))
            ScanFolderRecursive(path, list);
        else if (entry->d_type != DT_DIR && IsSupportedFile(entry->d_name))
            list.push_back(path);
    }
}

int IndexOfFile(const std::vector<std::string>& list, const std::string& file)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == file)
            return int(i) + 1;
    return 0;
}

std::optional<int> NavigationTarget(TNavigation step, int count, int fileIndex, bool currentFileEmpty)
{
    if (count <= 0)
        return std::nullopt;
    switch (step) {
    case TNavigation::Next:
        if (!currentFileEmpty && count > fileIndex)
            return fileIndex + 1;
        break;
    case TNavigation::Previous:
        if (!currentFileEmpty && fileIndex >= 2)
            return fileIndex - 1;
        break;
    case TNavigation::First:
        if (fileIndex != 1)
            return 1;
        break;
    case TNavigation::Last:
        if (count != fileIndex)
            return count;
        break;
    }
    return std::nullopt;
}

std::string GetInternetCacheDir()
{
    if (const char* dir = std::getenv("KV_CACHE_DIR"); dir && *dir)
        return dir;
    if (const char* dir = std::getenv("XDG_CACHE_HOME"); dir && *dir)
        return dir;
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.cache";
    return std::string();
}

std::string InternetCacheContentDir()
{
    std::string cache = GetInternetCacheDir();
    return cache.empty() ? std::string() : IncludeTrailingPathDelimiter(cache) + "Content.IE5/";
}
