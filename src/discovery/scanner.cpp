/*
 * Runs the device scan. The VISA passes collect SFound entries, and IdentifyAndList sends each
 * pass's entries to the probes as one batch, drops duplicate LAN routes and hands the rest to the
 * sink. The legacy pass reads the driver's list between LockDeviceList and CommitDeviceList and
 * identifies one entry at a time. ReadLegacyEntry is shared by that pass and by
 * FindInLegacyDeviceList, so both pick an entry's connection kind the same way. The VISA passes
 * run only once the resource manager is open, that is, when DefaultRM is nonzero.
 */
#include "discovery/scanner.h"

#include "base/logger.h"
#include "discovery/deviceinfo.h"
#include "discovery/families.h"
#include "discovery/probes.h"
#include "discovery/resourcerules.h"
#include "discovery/scanrules.h"
#include "io/drivertext.h"
#include "io/hostnames.h"
#include "io/libraries.h"
#include "io/visacalls.h"
#include "io/xlacalls.h"

#include <new>

namespace {

// One entry of the legacy driver's list (which the caller has locked):
// false for an entry the driver says cannot be used.
bool ReadLegacyEntry(wxDynamicLibrary *lib, int64_t index, wxString &resource, tag_eConnection &kind)
{
    // The buffers start zeroed, and FromDriverBytes is given each buffer's full size.
    char resourceText[xla::kDeviceInfoTextSize] = {};
    char type[xla::kDeviceInfoTextSize] = {};
    char unused[xla::kDeviceInfoTextSize] = {};
    int64_t usable = 0;
    xla::GetDeviceInfo(lib, index, resourceText, type, unused, &usable);
    // For an unusable entry, `resource` and `kind` are left as the caller had them.
    if (usable == 0)
        return false;
    resource = FromDriverBytes(resourceText, sizeof resourceText);
    // The type text alone decides the kind: the driver's own sensors go through the driver, and
    // every other entry goes over VISA.
    kind = IsLegacySensorType(FromDriverBytes(type, sizeof type)) ? CONN_LEGACYOLD : CONN_VISA;
    return true;
}

} // namespace

void CScanner::ScanAllSources(const wxString &typedHost, bool includeNetwork)
{
    if (m_libraries.IsVisaAvailable()) {
        // The sink is warned only when the first open is still to come, since that open may block.
        if (m_libraries.DefaultRM() == 0)
            m_sink.BeforeBlockingCalls();
        m_libraries.OpenVisaResourceManager();
        // If the open failed, no VISA pass runs, but the legacy pass below still does.
        if (m_libraries.DefaultRM() != 0) {
            std::vector<SFound> found;
            // The typed host goes in first, so it is identified in the same batch as the USB
            // resources and listed ahead of them.
            AddHostnameAsVisaDevice(typedHost, found);
            m_probes.RunVisaCalls([&] { AddVisaResources("USB[0-9]*::?*INSTR", found); });
            IdentifyAndList(found);
            if (includeNetwork) {
                // Cleared so that the network pass hands over only its own finds and the USB
                // records are not listed twice.
                found.clear();
                m_probes.RunVisaCalls([&] { AddVisaResources("TCPIP[0-9]*::?*", found); });
                IdentifyAndList(found);
            }
        }
    }
    if (m_libraries.IsLegacyDriverOpen()) {
        m_sink.BeforeBlockingCalls();
        ScanLegacyDeviceList();
    }
}

void CScanner::AddHostnameAsVisaDevice(const wxString &typedHost, std::vector<SFound> &found)
{
    // An empty host skips the name lookup and its blocking-call warning.
    if (typedHost.empty())
        return;
    m_sink.BeforeBlockingCalls();
    const wxString address = m_hostNames.GetIPFromHostname(typedHost);
    // The typed host is added only when the lookup gave an IP, and it is always marked for
    // identification without the exclusion check.
    if (CHostNames::IsIP(address))
        found.push_back({VisaInstrResourceForAddress(address), true});
}

