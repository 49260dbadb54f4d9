/*
 * Tests the stream classes and the atomic file save. Memory streams read short and grow with zero
 * fill, and file streams buffer their reads, writes and seeks. Errors carry an English message
 * together with a message variable and its values for the window's language. SaveFileAtomically
 * writes through a callback into a temporary file and then replaces the target. The tests check
 * that a failure, a read-only folder or a file-size limit leaves the old file whole with no
 * temporary behind, and that the replaced file keeps its permissions, owner, group and symbolic
 * links.
 */
#include "Classes.h"
#include "Exceptions.h"
#include "TestSupport.h"
#include "UserText.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(Streams, MemoryStreamReadsShortAndSeeksPastTheEnd)
{
    TMemoryStream s;
    s.WriteBuffer("abcdef", 6);
    EXPECT_EQ(s.Size(), 6);
    s.SetPosition(4);
    char buffer[8] = {};
    // Read returns how many bytes it got: at position 4 of 6 only 2 remain, so asking for 8 gives
    // 2 without raising.
    EXPECT_EQ(s.Read(buffer, 8), 2);
    EXPECT_EQ(std::string(buffer, 2), "ef");
    // Seek may go past the end without growing the stream, and a read from there returns 0.
    EXPECT_EQ(s.Seek(10, soBeginning), 10);
    EXPECT_EQ(s.Read(buffer, 1), 0);
    EXPECT_EQ(s.Remaining(), 0);
    s.SetPosition(5);
    // ReadBuffer, unlike Read, raises when fewer bytes remain than asked for: at position 5 only 1
    // of the 2 is left.
    EXPECT_THROW(s.ReadBuffer(buffer, 2), EReadError);
    // From the end, -2 on a size of 6 lands at 4.
    s.Seek(-2, soEnd);
    EXPECT_EQ(s.Position(), 4);
}

TEST(Streams, WritingPastTheEndFillsTheGapWithZeros)
{
    TMemoryStream s;
    // Position 3 on an empty stream; the write grows it to 4 bytes, with bytes 0 to 2 filled with
    // zero.
    s.Seek(3, soBeginning);
    s.WriteBuffer("x", 1);
    ASSERT_EQ(s.Size(), 4);
    EXPECT_EQ(s.Data()[0], 0);
    EXPECT_EQ(s.Data()[3], 'x');
}

TEST(Streams, FileStreamBuffersReadsWritesAndSeeks)
{
    kvtest::TempDir dir;
    std::string name = dir.File("data.bin");
    {
        TFileStream out(name, fmCreate);
        // 100000 single-byte writes go through the stream's buffer; byte i is i*7 cut to 8 bits,
        // so any offset can be checked.
        for (int i = 0; i < 100000; ++i) {
            uint8_t b = uint8_t(i * 7);
            out.WriteBuffer(&b, 1);
        }
        // Seeking back while writing must keep the buffered data consistent, so that byte 10 reads
        // back as 'Z' after the stream closes.
        out.Seek(10, soBeginning);
        out.WriteBuffer("Z", 1);
    }
    TFileStream in(name, fmOpenRead);
    EXPECT_EQ(in.Size(), 100000);
    uint8_t b = 0;
    in.Seek(99999, soBeginning);
    in.ReadBuffer(&b, 1);
    EXPECT_EQ(b, uint8_t(99999 * 7));
    in.SetPosition(10);
    in.ReadBuffer(&b, 1);
    EXPECT_EQ(b, 'Z');
    // One byte larger than the file, so Read returns the short count 100000.
    std::vector<uint8_t> all(100001);
    in.SetPosition(0);
    EXPECT_EQ(in.Read(all.data(), int64_t(all.size())), 100000);
    EXPECT_EQ(all[70000], uint8_t(70000 * 7));
    EXPECT_THROW(TFileStream(dir.File("missing"), fmOpenRead), EFOpenError);
    // A directory exists but cannot be opened as a file stream, which also raises EFOpenError.
    EXPECT_THROW(TFileStream(dir.Path(), fmOpenRead), EFOpenError);
}

