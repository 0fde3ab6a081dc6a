// The probes of a device: identification by "*IDN?" over a channel, and
// whether a VISA resource is there and answers. Each probe object works on a
// channel of its own; the update's reachability polls go through the same
// interface, so the sequencer's tests hand it a fake.
#pragma once

#include "io/connection.h"

#include <cstddef>
#include <functional>
#include <vector>
#include <wx/string.h>

class CDriverLibraries;
class CHostNames;
class IChannel;
class IIoHost;

class IDeviceProbes {
public:
    virtual ~IDeviceProbes() = default;
    // Opens the channel, asks "*IDN?", closes; the answer without trailing
    // white space, or empty when none came.
    virtual wxString IdentifyDevice(tag_eConnection kind, const wxString &resource) = 0;
    // IdentifyDevice over VISA for each of `resources`; the identities in
    // the order of `resources`. Here one after another.
    virtual std::vector<wxString> IdentifyVisaDevices(const std::vector<wxString> &resources);
    // Runs `visaCalls`, which makes VISA library calls only; here at once.
    virtual void RunVisaCalls(const std::function<void()> &visaCalls) { visaCalls(); }
    // The resource opens and its status byte can be read (short opens).
    virtual bool CanCommunicateWithVisaResource(const wxString &resource) = 0;
    // The resources identification found there but not allowed to be opened
    // by this account (in the order asked), since the last call.
    virtual std::vector<wxString> TakeDeniedResources() { return {}; }
    // The host's SCPI port, or the port given, takes a connection (the host
    // names' 2 s memo).
    virtual bool CanConnectToHost(const char *host, unsigned short port) = 0;
};

// What a user reads of a device that is there but may not be opened by
// this account: what it is and how to fix it.
wxString MayNotOpenText(const wxString &resource);
// The same without the resource: "is there, but ...".
wxString MayNotOpenReason();

// At most this many devices are identified at once.
constexpr size_t kMaxIdentificationsInFlight = 16;

class CProbes : public IDeviceProbes {
public:
    // Given `host`, IdentifyVisaDevices asks several devices at once and
    // RunVisaCalls runs aside.
    CProbes(IChannel &channel, CDriverLibraries &libraries, CHostNames &hostNames, IIoHost *host = nullptr)
        : m_channel(channel), m_libraries(libraries), m_hostNames(hostNames), m_pHost(host)
    {
    }

    wxString IdentifyDevice(tag_eConnection kind, const wxString &resource) override;
    // Aside: one helper thread (making only VISA calls, on a channel of its
    // own) asks the devices one after another while each answers quickly;
    // once one keeps it waiting, more helpers ask the rest side by side, at
    // most kMaxIdentificationsInFlight at once. Meanwhile this thread runs the window's events in a device
    // wait (windows disabled, busy cursor) until every helper is done; socket
    // events and window updates stay on this thread (a run without a window,
    // the command line's inventory, just waits). Without a host, or for a
    // single device: one after another on this object's channel.
    std::vector<wxString> IdentifyVisaDevices(const std::vector<wxString> &resources) override;
    // On a helper thread, this thread letting events run meanwhile as above.
    void RunVisaCalls(const std::function<void()> &visaCalls) override;
    // The resource opens (a short open, closed again).
    bool HaveVisaResource(const wxString &resource);
    bool CanCommunicateWithVisaResource(const wxString &resource) override;
    bool CanConnectToHost(const char *host, unsigned short port) override;
    std::vector<wxString> TakeDeniedResources() override;

private:
    IChannel &m_channel;
    CDriverLibraries &m_libraries;
    CHostNames &m_hostNames;
    IIoHost *m_pHost;
    std::vector<wxString> m_denied;
};
