// HiSLIP (TCPIP::host::hislip<N>[,port]::INSTR), IVI-6.1 version 1.1 in
// synchronized mode: the synchronous channel carries Data/DataEND both ways,
// the asynchronous one the status byte, locks and device clear. The wire
// format is hislip_proto.h's.
//
// Each Data, DataEND or Trigger we send has a MessageID of its own (0xffffff00,
// then 2 more each time, back to the start after a device clear); an answer
// carries the MessageID of the message that asked, so an answer to an older
// query is dropped. RMT-delivered goes on the first message after an answer
// was read to its END, so the device knows the answer was taken.
#include "hislip_proto.h"
#include "net_io.h"
#include "resource_name.h"
#include "transport.h"

#include <algorithm>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>

namespace qvvisa {
namespace {

using hislip::EMessage;

// Answers up to this size per message; the server is told so.
constexpr std::uint64_t kOurMaxMessage = 1024 * 1024;
// Before the server said its size (it always does at open) and as a cap on
// what one message of ours holds, whatever the server takes.
constexpr std::uint64_t kMaxWriteMessage = 8 * 1024 * 1024;
// A write step: the time-out starts again whenever this much has gone out.
constexpr std::size_t kWriteStep = 64 * 1024;
// A message of more than this waits at its end until the server's side took it all.
constexpr std::size_t kDrainAbove = kWriteStep;
// How often that wait looks at what is still queued.
constexpr int kDrainPollMs = 5;
// Messages of the asynchronous channel are a header and a few bytes.
constexpr std::uint64_t kMaxControlMessage = 4096;
// A lock request's answer comes after the lock time-out at the latest.
constexpr ViUInt32 kLockReplyGraceMs = 1000;
constexpr char kVendorId[2] = {'T', 'V'};

// One channel: a socket and the messages read from it.
class Channel {
public:
    Channel(std::uint64_t maxPayload) : m_decoder(maxPayload) {}

    IoResult connect(const std::string &host, std::uint16_t port, const Deadline &deadline) {
        return connectTcp(host, port, deadline, m_fd);
    }

    IoResult send(EMessage type, std::uint8_t control, std::uint32_t parameter, const ViByte *payload,
                  std::size_t len, const Deadline &deadline) {
        std::string header = hislip::EncodeHeader(type, control, parameter, len);
        iovec parts[2] = {{&header[0], header.size()}, {const_cast<ViByte *>(payload), len}};
        std::size_t sent = 0;
        return sendAllGathered(m_fd.get(), parts, len > 0 ? 2 : 1, deadline, sent);
    }

    IoResult send(EMessage type, std::uint8_t control, std::uint32_t parameter, const std::string &payload,
                  const Deadline &deadline) {
        return send(type, control, parameter, reinterpret_cast<const ViByte *>(payload.data()), payload.size(),
                    deadline);
    }

    // One message whose payload goes out in steps, each with the whole
    // time-out: a slow device is waited for, one that takes nothing more
    // ends the write. The header leaves with the first step, so a small
    // message is one segment. `sent` counts payload bytes.
    IoResult sendStepped(EMessage type, std::uint8_t control, std::uint32_t parameter, const ViByte *data,
                         std::size_t len, ViUInt32 stepTimeoutMs, std::size_t &sent) {
        std::string header = hislip::EncodeHeader(type, control, parameter, len);
        const std::size_t first = std::min(len, kWriteStep);
        iovec parts[2] = {{&header[0], header.size()}, {const_cast<ViByte *>(data), first}};
        std::size_t out = 0;
        IoResult r = sendAllGathered(m_fd.get(), parts, first > 0 ? 2 : 1, Deadline::afterMs(stepTimeoutMs), out);
        sent = out > header.size() ? out - header.size() : 0;
        while (r.status == VI_SUCCESS && sent < len) {
            std::size_t step = 0;
            r = sendAll(m_fd.get(), data + sent, std::min(len - sent, kWriteStep), Deadline::afterMs(stepTimeoutMs), step);
            sent += step;
        }
        return r;
    }

