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
class CGauge;
class CTransport;
class IStatusLine;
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
    void OpenVisaResourceManager();
    void CloseVisaResourceManager();

    // Channel operations: the only way the tool talks to a device (io/channels.cpp).
    bool OpenCommunication(tag_eConnection kind, const wxString &resource);
    bool CloseCommunication(tag_eConnection kind);
    bool SendCommand(tag_eConnection kind, const wxString &command);
    bool Received(tag_eConnection kind);
    bool WaitRxCompleteLineWithTimeout(tag_eConnection kind, uint64_t timeoutMs);
    bool GetSystemError(tag_eConnection kind, int64_t &code, wxString &text);
    int64_t WriteAllSocketClient(const uint8_t *data, uint64_t length);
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
    bool CanConnectToHost(const char *host);

    // Identification and the VISA probes (discovery/identify.cpp, discovery/resources.cpp).
    wxString IdentifyDevice(tag_eConnection kind, const wxString &resource);
    bool HaveVisaResource(const wxString &resource);
    bool CanCommunicateWithVisaResource(const wxString &resource);
    // The record an update is about, with the resource to open and the
    // firmware path; the window overrides it with its selection.
    virtual CDeviceInfo *GetDeviceInCharge(wxString &resource, wxString &firmware);

    // One tick of the update sequencer, run by m_tmrUpdate.
    void UpdateSequencerTick();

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
    CGauge *m_pGauge = nullptr;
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

protected:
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

    // Tear-down of what the controller owns, in its order: firmware data,
    // legacy driver, VISA library, settings object, association store.
    void ReleaseOwnedResources();

private:
    // The per-kind work of the channel operations; a kind outside 0 to 3 is CONN_UNDEF.
    CTransport &Transport(tag_eConnection kind);

    wxEvtHandler *m_pEventOwner;
    std::unique_ptr<CTransport> m_pRawTransport;
    std::unique_ptr<CTransport> m_pVisaTransport;
    std::unique_ptr<CTransport> m_pLegacyTransport;
    std::unique_ptr<CTransport> m_pNoTransport;
};
