/*
 * Reads an INI-layout file once, at construction, into a vector of sections, each holding its
 * entries in file order plus a hash index from folded key to entry position; a second index maps
 * folded section names to positions in that vector. The constructor picks one text encoding for
 * the whole file, keeps or converts the bytes to UTF-8, and hands the text to Parse, which only
 * ever adds the first section or key of a name. Every lookup trims and folds the requested name
 * exactly as Parse did before consulting the indexes. The encoding helpers are free functions
 * shared with other readers.
 */
#include "IniFiles.h"

#include <array>
#include <cstdint>

#include "Exceptions.h"
#include "SysUtils.h"

namespace {

// Code points of the Windows-1251 bytes 0x80..0xBF (0x98 is unassigned); 0xC0..0xFF are U+0410..U+044F in order.
constexpr std::array<uint16_t, 64> Cp1251High = { 0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1,
    0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457 };

// Picks the byte count by code point range; e.g. U+0410 is below 0x800, so it becomes 0xC0|0x10 =
// 0xD0 then 0x80|0x10 = 0x90.
void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Only spaces and tabs are stripped, so a string of blanks gives ""; carriage returns never reach
// here because Parse splits lines at them.
std::string TrimBlanks(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// Names compare without case: ASCII letters and the Cyrillic capitals U+0400..U+042F fold to lower case.
std::string FoldName(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c + 32);
        } else if (c == 0xD0 && i + 1 < s.size()) {
            const auto d = static_cast<unsigned char>(s[i + 1]);
            ++i;
            if (d >= 0x80 && d <= 0x8F) { // U+0400..U+040F -> U+0450..U+045F
                out += static_cast<char>(0xD1);
                out += static_cast<char>(d + 0x10);
            } else if (d >= 0x90 && d <= 0x9F) { // U+0410..U+041F -> U+0430..U+043F
                out += static_cast<char>(0xD0);
                out += static_cast<char>(d + 0x20);
            } else if (d >= 0xA0 && d <= 0xAF) { // U+0420..U+042F -> U+0440..U+044F
                out += static_cast<char>(0xD1);
                out += static_cast<char>(d - 0x20);
            } else {
                out += static_cast<char>(c);
                out += static_cast<char>(d);
            }
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Cuts valid UTF-8 text after maxChars code points.
std::string LimitChars(const std::string& s, size_t maxChars)
{
    size_t chars = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // Only bytes that are not continuation bytes (10xxxxxx) are counted, so the cut lands
        // before a lead byte and never splits a sequence; with maxChars 2, "a", U+041F, "b" is cut
        // before "b" after three bytes.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (chars == maxChars)
                return s.substr(0, i);
            ++chars;
        }
    }
    return s;
}

std::string CleanValue(const std::string& raw)
{
    std::string v = TrimBlanks(raw);
    // The value is trimmed first so outer blanks don't hide the quotes, while blanks inside them
    // stay; a lone quote or mismatched pair such as "abc' is kept as written, and the length cut
    // applies after unquoting.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return LimitChars(v, TIniFile::MaxValueLength);
}

} // namespace

