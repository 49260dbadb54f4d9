/*
 * Runs worker threads and routes calls back to the main thread through a queue. A worker's
 * Synchronize puts a stack-held request in the queue, calls the wake-up hook and blocks until
 * CheckSynchronize on the main thread has run it and set Done. TThread::Run uses that queue to run
 * OnTerminate, so the main thread must keep serving it while it waits for a worker. Event waits
 * and Sleep check for a registered TTestClock and move it forward instead of blocking.
 */
#include "Threads.h"

#include "SysUtils.h"

#include <chrono>
#include <deque>

namespace {

// Set during static initialisation, so it identifies the thread that started the program.
const std::thread::id gMainThreadId = std::this_thread::get_id();

// Done is read and written only under the queue lock. Error carries an exception from the main
// thread back to the waiting worker.
struct SyncRequest {
    std::function<void()> Method;
    std::exception_ptr Error;
    bool Done = false;
};

struct SyncQueue {
    std::mutex Lock;
    std::condition_variable Queued;
    std::condition_variable Served;
    std::deque<SyncRequest*> Requests;
    std::function<void()> Wakeup;
};

SyncQueue& Queue()
{
    // Never destroyed: a self-freeing thread may still be leaving Synchronize while the program exits.
    static SyncQueue* queue = new SyncQueue;
    return *queue;
}

std::mutex gClockLock;
TTestClock* gTestClock = nullptr;

} // namespace

bool IsMainThread()
{
    return std::this_thread::get_id() == gMainThreadId;
}

void SetSynchronizeWakeup(std::function<void()> wakeup)
{
    std::lock_guard<std::mutex> guard(Queue().Lock);
    Queue().Wakeup = std::move(wakeup);
}

// Calls made on other threads return false at once, because only the main thread may serve the
// queue.
bool CheckSynchronize(uint32_t timeoutMs)
{
    if (!IsMainThread())
        return false;
    SyncQueue& q = Queue();
    std::unique_lock<std::mutex> lock(q.Lock);
    if (q.Requests.empty() && timeoutMs > 0)
        q.Queued.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !q.Requests.empty(); });
    bool ran = false;
    while (!q.Requests.empty()) {
        SyncRequest* request = q.Requests.front();
        q.Requests.pop_front();
        // The lock is released while the call runs, so workers can keep queueing and the call can
        // take as long as it needs.
        lock.unlock();
        try {
            request->Method();
        } catch (...) {
            request->Error = std::current_exception();
        }
        lock.lock();
        // notify_all is needed because every waiting worker shares Served and each one checks only
        // its own Done.
        request->Done = true;
        q.Served.notify_all();
        ran = true;
    }
    return ran;
}

void TThread::Synchronize(const std::function<void()>& method)
{
    if (IsMainThread()) {
        method();
        return;
    }
    SyncQueue& q = Queue();
    // The request can live on this stack because this function does not return before Done is set.
    SyncRequest request;
    request.Method = method;
    std::function<void()> wakeup;
    {
        std::lock_guard<std::mutex> guard(q.Lock);
        q.Requests.push_back(&request);
        // The hook is copied under the lock and called outside it, so a hook that takes time or
        // touches the queue cannot deadlock with it.
        wakeup = q.Wakeup;
    }
    q.Queued.notify_all();
    if (wakeup)
        wakeup();
    std::unique_lock<std::mutex> lock(q.Lock);
    q.Served.wait(lock, [&] { return request.Done; });
    if (request.Error)
        std::rethrow_exception(request.Error);
}

TThread::TThread(bool createSuspended)
{
    if (!createSuspended)
        Start();
}

TThread::~TThread()
{
    if (FThread.joinable()) {
        if (FThread.get_id() == std::this_thread::get_id()) {
            FThread.detach(); // freeing itself at the end of its own run
        } else {
            Terminate();
            try {
                WaitFor();
            } catch (...) {
                // A destructor must not throw; the thread is gone either way.
            }
        }
    }
}

