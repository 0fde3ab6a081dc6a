/*
 * Serves a simulated device over byte streams: a raw SCPI TCP connection, and a USB bus socket
 * carrying frames of one op byte and a big-endian length. Each connection owns an SSession; bytes
 * read are paced by CPacer, fed to CSimDevice::Receive, and queued answers are written back either
 * as soon as they are due or, on USB after a request, once the client asks for a byte count. A
 * connection ends when the peer closes, a read or write fails, the device drops it or the stop
 * flag is set; a device that stopped reading holds it open until the peer hangs up. SessionClosed
 * then reports any interrupted block before ConnectionClosed.
 */
#include "transports.h"

#include "busproto.h"
#include "netutil.h"
#include "simdevice.h"

#include <algorithm>
#include <poll.h>
#include <cstdint>
#include <thread>
#include <vector>

namespace qvsim {

namespace {
// Upper bound of one read; the pacer may ask for less.
constexpr std::size_t kReadChunkBytes = 64 * 1024;
constexpr int kStopCheckMs = 20;
// An endless answer trickles out, so a client that never reads it is not
// drowned and a stopping device notices the stop flag quickly.
constexpr int kEndlessPauseMs = 20;
// Streamed answers go out in pieces of at most this size, end-of-message flagged only on the last.
constexpr std::size_t kStreamPieceBytes = 4096;

using WriteFn = bool (*)(int fd, const char *data, std::size_t len, bool eom);

// A TCP stream has no end-of-message marker, so eom is dropped.
bool WriteRaw(int fd, const char *data, std::size_t len, bool) { return WriteAll(fd, data, len); }

// Big-endian length after the op byte: len 300 gives 00 00 01 2C.
bool WriteUsbFrame(int fd, std::uint8_t op, const char *data, std::size_t len)
{
    std::string frame(qvbus::kFrameHeaderSize, '\0');
    frame[0] = static_cast<char>(op);
    for (int i = 0; i < 4; ++i)
        frame[1 + i] = static_cast<char>(len >> (24 - 8 * i));
    if (len > 0)
        frame.append(data, len);
    return WriteAll(fd, frame.data(), frame.size());
}

// One byte less than the frame maximum leaves room for the leading flag: 1 on the last frame of an
// answer when eom, 0 otherwise. The do-while sends one frame even for empty data, so an empty
// piece still carries its flag.
bool WriteUsbAnswer(int fd, const char *data, std::size_t len, bool eom)
{
    const std::size_t maxData = qvbus::kMaxFramePayload - 1;
    do {
        const std::size_t take = std::min(len, maxData);
        std::string payload(1, static_cast<char>(eom && take == len ? 1 : 0));
        payload.append(data, take);
        if (!WriteUsbFrame(fd, qvbus::BUS_MSG_IN, payload.data(), payload.size()))
            return false;
        data += take;
        len -= take;
    } while (len > 0);
    return true;
}

// Sends what the session has to answer, once it is due; an endless answer
// trickles out until the connection or the device goes. False: the
// connection is done.
bool FlushStreamed(CSimDevice &device, SSession &session, int fd, WriteFn write, const std::atomic<bool> &stop)
{
    std::chrono::steady_clock::time_point readyAt;
    if (device.AnswerState(session, readyAt) == EAnswer::None)
        return true;
    // Holds the answer until its delay has passed; false on stop.
    if (!SleepUntil(readyAt, stop))
        return false;
    for (;;) {
        const SAnswerPiece piece = device.TakeAnswer(session, kStreamPieceBytes);
        // Empty when the device went silent meanwhile or nothing is left.
        if (piece.data.empty())
            return true;
        if (!write(fd, piece.data.data(), piece.data.size(), piece.end))
            return false;
        if (piece.end)
            return true;
        if (stop)
            return false;
        // Reached for any answer longer than one piece, not only endless ones: every 4096 bytes
        // cost a 20 ms pause.
        std::this_thread::sleep_for(std::chrono::milliseconds(kEndlessPauseMs));
    }
}

bool ReadUsbFrame(int fd, std::uint8_t &op, std::string &payload)
{
    unsigned char header[qvbus::kFrameHeaderSize];
    if (!ReadExact(fd, header, sizeof header))
        return false;
    op = header[0];
    const std::uint32_t length = (std::uint32_t(header[1]) << 24) | (std::uint32_t(header[2]) << 16) |
                                 (std::uint32_t(header[3]) << 8) | header[4];
    // Rejected before resizing, so a bad length cannot allocate; false ends the connection.
    if (length > qvbus::kMaxFramePayload)
        return false;
    payload.resize(length);
    return length == 0 || ReadExact(fd, payload.data(), length);
}
} // namespace

// Sleeps in 20 ms slices; a time already past returns at once. Returns false only for stop.
bool SleepUntil(std::chrono::steady_clock::time_point until, const std::atomic<bool> &stop)
{
    while (!stop && std::chrono::steady_clock::now() < until) {
        const auto left = until - std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(kStopCheckMs)));
    }
    return !stop;
}

