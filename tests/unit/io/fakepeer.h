// A scripted instrument for the raw channel: it listens on a loopback
// address, port 5025, in a thread of its own, and answers every line it
// receives with the pieces it was given.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CFakePeer {
public:
    struct Piece {
        std::string bytes;
        int delayMs = 0;            // pause before it is sent
        bool waitForRelease = false; // held back until Release()
    };

    explicit CFakePeer(const std::string &address);
    ~CFakePeer();
    CFakePeer(const CFakePeer &) = delete;
    CFakePeer &operator=(const CFakePeer &) = delete;

    bool Listening() const { return m_listenFd >= 0; }
    // Every received line is answered with these; none: the peer never answers.
    void AnswerEachLineWith(std::vector<Piece> pieces);
    // The peer reads this many bytes of a connection, then closes it.
    void CloseAfterReceiving(size_t bytes);
    // Lets the next piece that waits for it go.
    void Release();
    int Connections() const { return m_connections; }
    std::vector<std::string> Lines() const;

private:
    void Run();
    void Serve(int fd);
    void AnswerLine(int fd);
    bool Stopping() const { return m_stop; }

    int m_listenFd = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    int m_releases = 0; // released and not yet taken
    std::vector<Piece> m_pieces;
    size_t m_closeAfter = 0;
    std::vector<std::string> m_lines;
    std::thread m_thread;
};
