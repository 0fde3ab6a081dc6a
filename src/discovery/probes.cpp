// Identification of a device (open its channel, ask "*IDN?", take the
// answer) and the VISA presence probes.
#include "discovery/probes.h"

#include "discovery/families.h"
#include "io/channel.h"
#include "io/hostnames.h"
#include "io/libraries.h"
#include "io/visacalls.h"

namespace {

// A device that does not answer is given this long. The wait looks at the
// channel every few milliseconds and lets events run meanwhile, so an answer
// that is there is taken at once over every transport. (Over VISA each look
// is a read that itself waits for the library's read time-out, so a later
// answer is still caught there.)
constexpr uint64_t kIdentifyAnswerWaitMillis = 3000;
// The probes run from the sequencer's timer while a device reboots: short opens.
constexpr visa::ViUInt32 kProbeOpenTimeoutMillis = 100;

} // namespace

wxString CProbes::IdentifyDevice(tag_eConnection kind, const wxString &resource)
{
    wxString identity;
    m_channel.DiscardPendingInput(kind);
    if (resource.empty())
        return identity;

    if (m_channel.OpenCommunication(kind, resource) && !HasFixedIdentity(resource, identity)) {
        // A question that was not sent gets no answer: whatever might still
        // come would be left over from before, not this device's identity.
        if (m_channel.SendCommand(kind, L"*IDN?\n") &&
            m_channel.WaitRxCompleteLineWithTimeout(kind, kIdentifyAnswerWaitMillis)) {
            m_channel.RxBuffer().Trim(true);
            identity = m_channel.RxBuffer();
        }
    }
    // Also after a failed open: a raw open leaves its socket object behind.
    m_channel.CloseCommunication(kind);
    return identity;
}

// The open refuses a resource whose 8-bit form does not fit the library's
// 256-byte buffer: such a resource counts as absent, it is never cut.
bool CProbes::HaveVisaResource(const wxString &resource)
{
    wxDynamicLibrary *lib = m_libraries.VisaLib();
    visa::ViSession session = 0;
    visa::Open(lib, m_libraries.DefaultRM(), resource, visa::kNoLock, kProbeOpenTimeoutMillis, &session);
    if (session == 0)
        return false;
    visa::Close(lib, session);
    return true;
}

bool CProbes::CanCommunicateWithVisaResource(const wxString &resource)
{
    wxDynamicLibrary *lib = m_libraries.VisaLib();
    if (m_libraries.DefaultRM() == 0 || !HaveVisaResource(resource))
        return false;
    visa::ViSession session = 0;
    const visa::ViStatus opened =
        visa::Open(lib, m_libraries.DefaultRM(), resource, visa::kNoLock, kProbeOpenTimeoutMillis, &session);
    if (!visa::Succeeded(opened) || session == 0)
        return false;
    visa::ViUInt16 statusByte = 0;
    if (!visa::Succeeded(visa::ReadSTB(lib, session, &statusByte))) {
        visa::Close(lib, session);
        return false;
    }
    return visa::Succeeded(visa::Close(lib, session));
}

bool CProbes::CanConnectToHost(const char *host)
{
    return m_hostNames.CanConnectToHost(host);
}
