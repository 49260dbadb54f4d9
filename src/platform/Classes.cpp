#include "Classes.h"

#include "Exceptions.h"
#include "UserText.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <random>
#include <sys/random.h>
#include <sys/stat.h>
#include <typeinfo>
#include <unistd.h>

std::string TObject::ClassName() const
{
    return ClassNameOf(typeid(*this));
}

std::string ClassNameOf(const std::type_info& type)
{
    const char* mangled = type.name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    std::string name = (status == 0 && demangled) ? demangled.get() : mangled;
    size_t colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

void TPersistent::Assign(const TPersistent* source)
{
    if (source != nullptr)
        source->AssignTo(this);
    else
        AssignTo(this); // nil source: the library reports the class that cannot take it
}

void TPersistent::AssignTo(TPersistent* dest) const
{
    std::string from = this == dest ? "nil" : ClassName();
    throw EConvertError("Cannot assign a " + from + " to a " + dest->ClassName());
}

// ---- TStream ----

void TStream::ReadBuffer(void* buffer, int64_t count)
{
    if (count != 0 && Read(buffer, count) != count)
        throw TWordedError<EReadError>(ReadErrorText());
}

void TStream::WriteBuffer(const void* buffer, int64_t count)
{
    if (count != 0 && Write(buffer, count) != count)
        throw TWordedError<EWriteError>(WriteErrorText());
}

int64_t TStream::Size()
{
    int64_t position = Seek(0, soCurrent);
    int64_t size = Seek(0, soEnd);
    Seek(position, soBeginning);
    return size;
}

void TStream::SetSize(int64_t)
{
    throw EStreamError("Stream size cannot be changed");
}

int64_t TStream::Remaining()
{
    int64_t left = Size() - Position();
    return left > 0 ? left : 0;
}

int64_t TStream::CopyFrom(TStream& source, int64_t count)
{
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(count, 1 << 20)));
    int64_t left = count;
    while (left > 0) {
        int64_t chunk = std::min<int64_t>(left, static_cast<int64_t>(buffer.size()));
        source.ReadBuffer(buffer.data(), chunk);
        WriteBuffer(buffer.data(), chunk);
        left -= chunk;
    }
    return count;
}

// ---- TFileStream ----

namespace {
constexpr size_t kFileBufferSize = 64 * 1024;

std::string SystemMessage() { return std::strerror(errno); }
} // namespace

TFileStream::TFileStream(const std::string& fileName, unsigned mode) : FFileName(fileName)
{
    int flags;
    if (mode == fmCreate)
        flags = O_RDWR | O_CREAT | O_TRUNC;
    else if ((mode & 3) == fmOpenWrite)
        flags = O_WRONLY;
    else if ((mode & 3) == fmOpenReadWrite)
        flags = O_RDWR;
    else
        flags = O_RDONLY;
    FHandle = ::open(fileName.c_str(), flags | O_CLOEXEC, 0644);
    if (FHandle >= 0) {
        struct stat st {};
        if (fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(FHandle);
            FHandle = -1;
            errno = EISDIR;
        }
    }
    if (FHandle < 0) {
        if (mode == fmCreate)
            throw TWordedError<EFCreateError>(FileCreateErrorText(fileName, SystemMessage()));
        throw TWordedError<EFOpenError>(FileOpenErrorText(fileName, SystemMessage()));
    }
    FBuffer.resize(kFileBufferSize);
}

TFileStream::TFileStream(int handle, const std::string& fileName) : FFileName(fileName), FHandle(handle)
{
    FBuffer.resize(kFileBufferSize);
}

TFileStream::~TFileStream()
{
    try {
        Flush();
    } catch (...) {
        // A destructor must not throw; callers that care call Flush themselves.
    }
    if (FHandle >= 0)
        ::close(FHandle);
}

void TFileStream::DropReadBuffer()
{
    FBufferFill = 0;
}

