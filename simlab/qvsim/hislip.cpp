/*
 * Serves HiSLIP for one simulated device: each accepted socket becomes a CHislipConnection whose
 * first message decides its role, opening a session (Initialize) or joining an existing one by its
 * id (AsyncInitialize). The synchronous thread decodes Data, DataEnd and Trigger, hands payloads
 * to the device and sends each due answer in pieces, recording in the shared SSessionState which
 * MessageID the answer carries, whether it is unread and which message was taken last. The
 * asynchronous thread answers status queries, locks, size negotiation and device clear from that
 * same state under the session mutex, waiting on its condition variable until the synchronous side
 * has caught up. The server keeps the session table and the lock holders under its own mutex; only
 * the synchronous side closes a session, and closing wakes every waiter.
 */
#include "hislip.h"

#include "hislip_proto.h"
#include "netutil.h"
#include "simdevice.h"
#include "transports.h"

#include <vxi11_const.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

namespace qvsim {

using hislip::EMessage;

namespace {
// The most one Fill asks of the socket; the pacer may hand out a smaller size.
constexpr std::size_t kReadChunkBytes = 64 * 1024;
// Bounds each wait on the socket so the stop and closed flags are seen within this time; it also
// caps PollMs and each sleep between lock attempts.
constexpr int kPollMs = 20;
// Messages of the asynchronous channel and Initialize are small; a client
// that says otherwise is not believed.
constexpr std::uint64_t kMaxControlPayload = 4096;
// An answer piece is at most this long, whatever the client takes.
constexpr std::uint64_t kMaxAnswerPiece = 1024 * 1024;
// Before AsyncMaximumMessageSize the client's limit is unknown: answers go
// out in pieces no client can refuse.
constexpr std::uint64_t kAnswerPieceBeforeNegotiation = 64 * 1024;
// The two vendor bytes AsyncInitializeResponse carries in its parameter.
constexpr char kVendor[2] = {'Q', 'V'};
constexpr const char *kSubAddress = "hislip0";
// Bit 4 of the status byte, set when the answer to the message a status query names went out and
// is unread.
constexpr std::uint8_t kMavBit = 0x10;
// How long a status query waits for the message it names to be taken.
constexpr int kStatusWaitMs = 2000;
} // namespace

// Shared by the two channel threads of one session: the atomics are read without a lock,
// everything from answerUnread on only under mutex.
struct CHislipServer::SSessionState {
    // Never 0 and unique among open sessions; the client echoes it in the low 16 bits of
    // AsyncInitialize's parameter.
    std::uint16_t id = 0;
    // The device link that CreateLink returns, used for locking and released by DestroyLink.
    std::int32_t lid = 0;
    std::shared_ptr<SSession> scpi;
    // Set once by exchange, so a second AsyncInitialize for the same id is refused; Data before it
    // is a fatal error.
    std::atomic<bool> asyncJoined{false};
    std::atomic<bool> closed{false}; // the synchronous channel is gone: so is the session
    std::atomic<bool> clearing{false}; // between AsyncDeviceClear and DeviceClearComplete
    std::mutex mutex;                  // guards what follows
    bool answerUnread = false;         // an answer went out, the client has not said it read it
    std::uint32_t answerId = 0;        // the MessageID the answer carries
    // Set from AsyncMaximumMessageSize, at least 1, and capped by kMaxAnswerPiece when answer
    // pieces are sized.
    std::uint64_t clientMax = 0;       // 0: not told yet
    // The MessageID of the last message the device has taken (and answered,
    // when its answer was due at once); a status query naming a later one
    // waits for it, as the device reads its messages in order.
    bool anyTaken = false;
    std::uint32_t takenId = 0;
    // Notified after each Data or DataEnd is handled and by CloseSession; a status query waits on
    // it.
    std::condition_variable taken;
};

// One connection, synchronous or asynchronous, once it said which.
class CHislipConnection {
public:
    // The decoder starts with the small handshake limit and is raised to the configured size only
    // once a session exists; the pacer exists from the start but only counts once m_paced is set.
    CHislipConnection(CHislipServer &server, int fd, const std::atomic<bool> &stop)
        : m_server(server), m_device(server.m_device), m_fd(fd), m_stop(stop),
          m_pacer(m_device.Config().transferRate), m_decoder(kMaxControlPayload)
    {
    }

