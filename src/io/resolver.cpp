/*
 * Resolves host names and addresses with the system's getaddrinfo and getnameinfo behind the
 * IHostResolver interface. Both lookups start with FirstIPv4, which turns the text into the first
 * IPv4 address the system gives. A file-scope pointer holds the resolver in use and starts at the
 * system one. SetHostResolver swaps it, and null restores the system resolver.
 */
#include "io/resolver.h"

#include "io/drivertext.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

class CSystemResolver : public IHostResolver {
public:
    wxString LookUpIPv4(const wxString &host) override
    {
        in_addr address{};
        // inet_ntoa writes into a static buffer, and the wxString copies it at once; a failed
        // lookup gives an empty string.
        return FirstIPv4(host, address) ? wxString(inet_ntoa(address)) : wxString();
    }

    wxString LookUpName(const wxString &address) override
    {
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        // The address text is resolved first, so a name given in place of an address is
        // reverse-looked-up by its first IPv4 address.
        if (!FirstIPv4(address, peer.sin_addr))
            return wxString();
        char name[NI_MAXHOST] = {};
        // NI_NAMEREQD makes getnameinfo fail when no name is known, so empty comes back rather
        // than the numeric address.
        if (getnameinfo(reinterpret_cast<const sockaddr *>(&peer), sizeof peer, name, sizeof name, nullptr, 0,
                NI_NAMEREQD) != 0)
            return wxString();
        return wxString(name, wxConvLibc);
    }

private:
    // Any address family is asked for, as a TCP stream; the first IPv4
    // answer counts.
    static bool FirstIPv4(const wxString &host, in_addr &address)
    {
        wxCharBuffer name;
        if (host.empty() || !ToDriverText(host, name))
            return false;
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        addrinfo *results = nullptr;
        if (getaddrinfo(name.data(), "0", &hints, &results) != 0)
            return false;
        bool found = false;
        for (const addrinfo *at = results; at && !found; at = at->ai_next) {
            if (at->ai_family == AF_INET) {
                address = reinterpret_cast<const sockaddr_in *>(at->ai_addr)->sin_addr;
                found = true;
            }
        }
        // Freed on the found and not-found paths alike; the address was already copied into the
        // caller's in_addr.
        freeaddrinfo(results);
        return found;
    }
};

CSystemResolver g_systemResolver;
IHostResolver *g_pResolver = &g_systemResolver;

} // namespace

IHostResolver &HostResolver()
{
    return *g_pResolver;
}

void SetHostResolver(IHostResolver *resolver)
{
    g_pResolver = resolver ? resolver : &g_systemResolver;
}
