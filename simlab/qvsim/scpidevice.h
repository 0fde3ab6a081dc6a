// The SCPI side of one simulated instrument: identity, error queue, the
// firmware download and its status report. No sockets and no clocks: the
// transports hand in complete messages, the lifecycle (flash, drop off,
// come back) is driven from outside through the update hooks.
#pragma once

#include "blockparser.h"
#include "errorqueue.h"
#include "labfile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvsim {

// Status report texts: quoted texts separated by commas, as the tool expects.
namespace fwstatus {
constexpr const char *kNoUpdate = "\"No firmware update has run since power-on\"";
constexpr const char *kInProgress = "\"Firmware update in progress\"";
constexpr const char *kFailed = "\"Firmware update failed!\"";
} // namespace fwstatus

struct SReceivedImage {
    std::uint64_t length = 0;
    std::string sha256;
};

struct SExecResult {
    std::string answer;          // the response message with its line feed, or empty
    bool endless = false;        // answer with a stream that never ends (endless_answer)
    std::optional<SReceivedImage> image;
    bool startFlash = false;     // a good transfer: the device programs its flash now
};

class CScpiDevice {
public:
    explicit CScpiDevice(const SDeviceConfig &config);

    SExecResult Execute(const SProgramMessage &message);

    // IEEE 488.2 status byte: bit 2 (error queue not empty), bit 4 (message available).
    std::uint8_t StatusByte(bool messageAvailable) const;

    // IEEE 488.2 message exchange: an unread answer discarded by the next
    // command (-410), a read with nothing to answer (-420).
    void QueryInterrupted();
    void QueryUnterminated();

    // A transfer broke off part-way (the connection was lost).
    void TransferInterrupted(std::uint64_t received, std::uint64_t expected);
    // The device restarts after its flash: the new firmware runs (or, for an
    // image of another model, the old one), the outcome goes into the report.
    // Returns the version now running.
    std::string CompleteUpdate();

    std::string Identity() const;
    std::string FirmwareVersion() const { return m_firmware; }
    std::string LastOutcome() const { return m_status; }

private:
    struct SUnitContext {
        std::vector<std::string> path; // the compound header path of the last unit
        std::vector<std::string> answers;
        SExecResult result;
    };

    void ExecuteUnit(std::string_view unit, SUnitContext &context);
    void Dispatch(const std::string &header, std::string_view params, SUnitContext &context);
    void ReceiveFirmware(std::string_view params, SUnitContext &context);
    void ApplyModeCommand(const char *what);
    void Fail(const std::string &outcome);

    SDeviceConfig m_config;
    std::string m_firmware;
    CErrorQueue m_errors;
    std::string m_status = fwstatus::kNoUpdate;
    // What the image in the flash will do at the restart.
    std::optional<std::string> m_pendingVersion;
    std::string m_pendingOutcome;
};

} // namespace qvsim
