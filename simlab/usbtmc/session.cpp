/*
 * Serves the write(), read() and ioctl() calls of one open usbtmc node by talking to the device
 * over a Unix stream socket on the lab's bus. The constructor starts a thread that connects, then
 * takes queued calls one at a time from m_calls under m_mutex and completes each umockdev client
 * from that thread. The destructor stops and joins the thread before it releases queued clients
 * and closes the socket. Writes go out as BUS_MSG_OUT frames, and reads ask for bytes with
 * BUS_REQUEST_IN. ReadFrame queues BUS_MSG_IN answers in m_answers and notes status bytes and
 * clear acknowledgements in m_stb and m_cleared. After the connection drops, m_gone makes reads,
 * writes and bus ioctls fail with ENODEV.
 */
#include "session.h"

#include <busframe.h>

#include <sys/ioctl.h>
// <linux/usb/tmc.h> needs <sys/ioctl.h> first.
#include <linux/usb/tmc.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace usbtmcsim {
namespace {

using Clock = std::chrono::steady_clock;

// The kernel refuses shorter time-outs.
constexpr unsigned kLeastTimeoutMs = 100;
// Room for message bytes in one bus frame: the payload also carries the EOM byte.
constexpr std::size_t kMaxDataPerFrame = qvbus::kMaxFramePayload - 1;
// The device's socket may be bound a moment before it listens.
constexpr auto kConnectPatience = std::chrono::milliseconds(500);
// What the abort and the clear wait for from a device that is there.
constexpr int kControlTimeoutMs = 5000;

// Gives the milliseconds until deadline, clamped at 0, so a deadline already past makes poll
// return at once instead of waiting without limit on a negative time-out.
int MsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 0));
}

// Waits for the socket within timeoutMs: 1 ready, 0 time out, -1 error.
int WaitFor(int fd, short events, int timeoutMs)
{
    pollfd pfd{fd, events, 0};
    for (;;) {
        // On EINTR, poll is called again with the full timeoutMs.
        const int n = poll(&pfd, 1, timeoutMs);
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 ? -1 : n;
    }
}

} // namespace

CSession::CSession(SNodeTraits traits) : m_traits(std::move(traits))
{
    // The thread starts once m_traits has been moved in. Run reads every member, and m_thread is
    // declared after all of them, so they are constructed by then.
    m_thread = std::thread([this] { Run(); });
}

CSession::~CSession()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // m_stop is set under the lock, so Run's wait predicate cannot check it between the store
        // and the notify and then miss the wake-up.
        m_stop = true;
    }
    m_wake.notify_all();
    // Joining first means the thread no longer touches m_calls or m_fd when they are cleaned up
    // below.
    if (m_thread.joinable())
        m_thread.join();
    // These calls were queued but never served, so they are not completed. Only the reference
    // Submit took for each is released.
    for (const SCall &call : m_calls)
        g_object_unref(call.client);
    Drop();
}

void CSession::Submit(ECall call, UMockdevIoctlClient *client)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The extra reference keeps the client alive until the session thread has completed it. It
        // is released in Run after Serve, or in the destructor.
        m_calls.push_back(SCall{call, static_cast<UMockdevIoctlClient *>(g_object_ref(client))});
    }
    m_wake.notify_all();
}

void CSession::Run()
{
    // A failed connection still leaves the loop running, so queued reads and writes get ENODEV
    // instead of never completing.
    if (!Connect())
        m_gone = true;
    for (;;) {
        SCall call{};
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_calls.empty(); });
            // Stopping wins over calls still queued; the destructor releases those.
            if (m_stop)
                return;
            call = m_calls.front();
            m_calls.pop_front();
        }
        // The call is served outside the lock, so Submit can keep queueing while a read waits on
        // the bus.
        Serve(call);
        // Releases the reference taken in Submit.
        g_object_unref(call.client);
    }
}

void CSession::Serve(const SCall &call)
{
    switch (call.call) {
    case ECall::Write:
        Write(call.client);
        break;
    case ECall::Read:
        Read(call.client);
        break;
    case ECall::Ioctl:
        Ioctl(call.client);
        break;
    }
}

