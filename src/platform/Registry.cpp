/*
 * Keeps registry-shaped settings in one text file per root, loading the whole file into a map of
 * keys for each operation and writing it back whole. Reads go through LoadStore, which takes a
 * shared lock, reads and parses; changes go through ModifyStore, which takes an exclusive lock,
 * reads the file again, runs a caller's lambda and saves through a temporary file and a rename
 * only when the lambda reports a change. A damaged file is renamed aside and reported after the
 * lock is released. A folder that cannot take a change switches that file to an in-memory copy in
 * UnsavedStores, which every later load and change of that file uses. TRegistry keeps an open-key
 * path and a read-only flag and maps its reads and writes onto these two paths.
 */
#include "Registry.h"

#include "SysUtils.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Serialize writes this as the first line, and Parse rejects any non-empty text whose first line
// differs from it.
constexpr const char* FileHeader = "KestromViewerRegistry 1";
// Far above any real settings file; a bigger one is treated as damaged rather than read into memory.
constexpr int64_t MaxStoreBytes = 64 * 1024 * 1024;

// A single named value. IsString chooses whether Text or Number carries the data, and WriteValue
// clears the other field when the type changes.
struct TStoredValue {
    std::string Name;
    bool IsString = false;
    std::string Text;
    uint32_t Number = 0;
};

// Values keep their insertion order, which is the order Serialize writes them in; their names are
// matched case-folded by FindValue.
struct TStoredKey {
    std::string Path; // as first created, components separated by '\'
    std::vector<TStoredValue> Values;
};

// Folded path -> key. The root ("") always exists.
using TStore = std::map<std::string, TStoredKey>;

// Guards StoreReportHandler. ReportStore holds it only long enough to copy the handler.
std::mutex HandlerLock;
// When set and answering true for a value name, WriteValue and DeleteValue raise as they would for
// a refused write.
std::function<bool(const std::string&)> WriteFailureHook;
std::function<void(const TStoreReport&)> StoreReportHandler;

// The folder of the store cannot take a change: it cannot be made, locked or written in. The store is then kept
// in memory for the rest of the run.
struct TStoreNotWritable {
    // The attempted step and its path, followed by the system's message, as NotWritable builds it.
    std::string Reason;
    std::string Error; // the system's words alone
};

// Store file -> its contents, for the stores that cannot be saved, and the folders already reported. Guarded by
// UnsavedLock.
std::mutex UnsavedLock;
// Once an entry is added it stays for the rest of the run. ChangeUnsaved and LoadStore look here
// before they touch the file.
std::map<std::string, TStore> UnsavedStores;
// A folder in this set has already been reported, so a second file of the same folder going
// in-memory stays silent.
std::set<std::string> ReportedUnsavedDirs;

// Map keys and name comparisons both go through this. LowerCase folds only A-Z, so letters outside
// ASCII keep their case.
std::string Fold(const std::string& s)
{
    return LowerCase(s);
}

// Empty components are dropped, so `\a\\b\` gives {"a", "b"}; the leading backslash of an absolute
// path disappears here.
std::vector<std::string> SplitPath(const std::string& path)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '\\') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.push_back(part);
    return parts;
}

// Joins with single backslashes and no leading one; an empty list gives "", which is the root's
// map key.
std::string JoinPath(const std::vector<std::string>& parts)
{
    std::string path;
    for (const auto& p : parts) {
        if (!path.empty())
            path += '\\';
        path += p;
    }
    return path;
}

// The root entry has an empty Path and no values. Every store begins like this, so EnsureKey can
// always start from store[""].
TStore EmptyStore()
{
    TStore store;
    store[""] = TStoredKey {};
    return store;
}

