#pragma once

// Errors the viewer says in the language in use. Such an exception of the class library carries, beside its
// English message (which tools print), the message text variable that says it in the window's language and the
// values for that text's "%s": the names it concerns and the system's own words.

#include "Exceptions.h"

#include <string>
#include <utility>
#include <vector>

// Puts the values where the text holds "%s", in order (one past the last value takes nothing), and "%" where it
// holds "%%"; nothing else is interpreted and no value is looked at, so the text is never used as a format.
std::string FillText(const std::string& text, const std::vector<std::string>& values);

struct TUserText {
    const char* Variable = nullptr;
    const char* English = "";
    std::vector<std::string> Values;
};

// What an error in words carries; the window looks for it on any exception it shows.
class TUserTextCarrier {
public:
    explicit TUserTextCarrier(TUserText text)
        : FUserText(std::move(text))
    {
    }
    virtual ~TUserTextCarrier() = default;
    const TUserText& UserText() const noexcept { return FUserText; }

private:
    TUserText FUserText;
};

// An exception of class E whose message is the user text in English; it is caught as an E.
template <class E> class TWordedError : public E, public TUserTextCarrier {
public:
    explicit TWordedError(TUserText text)
        : E(FillText(text.English, text.Values))
        , TUserTextCarrier(std::move(text))
    {
    }
};

// The exception's user text, or nullptr when it has none.
inline const TUserText* UserTextOf(const std::exception& e)
{
    const auto* carrier = dynamic_cast<const TUserTextCarrier*>(&e);
    return carrier ? &carrier->UserText() : nullptr;
}

// The stream errors a user may meet. The read and write errors' English texts are SReadError and SWriteError.
inline constexpr const char* SFCreateError = "Cannot create file \"%s\". %s";
inline constexpr const char* SFOpenError = "Cannot open file \"%s\". %s";
inline constexpr const char* SFWriteError = "Cannot write file \"%s\". %s";
inline TUserText ReadErrorText()
{
    return { "MsgStreamReadError", SReadError, {} };
}
inline TUserText WriteErrorText()
{
    return { "MsgStreamWriteError", SWriteError, {} };
}
// A file that cannot be created, opened or written: its name and the system's reason.
inline TUserText FileCreateErrorText(const std::string& fileName, const std::string& reason)
{
    return { "MsgCannotCreateFile", SFCreateError, { fileName, reason } };
}
inline TUserText FileOpenErrorText(const std::string& fileName, const std::string& reason)
{
    return { "MsgCannotOpenFileNamed", SFOpenError, { fileName, reason } };
}
inline TUserText FileWriteErrorText(const std::string& fileName, const std::string& reason)
{
    return { "MsgCannotWriteFile", SFWriteError, { fileName, reason } };
}

// A JPEG stream's scans refused before they are decoded: one that gives no coefficient bit that earlier ones did not,
// and scans that together would visit the picture's blocks too often.
inline constexpr const char* SJpegScanRepeats = "JPEG file has a scan that repeats what an earlier one gave";
inline constexpr const char* SJpegTooManyScans = "JPEG file has too many scans";
inline TUserText JpegScanRepeatsText()
{
    return { "MsgJpegScanRepeats", SJpegScanRepeats, {} };
}
inline TUserText JpegTooManyScansText()
{
    return { "MsgJpegTooManyScans", SJpegTooManyScans, {} };
}