size_t Utf8SequenceAt(const std::string& bytes, size_t pos, uint32_t* codePoint)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    if (pos >= n)
        return 0;
    const unsigned c = p[pos];
    size_t len;
    uint32_t cp;
    // Lead bytes 0xC0, 0xC1 and 0xF5 to 0xFF are refused here, which already excludes two-byte
    // overlong forms; the check after the loop covers the longer ones.
    if (c < 0x80) {
        len = 1;
        cp = c;
    } else if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // Guards the continuation reads below, so a sequence cut off by the end of the string gives 0
    // instead of reading past it.
    if (n - pos < len)
        return 0;
    for (size_t k = 1; k < len; ++k) {
        if ((p[pos + k] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[pos + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    if (codePoint)
        *codePoint = cp;
    return len;
}

bool IsValidUtf8(const std::string& bytes)
{
    // An empty string counts as valid; the scan stops at the first position where no sequence
    // starts.
    for (size_t i = 0; i < bytes.size();) {
        const size_t len = Utf8SequenceAt(bytes, i);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

std::string Cp1251ToUtf8(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    // Each byte maps to exactly one code point, so this conversion cannot fail; the reserve is
    // only a hint, since table entries above U+07FF take three bytes.
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80)
            out += ch;
        else if (c < 0xC0)
            AppendUtf8(out, Cp1251High[c - 0x80]);
        else
            AppendUtf8(out, 0x0410 + (c - 0xC0));
    }
    return out;
}

// Windows-1252 at 0x80 to 0x9F; the five unassigned bytes keep their own code points, as the system maps them.
constexpr uint16_t Cp1252High[32] = { 0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
    0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178 };

std::string Cp1252ToUtf8(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    // Bytes from 0xA0 up equal their own code points, so only 0x80 to 0x9F need the table; e.g.
    // 0xE9 becomes U+00E9, written as C3 A9.
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80)
            out += ch;
        else
            AppendUtf8(out, c < 0xA0 ? Cp1252High[c - 0x80] : c);
    }
    return out;
}

std::string Utf16ToUtf8(const std::string& bytes, bool bigEndian)
{
    constexpr uint32_t Replacement = 0xFFFD;
    auto unitAt = [&](size_t i) {
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? uint32_t(a << 8 | b) : uint32_t(b << 8 | a);
    };
    std::string out;
    // Dividing by two drops an odd last byte.
    const size_t units = bytes.size() / 2;
    for (size_t i = 0; i < units; ++i) {
        const uint32_t unit = unitAt(2 * i);
        if (unit == 0)
            break;
        // A high surrogate followed by a low one forms one code point; e.g. D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A lone surrogate of either kind reaches the
        // append below as U+FFFD.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units) {
            const uint32_t low = unitAt(2 * i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        AppendUtf8(out, unit >= 0xD800 && unit < 0xE000 ? Replacement : unit);
    }
    return out;
}

TIniFile::TIniFile(std::string fileName)
    : FFileName(std::move(fileName))
{
    // An empty name or a folder leaves the object with no sections, so every read returns its
    // fallback.
    if (FFileName.empty() || DirectoryExists(FFileName))
        return;
    // A negative size, or one past MaxFileSize, also leaves the object empty without reading
    // anything.
    const int64_t size = FileSizeOf(FFileName);
    if (size < 0 || size > MaxFileSize)
        return;
    std::vector<uint8_t> data;
    try {
        data = ReadWholeFile(FFileName);
    } catch (const Exception&) {
        return; // unreadable: every read gives its default
    }
    std::string text(data.begin(), data.end());
    // Validity is tested on the raw bytes; the three byte-order-mark bytes are themselves valid
    // UTF-8, so a marked UTF-8 file passes and then loses them.
    if (IsValidUtf8(text)) {
        if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
            text.erase(0, 3);
    } else {
        text = Cp1251ToUtf8(text);
    }
    Parse(text);
}

void TIniFile::Parse(const std::string& text)
{
    TSection* current = nullptr;
    size_t pos = 0;
    while (pos < text.size()) {
        // CR and LF each end a line, so CRLF leaves an empty line between them, which is skipped
        // as blank.
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = TrimBlanks(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // Without a closing bracket the rest of the line is the name, so "[Main" names section
            // "main"; close is never 0 because line[0] is '['.
            const std::string name
                = FoldName(TrimBlanks(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
            // A repeated section adds nothing: lookups stop at the first one of a name.
            current = nullptr;
            // A repeated name fails the emplace and leaves current null, so its lines are dropped
            // until the next header. current is always reset after emplace_back, so it never
            // points into storage that the vector has since moved.
            if (FSectionIndex.emplace(name, FSections.size()).second) {
                FSections.emplace_back();
                current = &FSections.back();
            }
            continue;
        }
        // Key lines before the first section have nowhere to go.
        if (current == nullptr)
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        // The key keeps its written case for ReadSection, while the folded copy drives lookups.
        std::string key = TrimBlanks(line.substr(0, eq));
        if (key.empty())
            continue;
        std::string folded = FoldName(key);
        // Only the first '=' splits the line, so "a=b=c" gives the value "b=c"; a repeated key in
        // the same section is ignored.
        if (current->Index.emplace(folded, current->Entries.size()).second)
            current->Entries.push_back(TEntry { std::move(key), std::move(folded), CleanValue(line.substr(eq + 1)) });
    }
}

const TIniFile::TSection* TIniFile::FindSection(const std::string& section) const
{
    // Trimming and folding the caller's name the way Parse did lets " MAIN " find a section
    // written as [main].
    const auto it = FSectionIndex.find(FoldName(TrimBlanks(section)));
    return it == FSectionIndex.end() ? nullptr : &FSections[it->second];
}

const TIniFile::TEntry* TIniFile::FindEntry(const std::string& section, const std::string& key) const
{
    const TSection* s = FindSection(section);
    if (s == nullptr)
        return nullptr;
    const auto it = s->Index.find(FoldName(TrimBlanks(key)));
    return it == s->Index.end() ? nullptr : &s->Entries[it->second];
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key, const std::string& fallback) const
{
    const TEntry* e = FindEntry(section, key);
    // A present key with an empty value returns "", not the fallback.
    return e != nullptr ? e->Value : fallback;
}

bool TIniFile::SectionExists(const std::string& section) const
{
    return FindSection(section) != nullptr;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const
{
    return FindEntry(section, key) != nullptr;
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const
{
    std::vector<std::string> keys;
    if (const TSection* s = FindSection(section))
        for (const TEntry& e : s->Entries)
            keys.push_back(e.Key);
    return keys;
}

std::vector<std::string> TIniFile::ReadSectionValues(const std::string& section) const
{
    std::vector<std::string> lines;
    if (const TSection* s = FindSection(section))
        for (const TEntry& e : s->Entries)
            lines.push_back(e.Key + "=" + e.Value);
    return lines;
}