// Adds the key and every missing ancestor; existing spellings are kept.
TStoredKey& EnsureKey(TStore& store, const std::string& path)
{
    // Walks each prefix in turn. For "Foo\Bar" when "FOO" already exists, "Foo" finds the existing
    // entry, and the new child goes under "foo\bar" with Path "Foo\Bar". An empty path returns the
    // root.
    std::vector<std::string> parts = SplitPath(path);
    std::vector<std::string> prefix;
    TStoredKey* key = &store[""];
    for (const auto& p : parts) {
        prefix.push_back(p);
        std::string joined = JoinPath(prefix);
        auto it = store.find(Fold(joined));
        if (it == store.end())
            it = store.emplace(Fold(joined), TStoredKey { joined, {} }).first;
        // std::map never moves nodes on insert, so the returned reference stays valid while more
        // keys are added.
        key = &it->second;
    }
    return *key;
}

// This is a single folded-path lookup with no splitting, so callers pass a path already normalised
// through JoinPath or ResolvePath.
TStoredKey* FindKey(TStore& store, const std::string& path)
{
    auto it = store.find(Fold(path));
    return it == store.end() ? nullptr : &it->second;
}

// Performs a linear scan and returns the first folded match. Parse and WriteValue keep names
// unique within a key, so there is at most one match.
TStoredValue* FindValue(TStoredKey& key, const std::string& name)
{
    std::string folded = Fold(name);
    for (auto& v : key.Values)
        if (Fold(v.Name) == folded)
            return &v;
    return nullptr;
}

// ---- text form -------------------------------------------------------------------------------------------

void Quote(std::string& out, const std::string& s)
{
    // A backslash or a quote is prefixed with a backslash. Control bytes and 0x7F become \xHH with
    // uppercase hex, so a newline is written as \x0A and each record stays on one line. Bytes of
    // 0x80 and above pass through unchanged.
    static const char* hex = "0123456789ABCDEF";
    out += '"';
    for (unsigned char c : s) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    out += '"';
}

// Keys come out in folded-path map order, so the root's `key ""` line is always written first. A
// dword is written in decimal.
std::string Serialize(const TStore& store)
{
    std::string out = FileHeader;
    out += '\n';
    for (const auto& [folded, key] : store) {
        out += "key ";
        Quote(out, key.Path);
        out += '\n';
        for (const auto& v : key.Values) {
            out += v.IsString ? "string " : "dword ";
            Quote(out, v.Name);
            out += ' ';
            if (v.IsString)
                Quote(out, v.Text);
            else
                out += std::to_string(v.Number);
            out += '\n';
        }
    }
    return out;
}

// Reads a single line left to right with FPos. Each method skips spaces first and returns false on
// malformed input, and the caller then rejects the whole file.
class TLineParser {
public:
    explicit TLineParser(const std::string& line)
        : FLine(line)
    {
    }

    // Only a space separates words; a tab becomes part of the word.
    bool Word(std::string& word)
    {
        SkipBlanks();
        size_t start = FPos;
        while (FPos < FLine.size() && FLine[FPos] != ' ')
            ++FPos;
        word = FLine.substr(start, FPos - start);
        return !word.empty();
    }

    // This is the inverse of Quote. It also accepts lowercase hex digits, and it takes any other
    // byte except a quote or a backslash as it stands.
    bool Quoted(std::string& text)
    {
        SkipBlanks();
        if (FPos >= FLine.size() || FLine[FPos] != '"')
            return false;
        ++FPos;
        text.clear();
        while (FPos < FLine.size()) {
            char c = FLine[FPos++];
            if (c == '"')
                return true;
            if (c != '\\') {
                text += c;
                continue;
            }
            if (FPos >= FLine.size())
                return false;
            char e = FLine[FPos++];
            if (e == '\\' || e == '"') {
                text += e;
            } else if (e == 'x' && FPos + 2 <= FLine.size()) {
                int hi = HexDigit(FLine[FPos]), lo = HexDigit(FLine[FPos + 1]);
                if (hi < 0 || lo < 0)
                    return false;
                text += char(hi * 16 + lo);
                FPos += 2;
            } else {
                return false;
            }
        }
        return false; // no closing quote
    }