    void Run()
    {
        // The first message fixes the connection's role; anything other than the two initialize
        // messages is fatal and ends the connection.
        hislip::SMessage first;
        if (!ReadMessage(first))
            return;
        if (first.Type() == EMessage::Initialize)
            RunSynchronous(first);
        else if (first.Type() == EMessage::AsyncInitialize)
            RunAsynchronous(first);
        else
            Fatal(hislip::FATAL_INVALID_INIT, std::string("expected Initialize or AsyncInitialize, got ") +
                                                   hislip::MessageName(first.header.type));
    }

private:
    using SSessionState = CHislipServer::SSessionState;

    // Header and payload are written separately; false as soon as either write fails, which
    // callers take as a lost peer.
    bool Send(EMessage type, std::uint8_t control, std::uint32_t parameter, std::string_view payload = {})
    {
        const std::string header = hislip::EncodeHeader(type, control, parameter, payload.size());
        return WriteAll(m_fd, header.data(), header.size()) &&
               (payload.empty() || WriteAll(m_fd, payload.data(), payload.size()));
    }

    // The result of Send is ignored: every caller ends the connection right after a fatal error.
    void Fatal(std::uint8_t code, const std::string &text)
    {
        m_device.Events().Emit("hislip_fatal_error", {{"device", m_device.Name()}, {"code", code}, {"text", text}});
        Send(EMessage::FatalError, code, 0, text);
    }

    // Not fatal: the connection goes on as long as the error message could be sent.
    bool Error(std::uint8_t code, const std::string &text)
    {
        m_device.Events().Emit("hislip_error", {{"device", m_device.Name()}, {"code", code}, {"text", text}});
        return Send(EMessage::Error, code, 0, text);
    }

    // Blocking read of one message, for the handshake and the asynchronous channel.
    bool ReadMessage(hislip::SMessage &out)
    {
        // Drains messages already buffered before waiting on the socket, since one read may hold
        // several messages; m_result carries the decoder's verdict between turns.
        for (;;) {
            if (!TakeBuffered(out, m_result))
                return false;
            if (m_result == hislip::CDecoder::EResult::Message)
                return true;
            if (m_stop || Closed())
                return false;
            // A timeout only loops back to recheck stop and closed.
            if (!WaitReadable(m_fd, kPollMs))
                continue;
            if (!Fill())
                return false;
        }
    }

    // During the handshake there is no session, so nothing counts as closed.
    bool Closed() const { return m_session && m_session->closed; }

    // Reads what the socket has into the buffer, at the device's pace on the
    // synchronous channel; false when the peer is gone.
    bool Fill()
    {
        // The buffer is replaced, not extended: callers only refill after TakeBuffered reported
        // NeedMore for what was there.
        m_buffer.resize(m_pacer.ReadSize(kReadChunkBytes));
        const long n = ReadSome(m_fd, m_buffer.data(), m_buffer.size());
        if (n <= 0)
            return false;
        m_buffer.resize(static_cast<std::size_t>(n));
        m_used = 0;
        // On the synchronous channel the n bytes are charged to the device's transfer rate; a
        // false from Take ends the connection like a lost peer.
        return !m_paced || m_pacer.Take(static_cast<std::size_t>(n), m_stop);
    }

