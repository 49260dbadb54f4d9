// Value texts of the EXIF reader: the byte-order numbers, the code lists, the formatters and the text helpers
// that the maker-note and IPTC readers share.
#include "ExifData.h"

#include "IniFiles.h"
#include "SysUtils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

// Types outside the table, negative ones included, give 0, and callers take 0 to mean "skip the
// value"; for example, type 5 gives 8 and type 14 gives 0.
int FieldTypeSize(int type)
{
    return type >= 0 && type < int(FieldTypeSizes.size()) ? FieldTypeSizes[size_t(type)] : 0;
}

// ---- text helpers ----

std::string TextBefore(const std::string& text, const std::string& delim)
{
    // With no delimiter in the text, the whole text is the first part. An empty delimiter is found
    // at 0 and gives an empty result.
    size_t p = text.find(delim);
    return p == std::string::npos ? text : text.substr(0, p);
}

std::string TextAfter(const std::string& text, const std::string& delim)
{
    // An empty delimiter leaves the text unchanged, so NthField and the list steps never loop on
    // nothing.
    if (delim.empty())
        return text;
    size_t p = text.find(delim);
    // With no delimiter, nothing comes after it. The result is empty, not the whole text, so
    // stepping past the last field yields empty fields.
    return p == std::string::npos ? std::string() : text.substr(p + delim.size());
}

// Fields are 1-based, and any n below 2 gives the first field. NthField("a,b,c", ",", 3) steps
// twice to "c"; asking for field 5 gives an empty text.
std::string NthField(std::string text, const std::string& delim, int n)
{
    for (int i = 2; i <= n; ++i)
        text = TextAfter(text, delim);
    return TextBefore(text, delim);
}

int CountDelimiters(const std::string& text, const std::string& delim)
{
    if (delim.empty())
        return 0;
    int count = 0;
    // The search restarts after each match, so matches never overlap: "aaaa" holds "aa" twice.
    for (size_t p = text.find(delim); p != std::string::npos; p = text.find(delim, p + delim.size()))
        ++count;
    return count;
}

std::string LookupCodeText(const std::string& codes, const std::string& value)
{
    // The code is trimmed and framed by the separator and a colon. That way "2" matches ",2:" but
    // never the tail of ",12:".
    std::string key = CodeListSeparator + Trim(value) + ":";
    // Framing the list lets the first and last entries match like inner ones. Codes "1:On,2:Off"
    // and value "2" find ",2:" and return "Off"; an unlisted code returns an empty text.
    std::string list = CodeListSeparator + codes + CodeListSeparator;
    size_t p = list.find(key);
    if (p == std::string::npos)
        return std::string();
    return TextBefore(list.substr(p + key.size()), CodeListSeparator);
}

namespace {

// A whole decimal number text (sign and fraction allowed, no exponent), as the conversions of the list texts
// take it; false for anything else.
bool ParseNumber(const std::string& text, double& value)
{
    std::string t = Trim(text);
    const char* first = t.data();
    const char* last = first + t.size();
    // from_chars takes no leading '+', so one is stepped over here. A text that is empty or only
    // "+" fails.
    if (first != last && *first == '+')
        ++first;
    if (first == last)
        return false;
    auto r = std::from_chars(first, last, value, std::chars_format::fixed);
    // The fixed format refuses exponents, and the end check refuses trailing characters, so "3x"
    // fails.
    return r.ec == std::errc() && r.ptr == last;
}

// Cuts text after the first comma, keeping at most 64 characters of the rest: how the list formatters step.
std::string RestAfterComma(const std::string& text)
{
    return TextAfter(text, ",").substr(0, 64);
}

} // namespace

double FractionTextToFloat(const std::string& text)
{
    // This accepts "n/d" or "w n/d". "1 1/2" gives (2*1+1)/2 = 1.5. A bare "5" has nothing after
    // "/" and yields 0, as do a zero denominator and a result that is not finite.
    std::string s = Trim(text);
    double whole = 0;
    size_t blank = s.find(' ');
    if (blank != std::string::npos) {
        if (!ParseNumber(s.substr(0, blank), whole))
            return 0;
        s = s.substr(blank + 1);
    }
    double numerator, denominator;
    if (!ParseNumber(TextBefore(s, "/"), numerator) || !ParseNumber(TextAfter(s, "/"), denominator)
        || denominator == 0)
        return 0;
    double result = (denominator * whole + numerator) / denominator;
    return std::isfinite(result) ? result : 0;
}

