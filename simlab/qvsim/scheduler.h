// Timed steps of the devices' lives (end of flash, end of reboot), run one
// after another on the main thread until the simulator stops.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

namespace qvsim {

class CScheduler {
public:
    using Clock = std::chrono::steady_clock;

    void After(int delayMs, std::function<void()> task);
    // Runs due tasks until Stop(); returns at once after Stop().
    void Run();
    void Stop();
    bool Stopping();

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::multimap<Clock::time_point, std::function<void()>> m_tasks;
    bool m_stop = false;
};

} // namespace qvsim