    // Reads unsigned decimal only. Overflow is tested after each digit, so "4294967296" fails on
    // its last digit. Having no digits at all returns false.
    bool Number(uint32_t& value)
    {
        SkipBlanks();
        size_t start = FPos;
        uint64_t v = 0;
        while (FPos < FLine.size() && FLine[FPos] >= '0' && FLine[FPos] <= '9') {
            v = v * 10 + uint64_t(FLine[FPos] - '0');
            if (v > 0xFFFFFFFFull)
                return false;
            ++FPos;
        }
        value = uint32_t(v);
        return FPos > start;
    }

    bool AtEnd()
    {
        SkipBlanks();
        return FPos == FLine.size();
    }

private:
    static int HexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    }
    void SkipBlanks()
    {
        while (FPos < FLine.size() && FLine[FPos] == ' ')
            ++FPos;
    }

    // A reference to the caller's line, so the parser must not outlive it; Parse keeps both inside
    // one loop pass.
    const std::string& FLine;
    size_t FPos = 0;
};

// Rebuilds the store from scratch. The header must be the first line, blank lines are skipped, and
// each value line joins the most recent key line. Any unknown word, bad quoting or trailing text
// marks the whole file as damaged.
bool Parse(const std::string& text, TStore& store)
{
    store = EmptyStore();
    size_t pos = 0;
    bool headerSeen = false;
    TStoredKey* current = nullptr;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        // When no newline was found, end equals the text size, so pos lands one past the end and
        // the loop stops.
        pos = end + 1;
        // Strips a trailing carriage return, so a file with CRLF line endings still parses.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!headerSeen) {
            if (line != FileHeader)
                return false;
            headerSeen = true;
            continue;
        }
        if (line.empty())
            continue;
        TLineParser p(line);
        std::string word, name, value;
        if (!p.Word(word))
            return false;
        if (word == "key") {
            if (!p.Quoted(name) || !p.AtEnd())
                return false;
            // current points into the map, which keeps the pointer valid while later key lines add
            // entries.
            current = &EnsureKey(store, name);
        } else if (word == "string" || word == "dword") {
            if (!current || !p.Quoted(name))
                return false;
            TStoredValue v;
            v.Name = name;
            v.IsString = word == "string";
            if (v.IsString ? !p.Quoted(v.Text) : !p.Number(v.Number))
                return false;
            if (!p.AtEnd())
                return false;
            if (TStoredValue* old = FindValue(*current, name))
                *old = v; // a hand-edited duplicate: the later line wins
            else
                current->Values.push_back(v);
        } else {
            return false;
        }
    }
    // An empty file counts as an empty store, while a file holding only "\n" fails at the header
    // check.
    return headerSeen || text.empty();
}

// ---- files -----------------------------------------------------------------------------------------------

std::string ErrnoText()
{
    // Reads errno at the moment of the call, so it must run before any other call that may change
    // errno.
    return std::strerror(errno);
}

// The folder cannot take a change: what was tried on which path, and the system's words for why not.
TStoreNotWritable NotWritable(const std::string& what)
{
    // The message is taken first, before the string concatenation allocates.
    const std::string error = ErrnoText();
    return { what + ": " + error, error };
}

// Tries mkdir at each '/' except a leading one, then on the whole path: "/h/u/c" tries "/h",
// "/h/u" and "/h/u/c". EEXIST counts as success. Any other failure throws TStoreNotWritable, which
// ModifyStore turns into an in-memory store.
void MakeDirs(const std::string& dir)
{
    std::string path;
    for (size_t i = 0; i <= dir.size(); ++i) {
        if (i == dir.size() || (dir[i] == '/' && i > 0)) {
            path = dir.substr(0, i);
            if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
                throw NotWritable("cannot create " + path);
        }
    }
}

