// libQvVisa.so loaded with dlopen, as the tool loads it, against a real qvsim:
// find expressions, *IDN? over the USB bus, VXI-11 and raw sockets, status
// bytes, time-outs, bad resources, and a USB device that drops off the bus
// while it reboots after a firmware download and comes back with the new version.
#include "visa_client_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

namespace {

using namespace std::chrono_literals;
using testsupport::Sha256Hex;
using testsupport::WaitUntil;

// Addresses 127.0.20.0/24 belong to these tests (tests/README.md).
// Quick devices (transfer_rate_bytes_per_s 0): these tests are about the
// protocol, not the pace.
const char *const kLabJson = R"({"devices":[
  {"name":"lan1","kind":"LAN","address":"127.0.20.1","discoverable":true,"model":"XLC2-18","serial":"100001",
   "firmware":"1.0.0","flash_time_ms":500,"reboot_time_ms":3000,"off_mode":"refuse","transfer_rate_bytes_per_s":0,
   "hislip":true},
  {"name":"lan2","kind":"LAN","address":"127.0.20.2","model":"XLC2-18","serial":"100004","firmware":"1.0.0",
   "transfer_rate_bytes_per_s":0},
  {"name":"usb1","kind":"USB","resource":"USB0::0x3E71::0x0123::100002::INSTR","model":"XLD-33","serial":"100002",
   "firmware":"1.0.0","flash_time_ms":500,"reboot_time_ms":1500,"transfer_rate_bytes_per_s":0},
  {"name":"usb2","kind":"USB","resource":"USB0::0x3E71::0x0123::100003::INSTR","model":"XLD-33","serial":"100003",
   "firmware":"1.0.0","transfer_rate_bytes_per_s":0}
]})";
// kVxiDevice, kSocketDevice and kHislipDevice all reach lan1 over different protocols. No device
// in kLabJson uses kAbsentAddress.
const char *const kUsbDevice = "USB0::0x3E71::0x0123::100002::INSTR";
const char *const kVxiDevice = "TCPIP0::127.0.20.1::inst0::INSTR";
const char *const kSocketDevice = "TCPIP0::127.0.20.1::5025::SOCKET";
const char *const kHislipDevice = "TCPIP0::127.0.20.1::hislip0::INSTR";
const char *const kAbsentAddress = "127.0.20.99";
// The short open time-out keeps the refused and not-found probes quick. The long write time-out
// covers a whole firmware download in one viWrite.
constexpr ViUInt32 kProbeOpenMs = 100;
constexpr ViUInt32 kFirmwareWriteTimeoutMs = 10000;

class VisaClient : public VisaClientFixture {
protected:
    // This supplies the fixture with the four devices declared in kLabJson.
    std::string labJson() const override { return kLabJson; }
};

