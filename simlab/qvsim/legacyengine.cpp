/*
 * Simulates the legacy driver's firmware update engine for one sensor. The constructor starts a
 * thread that walks through the phases of checking the file, downloading, flashing and finishing,
 * publishing each state as an SEngineStatus under m_mutex for clients polling Status. Each state
 * change waits at least leastStateMs after the previous one, and optionally until a client has
 * read it, then holds for some steps of m_stepMs. Every wait ends early once the destructor sets
 * m_stop. A failure runs through FailAndCleanUp to cleanup and idle, and every run ends by
 * releasing the sensor's update and setting m_finished.
 */
#include "legacyengine.h"

#include "xlafile.h"

#include <algorithm>

namespace qvsim {

namespace {
// The whole run takes about this many time units of update_time_ms / kSteps.
constexpr int kSteps = 30;
constexpr int kDownloadSteps = 5;
constexpr int kFlashSteps = 4;
} // namespace

// With update_time_ms 6000 a step is 6000 / 30 = 200 ms. Below 30 ms the division gives 0, and the
// max keeps it at 1 ms.
CLegacyEngine::CLegacyEngine(CLegacySensor &sensor, std::string file, CEventLog &events)
    : m_sensor(sensor), m_file(std::move(file)), m_events(events),
      m_stepMs(std::max(1, sensor.Config().legacy.updateTimeMs / kSteps)),
      m_stateSince(std::chrono::steady_clock::now())
{
    m_status.text = "Preparing the firmware update ...";
    // Started last, once every member that Run reads is set.
    m_thread = std::thread([this] { Run(); });
}

CLegacyEngine::~CLegacyEngine()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex so a waiter cannot check m_stop and then sleep through the notify.
        m_stop = true;
    }
    m_wake.notify_all();
    // Blocks until Run has returned, including its ReleaseUpdate.
    m_thread.join();
}

SEngineStatus CLegacyEngine::Status(bool stateAsked)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only a read that asks for the state counts, and it wakes an engine held by
    // holdStatesUntilRead.
    if (stateAsked && !m_stateRead) {
        m_stateRead = true;
        m_wake.notify_all();
    }
    return m_status;
}

bool CLegacyEngine::Finished()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_finished;
}

// Returns false only when the engine is stopping. Re-entering the current state, as the download
// steps do, skips the least-state wait and only updates progress and text.
bool CLegacyEngine::Enter(std::int32_t state, std::int32_t progress, const std::string &text, int steps)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (state != m_status.state) {
        if (!HoldUntil(lock, m_stateSince + std::chrono::milliseconds(m_sensor.Config().legacy.leastStateMs)))
            return false;
        if (m_sensor.Config().legacy.holdStatesUntilRead) {
            // No time limit applies here: only Status(true) or the destructor lets the engine move
            // on.
            m_wake.wait(lock, [this] { return m_stop || m_stateRead; });
            if (m_stop)
                return false;
        }
        m_stateSince = std::chrono::steady_clock::now();
        // The new state must be read again before the next change may pass.
        m_stateRead = false;
    }
    m_status.state = state;
    // Reported progress never falls back, whichever value a later state passes.
    m_status.progress = std::max(m_status.progress, progress);
    m_status.text = text;
    m_events.Emit("legacy_update_state", {{"device", m_sensor.Name()}, {"state", state},
                                          {"progress", m_status.progress}, {"text", text}});
    // With steps 0 the deadline is now, so the state is entered without a hold.
    return HoldUntil(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(m_stepMs * steps));
}

bool CLegacyEngine::HoldUntil(std::unique_lock<std::mutex> &lock, std::chrono::steady_clock::time_point until)
{
    // wait_until returns the predicate, so this is true when the deadline passed and false when a
    // stop woke the wait. The mutex is released while waiting, so Status can still answer.
    return !m_wake.wait_until(lock, until, [this] { return m_stop; });
}

void CLegacyEngine::FailAndCleanUp(const std::string &text, bool sensorInBootMode)
{
    // Once the sensor is in boot mode, it is reset and restarted without a version, so it comes
    // back with the firmware it had.
    if (sensorInBootMode) {
        if (!Enter(FWUST_DORESET, 95, text))
            return;
        m_sensor.Restart(std::nullopt);
        m_events.Emit("state", {{"device", m_sensor.Name()}, {"state", "back"}, {"version", m_sensor.FirmwareVersion()}});
    }
    if (Enter(FWUST_CLEANUP, 99, text))
        Enter(FWUST_IDLE, 100, text, 0);
}

