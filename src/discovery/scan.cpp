// The device scan over the VISA library and the legacy driver's device list.
#include "app/appdlg.h"

// Lists the supported devices (filled by the device scan work).
void CAppDlg::OnScan(wxCommandEvent &)
{
}
