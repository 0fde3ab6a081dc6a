// The legacy driver's firmware update engine, run on the simulator's side of
// the hub: it checks the ".xla" file, switches the sensor into its boot mode
// (the sensor leaves the list), downloads, erases, programs and resets it
// (it comes back with the file's version), and reports every state with a
// progress that never goes down and a text for the user.
#pragma once

#include "events.h"
#include "legacysensor.h"
#include "xlafile.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace qvsim {

// The engine's states as the driver reports them.
enum EFwuState : std::int32_t {
    FWUST_IDLE = 0,
    FWUST_PREPARE = 1,
    FWUST_OPENDEV = 2,
    FWUST_CHECK = 3,
    FWUST_SETUP = 4,
    FWUST_SETUPCLOSE = 5,
    FWUST_WAIT4UPDATEDEVICE = 6,
    FWUST_OPENUPDATEDEVICE = 7,
    FWUST_PREPDOWNLOAD = 8,
    FWUST_DOWNLOAD = 9,
    FWUST_READDLSTATUS = 10,
    FWUST_CHECKDLCS = 11,
    FWUST_INITPROCESS = 12,
    FWUST_ERASING = 13,
    FWUST_PROGRAMMING = 14,
    FWUST_DONEPROCESS = 15,
    FWUST_DORESET = 18,
    FWUST_UNNAMED_19 = 19, // reported by some engines on the way (odd_states)
    FWUST_DONE = 20,
    FWUST_CLEANUP = 21,
    FWUST_UNNAMED_22 = 22,
};

struct SEngineStatus {
    std::int32_t state = FWUST_PREPARE;
    std::int32_t progress = 0;
    std::string text;
};

class CLegacyEngine {
public:
    // The sensor is claimed for the update by the caller; the engine releases it.
    CLegacyEngine(CLegacySensor &sensor, std::string file, CEventLog &events);
    ~CLegacyEngine(); // stops a running engine and waits for it
    CLegacyEngine(const CLegacyEngine &) = delete;
    CLegacyEngine &operator=(const CLegacyEngine &) = delete;

    // `stateAsked`: the client asks for the state itself, which lets a state
    // held until read (hold_states_until_read) go.
    SEngineStatus Status(bool stateAsked = false);
    bool Finished();

private:
    void Run();
    bool CheckFile(SXlaHeader &header);
    bool Download(const SXlaHeader &header);
    bool Flash();
    void Finish(const SXlaHeader &header);
    // Reports a state and lets `steps` time units pass; a new state waits until
    // the one before has shown long enough. False when the simulator stops.
    bool Enter(std::int32_t state, std::int32_t progress, const std::string &text, int steps = 1);
    // Error path: the text stays for the user, the engine cleans up and goes idle.
    void FailAndCleanUp(const std::string &text, bool sensorInBootMode);
    // Waits with `lock` held by the caller; false when the simulator stops meanwhile.
    bool HoldUntil(std::unique_lock<std::mutex> &lock, std::chrono::steady_clock::time_point until);

    CLegacySensor &m_sensor;
    const std::string m_file;
    CEventLog &m_events;
    const int m_stepMs;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    SEngineStatus m_status;
    std::chrono::steady_clock::time_point m_stateSince; // when m_status.state began
    bool m_stateRead = false;                           // a client asked for m_status.state
    bool m_stop = false;
    bool m_finished = false;
    std::thread m_thread;
};

} // namespace qvsim
