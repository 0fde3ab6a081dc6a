#include "simdevice.h"

#include "netutil.h"
#include "oncrpc.h"
#include "transports.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sys/socket.h>
#include <unistd.h>

namespace qvsim {

namespace {
constexpr std::uint16_t kRawScpiPort = 5025;

// Binding port 111 needs root; said once for the whole lab, not per device.
void WarnNoRootOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        std::cerr << "qvsim: warning: port 111 (portmapper) needs root; LAN devices serve raw SCPI on port "
                  << kRawScpiPort << " only, no VXI-11\n";
    });
}
} // namespace

CSimDevice::CSimDevice(const SDeviceConfig &config, const SSimPaths &paths, CEventLog &events, CScheduler &scheduler)
    : m_config(config), m_paths(paths), m_events(events), m_scheduler(scheduler), m_scpi(config)
{
}

CSimDevice::~CSimDevice() { Stop(); }

nlohmann::json CSimDevice::Describe() const
{
    nlohmann::json json = {{"name", m_config.name},
                           {"kind", m_config.kind == EDeviceKind::Lan ? "LAN" : "USB"},
                           {"resource", m_config.VisaResource()}};
    if (m_config.kind == EDeviceKind::Lan) {
        json["address"] = m_config.address;
        json["vxi11"] = m_vxi11Enabled;
        json["vxi11_core_port"] = m_vxiCorePort;
        if (m_hislip)
            json["hislip_port"] = m_config.hislipPort;
    }
    return json;
}

bool CSimDevice::Start(std::string &error)
{
    if (!StartTransports(error))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = ELifeState::On;
    return true;
}

void CSimDevice::Stop()
{
    StopTransports();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = ELifeState::Off;
}

bool CSimDevice::StartTransports(std::string &error)
{
    const bool ok = m_config.kind == EDeviceKind::Lan ? StartLan(error) : StartUsb(error);
    if (!ok)
        StopTransports();
    return ok;
}

bool CSimDevice::StartLan(std::string &error)
{
    if (m_config.scpiRaw) {
        const SSocketResult raw = ListenTcp(m_config.address, kRawScpiPort);
        if (raw.fd < 0) {
            error = "device '" + m_config.name + "': " + raw.message;
            return false;
        }
        LimitReceiveBuffer(raw.fd);
        m_raw = std::make_unique<CListener>();
        m_raw->StartStream(raw.fd, [this](int fd, const std::atomic<bool> &stop) { ServeRawScpi(*this, fd, stop); });
    }
    if (m_config.vxi11 && !m_vxi11Refused && !StartVxi11(error))
        return false;
    if (m_config.hislip && !StartHislip(error))
        return false;
    if (m_config.discoverable && !m_paths.busDir.empty()) {
        std::ofstream marker(LanMarkerPath(), std::ios::trunc);
        if (!marker) {
            error = "device '" + m_config.name + "': cannot create " + LanMarkerPath();
            return false;
        }
    }
    return true;
}

