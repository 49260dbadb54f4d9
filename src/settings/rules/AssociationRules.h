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

// Whether the desktop's type of an offered extension describes the files the viewer reads under it: a picture
// type (the movie type for SWF). The program never becomes the handler of a type that does not.
bool DesktopTypeFits(const std::string& ext, const std::string& type);

// A type the program registers for offered extensions that the desktop's MIME database has no fitting type for.
struct TOwnMimeType {
    const char* Type;
    const char* Comment;
    std::vector<const char*> Extensions;
};
std::span<const TOwnMimeType> OwnMimeTypes();
// The own type for the extension; nullptr when it has none.
const TOwnMimeType* OwnMimeTypeOf(const std::string& ext);
bool IsOwnMimeType(const std::string& type);
// The shared-MIME-info package of the program: the skin archives' type and the given own types.
std::string MimePackageXml(const std::vector<const TOwnMimeType*>& types);
// Whether update-mime-database's globs2 text gives files of the extension the type.
bool GlobsGiveType(const std::string& globs2, const std::string& type, const std::string& ext);
// What the user is told about checked extensions that the desktop still cannot open with the program.
std::string UnassociatedTypesMessage(const std::vector<std::string>& extensions);
