// Firmware updates against the real qvsim: the flash, drop-off and come-back
// sequence with short times, and each fault knob of the lab file.
#include "simharness.h"

#include "firmware.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

using nlohmann::json;
using qvtest::Address;
using testsupport::Lab;

namespace {

// Answers and states come long before this; only a hang reaches it.
constexpr int kAnswerMs = qvtest::kHangMs;
constexpr int kStateMs = qvtest::kHangMs;
constexpr const char *kUsbResource = "USB0::0x3E71::0x0123::100002::INSTR";
constexpr int kLanRebootMs = 3000; // the shortest a LAN device may stay off

// A USB entry with a 300 ms flash and a 600 ms reboot, so a whole update runs in about a second.
// extra sets knobs or overrides these times.
json Usb(json extra = json::object())
{
    json device = {{"name", "usb1"}, {"kind", "USB"}, {"resource", kUsbResource}, {"model", "XLD-33"},
                   {"serial", "100002"}, {"firmware", "1.0.0"}, {"flash_time_ms", 300}, {"reboot_time_ms", 600}};
    device.update(extra);
    return device;
}

// A LAN entry whose serial is "2000" plus the host. Host 10 gives 200010, which the identity
// answer after the raw transfer expects.
json Lan(const std::string &name, int host, json extra = json::object())
{
    json device = {{"name", name}, {"kind", "LAN"}, {"address", Address(host)}, {"model", "XLB-40"},
                   {"serial", "2000" + std::to_string(host)}, {"firmware", "2.0.0"}};
    device.update(extra);
    return device;
}

// A USB device under test with a connected client.
class QvsimUsbUpdate : public ::testing::Test {
protected:
    // Each test calls this first. A failed ASSERT here only returns from Start, not from the test,
    // so the test goes on and fails at its first use of the client.
    void Start(json extra = json::object())
    {
        std::string error;
        ASSERT_TRUE(m_sim.Start({{"devices", {Usb(std::move(extra))}}}, error)) << error;
        ASSERT_TRUE(m_client.Connect(m_sim.UsbSocket(kUsbResource)));
    }
    // Sends one query with a line feed and returns the answer. On failure it returns a marker text
    // that no expected answer equals, so the failure shows in the comparison.
    std::string Ask(const std::string &query)
    {
        if (!m_client.SendMessage(query + "\n"))
            return "<send failed>";
        return m_client.ReadAnswer(kAnswerMs).value_or("<no answer>");
    }
    // The whole download message goes out in one SendMessage.
    bool Download(const std::string &image) { return m_client.SendMessage(qvtest::DownloadMessage(image)); }
    // The USB socket exists only while the device is on the bus, so its presence is the test for
    // that.
    bool OnBus() const { return std::filesystem::exists(m_sim.UsbSocket(kUsbResource)); }
    bool Reconnect() { return m_client.Connect(m_sim.UsbSocket(kUsbResource)); }

