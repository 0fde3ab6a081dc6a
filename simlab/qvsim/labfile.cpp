/*
 * Turns a lab description, a JSON object with one "devices" list, into an SLab. ParseLab checks
 * the top level, reads each entry through ReadDevice, then CheckUnique; any problem is thrown as
 * SLabError carrying the source name, the device and the field, caught there and turned into the
 * error text, and the caller's lab is replaced only on success. ReadDevice works in a fixed order:
 * unknown fields, name, kind, legacy fields, identity, transport and timing knobs, the USB node,
 * since later steps test the kind and protocol flags set earlier. The remaining functions build a
 * LAN device's VISA resource and give each mDNS service its DNS-SD type, port and the word used in
 * the lab file.
 */
#include "labfile.h"

#include <arpa/inet.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

namespace qvsim {

namespace {
using nlohmann::json;

// Thrown inside the parser only, caught by ParseLab and turned into its error.
struct SLabError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Typed access to one device entry: every failure throws with the entry's location in front, and
// absent optional fields yield the fallback. It keeps a reference to the entry, which must outlive
// it.
class CDeviceReader {
public:
    CDeviceReader(const json &entry, std::string where) : m_entry(entry), m_where(std::move(where)) {}

    [[noreturn]] void Fail(const std::string &field, const std::string &what) const
    {
        throw SLabError(m_where + ": field '" + field + "': " + what);
    }

    bool Has(const char *field) const { return m_entry.contains(field); }
    const json &Value(const char *field) const { return m_entry.at(field); }

    // A field that is present must be a string even when optional; an empty string passes here.
    std::string Text(const char *field, bool required, const std::string &fallback = "") const
    {
        if (!Has(field)) {
            if (required)
                Fail(field, "is missing");
            return fallback;
        }
        const json &value = m_entry.at(field);
        if (!value.is_string())
            Fail(field, "must be a text");
        return value.get<std::string>();
    }

    // Identity fields end up in the comma-separated "*IDN?" answer.
    std::string IdentityText(const char *field, bool required, const std::string &fallback = "") const
    {
        // The fallback is checked as well, so an absent optional field needs a non-empty default.
        const std::string text = Text(field, required, fallback);
        if (text.empty())
            Fail(field, "must not be empty");
        // Any of these characters would split or break the "*IDN?" answer.
        if (text.find_first_of(",;\"\r\n") != std::string::npos)
            Fail(field, "must not hold a comma, semicolon, quote or line break");
        return text;
    }

    // Absent means false; fields defaulting to true are read as !Has(f) || Flag(f).
    bool Flag(const char *field) const
    {
        if (!Has(field))
            return false;
        const json &value = m_entry.at(field);
        if (!value.is_boolean())
            Fail(field, "must be true or false");
        return value.get<bool>();
    }

    int Milliseconds(const char *field, int fallback) const
    {
        if (!Has(field))
            return fallback;
        const json &value = m_entry.at(field);
        // Only JSON integers count: 1.5 or "100" fail.
        if (!value.is_number_integer() || value.get<long long>() < 0 || value.get<long long>() > kMaxKnobMs)
            Fail(field, "must be a whole number of milliseconds from 0 to " + std::to_string(kMaxKnobMs));
        return value.get<int>();
    }

