// Lab files: what is accepted, and that every mistake names device and field.
#include "labfile.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

// A LAN device that passes every check. Tests copy it and then spoil or extend one field at a
// time.
nlohmann::json GoodLan()
{
    return {{"name", "lan1"}, {"kind", "LAN"}, {"address", "127.0.10.1"}, {"discoverable", true},
            {"model", "XLC2-18"}, {"serial", "100001"}, {"firmware", "1.0.0"}};
}

// A USB device with a full VISA resource, valid as it stands.
nlohmann::json GoodUsb()
{
    return {{"name", "usb1"}, {"kind", "USB"}, {"resource", "USB0::0x3E71::0x0123::100002::INSTR"},
            {"model", "XLD-33"}, {"serial", "100002"}, {"firmware", "1.0.0"}};
}

// A legacy sensor with its resource, type and identity fields, valid as it stands.
nlohmann::json GoodLegacy()
{
    return {{"name", "leg1"}, {"kind", "legacy"}, {"resource", "USB::0x3E71::0x00A1::100003"},
            {"type", "XLA-Z17"}, {"model", "XLA-Z17"}, {"serial", "100003"}, {"firmware", "1.0.0"}};
}

// Parses the JSON as text under the file name "lab.json"; the mistakes test checks that every
// error message starts with that name.
bool Parse(const nlohmann::json &lab, qvsim::SLab &out, std::string &error)
{
    return qvsim::ParseLab(lab.dump(), "lab.json", out, error);
}

TEST(LabFile, ReadsDevicesWithDefaults)
{
    nlohmann::json usb = GoodUsb();
    usb["answer_delay_ms"] = 250;
    usb["tolerated_error"] = "no_suitable_meas";
    usb["status_report"] = "\"hello\"";
    qvsim::SLab lab;
    std::string error;
    // The error text is printed on failure, so a broken default shows why it failed.
    ASSERT_TRUE(Parse({{"devices", {GoodLan(), usb}}}, lab, error)) << error;
    ASSERT_EQ(lab.devices.size(), 2u);
    const auto &lan = lab.devices[0];
    // maker is not in the input; the parser fills it in.
    EXPECT_EQ(lan.maker, "Quendel&Vastrom");
    // A LAN device's VISA resource is built from its address. The USB device below keeps the
    // resource it was given.
    EXPECT_EQ(lan.VisaResource(), "TCPIP0::127.0.10.1::inst0::INSTR");
    EXPECT_EQ(lan.flashTimeMs, qvsim::kDefaultFlashTimeMs);
    // Only a lower bound is checked for the LAN reboot time, because all the default has to do is
    // meet kMinLanRebootMs.
    EXPECT_GE(lan.rebootTimeMs, qvsim::kMinLanRebootMs);
    EXPECT_EQ(lan.offMode, qvsim::EOffMode::Silent);
    EXPECT_EQ(lan.transferRate, qvsim::kDefaultTransferRate);
    EXPECT_EQ(lan.maxRecvSize, qvsim::kDefaultMaxRecvSize);
    EXPECT_FALSE(lan.rawSingleClient);
    const auto &dev = lab.devices[1];
    EXPECT_EQ(dev.VisaResource(), "USB0::0x3E71::0x0123::100002::INSTR");
    EXPECT_EQ(dev.answerDelayMs, 250);
    EXPECT_EQ(dev.toleratedError, qvsim::EToleratedError::NoSuitableMeas);
    // status_report is kept as raw text, quotes included.
    EXPECT_EQ(dev.statusReport.value_or(""), "\"hello\"");
}

