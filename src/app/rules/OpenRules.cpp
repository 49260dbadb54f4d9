/*
 * Maps a file name to the routine that shows it, builds the open dialog's filter, and turns a
 * movie header's stage rectangle into the size label's text. CurrentFileExtOf gives the upper-case
 * extension without its dot, and ShowRoutineFor looks that up in a fixed table; an extension the
 * table lacks gets Unknown. BuildOpenFilterText only joins static strings and does not use the
 * lookup. StageSizeText divides each side of the stage by 20, as TwipsToPixels does, and prints it
 * through FloatToStrGeneral.
 */
#include "OpenRules.h"

#include "SwfFileInfo.h"
#include "SysUtils.h"

#include <cstdio>
#include <utility>

std::string CurrentFileExtOf(const std::string& fileName)
{
    // ExtractFileExt keeps the leading dot, so substr(1) drops it: "photo.jpeg" gives ".jpeg",
    // then "JPEG". An empty extension skips substr, because substr(1) on an empty string throws
    // std::out_of_range.
    std::string ext = ExtractFileExt(fileName);
    return UpperCase(ext.empty() ? ext : ext.substr(1));
}

TShowRoutine ShowRoutineFor(const std::string& ext)
{
    // Several extensions share one routine, for example DIB and RLE go to Bmp and five names go to
    // Targa. The compare is exact and case-sensitive, so callers must pass the upper-case form
    // that CurrentFileExtOf gives.
    static const std::pair<const char*, TShowRoutine> table[] = {
        {"SWF", TShowRoutine::Swf},       {"KVSKIN", TShowRoutine::Skin},   {"BMP", TShowRoutine::Bmp},
        {"DIB", TShowRoutine::Bmp},       {"RLE", TShowRoutine::Bmp},       {"JPG", TShowRoutine::Jpeg},
        {"JPEG", TShowRoutine::Jpeg},     {"JPE", TShowRoutine::Jpeg},      {"GIF", TShowRoutine::Gif},
        {"WMF", TShowRoutine::Metafile},  {"EMF", TShowRoutine::Metafile},  {"ICO", TShowRoutine::Icon},
        {"PSD", TShowRoutine::Psd},       {"PNG", TShowRoutine::Png},       {"TGA", TShowRoutine::Targa},
        {"VST", TShowRoutine::Targa},     {"ICB", TShowRoutine::Targa},     {"VDA", TShowRoutine::Targa},
        {"WIN", TShowRoutine::Targa},     {"TIF", TShowRoutine::Tiff},      {"TIFF", TShowRoutine::Tiff},
        {"PDD", TShowRoutine::Pdd},       {"PSP", TShowRoutine::Psp},       {"PSPIMAGE", TShowRoutine::Psp},
        {"PCX", TShowRoutine::Pcx},       {"PCC", TShowRoutine::Pcx},       {"SGI", TShowRoutine::Sgi},
        {"BW", TShowRoutine::Sgi},        {"RGB", TShowRoutine::Sgi},       {"RGBA", TShowRoutine::Sgi},
        {"CUT", TShowRoutine::Cut},       {"PPM", TShowRoutine::Ppm},       {"PGM", TShowRoutine::Ppm},
        {"PBM", TShowRoutine::Ppm},       {"WBMP", TShowRoutine::Wbmp},
    };
    for (const auto& [name, routine] : table)
        if (ext == name)
            return routine;
    return TShowRoutine::Unknown;
}

