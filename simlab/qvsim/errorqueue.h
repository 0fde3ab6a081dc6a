// The SCPI error/event queue (SCPI-99 volume 2, 21.8): first in, first out,
// a fixed depth, and "-350,Queue overflow" in place of the newest entry when
// it is full.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace qvsim {

struct SScpiError {
    int code = 0;
    std::string text;
};

// Codes the simulated devices report; texts follow the SCPI standard's.
namespace scpierr {
constexpr int kCommandError = -100;
constexpr int kDataTypeError = -104;
constexpr int kMissingParameter = -109;
constexpr int kUndefinedHeader = -113;
constexpr int kBlockDataError = -160;
constexpr int kExecutionError = -200;
constexpr int kSettingsConflict = -221;
constexpr int kTooMuchData = -223;
constexpr int kIllegalParameterValue = -224;
constexpr int kDeviceSpecificError = -300;
constexpr int kQueueOverflow = -350;
constexpr int kQueryInterrupted = -410;
constexpr int kQueryUnterminated = -420;
} // namespace scpierr

class CErrorQueue {
public:
    static constexpr std::size_t kDepth = 10;

    void Push(int code, const std::string &text);
    // The oldest entry, removed; 0,"No error" when the queue is empty.
    SScpiError Pop();
    void Clear() { m_entries.clear(); }
    bool Empty() const { return m_entries.empty(); }
    std::size_t Size() const { return m_entries.size(); }

    // The answer to "SYST:ERR?": code, comma, text in double quotes.
    static std::string Format(const SScpiError &error);

private:
    std::deque<SScpiError> m_entries;
};

} // namespace qvsim
