// The lab file: which simulated devices run, who they are and how they
// misbehave. JSON, read with nlohmann-json; every mistake is reported with
// the device and the field it concerns.
#pragma once

#include "legacyconfig.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvsim {

enum class EDeviceKind { Lan, Usb, Legacy };
enum class EToleratedError { None, FailSafe, NoSuitableMeas };
// How a LAN device is off while it reboots: silent as a host that is gone
// (connects hang, open connections go dead), or refusing connections at once.
enum class EOffMode { Silent, Refuse };

// Defaults a test can live with: a few seconds per phase. A LAN device stays
// off at least kMinLanRebootMs because the tool probes a rebooting LAN device
// at most once every 2 s and must see it gone at least once.
constexpr int kDefaultFlashTimeMs = 3000;
constexpr int kDefaultRebootTimeMs = 3000;
constexpr int kMinLanRebootMs = 3000;
constexpr int kMaxKnobMs = 3600 * 1000;
constexpr const char *kDefaultMaker = "Quendel&Vastrom";
// A device takes its input at this pace: a 1 MB image takes about 3.5 s.
constexpr long long kDefaultTransferRate = 300000;
// The largest device_write a VXI-11 client is told to send (its maxRecvSize).
constexpr long long kDefaultMaxRecvSize = 64 * 1024;
constexpr long long kMinMaxRecvSize = 1024; // the least VXI-11 allows
constexpr long long kMaxMaxRecvSize = 16 * 1024 * 1024;

// HiSLIP: the port (IVI-6.1's own by default) and the largest message the
// server takes, which it tells the client in AsyncMaximumMessageSizeResponse.
constexpr long long kDefaultHislipPort = 4880;
constexpr long long kDefaultHislipMaxMessage = 1024 * 1024;
constexpr long long kMinHislipMaxMessage = 256;
constexpr long long kMaxHislipMaxMessage = 1LL << 30;

// The mDNS service types a LAN device can announce.
enum class EMdnsService { Lxi, Vxi11, ScpiRaw, Hislip };

// How qvsim-usbtmc shows a USB device as a kernel usbtmc node.
struct SUsbtmcNode {
    int interfaceNumber = 0;     // bInterfaceNumber of its USBTMC interface
    bool termChar = true;        // the interface can end a read at a termination character
    unsigned mode = 0666;        // the node's permission bits (0600: root only, as without a udev rule)
    bool renumbers = false;      // back from a reboot under a node number it never had
    bool emptyReads = false;     // every answer reaches the client as a read of 0 bytes
    bool sysfsLineFeed = true;   // sysfs values end with a line feed, as the kernel's do
};

struct SDeviceConfig {
    std::string name;
    EDeviceKind kind = EDeviceKind::Lan;
    std::string address;  // LAN: IPv4 address the device listens on
    bool discoverable = false;
    std::string resource; // USB: canonical VISA resource string; legacy: its list resource
    std::string maker = kDefaultMaker;
    std::string model;
    std::string serial;
    std::string firmware;

    int answerDelayMs = 0;
    int flashTimeMs = kDefaultFlashTimeMs;
    int rebootTimeMs = kDefaultRebootTimeMs;
    bool errorAfterTransfer = false;
    bool dropMidTransfer = false;
    bool neverDropsOff = false;
    bool neverComesBack = false;
    bool legacyLocked = false;
    EToleratedError toleratedError = EToleratedError::None;
    std::optional<std::string> statusReport;
    bool noStatusReport = false;
    bool endlessAnswer = false;
    // Stops answering for good at the first message holding this text, or
    // "transfer": half-way through a download; empty = never.
    std::string goesSilentAt;
    // Stops reading for good once it has taken this many bytes of a
    // download's data (0 = never): its connections stay open, the client's
    // writes wait on a shut TCP window, a VXI-11 device_write never returns.
    std::uint64_t stopsReadingAfter = 0;
    EOffMode offMode = EOffMode::Silent;               // LAN only; USB devices leave the bus
    long long transferRate = kDefaultTransferRate;     // bytes per second; 0 = as fast as it comes
    std::uint32_t maxRecvSize = kDefaultMaxRecvSize;   // VXI-11
    bool rawSingleClient = false; // raw SCPI serves one connection at a time, the next waits
    bool vxi11 = true;            // LAN: serves VXI-11 and its portmapper (false: raw SCPI only)
    bool scpiRaw = true;          // LAN: serves raw SCPI on 5025 (false: an instrument of VXI-11 or HiSLIP alone)
    // LAN: serves HiSLIP on its own port, with its own faults: a server that
    // refuses the client's protocol version (FatalError at Initialize), and
    // one that ends the session with a FatalError half-way through a download.
    bool hislip = false;
    std::uint16_t hislipPort = kDefaultHislipPort;
    std::uint64_t hislipMaxMessage = kDefaultHislipMaxMessage;
    bool hislipRefuseVersion = false;
    bool hislipFatalMidTransfer = false;
    // LAN, in a test network only: answers the portmapper's broadcast and
    // announces mdnsServices; false: neither, as a device switched off.
    bool announce = true;
    std::vector<EMdnsService> mdnsServices; // default: what the device serves (VXI-11, raw SCPI)
    SLegacyConfig legacy; // the legacy driver's list entry, when it has one
    SUsbtmcNode usbtmc;   // USB: the kernel node qvsim-usbtmc makes for it (qvsim itself ignores it)

    // The resource the device is known by: its USB or legacy resource, or
    // "TCPIP0::<address>::inst0::INSTR" for a LAN device, "...::hislip0::INSTR"
    // (",<port>" after hislip0 off 4880) for one that serves HiSLIP but no VXI-11.
    std::string VisaResource() const;
};

struct SLab {
    std::vector<SDeviceConfig> devices;
};

struct SLabOptions {
    // The lab runs inside a test network of network namespaces: LAN devices
    // may have addresses that are not loopback. Without it they may not, so a
    // lab started by mistake never offers fake instruments on a real network.
    bool testNetwork = false;
};

// Parses a lab; sourceName prefixes every error ("lab.json: device 'lan1': ...").
bool ParseLab(const std::string &text, const std::string &sourceName, SLab &lab, std::string &error,
              const SLabOptions &options = {});
bool LoadLab(const std::string &path, SLab &lab, std::string &error, const SLabOptions &options = {});

// The DNS-SD type of a service ("_scpi-raw._tcp") and the lab file's word for it ("scpi-raw").
const char *MdnsServiceType(EMdnsService service);
const char *MdnsServiceWord(EMdnsService service);
// The port a device announces a service with: lxi 80 (the web page), vxi-11
// 111 (the portmapper), scpi-raw 5025, hislip its HiSLIP port (4880).
std::uint16_t MdnsServicePort(EMdnsService service, const SDeviceConfig &device);

} // namespace qvsim
