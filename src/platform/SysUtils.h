#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Rounds to the nearest integer, halves to the even neighbour (banker's rounding).
int64_t Round(double value);
// Drops the fraction.
int64_t Trunc(double value);
// Number * Numerator / Denominator with a 64-bit product, halves rounded away from zero; -1 for a zero divisor.
int MulDiv(int number, int numerator, int denominator);

// Decimal with an optional sign, or '$' followed by hex digits; anything else raises EConvertError
// "'<text>' is not a valid integer value". Surrounding blanks are allowed.
int StrToInt(const std::string& text);
int StrToIntDef(const std::string& text, int fallback);
std::string IntToStr(int64_t value);
std::string IntToHex(uint64_t value, int digits);

// ASCII-only case changes: bytes above 127 are left alone, so UTF-8 names survive.
std::string UpperCase(std::string text);
std::string LowerCase(std::string text);
bool SameText(const std::string& a, const std::string& b);
std::string Trim(const std::string& text);

// File-name parts. The separator is '/' (a '\\' counts as well, for names written by the Windows original).
// ExtractFilePath keeps the trailing separator; ExtractFileExt starts at the last dot after the last separator
// and includes the dot ("" when there is none).
std::string ExtractFilePath(const std::string& fileName);
std::string ExtractFileName(const std::string& fileName);
std::string ExtractFileExt(const std::string& fileName);
std::string ChangeFileExt(const std::string& fileName, const std::string& ext);
std::string IncludeTrailingPathDelimiter(const std::string& path);
bool FileExists(const std::string& fileName);
bool DirectoryExists(const std::string& path);
int64_t FileSizeOf(const std::string& fileName); // -1 when missing
// The first bytes of a regular file, at most maxBytes, opened without blocking; false (and nothing read) for a
// missing file, a folder, a FIFO, a device or a file that cannot be opened.
bool ReadRegularFileStart(const std::string& fileName, size_t maxBytes, std::vector<uint8_t>& bytes);

// Folder of the running executable, with a trailing separator.
std::string ExecutableDir();
// Absolute path of the running executable ("" when the system does not tell).
std::string ExecutablePath();
// The user's own data folder of the program, with a trailing separator: $KV_DATA_DIR, else
// $XDG_DATA_HOME/kestrom-viewer, else ~/.local/share/kestrom-viewer (the program folder may be read-only).
std::string UserDataDir();
// Creates the folder and its parents; true when it exists afterwards.
bool ForceDirectories(const std::string& path);
// Copies through a temporary file beside Dest renamed over it, so Dest is either the old file or the whole copy.
bool CopyFileReplacing(const std::string& source, const std::string& dest);

// Milliseconds since an arbitrary start, wrapping at 2^32 like the multimedia timer.
uint32_t GetTickCount();