    long long Count(const char *field, long long fallback, long long low, long long high) const
    {
        if (!Has(field))
            return fallback;
        const json &value = m_entry.at(field);
        // The range is inclusive at both ends.
        if (!value.is_number_integer() || value.get<long long>() < low || value.get<long long>() > high)
            Fail(field, "must be a whole number from " + std::to_string(low) + " to " + std::to_string(high));
        return value.get<long long>();
    }

private:
    const json &m_entry;
    std::string m_where;
};

// Every field a non-legacy entry may carry; legacy sensor fields are accepted through
// IsLegacyField instead.
const std::set<std::string> kKnownFields = {
    "name", "kind", "address", "discoverable", "resource", "maker", "model", "serial", "firmware",
    "answer_delay_ms", "flash_time_ms", "reboot_time_ms", "error_after_transfer", "drop_mid_transfer",
    "never_drops_off", "never_comes_back", "legacy_locked", "tolerated_error", "status_report",
    "no_status_report", "endless_answer", "off_mode", "transfer_rate_bytes_per_s", "vxi11_max_recv_size",
    "raw_single_client", "goes_silent_at", "stops_reading_after_bytes", "vxi11", "scpi_raw", "announce", "mdns_services",
    "usbtmc_interface", "usbtmc_termchar", "usbtmc_mode", "usbtmc_renumbers", "usbtmc_empty_reads",
    "usbtmc_sysfs_line_feed",
    "hislip", "hislip_port", "hislip_max_message_size", "hislip_refuse_version", "hislip_fatal_mid_transfer",
};
// Fields that are refused unless "hislip" is true.
constexpr const char *kHislipKnobs[] = {"hislip_port", "hislip_max_message_size", "hislip_refuse_version",
                                        "hislip_fatal_mid_transfer"};

// The kernel node of a USB device under qvsim-usbtmc.
void ReadUsbtmcNode(const CDeviceReader &reader, SDeviceConfig &device)
{
    static const char *const kFields[] = {"usbtmc_interface", "usbtmc_termchar", "usbtmc_mode",
                                          "usbtmc_renumbers", "usbtmc_empty_reads", "usbtmc_sysfs_line_feed"};
    // On any other kind each of these fields is an error, and the node keeps its defaults.
    if (device.kind != EDeviceKind::Usb) {
        for (const char *field : kFields)
            if (reader.Has(field))
                reader.Fail(field, "belongs to USB devices");
        return;
    }
    SUsbtmcNode &node = device.usbtmc;
    node.interfaceNumber = static_cast<int>(reader.Count("usbtmc_interface", 0, 0, 255));
    // Defaults to true when absent, as does usbtmc_sysfs_line_feed below.
    node.termChar = !reader.Has("usbtmc_termchar") || reader.Flag("usbtmc_termchar");
    node.renumbers = reader.Flag("usbtmc_renumbers");
    node.emptyReads = reader.Flag("usbtmc_empty_reads");
    node.sysfsLineFeed = !reader.Has("usbtmc_sysfs_line_feed") || reader.Flag("usbtmc_sysfs_line_feed");
    const std::string mode = reader.Text("usbtmc_mode", false, "0666");
    // Three octal digits with an optional leading 0: "600" and "0600" both parse in base 8 to 384.
    static const std::regex kMode("0?[0-7]{3}");
    if (!std::regex_match(mode, kMode))
        reader.Fail("usbtmc_mode", "must be permission bits in octal such as \"0600\", got \"" + mode + "\"");
    node.mode = static_cast<unsigned>(std::stoul(mode, nullptr, 8));
}

// The services mdns_services may name, matched by their word.
constexpr EMdnsService kAllMdnsServices[] = {EMdnsService::Lxi, EMdnsService::Vxi11, EMdnsService::ScpiRaw,
                                             EMdnsService::Hislip};

void ReadKind(const CDeviceReader &reader, SDeviceConfig &device, const SLabOptions &options)
{
    const std::string kind = reader.Text("kind", true);
    if (kind == "LAN") {
        device.kind = EDeviceKind::Lan;
        device.address = reader.Text("address", true);
        in_addr parsed{};
        if (inet_pton(AF_INET, device.address.c_str(), &parsed) != 1)
            reader.Fail("address", "must be a dotted IPv4 address such as 127.0.50.1, got \"" + device.address + "\"");
        // Simulated instruments (and their portmapper) stay on this machine:
        // an address on a real network would offer them to every host there.
        // Only a lab told that it runs inside a test network may leave loopback.
        if ((ntohl(parsed.s_addr) >> 24) != 127 && !options.testNetwork)
            reader.Fail("address", "must be a loopback address 127.x.y.z, got \"" + device.address +
                                       "\" (other addresses only inside a test network: qvsim --test-network)");
        device.discoverable = reader.Flag("discoverable");
        if (reader.Has("resource"))
            reader.Fail("resource", "belongs to USB devices; a LAN device is named by its address");
    } else if (kind == "USB") {
        device.kind = EDeviceKind::Usb;
        device.resource = reader.Text("resource", true);
        // USB with an optional number, one to four hex digits each for vendor and product, and a
        // serial of letters, digits, "_", "." and "-", e.g. USB0::0x1AB1::0x04CE::DS1ZA1::INSTR.
        static const std::regex kUsbResource(R"(USB\d*::0x[0-9A-Fa-f]{1,4}::0x[0-9A-Fa-f]{1,4}::[A-Za-z0-9_.-]+::INSTR)");
        if (!std::regex_match(device.resource, kUsbResource))
            reader.Fail("resource", "must read USB0::0x<vendor>::0x<product>::<serial>::INSTR, got \"" +
                                        device.resource + "\"");
        if (reader.Has("address"))
            reader.Fail("address", "belongs to LAN devices; a USB device is named by its resource");
        if (reader.Has("discoverable"))
            reader.Fail("discoverable", "belongs to LAN devices; USB devices are always on the bus");
    } else if (kind == "legacy") {
        // A legacy sensor gets its resource later, in ReadLegacyFields.
        device.kind = EDeviceKind::Legacy;
    } else {
        reader.Fail("kind", "must be \"LAN\", \"USB\" or \"legacy\", got \"" + kind + "\"");
    }
}

void ReadMdnsServices(const CDeviceReader &reader, SDeviceConfig &device)
{
    // Absent: one service per protocol the device serves, so this must run after those flags are
    // read; lxi is never added by default.
    if (!reader.Has("mdns_services")) {
        if (device.vxi11)
            device.mdnsServices.push_back(EMdnsService::Vxi11);
        if (device.scpiRaw)
            device.mdnsServices.push_back(EMdnsService::ScpiRaw);
        if (device.hislip)
            device.mdnsServices.push_back(EMdnsService::Hislip);
        return;
    }
    const json &words = reader.Value("mdns_services");
    // An empty list is allowed and leaves no services.
    if (!words.is_array())
        reader.Fail("mdns_services", "must be a list such as [\"vxi-11\", \"scpi-raw\"]");
    for (const auto &word : words) {
        // A word that is not a string matches nothing and is reported with the rest.
        const auto known = std::find_if(std::begin(kAllMdnsServices), std::end(kAllMdnsServices), [&](EMdnsService s) {
            return word.is_string() && word.get<std::string>() == MdnsServiceWord(s);
        });
        if (known == std::end(kAllMdnsServices))
            reader.Fail("mdns_services", "knows lxi, vxi-11, scpi-raw and hislip, got " + word.dump());
        // Repeated words are kept once, in order of first appearance.
        if (std::find(device.mdnsServices.begin(), device.mdnsServices.end(), *known) == device.mdnsServices.end())
            device.mdnsServices.push_back(*known);
    }
}

// How the device talks: its pace, its VXI-11 write size, its reboot.
void ReadTransportKnobs(const CDeviceReader &reader, SDeviceConfig &device)
{
    // Read for every kind, from 0 up to 2^40 bytes per second.
    device.transferRate = reader.Count("transfer_rate_bytes_per_s", kDefaultTransferRate, 0, 1LL << 40);
    // Devices that are not LAN refuse every LAN-only field and keep the defaults of the fields
    // below.
    if (device.kind != EDeviceKind::Lan) {
        for (const char *lanOnly : {"off_mode", "vxi11_max_recv_size", "raw_single_client", "vxi11", "scpi_raw", "announce",
                                    "mdns_services", "hislip", "hislip_port", "hislip_max_message_size",
                                    "hislip_refuse_version", "hislip_fatal_mid_transfer"})
            if (reader.Has(lanOnly))
                reader.Fail(lanOnly, "belongs to LAN devices");
        return;
    }
    device.maxRecvSize = static_cast<std::uint32_t>(
        reader.Count("vxi11_max_recv_size", kDefaultMaxRecvSize, kMinMaxRecvSize, kMaxMaxRecvSize));
    device.rawSingleClient = reader.Flag("raw_single_client");
    // vxi11, scpi_raw and announce default to on; hislip defaults to off.
    device.vxi11 = !reader.Has("vxi11") || reader.Flag("vxi11");
    device.scpiRaw = !reader.Has("scpi_raw") || reader.Flag("scpi_raw");
    device.announce = !reader.Has("announce") || reader.Flag("announce");
    device.hislip = reader.Flag("hislip");
    for (const char *knob : kHislipKnobs)
        if (reader.Has(knob) && !device.hislip)
            reader.Fail(knob, "needs \"hislip\": true");
    device.hislipPort = static_cast<std::uint16_t>(reader.Count("hislip_port", kDefaultHislipPort, 1, 65535));
    // Only a port clash when HiSLIP is on; without it hislip_port is refused above anyway.
    if (device.hislip && device.hislipPort == 5025)
        reader.Fail("hislip_port", "5025 is the device's raw SCPI port");
    device.hislipMaxMessage = static_cast<std::uint64_t>(reader.Count(
        "hislip_max_message_size", kDefaultHislipMaxMessage, kMinHislipMaxMessage, kMaxHislipMaxMessage));
    device.hislipRefuseVersion = reader.Flag("hislip_refuse_version");
    device.hislipFatalMidTransfer = reader.Flag("hislip_fatal_mid_transfer");
    // Reported against scpi_raw, though any of the three flags would cure it.
    if (!device.scpiRaw && !device.vxi11 && !device.hislip)
        reader.Fail("scpi_raw", "a LAN device serves at least one of raw SCPI, VXI-11 and HiSLIP");
    ReadMdnsServices(reader, device);
    // "silent" unless the field says otherwise.
    const std::string offMode = reader.Text("off_mode", false, "silent");
    if (offMode == "silent")
        device.offMode = EOffMode::Silent;
    else if (offMode == "refuse")
        device.offMode = EOffMode::Refuse;
    else
        reader.Fail("off_mode", "must be \"silent\" or \"refuse\", got \"" + offMode + "\"");
}

void ReadKnobs(const CDeviceReader &reader, SDeviceConfig &device)
{
    // Transport first, so the kind-based checks below see the same kind.
    ReadTransportKnobs(reader, device);
    device.answerDelayMs = reader.Milliseconds("answer_delay_ms", 0);
    device.flashTimeMs = reader.Milliseconds("flash_time_ms", kDefaultFlashTimeMs);
    device.rebootTimeMs = reader.Milliseconds("reboot_time_ms", kDefaultRebootTimeMs);
    // Only LAN devices have a minimum reboot time.
    if (device.kind == EDeviceKind::Lan && device.rebootTimeMs < kMinLanRebootMs)
        reader.Fail("reboot_time_ms", std::to_string(device.rebootTimeMs) + " is below " +
                                          std::to_string(kMinLanRebootMs) +
                                          ": the tool probes a rebooting LAN device only every 2 s");
    device.errorAfterTransfer = reader.Flag("error_after_transfer");
    device.dropMidTransfer = reader.Flag("drop_mid_transfer");
    device.neverDropsOff = reader.Flag("never_drops_off");
    device.neverComesBack = reader.Flag("never_comes_back");
    device.legacyLocked = reader.Flag("legacy_locked");
    device.noStatusReport = reader.Flag("no_status_report");
    device.endlessAnswer = reader.Flag("endless_answer");
    // Absent gives 0, while a given value must be at least 1.
    device.stopsReadingAfter =
        static_cast<std::uint64_t>(reader.Count("stops_reading_after_bytes", 0, 1, 1LL << 40));
    device.goesSilentAt = reader.Text("goes_silent_at", false);
    // Absent leaves the text empty; present, it must name something.
    if (reader.Has("goes_silent_at") && device.goesSilentAt.empty())
        reader.Fail("goes_silent_at", "must name a command such as \"SYST:ERR?\" or be \"transfer\"");
    if (reader.Has("status_report")) {
        // Read as required here so that a non-string value is reported rather than ignored.
        device.statusReport = reader.Text("status_report", true);
        if (device.statusReport->find('\n') != std::string::npos)
            reader.Fail("status_report", "must be one line; the device adds the line feed");
        if (device.noStatusReport)
            reader.Fail("status_report", "contradicts \"no_status_report\": true");
    }
    // Absent means "none"; the config keeps its default value then.
    const std::string tolerated = reader.Text("tolerated_error", false, "none");
    if (tolerated == "fail_safe")
        device.toleratedError = EToleratedError::FailSafe;
    else if (tolerated == "no_suitable_meas")
        device.toleratedError = EToleratedError::NoSuitableMeas;
    else if (tolerated != "none")
        reader.Fail("tolerated_error", "must be \"fail_safe\", \"no_suitable_meas\" or \"none\", got \"" +
                                           tolerated + "\"");
}

// The legacy driver's list: a legacy sensor's own fields, or a USB
// instrument that the legacy driver lists too.
bool IsLegacyField(const std::string &field)
{
    // Legacy-only fields and legacy_list_type pass the unknown-field check; whether they fit the
    // kind is checked later.
    const auto &only = LegacyOnlyFields();
    return field == "legacy_list_type" || std::find(only.begin(), only.end(), field) != only.end();
}

std::string LegacyListText(const CDeviceReader &reader, const char *field, bool mayBeEmpty)
{
    // Always required; mayBeEmpty only changes what CheckLegacyText accepts.
    const std::string text = reader.Text(field, true);
    const std::string problem = CheckLegacyText(text, mayBeEmpty);
    if (!problem.empty())
        reader.Fail(field, problem + ", got \"" + text + "\"");
    return text;
}

void ReadLegacySensor(const json &entry, const CDeviceReader &reader, SLegacyConfig &legacy)
{
    const auto &common = LegacyCommonFields();
    const auto &only = LegacyOnlyFields();
    // Stricter than the general check: a legacy sensor takes only the common and legacy-only
    // fields, so e.g. "model" from the general list may still be refused here.
    for (const auto &field : entry.items())
        if (std::find(common.begin(), common.end(), field.key()) == common.end() &&
            std::find(only.begin(), only.end(), field.key()) == only.end())
            reader.Fail(field.key(), "does not apply to a legacy sensor");
    legacy.listed = true;
    // The type may be empty, while a legacy sensor's resource may not.
    legacy.type = LegacyListText(reader, "type", true);
    // Defaults to true when absent.
    legacy.usable = !reader.Has("usable") || reader.Flag("usable");
    legacy.updateTimeMs = reader.Milliseconds("update_time_ms", kDefaultUpdateTimeMs);
    legacy.leastStateMs = reader.Milliseconds("least_state_ms", kDefaultLeastStateMs);
    legacy.rejectFirmware = reader.Flag("reject_firmware");
    legacy.oddStates = reader.Flag("odd_states");
    legacy.holdStatesUntilRead = reader.Flag("hold_states_until_read");
    legacy.updateOpenFails = reader.Flag("update_open_fails");
    legacy.updateNoSession = reader.Flag("update_no_session");
    if (!reader.Has("results_before_answer"))
        return;
    const json &kinds = entry.at("results_before_answer");
    if (!kinds.is_array())
        reader.Fail("results_before_answer", "must be a list such as [\"float\", \"binary\"]");
    for (const auto &name : kinds) {
        // Non-strings and names LegacyResultKind does not know both give -1 and fail.
        const int kind = name.is_string() ? LegacyResultKind(name.get<std::string>()) : -1;
        if (kind < 0)
            reader.Fail("results_before_answer", "knows binary, bitfield, status_bits, float_array, float, "
                                                 "average, min_max, long and counter, got " + name.dump());
        legacy.resultsBeforeAnswer.push_back(kind);
    }
}

void ReadLegacyFields(const json &entry, const CDeviceReader &reader, SDeviceConfig &device)
{
    if (device.kind == EDeviceKind::Legacy) {
        device.resource = LegacyListText(reader, "resource", false);
        ReadLegacySensor(entry, reader, device.legacy);
        return;
    }
    // Other kinds refuse legacy-only fields; a USB device may still appear in the legacy list
    // through legacy_list_type.
    for (const auto &field : LegacyOnlyFields())
        if (reader.Has(field.c_str()))
            reader.Fail(field, "belongs to legacy sensors (kind \"legacy\")");
    if (!reader.Has("legacy_list_type"))
        return;
    if (device.kind != EDeviceKind::Usb)
        reader.Fail("legacy_list_type", "belongs to USB devices: only they can show in the legacy driver's list");
    device.legacy.listed = true;
    device.legacy.type = LegacyListText(reader, "legacy_list_type", true);
}

SDeviceConfig ReadDevice(const json &entry, std::size_t index, const std::string &sourceName,
                         const SLabOptions &options)
{
    const std::string entryName = "device #" + std::to_string(index + 1);
    if (!entry.is_object())
        throw SLabError(sourceName + ": " + entryName + ": must be a JSON object");
    std::string where = sourceName + ": " + entryName;
    // Errors name the device when its name is a string, before the name itself is validated.
    if (entry.contains("name") && entry["name"].is_string())
        where = sourceName + ": device '" + entry["name"].get<std::string>() + "'";
    const CDeviceReader reader(entry, where);
    // Unknown fields fail first, before any field's value is looked at.
    for (const auto &field : entry.items())
        if (!kKnownFields.count(field.key()) && !IsLegacyField(field.key()))
            reader.Fail(field.key(), "is not a known field (typo?)");

    SDeviceConfig device;
    device.name = reader.Text("name", true);
    // The name must be one word: no blanks, tabs, line breaks or slashes.
    if (device.name.empty() || device.name.find_first_of(" \t\r\n/") != std::string::npos)
        reader.Fail("name", "must be a non-empty word without blanks or slashes");
    // The kind comes first: every later reader tests it.
    ReadKind(reader, device, options);
    ReadLegacyFields(entry, reader, device);
    // Only the maker has a default; model, serial and firmware are required.
    device.maker = reader.IdentityText("maker", false, kDefaultMaker);
    device.model = reader.IdentityText("model", true);
    device.serial = reader.IdentityText("serial", true);
    device.firmware = reader.IdentityText("firmware", true);
    ReadKnobs(reader, device);
    ReadUsbtmcNode(reader, device);
    return device;
}

// Names and resources get their own key prefixes so a name never clashes with a resource;
// resources are compared upper-cased, so "usb0::…" and "USB0::…" count as the same.
void CheckUnique(const SLab &lab, const std::string &sourceName)
{
    std::map<std::string, std::string> seen; // key -> device name
    auto claim = [&](const std::string &key, const SDeviceConfig &device, const std::string &field) {
        const auto [it, fresh] = seen.emplace(key, device.name);
        if (!fresh)
            throw SLabError(sourceName + ": device '" + device.name + "': field '" + field +
                            "': already used by device '" + it->second + "'");
    };
    for (const auto &device : lab.devices) {
        claim("name:" + device.name, device, "name");
        std::string resource = device.VisaResource();
        std::transform(resource.begin(), resource.end(), resource.begin(), ::toupper);
        // A LAN device's clash is reported on its address, since its resource is built from it.
        claim("resource:" + resource, device, device.kind == EDeviceKind::Lan ? "address" : "resource");
    }
}
} // namespace

std::string SDeviceConfig::VisaResource() const
{
    // USB and legacy devices carry their resource as written.
    if (kind != EDeviceKind::Lan)
        return resource;
    if (hislip && !vxi11)
        return "TCPIP0::" + address + "::hislip0" + (hislipPort != kDefaultHislipPort ? "," + std::to_string(hislipPort) : "") +
               "::INSTR";
    return "TCPIP0::" + address + "::inst0::INSTR";
}

bool ParseLab(const std::string &text, const std::string &sourceName, SLab &lab, std::string &error,
              const SLabOptions &options)
{
    try {
        // Parses into a local SLab; the caller's lab is assigned only after every check passed.
        const json root = json::parse(text);
        if (!root.is_object() || !root.contains("devices") || !root["devices"].is_array())
            throw SLabError(sourceName + ": the top level must be an object with a \"devices\" list");
        for (const auto &field : root.items())
            if (field.key() != "devices")
                throw SLabError(sourceName + ": top-level field '" + field.key() + "' is not known (typo?)");
        SLab parsed;
        // The index gives unnamed entries a 1-based label such as "device #3".
        for (std::size_t i = 0; i < root["devices"].size(); ++i)
            parsed.devices.push_back(ReadDevice(root["devices"][i], i, sourceName, options));
        // Checked after reading, so a bad entry is reported rather than an empty list.
        if (parsed.devices.empty())
            throw SLabError(sourceName + ": the \"devices\" list is empty");
        CheckUnique(parsed, sourceName);
        lab = std::move(parsed);
        return true;
    } catch (const json::parse_error &e) {
        error = sourceName + ": not valid JSON: " + e.what();
    } catch (const SLabError &e) {
        error = e.what();
    } catch (const json::exception &e) {
        error = sourceName + ": " + e.what();
    }
    return false;
}

bool LoadLab(const std::string &path, SLab &lab, std::string &error, const SLabOptions &options)
{
    // Read whole and in binary; the path serves as the source name in every error.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read lab file " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseLab(text.str(), path, lab, error, options);
}

const char *MdnsServiceType(EMdnsService service)
{
    // DNS-SD service types; a value outside the enum gives an empty string.
    switch (service) {
    case EMdnsService::Lxi: return "_lxi._tcp";
    case EMdnsService::Vxi11: return "_vxi-11._tcp";
    case EMdnsService::ScpiRaw: return "_scpi-raw._tcp";
    case EMdnsService::Hislip: return "_hislip._tcp";
    }
    return "";
}

std::uint16_t MdnsServicePort(EMdnsService service, const SDeviceConfig &device)
{
    switch (service) {
    // Fixed ports, except HiSLIP, which uses the device's configured port.
    case EMdnsService::Lxi: return 80;
    case EMdnsService::Vxi11: return 111;
    case EMdnsService::ScpiRaw: return 5025;
    case EMdnsService::Hislip: return device.hislipPort;
    }
    return 0;
}

const char *MdnsServiceWord(EMdnsService service)
{
    // The type without its leading underscore and protocol.
    switch (service) {
    // These words are what mdns_services in the lab file accepts.
    case EMdnsService::Lxi: return "lxi";
    case EMdnsService::Vxi11: return "vxi-11";
    case EMdnsService::ScpiRaw: return "scpi-raw";
    case EMdnsService::Hislip: return "hislip";
    }
    return "";
}

} // namespace qvsim
