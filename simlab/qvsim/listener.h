// A listening socket with its accept loop and one thread per connection.
// Stop() closes the listener and every connection it accepted, and waits for
// their threads: that is how a device drops off its network or bus.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace qvsim {

class CListener {
public:
    // Serves one connection; returns when the connection is done. The
    // listener owns the descriptor and closes it afterwards.
    // The stop flag turns true when the listener stops (long waits look at it).
    using Handler = std::function<void(int fd, const std::atomic<bool> &stop)>;
    // Serves one datagram socket until the stop flag is set.
    using DatagramLoop = std::function<void(int fd, const std::atomic<bool> &stop)>;

    CListener() = default;
    ~CListener();
    CListener(const CListener &) = delete;
    CListener &operator=(const CListener &) = delete;

    void StartStream(int listenFd, Handler handler);
    void StartDatagram(int fd, DatagramLoop loop);
    void Stop();

private:
    struct SConnection {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void AcceptLoop();
    void ReapFinished();

    int m_fd = -1;
    Handler m_handler;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::list<std::unique_ptr<SConnection>> m_connections;
};

} // namespace qvsim