    // The next whole message, waiting until the deadline.
    IoResult read(hislip::SMessage &out, const Deadline &deadline) {
        for (;;) {
            std::size_t used = 0;
            const auto result = m_decoder.Feed(m_buffer.data() + m_pos, m_buffer.size() - m_pos, used);
            m_pos += used;
            if (result == hislip::CDecoder::EResult::Message) {
                out = std::move(m_decoder.Current());
                return {};
            }
            if (result == hislip::CDecoder::EResult::TooLarge)
                return {VI_ERROR_IO, std::string("the server sent a ") +
                                         hislip::MessageName(m_decoder.Current().header.type) + " of " +
                                         std::to_string(m_decoder.Current().header.payloadLength) +
                                         " bytes, above the size we take"};
            if (result == hislip::CDecoder::EResult::BadHeader)
                return {VI_ERROR_CONN_LOST, "the server sent a message without the HS prologue"};
            m_buffer.resize(64 * 1024);
            m_pos = 0;
            std::size_t got = 0;
            IoResult r = recvSome(m_fd.get(), &m_buffer[0], m_buffer.size(), deadline, got);
            m_buffer.resize(got);
            if (r.status != VI_SUCCESS)
                return r;
        }
    }

    // A message that is already here, without waiting (a FatalError before the server hung up).
    bool readWaiting(hislip::SMessage &out) {
        pollfd ready{m_fd.get(), POLLIN, 0};
        return (m_pos < m_buffer.size() || ::poll(&ready, 1, 0) > 0) &&
               read(out, Deadline::afterMs(0)).status == VI_SUCCESS;
    }

    // Waits until the peer's TCP has acknowledged every byte sent (the
    // server holds them, or has taken them), a step at a time: while the
    // queue shrinks the wait goes on, when it stands still for the step
    // time-out it ends (VI_ERROR_TMO), when the server hangs up
    // VI_ERROR_CONN_LOST.
    IoResult drain(ViUInt32 stepTimeoutMs) {
        int left = 0;
        Deadline step = Deadline::afterMs(stepTimeoutMs);
        for (;;) {
            int queued = 0;
            if (::ioctl(m_fd.get(), SIOCOUTQ, &queued) != 0 || queued == 0)
                return {};
            if (peerClosed())
                return {VI_ERROR_CONN_LOST, "the server closed the connection before it took the message"};
            if (queued != left) {
                left = queued;
                step = Deadline::afterMs(stepTimeoutMs);
            } else if (step.expired()) {
                return {VI_ERROR_TMO, "write timed out with " + std::to_string(queued) + " bytes not taken"};
            }
            pollfd closed{m_fd.get(), POLLRDHUP, 0};
            ::poll(&closed, 1, kDrainPollMs);
        }
    }

    // The server has closed its end (after a FatalError, most likely).
    bool peerClosed() const {
        pollfd ready{m_fd.get(), POLLRDHUP, 0};
        return ::poll(&ready, 1, 0) > 0 && (ready.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }

    void dropBuffered() {
        m_buffer.clear();
        m_pos = 0;
    }

private:
    Fd m_fd;
    hislip::CDecoder m_decoder;
    std::string m_buffer;
    std::size_t m_pos = 0;
};

std::string fatalText(const hislip::SMessage &message) {
    return "the server ended the session: " + (message.payload.empty() ? std::string("no reason given") : message.payload) +
           " (HiSLIP fatal error " + std::to_string(message.header.control) + ")";
}

// An Error from the server: the message was not carried out, the session lives on.
ViStatus errorStatus(std::uint8_t code) {
    switch (code) {
    case hislip::ERROR_UNKNOWN_TYPE:
    case hislip::ERROR_UNKNOWN_CONTROL:
    case hislip::ERROR_UNKNOWN_VENDOR_MESSAGE: return VI_ERROR_NSUP_OPER;
    default: return VI_ERROR_IO;
    }
}

class HislipTransport : public Transport {
public:
    HislipTransport(std::string where) : m_sync(kOurMaxMessage), m_async(kMaxControlMessage), m_where(std::move(where)) {}

