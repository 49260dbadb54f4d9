#pragma once

// Shared helpers of the tests: corpus paths, temporary folders, the decode tool and PPM files.

#include "Graphics.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kvtest {

// Folder of the shared public corpus ("" when it is absent: tests then GTEST_SKIP with a message).
std::string CorpusDir();

// True when every outside tool that tests compare with must be present (KV_REQUIRE_TOOLS=1, set by ./kv test,
// which installs them): a missing one is then a failure, not a skip.
bool ToolsRequired();
// Files of a corpus sub-folder, sorted by name; empty when missing.
std::vector<std::string> ListFiles(const std::string& folder, const std::string& suffix = "");

// A fresh temporary folder, removed with its contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& Path() const { return FPath; }
    std::string File(const std::string& name) const { return FPath + "/" + name; }

private:
    std::string FPath;
};

struct RunResult {
    int ExitCode = -1;
    std::string Output; // stdout and stderr together
};
// Runs a command through the shell, capturing its output.
RunResult Run(const std::string& command);
// Quotes a string for the shell.
std::string Quote(const std::string& text);

// Path of the decode tool and of the Python interpreter that has the Debian packages.
std::string DecodeTool();
std::string Python();

// Writes a movie made by our SWF writer (tools/swfwriter.py); movieCall is the writer's Python expression that gives
// the bytes, as "movie([show_frame()], width=550, height=400)". A failure of the writer fails the calling test.
void WriteSwf(const std::string& fileName, const std::string& movieCall);

// A picture of tests/support/make_budget_pictures.py by its file name ("progressive_1000_scans.jpg"): a file that
// asks a reader for far more work or memory than its data holds, or a real one that a budget must not refuse.
// Written once per test program into a temporary folder; a failure of the script throws std::runtime_error.
std::string BudgetPicture(const std::string& name);

// An RGB picture as PPM/Pillow sees it: Width * Height * 3 bytes, top row first.
struct RgbImage {
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Pixels;
};
// Reads a binary PPM (P6, maxval 255); throws std::runtime_error on anything else.
RgbImage ReadPpm(const std::string& fileName);
// Writes a binary PPM (P6, maxval 255).
void WritePpm(const std::string& fileName, const RgbImage& image);
// The pixels of a bitmap drawn onto a 24-bit bitmap of its size.
RgbImage ToRgb(const TBitmap& bitmap);
// Describes the first difference beyond tolerance ("" when equal within it).
std::string CompareRgb(const RgbImage& a, const RgbImage& b, int tolerance = 0);

// Takes from the calling thread, for the object's lifetime, the power to pass over file permissions that root has,
// so that tests of read-only files and folders mean the same when the tests run as root.
class ScopedFilePermissions {
public:
    ScopedFilePermissions();
    ~ScopedFilePermissions();
    ScopedFilePermissions(const ScopedFilePermissions&) = delete;
    ScopedFilePermissions& operator=(const ScopedFilePermissions&) = delete;

private:
    uint32_t FSaved[2] = {};
    bool FChanged = false;
};

// What a body run under a memory cap answered, or how its child ended without an answer.
struct CappedRun {
    bool Answered = false;
    std::string Text;
};
// Runs body in a forked child whose address space may grow by at most capBytes beyond its size at the fork, so
// that the sanitizers' reserved shadow does not count but every buffer the body maps does. The body's answer comes
// back through a pipe; a body that runs out of memory (std::bad_alloc, or the sanitizer's out-of-memory exit) or
// crashes answers nothing.
CappedRun RunWithMemoryCap(int64_t capBytes, const std::function<std::string()>& body);

// A program run in a child whose memory is capped: under AddressSanitizer by its own RSS limit, else by RLIMIT_AS
// (Qt's threads reserve address space well beyond what they touch).
struct ToolRun {
    int ExitCode = -1;
    long PeakKb = 0; // the child's peak resident memory
    std::string Output; // what it wrote to stdout and stderr
};
ToolRun RunToolCapped(const std::vector<std::string>& argv);

// Little-endian integers appended to a byte vector, as most binary formats store them.
inline void Put16(std::vector<uint8_t>& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

void WriteFile(const std::string& fileName, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& fileName);

} // namespace kvtest

// Skips a test whose oracle tool (Pillow, netpbm, ImageMagick, xvfb ...) is missing or broken, or fails it where
// the tools are required. Needs <gtest/gtest.h>; the message may be a chain of << operands.
#define KV_SKIP_WITHOUT_TOOL(message)                                                                                \
    do {                                                                                                              \
        if (kvtest::ToolsRequired())                                                                                  \
            FAIL() << message << " (required: ./kv installs it)";                                                     \
        else                                                                                                          \
            GTEST_SKIP() << message;                                                                                  \
    } while (0)
