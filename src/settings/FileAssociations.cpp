#include "FileAssociations.h"

#include "AssociationRules.h"
#include "MimeApps.h"
#include "QtBridge.h"
#include "Settings.h"
#include "SysUtils.h"

#include <QListWidget>
#include <QMimeDatabase>
#include <QSignalBlocker>
#include <algorithm>
#include <cstdlib>
#include <set>

namespace {

TCommandRunner CommandRunner;
std::string ProgramPathOverride;

// Tools of the desktop get this long; a hung one must not freeze the window.
constexpr int ToolTimeoutMs = 30000;

int RunProcess(const std::string& program, const std::vector<std::string>& args)
{
    return RunProgram(program, args, ToolTimeoutMs, nullptr);
}

std::string EnvDir(const char* name, const char* homeFallback)
{
    const char* v = std::getenv(name);
    if (v && *v)
        return IncludeTrailingPathDelimiter(v);
    const char* home = std::getenv("HOME");
    return IncludeTrailingPathDelimiter(home ? home : "") + homeFallback;
}

std::string DataHome()
{
    return EnvDir("XDG_DATA_HOME", ".local/share/");
}

// The desktop's types for files of the extension, the one it picks by the name first, leaving out the types this
// program registers.
std::vector<std::string> DesktopTypesOf(const std::string& ext)
{
    static QMimeDatabase db;
    const QString name = QStr("file" + ext);
    QList<QMimeType> types = db.mimeTypesForFileName(name);
    types.prepend(db.mimeTypeForFile(name, QMimeDatabase::MatchExtension));
    std::vector<std::string> names;
    for (const QMimeType& type : types) {
        const std::string n = type.isDefault() ? std::string() : StdStr(type.name());
        if (!n.empty() && !IsOwnMimeType(n) && std::find(names.begin(), names.end(), n) == names.end())
            names.push_back(n);
    }
    return names;
}

// The desktop's type that describes the viewer's files of the extension (.vst is a Visio template first and a
// Targa picture second); "" when it has none.
std::string DesktopTypeOf(const std::string& ext)
{
    for (const std::string& type : DesktopTypesOf(ext))
        if (DesktopTypeFits(ext, type))
            return type;
    return "";
}

void WriteDesktopFiles(const std::vector<bool>& checked)
{
    // A type is shared by its extensions (.jpg, .jpeg, .jpe), so it is ours when any checked extension maps to it.
    // An extension the desktop has no fitting type for gets the program's own type while it is checked; the
    // desktop's type of it is another program's and is never ours (not even when an earlier version made it so).
    std::set<std::string> all;
    std::set<std::string> ours { SkinMimeType };
    std::set<std::string> foreign;
    std::vector<const TOwnMimeType*> registered;
    auto items = FileTypeItems();
    for (size_t i = 0; i < items.size(); ++i) {
        const bool on = i < checked.size() && checked[i];
        for (const char* ext : items[i].Extensions) {
            for (const std::string& other : DesktopTypesOf(ext))
                if (!DesktopTypeFits(ext, other))
                    foreign.insert(other);
            std::string type = DesktopTypeOf(ext);
            if (type.empty()) {
                const TOwnMimeType* own = OwnMimeTypeOf(ext);
                if (!own)
                    continue;
                if (on && std::find(registered.begin(), registered.end(), own) == registered.end())
                    registered.push_back(own);
                type = own->Type;
            }
            all.insert(type);
            if (on)
                ours.insert(type);
        }
    }
    std::optional<std::string> entry
        = DesktopEntryText(AssociationProgramPath(), std::vector<std::string>(ours.begin(), ours.end()));
    if (!entry)
        return; // a program path no desktop entry can name: the store keeps the associations alone
    ForceDirectories(ExtractFilePath(DesktopEntryPath()));
    WriteTextFileAtomically(DesktopEntryPath(), *entry);

    ForceDirectories(ExtractFilePath(MimePackagePath()));
    WriteTextFileAtomically(MimePackagePath(), MimePackageXml(registered));
    CommandRunner("update-mime-database", { DataHome() + "mime" });

    // The skin type is the program's own: the desktop entry alone makes it the handler, and mimeapps.list keeps
    // only what the user's choices changed.
    ForceDirectories(ExtractFilePath(MimeAppsListPath()));
    TMimeAppsList list(ReadTextFile(MimeAppsListPath()));
    const std::string before = list.Text();
    for (const auto& type : all) {
        if (ours.contains(type))
            list.Associate(type, DesktopId);
        else
            list.Unassociate(type, DesktopId);
    }
    for (const auto& type : foreign)
        if (!all.contains(type))
            list.Unassociate(type, DesktopId);
    if (list.Text() != before)
        WriteTextFileAtomically(MimeAppsListPath(), list.Text());
    CommandRunner("update-desktop-database", { ExtractFilePath(DesktopEntryPath()) });
}

} // namespace

