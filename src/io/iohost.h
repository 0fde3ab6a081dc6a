// What the instrument I/O needs from the program that uses it: where status
// texts go, whether the run is silent or logs, the window's part of a device wait
// and of a host try, and where socket events are delivered. The program's
// controller implements it; tests hand the channel a small fake.
#pragma once

#include <wx/string.h>

class wxEvtHandler;

class IIoHost {
public:
    virtual ~IIoHost() = default;
    // The one way to show a status text: the status line, or the log in a silent run.
    virtual bool SETSTATUS(const wxString &text) = 0;
    virtual bool IsSilent() const = 0;
    // Whether the run writes the log file.
    virtual bool IsLogging() const = 0;
    // For the length of a device wait the window disables its top-level
    // windows and shows the busy cursor; calls nest. Nothing without a window.
    virtual void BeginDeviceWait() = 0;
    virtual void EndDeviceWait() = 0;
    // A notice window while a host is tried; one at a time.
    virtual void ShowBusyNotice(const wxString &text) = 0;
    virtual void HideBusyNotice() = 0;
    // The handler socket events are delivered to (the timers' owner).
    virtual wxEvtHandler *SocketEventOwner() = 0;
};
