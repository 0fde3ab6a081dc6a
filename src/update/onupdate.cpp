// Starting an update from the window, and the window's state while it runs.
#include "app/appdlg.h"
#include "app/application.h"
#include "app/retcodes.h"

// Checks the selection and starts the sequencer (filled by the update sequencer work).
// Until then a silent run must not wait for ever for an update that never
// comes: it ends at once as a failed update, unless construction has already
// ended it (missing firmware file).
void CAppDlg::OnUpdate(wxCommandEvent &)
{
    if (m_bSilent && wxGetApp().GetRetCode() == RET_NO_UPDATE_STARTED) {
        wxGetApp().SetRetCode(RET_UPDATE_FAILED);
        Close();
    }
}

// Disables or enables the controls around an update (filled by the update sequencer work).
void CAppDlg::EnableElementsOnUpdate(bool)
{
}

// Compares the firmware file's name with the device's model (filled by the update work).
bool CAppDlg::CheckSuitableVersion()
{
    return true;
}