// Locks a separate ".lock" file because the store file is replaced by rename, and a lock on the
// old inode would not cover the new one. The destructor releases the lock at scope exit.
class TFileLock {
public:
    // Without the folder there is nothing to protect yet, so a reader goes on unlocked.
    TFileLock(const std::string& lockFile, bool exclusive, bool mustLock)
    {
        FHandle = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // A reader goes on unlocked when the lock file cannot be opened. A writer throws
        // TStoreNotWritable, which switches the store to memory.
        if (FHandle < 0) {
            if (mustLock)
                throw NotWritable("cannot lock " + lockFile);
            return;
        }
        // Retries on EINTR. Any other flock failure gives a writer an ERegistryException, which
        // ModifyStore passes on to the caller instead of falling back to memory.
        while (flock(FHandle, exclusive ? LOCK_EX : LOCK_SH) != 0) {
            if (errno == EINTR)
                continue;
            close(FHandle);
            FHandle = -1;
            if (mustLock)
                throw ERegistryException("Cannot lock the settings file " + lockFile + ": " + ErrnoText());
            return;
        }
    }
    ~TFileLock()
    {
        if (FHandle >= 0) {
            flock(FHandle, LOCK_UN);
            close(FHandle);
        }
    }
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

private:
    int FHandle = -1;
};

// Missing means there is no file, or a path component is not a folder. Damaged means the file is
// over MaxStoreBytes or fails to parse.
enum class TLoadResult { Ok, Missing, Damaged };

// The store is reset first, so on Missing or Damaged it holds only the root. Any other open or
// read error throws.
TLoadResult ReadStoreFile(const std::string& file, TStore& store)
{
    store = EmptyStore();
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return TLoadResult::Missing;
        throw ERegistryException("Cannot read the settings file " + file + ": " + ErrnoText());
    }
    std::string text;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int err = errno;
            close(fd);
            throw ERegistryException("Cannot read the settings file " + file + ": " + std::strerror(err));
        }
        if (n == 0)
            break;
        // The size is checked before appending, so a file of exactly 64 MiB is read and one byte
        // more counts as damaged.
        if (int64_t(text.size()) + n > MaxStoreBytes) {
            close(fd);
            return TLoadResult::Damaged;
        }
        text.append(buf, size_t(n));
    }
    close(fd);
    return Parse(text, store) ? TLoadResult::Ok : TLoadResult::Damaged;
}

// Copies the handler under the lock and calls it after release, so a handler may block on the user
// or replace itself without holding HandlerLock.
void ReportStore(const TStoreReport& report)
{
    std::function<void(const TStoreReport&)> handler;
    {
        std::lock_guard<std::mutex> guard(HandlerLock);
        handler = StoreReportHandler;
    }
    if (handler)
        handler(report);
    else
        std::fprintf(stderr, "kestrom-viewer: %s\n", report.Text.c_str());
}

// Called with the exclusive lock held; answers the report, which the caller makes once the lock is released.
std::string SetAside(const std::string& file)
{
    // Tries ".bad", then ".bad.1" and onward up to ".bad.999". When all of them exist, the loop
    // stops at ".bad.999" and the rename replaces it.
    std::string target = file + ".bad";
    for (int i = 1; i < 1000 && access(target.c_str(), F_OK) == 0; ++i)
        target = file + ".bad." + std::to_string(i);
    // When the rename fails, ModifyStore gets TStoreNotWritable and switches to memory, and
    // because damaged stays empty no damage report is made.
    if (rename(file.c_str(), target.c_str()) != 0)
        throw NotWritable("cannot set the damaged " + file + " aside");
    return "The settings file " + file + " could not be read; it was kept as " + target
        + " and the settings start empty.";
}

// Loops over short writes and EINTR. A write returning zero counts as a failure, so the loop
// cannot spin.
void WriteAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw ERegistryException("Cannot write the settings file: " + ErrnoText());
        done += size_t(n);
    }
}

