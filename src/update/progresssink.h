// What someone following an update learns while it runs: the phase, the
// value the gauge shows, the bytes of the download message sent, the time
// left of a wait, every status text, the device's report and the end. A
// silent run shows it as a line on the terminal or as JSON lines; the
// sequencer feeds it from the places where it already sets status texts and
// progress, and an update nobody follows runs exactly as without it.
#pragma once

#include "update/stateupd.h"
#include "update/updateoutcome.h"

#include <cstdint>
#include <wx/string.h>

// The steps a person or a script cares about; several states make one.
enum class UpdatePhase {
    None,     // before the first tick and after the update's end
    Opening,  // the device, the file, the channel and the legacy-mode check
    Transfer, // the download message goes out
    Flashing, // the device programs its flash and still answers
    Reboot,   // the device is away while it reboots
    Ready,    // the device is back and is given time to become ready
    Closing,  // the channel closes
    Report,   // the device is asked how the update went
};
UpdatePhase UpdatePhaseOf(tag_eStateUpd state);
// The phase's name in the JSON lines and on the terminal line; "" for None.
const char *UpdatePhaseName(UpdatePhase phase);

struct UpdateProgress {
    int percent = 0;          // the value the gauge shows
    uint64_t sentBytes = 0;   // of the download message
    uint64_t totalBytes = 0;  // the download message's size; 0 before it is built
    int64_t remainingMs = -1; // time left of the current wait; -1 outside a wait
};

class IUpdateProgressSink {
public:
    virtual ~IUpdateProgressSink() = default;
    // At every tick, before the work of its state: the phase that work belongs to.
    virtual void OnPhase(UpdatePhase phase) = 0;
    // At the end of every tick, and during a transfer as its pieces go out.
    virtual void OnProgress(const UpdateProgress &progress) = 0;
    // Every status text, as the status line shows it or the log records it.
    virtual void OnStatus(const wxString &text) = 0;
    // The device's report, as the exchange file receives it.
    virtual void OnReport(const wxString &report) = 0;
    // What the update came to, once it is known (also for an update skipped
    // or refused before anything was sent); before OnEnd.
    virtual void OnOutcome(const CUpdateOutcome &) {}
    // At the end of an update whose run names an exchange file (-x): whether
    // this run wrote it.
    virtual void OnReportWritten(bool written) = 0;
    // The run is over and ends with this return code.
    virtual void OnEnd(int retCode) = 0;
};
