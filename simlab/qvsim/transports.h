// The connection loops of a simulated device, one per transport. Each runs
// on the connection's own thread and returns when the connection ends or
// the stop flag turns true.
#pragma once

#include <atomic>
#include <string>

namespace qvsim {

class CSimDevice;
struct SSession;

void ServeRawScpi(CSimDevice &device, int fd, const std::atomic<bool> &stop);
void ServeUsb(CSimDevice &device, int fd, const std::atomic<bool> &stop);
void ServeVxiCore(CSimDevice &device, int fd, const std::atomic<bool> &stop);
void ServeVxiAbort(CSimDevice &device, int fd, const std::atomic<bool> &stop);
void ServePortmapTcp(CSimDevice &device, int fd, const std::atomic<bool> &stop);
void ServePortmapUdp(CSimDevice &device, int fd, const std::atomic<bool> &stop);

// Waits until the session's answer is due (answer_delay_ms); false when the
// stop flag turned true meanwhile.
bool WaitUntilDue(const SSession &session, const std::atomic<bool> &stop);

// Text that an endless answer repeats: no line feed, ever.
std::string EndlessChunk();

} // namespace qvsim
