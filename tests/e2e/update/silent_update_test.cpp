// Silent updates of simulated devices by the real binary, as a script runs
// them: exit status, exchange file, log, and what the device really received,
// over each transport and from a rack of runs at once. Each test of
// SilentUpdateTest runs twice: with the suite's display and without one.
#include "silentrun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <sys/stat.h>

using namespace testsupport;
using namespace e2e;
using nlohmann::json;

TEST_P(SilentUpdateTest, SuccessOverUsbVxi11SocketAndHislip)
{
    // Devices that only need to answer: the rows are about the transports.
    // The second HiSLIP server takes messages of 4 kB: the image goes out in
    // about 75 of them.
    const json devices = {QuickDevice("usb", Usb(700001), "XLD-33"), QuickDevice("inst0", Lan(1), "XLC2-18"),
        QuickDevice("socket", Lan(2), "XLD-33"), QuickDevice("hislip", Lan(3), "XLC2-18", {{"hislip", true}}),
        QuickDevice("hislip4k", Lan(4), "XLD-33", {{"hislip", true}, {"hislip_max_message_size", 4096}})};
    std::string error;
    ASSERT_TRUE(lab.Start({{"devices", devices}}, error)) << error;
    const std::string firmware = MakeFirmware(dir / "XLx_1.1.0.qvu", "XLD-*,XLC2-*", "1.1.0", 300000);

    std::vector<SilentRun> runs = {
        {"usb", {"-r", Usb(700001), "-f", firmware, "-x", dir / "usb.txt", "-l", "1"}, Home("usb"), {}},
        {"inst0", {"-r", "TCPIP0::" + Lan(1) + "::inst0::INSTR", "-f", firmware, "-x", dir / "inst0.txt"}, Home("inst0"), {}},
        {"socket", {"-r", "TCPIP0::" + Lan(2) + "::5025::SOCKET", "-f", firmware, "-x", dir / "socket.txt"}, Home("socket"), {}},
        {"hislip", {"-r", "TCPIP0::" + Lan(3) + "::hislip0::INSTR", "-f", firmware, "-x", dir / "hislip.txt"}, Home("hislip"), {}},
        {"hislip4k", {"-r", "TCPIP0::" + Lan(4) + "::hislip0::INSTR", "-f", firmware, "-x", dir / "hislip4k.txt"},
            Home("hislip4k"), {}},
    };
    RunAll(runs);

    const std::string image = ReadFile(firmware);
    for (const auto &run : runs) {
        ASSERT_NO_FATAL_FAILURE(ExpectUpdatedTo110(run, lab, dir / (run.name + ".txt"), firmware));
        EXPECT_EQ(lab.EventsOf(run.name, "firmware_received")[0]["length"], image.size()) << run.name;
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

INSTANTIATE_TEST_SUITE_P(, SilentUpdateTest, ::testing::Values(Display::Inherited, Display::None), DisplayName);

// A test rack on a machine without a display: 16 LAN devices updated at
// once, one process each, as a script starts them under one account, so all
// of them append to the one log file in the shared TEMP. Their reboot is
// watched over the toolkit's sockets, on the console event loop. The devices
// need only to answer: the test is about the runs side by side and their log.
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
        devices.push_back(QuickDevice("rack" + std::to_string(i), RackAddress(i), "XLD-33"));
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
