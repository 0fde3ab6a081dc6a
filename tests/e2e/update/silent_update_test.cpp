// Silent updates of simulated devices by the real binary, as a script runs
// them: exit status, exchange file, log, and what the device really received.
// Each test runs twice: with the suite's display (the frame is built, never
// shown) and on a machine without one (no window at all).
#include "simlab.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <regex>
#include <sstream>
#include <sys/stat.h>

using namespace testsupport;
using namespace e2e;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

enum class Display { Inherited, None };

std::string DisplayName(const ::testing::TestParamInfo<Display> &info)
{
    return info.param == Display::Inherited ? "WithDisplay" : "WithoutDisplay";
}

struct SilentRun {
    std::string name;
    std::vector<std::string> args; // after the program name
    std::string home;
    RunResult result;
};

// Runs every row at once, one process each, as a test rack would.
void RunAll(std::vector<SilentRun> &runs, const SimLab &lab, Display display)
{
    std::vector<std::future<RunResult>> pending;
    for (auto &run : runs) {
        std::vector<std::string> argv = {TindraProgram()};
        argv.insert(argv.end(), run.args.begin(), run.args.end());
        Env env = lab.ToolEnv(run.home);
        if (display == Display::None)
            env = WithoutDisplay(env);
        pending.push_back(std::async(std::launch::async, [argv, env] {
            return RunToEnd(argv, env, 120s);
        }));
    }
    for (size_t i = 0; i < runs.size(); ++i)
        runs[i].result = pending[i].get();
}

class SilentUpdateTest : public ::testing::TestWithParam<Display> {
protected:
    void SetUp() override
    {
        if (GetParam() == Display::Inherited && !HasDisplay())
            TINDRA_SKIP_OR_FAIL_IN_CI("no display to run with (the suite runs under Xvfb)");
    }
    // A LAN device's address: each variant has its own range.
    std::string Lan(int host) const
    {
        return (GetParam() == Display::Inherited ? "127.0.70." : "127.0.85.") + std::to_string(host);
    }
    void RunAll(std::vector<SilentRun> &runs) { ::RunAll(runs, lab, GetParam()); }
    std::string Home(const std::string &name)
    {
        const std::string home = dir / name;
        std::filesystem::create_directories(home);
        return home;
    }
    ScratchDir dir;
    SimLab lab{dir};
};

} // namespace

TEST_P(SilentUpdateTest, SuccessOverUsbVxi11AndSocket)
{
    const json devices = {Device("usb", Usb(700001), "XLD-33"), Device("inst0", Lan(1), "XLC2-18"),
        Device("socket", Lan(2), "XLD-33")};
    std::string error;
    ASSERT_TRUE(lab.Start({{"devices", devices}}, error)) << error;
    const std::string firmware = MakeFirmware(dir / "XLx_1.1.0.qvu", "XLD-*,XLC2-*", "1.1.0", 300000);

    std::vector<SilentRun> runs = {
        {"usb", {"-r", Usb(700001), "-f", firmware, "-x", dir / "usb.txt", "-l", "1"}, Home("usb"), {}},
        {"inst0", {"-r", "TCPIP0::" + Lan(1) + "::inst0::INSTR", "-f", firmware, "-x", dir / "inst0.txt"}, Home("inst0"), {}},
        {"socket", {"-r", "TCPIP0::" + Lan(2) + "::5025::SOCKET", "-f", firmware, "-x", dir / "socket.txt"}, Home("socket"), {}},
    };
    RunAll(runs);

    const std::string image = ReadFile(firmware);
    for (const auto &run : runs) {
        ASSERT_TRUE(run.result.status) << run.name << " did not end";
        EXPECT_EQ(*run.result.status, 0) << run.name << ": " << run.result.err;
        EXPECT_EQ(ReadFile(dir / (run.name + ".txt")), "Firmware update to version 1.1.0\nSuccess\n") << run.name;
        const auto received = lab.EventsOf(run.name, "firmware_received");
        ASSERT_EQ(received.size(), 1u) << run.name;
        EXPECT_EQ(received[0]["sha256"], Sha256OfFile(firmware)) << run.name;
        EXPECT_EQ(received[0]["length"], image.size()) << run.name;
        const std::string header = "*CLS;:SYST:FWUP #" + std::to_string(std::to_string(image.size()).size()) +
            std::to_string(image.size()) + "<";
        bool headerSeen = false;
        for (const auto &command : lab.EventsOf(run.name, "command"))
            headerSeen = headerSeen || command["text"].get<std::string>().rfind(header, 0) == 0;
        EXPECT_TRUE(headerSeen) << run.name << ": " << header;
        const auto installed = lab.EventsOf(run.name, "version_installed");
        ASSERT_EQ(installed.size(), 1u) << run.name;
        EXPECT_EQ(installed[0]["version"], "1.1.0") << run.name;
        EXPECT_FALSE(std::filesystem::exists(run.home + "/.config/tindra.conf")) << "settings untouched";
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(dir / "usb.txt").permissions()), 0646u & ~mask)
        << "created with 0646 before the umask";

    // Logging on: the command line, one pair of records per tick, every status text.
    std::string log;
    for (const auto &entry : std::filesystem::directory_iterator(runs[0].home))
        if (entry.path().extension() == ".log")
            log = ReadFile(entry.path());
    EXPECT_EQ(CountOf(log, "Constructor"), 3) << log;
    const int ticks = CountOf(log, "OnTimer(");
    EXPECT_GE(ticks, 13);
    EXPECT_EQ(CountOf(log, "CmdLineStatus"), 2 * ticks);
    for (const char *status : {"SETSTATUS [Info]    Reading firmware file", "SETSTATUS [Info]    CONN_VISA",
             "SETSTATUS [Info]    Downloading firmware to device...", "SETSTATUS [Info]    Flash Programming",
             "SETSTATUS [Info]    Closing communication channel"})
        EXPECT_NE(log.find(status), std::string::npos) << status;
    EXPECT_NE(log.find("ST_UPD_???? ( 0xa )"), std::string::npos);
    // Logging off: no log file at all.
    for (const auto &entry : std::filesystem::directory_iterator(runs[1].home))
        EXPECT_NE(entry.path().extension(), ".log");
}