    // The next message out of what was read; NeedMore when none is complete.
    // False: the stream is broken (and the client was told).
    bool TakeBuffered(hislip::SMessage &out, hislip::CDecoder::EResult &result)
    {
        std::size_t used = 0;
        // Decodes from the first unused byte; used says how much the decoder took, so the next
        // call resumes after it.
        result = m_decoder.Feed(m_buffer.data() + m_used, m_buffer.size() - m_used, used);
        m_used += used;
        switch (result) {
        case hislip::CDecoder::EResult::Message: out = std::move(m_decoder.Current()); return true;
        case hislip::CDecoder::EResult::NeedMore: return true;
        // Too large is answered with a nonfatal Error and reported as NeedMore, so callers keep
        // reading; only a failed send ends the connection.
        case hislip::CDecoder::EResult::TooLarge:
            result = hislip::CDecoder::EResult::NeedMore;
            return Error(hislip::ERROR_TOO_LARGE, "a " + std::string(hislip::MessageName(m_decoder.Current().header.type)) +
                                                      " of " + std::to_string(m_decoder.Current().header.payloadLength) +
                                                      " bytes is above the maximum message size");
        case hislip::CDecoder::EResult::BadHeader:
            Fatal(hislip::FATAL_BAD_HEADER, "message header without the HS prologue");
            return false;
        }
        // A result not named above counts as a broken stream.
        return false;
    }

    void RunSynchronous(const hislip::SMessage &init)
    {
        // The client's version sits in the upper 16 bits, major in the high byte: a parameter of
        // 0x01010000 reads as 1.1.
        const std::uint16_t clientVersion = static_cast<std::uint16_t>(init.header.parameter >> 16);
        if (m_device.Config().hislipRefuseVersion) {
            Fatal(hislip::FATAL_INVALID_INIT, "protocol version " + std::to_string(clientVersion >> 8) + "." +
                                                  std::to_string(clientVersion & 0xff) +
                                                  " is not supported by this server");
            return;
        }
        // An empty sub-address is accepted as well as the device's own.
        if (!init.payload.empty() && init.payload != kSubAddress) {
            Fatal(hislip::FATAL_INVALID_INIT, "no sub-address '" + init.payload + "' here (this device is " +
                                                  kSubAddress + ")");
            return;
        }
        // Null when the device refuses to create a link.
        m_session = m_server.OpenSession(m_stop);
        if (!m_session) {
            Fatal(hislip::FATAL_UNIDENTIFIED, "the device is not ready");
            return;
        }
        m_device.ConnectionOpened("hislip");
        // Our protocol version in the upper 16 bits, the new session id in the lower 16, which the
        // client passes back in AsyncInitialize.
        if (Send(EMessage::InitializeResponse, 0, (std::uint32_t(hislip::kProtocolVersion) << 16) | m_session->id)) {
            // Raised only now so a handshake message cannot be large; pacing also starts only
            // after the handshake.
            m_decoder.SetMaxPayload(m_device.Config().hislipMaxMessage);
            m_paced = true;
            ServeSynchronous();
        }
        // Runs however serving ended, even when the response could not be sent, so the session and
        // its link never outlive the synchronous channel.
        m_server.CloseSession(m_session);
        m_device.ConnectionClosed("hislip");
    }

    // While an answer is pending, waits until just after it is due: readyAt 7.4 ms away truncates
    // to 7, plus 1 gives 8 ms; a past readyAt clamps to 1, and nothing longer than kPollMs.
    int PollMs()
    {
        std::chrono::steady_clock::time_point readyAt;
        if (m_device.AnswerState(*m_session->scpi, readyAt) == EAnswer::Pending) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(readyAt - std::chrono::steady_clock::now());
            return static_cast<int>(std::clamp<long long>(left.count() + 1, 1, kPollMs));
        }
        return kPollMs;
    }

