// VXI-11 (TCP/IP Instrument Protocol) core and abort channels of one
// simulated LAN instrument, on top of oncrpc; its portmapper is in portmap.cpp.
#include "netutil.h"
#include "oncrpc.h"
#include "simdevice.h"
#include "transports.h"

#include <vxi11_const.h>

#include <poll.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace qvsim {

namespace {
using qvrpc::CXdrReader;
using qvrpc::CXdrWriter;
using namespace qvrpc::vxi11;

// Records beyond the device's maxRecvSize are still taken up to this size:
// clients that ignore the advertised size are served, not dropped.
constexpr std::size_t kRecordSlackBytes = 1024 * 1024 + 4096;
// Upper bound passed to the decoder for the device name in create_link; a name it rejects makes
// the whole call garbage arguments.
constexpr std::size_t kMaxDeviceNameBytes = 256;
// Longest single poll in WaitForAnswer, so the stop flag, a silent device and a due answer are all
// noticed within this many milliseconds, even under a long io_timeout.
constexpr int kWaitStepMs = 20;
// Abort channel calls are a few words.
constexpr std::size_t kMaxSmallRecordBytes = 64 * 1024;

// Bounds both whole records and write data: the larger of maxRecvSize plus 4096 and the slack.
// With maxRecvSize 1024 that is 5120 against 1052672, so the slack wins; with maxRecvSize 4194304
// it is 4198400.
std::size_t MaxRecordBytes(const CSimDevice &device)
{
    return std::max<std::size_t>(device.Config().maxRecvSize + 4096, kRecordSlackBytes);
}

// Results made of the error word alone, the whole reply body of most link procedures here.
std::string DeviceErrorOnly(std::int32_t error)
{
    CXdrWriter out;
    out.I32(error);
    return out.Data();
}

// What a call comes to: results to send, no reply at all (a silent device),
// or the end of the connection.
enum class EOutcome { Reply, Silence, Drop };

// Per-connection state of the core channel: the link ids created on this connection and a pacer,
// so pacing and link ownership are both per connection. One instance lives for the loop in
// ServeVxiCore, and its calls run one at a time on that thread.
class CCoreConnection {
public:
    CCoreConnection(CSimDevice &device, int fd, const std::atomic<bool> &stop)
        : m_device(device), m_fd(fd), m_stop(stop), m_pacer(device.Config().transferRate)
    {
    }
    // Links the client never destroyed are torn down when the connection ends, in the same order
    // as DestroyLink: the session is told it closed, then the link goes.
    ~CCoreConnection()
    {
        for (std::int32_t lid : m_links) {
            if (auto session = m_device.FindLink(lid))
                m_device.SessionClosed(*session);
            m_device.DestroyLink(lid);
        }
    }

