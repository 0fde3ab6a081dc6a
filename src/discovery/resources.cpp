// The device in charge of an update and the VISA presence probes.
#include "app/appcore.h"

#include "discovery/drivercalls.h"
#include "discovery/resourcerules.h"

#include <cstring>

using namespace drivercalls;

namespace {
// The probes run from the sequencer's timer while a device reboots: short opens.
constexpr ViUInt32 kProbeOpenTimeoutMillis = 100;

// The resource in a zeroed 256-byte buffer, as the VISA library takes it.
struct ResourceBuffer {
    char text[256] = {};
};
bool FillResourceBuffer(const wxString &resource, ResourceBuffer &buffer)
{
    std::string bytes;
    if (!ResourceForLibrary(resource, bytes))
        return false;
    std::memcpy(buffer.text, bytes.data(), bytes.size());
    return true;
}
} // namespace

// A silent run's device: the command line's resource and firmware.
CDeviceInfo *CAppCore::GetDeviceInCharge(wxString &resource, wxString &firmware)
{
    resource = ResourceToOpen(m_strSilentResource);
    firmware = m_strSilentFirmware;
    return &m_silentDevice;
}

bool CAppCore::HaveVisaResource(const wxString &resource)
{
    ResourceBuffer buffer;
    if (!FillResourceBuffer(resource, buffer))
        return false;
    auto viOpen = Lookup<ViOpenFn>(m_pVisaLib, "viOpen");
    auto viClose = Lookup<ViCloseFn>(m_pVisaLib, "viClose");
    if (!viOpen || !viClose)
        return false;
    ViSession session = 0;
    viOpen(m_viDefaultRM, buffer.text, 0, kProbeOpenTimeoutMillis, &session);
    if (session == 0)
        return false;
    viClose(session);
    return true;
}

bool CAppCore::CanCommunicateWithVisaResource(const wxString &resource)
{
    if (m_viDefaultRM == 0 || !HaveVisaResource(resource))
        return false;
    ResourceBuffer buffer;
    auto viOpen = Lookup<ViOpenFn>(m_pVisaLib, "viOpen");
    auto viClose = Lookup<ViCloseFn>(m_pVisaLib, "viClose");
    auto viReadSTB = Lookup<ViReadStbFn>(m_pVisaLib, "viReadSTB");
    if (!FillResourceBuffer(resource, buffer) || !viOpen || !viClose || !viReadSTB)
        return false;
    ViSession session = 0;
    // VISA's completion codes (non-negative) are successes, its errors negative.
    if (viOpen(m_viDefaultRM, buffer.text, 0, kProbeOpenTimeoutMillis, &session) < 0 || session == 0)
        return false;
    ViUInt16 statusByte = 0;
    if (viReadSTB(session, &statusByte) < 0) {
        viClose(session);
        return false;
    }
    return viClose(session) >= 0;
}
