// The simulated lab for the tool's end-to-end update tests: a qvsim of its own
// with its own bus folder and event file, firmware files made by qvfwgen, and
// the environment the real tindra binary runs in (stand-in libraries, bus,
// private HOME and TEMP).
#pragma once

#include "process.h"
#include "scratch.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace e2e {

class SimLab {
public:
    explicit SimLab(const testsupport::ScratchDir &dir) : m_dir(dir) {}
    ~SimLab();
    // Starts qvsim on the lab; false (with its stderr in `error`) when it does not come up.
    bool Start(const nlohmann::json &lab, std::string &error);

    std::vector<nlohmann::json> Events() const;
    // The events of one kind for one device.
    std::vector<nlohmann::json> EventsOf(const std::string &device, const std::string &event) const;
    // The environment for a tool run whose HOME and TEMP are `home`.
    testsupport::Env ToolEnv(const std::string &home) const;

private:
    const testsupport::ScratchDir &m_dir;
    std::unique_ptr<testsupport::Process> m_sim;
};

// A lab-file device: a USB one when `kindOrAddress` is a USB resource, else a
// LAN one at that address; `knobs` are added as they stand.
nlohmann::json Device(const std::string &name, const std::string &kindOrAddress, const std::string &model,
    const nlohmann::json &knobs = nlohmann::json::object());
// The lab's USB resource of an XLD-family test device with this serial.
std::string Usb(int serial);

// qvfwgen: a firmware archive for the models, of about `size` bytes.
std::string MakeFirmware(const std::string &path, const std::string &models, const std::string &version,
    size_t size = 0);
// qvfwgen --legacy: a legacy sensor file for the types.
std::string MakeLegacyFirmware(const std::string &path, const std::string &types, const std::string &version);
std::string Sha256OfFile(const std::string &path);
int CountOf(const std::string &text, const std::string &what);

} // namespace e2e
