/*
 * Links the driver to the hub over a Unix stream socket and exchanges framed messages with it: an
 * op byte and a 32-bit payload length, then the payload. qvbus::Frame builds each frame on
 * sending, and Receive parses it here. CHubLink owns the socket descriptor, and any failure that
 * could leave the stream mid-frame closes it, so Connected() turning false is how callers learn
 * that the link is gone. AskHub and TellHub do one connect, send and receive on a short-lived
 * link.
 */
#include "hublink.h"

#include <busframe.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace qvtsa {

CHubLink::~CHubLink() { Close(); }

// Any earlier socket is closed first, so a second Connect reconnects. The path is the bus folder
// from kBusEnv plus kLegacyHub; a path that would not fit sun_path with its terminating NUL fails
// rather than being cut short.
bool CHubLink::Connect()
{
    Close();
    const char *bus = std::getenv(qvbus::kBusEnv);
    if (!bus || !*bus)
        return false;
    const std::string path = std::string(bus) + "/" + qvbus::kLegacyHub;
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return false;
    if (::connect(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        Close();
        return false;
    }
    return true;
}

void CHubLink::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool CHubLink::Send(std::uint8_t op, const std::string &payload)
{
    if (m_fd < 0)
        return false;
    const std::string frame = qvbus::Frame(op, payload);
    std::size_t sent = 0;
    while (sent < frame.size()) {
        // MSG_NOSIGNAL turns a send to a closed peer into an error instead of SIGPIPE, and short
        // sends loop until the whole frame is out.
        const ssize_t n = ::send(m_fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            Close();
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool CHubLink::ReadExact(char *data, std::size_t len, int timeoutMs)
{
    std::size_t got = 0;
    while (got < len) {
        pollfd pfd{m_fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        // A time-out returns false but keeps the socket open, so a zero-wait poll that finds
        // nothing leaves the link usable. The limit applies to each poll, not to the whole read.
        if (ready <= 0)
            return false;
        const ssize_t n = ::recv(m_fd, data + got, len - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            Close();
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool CHubLink::Receive(std::uint8_t &op, std::string &payload, int timeoutMs)
{
    if (m_fd < 0)
        return false;
    char header[qvbus::kFrameHeaderSize];
    // Only the first byte waits for the caller's time-out, and a time-out there leaves the stream
    // at a frame boundary.
    if (!ReadExact(header, 1, timeoutMs))
        return false;
    // Once a frame has begun, its rest is due at once.
    if (!ReadExact(header + 1, sizeof header - 1, kHubReplyMs)) {
        Close();
        return false;
    }
    op = static_cast<std::uint8_t>(header[0]);
    std::size_t pos = 0;
    const std::uint32_t length = qvbus::GetU32(std::string(header + 1, 4), pos);
    // A length over the frame limit closes the link instead of allocating that much.
    if (length > qvbus::kMaxFramePayload) {
        Close();
        return false;
    }
    payload.assign(length, '\0');
    if (length > 0 && !ReadExact(payload.data(), length, kHubReplyMs)) {
        Close();
        return false;
    }
    return true;
}

bool AskHub(std::uint8_t op, const std::string &payload, std::uint8_t &answerOp, std::string &answer)
{
    // The link's destructor closes the socket when the call returns.
    CHubLink link;
    return link.Connect() && link.Send(op, payload) && link.Receive(answerOp, answer, kHubReplyMs);
}

void TellHub(std::uint8_t op, const std::string &payload)
{
    std::uint8_t answerOp = 0;
    std::string answer;
    AskHub(op, payload, answerOp, answer); // the answer only says it was recorded
}

} // namespace qvtsa
