// The VISA side of an update: the download message in one write, and the
// instrument session opened again once a USB device is back after its reboot.
#include "app/appcore.h"

#include "app/logger.h"
#include "io/visacalls.h"

namespace {

// The write of a whole image may take a while; queries afterwards are quick.
constexpr visa::ViAttrState kDownloadTimeoutMs = 10000;
constexpr visa::ViAttrState kQueryTimeoutMs = 2000;
constexpr visa::ViUInt32 kReopenTimeoutMs = 500;

} // namespace

// The count of one VISA write is 32-bit; the firmware file refuses larger messages.
bool CAppCore::WriteFirmwareOverVisa(const uint8_t *data, uint64_t size)
{
    if (size > 0xFFFFFFFFull)
        return false;
    visa::SetAttribute(m_pVisaLib, m_viSession, visa::kAttrTimeoutValue, kDownloadTimeoutMs);
    visa::ViUInt32 written = 0;
    const visa::ViStatus status =
        visa::Write(m_pVisaLib, m_viSession, data, static_cast<visa::ViUInt32>(size), &written);
    visa::SetAttribute(m_pVisaLib, m_viSession, visa::kAttrTimeoutValue, kQueryTimeoutMs);
    return visa::Succeeded(status) && written == size;
}

void CAppCore::ReopenVisaSession(const wxString &resource)
{
    const visa::ViStatus status =
        visa::Open(m_pVisaLib, m_viDefaultRM, resource, visa::kNoLock, kReopenTimeoutMs, &m_viSession);
    if (m_bLogging)
        CWylLogger::Instance()->Log(L"viOpen", LOG_INFO, L"stat = %08x, m_viSession = %d, Res '%s'",
            static_cast<unsigned>(status), static_cast<int>(m_viSession), resource.wc_str());
}