bool CSession::Connect()
{
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // sa{} zeroes sun_path, so a path shorter than the array keeps its terminating NUL. A path
    // that would fill the array cannot be used.
    if (m_traits.busSocket.size() >= sizeof sa.sun_path)
        return false;
    std::memcpy(sa.sun_path, m_traits.busSocket.c_str(), m_traits.busSocket.size());
    // Only ECONNREFUSED is retried, every 10 ms for up to kConnectPatience. Any other error gives
    // up at once.
    const auto giveUp = Clock::now() + kConnectPatience;
    for (;;) {
        // Each attempt gets a fresh socket, because Drop closes the one whose connect failed.
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return false;
        if (connect(m_fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0)
            break;
        const int error = errno;
        Drop();
        if (error != ECONNREFUSED || Clock::now() >= giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Answers on request from now on, as a USBTMC device gives them.
    return RequestIn(0);
}

// Marks the session gone along with closing the socket. Send and ReadFrame then fail at once
// because m_fd is negative.
void CSession::Drop()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    m_gone = true;
}

bool CSession::Send(std::uint8_t op, const std::string &payload, bool &timedOut)
{
    timedOut = false;
    if (m_fd < 0)
        return false;
    const std::string frame = qvbus::Frame(op, payload);
    std::size_t sent = 0;
    // The time-out counts from the last progress, as the kernel's counts per
    // transfer: a slow device is waited for, one that stops taking data is not.
    auto deadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
    // send may take only part of the frame, so the loop continues from `sent` until the whole
    // frame is out.
    while (sent < frame.size()) {
        const int ready = WaitFor(m_fd, POLLOUT, MsLeft(deadline));
        if (ready == 0) {
            timedOut = true;
            return false;
        }
        // MSG_NOSIGNAL makes a device that closed its end an error return rather than a SIGPIPE
        // that would end the process.
        const ssize_t n = ready < 0 ? -1 : send(m_fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0) {
            Drop();
            return false;
        }
        sent += static_cast<std::size_t>(n);
        // With m_timeoutMs at 5000, a frame taken in three pieces 4 s apart still goes through,
        // because each piece restarts the count.
        deadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
    }
    return true;
}

bool CSession::ReadFrame(int timeoutMs, bool &timedOut)
{
    timedOut = false;
    if (m_fd < 0)
        return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string data;
    // First only the header is read. Its length field then extends `want`, so recv never takes
    // bytes of the next frame.
    std::size_t want = qvbus::kFrameHeaderSize;
    bool haveHeader = false;
    while (data.size() < want) {
        // A frame once begun comes whole: only its start may time out.
        const int ready = WaitFor(m_fd, POLLIN, data.empty() ? MsLeft(deadline) : kControlTimeoutMs);
        if (ready == 0 && data.empty()) {
            timedOut = true;
            return false;
        }
        char buffer[65536];
        // The recv size is capped at what this frame still lacks. Later frames stay in the socket
        // for the next call.
        const ssize_t n = ready <= 0 ? -1 : recv(m_fd, buffer, std::min(sizeof buffer, want - data.size()), 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0) {
            Drop();
            return false;
        }
        data.append(buffer, static_cast<std::size_t>(n));
        // Byte 0 is the op and the payload length follows at position 1. For example, a header
        // announcing 12 bytes raises `want` to kFrameHeaderSize + 12.
        if (!haveHeader && data.size() == qvbus::kFrameHeaderSize) {
            std::size_t pos = 1;
            const std::uint32_t length = qvbus::GetU32(data, pos);
            // A length over kMaxFramePayload cannot come from a well-formed frame, so the
            // connection is dropped rather than read out of step.
            if (length > qvbus::kMaxFramePayload) {
                Drop();
                return false;
            }
            haveHeader = true;
            want += length;
        }
    }
    const auto op = static_cast<std::uint8_t>(data[0]);
    const std::string payload = data.substr(qvbus::kFrameHeaderSize);
    if (op == qvbus::BUS_MSG_IN && !payload.empty()) {
        // The first payload byte is the device's end-of-message flag and the rest is data. Any
        // answer closes the open request.
        m_answers.push_back(SAnswer{payload.substr(1), payload[0] != 0});
        m_requestOpen = false;
    } else if (op == qvbus::BUS_STB && !payload.empty()) {
        m_stb = static_cast<unsigned char>(payload[0]);
    } else if (op == qvbus::BUS_CLEAR_DONE) {
        // Frames with other ops, or with an empty payload, are read and ignored, and the call
        // still returns true.
        m_cleared = true;
    }
    return true;
}

bool CSession::RequestIn(std::uint32_t maxBytes)
{
    std::string payload;
    qvbus::PutU32(payload, maxBytes);
    bool timedOut = false;
    if (!Send(qvbus::BUS_REQUEST_IN, payload, timedOut))
        return false;
    // A request for 0 bytes takes back the open one and leaves none open.
    m_requestOpen = maxBytes > 0;
    return true;
}

bool CSession::AbortBulkIn()
{
    // A request of 0 bytes takes back the open one; what the device sent
    // before it (up to the status byte that follows) belonged to the transfer.
    if (!RequestIn(0))
        return false;
    std::uint8_t stb = 0;
    bool timedOut = false;
    // While waiting for the status byte, ReadFrame queues any answers the device still sends. They
    // are dropped next, whether or not the status came.
    const bool ok = ReadStb(stb, timedOut);
    m_answers.clear();
    return ok;
}

bool CSession::ReadStb(std::uint8_t &stb, bool &timedOut)
{
    if (!Send(qvbus::BUS_READ_STB, std::string(), timedOut))
        return false;
    // -1 cannot be a status byte (0 to 255), so the loop runs until a BUS_STB frame has arrived.
    // Answers that come first are queued.
    m_stb = -1;
    // The whole wait, across several frames, shares one deadline of the file's time-out.
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
    while (m_stb < 0)
        if (!ReadFrame(MsLeft(deadline), timedOut))
            return false;
    stb = static_cast<std::uint8_t>(m_stb);
    return true;
}

bool CSession::Clear(bool &timedOut)
{
    if (!Send(qvbus::BUS_CLEAR, std::string(), timedOut))
        return false;
    m_cleared = false;
    // The clear waits kControlTimeoutMs, whatever time-out the file has set.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kControlTimeoutMs);
    while (!m_cleared)
        if (!ReadFrame(MsLeft(deadline), timedOut))
            return false;
    // After the clear, nothing the device sent before it is read, and no request is left open.
    m_answers.clear();
    m_requestOpen = false;
    return true;
}

void CSession::Write(UMockdevIoctlClient *client)
{
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    // A negative data_len counts as 0 bytes.
    const std::size_t length = arg->data_len > 0 ? static_cast<std::size_t>(arg->data_len) : 0;
    if (m_gone) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return;
    }
    std::size_t written = 0;
    // The do-while sends one frame even for 0 bytes, so an empty write still carries the
    // end-of-message flag. Given kMaxDataPerFrame + 1 bytes, it sends a full frame with flag 0,
    // then 1 byte with flag m_eom.
    do {
        const std::size_t piece = std::min(length - written, kMaxDataPerFrame);
        const bool last = written + piece == length;
        std::string payload(1, static_cast<char>(last && m_eom ? 1 : 0));
        payload.append(reinterpret_cast<const char *>(arg->data) + written, piece);
        bool timedOut = false;
        if (!Send(qvbus::BUS_MSG_OUT, payload, timedOut)) {
            // A failure partway fails the whole write, even if earlier frames were sent.
            umockdev_ioctl_client_complete(client, -1, timedOut ? ETIMEDOUT : ENODEV);
            return;
        }
        written += piece;
    } while (written < length);
    // Success reports every byte as written.
    umockdev_ioctl_client_complete(client, static_cast<glong>(length), 0);
}

void CSession::Read(UMockdevIoctlClient *client)
{
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    const std::size_t room = arg->data_len > 0 ? static_cast<std::size_t>(arg->data_len) : 0;
    if (m_gone) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return;
    }
    // A read with no room completes with 0 without touching the bus.
    if (room == 0) {
        umockdev_ioctl_client_complete(client, 0, 0);
        return;
    }
    // Whatever already came (a late answer to a read that timed out) is read
    // first, as it waits on the kernel's bulk-in endpoint.
    if (m_answers.empty() && !RequestIn(static_cast<std::uint32_t>(std::min(room, kMaxDataPerFrame)))) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
    while (m_answers.empty()) {
        bool timedOut = false;
        // Frames that are not answers, such as a late status byte, keep the loop waiting until the
        // deadline.
        if (ReadFrame(MsLeft(deadline), timedOut))
            continue;
        // With auto abort on, a read that timed out also takes back its request and drops what the
        // device had sent for it.
        if (timedOut && m_autoAbort)
            AbortBulkIn();
        // ETIMEDOUT is returned only while the connection is still up; a lost device gives ENODEV.
        umockdev_ioctl_client_complete(client, -1, timedOut && !m_gone ? ETIMEDOUT : ENODEV);
        return;
    }
    SAnswer &answer = m_answers.front();
    std::string piece = answer.data;
    bool end = answer.end;
    // With room 10 and a 25-byte answer, this read gets 10 bytes without the end flag. The other
    // 15 stay at the front for the next read.
    if (piece.size() > room) {
        answer.data.erase(0, room);
        piece.resize(room);
        end = false;
    } else {
        m_answers.pop_front();
    }
    // USBTMC_IOCTL_MSG_IN_ATTR reports this value: 1 when this read ended the device's message.
    m_lastAttributes = end ? 1 : 0;
    // The answer is consumed in this case too, so the bytes are lost, not delivered later.
    if (m_traits.emptyReads) {
        // The kernel drops an answer whose header it cannot use and returns 0 bytes.
        umockdev_ioctl_client_complete(client, 0, 0);
        return;
    }
    std::memcpy(arg->data, piece.data(), piece.size());
    umockdev_ioctl_client_complete(client, static_cast<glong>(piece.size()), 0);
}