    // Fills `results`; `garbage` when the arguments do not decode, `unknown`
    // for a procedure VXI-11 does not have.
    EOutcome Call(std::uint32_t procedure, CXdrReader &in, std::string &results, bool &garbage, bool &unknown)
    {
        // Procedure 0 is the null call, answered with empty results. ServeVxiCore tests unknown
        // before garbage when it builds the reply.
        switch (procedure) {
        case 0: return EOutcome::Reply;
        case CREATE_LINK: return CreateLink(in, results, garbage);
        case DEVICE_WRITE: return Write(in, results, garbage);
        case DEVICE_READ: return Read(in, results, garbage);
        // The result is the error word followed by the status byte widened to 32 bits.
        case DEVICE_READSTB: return LinkCall(in, results, garbage, true, [&](std::int32_t, SSession &session) {
                CXdrWriter out;
                out.I32(ERR_NONE);
                out.U32(m_device.StatusByte(session));
                return out.Data();
            });
        case DEVICE_CLEAR: return LinkCall(in, results, garbage, true, [&](std::int32_t, SSession &session) {
                m_device.Clear(session);
                return DeviceErrorOnly(ERR_NONE);
            });
        // These three only check the link and its lock; nothing else happens on the device.
        case DEVICE_TRIGGER: case DEVICE_REMOTE: case DEVICE_LOCAL:
            return LinkCall(in, results, garbage, true, [](std::int32_t, SSession &) { return DeviceErrorOnly(ERR_NONE); });
        case DEVICE_LOCK: return Lock(in, results, garbage);
        // Unlock carries no flags, so it never waits on a lock; UnlockLink alone decides the
        // error.
        case DEVICE_UNLOCK: return LinkCall(in, results, garbage, false, [&](std::int32_t lid, SSession &) {
                return DeviceErrorOnly(m_device.UnlockLink(lid));
            });
        case DESTROY_LINK: return DestroyLink(in, results, garbage);
        // Creating an interrupt channel is refused, while enabling SRQ and destroying a channel
        // are simply acknowledged.
        case DEVICE_ENABLE_SRQ: case DESTROY_INTR_CHAN: results = DeviceErrorOnly(ERR_NONE); return EOutcome::Reply;
        case CREATE_INTR_CHAN: results = DeviceErrorOnly(ERR_NOT_SUPPORTED); return EOutcome::Reply;
        // docmd reports not supported with an empty data_out, so the reply keeps its two-field
        // shape.
        case DEVICE_DOCMD: {
            CXdrWriter out;
            out.I32(ERR_NOT_SUPPORTED);
            out.Opaque("");
            results = out.Data();
            return EOutcome::Reply;
        }
        default: unknown = true; return EOutcome::Reply;
        }
    }

private:
    // The session of a link this connection created; others are not ours.
    std::shared_ptr<SSession> OwnLink(std::int32_t lid)
    {
        // A link id the device knows but that was made on another connection yields null, so one
        // client cannot drive another's link on the core channel.
        if (std::find(m_links.begin(), m_links.end(), lid) == m_links.end())
            return nullptr;
        return m_device.FindLink(lid);
    }

    // Calls whose arguments begin with the link id, then (withFlags) flags,
    // lock_timeout and io_timeout; the lock of another link is honoured.
    template <class Fn>
    EOutcome LinkCall(CXdrReader &in, std::string &results, bool &garbage, bool withFlags, Fn fn)
    {
        // A decode failure in any field marks garbage and leaves results empty. An invalid link is
        // reported before any lock wait, and only calls with flags check the lock.
        std::int32_t lid = 0;
        std::uint32_t flags = 0, lockTimeout = 0, ioTimeout = 0;
        if (!in.I32(lid) || (withFlags && (!in.U32(flags) || !in.U32(lockTimeout) || !in.U32(ioTimeout)))) {
            garbage = true;
            return EOutcome::Reply;
        }
        const auto session = OwnLink(lid);
        if (!session) {
            results = DeviceErrorOnly(ERR_INVALID_LINK);
            return EOutcome::Reply;
        }
        if (withFlags) {
            // With the wait flag set this may block up to lockTimeout ms while another link holds
            // the lock, watching the stop flag.
            const std::int32_t locked = m_device.CheckLock(lid, flags & kFlagWaitLock, lockTimeout, m_stop);
            if (locked != ERR_NONE) {
                results = DeviceErrorOnly(locked);
                return EOutcome::Reply;
            }
        }
        results = fn(lid, *session);
        return EOutcome::Reply;
    }

    EOutcome CreateLink(CXdrReader &in, std::string &results, bool &garbage)
    {
        // The client id is decoded only to reach the fields after it; nothing uses it.
        std::int32_t clientId = 0;
        std::uint32_t lockDevice = 0, lockTimeout = 0;
        std::string_view name;
        if (!in.I32(clientId) || !in.U32(lockDevice) || !in.U32(lockTimeout) || !in.Opaque(name, kMaxDeviceNameBytes)) {
            garbage = true;
            return EOutcome::Reply;
        }
        std::int32_t lid = 0;
        // Each link gets a fresh session.
        const std::int32_t error = m_device.CreateLink(std::make_shared<SSession>(), lockDevice != 0, lockTimeout, m_stop, lid);
        // The reply always carries four fields, error, link id, abort port and maxRecvSize,
        // whether or not the link was made.
        CXdrWriter out;
        out.I32(error);
        out.I32(lid);
        out.U32(m_device.VxiAbortPort());
        out.U32(m_device.Config().maxRecvSize);
        results = out.Data();
        // Only a created link is remembered, so only it can be used or destroyed here and torn
        // down by the destructor.
        if (error == ERR_NONE) {
            m_links.push_back(lid);
            m_device.Events().Emit("link_created", {{"device", m_device.Name()}, {"lid", lid}, {"name", std::string(name)}});
        }
        return EOutcome::Reply;
    }