TEST(LabFile, TransportKnobsAreRead)
{
    nlohmann::json lan = GoodLan();
    lan["off_mode"] = "refuse";
    lan["transfer_rate_bytes_per_s"] = 0;
    lan["vxi11_max_recv_size"] = 4096;
    lan["raw_single_client"] = true;
    // hislip turns the HiSLIP server on. The other hislip_ fields are accepted only together with
    // it, as the mistakes test shows.
    lan["hislip"] = true;
    lan["hislip_port"] = 4881;
    lan["hislip_max_message_size"] = 4096;
    lan["hislip_fatal_mid_transfer"] = true;
    qvsim::SLab lab;
    std::string error;
    ASSERT_TRUE(Parse({{"devices", {lan}}}, lab, error)) << error;
    // hislip_refuse_version was not set, so it stays false.
    EXPECT_TRUE(lab.devices[0].hislip && lab.devices[0].hislipFatalMidTransfer && !lab.devices[0].hislipRefuseVersion);
    EXPECT_EQ(lab.devices[0].hislipPort, 4881);
    EXPECT_EQ(lab.devices[0].hislipMaxMessage, 4096u);
    using S = qvsim::EMdnsService;
    // Without an mdns_services list, the served services are announced in the order VXI-11, raw
    // SCPI, HiSLIP.
    EXPECT_EQ(lab.devices[0].mdnsServices, (std::vector<S>{S::Vxi11, S::ScpiRaw, S::Hislip}))
        << "a HiSLIP device announces it unless told otherwise";
    EXPECT_EQ(lab.devices[0].offMode, qvsim::EOffMode::Refuse);
    EXPECT_EQ(lab.devices[0].transferRate, 0);
    lan["scpi_raw"] = false;
    lan["vxi11"] = false;
    // The same lab and error are reused. Parsing again replaces the devices, so devices[0] is the
    // re-parsed one.
    ASSERT_TRUE(Parse({{"devices", {lan}}}, lab, error)) << error;
    EXPECT_EQ(lab.devices[0].mdnsServices, (std::vector<S>{S::Hislip})) << "a HiSLIP-only device announces HiSLIP alone";
    EXPECT_EQ(lab.devices[0].maxRecvSize, 4096u);
    EXPECT_TRUE(lab.devices[0].rawSingleClient);

    nlohmann::json usb = GoodUsb();
    usb["usbtmc_interface"] = 3;
    // The node mode is given as an octal string and read as the number 0600u.
    usb["usbtmc_mode"] = "0600";
    usb["usbtmc_termchar"] = false;
    usb["usbtmc_sysfs_line_feed"] = false;
    ASSERT_TRUE(Parse({{"devices", {usb}}}, lab, error)) << error;
    EXPECT_EQ(lab.devices[0].usbtmc.interfaceNumber, 3);
    EXPECT_EQ(lab.devices[0].usbtmc.mode, 0600u);
    EXPECT_FALSE(lab.devices[0].usbtmc.termChar);
    EXPECT_FALSE(lab.devices[0].usbtmc.sysfsLineFeed);
    // usbtmc_renumbers was not set and defaults to false.
    EXPECT_FALSE(lab.devices[0].usbtmc.renumbers);
}

TEST(LabFile, OnlyATestNetworkLeavesLoopbackAndDevicesSayWhatTheyAnnounce)
{
    nlohmann::json all = GoodLan();
    all["address"] = "198.18.1.10";
    // The list holds "lxi" twice. The parsed list keeps each service once, in the order first
    // seen.
    all["mdns_services"] = {"lxi", "vxi-11", "scpi-raw", "hislip", "lxi"};
    nlohmann::json rawOnly = GoodLan();
    rawOnly["name"] = "lan2";
    rawOnly["address"] = "198.18.1.11";
    rawOnly["vxi11"] = false;
    nlohmann::json off = GoodLan();
    off["name"] = "lan3";
    off["address"] = "127.0.10.3";
    off["announce"] = false;
    const nlohmann::json labFile = {{"devices", {all, rawOnly, off}}};
    qvsim::SLab lab;
    std::string error;
    // Without options only 127.x.y.z addresses are accepted. The error names the first offending
    // device and field and points to the option.
    EXPECT_FALSE(Parse(labFile, lab, error));
    EXPECT_NE(error.find("device 'lan1': field 'address': must be a loopback address 127.x.y.z, got \"198.18.1.10\" "
                         "(other addresses only inside a test network: qvsim --test-network)"),
              std::string::npos) << error;
    // SLabOptions{true} allows the non-loopback addresses, so all three devices parse.
    ASSERT_TRUE(qvsim::ParseLab(labFile.dump(), "lab.json", lab, error, qvsim::SLabOptions{true})) << error;
    using S = qvsim::EMdnsService;
    EXPECT_EQ(lab.devices[0].mdnsServices, (std::vector<S>{S::Lxi, S::Vxi11, S::ScpiRaw, S::Hislip}));
    EXPECT_TRUE(lab.devices[0].vxi11 && lab.devices[0].announce);
    // With vxi11 off and no explicit list, only the raw SCPI service is announced.
    EXPECT_EQ(lab.devices[1].mdnsServices, (std::vector<S>{S::ScpiRaw})) << "raw only: announces what it serves";
    EXPECT_FALSE(lab.devices[1].vxi11);
    // With announce false the service list is still filled with its defaults; announce is a
    // separate switch.
    EXPECT_EQ(lab.devices[2].mdnsServices, (std::vector<S>{S::Vxi11, S::ScpiRaw}));
    EXPECT_FALSE(lab.devices[2].announce);
}

