// Silent updates that fail, by the real binary: each failure ends with its
// exit status and the exchange file a script finds, and the device received
// what the row says (nothing, the image, or the image and its new version).
// The test runs twice: with the suite's display and without one.
#include "silentrun.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace testsupport;
using namespace e2e;
using nlohmann::json;

namespace {
std::string LogOf(const std::string &home)
{
    std::string log;
    for (const auto &entry : std::filesystem::directory_iterator(home))
        if (entry.path().extension() == ".log")
            log = ReadFile(entry.path());
    return log;
}
} // namespace

TEST_P(SilentUpdateTest, EachFailureEndsWithItsExitStatusAndExchangeFile)
{
    // Each device keeps its fault, and is quick in all else.
    const json devices = {
        QuickDevice("untouched", Usb(700010), "XLD-33"),
        QuickDevice("locked", Usb(700011), "XLB-40", {{"legacy_locked", true}}),
        QuickDevice("txerror", Usb(700012), "XLD-33", {{"error_after_transfer", true}}),
        QuickDevice("nostatus", Usb(700013), "XLD-33", {{"no_status_report", true}}),
        QuickDevice("mismatch", Usb(700014), "XLD-33"),
        QuickDevice("noexchange", Usb(700015), "XLD-33"),
        QuickDevice("notzip", Usb(700016), "XLD-33"),
        // Answers later than the legacy-mode check waits for its error query.
        Device("mute", Usb(700017), "XLA33T", {{"answer_delay_ms", 5000}}),
    };
    std::string error;
    ASSERT_TRUE(lab.Start({{"devices", devices}}, error)) << error;
    const std::string good = MakeFirmware(dir / "XLD-x_1.1.0.qvu", "XLD-*,XLB-*", "1.1.0");
    const std::string wrongModel = MakeFirmware(dir / "XLC2-99_9.0.0.qvu", "XLC2-99", "9.0.0");
    WriteFile(dir / "notzip.qvu", "NOT A ZIP");
    const std::string older = "older report\n";
    for (const char *name : {"untouched", "unreachable", "locked", "txerror", "notzip", "mute"})
        WriteFile(dir / (std::string(name) + ".txt"), older);

    // What the device got: nothing, the image (whole, by its hash) but no new
    // version, or the image and version 1.1.0 installed.
    enum class Got { Nothing, Image, Installed };
    struct Row {
        const char *name;
        std::string resource, firmware;
        int status;
        std::string exchange; // "" = absent
        Got got;
    };
    const std::vector<Row> rows = {
        {"untouched", Usb(700010), dir / "missing.qvu", 253, older, Got::Nothing},
        {"unreachable", Usb(799999), good, 254, older, Got::Nothing},
        {"notzip", Usb(700016), dir / "notzip.qvu", 251, older, Got::Nothing},
        {"locked", Usb(700011), good, 250, older, Got::Nothing},
        {"txerror", Usb(700012), good, 251, older, Got::Image},
        {"nostatus", Usb(700013), good, 251, "Unable to read the status of Firmware Update\n", Got::Installed},
        {"mismatch", Usb(700014), wrongModel, 252, "", Got::Image},
        {"noexchange", Usb(700015), good, 0, "", Got::Installed},
        {"mute", Usb(700017), good, 249, older, Got::Nothing},
    };
    std::vector<SilentRun> runs;
    for (const auto &row : rows) {
        const std::string exchange =
            std::string(row.name) == "noexchange" ? dir / "no/such/folder/x.txt" : dir / (std::string(row.name) + ".txt");
        runs.push_back({row.name, {"-r", row.resource, "-f", row.firmware, "-x", exchange, "-l", "1"}, Home(row.name), {}});
    }
    RunAll(runs);

    for (size_t i = 0; i < rows.size(); ++i) {
        const auto &row = rows[i];
        ASSERT_TRUE(runs[i].result.status) << row.name << " did not end";
        EXPECT_EQ(*runs[i].result.status, row.status) << row.name;
        const std::string exchange = dir / (std::string(row.name) + ".txt");
        if (!row.exchange.empty()) {
            EXPECT_EQ(ReadFile(exchange), row.exchange) << row.name;
        } else if (std::string(row.name) != "mismatch") {
            EXPECT_FALSE(std::filesystem::exists(exchange)) << row.name;
        }
        // What the device says it received, whatever the tool says.
        const auto received = lab.EventsOf(row.name, "firmware_received");
        const auto installed = lab.EventsOf(row.name, "version_installed");
        if (row.got == Got::Nothing) {
            EXPECT_TRUE(received.empty()) << row.name << ": no image may reach the device";
        } else {
            ASSERT_EQ(received.size(), 1u) << row.name;
            EXPECT_EQ(received[0]["sha256"], Sha256OfFile(row.firmware)) << row.name;
        }
        if (row.got == Got::Installed) {
            ASSERT_EQ(installed.size(), 1u) << row.name;
            EXPECT_EQ(installed[0]["version"], "1.1.0") << row.name;
        } else {
            EXPECT_TRUE(installed.empty()) << row.name << ": no version may be installed";
        }
    }
    EXPECT_NE(ReadFile(dir / "mismatch.txt").find("mismatch"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "no/such/folder"));
    // A report that cannot be written keeps the exit status, but is told.
    const std::string unwritten = "the report could not be written to the exchange file " + dir / "no/such/folder/x.txt";
    EXPECT_NE(runs[7].result.err.find("tindra: " + unwritten + "\n"), std::string::npos) << runs[7].result.err;
    EXPECT_NE(LogOf(runs[7].home).find("The exchange file " + dir / "no/such/folder/x.txt" + " could not be written"),
        std::string::npos);
    for (size_t i = 0; i < runs.size(); ++i) {
        if (i == 7)
            continue;
        EXPECT_EQ(runs[i].result.err.find("could not be written"), std::string::npos) << rows[i].name;
    }
    EXPECT_TRUE(lab.EventsOf("untouched", "connection_opened").empty()) << "a missing file: no device traffic";
    EXPECT_TRUE(lab.EventsOf("notzip", "firmware_received").empty());
    const std::string notzipLog = LogOf(runs[2].home);
    EXPECT_NE(notzipLog.find("Error: The selected device needs an *.QVU file"), std::string::npos) << notzipLog;
}

INSTANTIATE_TEST_SUITE_P(, SilentUpdateTest, ::testing::Values(Display::Inherited, Display::None), DisplayName);
