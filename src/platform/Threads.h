#pragma once

// Threads, the main thread's synchronisation queue, locks, events and the multimedia clock.
//
// Pinned behaviours:
// - The main thread is the thread that started the program (the one that ran static initialisation).
// - Synchronize from a worker queues the call, runs the wake-up hook and blocks until the main thread has run it
//   (in CheckSynchronize); an exception raised by the call is raised again in the worker. Called on the main
//   thread it runs the call at once.
// - CheckSynchronize drains only queued synchronised calls; a GUI loop sets the wake-up hook to post an event that
//   calls it.
// - timeGetTime can be replaced by a TTestClock: while one exists, timed event waits that are not satisfied at once
//   end immediately as timeouts and move the clock forward by their timeout, and Sleep moves it too.

#include "Classes.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

inline constexpr uint32_t INFINITE = 0xFFFFFFFF;

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

bool IsMainThread();

// Runs queued synchronised calls on the main thread; waits up to timeoutMs for the first one when none is queued.
// Returns true when at least one call ran. Does nothing on another thread.
bool CheckSynchronize(uint32_t timeoutMs = 0);
// Called (from the worker) whenever a call is queued; nullptr removes the hook.
void SetSynchronizeWakeup(std::function<void()> wakeup);

class TThread : public TObject {
public:
    explicit TThread(bool createSuspended);
    // Terminates and waits for a running thread (serving synchronised calls when on the main thread).
    ~TThread() override;
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts a thread created suspended; a second call does nothing.
    void Start();
    void Resume() { Start(); }
    bool Suspended() const { return !FStarted; }
    void Terminate() { FTerminated = true; }
    bool Terminated() const { return FTerminated; }
    bool Finished() const { return FFinished; }
    // Waits until Execute and OnTerminate have run; serves synchronised calls when called on the main thread.
    void WaitFor();

    TThreadPriority Priority() const { return FPriority; }
    void SetPriority(TThreadPriority value) { FPriority = value; }

    // Deletes the object on its own thread after OnTerminate; set before Start.
    bool FreeOnTerminate = false;
    // Runs on the main thread (through Synchronize) after Execute.
    TNotifyEvent OnTerminate;
    // Exception that ended Execute, if any.
    std::exception_ptr FatalException() const { return FFatal; }

    static void Synchronize(const std::function<void()>& method);

protected:
    virtual void Execute() = 0;
    // Runs OnTerminate; called on the main thread.
    virtual void DoTerminate();

private:
    void Run();

    std::thread FThread;
    std::atomic<bool> FStarted { false };
    std::atomic<bool> FTerminated { false };
    std::atomic<bool> FFinished { false };
    TThreadPriority FPriority = tpNormal;
    std::exception_ptr FFatal;
};

// A list guarded by a recursive lock.
template <class T> class TThreadList {
public:
    std::vector<T*>& LockList()
    {
        FLock.lock();
        return FItems;
    }
    void UnlockList() { FLock.unlock(); }
    void Add(T* item)
    {
        std::lock_guard<std::recursive_mutex> guard(FLock);
        FItems.push_back(item);
    }
    void Remove(T* item)
    {
        std::lock_guard<std::recursive_mutex> guard(FLock);
        for (size_t i = FItems.size(); i-- > 0;)
            if (FItems[i] == item) {
                FItems.erase(FItems.begin() + std::ptrdiff_t(i));
                break;
            }
    }
    std::recursive_mutex& Mutex() { return FLock; }

private:
    std::recursive_mutex FLock;
    std::vector<T*> FItems;
};

enum TWaitResult { wrSignaled, wrTimeout };

// An auto-reset event: one SetEvent releases one wait, which resets it.
class TAutoResetEvent {
public:
    void SetEvent();
    void ResetEvent();
    // timeoutMs INFINITE waits without limit.
    TWaitResult WaitFor(uint32_t timeoutMs);

private:
    std::mutex FLock;
    std::condition_variable FCond;
    bool FSignaled = false;
};

// Milliseconds of the multimedia timer, wrapping at 2^32.
uint32_t timeGetTime();
// Sleeps on the real clock, or moves a test clock forward. Sleep(0) yields.
void Sleep(uint32_t ms);

// A clock that tests drive by hand; it replaces timeGetTime while it exists (one at a time).
class TTestClock {
public:
    explicit TTestClock(uint32_t start = 0);
    ~TTestClock();
    TTestClock(const TTestClock&) = delete;
    TTestClock& operator=(const TTestClock&) = delete;

    uint32_t Now() const { return FNow; }
    void Advance(uint32_t ms);
    // Timed waits and sleeps that moved the clock, in order.
    std::vector<uint32_t> Waits();

private:
    std::atomic<uint32_t> FNow;
    std::mutex FLock;
    std::vector<uint32_t> FWaits;
    friend bool TestClockWait(uint32_t);
};
