/*
 * Provides helpers for text, numbers, file paths, files and time, as free functions over
 * std::string. All integer parsing goes through ParseInt. Number formatting builds on
 * std::to_chars and then substitutes DecimalSeparator, which InitDecimalSeparator takes from the C
 * locale, so it must run after the locale is set. The file helpers use POSIX calls directly and
 * report failure through return values rather than exceptions.
 */
#include "SysUtils.h"

#include "Exceptions.h"
#include "UserText.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <cmath>
#include <cstdio>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// "%s" takes the next value and "%%" gives a literal percent sign. A "%s" beyond the supplied
// values produces nothing, so "%s of %s" with {"3"} gives "3 of ". Any other '%' is copied
// unchanged.
std::string FillText(const std::string& text, const std::vector<std::string>& values)
{
    std::string out;
    auto next = values.begin();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 's' || text[i + 1] == '%')) {
            if (text[i + 1] == '%')
                out += '%';
            else if (next != values.end())
                out += *next++;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Under the default rounding mode, Round(2.5) is 2 and Round(3.5) is 4.
int64_t Round(double value)
{
    return static_cast<int64_t>(std::nearbyint(value)); // default FE_TONEAREST: halves to even
}

int64_t Trunc(double value)
{
    // Rounds toward zero: -2.7 gives -2.
    return static_cast<int64_t>(std::trunc(value));
}

int MulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    // The product is formed in 64 bits, so it cannot overflow an int.
    int64_t product = static_cast<int64_t>(number) * numerator;
    bool negative = (product < 0) != (denominator < 0);
    uint64_t p = product < 0 ? uint64_t(0) - uint64_t(product) : uint64_t(product);
    uint64_t d = denominator < 0 ? uint64_t(0) - uint64_t(int64_t(denominator)) : uint64_t(denominator);
    // Adding d/2 to the magnitude rounds halves away from zero: MulDiv(5, 1, 2) is 3 and
    // MulDiv(-5, 1, 2) is -3. A zero denominator or an out-of-range result both give -1.
    uint64_t q = (p + d / 2) / d;
    int64_t result = negative ? -int64_t(q) : int64_t(q);
    if (result > std::numeric_limits<int>::max() || result < std::numeric_limits<int>::min())
        return -1;
    return static_cast<int>(result);
}

