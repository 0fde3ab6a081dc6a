// One simulated instrument in the lab: its SCPI model, its transports (raw
// SCPI, VXI-11 and portmapper for LAN; a bus socket for USB) and its life:
// on, flashing, gone while it reboots, back with the new firmware.
#pragma once

#include "blockparser.h"
#include "events.h"
#include "labfile.h"
#include "listener.h"
#include "scheduler.h"
#include "scpidevice.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace qvsim {

// One connection (raw, USB) or one VXI-11 link: its own message framer and
// the answer waiting to be fetched. Only the thread serving it touches it.
struct SSession {
    CMessageFramer framer;
    std::string output;
    std::chrono::steady_clock::time_point readyAt{};
    bool endless = false;
};

struct SSimPaths {
    std::string busDir; // empty when the lab needs no bus
};

enum class ELifeState { Off, On, Flashing, Gone };

class CSimDevice {
public:
    CSimDevice(const SDeviceConfig &config, const SSimPaths &paths, CEventLog &events, CScheduler &scheduler);
    ~CSimDevice();
    CSimDevice(const CSimDevice &) = delete;
    CSimDevice &operator=(const CSimDevice &) = delete;

    // Brings the device onto its network or bus for the first time.
    bool Start(std::string &error);
    void Stop();

    const SDeviceConfig &Config() const { return m_config; }
    const std::string &Name() const { return m_config.name; }
    CEventLog &Events() { return m_events; }
    bool Vxi11Enabled() const { return m_vxi11Enabled; }
    std::uint16_t VxiCorePort() const { return m_vxiCorePort; }
    std::uint16_t VxiAbortPort() const { return m_vxiAbortPort; }
    nlohmann::json Describe() const;

    // Feeds bytes of a connection; complete messages are executed and their
    // answers queued on the session. False: the device drops the connection.
    bool Receive(SSession &session, const char *data, std::size_t len, bool end);
    // A connection ends: a transfer still under way counts as interrupted.
    void SessionClosed(SSession &session);
    void ConnectionClosed(const char *transport);
    std::uint8_t StatusByte(const SSession &session);
    void ConnectionOpened(const char *transport);

    // VXI-11 links; a link id names one session.
    std::int32_t CreateLink(std::shared_ptr<SSession> session);
    std::shared_ptr<SSession> FindLink(std::int32_t lid);
    bool DestroyLink(std::int32_t lid);

private:
    bool StartTransports(std::string &error);
    bool StartLan(std::string &error);
    bool StartVxi11(std::string &error);
    bool StartUsb(std::string &error);
    void StopTransports();
    void ExecuteMessages(SSession &session);
    void OnFlashDone();
    void OnRebootDone();
    std::string UsbSocketPath() const;
    std::string LanMarkerPath() const;

    const SDeviceConfig m_config;
    const SSimPaths m_paths;
    CEventLog &m_events;
    CScheduler &m_scheduler;

    std::mutex m_mutex; // guards the SCPI model, the state and the links
    CScpiDevice m_scpi;
    ELifeState m_state = ELifeState::Off;
    std::map<std::int32_t, std::shared_ptr<SSession>> m_links;
    std::int32_t m_nextLink = 1;

    bool m_vxi11Enabled = false;
    bool m_vxi11Refused = false; // port 111 could not be had: raw SCPI only, for good
    std::uint16_t m_vxiCorePort = 0;
    std::uint16_t m_vxiAbortPort = 0;
    std::unique_ptr<CListener> m_raw, m_vxiCore, m_vxiAbort, m_portmapTcp, m_portmapUdp, m_usb;
};

} // namespace qvsim
