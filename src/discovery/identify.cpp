// Identification of a device: open its channel, ask "*IDN?", take the answer.
#include "app/appcore.h"

#include "discovery/answerwait.h"
#include "discovery/drivercalls.h"
#include "discovery/families.h"

#include <wx/app.h>

namespace {
bool IsLegacyKind(tag_eConnection kind)
{
    return kind == CONN_LEGACYOLD || kind == CONN_LEGACYNEW;
}
} // namespace

wxString CAppCore::IdentifyDevice(tag_eConnection kind, const wxString &resource)
{
    wxString identity;
    if (IsLegacyKind(kind) || kind == CONN_RAW || kind == CONN_VISA)
        m_strRxBuffer.clear();
    if (IsLegacyKind(kind) && m_lLegacySession != 0) {
        using namespace drivercalls;
        if (auto emptyAllBuffers = Lookup<XlaEmptyAllBuffersFn>(m_pLegacyLib, "XlaEmptyAllBuffers"))
            emptyAllBuffers(m_lLegacySession);
    }
    if (resource.empty())
        return identity;

    if (OpenCommunication(kind, resource) && !HasFixedIdentity(resource, identity)) {
        // A question that was not sent gets no answer: what might still come
        // would be left over from before, not this device's identity.
        const bool answered = SendCommand(kind, L"*IDN?\n") &&
                              WaitForIdentityAnswer([&] { return Received(kind); }, [] { wxYieldIfNeeded(); }, Clock());
        if (answered) {
            m_strRxBuffer.Trim(true);
            identity = m_strRxBuffer;
        }
    }
    // Also after a failed open: a raw open leaves its socket object behind.
    CloseCommunication(kind);
    return identity;
}
