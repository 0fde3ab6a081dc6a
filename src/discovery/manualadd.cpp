// The manual add of a network device or serial port.
#include "app/appdlg.h"

// Checks and adds the typed host (filled by the manual add work).
void CAppDlg::OnAdd(wxCommandEvent &)
{
}

// A host chosen from the history (filled by the manual add work).
void CAppDlg::OnCbHostname(wxCommandEvent &)
{
}

// Enter in the host name box (filled by the manual add work).
void CAppDlg::OnCbHostnameEnter(wxCommandEvent &)
{
}
