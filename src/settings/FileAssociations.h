#pragma once

// File-type associations of the File types page: the store entries of each extension and, since the desktop
// learns of changed associations only from its own files, those files too: the program's desktop entry,
// its place at the head of mimeapps.list for each type that is now ours, and the MIME types of skin archives and
// of the checked extensions that the desktop has no fitting type for.

#include <functional>
#include <string>
#include <vector>

// Runs a program with an argument vector (never a shell) and gives its exit code; -1 when it did not run.
using TCommandRunner = std::function<int(const std::string& program, const std::vector<std::string>& args)>;
// Replaces the runner (tests); an empty one restores the real one. Returns the previous one.
TCommandRunner SetAssociationCommandRunner(TCommandRunner runner);
// The program path the entries name; empty restores the running executable's path (tests set another).
void SetAssociationProgramPath(const std::string& path);
std::string AssociationProgramPath();

// The desktop's MIME type for files of the extension (the program's own type once the user's database holds
// it); "" when its database has no type for the extension that describes the viewer's files.
std::string MimeTypeOfExtension(const std::string& ext);
std::string MimeAppsListPath();
std::string DesktopEntryPath();
std::string MimePackagePath();

// Whether the extension is ours: in the store, and first in mimeapps.list for its type (the skin type needs
// neither); an extension the desktop has no type for is not.
bool ExtensionIsAssociated(const std::string& ext);
// Sets the check mark of item Index of the settings window's file-type list from ExtensionIsAssociated, as code
// (not as a user's click).
void IsExtensionAssociated(const std::string& ext, int index);

// Writes the associations: the skin extension, then each item by its check mark (31 items, list order), then the
// desktop's files once. Returns the checked extensions that are still not associated (the desktop's tools
// failed, or no desktop entry can name the program); the store keeps them.
std::vector<std::string> WriteAssociations(const std::vector<bool>& checked);
