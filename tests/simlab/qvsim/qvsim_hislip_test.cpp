// The real qvsim binary's HiSLIP server, spoken to by a small client of our
// own over the message codec: the handshake, message exchange with
// MessageIDs and RMT-delivered, status byte, device clear, locks, maximum
// message size, and the server's own faults.
#include "simharness.h"

#include "hislip_proto.h"

#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <cstdio>
#include <poll.h>
#include <sys/socket.h>

using hislip::EMessage;
using nlohmann::json;
using testsupport::Lab;

namespace {

// How long one read or close check waits before giving up.
constexpr int kAnswerMs = qvtest::kHangMs;

// Each test uses its own loopback host 127.0.33.N, so no two tests' devices share an address.
std::string Address(int host) { return "127.0.33." + std::to_string(host); }

// A LAN device with HiSLIP on. update merges the keys of extra over these defaults, so a test can
// add or override a field.
json HislipDevice(int host, json extra = json::object())
{
    json device = {{"name", "hs" + std::to_string(host)}, {"kind", "LAN"}, {"address", Address(host)},
                   {"model", "XLC2-18"}, {"serial", "3300" + std::to_string(host)}, {"firmware", "1.0.0"},
                   {"hislip", true}, {"transfer_rate_bytes_per_s", 0}};
    device.update(extra);
    return device;
}

// One channel: sends messages, reads them back through the codec.
class CChannel {
public:
    // Both channels connect to the same default HiSLIP port; sync and async differ only in what
    // the client sends on them.
    bool Connect(const std::string &address) { return m_tcp.Connect(address, hislip::kDefaultPort); }
    bool Send(EMessage type, std::uint8_t control, std::uint32_t parameter, const std::string &payload = {})
    {
        return m_tcp.Send(hislip::Encode(type, control, parameter, payload));
    }
    // Decodes what is pending first and reads the socket only when the decoder needs more, so
    // several messages from one recv come out one per call. It returns nullopt on any decoder
    // result other than Message or NeedMore, on a poll time-out of kAnswerMs, and on a closed or
    // failed socket.
    std::optional<hislip::SMessage> Read()
    {
        for (;;) {
            std::size_t used = 0;
            const auto result = m_decoder.Feed(m_pending.data(), m_pending.size(), used);
            // Consumed bytes are dropped; the unfinished rest of a message stays pending for the
            // next turn.
            m_pending.erase(0, used);
            if (result == hislip::CDecoder::EResult::Message)
                return m_decoder.Current();
            if (result != hislip::CDecoder::EResult::NeedMore)
                return std::nullopt;
            // Whatever has come, as soon as it comes.
            pollfd ready{m_tcp.Fd(), POLLIN, 0};
            char buffer[64 * 1024];
            // poll returns 1 only when the single descriptor is readable. Otherwise n is -1 and
            // Read gives up.
            const long n = poll(&ready, 1, kAnswerMs) == 1 ? recv(m_tcp.Fd(), buffer, sizeof buffer, 0) : -1;
            if (n <= 0)
                return std::nullopt;
            m_pending.append(buffer, static_cast<std::size_t>(n));
        }
    }
    bool PeerClosed() { return m_tcp.PeerClosed(kAnswerMs); }

private:
    qvtest::CTcpClient m_tcp;
    // The client accepts payloads up to 1 << 24 bytes, 16 MiB.
    hislip::CDecoder m_decoder{1 << 24};
    std::string m_pending;
};

// A session: both channels, opened as IVI-6.1 says.
struct SClient {
    CChannel sync, async;
    // MessageIDs start at kFirstMessageId and advance once for each message written.
    std::uint32_t nextId = hislip::kFirstMessageId;
    std::uint16_t sessionId = 0;

