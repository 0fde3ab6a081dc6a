#include "scheduler.h"

namespace qvsim {

void CScheduler::After(int delayMs, std::function<void()> task)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tasks.emplace(Clock::now() + std::chrono::milliseconds(delayMs), std::move(task));
    m_wake.notify_all();
}

void CScheduler::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        if (m_tasks.empty()) {
            m_wake.wait(lock);
            continue;
        }
        const auto due = m_tasks.begin()->first;
        if (Clock::now() < due) {
            m_wake.wait_until(lock, due);
            continue;
        }
        auto task = std::move(m_tasks.begin()->second);
        m_tasks.erase(m_tasks.begin());
        lock.unlock();
        task();
        lock.lock();
    }
}

void CScheduler::Stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
    m_wake.notify_all();
}

bool CScheduler::Stopping()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stop;
}

} // namespace qvsim
