/*
 * Writes one JSON object per line to an appended file, to standard output or nowhere. Open picks
 * the target. Emit stamps each line with the milliseconds since construction and the event name,
 * then writes and flushes it under the mutex, so lines from several threads never interleave.
 */
#include "events.h"

#include <cerrno>
#include <cstring>

namespace qvsim {

CEventLog::~CEventLog()
{
    // Standard output is not owned and stays open.
    if (m_ownsFile && m_file)
        std::fclose(m_file);
}

bool CEventLog::Open(const std::string &target, std::string &error)
{
    if (target.empty())
        return true;
    if (target == "-") {
        m_file = stdout;
        return true;
    }
    m_file = std::fopen(target.c_str(), "a");
    if (!m_file) {
        error = "cannot open events file " + target + ": " + std::strerror(errno);
        return false;
    }
    m_ownsFile = true;
    return true;
}

void CEventLog::Emit(const std::string &event, nlohmann::json fields)
{
    if (!m_file)
        return;
    const auto elapsed = std::chrono::steady_clock::now() - m_start;
    // These keys overwrite any caller field of the same name.
    fields["t_ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    fields["event"] = event;
    // Commands may carry any byte; invalid UTF-8 is replaced, never thrown on.
    const std::string line = fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // The lock covers only the write; the text is built before it.
    std::lock_guard<std::mutex> lock(m_mutex);
    std::fputs(line.c_str(), m_file);
    std::fputc('\n', m_file);
    std::fflush(m_file);
}

} // namespace qvsim
