#pragma once

// The desktop's list of default applications (mimeapps.list), edited line by line: every line that an edit
// does not concern keeps its bytes, so adding an application and removing it again gives the file back.

#include <string>
#include <vector>

class TMimeAppsList {
public:
    explicit TMimeAppsList(const std::string& text = "");
    std::string Text() const;

    // Puts the application first for the type in [Default Applications] and in [Added Associations], ahead of the
    // applications listed before; a missing line or section is added.
    void Associate(const std::string& mimeType, const std::string& desktopId);
    // Takes the application out of the type's lists in both sections, which gives the default back to the
    // application listed after it. A line that only named the application goes; section headers stay.
    void Unassociate(const std::string& mimeType, const std::string& desktopId);
    // Whether the application comes first for the type in [Default Applications].
    bool IsDefault(const std::string& mimeType, const std::string& desktopId) const;

    static constexpr const char* DefaultSection = "Default Applications";
    static constexpr const char* AddedSection = "Added Associations";

private:
    // First line of the section's body and the line after its end; npos when the section is missing.
    bool FindSection(const std::string& name, size_t& first, size_t& end) const;
    // The line of the key in [first, end); npos when missing.
    size_t FindKey(const std::string& key, size_t first, size_t end) const;
    void Associate(const std::string& section, const std::string& mimeType, const std::string& desktopId);
    void Unassociate(const std::string& section, const std::string& mimeType, const std::string& desktopId);

    std::vector<std::string> FLines; // each with its own line end, the last one possibly without
};

// The whole file; "" when it is missing or unreadable.
std::string ReadTextFile(const std::string& fileName);
// Writes through a temporary file renamed over the target; a link is followed, so the file it points to is
// the one replaced. False when the file cannot be written.
bool WriteTextFileAtomically(const std::string& fileName, const std::string& text);