TEST(LabFile, MistakesNameTheDeviceAndTheField)
{
    // One spoiled lab: a label for the failure output, a change made to the LAN or USB copy, and a
    // fragment that the error must contain.
    struct SCase {
        const char *what;
        std::function<void(nlohmann::json &lan, nlohmann::json &usb)> spoil;
        const char *expected;
    };
    // A device without a name is named by its 1-based place, so the USB entry is "device #2". A
    // duplicate name is reported against the earlier device that already holds it. Fields that
    // belong to another device kind are refused, as are unknown keys and wrongly typed values.
    const std::vector<SCase> cases = {
        {"missing model", [](auto &lan, auto &) { lan.erase("model"); }, "device 'lan1': field 'model': is missing"},
        {"bad kind", [](auto &lan, auto &) { lan["kind"] = "GPIB"; }, "device 'lan1': field 'kind'"},
        {"bad address", [](auto &lan, auto &) { lan["address"] = "127.0.10"; }, "device 'lan1': field 'address'"},
        {"address off this machine", [](auto &lan, auto &) { lan["address"] = "0.0.0.0"; },
            "device 'lan1': field 'address': must be a loopback address"},
        {"short LAN reboot", [](auto &lan, auto &) { lan["reboot_time_ms"] = 1000; },
         "device 'lan1': field 'reboot_time_ms': 1000 is below 3000"},
        {"negative delay", [](auto &, auto &usb) { usb["answer_delay_ms"] = -5; }, "device 'usb1': field 'answer_delay_ms'"},
        {"delay as text", [](auto &, auto &usb) { usb["flash_time_ms"] = "5"; }, "device 'usb1': field 'flash_time_ms'"},
        {"bad resource", [](auto &, auto &usb) { usb["resource"] = "USB0::3E71::1::x"; }, "device 'usb1': field 'resource'"},
        {"typo", [](auto &, auto &usb) { usb["flash_tme_ms"] = 5; }, "device 'usb1': field 'flash_tme_ms': is not a known field"},
        {"flag as number", [](auto &, auto &usb) { usb["never_comes_back"] = 1; }, "device 'usb1': field 'never_comes_back'"},
        {"bad tolerated", [](auto &, auto &usb) { usb["tolerated_error"] = "all"; }, "device 'usb1': field 'tolerated_error'"},
        {"comma in serial", [](auto &, auto &usb) { usb["serial"] = "1,2"; }, "device 'usb1': field 'serial'"},
        {"both reports", [](auto &, auto &usb) { usb["status_report"] = "x"; usb["no_status_report"] = true; },
         "device 'usb1': field 'status_report'"},
        {"same name", [](auto &lan, auto &usb) { usb["name"] = lan["name"]; }, "field 'name': already used by device 'lan1'"},
        {"address on USB", [](auto &, auto &usb) { usb["address"] = "127.0.10.9"; }, "device 'usb1': field 'address'"},
        {"no name", [](auto &, auto &usb) { usb.erase("name"); }, "device #2: field 'name': is missing"},
        {"bad off mode", [](auto &lan, auto &) { lan["off_mode"] = "asleep"; }, "device 'lan1': field 'off_mode'"},
        {"off mode on USB", [](auto &, auto &usb) { usb["off_mode"] = "silent"; }, "device 'usb1': field 'off_mode'"},
        {"negative rate", [](auto &, auto &usb) { usb["transfer_rate_bytes_per_s"] = -1; },
         "device 'usb1': field 'transfer_rate_bytes_per_s'"},
        {"tiny maxRecvSize", [](auto &lan, auto &) { lan["vxi11_max_recv_size"] = 100; },
         "device 'lan1': field 'vxi11_max_recv_size'"},
        {"unknown mDNS service", [](auto &lan, auto &) { lan["mdns_services"] = {"vxi-11", "http"}; },
         "device 'lan1': field 'mdns_services': knows lxi, vxi-11, scpi-raw and hislip, got \"http\""},
        {"mDNS services as text", [](auto &lan, auto &) { lan["mdns_services"] = "lxi"; },
         "device 'lan1': field 'mdns_services': must be a list"},
        {"announce on USB", [](auto &, auto &usb) { usb["announce"] = false; }, "device 'usb1': field 'announce'"},
        {"vxi11 as text", [](auto &lan, auto &) { lan["vxi11"] = "no"; }, "device 'lan1': field 'vxi11'"},
        {"node mode not octal", [](auto &, auto &usb) { usb["usbtmc_mode"] = "rw-------"; },
         "device 'usb1': field 'usbtmc_mode': must be permission bits in octal"},
        {"interface out of range", [](auto &, auto &usb) { usb["usbtmc_interface"] = 256; },
         "device 'usb1': field 'usbtmc_interface'"},
        {"usbtmc node on LAN", [](auto &lan, auto &) { lan["usbtmc_renumbers"] = true; },
         "device 'lan1': field 'usbtmc_renumbers': belongs to USB devices"},
        {"HiSLIP knob without HiSLIP", [](auto &lan, auto &) { lan["hislip_refuse_version"] = true; },
         "device 'lan1': field 'hislip_refuse_version': needs \"hislip\": true"},
        {"HiSLIP on the raw port", [](auto &lan, auto &) { lan["hislip"] = true; lan["hislip_port"] = 5025; },
         "device 'lan1': field 'hislip_port'"},
        {"tiny HiSLIP messages", [](auto &lan, auto &) { lan["hislip"] = true; lan["hislip_max_message_size"] = 16; },
         "device 'lan1': field 'hislip_max_message_size'"},
        {"HiSLIP on USB", [](auto &, auto &usb) { usb["hislip"] = true; }, "device 'usb1': field 'hislip'"},
        {"LAN device serving nothing", [](auto &lan, auto &) { lan["scpi_raw"] = false; lan["vxi11"] = false; },
         "device 'lan1': field 'scpi_raw': a LAN device serves at least one of"},
    };
    // Fresh copies for every case, so no spoil leaks into the next one.
    for (const auto &c : cases) {
        nlohmann::json lan = GoodLan();
        nlohmann::json usb = GoodUsb();
        c.spoil(lan, usb);
        qvsim::SLab lab;
        std::string error;
        // LAN always comes first and USB second, which the "device #2" expectation relies on.
        EXPECT_FALSE(Parse({{"devices", {lan, usb}}}, lab, error)) << c.what;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
        // rfind with position 0 checks that the message starts with the file name and a colon.
        EXPECT_EQ(error.rfind("lab.json: ", 0), 0u) << c.what << ": " << error;
    }
}

