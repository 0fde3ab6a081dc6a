// libQvVisa against qvsim devices with their realistic defaults: IEEE 488.2
// message exchange (-410, -420, MAV, error bit, device clear), termination
// characters on a raw socket, exclusive opens, writes at a device's pace, and
// a LAN device that goes silent while it reboots.
#include "visa_client_fixture.h"

#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;
using testsupport::Sha256Hex;

// Addresses 127.0.20.0/24 belong to the VISA tests (tests/README.md).
const char *const kLabJson = R"({"devices":[
  {"name":"lan5","kind":"LAN","address":"127.0.20.5","model":"XLC2-18","serial":"200005","firmware":"1.0.0",
   "transfer_rate_bytes_per_s":0,"hislip":true},
  {"name":"usb5","kind":"USB","resource":"USB0::0x3E71::0x0123::200006::INSTR","model":"XLD-33","serial":"200006",
   "firmware":"1.0.0","transfer_rate_bytes_per_s":0},
  {"name":"lan7","kind":"LAN","address":"127.0.20.7","model":"XLC2-18","serial":"200007","firmware":"1.0.0",
   "transfer_rate_bytes_per_s":500000,"vxi11_max_recv_size":262144},
  {"name":"usb8","kind":"USB","resource":"USB0::0x3E71::0x0123::200008::INSTR","model":"XLD-33","serial":"200008",
   "firmware":"1.0.0","transfer_rate_bytes_per_s":500000},
  {"name":"usb10","kind":"USB","resource":"USB0::0x3E71::0x0123::200010::INSTR","model":"XLD-33",
   "serial":"200010","firmware":"1.0.0","answer_delay_ms":1500,"transfer_rate_bytes_per_s":0},
  {"name":"lan9","kind":"LAN","address":"127.0.20.9","model":"XLC2-18","serial":"200009","firmware":"1.0.0",
   "flash_time_ms":300,"reboot_time_ms":5000,"transfer_rate_bytes_per_s":0}
]})";
const char *const kVxi = "TCPIP0::127.0.20.5::inst0::INSTR";
const char *const kSocket = "TCPIP0::127.0.20.5::5025::SOCKET";
const char *const kHislip = "TCPIP0::127.0.20.5::hislip0::INSTR";
const char *const kUsb = "USB0::0x3E71::0x0123::200006::INSTR";
constexpr ViUInt32 kShortTimeoutMs = 300;
constexpr ViUInt16 kMessageAvailable = 0x10;
constexpr ViUInt16 kErrorQueueNotEmpty = 0x04;

class VisaExchange : public VisaClientFixture {
protected:
    std::string labJson() const override { return kLabJson; }

    std::string nextError(ViSession vi) { return query(vi, "SYST:ERR?\n"); }
};

// Over the transports with messages (USB, VXI-11, HiSLIP; there the unread
// answer has arrived and is dropped for the newer one). A read reaches the
// device over USB and VXI-11 only: HiSLIP's server never hears of it.
TEST_F(VisaExchange, UnreadAnswerIsInterruptedAndAReadWithoutQueryIsUnterminated) {
    for (const char *resource : {kUsb, kVxi, kHislip}) {
        SCOPED_TRACE(resource);
        requireVxi11(resource);
        ViSession vi = openOk(resource);
        write(vi, "*IDN?\n");
        EXPECT_EQ(nextError(vi), "-410,\"Query INTERRUPTED\"\n");
        EXPECT_EQ(nextError(vi), "0,\"No error\"\n") << "answers never pile up";
        if (resource == kHislip) {
            m_visa.close(vi);
            continue;
        }

        ASSERT_EQ(m_visa.setAttribute(vi, VI_ATTR_TMO_VALUE, kShortTimeoutMs), VI_SUCCESS);
        ViStatus status = VI_SUCCESS;
        EXPECT_EQ(read(vi, &status), "");
        EXPECT_EQ(status, VI_ERROR_TMO);
        EXPECT_EQ(nextError(vi), "-420,\"Query UNTERMINATED\"\n");
        m_visa.close(vi);
    }
}

