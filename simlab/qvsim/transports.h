// The connection loops of a simulated device, one per transport. Each runs
// on the connection's own thread and returns when the connection ends or
// the stop flag turns true.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

namespace qvsim {

class CSimDevice;
struct SSession;

void ServeRawScpi(CSimDevice &device, int fd, const std::atomic<bool> &stop);
void ServeUsb(CSimDevice &device, int fd, const std::atomic<bool> &stop);
void ServeVxiCore(CSimDevice &device, int fd, const std::atomic<bool> &stop);
void ServeVxiAbort(CSimDevice &device, int fd, const std::atomic<bool> &stop);
void ServePortmapTcp(CSimDevice &device, int fd, const std::atomic<bool> &stop);
// Calls arrive on `fd` (the device's own address, or its network's broadcast
// address); replies leave from `replyFd`, the socket on the device's own
// address, so a broadcasting client learns who answered.
void ServePortmapUdp(CSimDevice &device, int fd, int replyFd, const std::atomic<bool> &stop);

// Sleeps until `until`; false when the stop flag turned true meanwhile.
bool SleepUntil(std::chrono::steady_clock::time_point until, const std::atomic<bool> &stop);

// A device that stopped reading (stops_reading_after_bytes) keeps the
// connection open and reads nothing more, until the lab stops or the client
// hangs up.
void HoldStoppedConnection(int fd, const std::atomic<bool> &stop);

// Text that an endless answer repeats: no line feed, ever.
std::string EndlessChunk();

// A device takes its input at transfer_rate_bytes_per_s: Take() returns once
// the device could have taken `bytes` more (at once when the rate is 0).
class CPacer {
public:
    explicit CPacer(long long bytesPerSecond) : m_rate(bytesPerSecond) {}
    bool Take(std::size_t bytes, const std::atomic<bool> &stop);
    // How many bytes the device takes within `ms` (all of `bytes` when unpaced).
    std::size_t Within(std::size_t bytes, std::uint32_t ms) const;
    // A read size that keeps the pace smooth.
    std::size_t ReadSize(std::size_t most) const;

private:
    long long m_rate;
    std::chrono::steady_clock::time_point m_next{};
};

} // namespace qvsim