void TFileStream::Flush(bool sync)
{
    if (FDirty > 0) {
        size_t done = 0;
        while (done < FDirty) {
            ssize_t n = ::pwrite(FHandle, FBuffer.data() + done, FDirty - done, FBufferStart + int64_t(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                FDirty = 0;
                throw TWordedError<EWriteError>(WriteErrorText());
            }
            done += static_cast<size_t>(n);
        }
        FDirty = 0;
    }
    if (sync && ::fsync(FHandle) != 0)
        throw TWordedError<EWriteError>(WriteErrorText());
}

int64_t TFileStream::Read(void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    Flush();
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t total = 0;
    while (count > 0) {
        // Serve from the buffer when the position lies inside it.
        if (FBufferFill > 0 && FPosition >= FBufferStart && FPosition < FBufferStart + int64_t(FBufferFill)) {
            size_t offset = size_t(FPosition - FBufferStart);
            size_t n = std::min<size_t>(FBufferFill - offset, size_t(count));
            std::memcpy(out + total, FBuffer.data() + offset, n);
            total += int64_t(n);
            FPosition += int64_t(n);
            count -= int64_t(n);
            continue;
        }
        if (count >= int64_t(kFileBufferSize)) {
            // Large reads go straight to the caller's memory.
            ssize_t n = ::pread(FHandle, out + total, size_t(count), FPosition);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            total += n;
            FPosition += n;
            count -= n;
            continue;
        }
        ssize_t n = ::pread(FHandle, FBuffer.data(), kFileBufferSize, FPosition);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            FBufferFill = 0;
            break;
        }
        FBufferStart = FPosition;
        FBufferFill = size_t(n);
    }
    return total;
}

int64_t TFileStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    DropReadBuffer();
    const auto* in = static_cast<const uint8_t*>(buffer);
    int64_t total = 0;
    try {
        while (count > 0) {
            if (FDirty > 0 && FPosition != FBufferStart + int64_t(FDirty))
                Flush();
            if (FDirty == 0)
                FBufferStart = FPosition;
            size_t n = std::min<size_t>(kFileBufferSize - FDirty, size_t(count));
            std::memcpy(FBuffer.data() + FDirty, in + total, n);
            FDirty += n;
            FPosition += int64_t(n);
            total += int64_t(n);
            count -= int64_t(n);
            if (FDirty == kFileBufferSize)
                Flush();
        }
    } catch (const EWriteError&) {
        return 0;
    }
    return total;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int64_t base = 0;
    if (origin == soCurrent)
        base = FPosition;
    else if (origin == soEnd)
        base = Size();
    int64_t target = base + offset;
    if (target < 0)
        target = 0;
    FPosition = target;
    return FPosition;
}

int64_t TFileStream::Size()
{
    Flush();
    struct stat st {};
    if (fstat(FHandle, &st) != 0)
        return 0;
    return st.st_size;
}

void TFileStream::SetSize(int64_t size)
{
    Flush();
    DropReadBuffer();
    if (::ftruncate(FHandle, size) != 0)
        throw TWordedError<EWriteError>(WriteErrorText());
}

// ---- TMemoryStream ----

TMemoryStream::TMemoryStream(const void* data, size_t size)
    : FData(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size)
{
}

int64_t TMemoryStream::Read(void* buffer, int64_t count)
{
    int64_t available = int64_t(FData.size()) - FPosition;
    if (count <= 0 || available <= 0)
        return 0;
    int64_t n = std::min(count, available);
    std::memcpy(buffer, FData.data() + FPosition, size_t(n));
    FPosition += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    int64_t end = FPosition + count;
    if (end > int64_t(FData.size())) {
        if (end > int64_t(FData.max_size()))
            return 0;
        FData.resize(size_t(end));
    }
    std::memcpy(FData.data() + FPosition, buffer, size_t(count));
    FPosition = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? FPosition : int64_t(FData.size());
    FPosition = std::max<int64_t>(0, base + offset);
    return FPosition;
}

void TMemoryStream::SetSize(int64_t size)
{
    FData.resize(size_t(std::max<int64_t>(0, size)));
    if (FPosition > size)
        FPosition = size;
}

void TMemoryStream::Clear()
{
    FData.clear();
    FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& stream)
{
    stream.SetPosition(0);
    int64_t size = stream.Size();
    std::vector<uint8_t> data(size_t(std::max<int64_t>(0, size)));
    stream.ReadBuffer(data.data(), int64_t(data.size()));
    FData = std::move(data);
    FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName)
{
    FData = ReadWholeFile(fileName);
    FPosition = 0;
}

