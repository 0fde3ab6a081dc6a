#include "errorqueue.h"

namespace qvsim {

void CErrorQueue::Push(int code, const std::string &text)
{
    if (m_entries.size() >= kDepth)
        return;
    if (m_entries.size() == kDepth - 1) {
        // The last free place tells that errors were lost.
        m_entries.push_back({scpierr::kQueueOverflow, "Queue overflow"});
        return;
    }
    m_entries.push_back({code, text});
}

SScpiError CErrorQueue::Pop()
{
    if (m_entries.empty())
        return {0, "No error"};
    SScpiError error = m_entries.front();
    m_entries.pop_front();
    return error;
}

std::string CErrorQueue::Format(const SScpiError &error)
{
    std::string quoted;
    for (char c : error.text) {
        // A double quote inside a string is written twice.
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return std::to_string(error.code) + ",\"" + quoted + "\"";
}

} // namespace qvsim
