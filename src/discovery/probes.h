// The probes of a device: identification by "*IDN?" over a channel, and
// whether a VISA resource is there and answers. Each probe object works on a
// channel of its own; the update's reachability polls go through the same
// interface, so the sequencer's tests hand it a fake.
#pragma once

#include "io/connection.h"

#include <wx/string.h>

class CDriverLibraries;
class CHostNames;
class IChannel;

class IDeviceProbes {
public:
    virtual ~IDeviceProbes() = default;
    // Opens the channel, asks "*IDN?", closes; the answer without trailing
    // white space, or empty when none came.
    virtual wxString IdentifyDevice(tag_eConnection kind, const wxString &resource) = 0;
    // The resource opens and its status byte can be read (short opens).
    virtual bool CanCommunicateWithVisaResource(const wxString &resource) = 0;
    // The host's SCPI port takes a connection (the host names' 2 s memo).
    virtual bool CanConnectToHost(const char *host) = 0;
};

class CProbes : public IDeviceProbes {
public:
    CProbes(IChannel &channel, CDriverLibraries &libraries, CHostNames &hostNames)
        : m_channel(channel), m_libraries(libraries), m_hostNames(hostNames)
    {
    }

    wxString IdentifyDevice(tag_eConnection kind, const wxString &resource) override;
    // The resource opens (a short open, closed again).
    bool HaveVisaResource(const wxString &resource);
    bool CanCommunicateWithVisaResource(const wxString &resource) override;
    bool CanConnectToHost(const char *host) override;

private:
    IChannel &m_channel;
    CDriverLibraries &m_libraries;
    CHostNames &m_hostNames;
};