void TMemoryStream::SaveToStream(TStream& stream)
{
    stream.WriteBuffer(FData.data(), int64_t(FData.size()));
}

void TMemoryStream::SaveToFile(const std::string& fileName)
{
    SaveFileAtomically(fileName, [this](TStream& out) { SaveToStream(out); });
}

std::vector<uint8_t> ReadWholeFile(const std::string& fileName)
{
    TFileStream file(fileName, fmOpenRead);
    std::vector<uint8_t> data(size_t(file.Size()));
    file.ReadBuffer(data.data(), int64_t(data.size()));
    return data;
}

namespace {

// A name nobody can guess, so that another user of a shared folder cannot prepare a file or link there.
std::string RandomSuffix()
{
    uint8_t bytes[9] = {};
    if (getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) {
        std::random_device device;
        for (auto& b : bytes)
            b = uint8_t(device());
    }
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string suffix;
    for (uint8_t b : bytes)
        suffix += digits[b % 62];
    return suffix;
}

void IgnoreFileSizeSignal()
{
    // Past a file-size limit the write must fail with an error, not end the program with the file half written.
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file a save replaces: a symbolic link, or a chain of them, is followed to its end, so that the link stays and
// the file it points to gets the new contents. A link that points nowhere gives the name of the new file.
std::string SaveTarget(const std::string& fileName)
{
    std::string path = fileName;
    for (int hops = 0; hops < 40; ++hops) { // the kernel's own limit for links met in one path
        char target[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
        if (n < 0)
            return path; // not a link (or nothing there): the name itself
        if (size_t(n) == sizeof target) {
            errno = ENAMETOOLONG;
            throw TWordedError<EFCreateError>(FileCreateErrorText(fileName, SystemMessage()));
        }
        // A relative link counts from the folder the link lies in.
        path = target[0] == '/' ? std::string(target, size_t(n)) : FolderOf(path) + std::string(target, size_t(n));
    }
    errno = ELOOP;
    throw TWordedError<EFCreateError>(FileCreateErrorText(fileName, SystemMessage()));
}

// The new file takes the replaced one's owner and group where this process may give them (root may).
void KeepOwnerAndGroup(int handle, const struct stat& old)
{
    if (::fchown(handle, old.st_uid, old.st_gid) == 0)
        return;
    // Another user's file: this user may still keep a group he belongs to. Where even that is refused the new file
    // is this user's, and the save still holds.
    [[maybe_unused]] const int groupKept = ::fchown(handle, uid_t(-1), old.st_gid);
}

} // namespace

void SaveFileAtomically(const std::string& fileName, const std::function<void(TStream&)>& writer)
{
    IgnoreFileSizeSignal();
    const std::string target = SaveTarget(fileName);
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    const std::string folder = FolderOf(target);

    std::string temp;
    int handle = -1;
    for (int attempt = 0; attempt < 16 && handle < 0; ++attempt) {
        temp = folder + ".kvsave-" + RandomSuffix();
        // O_EXCL with O_CREAT never follows a link and never opens a file that is already there.
        handle = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (handle < 0 && errno != EEXIST)
            break;
    }
    if (handle < 0)
        throw TWordedError<EFCreateError>(FileCreateErrorText(fileName, SystemMessage()));
    try {
        {
            TFileStream out(handle, temp);
            if (replacing) {
                KeepOwnerAndGroup(handle, old);
                // After the owner: a change of owner clears the set-id bits.
                if (::fchmod(handle, (old.st_mode & 07777) | S_IWUSR) != 0)
                    throw TWordedError<EWriteError>(FileWriteErrorText(fileName, SystemMessage()));
            }
            writer(out);
            out.Flush(true);
        }
        if (std::rename(temp.c_str(), target.c_str()) != 0)
            throw TWordedError<EWriteError>(FileWriteErrorText(fileName, SystemMessage()));
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    // The new name reaches the disk too, so that a crash right after a save keeps either file whole.
    int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}
