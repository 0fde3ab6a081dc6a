// The three sources the scan asks: the host-name box as a VISA device, the
// VISA library's find lists, and the legacy driver's device list.
#include "app/appdlg.h"

#include "app/logger.h"
#include "discovery/drivercalls.h"
#include "discovery/families.h"
#include "discovery/resourcerules.h"

#include <cstring>
#include <new>
#include <wx/combobox.h>

using namespace drivercalls;

namespace {
// The libraries hand out texts in fixed buffers; a text that fills its
// buffer has no terminator of its own.
wxString FromLibraryText(const char *text, size_t bufferSize)
{
    return wxString(text, wxConvLibc, strnlen(text, bufferSize));
}
} // namespace

void CAppDlg::ListHostnameAsVisaDevice()
{
    const wxString address = GetIPFromHostname(m_cbHostname->GetStringSelection());
    if (!IsIP(address))
        return;
    std::unique_ptr<CDeviceInfo> record(new (std::nothrow) CDeviceInfo);
    if (!record)
        return;
    record->m_strResource = VisaInstrResourceForAddress(address);
    record->m_eConnection = CONN_VISA;
    record->m_strIdentity = IdentifyDevice(CONN_VISA, record->m_strResource);
    ListOrDiscard(std::move(record));
}

void CAppDlg::ScanVisaResources(const char *expression)
{
    auto viFindRsrc = Lookup<ViFindRsrcFn>(m_pVisaLib, "viFindRsrc");
    auto viFindNext = Lookup<ViFindNextFn>(m_pVisaLib, "viFindNext");
    auto viClose = Lookup<ViCloseFn>(m_pVisaLib, "viClose");
    if (!viFindRsrc)
        return;

    char description[256] = {};
    ViSession findList = 0;
    ViUInt32 count = 0;
    ViStatus status = viFindRsrc(m_viDefaultRM, expression, &findList, &count, description);
    while (status == 0) {
        IdentifyAndListVisaResource(FromLibraryText(description, sizeof description));
        status = viFindNext ? viFindNext(findList, description) : -1;
    }
    if (findList != 0 && viClose) {
        viClose(findList);
        findList = 0;
        if (m_bLogging)
            CWylLogger::Instance()->Log(L"viClose", LOG_INFO, L"ScanForXlaZxxDevice: findList closed");
    }
}

void CAppDlg::IdentifyAndListVisaResource(const wxString &resource)
{
    std::unique_ptr<CDeviceInfo> record(new (std::nothrow) CDeviceInfo);
    if (!record)
        return;
    record->m_strResource = resource;
    record->m_eConnection = CONN_VISA;
    if (!IsExcludedFromIdentification(resource))
        record->m_strIdentity = IdentifyDevice(CONN_VISA, resource);
    ListOrDiscard(std::move(record));
}

void CAppDlg::ScanLegacyDeviceList()
{
    auto lockDeviceList = Lookup<XlaVoidFn>(m_pLegacyLib, "XlaLockDeviceList");
    auto getDeviceListLength = Lookup<XlaGetDeviceListLengthFn>(m_pLegacyLib, "XlaGetDeviceListLength");
    auto getDeviceInfo = Lookup<XlaGetDeviceInfoFn>(m_pLegacyLib, "XlaGetDeviceInfo");
    auto commitDeviceList = Lookup<XlaVoidFn>(m_pLegacyLib, "XlaCommitDeviceList");

    if (lockDeviceList)
        lockDeviceList();
    int64_t count = 0;
    if (getDeviceListLength)
        getDeviceListLength(&count);
    for (int64_t index = 0; getDeviceInfo && index < count; ++index) {
        char resource[128] = {};
        char type[128] = {};
        char unused[128] = {};
        int64_t flag = 0;
        getDeviceInfo(index, resource, type, unused, &flag);
        if (flag == 0)
            continue;
        std::unique_ptr<CDeviceInfo> record(new (std::nothrow) CDeviceInfo);
        if (!record)
            continue;
        record->m_strResource = FromLibraryText(resource, sizeof resource);
        record->m_eConnection =
            IsLegacySensorType(FromLibraryText(type, sizeof type)) ? CONN_LEGACYOLD : CONN_VISA;
        record->m_strIdentity = IdentifyDevice(record->m_eConnection, record->m_strResource);
        ListOrDiscard(std::move(record));
    }
    if (commitDeviceList)
        commitDeviceList();
}