TEST(Streams, FailedAtomicSaveKeepsTheOldFile)
{
    kvtest::TempDir dir;
    std::string name = dir.File("keep.txt");
    kvtest::WriteFile(name, {'o', 'l', 'd'});
    // The callback throws after writing part of the new content; the same exception type reaches
    // the caller, and the target keeps its old bytes.
    EXPECT_THROW(SaveFileAtomically(name,
                                    [](TStream& out) {
                                        out.WriteBuffer("new", 3);
                                        throw EWriteError("disk full");
                                    }),
                 EWriteError);
    EXPECT_EQ(kvtest::ReadFile(name), (std::vector<uint8_t>{'o', 'l', 'd'}));
    // The only file left is the target itself.
    EXPECT_EQ(kvtest::ListFiles(dir.Path()).size(), 1u) << "the temporary file must be removed";
    SaveFileAtomically(name, [](TStream& out) { out.WriteBuffer("new", 3); });
    EXPECT_EQ(kvtest::ReadFile(name), (std::vector<uint8_t>{'n', 'e', 'w'}));
}

namespace {

std::vector<uint8_t> Bytes(const std::string& text)
{
    return { text.begin(), text.end() };
}

// Returns the permission bits, setuid, setgid and sticky included, of the path itself, since lstat
// does not follow a link.
mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Sets the umask for the object's lifetime.
struct ScopedUmask {
    // umask returns the previous mask, which the destructor puts back.
    explicit ScopedUmask(mode_t mask) : Old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(Old); }
    mode_t Old;
};

} // namespace

