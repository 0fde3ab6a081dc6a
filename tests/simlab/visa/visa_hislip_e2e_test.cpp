// libQvVisa's HiSLIP client against qvsim's server: what only HiSLIP has
// (locks shared between clients, a server's own maximum message size, a
// port of its own) and how its sessions end (a refused Initialize, a
// FatalError part-way through a download); and a scripted server of a later
// version, preferring overlapped mode, that answers with Error. Identification, status bytes,
// device clear and unread answers are rows of the tables every transport
// shares (visa_client_e2e_test.cpp, visa_exchange_e2e_test.cpp).
#include "visa_client_fixture.h"

#include "hislip_proto.h"
#include "process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using testsupport::Sha256Hex;

// 127.0.33.50 to .99: the library's HiSLIP client (tests/README.md).
const char *const kLabJson = R"({"devices":[
  {"name":"hs50","kind":"LAN","address":"127.0.33.50","model":"XLC2-18","serial":"330050","firmware":"1.0.0",
   "transfer_rate_bytes_per_s":0,"hislip":true,"hislip_port":4881,"hislip_max_message_size":4096},
  {"name":"hs51","kind":"LAN","address":"127.0.33.51","model":"XLC2-18","serial":"330051","firmware":"1.0.0",
   "transfer_rate_bytes_per_s":0,"hislip":true,"hislip_refuse_version":true},
  {"name":"hs52","kind":"LAN","address":"127.0.33.52","model":"XLC2-18","serial":"330052","firmware":"1.0.0",
   "transfer_rate_bytes_per_s":0,"hislip":true,"hislip_fatal_mid_transfer":true},
  {"name":"hs53","kind":"LAN","address":"127.0.33.53","model":"XLC2-18","serial":"330053","firmware":"1.0.0",
   "transfer_rate_bytes_per_s":0,"hislip":true}
]})";
const char *const kSmallMessages = "TCPIP0::127.0.33.50::hislip0,4881::INSTR";
const char *const kRefuses = "TCPIP0::127.0.33.51::hislip0::INSTR";
const char *const kFatal = "TCPIP0::127.0.33.52::hislip0::INSTR";
const char *const kPlain = "TCPIP0::127.0.33.53::hislip0::INSTR";
// A scripted server of HiSLIP 2.0 that prefers overlapped mode (no lab device).
const char *const kScriptedAddress = "127.0.33.60";
const int kHangMs = static_cast<int>(testsupport::kHangLimit.count());
constexpr ViUInt32 kWriteTimeoutMs = 10000;
constexpr ViUInt32 kLockWaitMs = 300;

class VisaHislip : public VisaClientFixture {
protected:
    std::string labJson() const override { return kLabJson; }

    ViStatus writeAll(ViSession vi, const std::string &message, ViUInt32 &count) {
        return m_visa.write(vi, reinterpret_cast<ViConstBuf>(message.data()), message.size(), &count);
    }
};

// 4 kB messages on a port of its own: a 300 kB image goes out as about 75
// Data messages and one DataEND, and arrives whole; the session goes on.
TEST_F(VisaHislip, ImageArrivesWholeInTheServersMessageSize) {
    std::string image(300 * 1024 + 3, '\0');
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>((i * 7919u) >> 5);
    image.replace(0, 4, "NOPE"); // not an archive: the device keeps running
    ViSession vi = openOk(kSmallMessages);
    ASSERT_EQ(m_visa.setAttribute(vi, VI_ATTR_TMO_VALUE, kWriteTimeoutMs), VI_SUCCESS);
    const std::string message = downloadMessage(image);
    ViUInt32 count = 0;
    ASSERT_EQ(writeAll(vi, message, count), VI_SUCCESS) << describe(vi, VI_ERROR_IO);
    EXPECT_EQ(count, message.size());
    EXPECT_TRUE(received("hs50", Sha256Hex(image)));
    EXPECT_EQ(query(vi, "*IDN?\n"), "Quendel&Vastrom,XLC2-18,330050,1.0.0\n");
    for (const auto &event : m_lab.Events())
        EXPECT_NE(event.value("event", ""), "hislip_error") << event.dump();
    m_visa.close(vi);
}

