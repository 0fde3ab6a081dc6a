// The window's side of the device scan: when it runs, how it rebuilds the
// device choice, and how a record joins it. The passes are the scanner's.
#include "app/appdlg.h"

#include "base/ids.h"
#include "base/logger.h"
#include "discovery/families.h"
#include "discovery/probes.h"
#include "discovery/resourcerules.h"
#include "discovery/scanrules.h"
#include "update/sequencer.h"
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
    if (IsSilent() || IsClosing())
        return;
    if (m_scanSchedule.MustWait(UpdateHoldsDeviceList())) {
        DeferScan(event.GetId());
        return;
    }
    const int request = m_scanSchedule.TakeRequest(event.GetId());

    if (request == ID_RESCAN_NETWORK && m_ckIncludeNet->IsShown())
        m_ckIncludeNet->SetValue(true);
    // A scan the user asks for is an act of the user: a failed update's text goes.
    if (request != ID_AUTOSCAN)
        Sequencer().ClearUpdFailure();
    ScanForXlaZxxDevices();
    // The menu commands include the network once at most.
    if ((request == ID_RESCAN || request == ID_RESCAN_NETWORK) && m_ckIncludeNet->IsShown())
        m_ckIncludeNet->SetValue(false);
    // The rescan after an update leaves its outcome where it was; else a
    // device the account may not open is named with the fix.
    SETSTATUS(Sequencer().UpdEndText().empty() ? m_strScanRefusal : Sequencer().UpdEndText());
    wxCommandEvent selectionChanged;
    OnDevice(selectionChanged);
}

// Remembers the request and keeps the scan timer armed: its tick asks again.
void CAppDlg::DeferScan(int requestId)
{
    m_scanSchedule.Defer(requestId);
    if (!ScanTimer().IsRunning())
        ScanTimer().StartOnce(kDeferredScanRetryMillis);
}

void CAppDlg::RunDeferredScan()
{
    if (!m_scanSchedule.IsDeferred() || m_scanSchedule.MustWait(UpdateHoldsDeviceList()))
        return;
    ScanTimer().Stop();
    // Queued like the timer's own event; OnScan takes over the waiting request.
    wxCommandEvent scan(wxEVT_BUTTON, ID_AUTOSCAN);
    AddPendingEvent(scan);
}

void CAppDlg::ScanForXlaZxxDevices()
{
    if (IsSilent() || m_scanSchedule.IsScanning())
        return;
    m_scanSchedule.SetScanning(true);
    {
        // The notice is drawn while the scan lets events run; before
        // anything that blocks the window, the scan waits until it is on
        // the screen (BeforeBlockingCalls).
        MiscBusyFrame busy(kScanningText, this, false);
        m_pScanNotice = &busy;
        // Identification lets events run; nothing in the window may act on
        // the list or open a channel meanwhile.
        wxWindowDisabler disabler(busy.m_pInfoFrame);

        m_stIpAddr->SetLabel(wxEmptyString);
        const wxString previous = m_chDevice->GetStringSelection();
        m_chDevice->Clear(); // destroys every listed record
        m_strScanRefusal.clear();

        // The typed host is looked up and asked over its socket; an empty
        // box has nothing to add.
        if (!wxString(m_cbHostname->GetValue()).Trim(true).Trim(false).empty()) {
            BeforeBlockingCalls();
            wxCommandEvent addTypedHost;
            OnAdd(addTypedHost);
        }

        const bool includeNetwork = m_ckIncludeNet->IsShown() && m_ckIncludeNet->GetValue();
        m_scanner.ScanAllSources(m_cbHostname->GetStringSelection(), includeNetwork);
        m_statusBar->ShowHeldText();

        RestoreSelectionAfterScan(previous);
        m_pScanNotice = nullptr;
    }
    m_scanSchedule.SetScanning(false);
}

void CAppDlg::BeforeBlockingCalls()
{
    m_statusBar->ShowHeldText();
    if (m_pScanNotice)
        m_pScanNotice->AwaitShown();
}

void CAppDlg::PassDone()
{
    m_statusBar->ShowHeldText();
}

void CAppDlg::MayNotOpen(const wxString &resource)
{
    m_strScanRefusal = MayNotOpenText(resource);
    if (IsLogging())
        CWylLogger::Instance()->Log(L"Scan", LOG_INFO, L"%s", m_strScanRefusal.wc_str());
}

void CAppDlg::RestoreSelectionAfterScan(const wxString &previous)
{
    const int index = EntryToSelectAfterScan(m_chDevice->GetStrings(), previous, Settings().DeviceSelected());
    if (index != wxNOT_FOUND)
        m_chDevice->SetSelection(index);
}

bool CAppDlg::AppendDeviceIfNotYetThere(CDeviceInfo *record)
{
    if (!record)
        return false;
    // A pass's "Found" texts come in a burst: the status line shows the
    // last of them when the pass is done (PassDone) or the scan blocks, not
    // each one.
    m_statusBar->HoldRepaints(true);
    SETSTATUS(L"Found " + record->m_strResource);
    m_statusBar->HoldRepaints(false);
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

bool CAppDlg::UpdateHoldsDeviceList()
{
    return Sequencer().HoldsDeviceList();
}

CDeviceInfo *CAppDlg::GetDeviceInCharge(wxString &resource, wxString &firmware)
{
    if (IsSilent())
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
