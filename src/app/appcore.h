// The window-free half of the controller CAppDlg: its state that is not a
// control, its timers, and the operations that need no window (status
// logging, driver libraries, and later the channels and the update
// sequencer). A silent run and the unit tests drive it without a display;
// CAppDlg inherits it, so every member is reached under its own name there.
#pragma once

#include "discovery/deviceinfo.h"
#include "io/connection.h"
#include "update/stateupd.h"

#include <cstdint>
#include <memory>
#include <wx/sckaddr.h>
#include <wx/string.h>
#include <wx/timer.h>

class CFWUpdateData;
class CTransport;
class IProgressGauge;
class IStatusLine;
class IUpdateProgressSink;
class wxWindow;
class wxDynamicLibrary;
class wxEvtHandler;
class wxFileConfig;
class wxSocketClient;
class wxSocketEvent;

class CAppCore {
public:
    // The timers deliver their events to timerOwner (the frame, or in a
    // window-free run any event handler).
    CAppCore(wxEvtHandler *timerOwner, bool logging, bool silent, wxString resource, wxString firmware,
        wxString exchange);
    virtual ~CAppCore();
    CAppCore(const CAppCore &) = delete;
    CAppCore &operator=(const CAppCore &) = delete;

    // The one way to show a status text: the status bar in windowed mode,
    // the log in silent mode. True in every case.
    bool SETSTATUS(const wxString &text);

    // Silent mode: logs the command-line values; false when the -f file is missing.
    bool CheckSilentArguments();

    // Driver libraries, loaded once at start-up (io/libraries.cpp).
    void CheckXlaControl();
    void CheckVisa();
    virtual void OpenVisaResourceManager();
    virtual void CloseVisaResourceManager();

    // Channel operations: the only way the tool talks to a device (io/channels.cpp).
    virtual bool OpenCommunication(tag_eConnection kind, const wxString &resource);
    virtual bool CloseCommunication(tag_eConnection kind);
    virtual bool SendCommand(tag_eConnection kind, const wxString &command);
    bool Received(tag_eConnection kind);
    virtual bool WaitRxCompleteLineWithTimeout(tag_eConnection kind, uint64_t timeoutMs);
    virtual bool GetSystemError(tag_eConnection kind, int64_t &code, wxString &text);
    virtual int64_t WriteAllSocketClient(const uint8_t *data, uint64_t length);
    int64_t DiscardNextResult(int64_t session);
    void OnSocket(wxSocketEvent &event);

    // Shared by the channel transports (io/transport.h): a text shown only in
    // a silent run, a failure the window shows in a box, pending events.
    void SilentStatus(const wxString &text);
    void ReportChannelError(const wxString &text);
    void LetEventsRun();
    // Where socket events go: the timers' owner.
    wxEvtHandler *EventOwner() const { return m_pEventOwner; }

    // Host names and reachability (io/hostnames.cpp).
    static bool IsIP(const wxString &text);
    wxString GetIPFromHostname(wxString host);
    wxString GetIPFromHostname(wxString &host, bool showProgress);
    wxString GetHostnameFromIP(const wxString &address);
    virtual bool CanConnectToHost(const char *host);

    // Identification and the VISA probes (discovery/identify.cpp, discovery/resources.cpp).
    virtual wxString IdentifyDevice(tag_eConnection kind, const wxString &resource);
    bool HaveVisaResource(const wxString &resource);
    virtual bool CanCommunicateWithVisaResource(const wxString &resource);
    // The record an update is about, with the resource to open and the
    // firmware path; the window overrides it with its selection.
    virtual CDeviceInfo *GetDeviceInCharge(wxString &resource, wxString &firmware);

    // The update sequencer (update/sequencer.cpp): StartUpdate sets
    // ST_UPD_START and starts m_tmrUpdate; every tick of that timer runs
    // UpdateSequencerTick. A silent run calls StartUpdate once after
    // StartSilentRun; the window calls it from OnUpdate.
    void StartUpdate();
    void UpdateSequencerTick();
    void LogStatemachine(tag_eStateUpd state);
    // Silent mode's construction check: logs the command line; a missing -f
    // file sets -3 and asks for the end of the run. False in that case.
    bool StartSilentRun();
    // True from ST_UPD_START until the update has reached ST_UPD_FINISH.
    bool IsUpdateRunning() const;
    // Someone who follows the update as it runs (a silent run's terminal
    // line or JSON lines): phases, progress, status texts, the report. Null,
    // the default, for nobody. The caller keeps ownership.
    void SetProgressSink(IUpdateProgressSink *sink) { m_pProgressSink = sink; }

    // What the sequencer asks of the window; a window-free run has none of it.
    // Enables or disables the controls around an update (nothing in silent mode).
    virtual void EnableElementsOnUpdate(bool enable);
    // The firmware path of a windowed update, taken from the firmware box
    // (a typed path joins the history). A silent run has its own from -f.
    virtual wxString TakeFirmwarePathForUpdate() { return m_strSilentFirmware; }
    // The text of the device entry an update runs on.
    virtual wxString SelectedDeviceText() { return m_updDevice.m_strResource; }
    // Asks for the end of the run: the frame closes; a console loop exits.
    virtual void RequestClose() {}
    virtual wxWindow *GetDialogParent() { return nullptr; }