    void ServeSynchronous()
    {
        while (!m_stop) {
            hislip::SMessage message;
            hislip::CDecoder::EResult result;
            if (!TakeBuffered(message, result))
                return;
            if (result == hislip::CDecoder::EResult::Message) {
                if (!HandleSynchronous(message))
                    return;
                // A device configured to stop reading keeps the socket open unread until stop.
                if (m_device.StoppedReading()) {
                    HoldStoppedConnection(m_fd, m_stop);
                    return;
                }
                if (message.Type() == EMessage::Data || message.Type() == EMessage::DataEnd) {
                    // The answer goes out before the message counts as taken, so a status query
                    // waiting for this MessageID already sees it as unread and reports MAV.
                    if (!SendDueAnswer())
                        return;
                    std::lock_guard<std::mutex> lock(m_session->mutex);
                    m_session->anyTaken = true;
                    m_session->takenId = message.header.parameter;
                    m_session->taken.notify_all();
                }
                continue;
            }
            // No complete message: an answer that became due in the meantime (a delayed one) is
            // sent before waiting.
            if (!SendDueAnswer())
                return;
            // PollMs shortens the wait when an answer is about to become due.
            if (WaitReadable(m_fd, PollMs()) && !Fill())
                return;
        }
    }

    bool HandleSynchronous(const hislip::SMessage &message)
    {
        SSessionState &session = *m_session;
        switch (message.Type()) {
        case EMessage::Data:
        case EMessage::DataEnd:
        case EMessage::Trigger: {
            // Data and Trigger need both channels; before AsyncInitialize joined, the session is
            // ended.
            if (!session.asyncJoined) {
                Fatal(hislip::FATAL_CHANNELS_NOT_READY, "the asynchronous channel is not open yet");
                return false;
            }
            if (session.clearing)
                return true; // a device clear is under way: messages before its end are dropped
            bool unread = false;
            {
                std::lock_guard<std::mutex> lock(session.mutex);
                // An answer still unread and a message without RMT-delivered means the client
                // never read it; the flag is cleared either way so each unread answer is reported
                // once.
                unread = session.answerUnread && !(message.header.control & hislip::kRmtDelivered);
                session.answerUnread = false;
            }
            if (unread)
                m_device.AnswerNotRead(*session.scpi);
            // A Trigger only takes part in the RMT bookkeeping here; the device is not given it.
            if (message.Type() == EMessage::Trigger)
                return true;
            if (!m_device.Receive(*session.scpi, message.payload.data(), message.payload.size(),
                                  message.Type() == EMessage::DataEnd)) {
                // Storing failed: optionally a fatal error first, in either case the connection
                // ends.
                if (m_device.Config().hislipFatalMidTransfer)
                    Fatal(hislip::FATAL_DEVICE_DEFINED, "download aborted: the device cannot store the image");
                return false;
            }
            std::chrono::steady_clock::time_point readyAt;
            // Any answer the device now holds, pending or due, is tagged with this message's
            // MessageID; with no answer the previous id stays.
            if (m_device.AnswerState(*session.scpi, readyAt) != EAnswer::None) {
                std::lock_guard<std::mutex> lock(session.mutex);
                session.answerId = message.header.parameter;
            }
            return true;
        }
        case EMessage::DeviceClearComplete:
            // Clearing ends here, so Data from now on reaches the device again.
            session.clearing = false;
            return Send(EMessage::DeviceClearAcknowledge, 0, 0);
        case EMessage::Initialize:
        case EMessage::AsyncInitialize:
            Fatal(hislip::FATAL_INVALID_INIT, "the session is initialized already");
            return false;
        default: return Unknown(message);
        }
    }

    bool Unknown(const hislip::SMessage &message)
    {
        // Types from 128 up are vendor-specific and get their own error code; both errors keep the
        // connection.
        if (message.header.type >= 128)
            return Error(hislip::ERROR_UNKNOWN_VENDOR_MESSAGE, "no vendor-specific messages here");
        return Error(hislip::ERROR_UNKNOWN_TYPE, std::string(hislip::MessageName(message.header.type)) +
                                                      " is not served on this channel");
    }

