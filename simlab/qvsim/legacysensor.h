// One entry of the legacy driver's device list as the simulator keeps it: a
// legacy sensor with its SCPI model and boot mode, or a USB instrument that
// the legacy driver lists too (it is on the list while it is on the USB bus).
#pragma once

#include "labfile.h"
#include "scpidevice.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qvsim {

// One result a sensor queues for the driver: its kind and the frame payload
// that follows the kind byte (busproto.h).
struct SLegacyResult {
    int kind = 0;
    std::string data;
};

class CLegacySensor {
public:
    CLegacySensor(const SDeviceConfig &config, std::string busDir);

    const SDeviceConfig &Config() const { return m_config; }
    const std::string &Name() const { return m_config.name; }
    bool IsSensor() const { return m_config.kind == EDeviceKind::Legacy; }

    bool OnList();
    // "<usable>\t<resource>\t<type>\t<serial>\n"
    std::string ListLine() const;
    // Counts the times the sensor left the list: a session opened before is dead.
    int Generation();

    // Runs one command; the results of a query, extra kinds first, string last.
    std::vector<SLegacyResult> Execute(const std::string &command);

    // The update engine's hold on the sensor: one update at a time.
    bool ClaimForUpdate();
    void ReleaseUpdate();
    void EnterBootMode();
    // Back on the list after its reset, with a new version or its old one.
    void Restart(const std::optional<std::string> &version);
    std::string FirmwareVersion();

private:
    SDeviceConfig m_config;
    const std::string m_busDir;
    std::mutex m_mutex;
    std::unique_ptr<CScpiDevice> m_scpi;
    bool m_bootMode = false;
    bool m_updating = false;
    int m_generation = 0;
};

// The payload of an extra result of the given kind.
std::string ExtraResultData(int kind);

} // namespace qvsim
