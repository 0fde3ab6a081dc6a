// USB instruments on the simulated bus: USBTMC-like frames over the device's
// Unix socket (format in simlab/common/busproto.h).
#include "bus_directory.h"
#include "net_io.h"
#include "resource_name.h"
#include "transport.h"

#include <busproto.h>

#include <algorithm>
#include <deque>

namespace qvvisa {
namespace {

// Room for message bytes in one frame: the payload also carries the EOM byte.
constexpr std::size_t kMaxDataPerFrame = qvbus::kMaxFramePayload - 1;

class UsbBusTransport : public Transport {
public:
    UsbBusTransport(Fd fd, std::string where) : m_fd(std::move(fd)), m_where(std::move(where)) {}

    // Asks for answers on request from now on, as a USBTMC host does.
    ViStatus start(const Deadline &deadline) { return sendRequest(0, deadline); }

    ViStatus write(const ViByte *data, std::size_t len, bool end, ViUInt32 stepTimeoutMs,
                   std::size_t &written) override {
        written = 0;
        do {
            const Deadline step = Deadline::afterMs(stepTimeoutMs); // one bus transfer
            const std::size_t piece = std::min(len - written, kMaxDataPerFrame);
            const bool eom = end && written + piece == len;
            unsigned char head[qvbus::kFrameHeaderSize + 1];
            fillHeader(head, qvbus::BUS_MSG_OUT, static_cast<std::uint32_t>(piece + 1));
            head[qvbus::kFrameHeaderSize] = eom ? 1 : 0;
            ViStatus status = send(head, sizeof head, step);
            if (status == VI_SUCCESS)
                status = send(data + written, piece, step);
            if (status != VI_SUCCESS)
                return status;
            written += piece;
        } while (written < len);
        return VI_SUCCESS;
    }

    ViStatus receive(std::size_t maxBytes, const ReadOptions &, const Deadline &deadline, Chunk &out) override {
        // The device keeps one request: a new one replaces what an earlier,
        // timed-out read left, so at most one piece answers both.
        if (m_answers.empty()) {
            ViStatus status = sendRequest(std::min(maxBytes, kMaxDataPerFrame), deadline);
            if (status != VI_SUCCESS)
                return status;
        }
        while (m_answers.empty()) {
            ViStatus status = readFrame(deadline);
            if (status != VI_SUCCESS)
                return status;
        }
        out = std::move(m_answers.front());
        m_answers.pop_front();
        return VI_SUCCESS;
    }

    ViStatus readStb(const Deadline &deadline, ViUInt16 &stb) override {
        unsigned char head[qvbus::kFrameHeaderSize];
        fillHeader(head, qvbus::BUS_READ_STB, 0);
        ViStatus status = send(head, sizeof head, deadline);
        m_stb = -1;
        while (status == VI_SUCCESS && m_stb < 0)
            status = readFrame(deadline);
        if (status == VI_SUCCESS)
            stb = static_cast<ViUInt16>(m_stb);
        return status;
    }

    ViStatus clear(const Deadline &deadline) override {
        unsigned char head[qvbus::kFrameHeaderSize];
        fillHeader(head, qvbus::BUS_CLEAR, 0);
        ViStatus status = send(head, sizeof head, deadline);
        m_cleared = false;
        while (status == VI_SUCCESS && !m_cleared)
            status = readFrame(deadline);
        // Whatever came before the device's acknowledgement belongs to the old answer.
        m_answers.clear();
        return status;
    }

private:
    static void fillHeader(unsigned char *head, std::uint8_t op, std::uint32_t length) {
        head[0] = op;
        head[1] = static_cast<unsigned char>(length >> 24);
        head[2] = static_cast<unsigned char>(length >> 16);
        head[3] = static_cast<unsigned char>(length >> 8);
        head[4] = static_cast<unsigned char>(length);
    }

    ViStatus send(const void *data, std::size_t len, const Deadline &deadline) {
        if (!m_fd.valid())
            return failWith(VI_ERROR_CONN_LOST, m_where + ": connection closed after a broken frame");
        std::size_t sent = 0;
        IoResult r = sendAll(m_fd.get(), data, len, deadline, sent);
        return r.status == VI_SUCCESS ? VI_SUCCESS : failWith(r.status, m_where + ": " + r.error);
    }

    // Reads one frame; answers are queued until a read asks for them (they
    // also arrive while a status byte is awaited), the status byte is kept.
    ViStatus readFrame(const Deadline &deadline) {
        if (!m_fd.valid())
            return failWith(VI_ERROR_CONN_LOST, m_where + ": connection closed after a broken frame");
        unsigned char head[qvbus::kFrameHeaderSize];
        IoResult r = recvExact(m_fd.get(), head, sizeof head, deadline);
        if (r.status != VI_SUCCESS)
            return failWith(r.status, m_where + ": " + r.error);
        const std::uint32_t len = (std::uint32_t(head[1]) << 24) | (std::uint32_t(head[2]) << 16) |
                                  (std::uint32_t(head[3]) << 8) | head[4];
        if (len > qvbus::kMaxFramePayload)
            return failWith(VI_ERROR_IO, m_where + ": bus frame of " + std::to_string(len) + " bytes is too large");
        std::string payload(len, '\0');
        // Once a frame has begun, its rest is due at once: a partial frame
        // would leave the stream out of step.
        r = recvExact(m_fd.get(), &payload[0], len, deadline);
        if (r.status != VI_SUCCESS) {
            m_fd.reset(); // the stream is out of step: later calls report the connection as lost
            return failWith(r.status == VI_ERROR_TMO ? VI_ERROR_IO : r.status, m_where + ": " + r.error);
        }
        if (head[0] == qvbus::BUS_MSG_IN && len >= 1) {
            m_answers.push_back(Chunk{payload.substr(1), payload[0] != 0});
        } else if (head[0] == qvbus::BUS_STB && len >= 1) {
            m_stb = static_cast<unsigned char>(payload[0]);
        } else if (head[0] == qvbus::BUS_CLEAR_DONE) {
            m_cleared = true;
        }
        // Other frames mean nothing to a client and are dropped.
        return VI_SUCCESS;
    }

    ViStatus sendRequest(std::size_t maxBytes, const Deadline &deadline) {
        unsigned char frame[qvbus::kFrameHeaderSize + 4];
        fillHeader(frame, qvbus::BUS_REQUEST_IN, 4);
        for (int i = 0; i < 4; ++i)
            frame[qvbus::kFrameHeaderSize + i] = static_cast<unsigned char>(maxBytes >> (24 - 8 * i));
        return send(frame, sizeof frame, deadline);
    }

    Fd m_fd;
    std::string m_where;
    std::deque<Chunk> m_answers;
    bool m_cleared = false;
    int m_stb = -1;
};

} // namespace

ViStatus openUsbBusTransport(const ResourceName &rsrc, const Deadline &deadline, const OpenOptions &,
                             std::unique_ptr<Transport> &out, std::string &why) {
    std::string path;
    ViStatus status = findUsbSocket(rsrc, path, why);
    if (status != VI_SUCCESS)
        return status;
    Fd fd;
    // The device may drop off between the look-up and the connect: same answer.
    IoResult r = connectUnix(path, fd);
    if (r.status != VI_SUCCESS) {
        why = r.error;
        return r.status;
    }
    auto transport = std::make_unique<UsbBusTransport>(std::move(fd), path);
    status = transport->start(deadline);
    if (status != VI_SUCCESS) {
        why = transport->lastError();
        return status;
    }
    out = std::move(transport);
    return VI_SUCCESS;
}

} // namespace qvvisa