    // Lock's arguments have no io_timeout, so LinkCall's layout does not fit.
    EOutcome Lock(CXdrReader &in, std::string &results, bool &garbage)
    {
        std::int32_t lid = 0;
        std::uint32_t flags = 0, lockTimeout = 0;
        if (!in.I32(lid) || !in.U32(flags) || !in.U32(lockTimeout)) {
            garbage = true;
            return EOutcome::Reply;
        }
        // An id not owned by this connection is invalid without the lock being touched.
        results = DeviceErrorOnly(OwnLink(lid) ? m_device.LockLink(lid, flags & kFlagWaitLock, lockTimeout, m_stop)
                                               : ERR_INVALID_LINK);
        return EOutcome::Reply;
    }

    // The device takes the data at its own pace; what it cannot take within
    // io_timeout is left, with an I/O time-out (the client sends it again).
    EOutcome Write(CXdrReader &in, std::string &results, bool &garbage)
    {
        // Write's arguments put io_timeout before lock_timeout and flags, unlike LinkCall's order,
        // so they are decoded here.
        std::int32_t lid = 0;
        std::uint32_t ioTimeout = 0, lockTimeout = 0, flags = 0;
        std::string_view data;
        if (!in.I32(lid) || !in.U32(ioTimeout) || !in.U32(lockTimeout) || !in.U32(flags) ||
            !in.Opaque(data, MaxRecordBytes(m_device))) {
            garbage = true;
            return EOutcome::Reply;
        }
        CXdrWriter out;
        const auto session = OwnLink(lid);
        std::int32_t error = session ? m_device.CheckLock(lid, flags & kFlagWaitLock, lockTimeout, m_stop) : ERR_INVALID_LINK;
        std::size_t taken = 0;
        if (error == ERR_NONE) {
            // taken is capped by what the pacer allows within ioTimeout ms; Take then sleeps until
            // the device could have taken it, and a stop during that sleep drops the connection.
            taken = m_pacer.Within(data.size(), ioTimeout);
            if (!m_pacer.Take(taken, m_stop))
                return EOutcome::Drop;
            // Silence is checked after pacing, so a device that went silent during the write
            // answers nothing.
            if (m_device.Silent())
                return EOutcome::Silence;
            // END reaches the device only when all the data was taken: a 5000-byte write flagged
            // END of which 2000 bytes are taken passes END false and replies ERR_IO_TIMEOUT with
            // size 2000.
            if (!m_device.Receive(*session, data.data(), taken, (flags & kFlagEnd) != 0 && taken == data.size()))
                return EOutcome::Drop; // the device loses the connection part-way, as a real one might
            // Checked after Receive, so the bytes that reached the threshold are delivered first.
            if (m_device.StoppedReading()) {
                // The call never returns: the device takes nothing more.
                HoldStoppedConnection(m_fd, m_stop);
                return EOutcome::Drop;
            }
            if (taken < data.size())
                error = ERR_IO_TIMEOUT;
        }
        out.I32(error);
        // When the link or lock check failed, size stays 0.
        out.U32(static_cast<std::uint32_t>(taken));
        results = out.Data();
        return EOutcome::Reply;
    }

