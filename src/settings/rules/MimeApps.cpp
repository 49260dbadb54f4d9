/*
 * Keeps a mimeapps.list text as a vector of lines, each with its own line end, so that Text()
 * joins them back into exactly the input. Associate and Unassociate find a section with
 * FindSection and then a key inside that section's body with FindKey, and change, insert or erase
 * only that one line. The public two-argument forms run the section form on [Default Applications]
 * and then on [Added Associations]. ReadTextFile and WriteTextFileAtomically load and store the
 * text around these edits.
 */
#include "MimeApps.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Trimmed(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return "";
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Any trimmed line framed by brackets counts as a header, so a section's body ends at the next
// such line whatever its name.
bool IsHeader(const std::string& line)
{
    std::string t = Trimmed(line);
    return t.size() >= 2 && t.front() == '[' && t.back() == ']';
}

// A line's content without its line end.
std::string Content(const std::string& line)
{
    return !line.empty() && line.back() == '\n' ? line.substr(0, line.size() - 1) : line;
}

// Always pushes the part after the last ';', so "a;b;" gives {"a","b",""} and "" gives {""}; the
// result is never empty, which lets callers read front().
std::vector<std::string> SplitList(const std::string& value)
{
    std::vector<std::string> items;
    size_t from = 0;
    for (size_t at; (at = value.find(';', from)) != std::string::npos; from = at + 1)
        items.push_back(value.substr(from, at - from));
    items.push_back(value.substr(from));
    return items;
}

// Joins with ';' between items, so {"a","b",""} becomes "a;b;" again.
std::string JoinList(const std::vector<std::string>& items)
{
    std::string out;
    for (size_t i = 0; i < items.size(); ++i)
        out += (i ? ";" : "") + items[i];
    return out;
}

} // namespace

// Each piece runs up to and including its '\n', and a final piece without one is kept as it is;
// empty text gives no lines, so no stored line is ever empty.
TMimeAppsList::TMimeAppsList(const std::string& text)
{
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        end = end == std::string::npos ? text.size() : end + 1;
        FLines.push_back(text.substr(from, end - from));
        from = end;
    }
}

std::string TMimeAppsList::Text() const
{
    std::string out;
    for (const auto& line : FLines)
        out += line;
    return out;
}

// The first line whose trimmed text equals "[name]" wins; the body ends at the next header or at
// the end of the lines.
bool TMimeAppsList::FindSection(const std::string& name, size_t& first, size_t& end) const
{
    const std::string header = "[" + name + "]";
    for (size_t i = 0; i < FLines.size(); ++i) {
        if (Trimmed(FLines[i]) != header)
            continue;
        first = i + 1;
        end = first;
        while (end < FLines.size() && !IsHeader(FLines[end]))
            ++end;
        return true;
    }
    return false;
}

// Only the trimmed text before the first '=' is compared; lines without '=' are passed over.
size_t TMimeAppsList::FindKey(const std::string& key, size_t first, size_t end) const
{
    for (size_t i = first; i < end; ++i) {
        size_t eq = FLines[i].find('=');
        if (eq != std::string::npos && Trimmed(FLines[i].substr(0, eq)) == key)
            return i;
    }
    return std::string::npos;
}

void TMimeAppsList::Associate(const std::string& section, const std::string& mimeType, const std::string& desktopId)
{
    size_t first = 0, end = 0;
    if (!FindSection(section, first, end)) {
        // A last line without a line end gets one, so that the new header does not run on from it.
        if (!FLines.empty() && FLines.back().back() != '\n')
            FLines.back() += '\n';
        FLines.push_back("[" + section + "]\n");
        first = end = FLines.size();
    }
    size_t at = FindKey(mimeType, first, end);
    if (at == std::string::npos) {
        // After the section's last non-blank line, so that blank separators stay before the next section.
        size_t insert = end;
        while (insert > first && Trimmed(FLines[insert - 1]).empty())
            --insert;
        // Only the file's last line can lack its '\n', and it would otherwise join the inserted
        // entry.
        if (insert > 0 && FLines[insert - 1].back() != '\n')
            FLines[insert - 1] += '\n';
        FLines.insert(FLines.begin() + std::ptrdiff_t(insert), mimeType + "=" + desktopId + ";\n");
        return;
    }
    std::string& line = FLines[at];
    const std::string content = Content(line);
    // The line's own ending, "\n" or nothing, is kept for the rewritten line.
    const std::string ending = line.substr(content.size());
    const size_t eq = content.find('=');
    std::vector<std::string> items = SplitList(content.substr(eq + 1));
    if (Trimmed(items.front()) == desktopId)
        return; // already first
    std::erase_if(items, [&](const std::string& item) { return Trimmed(item) == desktopId; });
    // An empty list gets the bare name, so that taking it out again leaves the line as it was.
    std::string rest = JoinList(items);
    // For "text/plain=b.desktop;a.desktop;" and a.desktop, the items {"b.desktop","a.desktop",""}
    // become {"b.desktop",""}, rest is "b.desktop;", and the line becomes
    // "text/plain=a.desktop;b.desktop;".
    line = content.substr(0, eq + 1) + desktopId + (rest.empty() && items.size() <= 1 ? "" : ";") + rest + ending;
}

