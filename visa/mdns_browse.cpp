/*
 * Browses DNS-SD services through the Avahi client, which runs on its own simple-poll loop.
 * browseMdns starts one browser per service type, and onBrowsed starts a resolver for each new
 * service. onResolved turns each IPv4 result into a resource through resourceForService and
 * appends it to the SBrowse that reaches every callback through its context pointer. The loop
 * turns in short slices until the deadline, and then freeing the client drops whatever is still
 * pending.
 */
#include "mdns_browse.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/simple-watch.h>

#include <algorithm>

namespace qvvisa {

const char *const kMdnsServiceTypes[4] = {"_lxi._tcp", "_vxi-11._tcp", "_scpi-raw._tcp", "_hislip._tcp"};

namespace {

// A HiSLIP service on this port, or on port 0, gets a resource without a port suffix.
constexpr std::uint16_t kHislipPort = 4880;
// Each turn of the event loop waits at most this long, so the deadline is kept.
constexpr int kLoopSliceMs = 50;

// State shared by the callbacks: onBrowsed needs client to create resolvers, and found keeps each
// resource once, in the order it arrived.
struct SBrowse {
    AvahiClient *client = nullptr;
    std::vector<std::string> found;
};

void onResolved(AvahiServiceResolver *resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event, const char *,
                const char *type, const char *, const char *, const AvahiAddress *address, uint16_t port,
                AvahiStringList *, AvahiLookupResultFlags, void *context) {
    auto *browse = static_cast<SBrowse *>(context);
    // Failed or timed-out resolutions and non-IPv4 answers add nothing, but they still reach the
    // free below.
    if (event == AVAHI_RESOLVER_FOUND && address && address->proto == AVAHI_PROTO_INET && type) {
        char text[AVAHI_ADDRESS_STR_MAX] = {};
        avahi_address_snprint(text, sizeof text, address);
        const std::string resource = resourceForService(type, text, port);
        // A linear search keeps duplicates out, for example a service seen on two interfaces, or
        // _lxi and _vxi-11 both giving the same inst0::INSTR.
        if (!resource.empty() && std::find(browse->found.begin(), browse->found.end(), resource) == browse->found.end())
            browse->found.push_back(resource);
    }
    // Every event frees its resolver, so each resolver lives for exactly one answer.
    avahi_service_resolver_free(resolver);
}

void onBrowsed(AvahiServiceBrowser *, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
               const char *name, const char *type, const char *domain, AvahiLookupResultFlags, void *context) {
    auto *browse = static_cast<SBrowse *>(context);
    // Removal and other browser events are ignored; a resource already found stays in the list.
    if (event != AVAHI_BROWSER_NEW)
        return;
    // A resolver that cannot be made (the daemon went away) finds nothing.
    avahi_service_resolver_new(browse->client, interface, protocol, name, type, domain, AVAHI_PROTO_INET,
                               static_cast<AvahiLookupFlags>(0), onResolved, browse);
}

// Client state changes are ignored: if the daemon goes away mid-browse, simply no more results
// arrive.
void onClientState(AvahiClient *, AvahiClientState, void *) {}

} // namespace

std::string resourceForService(const std::string &type, const std::string &address, std::uint16_t port) {
    const std::string host = "TCPIP0::" + address + "::";
    if (type == "_lxi._tcp" || type == "_vxi-11._tcp")
        return host + "inst0::INSTR";
    if (type == "_scpi-raw._tcp")
        return port == 0 ? std::string() : host + std::to_string(port) + "::SOCKET";
    if (type == "_hislip._tcp")
        return host + "hislip0" + (port == kHislipPort || port == 0 ? "" : "," + std::to_string(port)) + "::INSTR";
    return {};
}

std::vector<std::string> browseMdns(const Deadline &deadline) {
    SBrowse browse;
    AvahiSimplePoll *loop = avahi_simple_poll_new();
    if (!loop)
        return {};
    int error = 0;
    browse.client = avahi_client_new(avahi_simple_poll_get(loop), static_cast<AvahiClientFlags>(0), onClientState,
                                     nullptr, &error);
    if (browse.client) {
        for (const char *type : kMdnsServiceTypes)
            avahi_service_browser_new(browse.client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, type, nullptr,
                                      static_cast<AvahiLookupFlags>(0), onBrowsed, &browse);
        while (!deadline.expired()) {
            // Each wait is the smaller of the remaining time and 50 ms. A nonzero return, meaning
            // quit or failure, ends the browse early.
            if (avahi_simple_poll_iterate(loop, std::min(deadline.pollMs(), kLoopSliceMs)) != 0)
                break;
        }
        // Frees the browsers and the resolvers still at work.
        avahi_client_free(browse.client);
    }
    avahi_simple_poll_free(loop);
    // The client is already freed here, so no callback can touch found any more.
    return browse.found;
}

} // namespace qvvisa
