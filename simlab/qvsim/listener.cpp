#include "listener.h"

#include "netutil.h"

#include <sys/socket.h>
#include <unistd.h>

namespace qvsim {

namespace {
// How often the accept loop looks at its stop flag.
constexpr int kStopPollMs = 50;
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

void CListener::AcceptLoop()
{
    while (!m_stop) {
        ReapFinished();
        if (!WaitReadable(m_fd, kStopPollMs))
            continue;
        const int fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        auto connection = std::make_unique<SConnection>();
        connection->fd = fd;
        SConnection *raw = connection.get();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop) {
            close(fd);
            break;
        }
        raw->thread = std::thread([this, raw] {
            m_handler(raw->fd, m_stop);
            raw->done = true;
        });
        m_connections.push_back(std::move(connection));
    }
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

void CListener::Stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    CloseFd(m_fd);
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
