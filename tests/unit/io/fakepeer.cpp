/*
 * Runs a scripted TCP peer on its own thread: it accepts one connection at a time, splits what
 * arrives into lines at each line feed, records every line and sends the scripted pieces back for
 * it. The script, the recorded lines, the byte limit and the release count are shared with the
 * test thread under m_mutex. Every wait polls at 20 ms, so the thread notices a stop within one
 * interval.
 */
#include "fakepeer.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int kPollMillis = 20;
constexpr unsigned short kPort = 5025;
} // namespace

CFakePeer::CFakePeer(const std::string &address)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(kPort);
    ::inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    // On a failed bind or listen no thread starts and m_listenFd stays -1, which Listening()
    // reports.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return;
    }
    m_listenFd = fd;
    m_thread = std::thread([this] { Run(); });
}

CFakePeer::~CFakePeer()
{
    // Stop is set before Release, so a piece woken from its wait sees Stopping() and sends
    // nothing; the thread is joined before the listening socket closes because Run polls it.
    m_stop = true;
    Release();
    if (m_thread.joinable())
        m_thread.join();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

void CFakePeer::AnswerEachLineWith(std::vector<Piece> pieces)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pieces = std::move(pieces);
}

void CFakePeer::CloseAfterReceiving(size_t bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closeAfter = bytes;
}

void CFakePeer::Release()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A release given before any piece waits is kept in the count and lets the next waiting
        // piece go at once.
        ++m_releases;
    }
    m_released.notify_all();
}

std::vector<std::string> CFakePeer::Lines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

void CFakePeer::Run()
{
    while (!Stopping()) {
        pollfd watch{m_listenFd, POLLIN, 0};
        if (::poll(&watch, 1, kPollMillis) <= 0)
            continue;
        // Each connection is served to its end before the next accept, so a second client waits in
        // the listen backlog.
        const int fd = ::accept(m_listenFd, nullptr, nullptr);
        if (fd < 0)
            continue;
        ++m_connections;
        Serve(fd);
        ::close(fd);
    }
}

void CFakePeer::Serve(int fd)
{
    std::string line;
    size_t received = 0;
    while (!Stopping()) {
        pollfd watch{fd, POLLIN, 0};
        if (::poll(&watch, 1, kPollMillis) <= 0)
            continue;
        char bytes[4096];
        const ssize_t n = ::read(fd, bytes, sizeof bytes);
        if (n <= 0)
            return;
        received += static_cast<size_t>(n);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The limit is checked per read before its bytes are split: with a limit of 10, reads
            // of 6 and 6 record the first read's lines, then drop the whole second read. Zero
            // means no limit.
            if (m_closeAfter > 0 && received >= m_closeAfter)
                return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            // A line split over several reads is built up across them; a last fragment without a
            // line feed is never recorded.
            if (bytes[i] != '\n') {
                line += bytes[i];
                continue;
            }
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_lines.push_back(line);
            }
            line.clear();
            AnswerLine(fd);
        }
    }
}

void CFakePeer::AnswerLine(int fd)
{
    std::vector<Piece> pieces;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The script is copied under the lock, so the test may replace it while an answer is being
        // sent, and the sends run unlocked.
        pieces = m_pieces;
    }
    for (const Piece &piece : pieces) {
        if (piece.waitForRelease) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_released.wait(lock, [&] { return m_releases > 0 || Stopping(); });
            if (m_releases > 0)
                --m_releases;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(piece.delayMs));
        // MSG_NOSIGNAL keeps a closed connection from raising SIGPIPE; a failed send or a stop
        // drops the rest of the pieces.
        if (Stopping() || ::send(fd, piece.bytes.data(), piece.bytes.size(), MSG_NOSIGNAL) < 0)
            return;
    }
}
