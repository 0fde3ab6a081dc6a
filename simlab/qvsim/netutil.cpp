/*
 * Socket helpers over POSIX calls. The bind helpers return an SSocketResult that holds either a
 * descriptor or the failing call's errno with a message naming the operation. The read, write and
 * poll helpers retry on EINTR and report end of file or error as false or a non-positive count.
 */
#include "netutil.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace qvsim {

namespace {
// Connections that are complete but not yet accepted queue up to this length on each listening
// socket.
constexpr int kListenBacklog = 16;

SSocketResult Failure(const std::string &what, int fd)
{
    // errno is read before close, which could overwrite it. The descriptor is closed so the caller
    // receives no half-set-up socket.
    SSocketResult result;
    result.error = errno;
    result.message = what + ": " + std::strerror(result.error);
    if (fd >= 0)
        close(fd);
    return result;
}

bool MakeInetAddress(const std::string &address, std::uint16_t port, sockaddr_in &sa)
{
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    // inet_pton returns 1 only for a valid dotted IPv4 address, so host names and IPv6 addresses
    // are refused.
    return inet_pton(AF_INET, address.c_str(), &sa.sin_addr) == 1;
}

SSocketResult BindInet(const std::string &address, std::uint16_t port, int type)
{
    const std::string what = "bind " + address + ":" + std::to_string(port) + (type == SOCK_STREAM ? "/tcp" : "/udp");
    sockaddr_in sa;
    // An address that does not parse fails with EINVAL before any socket is created.
    if (!MakeInetAddress(address, port, sa)) {
        SSocketResult result;
        result.error = EINVAL;
        result.message = what + ": not an IPv4 address";
        return result;
    }
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Failure(what + " (socket)", -1);
    const int on = 1;
    // A device that comes back after its reboot binds again at once, while
    // connections of its previous life may still sit in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0)
        return Failure(what, fd);
    // A UDP socket is returned bound but without listen, which applies only to stream sockets.
    if (type == SOCK_STREAM && listen(fd, kListenBacklog) != 0)
        return Failure(what + " (listen)", fd);
    SSocketResult result;
    result.fd = fd;
    return result;
}
} // namespace

std::string BroadcastAddressOf(const std::string &address)
{
    in_addr wanted{};
    if (inet_pton(AF_INET, address.c_str(), &wanted) != 1)
        return {};
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    std::string broadcast;
    for (const ifaddrs *i = list; i && broadcast.empty(); i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_BROADCAST) ||
            !i->ifa_broadaddr || i->ifa_broadaddr->sa_family != AF_INET)
            continue;
        if (reinterpret_cast<const sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr != wanted.s_addr)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(i->ifa_broadaddr)->sin_addr, text, sizeof text);
        broadcast = text;
    }
    freeifaddrs(list);
    return broadcast;
}

SSocketResult ListenTcp(const std::string &address, std::uint16_t port) { return BindInet(address, port, SOCK_STREAM); }

SSocketResult BindUdp(const std::string &address, std::uint16_t port) { return BindInet(address, port, SOCK_DGRAM); }

SSocketResult ListenUnix(const std::string &path)
{
    const std::string what = "listen on " + path;
    sockaddr_un sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sun_family = AF_UNIX;
    // Because sa is zeroed, requiring the path to be shorter than sun_path leaves a terminating
    // NUL. On Linux, where sun_path is 108 bytes, paths of up to 107 bytes fit.
    if (path.size() >= sizeof sa.sun_path) {
        SSocketResult result;
        result.error = ENAMETOOLONG;
        result.message = what + ": path longer than " + std::to_string(sizeof sa.sun_path - 1) +
                         " bytes (choose a shorter bus directory)";
        return result;
    }
    std::memcpy(sa.sun_path, path.c_str(), path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Failure(what + " (socket)", -1);
    // bind on a path that already exists fails with EADDRINUSE, so the old file is removed first.
    unlink(path.c_str()); // a socket left behind by a simulator that was killed
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0)
        return Failure(what, fd);
    if (listen(fd, kListenBacklog) != 0)
        return Failure(what + " (listen)", fd);
    SSocketResult result;
    result.fd = fd;
    return result;
}

// Returns 0 on failure. After binding to port 0, this gives the port the kernel chose; the socket
// is read as IPv4.
std::uint16_t LocalPort(int fd)
{
    sockaddr_in sa;
    socklen_t len = sizeof sa;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0)
        return 0;
    return ntohs(sa.sin_port);
}

bool WriteAll(int fd, const void *data, std::size_t len)
{
    const char *p = static_cast<const char *>(data);
    while (len > 0) {
        // MSG_NOSIGNAL makes a closed peer give an error rather than SIGPIPE. Partial sends
        // continue from where they stopped, and a return of 0 is treated like an error.
        const ssize_t n = send(fd, p, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

long ReadSome(int fd, void *data, std::size_t len)
{
    for (;;) {
        const ssize_t n = read(fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        return static_cast<long>(n);
    }
}

bool ReadExact(int fd, void *data, std::size_t len)
{
    char *p = static_cast<char *>(data);
    while (len > 0) {
        // An end of file partway through returns false, and the bytes read so far are lost to the
        // caller.
        const long n = ReadSome(fd, p, len);
        if (n <= 0)
            return false;
        p += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WaitReadable(int fd, int timeoutMs)
{
    pollfd pfd{fd, POLLIN, 0};
    for (;;) {
        // After EINTR, poll restarts with the full timeout. Any event counts, hang-up included, so
        // the following read sees end of file or an error. A timeout of -1 waits without limit.
        const int n = poll(&pfd, 1, timeoutMs);
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0;
    }
}

void CloseFd(int &fd)
{
    // Setting fd to -1 makes a second call harmless.
    if (fd >= 0)
        close(fd);
    fd = -1;
}

} // namespace qvsim
