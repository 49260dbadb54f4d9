/*
 * Extracts every member of an archive into one folder through libzip. UnZipAllFiles opens the
 * archive read-only with consistency checks, caps the entry count, then stats each entry, refuses
 * damaged or encrypted ones, cuts the stored name with UnZipMemberName and skips empty names and
 * Unix symbolic links. ExtractMember streams each remaining member into a fresh temporary file in
 * the target folder, charging inflated bytes against a per-member limit and against a total budget
 * that the loop passes to every call, then renames the file onto the name TargetName picks. Every
 * error leaves through Fail as EUnZipError, and the unique_ptr deleters release the libzip handles
 * on that path too.
 */
#include "Unzipper.h"

#include "SysUtils.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zip.h>

namespace {

// zip_discard closes the read-only archive without writing anything back, both on normal return
// and when Fail throws.
struct TZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
// Closes the member handle when ExtractMember leaves, including through Fail.
struct TZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

[[noreturn]] void Fail(const std::string& what)
{
    throw EUnZipError(what);
}

bool IsLink(zip_t* zip, zip_uint64_t index)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    // When the attributes cannot be read the member is treated as not a link and is extracted.
    if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) != 0)
        return false;
    // The Unix mode sits in the upper 16 bits: attributes 0xA1FF0000 give 0xA1FF, masked by S_IFMT
    // to 0xA000, which is S_IFLNK.
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// The name already in the folder that equals Name without case, else Name itself.
std::string TargetName(const std::string& folder, const std::string& name)
{
    // When the folder cannot be opened, the archive's spelling is used unchanged; the deleter
    // closes the directory stream on every return.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir)
        return name;
    // The first case-insensitive match in readdir order is taken, so of two entries differing only
    // by case, that order decides which one is replaced.
    while (dirent* e = readdir(dir.get()))
        if (SameText(e->d_name, name))
            return e->d_name;
    return name;
}

// Writes one member through a new temporary file; the caller's byte budget shrinks by what was inflated.
void ExtractMember(zip_t* zip, zip_uint64_t index, const std::string& folder, const std::string& name,
    int64_t& totalLeft)
{
    std::unique_ptr<zip_file_t, TZipFileCloser> in(zip_fopen_index(zip, index, 0));
    if (!in)
        Fail("Cannot read member " + name + ": " + zip_strerror(zip));
    // The folder ends in a delimiter, so the temporary file lies inside it, on the same file
    // system as the final name, which lets rename move it.
    std::string temp = folder + ".kv-unzip-XXXXXX";
    std::vector<char> tempName(temp.begin(), temp.end());
    tempName.push_back('\0');
    // mkostemp rewrites the trailing XXXXXX in place, so it needs the writable, NUL-terminated
    // copy built above.
    int fd = mkostemp(tempName.data(), O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        Fail("Cannot create a file in " + folder);
    // The descriptor is a raw int with no destructor, so each failure inside the loop closes it
    // and removes the partial file before throwing.
    auto discard = [&] {
        close(fd);
        unlink(tempName.data());
    };
    int64_t memberBytes = 0;
    char buffer[64 * 1024];
    for (;;) {
        zip_int64_t n = zip_fread(in.get(), buffer, sizeof buffer);
        if (n < 0) {
            discard();
            Fail("Damaged member " + name);
        }
        if (n == 0)
            break;
        memberBytes += n;
        totalLeft -= n;
        // Bytes are counted before they are written, so nothing past a limit reaches the disk.
        // With members of 30 MiB each, the third starts with 4 MiB of budget left and fails once
        // it inflates beyond that.
        if (memberBytes > TUnZipper::MaxMemberBytes || totalLeft < 0) {
            discard();
            Fail("Member " + name + " inflates beyond the size limit");
        }
        // write may take fewer bytes than asked, so the chunk is written in pieces; EINTR retries
        // and a zero return counts as failure.
        for (zip_int64_t done = 0; done < n;) {
            ssize_t w = write(fd, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                discard();
                Fail("Cannot write " + name);
            }
            done += w;
        }
    }
    // close can report a deferred write error; the descriptor is gone either way, so only the file
    // is removed.
    if (close(fd) != 0) {
        unlink(tempName.data());
        Fail("Cannot write " + name);
    }
    // rename replaces a link of that name instead of following it.
    if (rename(tempName.data(), (folder + TargetName(folder, name)).c_str()) != 0) {
        unlink(tempName.data());
        Fail("Cannot write " + name);
    }
}

} // namespace

std::string UnZipMemberName(const std::string& storedName)
{
    // Both separators count, so "docs/../a\b.txt" becomes "b.txt" and a folder entry such as
    // "dir/" becomes "".
    size_t cut = storedName.find_last_of("/\\");
    std::string name = cut == std::string::npos ? storedName : storedName.substr(cut + 1);
    // An embedded NUL would shorten the name once it is passed to the system as a C string.
    if (name == "." || name == ".." || name.find('\0') != std::string::npos)
        return "";
    return name;
}

void TUnZipper::UnZipAllFiles()
{
    int error = 0;
    // A file that is not a ZIP archive, or fails the consistency check, ends here with only an
    // integer code.
    std::unique_ptr<zip_t, TZipCloser> zip(zip_open(FileName.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!zip) {
        // The code becomes libzip's text through a temporary error record, released before
        // throwing.
        zip_error_t e;
        zip_error_init_with_code(&e, error);
        std::string text = zip_error_strerror(&e);
        zip_error_fini(&e);
        Fail("Cannot open archive " + FileName + ": " + text);
    }
    // A negative count means libzip could not read the entry count.
    zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    if (count < 0 || count > MaxMembers)
        Fail("Archive " + FileName + " has too many members");
    const std::string folder = IncludeTrailingPathDelimiter(BaseDirectory);
    // One budget for the whole archive, lowered by each ExtractMember call.
    int64_t totalLeft = MaxTotalBytes;
    for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip.get(), i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            Fail("Damaged archive " + FileName);
        // Encryption is only refused when the stat reports an encryption method.
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            Fail("Encrypted archive " + FileName);
        std::string name = UnZipMemberName(st.name);
        // Folders, ".", ".." and links are skipped without an error.
        if (name.empty() || IsLink(zip.get(), i))
            continue;
        ExtractMember(zip.get(), i, folder, name, totalLeft);
    }
}
