#pragma once

// File-type associations: the types offered, their entries in the settings store (the registry's layout) and
// the desktop's files that make the program the default application for them.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct TFileTypeItem {
    const char* Text; // as the check list shows it
    std::vector<const char*> Extensions; // lower case with the dot; the first one is tested on show
};

// The 31 items of the File types page, in check-list order.
std::span<const TFileTypeItem> FileTypeItems();

// The skin extension, associated on every write of the associations.
inline constexpr const char* SkinExtension = ".kvskin";
inline constexpr const char* SkinDescription = "Kestrom Viewer SKIN";
// The type the program registers for skin archives.
inline constexpr const char* SkinMimeType = "application/x-kestrom-viewer-skin";
// Name of the program's desktop entry, which mimeapps.list refers to.
inline constexpr const char* DesktopId = "kestrom-viewer.desktop";

// "KestromViewer" + the extension.
std::string ProgIdOf(const std::string& ext);
// "Kestrom Viewer " + the extension in upper case without its dot.
std::string FileTypeDescription(const std::string& ext);

// The store's side, under HKEY_CLASSES_ROOT and the per-user FileExts choice. ExePath is the program's absolute
// path; the command quotes it.
bool ExtensionAssociatedInStore(const std::string& ext);
void AssociateExtension(std::string ext, const std::string& description, const std::string& exePath);
void UnassociateExtension(const std::string& ext);

// One argument of an Exec line, quoted and escaped by the Desktop Entry rules (as it stands in the file).
std::string DesktopExecArgument(const std::string& argument);
// The program's desktop entry; nothing for a program path that no entry can name (a line break; "%" with "=").
std::optional<std::string> DesktopEntryText(const std::string& exePath, const std::vector<std::string>& mimeTypes);
// The shared-MIME-info package that gives skin archives their type.
std::string SkinMimePackageXml();