// m_rate is in bytes per second, 0 or less for no limit. Example: rate 1000 and 500 bytes put
// m_next 0.5 s after the later of m_next and now.
bool CPacer::Take(std::size_t bytes, const std::atomic<bool> &stop)
{
    if (m_rate <= 0)
        return !stop;
    const auto now = std::chrono::steady_clock::now();
    // An idle device does not bank time: the pace starts again from now.
    m_next = std::max(m_next, now) +
             std::chrono::microseconds(static_cast<long long>(bytes) * 1000000 / m_rate);
    return SleepUntil(m_next, stop);
}

// Bytes that fit into ms at the rate: rate 1000 and 250 ms give 250.
std::size_t CPacer::Within(std::size_t bytes, std::uint32_t ms) const
{
    if (m_rate <= 0)
        return bytes;
    return static_cast<std::size_t>(std::min<long long>(static_cast<long long>(bytes), m_rate * ms / 1000));
}

std::size_t CPacer::ReadSize(std::size_t most) const
{
    if (m_rate <= 0)
        return most;
    // About 20 ms worth per read, at least 512: rate 10000 gives 512, rate 1000000 gives 20000.
    return std::clamp<std::size_t>(static_cast<std::size_t>(m_rate / 50), 512, most);
}

void HoldStoppedConnection(int fd, const std::atomic<bool> &stop)
{
    // Reads nothing, so unread bytes stay in the socket; returns on hang-up, error or stop.
    while (!stop) {
        pollfd watch{fd, POLLRDHUP, 0};
        if (poll(&watch, 1, kStopCheckMs) > 0 && (watch.revents & (POLLRDHUP | POLLHUP | POLLERR)))
            return;
    }
}

// 63 bytes with no line feed, so a client reading up to a terminator never finds one.
std::string EndlessChunk() { return std::string("QV-ENDLESS-ANSWER-WITHOUT-LINE-FEED-") + std::string(27, '.'); }

void ServeRawScpi(CSimDevice &device, int fd, const std::atomic<bool> &stop)
{
    const bool single = device.Config().rawSingleClient;
    // Waited for before ConnectionOpened, so a client queued for the slot is not yet counted as
    // connected.
    if (single && !device.AcquireRawSlot(stop))
        return;
    device.ConnectionOpened("tcp");
    SSession session;
    CPacer pacer(device.Config().transferRate);
    std::vector<char> buffer(kReadChunkBytes);
    while (!stop) {
        // Zero or less: the peer closed or the read failed.
        const long n = ReadSome(fd, buffer.data(), pacer.ReadSize(buffer.size()));
        if (n <= 0)
            break;
        // Paced before the device sees the bytes, so the sleep models their transfer time.
        if (!pacer.Take(static_cast<std::size_t>(n), stop))
            break;
        if (!device.Receive(session, buffer.data(), static_cast<std::size_t>(n), false))
            break;
        if (device.StoppedReading()) {
            HoldStoppedConnection(fd, stop);
            break;
        }
        // A raw session is always streamed: answers leave right after each read.
        if (!FlushStreamed(device, session, fd, WriteRaw, stop))
            break;
    }
    device.SessionClosed(session);
    device.ConnectionClosed("tcp");
    if (single)
        device.ReleaseRawSlot();
}

namespace {
// One USB connection: answers unasked, or on request once the client asks
// (USBTMC's way); status byte and clear are answered at once, even while an
// answer is still being prepared.
class CUsbConnection {
public:
    CUsbConnection(CSimDevice &device, int fd, const std::atomic<bool> &stop)
        : m_device(device), m_fd(fd), m_stop(stop), m_pacer(device.Config().transferRate)
    {
    }

    // Each pass first sends a due answer, then waits for a frame no longer than PollMs, so a
    // delayed answer leaves close to its time.
    void Run()
    {
        while (!m_stop) {
            if (!SendDueAnswer())
                return;
            if (!WaitReadable(m_fd, PollMs()))
                continue;
            std::uint8_t op = 0;
            std::string payload;
            if (!ReadUsbFrame(m_fd, op, payload) || !Handle(op, payload))
                return;
        }
    }