// The temporary name carries the pid so concurrent processes never share a temporary file. After
// fsync, the rename lets readers see either the whole old file or the whole new one. The caller
// holds the exclusive lock.
void SaveStoreFile(const std::string& dir, const std::string& file, const TStore& store)
{
    std::string temp = file + ".tmp." + std::to_string(getpid());
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw NotWritable("cannot write " + temp);
    try {
        WriteAll(fd, Serialize(store));
        if (fsync(fd) != 0)
            throw ERegistryException("Cannot flush the settings file " + temp + ": " + ErrnoText());
    } catch (...) {
        close(fd);
        unlink(temp.c_str());
        throw;
    }
    close(fd);
    if (rename(temp.c_str(), file.c_str()) != 0) {
        int err = errno;
        unlink(temp.c_str());
        throw ERegistryException("Cannot replace the settings file " + file + ": " + std::strerror(err));
    }
    // The rename itself must survive a crash too.
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        // Its result is not checked; the rename has already happened.
        fsync(dfd);
        close(dfd);
    }
}

// Only the two roots in Registry.h have files; SetRootKey calls this just to reject any other
// root.
std::string RootFileName(HKEY root)
{
    switch (root) {
    case HKEY_CURRENT_USER:
        return "HKEY_CURRENT_USER.txt";
    case HKEY_CLASSES_ROOT:
        return "HKEY_CLASSES_ROOT.txt";
    default:
        throw ERegistryException("Unknown registry root " + IntToHex(root, 8));
    }
}

// Applies a change to the store of a file that cannot be saved; false when the file's store is saved as usual.
template <typename F> bool ChangeUnsaved(const std::string& file, F& change)
{
    // The lock is held while change runs, so change must not call back into the store. Its return
    // value does not matter here, since nothing in memory is saved.
    std::lock_guard<std::mutex> guard(UnsavedLock);
    auto it = UnsavedStores.find(file);
    if (it == UnsavedStores.end())
        return false;
    change(it->second);
    return true;
}

// From now on the store of this file lives in memory, starting from what can be read of the file; the user hears of
// it once for the folder: its other file failing later tells nothing new.
void KeepUnsaved(const std::string& dir, const std::string& file, const TStoreNotWritable& why)
{
    // The result of the read decides report.Start: Ok keeps Read, Missing gives Defaults, and
    // Damaged or a read error gives Empty with File set.
    TStore store;
    TStoreReport report;
    report.Kind = TStoreReport::TKind::Unsaved;
    report.Dir = dir;
    report.Error = why.Error;
    std::string start = "uses the settings it could read";
    try {
        const TLoadResult read = ReadStoreFile(file, store);
        if (read == TLoadResult::Missing) {
            report.Start = TStoreReport::TStart::Defaults;
            start = "starts with its default settings";
        } else if (read == TLoadResult::Damaged) {
            store = EmptyStore();
            report.Start = TStoreReport::TStart::Empty;
            start = "starts with empty settings, as " + file + " could not be read";
        }
    } catch (const ERegistryException& e) {
        store = EmptyStore();
        report.Start = TStoreReport::TStart::Empty;
        start = "starts with empty settings (" + e.Message() + ")";
    }
    if (report.Start == TStoreReport::TStart::Empty)
        report.File = file;
    {
        std::lock_guard<std::mutex> guard(UnsavedLock);
        // If this file already has an in-memory store, that store stays and nothing is reported. A
        // new file in an already reported folder is kept in memory but not reported.
        if (!UnsavedStores.emplace(file, std::move(store)).second || !ReportedUnsavedDirs.insert(dir).second)
            return;
    }
    report.Text = "Settings cannot be saved in " + dir + " (" + why.Reason + "). The viewer " + start
        + ", and changes last until it closes.";
    ReportStore(report);
}

