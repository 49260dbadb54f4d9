/*
 * Exercises the thread wrapper: threads created suspended whose body is a callable, work handed to
 * the main thread through Synchronize and run there by the queue, self-freeing threads, the
 * auto-reset event under a substitute clock, and the recursive lock of the thread list. The test's
 * own thread acts as the main thread, so any test that queues work has to keep that queue served
 * until the worker finishes.
 */
#include "Threads.h"
#include "Exceptions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace {

// Passing true creates the thread suspended, so a test can set OnTerminate and FreeOnTerminate
// before Start. Execute hands the thread itself to the body, which lets the body call Synchronize
// (made public here) and poll Terminated.
class TFunctionThread : public TThread {
public:
    explicit TFunctionThread(std::function<void(TFunctionThread&)> body)
        : TThread(true)
        , FBody(std::move(body))
    {
    }
    using TThread::Synchronize;

protected:
    void Execute() override { FBody(*this); }

private:
    std::function<void(TFunctionThread&)> FBody;
};

// Runs queued main-thread calls in waits of 5 ms until done reports true or 20 seconds pass, so a
// hung worker fails the test instead of blocking the run.
void ServeUntil(const std::function<bool()>& done)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < until)
        CheckSynchronize(5);
}

} // namespace

TEST(Threads, SynchronizeRunsOnTheMainThreadAndPassesErrorsBack)
{
    std::atomic<int> wakeups { 0 };
    // The hook counts each wakeup requested for the main thread. It captures a local counter, so
    // it is removed again before the test returns.
    SetSynchronizeWakeup([&] { ++wakeups; });
    bool ranOnMain = false;
    std::string caught;
    bool terminatedOnMain = false;
    TFunctionThread thread([&](TFunctionThread& self) {
        self.Synchronize([&] { ranOnMain = IsMainThread(); });
        try {
            // An exception thrown inside the synchronized call is carried back and rethrown in the
            // worker, where it is caught by its type.
            self.Synchronize([] { throw EInvalidOperation("from the main thread"); });
        } catch (const EInvalidOperation& e) {
            caught = e.Message();
        }
    });
    // The end handler also goes through the main-thread queue. This test relies on WaitFor running
    // queued calls while it waits.
    thread.OnTerminate = [&](TObject*) { terminatedOnMain = IsMainThread(); };
    EXPECT_TRUE(thread.Suspended());
    thread.Start();
    thread.WaitFor();
    SetSynchronizeWakeup(nullptr);
    EXPECT_TRUE(ranOnMain);
    EXPECT_EQ(caught, "from the main thread");
    EXPECT_TRUE(terminatedOnMain);
    EXPECT_EQ(wakeups, 3) << "two calls and the end handler";
    EXPECT_FALSE(CheckSynchronize()) << "nothing left in the queue";
}

TEST(Threads, FreeOnTerminateAndTerminate)
{
    std::atomic<bool> stopped { false };
    std::atomic<bool> ended { false };
    auto* thread = new TFunctionThread([&](TFunctionThread& self) {
        while (!self.Terminated())
            Sleep(1);
        stopped = true;
    });
    // The test never deletes this thread. Because the end handler runs on the main thread,
    // ServeUntil must keep the queue served, or the ended flag would never be set.
    thread->FreeOnTerminate = true;
    thread->OnTerminate = [&](TObject*) { ended = true; };
    thread->Start();
    thread->Terminate();
    ServeUntil([&] { return ended.load(); });
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(ended);
}

TEST(Threads, AutoResetEventAndTestClock)
{
    TAutoResetEvent event;
    event.SetEvent();
    EXPECT_EQ(event.WaitFor(0), wrSignaled);
    EXPECT_EQ(event.WaitFor(1), wrTimeout) << "one signal releases one wait";
    {
        // The clock starts 16 ms before the 32-bit wrap and records each wait length. Timed waits
        // and Sleep advance it instead of blocking: 0xFFFFFFF0 plus 40 plus 6 wraps around to 30.
        TTestClock clock(0xFFFFFFF0u);
        EXPECT_EQ(timeGetTime(), 0xFFFFFFF0u);
        EXPECT_EQ(event.WaitFor(40), wrTimeout);
        Sleep(6);
        EXPECT_EQ(timeGetTime(), 30u) << "40 + 6 ms later, past the wrap";
        event.SetEvent();
        EXPECT_EQ(event.WaitFor(1000), wrSignaled);
        // The wait on an already signalled event returns at once and is not recorded, so only the
        // timeout and the Sleep appear.
        EXPECT_EQ(clock.Waits(), (std::vector<uint32_t> { 40, 6 }));
    }
    uint32_t before = timeGetTime();
    EXPECT_EQ(event.WaitFor(20), wrTimeout);
    // The scope has ended, so the 20 ms wait takes real time. The bound of 15 leaves room for a
    // coarse system timer.
    EXPECT_GE(timeGetTime() - before, 15u) << "the real clock again";
}

TEST(Threads, ThreadListLockIsRecursive)
{
    TThreadList<int> list;
    int a = 1, b = 2;
    list.Add(&a);
    // LockList keeps the lock and returns the live vector. Add and Remove from the same thread
    // still go through while it is held, and their effect shows in the same reference.
    std::vector<int*>& items = list.LockList();
    list.Add(&b); // same thread, lock held
    list.Remove(&a);
    EXPECT_EQ(items, std::vector<int*> { &b });
    list.UnlockList();
}
