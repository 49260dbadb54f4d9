#include "CpuClock.h"

#include <chrono>
#include <ctime>

double ProcessCpuSeconds()
{
    using Clock = std::chrono::steady_clock;
    thread_local Clock::time_point read;
    thread_local double seconds = 0;
    const Clock::time_point now = Clock::now();
    if (now - read >= std::chrono::milliseconds(1)) {
        timespec t {};
        if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) == 0)
            seconds = double(t.tv_sec) + double(t.tv_nsec) / 1e9;
        read = now;
    }
    return seconds;
}
