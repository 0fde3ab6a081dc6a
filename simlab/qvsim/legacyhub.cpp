/*
 * Serves the legacy driver's socket, one request per connection, chosen by the op of the first
 * frame. A list request gets one line per entry that is on the list, and a note becomes an event.
 * An open request turns the connection into a command session with one sensor. An update request
 * receives the firmware in data frames, claims the sensor, starts a CLegacyEngine and then answers
 * status polls until the driver stops asking. Engines live in m_engines under m_enginesMutex, so
 * they outlive the connection that started them.
 */
#include "legacyhub.h"

#include "busframe.h"
#include "firmware.h"
#include "netutil.h"

#include <algorithm>
#include <thread>
#include <unistd.h>

namespace qvsim {

namespace {
// A firmware file larger than this is refused rather than held in memory.
constexpr std::uint64_t kMaxFirmwareBytes = 64ull * 1024 * 1024;
// Pause looks at the stop flag this often, so a stopping hub waits at most this long inside an
// answer delay.
constexpr int kStopCheckMs = 20;

// The first header byte is the op and the next four bytes hold the payload length; a length above
// kMaxFramePayload is refused before any memory is reserved.
bool ReadFrame(int fd, std::uint8_t &op, std::string &payload)
{
    unsigned char header[qvbus::kFrameHeaderSize];
    if (!ReadExact(fd, header, sizeof header))
        return false;
    op = header[0];
    // GetU32 decodes from a string, so the four length bytes are copied into one first.
    std::string head(reinterpret_cast<char *>(header) + 1, 4);
    std::size_t pos = 0;
    const std::uint32_t length = qvbus::GetU32(head, pos);
    if (length > qvbus::kMaxFramePayload)
        return false;
    payload.resize(length);
    // A zero-length payload needs no read and leaves `payload` empty.
    return length == 0 || ReadExact(fd, payload.data(), length);
}

bool WriteFrame(int fd, std::uint8_t op, const std::string &payload)
{
    const std::string frame = qvbus::Frame(op, payload);
    return WriteAll(fd, frame.data(), frame.size());
}

// Waits out the answer delay; false when the hub stops meanwhile.
bool Pause(int ms, const std::atomic<bool> &stop)
{
    // The delay is slept in slices with a stop check between them: 50 ms sleeps 20, 20 and 10,
    // while 0 ms or less does not sleep at all.
    for (int waited = 0; waited < ms && !stop; waited += kStopCheckMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kStopCheckMs, ms - waited)));
    return !stop;
}
} // namespace

CLegacyHub::CLegacyHub(const SLab &lab, std::string busDir, CEventLog &events)
    : m_busDir(std::move(busDir)), m_events(events)
{
    // Only devices marked as listed become entries, kept in the lab's order, which is the list
    // order.
    for (const auto &device : lab.devices)
        if (device.legacy.listed)
            m_entries.push_back(std::make_unique<CLegacySensor>(device, m_busDir));
}

CLegacyHub::~CLegacyHub() { Stop(); }

std::string CLegacyHub::SocketPath() const { return m_busDir + "/" + qvbus::kLegacyHub; }

bool CLegacyHub::Start(std::string &error)
{
    const SSocketResult hub = ListenUnix(SocketPath());
    if (hub.fd < 0) {
        error = "legacy hub: " + hub.message;
        return false;
    }
    m_listener = std::make_unique<CListener>();
    // Each accepted connection runs Serve on its own thread.
    m_listener->StartStream(hub.fd, [this](int fd, const std::atomic<bool> &stop) { Serve(fd, stop); });
    return true;
}

void CLegacyHub::Stop()
{
    // m_listener exists only after a successful Start, so the socket file is removed only when
    // this hub created it.
    if (m_listener)
        unlink(SocketPath().c_str());
    // Resetting the listener stops and joins every connection thread first, so no ServeUpdate
    // still polls an engine when the list is cleared.
    m_listener.reset();
    std::lock_guard<std::mutex> lock(m_enginesMutex);
    m_engines.clear();
}

nlohmann::json CLegacyHub::Describe() const
{
    nlohmann::json sensors = nlohmann::json::array();
    // USB instruments are on the list too but are left out here.
    for (const auto &entry : m_entries)
        if (entry->IsSensor())
            sensors.push_back({{"name", entry->Name()}, {"kind", "legacy"}, {"resource", entry->Config().resource},
                               {"type", entry->Config().legacy.type}});
    return sensors;
}