TEST_P(SilentUpdateTest, EachFailureEndsWithItsExitStatusAndExchangeFile)
{
    const json devices = {
        Device("untouched", Usb(700010), "XLD-33"),
        Device("locked", Usb(700011), "XLB-40", {{"legacy_locked", true}}),
        Device("txerror", Usb(700012), "XLD-33", {{"error_after_transfer", true}}),
        Device("nostatus", Usb(700013), "XLD-33", {{"no_status_report", true}}),
        Device("mismatch", Usb(700014), "XLD-33"),
        Device("noexchange", Usb(700015), "XLD-33"),
        Device("notzip", Usb(700016), "XLD-33"),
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
    EXPECT_TRUE(lab.EventsOf("untouched", "connection_opened").empty()) << "a missing file: no device traffic";
    EXPECT_TRUE(lab.EventsOf("notzip", "firmware_received").empty());
    std::string notzipLog;
    for (const auto &entry : std::filesystem::directory_iterator(runs[2].home))
        if (entry.path().extension() == ".log")
            notzipLog = ReadFile(entry.path());
    EXPECT_NE(notzipLog.find("Error: The selected device needs an *.QVU file"), std::string::npos) << notzipLog;
}

// The lab's unkind defaults: a real sensor's transfer rate (a 2 MB image takes
// several seconds), a LAN device that goes silent while it reboots (its
// address takes no connection, open ones go dead), and a VXI-11 device that
// takes only small writes.
TEST_P(SilentUpdateTest, SuccessWithRealisticDevices)
{
    const json devices = {Device("slowusb", Usb(700020), "XLD-33"), Device("silentlan", Lan(20), "XLD-33"),
        Device("smallrecv", Lan(21), "XLC2-18", {{"vxi11_max_recv_size", 1024}}),
        Device("slowsocket", Lan(22), "XLC2-18")};
    std::string error;
    ASSERT_TRUE(lab.Start({{"devices", devices}}, error)) << error;
    const std::string firmware = MakeFirmware(dir / "XLx_1.1.0.qvu", "XLD-*,XLC2-*", "1.1.0", 2000000);

    std::vector<SilentRun> runs = {
        {"slowusb", {"-r", Usb(700020), "-f", firmware, "-x", dir / "slowusb.txt"}, Home("slowusb"), {}},
        {"silentlan", {"-r", "TCPIP0::" + Lan(20) + "::inst0::INSTR", "-f", firmware, "-x", dir / "silentlan.txt"},
            Home("silentlan"), {}},
        {"smallrecv", {"-r", "TCPIP0::" + Lan(21) + "::inst0::INSTR", "-f", firmware, "-x", dir / "smallrecv.txt"},
            Home("smallrecv"), {}},
        {"slowsocket", {"-r", "TCPIP0::" + Lan(22) + "::5025::SOCKET", "-f", firmware, "-x", dir / "slowsocket.txt"},
            Home("slowsocket"), {}},
    };
    RunAll(runs);
    for (const auto &run : runs) {
        ASSERT_TRUE(run.result.status) << run.name << " did not end";
        EXPECT_EQ(*run.result.status, 0) << run.name << ": " << run.result.err;
        EXPECT_EQ(ReadFile(dir / (run.name + ".txt")), "Firmware update to version 1.1.0\nSuccess\n") << run.name;
        const auto received = lab.EventsOf(run.name, "firmware_received");
        ASSERT_EQ(received.size(), 1u) << run.name;
        EXPECT_EQ(received[0]["sha256"], Sha256OfFile(firmware)) << run.name;
        EXPECT_EQ(lab.EventsOf(run.name, "version_installed").size(), 1u) << run.name;
    }
    bool wentSilent = false;
    for (const auto &state : lab.EventsOf("silentlan", "state"))
        wentSilent = wentSilent || state["state"] == "gone";
    EXPECT_TRUE(wentSilent) << "the LAN device was followed through its silent reboot";
}

INSTANTIATE_TEST_SUITE_P(, SilentUpdateTest, ::testing::Values(Display::Inherited, Display::None), DisplayName);

// A test rack on a machine without a display: 16 LAN devices updated at
// once, one process each, as a script starts them under one account, so all
// of them append to the one log file in the shared TEMP. Their reboot is
// watched over the toolkit's sockets, on the console event loop.
namespace {
std::string RackAddress(int device)
{
    return "127.0.86." + std::to_string(device + 1);
}
std::string RackResource(int device)
{
    return "TCPIP0::" + RackAddress(device) + "::inst0::INSTR";
}
} // namespace

TEST(SilentUpdateRack, SixteenParallelRunsWithoutDisplayAllSucceedAndKeepLogRecordsWhole)
{
    constexpr int kDevices = 16;
    ScratchDir dir;
    SimLab lab{dir};
    json devices = json::array();
    for (int i = 0; i < kDevices; ++i)
        devices.push_back(Device("rack" + std::to_string(i), RackAddress(i), "XLD-33"));
    std::string error;
    ASSERT_TRUE(lab.Start({{"devices", devices}}, error)) << error;
    const std::string firmware = MakeFirmware(dir / "XLD-x_1.1.0.qvu", "XLD-*", "1.1.0");
    const std::string home = dir / "home";
    std::filesystem::create_directories(home);

    std::vector<SilentRun> runs;
    for (int i = 0; i < kDevices; ++i) {
        const std::string name = "rack" + std::to_string(i);
        runs.push_back({name, {"-r", RackResource(i), "-f", firmware, "-x", dir / (name + ".txt"), "-l", "1"}, home, {}});
    }
    RunAll(runs, lab, Display::None);

    for (const auto &run : runs) {
        ASSERT_TRUE(run.result.status) << run.name << " did not end";
        EXPECT_EQ(*run.result.status, 0) << run.name << ": " << run.result.err;
        EXPECT_EQ(ReadFile(dir / (run.name + ".txt")), "Firmware update to version 1.1.0\nSuccess\n") << run.name;
    }
    std::vector<std::string> logs;
    for (const auto &entry : std::filesystem::directory_iterator(home))
        if (entry.path().extension() == ".log")
            logs.push_back(ReadFile(entry.path()));
    ASSERT_EQ(logs.size(), 1u) << "one log file for the account";
    const std::string &log = logs[0];
    // Whole records: every line is one record with its own header.
    const std::regex record(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \S+ \[Info\]    .*)");
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(std::regex_match(line, record)) << line;
        EXPECT_EQ(CountOf(line, " [Info]    "), 1) << line;
    }
    EXPECT_EQ(CountOf(log, "Constructor"), 3 * kDevices);
    for (int i = 0; i < kDevices; ++i)
        EXPECT_EQ(CountOf(log, "SilentMode: Resource = '" + RackResource(i) + "'\n"), 1) << i;
}
