// VXI-11 (TCPIP::host::device::INSTR): portmapper, then the core channel's
// create_link, device_write, device_read, device_readstb and destroy_link.
#include "resource_name.h"
#include "rpc_client.h"
#include "transport.h"

#include <vxi11_const.h>

#include <algorithm>

namespace qvvisa {
namespace {

using qvrpc::CXdrReader;
using qvrpc::CXdrWriter;
using namespace qvrpc::vxi11;

// The VXI-11 standard guarantees every device takes at least this much per write.
constexpr std::uint32_t kMinMaxRecvSize = 1024;
// Answers are asked for in pieces of at most this size.
constexpr std::uint32_t kMaxReadRequest = 1024 * 1024;
// The device reports its own time-out; give its reply this long to travel.
constexpr ViUInt32 kReplyGraceMs = 250;
// Fixed wait for destroy_link in the destructor and for device_unlock, since neither gets a caller
// deadline.
constexpr ViUInt32 kCloseTimeoutMs = 500;
// Sent as the client id in every create_link, so all links from this code carry the same value.
constexpr std::int32_t kClientId = 0x5156;

// The device is told the caller's time-out, and the local wait gets 250 ms more, so a device-side
// time-out reply can still arrive. For example, 2000 ms remaining gives a local wait of 2250 ms.
// An infinite deadline stays infinite.
Deadline withGrace(const Deadline &deadline) {
    return deadline.infinite() ? deadline : Deadline::afterMs(deadline.remainingMs() + kReplyGraceMs);
}

// Owns the RPC client on the core channel and the link id. It is usable only after createLink
// succeeds; destruction then sends destroy_link.
class Vxi11Transport : public Transport {
public:
    Vxi11Transport(RpcTcpClient client, std::string where)
        : m_rpc(std::move(client)), m_where(std::move(where)) {}

    // Best effort: the destroy_link result and status are ignored. It is skipped when no link was
    // made or the connection was lost.
    ~Vxi11Transport() override {
        if (!m_linkOpen)
            return;
        CXdrWriter args;
        args.I32(m_link);
        std::string results;
        m_rpc.call(DESTROY_LINK, args.Data(), nullptr, 0, Deadline::afterMs(kCloseTimeoutMs), results);
    }

    // The create_link arguments are client id, lock flag, lock timeout and device name. An
    // exclusive open lets the device wait for the lock first, so the reply deadline is stretched
    // by that wait.
    ViStatus createLink(const std::string &deviceName, const OpenOptions &options, const Deadline &deadline) {
        CXdrWriter args;
        args.I32(kClientId);
        args.Bool(options.exclusive);
        args.U32(options.lockTimeoutMs);
        args.Opaque(deviceName);
        std::string results;
        const Deadline replyBy = options.exclusive ? afterLockWait(deadline, options.lockTimeoutMs) : deadline;
        ViStatus status = call(CREATE_LINK, args, nullptr, 0, replyBy, results);
        if (status != VI_SUCCESS)
            return status;
        CXdrReader reply(results);
        std::int32_t error = 0;
        std::uint32_t abortPort = 0, maxRecv = 0;
        // The reply fields are read in order: error, link id, abort port, max receive size. Any
        // short field counts as malformed.
        if (!reply.I32(error) || !reply.I32(m_link) || !reply.U32(abortPort) || !reply.U32(maxRecv))
            return failWith(VI_ERROR_IO, m_where + ": malformed create_link reply");
        // Only ERR_LOCKED maps to a locked resource; every other device error is reported as
        // resource not found.
        if (error != ERR_NONE)
            return failWith(error == ERR_LOCKED ? VI_ERROR_RSRC_LOCKED : VI_ERROR_RSRC_NFOUND,
                            m_where + ": create_link refused (device error " + std::to_string(error) + ")");
        // A device reporting less than 1024, even 0, still gets 1024-byte pieces, and a zero size
        // can never stall the write loop.
        m_maxRecvSize = std::max(maxRecv, kMinMaxRecvSize);
        m_linkOpen = true;
        return VI_SUCCESS;
    }