    // Answers leave as soon as they are due, in pieces the client takes.
    bool SendDueAnswer()
    {
        SSessionState &session = *m_session;
        std::chrono::steady_clock::time_point readyAt;
        // Nothing leaves during a device clear or while the answer is absent or still pending.
        if (session.clearing || m_device.AnswerState(*session.scpi, readyAt) != EAnswer::Due)
            return true;
        // Piece size: 64 KiB until the client named its limit, then that limit but at most 1 MiB;
        // e.g. a client limit of 256 gives 256-byte pieces.
        std::uint64_t piece = kAnswerPieceBeforeNegotiation;
        std::uint32_t id = 0;
        {
            std::lock_guard<std::mutex> lock(session.mutex);
            if (session.clientMax > 0)
                piece = std::min(session.clientMax, kMaxAnswerPiece);
            id = session.answerId;
        }
        for (;;) {
            // At most piece bytes; an empty piece means nothing is left to send.
            const SAnswerPiece answer = m_device.TakeAnswer(*session.scpi, static_cast<std::size_t>(piece));
            if (answer.data.empty())
                return true;
            if (answer.end) {
                // Unread from the moment it leaves: the client may ask for the status byte at once.
                std::lock_guard<std::mutex> lock(session.mutex);
                // Set before the send, so a status query racing with it already reports MAV.
                session.answerUnread = true;
            }
            if (!Send(answer.end ? EMessage::DataEnd : EMessage::Data, 0, id, answer.data))
                return false;
            if (answer.end)
                return true;
            // Returning after one piece lets the serve loop read the client's messages between
            // pieces.
            if (session.scpi->endless)
                return true; // an endless answer trickles, one piece per turn
        }
    }

    void RunAsynchronous(const hislip::SMessage &init)
    {
        // The session id is the low 16 bits of the parameter.
        const std::uint16_t id = static_cast<std::uint16_t>(init.header.parameter & 0xffff);
        m_session = m_server.FindSession(id);
        // The exchange makes sure only one asynchronous channel joins a session; a second one, or
        // an unknown id, is fatal.
        if (!m_session || m_session->asyncJoined.exchange(true)) {
            m_session = nullptr;
            Fatal(hislip::FATAL_INVALID_INIT, "no session " + std::to_string(id) + " waits for its asynchronous channel");
            return;
        }
        if (!Send(EMessage::AsyncInitializeResponse, 0, hislip::InitializeParameter(0, kVendor)))
            return;
        hislip::SMessage message;
        // ReadMessage fails once the synchronous side closed the session, so this thread ends with
        // it; it never closes the session itself.
        while (!m_stop && ReadMessage(message)) {
            if (m_device.Silent())
                continue; // a device that is gone answers nothing
            if (!HandleAsynchronous(message))
                return;
        }
    }

