// The VISA side of an update: the download message in one write, and the
// instrument session opened again once a USB device is back after its reboot.
#include "app/appcore.h"

#include "app/logger.h"

#include <wx/dynlib.h>

namespace {

constexpr uint32_t VI_ATTR_TMO_VALUE = 0x3FFF001A;
// The write of a whole image may take a while; queries afterwards are quick.
constexpr uint64_t kDownloadTimeoutMs = 10000;
constexpr uint64_t kQueryTimeoutMs = 2000;
constexpr uint32_t kReopenTimeoutMs = 500;

using ViSetAttributeFn = int32_t (*)(uint32_t, uint32_t, uint64_t);
using ViWriteFn = int32_t (*)(uint32_t, const uint8_t *, uint32_t, uint32_t *);
using ViOpenFn = int32_t (*)(uint32_t, const char *, uint32_t, uint32_t, uint32_t *);

template <class Fn> Fn VisaFunction(wxDynamicLibrary *library, const char *name)
{
    if (!library || !library->IsLoaded())
        return nullptr;
    return reinterpret_cast<Fn>(library->GetSymbol(name));
}

} // namespace

// The count of one VISA write is 32-bit; the firmware file refuses larger messages.
bool CAppCore::WriteFirmwareOverVisa(const uint8_t *data, uint64_t size)
{
    auto setAttribute = VisaFunction<ViSetAttributeFn>(m_pVisaLib, "viSetAttribute");
    auto write = VisaFunction<ViWriteFn>(m_pVisaLib, "viWrite");
    if (!write || size > 0xFFFFFFFFull)
        return false;
    if (setAttribute)
        setAttribute(m_viSession, VI_ATTR_TMO_VALUE, kDownloadTimeoutMs);
    uint32_t written = 0;
    const int32_t status = write(m_viSession, data, static_cast<uint32_t>(size), &written);
    if (setAttribute)
        setAttribute(m_viSession, VI_ATTR_TMO_VALUE, kQueryTimeoutMs);
    return status == 0 && written == size;
}

void CAppCore::ReopenVisaSession(const wxString &resource)
{
    auto open = VisaFunction<ViOpenFn>(m_pVisaLib, "viOpen");
    const wxScopedCharBuffer name = resource.mb_str(wxConvLibc);
    int32_t status = -1;
    if (open)
        status = open(m_viDefaultRM, name.data(), 0, kReopenTimeoutMs, &m_viSession);
    if (m_bLogging)
        CWylLogger::Instance()->Log(L"viOpen", LOG_INFO, L"stat = %08x, m_viSession = %d, Res '%s'",
            static_cast<unsigned>(status), static_cast<int>(m_viSession), resource.wc_str());
}
