// The main window's behaviour apart from scan, manual add and update.
#include "app/appdlg.h"

#include "base/dialogs.h"
#include "base/ids.h"
#include "persist/assoc.h"
#include "persist/history.h"
#include "ui/firmwarefilter.h"
#include "ui/logoscale.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

// The record of the selected device entry; null when none is selected or the
// entry carries none.
CDeviceInfo *SelectedRecord(const wxChoice *devices)
{
    const int sel = devices->GetSelection();
    if (sel == wxNOT_FOUND || !devices->HasClientObjectData())
        return nullptr;
    return dynamic_cast<CDeviceInfo *>(devices->GetClientObject(sel));
}

} // namespace

void CAppDlg::OnClose(wxCloseEvent &)
{
    EnableElementsOnUpdate(false);
    WriteSettings();
    // Never vetoed, whatever the sequencer is doing; with the last top-level
    // window gone the main loop ends.
    Destroy();
}

void CAppDlg::OnCloseBtn(wxCommandEvent &)
{
    Close();
}

// A right click on the firmware combo box has no effect: the event stops here.
void CAppDlg::OnCbFirmwareRDown(wxMouseEvent &)
{
}

wxBitmap CAppDlg::RescaleLogo(wxBitmap picture, wxSize size)
{
    const PictureSize fitted =
        FitPictureInto(PictureSize{picture.GetWidth(), picture.GetHeight()}, PictureSize{size.x, size.y});
    wxImage image = picture.ConvertToImage();
    image.Rescale(fitted.width, fitted.height, wxIMAGE_QUALITY_HIGH);
    // A bitmap made from the scaled image already has exactly its size.
    return wxBitmap(image, wxBITMAP_SCREEN_DEPTH, 1.0);
}

// Right click on the panel or on the frame itself: the rescan menu, where
// the click was. Network scanning is offered only when VISA could do it.
void CAppDlg::OnRightClick(wxMouseEvent &event)
{
    wxMenu menu;
    menu.Append(ID_RESCAN, "Rescan ...");
    if (m_ckIncludeNet->IsShown())
        menu.Append(ID_RESCAN_NETWORK, "Rescan (including VISA network devices) ...");
    wxPoint where = event.GetPosition();
    if (auto *source = wxDynamicCast(event.GetEventObject(), wxWindow))
        where = ScreenToClient(source->ClientToScreen(where));
    PopupMenu(&menu, where);
}

// Right click on the label "Firmware": the menu opens at the label, not at the mouse.
void CAppDlg::OnRightClickFirmware(wxMouseEvent &)
{
    wxMenu menu;
    menu.Append(ID_CLEAR_HISTORY, "Clear file history ...", wxEmptyString, wxITEM_NORMAL);
    PopupMenu(&menu, m_stFirmware->GetPosition());
}

// Clears the firmware history after asking. The file is saved when the
// window closes; the device-firmware pairs stay as they are.
void CAppDlg::OnClearHistory(wxCommandEvent &)
{
    const wxString message = ClearHistoryMessage(m_cbFirmware->GetStrings());
    const long style = wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION | wxCENTRE;
    if (ShowMessageBox(message, "Confirm", style, nullptr) != wxYES)
        return;
    m_cbFirmware->Clear();
    m_cbFirmware->SetValue(wxEmptyString);
}

// Shows the selected device's identity and selects the firmware file last
// used with it, or empties the firmware text when that file is not in the
// history any more.
void CAppDlg::OnDevice(wxCommandEvent &)
{
    if (IsSilent())
        return;
    tag_eConnection &connection = ConnectionKind().m_eConnection;
    connection = CONN_UNDEF;
    const int sel = m_chDevice->GetSelection();
    if (sel == wxNOT_FOUND) {
        m_txtIdent->ChangeValue(wxEmptyString);
    } else if (CDeviceInfo *record = SelectedRecord(m_chDevice)) {
        connection = record->m_eConnection;
        m_txtIdent->ChangeValue(record->m_strIdentity);
    }

    CAssoc *store = CAssoc::Inst();
    const wxString device = m_chDevice->GetStringSelection();
    wxString firmware = store->GetFirmware(device);
    const int known = firmware.empty() ? wxNOT_FOUND : FindEntryNoCase(m_cbFirmware->GetStrings(), firmware);
    if (known != wxNOT_FOUND) {
        m_cbFirmware->SetSelection(known);
    } else {
        m_cbFirmware->ChangeValue(wxEmptyString);
        firmware.clear();
    }
    if (!device.empty() && !firmware.empty())
        store->Set(device, firmware);
}

void CAppDlg::OnCbFirmware(wxCommandEvent &)
{
    StoreCurrentAssocDeviceFirmware();
}

void CAppDlg::OnCbFirmwareEnter(wxCommandEvent &)
{
    AddAndSelectFirmwareFile(m_cbFirmware->GetValue());
}

// A file chosen here is taken as it is: it is loaded and tested when the update starts.
void CAppDlg::OnFirmware(wxCommandEvent &)
{
    wxString path;
    if (ChooseFirmwareFile(this, "Select a Firmware File", m_cbFirmware->GetValue(),
            FirmwareFileFilter(ConnectionKind().m_eConnection), &path))
        AddAndSelectFirmwareFile(path);
}
