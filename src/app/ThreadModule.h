#pragma once

// The navigation worker of the mouse wheel: it runs no work of its own and hands one step to the main thread.

#include "Threads.h"

#include <cstdint>

class TMainForm;

class TLoadThread : public TThread {
public:
    // Created suspended, as the wheel handler sets the direction before it starts the worker.
    explicit TLoadThread(TMainForm* form)
        : TThread(true)
        , FForm(form)
    {
    }

    uint8_t Direction = 0; // 0 previous file, 1 next file

protected:
    // Hands the step to the main thread and waits there until it has run. The window takes it through its event
    // queue, so a step never runs inside an open that is under way.
    void Execute() override;

private:
    TMainForm* const FForm;
};

// Lets the Qt event loop run the calls that workers hand to the main thread (Synchronize); set once at start.
void DrainSynchronizeInEventLoop();