// The errors a command may meet carry, besides their English message, the message text that says them in the
// window's language and the values it takes: the file's name and the system's own reason.
TEST(Streams, ErrorsCarryTheirTextForTheLanguageInUse)
{
    kvtest::TempDir dir;
    const std::string missing = dir.File("missing/x.bmp");
    const std::string folder = dir.File("folder.bmp");
    std::filesystem::create_directory(folder);
    const std::string file = dir.File("f.bin");
    kvtest::WriteFile(file, Bytes("abc"));
    // The system's reason texts, which each file message ends with and carries as its second
    // value.
    const std::string noEntry = std::strerror(ENOENT), isFolder = std::strerror(EISDIR);
    const auto write = [](TStream& out) { out.WriteBuffer("new", 3); };
    struct Case {
        const char* What;
        std::function<void()> Act;
        std::string Message;
        const char* Variable;
        std::vector<std::string> Values;
    };
    // Each case names an action, the exact English message, the message variable, and the values
    // in order: the file name then the system reason, or none for plain stream errors.
    const Case cases[] = {
        { "created in a missing folder", [&] { TFileStream stream(missing, fmCreate); },
            "Cannot create file \"" + missing + "\". " + noEntry, "MsgCannotCreateFile", { missing, noEntry } },
        { "saved in a missing folder", [&] { SaveFileAtomically(missing, write); },
            "Cannot create file \"" + missing + "\". " + noEntry, "MsgCannotCreateFile", { missing, noEntry } },
        { "opened but missing", [&] { TFileStream stream(missing, fmOpenRead); },
            "Cannot open file \"" + missing + "\". " + noEntry, "MsgCannotOpenFileNamed", { missing, noEntry } },
        { "saved over a folder", [&] { SaveFileAtomically(folder, write); },
            "Cannot write file \"" + folder + "\". " + isFolder, "MsgCannotWriteFile", { folder, isFolder } },
        { "read past the end",
            [] {
                TMemoryStream in("ab", 2);
                char b[3];
                in.ReadBuffer(b, 3);
            },
            "Stream read error", "MsgStreamReadError", {} },
        { "written to a file opened for reading",
            [&] {
                // The write may be buffered, so Flush is called to make sure the error surfaces
                // within the case.
                TFileStream out(file, fmOpenRead);
                out.WriteBuffer("x", 1);
                out.Flush();
            },
            "Stream write error", "MsgStreamWriteError", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        try {
            c.Act();
            ADD_FAILURE() << "no error";
        } catch (const EStreamError& e) {
            EXPECT_EQ(e.Message(), c.Message);
            // UserTextOf gives the error's message variable and values; a null result would mean
            // the error carries none, which this test does not allow.
            const TUserText* words = UserTextOf(e);
            ASSERT_NE(words, nullptr);
            EXPECT_STREQ(words->Variable, c.Variable);
            EXPECT_EQ(words->Values, c.Values);
        }
    }
    // Neither the folder that was saved over nor the file opened for reading was changed.
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(kvtest::ReadFile(file), Bytes("abc"));
}

TEST(AtomicSave, PermissionsOfNewAndReplacedFiles)
{
    kvtest::TempDir dir;
    // With umask 027, a new file gets 0666 & ~027 = 0640.
    ScopedUmask mask(027);
    struct Case {
        const char* Name;
        int Before; // -1: no file yet
        mode_t After;
    };
    // A new file gets 0666 less the umask; a replaced one keeps its bits, made writable for its owner.
    const Case cases[] = { { "new", -1, 0640 }, { "private", 0600, 0600 }, { "readonly", 0444, 0644 },
        { "shared", 0664, 0664 }, { "exec", 0750, 0750 } };
    for (const auto& c : cases) {
        const std::string name = dir.File(c.Name);
        if (c.Before >= 0) {
            kvtest::WriteFile(name, Bytes("old"));
            ASSERT_EQ(::chmod(name.c_str(), mode_t(c.Before)), 0);
        }
        SaveFileAtomically(name, [](TStream& out) { out.WriteBuffer("new", 3); });
        EXPECT_EQ(kvtest::ReadFile(name), Bytes("new")) << c.Name;
        EXPECT_EQ(ModeOf(name), c.After) << c.Name;
    }
    // Each case left only its target, so the file count equals the case count.
    EXPECT_EQ(kvtest::ListFiles(dir.Path()).size(), std::size(cases)) << "no temporary is left";
}

TEST(AtomicSave, TheTemporaryIsExclusiveAndUnpredictable)
{
    kvtest::TempDir dir;
    const std::string name = dir.File("pic.bmp");
    const std::string victim = dir.File("victim");
    kvtest::WriteFile(victim, Bytes("precious"));
    // Links planted at the names a predictable scheme would use.
    for (const std::string& planted : { name + ".kvtmp" + std::to_string(::getpid()), name + ".tmp", name + "~" })
        ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);
    std::vector<std::string> temporaries;
    for (int i = 0; i < 2; ++i) {
        SaveFileAtomically(name, [&](TStream& out) {
            out.WriteBuffer("new", 3);
            // While the writer runs, its temporary is a regular file of its own in the folder.
            for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
                const std::string path = entry.path().string();
                // Any entry that is neither the target, the victim nor a planted link is the
                // writer's temporary; exactly one is expected in each save.
                if (path != name && path != victim && !entry.is_symlink()) {
                    EXPECT_TRUE(entry.is_regular_file()) << path;
                    temporaries.push_back(path);
                }
            }
        });
    }
    EXPECT_EQ(kvtest::ReadFile(victim), Bytes("precious"));
    EXPECT_EQ(kvtest::ReadFile(name), Bytes("new"));
    ASSERT_EQ(temporaries.size(), 2u);
    // The two saves used two different temporary names, and the second save's temporary is gone
    // afterwards.
    EXPECT_NE(temporaries[0], temporaries[1]);
    EXPECT_FALSE(std::filesystem::exists(temporaries[1]));
}