    // Splits the data into device_write calls of at most m_maxRecvSize bytes, and only the last
    // piece carries END when `end` is set. With len 2500 and max 1024, the pieces are 1024, 1024
    // and 452, with END on the third. The do-while means len 0 still sends one empty call, which
    // can carry END alone.
    ViStatus write(const ViByte *data, std::size_t len, bool end, ViUInt32 stepTimeoutMs,
                   std::size_t &written) override {
        written = 0;
        do {
            const std::size_t piece = std::min<std::size_t>(len - written, m_maxRecvSize);
            const bool last = written + piece == len;
            CXdrWriter args;
            args.I32(m_link);
            args.U32(stepTimeoutMs); // io_timeout: each device_write has the whole time-out
            args.U32(0);
            args.U32(last && end ? kFlagEnd : 0u);
            args.U32(static_cast<std::uint32_t>(piece)); // opaque length; the bytes go straight from the caller
            std::string results;
            const Deadline step = withGrace(Deadline::afterMs(stepTimeoutMs));
            ViStatus status = call(DEVICE_WRITE, args, data + written, piece, step, results);
            if (status != VI_SUCCESS)
                return status;
            CXdrReader reply(results);
            std::int32_t error = 0;
            std::uint32_t size = 0;
            // A device claiming to have taken more than it was sent is treated as a malformed
            // reply.
            if (!reply.I32(error) || !reply.U32(size) || size > piece)
                return failWith(VI_ERROR_IO, m_where + ": malformed device_write reply");
            // This is counted before the error check, so on a device error `written` still tells
            // the caller how much got through.
            written += size;
            if (error != ERR_NONE)
                return deviceError(error, "device_write");
            // Zero progress with data left would otherwise loop forever.
            if (size == 0 && piece > 0)
                return failWith(VI_ERROR_IO, m_where + ": device took no data");
        } while (written < len);
        return VI_SUCCESS;
    }

    // Makes one device_read call. The requested size is capped at 1 MiB, and the device gets the
    // deadline's remaining milliseconds as its io_timeout. Only the END reason bit is reported,
    // through out.end, so a term-char stop leaves end false.
    ViStatus receive(std::size_t maxBytes, const ReadOptions &options, const Deadline &deadline,
                     Chunk &out) override {
        CXdrWriter args;
        args.I32(m_link);
        args.U32(static_cast<std::uint32_t>(std::min<std::size_t>(maxBytes, kMaxReadRequest)));
        args.U32(deadline.remainingMs());
        args.U32(0);
        args.U32(options.termCharEnabled ? kFlagTermChar : 0u);
        args.U32(options.termChar);
        std::string results;
        ViStatus status = call(DEVICE_READ, args, nullptr, 0, withGrace(deadline), results);
        if (status != VI_SUCCESS)
            return status;
        CXdrReader reply(results);
        std::int32_t error = 0, reason = 0;
        // Reply data longer than kMaxReadRequest is rejected as malformed.
        if (!reply.I32(error) || !reply.I32(reason) || !reply.Opaque(out.data, kMaxReadRequest))
            return failWith(VI_ERROR_IO, m_where + ": malformed device_read reply");
        if (error != ERR_NONE)
            return deviceError(error, "device_read");
        out.end = (reason & kReasonEnd) != 0;
        return VI_SUCCESS;
    }

    // Arguments are link, flags 0, lock_timeout 0 and io_timeout, in that order.
    ViStatus readStb(const Deadline &deadline, ViUInt16 &stb) override {
        CXdrWriter args;
        args.I32(m_link);
        args.I32(0);
        args.U32(0);
        args.U32(deadline.remainingMs());
        std::string results;
        ViStatus status = call(DEVICE_READSTB, args, nullptr, 0, withGrace(deadline), results);
        if (status != VI_SUCCESS)
            return status;
        CXdrReader reply(results);
        std::int32_t error = 0;
        std::uint32_t value = 0;
        if (!reply.I32(error) || !reply.U32(value))
            return failWith(VI_ERROR_IO, m_where + ": malformed device_readstb reply");
        if (error != ERR_NONE)
            return deviceError(error, "device_readstb");
        // Only the low 8 bits of the returned value are kept as the status byte.
        stb = static_cast<ViUInt16>(value & 0xFF);
        return VI_SUCCESS;
    }

    // Flags, lock_timeout and io_timeout are all 0; only the local deadline plus grace limits the
    // wait.
    ViStatus clear(const Deadline &deadline) override {
        return simpleCall(DEVICE_CLEAR, "device_clear", deadline, [this](CXdrWriter &args) {
            args.I32(m_link);
            args.U32(0);
            args.U32(0);
            args.U32(0);
        });
    }

    // The device is asked to wait up to timeoutMs for the lock. The local deadline is
    // kConnectLimitMs plus that wait, or infinite when timeoutMs is VI_TMO_INFINITE.
    ViStatus lockDevice(ViUInt32 timeoutMs) override {
        const Deadline deadline = afterLockWait(Deadline::afterMs(kConnectLimitMs), timeoutMs);
        return simpleCall(DEVICE_LOCK, "device_lock", deadline, [this, timeoutMs](CXdrWriter &args) {
            args.I32(m_link);
            args.U32(kFlagWaitLock);
            args.U32(timeoutMs);
        });
    }

