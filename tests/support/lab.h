// The simulated lab for every test that needs one: qvsim on a lab file of the
// test's own, its bus folder, event log and ready file in the test's scratch
// folder, and the event log read back as JSON, so a test asserts on what the
// devices really received. Waits end on an event; their bound is one only a
// hang reaches.
#pragma once

#include "buildtree.h"
#include "process.h"
#include "scratch.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A lab's event log: one JSON object per line, as qvsim appends them.
class EventLog {
public:
    using Match = std::function<bool(const nlohmann::json &)>;

    explicit EventLog(std::string path) : m_path(std::move(path)) {}

    // Every event since the last Forget, in the order qvsim wrote them.
    std::vector<nlohmann::json> All() const;
    // The events of one kind for one device.
    std::vector<nlohmann::json> Of(const std::string &device, const std::string &event) const;
    int Count(const std::string &device, const std::string &event) const { return static_cast<int>(Of(device, event).size()); }
    // The first event that matches, waiting for it; nullopt when `limit` passed first.
    std::optional<nlohmann::json> WaitFor(const Match &match, std::chrono::milliseconds limit = kHangLimit) const;
    std::optional<nlohmann::json> WaitFor(const std::string &device, const std::string &event,
        std::chrono::milliseconds limit = kHangLimit) const;
    std::optional<nlohmann::json> WaitForState(const std::string &device, const std::string &state,
        std::chrono::milliseconds limit = kHangLimit) const;
    // Later reads and waits see only the events written from now on.
    void Forget();

private:
    std::string m_path;
    size_t m_forgotten = 0;
};

// One qvsim with its files in a scratch folder: lab.json, bus/, events.jsonl,
// ready. The destructor stops it.
class Lab {
public:
    // The lab's files go into `dir`, which outlives the lab.
    explicit Lab(ScratchDir &dir);
    // A scratch folder of the lab's own.
    Lab();
    ~Lab();
    Lab(const Lab &) = delete;
    Lab &operator=(const Lab &) = delete;

    // Writes `lab`, starts qvsim on it and waits until it is ready; false with
    // the reason (qvsim's own words included) in `error`.
    bool Start(const nlohmann::json &lab, std::string &error, const std::vector<std::string> &extraArgs = {});
    // SIGTERM, then qvsim's exit status; nullopt when it was not running or had to be killed.
    std::optional<int> Stop();

    const std::string &Dir() const { return m_dir->Path(); }
    std::string Bus() const { return m_dir->Path() + "/bus"; }
    // Where qvsim puts the socket of a USB device.
    std::string UsbSocket(const std::string &resource) const { return Bus() + "/usb/" + resource; }
    std::string Stderr() const;

    const EventLog &Log() const { return m_log; }
    EventLog &Log() { return m_log; }
    std::vector<nlohmann::json> Events() const { return m_log.All(); }
    std::vector<nlohmann::json> EventsOf(const std::string &device, const std::string &event) const
    {
        return m_log.Of(device, event);
    }

    // The environment of a program run against this lab: its bus, the build's
    // stand-in libraries, HOME, XDG_CONFIG_HOME, XDG_STATE_HOME and TEMP in
    // `home` (made here).
    Env ToolEnv(const std::string &home) const;
    // For tests that load the stand-in libraries into their own process: this
    // process's QVSIM_BUS is the lab's bus, HOME and TEMP its scratch folder's,
    // until the lab goes.
    void UseFromThisProcess();

private:
    std::unique_ptr<ScratchDir> m_ownDir;
    ScratchDir *m_dir;
    EventLog m_log;
    std::unique_ptr<Process> m_sim;
    std::optional<std::string> m_savedBus;
    bool m_busExported = false;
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
std::string Sha256Hex(const std::string &data);
std::string Sha256OfFile(const std::string &path);
int CountOf(const std::string &text, const std::string &what);

} // namespace testsupport
