/*
 * Runs the qvsim simulator as a child Process on a lab file written to the scratch folder, and
 * reads back the event log it appends to. Start writes lab.json, launches qvsim and waits for its
 * ready file. Stop and the destructor end it, and the destructor also restores any QVSIM_BUS that
 * UseFromThisProcess exported. EventLog keeps no events of its own: every read parses the whole
 * file again, and Forget only stores how many lines to skip. The free helpers build lab-file
 * devices, make firmware files with qvfwgen and hash data with OpenSSL's SHA-256.
 */
#include "lab.h"

#include <openssl/evp.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>

using nlohmann::json;

namespace testsupport {

std::vector<json> EventLog::All() const
{
    std::vector<json> events;
    // The whole file is read again on each call, so every call sees whatever qvsim has appended
    // since the last one.
    std::istringstream lines(ReadFile(m_path));
    size_t index = 0;
    for (std::string line; std::getline(lines, line);) {
        // A line still being written has no line feed yet: the next look sees it whole.
        if (lines.eof())
            break;
        // The skip counts every complete line, unparseable ones too, so it stays in step with
        // Forget, which counts line feeds.
        if (index++ < m_forgotten)
            continue;
        // Parsing without exceptions: a line that is not JSON is dropped rather than ending the
        // read.
        auto event = json::parse(line, nullptr, false);
        if (!event.is_discarded())
            events.push_back(std::move(event));
    }
    return events;
}

std::vector<json> EventLog::Of(const std::string &device, const std::string &event) const
{
    std::vector<json> found;
    for (auto &e : All())
        if (e.value("device", "") == device && e.value("event", "") == event)
            found.push_back(std::move(e));
    return found;
}

std::optional<json> EventLog::WaitFor(const Match &match, std::chrono::milliseconds limit) const
{
    std::optional<json> found;
    WaitUntil(
        [&] {
            for (auto &event : All())
                if (match(event)) {
                    // Each look rescans from the start of the log, so this is the earliest
                    // matching event, not the newest.
                    found = std::move(event);
                    return true;
                }
            return false;
        },
        limit);
    return found;
}

std::optional<json> EventLog::WaitFor(const std::string &device, const std::string &event,
    std::chrono::milliseconds limit) const
{
    return WaitFor([&](const json &e) { return e.value("device", "") == device && e.value("event", "") == event; },
        limit);
}

std::optional<json> EventLog::WaitForState(const std::string &device, const std::string &state,
    std::chrono::milliseconds limit) const
{
    return WaitFor(
        [&](const json &e) {
            return e.value("event", "") == "state" && e.value("device", "") == device && e.value("state", "") == state;
        },
        limit);
}

void EventLog::Forget()
{
    // Only lines that end in a line feed are counted, so a line still being written now is not
    // forgotten and turns up later as a new event.
    const std::string text = ReadFile(m_path);
    size_t lines = 0;
    for (const char c : text)
        lines += c == '\n';
    m_forgotten = lines;
}

Lab::Lab(ScratchDir &dir) : m_dir(&dir), m_log(dir / "events.jsonl") {}

// m_ownDir is declared before m_dir and m_log, and members are built in declaration order, so the
// owned folder exists by the time the other two use it.
Lab::Lab() : m_ownDir(std::make_unique<ScratchDir>()), m_dir(m_ownDir.get()), m_log(*m_ownDir / "events.jsonl") {}

Lab::~Lab()
{
    // If QVSIM_BUS was exported, it goes back to the value it had before the first
    // UseFromThisProcess, or is removed when it had none.
    Stop();
    if (m_busExported) {
        if (m_savedBus)
            ::setenv("QVSIM_BUS", m_savedBus->c_str(), 1);
        else
            ::unsetenv("QVSIM_BUS");
    }
}

bool Lab::Start(const json &lab, std::string &error, const std::vector<std::string> &extraArgs)
{
    // The bus folder has to exist before qvsim starts; extra arguments go ahead of the lab file,
    // which stays the last argument.
    WriteFile(*m_dir / "lab.json", lab.dump(2));
    std::filesystem::create_directories(Bus());
    const std::string ready = *m_dir / "ready";
    std::vector<std::string> argv = {QvsimProgram(), "--bus", Bus(), "--events", *m_dir / "events.jsonl",
        "--ready-file", ready, "--quiet"};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    argv.push_back(*m_dir / "lab.json");
    m_sim = std::make_unique<Process>(argv);
    if (!m_sim->Started()) {
        error = "qvsim could not be started";
        return false;
    }
    // qvsim makes its ready file once every device listens, or ends with a reason.
    bool ended = false;
    // The lambda returns true both when the ready file appears and when qvsim ends, so `ended`
    // tells the two apart; a ready file that already exists wins, even if qvsim has exited since.
    const bool isReady = WaitUntil([&] {
        if (std::filesystem::exists(ready))
            return true;
        ended = !m_sim->Running();
        return ended;
    }) && !ended;
    if (isReady)
        return true;
    error = std::string(ended ? "qvsim ended before it was ready: " : "qvsim did not get ready: ") + m_sim->Stderr();
    return false;
}

std::optional<int> Lab::Stop()
{
    // A qvsim that was never started or has already ended gives nullopt, even though its exit
    // status may be known.
    if (!m_sim || !m_sim->Running())
        return std::nullopt;
    m_sim->Signal(SIGTERM);
    std::optional<int> status = m_sim->Wait(kHangLimit);
    if (!status) {
        // A zero grace sends SIGTERM again and then SIGKILL at once, waiting up to five seconds
        // for the kill.
        m_sim->Stop(std::chrono::milliseconds(0));
        return std::nullopt;
    }
    return status;
}

std::string Lab::Stderr() const
{
    return m_sim ? m_sim->Stderr() : std::string();
}

Env Lab::ToolEnv(const std::string &home) const
{
    // Only .config is made here. TMP is removed from the child's environment, and LD_LIBRARY_PATH
    // is replaced outright by <build>/lib rather than added to.
    std::filesystem::create_directories(home + "/.config");
    return {{"HOME", home}, {"XDG_CONFIG_HOME", home + "/.config"}, {"XDG_STATE_HOME", home + "/.local/state"},
        {"TEMP", home}, {"TMP", kUnset},
        {"QVSIM_BUS", Bus()}, {"LD_LIBRARY_PATH", InBuildTree("lib")}};
}

void Lab::UseFromThisProcess()
{
    m_dir->ApplyIsolatedEnv();
    // The previous value is saved on the first call only, so a second call does not take the lab's
    // own bus for the one to restore.
    if (!m_busExported) {
        const char *old = std::getenv("QVSIM_BUS");
        m_savedBus = old ? std::optional<std::string>(old) : std::nullopt;
        m_busExported = true;
    }
    std::filesystem::create_directories(Bus());
    ::setenv("QVSIM_BUS", Bus().c_str(), 1);
}

json Device(const std::string &name, const std::string &kindOrAddress, const std::string &model, const json &knobs)
{
    json device = {{"name", name}, {"model", model}, {"serial", name}, {"firmware", "1.0.0"}};
    if (kindOrAddress.rfind("USB", 0) == 0) {
        device["kind"] = "USB";
        device["resource"] = kindOrAddress;
    } else {
        device["kind"] = "LAN";
        device["address"] = kindOrAddress;
    }
    // update overwrites keys that are already there, so knobs can replace the name, model, the
    // serial (which defaults to the name) or the firmware "1.0.0".
    device.update(knobs);
    return device;
}

std::string Usb(int serial)
{
    // The serial is appended in decimal: Usb(42) gives "USB0::0x3E71::0x0123::42::INSTR".
    return "USB0::0x3E71::0x0123::" + std::to_string(serial) + "::INSTR";
}

std::string MakeFirmware(const std::string &path, const std::string &models, const std::string &version, size_t size)
{
    std::vector<std::string> argv = {QvfwgenProgram(), "--models", models, "--version", version};
    // A size of 0 passes no --size option at all.
    if (size) {
        argv.push_back("--size");
        argv.push_back(std::to_string(size));
    }
    argv.push_back(path);
    // The run's status is not checked; the path is returned either way.
    RunToEnd(argv);
    return path;
}

std::string MakeLegacyFirmware(const std::string &path, const std::string &types, const std::string &version)
{
    RunToEnd({QvfwgenProgram(), "--legacy", "--models", types, "--version", version, path});
    return path;
}

std::string Sha256Hex(const std::string &data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // SHA-256 fills 32 bytes into `digest`, which become 64 lowercase hex characters, high nibble
    // first, so the byte 0xa5 is written as "a5".
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

std::string Sha256OfFile(const std::string &path)
{
    return Sha256Hex(ReadFile(path));
}

int CountOf(const std::string &text, const std::string &what)
{
    int n = 0;
    // Each search restarts one character past the last hit, so overlapping hits count:
    // CountOf("aaa", "aa") is 2, and an empty `what` on "ab" counts 3.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace testsupport
