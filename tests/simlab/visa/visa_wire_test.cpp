// The library's wire clients against scripted peers on socket pairs and a
// throw-away bus directory: stale, denied, oversized, cut and missing replies
// give VISA errors, never a crash or a hang past the deadline.
#include "bus_directory.h"
#include "net_io.h"
#include "resource_name.h"
#include "rpc_client.h"
#include "transport.h"

#include <busproto.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace qvvisa;

namespace {

// The client call in each RPC case waits this long, so the "peer says nothing" case has to end in
// VI_ERROR_TMO after about 200 ms.
constexpr ViUInt32 kShortDeadlineMs = 200;

// Encodes v as one 4-byte XDR unsigned integer, which is big-endian.
std::string word(std::uint32_t v) {
    qvrpc::CXdrWriter w;
    w.U32(v);
    return w.Data();
}

// An accepted reply header for `xid` followed by `body`, in one record.
std::string acceptedReply(std::uint32_t xid, const std::string &body, std::uint32_t acceptStat = 0) {
    // Follows the ONC RPC reply layout: the xid, message type 1 (reply), reply status 0
    // (accepted), an empty AUTH_NONE verifier as flavor 0 with length 0, and then the accept
    // status (0 is success, 1 is program unavailable).
    const std::string msg = word(xid) + word(1) + word(0) + word(0) + word(0) + word(acceptStat) + body;
    // The record mark has its top bit set for the last fragment, and its low 31 bits give the
    // length of the record.
    return word(0x80000000u | static_cast<std::uint32_t>(msg.size())) + msg;
}

// Reads one call record from the client and returns its xid.
std::uint32_t readCallXid(int fd) {
    std::string record;
    unsigned char mark[4];
    if (recvExact(fd, mark, 4, Deadline::afterMs(2000)).status != VI_SUCCESS)
        return 0;
    // The last-fragment bit is masked off to get the length. The call is taken to arrive as a
    // single fragment.
    const std::uint32_t len = ((mark[0] & 0x7Fu) << 24) | (mark[1] << 16) | (mark[2] << 8) | mark[3];
    record.resize(len);
    recvExact(fd, &record[0], len, Deadline::afterMs(2000));
    qvrpc::CXdrReader r(record);
    std::uint32_t xid = 0;
    // The xid is the first word of an RPC call. The function returns 0 when no record mark arrives
    // within 2 s.
    r.U32(xid);
    return xid;
}

struct RpcCase {
    const char *name;
    // What the peer does after reading the call with `xid` from `fd`.
    void (*peer)(int fd, std::uint32_t xid);
    ViStatus expected;
};

// The sent count and the status are ignored. Each case shows its effect through what the client
// receives.
void sendText(int fd, const std::string &s) {
    std::size_t sent = 0;
    sendAll(fd, s.data(), s.size(), Deadline::afterMs(2000), sent);
}

TEST(RpcClient, SurvivesEveryKindOfBadReply) {
    const RpcCase cases[] = {
        {"stale reply first, then the right one",
         [](int fd, std::uint32_t xid) { sendText(fd, acceptedReply(xid - 1, word(7)) + acceptedReply(xid, word(42))); },
         VI_SUCCESS},
        {"reply in two fragments",
         [](int fd, std::uint32_t xid) {
             // The record mark is stripped, and the reply is sent again as two fragments: the
             // first 8 bytes under a mark without the last-fragment bit, then the rest under a
             // last-fragment mark. The client has to join them.
             const std::string whole = acceptedReply(xid, word(42)).substr(4);
             sendText(fd, word(8) + whole.substr(0, 8) + word(0x80000000u | (whole.size() - 8)) + whole.substr(8));
         },
         VI_SUCCESS},
        {"call denied",
         [](int fd, std::uint32_t xid) {
             // The reply status is 1 (denied), and reject status 0 (version mismatch) is followed
             // by the lowest and highest supported versions, 2 and 2.
             const std::string msg = word(xid) + word(1) + word(1) + word(0) + word(2) + word(2);
             sendText(fd, word(0x80000000u | msg.size()) + msg);
         },
         VI_ERROR_IO},
        {"program unavailable", [](int fd, std::uint32_t xid) { sendText(fd, acceptedReply(xid, "", 1)); }, VI_ERROR_IO},
        {"record claims 2 GB", [](int fd, std::uint32_t) { sendText(fd, word(0xFFFFFFF0u)); }, VI_ERROR_IO},
        {"header cut short", [](int fd, std::uint32_t xid) { sendText(fd, word(0x80000008u) + word(xid) + word(1)); },
         VI_ERROR_IO},
        {"peer hangs up", [](int fd, std::uint32_t) { ::shutdown(fd, SHUT_RDWR); }, VI_ERROR_CONN_LOST},
        {"peer says nothing", [](int, std::uint32_t) {}, VI_ERROR_TMO},
    };
    // In the 2 GB case the mark 0xFFFFFFF0 is a last fragment claiming 0x7FFFFFF0 bytes, and the
    // client must refuse it rather than wait for those bytes.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        // Both ends are non-blocking, so every wait goes through a Deadline and none can block
        // past it.
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
        Fd peerFd(fds[1]);
        // The peer first reads the client's call to learn its xid, then carries out the case's
        // scripted action.
        std::thread peer([&] {
            std::uint32_t xid = readCallXid(peerFd.get());
            c.peer(peerFd.get(), xid);
        });
        // The peer reads only the xid, so the program number and version given here play no part
        // in any case.
        RpcTcpClient client(Fd(fds[0]), 0x0607AF, 1);
        std::string results;
        IoResult r = client.call(13, word(1), nullptr, 0, Deadline::afterMs(kShortDeadlineMs), results);
        // The peer thread is joined before checking, so all of its sends have been made by then.
        peer.join();
        EXPECT_EQ(r.status, c.expected) << r.error;
        // A successful call must return exactly word(42), so in the stale case the reply with the
        // older xid and its 7 must have been skipped.
        if (c.expected == VI_SUCCESS)
            EXPECT_EQ(results, word(42));
        else
            EXPECT_FALSE(r.error.empty());
    }
}

