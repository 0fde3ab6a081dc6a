// A point in time by which an I/O operation must be done.
#pragma once

#include "qvvisa.h"

#include <algorithm>
#include <chrono>

namespace qvvisa {

class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    // VISA time-outs in ms; VI_TMO_INFINITE never expires.
    static Deadline afterMs(ViUInt32 timeoutMs) {
        Deadline d;
        d.m_infinite = timeoutMs == VI_TMO_INFINITE;
        d.m_at = Clock::now() + std::chrono::milliseconds(d.m_infinite ? 0 : timeoutMs);
        return d;
    }

    bool infinite() const { return m_infinite; }
    bool expired() const { return !m_infinite && Clock::now() >= m_at; }

    // Milliseconds left, for poll(): -1 waits for ever, 0 means expired.
    int pollMs() const {
        if (m_infinite)
            return -1;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_at - Clock::now()).count();
        // Round a sub-millisecond rest up, or poll() would spin at 0.
        if (left <= 0)
            return Clock::now() >= m_at ? 0 : 1;
        return static_cast<int>(std::min<long long>(left, 1 << 30));
    }

    // Milliseconds left as a VXI-11 io_timeout.
    ViUInt32 remainingMs() const {
        return m_infinite ? VI_TMO_INFINITE : static_cast<ViUInt32>(std::max(pollMs(), 0));
    }

private:
    Clock::time_point m_at{};
    bool m_infinite = false;
};

} // namespace qvvisa