void TThread::Start()
{
    // The compare-exchange lets only the first caller create the thread, even when two threads
    // call Start at once.
    bool expected = false;
    if (FStarted.compare_exchange_strong(expected, true))
        FThread = std::thread([this] { Run(); });
}

void TThread::Run()
{
    try {
        Execute();
    } catch (...) {
        // Kept for FatalException. The exception is not raised again, so OnTerminate still runs.
        FFatal = std::current_exception();
    }
    try {
        Synchronize([this] { DoTerminate(); });
    } catch (...) {
        // OnTerminate failing must not take the process down from a worker.
    }
    // FreeOnTerminate is read before FFinished is set, so this member is not read after the finish
    // is announced.
    bool selfFree = FreeOnTerminate;
    FFinished = true;
    if (selfFree)
        delete this;
}

void TThread::DoTerminate()
{
    if (OnTerminate)
        OnTerminate(this);
}

void TThread::WaitFor()
{
    if (!FThread.joinable())
        return;
    // A plain join on the main thread would deadlock, because the worker's Run is blocked in
    // Synchronize for DoTerminate. The loop serves the queue in slices of up to 5 ms until the
    // worker is finished.
    if (IsMainThread()) {
        while (!FFinished)
            CheckSynchronize(5);
    }
    FThread.join();
}

void TAutoResetEvent::SetEvent()
{
    {
        std::lock_guard<std::mutex> guard(FLock);
        FSignaled = true;
    }
    FCond.notify_one();
}

void TAutoResetEvent::ResetEvent()
{
    std::lock_guard<std::mutex> guard(FLock);
    FSignaled = false;
}

// Holding gClockLock keeps the registered clock from being cleared during the advance. The wait is
// recorded under the clock's own lock so that Waits can copy the list at any time.
bool TestClockWait(uint32_t ms)
{
    std::lock_guard<std::mutex> guard(gClockLock);
    if (gTestClock == nullptr)
        return false;
    gTestClock->Advance(ms);
    std::lock_guard<std::mutex> waits(gTestClock->FLock);
    gTestClock->FWaits.push_back(ms);
    return true;
}

TWaitResult TAutoResetEvent::WaitFor(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(FLock);
    auto signaled = [&] { return FSignaled; };
    if (timeoutMs == INFINITE) {
        FCond.wait(lock, signaled);
    } else if (!signaled()) {
        // The event lock is released first so that a waiter never holds it while taking the clock
        // locks.
        lock.unlock();
        bool simulated = TestClockWait(timeoutMs);
        lock.lock();
        if (!simulated && !FCond.wait_for(lock, std::chrono::milliseconds(timeoutMs), signaled))
            return wrTimeout;
        // A simulated wait never blocks. It counts as signalled only if SetEvent happened between
        // the unlock and the relock.
        if (simulated && !FSignaled)
            return wrTimeout;
    }
    // Auto-reset: a successful wait consumes the signal, so the next wait blocks again.
    FSignaled = false;
    return wrSignaled;
}

uint32_t timeGetTime()
{
    {
        std::lock_guard<std::mutex> guard(gClockLock);
        if (gTestClock != nullptr)
            return gTestClock->Now();
    }
    return GetTickCount();
}

void Sleep(uint32_t ms)
{
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    if (!TestClockWait(ms))
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

TTestClock::TTestClock(uint32_t start)
    : FNow(start)
{
    std::lock_guard<std::mutex> guard(gClockLock);
    gTestClock = this;
}

// This only clears the registration while it still points at this clock, so destroying an older
// clock leaves a newer one in place.
TTestClock::~TTestClock()
{
    std::lock_guard<std::mutex> guard(gClockLock);
    if (gTestClock == this)
        gTestClock = nullptr;
}

void TTestClock::Advance(uint32_t ms)
{
    FNow += ms;
}

std::vector<uint32_t> TTestClock::Waits()
{
    std::lock_guard<std::mutex> guard(FLock);
    return FWaits;
}
