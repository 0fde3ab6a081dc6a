#include "listener.h"

#include "netutil.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qvsim {

namespace {
// How often the accept loop looks at its stop flag; also its pause when it
// cannot take a connection (paused, full, out of descriptors).
constexpr int kStopPollMs = 50;
constexpr int kBacklog = 16;
// With a backlog of 0 the accept queue holds one connection; a second filler
// makes sure, whatever the kernel's rounding.
constexpr int kFillers = 2;
constexpr int kFillerConnectMs = 500;

std::uint16_t PeerPort(int fd)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    return getpeername(fd, reinterpret_cast<sockaddr *>(&sa), &len) == 0 ? ntohs(sa.sin_port) : 0;
}
} // namespace

CListener::~CListener() { Stop(); }

void CListener::StartStream(int listenFd, Handler handler)
{
    m_fd = listenFd;
    m_handler = std::move(handler);
    m_stop = false;
    m_thread = std::thread([this] { AcceptLoop(); });
}

void CListener::StartDatagram(int fd, DatagramLoop loop)
{
    m_fd = fd;
    m_stop = false;
    m_thread = std::thread([this, fd, loop = std::move(loop)] { loop(fd, m_stop); });
}

std::size_t CListener::OpenConnections()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connections.size();
}

void CListener::AcceptLoop()
{
    while (!m_stop) {
        ReapFinished();
        if (m_paused || OpenConnections() >= kMaxConnections) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kStopPollMs));
            continue;
        }
        if (!WaitReadable(m_fd, kStopPollMs) || m_paused)
            continue;
        const int fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors or memory: wait instead of spinning on a
            // connection that stays in the queue.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                std::this_thread::sleep_for(std::chrono::milliseconds(kStopPollMs));
            continue;
        }
        Serve(fd);
    }
}

void CListener::Serve(int fd)
{
    // Answers go out at once: a reply written in pieces must not wait for
    // the client's delayed acknowledgement.
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto connection = std::make_unique<SConnection>();
    connection->fd = fd;
    SConnection *raw = connection.get();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stop) {
        close(fd);
        return;
    }
    raw->thread = std::thread([this, raw] {
        m_handler(raw->fd, m_stop);
        raw->done = true;
    });
    m_connections.push_back(std::move(connection));
}

void CListener::ReapFinished()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        if ((*it)->done) {
            (*it)->thread.join();
            close((*it)->fd);
            it = m_connections.erase(it);
        } else {
            ++it;
        }
    }
}

void CListener::Pause()
{
    if (!m_handler || m_paused)
        return;
    m_paused = true;
    listen(m_fd, 0);
    sockaddr_in self{};
    socklen_t len = sizeof self;
    if (getsockname(m_fd, reinterpret_cast<sockaddr *>(&self), &len) != 0)
        return;
    for (int i = 0; i < kFillers; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            break;
        connect(fd, reinterpret_cast<sockaddr *>(&self), sizeof self);
        m_fillers.push_back(fd);
    }
    // The first filler must sit in the queue before anybody else knocks.
    if (!m_fillers.empty()) {
        pollfd pfd{m_fillers.front(), POLLOUT, 0};
        poll(&pfd, 1, kFillerConnectMs);
    }
}

void CListener::ResetConnections()
{
    std::list<std::unique_ptr<SConnection>> connections;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        connections.swap(m_connections);
    }
    // Reading ends wake each thread out of its read without a FIN going out;
    // a thread stuck writing to a peer that reads nothing is woken by the
    // write side too, after a while.
    const linger abortive{1, 0};
    for (auto &connection : connections) {
        setsockopt(connection->fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        shutdown(connection->fd, SHUT_RD);
    }
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (auto &connection : connections) {
        while (!connection->done && std::chrono::steady_clock::now() < patience)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!connection->done)
            shutdown(connection->fd, SHUT_WR);
    }
    // Closed with a reset, all before the device says it is back: whatever the
    // peer sends on an old connection from then on meets a reset.
    for (auto &connection : connections) {
        connection->thread.join();
        close(connection->fd);
    }
}

void CListener::Resume()
{
    if (!m_paused)
        return;
    std::vector<std::uint16_t> fillerPorts;
    for (int fd : m_fillers) {
        fillerPorts.push_back(LocalPort(fd));
        close(fd);
    }
    m_fillers.clear();
    listen(m_fd, kBacklog);
    // Our own fillers leave the queue; anybody else who got in is served.
    for (;;) {
        if (!WaitReadable(m_fd, 0))
            break;
        const int fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            break;
        const std::uint16_t port = PeerPort(fd);
        if (std::find(fillerPorts.begin(), fillerPorts.end(), port) != fillerPorts.end())
            close(fd);
        else
            Serve(fd);
    }
    m_paused = false;
}

void CListener::Stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    CloseFd(m_fd);
    for (int fd : m_fillers)
        close(fd);
    m_fillers.clear();
    std::list<std::unique_ptr<SConnection>> connections;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        connections.swap(m_connections);
    }
    // Shutting a connection down wakes its thread out of a blocking read.
    for (auto &connection : connections)
        shutdown(connection->fd, SHUT_RDWR);
    for (auto &connection : connections) {
        connection->thread.join();
        close(connection->fd);
    }
}

} // namespace qvsim