// A fake USB device on a bus directory of its own.
class FakeUsbDevice : public ::testing::Test {
protected:
    // Each test gets its own temporary directory with a "usb" subdirectory, and QVSIM_BUS is set
    // to it. The fake device is a Unix socket listening at a path named after its resource string.
    void SetUp() override {
        char tmpl[] = "/tmp/qvvisa-wire-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        m_bus = tmpl;
        ::mkdir((m_bus + "/usb").c_str(), 0700);
        ::setenv("QVSIM_BUS", m_bus.c_str(), 1);
        const std::string path = m_bus + "/usb/USB0::0x3E71::0x0123::777::INSTR";
        m_listener.reset(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        ASSERT_EQ(::bind(m_listener.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        ASSERT_EQ(::listen(m_listener.get(), 4), 0);
    }
    // The listener is closed before the directory and its socket file are removed.
    void TearDown() override {
        m_listener.reset();
        std::string cmd = "rm -rf " + m_bus;
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    // The transport connects first and the listen backlog holds that connection. The accept() that
    // follows makes m_device the device's end of the same connection, and it replaces any earlier
    // one.
    std::unique_ptr<Transport> open(const char *resource) {
        ResourceName name;
        std::string why;
        EXPECT_EQ(parseResourceName(resource, name, why), VI_SUCCESS);
        std::unique_ptr<Transport> t;
        EXPECT_EQ(openUsbBusTransport(name, Deadline::afterMs(1000), OpenOptions{}, t, why), VI_SUCCESS) << why;
        m_device.reset(::accept(m_listener.get(), nullptr, nullptr));
        return t;
    }
    void deviceSends(const std::string &bytes) { sendText(m_device.get(), bytes); }
    // A frame is one opcode byte, then a 4-byte length, then the payload.
    static std::string frame(std::uint8_t op, const std::string &payload) {
        return std::string(1, static_cast<char>(op)) + word(static_cast<std::uint32_t>(payload.size())) + payload;
    }

    std::string m_bus;
    Fd m_listener, m_device;
};

TEST_F(FakeUsbDevice, FindsTheDeviceUnderAnotherNotationAndQueuesAnswersAroundTheStatusByte) {
    // The resource is given in decimal and short-hex notation without a board number, yet it must
    // still reach the socket named "USB0::0x3E71::0x0123::777::INSTR".
    auto t = open("usb::15985::0x123::777");
    ASSERT_TRUE(t);
    // The answer arrives before the status byte the client asked for.
    deviceSends(frame(qvbus::BUS_MSG_IN, std::string("\0ab", 3)) + frame(qvbus::BUS_STB, "\x10") +
                frame(qvbus::BUS_MSG_IN, std::string("\1c\n", 3)));
    ViUInt16 stb = 0;
    // readStb has to get past the message frame that arrives before the status byte and keep it.
    // The two receive() calls then get both message frames in order. Judging by the results, a
    // payload's first byte sets END and is not part of the data.
    ASSERT_EQ(t->readStb(Deadline::afterMs(1000), stb), VI_SUCCESS);
    EXPECT_EQ(stb, 0x10);
    Chunk first, second;
    ASSERT_EQ(t->receive(256, ReadOptions{}, Deadline::afterMs(1000), first), VI_SUCCESS);
    ASSERT_EQ(t->receive(256, ReadOptions{}, Deadline::afterMs(1000), second), VI_SUCCESS);
    EXPECT_EQ(first.data, "ab");
    EXPECT_FALSE(first.end);
    EXPECT_EQ(second.data, "c\n");
    EXPECT_TRUE(second.end);
}

TEST_F(FakeUsbDevice, OversizedFrameIsAnIoErrorAndAGoneDeviceIsConnLost) {
    auto t = open("USB0::0x3E71::0x0123::777::INSTR");
    ASSERT_TRUE(t);
    // Only the header is sent, claiming one byte more than kMaxFramePayload. receive() must fail
    // from the length alone, without waiting for a payload.
    deviceSends(std::string(1, static_cast<char>(qvbus::BUS_MSG_IN)) + word(qvbus::kMaxFramePayload + 1));
    Chunk chunk;
    EXPECT_EQ(t->receive(256, ReadOptions{}, Deadline::afterMs(1000), chunk), VI_ERROR_IO);
    EXPECT_NE(t->lastError().find("too large"), std::string::npos);

    // The second open replaces m_device with the new connection, and resetting it closes the
    // device's end, which receive() reports as VI_ERROR_CONN_LOST.
    auto again = open("USB0::0x3E71::0x0123::777::INSTR");
    m_device.reset(); // the device drops off
    EXPECT_EQ(again->receive(256, ReadOptions{}, Deadline::afterMs(1000), chunk), VI_ERROR_CONN_LOST);
}

TEST_F(FakeUsbDevice, AbsentDeviceIsNotFound) {
    ResourceName name;
    std::string why;
    // No socket for serial 778 exists in the bus directory, so the open must give up within its
    // 100 ms deadline.
    ASSERT_EQ(parseResourceName("USB0::0x3E71::0x0123::778::INSTR", name, why), VI_SUCCESS);
    std::unique_ptr<Transport> t;
    EXPECT_EQ(openUsbBusTransport(name, Deadline::afterMs(100), OpenOptions{}, t, why), VI_ERROR_RSRC_NFOUND);
    EXPECT_NE(why.find("not found"), std::string::npos) << why;
}

} // namespace
