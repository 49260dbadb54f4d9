/*
 * Helpers the tests share: build-time paths, temporary folders, shell runs, PPM pictures and their
 * comparison, dropping root's file-permission capabilities, and children run under memory caps.
 * TempDir folders hold test files, and one static folder caches the generated budget pictures. Run
 * and Quote build the shell commands that start the Python generators. The two capped runners fork
 * a child, collect what it writes through a pipe, and report how it ended.
 */
#include "TestSupport.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kvtest {

// KV_CORPUS_DIR is fixed at build time; the empty string lets a test skip when the folder is
// absent.
std::string CorpusDir()
{
    std::string dir = KV_CORPUS_DIR;
    return std::filesystem::is_directory(dir) ? dir : std::string();
}

bool ToolsRequired()
{
    // Only the exact value "1" counts; any other value or none means missing tools are skipped.
    const char* value = std::getenv("KV_REQUIRE_TOOLS");
    return value != nullptr && std::string(value) == "1";
}

std::vector<std::string> ListFiles(const std::string& folder, const std::string& suffix)
{
    std::vector<std::string> files;
    std::error_code ec;
    // Errors go into ec, so a missing folder gives an empty list rather than an exception. Entries
    // are full paths, and the suffix is matched against the whole path.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::string name = entry.path().string();
        if (entry.is_regular_file() && (suffix.empty() || name.ends_with(suffix)))
            files.push_back(name);
    }
    // Sorting makes the order of files, and so of test output, stable across file systems.
    std::sort(files.begin(), files.end());
    return files;
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kvtest-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so pattern then holds the created folder's
    // path.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder");
    FPath = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code form keeps the destructor from throwing.
    std::filesystem::remove_all(FPath, ec);
}

