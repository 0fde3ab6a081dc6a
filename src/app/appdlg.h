// The controller: the main frame of the program. Its layout comes from
// FrameFirmwareUpdater, its window-free state and operations from CAppCore;
// the methods are spread over one file per subsystem folder.
#pragma once

#include "app/appcore.h"
#include "ui/framelayout.h"
#include "ui/statusline.h"

#include <memory>
#include <wx/bitmap.h>
#include <wx/string.h>

class CGauge;

class wxBusyInfo;
class wxWindowDisabler;

class CAppDlg : public FrameFirmwareUpdater, public CAppCore {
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
    bool m_bScanDeferred = false;
    int m_nDeferredScanId = 0;

    // Firmware suitability.
    bool CheckSuitableVersion();

    // Update: what the sequencer asks of the window.
    void EnableElementsOnUpdate(bool enable) override;
    // The buttons' text colour follows whether each is enabled.
    void ShowButtonsEnabled();
    wxString TakeFirmwarePathForUpdate() override;
    wxString SelectedDeviceText() override;
    void RequestClose() override;
    wxWindow *GetDialogParent() override { return this; }

    CGauge *m_pGauge = nullptr;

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
    IProgressGauge *GetProgressGauge() override;

    // The window's part of the device waits and host tries.
    void BeginDeviceWait() override;
    void EndDeviceWait() override;
    void ShowBusyNotice(const wxString &text) override;
    void HideBusyNotice() override;

private:
    void ApplyFinishedLook();
    void ShowNetworkScanOption();

    // Parts of the scan and the manual add (discovery/).
    bool ScanMustWait() const;
    void DeferScan(int requestId);
    void ListHostnameAsVisaDevice();
    void ScanVisaResources(const char *expression);
    void IdentifyAndListVisaResource(const wxString &resource);
    void ScanLegacyDeviceList();
    void ListOrDiscard(std::unique_ptr<CDeviceInfo> record);
    void RestoreSelectionAfterScan(const wxString &previous);
    void CheckAndAddTypedHost();
    void ListManuallyAddedDevice(const wxString &host, const wxString &address, const wxString &identity);
    bool m_bScanning = false;
    // Set while OnAdd runs: a scan asked for meanwhile waits for it.
    bool m_bAdding = false;

    CStatusBarLine m_statusLine;
    int m_nDeviceWaitDepth = 0;
    std::unique_ptr<wxWindowDisabler> m_pWaitDisabler;
    std::unique_ptr<wxBusyInfo> m_pBusyNotice;

    wxDECLARE_EVENT_TABLE();
};