TEST_F(VisaExchange, StatusByteShowsWaitingAnswerAndErrorsAndClearDropsTheAnswer) {
    for (const char *resource : {kUsb, kVxi, kHislip}) {
        SCOPED_TRACE(resource);
        requireVxi11(resource);
        ViSession vi = openOk(resource);
        ViUInt16 stb = 0xFFFF;
        ASSERT_EQ(m_visa.readSTB(vi, &stb), VI_SUCCESS);
        EXPECT_EQ(stb, 0);
        write(vi, "*IDN?\n");
        ASSERT_EQ(m_visa.readSTB(vi, &stb), VI_SUCCESS);
        EXPECT_EQ(stb & kMessageAvailable, kMessageAvailable);
        EXPECT_EQ(read(vi).substr(0, 15), "Quendel&Vastrom");
        ASSERT_EQ(m_visa.readSTB(vi, &stb), VI_SUCCESS);
        EXPECT_EQ(stb, 0);
        write(vi, "NO:SUCH:COMMAND\n");
        ASSERT_EQ(m_visa.readSTB(vi, &stb), VI_SUCCESS);
        EXPECT_EQ(stb, kErrorQueueNotEmpty);
        // Answered, so the device has taken it before the clear below (HiSLIP's
        // clear drops what the server has not taken yet).
        EXPECT_EQ(query(vi, "*CLS;SYST:ERR?\n"), "0,\"No error\"\n");

        // A clear reaches the device: the answer is gone, and nothing was interrupted.
        write(vi, "*IDN?\n");
        ASSERT_EQ(m_visa.clear(vi), VI_SUCCESS);
        ASSERT_EQ(m_visa.readSTB(vi, &stb), VI_SUCCESS);
        EXPECT_EQ(stb, 0);
        EXPECT_EQ(nextError(vi), "0,\"No error\"\n");
        m_visa.close(vi);
    }
    EXPECT_TRUE(m_lab.Log().WaitFor("usb5", "device_clear"));
}

TEST_F(VisaExchange, UsbStatusByteIsAnsweredWhileAnAnswerIsPrepared) {
    ViSession vi = openOk("USB0::0x3E71::0x0123::200010::INSTR");
    write(vi, "*IDN?\n");
    ViUInt16 stb = 0xFFFF;
    ASSERT_EQ(m_visa.readSTB(vi, &stb), VI_SUCCESS);
    // Held back behind the 1.5 s answer delay, it would show the answer waiting.
    EXPECT_EQ(stb & kMessageAvailable, 0) << "the answer is still being prepared";
    EXPECT_EQ(read(vi).substr(0, 15), "Quendel&Vastrom");
    m_visa.close(vi);
}