    // Sends Initialize with the sub-address on the sync channel. A reply other than
    // InitializeResponse is handed back as it is, so a test can inspect a FatalError. Otherwise
    // the low 16 bits of its parameter are the session ID, which opens the async channel, and that
    // channel's reply is returned. A failed connect or send gives nullopt.
    std::optional<hislip::SMessage> Open(const std::string &address, const std::string &subAddress = "hislip0")
    {
        if (!sync.Connect(address) ||
            !sync.Send(EMessage::Initialize, 0, hislip::InitializeParameter(hislip::kProtocolVersion, "TV"), subAddress))
            return std::nullopt;
        auto response = sync.Read();
        if (!response || response->Type() != EMessage::InitializeResponse)
            return response;
        sessionId = static_cast<std::uint16_t>(response->header.parameter & 0xffff);
        if (!async.Connect(address) || !async.Send(EMessage::AsyncInitialize, 0, sessionId))
            return std::nullopt;
        return async.Read();
    }
    // Sends a message as Data pieces of at most `piece` bytes, the last DataEND.
    std::uint32_t Write(const std::string &message, std::uint8_t control = 0, std::size_t piece = 1 << 20)
    {
        const std::uint32_t id = nextId;
        for (std::size_t pos = 0; pos < message.size(); pos += piece) {
            // For example, 10 bytes in pieces of 4 go out as Data 4, Data 4 and DataEND 2, all
            // with the same MessageID.
            const bool last = pos + piece >= message.size();
            // Control bits such as RMT-delivered go on the first piece only.
            sync.Send(last ? EMessage::DataEnd : EMessage::Data, pos == 0 ? control : 0, id, message.substr(pos, piece));
        }
        // The ID advances once per message, not once per piece.
        nextId = hislip::NextMessageId(nextId);
        return id;
    }
    // Request and reply both travel over the async channel.
    std::optional<hislip::SMessage> Ask(EMessage type, std::uint8_t control, std::uint32_t parameter,
                                        const std::string &payload = {})
    {
        if (!async.Send(type, control, parameter, payload))
            return std::nullopt;
        return async.Read();
    }
};

class QvsimHislip : public ::testing::Test {
protected:
    void StartLab(json device)
    {
        std::string error;
        ASSERT_TRUE(m_sim.Start({{"devices", {device}}}, error)) << error;
    }
    Lab m_sim;
};

TEST_F(QvsimHislip, QueriesCarryTheirMessageIdAndUnreadAnswersGive410)
{
    StartLab(HislipDevice(1));
    SClient client;
    const auto joined = client.Open(Address(1));
    ASSERT_TRUE(joined && joined->Type() == EMessage::AsyncInitializeResponse);
    const auto size = client.Ask(EMessage::AsyncMaximumMessageSize, 0, 0, hislip::EncodeSize(4096));
    std::uint64_t serverMax = 0;
    ASSERT_TRUE(size && hislip::DecodeSize(size->payload, serverMax));
    // The server answers with its own maximum, 1 MiB here, not the 4096 the client offered.
    EXPECT_EQ(serverMax, 1024u * 1024u);

    const std::uint32_t idn = client.Write("*IDN?\n");
    const auto answer = client.sync.Read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Type(), EMessage::DataEnd);
    // The answer's parameter echoes the MessageID of the query.
    EXPECT_EQ(answer->header.parameter, idn);
    EXPECT_EQ(answer->payload, "Quendel&Vastrom,XLC2-18,33001,1.0.0\n");
    // The status byte names the last message sent: MAV while its answer is unread.
    const auto stb = client.Ask(EMessage::AsyncStatusQuery, 0, idn);
    ASSERT_TRUE(stb);
    // 0x10 is the MAV bit of the status byte.
    EXPECT_EQ(stb->header.control & 0x10, 0x10);
    const auto stbNext = client.Ask(EMessage::AsyncStatusQuery, 0, hislip::NextMessageId(idn));
    ASSERT_TRUE(stbNext);
    // Asking about the next ID makes the unread answer belong to another message, so MAV is clear.
    EXPECT_EQ(stbNext->header.control & 0x10, 0) << "the answer belongs to another message";

    // The next message without RMT-delivered: the answer counts as unread.
    client.Write("SYST:ERR?\n");
    auto error = client.sync.Read();
    ASSERT_TRUE(error);
    // The *IDN? answer was read but never confirmed with RMT-delivered, so the server reports that
    // query as interrupted.
    EXPECT_EQ(error->payload, "-410,\"Query INTERRUPTED\"\n");
    // With RMT-delivered set, the previous answer counts as delivered. The -410 was already read,
    // so no error is left.
    client.Write("SYST:ERR?\n", hislip::kRmtDelivered);
    error = client.sync.Read();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->payload, "0,\"No error\"\n");
}

TEST_F(QvsimHislip, DeviceClearLocksAndUnknownMessages)
{
    // A 60-second answer delay keeps the *IDN? answer pending when the clear arrives.
    StartLab(HislipDevice(2, {{"answer_delay_ms", 60000}}));
    SClient first, second;
    ASSERT_TRUE(first.Open(Address(2)));
    ASSERT_TRUE(second.Open(Address(2)));
    first.Write("*IDN?\n"); // its answer is held back: the clear drops it
    // Device clear runs in two steps. AsyncDeviceClear on the async channel is acknowledged; then
    // DeviceClearComplete on the sync channel is answered with DeviceClearAcknowledge.
    const auto ack = first.Ask(EMessage::AsyncDeviceClear, 0, 0);
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->Type(), EMessage::AsyncDeviceClearAcknowledge);
    first.sync.Send(EMessage::DeviceClearComplete, 0, 0);
    const auto done = first.sync.Read();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->Type(), EMessage::DeviceClearAcknowledge);
    EXPECT_TRUE(m_sim.Log().WaitFor([](const json &e) { return e.value("event", "") == "device_clear"; }));

    // The rows run in order against one server, and each relies on the lock state that the earlier
    // rows left.
    struct SLockCase {
        SClient *who;
        std::uint8_t control;
        std::string shared;
        std::uint8_t expected;
    } rows[] = {
        {&first, hislip::kLockRequest, "", hislip::kLockSuccess},
        {&second, hislip::kLockRequest, "", hislip::kLockFailure},      // after its time-out
        {&second, hislip::kLockRequest, "bench", hislip::kLockFailure}, // shared waits for the exclusive too
        {&second, hislip::kLockRelease, "", hislip::kLockError},        // holds none
        {&first, hislip::kLockRelease, "", hislip::kLockReleasedExclusive},
        {&second, hislip::kLockRequest, "bench", hislip::kLockSuccess},
        {&first, hislip::kLockRequest, "bench", hislip::kLockSuccess}, // the same shared lock
        {&first, hislip::kLockRequest, "", hislip::kLockFailure},       // another session shares it
        {&first, hislip::kLockRelease, "", hislip::kLockReleasedShared},
    };
    for (const SLockCase &row : rows) {
        // For a request the parameter is the time-out 100; for a release it is the session's next
        // MessageID.
        const auto response = row.who->Ask(EMessage::AsyncLock, row.control,
                                           row.control == hislip::kLockRequest ? 100 : row.who->nextId, row.shared);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->Type(), EMessage::AsyncLockResponse);
        EXPECT_EQ(response->header.control, row.expected) << (row.who == &first ? "first" : "second") << " "
                                                           << int(row.control) << " '" << row.shared << "'";
    }
    // Type 200 has no name in the codec, so the server answers with an Error naming it an unknown
    // vendor message.
    const auto unknown = first.Ask(static_cast<EMessage>(200), 0, 0);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->Type(), EMessage::Error);
    EXPECT_EQ(unknown->header.control, hislip::ERROR_UNKNOWN_VENDOR_MESSAGE);
}