    ViStatus open(const ResourceName &rsrc, const Deadline &deadline, const OpenOptions &options) {
        const std::uint16_t port = rsrc.port ? rsrc.port : hislip::kDefaultPort;
        IoResult r = m_sync.connect(rsrc.host, port, deadline);
        if (r.status != VI_SUCCESS)
            return failWith(r.status, r.error);
        r = m_sync.send(EMessage::Initialize, 0, hislip::InitializeParameter(hislip::kProtocolVersion, kVendorId),
                        rsrc.lanDeviceName, deadline);
        hislip::SMessage reply;
        if (r.status == VI_SUCCESS)
            r = m_sync.read(reply, deadline);
        if (r.status != VI_SUCCESS)
            return failWith(r.status, "no answer to Initialize: " + r.error);
        if (reply.Type() == EMessage::FatalError)
            return failWith(reply.header.control == hislip::FATAL_TOO_MANY_CLIENTS ? VI_ERROR_RSRC_BUSY : VI_ERROR_IO,
                            "the server refused the session: " + reply.payload + " (HiSLIP fatal error " +
                                std::to_string(reply.header.control) + ")");
        if (reply.Type() != EMessage::InitializeResponse)
            return failWith(VI_ERROR_IO, std::string("the server answered Initialize with ") +
                                             hislip::MessageName(reply.header.type));
        // A server of a later version speaks ours as well: we use 1.1 only.
        const std::uint16_t session = static_cast<std::uint16_t>(reply.header.parameter & 0xffff);
        r = m_async.connect(rsrc.host, port, deadline);
        if (r.status == VI_SUCCESS)
            r = m_async.send(EMessage::AsyncInitialize, 0, session, std::string(), deadline);
        if (r.status != VI_SUCCESS)
            return failWith(r.status, "asynchronous channel: " + r.error);
        ViStatus status = askAsync(EMessage::AsyncInitialize, EMessage::AsyncInitializeResponse, reply, deadline);
        if (status != VI_SUCCESS)
            return status;
        r = m_async.send(EMessage::AsyncMaximumMessageSize, 0, 0, hislip::EncodeSize(kOurMaxMessage), deadline);
        if (r.status != VI_SUCCESS)
            return failWith(r.status, r.error);
        status = askAsync(EMessage::AsyncMaximumMessageSize, EMessage::AsyncMaximumMessageSizeResponse, reply, deadline);
        if (status != VI_SUCCESS)
            return status;
        std::uint64_t size = 0;
        if (!hislip::DecodeSize(reply.payload, size) || size == 0)
            return failWith(VI_ERROR_IO, "malformed AsyncMaximumMessageSizeResponse");
        m_serverMax = std::min(size, kMaxWriteMessage);
        if (options.exclusive)
            return lockDevice(options.lockTimeoutMs);
        return VI_SUCCESS;
    }

    ViStatus write(const ViByte *data, std::size_t len, bool end, ViUInt32 stepTimeoutMs,
                   std::size_t &written) override {
        written = 0;
        if (checkClosed())
            return failWith(VI_ERROR_CONN_LOST, m_broken_why);
        do {
            const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(len - written, m_serverMax));
            const bool last = written + piece == len;
            const EMessage type = last && end ? EMessage::DataEnd : EMessage::Data;
            const std::uint32_t id = m_nextId;
            std::size_t sent = 0;
            IoResult r = m_sync.sendStepped(type, m_rmtDelivered ? hislip::kRmtDelivered : 0, id, data + written, piece,
                                            stepTimeoutMs, sent);
            written += sent;
            if (r.status != VI_SUCCESS)
                return lost(r, written);
            m_rmtDelivered = false;
            m_lastSent = id;
            if (type == EMessage::DataEnd)
                m_lastQuery = id;
            m_nextId = hislip::NextMessageId(m_nextId);
        } while (written < len);
        // A large message (over one call or several) ends when the server's
        // side has it, as a VXI-11 device_write does, not when it vanished
        // into our kernel's buffers: a server that gives up on it
        // (FatalError) is heard of here. Queries do not wait for this.
        m_messageBytes += written;
        if (end) {
            const bool large = m_messageBytes > kDrainAbove;
            m_messageBytes = 0;
            if (large) {
                IoResult r = m_sync.drain(stepTimeoutMs);
                if (r.status != VI_SUCCESS)
                    return lost(r, written);
            }
        }
        return VI_SUCCESS;
    }