    bool m_bSilent;
    bool m_bLogging;
    wxString m_strSilentResource;
    wxString m_strSilentFirmware;
    wxString m_strExchangeFile;
    CDeviceInfo m_silentDevice;
    wxTimer m_tmrScan;
    wxTimer m_tmrUpdate;
    tag_eStateUpd m_eStateUpd = ST_UPD_UNDEF;
    CFWUpdateData *m_pFWData = nullptr;
    uint8_t *m_pTxData = nullptr;
    uint8_t *m_pTxPos = nullptr;
    uint64_t m_nTxSize = 0;
    int32_t m_nProgress = 0;
    int64_t m_llDeadline = 0;
    wxString m_strDeviceSelected;
    wxFileConfig *m_pConfig = nullptr;
    wxString m_strRxBuffer;
    wxDynamicLibrary *m_pVisaLib = nullptr;
    wxDynamicLibrary *m_pLegacyLib = nullptr;
    bool m_bVisaAvailable = false;
    bool m_bLegacyDriverOpen = false;
    uint32_t m_viDefaultRM = 0;
    tag_eConnection m_eConnection = CONN_UNDEF;
    wxIPV4address m_ipAddress;
    wxSocketClient *m_pSocketClient = nullptr;
    int64_t m_lLegacySession = 0;
    uint32_t m_viSession = 0;

    // The update's own copy of its device record, the resource to open and
    // the firmware path, taken at ST_UPD_START: a rescan while an update runs
    // cannot take them away.
    CDeviceInfo m_updDevice;
    wxString m_strUpdResource;
    wxString m_strUpdFirmware;

    // What made the last update fail and on which device ("Update failed:
    // ... could not be opened"), empty while nothing failed. The window keeps
    // it on the status line until the user acts; a silent run's log is not
    // given it. Only an update whose device gave its report shows 100 on the gauge.
    wxString m_strUpdFailure;
    bool m_bUpdReported = false;
    // What a legacy sensor's engine said: its last text, and its first text
    // that begins with "Error" (empty when none did). The outcome of the
    // update is told in m_strUpdOutcome, which the window shows at its end.
    wxString m_strLegacyLastText;
    wxString m_strLegacyError;
    wxString m_strUpdOutcome;

protected:
    // The progress display the sequencer sets at each tick; none in a
    // window-free run.
    virtual IProgressGauge *GetProgressGauge() { return nullptr; }
    // The progress shows at once, not only at the end of the tick: on the
    // window's gauge, and to whoever follows the update.
    void ShowProgressNow();

    // The VISA transfer and the reopening after a reboot (update/visatransfer.cpp).
    virtual bool WriteFirmwareOverVisa(const uint8_t *data, uint64_t size);
    virtual void ReopenVisaSession(const wxString &resource);

    // The status bar to show texts in; none in a window-free run.
    virtual IStatusLine *GetStatusLine() { return nullptr; }

    // Window-only parts of the instrument I/O; a window-free run has none.
    // For the length of a device wait the window disables its top-level
    // windows and shows the busy cursor (calls nest).
    virtual void BeginDeviceWait() {}
    virtual void EndDeviceWait() {}
    // A notice window while a host is tried; one at a time.
    virtual void ShowBusyNotice(const wxString &) {}
    virtual void HideBusyNotice() {}

private:
    enum LegacyCheckResult { LEGACY_CHECK_PASSED, LEGACY_CHECK_LOCKED, LEGACY_CHECK_NO_ANSWER };

    // The work of each state of the update sequencer, one state per tick.
    void UpdStart();
    void UpdGetData();
    void UpdOpenComm();
    void UpdCheckLegacyLock();
    LegacyCheckResult UpdLegacyLockPass(const wchar_t *command);
    void UpdTransfer();
    void UpdTransferRaw();
    void UpdTransferVisa();
    void UpdFlash();
    void UpdReboot();
    void UpdUpAgain();
    void UpdCloseComm();
    void UpdReadStatus();
    void UpdFinish();
    void UpdFinishSilent();
    void UpdIdle();
    wxString ReadStatusAnswer(tag_eConnection kind);
    void ShowDeviceReport(const wxString &report, long icon);
    void ReportTransferError(const wxString &deviceText);
    bool WriteVisaInPieces(const uint8_t *data, uint64_t size);
    void ShowGaugeValue();
    void ReportProgress(tag_eStateUpd tickState);
    // The first failure of an update is the one told: "Update failed: " and
    // the device's list text, followed by `what`.
    void NoteUpdFailure(const wxString &what);
    bool IsUsbVisaDevice() const;
    bool IsDeviceReachable();
    int64_t NowMillis() const;
    // The legacy driver's update engine (update/legacyupdate.cpp).
    void LockLegacyDeviceList();
    void CommitLegacyDeviceList();
    void OpenLegacyUpdate();
    void PollLegacyUpdate();
    void CloseLegacyUpdate();
    void TellLegacyOutcome();
    void LogUpdate(const wchar_t *category, const wxString &text);

protected:
    // Tear-down of what the controller owns, in its order: firmware data,
    // legacy driver, VISA library, settings object, association store.
    void ReleaseOwnedResources();

private:
    // The per-kind work of the channel operations; a kind outside 0 to 3 is CONN_UNDEF.
    CTransport &Transport(tag_eConnection kind);

    wxEvtHandler *m_pEventOwner;
    IUpdateProgressSink *m_pProgressSink = nullptr;
    std::unique_ptr<CTransport> m_pRawTransport;
    std::unique_ptr<CTransport> m_pVisaTransport;
    std::unique_ptr<CTransport> m_pLegacyTransport;
    std::unique_ptr<CTransport> m_pNoTransport;
};
