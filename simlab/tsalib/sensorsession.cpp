/*
 * Runs one legacy sensor's session over its own hub link. Open asks the hub for the sensor, and
 * Send passes a command and waits for the sensor to accept it. Every LEG_RESULT frame seen along
 * the way, including those Collect polls for, is queued in m_results for the caller.
 */
#include "sensorsession.h"

#include "qvtsalib.h"

#include <busframe.h>

#include <chrono>

namespace qvtsa {

namespace {
// XlaSendCommand's wait for the sensor to take a command stays within these.
constexpr std::int64_t kMinSendMs = 10;
constexpr std::int64_t kMaxSendMs = 60000;
} // namespace

bool CSensorSession::Open(const std::string &resource)
{
    std::uint8_t op = 0;
    std::string answer;
    return m_link.Connect() && m_link.Send(qvbus::LEG_OPEN, resource) &&
           m_link.Receive(op, answer, kHubReplyMs) && op == qvbus::LEG_OK;
}

bool CSensorSession::TakeFrame(int timeoutMs, std::uint8_t &op, std::string &payload)
{
    if (!m_link.Receive(op, payload, timeoutMs))
        return false;
    // A result frame's first byte is its kind and the rest is its data; an empty result frame is
    // read but not queued.
    if (op == qvbus::LEG_RESULT && !payload.empty())
        m_results.push_back({static_cast<unsigned char>(payload[0]), payload.substr(1)});
    return true;
}

std::int64_t CSensorSession::Send(const std::string &command, std::int64_t timeoutMs)
{
    Collect(); // results of earlier commands stay ahead of this one's
    if (!m_link.Send(qvbus::LEG_COMMAND, command))
        return XLA_ERR_IO;
    // The wait is clamped to kMinSendMs..kMaxSendMs: 0 becomes 10 ms and 120000 becomes 60000 ms.
    const auto limit = std::chrono::milliseconds(std::min(std::max(timeoutMs, kMinSendMs), kMaxSendMs));
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::uint8_t op = 0;
    std::string payload;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Each result that arrives before the acceptance is queued, and the wait goes on with the
        // time left. At the deadline a still-connected link gives XLA_ERR_TIMEOUT, and a lost link
        // gives XLA_ERR_IO.
        if (left.count() <= 0 || !TakeFrame(static_cast<int>(left.count()), op, payload))
            return m_link.Connected() ? XLA_ERR_TIMEOUT : XLA_ERR_IO;
        if (op == qvbus::LEG_OK)
            return XLA_SUCCESS;
        if (op == qvbus::LEG_ERROR) {
            m_link.Close(); // the sensor left the bus: this session is over
            return XLA_ERR_IO;
        }
    }
}

void CSensorSession::Collect()
{
    std::uint8_t op = 0;
    std::string payload;
    // Each poll waits zero time, so the loop ends as soon as no frame is pending or the link is
    // gone.
    while (m_link.Connected() && TakeFrame(0, op, payload)) {
    }
}

std::int64_t ResultSize(const SResult &result)
{
    switch (result.kind) {
    case XLA_RESULT_BINARY:
    case XLA_RESULT_STRING:
        return static_cast<std::int64_t>(result.data.size());
    case XLA_RESULT_FLOAT_ARRAY:
        // Float arrays count four bytes per value: 12 data bytes report 3.
        return static_cast<std::int64_t>(result.data.size() / 4);
    default:
        return 3;
    }
}

} // namespace qvtsa
