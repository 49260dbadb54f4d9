#pragma once

#include "Exceptions.h"

#include <cstdint>
#include <string>

KV_DECLARE_EXCEPTION(EUnZipError, Exception)

// Extracts every member of a ZIP archive (whatever its extension) into one folder, without stored folders.
//
// Archives come from outside, so extraction is safe by construction: a member name is cut to its last
// component after '/' or '\'; empty names, ".", "..", folders and symbolic links are skipped; each member is
// written to a fresh temporary file in the folder (never following a link) and renamed over its name, which
// replaces a file of the same name, compared without case as the archives' home system does. Inflated bytes
// are counted as they come: more than MaxMemberBytes in one member, MaxTotalBytes in all, or an archive of more
// than MaxMembers entries raises EUnZipError, as do damage, encryption and a file that is not a ZIP archive.
class TUnZipper {
public:
    std::string BaseDirectory;
    std::string FileName;

    void UnZipAllFiles();

    static constexpr int64_t MaxMemberBytes = 32 * 1024 * 1024;
    static constexpr int64_t MaxTotalBytes = 64 * 1024 * 1024;
    static constexpr int64_t MaxMembers = 256;
};

// The part of a stored member name that is extracted: the text after the last '/' or '\'; "" for a name
// that must be skipped (empty, ".", "..").
std::string UnZipMemberName(const std::string& storedName);
