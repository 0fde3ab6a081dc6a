// Starting an update from the window, the window's state while it runs, and
// the question whether the chosen file suits the selected device.
#include "app/appdlg.h"

#include "base/dialogs.h"
#include "update/sequencer.h"
#include "update/suitability.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/textctrl.h>

// Starts an update from the window and keeps the window consistent around it. OnUpdate asks
// CheckSuitableVersion before Sequencer().StartUpdate(), and EnableElementsOnUpdate locks or frees
// the inputs while a run goes on. The device choice's entries carry CDeviceInfo records as client
// objects. ShowDeviceIdentity writes an identity into the matching record, and
// CheckSuitableVersion later reads it from the selected record to compare it with the chosen
// firmware file's name. TakeFirmwarePathForUpdate hands the combo box's text to the update, and
// uses the core's path when silent.
void CAppDlg::OnUpdate(wxCommandEvent &)
{
    // Silent mode skips the question: nobody is there to answer it.
    if (!IsSilent() && !CheckSuitableVersion())
        return;
    Sequencer().StartUpdate();
}

void CAppDlg::EnableElementsOnUpdate(bool enable)
{
    // A silent run has no window whose controls need toggling, so nothing here applies.
    if (IsSilent())
        return;
    wxWindow *const controls[] = {m_chDevice, m_cbHostname, m_cbFirmware, m_btnFirmware, m_btnUpdate, m_btnScan,
        m_btnClose, m_btnAdd};
    for (wxWindow *control : controls)
        control->Enable(enable);
    // The network checkbox follows only when a VISA library is loaded and the box is shown;
    // otherwise its state is left as it is.
    if (Libraries().IsVisaAvailable() && m_ckIncludeNet->IsShown())
        m_ckIncludeNet->Enable(enable);
    EnableCloseButton(enable);
    ShowButtonsEnabled();
}

// A typed path (no entry of the list selected) joins the firmware history.
wxString CAppDlg::TakeFirmwarePathForUpdate()
{
    if (IsSilent())
        return CAppCore::TakeFirmwarePathForUpdate();
    const wxString path = m_cbFirmware->GetValue();
    if (m_cbFirmware->GetSelection() == wxNOT_FOUND)
        AddAndSelectFirmwareFile(path);
    return path;
}

wxString CAppDlg::SelectedDeviceText()
{
    return m_chDevice->GetStringSelection();
}

void CAppDlg::ShowDeviceIdentity(const wxString &deviceText, const wxString &identity)
{
    // The match is exact and case-sensitive on the entry text; an unlisted device is ignored.
    const int entry = m_chDevice->FindString(deviceText, true);
    if (entry == wxNOT_FOUND)
        return;
    if (auto *record = dynamic_cast<CDeviceInfo *>(m_chDevice->GetClientObject(static_cast<unsigned>(entry))))
        record->m_strIdentity = identity;
    // The identity field is refreshed only when the changed record belongs to the entry on show.
    if (entry == m_chDevice->GetSelection())
        m_txtIdent->ChangeValue(identity);
}

bool CAppDlg::CheckSuitableVersion()
{
    const int device = m_chDevice->GetSelection();
    // Each missing piece (no device, no record, no firmware entry, an empty or absent file) lets
    // the update go ahead without a question; only a name that fails the identity check leads to
    // the question.
    if (device == wxNOT_FOUND)
        return true;
    const auto *record = dynamic_cast<CDeviceInfo *>(m_chDevice->GetClientObject(static_cast<unsigned>(device)));
    const int firmware = m_cbFirmware->GetSelection();
    if (!record || firmware == wxNOT_FOUND)
        return true;
    wxString path = m_cbFirmware->GetString(static_cast<unsigned>(firmware));
    path.Trim(true).Trim(false);
    if (path.empty() || !wxFileExists(path))
        return true;

    const wxString fileName = wxFileName(path).GetFullName();
    if (FirmwareNameFitsIdentity(fileName, record->m_strIdentity))
        return true;
    const wxString question = "The firmware file\n" + fileName + "\n\nprobably does not match the device\n" +
        record->m_strIdentity + "\n\nClick 'OK' if you want to continue\nwith the selected file anyway.\n";
    // Cancel is the default button, so Enter declines; only OK returns true.
    return ShowMessageBox(question, "Check", wxOK | wxCANCEL | wxCANCEL_DEFAULT | wxCENTRE, nullptr) == wxOK;
}
