// Settings and histories in the settings file.
#include "app/appdlg.h"

// Fills the histories and the window position (filled by the settings work).
void CAppDlg::ReadSettings()
{
}

// Writes the histories and the window position (filled by the settings work).
void CAppDlg::WriteSettings()
{
}

// Puts a firmware path at the top of its history and selects it (filled by the settings work).
void CAppDlg::AddAndSelectFirmwareFile(const wxString &)
{
}

// Puts a host at the top of its history and selects it (filled by the settings work).
void CAppDlg::AddAndSelectHostnameToHostnameCB(const wxString &)
{
}

// Remembers the firmware file of the selected device (filled by the settings work).
void CAppDlg::StoreCurrentAssocDeviceFirmware()
{
}