TEST(LabFile, ReadsLegacySensorsAndUsbInstrumentsInTheLegacyList)
{
    nlohmann::json legacy = GoodLegacy();
    // The type is kept byte for byte, trailing blank included.
    legacy["type"] = "XLA-Z17 "; // written out in full, trailing blank included
    legacy["usable"] = false;
    // Result kinds are names in the file and numbers after parsing. Here "float" becomes 5 and
    // "binary" becomes 0.
    legacy["results_before_answer"] = {"float", "binary"};
    legacy["odd_states"] = true;
    nlohmann::json usb = GoodUsb();
    // legacy_list_type puts a USB instrument in the legacy list under that type.
    usb["legacy_list_type"] = "PWR-9";
    qvsim::SLab lab;
    std::string error;
    ASSERT_TRUE(Parse({{"devices", {legacy, usb, GoodLan()}}}, lab, error)) << error;
    const auto &sensor = lab.devices[0];
    EXPECT_EQ(sensor.kind, qvsim::EDeviceKind::Legacy);
    EXPECT_EQ(sensor.VisaResource(), "USB::0x3E71::0x00A1::100003");
    // The legacy sensor is listed without any field asking for it.
    EXPECT_TRUE(sensor.legacy.listed);
    EXPECT_EQ(sensor.legacy.type, "XLA-Z17 ");
    EXPECT_FALSE(sensor.legacy.usable);
    EXPECT_EQ(sensor.legacy.resultsBeforeAnswer, (std::vector<int>{5, 0}));
    EXPECT_TRUE(sensor.legacy.oddStates);
    // update_time_ms and least_state_ms were not set, so their defaults apply.
    EXPECT_EQ(sensor.legacy.updateTimeMs, qvsim::kDefaultUpdateTimeMs);
    EXPECT_EQ(sensor.legacy.leastStateMs, qvsim::kDefaultLeastStateMs);
    EXPECT_TRUE(lab.devices[1].legacy.listed);
    EXPECT_EQ(lab.devices[1].legacy.type, "PWR-9");
    // usable was not set for the listed USB instrument and comes out true.
    EXPECT_TRUE(lab.devices[1].legacy.usable);
    // A LAN device without legacy_list_type is not listed.
    EXPECT_FALSE(lab.devices[2].legacy.listed);
}

