#pragma once

// The navigation worker of the mouse wheel: it runs no work of its own and hands one step to the main thread.

#include <atomic>
#include <cstdint>
#include <thread>

class TLoadThread {
public:
    // Created suspended, as the wheel handler sets the direction before it starts the worker.
    TLoadThread() = default;
    // Waits for the worker, which ends as soon as it has posted its step.
    ~TLoadThread();
    TLoadThread(const TLoadThread&) = delete;
    TLoadThread& operator=(const TLoadThread&) = delete;

    uint8_t Direction = 0; // 0 previous file, 1 next file
    void Start();
    // A request only: the worker does not look at it.
    void Terminate() { FTerminated = true; }
    bool Terminated() const { return FTerminated; }

protected:
    // Posts the step to the main window's event queue: it runs after whatever the main thread is doing, never
    // inside it, and steps run in the order the workers post them.
    void Execute();

private:
    std::thread FThread;
    std::atomic<bool> FTerminated { false };
};
