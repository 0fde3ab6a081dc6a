// The real qvsim binary over each transport: raw SCPI on TCP 5025, the USB
// bus socket, VXI-11 with its portmapper; its command line and clean stop.
#include "simharness.h"

#include "firmware.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sys/socket.h>
#include <thread>

#include <xdr.h>

using nlohmann::json;
using qvtest::Address;
using testsupport::Lab;

namespace {

// Answers and states come long before this; only a hang reaches it.
constexpr int kAnswerMs = qvtest::kHangMs;
constexpr const char *kUsbResource = "USB0::0x3E71::0x0123::100002::INSTR";

// Builds one LAN device entry for the lab file. Address(host) sets the address, and host also
// becomes the tail of the serial, so host 1 gives serial "10001", which the identity answers below
// expect. Fields in extra replace or add to the defaults through json update, which is how tests
// set knobs.
json Lan(const std::string &name, int host, json extra = json::object())
{
    json device = {{"name", name}, {"kind", "LAN"}, {"address", Address(host)}, {"model", "XLC2-18"},
                   {"serial", "1000" + std::to_string(host)}, {"firmware", "1.0.0"}};
    device.update(extra);
    return device;
}

// Builds the USB device entry with a fixed resource and serial, so two such entries in one lab
// would share both. The resource is also the key that UsbSocket takes to find the device's bus
// socket.
json Usb(const std::string &name, json extra = json::object())
{
    json device = {{"name", name}, {"kind", "USB"}, {"resource", kUsbResource}, {"model", "XLD-33"},
                   {"serial", "100002"}, {"firmware", "1.0.0"}};
    device.update(extra);
    return device;
}

TEST(QvsimRaw, AnswersIdentityAndKeepsAnErrorQueue)
{
    Lab sim;
    std::string error;
    ASSERT_TRUE(sim.Start({{"devices", {Lan("lan1", 1)}}}, error)) << error;
    qvtest::CTcpClient client;
    ASSERT_TRUE(client.Connect(Address(1), 5025));
    // The query is split over two sends, so the device must keep joining bytes until the line feed
    // and not treat each TCP segment as a message.
    ASSERT_TRUE(client.Send("*ID"));
    ASSERT_TRUE(client.Send("N?\n"));
    EXPECT_EQ(client.ReadLine(kAnswerMs).value_or("none"), "Quendel&Vastrom,XLC2-18,10001,1.0.0\n");
    // Three messages go in one send. The bad header queues -113, the first error query drains it,
    // and the second finds the queue empty.
    ASSERT_TRUE(client.Send("BOGUS:CMD\nSYST:ERR?\nSYST:ERR?\n"));
    EXPECT_EQ(client.ReadLine(kAnswerMs).value_or("none"), "-113,\"Undefined header\"\n");
    EXPECT_EQ(client.ReadLine(kAnswerMs).value_or("none"), "0,\"No error\"\n");
    // The log records the unknown command's text, and WaitFor waits for it rather than checking at
    // once.
    EXPECT_TRUE(sim.Log().WaitFor([](const json &e) { return e.value("text", "") == "BOGUS:CMD"; }));
}

TEST(QvsimUsb, AnswersOverTheBusSocketAndReadsTheStatusByte)
{
    Lab sim;
    std::string error;
    ASSERT_TRUE(sim.Start({{"devices", {Usb("usb1")}}}, error)) << error;
    qvtest::CUsbClient client;
    ASSERT_TRUE(client.Connect(sim.UsbSocket(kUsbResource)));
    // END alone completes a message, also without a line feed, also in tiny frames.
    ASSERT_TRUE(client.SendMessage("*IDN?", 2));
    EXPECT_EQ(client.ReadAnswer(kAnswerMs).value_or("none"), "Quendel&Vastrom,XLD-33,100002,1.0.0\n");
    // The status byte is 0 while the error queue is empty.
    EXPECT_EQ(client.ReadStb(kAnswerMs).value_or(-1), 0);
    ASSERT_TRUE(client.SendMessage("NOPE\n"));
    // Only bit 0x04 is checked, so other bits being set cannot fail this check. The following
    // error query drains the entry that set it.
    EXPECT_EQ(client.ReadStb(kAnswerMs).value_or(-1) & 0x04, 0x04) << "error queue bit";
    ASSERT_TRUE(client.SendMessage("SYST:ERR?\n"));
    EXPECT_EQ(client.ReadAnswer(kAnswerMs).value_or("none"), "-113,\"Undefined header\"\n");
}

// Tests of a file may run in parallel: each VXI-11 test has its own address.
int VxiHostOf(const std::string &test)
{
    // Hosts are looked up by the running test's name. A name missing from the map gets host 9, so
    // two such tests would share one address. A new fixture test needs its own entry, and the
    // entry must not collide with hosts 1, 3 or 21, which the other tests use.
    const std::map<std::string, int> hosts = {{"PortmapperAnswersOverTcpAndUdp", 2},
                                              {"ReadHonoursEndRequestSizeAndTermChar", 6},
                                              {"StatusByteLinksAndBadLinkIds", 7},
                                              {"LargeDownloadInWritesWithoutEndIsReceivedWhole", 8},
                                              {"LinksBelongToTheirConnectionAndLocksAreExclusive", 19},
                                              {"ClientGoneDuringEndlessReadFreesItsThread", 20}};
    const auto it = hosts.find(test);
    return it == hosts.end() ? 9 : it->second;
}

class QvsimVxi11 : public ::testing::Test {
protected:
    // Runs before each fixture test. It starts one LAN device on the test's own host, waits for
    // the ready event, and opens a link on inst0 through m_client, so every test begins with a
    // valid m_lid. A flash time of 600000 ms keeps the device from finishing a flash during the
    // test, so the download test can still query it after the image is in.
    void SetUp() override
    {
        m_host = VxiHostOf(::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::string error;
        ASSERT_TRUE(m_sim.Start({{"devices", {Lan("lan2", m_host, {{"flash_time_ms", 600000}})}}}, error)) << error;
        // The ready event lists the devices with a vxi11 flag. The first entry is this lab's only
        // device.
        const auto ready = m_sim.Log().WaitFor([](const json &e) { return e.value("event", "") == "ready"; });
        ASSERT_TRUE(ready.has_value());
        // Never skipped: VXI-11 must work where the suite runs (as root, port 111 free).
        ASSERT_TRUE((*ready)["devices"][0].value("vxi11", false))
            << "VXI-11 is not served on " << Address(m_host)
            << ":111. Run the tests as root, and stop any rpcbind/portmapper holding port 111. qvsim said: "
            << m_sim.Stderr();
        ASSERT_TRUE(m_client.Connect(Address(m_host), error)) << error;
        std::uint32_t maxRecv = 0;
        // CreateLink returns the VXI-11 error code, 0 on success. maxRecv receives the size the
        // device takes per write, which must be at least 1024.
        ASSERT_EQ(m_client.CreateLink("inst0", m_lid, maxRecv), 0);
        EXPECT_GE(maxRecv, 1024u);
    }

    Lab m_sim;
    qvtest::CVxiClient m_client;
    // Link id from SetUp. It belongs to m_client's connection, and another connection cannot use
    // it.
    std::int32_t m_lid = 0;
    // Host number from VxiHostOf. It is also the tail of the serial in this device's identity
    // answer.
    int m_host = 0;
};

TEST_F(QvsimVxi11, PortmapperAnswersOverTcpAndUdp)
{
    // GetPort asks the portmapper for the program's port over TCP (false) or UDP (true). Both must
    // answer with the same nonzero port.
    const auto tcp = qvtest::CVxiClient::GetPort(Address(m_host), 0x0607AF, 1, false);
    const auto udp = qvtest::CVxiClient::GetPort(Address(m_host), 0x0607AF, 1, true);
    ASSERT_TRUE(tcp && udp);
    EXPECT_NE(*tcp, 0u);
    EXPECT_EQ(*tcp, *udp);
    // An unknown program must map to port 0, not fail. value_or(99) makes a failed call fail this
    // check as well.
    EXPECT_EQ(qvtest::CVxiClient::GetPort(Address(m_host), 0x123456, 1, false).value_or(99), 0u) << "unknown program";
}

TEST_F(QvsimVxi11, ReadHonoursEndRequestSizeAndTermChar)
{
    std::uint32_t written = 0;
    // The END flag completes the message. written counts the bytes taken: all 6 here.
    ASSERT_EQ(m_client.Write(m_lid, "*IDN?\n", qvtest::CVxiClient::kFlagEnd, written), 0);
    EXPECT_EQ(written, 6u);
    auto read = m_client.Read(m_lid, 1024, 2000);
    EXPECT_EQ(read.error, 0);
    EXPECT_EQ(read.reason, qvtest::CVxiClient::kReasonEnd);
    EXPECT_EQ(read.data, "Quendel&Vastrom,XLC2-18,1000" + std::to_string(m_host) + ",1.0.0\n");

    ASSERT_EQ(m_client.Write(m_lid, "*IDN?", qvtest::CVxiClient::kFlagEnd, written), 0) << "END without line feed";
    // A 10-byte request stops at the count with 'Quendel&Va' and reason request count. The rest of
    // the answer stays for the next reads.
    read = m_client.Read(m_lid, 10, 2000);
    EXPECT_EQ(read.reason, qvtest::CVxiClient::kReasonRequestCount);
    EXPECT_EQ(read.data, "Quendel&Va");
    // With the term-char flag and ',', the read stops just after the first comma and returns
    // 'strom,'.
    read = m_client.Read(m_lid, 1024, 2000, qvtest::CVxiClient::kFlagTermChar, ',');
    EXPECT_EQ(read.reason, qvtest::CVxiClient::kReasonTermChar);
    EXPECT_EQ(read.data, "strom,");
    // The last read takes what remains and ends with END because the answer is complete.
    read = m_client.Read(m_lid, 1024, 2000);
    EXPECT_EQ(read.reason, qvtest::CVxiClient::kReasonEnd);
    EXPECT_EQ(read.data, "XLC2-18,1000" + std::to_string(m_host) + ",1.0.0\n");

    // The answer is used up, so a 200 ms read must end with error 15 and must not block.
    read = m_client.Read(m_lid, 1024, 200);
    EXPECT_EQ(read.error, 15) << "nothing to read: I/O time-out";
}

TEST_F(QvsimVxi11, StatusByteLinksAndBadLinkIds)
{
    std::uint32_t written = 0;
    // Starts at 0xFF so a call that leaves it untouched cannot pass the zero check.
    std::uint8_t stb = 0xFF;
    ASSERT_EQ(m_client.ReadStb(m_lid, stb), 0);
    EXPECT_EQ(stb, 0);
    ASSERT_EQ(m_client.Write(m_lid, "NOPE\n", qvtest::CVxiClient::kFlagEnd, written), 0);
    ASSERT_EQ(m_client.ReadStb(m_lid, stb), 0);
    EXPECT_EQ(stb & 0x04, 0x04);
    // A link id that was never created gives 4, even on the connection that owns m_lid.
    EXPECT_EQ(m_client.Write(m_lid + 100, "*IDN?\n", qvtest::CVxiClient::kFlagEnd, written), 4);
    EXPECT_EQ(m_client.DestroyLink(m_lid), 0);
    // Once destroyed, the link is gone, and a second destroy gives 4.
    EXPECT_EQ(m_client.DestroyLink(m_lid), 4);
}

// pyvisa-py sets END only on the last 1024 bytes or less: a large download
// arrives as writes without END, and the line feed after the block ends it.
TEST_F(QvsimVxi11, LargeDownloadInWritesWithoutEndIsReceivedWhole)
{
    // 300 000 bytes of image go out in 64 KiB chunks, each with flags 0. END is never set, and
    // only the line feed closing the download message completes it.
    const std::string image = qvtest::MakeFirmware({"XLC2-18"}, "1.1.0", 300 * 1000);
    const std::string message = qvtest::DownloadMessage(image);
    constexpr std::size_t kChunk = 64 * 1024;
    for (std::size_t pos = 0; pos < message.size(); pos += kChunk) {
        std::uint32_t written = 0;
        ASSERT_EQ(m_client.Write(m_lid, message.substr(pos, kChunk), 0, written), 0);
    }
    // The device logs firmware_received once the whole block is in. A matching length and hash
    // show that no chunk was lost or joined out of order.
    const auto received = m_sim.Log().WaitFor([](const json &e) { return e.value("event", "") == "firmware_received"; });
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ((*received)["length"], image.size());
    EXPECT_EQ((*received)["sha256"], qvsim::Sha256Hex(image));
    std::uint32_t written = 0;
    // A later query must still answer with no error, so the download left nothing in the queue.
    ASSERT_EQ(m_client.Write(m_lid, "SYST:ERR?\n", qvtest::CVxiClient::kFlagEnd, written), 0);
    EXPECT_EQ(m_client.Read(m_lid, 1024, 2000).data, "0,\"No error\"\n");
}

TEST_F(QvsimVxi11, LinksBelongToTheirConnectionAndLocksAreExclusive)
{
    // Device error codes as the replies carry them. kProcUnavail is instead what RawCall itself
    // returns, where 0 means the call was accepted.
    constexpr std::int32_t kInvalidLink = 4, kLocked = 11, kNoLockHeld = 12;
    constexpr int kProcUnavail = 3;
    // Makes a raw call of a procedure on lid. Procedure 18 also gets two zero words, and the first
    // 32-bit value of the result is returned. It stays -1 if the call itself was not accepted.
    const auto lockCall = [](std::int32_t lid, std::uint32_t procedure, qvtest::CVxiClient &client) {
        qvrpc::CXdrWriter args;
        args.I32(lid);
        if (procedure == 18) { // device_lock: flags, lock_timeout
            args.U32(0);
            args.U32(0);
        }
        std::string results;
        std::int32_t error = -1;
        if (client.RawCall(0x0607AF, 1, procedure, args.Data(), &results) == 0)
            qvrpc::CXdrReader(results).I32(error);
        return error;
    };
    qvtest::CVxiClient other;
    std::string error;
    ASSERT_TRUE(other.Connect(Address(m_host), error)) << error;
    std::uint32_t written = 0, maxRecv = 0;
    // Links belong to the connection that made them, so another connection using m_lid gets
    // kInvalidLink for both write and destroy.
    EXPECT_EQ(other.Write(m_lid, "*IDN?\n", qvtest::CVxiClient::kFlagEnd, written), kInvalidLink) << "not its link";
    EXPECT_EQ(other.DestroyLink(m_lid), kInvalidLink);

    // m_client takes the lock with zero flags and zero lock timeout.
    ASSERT_EQ(lockCall(m_lid, 18, m_client), 0);
    std::int32_t otherLid = 0;
    // With the extra arguments true and 200, the link call reports kLocked while m_client holds
    // the lock. The plain call just after still makes a link.
    EXPECT_EQ(other.CreateLink("inst0", otherLid, maxRecv, true, 200), kLocked);
    ASSERT_EQ(other.CreateLink("inst0", otherLid, maxRecv), 0);
    // The new link exists but cannot write while another link holds the lock.
    EXPECT_EQ(other.Write(otherLid, "*IDN?\n", qvtest::CVxiClient::kFlagEnd, written), kLocked);
    // Procedure 19 on a link that holds no lock gives kNoLockHeld. On the locking link it gives 0,
    // and after that the other link may write.
    EXPECT_EQ(lockCall(otherLid, 19, other), kNoLockHeld);
    EXPECT_EQ(lockCall(m_lid, 19, m_client), 0);
    EXPECT_EQ(other.Write(otherLid, "*IDN?\n", qvtest::CVxiClient::kFlagEnd, written), 0);

    // Procedures 21 and 99 are both refused with kProcUnavail at the RPC level.
    EXPECT_EQ(m_client.RawCall(0x0607AF, 1, 21, ""), kProcUnavail);
    EXPECT_EQ(m_client.RawCall(0x0607AF, 1, 99, ""), kProcUnavail);
}

TEST_F(QvsimVxi11, ClientGoneDuringEndlessReadFreesItsThread)
{
    qvtest::CVxiClient reader;
    std::string error;
    ASSERT_TRUE(reader.Connect(Address(m_host), error)) << error;
    std::int32_t lid = 0;
    std::uint32_t maxRecv = 0;
    ASSERT_EQ(reader.CreateLink("inst0", lid, maxRecv), 0);
    // The read runs on its own thread with the largest timeout, so with no answer pending it
    // returns only through the shutdown below.
    std::thread waiting([&] { reader.Read(lid, 1024, 0xFFFFFFFFu); });
    // The result is kept and asserted only after join. An ASSERT before join would leave the test
    // with a joinable thread, and its destruction would terminate the process.
    const bool readReachedTheDevice = m_sim.Log().WaitFor("lan2", "read_started").has_value();
    // Shutting down both directions makes the blocked Read return and lets the device see its
    // client leave.
    shutdown(reader.Fd(), SHUT_RDWR); // the client goes away mid-call
    waiting.join();
    ASSERT_TRUE(readReachedTheDevice) << "the read never reached the device";
    // The device must log connection_closed for vxi11, which shows it stopped serving the gone
    // client.
    EXPECT_TRUE(m_sim.Log().WaitFor([](const json &e) {
        return e.value("event", "") == "connection_closed" && e.value("transport", "") == "vxi11";
    })) << "the device still serves a client that is gone";
}

TEST(QvsimRaw, SingleClientKnobServesOneConnectionAtATime)
{
    Lab sim;
    std::string error;
    // With raw_single_client the device answers one connection at a time.
    ASSERT_TRUE(sim.Start({{"devices", {Lan("lan21", 21, {{"raw_single_client", true}})}}}, error)) << error;
    qvtest::CTcpClient first, second;
    ASSERT_TRUE(first.Connect(Address(21), 5025));
    ASSERT_TRUE(first.Send("*IDN?\n"));
    ASSERT_TRUE(first.ReadLine(kAnswerMs).has_value());
    // The second connection is accepted, but its query waits unanswered while the first stays
    // open.
    ASSERT_TRUE(second.Connect(Address(21), 5025)) << "the second client is accepted";
    ASSERT_TRUE(second.Send("*IDN?\n"));
    EXPECT_FALSE(second.ReadLine(300).has_value()) << "but waits";
    // Closing the first frees the device, and the queued query is answered with serial 100021 from
    // host 21.
    first.Close();
    EXPECT_EQ(second.ReadLine(kAnswerMs).value_or("none"), "Quendel&Vastrom,XLC2-18,100021,1.0.0\n");
}

TEST(QvsimCommandLine, HelpAndBadInputGiveClearMessages)
{
    std::string output;
    // RunQvsim returns the exit code and fills output. Help exits 0, and every bad input below
    // exits 2.
    EXPECT_EQ(qvtest::RunQvsim({"--help"}, output), 0);
    EXPECT_NE(output.find("usage: qvsim"), std::string::npos);

    EXPECT_EQ(qvtest::RunQvsim({"--frobnicate", "lab.json"}, output), 2);
    EXPECT_NE(output.find("unknown option --frobnicate"), std::string::npos) << output;

    testsupport::ScratchDir dir;
    const std::string lab = dir / "lab.json";
    // A LAN reboot time of 500 ms is rejected, and the message names both device and field.
    std::ofstream(lab) << json{{"devices", {Lan("lanX", 5, {{"reboot_time_ms", 500}})}}}.dump();
    EXPECT_EQ(qvtest::RunQvsim({lab}, output), 2);
    EXPECT_NE(output.find("device 'lanX': field 'reboot_time_ms'"), std::string::npos) << output;

    std::ofstream(lab) << json{{"devices", {Usb("usbX")}}}.dump();
    // With QVSIM_BUS unset and no option given, a lab with a USB device is refused, and the
    // message must point to --bus.
    unsetenv("QVSIM_BUS");
    EXPECT_EQ(qvtest::RunQvsim({lab}, output), 2);
    EXPECT_NE(output.find("--bus"), std::string::npos) << output;

    // A lab file that does not exist gives a read error, also with exit 2.
    EXPECT_EQ(qvtest::RunQvsim({dir / "missing.json"}, output), 2);
    EXPECT_NE(output.find("cannot read lab file"), std::string::npos) << output;
}

TEST(QvsimLifecycle, StopsCleanlyAndLeavesTheBus)
{
    Lab sim;
    std::string error;
    // discoverable makes the LAN device leave a marker file under the bus directory, named by its
    // TCPIP resource string.
    ASSERT_TRUE(sim.Start({{"devices", {Usb("usb1"), Lan("lan3", 3, {{"discoverable", true}})}}}, error)) << error;
    const std::string marker = sim.Bus() + "/lan/TCPIP0::" + Address(3) + "::inst0::INSTR";
    EXPECT_TRUE(std::filesystem::exists(marker));
    EXPECT_TRUE(std::filesystem::is_socket(sim.UsbSocket(kUsbResource)));
    qvtest::CTcpClient client;
    ASSERT_TRUE(client.Connect(Address(3), 5025));
    ASSERT_TRUE(client.Send("*IDN?\n"));
    ASSERT_TRUE(client.ReadLine(kAnswerMs).has_value());

    // Stop returns qvsim's exit code, 0 for a clean stop. After it, the open client sees the
    // close, the marker, USB socket and ready file are gone, and new connections fail.
    EXPECT_EQ(sim.Stop(), std::optional<int>(0));
    EXPECT_TRUE(client.PeerClosed(kAnswerMs));
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_FALSE(std::filesystem::exists(sim.UsbSocket(kUsbResource)));
    EXPECT_FALSE(std::filesystem::exists(sim.Dir() + "/ready"));
    EXPECT_FALSE(client.Connect(Address(3), 5025));
}

} // namespace