std::string FormatRational(int64_t numerator, int64_t denominator)
{
    return std::to_string(numerator) + "/" + std::to_string(denominator);
}

std::string PrintableText(const std::string& text)
{
    constexpr size_t MaxCharacters = 50;
    // Characters, not bytes, when the text is UTF-8, so that a cut never splits one.
    bool utf8 = IsValidUtf8(text);
    std::string out;
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Under UTF-8, bytes of the form 10xxxxxx do not count, so a cut keeps the 50th character
        // whole. Otherwise every byte counts as one character.
        bool continuation = utf8 && (c >> 6) == 2;
        if (!continuation && characters++ == MaxCharacters)
            break;
        // Control bytes become dots, and every other byte is kept as it is.
        out += c < 32 ? '.' : char(c);
    }
    return out;
}

std::string SplitBeforeCapitals(const std::string& name)
{
    if (name.empty())
        return name;
    std::string out(1, name[0]);
    // This starts as true so that a capital right after the first letter gets no blank. Runs of
    // capitals stay joined: "FocalLength" gives "Focal Length", while "GPSInfo" stays as it is.
    bool afterCapital = true;
    for (size_t i = 1; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') {
            if (!afterCapital)
                out += ' ';
            afterCapital = true;
        } else {
            afterCapital = false;
        }
        out += c;
    }
    return out;
}

int32_t RoundToInt(double value)
{
    if (!std::isfinite(value))
        return 0;
    // Halves go to even only under the default rounding mode, because nearbyint follows the
    // current mode.
    double r = std::nearbyint(value);
    if (r < double(std::numeric_limits<int32_t>::min()) || r > double(std::numeric_limits<int32_t>::max()))
        return 0;
    return int32_t(r);
}

// ---- formatters ----

std::string FormatComponents(const std::string& text)
{
    static constexpr const char* Names[] = { "", "Y", "Cb", "Cr", "R", "G", "B" };
    std::string out;
    // Index 0 is skipped because the walk's text for an undefined value starts with a quote. Bytes
    // 1, 2, 3 give "YCbCr", and codes outside 1 to 6, such as the closing quote, add nothing.
    for (size_t i = 1; i <= 4 && i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 1 && c <= 6)
            out += Names[c];
    }
    return out;
}

std::string FormatShutterSpeed(const std::string& text)
{
    double tv = FractionTextToFloat(text);
    // The text is an APEX time value. "8/1" gives t = 2^-8 = 0.00390625, shown as "0.0039 sec
    // (1/256)". A text that cannot be read becomes tv 0 and shows "1.0000 sec".
    double t = std::pow(2.0, -tv);
    if (!std::isfinite(t) || t <= 0)
        return PrintableText(text);
    std::string out = FormatNumbers("%4.4f sec", { t });
    // Only times of half a second or less get the reciprocal; 2 seconds shows just "2.0000 sec".
    if (t <= 0.5) {
        double reciprocal = std::nearbyint(1 / t);
        if (!std::isfinite(reciprocal) || reciprocal > double(std::numeric_limits<int32_t>::max()))
            return PrintableText(text);
        out += FormatNumbers(" (1/%d)", { reciprocal });
    }
    return out;
}

std::string FormatAperture(const std::string& text)
{
    // The f-number is 2 to the power of half the APEX value: "5/1" gives 2^2.5 = 5.657, shown as
    // "F5.7".
    const double f = std::pow(2.0, FractionTextToFloat(text) / 2);
    return std::isfinite(f) ? FormatNumbers("F%0.1f", { f }) : PrintableText(text);
}

std::string FormatFlash(const std::string& text)
{
    int v;
    if (!TryStrToInt(text, v))
        return PrintableText(text); // a Flash value of another type or count is shown as it is
    // Bit 0 is whether it fired, bits 1 and 2 the return, bits 3 and 4 the mode, then bits 5 and
    // 6. The value 25 gives "On, auto mode", because 25&6 is 0 and 25&24 is 24.
    std::string out = v & 1 ? "On" : "Off";
    switch (v & 6) {
    case 2: out += ", UNKNOWN"; break;
    case 4: out += ", no strobe return"; break;
    case 6: out += ", strobe return"; break;
    }
    switch (v & 24) {
    case 8: out += ", forced"; break;
    case 16: out += ", surpressed"; break;
    case 24: out += ", auto mode"; break;
    }
    if (v & 32)
        out += ", no flash function";
    if (v & 64)
        out += ", red-eye reduction";
    return out;
}