    EOutcome Read(CXdrReader &in, std::string &results, bool &garbage)
    {
        std::int32_t lid = 0;
        std::uint32_t requestSize = 0, ioTimeout = 0, lockTimeout = 0, flags = 0, termChar = 0;
        if (!in.I32(lid) || !in.U32(requestSize) || !in.U32(ioTimeout) || !in.U32(lockTimeout) || !in.U32(flags) ||
            !in.U32(termChar)) {
            garbage = true;
            return EOutcome::Reply;
        }
        CXdrWriter out;
        const auto session = OwnLink(lid);
        std::int32_t error = session ? m_device.CheckLock(lid, flags & kFlagWaitLock, lockTimeout, m_stop) : ERR_INVALID_LINK;
        if (error == ERR_NONE) {
            std::chrono::steady_clock::time_point readyAt;
            // Only a read that finds no answer at all goes to ReadUnterminated; a pending or due
            // answer is left to the wait.
            if (m_device.AnswerState(*session, readyAt) == EAnswer::None)
                m_device.ReadUnterminated(*session);
            // The read has reached the device: from here it waits for an answer.
            m_device.Events().Emit("read_started", {{"device", m_device.Name()}, {"transport", "vxi11"}, {"lid", lid}});
            const EOutcome waited = WaitForAnswer(*session, ioTimeout);
            if (waited != EOutcome::Reply)
                return waited;
            // The wait returns Reply on a time-out too, so the state is asked again: anything
            // short of Due becomes ERR_IO_TIMEOUT.
            if (m_device.AnswerState(*session, readyAt) != EAnswer::Due)
                error = ERR_IO_TIMEOUT;
        }
        // Error replies carry reason 0 and empty data.
        if (error != ERR_NONE) {
            out.I32(error);
            out.I32(0);
            out.Opaque("");
            results = out.Data();
            return EOutcome::Reply;
        }
        // The term char counts only with kFlagTermChar, and only its low byte; -1 means none.
        const SAnswerPiece piece = m_device.TakeAnswer(*session, requestSize,
                                                       (flags & kFlagTermChar) ? static_cast<int>(termChar & 0xFF) : -1);
        // Exactly one reason bit is set, END before term char before request count: a piece that
        // is neither end nor terminator reports only the request count.
        std::int32_t reason = 0;
        if (piece.end)
            reason |= kReasonEnd;
        else if (piece.termChar)
            reason |= kReasonTermChar;
        else
            reason |= kReasonRequestCount;
        out.I32(ERR_NONE);
        out.I32(reason);
        out.Opaque(piece.data);
        results = out.Data();
        return EOutcome::Reply;
    }

    // Waits until an answer is due or io_timeout passes (Reply either way);
    // Silence when the device went silent, Drop when the client went away.
    EOutcome WaitForAnswer(const SSession &session, std::uint32_t ioTimeoutMs)
    {
        // Checks run in this order: silence, a due answer, stop, then the deadline. An io_timeout
        // of 0 gives one look and returns Reply, so Read times out unless the answer is already
        // due.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ioTimeoutMs);
        for (;;) {
            // Preset to the deadline, so a state that sets no ready time waits toward the
            // deadline.
            std::chrono::steady_clock::time_point readyAt = deadline;
            const EAnswer state = m_device.AnswerState(session, readyAt);
            if (m_device.Silent())
                return EOutcome::Silence;
            if (state == EAnswer::Due)
                return EOutcome::Reply;
            const auto now = std::chrono::steady_clock::now();
            if (m_stop)
                return EOutcome::Drop;
            if (now >= deadline)
                return EOutcome::Reply;
            // Sleeps toward the nearer of the deadline and a pending answer's ready time, plus 1
            // ms since the cast truncates, clamped to 1..20 ms: an answer 7.4 ms away gives 7 + 1
            // = 8 ms; one 500 ms away gives 20.
            const auto until = std::min(deadline, state == EAnswer::Pending ? readyAt : deadline);
            const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
            // A client that goes away ends the wait, however long its io_timeout.
            pollfd pfd{m_fd, POLLRDHUP, 0};
            if (poll(&pfd, 1, static_cast<int>(std::clamp<long long>(waitMs, 1, kWaitStepMs))) > 0 &&
                (pfd.revents & (POLLRDHUP | POLLHUP | POLLERR)))
                return EOutcome::Drop;
        }
    }

    EOutcome DestroyLink(CXdrReader &in, std::string &results, bool &garbage)
    {
        std::int32_t lid = 0;
        if (!in.I32(lid)) {
            garbage = true;
            return EOutcome::Reply;
        }
        const auto session = OwnLink(lid);
        if (!session) {
            results = DeviceErrorOnly(ERR_INVALID_LINK);
            return EOutcome::Reply;
        }
        // The id leaves m_links before DestroyLink so the destructor never closes it again; a
        // device that no longer knows it answers ERR_INVALID_LINK.
        m_device.SessionClosed(*session);
        m_links.erase(std::remove(m_links.begin(), m_links.end(), lid), m_links.end());
        results = DeviceErrorOnly(m_device.DestroyLink(lid) ? ERR_NONE : ERR_INVALID_LINK);
        return EOutcome::Reply;
    }

