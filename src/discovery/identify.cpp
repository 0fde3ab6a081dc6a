// Identification of a device: open its channel, ask "*IDN?", take the answer.
#include "app/appcore.h"

#include "discovery/families.h"
#include "io/xlacalls.h"

namespace {

// A device that does not answer is given this long. The wait looks at the
// channel every few milliseconds and lets events run meanwhile, so an answer
// that is there is taken at once over every transport. (Over VISA each look
// is a read that itself waits for the library's read time-out, so a later
// answer is still caught there.)
constexpr uint64_t kIdentifyAnswerWaitMillis = 3000;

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
    if (IsLegacyKind(kind) && m_lLegacySession != 0)
        xla::EmptyAllBuffers(m_pLegacyLib, m_lLegacySession);
    if (resource.empty())
        return identity;

    if (OpenCommunication(kind, resource) && !HasFixedIdentity(resource, identity)) {
        // A question that was not sent gets no answer: whatever might still
        // come would be left over from before, not this device's identity.
        if (SendCommand(kind, L"*IDN?\n") && WaitRxCompleteLineWithTimeout(kind, kIdentifyAnswerWaitMillis)) {
            m_strRxBuffer.Trim(true);
            identity = m_strRxBuffer;
        }
    }
    // Also after a failed open: a raw open leaves its socket object behind.
    CloseCommunication(kind);
    return identity;
}