    Lab m_sim;
    qvtest::CUsbClient m_client;
};

TEST_F(QvsimUsbUpdate, GoodImageFlashesDropsOffAndComesBackWithTheNewVersion)
{
    Start();
    const std::string image = qvtest::MakeFirmware({"XLD-33"}, "1.4.2", 200 * 1000);
    ASSERT_TRUE(Download(image));
    // Right after the transfer there is no error, and the report says the update is in progress.
    EXPECT_EQ(Ask("SYST:ERR?"), "0,\"No error\"\n");
    EXPECT_EQ(Ask("SYST:FWUP:STAT?"), "\"Firmware update in progress\"\n");

    // On 'gone' the socket is removed and the open connection closed. A 200 ms read gets nothing,
    // and a new connection fails.
    ASSERT_TRUE(m_sim.Log().WaitForState("usb1", "gone"));
    EXPECT_FALSE(OnBus());
    EXPECT_TRUE(m_client.ReadFor(200, 1).empty()) << "the open connection was closed";
    EXPECT_FALSE(Reconnect());

    // After 'back', a new connection sees the new version in the identity and Success in the
    // report.
    ASSERT_TRUE(m_sim.Log().WaitForState("usb1", "back"));
    ASSERT_TRUE(Reconnect());
    EXPECT_EQ(Ask("*IDN?"), "Quendel&Vastrom,XLD-33,100002,1.4.2\n");
    const std::string report = Ask("SYST:FWUP:STAT?");
    EXPECT_NE(report.find("Success"), std::string::npos) << report;

    // The log holds the received image's length and hash, and the installed version 1.4.2.
    const auto received = m_sim.Log().WaitFor([](const json &e) { return e.value("event", "") == "firmware_received"; });
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ((*received)["length"], image.size());
    EXPECT_EQ((*received)["sha256"], qvsim::Sha256Hex(image));
    EXPECT_TRUE(m_sim.Log().WaitFor([](const json &e) { return e.value("event", "") == "version_installed" &&
                                                              e.value("version", "") == "1.4.2"; }));
}

TEST_F(QvsimUsbUpdate, ImageForAnotherModelRebootsAndReportsMismatch)
{
    Start();
    // The image names only another model. The device still flashes and reboots, so it reports no
    // error now, and the check fails only after the restart: the version stays 1.0.0 and the
    // report tells of a mismatch with '!'.
    ASSERT_TRUE(Download(qvtest::MakeFirmware({"XLC2-99"}, "9.0.0")));
    EXPECT_EQ(Ask("SYST:ERR?"), "0,\"No error\"\n");
    ASSERT_TRUE(m_sim.Log().WaitForState("usb1", "back"));
    ASSERT_TRUE(Reconnect());
    EXPECT_EQ(Ask("*IDN?"), "Quendel&Vastrom,XLD-33,100002,1.0.0\n");
    const std::string report = Ask("SYST:FWUP:STAT?");
    EXPECT_NE(report.find("mismatch"), std::string::npos) << report;
    EXPECT_NE(report.find("!"), std::string::npos) << report;
    EXPECT_EQ(report.find("Success"), std::string::npos) << report;
}

TEST_F(QvsimUsbUpdate, NotAnArchiveLeavesAnErrorRightAfterTheTransfer)
{
    Start();
    // These bytes fail the archive check. rfind with position 0 tests that the error answer starts
    // with -224.
    ASSERT_TRUE(Download("PK" + std::string(10000, '\n')));
    EXPECT_EQ(Ask("SYST:ERR?").rfind("-224,", 0), 0u);
    EXPECT_NE(Ask("SYST:FWUP:STAT?").find("failed!"), std::string::npos);
    // The report came after the device chose not to flash.
    EXPECT_TRUE(m_sim.Log().WaitForState("usb1", "flashing", std::chrono::milliseconds(0)) == std::nullopt);
}

TEST_F(QvsimUsbUpdate, ErrorAfterTransferKnob)
{
    // error_after_transfer: a valid image is taken, but the device queues -300, reports failure,
    // never flashes and stays on the bus.
    Start({{"error_after_transfer", true}});
    ASSERT_TRUE(Download(qvtest::MakeFirmware({"XLD-33"}, "1.1.0")));
    EXPECT_EQ(Ask("SYST:ERR?").rfind("-300,", 0), 0u);
    const std::string report = Ask("SYST:FWUP:STAT?");
    EXPECT_NE(report.find("failed!"), std::string::npos) << report;
    // The report came after the device chose not to flash.
    EXPECT_TRUE(m_sim.Log().WaitForState("usb1", "flashing", std::chrono::milliseconds(0)) == std::nullopt);
    EXPECT_TRUE(OnBus());
}

TEST_F(QvsimUsbUpdate, NeverDropsOffKnobKeepsTheDeviceOnTheBus)
{
    // never_drops_off: the device reaches stuck_flashing but stays on the bus, still reports
    // progress and answers with the old version.
    Start({{"never_drops_off", true}});
    ASSERT_TRUE(Download(qvtest::MakeFirmware({"XLD-33"}, "1.1.0")));
    ASSERT_TRUE(m_sim.Log().WaitForState("usb1", "stuck_flashing"));
    EXPECT_TRUE(OnBus());
    EXPECT_EQ(Ask("SYST:FWUP:STAT?"), "\"Firmware update in progress\"\n");
    EXPECT_EQ(Ask("*IDN?"), "Quendel&Vastrom,XLD-33,100002,1.0.0\n");
}

TEST_F(QvsimUsbUpdate, NeverComesBackKnobLeavesTheBusForGood)
{
    Start({{"never_comes_back", true}});
    ASSERT_TRUE(Download(qvtest::MakeFirmware({"XLD-33"}, "1.1.0")));
    // The device does go away. The waits below show that it does not return.
    ASSERT_TRUE(m_sim.Log().WaitForState("usb1", "gone"));
    // Nothing marks "never": it stays away for its reboot time and then some.
    EXPECT_FALSE(m_sim.Log().WaitForState("usb1", "back", std::chrono::milliseconds(600 + 1500)))
        << "reboot time plus a margin";
    EXPECT_FALSE(OnBus());
}

TEST_F(QvsimUsbUpdate, ClientLostMidTransferCountsAsInterrupted)
{
    Start();
    const std::string message = qvtest::DownloadMessage(qvtest::MakeFirmware({"XLD-33"}, "1.1.0", 100000));
    // Only the first half of the message is sent before Close. The device sees the client leave
    // mid-transfer and logs transfer_interrupted by client.
    ASSERT_TRUE(m_client.SendMessage(message.substr(0, message.size() / 2), 64 * 1024 - 1, false));
    m_client.Close();
    ASSERT_TRUE(m_sim.Log().WaitFor([](const json &e) { return e.value("event", "") == "transfer_interrupted" &&
                                                             e.value("by", "") == "client"; }));
    // The device is still on the bus, and its report after reconnecting says failed, not Success.
    ASSERT_TRUE(Reconnect());
    const std::string report = Ask("SYST:FWUP:STAT?");
    EXPECT_NE(report.find("failed!"), std::string::npos) << report;
    EXPECT_EQ(report.find("Success"), std::string::npos) << report;
}

TEST_F(QvsimUsbUpdate, StatusReportKnobs)
{
    // status_report replaces the report text exactly, and the device adds the line feed.
    Start({{"status_report", "\"Custom text\",\"Success\""}});
    EXPECT_EQ(Ask("SYST:FWUP:STAT?"), "\"Custom text\",\"Success\"\n");
}

TEST_F(QvsimUsbUpdate, NoStatusReportKnobGivesNoAnswer)
{
    Start({{"no_status_report", true}});
    // The query is sent without reading. With no_status_report it yields no answer but queues
    // -113.
    ASSERT_TRUE(m_client.SendMessage("SYST:FWUP:STAT?\n"));
    // The next answer is the error query's: none came for the report.
    EXPECT_EQ(Ask("SYST:ERR?"), "-113,\"Undefined header\"\n");
}

TEST_F(QvsimUsbUpdate, EndlessAnswerKnobNeverSendsALineFeed)
{
    Start({{"endless_answer", true}});
    ASSERT_TRUE(m_client.SendMessage("*IDN?\n"));
    // ReadFor reads for the given time. At least 1000 bytes with no line feed in them shows the
    // answer never ends.
    const std::string data = m_client.ReadFor(kAnswerMs, 4096);
    EXPECT_GE(data.size(), 1000u);
    EXPECT_EQ(data.find('\n'), std::string::npos);
}

// The tool's raw-socket way: the message in tenths, one per 400 ms tick; a
// device that refuses connections while it reboots (off_mode "refuse").
TEST(QvsimLanUpdate, RawTransferInTenthsFlashesDropsOffAndComesBack)
{
    Lab sim;
    std::string error;
    // off_mode refuse makes the device refuse connections while it is off. The reboot time is the
    // 3000 ms minimum, so 'gone' lasts long enough to test a connect.
    ASSERT_TRUE(sim.Start({{"devices", {Lan("lan10", 10, {{"flash_time_ms", 300}, {"reboot_time_ms", kLanRebootMs},
                                                          {"off_mode", "refuse"}, {"transfer_rate_bytes_per_s", 0}})}}},
                          error)) << error;
    qvtest::CTcpClient client;
    ASSERT_TRUE(client.Connect(Address(10), 5025));
    // The model pattern 'XLB-*' covers this XLB-40.
    const std::string image = qvtest::MakeFirmware({"XLB-*"}, "2.1.0", 150 * 1000);
    const std::string message = qvtest::DownloadMessage(image);
    // tenth is the size divided by 10, rounded down, so an eleventh short piece can carry the
    // rest. For a 1005-byte message, ten pieces of 100 go out, then one of 5, with 30 ms between
    // pieces.
    const std::size_t tenth = message.size() / 10;
    for (std::size_t pos = 0; pos < message.size(); pos += tenth) {
        ASSERT_TRUE(client.Send(message.substr(pos, tenth)));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    // The error query after the last piece shows the whole message was taken without error.
    ASSERT_TRUE(client.Send("SYST:ERR?\n"));
    EXPECT_EQ(client.ReadLine(kAnswerMs).value_or("none"), "0,\"No error\"\n");

    ASSERT_TRUE(sim.Log().WaitForState("lan10", "gone"));
    // 'gone' closes the open connection, and with refuse a new one fails until 'back'.
    EXPECT_TRUE(client.PeerClosed(kAnswerMs));
    EXPECT_FALSE(client.Connect(Address(10), 5025)) << "a rebooting device refuses connections";
    ASSERT_TRUE(sim.Log().WaitForState("lan10", "back"));
    ASSERT_TRUE(client.Connect(Address(10), 5025));
    // Both queries go in one send, and their answers come back in order.
    ASSERT_TRUE(client.Send("*IDN?\nSYST:FWUP:STAT?\n"));
    EXPECT_EQ(client.ReadLine(kAnswerMs).value_or("none"), "Quendel&Vastrom,XLB-40,200010,2.1.0\n");
    EXPECT_NE(client.ReadLine(kAnswerMs).value_or("none").find("Success"), std::string::npos);
}

TEST(QvsimLanUpdate, DropMidTransferKnobClosesTheConnectionPartWay)
{
    Lab sim;
    std::string error;
    // drop_mid_transfer: the device closes the connection part way through a 400 000 byte image.
    ASSERT_TRUE(sim.Start({{"devices", {Lan("lan11", 11, {{"drop_mid_transfer", true}})}}}, error)) << error;
    qvtest::CTcpClient client;
    ASSERT_TRUE(client.Connect(Address(11), 5025));
    const std::string message = qvtest::DownloadMessage(qvtest::MakeFirmware({"XLB-40"}, "2.1.0", 400 * 1000));
    client.Send(message); // may fail part-way: that is the point
    EXPECT_TRUE(client.PeerClosed(kAnswerMs));
    // The event says the device dropped it and that fewer bytes were received than expected. No
    // firmware_received is logged for the device.
    const auto dropped = sim.Log().WaitFor([](const json &e) { return e.value("event", "") == "transfer_interrupted"; });
    ASSERT_TRUE(dropped.has_value());
    EXPECT_EQ((*dropped)["by"], "device");
    EXPECT_LT((*dropped)["received"].get<std::uint64_t>(), (*dropped)["expected"].get<std::uint64_t>());
    EXPECT_TRUE(sim.EventsOf("lan11", "firmware_received").empty());

    // The device stays reachable, and a new connection gets a failed report.
    ASSERT_TRUE(client.Connect(Address(11), 5025));
    ASSERT_TRUE(client.Send("SYST:FWUP:STAT?\n"));
    const std::string report = client.ReadLine(kAnswerMs).value_or("none");
    EXPECT_NE(report.find("failed!"), std::string::npos) << report;
    EXPECT_EQ(report.find("Success"), std::string::npos) << report;
}

TEST(QvsimLanUpdate, AnswerDelayKnobHoldsTheAnswerBack)
{
    Lab sim;
    std::string error;
    // answer_delay_ms 1500: nothing arrives in the first 300 ms, and an answer comes within 5000.
    ASSERT_TRUE(sim.Start({{"devices", {Lan("lan12", 12, {{"answer_delay_ms", 1500}})}}}, error)) << error;
    qvtest::CTcpClient client;
    ASSERT_TRUE(client.Connect(Address(12), 5025));
    ASSERT_TRUE(client.Send("*IDN?\n"));
    EXPECT_FALSE(client.ReadLine(300).has_value()) << "answered before its delay";
    EXPECT_TRUE(client.ReadLine(5000).has_value());
}

TEST(QvsimLanUpdate, ModeCommandErrorsPerKnob)
{
    Lab sim;
    std::string error;
    // Four devices on hosts 13 to 16, one per knob plus a plain one.
    ASSERT_TRUE(sim.Start({{"devices",
                            {Lan("locked", 13, {{"legacy_locked", true}}), Lan("failsafe", 14, {{"tolerated_error", "fail_safe"}}),
                             Lan("nomeas", 15, {{"tolerated_error", "no_suitable_meas"}}), Lan("plain", 16)}}},
                          error)) << error;
    // Each host's text must appear in both error answers, the one after INIT:CONT OFF and the one
    // after ABORT. The plain device answers no error to both.
    const std::pair<int, const char *> expected[] = {
        {13, "legacy"}, {14, "FAIL SAFE MODE"}, {15, "NO SUITABLE MEAS"}, {16, "0,\"No error\""}};
    for (const auto &[host, text] : expected) {
        qvtest::CTcpClient client;
        ASSERT_TRUE(client.Connect(Address(host), 5025));
        // Each error query drains its command's error before the next command, so each answer
        // belongs to one command.
        ASSERT_TRUE(client.Send("INIT:CONT OFF\nSYST:ERR?\nABORT\nSYST:ERR?\n"));
        for (int i = 0; i < 2; ++i) {
            const std::string answer = client.ReadLine(kAnswerMs).value_or("none");
            EXPECT_NE(answer.find(text), std::string::npos) << Address(host) << ": " << answer;
        }
    }
}

TEST(QvsimLanUpdate, EndlessAnswerKnobOverRawSocket)
{
    Lab sim;
    std::string error;
    // The same knob as over USB, here on the raw socket.
    ASSERT_TRUE(sim.Start({{"devices", {Lan("lan17", 17, {{"endless_answer", true}})}}}, error)) << error;
    qvtest::CTcpClient client;
    ASSERT_TRUE(client.Connect(Address(17), 5025));
    ASSERT_TRUE(client.Send("*IDN?\n"));
    const std::string data = client.ReadFor(kAnswerMs, 4096);
    EXPECT_GE(data.size(), 1000u);
    EXPECT_EQ(data.find('\n'), std::string::npos);
}

} // namespace
