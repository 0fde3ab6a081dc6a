#include "vxi11_broadcast.h"

#include "net_io.h"

#include <oncrpc_const.h>
#include <vxi11_const.h>
#include <xdr.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>

namespace qvvisa {
namespace {

// A reply is a few words; anything larger is not a portmapper's.
constexpr std::size_t kMaxReplyBytes = 1024;

std::string dotted(const sockaddr *address) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(address)->sin_addr, text, sizeof text);
    return text;
}

} // namespace

std::string buildVxi11GetPortCall(std::uint32_t xid) {
    qvrpc::CXdrWriter call;
    call.U32(xid);
    call.U32(qvrpc::kMsgCall);
    call.U32(qvrpc::kRpcVersion);
    call.U32(qvrpc::kPortmapProgram);
    call.U32(qvrpc::kPortmapVersion);
    call.U32(qvrpc::kPortmapProcGetPort);
    for (int i = 0; i < 2; ++i) { // credentials and verifier: AUTH_NONE, empty
        call.U32(qvrpc::kAuthNone);
        call.U32(0);
    }
    call.U32(qvrpc::vxi11::kCoreProgram);
    call.U32(qvrpc::vxi11::kVersion);
    call.U32(qvrpc::kProtoTcp);
    call.U32(0);
    return call.Data();
}

std::uint32_t vxi11PortFromReply(std::string_view datagram, std::uint32_t xid) {
    qvrpc::CXdrReader reply(datagram);
    std::uint32_t replyXid = 0, type = 0, replyStat = 0, flavor = 0, acceptStat = 0, port = 0;
    std::string_view verifier;
    if (!reply.U32(replyXid) || replyXid != xid || !reply.U32(type) || type != qvrpc::kMsgReply ||
        !reply.U32(replyStat) || replyStat != qvrpc::kMsgAccepted || !reply.U32(flavor) ||
        !reply.Opaque(verifier, qvrpc::kMaxAuthBytes) || !reply.U32(acceptStat) || acceptStat != qvrpc::SUCCESS ||
        !reply.U32(port) || port > 65535)
        return 0;
    return port;
}

std::vector<std::string> broadcastAddresses() {
    std::vector<std::string> addresses;
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return addresses;
    for (const ifaddrs *i = list; i; i = i->ifa_next) {
        const unsigned wanted = IFF_UP | IFF_BROADCAST;
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & wanted) != wanted ||
            (i->ifa_flags & IFF_LOOPBACK) || !i->ifa_broadaddr || i->ifa_broadaddr->sa_family != AF_INET)
            continue;
        const std::string address = dotted(i->ifa_broadaddr);
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
            addresses.push_back(address);
    }
    ::freeifaddrs(list);
    return addresses;
}

std::vector<std::string> broadcastForVxi11(const Deadline &deadline) {
    std::vector<std::string> found;
    const std::vector<std::string> targets = broadcastAddresses();
    if (targets.empty())
        return found;
    Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    if (!fd.valid() || ::setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
        return found;
    const std::uint32_t xid = std::random_device{}();
    const std::string call = buildVxi11GetPortCall(xid);
    for (const auto &target : targets) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(qvrpc::kPortmapPort);
        ::inet_pton(AF_INET, target.c_str(), &to.sin_addr);
        // A network that refuses the datagram is skipped; the others still count.
        ::sendto(fd.get(), call.data(), call.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    }
    char buffer[kMaxReplyBytes];
    for (;;) {
        pollfd p{fd.get(), POLLIN, 0};
        const int waitMs = deadline.pollMs();
        if (waitMs == 0)
            break;
        const int ready = ::poll(&p, 1, waitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(fd.get(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (n <= 0 || fromLength < sizeof from || from.sin_family != AF_INET)
            continue;
        if (vxi11PortFromReply(std::string_view(buffer, static_cast<std::size_t>(n)), xid) == 0)
            continue;
        const std::string address = dotted(reinterpret_cast<const sockaddr *>(&from));
        if (std::find(found.begin(), found.end(), address) == found.end())
            found.push_back(address);
    }
    return found;
}

} // namespace qvvisa
