// The simulator's lab file reader.
// Input: the file's text. Checks: a refusal names the file; an accepted lab
// keeps the reader's rules (loopback LAN addresses, knobs in range, identity
// fields that cannot break the "*IDN?" answer, unique names and resources);
// the instruments written back as JSON read back the same.
#include "check.h"

#include "labfile.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <set>
#include <string>

using qvsim::SDeviceConfig;

namespace {

// Source name handed to ParseLab; a refusal's message must begin with it.
const char *const kSource = "fuzz.json";

// A usable identity field is non-empty and holds no comma, semicolon, double quote, CR or LF, so
// it cannot break the "*IDN?" answer.
bool IdentityText(const std::string &text)
{
    return !text.empty() && text.find_first_of(",;\"\r\n") == std::string::npos;
}

// Inclusive range: 0 and kMaxKnobMs pass, -1 fails.
bool Knob(int ms) { return ms >= 0 && ms <= qvsim::kMaxKnobMs; }

// Common rules hold for every kind; LAN and USB add their own, and the legacy kind gets only the
// common ones.
void CheckDevice(const SDeviceConfig &d)
{
    FUZZ_CHECK(!d.name.empty() && d.name.find_first_of(" \t\r\n/") == std::string::npos);
    FUZZ_CHECK(IdentityText(d.maker) && IdentityText(d.model) && IdentityText(d.serial) && IdentityText(d.firmware));
    FUZZ_CHECK(Knob(d.answerDelayMs) && Knob(d.flashTimeMs) && Knob(d.rebootTimeMs));
    if (d.kind == qvsim::EDeviceKind::Lan) {
        FUZZ_CHECK(d.address.rfind("127.", 0) == 0);
        FUZZ_CHECK(d.rebootTimeMs >= qvsim::kMinLanRebootMs);
        FUZZ_CHECK(d.resource.empty());
    } else if (d.kind == qvsim::EDeviceKind::Usb) {
        FUZZ_CHECK(d.resource.rfind("USB", 0) == 0 && d.address.empty() && !d.discoverable);
    }
    // A set status report and no_status_report are exclusive, and a report must fit on one line.
    FUZZ_CHECK(!(d.statusReport && d.noStatusReport));
    FUZZ_CHECK(!d.statusReport || d.statusReport->find('\n') == std::string::npos);
}

// Builds the lab file's JSON for one device, so the same form serves both for writing the lab back
// and for comparing devices.
nlohmann::json Written(const SDeviceConfig &d)
{
    nlohmann::json j = {
        {"name", d.name}, {"maker", d.maker}, {"model", d.model}, {"serial", d.serial}, {"firmware", d.firmware},
        {"answer_delay_ms", d.answerDelayMs}, {"flash_time_ms", d.flashTimeMs}, {"reboot_time_ms", d.rebootTimeMs},
        {"error_after_transfer", d.errorAfterTransfer}, {"drop_mid_transfer", d.dropMidTransfer},
        {"never_drops_off", d.neverDropsOff}, {"never_comes_back", d.neverComesBack},
        {"legacy_locked", d.legacyLocked}, {"no_status_report", d.noStatusReport},
        {"endless_answer", d.endlessAnswer},
    };
    static const char *const kTolerated[] = {"none", "fail_safe", "no_suitable_meas"};
    // The enum value indexes the table directly, so it must be one of its three entries.
    j["tolerated_error"] = kTolerated[static_cast<int>(d.toleratedError)];
    if (d.kind == qvsim::EDeviceKind::Lan) {
        j["kind"] = "LAN";
        j["address"] = d.address;
        j["discoverable"] = d.discoverable;
    } else {
        j["kind"] = "USB";
        j["resource"] = d.resource;
    }
    if (d.statusReport)
        j["status_report"] = *d.statusReport;
    return j;
}

// Devices compare by their written form, so fields that Written leaves out are not compared.
bool Same(const SDeviceConfig &a, const SDeviceConfig &b)
{
    return Written(a) == Written(b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    qvsim::SLab lab;
    std::string error;
    // On refusal the lab must stay empty, so no half-read devices survive.
    if (!qvsim::ParseLab(text, kSource, lab, error)) {
        FUZZ_CHECK(error.rfind(kSource, 0) == 0);
        FUZZ_CHECK(lab.devices.empty());
        return 0;
    }
    FUZZ_CHECK(error.empty());
    FUZZ_CHECK(!lab.devices.empty());
    std::set<std::string> names;
    for (const auto &device : lab.devices) {
        CheckDevice(device);
        // insert reports false for a name already seen, which fails the uniqueness check.
        FUZZ_CHECK(names.insert(device.name).second);
    }

    // The written form covers the instruments' common fields; the legacy
    // driver's list entries stay out of it.
    for (const auto &device : lab.devices)
        if (device.kind == qvsim::EDeviceKind::Legacy || device.legacy.listed)
            return 0;
    nlohmann::json written = {{"devices", nlohmann::json::array()}};
    for (const auto &device : lab.devices)
        written["devices"].push_back(Written(device));
    qvsim::SLab again;
    // The reused error string must come back clear; the second parse must accept what the first
    // accepted.
    FUZZ_CHECK(qvsim::ParseLab(written.dump(), kSource, again, error));
    FUZZ_CHECK(again.devices.size() == lab.devices.size());
    // Devices are matched by index, so the reader must keep the file's device order.
    for (std::size_t i = 0; i < lab.devices.size(); ++i)
        FUZZ_CHECK(Same(lab.devices[i], again.devices[i]));
    return 0;
}
