#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// Rounds to the nearest integer, halves to the even neighbour (banker's rounding).
int64_t Round(double value);
// Drops the fraction.
int64_t Trunc(double value);
// Number * Numerator / Denominator with a 64-bit product, halves rounded away from zero; -1 for a zero divisor.
int MulDiv(int number, int numerator, int denominator);

// The user's decimal separator in number texts: '.' until InitDecimalSeparator reads the locale's LC_NUMERIC.
extern char DecimalSeparator;
void InitDecimalSeparator();
// The general floating-point text: up to 15 significant digits, no trailing zeros, no grouping, an exponent
// ("1E20", "1E-5") only for very large or small numbers ("550", "27.5").
std::string FloatToStr(double value);
// The value with a fixed number of decimals ("0.00" for 2), halves rounded away from zero on the value as stored
// (1.125 gives 1.13, 1.005 gives 1.00 since it is stored just below). "INF", "-INF" and "NAN" for what is no number.
std::string FormatFixed(double value, int decimals);
// The number formats of the program's own format texts: "%[-][width][.precision]f" (precision 2 by default),
// "%[-][width]d" (the value truncated) and "%%"; each takes the next value. Everything else, "%s" included, is
// copied as it stands: texts that come from a file are never formatted, they are substituted literally.
std::string FormatNumbers(const std::string& format, std::initializer_list<double> values);
// A file time (seconds since 1970) as the locale's short date and long time, without a zone ("03/14/24 13:05:09").
std::string DateTimeToStr(int64_t unixSeconds);

// Decimal with an optional sign, or '$' followed by hex digits; anything else raises EConvertError
// "'<text>' is not a valid integer value". Surrounding blanks are allowed.
int StrToInt(const std::string& text);
int StrToIntDef(const std::string& text, int fallback);
bool TryStrToInt(const std::string& text, int& value);
std::string IntToStr(int64_t value);
std::string IntToHex(uint64_t value, int digits);

// ASCII-only case changes: bytes above 127 are left alone, so UTF-8 names survive.
std::string UpperCase(std::string text);
std::string LowerCase(std::string text);
bool SameText(const std::string& a, const std::string& b);
std::string Trim(const std::string& text);

// File-name parts. The separator is '/' (a '\\' counts as well: stored settings and skins may hold Windows paths).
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
