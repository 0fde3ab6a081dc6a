// The simulator's SCPI device model, fed what a client could send.
// Input: one settings byte (bit 0: legacy-locked, bits 1-2: tolerated error,
// bit 3: error after transfer, bit 4: no status report, bit 5: a small message
// limit), then the byte stream. Checks: every answer is one line ending in a
// line feed; the error queue holds at most its depth and drains to
// 0,"No error" with well-formed entries; the status byte agrees with it; the
// identity changes only through a restart after a good image.
#include "check.h"

#include "blockparser.h"
#include "errorqueue.h"
#include "scpidevice.h"

#include <cstdint>
#include <regex>
#include <string>

using qvsim::CScpiDevice;
using qvsim::SProgramMessage;

namespace {

qvsim::SDeviceConfig Config(std::uint8_t settings)
{
    qvsim::SDeviceConfig config;
    config.name = "usb1";
    config.kind = qvsim::EDeviceKind::Usb;
    config.resource = "USB0::0x3E71::0x0123::100002::INSTR";
    config.model = "XLD-33";
    config.serial = "100002";
    config.firmware = "1.0.0";
    config.legacyLocked = settings & 0x01;
    config.toleratedError = static_cast<qvsim::EToleratedError>(((settings >> 1) & 0x03) % 3);
    config.errorAfterTransfer = settings & 0x08;
    config.noStatusReport = settings & 0x10;
    return config;
}

void CheckAnswer(const std::string &answer)
{
    if (answer.empty())
        return;
    FUZZ_CHECK(answer.back() == '\n');
    FUZZ_CHECK(answer.find('\n') == answer.size() - 1);
}

// Pops the whole queue: well-formed entries, then 0,"No error" within its depth.
void DrainErrors(CScpiDevice &device)
{
    static const std::regex kEntry(R"re(-?[0-9]+,"([^"]|"")*"\n)re");
    for (std::size_t i = 0;; ++i) {
        FUZZ_CHECK(i <= qvsim::CErrorQueue::kDepth);
        const bool queued = (device.StatusByte(false) & 0x04) != 0;
        const std::string answer = device.Execute({"SYST:ERR?", false}).answer;
        FUZZ_CHECK(std::regex_match(answer, kEntry));
        FUZZ_CHECK(queued == (answer != "0,\"No error\"\n"));
        if (!queued)
            return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const qvsim::SDeviceConfig config = Config(data[0]);
    CScpiDevice device(config);
    qvsim::CMessageFramer framer((data[0] & 0x20) ? 64 : qvsim::CMessageFramer::kDefaultMaxMessageBytes);
    framer.Feed(reinterpret_cast<const char *>(data + 1), size - 1, true);

    const std::string identity = device.Identity();
    SProgramMessage message;
    while (framer.Next(message)) {
        const qvsim::SExecResult result = device.Execute(message);
        CheckAnswer(result.answer);
        FUZZ_CHECK(!result.endless);
        FUZZ_CHECK(device.Identity() == identity);
        if (result.startFlash) {
            FUZZ_CHECK(result.image.has_value());
            device.CompleteUpdate();
            CheckAnswer(device.Execute({"SYST:FWUP:STAT?;*IDN?", false}).answer);
            return 0;
        }
    }
    DrainErrors(device);
    CheckAnswer(device.Execute({"*IDN?;SYST:FWUP:STAT?", false}).answer);
    return 0;
}
