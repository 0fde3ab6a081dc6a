// The simulator's side of the legacy driver: the device list, sensor sessions
// and update engines, served on $QVSIM_BUS/legacy.sock (protocol in
// simlab/common/busproto.h).
#pragma once

#include "events.h"
#include "labfile.h"
#include "legacyengine.h"
#include "legacysensor.h"
#include "listener.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qvsim {

class CLegacyHub {
public:
    CLegacyHub(const SLab &lab, std::string busDir, CEventLog &events);
    ~CLegacyHub();
    CLegacyHub(const CLegacyHub &) = delete;
    CLegacyHub &operator=(const CLegacyHub &) = delete;

    // Whether the lab lists anything in the legacy driver's list.
    bool Needed() const { return !m_entries.empty(); }
    bool Start(std::string &error);
    void Stop();
    // The legacy sensors for the simulator's ready event.
    nlohmann::json Describe() const;

private:
    void Serve(int fd, const std::atomic<bool> &stop);
    void ServeList(int fd);
    void ServeNote(const std::string &payload);
    void ServeSession(int fd, const std::string &resource, const std::atomic<bool> &stop);
    void ServeUpdate(int fd, const std::string &payload);
    CLegacySensor *FindSensor(const std::string &resource);
    std::string RefuseUpdate(CLegacySensor *sensor, const std::string &resource);
    std::string SocketPath() const;

    const std::string m_busDir;
    CEventLog &m_events;
    std::vector<std::unique_ptr<CLegacySensor>> m_entries; // in list order
    std::mutex m_enginesMutex;
    std::vector<std::shared_ptr<CLegacyEngine>> m_engines; // finished ones are dropped at the next start
    std::unique_ptr<CListener> m_listener;
};

} // namespace qvsim
