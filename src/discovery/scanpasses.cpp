// The three sources the scan asks: the host-name box as a VISA device, the
// VISA library's find lists, and the legacy driver's device list.
#include "app/appdlg.h"

#include "app/logger.h"
#include "discovery/families.h"
#include "discovery/resourcerules.h"
#include "io/drivertext.h"
#include "io/visacalls.h"
#include "io/xlacalls.h"

#include <new>
#include <wx/combobox.h>

// Looks up the host-name box's selection. Anything that is not an IP lists nothing, and a resolved
// host is identified at once on this thread.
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
    char description[visa::kFindBufLen] = {};
    visa::ViFindList findList = 0;
    visa::ViUInt32 count = 0;
    // FindRsrc fills `description` with the first match and FindNext with each later one. The loop
    // ends at the first status other than success.
    visa::ViStatus status = visa::FindRsrc(m_pVisaLib, m_viDefaultRM, expression, &findList, &count, description);
    while (status == visa::kSuccess) {
        // Each resource is identified and listed before FindNext is called, so the find list stays
        // open while the device answers.
        IdentifyAndListVisaResource(FromDriverBytes(description, sizeof description));
        status = visa::FindNext(m_pVisaLib, findList, description);
    }
    // Closed only if FindRsrc created a find list.
    if (findList != 0) {
        visa::Close(m_pVisaLib, findList);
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
    // An excluded resource is still listed, with an empty identity.
    if (!IsExcludedFromIdentification(resource))
        record->m_strIdentity = IdentifyDevice(CONN_VISA, resource);
    ListOrDiscard(std::move(record));
}

void CAppDlg::ScanLegacyDeviceList()
{
    xla::LockDeviceList(m_pLegacyLib);
    int64_t count = 0;
    xla::GetDeviceListLength(m_pLegacyLib, &count);
    for (int64_t index = 0; index < count; ++index) {
        char resource[xla::kDeviceInfoTextSize] = {};
        char type[xla::kDeviceInfoTextSize] = {};
        char unused[xla::kDeviceInfoTextSize] = {};
        int64_t usable = 0;
        xla::GetDeviceInfo(m_pLegacyLib, index, resource, type, unused, &usable);
        // Entries the driver marks unusable are skipped without a record.
        if (usable == 0)
            continue;
        std::unique_ptr<CDeviceInfo> record(new (std::nothrow) CDeviceInfo);
        if (!record)
            continue;
        record->m_strResource = FromDriverBytes(resource, sizeof resource);
        // The type text decides the kind: the driver's own sensors use the legacy connection, and
        // everything else uses VISA.
        record->m_eConnection =
            IsLegacySensorType(FromDriverBytes(type, sizeof type)) ? CONN_LEGACYOLD : CONN_VISA;
        record->m_strIdentity = IdentifyDevice(record->m_eConnection, record->m_strResource);
        ListOrDiscard(std::move(record));
    }
    // Reached after every entry, whether it was skipped or listed. No PassDone is sent from this
    // pass.
    xla::CommitDeviceList(m_pLegacyLib);
}
