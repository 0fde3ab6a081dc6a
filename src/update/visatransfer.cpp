// The VISA side of an update: the download message in one write (in pieces
// when someone follows the transfer), and the instrument session opened again
// once a USB device is back after its reboot.
#include "app/appcore.h"

#include "app/logger.h"
#include "io/visacalls.h"
#include "update/progresssink.h"

#include <algorithm>

namespace {

// The write of a whole image may take a while; queries afterwards are quick.
constexpr visa::ViAttrState kDownloadTimeoutMs = 10000;
constexpr visa::ViAttrState kQueryTimeoutMs = 2000;
constexpr visa::ViUInt32 kReopenTimeoutMs = 500;
// A piece of a followed transfer: a fraction of a second at a device's pace.
constexpr uint64_t kVisaPieceBytes = 64 * 1024;

} // namespace

// The count of one VISA write is 32-bit; the firmware file refuses larger messages.
bool CAppCore::WriteFirmwareOverVisa(const uint8_t *data, uint64_t size)
{
    if (size > 0xFFFFFFFFull)
        return false;
    visa::SetAttribute(m_pVisaLib, m_viSession, visa::kAttrTimeoutValue, kDownloadTimeoutMs);
    bool done = false;
    // A transfer someone follows goes out in pieces, END on the last byte
    // only, so the device receives the same one message; a library that
    // cannot hold END back gets it in one write.
    if (m_pProgressSink &&
        visa::Succeeded(visa::SetAttribute(m_pVisaLib, m_viSession, visa::kAttrSendEndEnabled, visa::kFalse))) {
        done = WriteVisaInPieces(data, size);
        visa::SetAttribute(m_pVisaLib, m_viSession, visa::kAttrSendEndEnabled, visa::kTrue);
    } else {
        visa::ViUInt32 written = 0;
        const visa::ViStatus status =
            visa::Write(m_pVisaLib, m_viSession, data, static_cast<visa::ViUInt32>(size), &written);
        done = visa::Succeeded(status) && written == size;
    }
    visa::SetAttribute(m_pVisaLib, m_viSession, visa::kAttrTimeoutValue, kQueryTimeoutMs);
    return done;
}

// Each piece has the whole download time-out, as the one write has for each
// of its steps. The send position follows the pieces.
bool CAppCore::WriteVisaInPieces(const uint8_t *data, uint64_t size)
{
    uint64_t sent = 0;
    while (sent < size) {
        const uint64_t piece = std::min(kVisaPieceBytes, size - sent);
        if (sent + piece == size)
            visa::SetAttribute(m_pVisaLib, m_viSession, visa::kAttrSendEndEnabled, visa::kTrue);
        visa::ViUInt32 written = 0;
        const visa::ViStatus status =
            visa::Write(m_pVisaLib, m_viSession, data + sent, static_cast<visa::ViUInt32>(piece), &written);
        sent += std::min<uint64_t>(written, piece);
        if (data == m_pTxData)
            m_pTxPos = m_pTxData + sent;
        ShowProgressNow();
        if (!visa::Succeeded(status) || written != piece)
            return false;
    }
    return true;
}

void CAppCore::ReopenVisaSession(const wxString &resource)
{
    const visa::ViStatus status =
        visa::Open(m_pVisaLib, m_viDefaultRM, resource, visa::kNoLock, kReopenTimeoutMs, &m_viSession);
    if (m_bLogging)
        CWylLogger::Instance()->Log(L"viOpen", LOG_INFO, L"stat = %08x, m_viSession = %d, Res '%s'",
            static_cast<unsigned>(status), static_cast<int>(m_viSession), resource.wc_str());
}