TEST_F(VisaHislip, RefusedInitializeFailsTheOpenWithTheServersReason) {
    ViSession vi = 12345;
    const ViStatus status = m_visa.open(m_rm, kRefuses, 0, kChannelOpenMs, &vi);
    EXPECT_LT(status, VI_SUCCESS);
    EXPECT_EQ(vi, VI_NULL);
    const std::string text = describe(m_rm, status);
    EXPECT_NE(text.find(kRefuses), std::string::npos) << text;
    EXPECT_NE(text.find("version"), std::string::npos) << "the server's reason: " << text;
}

// The server's FatalError ends the session for good: the next step that
// hears of it (the image may all be in the kernel's buffers by then) says
// the connection is lost and why, and so does everything after it.
TEST_F(VisaHislip, FatalErrorMidDownloadLosesTheSession) {
    const std::string image = makeFirmware(m_lab.Dir(), "XLC2-18", "2.0.0");
    ViSession vi = openOk(kFatal);
    ASSERT_EQ(m_visa.setAttribute(vi, VI_ATTR_TMO_VALUE, kWriteTimeoutMs), VI_SUCCESS);
    ViUInt32 count = 0;
    const std::string message = downloadMessage(image);
    const ViStatus written = writeAll(vi, message, count);
    ASSERT_TRUE(written == VI_SUCCESS || written == VI_ERROR_CONN_LOST) << describe(vi, written);
    if (written == VI_SUCCESS && writeAll(vi, "*OPC?\n", count) == VI_SUCCESS) {
        ViStatus status = VI_SUCCESS;
        read(vi, &status);
        EXPECT_EQ(status, VI_ERROR_CONN_LOST);
    }
    const std::string text = describe(vi, VI_ERROR_CONN_LOST);
    EXPECT_NE(text.find("download aborted"), std::string::npos) << "the server's reason: " << text;
    ViUInt16 stb = 0;
    EXPECT_EQ(writeAll(vi, "*IDN?\n", count), VI_ERROR_CONN_LOST);
    EXPECT_EQ(m_visa.readSTB(vi, &stb), VI_ERROR_CONN_LOST);
    EXPECT_EQ(m_visa.close(vi), VI_SUCCESS);
}

// Each session is a HiSLIP client of its own: the server keeps the locks
// between them, shared by key or exclusive, and a request waits for the
// lock time-out.
TEST_F(VisaHislip, SharedAndExclusiveLocksAreTheServers) {
    ViSession a = openOk(kPlain), b = openOk(kPlain), c = openOk(kPlain);
    char key[256] = {};
    ASSERT_EQ(m_visa.lock(a, VI_SHARED_LOCK, kLockWaitMs, nullptr, key), VI_SUCCESS) << describe(a, VI_ERROR_IO);
    ASSERT_NE(std::string(key), "");
    char keyB[256] = {};
    EXPECT_EQ(m_visa.lock(b, VI_SHARED_LOCK, kLockWaitMs, key, keyB), VI_SUCCESS);
    EXPECT_STREQ(keyB, key);
    EXPECT_EQ(m_visa.lock(b, VI_SHARED_LOCK, kLockWaitMs, key, keyB), VI_SUCCESS_NESTED_SHARED);
    EXPECT_EQ(m_visa.lock(c, VI_SHARED_LOCK, kLockWaitMs, "another key", nullptr), VI_ERROR_RSRC_LOCKED);
    EXPECT_EQ(m_visa.lock(c, VI_EXCLUSIVE_LOCK, kLockWaitMs, nullptr, nullptr), VI_ERROR_RSRC_LOCKED);
    EXPECT_EQ(m_visa.unlock(a), VI_SUCCESS);
    EXPECT_EQ(m_visa.unlock(b), VI_SUCCESS_NESTED_SHARED);
    EXPECT_EQ(m_visa.unlock(b), VI_SUCCESS);
    EXPECT_EQ(m_visa.unlock(b), VI_ERROR_SESN_NLOCKED);
    EXPECT_EQ(m_visa.lock(c, VI_EXCLUSIVE_LOCK, kLockWaitMs, nullptr, nullptr), VI_SUCCESS) << describe(c, VI_ERROR_IO);
    EXPECT_EQ(query(c, "*IDN?\n").substr(0, 15), "Quendel&Vastrom");
    EXPECT_EQ(m_visa.unlock(c), VI_SUCCESS);
    for (ViSession vi : {a, b, c})
        m_visa.close(vi);
}

