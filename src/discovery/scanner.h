// The device scan's passes, in their order: the host typed into the
// host-name box as a VISA device, the VISA library's USB instruments (and,
// on request, its network instruments), then the legacy driver's device
// list. Every candidate is identified by the probes and handed to the sink,
// which lists it or destroys it. The window decides when a scan runs and
// what happens around it.
//
// The VISA passes run aside (IDeviceProbes::RunVisaCalls) while this
// thread lets events run: the devices of one pass (the typed host's joins
// the USB pass) are identified side by side, and handed to the sink in the
// order the pass found them once all have answered or given up. The legacy
// driver's list is asked one entry after another on this thread.
#pragma once

#include "io/connection.h"

#include <memory>
#include <vector>
#include <wx/string.h>

class CDeviceInfo;
class CDriverLibraries;
class CHostNames;
class IDeviceProbes;

// Where the scan's records go: the window's device list.
class IScanSink {
public:
    virtual ~IScanSink() = default;
    // Takes a record found by the scan; the sink keeps it or destroys it.
    virtual void ListOrDiscard(std::unique_ptr<CDeviceInfo> record) = 0;
    // The scan is about to make calls that block this thread (a name
    // lookup, the VISA resource manager's first open, the legacy driver).
    virtual void BeforeBlockingCalls() {}
    // A pass has handed over all its records.
    virtual void PassDone() {}
    // A device is there, but this account may not open it (MayNotOpenText
    // says what to do); it is not listed.
    virtual void MayNotOpen(const wxString &resource) { (void)resource; }
};

class CScanner {
public:
    CScanner(IDeviceProbes &probes, CDriverLibraries &libraries, CHostNames &hostNames, IScanSink &sink,
        bool logging)
        : m_probes(probes), m_libraries(libraries), m_hostNames(hostNames), m_sink(sink), m_bLogging(logging)
    {
    }

    // Every pass, in order; `typedHost` is the host-name box's selected entry.
    void ScanAllSources(const wxString &typedHost, bool includeNetwork);

private:
    // A VISA resource a pass found, and whether it is asked "*IDN?".
    struct SFound {
        wxString m_strResource;
        bool m_bIdentify;
    };

    void AddHostnameAsVisaDevice(const wxString &typedHost, std::vector<SFound> &found);
    void AddVisaResources(const char *expression, std::vector<SFound> &found);
    void IdentifyAndList(const std::vector<SFound> &found);
    void ScanLegacyDeviceList();

    IDeviceProbes &m_probes;
    CDriverLibraries &m_libraries;
    CHostNames &m_hostNames;
    IScanSink &m_sink;
    bool m_bLogging;
};

// Whether the legacy driver's device list holds `resource` (letter case
// aside, as the scan tells devices apart); `kind` then says how the scan
// reaches it: the driver's own sensors through the driver, any other entry
// over VISA. False when the driver is not open or does not list it.
bool FindInLegacyDeviceList(CDriverLibraries &libraries, const wxString &resource, tag_eConnection &kind);
