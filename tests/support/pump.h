// Runs the toolkit's events from a test until a condition holds, the way the
// main loop would: native events, timers, queued events and idle time.
#pragma once

#include "process.h"

#include <chrono>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/utils.h>

// How long a window test waits for the event it needs (a window, a box, a
// value, a state): the one bound of every test wait.
constexpr std::chrono::milliseconds kEventWaitLimit = testsupport::kHangLimit;

template <class Done>
bool PumpEventsUntil(Done done, std::chrono::milliseconds timeout = kEventWaitLimit)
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

// Runs what is queued now (native events, queued events, one idle pass) and
// returns: for a test that has already waited for its event and only lets the
// handlers that event queued run.
inline void PumpPendingEvents()
{
    wxGUIEventLoop loop;
    wxEventLoopActivator activate(&loop);
    while (loop.Pending())
        loop.Dispatch();
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
}