static bool ParseInt(const std::string& text, int& out)
{
    // Accepts surrounding blanks, an optional sign, and a "$" or "0x" hex prefix, followed by
    // digits only. Anything past 32 bits is rejected as soon as it appears.
    std::string s = Trim(text);
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        negative = s[i++] == '-';
    bool hex = false;
    if (i < s.size() && s[i] == '$') {
        hex = true;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i >= s.size())
        return false;
    uint64_t value = 0;
    for (; i < s.size(); ++i) {
        char c = s[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        value = value * (hex ? 16 : 10) + digit;
        if (value > 0xFFFFFFFFull)
            return false;
    }
    if (hex) {
        // Hex literals cover the full 32-bit pattern, as the library reads "$FFFFFFFF" as -1.
        int32_t v = static_cast<int32_t>(static_cast<uint32_t>(value));
        out = negative ? -v : v;
        return true;
    }
    // For decimal input, "-2147483648" is accepted and "2147483648" is rejected.
    int64_t signedValue = negative ? -int64_t(value) : int64_t(value);
    if (signedValue > std::numeric_limits<int>::max() || signedValue < std::numeric_limits<int>::min())
        return false;
    out = static_cast<int>(signedValue);
    return true;
}

int StrToInt(const std::string& text)
{
    int value;
    if (!ParseInt(text, value))
        throw EConvertError("'" + text + "' is not a valid integer value");
    return value;
}

bool TryStrToInt(const std::string& text, int& value)
{
    return ParseInt(text, value);
}

int StrToIntDef(const std::string& text, int fallback)
{
    int value;
    return ParseInt(text, value) ? value : fallback;
}

std::string IntToStr(int64_t value)
{
    return std::to_string(value);
}

std::string IntToHex(uint64_t value, int digits)
{
    // digits sets a minimum width and never truncates: IntToHex(0x1234, 2) gives "1234", and zero
    // gives "0" padded to the width.
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    do {
        out.insert(out.begin(), hex[value & 15]);
        value >>= 4;
    } while (value != 0);
    while (static_cast<int>(out.size()) < digits)
        out.insert(out.begin(), '0');
    return out;
}

std::string UpperCase(std::string text)
{
    // Only ASCII letters change, regardless of the locale.
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string LowerCase(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool SameText(const std::string& a, const std::string& b)
{
    return UpperCase(a) == UpperCase(b);
}

std::string Trim(const std::string& text)
{
    size_t first = 0, last = text.size();
    // Any byte at or below a space counts as blank, which includes control characters; bytes of
    // 0x80 and above are kept.
    while (first < last && static_cast<unsigned char>(text[first]) <= ' ')
        ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ')
        --last;
    return text.substr(first, last - first);
}

static size_t LastDelimiter(const std::string& fileName)
{
    // Both '/' and '\' count as separators.
    return fileName.find_last_of("/\\");
}

std::string ExtractFilePath(const std::string& fileName)
{
    size_t pos = LastDelimiter(fileName);
    // The trailing delimiter is kept: "/a/b.txt" gives "/a/".
    return pos == std::string::npos ? std::string() : fileName.substr(0, pos + 1);
}

std::string ExtractFileName(const std::string& fileName)
{
    size_t pos = LastDelimiter(fileName);
    return pos == std::string::npos ? fileName : fileName.substr(pos + 1);
}

std::string ExtractFileExt(const std::string& fileName)
{
    size_t dot = fileName.find_last_of('.');
    size_t sep = LastDelimiter(fileName);
    // Only a dot after the last separator counts: "/a.b/c" gives "" and "x.tar.gz" gives ".gz",
    // with the dot included.
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep))
        return std::string();
    return fileName.substr(dot);
}

std::string ChangeFileExt(const std::string& fileName, const std::string& ext)
{
    std::string current = ExtractFileExt(fileName);
    // ext supplies its own dot: ("a.txt", ".log") gives "a.log", and a name with no extension
    // simply gets ext appended.
    return fileName.substr(0, fileName.size() - current.size()) + ext;
}

std::string IncludeTrailingPathDelimiter(const std::string& path)
{
    // Only '/' is checked here, unlike the extraction functions above.
    if (!path.empty() && path.back() == '/')
        return path;
    return path + '/';
}

bool FileExists(const std::string& fileName)
{
    struct stat st {};
    // stat follows symbolic links, and any non-folder counts as a file, devices and FIFOs
    // included.
    return stat(fileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t FileSizeOf(const std::string& fileName)
{
    struct stat st {};
    // Returns -1 when stat fails, which callers must tell apart from a size of 0.
    if (stat(fileName.c_str(), &st) != 0)
        return -1;
    return st.st_size;
}

bool ReadRegularFileStart(const std::string& fileName, size_t maxBytes, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    // Opening without blocking and asking the open file what it is: a FIFO put in the file's place between a
    // check by name and the open could otherwise hang the reader.
    const int fd = open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        // Reads up to maxBytes from the start; a shorter file yields fewer bytes. A read error or
        // a file that is not regular returns false with the bytes left empty.
        bytes.resize(maxBytes);
        size_t got = 0;
        while (got < maxBytes) {
            const ssize_t n = read(fd, bytes.data() + got, maxBytes - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A read of zero bytes is end of file, which counts as success.
                ok = n == 0;
                break;
            }
            got += size_t(n);
        }
        bytes.resize(ok ? got : 0);
    }
    close(fd);
    return ok;
}

std::string ExecutableDir()
{
    const std::string path = ExecutablePath();
    // Falls back to "./" when the executable's link cannot be read.
    return path.empty() ? "./" : ExtractFilePath(path);
}

std::string ExecutablePath()
{
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    // readlink writes no terminator, so the length is taken from n.
    return n <= 0 ? std::string() : std::string(buffer, static_cast<size_t>(n));
}

std::string UserDataDir()
{
    auto env = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v ? std::string(v) : std::string();
    };
    // KV_DATA_DIR is used as it stands, then XDG_DATA_HOME, then HOME. The result always ends with
    // '/'.
    if (std::string dir = env("KV_DATA_DIR"); !dir.empty())
        return IncludeTrailingPathDelimiter(dir);
    if (std::string dir = env("XDG_DATA_HOME"); !dir.empty())
        return IncludeTrailingPathDelimiter(dir) + "kestrom-viewer/";
    return IncludeTrailingPathDelimiter(env("HOME")) + ".local/share/kestrom-viewer/";
}

bool ForceDirectories(const std::string& path)
{
    std::error_code ec;
    // The error is ignored; the result is whether the folder exists afterwards, so an existing
    // folder gives true.
    std::filesystem::create_directories(path, ec);
    return DirectoryExists(path);
}

bool CopyFileReplacing(const std::string& source, const std::string& dest)
{
    // mkostemp replaces the X's with a unique suffix and creates the file with mode 0600, so the
    // copy does not take the source's permissions. The rename then replaces dest whole or not at
    // all.
    std::string temp = dest + ".kv-copy-XXXXXX";
    int out = mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0)
        return false;
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = in >= 0;
    char buffer[64 * 1024];
    while (ok) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            ssize_t w = write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
    }
    if (in >= 0)
        close(in);
    // The result of close is checked because delayed write errors can surface there, and the
    // rename runs only if everything before it succeeded.
    ok = close(out) == 0 && ok && rename(temp.c_str(), dest.c_str()) == 0;
    if (!ok)
        unlink(temp.c_str());
    return ok;
}

