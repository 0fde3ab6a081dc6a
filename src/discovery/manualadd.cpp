// The manual add of a network device (or a serial port) typed into the
// host-name box. Such a device is always reached over the raw socket.
#include "app/appdlg.h"

#include "app/clock.h"
#include "app/mtsfmt.h"
#include "discovery/families.h"
#include "discovery/resourcerules.h"
#include "discovery/scanrules.h"
#include "ui/busyframe.h"

#include <new>
#include <utility>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/stattext.h>

namespace {
// How long "... not connected" stays up; the window waits for it.
constexpr unsigned long kNotConnectedNoticeMillis = 1000;
} // namespace

void CAppDlg::OnAdd(wxCommandEvent &)
{
    if (m_bSilent)
        return;
    // The identification lets events run, the scan timer's among them: a
    // scan asked for meanwhile waits until the add is over.
    if (!m_bScanning)
        m_strUpdFailure.clear(); // "Check and add" by the user
    const bool wasAdding = std::exchange(m_bAdding, true);
    CheckAndAddTypedHost();
    m_bAdding = wasAdding;
}

void CAppDlg::CheckAndAddTypedHost()
{
    EnableElementsOnUpdate(false);
    wxString text = m_cbHostname->GetValue();
    text.Trim(true).Trim(false);
    if (text.empty()) {
        EnableElementsOnUpdate(true);
        return;
    }

    wxString hostName;
    wxString address;
    if (IsIP(text)) {
        // No reachability test here: the identification tells.
        address = text;
        hostName = GetHostnameFromIP(text);
        if (!IsUsableReverseName(hostName))
            hostName = text;
    } else {
        hostName = text;
        address = GetIPFromHostname(hostName, true); // may add ".local" to hostName
    }
    if (hostName.empty() || address.empty()) {
        EnableElementsOnUpdate(true);
        SETSTATUS(wxEmptyString);
        return;
    }

    AddAndSelectHostnameToHostnameCB(hostName);
    // The history may hold the host already in other letter case; that entry is selected.
    wxString host = m_cbHostname->GetStringSelection();
    if (host.empty())
        host = hostName;

    const wxString identity = IdentifyDevice(CONN_RAW, host);
    if (identity.empty()) {
        m_stIpAddr->SetLabel(wxEmptyString);
        MiscBusyFrame notice(mtsFmt::Format(L"\"%s\" not connected", host.wc_str()), this);
        Clock().SleepMillis(kNotConnectedNoticeMillis);
    }
    if (HasFamilyMarker(identity))
        ListManuallyAddedDevice(host, address, identity);

    EnableElementsOnUpdate(true);
    SETSTATUS(wxEmptyString);
    wxCommandEvent selectionChanged;
    OnDevice(selectionChanged);
}

void CAppDlg::ListManuallyAddedDevice(const wxString &host, const wxString &address, const wxString &identity)
{
    std::unique_ptr<CDeviceInfo> record(new (std::nothrow) CDeviceInfo);
    if (!record)
        return;
    record->m_strResource = NetworkLanEntryText(host);
    record->m_eConnection = CONN_RAW;
    record->m_strIdentity = identity;
    record->m_strAddress = address;
    record->m_strPingHost = host;
    const wxString entryText = record->m_strResource;
    ListOrDiscard(std::move(record));
    // The new entry, or the one that listed this host before.
    const int index = FindEntryIgnoringCase(m_chDevice->GetStrings(), entryText);
    if (index != wxNOT_FOUND)
        m_chDevice->SetSelection(index);
}

// A host chosen from the history is only taken in; "Check and add" adds it.
void CAppDlg::OnCbHostname(wxCommandEvent &)
{
}

void CAppDlg::OnCbHostnameEnter(wxCommandEvent &event)
{
    AddAndSelectHostnameToHostnameCB(m_cbHostname->GetValue());
    m_btnAdd->SetFocus();
    OnAdd(event);
}
