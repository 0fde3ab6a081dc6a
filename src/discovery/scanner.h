// The device scan's passes, in their order: the host typed into the
// host-name box as a VISA device, the VISA library's USB instruments (and,
// on request, its network instruments), then the legacy driver's device
// list. Every candidate is identified by the probes and handed to the sink,
// which lists it or destroys it. The window decides when a scan runs and
// what happens around it.
#pragma once

#include <memory>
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

    void ListHostnameAsVisaDevice(const wxString &typedHost);
    void ScanVisaResources(const char *expression);
    void ScanLegacyDeviceList();

private:
    void IdentifyAndListVisaResource(const wxString &resource);

    IDeviceProbes &m_probes;
    CDriverLibraries &m_libraries;
    CHostNames &m_hostNames;
    IScanSink &m_sink;
    bool m_bLogging;
};
