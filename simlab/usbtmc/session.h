// One open file of a usbtmc node: what the kernel's driver keeps per open
// file (time-out, EOM, termination character, auto abort, the last read's
// attributes), and the connection to the device on the lab's bus that its
// write(), read() and ioctl() calls reach. The calls of one open file are
// served in order by a thread of its own, so a read may wait for its answer
// (or its time-out) without holding up the other open files.
#pragma once

#include <umockdev.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace usbtmcsim {

// What a node offers, from the lab file.
struct SNodeTraits {
    std::string device;    // the lab's name of the device
    std::string busSocket; // $QVSIM_BUS/usb/<resource>
    bool termChar = true;  // the interface can end a read at a termination character
    bool emptyReads = false;
};

class CSession {
public:
    explicit CSession(SNodeTraits traits);
    ~CSession(); // the client is gone: ends the thread and the bus connection
    CSession(const CSession &) = delete;
    CSession &operator=(const CSession &) = delete;

    enum class ECall { Read, Write, Ioctl };
    // Queues a call of the client; it is completed from the session's thread.
    void Submit(ECall call, UMockdevIoctlClient *client);

private:
    struct SCall {
        ECall call;
        UMockdevIoctlClient *client; // a reference of its own
    };
    struct SAnswer {
        std::string data;
        bool end = false;
    };

    void Run();
    void Serve(const SCall &call);
    void Write(UMockdevIoctlClient *client);
    void Read(UMockdevIoctlClient *client);
    void Ioctl(UMockdevIoctlClient *client);

    // The bus: false when the device is gone (the connection is closed then).
    bool Connect();
    bool Send(std::uint8_t op, const std::string &payload, bool &timedOut);
    // Reads one frame within timeoutMs; answers are queued, a status byte and
    // the clear's acknowledgement are noted. False when the device is gone or
    // the time ran out (timedOut).
    bool ReadFrame(int timeoutMs, bool &timedOut);
    bool RequestIn(std::uint32_t maxBytes);
    // Aborts the transfer in progress: the device forgets the request, and
    // whatever it sent for it is dropped.
    bool AbortBulkIn();
    bool ReadStb(std::uint8_t &stb, bool &timedOut);
    bool Clear(bool &timedOut);
    void Drop();

    SNodeTraits m_traits;
    int m_fd = -1;
    bool m_gone = false;
    std::deque<SAnswer> m_answers;
    int m_stb = -1;
    bool m_cleared = false;
    bool m_requestOpen = false; // a request the device may still answer

    // Per open file, as the kernel's driver keeps them.
    unsigned m_timeoutMs = 5000;
    bool m_eom = true;
    bool m_autoAbort = false;
    std::uint8_t m_termChar = '\n';
    bool m_termCharEnabled = false;
    std::uint8_t m_lastAttributes = 0;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<SCall> m_calls;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace usbtmcsim
