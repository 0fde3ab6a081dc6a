// Announces the lab's LAN devices over mDNS/DNS-SD, as LXI instruments
// announce themselves: each device gets a host name of its own
// ("qvsim-<name>.local", its address, no reverse record: the namespace's
// own host owns that) and one service per type it offers, named
// "<maker> <model> <serial>". It goes through the Avahi daemon of the
// machine (or of the test network's namespace) over D-Bus; without a daemon
// the lab runs on unannounced.
#pragma once

#include "events.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct AvahiClient;
struct AvahiEntryGroup;
struct AvahiThreadedPoll;

namespace qvsim {

struct SAnnouncement {
    std::string device;   // the lab's name for it, for events
    std::string host;     // "qvsim-lan1.local"
    std::string address;  // dotted IPv4
    std::string instance; // the service instance name
    std::vector<std::pair<std::string, std::uint16_t>> services; // type, port
};

class CMdnsAnnouncer {
public:
    explicit CMdnsAnnouncer(CEventLog &events) : m_events(events) {}
    ~CMdnsAnnouncer() { Stop(); }
    CMdnsAnnouncer(const CMdnsAnnouncer &) = delete;
    CMdnsAnnouncer &operator=(const CMdnsAnnouncer &) = delete;

    // False, with `why`, when no Avahi daemon can be reached. Each device's
    // services are announced once the daemon runs; the event
    // "mdns_announced" (device) tells when the network has taken them.
    bool Start(std::vector<SAnnouncement> announcements, std::string &why);
    void Stop();

private:
    struct SGroup {
        CMdnsAnnouncer *owner = nullptr;
        SAnnouncement what;
        AvahiEntryGroup *group = nullptr;
    };

    static void OnClientState(AvahiClient *client, int state, void *context);
    static void OnGroupState(AvahiEntryGroup *group, int state, void *context);
    void PublishAll(AvahiClient *client);
    void Publish(AvahiClient *client, SGroup &entry);
    void ResetAll();

    CEventLog &m_events;
    AvahiThreadedPoll *m_poll = nullptr;
    AvahiClient *m_client = nullptr;
    std::vector<SGroup> m_groups;
};

// A DNS label from a device name: letters, digits and hyphens only.
std::string MdnsHostLabel(const std::string &deviceName);

} // namespace qvsim
