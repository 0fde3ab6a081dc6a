// What the update sequencer needs from the program around it: status texts,
// progress, the parent of its message boxes, the controls it disables, the
// firmware path and the device in charge, the end of a silent run, its tick
// timer and the rescan after an update. The window implements it; a silent
// run's core implements the window-free defaults; tests hand a fake.
#pragma once

#include <wx/string.h>

class CDeviceInfo;
struct CUpdateOutcome;
class wxWindow;

class IUpdateHost {
public:
    virtual ~IUpdateHost() = default;
    // The one way to show a status text (the status line, or the log in a silent run).
    virtual bool SETSTATUS(const wxString &text) = 0;
    // Shows the progress at once; a run without a window has no gauge.
    virtual void ShowProgress(int value) = 0;
    // The window the update's message boxes belong to (null: none).
    virtual wxWindow *GetDialogParent() = 0;
    // Enables or disables the controls around an update (nothing in silent mode).
    virtual void EnableElementsOnUpdate(bool enable) = 0;
    // The firmware path of the update: the firmware box's (a typed path
    // joins the history), or a silent run's -f value.
    virtual wxString TakeFirmwarePathForUpdate() = 0;
    // The record an update is about, with the resource to open and the
    // firmware path; null when there is none.
    virtual CDeviceInfo *GetDeviceInCharge(wxString &resource, wxString &firmware) = 0;
    // The text of the device entry an update runs on.
    virtual wxString SelectedDeviceText() = 0;
    // The identity the update has just read from the device of this list
    // text: the list's record takes it, and so does the window's field while
    // that device is selected (nothing without a window).
    virtual void ShowDeviceIdentity(const wxString &deviceText, const wxString &identity) = 0;
    // What a silent run's caller must know beyond its exit status (a report
    // that could not be written, no VISA library): one line on standard
    // error, also on a pipe. A window has its status line instead.
    virtual void WarnCaller(const wxString &text) = 0;
    // Asks for the end of the run: the frame closes; a console loop exits.
    virtual void RequestClose() = 0;
    // The update timer m_tmrUpdate, whose every tick runs one step.
    virtual void StartUpdateTimer(int intervalMs) = 0;
    virtual void StopUpdateTimer() = 0;
    // The scan timer m_tmrScan, shared with the scan: started once by the
    // sequencer after a windowed update, for the rescan.
    virtual void StartScanTimerOnce(int delayMs) = 0;
    // Appends the update's record to the history; false when it could not be
    // written (the host has said so where the user sees it). The outcome
    // does not depend on it.
    virtual bool RecordUpdate(const CUpdateOutcome &) { return true; }
};
