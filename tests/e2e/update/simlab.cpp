/*
 * Drives the simulated lab for the tool's end-to-end tests. Start writes the lab description,
 * launches the simulator on a bus folder and waits for its ready file; the destructor stops it.
 * The simulator writes events to events.jsonl as one JSON object per line, and Events and EventsOf
 * read that file back on each call. ToolEnv gives the tool under test a private home and the same
 * bus folder, so it reaches the simulated devices. Free helpers build firmware images with the
 * generator, hash files, count substrings and build device entries for the lab description.
 */
#include "simlab.h"

#include <openssl/evp.h>

#include <filesystem>

using namespace testsupport;
using namespace std::chrono_literals;
using nlohmann::json;

namespace e2e {

SimLab::~SimLab()
{
    // Only a started lab has a simulator to stop.
    if (m_sim)
        m_sim->Stop();
}

bool SimLab::Start(const nlohmann::json &lab, std::string &error)
{
    // The simulator reads its devices from this file, which is passed as its last argument.
    WriteFile(m_dir / "lab.json", lab.dump());
    std::filesystem::create_directories(m_dir / "bus");
    m_sim = std::make_unique<Process>(std::vector<std::string>{QVSIM_BIN, "--quiet", "--bus", m_dir / "bus",
        "--events", m_dir / "events.jsonl", "--ready-file", m_dir / "ready", m_dir / "lab.json"});
    // The simulator creates the ready file once it is up; after 15 s without it, Start fails and
    // reports the simulator's stderr.
    if (WaitForPath(m_dir / "ready", 15s))
        return true;
    error = "qvsim did not come up: " + m_sim->Stderr();
    return false;
}

std::vector<nlohmann::json> SimLab::Events() const
{
    std::vector<nlohmann::json> events;
    std::istringstream lines(ReadFile(m_dir / "events.jsonl"));
    for (std::string line; std::getline(lines, line);) {
        // Parsing without exceptions turns a bad or half-written line into a discarded value,
        // which is skipped rather than failing the whole read.
        auto event = nlohmann::json::parse(line, nullptr, false);
        if (!event.is_discarded())
            events.push_back(event);
    }
    return events;
}

std::vector<nlohmann::json> SimLab::EventsOf(const std::string &device, const std::string &event) const
{
    std::vector<nlohmann::json> found;
    // An event without a device or event field matches only an empty name.
    for (const auto &e : Events())
        if (e.value("device", "") == device && e.value("event", "") == event)
            found.push_back(e);
    return found;
}

Env SimLab::ToolEnv(const std::string &home) const
{
    std::filesystem::create_directories(home + "/.config");
    // QVSIM_BUS points at the lab's bus folder, so the tool finds the simulated devices.
    return {{"HOME", home}, {"XDG_CONFIG_HOME", home + "/.config"}, {"TEMP", home}, {"TMP", kUnset},
        {"QVSIM_BUS", m_dir / "bus"}, {"LD_LIBRARY_PATH", std::string(TINDRA_BUILD_DIR) + "/lib"}};
}

std::string MakeFirmware(const std::string &path, const std::string &models, const std::string &version, size_t size)
{
    std::vector<std::string> argv = {QVFWGEN_BIN, "--models", models, "--version", version};
    // A size of zero leaves --size out of the generator's arguments.
    if (size) {
        argv.push_back("--size");
        argv.push_back(std::to_string(size));
    }
    argv.push_back(path);
    RunToEnd(argv);
    return path;
}

std::string MakeLegacyFirmware(const std::string &path, const std::string &types, const std::string &version)
{
    RunToEnd({QVFWGEN_BIN, "--legacy", "--models", types, "--version", version, path});
    return path;
}

std::string Sha256OfFile(const std::string &path)
{
    const std::string data = ReadFile(path);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    char byte[3];
    // Each digest byte becomes two lowercase hex digits, and `byte` holds those two plus the
    // terminator, so a SHA-256 digest gives 64 characters.
    for (unsigned int i = 0; i < length; ++i) {
        snprintf(byte, sizeof byte, "%02x", digest[i]);
        hex += byte;
    }
    return hex;
}

int CountOf(const std::string &text, const std::string &what)
{
    int n = 0;
    // Searching again from at + 1 counts overlapping matches: "aa" occurs twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

json Device(const std::string &name, const std::string &kindOrAddress, const std::string &model, const json &knobs)
{
    json device = {{"name", name}, {"model", model}, {"serial", name}, {"firmware", "1.0.0"}};
    // rfind at position 0 tests only for a "USB" prefix, so "USB0::..." gives a USB device with a
    // resource, and anything else gives a LAN device with an address.
    if (kindOrAddress.rfind("USB", 0) == 0) {
        device["kind"] = "USB";
        device["resource"] = kindOrAddress;
    } else {
        device["kind"] = "LAN";
        device["address"] = kindOrAddress;
    }
    // Knobs are merged last, so they override the defaults above; for example, a firmware knob
    // replaces 1.0.0.
    device.update(knobs);
    return device;
}

std::string Usb(int serial)
{
    return "USB0::0x3E71::0x0123::" + std::to_string(serial) + "::INSTR";
}

} // namespace e2e
