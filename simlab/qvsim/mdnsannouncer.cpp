/*
 * Publishes each announcing LAN device through the Avahi client library, with its own event loop
 * on a threaded poll. Start copies the announcements into m_groups, one entry per device with a
 * pointer back to the announcer, then creates the poll and the client. The client's state callback
 * publishes every group once the daemon runs and resets them while the daemon's host name changes;
 * the next running state publishes them again. Group callbacks turn the outcome into events, and
 * Stop halts the poll thread before freeing the client and the poll.
 */
#include "mdnsannouncer.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>

#include <cctype>

namespace qvsim {

namespace {
// DNS-SD instance names are at most 63 bytes.
constexpr std::size_t kMaxInstanceBytes = 63;
} // namespace

// Every byte that is not an ASCII letter or digit becomes a hyphen, and that includes each byte of
// a multi-byte UTF-8 character. For example, "lan 1" gives "qvsim-lan-1". The result is cut to 63
// bytes, prefix included.
std::string MdnsHostLabel(const std::string &deviceName)
{
    std::string label = "qvsim-";
    for (const char c : deviceName)
        label += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
    return label.substr(0, kMaxInstanceBytes);
}

bool CMdnsAnnouncer::Start(std::vector<SAnnouncement> announcements, std::string &why)
{
    // Calling Stop first lets Start be called again: any earlier client and poll are torn down
    // before m_groups is rebuilt.
    Stop();
    m_groups.clear();
    // m_groups is filled completely before the client exists. Each entry group is later given the
    // address of its element as context, and growing the vector afterwards could move those
    // elements.
    for (auto &what : announcements) {
        if (what.instance.size() > kMaxInstanceBytes)
            what.instance.resize(kMaxInstanceBytes);
        m_groups.push_back(SGroup{this, std::move(what), nullptr});
    }
    m_poll = avahi_threaded_poll_new();
    if (!m_poll) {
        why = "cannot make Avahi's event loop";
        return false;
    }
    int error = 0;
    // The first state arrives inside avahi_client_new, before the loop runs.
    m_client = avahi_client_new(
        avahi_threaded_poll_get(m_poll), static_cast<AvahiClientFlags>(0),
        [](AvahiClient *client, AvahiClientState state, void *context) {
            OnClientState(client, static_cast<int>(state), context);
        },
        this, &error);
    // When the client cannot be created, the poll is freed and m_poll is cleared, so Stop and the
    // destructor see nothing running.
    if (!m_client) {
        why = std::string("no Avahi daemon to announce through: ") + avahi_strerror(error);
        avahi_threaded_poll_free(m_poll);
        m_poll = nullptr;
        return false;
    }
    // From here on, the callbacks run on the poll's own thread.
    avahi_threaded_poll_start(m_poll);
    return true;
}

void CMdnsAnnouncer::Stop()
{
    if (!m_poll)
        return;
    // The poll thread is stopped before the client is freed, so no callback runs while its objects
    // go away. The group pointers are cleared because freeing the client freed those groups.
    avahi_threaded_poll_stop(m_poll);
    // Frees the entry groups too: the daemon withdraws the services.
    if (m_client)
        avahi_client_free(m_client);
    m_client = nullptr;
    for (auto &entry : m_groups)
        entry.group = nullptr;
    avahi_threaded_poll_free(m_poll);
    m_poll = nullptr;
}

void CMdnsAnnouncer::OnClientState(AvahiClient *client, int state, void *context)
{
    auto *self = static_cast<CMdnsAnnouncer *>(context);
    // Repeated RUNNING states are harmless: Publish skips any group that already holds records.
    switch (static_cast<AvahiClientState>(state)) {
    case AVAHI_CLIENT_S_RUNNING:
        self->PublishAll(client);
        break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
        // The daemon's host name changes: announce again once it runs.
        self->ResetAll();
        break;
    // A client failure is only reported; nothing here reconnects to the daemon.
    case AVAHI_CLIENT_FAILURE:
        self->m_events.Emit("warning", {{"text", std::string("mDNS announcements stopped: ") +
                                                     avahi_strerror(avahi_client_errno(client))}});
        break;
    case AVAHI_CLIENT_CONNECTING:
        break;
    }
}

void CMdnsAnnouncer::OnGroupState(AvahiEntryGroup *, int state, void *context)
{
    // The context is the SGroup element whose address Publish passed to avahi_entry_group_new.
    auto *entry = static_cast<SGroup *>(context);
    switch (static_cast<AvahiEntryGroupState>(state)) {
    case AVAHI_ENTRY_GROUP_ESTABLISHED: {
        nlohmann::json types = nlohmann::json::array();
        for (const auto &service : entry->what.services)
            types.push_back(service.first);
        entry->owner->m_events.Emit("mdns_announced", {{"device", entry->what.device},
                                                       {"host", entry->what.host},
                                                       {"services", types}});
        break;
    }
    case AVAHI_ENTRY_GROUP_COLLISION:
    case AVAHI_ENTRY_GROUP_FAILURE:
        entry->owner->m_events.Emit("warning", {{"device", entry->what.device},
                                                {"text", "mDNS announcement of " + entry->what.instance + " failed"}});
        break;
    default:
        break;
    }
}

void CMdnsAnnouncer::PublishAll(AvahiClient *client)
{
    for (auto &entry : m_groups)
        Publish(client, entry);
}

void CMdnsAnnouncer::ResetAll()
{
    for (auto &entry : m_groups)
        if (entry.group)
            avahi_entry_group_reset(entry.group);
}

// The group is created on first use and reused after a reset. A non-empty group is already
// published and is left alone. An address that does not parse as IPv4 skips the device with no
// warning.
void CMdnsAnnouncer::Publish(AvahiClient *client, SGroup &entry)
{
    if (!entry.group) {
        entry.group = avahi_entry_group_new(
            client,
            [](AvahiEntryGroup *group, AvahiEntryGroupState state, void *context) {
                OnGroupState(group, static_cast<int>(state), context);
            },
            &entry);
        if (!entry.group) {
            m_events.Emit("warning", {{"device", entry.what.device},
                                      {"text", std::string("no mDNS entry group: ") +
                                                   avahi_strerror(avahi_client_errno(client))}});
            return;
        }
    }
    if (!avahi_entry_group_is_empty(entry.group))
        return;
    AvahiAddress address{};
    if (!avahi_address_parse(entry.what.address.c_str(), AVAHI_PROTO_INET, &address))
        return;
    // A failure resets the group to empty, so a later RUNNING state tries the whole device again.
    const auto fail = [&](int error) {
        m_events.Emit("warning", {{"device", entry.what.device},
                                  {"text", std::string("mDNS announcement refused: ") + avahi_strerror(error)}});
        avahi_entry_group_reset(entry.group);
    };
    // The host's address record is added first, with no reverse record, so that every service can
    // name that host as its target.
    int error = avahi_entry_group_add_address(entry.group, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET,
                                              AVAHI_PUBLISH_NO_REVERSE, entry.what.host.c_str(), &address);
    if (error < 0)
        return fail(error);
    for (const auto &[type, port] : entry.what.services) {
        error = avahi_entry_group_add_service(entry.group, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET,
                                              static_cast<AvahiPublishFlags>(0), entry.what.instance.c_str(),
                                              type.c_str(), nullptr, entry.what.host.c_str(), port, nullptr);
        if (error < 0)
            return fail(error);
    }
    error = avahi_entry_group_commit(entry.group);
    if (error < 0)
        fail(error);
}

} // namespace qvsim