void CScanner::AddVisaResources(const char *expression, std::vector<SFound> &found)
{
    wxDynamicLibrary *lib = m_libraries.VisaLib();
    char description[visa::kFindBufLen] = {};
    visa::ViFindList findList = 0;
    visa::ViUInt32 count = 0;
    // FindRsrc puts the first match into `description`, and each FindNext overwrites it. The loop
    // ends at the first status other than success.
    visa::ViStatus status = visa::FindRsrc(lib, m_libraries.DefaultRM(), expression, &findList, &count, description);
    while (status == visa::kSuccess) {
        const wxString resource = FromDriverBytes(description, sizeof description);
        // Excluded resources are still listed, but they are not asked "*IDN?".
        found.push_back({resource, !IsExcludedFromIdentification(resource)});
        status = visa::FindNext(lib, findList, description);
    }
    // The find list is closed only if FindRsrc created one, whether or not any match was read.
    if (findList != 0) {
        visa::Close(lib, findList);
        findList = 0;
        if (m_bLogging)
            CWylLogger::Instance()->Log(L"viClose", LOG_INFO, L"ScanForXlaZxxDevice: findList closed");
    }
}

void CScanner::IdentifyAndList(const std::vector<SFound> &found)
{
    std::vector<wxString> asked;
    for (const SFound &entry : found)
        if (entry.m_bIdentify)
            asked.push_back(entry.m_strResource);
    // The answers line up, in order, with `asked` only, not with `found`.
    const std::vector<wxString> answers = m_probes.IdentifyVisaDevices(asked);
    // Resources the account may not open are reported to the sink here and are not listed.
    for (const wxString &resource : m_probes.TakeDeniedResources())
        m_sink.MayNotOpen(resource);
    std::vector<wxString> resources, identities;
    size_t answer = 0;
    for (const SFound &entry : found) {
        resources.push_back(entry.m_strResource);
        // `answer` moves on only for identified entries. For example, found = [A asked, B not
        // asked, C asked] with answers [a, c] gives identities [a, "", c]. If there are fewer
        // answers than questions, the rest get empty text.
        identities.push_back(entry.m_bIdentify && answer < answers.size() ? answers[answer] : wxString());
        answer += entry.m_bIdentify ? 1 : 0;
    }
    // `listed` is indexed like `found`.
    const std::vector<bool> listed = ListedOncePerInstrument(resources, identities);
    for (size_t i = 0; i < found.size(); ++i) {
        if (!listed[i])
            continue;
        const SFound &entry = found[i];
        const wxString &identity = identities[i];
        std::unique_ptr<CDeviceInfo> record(new (std::nothrow) CDeviceInfo);
        // If allocation fails, that entry is skipped quietly.
        if (!record)
            continue;
        record->m_strResource = entry.m_strResource;
        record->m_eConnection = CONN_VISA;
        record->m_strIdentity = identity;
        m_sink.ListOrDiscard(std::move(record));
    }
    // Called once per pass, even when `found` was empty.
    m_sink.PassDone();
}

void CScanner::ScanLegacyDeviceList()
{
    wxDynamicLibrary *lib = m_libraries.LegacyLib();
    // Paired with CommitDeviceList below, which every path through the loop reaches.
    xla::LockDeviceList(lib);
    int64_t count = 0;
    xla::GetDeviceListLength(lib, &count);
    for (int64_t index = 0; index < count; ++index) {
        wxString resource;
        tag_eConnection kind = CONN_UNDEF;
        if (!ReadLegacyEntry(lib, index, resource, kind))
            continue;
        std::unique_ptr<CDeviceInfo> record(new (std::nothrow) CDeviceInfo);
        if (!record)
            continue;
        record->m_strResource = resource;
        record->m_eConnection = kind;
        // Each entry is identified on this thread before the next entry is read.
        record->m_strIdentity = m_probes.IdentifyDevice(record->m_eConnection, record->m_strResource);
        m_sink.ListOrDiscard(std::move(record));
    }
    xla::CommitDeviceList(lib);
    m_sink.PassDone();
}

bool FindInLegacyDeviceList(CDriverLibraries &libraries, const wxString &resource, tag_eConnection &kind)
{
    // Returns before taking the driver's lock.
    if (!libraries.IsLegacyDriverOpen() || resource.empty())
        return false;
    wxDynamicLibrary *lib = libraries.LegacyLib();
    xla::LockDeviceList(lib);
    int64_t count = 0;
    xla::GetDeviceListLength(lib, &count);
    bool found = false;
    // The loop stops at the first match. `kind` is overwritten by every usable entry it reads, so
    // on false it holds the last usable entry's kind, or the caller's value if there was none.
    for (int64_t index = 0; index < count && !found; ++index) {
        wxString listed;
        found = ReadLegacyEntry(lib, index, listed, kind) && IsSameResource(listed, resource);
    }
    xla::CommitDeviceList(lib);
    return found;
}