    bool HandleAsynchronous(const hislip::SMessage &message)
    {
        SSessionState &session = *m_session;
        const std::uint8_t control = message.header.control;
        switch (message.Type()) {
        case EMessage::AsyncMaximumMessageSize: {
            std::uint64_t size = 0;
            // The payload must decode as an 8-byte size; otherwise a nonfatal error.
            if (!hislip::DecodeSize(message.payload, size))
                return Error(hislip::ERROR_UNIDENTIFIED, "AsyncMaximumMessageSize carries 8 bytes");
            {
                std::lock_guard<std::mutex> lock(session.mutex);
                // At least 1, since 0 means the limit is not known yet; the response states the
                // device's own maximum.
                session.clientMax = std::max<std::uint64_t>(size, 1);
            }
            return Send(EMessage::AsyncMaximumMessageSizeResponse, 0, 0,
                        hislip::EncodeSize(m_device.Config().hislipMaxMessage));
        }
        case EMessage::AsyncStatusQuery: {
            bool mav = false;
            {
                std::unique_lock<std::mutex> lock(session.mutex);
                const std::uint32_t asked = message.header.parameter;
                // A MessageID one step before the first means the client has sent nothing yet, so
                // there is nothing to wait for.
                const bool nothingSent = asked == hislip::kFirstMessageId - hislip::kMessageIdStep;
                // Waits at most kStatusWaitMs for the synchronous side to take the named message;
                // close, clear and stop end the wait early, and a timeout reports the state as it
                // is.
                session.taken.wait_for(lock, std::chrono::milliseconds(kStatusWaitMs), [&] {
                    return nothingSent || session.closed || session.clearing || m_stop ||
                           (session.anyTaken && !hislip::IsOlderMessageId(session.takenId, asked));
                });
                // RMT-delivered on the query itself also marks the answer as read, before MAV is
                // decided.
                if (control & hislip::kRmtDelivered)
                    session.answerUnread = false;
                // The answer to the message the client names, sent and not read yet.
                mav = session.answerUnread && session.answerId == message.header.parameter;
            }
            // MAV is ORed into the device's own status byte.
            std::uint8_t stb = m_device.StatusByte(*session.scpi);
            if (mav)
                stb |= kMavBit;
            return Send(EMessage::AsyncStatusResponse, stb, 0);
        }
        case EMessage::AsyncLock:
            // The parameter is the timeout in milliseconds; an empty payload asks for the
            // exclusive lock, a name for the shared one.
            if (control == hislip::kLockRequest)
                return Send(EMessage::AsyncLockResponse,
                            m_server.Lock(session, message.payload, message.header.parameter, m_stop), 0);
            if (control == hislip::kLockRelease)
                return Send(EMessage::AsyncLockResponse, m_server.Unlock(session), 0);
            return Error(hislip::ERROR_UNKNOWN_CONTROL, "AsyncLock control code " + std::to_string(control));
        case EMessage::AsyncLockInfo: {
            bool exclusive = false;
            std::uint32_t holders = 0;
            m_server.LockInfo(exclusive, holders);
            // Control 1 when an exclusive lock is held; the parameter counts exclusive and shared
            // holders together.
            return Send(EMessage::AsyncLockInfoResponse, exclusive ? 1 : 0, holders);
        }
        case EMessage::AsyncDeviceClear:
            // Set before the device is cleared, so the synchronous thread drops messages and holds
            // answers from here until DeviceClearComplete.
            session.clearing = true;
            m_device.Clear(*session.scpi);
            {
                std::lock_guard<std::mutex> lock(session.mutex);
                session.answerUnread = false;
                // Status queries after the clear wait only for messages of the new numbering.
                session.anyTaken = false; // the client numbers its messages afresh
            }
            return Send(EMessage::AsyncDeviceClearAcknowledge, 0, 0);
        // Acknowledged without changing anything.
        case EMessage::AsyncRemoteLocalControl: return Send(EMessage::AsyncRemoteLocalResponse, 0, 0);
        case EMessage::Initialize:
        case EMessage::AsyncInitialize:
            Fatal(hislip::FATAL_INVALID_INIT, "the session is initialized already");
            return false;
        default: return Unknown(message);
        }
    }

    CHislipServer &m_server;
    CSimDevice &m_device;
    int m_fd;
    const std::atomic<bool> &m_stop;
    CPacer m_pacer;
    bool m_paced = false; // the synchronous channel takes data at the device's pace
    hislip::CDecoder m_decoder;
    hislip::CDecoder::EResult m_result = hislip::CDecoder::EResult::NeedMore;
    // Bytes of the last read; m_used marks how many of them the decoder has taken.
    std::vector<char> m_buffer;
    std::size_t m_used = 0;
    std::shared_ptr<SSessionState> m_session;
};

// One connection object per socket, living for this call only.
void CHislipServer::Serve(int fd, const std::atomic<bool> &stop) { CHislipConnection(*this, fd, stop).Run(); }

