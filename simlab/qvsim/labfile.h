// The lab file: which simulated devices run, who they are and how they
// misbehave. JSON, read with nlohmann-json; every mistake is reported with
// the device and the field it concerns.
#pragma once

#include "legacyconfig.h"

#include <optional>
#include <string>
#include <vector>

namespace qvsim {

enum class EDeviceKind { Lan, Usb, Legacy };
enum class EToleratedError { None, FailSafe, NoSuitableMeas };

// Defaults a test can live with: a few seconds per phase. A LAN device stays
// off at least kMinLanRebootMs because the tool probes a rebooting LAN device
// at most once every 2 s and must see it gone at least once.
constexpr int kDefaultFlashTimeMs = 3000;
constexpr int kDefaultRebootTimeMs = 3000;
constexpr int kMinLanRebootMs = 3000;
constexpr int kMaxKnobMs = 3600 * 1000;
constexpr const char *kDefaultMaker = "Quendel&Vastrom";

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
    SLegacyConfig legacy; // the legacy driver's list entry, when it has one

    // The resource the device is known by: its USB or legacy resource, or
    // "TCPIP0::<address>::inst0::INSTR" for a LAN device.
    std::string VisaResource() const;
};

struct SLab {
    std::vector<SDeviceConfig> devices;
};

// Parses a lab; sourceName prefixes every error ("lab.json: device 'lan1': ...").
bool ParseLab(const std::string &text, const std::string &sourceName, SLab &lab, std::string &error);
bool LoadLab(const std::string &path, SLab &lab, std::string &error);

} // namespace qvsim
