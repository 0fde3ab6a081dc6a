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
#include <vector>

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

    // A host that has gone silent: no connection is taken any more, and the
    // accept queue is kept full with connections of our own, so a client's
    // connect hangs (its SYN is dropped) instead of being refused.
    void Pause();
    // Open connections are reset (the peer reads an error), as by a device
    // that rebooted and forgot them.
    void ResetConnections();
    // Takes connections again.
    void Resume();

    // A device serves at most this many connections at once; more wait in
    // the accept queue, as at a busy instrument.
    static constexpr std::size_t kMaxConnections = 32;

private:
    struct SConnection {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void AcceptLoop();
    void ReapFinished();
    void Serve(int fd);
    std::size_t OpenConnections();

    int m_fd = -1;
    Handler m_handler;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::list<std::unique_ptr<SConnection>> m_connections;
    std::atomic<bool> m_paused{false};
    std::vector<int> m_fillers; // our own connections that fill the accept queue while paused
};

} // namespace qvsim