bool CSimDevice::StartVxi11(std::string &error)
{
    const SSocketResult pmapTcp = ListenTcp(m_config.address, qvrpc::kPortmapPort);
    if (pmapTcp.fd < 0) {
        m_vxi11Refused = true;
        if (pmapTcp.error == EACCES) {
            WarnNoRootOnce();
        } else {
            std::cerr << "qvsim: warning: device '" << m_config.name << "': " << pmapTcp.message
                      << (pmapTcp.error == EADDRINUSE ? " (is an rpcbind running?)" : "")
                      << "; it serves raw SCPI only, no VXI-11\n";
            m_events.Emit("warning", {{"device", m_config.name}, {"text", "no VXI-11: " + pmapTcp.message}});
        }
        return true;
    }
    const SSocketResult pmapUdp = BindUdp(m_config.address, qvrpc::kPortmapPort);
    const SSocketResult core = ListenTcp(m_config.address, 0);
    const SSocketResult abortChannel = ListenTcp(m_config.address, 0);
    for (const SSocketResult *result : {&pmapUdp, &core, &abortChannel}) {
        if (result->fd < 0) {
            error = "device '" + m_config.name + "': " + result->message;
            for (int fd : {pmapTcp.fd, pmapUdp.fd, core.fd, abortChannel.fd})
                if (fd >= 0)
                    close(fd);
            return false;
        }
    }
    LimitReceiveBuffer(core.fd);
    m_vxiCorePort = LocalPort(core.fd);
    m_vxiAbortPort = LocalPort(abortChannel.fd);
    auto serve = [this](void (*loop)(CSimDevice &, int, const std::atomic<bool> &)) {
        return [this, loop](int fd, const std::atomic<bool> &stop) { loop(*this, fd, stop); };
    };
    m_vxiCore = std::make_unique<CListener>();
    m_vxiCore->StartStream(core.fd, serve(ServeVxiCore));
    m_vxiAbort = std::make_unique<CListener>();
    m_vxiAbort->StartStream(abortChannel.fd, serve(ServeVxiAbort));
    m_portmapTcp = std::make_unique<CListener>();
    m_portmapTcp->StartStream(pmapTcp.fd, serve(ServePortmapTcp));
    m_portmapUdp = std::make_unique<CListener>();
    m_portmapUdp->StartDatagram(pmapUdp.fd, [this](int fd, const std::atomic<bool> &stop) {
        ServePortmapUdp(*this, fd, fd, stop);
    });
    m_vxi11Enabled = true;
    return StartBroadcastPortmap(pmapUdp.fd, error);
}

bool CSimDevice::StartHislip(std::string &error)
{
    const SSocketResult listen = ListenTcp(m_config.address, m_config.hislipPort);
    if (listen.fd < 0) {
        error = "device '" + m_config.name + "': HiSLIP: " + listen.message;
        return false;
    }
    LimitReceiveBuffer(listen.fd);
    m_hislipServer = std::make_unique<CHislipServer>(*this);
    m_hislip = std::make_unique<CListener>();
    m_hislip->StartStream(listen.fd, [this](int fd, const std::atomic<bool> &stop) { m_hislipServer->Serve(fd, stop); });
    return true;
}

// Many devices of one namespace share the broadcast address: each binds it
// (SO_REUSEADDR) and each gets its own copy of a broadcast call.
bool CSimDevice::StartBroadcastPortmap(int replyFd, std::string &error)
{
    if (!m_paths.testNetwork || !m_config.announce)
        return true;
    const std::string broadcast = BroadcastAddressOf(m_config.address);
    if (broadcast.empty())
        return true; // loopback: there is no broadcast to answer
    const SSocketResult udp = BindUdp(broadcast, qvrpc::kPortmapPort);
    if (udp.fd < 0) {
        error = "device '" + m_config.name + "': " + udp.message;
        return false;
    }
    m_portmapBroadcast = std::make_unique<CListener>();
    m_portmapBroadcast->StartDatagram(udp.fd, [this, replyFd](int fd, const std::atomic<bool> &stop) {
        ServePortmapUdp(*this, fd, replyFd, stop);
    });
    return true;
}

bool CSimDevice::StartUsb(std::string &error)
{
    const SSocketResult usb = ListenUnix(UsbSocketPath());
    if (usb.fd < 0) {
        error = "device '" + m_config.name + "': " + usb.message;
        return false;
    }
    m_usb = std::make_unique<CListener>();
    m_usb->StartStream(usb.fd, [this](int fd, const std::atomic<bool> &stop) { ServeUsb(*this, fd, stop); });
    return true;
}

void CSimDevice::StopTransports()
{
    // Leave the bus first, so nobody finds a device that no longer answers.
    if (m_config.kind == EDeviceKind::Usb && m_usb)
        unlink(UsbSocketPath().c_str());
    if (m_config.kind == EDeviceKind::Lan && m_config.discoverable && !m_paths.busDir.empty())
        unlink(LanMarkerPath().c_str());
    // The broadcast listener replies through the device's own portmapper
    // socket: it stops first.
    for (auto *listener : {&m_portmapBroadcast, &m_raw, &m_vxiCore, &m_vxiAbort, &m_portmapTcp, &m_portmapUdp, &m_usb,
                           &m_hislip})
        listener->reset();
    m_hislipServer.reset();
    m_vxi11Enabled = false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_links.clear();
}

