#pragma once

#include <functional>

// The CPU time the whole process has spent, in seconds: Qt's raster engine fills on worker threads, so the time a
// play costs is the process's, not the calling thread's. Reading the real clock is a system call of microseconds, so
// it is read at most once a millisecond per thread; between readings the last value stands.
double ProcessCpuSeconds();

// The measured ceiling of a picture's decoding (kMaxDecodeCpuSeconds). A reader holds one while it decodes and asks
// Reached between the parts of its work that a file cannot stretch: scans and rows of blocks, strips, channels, rows.
// A reader called inside another's decode (the JPEG strips of a TIFF file) shares the outer one's time.
class TDecodeCeiling {
public:
    TDecodeCeiling();
    ~TDecodeCeiling();
    TDecodeCeiling(const TDecodeCeiling&) = delete;
    TDecodeCeiling& operator=(const TDecodeCeiling&) = delete;

    // Whether the decode under way on this thread has spent kMaxDecodeCpuSeconds; false outside any.
    static bool Reached();

    // Test hook: while set, gives the process's CPU seconds in place of the system's clock, read at every check.
    static void SetCpuClockForTesting(std::function<double()> clock);

private:
    bool FOuter = false; // this one started the clock
};