void TMimeAppsList::Unassociate(const std::string& section, const std::string& mimeType, const std::string& desktopId)
{
    size_t first = 0, end = 0;
    if (!FindSection(section, first, end))
        return;
    size_t at = FindKey(mimeType, first, end);
    if (at == std::string::npos)
        return;
    std::string& line = FLines[at];
    const std::string content = Content(line);
    const std::string ending = line.substr(content.size());
    const size_t eq = content.find('=');
    const std::string value = content.substr(eq + 1);
    // A line holding only this application, as Associate writes it, goes whole; a line in any
    // other form stays, even when its list ends up empty.
    if (value == desktopId + ";") {
        FLines.erase(FLines.begin() + std::ptrdiff_t(at));
        return;
    }
    std::vector<std::string> items = SplitList(value);
    if (std::erase_if(items, [&](const std::string& item) { return Trimmed(item) == desktopId; }) == 0)
        return;
    line = content.substr(0, eq + 1) + JoinList(items) + ending;
}

void TMimeAppsList::Associate(const std::string& mimeType, const std::string& desktopId)
{
    // Each call adds its own section when it is missing, so a new file gets [Default Applications]
    // first.
    Associate(DefaultSection, mimeType, desktopId);
    Associate(AddedSection, mimeType, desktopId);
}

void TMimeAppsList::Unassociate(const std::string& mimeType, const std::string& desktopId)
{
    Unassociate(DefaultSection, mimeType, desktopId);
    Unassociate(AddedSection, mimeType, desktopId);
}

// The first non-blank item decides; an empty list, a missing key or a missing section all mean not
// the default.
bool TMimeAppsList::IsDefault(const std::string& mimeType, const std::string& desktopId) const
{
    size_t first = 0, end = 0;
    if (!FindSection(DefaultSection, first, end))
        return false;
    size_t at = FindKey(mimeType, first, end);
    if (at == std::string::npos)
        return false;
    const std::string content = Content(FLines[at]);
    for (const auto& item : SplitList(content.substr(content.find('=') + 1)))
        if (!Trimmed(item).empty())
            return Trimmed(item) == desktopId;
    return false;
}

std::string ReadTextFile(const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A file that does not open leaves the input stream failed, so "" comes back.
    return in ? text.str() : std::string();
}

bool WriteTextFileAtomically(const std::string& fileName, const std::string& text)
{
    std::string target = fileName;
    char resolved[PATH_MAX];
    struct stat st;
    // Only a symbolic link is resolved, so that the rename replaces the file it points to and not
    // the link; when realpath fails, the link path itself is the target.
    if (lstat(fileName.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && realpath(fileName.c_str(), resolved))
        target = resolved;
    // Beside the target, so that the rename stays in one directory; mkostemp fills in the X's and
    // opens the file exclusively.
    std::string temp = target + ".kv-XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = true;
    // Retries on EINTR and goes on after short writes; a write that returns zero or fails stops
    // the loop with ok false.
    for (size_t done = 0; ok && done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += n > 0 ? size_t(n) : 0;
    }
    // The new file takes the existing target's permission bits; with no target it keeps the mode
    // mkostemp gave it.
    if (stat(target.c_str(), &st) == 0)
        fchmod(fd, st.st_mode & 07777);
    // close runs whatever ok is, and rename happens only after a full write and a clean close.
    ok = close(fd) == 0 && ok && rename(temp.c_str(), target.c_str()) == 0;
    if (!ok)
        unlink(temp.c_str());
    return ok;
}