// Locked read-modify-write; `change` returns whether it changed anything worth saving. A damaged file is
// reported after the lock is released: the report may wait on the user (a message box), and every other access,
// this process's own at shutdown included, would wait on the lock meanwhile. When the folder cannot take the change,
// the store goes on in memory (see KeepUnsaved) and the change is made there.
template <typename F> void ModifyStore(HKEY root, F change)
{
    std::string dir = TRegistry::StoreDir();
    std::string file = TRegistry::StoreFile(root);
    // A file that has switched to memory never reaches the disk again.
    if (ChangeUnsaved(file, change))
        return;
    // Outcomes are collected here so that the lock, scoped to the try block, is released before
    // reporting or rethrowing.
    std::string damaged;
    std::optional<TStoreNotWritable> notWritable;
    std::exception_ptr failure;
    try {
        MakeDirs(dir);
        TFileLock lock(file + ".lock", true, true);
        TStore store;
        // The read happens under the exclusive lock, so it sees the last save by any other
        // process.
        if (ReadStoreFile(file, store) == TLoadResult::Damaged) {
            // The damaged file is moved aside before the change, so a save writes a fresh file
            // rather than replacing the unreadable one.
            damaged = SetAside(file);
            store = EmptyStore();
        }
        // A change that returns false writes nothing, as with LoadStore's lambda.
        if (change(store))
            SaveStoreFile(dir, file, store);
    } catch (const TStoreNotWritable& e) {
        notWritable = e;
    } catch (...) {
        failure = std::current_exception();
    }
    // The damage report is made even when the change or the save then fails.
    if (!damaged.empty()) {
        TStoreReport report;
        report.Text = damaged;
        ReportStore(report);
    }
    if (failure)
        std::rethrow_exception(failure);
    if (notWritable) {
        // The change is then applied to the in-memory copy that KeepUnsaved just made, or to one
        // another thread made first.
        KeepUnsaved(dir, file, *notWritable);
        ChangeUnsaved(file, change);
    }
}

// Returns a copy of the store. An in-memory store takes precedence; otherwise the file is read
// under a shared lock, and a Missing file gives just the root.
TStore LoadStore(HKEY root)
{
    std::string file = TRegistry::StoreFile(root);
    TStore store;
    {
        std::lock_guard<std::mutex> guard(UnsavedLock);
        if (auto it = UnsavedStores.find(file); it != UnsavedStores.end())
            return it->second;
    }
    {
        TFileLock lock(file + ".lock", false, false);
        if (ReadStoreFile(file, store) != TLoadResult::Damaged)
            return store;
    }
    // Only a writer's lock may move the file, and it must look again: another process may have fixed it.
    ModifyStore(root, [&](TStore& current) {
        store = current;
        return false;
    });
    return store;
}

} // namespace

// ---- TRegistry -------------------------------------------------------------------------------------------

std::string TRegistry::StoreDir()
{
    // KV_CONFIG_DIR is taken as it stands, XDG_CONFIG_HOME only when it starts with '/', then
    // HOME, then the passwd entry for the current user.
    const char* own = std::getenv("KV_CONFIG_DIR");
    if (own && *own)
        return own;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/')
        return std::string(xdg) + "/kestrom-viewer";
    const char* home = std::getenv("HOME");
    std::string base = home && *home ? home : "";
    if (base.empty()) {
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
            base = pw->pw_dir;
    }
    if (base.empty())
        throw ERegistryException("No folder for the settings: HOME is not set");
    return base + "/.config/kestrom-viewer";
}

std::string TRegistry::StoreFile(HKEY root)
{
    // For example, a folder "/x/.config/kestrom-viewer" gives
    // "/x/.config/kestrom-viewer/HKEY_CURRENT_USER.txt".
    return IncludeTrailingPathDelimiter(StoreDir()) + RootFileName(root);
}

void TRegistry::SetStoreReportHandler(std::function<void(const TStoreReport&)> handler)
{
    std::lock_guard<std::mutex> guard(HandlerLock);
    StoreReportHandler = std::move(handler);
}

void TRegistry::SetRootKey(HKEY root)
{
    RootFileName(root); // rejects an unknown root before anything changes
    CloseKey();
    FRootKey = root;
}

