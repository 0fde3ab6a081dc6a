// Settings and histories in the settings file. The key names and list rules
// live in persist/history.cpp; here the controls meet the file.
#include "app/appdlg.h"

#include "persist/assoc.h"
#include "persist/history.h"

#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/display.h>
#include <wx/fileconf.h>

namespace {

const wchar_t kDeviceSelectedKey[] = L"DeviceSelected";
const wchar_t kHostnamePrefix[] = L"Hostname";
const wchar_t kDeviceHostnameKey[] = L"DeviceHostname";
const wchar_t kFirmwarePrefix[] = L"FWFile";
const wchar_t kFirmwareKey[] = L"FirmwareFN";
const wchar_t kPosXKey[] = L"PosX";
const wchar_t kPosYKey[] = L"PosY";

// The selected list entry; text typed but not chosen from the list does not count.
wxString SelectedListEntry(const wxComboBox *box)
{
    const int sel = box->GetSelection();
    return sel == wxNOT_FOUND ? wxString() : box->GetString(sel);
}

} // namespace

void CAppDlg::ReadSettings()
{
    if (m_bSilent || !m_pConfig)
        return;
    m_strDeviceSelected = m_pConfig->Read(kDeviceSelectedKey, wxString());
    // The list is still empty at start-up: the scan selects it later.
    m_chDevice->SetStringSelection(m_strDeviceSelected);

    m_cbHostname->Set(ReadHistory(*m_pConfig, kHostnamePrefix));
    AddAndSelectHostnameToHostnameCB(m_pConfig->Read(kDeviceHostnameKey, wxString()));
    m_cbFirmware->Set(ReadHistory(*m_pConfig, kFirmwarePrefix));
    AddAndSelectFirmwareFile(m_pConfig->Read(kFirmwareKey, wxString()));

    // Only a top-left corner on a connected display moves the window; else
    // it stays centred where the layout put it.
    const wxPoint saved(m_pConfig->ReadLong(kPosXKey, -1), m_pConfig->ReadLong(kPosYKey, -1));
    if (wxDisplay::GetFromPoint(saved) != wxNOT_FOUND)
        Move(saved);

    CAssoc::Inst()->Load(m_pConfig);
}

void CAppDlg::WriteSettings()
{
    if (m_bSilent || !m_pConfig)
        return;
    m_pConfig->Write(kDeviceSelectedKey, m_chDevice->GetStringSelection());
    WriteHistory(*m_pConfig, kHostnamePrefix, m_cbHostname->GetStrings());
    m_pConfig->Write(kDeviceHostnameKey, SelectedListEntry(m_cbHostname));
    WriteHistory(*m_pConfig, kFirmwarePrefix, m_cbFirmware->GetStrings());
    m_pConfig->Write(kFirmwareKey, SelectedListEntry(m_cbFirmware));
    const wxPoint position = GetPosition();
    m_pConfig->Write(kPosXKey, static_cast<long>(position.x));
    m_pConfig->Write(kPosYKey, static_cast<long>(position.y));
    CAssoc::Inst()->Save(m_pConfig);
}

// A path already in the history keeps its place; a new one goes to the top.
void CAppDlg::AddAndSelectFirmwareFile(const wxString &path)
{
    const wxString trimmed = TrimmedEntry(path);
    if (trimmed.empty())
        return;
    int index = FindEntryNoCase(m_cbFirmware->GetStrings(), trimmed);
    if (index == wxNOT_FOUND)
        index = m_cbFirmware->Insert(trimmed, 0);
    m_cbFirmware->SetSelection(index);
    StoreCurrentAssocDeviceFirmware();
}

// A known host keeps its place and its own spelling; a new one goes to the top.
void CAppDlg::AddAndSelectHostnameToHostnameCB(const wxString &host)
{
    const wxString trimmed = TrimmedEntry(host);
    if (trimmed.empty())
        return;
    const int known = FindEntryNoCase(m_cbHostname->GetStrings(), trimmed);
    if (known != wxNOT_FOUND) {
        m_cbHostname->SetSelection(known);
        return;
    }
    const int added = m_cbHostname->Insert(trimmed, 0);
    if (added == wxNOT_FOUND)
        return;
    m_cbHostname->SetSelection(added);
    m_cbHostname->SetString(added, trimmed);
    m_cbHostname->SetValue(trimmed);
}

void CAppDlg::StoreCurrentAssocDeviceFirmware()
{
    const wxString device = m_chDevice->GetStringSelection();
    const wxString firmware = SelectedListEntry(m_cbFirmware);
    if (!device.empty() && !firmware.empty())
        CAssoc::Inst()->Set(device, firmware);
}