void CSession::Ioctl(UMockdevIoctlClient *client)
{
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    // The argument the call points at, in this process; nullptr for a bad pointer.
    auto pointee = [&](std::size_t size) -> guint8 * {
        GError *error = nullptr;
        UMockdevIoctlData *data = umockdev_ioctl_data_resolve(arg, 0, size, &error);
        if (error)
            g_error_free(error);
        return data ? data->data : nullptr;
    };
    // Zero means success and returns 0; any other code returns -1 with that errno.
    auto done = [&](int errorCode) { umockdev_ioctl_client_complete(client, errorCode ? -1 : 0, errorCode); };
    auto gone = [&] { return m_gone ? ENODEV : 0; };
    bool timedOut = false;

    switch (request) {
    case USBTMC_IOCTL_SET_TIMEOUT: {
        guint8 *p = pointee(sizeof(std::uint32_t));
        std::uint32_t value = 0;
        if (p)
            std::memcpy(&value, p, sizeof value);
        if (!p)
            return done(EFAULT);
        // Values below kLeastTimeoutMs are refused, and the old time-out stays.
        if (value < kLeastTimeoutMs)
            return done(EINVAL);
        m_timeoutMs = value;
        return done(0);
    }
    case USBTMC_IOCTL_GET_TIMEOUT: {
        guint8 *p = pointee(sizeof(std::uint32_t));
        if (!p)
            return done(EFAULT);
        const std::uint32_t value = m_timeoutMs;
        std::memcpy(p, &value, sizeof value);
        return done(0);
    }
    case USBTMC_IOCTL_EOM_ENABLE:
    case USBTMC_IOCTL_AUTO_ABORT: {
        guint8 *p = pointee(1);
        if (!p)
            return done(EFAULT);
        // Only 0 and 1 are accepted; 1 turns the option on.
        if (*p > 1)
            return done(EINVAL);
        (request == USBTMC_IOCTL_EOM_ENABLE ? m_eom : m_autoAbort) = *p == 1;
        return done(0);
    }
    case USBTMC_IOCTL_CONFIG_TERMCHAR: {
        guint8 *p = pointee(sizeof(usbtmc_termchar));
        if (!p)
            return done(EFAULT);
        usbtmc_termchar termChar{};
        std::memcpy(&termChar, p, sizeof termChar);
        // Disabling is always allowed. Enabling needs an interface whose traits allow a
        // termination character.
        if (termChar.term_char_enabled > 1 || (termChar.term_char_enabled && !m_traits.termChar))
            return done(EINVAL);
        m_termChar = termChar.term_char;
        m_termCharEnabled = termChar.term_char_enabled == 1;
        return done(0);
    }
    case USBTMC_IOCTL_MSG_IN_ATTR: {
        guint8 *p = pointee(1);
        if (!p)
            return done(EFAULT);
        *p = m_lastAttributes;
        return done(0);
    }
    case USBTMC488_IOCTL_GET_CAPS: {
        guint8 *p = pointee(1);
        if (!p)
            return done(EFAULT);
        *p = USBTMC488_CAPABILITY_488_DOT_2 | USBTMC488_CAPABILITY_SR1;
        return done(0);
    }
    case USBTMC488_IOCTL_READ_STB: {
        guint8 *p = pointee(1);
        if (!p)
            return done(EFAULT);
        // The gone check comes after the pointer check, so a bad pointer gives EFAULT even when
        // the device is gone.
        if (m_gone)
            return done(ENODEV);
        std::uint8_t stb = 0;
        if (!ReadStb(stb, timedOut))
            return done(timedOut && !m_gone ? ETIMEDOUT : ENODEV);
        *p = stb;
        return done(0);
    }
    case USBTMC_IOCTL_CLEAR:
        if (m_gone)
            return done(ENODEV);
        // On success Clear has also emptied the queued answers and closed the open request.
        return done(Clear(timedOut) ? 0 : (timedOut && !m_gone ? ETIMEDOUT : ENODEV));
    case USBTMC_IOCTL_ABORT_BULK_IN:
        if (m_gone)
            return done(ENODEV);
        // A failed abort gives EIO while the device is still connected, and ENODEV once it is
        // gone.
        return done(AbortBulkIn() ? 0 : gone() ? ENODEV : EIO);
    case USBTMC_IOCTL_ABORT_BULK_OUT:
    case USBTMC_IOCTL_CLEAR_OUT_HALT:
    case USBTMC_IOCTL_CLEAR_IN_HALT:
    case USBTMC_IOCTL_INDICATOR_PULSE:
        // These succeed without any bus traffic unless the device is gone.
        return done(gone());
    default:
        // What the driver says to a request it does not know.
        return done(EBADRQC);
    }
}

} // namespace usbtmcsim
