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

std::string SkinMimePackageXml()
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                       "  <mime-type type=\"")
        + SkinMimeType
        + "\">\n"
          "    <comment>Kestrom Viewer skin</comment>\n"
          "    <sub-class-of type=\"application/zip\"/>\n"
          "    <glob pattern=\"*.kvskin\"/>\n"
          "  </mime-type>\n"
          "</mime-info>\n";
}