std::string FormatUserComment(const std::string& text)
{
    // The first 8 bytes hold the character code, so a value of 8 bytes or fewer has no comment.
    return text.size() > 8 ? text.substr(8) : std::string();
}

namespace {

// Three rationals joined by the value separator, as the GPS position and time values are written.
void SplitThree(std::string text, double& a, double& b, double& c)
{
    // Each step reads only the first field. RestAfterComma leaves the blank after the comma, which
    // ParseNumber trims, and a missing part reads as 0.
    a = FractionTextToFloat(TextBefore(text, ExifValueSeparator));
    text = RestAfterComma(text);
    b = FractionTextToFloat(TextBefore(text, ExifValueSeparator));
    text = RestAfterComma(text);
    c = FractionTextToFloat(TextBefore(text, ExifValueSeparator));
}

} // namespace

std::string FormatGpsPosition(const std::string& text)
{
    double d, m, s;
    SplitThree(text, d, m, s);
    // A writer may give decimal minutes with zero seconds. "51/1, 3050/100, 0/1" gives s =
    // 0.5*100*0.6 = 30 and m = 30, so "51 Degrees 30 Minutes 30 Seconds".
    if (s == 0) {
        s = (m - std::trunc(m)) * 100 * 0.6;
        m = std::trunc(m);
    }
    return FormatNumbers("%0.0f Degrees %0.0f Minutes %0.0f Seconds", { d, m, s });
}

std::string FormatGpsTime(const std::string& text)
{
    double h, m, s;
    SplitThree(text, h, m, s);
    // Parts are rounded and not padded: "14/1, 5/1, 9/1" gives "14:5:9".
    return FormatNumbers("%0.0f:%0.0f:%0.0f", { h, m, s });
}

// ---- the data block ----

TDataBlock::TDataBlock(std::string bytes)
    : FMemory(std::make_shared<const std::string>(std::move(bytes)))
{
    FSize = int64_t(FMemory->size());
}

TDataBlock::TDataBlock(TStream& stream, int64_t base)
    : FStream(&stream)
    , FBase(base)
{
    // A base past the end of the stream leaves an empty window, so every read in it fails.
    FSize = std::max<int64_t>(0, stream.Size() - base);
}

bool TDataBlock::Read(int64_t pos, void* out, int64_t count) const
{
    if (!Contains(pos, count))
        return false;
    if (count == 0)
        return true;
    if (FMemory) {
        // Positions are 1-based, so byte pos sits at index pos-1.
        std::memcpy(out, FMemory->data() + (pos - 1), size_t(count));
        return true;
    }
    // A file that shrank under us delivers fewer bytes; the rest reads as zeros.
    FStream->SetPosition(FBase + pos - 1);
    // A negative count from the stream is clamped to 0 so that the zero fill covers the whole
    // request.
    int64_t got = std::max<int64_t>(0, FStream->Read(out, count));
    if (got < count)
        std::memset(static_cast<uint8_t*>(out) + got, 0, size_t(count - got));
    return true;
}

std::string TDataBlock::Bytes(int64_t pos, int64_t count) const
{
    // Clipping first keeps the Read below inside the block, so its result needs no check.
    count = Available(pos, count);
    if (count == 0)
        return std::string();
    if (FMemory)
        return FMemory->substr(size_t(pos - 1), size_t(count));
    std::string out(size_t(count), '\0');
    Read(pos, out.data(), count);
    return out;
}

// ---- byte order and value texts ----

uint32_t tEndInd::Get16(int64_t pos) const
{
    uint8_t b[2];
    if (!Data.Read(pos, b, 2))
        return 0;
    // "MM" puts the first byte high: bytes 01 02 give 258, and under "II" they give 513. A failed
    // read also gives 0, which is indistinguishable from a stored 0.
    return MotorolaOrder ? uint32_t(b[0]) << 8 | b[1] : uint32_t(b[1]) << 8 | b[0];
}

uint32_t tEndInd::Get32(int64_t pos) const
{
    uint8_t b[4];
    if (!Data.Read(pos, b, 4))
        return 0;
    return MotorolaOrder ? uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]
                         : uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
}