TEST(LabFile, LegacyMistakesNameTheDeviceAndTheField)
{
    struct SCase {
        const char *what;
        std::function<void(nlohmann::json &legacy, nlohmann::json &usb, nlohmann::json &lan)> spoil;
        const char *expected;
    };
    // Limits shown here: a resource of 128 characters is over the 127 allowed, and a tab counts as
    // outside printable ASCII. Each field that belongs to a different device kind is refused with
    // the kind it belongs to.
    const std::vector<SCase> cases = {
        {"missing type", [](auto &leg, auto &, auto &) { leg.erase("type"); }, "device 'leg1': field 'type': is missing"},
        {"missing resource", [](auto &leg, auto &, auto &) { leg.erase("resource"); }, "device 'leg1': field 'resource'"},
        {"resource too long", [](auto &leg, auto &, auto &) { leg["resource"] = std::string(128, 'R'); },
         "device 'leg1': field 'resource': is longer than 127"},
        {"control character in type", [](auto &leg, auto &, auto &) { leg["type"] = "XLA\tZ17"; },
         "device 'leg1': field 'type': must hold printable ASCII"},
        {"usable as text", [](auto &leg, auto &, auto &) { leg["usable"] = "no"; }, "device 'leg1': field 'usable'"},
        {"unknown result kind", [](auto &leg, auto &, auto &) { leg["results_before_answer"] = {"string"}; },
         "device 'leg1': field 'results_before_answer'"},
        {"result kinds not a list", [](auto &leg, auto &, auto &) { leg["results_before_answer"] = "float"; },
         "device 'leg1': field 'results_before_answer'"},
        {"negative update time", [](auto &leg, auto &, auto &) { leg["update_time_ms"] = -1; },
         "device 'leg1': field 'update_time_ms'"},
        {"least state time as text", [](auto &leg, auto &, auto &) { leg["least_state_ms"] = "1s"; },
         "device 'leg1': field 'least_state_ms'"},
        {"USB knob on a legacy sensor", [](auto &leg, auto &, auto &) { leg["flash_time_ms"] = 100; },
         "device 'leg1': field 'flash_time_ms': does not apply to a legacy sensor"},
        {"legacy knob on USB", [](auto &, auto &usb, auto &) { usb["odd_states"] = true; },
         "device 'usb1': field 'odd_states': belongs to legacy sensors"},
        {"legacy list type on LAN", [](auto &, auto &, auto &lan) { lan["legacy_list_type"] = "XLA"; },
         "device 'lan1': field 'legacy_list_type': belongs to USB devices"},
        {"same resource as USB", [](auto &leg, auto &usb, auto &) { leg["resource"] = usb["resource"]; },
         "device 'leg1': field 'resource': already used by device 'usb1'"},
        {"typo", [](auto &leg, auto &, auto &) { leg["odd_state"] = true; }, "device 'leg1': field 'odd_state': is not a known field"},
    };
    for (const auto &c : cases) {
        // Fresh copies for every case.
        nlohmann::json legacy = GoodLegacy(), usb = GoodUsb(), lan = GoodLan();
        c.spoil(legacy, usb, lan);
        qvsim::SLab lab;
        std::string error;
        // The order is USB, LAN, legacy. So a resource copied from the USB device is reported on
        // the legacy entry and names 'usb1' as the earlier holder.
        EXPECT_FALSE(Parse({{"devices", {usb, lan, legacy}}}, lab, error)) << c.what;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
    }
}

TEST(LabFile, BrokenDocumentsAreRefusedWithAReason)
{
    // Each text is broken at document level: empty text is not JSON, an array lacks the devices
    // list, the list is empty, a device is a number, and there is an unknown top-level key.
    const std::pair<const char *, const char *> cases[] = {
        {"", "not valid JSON"}, {"[1,2]", "\"devices\" list"}, {"{\"devices\":[]}", "is empty"},
        {"{\"devices\":[3]}", "device #1: must be a JSON object"}, {"{\"devices\":[],\"x\":1}", "'x'"},
    };
    for (const auto &[text, expected] : cases) {
        qvsim::SLab lab;
        std::string error;
        // These go to ParseLab as raw text rather than through Parse, because some of them are not
        // valid JSON.
        EXPECT_FALSE(qvsim::ParseLab(text, "lab.json", lab, error)) << text;
        // In the last case the error must name 'x', even though the device list is also empty.
        EXPECT_NE(error.find(expected), std::string::npos) << text << ": " << error;
    }
}

} // namespace
