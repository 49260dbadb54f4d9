#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

// Demangled name of a type without namespaces ("TBitmap").
std::string ClassNameOf(const std::type_info& type);

// Root of the class tree. ClassName() is the demangled class name without namespaces ("TBitmap"),
// used in the library's "Cannot assign a X to a Y" message.
class TObject {
public:
    virtual ~TObject() = default;
    std::string ClassName() const;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

// Objects that can copy themselves from one another. Assign asks the source to AssignTo this object
// when it does not know the source's class; AssignTo raises EConvertError as the last resort.
class TPersistent : public TObject {
public:
    virtual void Assign(const TPersistent* source);

protected:
    virtual void AssignTo(TPersistent* dest) const;
    friend class TPersistentAccess;
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };
inline constexpr TSeekOrigin soBeginning = TSeekOrigin::soBeginning;
inline constexpr TSeekOrigin soCurrent = TSeekOrigin::soCurrent;
inline constexpr TSeekOrigin soEnd = TSeekOrigin::soEnd;

// Byte stream. Read may return fewer bytes than asked and never raises; ReadBuffer raises EReadError
// "Stream read error" on a short read. Seek may pass the end; reads there return 0 bytes.
class TStream : public TObject {
public:
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);

    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t position) { Seek(position, soBeginning); }
    virtual int64_t Size();
    virtual void SetSize(int64_t size);
    // Bytes from the position to the end, 0 when the position is past the end.
    int64_t Remaining();
    // Copies count bytes from source (all from its start when count is 0); returns the count copied.
    int64_t CopyFrom(TStream& source, int64_t count);
};

enum TFileMode : unsigned {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmCreate = 0xFF00,
};

// A file opened read-only (fmOpenRead), for writing, or created/truncated (fmCreate). Open failures raise
// EFOpenError / EFCreateError with the file name. Reads and writes are buffered.
class TFileStream : public TStream {
public:
    TFileStream(const std::string& fileName, unsigned mode);
    // Takes over a file already open for writing (and reading); the stream closes it.
    TFileStream(int handle, const std::string& fileName);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;
    void SetSize(int64_t size) override;
    const std::string& FileName() const { return FFileName; }
    // Writes buffered bytes and asks the system to put them on disk; raises EWriteError on failure.
    void Flush(bool sync = false);

private:
    void DropReadBuffer();
    std::string FFileName;
    int FHandle = -1;
    int64_t FPosition = 0; // logical position
    std::vector<uint8_t> FBuffer;
    int64_t FBufferStart = 0; // file offset of FBuffer[0]
    size_t FBufferFill = 0;   // valid bytes in FBuffer (read mode)
    size_t FDirty = 0;        // bytes waiting to be written (write mode)
};

// A growable block of memory.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> data) : FData(std::move(data)) {}
    TMemoryStream(const void* data, size_t size);

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(FData.size()); }
    void SetSize(int64_t size) override;

    uint8_t* Memory() { return FData.data(); }
    const std::vector<uint8_t>& Data() const { return FData; }
    void Clear();
    void LoadFromStream(TStream& stream);
    void LoadFromFile(const std::string& fileName);
    void SaveToStream(TStream& stream);
    void SaveToFile(const std::string& fileName);

private:
    std::vector<uint8_t> FData;
    int64_t FPosition = 0;
};

// Writes a file so that a failure never destroys what was there: the writer fills a temporary file in the same
// folder, which is flushed to disk and renamed over the target only when the writer returned normally. The
// temporary is created exclusively under an unpredictable name, so nothing planted in the folder is followed. A
// symbolic link is followed: the file it points to is replaced (the temporary lies in that file's folder) and the
// link stays. A replaced file keeps its owner and group where the process may set them and its permission bits
// (made writable for the owner); a new file gets 0666 less the umask. A hard-linked file is replaced by a new one,
// so its other names keep the old contents.
void SaveFileAtomically(const std::string& fileName, const std::function<void(TStream&)>& writer);

// Reads a whole file into memory; raises EFOpenError when it cannot be opened.
std::vector<uint8_t> ReadWholeFile(const std::string& fileName);