int64_t tEndInd::BytesToInt(const std::string& bytes, int valueType) const
{
    uint32_t value = 0;
    size_t n = bytes.size();
    for (size_t i = 0; i < n; ++i) {
        // Under "II" the last byte is taken first, so it ends up most significant.
        uint8_t b = static_cast<uint8_t>(bytes[MotorolaOrder ? i : n - 1 - i]);
        value = value << 8 | b;
    }
    // These are SBYTE, SSHORT, SLONG and SRATIONAL.
    bool isSigned = valueType == 6 || valueType == 8 || valueType == 9 || valueType == 10;
    if (!isSigned || n == 0)
        return value;
    int bits = int(std::min<size_t>(n, 4) * 8);
    if (bits == 32)
        return int32_t(value);
    uint32_t sign = uint32_t(1) << (bits - 1);
    // The sign bit is that of the value's width. For two bytes FF FE, sign is 0x8000, and 65534 -
    // 65536 gives -2.
    return int64_t(value & ((sign << 1) - 1)) - ((value & sign) ? int64_t(sign) << 1 : 0);
}

namespace {

bool IsIntegerType(int t)
{
    // The integer types here are BYTE, SHORT, LONG, SBYTE, SSHORT, SLONG and IFD; ASCII and
    // UNDEFINED are not among them.
    return t == 1 || t == 3 || t == 4 || t == 6 || t == 8 || t == 9 || t == 13;
}

} // namespace

double tEndInd::TagValueAsFloat(const std::string& raw, int valueType) const
{
    if (IsIntegerType(valueType))
        return double(BytesToInt(raw, valueType));
    if (valueType == 5 || valueType == 10) {
        // Only the first rational counts. MM bytes 00 00 00 1C 00 00 00 0A give 28/10 = 2.8, and a
        // zero denominator gives 0.
        if (raw.size() < 8)
            return 0;
        int64_t num = BytesToInt(raw.substr(0, 4), valueType);
        int64_t den = BytesToInt(raw.substr(4, 4), valueType);
        return den == 0 ? 0 : double(num) / double(den);
    }
    if (valueType == 11 || valueType == 12) {
        size_t size = valueType == 11 ? 4 : 8;
        if (raw.size() < size)
            return 0;
        uint8_t b[8];
        for (size_t i = 0; i < size; ++i) // into the machine's little-endian order
            b[i] = static_cast<uint8_t>(raw[MotorolaOrder ? size - 1 - i : i]);
        double v;
        if (size == 4) {
            float f;
            std::memcpy(&f, b, 4);
            v = f;
        } else {
            std::memcpy(&v, b, 8);
        }
        // A NaN or infinite value reads as 0, as every failure here does.
        return std::isfinite(v) ? v : 0;
    }
    return 0;
}

std::string tEndInd::FormatTagValue(
    const std::string& raw, int valueType, const std::string& codeList, const std::string& formatText) const
{
    constexpr size_t MaxParts = 128;
    int size = FieldTypeSize(valueType);
    // A type with no size gives the text "0", not an empty one.
    if (size == 0)
        return "0";
    // Trailing bytes short of a whole value are dropped, and at most 128 values are shown. Six
    // bytes of type 3 give three values.
    size_t count = std::min(raw.size() / size_t(size), MaxParts);
    std::string text;
    for (size_t k = 0; k < count; ++k) {
        if (k > 0)
            text += ExifValueSeparator;
        std::string bytes = raw.substr(k * size_t(size), size_t(size));
        if (IsIntegerType(valueType)) {
            std::string number = std::to_string(BytesToInt(bytes, valueType));
            // A code list replaces each number with its text, which is empty for a code the list
            // lacks.
            text += codeList.empty() ? number : LookupCodeText(codeList, number);
        } else if (valueType == 5 || valueType == 10) {
            text += FormatRational(BytesToInt(bytes.substr(0, 4), valueType), BytesToInt(bytes.substr(4, 4), valueType));
            if (!codeList.empty())
                text += LookupCodeText(codeList, text);
        } else if (valueType == 11 || valueType == 12) {
            text += "-9999.99";
        } else {
            text += "?";
        }
    }
    if (formatText.empty())
        return text;
    size_t p = formatText.find("%s");
    // A "%s" takes the joined text: "%s mm" with "50/1" gives "50/1 mm". Any other format text
    // gets the value as one float.
    if (p != std::string::npos)
        return formatText.substr(0, p) + text + formatText.substr(p + 2);
    return FormatNumbers(formatText, { TagValueAsFloat(raw, valueType) });
}
