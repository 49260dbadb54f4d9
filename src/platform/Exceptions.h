#pragma once

#include <exception>
#include <string>

// The class library's exception tree. Messages are the program's own texts and are shown as they stand.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}
    const std::string& Message() const noexcept { return FMessage; }
    void SetMessage(std::string message) { FMessage = std::move(message); }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
};

#define KV_DECLARE_EXCEPTION(Name, Parent)                                                                             \
    class Name : public Parent {                                                                                       \
    public:                                                                                                            \
        using Parent::Parent;                                                                                          \
    };

KV_DECLARE_EXCEPTION(EInvalidGraphic, Exception)
KV_DECLARE_EXCEPTION(EInvalidGraphicOperation, Exception)
KV_DECLARE_EXCEPTION(EStreamError, Exception)
KV_DECLARE_EXCEPTION(EReadError, EStreamError)
KV_DECLARE_EXCEPTION(EWriteError, EStreamError)
KV_DECLARE_EXCEPTION(EFOpenError, EStreamError)
KV_DECLARE_EXCEPTION(EFCreateError, EStreamError)
KV_DECLARE_EXCEPTION(EConvertError, Exception)
KV_DECLARE_EXCEPTION(EOutOfResources, Exception)
KV_DECLARE_EXCEPTION(EOutOfMemory, Exception)
KV_DECLARE_EXCEPTION(EInvalidOperation, Exception)
KV_DECLARE_EXCEPTION(EListError, Exception)

// Raised to end an operation silently: the application's error guard shows nothing for it.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
    using Exception::Exception;
};

// Standard texts of the library's stream and graphic errors.
inline constexpr const char* SReadError = "Stream read error";
inline constexpr const char* SWriteError = "Stream write error";
inline constexpr const char* SScanLine = "Scan line index out of range";
inline constexpr const char* SInvalidPixelFormat = "Invalid pixel format";
inline constexpr const char* SOutOfMemory = "Out of memory";

// Ends the current operation silently.
[[noreturn]] inline void Abort() { throw EAbort(); }

// zlib failures of the decompression stream and of the codecs that inflate.
KV_DECLARE_EXCEPTION(EZLibError, Exception)
KV_DECLARE_EXCEPTION(EZCompressionError, EZLibError)
KV_DECLARE_EXCEPTION(EZDecompressionError, EZLibError)

// Floating-point faults, reported the way the floating-point unit's exceptions are.
KV_DECLARE_EXCEPTION(EMathError, Exception)
KV_DECLARE_EXCEPTION(EZeroDivide, EMathError)
KV_DECLARE_EXCEPTION(EInvalidOp, EMathError)