TEST_F(VisaClient, FindListsUsbDevicesAndDiscoverableLanDevices) {
    ViStatus status;
    ViUInt32 count = 0;
    // Both USB devices are found whether or not they are discoverable; the results come in serial
    // order.
    EXPECT_EQ(find("USB[0-9]*::?*INSTR", status, count),
              (std::vector<std::string>{"USB0::0x3E71::0x0123::100002::INSTR", "USB0::0x3E71::0x0123::100003::INSTR"}));
    EXPECT_EQ(status, VI_SUCCESS);
    EXPECT_EQ(count, 2u);
    // lan2 is not discoverable: only lan1 is listed.
    EXPECT_EQ(find("TCPIP[0-9]*::?*", status, count), (std::vector<std::string>{kVxiDevice}));
    EXPECT_EQ(count, 1u);
    EXPECT_TRUE(find("GPIB?*INSTR", status, count).empty());
    // No GPIB device exists, so the search fails with RSRC_NFOUND and sets the count to 0.
    EXPECT_EQ(status, VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(count, 0u);
    // The unclosed bracket makes the expression itself invalid, which is a different error from
    // finding nothing.
    find("USB[0-9", status, count);
    EXPECT_EQ(status, VI_ERROR_INV_EXPR);
}

TEST_F(VisaClient, IdentifiesOverEveryTransport) {
    struct Case {
        const char *resource;
        const char *identity;
    };
    const Case cases[] = {
        {kUsbDevice, "Quendel&Vastrom,XLD-33,100002,1.0.0"},
        {"usb::0x3e71::291::100002", "Quendel&Vastrom,XLD-33,100002,1.0.0"}, // other notation, same device
        {"USB0::0x3E71::0x0123::100003::INSTR", "Quendel&Vastrom,XLD-33,100003,1.0.0"},
        {kVxiDevice, "Quendel&Vastrom,XLC2-18,100001,1.0.0"},
        {"TCPIP::127.0.20.2", "Quendel&Vastrom,XLC2-18,100004,1.0.0"},
        {kSocketDevice, "Quendel&Vastrom,XLC2-18,100001,1.0.0"},
        {kHislipDevice, "Quendel&Vastrom,XLC2-18,100001,1.0.0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.resource);
        requireVxi11(c.resource);
        ViSession vi = openOk(c.resource);
        EXPECT_EQ(query(vi, "*IDN?\n"), std::string(c.identity) + "\n");
        // A second question on the same session gets its own answer.
        EXPECT_EQ(query(vi, "SYST:ERR?\n").substr(0, 2), "0,");
        // stb is preset above 255, so the EXPECT_LE check proves readSTB wrote a byte-sized value.
        ViUInt16 stb = 0xFFFF;
        if (isSocket(c.resource)) {
            // A raw socket has no status byte unless "*STB?" is asked for.
            EXPECT_EQ(m_visa.readSTB(vi, &stb), VI_ERROR_NSUP_OPER);
            // VI_PROT_4882_STRS makes the socket session ask for the status byte with "*STB?".
            // After that, the same readSTB call succeeds.
            EXPECT_EQ(m_visa.setAttribute(vi, VI_ATTR_IO_PROT, VI_PROT_4882_STRS), VI_SUCCESS);
        }
        EXPECT_EQ(m_visa.readSTB(vi, &stb), VI_SUCCESS);
        EXPECT_LE(stb, 255);
        EXPECT_EQ(m_visa.close(vi), VI_SUCCESS);
    }
}

TEST_F(VisaClient, SmallBufferGivesMaxCountThenTheRest) {
    for (const char *resource : {kUsbDevice, kVxiDevice, kSocketDevice, kHislipDevice}) {
        SCOPED_TRACE(resource);
        requireVxi11(resource);
        ViSession vi = openOk(resource);
        ViUInt32 count = 0;
        ASSERT_EQ(m_visa.write(vi, reinterpret_cast<ViConstBuf>("*IDN?\n"), 6, &count), VI_SUCCESS);
        unsigned char part[5];
        // Five bytes fill the buffer before the answer ends, so the read reports
        // VI_SUCCESS_MAX_CNT. The rest stays queued for the next read.
        EXPECT_EQ(m_visa.read(vi, part, sizeof part, &count), VI_SUCCESS_MAX_CNT);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(part), count), "Quend");
        unsigned char rest[256] = {};
        // The socket read ends on the line feed and reports VI_SUCCESS_TERM_CHAR. The other
        // transports report plain VI_SUCCESS.
        EXPECT_EQ(m_visa.read(vi, rest, sizeof rest, &count), isSocket(resource) ? VI_SUCCESS_TERM_CHAR : VI_SUCCESS);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(rest), 3), "el&");
        // count is the length of the remainder, so the byte at count - 1 must be the closing line
        // feed.
        EXPECT_EQ(rest[count - 1], '\n');
        m_visa.close(vi);
    }
}