    CSimDevice &m_device;
    int m_fd;
    const std::atomic<bool> &m_stop;
    CPacer m_pacer;
    // Ids of links created on this connection and not yet destroyed.
    std::vector<std::int32_t> m_links;
};

} // namespace

void ServeVxiCore(CSimDevice &device, int fd, const std::atomic<bool> &stop)
{
    // Opened and closed bracket the inner block, so the connection's destructor has torn down its
    // links before ConnectionClosed is reported.
    device.ConnectionOpened("vxi11");
    {
        CCoreConnection connection(device, fd, stop);
        std::string record;
        // Ends on stop, on a failed or oversized record read, or on a failed write.
        while (!stop && rpc::ReadRecord(fd, record, MaxRecordBytes(device))) {
            // A silent device still reads and discards each record: the client gets no reply but
            // no hang-up either.
            if (device.Silent())
                continue; // a device that is gone answers nothing
            rpc::SCall call;
            std::string reply;
            // A record that does not parse may still get a rejection in reply; with nothing to
            // send the connection is closed.
            if (!rpc::ParseOrReject(record, call, reply)) {
                if (reply.empty() || !rpc::WriteRecord(fd, reply))
                    break;
                continue;
            }
            // A wrong program wins over a wrong version; the mismatch reply names kVersion as both
            // lowest and highest.
            if (call.program != kCoreProgram) {
                reply = rpc::ErrorReply(call.xid, qvrpc::PROG_UNAVAIL);
            } else if (call.version != kVersion) {
                reply = rpc::ProgMismatchReply(call.xid, kVersion, kVersion);
            } else {
                CXdrReader in(call.args);
                bool garbage = false, unknown = false;
                std::string results;
                const EOutcome outcome = connection.Call(call.procedure, in, results, garbage, unknown);
                // Drop ends the connection without a reply; Silence skips the reply but keeps
                // reading.
                if (outcome == EOutcome::Drop)
                    break;
                if (outcome == EOutcome::Silence)
                    continue;
                reply = unknown   ? rpc::ErrorReply(call.xid, qvrpc::PROC_UNAVAIL)
                        : garbage ? rpc::ErrorReply(call.xid, qvrpc::GARBAGE_ARGS)
                                  : rpc::SuccessReply(call.xid, results);
            }
            if (!rpc::WriteRecord(fd, reply))
                break;
        }
    }
    device.ConnectionClosed("vxi11");
}

// The abort channel keeps no link list: device_abort succeeds for any link the device knows,
// whichever connection made it, and does nothing beyond answering. It reports no connection opened
// or closed.
void ServeVxiAbort(CSimDevice &device, int fd, const std::atomic<bool> &stop)
{
    std::string record;
    while (!stop && rpc::ReadRecord(fd, record, kMaxSmallRecordBytes)) {
        if (device.Silent())
            continue;
        rpc::SCall call;
        std::string reply;
        if (rpc::ParseOrReject(record, call, reply)) {
            CXdrReader in(call.args);
            std::int32_t lid = 0;
            if (call.program != kAbortProgram)
                reply = rpc::ErrorReply(call.xid, qvrpc::PROG_UNAVAIL);
            else if (call.version != kVersion)
                reply = rpc::ProgMismatchReply(call.xid, kVersion, kVersion);
            else if (call.procedure == 0)
                reply = rpc::SuccessReply(call.xid, "");
            else if (call.procedure != kAbortProcDeviceAbort)
                reply = rpc::ErrorReply(call.xid, qvrpc::PROC_UNAVAIL);
            else if (!in.I32(lid))
                reply = rpc::ErrorReply(call.xid, qvrpc::GARBAGE_ARGS);
            else
                reply = rpc::SuccessReply(call.xid, DeviceErrorOnly(device.FindLink(lid) ? ERR_NONE : ERR_INVALID_LINK));
        }
        // Every parsed call sets reply, so an empty one here comes only from a record that failed
        // to parse with nothing to answer.
        if (reply.empty() || !rpc::WriteRecord(fd, reply))
            break;
    }
}

} // namespace qvsim
