#pragma once

#include "Exceptions.h"

#include <cstdint>
#include <functional>
#include <string>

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

// Raised by work after a decode (resampling, turning) that found the decode's ceiling reached.
class ECeilingReached : public Exception {
public:
    explicit ECeilingReached(std::string message = "The picture takes too long to show")
        : Exception(std::move(message))
    {
    }
};

// The work that follows a decode on the same picture (resampling it for the view, turning it) runs inside the
// decode's ceiling, so that a window showing a picture answers its keys soon after the ceiling on any machine. Its
// steps are too small to read the clock at each: this reads it once per 65,536 units of work (a filter tap of a
// pixel, a pixel copied), a fraction of a millisecond.
class TCeilingReader {
public:
    // Adds units of work done; raises ECeilingReached at the reading that finds the ceiling reached.
    void Done(int64_t units);

private:
    int64_t FUnits = 0;
};