TEST_F(VisaExchange, SocketReadEndsAtTheEnabledTermCharOrTheTimeOut) {
    ViSession vi = VI_NULL;
    ASSERT_EQ(m_visa.open(m_rm, kSocket, VI_NULL, 0, &vi), VI_SUCCESS);
    ASSERT_EQ(m_visa.setAttribute(vi, VI_ATTR_TMO_VALUE, kShortTimeoutMs), VI_SUCCESS);
    const std::string identity = "Quendel&Vastrom,XLC2-18,200005,1.0.0\n";
    // No termination character: the line feed is data, the read runs to its time-out.
    ViStatus status = VI_SUCCESS;
    EXPECT_EQ(query(vi, "*IDN?\n", &status), identity);
    EXPECT_EQ(status, VI_ERROR_TMO);

    ASSERT_EQ(m_visa.setAttribute(vi, VI_ATTR_TERMCHAR, ','), VI_SUCCESS);
    ASSERT_EQ(m_visa.setAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    EXPECT_EQ(query(vi, "*IDN?\n", &status), "Quendel&Vastrom,");
    EXPECT_EQ(status, VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(read(vi, &status), "XLC2-18,");
    EXPECT_EQ(status, VI_SUCCESS_TERM_CHAR);
    ViByte termChar = 0;
    EXPECT_EQ(m_visa.getAttribute(vi, VI_ATTR_TERMCHAR, &termChar), VI_SUCCESS);
    EXPECT_EQ(termChar, ',');
    m_visa.close(vi);
}

TEST_F(VisaExchange, SecondExclusiveOpenIsRefused) {
    for (const char *resource : {kUsb, kVxi, kSocket}) {
        SCOPED_TRACE(resource);
        requireVxi11(resource);
        ViSession first = VI_NULL, second = VI_NULL, shared = VI_NULL;
        ASSERT_EQ(m_visa.open(m_rm, resource, VI_EXCLUSIVE_LOCK, 0, &first), VI_SUCCESS);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(m_visa.open(m_rm, resource, VI_EXCLUSIVE_LOCK, 200, &second), VI_ERROR_RSRC_LOCKED);
        EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms) << "the open time-out is the lock wait";
        EXPECT_EQ(second, VI_NULL);
        // Without a lock the open works, but the locked resource is not its to use.
        ASSERT_EQ(m_visa.open(m_rm, resource, VI_NULL, 0, &shared), VI_SUCCESS);
        ViUInt32 count = 0;
        EXPECT_EQ(m_visa.write(shared, reinterpret_cast<ViConstBuf>("*IDN?\n"), 6, &count), VI_ERROR_RSRC_LOCKED);
        m_visa.close(first);
        EXPECT_EQ(m_visa.open(m_rm, resource, VI_EXCLUSIVE_LOCK, 0, &second), VI_SUCCESS) << "free again";
        m_visa.close(second);
        m_visa.close(shared);
    }
}

// 2 MB at the device's 500 kB/s takes about 4 s: with a 2 s time-out the
// write goes through because the time-out applies to each transfer step.
TEST_F(VisaExchange, LargeWriteAtTheDevicesPaceSucceedsWithAShortTimeOut) {
    std::string image(2 * 1000 * 1000, '\0');
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>((i * 7919u) >> 5);
    image.replace(0, 4, "NOPE"); // not an archive: the device keeps running
    const std::string message = downloadMessage(image);
    const std::string digest = Sha256Hex(image);
    struct Case {
        const char *resource;
        const char *device;
    };
    for (const Case &c : {Case{"USB0::0x3E71::0x0123::200008::INSTR", "usb8"},
                          Case{"TCPIP0::127.0.20.7::inst0::INSTR", "lan7"},
                          Case{"TCPIP0::127.0.20.7::5025::SOCKET", "lan7"}}) {
        SCOPED_TRACE(c.resource);
        requireVxi11(c.resource);
        ViSession vi = openOk(c.resource);
        ASSERT_EQ(m_visa.setAttribute(vi, VI_ATTR_TMO_VALUE, 2000), VI_SUCCESS);
        ViUInt32 count = 0;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(m_visa.write(vi, reinterpret_cast<ViConstBuf>(message.data()), message.size(), &count),
                  VI_SUCCESS) << describe(vi, VI_ERROR_TMO);
        EXPECT_EQ(count, message.size());
        EXPECT_TRUE(received(c.device, digest));
        EXPECT_GT(std::chrono::steady_clock::now() - start, 3s) << "the device did not keep its pace";
        m_visa.close(vi);
        m_lab.Log().Forget(); // lan7 serves two cases
    }
}

// A rebooting LAN device goes silent as a host that is gone: opens time out
// (never "not found"), an open session's reads time out; once back, the old
// session is reset and a new one works.
TEST_F(VisaExchange, SilentRebootTimesOutOpensAndOpenSessions) {
    requireVxi11("TCPIP0::127.0.20.9::inst0::INSTR");
    const std::string image = makeFirmware(m_lab.Dir(), "XLC2-18", "2.0.0");
    ViSession watcher = openOk("TCPIP0::127.0.20.9::5025::SOCKET");
    ASSERT_EQ(m_visa.setAttribute(watcher, VI_ATTR_TMO_VALUE, kShortTimeoutMs), VI_SUCCESS);
    ViSession vi = openOk("TCPIP0::127.0.20.9::inst0::INSTR");
    write(vi, downloadMessage(image));
    m_visa.close(vi);
    ASSERT_TRUE(m_lab.Log().WaitForState("lan9", "gone"));

    ViStatus status = VI_SUCCESS;
    query(watcher, "*IDN?\n", &status); // the write may go through; no answer comes
    EXPECT_EQ(status, VI_ERROR_TMO);
    // The connect hangs until the library's 3 s cap, whatever the open time-out.
    vi = VI_NULL;
    EXPECT_EQ(m_visa.open(m_rm, "TCPIP0::127.0.20.9::inst0::INSTR", VI_NULL, 100, &vi), VI_ERROR_TMO);
    EXPECT_EQ(vi, VI_NULL);

    ASSERT_TRUE(m_lab.Log().WaitForState("lan9", "back"));
    // The rebooted device has reset the old connection: the write or the read says so.
    ViUInt32 count = 0;
    status = m_visa.write(watcher, reinterpret_cast<ViConstBuf>("*IDN?\n"), 6, &count);
    if (status == VI_SUCCESS) {
        EXPECT_EQ(read(watcher, &status), "");
    }
    EXPECT_TRUE(status == VI_ERROR_CONN_LOST || status == VI_ERROR_IO) << std::hex << status;
    m_visa.close(watcher);
    vi = openOk("TCPIP0::127.0.20.9::inst0::INSTR");
    EXPECT_EQ(query(vi, "*IDN?\n"), "Quendel&Vastrom,XLC2-18,200009,2.0.0\n");
    m_visa.close(vi);
}

} // namespace
