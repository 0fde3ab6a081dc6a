// The HiSLIP server of one simulated LAN instrument (IVI-6.1 version 1.1,
// synchronized mode), on top of the message codec hislip_proto.h.
//
// A session is two connections: the synchronous channel opens it with
// Initialize and carries the instrument's messages, the asynchronous
// channel joins it with AsyncInitialize and carries status queries, locks
// and device clear. Each connection runs on its own thread; what the two
// share lives in the session, under its own lock.
//
// The device's message exchange is IEEE 488.2's: answers go out at once as
// Data/DataEND with the MessageID of the message that asked; the client says
// with RMT-delivered on its next message that it read the answer, and a
// message without it after an unread answer leaves -410 in the error queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace qvsim {

class CSimDevice;

class CHislipServer {
public:
    explicit CHislipServer(CSimDevice &device) : m_device(device) {}
    CHislipServer(const CHislipServer &) = delete;
    CHislipServer &operator=(const CHislipServer &) = delete;

    // Serves one connection, either channel, until it ends.
    void Serve(int fd, const std::atomic<bool> &stop);

    struct SSessionState;

private:
    friend class CHislipConnection;
    std::shared_ptr<SSessionState> OpenSession(const std::atomic<bool> &stop);
    std::shared_ptr<SSessionState> FindSession(std::uint16_t id);
    void CloseSession(const std::shared_ptr<SSessionState> &session);

    // Locks, exclusive (the device's own lock, which VXI-11 links share) or
    // shared by name among HiSLIP sessions. Answers are AsyncLockResponse codes.
    std::uint8_t Lock(SSessionState &session, const std::string &sharedName, std::uint32_t timeoutMs,
                      const std::atomic<bool> &stop);
    std::uint8_t Unlock(SSessionState &session);
    void LockInfo(bool &exclusive, std::uint32_t &holders);

    CSimDevice &m_device;
    std::mutex m_mutex; // guards what follows
    std::map<std::uint16_t, std::shared_ptr<SSessionState>> m_sessions;
    std::uint16_t m_nextId = 1;
    std::string m_sharedName;
    std::set<std::uint16_t> m_sharedHolders;
    std::set<std::uint16_t> m_exclusiveHolders;
};

} // namespace qvsim
