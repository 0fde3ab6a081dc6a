// The composition root of a run: creates the parts in order (the driver
// settings store, the driver libraries, host names, one channel each for the
// update, the scan's probes and the manual add, the probes, the update
// sequencer), owns the two timers, and implements what the parts need from the
// program for a run without a window. A silent run on a machine without a
// display drives it alone (app/silentrun.h); the window CAppDlg derives from
// it and adds the window's side.
#pragma once

#include "base/runoptions.h"
#include "io/channel.h"
#include "io/hostnames.h"
#include "io/iohost.h"
#include "io/libraries.h"
#include "persist/settingsstore.h"
#include "update/updatehost.h"

#include <memory>
#include <wx/string.h>
#include <wx/timer.h>

class CProbes;
class IUpdateProgressSink;
class CUpdateSequencer;
class IStatusLine;
class wxEvtHandler;
class wxWindow;

class CAppCore : public IIoHost, public IUpdateHost {
public:
    // The timers and socket events are delivered to timerOwner (the frame,
    // or in a window-free run any event handler).
    CAppCore(wxEvtHandler *timerOwner, bool logging, bool silent, wxString resource, wxString firmware,
        wxString exchange);
    ~CAppCore() override;
    CAppCore(const CAppCore &) = delete;
    CAppCore &operator=(const CAppCore &) = delete;

    // The one way to show a status text: the status bar in windowed mode,
    // the log in silent mode. True in every case.
    bool SETSTATUS(const wxString &text) override;

    // Silent mode's construction check: logs the command-line values; a
    // missing -f file sets -3 and asks for the end of the run. False then.
    bool CheckSilentArguments();
    bool StartSilentRun();
    // Someone who follows the update as it runs (a silent run's terminal
    // line or JSON lines): phases, progress, status texts, the report. Null,
    // the default, for nobody. The caller keeps ownership.
    void SetProgressSink(IUpdateProgressSink *sink);
    // A silent run's --target-version and --force (base/runoptions.h).
    void SetTargetVersion(bool given, const wxString &version, bool force);

    // The parts.
    const CRunOptions &Options() const { return m_options; }
    CDriverLibraries &Libraries() { return m_libraries; }
    CHostNames &HostNames() { return m_hostNames; }
    CChannel &UpdateChannel() { return *m_pUpdateChannel; }
    CChannel &ScanChannel() { return *m_pScanChannel; }
    CChannel &AddChannel() { return *m_pAddChannel; }
    CProbes &ScanProbes() { return *m_pScanProbes; }
    CProbes &AddProbes() { return *m_pAddProbes; }
    CUpdateSequencer &Sequencer() { return *m_pSequencer; }
    CSettingsStore &Settings() { return m_settings; }
    wxTimer &ScanTimer() { return m_tmrScan; }
    wxTimer &UpdateTimer() { return m_tmrUpdate; }
    // The connection kind the firmware dialog's filter follows.
    CSharedConnectionKind &ConnectionKind() { return m_connectionKind; }

    // What the instrument I/O needs; a window-free run has no window to
    // disable and no notice to show.
    bool IsSilent() const override { return m_options.m_bSilent; }
    bool IsLogging() const override { return m_options.m_bLogging; }
    void BeginDeviceWait() override {}
    void EndDeviceWait() override {}
    void ShowBusyNotice(const wxString &) override {}
    void HideBusyNotice() override {}
    wxEvtHandler *SocketEventOwner() override { return m_pEventOwner; }

    // What the update sequencer needs, as a run without a window has it.
    void ShowProgress(int) override {}
    wxWindow *GetDialogParent() override { return nullptr; }
    void EnableElementsOnUpdate(bool) override {}
    wxString TakeFirmwarePathForUpdate() override { return m_options.m_strSilentFirmware; }
    // A silent run's device: the command line's resource and firmware.
    CDeviceInfo *GetDeviceInCharge(wxString &resource, wxString &firmware) override;
    wxString SelectedDeviceText() override;
    void ShowDeviceIdentity(const wxString &, const wxString &) override {}
    void WarnCaller(const wxString &text) override;
    void RequestClose() override {}
    void StartUpdateTimer(int intervalMs) override;
    void StopUpdateTimer() override;
    void StartScanTimerOnce(int delayMs) override;
    // The history (persist/updatehistory.h); a record that cannot be written
    // is said on standard error and in the log.
    bool RecordUpdate(const CUpdateOutcome &outcome) override;

protected:
    // The status bar to show texts in; none in a window-free run.
    virtual IStatusLine *GetStatusLine() { return nullptr; }

    // Tear-down of what the run owns, in its order: the raw sockets, the
    // firmware data, the driver libraries, the settings object, the
    // association store. Idempotent.
    void ReleaseOwnedResources();

private:
    CRunOptions m_options;
    wxEvtHandler *m_pEventOwner;
    IUpdateProgressSink *m_pProgressSink = nullptr;
    wxTimer m_tmrScan;
    wxTimer m_tmrUpdate;
    CSettingsStore m_settings;
    CDriverLibraries m_libraries;
    CHostNames m_hostNames;
    CSharedConnectionKind m_connectionKind;
    // The update's legacy session is the driver's update engine's too.
    CSharedLegacySession m_updateLegacySession;
    CSharedLegacySession m_scanLegacySession;
    CSharedLegacySession m_addLegacySession;
    std::unique_ptr<CChannel> m_pUpdateChannel;
    std::unique_ptr<CChannel> m_pScanChannel;
    std::unique_ptr<CChannel> m_pAddChannel;
    std::unique_ptr<CProbes> m_pUpdateProbes;
    std::unique_ptr<CProbes> m_pScanProbes;
    std::unique_ptr<CProbes> m_pAddProbes;
    std::unique_ptr<CUpdateSequencer> m_pSequencer;
};
