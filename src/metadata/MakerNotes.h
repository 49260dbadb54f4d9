#pragma once

// Camera maker notes: the MakerNote tag of eight makes, walked as a directory of the camera's own tags. Each line
// goes to the holder's MakerNoteText and, when its tag has a table row, into FoundTags as an entry of kind 1.

#include "ExifData.h"

#include <span>
#include <string>

class TmsInfo : public TObject {
public:
    TmsInfo(bool isTiff, TImageInfo& imageInfo);

    bool IsTiff;
    TImageInfo* ImageInfo;
    int64_t NoteOffset; // MakerNoteOffset of the holder; 16 more for a TIFF file
    std::string Make;

    // False for a make that none of the layouts handles.
    bool ReadMakerNote(TImageInfo& imageInfo);
};

// Walks the note's directory: its entry count stands at note position ifdOffset + 1, and a stored offset t
// becomes note position t + noteBase, or, outside the note, EXIF block position t + fallbackBase.
void ReadMakerNoteDirectory(TImageInfo& imageInfo, const std::string& note, std::span<const TTagRow> table,
    int ifdOffset, int64_t noteBase, int64_t fallbackBase);

int IndexOfMakerTag(int tag, std::span<const TTagRow> table);
std::string MakerTagCodes(int tag, std::span<const TTagRow> table);

// The line builders of the Canon decoders: CR LF, name, " = ", field; empty when the field is blank.
std::string MakerNoteFieldLine(const std::string& text, const std::string& name, int n);
std::string MakerNoteCodedFieldLine(const std::string& text, const std::string& name, int n, const std::string& codes);
std::string MakerNoteCodeLine(const std::string& name, int value, const std::string& codes);

std::string FormatNikonColorMode(const std::string& text);
std::string FormatNikonLens(const std::string& text);
std::string DecodeCanonCameraSettings(const std::string& text);
std::string DecodeCanonShotInfo(const std::string& text);
std::string DecodeCanonCustomFunctions(const std::string& text);

// The tables, for the tests and the walk.
namespace MakerTables {
std::span<const TTagRow> Nikon1();
std::span<const TTagRow> Nikon2();
std::span<const TTagRow> Olympus();
std::span<const TTagRow> Casio();
std::span<const TTagRow> CasioQvc();
std::span<const TTagRow> Fujifilm();
std::span<const TTagRow> Canon();
std::span<const TTagRow> Seiko();
std::span<const TTagRow> Sanyo();
std::span<const TTagRow> Minolta();
} // namespace MakerTables