void CLegacyHub::Serve(int fd, const std::atomic<bool> &stop)
{
    std::uint8_t op = 0;
    std::string payload;
    // After one request the handler returns and the connection ends; an unknown op gets no answer,
    // only an event.
    if (!ReadFrame(fd, op, payload))
        return;
    switch (op) {
    case qvbus::LEG_LIST:
        return ServeList(fd);
    case qvbus::LEG_NOTE:
        ServeNote(payload);
        WriteFrame(fd, qvbus::LEG_OK, "");
        return;
    case qvbus::LEG_OPEN:
        return ServeSession(fd, payload, stop);
    case qvbus::LEG_UPDATE:
        return ServeUpdate(fd, payload);
    default:
        m_events.Emit("protocol_error", {{"transport", "legacy"}, {"text", "unexpected frame op " + std::to_string(op)}});
    }
}

void CLegacyHub::ServeList(int fd)
{
    std::string lines;
    for (const auto &entry : m_entries)
        if (entry->OnList())
            lines += entry->ListLine();
    WriteFrame(fd, qvbus::LEG_ENTRIES, lines);
}

void CLegacyHub::ServeNote(const std::string &payload)
{
    // The payload is "<action> <depth>": "lock 3" gives depth 3, while "commit" with no blank or
    // "lock x" gives -1. Any other action is dropped, although the caller still answers OK.
    const std::size_t blank = payload.find(' ');
    const std::string action = payload.substr(0, blank);
    if (action != "lock" && action != "commit")
        return;
    const std::string depth = blank == std::string::npos ? "" : payload.substr(blank + 1);
    // At most nine digits always fit an int, so stoi cannot throw here.
    const bool number = !depth.empty() && depth.size() < 10 && depth.find_first_not_of("0123456789") == std::string::npos;
    m_events.Emit("legacy_list", {{"action", action}, {"depth", number ? std::stoi(depth) : -1}});
}

CLegacySensor *CLegacyHub::FindSensor(const std::string &resource)
{
    for (const auto &entry : m_entries)
        if (entry->IsSensor() && entry->Config().resource == resource)
            return entry.get();
    return nullptr;
}

void CLegacyHub::ServeSession(int fd, const std::string &resource, const std::atomic<bool> &stop)
{
    CLegacySensor *sensor = FindSensor(resource);
    // A missing or unlisted sensor is reported as not on the list; a listed but unusable one is
    // reported as in use elsewhere.
    if (!sensor || !sensor->OnList() || !sensor->Config().legacy.usable) {
        WriteFrame(fd, qvbus::LEG_ERROR, resource + ": " +
                                             (sensor && sensor->OnList() ? "the sensor is in use elsewhere"
                                                                         : "no legacy sensor of the list"));
        return;
    }
    // The generation taken at open lets the loop notice a trip through boot mode, even if the
    // sensor is back on the list by then.
    const int generation = sensor->Generation();
    WriteFrame(fd, qvbus::LEG_OK, "");
    m_events.Emit("connection_opened", {{"device", sensor->Name()}, {"transport", "legacy"}});
    std::uint8_t op = 0;
    std::string command;
    // The session ends on stop, on a failed read, or on any frame that is not a command.
    while (!stop && ReadFrame(fd, op, command) && op == qvbus::LEG_COMMAND) {
        // The check runs only when the next command arrives, so a driver learns that the sensor
        // left only by sending to it.
        if (sensor->Generation() != generation || !sensor->OnList()) {
            WriteFrame(fd, qvbus::LEG_ERROR, resource + ": the sensor left the bus");
            break; // as a real sensor does when it re-enumerates
        }
        std::string shown = command;
        while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r'))
            shown.pop_back();
        m_events.Emit("command", {{"device", sensor->Name()}, {"text", shown}});
        // The OK frame acknowledges the command at once; its results, if any, follow only after
        // the configured answer delay.
        const auto results = sensor->Execute(command);
        if (!WriteFrame(fd, qvbus::LEG_OK, ""))
            break;
        if (!results.empty() && !Pause(sensor->Config().answerDelayMs, stop))
            break;
        bool written = true;
        for (const auto &result : results)
            written = written && WriteFrame(fd, qvbus::LEG_RESULT, std::string(1, static_cast<char>(result.kind)) + result.data);
        if (!written)
            break;
    }
    // Emitted on every exit once the open was accepted, matching the opened event.
    m_events.Emit("connection_closed", {{"device", sensor->Name()}, {"transport", "legacy"}});
}