TEST_F(VisaClient, ReadWithoutAnAnswerTimesOutAtTheSetTimeOut) {
    for (const char *resource : {kUsbDevice, kVxiDevice, kSocketDevice, kHislipDevice}) {
        SCOPED_TRACE(resource);
        requireVxi11(resource);
        ViSession vi = openOk(resource);
        ViUInt32 timeout = 0;
        ASSERT_EQ(m_visa.getAttribute(vi, VI_ATTR_TMO_VALUE, &timeout), VI_SUCCESS);
        EXPECT_EQ(timeout, 2000u); // the VISA default
        // Nothing has been written, so no answer can come. The read must give up after the 200 ms
        // set here.
        ASSERT_EQ(m_visa.setAttribute(vi, VI_ATTR_TMO_VALUE, 200), VI_SUCCESS);
        ASSERT_EQ(m_visa.getAttribute(vi, VI_ATTR_TMO_VALUE, &timeout), VI_SUCCESS);
        EXPECT_EQ(timeout, 200u);
        unsigned char buf[256];
        ViUInt32 count = 99;
        EXPECT_EQ(m_visa.read(vi, buf, sizeof buf, &count), VI_ERROR_TMO);
        // count starts at 99, so this proves the timed-out read reported zero bytes.
        EXPECT_EQ(count, 0u);
        // The session is still good afterwards.
        EXPECT_EQ(query(vi, "*IDN?\n").substr(0, 15), "Quendel&Vastrom");
        m_visa.close(vi);
    }
}

TEST_F(VisaClient, AbsentDevicesAreNotFound) {
    // The absent resources are an unknown USB serial, plus a socket and a VXI-11 resource on an
    // address no device uses.
    const std::string absent[] = {
        "USB0::0x3E71::0x0123::999999::INSTR",
        std::string("TCPIP0::") + kAbsentAddress + "::5025::SOCKET",
        std::string("TCPIP0::") + kAbsentAddress + "::inst0::INSTR",
    };
    for (const auto &resource : absent) {
        SCOPED_TRACE(resource);
        ViSession vi = 12345;
        EXPECT_EQ(m_visa.open(m_rm, resource.c_str(), 0, kProbeOpenMs, &vi), VI_ERROR_RSRC_NFOUND);
        EXPECT_EQ(vi, VI_NULL);
        // The manager remembers why, for viStatusDesc.
        const std::string text = describe(m_rm, VI_ERROR_RSRC_NFOUND);
        // The description names both the status and the resource that was not found.
        EXPECT_NE(text.find("VI_ERROR_RSRC_NFOUND"), std::string::npos) << text;
        EXPECT_NE(text.find(resource), std::string::npos) << text;
    }
}

