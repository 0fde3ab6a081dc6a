// The device scan over the VISA library and the legacy driver's device list.
#include "app/appdlg.h"

// Lists the supported devices (filled by the device scan work).
void CAppDlg::OnScan(wxCommandEvent &)
{
}

// Rebuilds the device choice (filled by the device scan work).
void CAppDlg::ScanForXlaZxxDevices()
{
}

// Lists a supported device once (filled by the device scan work).
bool CAppDlg::AppendDeviceIfNotYetThere(CDeviceInfo *)
{
    return false;
}

// The selected entry's record (filled by the device scan work).
CDeviceInfo *CAppDlg::GetDeviceInCharge(wxString &resource, wxString &firmware)
{
    if (m_bSilent)
        return CAppCore::GetDeviceInCharge(resource, firmware);
    resource.clear();
    firmware.clear();
    return nullptr;
}
