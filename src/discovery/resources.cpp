// The device in charge of an update and the VISA presence probes.
// (Filled by the device discovery work.)
#include "app/appcore.h"

// A silent run's device: the command line's resource and firmware.
CDeviceInfo *CAppCore::GetDeviceInCharge(wxString &resource, wxString &firmware)
{
    resource = m_strSilentResource;
    firmware = m_strSilentFirmware;
    return &m_silentDevice;
}

bool CAppCore::HaveVisaResource(const wxString &)
{
    return false;
}

bool CAppCore::CanCommunicateWithVisaResource(const wxString &)
{
    return false;
}
