#include "AssociationRules.h"

#include "Registry.h"
#include "SysUtils.h"

namespace {

const std::vector<TFileTypeItem> Items = {
    { "BMP", { ".bmp" } },
    { "JPG/JPEG/JPE", { ".jpg", ".jpeg", ".jpe" } },
    { "GIF", { ".gif" } },
    { "SWF", { ".swf" } },
    { "WMF", { ".wmf" } },
    { "EMF", { ".emf" } },
    { "ICO", { ".ico" } },
    { "PSD", { ".psd" } },
    { "PNG", { ".png" } },
    { "TGA", { ".tga" } },
    { "TIF", { ".tif" } },
    { "TIFF", { ".tiff" } },
    { "PDD", { ".pdd" } },
    { "PSP/PSPIMAGE", { ".psp", ".pspimage" } },
    { "PCX", { ".pcx" } },
    { "PCC", { ".pcc" } },
    { "BW", { ".bw" } },
    { "RGB", { ".rgb" } },
    { "RGBA", { ".rgba" } },
    { "SGI", { ".sgi" } },
    { "CUT", { ".cut" } },
    { "PPM", { ".ppm" } },
    { "PGM", { ".pgm" } },
    { "PBM", { ".pbm" } },
    { "VST", { ".vst" } },
    { "ICB", { ".icb" } },
    { "VDA", { ".vda" } },
    { "WIN", { ".win" } },
    { "WBMP", { ".wbmp" } },
    { "DIB", { ".dib" } },
    { "RLE", { ".rle" } },
};

// Named after the program, as the skin type is, so that no other program's definition is taken over.
const std::vector<TOwnMimeType> OwnTypes = {
    { "image/x-kestrom-viewer-pdd", "Photoshop PDD picture", { ".pdd" } },
    { "image/x-kestrom-viewer-psp", "Paint Shop Pro picture", { ".psp", ".pspimage" } },
    { "image/x-kestrom-viewer-pcc", "PCX picture", { ".pcc" } },
    { "image/x-kestrom-viewer-bw", "SGI black-and-white picture", { ".bw" } },
    { "image/x-kestrom-viewer-rgba", "SGI picture with alpha", { ".rgba" } },
    { "image/x-kestrom-viewer-cut", "Dr. Halo CUT picture", { ".cut" } },
    { "image/x-kestrom-viewer-win", "Targa picture", { ".win" } },
    // A desktop that types .vst only as a Visio template: that type takes .vsd, .vss and .vsw files with it.
    { "image/x-kestrom-viewer-vst", "Targa picture", { ".vst" } },
};

// Above the weight of 50 that the desktop's own globs carry, so that a checked extension the desktop also gives
// another type opens as ours.
constexpr const char* OwnGlobWeight = "60";

const char* const FileExtsKey = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\";

// A string value of a desktop entry: backslashes and control characters escaped.
std::string EscapeValue(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case ';':
            out += "\\;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

std::span<const TFileTypeItem> FileTypeItems()
{
    return Items;
}

std::string ProgIdOf(const std::string& ext)
{
    return "KestromViewer" + ext;
}

std::string FileTypeDescription(const std::string& ext)
{
    return "Kestrom Viewer " + UpperCase(ext.substr(ext.find('.') == 0 ? 1 : 0));
}

bool ExtensionAssociatedInStore(const std::string& ext)
{
    const std::string progId = ProgIdOf(ext);
    TRegistry classes(HKEY_CLASSES_ROOT);
    TRegistry user(HKEY_CURRENT_USER);
    std::string choice, handler;
    try {
        if (user.OpenKeyReadOnly(FileExtsKey + ext))
            choice = user.ReadString("ProgID");
        if (classes.OpenKeyReadOnly("\\" + ext))
            handler = classes.ReadString("");
    } catch (const ERegistryException&) {
        return false; // a value of another type names nothing of ours
    }
    return choice == progId && handler == progId;
}

void AssociateExtension(std::string ext, const std::string& description, const std::string& exePath)
{
    if (ext.find('.') == std::string::npos)
        ext = "." + ext;
    const std::string progId = ProgIdOf(ext);
    TRegistry reg(HKEY_CLASSES_ROOT);
    auto writeDefault = [&](const std::string& key, const std::string& value) {
        if (reg.OpenKey("\\" + key, true)) {
            reg.WriteString("", value);
            reg.CloseKey();
        }
    };
    writeDefault(ext, progId);
    writeDefault(progId, description);
    writeDefault(progId + "\\DefaultIcon", exePath + ",0");
    writeDefault(progId + "\\shell\\open\\command", "\"" + exePath + "\" \"%1\"");
    reg.SetRootKey(HKEY_CURRENT_USER);
    if (reg.OpenKey(FileExtsKey + ext, true))
        reg.WriteString("ProgID", progId);
}

void UnassociateExtension(const std::string& ext)
{
    const std::string progId = ProgIdOf(ext);
    TRegistry reg(HKEY_CLASSES_ROOT);
    if (reg.KeyExists("\\" + progId))
        reg.DeleteKey("\\" + progId);
    // Only entries that name this program are taken away.
    reg.SetRootKey(HKEY_CURRENT_USER);
    if (reg.OpenKey(FileExtsKey + ext, false) && reg.GetDataType("ProgID") == rdString
        && reg.ReadString("ProgID") == progId)
        reg.DeleteValue("ProgID");
    reg.SetRootKey(HKEY_CLASSES_ROOT);
    if (reg.OpenKey("\\" + ext, false) && reg.GetDataType("") == rdString && reg.ReadString("") == progId)
        reg.DeleteValue("");
}

std::string DesktopExecArgument(const std::string& argument)
{
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
        if (c == '%')
            quoted += '%';
    }
    quoted += '"';
    return EscapeValue(quoted);
}

std::optional<std::string> DesktopEntryText(const std::string& exePath, const std::vector<std::string>& mimeTypes)
{
    if (exePath.empty() || exePath.find_first_of("\n\r") != std::string::npos)
        return std::nullopt;
    // GIO checks that the program of an Exec line exists before it expands "%%", so a path holding "%" would
    // never be found: env starts it instead. env takes an argument holding "=" for a variable, so a path with
    // both cannot be named at all.
    std::string launcher;
    if (exePath.find('%') != std::string::npos) {
        if (exePath.find('=') != std::string::npos)
            return std::nullopt;
        launcher = "env ";
    }
    std::string types;
    for (const auto& t : mimeTypes)
        types += EscapeValue(t) + ";";
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Kestrom Viewer\n"
           "GenericName=Picture Viewer\n"
           "Comment=View pictures and SWF movies\n"
           "Exec="
        + launcher + DesktopExecArgument(exePath)
        + " %f\n"
          "Terminal=false\n"
          "Categories=Graphics;Viewer;\n"
          "MimeType="
        + types + "\n";
}

std::span<const TOwnMimeType> OwnMimeTypes()
{
    return OwnTypes;
}

const TOwnMimeType* OwnMimeTypeOf(const std::string& ext)
{
    for (const auto& t : OwnTypes)
        for (const char* e : t.Extensions)
            if (ext == e)
                return &t;
    return nullptr;
}

bool IsOwnMimeType(const std::string& type)
{
    for (const auto& t : OwnTypes)
        if (type == t.Type)
            return true;
    return false;
}

bool DesktopTypeFits(const std::string& ext, const std::string& type)
{
    // Any other kind (a Visio template, a text) names files that are not our pictures, mostly another program's.
    return type.rfind("image/", 0) == 0 || ext == ".swf";
}

std::string MimePackageXml(const std::vector<const TOwnMimeType*>& types)
{
    std::string xml = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                                  "  <mime-type type=\"")
        + SkinMimeType
        + "\">\n"
          "    <comment>Kestrom Viewer skin</comment>\n"
          "    <sub-class-of type=\"application/zip\"/>\n"
          "    <glob pattern=\"*.kvskin\"/>\n"
          "  </mime-type>\n";
    for (const TOwnMimeType* t : types) {
        xml += std::string("  <mime-type type=\"") + t->Type + "\">\n    <comment>" + t->Comment + "</comment>\n";
        for (const char* ext : t->Extensions)
            xml += std::string("    <glob pattern=\"*") + ext + "\" weight=\"" + OwnGlobWeight + "\"/>\n";
        xml += "  </mime-type>\n";
    }
    return xml + "</mime-info>\n";
}

bool GlobsGiveType(const std::string& globs2, const std::string& type, const std::string& ext)
{
    // Lines of weight:type:pattern, optionally followed by :flags.
    const std::string field = ":" + type + ":*" + ext;
    size_t start = 0;
    while (start < globs2.size()) {
        size_t end = globs2.find('\n', start);
        if (end == std::string::npos)
            end = globs2.size();
        const std::string line = globs2.substr(start, end - start);
        // The weight ends at the first colon; the field ends the line or is followed by the flags.
        const size_t at = line.find(':');
        if (line.compare(at == std::string::npos ? line.size() : at, field.size(), field) == 0
            && (at + field.size() == line.size() || line[at + field.size()] == ':'))
            return true;
        start = end + 1;
    }
    return false;
}

std::string UnassociatedTypesMessage(const std::vector<std::string>& extensions)
{
    std::string names;
    for (const auto& ext : extensions)
        names += (names.empty() ? "" : ", ") + UpperCase(ext.substr(ext.find('.') == 0 ? 1 : 0));
    return "The desktop cannot open these file types with Kestrom Viewer: " + names + ".";
}