// Each phase returns false when the run ends early (a failure already
// reported and cleaned up, or the simulator stopping).
bool CLegacyEngine::CheckFile(SXlaHeader &header)
{
    const SDeviceConfig &config = m_sensor.Config();
    std::string error;
    if (!Enter(FWUST_PREPARE, 0, "Searching for sensor " + config.resource + " ...") ||
        !Enter(FWUST_OPENDEV, 1, "Opening sensor " + config.resource + " ...") ||
        !Enter(FWUST_CHECK, 2, "Checking the firmware file ..."))
        return false;
    if (!ParseXlaHeader(m_file, header, error)) {
        FailAndCleanUp("Error: " + error + "; the sensor keeps its firmware", false);
        return false;
    }
    const std::string &type = config.legacy.type;
    if (std::find(header.types.begin(), header.types.end(), type) == header.types.end()) {
        FailAndCleanUp("Error: the firmware file does not suit a sensor of type " + type +
                           "; the sensor keeps its firmware", false);
        return false;
    }
    return true;
}

bool CLegacyEngine::Download(const SXlaHeader &header)
{
    if (!Enter(FWUST_SETUP, 3, "Switching the sensor to its boot mode ..."))
        return false;
    m_sensor.EnterBootMode();
    m_events.Emit("state", {{"device", m_sensor.Name()}, {"state", "boot"}});
    if (!Enter(FWUST_SETUPCLOSE, 4, "Closing the sensor ...") ||
        !Enter(FWUST_WAIT4UPDATEDEVICE, 5, "Waiting for the sensor in its boot mode ...", 2) ||
        !Enter(FWUST_OPENUPDATEDEVICE, 8, "Opening the sensor in its boot mode ...") ||
        !Enter(FWUST_PREPDOWNLOAD, 10, "Preparing the download ..."))
        return false;
    // Progress runs 16, 22, 28, 34, 40 while the text says 20 to 100 %.
    for (int step = 1; step <= kDownloadSteps; ++step)
        if (!Enter(FWUST_DOWNLOAD, 10 + 30 * step / kDownloadSteps,
                   "Downloading firmware " + header.version + " ... " + std::to_string(100 * step / kDownloadSteps) + " %"))
            return false;
    if (!Enter(FWUST_READDLSTATUS, 42, "Checking the download ...") ||
        !Enter(FWUST_CHECKDLCS, 45, "Checking the checksum ..."))
        return false;
    // rejectFirmware fails the check even when the payload is intact. By now the sensor is in boot
    // mode, hence true.
    if (m_sensor.Config().legacy.rejectFirmware || !XlaPayloadIntact(m_file, header)) {
        FailAndCleanUp("Error: the firmware data are corrupt (checksum error); the sensor keeps its firmware", true);
        return false;
    }
    return true;
}

bool CLegacyEngine::Flash()
{
    if (!Enter(FWUST_INITPROCESS, 48, "Starting to erase the flash ..."))
        return false;
    // Erasing reports 52, 56, 60, 64, and programming then reports 70, 77, 83, 90.
    for (int step = 1; step <= kFlashSteps; ++step)
        if (!Enter(FWUST_ERASING, 48 + 16 * step / kFlashSteps, "Erasing the flash ..."))
            return false;
    for (int step = 1; step <= kFlashSteps; ++step)
        if (!Enter(FWUST_PROGRAMMING, 64 + 26 * step / kFlashSteps, "Programming the flash ..."))
            return false;
    // Without oddStates the last term is true, and state 19 is never entered.
    return Enter(FWUST_DONEPROCESS, 92, "Finishing the programming ...") &&
           Enter(FWUST_DORESET, 95, "Restarting the sensor ...", 2) &&
           (!m_sensor.Config().legacy.oddStates || Enter(FWUST_UNNAMED_19, 96, "Restarting the sensor ..."));
}

void CLegacyEngine::Finish(const SXlaHeader &header)
{
    // The sensor already runs the new version before the engine reports it is done.
    m_sensor.Restart(header.version);
    m_events.Emit("state", {{"device", m_sensor.Name()}, {"state", "back"}, {"version", header.version}});
    m_events.Emit("version_installed", {{"device", m_sensor.Name()}, {"version", header.version}});
    const std::string done = "Firmware update done: the sensor runs version " + header.version;
    // The work is done before the engine is idle: it says 100 % while it cleans up.
    if (Enter(FWUST_DONE, 98, done) && (!m_sensor.Config().legacy.oddStates || Enter(FWUST_UNNAMED_22, 98, done)) &&
        Enter(FWUST_CLEANUP, 100, done))
        Enter(FWUST_IDLE, 100, done, 0);
}

void CLegacyEngine::Run()
{
    SXlaHeader header;
    // Each phase runs only if the previous one succeeded. A failing phase has already cleaned up.
    if (CheckFile(header) && Download(header) && Flash())
        Finish(header);
    // Reached on success, failure and stop alike. m_finished is set afterwards, so Finished turns
    // true only once the update is released.
    m_sensor.ReleaseUpdate();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_finished = true;
}

} // namespace qvsim