RunResult Run(const std::string& command)
{
    RunResult result;
    // Merging stderr into the pipe captures both streams. If popen fails, ExitCode stays -1 with
    // empty output, as it also does for a command ended by a signal.
    std::string full = command + " 2>&1";
    FILE* pipe = popen(full.c_str(), "r");
    if (pipe == nullptr)
        return result;
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.Output.append(buffer.data(), n);
    int status = pclose(pipe);
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string Quote(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string DecodeTool() { return KV_DECODE; }
std::string Python() { return KV_PYTHON; }

std::string BudgetPicture(const std::string& name)
{
    // A static folder lives for the whole test program, so each picture is generated on first
    // request and reused afterwards.
    static TempDir dir;
    const std::string file = dir.File(name);
    if (!std::filesystem::exists(file)) {
        const RunResult r
            = Run(Quote(Python()) + " " + Quote(std::string(KV_SOURCE_DIR) + "/tests/support/make_budget_pictures.py")
                + " " + Quote(dir.Path()) + " " + Quote(name));
        if (r.ExitCode != 0)
            throw std::runtime_error("make_budget_pictures.py " + name + " failed: " + r.Output);
    }
    return file;
}

void WriteSwf(const std::string& fileName, const std::string& movieCall)
{
    const std::string head = "import sys\nsys.path.insert(0, sys.argv[1])\nfrom swfwriter import *\n";
    const std::string script = head + "open(sys.argv[2], 'wb').write(" + movieCall + ")\n";
    // The script puts the tools folder (argv[1]) on the import path and writes the expression's
    // bytes to argv[2].
    RunResult r = Run(Quote(Python()) + " -c " + Quote(script) + " " + Quote(std::string(KV_SOURCE_DIR) + "/tools")
        + " " + Quote(fileName));
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
}

RgbImage ReadPpm(const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    std::string magic;
    int maxval = 0;
    RgbImage image;
    in >> magic >> image.Width >> image.Height >> maxval;
    // Skips the single whitespace byte after maxval, since the raw pixels start right after it.
    in.get();
    if (!in || magic != "P6" || maxval != 255 || image.Width < 0 || image.Height < 0)
        throw std::runtime_error("not a binary 8-bit PPM: " + fileName);
    // Computed in size_t so that Width * Height * 3 cannot overflow int.
    image.Pixels.resize(size_t(image.Width) * image.Height * 3);
    in.read(reinterpret_cast<char*>(image.Pixels.data()), std::streamsize(image.Pixels.size()));
    if (!in)
        throw std::runtime_error("short PPM: " + fileName);
    return image;
}

void WritePpm(const std::string& fileName, const RgbImage& image)
{
    std::string header = "P6\n" + std::to_string(image.Width) + " " + std::to_string(image.Height) + "\n255\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), image.Pixels.begin(), image.Pixels.end());
    WriteFile(fileName, bytes);
}

RgbImage ToRgb(const TBitmap& bitmap)
{
    RgbImage image;
    image.Width = bitmap.Width();
    image.Height = bitmap.Height();
    image.Pixels.reserve(size_t(image.Width) * image.Height * 3);
    for (int y = 0; y < image.Height; ++y)
        for (int x = 0; x < image.Width; ++x) {
            TColor c = bitmap.GetPixel(x, y);
            image.Pixels.push_back(GetRValue(c));
            image.Pixels.push_back(GetGValue(c));
            image.Pixels.push_back(GetBValue(c));
        }
    return image;
}

std::string CompareRgb(const RgbImage& a, const RgbImage& b, int tolerance)
{
    if (a.Width != b.Width || a.Height != b.Height)
        return "size " + std::to_string(a.Width) + "x" + std::to_string(a.Height) + " vs " + std::to_string(b.Width) +
               "x" + std::to_string(b.Height);
    for (size_t i = 0; i < a.Pixels.size(); ++i)
        if (std::abs(int(a.Pixels[i]) - int(b.Pixels[i])) > tolerance) {
            size_t pixel = i / 3;
            return "pixel (" + std::to_string(pixel % a.Width) + "," + std::to_string(pixel / a.Width) + ") channel " +
                   std::to_string(i % 3) + ": " + std::to_string(a.Pixels[i]) + " vs " + std::to_string(b.Pixels[i]);
        }
    return "";
}

ScopedFilePermissions::ScopedFilePermissions()
{
    // Capabilities belong to each thread; only the effective set changes, so they can be taken back.
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[2] {};
    // If the capabilities cannot be read, FChanged stays false and the destructor does nothing.
    if (syscall(SYS_capget, &header, data) != 0)
        return;
    FSaved[0] = data[0].effective;
    FSaved[1] = data[1].effective;
    // All three capability numbers are below 32, so only the first 32-bit word of the sets needs
    // changing.
    const uint32_t bypass = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
    // A process without any of them, as a normal user usually is, has nothing to drop.
    if ((data[0].effective & bypass) == 0)
        return;
    data[0].effective &= ~bypass;
    FChanged = syscall(SYS_capset, &header, data) == 0;
}

ScopedFilePermissions::~ScopedFilePermissions()
{
    if (!FChanged)
        return;
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[2] {};
    if (syscall(SYS_capget, &header, data) != 0)
        return;
    // The permitted and inheritable sets come fresh from capget; only the effective words saved
    // earlier are put back.
    data[0].effective = FSaved[0];
    data[1].effective = FSaved[1];
    syscall(SYS_capset, &header, data);
}

namespace {

    // The process's address space in bytes (VmSize), or -1 when it cannot be read.
    int64_t AddressSpaceSize()
    {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmSize:", 0) == 0)
                return std::stoll(line.substr(7)) * 1024;
        return -1;
    }

} // namespace

CappedRun RunWithMemoryCap(int64_t capBytes, const std::function<std::string()>& body)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return { false, "no pipe" };
    // Flushing before fork keeps buffered output from being written twice, once by each process.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        std::string answer;
        // The size is measured in the child, so the limit is its current address space plus
        // capBytes.
        const int64_t now = AddressSpaceSize();
        rlimit limit {};
        limit.rlim_cur = limit.rlim_max = rlim_t(now + capBytes);
        // If the size is unreadable or the limit cannot be set, the body is not run; the child
        // still exits 0, so the run counts as answered with the text "no cap".
        if (now < 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) {
            answer = "no cap";
        } else {
            try {
                answer = body();
            } catch (const std::bad_alloc&) {
                answer = "out of memory";
            }
        }
        // The loop finishes partial writes. _exit then ends the child without running the parent's
        // copied destructors or atexit handlers.
        for (size_t at = 0; at < answer.size();) {
            const ssize_t n = ::write(fds[1], answer.data() + at, answer.size() - at);
            if (n <= 0)
                break;
            at += size_t(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    CappedRun run;
    char buffer[4096];
    // Reads until end of file, which comes only once the child's write end closes. The parent
    // closed its own write end first, since otherwise read would never see the end.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        run.Text.append(buffer, size_t(n));
    ::close(fds[0]);
    int status = 0;
    // When fork failed the pipe is already closed on both ends, so the read above ends at once.
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return { false, "no child" };
    // Only an exit code of 0 is an answer; a signal or any other exit code replaces the text with
    // how the child ended.
    run.Answered = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!run.Answered)
        run.Text = WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                       : "ended with exit code " + std::to_string(WEXITSTATUS(status));
    return run;
}

// execv does not search PATH, so argv[0] must be a path. An empty argv or a failed pipe leaves
// ExitCode at -1.
ToolRun RunToolCapped(const std::vector<std::string>& argv)
{
    ToolRun run;
    int pipeFds[2];
    if (argv.empty() || ::pipe(pipeFds) != 0)
        return run;
    // The pointers into argv's strings are taken before fork, so the child uses the same array.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
#if defined(__SANITIZE_ADDRESS__)
        const char* old = std::getenv("ASAN_OPTIONS");
        const std::string options = std::string(old ? old : "") + ":hard_rss_limit_mb=2048:quarantine_size_mb=16";
        ::setenv("ASAN_OPTIONS", options.c_str(), 1);
#else
        // Without the sanitizer, the address space is capped at 4 GiB; if exec fails, the child
        // exits with 127.
        const rlim_t cap = rlim_t(4) << 30;
        const rlimit limit { cap, cap };
        ::setrlimit(RLIMIT_AS, &limit);
#endif
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        run.Output.append(buffer, size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    rusage usage {};
    if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
        // A child ended by a signal reports 128 plus the signal number, as a shell does.
        run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // On Linux ru_maxrss is given in kilobytes.
        run.PeakKb = usage.ru_maxrss;
    }
    return run;
}

void WriteFile(const std::string& fileName, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(fileName, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // This throws if the file could not be opened or the write failed.
    if (!out)
        throw std::runtime_error("cannot write " + fileName);
}

std::vector<uint8_t> ReadFile(const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    // There is no error check here: a missing file reads as an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

} // namespace kvtest