    ViStatus receive(std::size_t, const ReadOptions &, const Deadline &deadline, Chunk &out) override {
        if (m_broken)
            return failWith(VI_ERROR_CONN_LOST, m_broken_why);
        for (;;) {
            hislip::SMessage message;
            IoResult r = m_sync.read(message, deadline);
            if (r.status != VI_SUCCESS)
                return r.status == VI_ERROR_TMO ? failWith(r.status, m_where + ": " + r.error) : lost(r, 0);
            switch (message.Type()) {
            case EMessage::Data:
            case EMessage::DataEnd:
                if (hislip::IsOlderMessageId(message.header.parameter, m_lastQuery))
                    continue; // the answer to a query we no longer wait for
                out.data = std::move(message.payload);
                out.end = message.Type() == EMessage::DataEnd;
                if (out.end)
                    m_rmtDelivered = true;
                return VI_SUCCESS;
            case EMessage::Error:
                return failWith(errorStatus(message.header.control),
                                m_where + ": the server refused a message: " + message.payload);
            case EMessage::FatalError: return broken(fatalText(message));
            default: continue; // Interrupted and the like: nothing for a synchronized client
            }
        }
    }

    ViStatus readStb(const Deadline &deadline, ViUInt16 &stb) override {
        if (checkClosed())
            return failWith(VI_ERROR_CONN_LOST, m_broken_why);
        // The MessageID of the last message *sent*: the server sets MAV for the answer to that one.
        hislip::SMessage reply;
        const ViStatus status = exchangeAsync(EMessage::AsyncStatusQuery, m_rmtDelivered ? hislip::kRmtDelivered : 0,
                                              m_lastSent, std::string(), EMessage::AsyncStatusResponse, reply, deadline);
        if (status == VI_SUCCESS)
            stb = reply.header.control;
        return status;
    }

    ViStatus clear(const Deadline &deadline) override {
        if (checkClosed())
            return failWith(VI_ERROR_CONN_LOST, m_broken_why);
        hislip::SMessage reply;
        const ViStatus status = exchangeAsync(EMessage::AsyncDeviceClear, 0, 0, std::string(),
                                              EMessage::AsyncDeviceClearAcknowledge, reply, deadline);
        if (status != VI_SUCCESS)
            return status;
        IoResult r = m_sync.send(EMessage::DeviceClearComplete, 0, 0, std::string(), deadline); // synchronized mode
        if (r.status != VI_SUCCESS)
            return lost(r, 0);
        for (;;) { // what the server still had on its way is dropped
            r = m_sync.read(reply, deadline);
            if (r.status != VI_SUCCESS)
                return r.status == VI_ERROR_TMO ? failWith(r.status, m_where + ": " + r.error) : lost(r, 0);
            if (reply.Type() == EMessage::FatalError)
                return broken(fatalText(reply));
            if (reply.Type() == EMessage::DeviceClearAcknowledge)
                break;
        }
        m_nextId = hislip::kFirstMessageId;
        m_messageBytes = 0;
        m_lastSent = m_lastQuery = m_nextId - hislip::kMessageIdStep;
        m_rmtDelivered = false;
        return VI_SUCCESS;
    }

    ViStatus lockDevice(ViUInt32 timeoutMs) override { return lock(std::string(), timeoutMs); }
    bool hasSharedLock() const override { return true; }
    ViStatus lockDeviceShared(const std::string &key, ViUInt32 timeoutMs) override { return lock(key, timeoutMs); }

    ViStatus lock(const std::string &sharedName, ViUInt32 timeoutMs) {
        const Deadline deadline = Deadline::afterMs(timeoutMs == VI_TMO_INFINITE ? VI_TMO_INFINITE : timeoutMs + kLockReplyGraceMs);
        hislip::SMessage reply;
        const ViStatus status = exchangeAsync(EMessage::AsyncLock, hislip::kLockRequest, timeoutMs, sharedName,
                                              EMessage::AsyncLockResponse, reply, deadline);
        if (status != VI_SUCCESS)
            return status;
        if (reply.header.control == hislip::kLockSuccess)
            return VI_SUCCESS;
        if (reply.header.control == hislip::kLockFailure)
            return failWith(VI_ERROR_RSRC_LOCKED, m_where + ": locked by another client");
        return failWith(VI_ERROR_IO, m_where + ": the server refused the lock request");
    }

