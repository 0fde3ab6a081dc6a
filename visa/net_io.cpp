/*
 * Performs socket I/O on non-blocking descriptors, with every wait bounded by the caller's
 * Deadline. connectTcp resolves the host, numerically at once or by name through getaddrinfo_a,
 * and tries each address in turn. The send and receive helpers retry on EINTR and poll on EAGAIN
 * until the deadline passes. Fd owns each descriptor, so an early return closes it. Every outcome
 * comes back as an IoResult carrying a VISA status and a message.
 */
#include "net_io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace qvvisa {

Fd &Fd::operator=(Fd &&o) noexcept {
    if (this != &o)
        reset(o.release());
    return *this;
}

void Fd::reset(int fd) {
    // Closes the descriptor held now before adopting the new one; -1 means none, so reset() alone
    // just closes.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

namespace {

IoResult fail(ViStatus status, std::string what) { return IoResult{status, std::move(what)}; }

std::string errnoText(int err) { return std::strerror(err); }

// Waits for `events` on fd; false when the deadline passed first.
bool waitFor(int fd, short events, const Deadline &deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        // pollMs is taken again on each turn, so a wait interrupted by a signal resumes with only
        // the time that is left.
        int r = ::poll(&p, 1, deadline.pollMs());
        if (r > 0)
            return true;
        if (r == 0)
            return false;
        if (errno != EINTR)
            return true; // let the following call report the error
    }
}

struct AddrInfoList {
    addrinfo *list = nullptr;
    ~AddrInfoList() {
        if (list)
            ::freeaddrinfo(list);
    }
};

// Name lookups can hang for many seconds on a broken network; getaddrinfo_a lets
// the open time-out bound them too. Numeric addresses take the direct path.
IoResult resolve(const std::string &host, std::uint16_t port, const Deadline &deadline, AddrInfoList &out) {
    const std::string service = std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    // AI_NUMERICHOST makes this fail at once for a name instead of doing a blocking lookup, which
    // leaves names to the asynchronous path below.
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &out.list) == 0)
        return {};

    // The request stays alive until the lookup ends; if it cannot be cancelled
    // after a time-out, glibc still owns it, so it is left behind on purpose.
    struct Request {
        std::string name, service;
        addrinfo hints{};
        gaicb cb{};
    };
    // name, service and hints share one allocation with cb because cb points into them while glibc
    // works.
    auto *req = new Request{host, service, {}, {}};
    req->hints.ai_family = AF_UNSPEC;
    req->hints.ai_socktype = SOCK_STREAM;
    req->hints.ai_flags = AI_NUMERICSERV;
    req->cb.ar_name = req->name.c_str();
    req->cb.ar_service = req->service.c_str();
    req->cb.ar_request = &req->hints;
    gaicb *list[1] = {&req->cb};
    if (::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) {
        delete req;
        return fail(VI_ERROR_SYSTEM_ERROR, "cannot start the name lookup of " + host);
    }
    int rc;
    // gai_suspend can return early, for example on a signal, so the loop checks both the lookup
    // state and the deadline again.
    while ((rc = ::gai_error(&req->cb)) == EAI_INPROGRESS && !deadline.expired()) {
        const int ms = deadline.pollMs();
        // Splits milliseconds into a timespec: 1500 ms gives 1 s and 500000000 ns.
        timespec ts{ms / 1000, (ms % 1000) * 1000000L};
        ::gai_suspend(list, 1, deadline.infinite() ? nullptr : &ts);
    }
    if (rc == EAI_INPROGRESS) {
        if (::gai_cancel(&req->cb) == EAI_CANCELED)
            delete req;
        return fail(VI_ERROR_TMO, "name lookup of " + host + " timed out");
    }
    // ar_result now belongs to out, whose destructor frees it.
    out.list = req->cb.ar_result;
    delete req;
    if (rc != 0)
        return fail(VI_ERROR_RSRC_NFOUND, "unknown host " + host + ": " + ::gai_strerror(rc));
    return {};
}

IoResult connectOne(const addrinfo *ai, const std::string &where, const Deadline &deadline, Fd &out) {
    // The socket is non-blocking so that connect can return EINPROGRESS and the wait obeys the
    // deadline. Fd closes the socket on every failure return.
    Fd fd(::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol));
    if (!fd.valid())
        return fail(VI_ERROR_SYSTEM_ERROR, "cannot create a socket: " + errnoText(errno));
    if (::connect(fd.get(), ai->ai_addr, ai->ai_addrlen) != 0) {
        if (errno != EINPROGRESS)
            return fail(VI_ERROR_RSRC_NFOUND, "cannot connect to " + where + ": " + errnoText(errno));
        if (!waitFor(fd.get(), POLLOUT, deadline))
            return fail(VI_ERROR_TMO, "connecting to " + where + " timed out");
        // After the socket becomes writable, SO_ERROR tells whether the connect succeeded or why
        // it failed.
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0)
            return fail(VI_ERROR_RSRC_NFOUND, "cannot connect to " + where + ": " + errnoText(err));
    }
    int one = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    out = std::move(fd);
    return {};
}

} // namespace