uint32_t GetTickCount()
{
    using namespace std::chrono;
    // Milliseconds of the steady clock, cut to 32 bits, so the value wraps about every 49.7 days;
    // unsigned subtraction of two readings still gives the right interval across a wrap.
    auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<uint32_t>(ms);
}

// ---- number and date texts ----

char DecimalSeparator = '.';

void InitDecimalSeparator()
{
    const lconv* conv = std::localeconv();
    // A multi-byte separator (some locales use a narrow no-break space) cannot stand in one char: keep '.'.
    DecimalSeparator = conv && conv->decimal_point && conv->decimal_point[0] && !conv->decimal_point[1]
        ? conv->decimal_point[0]
        : '.';
}

namespace {

// to_chars never looks at the C locale, so the separator is ours to put in.
std::string WithSeparator(std::string text)
{
    if (DecimalSeparator != '.')
        for (char& c : text)
            if (c == '.')
                c = DecimalSeparator;
    return text;
}

std::string NonNumberText(double value)
{
    // NaN is tested first, since a comparison with NaN is always false.
    return std::isnan(value) ? "NAN" : value < 0 ? "-INF" : "INF";
}

// Adds one unit in the last place of a decimal digit string such as "12.34" or "-0.9" ("-1.0").
std::string IncrementLastDigit(std::string text)
{
    // Carries leftward past '.' and '-': "12.39" gives "12.40". When every digit is 9 they all
    // become 0 and a '1' is inserted after any sign, so "9.9" gives "10.0".
    size_t i = text.size();
    while (i-- > 0) {
        char& c = text[i];
        if (c == '.' || c == '-')
            continue;
        if (c != '9') {
            ++c;
            return text;
        }
        c = '0';
    }
    size_t first = text[0] == '-' ? 1 : 0;
    text.insert(first, 1, '1');
    return text;
}

} // namespace

