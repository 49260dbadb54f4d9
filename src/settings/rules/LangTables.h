#pragma once

// Language files: the one reader of their values and the tables of every key the appliers read, with its
// English default and what it sets. The tables are the one source of the built-in English texts.

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

class TIniFile;

// Reads one value; a missing file, section or key and an empty (or blank-only) value give the default.
void ReadLangString(const std::string& fileName, const std::string& section, const std::string& key,
    std::string& value, const std::string& fallback);
// The same from a file read once for many keys.
void ReadLangString(const TIniFile& ini, const std::string& section, const std::string& key, std::string& value,
    const std::string& fallback);

// What a key sets.
enum class TLangTarget {
    Hint, // hint of the main-window button Name
    Message, // the message text variable Name
    Caption, // title of the window
    Control, // text of the window's control Name (label, button, check box, group box, tab page, labelled edit)
    TreeNode, // a new top-level node of the settings page tree
    Variable, // the settings text variable Name
    ComboItem, // item Index of the combo box Name
    ProductLine, // the About page's product line Name, built from the value and the version
};

struct TLangKey {
    int Key;
    const char* Default;
    TLangTarget Target;
    const char* Name;
    int Index;
};

// The fifteen text sections, in the order of the program's section table.
std::span<const char* const> LangSections();
// The keys of one section, in reading order (a key may appear twice); empty for an unknown section.
std::span<const TLangKey> LangKeys(std::string_view section);

// The title a file must carry as Prog in section Info to be offered as a language file.
inline constexpr const char* LangFileProgramTitle = "Kestrom Viewer";

// Puts a value where a message text holds "%s" and "%" where it holds "%%", in one left-to-right pass; nothing
// else is interpreted and the value is not looked at, so the text is never used as a format.
std::string SubstituteValue(const std::string& text, const std::string& value);
// The same for texts with several values, which a language keeps in their order: each "%s" takes the next value,
// and one past the last value takes nothing.
std::string SubstituteValues(const std::string& text, std::initializer_list<std::string> values);