std::string BuildOpenFilterText(const std::string& allSupportedTypes)
{
    // The all-types entry's masks. None of this list, the entries below or ShowRoutineFor's table
    // is derived from another, so a new format must be added to all three.
    static const char* const allMasks[] = {"bmp", "jpg",  "jpeg", "jpe", "gif",      "swf", "wmf", "emf",
                                           "ico", "psd",  "png",  "tga", "tif",      "tiff", "pdd", "psp",
                                           "pspimage", "pcx", "pcc", "bw", "rgb",    "rgba", "sgi", "cut",
                                           "ppm", "pgm",  "pbm",  "wbmp", "dib",     "rle", "kvskin"};
    // Description and mask pairs; each pair becomes one dialog entry, in this order.
    static const std::pair<const char*, const char*> entries[] = {
        {"BMP - Windows Bitmap", "*.bmp"},
        {"JPG/JPEG/JPE - Joint Picture Experts Group", "*.jpg;*.jpeg;*.jpe"},
        {"GIF - Graphics Interchange Format", "*.gif"},
        {"SWF - Shockwave Flash", "*.swf"},
        {"WMF - Windows Metafile", "*.wmf"},
        {"EMF - Enhanced Windows Metafile", "*.emf"},
        {"ICO - Windows Icon", "*.ico"},
        {"PSD - Photoshop Image", "*.psd"},
        {"PNG - Portable Network Graphic Images", "*.png"},
        {"TGA/VST/ICB/VDA/WIN - Truevision Image", "*.tga;*.vst;*.icb;*.vda;*.win"},
        {"TIF - Tagged Image Format", "*.tif"},
        {"TIFF - Tagged Image File Format", "*.tiff"},
        {"PDD - Photoshop Image", "*.pdd"},
        {"PSP/PSPIMAGE - Paintshop Pro Image", "*.psp;*.pspimage"},
        {"PCX - ZSoft Paintbrush pcx Images", "*.pcx"},
        {"PCC - ZSoft Paintbrush pcc Images", "*.pcc"},
        {"BW - SGI black & white Images", "*.bw"},
        {"RGB - SGI true color Images", "*.rgb"},
        {"RGBA - SGI true color Images", "*.rgba"},
        {"SGI - SGI true color Images", "*.sgi"},
        {"CUT - Dr. Halo Images", "*.cut"},
        {"PPM - Portable Pixelmap", "*.ppm"},
        {"PGM - Portable Greymap", "*.pgm"},
        {"PBM - Portable Bitmap", "*.pbm"},
        {"WBMP - Wireless Bitmap", "*.wbmp"},
        {"DIB - Device Independent Bitmap", "*.dib"},
        {"RLE - Run-Length Encoding", "*.rle"},
        {"KVSKIN - Kestrom Viewer Skin Files", "*.kvskin"},
    };
    // With allSupportedTypes "All", the result starts "All|*.bmp;*.jpg;" and then continues "|BMP
    // - Windows Bitmap|*.bmp|". Every entry, the last included, ends with a '|'.
    std::string filter = allSupportedTypes + "|";
    // The separator goes before each mask except the first, so the list has no leading or trailing
    // ';'.
    for (size_t i = 0; i < std::size(allMasks); ++i)
        filter += std::string(i ? ";" : "") + "*." + allMasks[i];
    filter += "|";
    for (const auto& [description, masks] : entries)
        filter += std::string(description) + "|" + masks + "|";
    return filter;
}

double TwipsToPixels(int twips)
{
    // Twenty twips make one pixel here: 11000 twips give 550.0.
    return twips / 20.0;
}

std::string FloatToStrGeneral(double value)
{
    char buffer[64];
    // %.15g keeps at most 15 significant digits and drops trailing zeros and a bare point: 550.0
    // prints "550" and 320.5 prints "320.5". Sixty-four bytes hold any such text.
    std::snprintf(buffer, sizeof(buffer), "%.15g", value);
    return buffer;
}

std::string StageSizeText(const TSwfHeaderInfo& info)
{
    // The differences are taken in 64 bits, so a stage spanning the whole int range cannot
    // overflow. A stage from 0 to 11000 wide and 0 to 8000 high gives "550x400".
    int64_t w = int64_t(info.Xmax) - info.Xmin, h = int64_t(info.Ymax) - info.Ymin;
    return FloatToStrGeneral(double(w) / 20.0) + "x" + FloatToStrGeneral(double(h) / 20.0);
}