std::string FormatFixed(double value, int decimals)
{
    if (!std::isfinite(value))
        return NonNumberText(value);
    // decimals is clamped to the range 0 to 18.
    decimals = std::clamp(decimals, 0, 18);
    char buffer[400];
    // A tie at the rounding digit needs a value with at most decimals + 1 binary fraction digits; only then is
    // the text with one more decimal exact, and its last digit tells whether the value lies halfway.
    double scaled = std::ldexp(value, decimals + 1);
    // The 9e15 bound keeps scaled within the doubles that hold integers exactly. For example,
    // 0.125 at 2 decimals scales to 1.0, and 2.5 at 0 decimals scales to 5.0.
    if (std::fabs(scaled) < 9.0e15 && scaled == std::trunc(scaled)) {
        auto r = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, decimals + 1);
        std::string exact(buffer, r.ptr);
        // An exact tie is rounded away from zero: 0.125 gives "0.13", 2.5 gives "3" and -2.5 gives
        // "-3".
        if (!exact.empty() && exact.back() == '5') {
            exact.pop_back();
            if (!exact.empty() && exact.back() == '.')
                exact.pop_back();
            return WithSeparator(IncrementLastDigit(exact));
        }
    }
    auto r = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, decimals);
    return WithSeparator(std::string(buffer, r.ptr));
}

std::string FloatToStr(double value)
{
    if (!std::isfinite(value))
        return NonNumberText(value);
    char buffer[64];
    // Uses 15 significant digits in general form with trailing zeros dropped, so 0.1 + 0.2 prints
    // "0.3".
    auto r = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 15);
    std::string text(buffer, r.ptr);
    size_t e = text.find('e');
    if (e != std::string::npos) {
        // "1e+20" is written "1E20", "1e-05" "1E-5".
        std::string mantissa = text.substr(0, e);
        bool negative = text[e + 1] == '-';
        std::string digits = text.substr(e + 2);
        // Leading exponent zeros are removed but at least one digit is kept.
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
        text = mantissa + "E" + (negative ? "-" : "") + digits;
    }
    return WithSeparator(text);
}

std::string FormatNumbers(const std::string& format, std::initializer_list<double> values)
{
    std::string out;
    auto next = values.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        // Parses %[-][width][.precision] followed by f or d. The width is capped at 256 and the
        // precision at 18.
        size_t j = i + 1;
        bool left = j < format.size() && format[j] == '-';
        if (left)
            ++j;
        int width = 0, precision = -1;
        while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j])))
            width = std::min(width * 10 + (format[j++] - '0'), 256);
        if (j < format.size() && format[j] == '.') {
            precision = 0;
            while (++j < format.size() && std::isdigit(static_cast<unsigned char>(format[j])))
                precision = std::min(precision * 10 + (format[j] - '0'), 18);
        }
        char kind = j < format.size() ? format[j] : '\0';
        std::string piece;
        // "%%" counts only when nothing stands between the two signs.
        if (kind == '%' && j == i + 1) {
            out += '%';
            i = j;
            continue;
        } else if ((kind == 'f' || kind == 'd') && next != values.end()) {
            // "%f" defaults to 2 decimals. "%d" truncates toward zero, and a non-finite value or
            // one beyond the int64 range gives "0".
            double v = *next++;
            if (kind == 'f')
                piece = FormatFixed(v, precision < 0 ? 2 : precision);
            else
                piece = std::isfinite(v) && std::fabs(v) < 9.2e18 ? std::to_string(int64_t(v)) : "0";
        } else {
            // An unknown kind, or running out of values, copies the '%' and leaves the rest of the
            // spec as plain text.
            out += '%'; // not one of ours: copied as it stands
            continue;
        }
        // Pads with spaces up to the width, on the left by default or on the right after '-':
        // "%6.1f|" with 3.14159 gives "   3.1|".
        if (int(piece.size()) < width)
            piece = left ? piece + std::string(width - piece.size(), ' ') : std::string(width - piece.size(), ' ') + piece;
        out += piece;
        i = j;
    }
    return out;
}

std::string DateTimeToStr(int64_t unixSeconds)
{
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm local {};
    // Converts to local time and formats with the locale's date and time forms; a failed
    // conversion gives an empty string.
    if (!localtime_r(&t, &local))
        return std::string();
    char buffer[128];
    size_t n = std::strftime(buffer, sizeof(buffer), "%x %X", &local);
    return std::string(buffer, n);
}