    // Runs however Run ends, so a block cut off by the client is always reported.
    ~CUsbConnection() { m_device.SessionClosed(m_session); }

private:
    // Shortens the wait to the time left plus 1 ms, kept within 1..20: 7 ms left gives 8.
    int PollMs()
    {
        std::chrono::steady_clock::time_point readyAt;
        if ((m_session.streamed || m_request > 0) && m_device.AnswerState(m_session, readyAt) == EAnswer::Pending) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(readyAt - std::chrono::steady_clock::now());
            return static_cast<int>(std::clamp<long long>(left.count() + 1, 1, kStopCheckMs));
        }
        return kStopCheckMs;
    }

    // Each request yields one answer of at most m_request bytes; m_request drops to 0, so the next
    // piece needs a new request.
    bool SendDueAnswer()
    {
        if (m_session.streamed)
            return FlushStreamed(m_device, m_session, m_fd, WriteUsbAnswer, m_stop);
        std::chrono::steady_clock::time_point readyAt;
        if (m_request == 0 || m_device.AnswerState(m_session, readyAt) != EAnswer::Due)
            return true;
        const SAnswerPiece piece = m_device.TakeAnswer(m_session, m_request);
        m_request = 0;
        return WriteUsbAnswer(m_fd, piece.data.data(), piece.data.size(), piece.end);
    }

    bool Handle(std::uint8_t op, const std::string &payload)
    {
        // payload[0] is the end-of-message flag; the pacer counts only the message bytes after it.
        if (op == qvbus::BUS_MSG_OUT && !payload.empty()) {
            if (!m_pacer.Take(payload.size() - 1, m_stop))
                return false;
            if (!m_device.Receive(m_session, payload.data() + 1, payload.size() - 1, payload[0] != 0))
                return false;
            if (m_device.StoppedReading()) {
                HoldStoppedConnection(m_fd, m_stop);
                return false;
            }
            return true;
        }
        if (op == qvbus::BUS_READ_STB) {
            const char stb = static_cast<char>(m_device.StatusByte(m_session));
            return WriteUsbFrame(m_fd, qvbus::BUS_STB, &stb, 1);
        }
        // The first request switches the session to fetched answers for good. The count is capped
        // so one frame holds it; with nothing queued it is -420 at once, while a pending answer
        // keeps the request open for SendDueAnswer.
        if (op == qvbus::BUS_REQUEST_IN && payload.size() == 4) {
            m_session.streamed = false;
            m_request = (std::size_t(std::uint8_t(payload[0])) << 24) | (std::size_t(std::uint8_t(payload[1])) << 16) |
                        (std::size_t(std::uint8_t(payload[2])) << 8) | std::uint8_t(payload[3]);
            m_request = std::min<std::size_t>(m_request, qvbus::kMaxFramePayload - 1);
            std::chrono::steady_clock::time_point readyAt;
            if (m_request > 0 && m_device.AnswerState(m_session, readyAt) == EAnswer::None) {
                m_device.ReadUnterminated(m_session); // nothing to say: the request goes unanswered
                m_request = 0;
            }
            return true;
        }
        // Clear also cancels the open request and is acknowledged with an empty frame.
        if (op == qvbus::BUS_CLEAR) {
            m_device.Clear(m_session);
            m_request = 0;
            return WriteUsbFrame(m_fd, qvbus::BUS_CLEAR_DONE, nullptr, 0);
        }
        // Reached by an unknown op, an empty MSG_OUT or a REQUEST_IN not 4 bytes long; false ends
        // the connection.
        m_device.Events().Emit("protocol_error", {{"device", m_device.Name()}, {"transport", "usb"},
                                                  {"text", "unexpected frame op " + std::to_string(op)}});
        return false;
    }

    CSimDevice &m_device;
    int m_fd;
    const std::atomic<bool> &m_stop;
    CPacer m_pacer;
    SSession m_session;
    std::size_t m_request = 0; // bytes asked for by the open request, 0 for none
};
} // namespace

void ServeUsb(CSimDevice &device, int fd, const std::atomic<bool> &stop)
{
    device.ConnectionOpened("usb");
    // The temporary lives until Run returns; its destructor calls SessionClosed before
    // ConnectionClosed.
    CUsbConnection(device, fd, stop).Run();
    device.ConnectionClosed("usb");
}

} // namespace qvsim
