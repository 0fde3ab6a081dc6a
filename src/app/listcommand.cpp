/*
 * Builds the command-line inventory. CListRun borrows the controller's core and acts as the scan's
 * sink, so every record the scanner reports passes ListOrDiscard and lands in m_listed.
 * RunListCommand loads the libraries first, then either scans or asks the single resource given
 * with -r. Each device becomes a JSON object through DeviceObject, and those objects feed both the
 * JSON lines and the table, so both outputs carry the same fields. With -r, a denied, silent or
 * unsupported device ends with an error and RET_NO_CHANNEL instead of a listing.
 */
#include "app/listcommand.h"

#include "app/appcore.h"
#include "app/progressjson.h"
#include "app/texttable.h"
#include "base/retcodes.h"
#include "discovery/deviceinfo.h"
#include "discovery/families.h"
#include "discovery/probes.h"
#include "discovery/resourcerules.h"
#include "discovery/scanner.h"
#include "update/updaterules.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <vector>
#include <wx/event.h>

namespace {

std::string Utf8(const wxString &text)
{
    return text.utf8_string();
}

// How the device is reached, in the words the README's table uses.
const char *ConnectionName(tag_eConnection kind, const wxString &resource)
{
    // The legacy kinds and the raw socket are told apart by kind. Every other connection is told
    // by its resource prefix, letter case aside, e.g. "usb0::..." gives "USB".
    if (kind == CONN_LEGACYOLD || kind == CONN_LEGACYNEW)
        return "Legacy";
    if (kind == CONN_RAW)
        return "LAN";
    const wxString upper = resource.Upper();
    if (upper.StartsWith("USB"))
        return "USB";
    if (upper.StartsWith("TCPIP"))
        return "LAN (VISA)";
    return "VISA";
}

struct SListed {
    wxString m_strResource;
    tag_eConnection m_eConnection;
    wxString m_strIdentity;
    bool m_bDenied = false; // there, but this account may not open it
};

JsonObject DeviceObject(const SListed &device, const CListRequest &request)
{
    // The identity is split on commas with no escape character: field 1 is the model, 2 the serial
    // and 3 the version. Missing fields become empty strings, so a short identity gives empty
    // columns rather than an error.
    const wxArrayString fields = wxSplit(device.m_strIdentity, ',', '\0');
    const auto field = [&fields](size_t i) {
        wxString text = i < fields.size() ? fields[i] : wxString();
        return Utf8(text.Trim(true).Trim(false));
    };
    JsonObject object = {{"resource", Utf8(device.m_strResource)},
        {"connection", ConnectionName(device.m_eConnection, device.m_strResource)},
        {"family", Utf8(FamilyOf(field(1)))}, {"model", field(1)}, {"serial", field(2)}, {"version", field(3)},
        {"identity", Utf8(device.m_strIdentity)}};
    if (request.m_bHasTargetVersion) {
        object["target_version"] = Utf8(request.m_strTargetVersion);
        // "current" is true when the identity's version matches the requested target by
        // SameVersion.
        object["current"] = SameVersion(IdentityVersion(device.m_strIdentity), request.m_strTargetVersion);
    }
    return object;
}

void PrintTable(const std::vector<JsonObject> &devices, bool withTarget)
{
    std::vector<std::vector<std::string>> rows = {{"RESOURCE", "CONNECTION", "MODEL", "SERIAL", "VERSION"}};
    if (withTarget)
        rows[0].push_back("CURRENT");
    for (const JsonObject &d : devices) {
        // The cells read keys that DeviceObject always sets, and "current" is present whenever
        // withTarget is true, since both follow m_bHasTargetVersion.
        rows.push_back({d["resource"], d["connection"], d["model"], d["serial"], d["version"]});
        if (withTarget)
            rows.back().push_back(d["current"].get<bool>() ? "yes" : "no");
    }
    PrintAlignedTable(stdout, rows);
}

// The scan's run: the controller's window-free core with its probes, and
// the window's rule for which records are listed.
class CListRun : public wxEvtHandler, public CAppCore, public IScanSink {
public:
    // wxEvtHandler is listed first among the bases, so it is constructed before CAppCore receives
    // this pointer as its handler.
    explicit CListRun(bool logging) : CAppCore(this, logging, true, wxString(), wxString(), wxString()) {}
    ~CListRun() override { ReleaseOwnedResources(); }