// A slow device has a small TCP window, as a real one: a client's large
// write then waits for the device instead of vanishing into kernel buffers.
// So has one that stops reading: its window then shuts.
void CSimDevice::LimitReceiveBuffer(int listenFd) const
{
    constexpr int kSlowDeviceReceiveBuffer = 64 * 1024;
    if (m_config.transferRate > 0 || m_config.stopsReadingAfter > 0)
        setsockopt(listenFd, SOL_SOCKET, SO_RCVBUF, &kSlowDeviceReceiveBuffer, sizeof kSlowDeviceReceiveBuffer);
}

std::string CSimDevice::UsbSocketPath() const { return m_paths.busDir + "/usb/" + m_config.resource; }

std::string CSimDevice::LanMarkerPath() const { return m_paths.busDir + "/lan/" + m_config.VisaResource(); }

void CSimDevice::ConnectionClosed(const char *transport)
{
    m_events.Emit("connection_closed", {{"device", m_config.name}, {"transport", transport}});
}

void CSimDevice::ConnectionOpened(const char *transport)
{
    m_events.Emit("connection_opened", {{"device", m_config.name}, {"transport", transport}});
}

void CSimDevice::BroadcastCallSeen(const std::string &from)
{
    m_events.Emit("portmap_broadcast", {{"device", m_config.name}, {"from", from}});
}

bool CSimDevice::SilentWhileOff() const
{
    return m_config.kind == EDeviceKind::Lan && m_config.offMode == EOffMode::Silent;
}

// As a host that is gone: the listeners stay but take no connection (connects
// hang), open connections stay but nothing is answered, the device leaves
// the bus directory. Pending answers and links of this life are lost.
void CSimDevice::GoSilent()
{
    if (m_config.discoverable && !m_paths.busDir.empty())
        unlink(LanMarkerPath().c_str());
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_silent = true;
        for (auto &link : m_links)
            link.second->output.clear();
    }
    for (auto *listener : {&m_raw, &m_vxiCore, &m_vxiAbort, &m_portmapTcp, &m_hislip})
        if (*listener)
            (*listener)->Pause();
}

// The rebooted device knows nothing of the old connections: they are reset.
void CSimDevice::ComeBackFromSilence()
{
    for (auto *listener : {&m_raw, &m_vxiCore, &m_vxiAbort, &m_portmapTcp, &m_hislip})
        if (*listener)
            (*listener)->ResetConnections();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_links.clear();
        m_lockOwner = 0;
        m_silent = false;
    }
    for (auto *listener : {&m_raw, &m_vxiCore, &m_vxiAbort, &m_portmapTcp, &m_hislip})
        if (*listener)
            (*listener)->Resume();
    if (m_config.discoverable && !m_paths.busDir.empty())
        std::ofstream(LanMarkerPath(), std::ios::trunc);
}

void CSimDevice::OnFlashDone()
{
    if (m_config.neverDropsOff) {
        // Stays on its old firmware, reporting an update in progress, for good.
        m_events.Emit("state", {{"device", m_config.name}, {"state", "stuck_flashing"}});
        return;
    }
    if (SilentWhileOff())
        GoSilent();
    else
        StopTransports();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state = ELifeState::Gone;
    }
    m_events.Emit("state", {{"device", m_config.name}, {"state", "gone"}});
    if (m_config.neverComesBack)
        return;
    m_scheduler.After(m_config.rebootTimeMs, [this] { OnRebootDone(); });
}

void CSimDevice::OnRebootDone()
{
    std::string version;
    std::string outcome;
    bool installed = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::string before = m_scpi.FirmwareVersion();
        version = m_scpi.CompleteUpdate();
        installed = version != before;
        outcome = m_scpi.LastOutcome();
    }
    std::string error;
    if (SilentWhileOff()) {
        ComeBackFromSilence();
    } else if (!StartTransports(error)) {
        std::cerr << "qvsim: error: " << error << "; the device stays off\n";
        m_events.Emit("error", {{"device", m_config.name}, {"text", error}});
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state = ELifeState::On;
    }
    m_events.Emit("state", {{"device", m_config.name}, {"state", "back"}, {"version", version}});
    if (installed)
        m_events.Emit("version_installed", {{"device", m_config.name}, {"version", version}});
    m_events.Emit("update_report", {{"device", m_config.name}, {"report", outcome}});
}

} // namespace qvsim
