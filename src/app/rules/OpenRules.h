#pragma once

// The open routine's rules: which show routine an extension goes to, the open dialog's filter, and the texts of
// the size label.

#include <string>

struct TSwfHeaderInfo;

// Upper-case extension without the dot ("JPG", "KVSKIN"; empty without an extension).
std::string CurrentFileExtOf(const std::string& fileName);

enum class TShowRoutine {
    Unknown, Swf, Skin, Bmp, Jpeg, Gif, Metafile, Icon, Psd, Png, Targa, Tiff, Pdd, Psp, Pcx, Sgi, Cut, Ppm, Wbmp,
};
// The routine for an upper-case extension without its dot.
TShowRoutine ShowRoutineFor(const std::string& ext);

// The open dialog's filter: the all-types entry (its text is message 12) followed by one entry per format.
std::string BuildOpenFilterText(const std::string& allSupportedTypes);

double TwipsToPixels(int twips);
// The general floating-point text form: shortest, no trailing zeros ("550", "320.5").
std::string FloatToStrGeneral(double value);
// "550x400" from a movie header's stage rectangle.
std::string StageSizeText(const TSwfHeaderInfo& info);