// The check order decides which text the driver sees. ClaimForUpdate comes last, so only an
// accepted request holds the claim, and an empty result means the caller now owns it.
std::string CLegacyHub::RefuseUpdate(CLegacySensor *sensor, const std::string &resource)
{
    if (!sensor || !sensor->OnList())
        return resource + ": no legacy sensor of the list";
    if (!sensor->Config().legacy.usable)
        return resource + ": the sensor is in use elsewhere";
    if (sensor->Config().legacy.updateOpenFails)
        return resource + ": the sensor refuses to start an update";
    if (!sensor->ClaimForUpdate())
        return resource + ": an update of this sensor is running already";
    return {};
}

void CLegacyHub::ServeUpdate(int fd, const std::string &payload)
{
    // The payload is an 8-byte file length followed by the resource; anything shorter is dropped
    // without an answer.
    if (payload.size() < 8)
        return;
    std::size_t pos = 0;
    const std::uint64_t length = qvbus::GetU64(payload, pos);
    const std::string resource = payload.substr(pos);
    if (length > kMaxFirmwareBytes) {
        WriteFrame(fd, qvbus::LEG_ERROR, "the firmware file is larger than " + std::to_string(kMaxFirmwareBytes) + " bytes");
        return;
    }
    std::string file;
    std::uint8_t op = 0;
    std::string chunk;
    // Chunks are appended until the length is reached, and a last chunk that overshoots is not
    // cut: length 10 with chunks of 6 and 6 gives 12 and no answer.
    while (file.size() < length && ReadFrame(fd, op, chunk) && op == qvbus::LEG_DATA)
        file += chunk;
    if (file.size() != length)
        return; // the driver went away mid-file
    CLegacySensor *sensor = FindSensor(resource);
    // The whole file is read before the sensor is checked, so a refusal arrives only after the
    // upload.
    const std::string refusal = RefuseUpdate(sensor, resource);
    if (!refusal.empty()) {
        m_events.Emit("legacy_update_refused", {{"resource", resource}, {"text", refusal}});
        WriteFrame(fd, qvbus::LEG_ERROR, refusal);
        return;
    }
    m_events.Emit("legacy_update_opened", {{"device", sensor->Name()}, {"resource", resource}, {"length", length},
                                           {"sha256", Sha256Hex(file)}});
    if (sensor->Config().legacy.updateNoSession) {
        sensor->ReleaseUpdate(); // "started", but no engine runs and nobody can follow it
        // A leading byte of 0 tells the driver that no status can be followed.
        WriteFrame(fd, qvbus::LEG_STARTED, std::string(1, '\0'));
        return;
    }
    std::shared_ptr<CLegacyEngine> engine;
    {
        std::lock_guard<std::mutex> lock(m_enginesMutex);
        // Finished engines are pruned only here and in Stop.
        m_engines.erase(std::remove_if(m_engines.begin(), m_engines.end(), [](auto &e) { return e->Finished(); }),
                        m_engines.end());
        engine = std::make_shared<CLegacyEngine>(*sensor, std::move(file), m_events);
        m_engines.push_back(engine);
    }
    // A leading byte of 1 tells the driver that an engine runs and can be polled.
    if (!WriteFrame(fd, qvbus::LEG_STARTED, std::string(1, '\1')))
        return;
    // A status request whose first byte is 1 marks the state as asked for. The answer is state,
    // then progress, each as 32 bits, then the text. The engine keeps running in m_engines after
    // polling ends.
    while (ReadFrame(fd, op, chunk) && op == qvbus::LEG_STATUS) {
        const SEngineStatus status = engine->Status(!chunk.empty() && chunk[0] == 1);
        std::string answer;
        qvbus::PutU32(answer, static_cast<std::uint32_t>(status.state));
        qvbus::PutU32(answer, static_cast<std::uint32_t>(status.progress));
        if (!WriteFrame(fd, qvbus::LEG_STATUS, answer + status.text))
            break;
    }
}

} // namespace qvsim
