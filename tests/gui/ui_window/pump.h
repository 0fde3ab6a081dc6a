// Runs the toolkit's events from a test until a condition holds, the way the
// main loop would: native events, timers, queued events and idle time.
#pragma once

#include <chrono>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/utils.h>

template <class Done>
bool PumpEventsUntil(Done done, std::chrono::milliseconds timeout)
{
    wxGUIEventLoop loop;
    wxEventLoopActivator activate(&loop);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        while (loop.Pending())
            loop.Dispatch();
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        wxMilliSleep(5);
    }
    return true;
}

inline void PumpEventsFor(std::chrono::milliseconds time)
{
    PumpEventsUntil([] { return false; }, time);
}
