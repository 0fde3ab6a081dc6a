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
