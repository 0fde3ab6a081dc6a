// The main window: the layout of FrameFirmwareUpdater, the parts of
// CAppCore, and the glue between them: the window's handlers (one file per
// concern: app/dlgscan.cpp, dlgmanualadd.cpp, dlgbehaviour.cpp,
// dlgsettings.cpp, dlgupdate.cpp) and what the parts need from a window.
#pragma once

#include "app/appcore.h"
#include "discovery/deviceinfo.h"
#include "discovery/scanner.h"
#include "discovery/scanschedule.h"
#include "ui/framelayout.h"
#include "ui/statusline.h"

#include <memory>
#include <wx/bitmap.h>
#include <wx/string.h>

class CGauge;
class MiscBusyFrame;

class wxBusyInfo;
class wxWindowDisabler;

class CAppDlg : public FrameFirmwareUpdater, public CAppCore, public IScanSink {
public:
    CAppDlg(wxWindow *parent, bool logging, bool silent, wxString resource, wxString firmware, wxString exchange);
    ~CAppDlg() override;

    void Initialize();
    void OnTimer(wxTimerEvent &event);

    // Window behaviour.
    void OnRightClick(wxMouseEvent &event);
    void OnRightClickFirmware(wxMouseEvent &event);
    void OnClearHistory(wxCommandEvent &event);
    wxBitmap RescaleLogo(wxBitmap picture, wxSize size);

    // Settings and histories.
    void ReadSettings();
    void WriteSettings();
    void AddAndSelectFirmwareFile(const wxString &path);
    void AddAndSelectHostnameToHostnameCB(const wxString &host);
    void StoreCurrentAssocDeviceFirmware();

    // Device discovery.
    void ScanForXlaZxxDevices();
    bool AppendDeviceIfNotYetThere(CDeviceInfo *record);
    CDeviceInfo *GetDeviceInCharge(wxString &resource, wxString &firmware) override;
    // A scan asked for while an update holds the device list waits for the
    // update to finish; it then runs at the next tick of the scan timer, which
    // stays armed for it. Runs it at once when the update is over.
    void RunDeferredScan();
    bool IsScanDeferred() const { return m_scanSchedule.IsDeferred(); }

    // Firmware suitability.
    bool CheckSuitableVersion();

    // Update: what the sequencer asks of the window.
    void EnableElementsOnUpdate(bool enable) override;
    // The buttons' text colour follows whether each is enabled.
    void ShowButtonsEnabled();
    wxString TakeFirmwarePathForUpdate() override;
    wxString SelectedDeviceText() override;
    void ShowDeviceIdentity(const wxString &deviceText, const wxString &identity) override;
    void RequestClose() override;
    wxWindow *GetDialogParent() override { return this; }
    void ShowProgress(int value) override;

    // The progress gauge (the window with id 1001), or null.
    CGauge *Gauge() const { return m_pGauge; }

protected:
    void OnClose(wxCloseEvent &event) override;
    void OnDevice(wxCommandEvent &event) override;
    void OnCbHostname(wxCommandEvent &event) override;
    void OnCbHostnameEnter(wxCommandEvent &event) override;
    void OnAdd(wxCommandEvent &event) override;
    void OnCbFirmware(wxCommandEvent &event) override;
    void OnCbFirmwareRDown(wxMouseEvent &event) override;
    void OnCbFirmwareEnter(wxCommandEvent &event) override;
    void OnFirmware(wxCommandEvent &event) override;
    void OnUpdate(wxCommandEvent &event) override;
    void OnScan(wxCommandEvent &event) override;
    void OnCloseBtn(wxCommandEvent &event) override;

    IStatusLine *GetStatusLine() override { return &m_statusLine; }
    // Whether an update works on a record of the device list, so a scan waits.
    virtual bool UpdateHoldsDeviceList();

    // The window's part of the device waits and host tries.
    void BeginDeviceWait() override;
    void EndDeviceWait() override;
    void ShowBusyNotice(const wxString &text) override;
    void HideBusyNotice() override;

    // The scan's records join the device list here.
    void ListOrDiscard(std::unique_ptr<CDeviceInfo> record) override;
    // The scan's notice is on the screen before the scan blocks the window.
    void BeforeBlockingCalls() override;
    // The last "Found" text of a pass is on the screen when it ends.
    void PassDone() override;
    // A device the account may not open: the status line says so after the scan.
    void MayNotOpen(const wxString &resource) override;

private:
    // Whether the window has been closed and waits to be deleted.
    bool IsClosing();
    void ApplyFinishedLook();
    void ShowNetworkScanOption();

    // Parts of the scan and the manual add.
    void DeferScan(int requestId);
    void RestoreSelectionAfterScan(const wxString &previous);
    void CheckAndAddTypedHost();
    void ListManuallyAddedDevice(const wxString &host, const wxString &address, const wxString &identity);

    CScanner m_scanner;
    CScanSchedule m_scanSchedule;
    // What the last scan could not open for lack of permission, with the fix.
    wxString m_strScanRefusal;
    // The "Scanning" notice while a scan runs.
    MiscBusyFrame *m_pScanNotice = nullptr;
    CGauge *m_pGauge = nullptr;
    CStatusBarLine m_statusLine;
    int m_nDeviceWaitDepth = 0;
    std::unique_ptr<wxWindowDisabler> m_pWaitDisabler;
    std::unique_ptr<wxBusyInfo> m_pBusyNotice;

    wxDECLARE_EVENT_TABLE();
};