    ViStatus unlockDevice() override {
        const Deadline deadline = Deadline::afterMs(kConnectLimitMs);
        hislip::SMessage reply;
        const ViStatus status = exchangeAsync(EMessage::AsyncLock, hislip::kLockRelease, m_lastSent, std::string(),
                                              EMessage::AsyncLockResponse, reply, deadline);
        if (status != VI_SUCCESS)
            return status;
        if (reply.header.control == hislip::kLockError)
            return failWith(VI_ERROR_SESN_NLOCKED, m_where + ": no lock held");
        return VI_SUCCESS;
    }

private:
    // True when the session is over: broken before, or the server has hung
    // up since (what it said last, a FatalError, is the reason). A message
    // sent now would go nowhere, and over the kernel's buffers a write would
    // still look like it went out.
    bool checkClosed() {
        if (m_broken)
            return true;
        if (!m_sync.peerClosed() && !m_async.peerClosed())
            return false;
        hislip::SMessage last;
        while (m_sync.readWaiting(last)) {
            if (last.Type() == EMessage::FatalError) {
                broken(fatalText(last));
                return true;
            }
        }
        broken("the server closed the connection");
        return true;
    }

    // Sends `asked` on the asynchronous channel and waits for its `expected` answer.
    ViStatus exchangeAsync(EMessage asked, std::uint8_t control, std::uint32_t parameter, const std::string &payload,
                           EMessage expected, hislip::SMessage &reply, const Deadline &deadline) {
        const IoResult r = m_async.send(asked, control, parameter, payload, deadline);
        if (r.status != VI_SUCCESS)
            return lost(r, 0);
        return askAsync(asked, expected, reply, deadline);
    }

    // Reads the asynchronous channel until the answer `expected` to `asked`;
    // what the server sends unasked (a service request) is passed over.
    ViStatus askAsync(EMessage asked, EMessage expected, hislip::SMessage &reply, const Deadline &deadline) {
        for (;;) {
            IoResult r = m_async.read(reply, deadline);
            if (r.status != VI_SUCCESS)
                return r.status == VI_ERROR_TMO
                           ? failWith(r.status, m_where + ": no answer to " + hislip::MessageName(std::uint8_t(asked)))
                           : lost(r, 0);
            if (reply.Type() == expected)
                return VI_SUCCESS;
            if (reply.Type() == EMessage::FatalError)
                return broken(fatalText(reply));
            if (reply.Type() == EMessage::Error)
                return failWith(errorStatus(reply.header.control), m_where + ": the server refused " +
                                                                       hislip::MessageName(std::uint8_t(asked)) + ": " +
                                                                       reply.payload);
        }
    }

    // A channel failed: a time-out mid-message or a lost connection leaves
    // the stream unusable. The server's FatalError, when it sent one, says why.
    ViStatus lost(const IoResult &r, std::size_t written) {
        hislip::SMessage last;
        while (m_sync.readWaiting(last)) {
            if (last.Type() == EMessage::FatalError)
                return broken(fatalText(last));
        }
        const std::string what = r.error + (written ? " (" + std::to_string(written) + " bytes sent)" : std::string());
        if (r.status == VI_ERROR_TMO) {
            m_broken = true; // the synchronous channel is mid-message for good
            m_broken_why = m_where + ": an earlier write timed out part-way through a message";
            return failWith(VI_ERROR_TMO, m_where + ": " + what);
        }
        return broken(what);
    }

    ViStatus broken(const std::string &why) {
        m_broken = true;
        m_broken_why = m_where + ": " + why;
        return failWith(VI_ERROR_CONN_LOST, m_broken_why);
    }

    Channel m_sync, m_async;
    std::string m_where;
    std::uint64_t m_serverMax = kWriteStep;
    std::uint32_t m_nextId = hislip::kFirstMessageId;
    std::uint32_t m_lastSent = hislip::kFirstMessageId - hislip::kMessageIdStep;
    std::uint32_t m_lastQuery = hislip::kFirstMessageId - hislip::kMessageIdStep;
    std::uint64_t m_messageBytes = 0; // of the message being written, until its DataEND
    bool m_rmtDelivered = false;
    bool m_broken = false;
    std::string m_broken_why;
};

} // namespace

ViStatus openHislipTransport(const ResourceName &rsrc, const Deadline &deadline, const OpenOptions &options,
                             std::unique_ptr<Transport> &out, std::string &why) {
    const std::uint16_t port = rsrc.port ? rsrc.port : hislip::kDefaultPort;
    auto transport = std::make_unique<HislipTransport>(rsrc.host + " HiSLIP port " + std::to_string(port));
    const ViStatus status = transport->open(rsrc, deadline, options);
    if (status != VI_SUCCESS) {
        why = transport->lastError();
        return status;
    }
    out = std::move(transport);
    return VI_SUCCESS;
}

} // namespace qvvisa
