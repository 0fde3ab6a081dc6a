// Settings and histories: the controls meet the settings store here. The key
// names and list rules live in persist/.
#include "app/appdlg.h"

#include "persist/assoc.h"
#include "persist/history.h"
#include "persist/settingsstore.h"

#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/display.h>

namespace {

// The selected list entry; text typed but not chosen from the list does not count.
wxString SelectedListEntry(const wxComboBox *box)
{
    const int sel = box->GetSelection();
    return sel == wxNOT_FOUND ? wxString() : box->GetString(sel);
}

} // namespace

void CAppDlg::ReadSettings()
{
    if (IsSilent() || !Settings().Config())
        return;
    const CSettingsValues values = Settings().Load();
    // The list is still empty at start-up: the scan selects it later.
    m_chDevice->SetStringSelection(values.deviceSelected);

    m_cbHostname->Set(values.hostnames);
    AddAndSelectHostnameToHostnameCB(values.deviceHostname);
    m_cbFirmware->Set(values.firmwareFiles);
    AddAndSelectFirmwareFile(values.firmwareFile);

    // Only a top-left corner on a connected display moves the window; else
    // it stays centred where the layout put it.
    const wxPoint saved(values.posX, values.posY);
    if (wxDisplay::GetFromPoint(saved) != wxNOT_FOUND)
        Move(saved);

    Settings().LoadAssociations();
}

void CAppDlg::WriteSettings()
{
    if (IsSilent() || !Settings().Config())
        return;
    CSettingsValues values;
    values.deviceSelected = m_chDevice->GetStringSelection();
    values.hostnames = m_cbHostname->GetStrings();
    values.deviceHostname = SelectedListEntry(m_cbHostname);
    values.firmwareFiles = m_cbFirmware->GetStrings();
    values.firmwareFile = SelectedListEntry(m_cbFirmware);
    const wxPoint position = GetPosition();
    values.posX = position.x;
    values.posY = position.y;
    Settings().Save(values);
    Settings().SaveAssociations();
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