TEST_F(VisaClient, BadResourcesAndClosedSessionsGiveVisaErrors) {
    const std::string tooLong = "TCPIP0::" + std::string(300, 'a') + "::INSTR";
    // Each name fails its syntax check, so the open returns INV_RSRC_NAME rather than RSRC_NFOUND.
    // The cases are an over-long host, an empty name, an unsupported interface, an unsplit word,
    // non-printing bytes, a non-numeric USB field, port 0 and a HiSLIP name without a number.
    const std::string badNames[] = {tooLong, "", "GPIB0::5::INSTR", "garbage", "\x01\x02::\xff::",
                                    "USB0::0x3E71::nope::100002::INSTR", "TCPIP0::127.0.20.1::0::SOCKET",
                                    "TCPIP0::127.0.20.1::hislipX::INSTR"};
    for (const auto &name : badNames) {
        ViSession vi = 12345;
        EXPECT_EQ(m_visa.open(m_rm, name.c_str(), 0, kProbeOpenMs, &vi), VI_ERROR_INV_RSRC_NAME) << name;
        EXPECT_EQ(vi, VI_NULL) << name;
    }
    ViSession vi = openOk(kUsbDevice);
    ASSERT_EQ(m_visa.close(vi), VI_SUCCESS);
    unsigned char buf[16];
    ViUInt32 count = 0;
    ViUInt16 stb = 0;
    // After the close, every call on the stale handle returns INV_OBJECT, a second close included.
    EXPECT_EQ(m_visa.write(vi, buf, 1, &count), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(m_visa.read(vi, buf, sizeof buf, &count), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(m_visa.readSTB(vi, &stb), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(m_visa.setAttribute(vi, VI_ATTR_TMO_VALUE, 100), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(m_visa.close(vi), VI_ERROR_INV_OBJECT);
    // A device session passed where the manager belongs is refused as well.
    EXPECT_EQ(m_visa.open(vi, kUsbDevice, 0, kProbeOpenMs, &vi), VI_ERROR_INV_OBJECT); // not a manager

    // Closing the manager closes what it opened.
    ViSession rm = VI_NULL, session = VI_NULL;
    ASSERT_EQ(m_visa.openDefaultRM(&rm), VI_SUCCESS);
    ASSERT_EQ(m_visa.open(rm, kUsbDevice, 0, kChannelOpenMs, &session), VI_SUCCESS);
    // Closing the manager also ends the device session opened through it, so the session handle
    // stops working.
    EXPECT_EQ(m_visa.close(rm), VI_SUCCESS);
    EXPECT_EQ(m_visa.readSTB(session, &stb), VI_ERROR_INV_OBJECT);
}

TEST_F(VisaClient, UsbDeviceLeavesTheBusWhileItRebootsAndComesBackUpdated) {
    const std::string image = makeFirmware(m_lab.Dir(), "XLD-33", "2.0.0");
    ASSERT_GT(image.size(), 2u);
    // makeFirmware produces a ZIP archive, whose bytes begin with "PK".
    ASSERT_EQ(image.substr(0, 2), "PK");
    const std::string message = downloadMessage(image);

    // The watcher is opened before the download so that its connection is still there when the
    // device leaves the bus.
    ViSession watcher = openOk(kUsbDevice); // stays open through the reboot
    ViSession vi = openOk(kUsbDevice);
    ASSERT_EQ(m_visa.setAttribute(vi, VI_ATTR_TMO_VALUE, kFirmwareWriteTimeoutMs), VI_SUCCESS);
    ViUInt32 count = 0;
    ASSERT_EQ(m_visa.write(vi, reinterpret_cast<ViConstBuf>(message.data()), message.size(), &count), VI_SUCCESS);
    EXPECT_EQ(count, message.size());
    // received waits for the simulator's firmware_received event for usb1 and compares its digest
    // with the image's SHA-256.
    EXPECT_TRUE(received("usb1", Sha256Hex(image))) << "no firmware_received event with the image's SHA-256";
    m_visa.close(vi);

    // Drops off: opens fail with "not found", as the tool's probes expect.
    ASSERT_TRUE(m_lab.Log().WaitForState("usb1", "gone")) << "the device never left the bus";
    vi = VI_NULL;
    // During the reboot an open must fail as not found, which is what the tool's probes look for.
    ViStatus status = m_visa.open(m_rm, kUsbDevice, 0, kProbeOpenMs, &vi);
    ASSERT_EQ(status, VI_ERROR_RSRC_NFOUND) << "the device is still on the bus";
    EXPECT_EQ(vi, VI_NULL);

    // The session that was open through the drop has lost its peer.
    ViUInt16 stb = 0;
    const ViStatus lost = m_visa.readSTB(watcher, &stb);
    // Either status is accepted for the lost peer.
    EXPECT_TRUE(lost == VI_ERROR_CONN_LOST || lost == VI_ERROR_IO) << std::hex << lost;
    m_visa.close(watcher);

    // Comes back with the new version.
    ASSERT_TRUE(m_lab.Log().WaitForState("usb1", "back")) << "the device never came back";
    vi = VI_NULL;
    status = m_visa.open(m_rm, kUsbDevice, 0, kProbeOpenMs, &vi);
    ASSERT_EQ(status, VI_SUCCESS) << "back, but not on the bus";
    EXPECT_EQ(query(vi, "*IDN?\n"), "Quendel&Vastrom,XLD-33,100002,2.0.0\n");
    // The firmware update status query must report Success after the reboot.
    EXPECT_NE(query(vi, "SYST:FWUP:STAT?\n").find("Success"), std::string::npos);
    m_visa.close(vi);
}

// Over VXI-11 the same with off_mode "refuse": the device refuses connections while it reboots.
TEST_F(VisaClient, LanDeviceRefusesWhileItRebootsAndComesBackUpdated) {
    requireVxi11(kVxiDevice);
    const std::string image = makeFirmware(m_lab.Dir(), "XLC2-18", "2.0.0");
    const std::string message = downloadMessage(image);
    // lan1 has off_mode "refuse" and reboots for 3000 ms. This socket session is opened before the
    // download so that it sees the reboot.
    ViSession socketSession = openOk(kSocketDevice); // stays open through the reboot
    ViSession vi = openOk(kVxiDevice);
    ASSERT_EQ(m_visa.setAttribute(vi, VI_ATTR_TMO_VALUE, kFirmwareWriteTimeoutMs), VI_SUCCESS);
    ViUInt32 count = 0;
    ASSERT_EQ(m_visa.write(vi, reinterpret_cast<ViConstBuf>(message.data()), message.size(), &count), VI_SUCCESS);
    EXPECT_EQ(count, message.size());
    EXPECT_TRUE(received("lan1", Sha256Hex(image)));
    m_visa.close(vi);

    ASSERT_TRUE(m_lab.Log().WaitForState("lan1", "gone")) << "the device never dropped off";
    vi = VI_NULL;
    // While lan1 refuses connections, the VXI-11 open reports RSRC_NFOUND.
    ViStatus status = m_visa.open(m_rm, kVxiDevice, 0, kProbeOpenMs, &vi);
    ASSERT_EQ(status, VI_ERROR_RSRC_NFOUND) << "the device still takes connections";
    unsigned char buf[64];
    // A read on the socket opened before the reboot reports the lost connection.
    const ViStatus lost = m_visa.read(socketSession, buf, sizeof buf, &count);
    EXPECT_TRUE(lost == VI_ERROR_CONN_LOST || lost == VI_ERROR_IO) << std::hex << lost;
    m_visa.close(socketSession);

    ASSERT_TRUE(m_lab.Log().WaitForState("lan1", "back")) << "the device never came back";
    vi = VI_NULL;
    status = m_visa.open(m_rm, kVxiDevice, 0, kProbeOpenMs, &vi);
    // After the reboot lan1 takes connections again and answers with version 2.0.0.
    ASSERT_EQ(status, VI_SUCCESS) << "back, but it takes no connection";
    EXPECT_EQ(query(vi, "*IDN?\n"), "Quendel&Vastrom,XLC2-18,100001,2.0.0\n");
    m_visa.close(vi);
}

// A multi-megabyte image goes out in one viWrite over each transport (VXI-11
// in pieces of the link's size, the bus in frames, the socket in a send loop)
// and arrives whole, line feeds and zero bytes included.
TEST_F(VisaClient, LargeImageArrivesWholeOverEveryTransport) {
    // The image is a little over 3 MiB. The bytes come from a pattern on the index, so zero bytes
    // and line feeds appear throughout.
    std::string image(3 * 1024 * 1024 + 7, '\0');
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>((i * 7919u) >> 3);
    image.replace(0, 4, "NOPE"); // not an archive: the device keeps running
    const std::string message = downloadMessage(image);
    const std::string digest = Sha256Hex(image);
    struct Case {
        const char *resource;
        const char *device;
    };
    // The cases are usb2 over the bus, lan2 over VXI-11 with no device name in the resource, and
    // lan1 over a raw socket.
    for (const Case &c : {Case{"USB0::0x3E71::0x0123::100003::INSTR", "usb2"}, Case{"TCPIP0::127.0.20.2::INSTR", "lan2"},
                          Case{"TCPIP0::127.0.20.1::5025::SOCKET", "lan1"}}) {
        SCOPED_TRACE(c.resource);
        requireVxi11(c.resource);
        ViSession vi = openOk(c.resource);
        ASSERT_EQ(m_visa.setAttribute(vi, VI_ATTR_TMO_VALUE, kFirmwareWriteTimeoutMs), VI_SUCCESS);
        ViUInt32 count = 0;
        // The whole message goes out in a single viWrite, and count must equal its full size.
        EXPECT_EQ(m_visa.write(vi, reinterpret_cast<ViConstBuf>(message.data()), message.size(), &count),
                  VI_SUCCESS);
        EXPECT_EQ(count, message.size());
        // The digest is taken of the raw image, not of the download message that wraps it.
        EXPECT_TRUE(received(c.device, digest));
        m_visa.close(vi);
    }
}

} // namespace
