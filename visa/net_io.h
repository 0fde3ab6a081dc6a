// Socket helpers with deadlines, shared by the three transports.
#pragma once

#include "deadline.h"
#include "qvvisa.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/socket.h>
#include <sys/uio.h>

namespace qvvisa {

// An owned file descriptor, closed on destruction.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd &&o) noexcept : m_fd(o.release()) {}
    Fd &operator=(Fd &&o) noexcept;
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release() { int fd = m_fd; m_fd = -1; return fd; }
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

struct IoResult {
    ViStatus status = VI_SUCCESS;
    std::string error; // what went wrong, for the log and viStatusDesc-style messages
};

// Resolves `host` (a name or a numeric address) to an IPv4/IPv6 address and
// connects to `port` before `deadline`. A refused connection or an unknown host
// gives VI_ERROR_RSRC_NFOUND, running out of time VI_ERROR_TMO.
IoResult connectTcp(const std::string &host, std::uint16_t port, const Deadline &deadline, Fd &out);

// Connects to a Unix stream socket; a missing or dead socket is VI_ERROR_RSRC_NFOUND.
IoResult connectUnix(const std::string &path, Fd &out);

// Sends all `len` bytes before `deadline`. A peer that went away gives
// VI_ERROR_CONN_LOST; `sent` counts what went out.
IoResult sendAll(int fd, const void *data, std::size_t len, const Deadline &deadline, std::size_t &sent);

// Sends the `count` parts one after the other as one message: the socket is
// handed them in one call, so a small message leaves in one segment and
// never waits on the peer's delayed acknowledgement. Changes `parts`.
IoResult sendAllGathered(int fd, iovec *parts, std::size_t count, const Deadline &deadline, std::size_t &sent);

// Receives between 1 and `len` bytes; waits until `deadline`. End of stream
// gives VI_ERROR_CONN_LOST.
IoResult recvSome(int fd, void *data, std::size_t len, const Deadline &deadline, std::size_t &got);

// Receives exactly `len` bytes.
IoResult recvExact(int fd, void *data, std::size_t len, const Deadline &deadline);

} // namespace qvvisa