std::shared_ptr<CHislipServer::SSessionState> CHislipServer::OpenSession(const std::atomic<bool> &stop)
{
    auto session = std::make_shared<SSessionState>();
    session->scpi = std::make_shared<SSession>();
    session->scpi->breaksMidTransfer = m_device.Config().hislipFatalMidTransfer;
    // The link is created before an id is taken, so a refused link uses no id.
    if (m_device.CreateLink(session->scpi, false, 0, stop, session->lid) != qvrpc::vxi11::ERR_NONE)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Skips 0 and ids still in use; after 65535 the counter wraps to 0, which is skipped too.
    do {
        session->id = m_nextId++;
    } while (session->id == 0 || m_sessions.count(session->id));
    m_sessions[session->id] = session;
    return session;
}

std::shared_ptr<CHislipServer::SSessionState> CHislipServer::FindSession(std::uint16_t id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_sessions.find(id);
    return it == m_sessions.end() ? nullptr : it->second;
}

void CHislipServer::CloseSession(const std::shared_ptr<SSessionState> &session)
{
    {
        // Set under the session mutex and notified, so a status query waiting on taken wakes at
        // once.
        std::lock_guard<std::mutex> lock(session->mutex);
        session->closed = true;
        session->taken.notify_all();
    }
    m_device.SessionClosed(*session->scpi);
    m_device.DestroyLink(session->lid);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sessions.erase(session->id);
    m_exclusiveHolders.erase(session->id);
    // Drops the session from both holder sets; the shared name is cleared once no shared holder
    // remains.
    if (m_sharedHolders.erase(session->id) && m_sharedHolders.empty())
        m_sharedName.clear();
}

std::uint8_t CHislipServer::Lock(SSessionState &session, const std::string &sharedName, std::uint32_t timeoutMs,
                                 const std::atomic<bool> &stop)
{
    using namespace qvrpc::vxi11;
    // Retries until the deadline: a timeout of 0 gives exactly one attempt.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto left = [&] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return static_cast<std::uint32_t>(std::max<long long>(ms.count(), 0));
    };
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Other sessions share the lock unless the only shared holder is this session: holders
            // {3} for session 3 is false, {3, 5} is true.
            const bool othersShare = !m_sharedHolders.empty() &&
                                     (m_sharedHolders.size() > 1 || !m_sharedHolders.count(session.id));
            if (sharedName.empty() && !othersShare) {
                // Exclusive goes through the device's own lock with timeout 0, so a lock held over
                // VXI-11 makes this attempt fail and wait.
                if (m_device.LockLink(session.lid, false, 0, stop) == ERR_NONE) {
                    m_exclusiveHolders.insert(session.id);
                    return hislip::kLockSuccess;
                }
            } else if (!sharedName.empty() && (m_sharedName.empty() || m_sharedName == sharedName) &&
                       m_device.CheckLock(session.lid, false, 0, stop) == ERR_NONE) {
                m_sharedName = sharedName;
                m_sharedHolders.insert(session.id);
                return hislip::kLockSuccess;
            }
        }
        if (stop || left() == 0)
            return hislip::kLockFailure;
        // Sleeps at most kPollMs and never past the deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::uint32_t>(left(), kPollMs)));
    }
}

std::uint8_t CHislipServer::Unlock(SSessionState &session)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An exclusive hold is released first; a session holding neither kind gets kLockError.
    if (m_exclusiveHolders.erase(session.id)) {
        m_device.UnlockLink(session.lid);
        return hislip::kLockReleasedExclusive;
    }
    if (m_sharedHolders.erase(session.id)) {
        if (m_sharedHolders.empty())
            m_sharedName.clear();
        return hislip::kLockReleasedShared;
    }
    return hislip::kLockError;
}

void CHislipServer::LockInfo(bool &exclusive, std::uint32_t &holders)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    exclusive = !m_exclusiveHolders.empty();
    // Counts sessions, not lock names: two shared holders give 2.
    holders = static_cast<std::uint32_t>(m_exclusiveHolders.size() + m_sharedHolders.size());
}

} // namespace qvsim