// Lowercase hex of the SHA-256 digest, two characters per byte, for comparison with the log's
// sha256 field.
std::string Sha256Hex(const std::string &data)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(data.data()), data.size(), digest);
    std::string hex;
    // Three characters hold the two hex digits plus the NUL that snprintf writes.
    char byte[3];
    for (unsigned char d : digest) {
        std::snprintf(byte, sizeof byte, "%02x", d);
        hex += byte;
    }
    return hex;
}

TEST_F(QvsimHislip, DownloadInMessagesOfTheServersSizeArrivesWhole)
{
    StartLab(HislipDevice(3, {{"hislip_max_message_size", 4096}}));
    SClient client;
    ASSERT_TRUE(client.Open(Address(3)));
    const std::string image = qvtest::MakeFirmware({"XLC2-18"}, "1.1.0", 100 * 1000);
    // Pieces of 4096 payload bytes match the server's hislip_max_message_size, so no piece goes
    // over it.
    client.Write(qvtest::DownloadMessage(image), 0, 4096);
    // The log must show the firmware arriving with the same SHA-256 as the image sent, which means
    // it was reassembled whole.
    EXPECT_TRUE(m_sim.Log().WaitFor([&](const json &e) {
        return e.value("event", "") == "firmware_received" && e.value("sha256", "") == Sha256Hex(image);
    }));
    // A message above the server's size is refused, the session goes on.
    client.sync.Send(EMessage::DataEnd, 0, client.nextId, std::string(5000, 'x'));
    const auto refused = client.sync.Read();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->Type(), EMessage::Error);
    EXPECT_EQ(refused->header.control, hislip::ERROR_TOO_LARGE);
}

TEST_F(QvsimHislip, ServerFaults)
{
    // With hislip_fatal_mid_transfer, the device breaks off a transfer with a FatalError.
    StartLab(HislipDevice(4, {{"hislip_fatal_mid_transfer", true}}));
    SClient client;
    ASSERT_TRUE(client.Open(Address(4)));
    // Pieces of 1000 bytes make the download span several messages.
    client.Write(qvtest::DownloadMessage(qvtest::MakeFirmware({"XLC2-18"}, "1.1.0")), 0, 1000);
    const auto fatal = client.sync.Read();
    ASSERT_TRUE(fatal);
    EXPECT_EQ(fatal->Type(), EMessage::FatalError);
    EXPECT_TRUE(client.sync.PeerClosed());
    // After the fatal error the server has closed both connections.
    EXPECT_TRUE(client.async.PeerClosed()) << "the session ends on both channels";
    EXPECT_TRUE(m_sim.Log().WaitFor([](const json &e) {
        return e.value("event", "") == "transfer_interrupted" && e.value("by", "") == "device";
    }));

    SClient wrongAddress;
    // Open passes back the sync channel's reply, here a FatalError that names the requested
    // sub-address.
    const auto refusedAddress = wrongAddress.Open(Address(4), "hislip7");
    ASSERT_TRUE(refusedAddress);
    EXPECT_EQ(refusedAddress->Type(), EMessage::FatalError);
    EXPECT_NE(refusedAddress->payload.find("hislip7"), std::string::npos) << refusedAddress->payload;
}

TEST_F(QvsimHislip, RefusedVersionIsAFatalErrorAtInitialize)
{
    StartLab(HislipDevice(5, {{"hislip_refuse_version", true}}));
    SClient client;
    const auto refused = client.Open(Address(5));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->Type(), EMessage::FatalError);
    // The refusal comes at Initialize, so Open returns the sync reply and never opens the async
    // channel.
    EXPECT_EQ(refused->header.control, hislip::FATAL_INVALID_INIT);
    EXPECT_NE(refused->payload.find("version 1.1"), std::string::npos) << refused->payload;
}

} // namespace