std::string TRegistry::ResolvePath(const std::string& key) const
{
    // With "Software\App" open, "Sub" gives "Software\App\Sub" and "\Other" gives "Other".
    // Components are taken literally, and an empty key gives the open key's path.
    std::vector<std::string> parts;
    bool absolute = !key.empty() && key[0] == '\\';
    if (!absolute && FKeyOpen)
        parts = SplitPath(FCurrentPath);
    for (auto& p : SplitPath(key))
        parts.push_back(p);
    return JoinPath(parts);
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate)
{
    // The path is resolved before CloseKey, because ResolvePath reads FCurrentPath and FKeyOpen.
    std::string path = ResolvePath(key);
    CloseKey();
    bool found = false;
    std::string spelled;
    if (canCreate) {
        try {
            // The key is created under the exclusive lock. The lambda returns true only when it
            // created something, so opening an existing key writes nothing.
            ModifyStore(FRootKey, [&](TStore& store) {
                TStoredKey* existing = FindKey(store, path);
                TStoredKey& k = existing ? *existing : EnsureKey(store, path);
                // FCurrentPath takes the stored spelling, not the caller's.
                spelled = k.Path;
                found = true;
                return existing == nullptr;
            });
        } catch (const ERegistryException&) {
            // CloseKey has already run, so no key is left open. A folder that cannot be written
            // does not land here, because ModifyStore falls back to memory and the open succeeds.
            return false; // like a refused key creation: the caller sees a key that did not open
        }
    } else {
        TStore store = LoadStore(FRootKey);
        if (TStoredKey* k = FindKey(store, path)) {
            spelled = k->Path;
            found = true;
        }
    }
    if (!found)
        return false;
    FCurrentPath = spelled;
    FKeyOpen = true;
    // OpenKeyReadOnly relies on this being cleared and sets the flag again afterwards.
    FReadOnly = false;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key)
{
    if (!OpenKey(key, false))
        return false;
    FReadOnly = true;
    return true;
}

void TRegistry::CloseKey()
{
    FKeyOpen = false;
    FReadOnly = false;
    FCurrentPath.clear();
}

bool TRegistry::KeyExists(const std::string& key)
{
    // The root entry always exists, so a key that resolves to "" is always found.
    TStore store = LoadStore(FRootKey);
    return FindKey(store, ResolvePath(key)) != nullptr;
}

bool TRegistry::DeleteKey(const std::string& key)
{
    std::string path = ResolvePath(key);
    // An empty path is the root, which cannot be deleted.
    if (path.empty())
        return false;
    std::string folded = Fold(path);
    bool deleted = false;
    ModifyStore(FRootKey, [&](TStore& store) {
        for (auto it = store.begin(); it != store.end();) {
            // Matches the key itself or a descendant across a backslash boundary: deleting "a\b"
            // removes "a\b" and "a\b\c" but not "a\bc".
            bool under = it->first == folded
                || (it->first.size() > folded.size() && it->first.compare(0, folded.size(), folded) == 0
                    && it->first[folded.size()] == '\\');
            if (under) {
                it = store.erase(it);
                deleted = true;
            } else {
                ++it;
            }
        }
        return deleted;
    });
    // If the open key or one of its ancestors was removed, the key is closed so later writes
    // raise.
    if (deleted && FKeyOpen && (Fold(FCurrentPath) == folded || Fold(FCurrentPath).rfind(folded + "\\", 0) == 0))
        CloseKey();
    return deleted;
}

bool TRegistry::ValueExists(const std::string& name)
{
    return GetDataType(name) != rdUnknown;
}

TRegDataType TRegistry::GetDataType(const std::string& name)
{
    if (!FKeyOpen)
        return rdUnknown;
    // The file is loaded afresh on each call, so a key deleted by another process gives rdUnknown.
    TStore store = LoadStore(FRootKey);
    TStoredKey* key = FindKey(store, FCurrentPath);
    TStoredValue* v = key ? FindValue(*key, name) : nullptr;
    if (!v)
        return rdUnknown;
    return v->IsString ? rdString : rdInteger;
}

