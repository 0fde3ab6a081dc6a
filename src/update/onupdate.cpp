// Starting an update from the window, and the window's state while it runs.
#include "app/appdlg.h"

// Checks the selection and starts the sequencer (filled by the update sequencer work).
void CAppDlg::OnUpdate(wxCommandEvent &)
{
}

// Disables or enables the controls around an update (filled by the update sequencer work).
void CAppDlg::EnableElementsOnUpdate(bool)
{
}
