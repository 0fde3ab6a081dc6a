// A session with one legacy sensor: commands go to the sensor through the
// hub, its results queue here until the caller reads them.
#pragma once

#include "hublink.h"

#include <cstdint>
#include <deque>
#include <string>

namespace qvtsa {

struct SResult {
    std::int64_t kind = 0;
    std::string data; // the frame payload after the kind byte (busproto.h)
};

class CSensorSession {
public:
    // False with the hub's reason when the sensor cannot be opened.
    bool Open(const std::string &resource);
    // XLA_SUCCESS once the sensor took the command.
    std::int64_t Send(const std::string &command, std::int64_t timeoutMs);
    // Takes in the results that have arrived, without waiting.
    void Collect();
    std::deque<SResult> &Results() { return m_results; }

private:
    bool TakeFrame(int timeoutMs, std::uint8_t &op, std::string &payload);

    CHubLink m_link;
    std::deque<SResult> m_results;
};

// The size XlaGetData reports for a result: bytes, floats or values.
std::int64_t ResultSize(const SResult &result);

} // namespace qvtsa
