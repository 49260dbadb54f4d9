#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Classes.h"

// Read-only profile file in the Windows INI layout ("[section]" lines, "key=value" lines).
//
// The file is read once, when the object is made; a missing or unreadable file (or a folder given as the file)
// simply has no sections, so every read gives the caller's default.
//
// Rules, as the language and skin files rely on them:
// - section and key names compare without case (ASCII and Cyrillic letters); the first section and the first key
//   of a name win over later duplicates;
// - names and values are trimmed of blanks and tabs; a value then loses one pair of enclosing quotes ('...' or
//   "...") and is cut to 2047 characters;
// - lines before the first section, lines without '=' and lines starting with ';' are ignored;
// - text encoding: a file whose bytes are valid UTF-8 (an optional byte-order mark is dropped) is read as UTF-8;
//   any other file is read as Windows-1251, the code page of the Russian language files, and converted to UTF-8.
//   The decision is made once for the whole file.
class TIniFile : public TObject {
public:
    explicit TIniFile(std::string fileName);

    const std::string& FileName() const { return FFileName; }
    // The value of Key in Section; fallback when the file, the section or the key is missing. A key that is
    // present with an empty value gives "" (not the fallback).
    std::string ReadString(const std::string& section, const std::string& key, const std::string& fallback) const;
    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    // Key names of Section in file order, each once.
    std::vector<std::string> ReadSection(const std::string& section) const;
    // "key=value" lines of Section in file order, each key once with the value that ReadString gives.
    std::vector<std::string> ReadSectionValues(const std::string& section) const;

    // Longest value handed out, in characters (the profile reader's 2048-character buffer less its terminator).
    static constexpr size_t MaxValueLength = 2047;
    // Larger files are treated as unreadable rather than loaded into memory.
    static constexpr int64_t MaxFileSize = 16 * 1024 * 1024;

private:
    struct TEntry {
        std::string Key, FoldedKey, Value;
    };
    struct TSection {
        std::vector<TEntry> Entries;
        std::unordered_map<std::string, size_t> Index; // folded key -> first entry of that name
    };
    const TSection* FindSection(const std::string& section) const;
    const TEntry* FindEntry(const std::string& section, const std::string& key) const;
    void Parse(const std::string& text);

    std::string FFileName;
    std::vector<TSection> FSections;
    std::unordered_map<std::string, size_t> FSectionIndex; // folded name -> first section of that name
};

// Text conversions used by the reader, exposed for its tests, and by the metadata readers.
bool IsValidUtf8(const std::string& bytes);
// The length of the UTF-8 sequence that starts at pos (its code point in codePoint when given); 0 when no valid
// sequence starts there.
size_t Utf8SequenceAt(const std::string& bytes, size_t pos, uint32_t* codePoint = nullptr);
std::string Cp1251ToUtf8(const std::string& bytes);
std::string Cp1252ToUtf8(const std::string& bytes);
// UTF-16 text up to its first NUL character (or its end); a lone surrogate becomes U+FFFD, an odd last byte is
// dropped.
std::string Utf16ToUtf8(const std::string& bytes, bool bigEndian);