bool TRegistry::DeleteValue(const std::string& name)
{
    if (!FKeyOpen || FReadOnly)
        return false;
    bool deleted = false;
    ModifyStore(FRootKey, [&](TStore& store) {
        TStoredKey* key = FindKey(store, FCurrentPath);
        if (!key)
            return false;
        std::string folded = Fold(name);
        for (auto it = key->Values.begin(); it != key->Values.end(); ++it) {
            if (Fold(it->Name) == folded) {
                // The hook is consulted only when the value exists; a missing value just returns
                // false.
                if (WriteFailureHook && WriteFailureHook(name))
                    throw ERegistryException("Failed to delete value '" + name + "'");
                key->Values.erase(it);
                deleted = true;
                return true;
            }
        }
        return false;
    });
    return deleted;
}

std::string TRegistry::ReadString(const std::string& name)
{
    // With no key open this returns "", like a missing value, not an error.
    if (!FKeyOpen)
        return "";
    TStore store = LoadStore(FRootKey);
    TStoredKey* key = FindKey(store, FCurrentPath);
    TStoredValue* v = key ? FindValue(*key, name) : nullptr;
    if (!v)
        return "";
    if (!v->IsString)
        throw ERegistryException("Invalid data type for '" + name + "'");
    return v->Text;
}

int TRegistry::ReadInteger(const std::string& name)
{
    TStoredValue found;
    bool present = false;
    if (FKeyOpen) {
        TStore store = LoadStore(FRootKey);
        TStoredKey* key = FindKey(store, FCurrentPath);
        if (TStoredValue* v = key ? FindValue(*key, name) : nullptr) {
            found = *v;
            present = true;
        }
    }
    if (!present)
        throw ERegistryException("Failed to get data for '" + name + "'");
    if (found.IsString)
        throw ERegistryException("Invalid data type for '" + name + "'");
    // The stored bits are reinterpreted as signed: 4294967295 reads as -1, matching WriteInteger's
    // uint32_t cast.
    return int(int32_t(found.Number));
}

bool TRegistry::ReadBool(const std::string& name)
{
    return ReadInteger(name) != 0;
}

void TRegistry::SetWriteFailureHook(std::function<bool(const std::string&)> hook)
{
    WriteFailureHook = std::move(hook);
}

void TRegistry::WriteValue(const std::string& name, bool isString, const std::string& text, uint32_t number)
{
    std::string failed = "Failed to set data for '" + name + "'";
    // A refusal here happens before any file access.
    if (!FKeyOpen || FReadOnly || (WriteFailureHook && WriteFailureHook(name)))
        throw ERegistryException(failed);
    bool keyGone = false;
    try {
        ModifyStore(FRootKey, [&](TStore& store) {
            TStoredKey* key = FindKey(store, FCurrentPath);
            if (!key) {
                keyGone = true;
                return false;
            }
            TStoredValue* v = FindValue(*key, name);
            if (!v) {
                key->Values.push_back(TStoredValue { name, isString, text, number });
                return true;
            }
            // The same type and data leave the file untouched.
            if (v->IsString == isString && (isString ? v->Text == text : v->Number == number))
                return false;
            v->IsString = isString;
            // The inactive field is cleared so Serialize's output depends only on the active one.
            v->Text = isString ? text : std::string();
            v->Number = isString ? 0 : number;
            return true;
        });
    } catch (const ERegistryException& e) {
        // Prefixes the failure with the value name. A folder that cannot be written never arrives
        // here, since ModifyStore handles it.
        throw ERegistryException(failed + ": " + e.Message());
    }
    if (keyGone)
        throw ERegistryException(failed);
}

void TRegistry::WriteString(const std::string& name, const std::string& value)
{
    WriteValue(name, true, value, 0);
}

void TRegistry::WriteInteger(const std::string& name, int value)
{
    WriteValue(name, false, "", uint32_t(value));
}

void TRegistry::WriteBool(const std::string& name, bool value)
{
    // Stored as dword 1 or 0; ReadBool treats any non-zero value as true.
    WriteValue(name, false, "", value ? 1u : 0u);
}