    void LoadLibraries()
    {
        Libraries().CheckXlaControl();
        // A library that fails to load is only reported; the scan still runs with whatever did
        // load.
        if (!Libraries().IsLegacyDriverOpen())
            std::fputs("tindra: the legacy sensor driver (libQvTsaLib.so) could not be loaded: its sensors are "
                       "not listed\n", stderr);
        Libraries().CheckVisa();
        if (!Libraries().IsVisaAvailable())
            std::fputs("tindra: no VISA library could be loaded: USB and LAN instruments are not listed\n", stderr);
    }

    std::vector<SListed> Scan(bool network)
    {
        CScanner scanner(ScanProbes(), Libraries(), HostNames(), *this, IsLogging());
        scanner.ScanAllSources(wxString(), network);
        // The records gathered through ListOrDiscard during the scan are handed over by move.
        return std::move(m_listed);
    }

    // One device of any kind: the legacy driver's when it lists it, else a VISA resource.
    SListed AskOne(const wxString &resource)
    {
        tag_eConnection kind = CONN_VISA;
        if (!FindInLegacyDeviceList(Libraries(), resource, kind))
            kind = CONN_VISA;
        if (kind == CONN_VISA)
            Libraries().OpenVisaResourceManager();
        SListed one{resource, kind, ScanProbes().IdentifyDevice(kind, resource)};
        // Any denied resource reported by the probes during this ask marks the device as denied.
        one.m_bDenied = !ScanProbes().TakeDeniedResources().empty();
        return one;
    }

    // Said on standard error, never as if no device were there.
    void MayNotOpen(const wxString &resource) override
    {
        std::fprintf(stderr, "tindra: %s\n", Utf8(MayNotOpenText(resource)).c_str());
    }

    void ListOrDiscard(std::unique_ptr<CDeviceInfo> record) override
    {
        // Only identities with a family marker are listed, and resources with the legacy driver
        // prefix are dropped. A resource already listed (by IsSameResource) is not added twice;
        // the first record wins.
        if (!HasFamilyMarker(record->m_strIdentity) || HasLegacyDriverPrefix(record->m_strResource))
            return;
        for (const SListed &listed : m_listed)
            if (IsSameResource(listed.m_strResource, record->m_strResource))
                return;
        m_listed.push_back({record->m_strResource, record->m_eConnection, record->m_strIdentity});
    }

private:
    std::vector<SListed> m_listed;
};

} // namespace

int RunListCommand(const CListRequest &request)
{
    CListRun run(request.m_bLogging);
    run.LoadLibraries();
    std::vector<SListed> devices;
    if (!request.m_strResource.empty()) {
        SListed one = run.AskOne(request.m_strResource);
        wxString error;
        // The order matters. Denial is checked before an empty identity, so an account without
        // access gets the access reason rather than the generic no-answer text.
        if (one.m_bDenied)
            error = MayNotOpenReason();
        else if (one.m_strIdentity.empty())
            error = "could not be opened, or did not answer \"*IDN?\"";
        else if (!HasFamilyMarker(one.m_strIdentity))
            error = "is not a supported device: " + one.m_strIdentity;
        if (!error.empty()) {
            if (request.m_bJson)
                WriteJsonLine(stdout, {{"resource", Utf8(request.m_strResource)}, {"error", Utf8(error)}});
            else
                std::fprintf(stderr, "tindra: %s %s\n", Utf8(request.m_strResource).c_str(), Utf8(error).c_str());
            // JSON mode reports the error as a JSON line on standard output, otherwise as a
            // message on standard error; both end with the same exit code.
            return RET_NO_CHANNEL;
        }
        devices.push_back(one);
    } else {
        devices = run.Scan(request.m_bNetwork);
    }
    std::vector<JsonObject> objects;
    for (const SListed &device : devices)
        objects.push_back(DeviceObject(device, request));
    if (request.m_bJson) {
        for (const JsonObject &object : objects)
            WriteJsonLine(stdout, object);
    } else {
        PrintTable(objects, request.m_bHasTargetVersion);
    }
    std::fflush(stdout);
    return RET_SUCCESS;
}
