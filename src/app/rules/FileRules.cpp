#include "FileRules.h"

#include "FolderList.h"
#include "IniFiles.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace {

constexpr const char* kReplacementCharacter = "\xEF\xBF\xBD";

// One piece of a name: a UTF-8 sequence, or a byte that is none, with how it shows.
struct TNamePiece {
    std::string Bytes;
    std::string Shown;
};

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The one name in the folder whose bytes show as shown; nothing when none or several do.
std::optional<std::string> OnlyNameShownAs(const std::string& folder, const std::string& shown)
{
    std::optional<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? "." : folder, error)) {
        const std::string name = entry.path().filename().string();
        if (ShownFileName(name) != shown)
            continue;
        if (found)
            return std::nullopt;
        found = name;
    }
    return found;
}

std::vector<TNamePiece> NamePieces(const std::string& bytes)
{
    std::vector<TNamePiece> pieces;
    for (size_t i = 0; i < bytes.size();) {
        const size_t len = Utf8SequenceAt(bytes, i);
        if (len == 0) {
            pieces.push_back({ bytes.substr(i, 1), kReplacementCharacter });
            ++i;
        } else {
            pieces.push_back({ bytes.substr(i, len), bytes.substr(i, len) });
            i += len;
        }
    }
    return pieces;
}

} // namespace

std::string FileUri(const std::string& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            uri += char(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

std::vector<uint8_t> UriListData(const std::string& path)
{
    std::string text = FileUri(path) + "\r\n";
    return { text.begin(), text.end() };
}

std::vector<uint8_t> GnomeCopiedFilesData(const std::string& path)
{
    std::string text = "copy\n" + FileUri(path);
    return { text.begin(), text.end() };
}

std::string RenamedFileName(const std::string& name, const std::string& extension)
{
    return extension.empty() ? name : name + "." + extension;
}

std::string ShownFileName(const std::string& bytes)
{
    std::string shown;
    for (const TNamePiece& piece : NamePieces(bytes))
        shown += piece.Shown;
    return shown;
}

std::optional<std::string> EditedFileName(const std::string& oldName, const std::string& typed)
{
    // Each byte shown as U+FFFD and kept gives back two of the three bytes it shows as, so a typed name longer
    // than that allows cannot fit any file system: the rename refuses it.
    const std::string oldShown = ShownFileName(oldName);
    if (typed.size() > kMaxFileNameBytes + (oldShown.size() - oldName.size()))
        return typed;
    // The longest run of characters that the typed text still shows in the old order keeps the old bytes; the rest
    // is what the user typed.
    const std::vector<TNamePiece> old = NamePieces(oldName);
    const std::vector<TNamePiece> now = NamePieces(typed);
    const size_t n = old.size(), m = now.size();
    std::vector<std::vector<uint16_t>> kept(n + 1, std::vector<uint16_t>(m + 1, 0));
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            kept[i][j] = old[i].Shown == now[j].Shown ? uint16_t(kept[i + 1][j + 1] + 1)
                                                      : std::max(kept[i + 1][j], kept[i][j + 1]);
    std::string name;
    size_t i = 0, j = 0;
    while (j < m) {
        if (i < n && old[i].Shown == now[j].Shown && kept[i][j] == kept[i + 1][j + 1] + 1) {
            name += old[i++].Bytes;
            ++j;
        } else if (i < n && kept[i + 1][j] >= kept[i][j + 1]) {
            ++i;
        } else {
            name += now[j++].Bytes;
        }
    }
    if (ShownFileName(name) != typed)
        return std::nullopt;
    return name;
}

std::string ChosenFilePath(const std::string& currentFile, const std::string& chosen)
{
    const auto split = [](const std::string& path) {
        std::vector<std::string> parts;
        size_t start = 0;
        for (size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1)
            parts.push_back(path.substr(start, slash - start));
        parts.push_back(path.substr(start));
        return parts;
    };
    const std::vector<std::string> old = split(currentFile);
    const std::vector<std::string> now = split(chosen);
    std::string path;
    bool inPlace = true;
    for (size_t i = 0; i + 1 < now.size(); ++i) {
        // A folder that is there under the chosen bytes is the one the dialog went into.
        inPlace = inPlace && i + 1 < old.size() && ShownFileName(old[i]) == now[i]
            && (old[i] == now[i] || !Exists(path + now[i]));
        path += (inPlace ? old[i] : now[i]) + "/";
    }
    const std::string& name = now.back();
    if (name.find(kReplacementCharacter) == std::string::npos || Exists(path + name))
        return path + name;
    const std::string& oldName = old.back();
    if (name == ShownFileName(oldName))
        return path + oldName;
    // The name the dialog offers: the current one without its extension, to which the chosen type adds its own.
    const std::string oldStem = oldName.substr(0, std::min(oldName.rfind('.'), oldName.size()));
    const std::string stem = name.substr(0, std::min(name.rfind('.'), name.size()));
    if (stem == ShownFileName(oldStem))
        return path + oldStem + name.substr(stem.size());
    return path + OnlyNameShownAs(path, name).value_or(name);
}

bool IsAcceptableFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos;
}

TAfterDelete AfterDelete(std::vector<std::string> list, const std::string& path)
{
    TAfterDelete after;
    int index = IndexOfFile(list, path);
    if (index == 0) {
        after.OpenIndex = list.empty() ? 0 : 1;
    } else {
        list.erase(list.begin() + (index - 1));
        // The file that followed takes the place; after the last one, the new last one.
        after.OpenIndex = index <= int(list.size()) ? index : int(list.size());
    }
    after.List = std::move(list);
    return after;
}
