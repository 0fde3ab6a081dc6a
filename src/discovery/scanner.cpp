#include "discovery/scanner.h"

#include "base/logger.h"
#include "discovery/deviceinfo.h"
#include "discovery/families.h"
#include "discovery/probes.h"
#include "discovery/resourcerules.h"
#include "io/drivertext.h"
#include "io/hostnames.h"
#include "io/libraries.h"
#include "io/visacalls.h"
#include "io/xlacalls.h"

#include <new>

void CScanner::ScanAllSources(const wxString &typedHost, bool includeNetwork)
{
    if (m_libraries.IsVisaAvailable()) {
        m_libraries.OpenVisaResourceManager();
        if (m_libraries.DefaultRM() != 0) {
            ListHostnameAsVisaDevice(typedHost);
            ScanVisaResources("USB[0-9]*::?*INSTR");
            if (includeNetwork)
                ScanVisaResources("TCPIP[0-9]*::?*");
        }
    }
    if (m_libraries.IsLegacyDriverOpen())
        ScanLegacyDeviceList();
}

void CScanner::ListHostnameAsVisaDevice(const wxString &typedHost)
{
    const wxString address = m_hostNames.GetIPFromHostname(typedHost);
    if (!CHostNames::IsIP(address))
        return;
    std::unique_ptr<CDeviceInfo> record(new (std::nothrow) CDeviceInfo);
    if (!record)
        return;
    record->m_strResource = VisaInstrResourceForAddress(address);
    record->m_eConnection = CONN_VISA;
    record->m_strIdentity = m_probes.IdentifyDevice(CONN_VISA, record->m_strResource);
    m_sink.ListOrDiscard(std::move(record));
}

void CScanner::ScanVisaResources(const char *expression)
{
    wxDynamicLibrary *lib = m_libraries.VisaLib();
    char description[visa::kFindBufLen] = {};
    visa::ViFindList findList = 0;
    visa::ViUInt32 count = 0;
    visa::ViStatus status = visa::FindRsrc(lib, m_libraries.DefaultRM(), expression, &findList, &count, description);
    while (status == visa::kSuccess) {
        IdentifyAndListVisaResource(FromDriverBytes(description, sizeof description));
        status = visa::FindNext(lib, findList, description);
    }
    if (findList != 0) {
        visa::Close(lib, findList);
        findList = 0;
        if (m_bLogging)
            CWylLogger::Instance()->Log(L"viClose", LOG_INFO, L"ScanForXlaZxxDevice: findList closed");
    }
}

void CScanner::IdentifyAndListVisaResource(const wxString &resource)
{
    std::unique_ptr<CDeviceInfo> record(new (std::nothrow) CDeviceInfo);
    if (!record)
        return;
    record->m_strResource = resource;
    record->m_eConnection = CONN_VISA;
    if (!IsExcludedFromIdentification(resource))
        record->m_strIdentity = m_probes.IdentifyDevice(CONN_VISA, resource);
    m_sink.ListOrDiscard(std::move(record));
}

void CScanner::ScanLegacyDeviceList()
{
    wxDynamicLibrary *lib = m_libraries.LegacyLib();
    xla::LockDeviceList(lib);
    int64_t count = 0;
    xla::GetDeviceListLength(lib, &count);
    for (int64_t index = 0; index < count; ++index) {
        char resource[xla::kDeviceInfoTextSize] = {};
        char type[xla::kDeviceInfoTextSize] = {};
        char unused[xla::kDeviceInfoTextSize] = {};
        int64_t usable = 0;
        xla::GetDeviceInfo(lib, index, resource, type, unused, &usable);
        if (usable == 0)
            continue;
        std::unique_ptr<CDeviceInfo> record(new (std::nothrow) CDeviceInfo);
        if (!record)
            continue;
        record->m_strResource = FromDriverBytes(resource, sizeof resource);
        record->m_eConnection =
            IsLegacySensorType(FromDriverBytes(type, sizeof type)) ? CONN_LEGACYOLD : CONN_VISA;
        record->m_strIdentity = m_probes.IdentifyDevice(record->m_eConnection, record->m_strResource);
        m_sink.ListOrDiscard(std::move(record));
    }
    xla::CommitDeviceList(lib);
}