    ViStatus unlockDevice() override {
        return simpleCall(DEVICE_UNLOCK, "device_unlock", Deadline::afterMs(kCloseTimeoutMs),
                          [this](CXdrWriter &args) { args.I32(m_link); });
    }

private:
    // Adds the lock wait to what is left of the deadline. For example, 3000 ms remaining and a
    // 5000 ms lock timeout give 8000 ms. Either side being infinite makes the result infinite.
    static Deadline afterLockWait(const Deadline &deadline, ViUInt32 lockTimeoutMs) {
        if (deadline.infinite() || lockTimeoutMs == VI_TMO_INFINITE)
            return Deadline::afterMs(VI_TMO_INFINITE);
        return Deadline::afterMs(deadline.remainingMs() + lockTimeoutMs);
    }

    // A call whose results are the device error alone.
    template <class Fill>
    ViStatus simpleCall(std::uint32_t proc, const char *what, const Deadline &deadline, Fill fill) {
        CXdrWriter args;
        fill(args);
        std::string results;
        ViStatus status = call(proc, args, nullptr, 0, withGrace(deadline), results);
        if (status != VI_SUCCESS)
            return status;
        CXdrReader reply(results);
        std::int32_t error = 0;
        if (!reply.I32(error))
            return failWith(VI_ERROR_IO, m_where + ": malformed " + what + " reply");
        return error == ERR_NONE ? VI_SUCCESS : deviceError(error, what);
    }

    // `tail` is sent right after the encoded args, which lets device_write data go out without
    // copying into the writer. Every transport failure is recorded through failWith with m_where
    // as a prefix.
    ViStatus call(std::uint32_t proc, const CXdrWriter &args, const void *tail, std::size_t tailLen,
                  const Deadline &deadline, std::string &results) {
        IoResult r = m_rpc.call(proc, args.Data(), tail, tailLen, deadline, results);
        if (r.status == VI_SUCCESS)
            return VI_SUCCESS;
        if (r.status == VI_ERROR_CONN_LOST)
            m_linkOpen = false; // nobody left to destroy it
        return failWith(r.status, m_where + ": " + r.error);
    }

    // Maps device error codes to VISA statuses, and any unlisted code becomes VI_ERROR_IO. The
    // message keeps the raw number either way.
    ViStatus deviceError(std::int32_t error, const char *what) {
        const std::string text = m_where + ": " + what + " failed with device error " + std::to_string(error);
        switch (error) {
        case ERR_IO_TIMEOUT: return failWith(VI_ERROR_TMO, text + " (time-out)");
        case ERR_INVALID_LINK: return failWith(VI_ERROR_CONN_LOST, text + " (link gone)");
        case ERR_LOCKED: return failWith(VI_ERROR_RSRC_LOCKED, text + " (locked by another client)");
        case ERR_NO_LOCK_HELD: return failWith(VI_ERROR_SESN_NLOCKED, text + " (no lock held)");
        default: return failWith(VI_ERROR_IO, text);
        }
    }

    RpcTcpClient m_rpc;
    // This is the "host (device)" prefix used in every error message.
    std::string m_where;
    // Meaningful only while m_linkOpen is true.
    std::int32_t m_link = 0;
    std::uint32_t m_maxRecvSize = kMinMaxRecvSize;
    bool m_linkOpen = false;
};

} // namespace

// Opening takes three steps: ask the host's portmapper for the core port, connect TCP to it, then
// create the link. Each step uses the same caller deadline. On failure `why` is set and `out` is
// left untouched. A transport whose createLink failed is destroyed without sending destroy_link.
ViStatus openVxi11Transport(const ResourceName &rsrc, const Deadline &deadline, const OpenOptions &options,
                            std::unique_ptr<Transport> &out, std::string &why) {
    const std::string where = rsrc.host + " (" + rsrc.lanDeviceName + ")";
    std::uint16_t port = 0;
    IoResult r = portmapGetPort(rsrc.host, kCoreProgram, kVersion, deadline, port);
    if (r.status != VI_SUCCESS) {
        why = r.error;
        return r.status;
    }
    Fd fd;
    r = connectTcp(rsrc.host, port, deadline, fd);
    if (r.status != VI_SUCCESS) {
        why = "VXI-11 core channel of " + where + ": " + r.error;
        return r.status;
    }
    // The connected descriptor moves into the RPC client, which this transport then owns.
    auto transport = std::make_unique<Vxi11Transport>(RpcTcpClient(std::move(fd), kCoreProgram, kVersion), where);
    ViStatus status = transport->createLink(rsrc.lanDeviceName, options, deadline);
    if (status != VI_SUCCESS) {
        why = transport->lastError();
        return status;
    }
    out = std::move(transport);
    return VI_SUCCESS;
}

} // namespace qvvisa
