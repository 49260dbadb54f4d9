#pragma once

// The file commands' rules without a window: the clipboard's texts of a copied file, the new name of a rename and
// what the folder list shows after a delete.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// "file://" and the path's bytes, percent-encoded except for unreserved characters and '/', so that any byte of
// a name (a blank, '#', '%', UTF-8 or not) comes back as it was.
std::string FileUri(const std::string& path);
// The clipboard data of one copied file: "text/uri-list" (the URI and CRLF) and "x-special/gnome-copied-files"
// ("copy", a line feed and the URI), as file managers read them.
inline constexpr const char* kUriListFormat = "text/uri-list";
inline constexpr const char* kGnomeCopiedFilesFormat = "x-special/gnome-copied-files";
std::vector<uint8_t> UriListData(const std::string& path);
std::vector<uint8_t> GnomeCopiedFilesData(const std::string& path);

// The name a rename gives: name + "." + extension, or the name alone for an empty extension.
std::string RenamedFileName(const std::string& name, const std::string& extension);
// A file name as the window shows it (UTF-8): its UTF-8 sequences as they are, every other byte as U+FFFD.
std::string ShownFileName(const std::string& bytes);
// The bytes of a name edited from the shown form of oldName (typed: the edited text, UTF-8). The parts the user
// left as they were keep the old bytes, the rest is the typed UTF-8, so an unchanged name gives oldName. Nothing
// when those bytes would not show as typed (kept bytes that would join the typed ones into other characters).
std::optional<std::string> EditedFileName(const std::string& oldName, const std::string& typed);
// The path a save dialog's choice names, the dialog showing bytes that are not UTF-8 as U+FFFD as the window does.
// The folders of the current file's path that the choice still shows in place keep their bytes, unless a folder
// is there under the chosen bytes. A name with U+FFFD that is not there as chosen is the current file's when it
// shows as the current name, or as the current name without its extension and another extension after it (the
// offered name and a type); else the one file of that folder whose bytes show as it. Any other name is as chosen.
std::string ChosenFilePath(const std::string& currentFile, const std::string& chosen);
// A name a file can take within its folder: not empty, not "." or "..", no '/' and no NUL.
bool IsAcceptableFileName(const std::string& name);
// The longest name file systems take, in bytes; the rename refuses a longer one itself.
inline constexpr size_t kMaxFileNameBytes = 255;

// After the file at path is deleted: the list without its entry, and the entry to open (1-based index into the
// new list) or 0 for the notice that the folder is empty. A path that is not in the list leaves the list as it
// is and opens its first entry.
struct TAfterDelete {
    std::vector<std::string> List;
    int OpenIndex = 0;
};
TAfterDelete AfterDelete(std::vector<std::string> list, const std::string& path);