// A save onto a symbolic link replaces the file it points to, with its temporary in that file's folder; the link
// stays a link.
TEST(AtomicSave, ALinkKeepsPointingAtTheSavedFile)
{
    kvtest::TempDir links, files;
    kvtest::WriteFile(files.File("pic.bmp"), Bytes("old"));
    // This link names its target by a relative path, so it must be resolved from the link's own
    // folder, not from the current directory.
    ASSERT_EQ(::symlink("pic.bmp", files.File("relative").c_str()), 0);
    const struct {
        const char* Link;
        std::string PointsTo;
        std::string Saved;
    } cases[] = {
        { "absolute", files.File("pic.bmp"), files.File("pic.bmp") },
        { "to a relative link", files.File("relative"), files.File("pic.bmp") },
        { "dangling", files.File("new.bmp"), files.File("new.bmp") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Link);
        const std::string link = links.File(c.Link);
        ASSERT_EQ(::symlink(c.PointsTo.c_str(), link.c_str()), 0);
        // The old content is rewritten before each case, so every save starts from the same file.
        kvtest::WriteFile(files.File("pic.bmp"), Bytes("old"));
        SaveFileAtomically(link, [](TStream& out) { out.WriteBuffer("new", 3); });
        EXPECT_EQ(kvtest::ReadFile(c.Saved), Bytes("new"));
        // read_symlink returns the stored target text, so an untouched link compares equal to what
        // was planted.
        EXPECT_EQ(std::filesystem::read_symlink(link), c.PointsTo) << "the link is still the link it was";
    }
    EXPECT_TRUE(std::filesystem::is_symlink(files.File("relative")));
    EXPECT_EQ(kvtest::ListFiles(links.Path()).size(), std::size(cases)) << "no temporary beside the links";
    EXPECT_EQ(kvtest::ListFiles(files.Path()).size(), 3u) << "pic.bmp, relative and new.bmp, no temporary";
}

// Root replacing another user's file gives the new file that user's owner and group.
TEST(AtomicSave, AReplacedFileKeepsItsOwnerAndGroup)
{
    // Only root may give a file to another owner, so other users skip the test.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user";
    kvtest::TempDir dir;
    const std::string name = dir.File("theirs.bmp");
    kvtest::WriteFile(name, Bytes("old"));
    // Any owner and group other than root's will do; chown accepts numeric ids without a matching
    // account.
    ASSERT_EQ(::chown(name.c_str(), 4321, 8765), 0);
    ASSERT_EQ(::chmod(name.c_str(), 0640), 0);
    SaveFileAtomically(name, [](TStream& out) { out.WriteBuffer("new", 3); });
    struct stat st {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 8765u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(kvtest::ReadFile(name), Bytes("new"));
}

TEST(AtomicSave, AReadOnlyFolderRefusesAndKeepsTheFile)
{
    kvtest::TempDir dir;
    const std::string folder = dir.File("locked");
    std::filesystem::create_directory(folder);
    const std::string name = folder + "/pic.bmp";
    kvtest::WriteFile(name, Bytes("old"));
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    {
        kvtest::ScopedFilePermissions asUser;
        // The temporary cannot be created in the read-only folder, so the save raises
        // EFCreateError before it replaces anything.
        EXPECT_THROW(SaveFileAtomically(name, [](TStream& out) { out.WriteBuffer("new", 3); }), EFCreateError);
    }
    ::chmod(folder.c_str(), 0755);
    // The target still holds its old bytes, and the folder holds nothing else.
    EXPECT_EQ(kvtest::ReadFile(name), Bytes("old"));
    EXPECT_EQ(kvtest::ListFiles(folder).size(), 1u);
}

TEST(AtomicSave, AWriteFailingHalfwayKeepsTheOldFileWhole)
{
    kvtest::TempDir dir;
    const std::string name = dir.File("big.bin");
    std::vector<uint8_t> old(300000);
    for (size_t i = 0; i < old.size(); ++i)
        old[i] = uint8_t(i * 31);
    kvtest::WriteFile(name, old);
    // A child process with a file-size limit writes past it: the write fails where the limit is reached.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A file-size limit of 100000 bytes makes the 500000-byte write fail partway.
        rlimit limit { 100000, 100000 };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::vector<uint8_t> big(500000, 7);
        // The exit status tells the parent what happened: 42 for EWriteError, 43 for any other
        // exception, 44 when the save did not fail.
        try {
            SaveFileAtomically(name, [&](TStream& out) { out.WriteBuffer(big.data(), int64_t(big.size())); });
        } catch (const EWriteError&) {
            ::_exit(42);
        } catch (...) {
            ::_exit(43);
        }
        ::_exit(44);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by a signal: " << status;
    EXPECT_EQ(WEXITSTATUS(status), 42);
    // All 300000 old bytes survive, even though the child's write was cut off at the limit.
    EXPECT_EQ(kvtest::ReadFile(name), old);
    EXPECT_EQ(kvtest::ListFiles(dir.Path()).size(), 1u) << "no temporary is left";
}
