/*
 * Builds the viewer's folder list. ReadFolder reads a folder's entries, keys each name with
 * FolderKey and sorts them, and ScanFolder and ScanFolderRecursive keep the files whose extension
 * has a show routine. FolderOrderLess gives the same order for names from elsewhere. IndexOfFile
 * and NavigationTarget work on 1-based positions in the resulting list, with 0 or nothing meaning
 * none. The cache folder is resolved from environment variables at each call.
 */
#include "FolderList.h"

#include "IniFiles.h"
#include "OpenRules.h"
#include "SysUtils.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cwctype>
#include <dirent.h>
#include <locale.h>
#include <memory>
#include <sys/stat.h>

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

bool IsDotEntry(const char* name)
{
    // Matches exactly "." and "..", not other names that start with dots, such as "..x".
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// A real folder, not a symbolic link to one.
bool IsRealDirectory(const std::string& path, const dirent* entry)
{
    // DT_DIR comes only for a real folder, and a link reports its own type, so links are skipped;
    // only DT_UNKNOWN falls back to lstat, which does not follow links either.
    if (entry->d_type == DT_DIR)
        return true;
    if (entry->d_type != DT_UNKNOWN)
        return false;
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Decodes UTF-8 into upper-cased UTF-16 code units; a byte that starts no valid sequence becomes 0xFFFF + 1 +
// the byte (above every code unit), so such names sort after the others and apart from each other.
std::vector<uint32_t> FolderKey(const std::string& name)
{
    // The locale is made once; if C.UTF-8 is not there, newlocale gives null and only ASCII is
    // upper-cased below.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    std::vector<uint32_t> key;
    key.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        uint32_t cp = 0;
        const size_t len = Utf8SequenceAt(name, i, &cp);
        if (len == 0) {
            // e.g. a lone byte 0xE9 gives 0x100E9, above every UTF-16 unit, and different bytes
            // stay different.
            key.push_back(0x10000u + static_cast<unsigned char>(name[i]));
            ++i;
            continue;
        }
        i += len;
        if (cp < 0x10000) {
            // The file system's upper-case table covers the basic plane only.
            wint_t upper = utf8 ? towupper_l(wint_t(cp), utf8) : (cp < 0x80 ? wint_t(std::toupper(int(cp))) : cp);
            // An upper case outside the basic plane keeps the original code point.
            key.push_back(upper < 0x10000 ? uint32_t(upper) : cp);
        } else {
            // Supplementary characters become a surrogate pair without case mapping, e.g. U+1F600
            // gives 0xD83D, 0xDE00.
            cp -= 0x10000;
            key.push_back(0xD800 + (cp >> 10));
            key.push_back(0xDC00 + (cp & 0x3FF));
        }
    }
    return key;
}

struct TFolderEntry {
    std::vector<uint32_t> Key;
    std::string Name;
    bool IsFolder; // a real folder, not a link to one
    bool operator<(const TFolderEntry& other) const
    {
        // Names with equal keys, such as "a.jpg" and "A.JPG", are ordered by raw bytes, so the
        // order is total and the same on every read.
        return Key != other.Key ? Key < other.Key : Name < other.Name;
    }
};

// The entries of a folder without "." and "..", in the folder order.
std::vector<TFolderEntry> ReadFolder(const std::string& base)
{
    std::vector<TFolderEntry> entries;
    std::unique_ptr<DIR, DirCloser> dir(opendir(base.c_str()));
    if (!dir)
        return entries;
    while (const dirent* entry = readdir(dir.get())) {
        if (entry->d_name[0] == 0 || IsDotEntry(entry->d_name))
            continue;
        entries.push_back({ FolderKey(entry->d_name), entry->d_name, IsRealDirectory(base + entry->d_name, entry) });
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

} // namespace

bool FolderOrderLess(const std::string& a, const std::string& b)
{
    std::vector<uint32_t> ka = FolderKey(a), kb = FolderKey(b);
    if (ka != kb)
        return ka < kb;
    return a < b; // std::string compares its chars as unsigned bytes
}

bool IsSupportedFile(const std::string& name)
{
    // The extensions the viewer opens are those the open routine has a show routine for.
    return ShowRoutineFor(CurrentFileExtOf(name)) != TShowRoutine::Unknown;
}

std::vector<std::string> ScanFolder(const std::string& folder)
{
    std::vector<std::string> list;
    std::string base = IncludeTrailingPathDelimiter(folder);
    for (const auto& entry : ReadFolder(base))
        if (IsSupportedFile(entry.Name))
            list.push_back(base + entry.Name);
    return list;
}

void ScanFolderRecursive(const std::string& folder, std::vector<std::string>& list)
{
    std::string base = IncludeTrailingPathDelimiter(folder);
    for (const auto& entry : ReadFolder(base)) {
        // Sub-folders are walked where they sort, so their files sit between the files around
        // them; a real folder is never added itself.
        if (entry.IsFolder)
            ScanFolderRecursive(base + entry.Name, list);
        else if (IsSupportedFile(entry.Name))
            list.push_back(base + entry.Name);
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
        // With an empty current file, Next and Previous do nothing; First and Last still move.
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
        // e.g. count 5 at index 5 gives nothing; at index 2 it gives 5.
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
    // With no variable set the path is empty, and InternetCacheContentDir passes that on as empty
    // instead of making a relative folder.
    return std::string();
}

std::string InternetCacheContentDir()
{
    std::string cache = GetInternetCacheDir();
    return cache.empty() ? std::string() : IncludeTrailingPathDelimiter(cache) + InternetCacheContentName + "/";
}
