// The device scan: when it runs, how it rebuilds the device choice, and how a
// record joins it.
#include "app/appdlg.h"

#include "app/ids.h"
#include "discovery/families.h"
#include "discovery/resourcerules.h"
#include "discovery/scanrules.h"
#include "ui/busyframe.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/stattext.h>
#include <wx/utils.h>

namespace {
const wchar_t kScanningText[] = L"Scanning for supported Q&&V instruments ...";
// How soon a deferred scan looks again whether the update has finished.
constexpr int kDeferredScanRetryMillis = 1500;
} // namespace

void CAppDlg::OnScan(wxCommandEvent &event)
{
    if (m_bSilent)
        return;
    int request = event.GetId();
    if (ScanMustWait()) {
        DeferScan(request);
        return;
    }
    if (m_bScanDeferred) {
        request = MergeScanRequests(m_nDeferredScanId, request);
        m_bScanDeferred = false;
    }

    if (request == ID_RESCAN_NETWORK && m_ckIncludeNet->IsShown())
        m_ckIncludeNet->SetValue(true);
    // A scan the user asks for is an act of the user: a failed update's text goes.
    if (request != ID_AUTOSCAN)
        m_strUpdFailure.clear();
    ScanForXlaZxxDevices();
    // The menu commands include the network once at most.
    if ((request == ID_RESCAN || request == ID_RESCAN_NETWORK) && m_ckIncludeNet->IsShown())
        m_ckIncludeNet->SetValue(false);
    // The rescan after a failed update leaves its text where it was.
    SETSTATUS(m_strUpdFailure);
    wxCommandEvent selectionChanged;
    OnDevice(selectionChanged);
}

// A scan rebuilds the list and opens channels: not inside another scan, not
// while an update holds the list, and not while "Check and add" waits for its
// device, whose wait lets the scan timer's event run and whose socket the
// scan's own add would take over.
bool CAppDlg::ScanMustWait() const
{
    return m_bScanning || m_bAdding || ScanMustWaitForUpdate(m_eStateUpd);
}

// Remembers the request and keeps the scan timer armed: its tick asks again.
void CAppDlg::DeferScan(int requestId)
{
    m_nDeferredScanId = m_bScanDeferred ? MergeScanRequests(m_nDeferredScanId, requestId) : requestId;
    m_bScanDeferred = true;
    if (!m_tmrScan.IsRunning())
        m_tmrScan.StartOnce(kDeferredScanRetryMillis);
}

void CAppDlg::RunDeferredScan()
{
    if (!m_bScanDeferred || ScanMustWait())
        return;
    m_tmrScan.Stop();
    // Queued like the timer's own event; OnScan takes over the waiting request.
    wxCommandEvent scan(wxEVT_BUTTON, ID_AUTOSCAN);
    AddPendingEvent(scan);
}

void CAppDlg::ScanForXlaZxxDevices()
{
    if (m_bSilent || m_bScanning)
        return;
    m_bScanning = true;
    {
        MiscBusyFrame busy(kScanningText, this);
        // Identification lets events run; nothing in the window may act on
        // the list or open a channel meanwhile.
        wxWindowDisabler disabler(busy.m_pInfoFrame);

        m_stIpAddr->SetLabel(wxEmptyString);
        const wxString previous = m_chDevice->GetStringSelection();
        m_chDevice->Clear(); // destroys every listed record

        wxCommandEvent addTypedHost;
        OnAdd(addTypedHost);

        if (m_bVisaAvailable) {
            OpenVisaResourceManager();
            if (m_viDefaultRM != 0) {
                ListHostnameAsVisaDevice();
                ScanVisaResources("USB[0-9]*::?*INSTR");
                if (m_ckIncludeNet->IsShown() && m_ckIncludeNet->GetValue())
                    ScanVisaResources("TCPIP[0-9]*::?*");
            }
        }
        if (m_bLegacyDriverOpen)
            ScanLegacyDeviceList();

        RestoreSelectionAfterScan(previous);
    }
    m_bScanning = false;
}

void CAppDlg::RestoreSelectionAfterScan(const wxString &previous)
{
    const int index = EntryToSelectAfterScan(m_chDevice->GetStrings(), previous, m_strDeviceSelected);
    if (index != wxNOT_FOUND)
        m_chDevice->SetSelection(index);
}

bool CAppDlg::AppendDeviceIfNotYetThere(CDeviceInfo *record)
{
    if (!record)
        return false;
    SETSTATUS(L"Found " + record->m_strResource);
    if (!HasFamilyMarker(record->m_strIdentity) || HasLegacyDriverPrefix(record->m_strResource))
        return false;
    for (unsigned int i = 0; i < m_chDevice->GetCount(); ++i)
        if (IsSameResource(m_chDevice->GetString(i), record->m_strResource))
            return true;
    return m_chDevice->Append(record->m_strResource, record) != wxNOT_FOUND;
}

// The choice owns a record once it is an entry's client object; any other
// record (refused, or its device listed already) ends here.
void CAppDlg::ListOrDiscard(std::unique_ptr<CDeviceInfo> record)
{
    if (!AppendDeviceIfNotYetThere(record.get()))
        return;
    const int index = FindEntryIgnoringCase(m_chDevice->GetStrings(), record->m_strResource);
    if (index != wxNOT_FOUND && m_chDevice->GetClientObject(index) == record.get())
        record.release();
}

CDeviceInfo *CAppDlg::GetDeviceInCharge(wxString &resource, wxString &firmware)
{
    if (m_bSilent)
        return CAppCore::GetDeviceInCharge(resource, firmware);
    resource.clear();
    firmware.clear();
    const int selected = m_chDevice->GetSelection();
    if (selected == wxNOT_FOUND || !m_chDevice->HasClientObjectData())
        return nullptr;
    auto *record = dynamic_cast<CDeviceInfo *>(m_chDevice->GetClientObject(selected));
    if (!record)
        return nullptr;
    resource = ResourceToOpen(record->m_strResource);
    const int firmwareSelected = m_cbFirmware->GetSelection();
    if (firmwareSelected != wxNOT_FOUND)
        firmware = m_cbFirmware->GetString(firmwareSelected);
    return record;
}