// One accepted connection of the scripted server: whole messages in and out.
class CScriptedChannel {
public:
    explicit CScriptedChannel(int fd) : m_fd(fd) {}
    ~CScriptedChannel() { ::close(m_fd); }
    bool Read(hislip::SMessage &out)
    {
        for (;;) {
            std::size_t used = 0;
            const auto result = m_decoder.Feed(m_pending.data(), m_pending.size(), used);
            m_pending.erase(0, used);
            if (result == hislip::CDecoder::EResult::Message) {
                out = m_decoder.Current();
                return true;
            }
            if (result != hislip::CDecoder::EResult::NeedMore)
                return false;
            pollfd ready{m_fd, POLLIN, 0};
            char buffer[4096];
            const long n = ::poll(&ready, 1, kHangMs) == 1 ? ::recv(m_fd, buffer, sizeof buffer, 0) : -1;
            if (n <= 0)
                return false;
            m_pending.append(buffer, static_cast<std::size_t>(n));
        }
    }
    bool Send(hislip::EMessage type, std::uint8_t control, std::uint32_t parameter, const std::string &payload = {})
    {
        const std::string bytes = hislip::Encode(type, control, parameter, payload);
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<long>(bytes.size());
    }

private:
    int m_fd;
    hislip::CDecoder m_decoder{1 << 20};
    std::string m_pending;
};

int Accept(int listener)
{
    pollfd ready{listener, POLLIN, 0};
    return ::poll(&ready, 1, kHangMs) == 1 ? ::accept(listener, nullptr, nullptr) : -1;
}

} // namespace

// A server of a later version that prefers overlapped mode is spoken to as
// 1.1 allows; its Error fails that one call with the server's words, and the
// session goes on.
TEST_F(VisaHislip, LaterServerVersionAndAnErrorThatLeavesTheSessionOpen) {
    using hislip::EMessage;
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(hislip::kDefaultPort);
    ::inet_pton(AF_INET, kScriptedAddress, &address.sin_addr);
    const int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    std::uint32_t initializeParameter = 0;
    std::string subAddress, secondQuery;
    std::thread server([&] {
        CScriptedChannel sync(Accept(listener));
        hislip::SMessage message;
        if (!sync.Read(message) || message.Type() != EMessage::Initialize)
            return;
        initializeParameter = message.header.parameter;
        subAddress = message.payload;
        sync.Send(EMessage::InitializeResponse, hislip::kOverlapped, (0x0200u << 16) | 7u); // 2.0, session 7
        CScriptedChannel async(Accept(listener));
        if (!async.Read(message) || message.Type() != EMessage::AsyncInitialize || message.header.parameter != 7)
            return;
        async.Send(EMessage::AsyncInitializeResponse, 0, hislip::InitializeParameter(0, "SV"));
        if (!async.Read(message) || message.Type() != EMessage::AsyncMaximumMessageSize)
            return;
        async.Send(EMessage::AsyncMaximumMessageSizeResponse, 0, 0, hislip::EncodeSize(1 << 20));
        if (!sync.Read(message))
            return;
        sync.Send(EMessage::Error, hislip::ERROR_UNIDENTIFIED, 0, "the scripted server will not do that");
        if (!sync.Read(message))
            return;
        secondQuery = message.payload;
        sync.Send(EMessage::DataEnd, 0, message.header.parameter, "scripted,1\n");
        sync.Read(message); // until the client hangs up
    });

    ViSession vi = openOk("TCPIP0::127.0.33.60::hislip0::INSTR");
    write(vi, "NO:SUCH?\n");
    ViStatus status = VI_SUCCESS;
    EXPECT_EQ(read(vi, &status), "");
    EXPECT_EQ(status, VI_ERROR_IO);
    const std::string text = describe(vi, VI_ERROR_IO);
    EXPECT_NE(text.find("the scripted server will not do that"), std::string::npos) << text;
    EXPECT_EQ(query(vi, "*IDN?\n"), "scripted,1\n");
    m_visa.close(vi);
    server.join();
    ::close(listener);
    EXPECT_EQ(initializeParameter >> 16, 0x0101u) << "the client speaks 1.1";
    EXPECT_EQ(subAddress, "hislip0");
    EXPECT_EQ(secondQuery, "*IDN?\n");
}
