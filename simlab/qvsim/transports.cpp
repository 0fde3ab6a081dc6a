#include "transports.h"

#include "busproto.h"
#include "netutil.h"
#include "simdevice.h"

#include <thread>
#include <vector>

namespace qvsim {

namespace {
constexpr std::size_t kReadChunkBytes = 64 * 1024;
constexpr int kStopCheckMs = 20;
// An endless answer trickles out, so a client that never reads it is not
// drowned and a stopping device notices the stop flag quickly.
constexpr int kEndlessPauseMs = 20;

using WriteFn = bool (*)(int fd, const char *data, std::size_t len, bool eom);

bool WriteRaw(int fd, const char *data, std::size_t len, bool) { return WriteAll(fd, data, len); }

bool WriteUsbFrame(int fd, qvbus::BusOp op, const char *data, std::size_t len)
{
    std::string frame(qvbus::kFrameHeaderSize, '\0');
    frame[0] = static_cast<char>(op);
    for (int i = 0; i < 4; ++i)
        frame[1 + i] = static_cast<char>(len >> (24 - 8 * i));
    frame.append(data, len);
    return WriteAll(fd, frame.data(), frame.size());
}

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

// Sends the session's answer when it is due; an endless answer never stops
// until the connection or the device goes. False: the connection is done.
bool FlushOutput(SSession &session, int fd, WriteFn write, const std::atomic<bool> &stop)
{
    if (session.output.empty())
        return true;
    if (!WaitUntilDue(session, stop))
        return false;
    if (session.endless) {
        const std::string chunk = EndlessChunk();
        while (!stop && write(fd, chunk.data(), chunk.size(), false))
            std::this_thread::sleep_for(std::chrono::milliseconds(kEndlessPauseMs));
        return false;
    }
    const bool ok = write(fd, session.output.data(), session.output.size(), true);
    session.output.clear();
    return ok;
}

bool ReadUsbFrame(int fd, std::uint8_t &op, std::string &payload)
{
    unsigned char header[qvbus::kFrameHeaderSize];
    if (!ReadExact(fd, header, sizeof header))
        return false;
    op = header[0];
    const std::uint32_t length = (std::uint32_t(header[1]) << 24) | (std::uint32_t(header[2]) << 16) |
                                 (std::uint32_t(header[3]) << 8) | header[4];
    if (length > qvbus::kMaxFramePayload)
        return false;
    payload.resize(length);
    return length == 0 || ReadExact(fd, payload.data(), length);
}
} // namespace

bool WaitUntilDue(const SSession &session, const std::atomic<bool> &stop)
{
    while (!stop && std::chrono::steady_clock::now() < session.readyAt) {
        const auto left = session.readyAt - std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(kStopCheckMs)));
    }
    return !stop;
}

std::string EndlessChunk() { return std::string("QV-ENDLESS-ANSWER-WITHOUT-LINE-FEED-") + std::string(27, '.'); }

void ServeRawScpi(CSimDevice &device, int fd, const std::atomic<bool> &stop)
{
    device.ConnectionOpened("tcp");
    SSession session;
    std::vector<char> buffer(kReadChunkBytes);
    while (!stop) {
        const long n = ReadSome(fd, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        if (!device.Receive(session, buffer.data(), static_cast<std::size_t>(n), false))
            break;
        if (!FlushOutput(session, fd, WriteRaw, stop))
            break;
    }
    device.SessionClosed(session);
    device.ConnectionClosed("tcp");
}

void ServeUsb(CSimDevice &device, int fd, const std::atomic<bool> &stop)
{
    device.ConnectionOpened("usb");
    SSession session;
    std::uint8_t op = 0;
    std::string payload;
    while (!stop && ReadUsbFrame(fd, op, payload)) {
        if (op == qvbus::BUS_READ_STB) {
            const char stb = static_cast<char>(device.StatusByte(session));
            if (!WriteUsbFrame(fd, qvbus::BUS_STB, &stb, 1))
                break;
            continue;
        }
        if (op != qvbus::BUS_MSG_OUT || payload.empty()) {
            device.Events().Emit("protocol_error", {{"device", device.Name()}, {"transport", "usb"},
                                                    {"text", "unexpected frame op " + std::to_string(op)}});
            break;
        }
        const bool eom = payload[0] != 0;
        if (!device.Receive(session, payload.data() + 1, payload.size() - 1, eom))
            break;
        if (!FlushOutput(session, fd, WriteUsbAnswer, stop))
            break;
    }
    device.SessionClosed(session);
    device.ConnectionClosed("usb");
}

} // namespace qvsim
