// One simulated instrument in the lab: its SCPI model, its transports (raw
// SCPI, VXI-11 and portmapper, HiSLIP for LAN; a bus socket for USB) and its life:
// on, flashing, gone while it reboots, back with the new firmware.
#pragma once

#include "blockparser.h"
#include "events.h"
#include "hislip.h"
#include "labfile.h"
#include "listener.h"
#include "scheduler.h"
#include "scpidevice.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace qvsim {

// One connection (raw, USB) or one VXI-11 link: its own message framer and
// the answer waiting to be fetched. Guarded by the device's lock: only the
// device's methods touch it.
struct SSession {
    CMessageFramer framer;
    std::string output;
    std::chrono::steady_clock::time_point readyAt{};
    bool endless = false;
    // Answers leave as soon as they are due (raw socket, a USB client that
    // never asks), so none is ever left unread. Otherwise the client fetches
    // them (VXI-11 device_read, USB requests) and IEEE 488.2's rules apply.
    bool streamed = true;
    // HiSLIP's hislip_fatal_mid_transfer: the device gives up half-way
    // through a download on this session (the server then says so).
    bool breaksMidTransfer = false;
};

// What a read of a session finds.
enum class EAnswer { None, Pending, Due };

struct SAnswerPiece {
    std::string data;
    bool end = false;      // the answer's last byte is in data
    bool termChar = false; // the piece stops at the client's termination character
};

struct SSimPaths {
    std::string busDir; // empty when the lab needs no bus
    // The lab runs inside a test network: LAN devices that announce answer
    // the portmapper's broadcast (and are announced over mDNS by the lab).
    bool testNetwork = false;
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
    // While the device is silent, input is taken and dropped.
    bool Receive(SSession &session, const char *data, std::size_t len, bool end);
    // A connection ends: a transfer still under way counts as interrupted.
    void SessionClosed(SSession &session);
    void ConnectionClosed(const char *transport);
    std::uint8_t StatusByte(const SSession &session);
    void ConnectionOpened(const char *transport);
    // A portmapper call broadcast to the device's network reached it.
    void BroadcastCallSeen(const std::string &from);

    // Answers: whether one waits (and from when it is due), a piece of it (at
    // most maxBytes, up to termChar when it is 0..255), and a read with
    // nothing to answer (-420).
    EAnswer AnswerState(const SSession &session, std::chrono::steady_clock::time_point &readyAt);
    SAnswerPiece TakeAnswer(SSession &session, std::size_t maxBytes, int termChar = -1);
    void ReadUnterminated(SSession &session);
    // The client sent its next message without reading the answer that went
    // out (HiSLIP without RMT-delivered): -410, as IEEE 488.2 says.
    void AnswerNotRead(SSession &session);
    // Device clear: the pending answer and half-received input are dropped.
    void Clear(SSession &session);

    // Off but silent while it reboots (off_mode "silent"): nothing is answered.
    bool Silent() const { return m_silent; }
    // stops_reading_after_bytes was reached: the transports read no more from
    // any connection, which stays open (HoldStoppedConnection).
    bool StoppedReading() const { return m_stoppedReading; }
    // raw_single_client: one raw connection at a time; false when stopped waiting.
    bool AcquireRawSlot(const std::atomic<bool> &stop);
    void ReleaseRawSlot();

    // VXI-11 links; a link id names one session. Calls return a VXI-11 device
    // error (0 when fine). Locks are exclusive: another link waits up to its
    // lock time-out, then gets error 11.
    std::int32_t CreateLink(std::shared_ptr<SSession> session, bool lock, std::uint32_t lockTimeoutMs,
                            const std::atomic<bool> &stop, std::int32_t &lid);
    std::shared_ptr<SSession> FindLink(std::int32_t lid);
    bool DestroyLink(std::int32_t lid);
    std::int32_t LockLink(std::int32_t lid, bool wait, std::uint32_t lockTimeoutMs, const std::atomic<bool> &stop);
    std::int32_t UnlockLink(std::int32_t lid);
    // Error 11 when another link holds the lock (after waiting, with waitLock).
    std::int32_t CheckLock(std::int32_t lid, bool waitLock, std::uint32_t lockTimeoutMs, const std::atomic<bool> &stop);

private:
    bool StartTransports(std::string &error);
    bool StartLan(std::string &error);
    bool StartVxi11(std::string &error);
    bool StartHislip(std::string &error);
    bool StartBroadcastPortmap(int replyFd, std::string &error);
    bool StartUsb(std::string &error);
    void StopTransports();
    bool SilentWhileOff() const;
    void LimitReceiveBuffer(int listenFd) const;
    void GoSilent();
    void MuteForGood();
    void ComeBackFromSilence();
    void ExecuteMessages(SSession &session);
    // Waits (with m_mutex held in `lock`) until no other link holds the lock.
    bool WaitForLock(std::unique_lock<std::mutex> &lock, std::int32_t lid, std::uint32_t timeoutMs,
                     const std::atomic<bool> &stop);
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
    std::int32_t m_lockOwner = 0; // the link holding the device lock, 0 for none
    std::condition_variable m_lockFreed;
    bool m_rawSlotTaken = false;
    std::condition_variable m_rawSlotFreed;
    std::atomic<bool> m_silent{false};
    std::atomic<bool> m_stoppedReading{false};

    bool m_vxi11Enabled = false;
    bool m_vxi11Refused = false; // port 111 could not be had: raw SCPI only, for good
    std::uint16_t m_vxiCorePort = 0;
    std::uint16_t m_vxiAbortPort = 0;
    std::unique_ptr<CListener> m_raw, m_vxiCore, m_vxiAbort, m_portmapTcp, m_portmapUdp, m_usb;
    std::unique_ptr<CListener> m_portmapBroadcast; // calls broadcast to the device's network
    std::unique_ptr<CHislipServer> m_hislipServer;   // its sessions, for the listener m_hislip
    std::unique_ptr<CListener> m_hislip;
};

} // namespace qvsim
