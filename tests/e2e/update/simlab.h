// The tool's end-to-end tests name the shared lab helpers (tests/support/lab.h)
// as e2e::SimLab and friends.
#pragma once

#include "lab.h"

namespace e2e {
using SimLab = testsupport::Lab;
using testsupport::CountOf;
using testsupport::Device;
using testsupport::MakeFirmware;
using testsupport::MakeLegacyFirmware;
using testsupport::Sha256OfFile;
using testsupport::Usb;

// The knobs of a device a test needs only to answer, not to be slow: it takes
// the image as fast as it comes and is off soon after. It still drops off for
// the lab's default reboot time, long enough for the tool's 400 ms ticks to
// see it gone. A LAN device refuses connections while it is off, so the
// tool's probe learns it at once instead of waiting for its connect to time
// out. Rows about slow links, silent reboots or time-outs keep the defaults.
inline nlohmann::json QuickKnobs(bool lan)
{
    nlohmann::json knobs = {{"transfer_rate_bytes_per_s", 0}, {"flash_time_ms", 1000}};
    if (lan)
        knobs["off_mode"] = "refuse";
    return knobs;
}
// A device for a row that needs it only to answer (QuickKnobs); `knobs` are
// added after them.
inline nlohmann::json QuickDevice(const std::string &name, const std::string &kindOrAddress,
    const std::string &model, const nlohmann::json &knobs = nlohmann::json::object())
{
    nlohmann::json all = QuickKnobs(kindOrAddress.rfind("USB", 0) != 0);
    all.update(knobs);
    return Device(name, kindOrAddress, model, all);
}
} // namespace e2e
