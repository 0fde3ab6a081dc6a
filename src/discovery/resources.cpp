// The device in charge of an update and the VISA presence probes.
#include "app/appcore.h"

#include "discovery/resourcerules.h"
#include "io/visacalls.h"

namespace {
// The probes run from the sequencer's timer while a device reboots: short opens.
constexpr visa::ViUInt32 kProbeOpenTimeoutMillis = 100;
} // namespace

// A silent run's device: the command line's resource and firmware.
CDeviceInfo *CAppCore::GetDeviceInCharge(wxString &resource, wxString &firmware)
{
    resource = ResourceToOpen(m_strSilentResource);
    firmware = m_strSilentFirmware;
    return &m_silentDevice;
}

// The open refuses a resource whose 8-bit form does not fit the library's
// 256-byte buffer: such a resource counts as absent, it is never cut.
bool CAppCore::HaveVisaResource(const wxString &resource)
{
    visa::ViSession session = 0;
    visa::Open(m_pVisaLib, m_viDefaultRM, resource, visa::kNoLock, kProbeOpenTimeoutMillis, &session);
    if (session == 0)
        return false;
    visa::Close(m_pVisaLib, session);
    return true;
}

bool CAppCore::CanCommunicateWithVisaResource(const wxString &resource)
{
    if (m_viDefaultRM == 0 || !HaveVisaResource(resource))
        return false;
    visa::ViSession session = 0;
    const visa::ViStatus opened =
        visa::Open(m_pVisaLib, m_viDefaultRM, resource, visa::kNoLock, kProbeOpenTimeoutMillis, &session);
    if (!visa::Succeeded(opened) || session == 0)
        return false;
    visa::ViUInt16 statusByte = 0;
    if (!visa::Succeeded(visa::ReadSTB(m_pVisaLib, session, &statusByte))) {
        visa::Close(m_pVisaLib, session);
        return false;
    }
    return visa::Succeeded(visa::Close(m_pVisaLib, session));
}
