#pragma once

// The folder list's rules: which files belong to it, how folders are enumerated, and where each navigation step
// leads. No window: the main window applies the results to its list and opens the file.

#include <optional>
#include <string>
#include <vector>

// True when the upper-case extension of the name (from the last dot, dot included) is one the viewer opens.
bool IsSupportedFile(const std::string& name);

// The order in which an NTFS folder lists its names: names compared by their upper-case forms (Unicode simple
// upper-casing) as UTF-16 code units, ties by their raw bytes. A byte that is not part of UTF-8 counts as a
// code unit of its own, after every character.
bool FolderOrderLess(const std::string& a, const std::string& b);

// The supported entries of one folder (path with or without a trailing separator) as full paths, in the folder
// order. Sub-folders named like a picture are listed too; a missing folder gives an empty list.
std::vector<std::string> ScanFolder(const std::string& folder);

// Appends the supported files of a folder tree in the folder order, depth first at the place each sub-folder is
// met. Symbolic links to folders are not followed, so a link loop cannot make the walk endless.
void ScanFolderRecursive(const std::string& folder, std::vector<std::string>& list);

// 1-based position of the exact (case-sensitive) path, 0 when absent.
int IndexOfFile(const std::vector<std::string>& list, const std::string& file);

// Navigation: the new 1-based index, or nothing when the step does nothing (no wrap).
enum class TNavigation { Next, Previous, First, Last };
std::optional<int> NavigationTarget(TNavigation step, int count, int fileIndex, bool currentFileEmpty);

// The folder that stands in for the browser cache: $KV_CACHE_DIR, else $XDG_CACHE_HOME, else ~/.cache; the cache
// view scans its "Content.IE5" sub-folder.
inline constexpr const char* InternetCacheContentName = "Content.IE5";
std::string GetInternetCacheDir();
std::string InternetCacheContentDir();