IoResult connectTcp(const std::string &host, std::uint16_t port, const Deadline &deadline, Fd &out) {
    AddrInfoList addrs;
    IoResult r = resolve(host, port, deadline, addrs);
    if (r.status != VI_SUCCESS)
        return r;
    const std::string where = host + " port " + std::to_string(port);
    // This starting value survives only when the address list is empty.
    r = fail(VI_ERROR_RSRC_NFOUND, "no address for " + host);
    for (const addrinfo *ai = addrs.list; ai; ai = ai->ai_next) {
        r = connectOne(ai, where, deadline, out);
        // A time-out ends the loop because all attempts share one deadline. A refusal moves on to
        // the next address, and the last failure is returned.
        if (r.status == VI_SUCCESS || r.status == VI_ERROR_TMO)
            return r;
    }
    return r;
}

IoResult connectUnix(const std::string &path, Fd &out) {
    sockaddr_un addr{};
    // The path must leave room for the NUL terminator that the memcpy below copies.
    if (path.size() >= sizeof addr.sun_path)
        return fail(VI_ERROR_RSRC_NFOUND, "bus path too long: " + path);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid())
        return fail(VI_ERROR_SYSTEM_ERROR, "cannot create a socket: " + errnoText(errno));
    // A local connect never waits long: it is refused or accepted into the backlog.
    if (::connect(fd.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        return fail(VI_ERROR_RSRC_NFOUND, "cannot connect to " + path + ": " + errnoText(errno));
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
    out = std::move(fd);
    return {};
}

IoResult sendAll(int fd, const void *data, std::size_t len, const Deadline &deadline, std::size_t &sent) {
    // iovec's base is non-const; sendmsg only reads from it.
    iovec part{const_cast<void *>(data), len};
    return sendAllGathered(fd, &part, 1, deadline, sent);
}

IoResult sendAllGathered(int fd, iovec *parts, std::size_t count, const Deadline &deadline, std::size_t &sent) {
    sent = 0;
    // Skips leading empty parts. With all parts empty, this returns success with sent 0 and never
    // calls sendmsg, whose 0 result would otherwise count as a lost connection.
    while (count > 0 && parts->iov_len == 0) {
        ++parts;
        --count;
    }
    while (count > 0) {
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = count;
        // With MSG_NOSIGNAL, a closed peer gives an EPIPE error instead of a SIGPIPE that would
        // end the process.
        ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(fd, POLLOUT, deadline))
                return fail(VI_ERROR_TMO, "write timed out after " + std::to_string(sent) + " bytes");
            continue;
        }
        // Sending nothing while data is pending is treated as a lost connection and reported with
        // the EPIPE text.
        if (n <= 0)
            return fail(VI_ERROR_CONN_LOST, "connection lost while writing: " + errnoText(n < 0 ? errno : EPIPE));
        sent += static_cast<std::size_t>(n);
        // Steps over what went out; a part sent in half keeps its rest.
        auto left = static_cast<std::size_t>(n);
        // For example, with parts of 10 and 20 bytes and n = 15, the first part is dropped, left
        // is 5, and the second part advances to its last 15 bytes.
        while (count > 0 && left >= parts->iov_len) {
            left -= parts->iov_len;
            ++parts;
            --count;
        }
        if (count > 0) {
            parts->iov_base = static_cast<char *>(parts->iov_base) + left;
            parts->iov_len -= left;
        }
    }
    return {};
}

IoResult recvSome(int fd, void *data, std::size_t len, const Deadline &deadline, std::size_t &got) {
    got = 0;
    for (;;) {
        // Data already buffered is returned without polling; the loop polls only after EAGAIN.
        ssize_t n = ::recv(fd, data, len, 0);
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return {};
        }
        // A return of 0 means the peer shut the stream down in order.
        if (n == 0)
            return fail(VI_ERROR_CONN_LOST, "the device closed the connection");
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return fail(VI_ERROR_CONN_LOST, "connection lost while reading: " + errnoText(errno));
        if (!waitFor(fd, POLLIN, deadline))
            return fail(VI_ERROR_TMO, "read timed out");
    }
}

IoResult recvExact(int fd, void *data, std::size_t len, const Deadline &deadline) {
    char *p = static_cast<char *>(data);
    std::size_t done = 0;
    // Each recvSome call adds at least one byte or fails, so the loop ends. A len of 0 returns
    // success at once.
    while (done < len) {
        std::size_t got = 0;
        IoResult r = recvSome(fd, p + done, len - done, deadline, got);
        if (r.status != VI_SUCCESS)
            return r;
        done += got;
    }
    return {};
}

} // namespace qvvisa
