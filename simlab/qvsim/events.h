// What the simulator saw, as JSON lines ({"t_ms":..,"event":"..",...}), so
// tests assert on what a device really received.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

namespace qvsim {

class CEventLog {
public:
    CEventLog() = default;
    ~CEventLog();
    CEventLog(const CEventLog &) = delete;
    CEventLog &operator=(const CEventLog &) = delete;

    // "-" writes to standard output; an empty target records nothing.
    bool Open(const std::string &target, std::string &error);
    void Emit(const std::string &event, nlohmann::json fields = nlohmann::json::object());

private:
    std::mutex m_mutex;
    std::FILE *m_file = nullptr;
    bool m_ownsFile = false;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

} // namespace qvsim
