#include "FileRules.h"

#include "FolderList.h"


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
