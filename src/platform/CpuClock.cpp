/*
 * Measures the CPU time of a decode on each thread. The outermost TDecodeCeiling records the start
 * reading in thread-local state, and nested ones leave that state alone. Reached compares the
 * elapsed seconds with kMaxDecodeCpuSeconds and stays true once it has been reached.
 * TCeilingReader batches units of work so that it consults Reached only now and then.
 */
#include "CpuClock.h"

#include "PictureLimits.h"

#include <chrono>
#include <ctime>

double ProcessCpuSeconds()
{
    using Clock = std::chrono::steady_clock;
    thread_local Clock::time_point read;
    thread_local double seconds = 0;
    const Clock::time_point now = Clock::now();
    // A default time_point is the clock's epoch, so the first call on a thread reads the clock.
    if (now - read >= std::chrono::milliseconds(1)) {
        timespec t {};
        if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) == 0)
            seconds = double(t.tv_sec) + double(t.tv_nsec) / 1e9;
        read = now;
    }
    return seconds;
}

namespace {

std::function<double()>& TestCpuClock()
{
    static std::function<double()> clock;
    return clock;
}

double DecodeCpuSeconds()
{
    return TestCpuClock() ? TestCpuClock()() : ProcessCpuSeconds();
}

struct TDecodeTime {
    bool Running = false;
    bool Spent = false;
    double Start = 0;
};
thread_local TDecodeTime DecodeTime;

} // namespace

TDecodeCeiling::TDecodeCeiling()
{
    if (DecodeTime.Running)
        return;
    // Nested ceilings return early above, so only the outermost one sets the start here and clears
    // it again in its destructor.
    DecodeTime = { true, false, DecodeCpuSeconds() };
    FOuter = true;
}

TDecodeCeiling::~TDecodeCeiling()
{
    if (FOuter)
        DecodeTime = {};
}

bool TDecodeCeiling::Reached()
{
    // Spent latches: once it is true, the clock is no longer read for this decode.
    if (DecodeTime.Running && !DecodeTime.Spent)
        DecodeTime.Spent = DecodeCpuSeconds() - DecodeTime.Start >= kMaxDecodeCpuSeconds;
    return DecodeTime.Spent;
}

void TDecodeCeiling::SetCpuClockForTesting(std::function<double()> clock)
{
    TestCpuClock() = std::move(clock);
}

void TCeilingReader::Done(int64_t units)
{
    constexpr int64_t kUnitsPerReading = 1 << 16;
    FUnits += units;
    if (FUnits < kUnitsPerReading)
        return;
    FUnits = 0;
    if (TDecodeCeiling::Reached())
        throw ECeilingReached();
}