TCommandRunner SetAssociationCommandRunner(TCommandRunner runner)
{
    TCommandRunner old = std::move(CommandRunner);
    CommandRunner = runner ? std::move(runner) : TCommandRunner(RunProcess);
    return old;
}

void SetAssociationProgramPath(const std::string& path)
{
    ProgramPathOverride = path;
}

std::string AssociationProgramPath()
{
    // Not argv[0], which may be relative to a folder the desktop does not start us in.
    return ProgramPathOverride.empty() ? ExecutablePath() : ProgramPathOverride;
}

std::string MimeTypeOfExtension(const std::string& ext)
{
    if (ext == SkinExtension)
        return SkinMimeType;
    if (std::string type = DesktopTypeOf(ext); !type.empty())
        return type;
    // An own type counts once the user's database holds it; Qt reads a changed database only some seconds later.
    const TOwnMimeType* own = OwnMimeTypeOf(ext);
    return own && GlobsGiveType(ReadTextFile(DataHome() + "mime/globs2"), own->Type, ext) ? own->Type : "";
}

std::string MimeAppsListPath()
{
    return EnvDir("XDG_CONFIG_HOME", ".config/") + "mimeapps.list";
}

std::string DesktopEntryPath()
{
    return DataHome() + "applications/" + DesktopId;
}

std::string MimePackagePath()
{
    return DataHome() + "mime/packages/kestrom-viewer.xml";
}

bool ExtensionIsAssociated(const std::string& ext)
{
    if (!ExtensionAssociatedInStore(ext))
        return false;
    // A type the desktop does not know cannot be opened with us there, whatever the store says.
    std::string type = MimeTypeOfExtension(ext);
    return type == SkinMimeType
        || (!type.empty() && TMimeAppsList(ReadTextFile(MimeAppsListPath())).IsDefault(type, DesktopId));
}

void IsExtensionAssociated(const std::string& ext, int index)
{
    auto* list = SettingsForm ? SettingsForm->findChild<QListWidget*>("FileTypeCheckListBox") : nullptr;
    if (!list || index < 0 || index >= list->count())
        return;
    const QSignalBlocker quiet(list); // a mark set in code is not the user's change
    list->item(index)->setCheckState(ExtensionIsAssociated(ext) ? Qt::Checked : Qt::Unchecked);
}

std::vector<std::string> WriteAssociations(const std::vector<bool>& checked)
{
    if (!CommandRunner)
        CommandRunner = RunProcess;
    const std::string exe = AssociationProgramPath();
    AssociateExtension(SkinExtension, SkinDescription, exe);
    auto items = FileTypeItems();
    for (size_t i = 0; i < items.size(); ++i)
        for (const char* ext : items[i].Extensions) {
            if (i < checked.size() && checked[i])
                AssociateExtension(ext, FileTypeDescription(ext), exe);
            else
                UnassociateExtension(ext);
        }
    WriteDesktopFiles(checked);
    std::vector<std::string> unassociated;
    for (size_t i = 0; i < items.size() && i < checked.size(); ++i)
        for (const char* ext : items[i].Extensions)
            if (checked[i] && !ExtensionIsAssociated(ext))
                unassociated.push_back(ext);
    return unassociated;
}
