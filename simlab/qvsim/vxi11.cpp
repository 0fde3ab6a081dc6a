// VXI-11 (TCP/IP Instrument Protocol) core and abort channels and the
// portmapper of one simulated LAN instrument, on top of oncrpc.
#include "netutil.h"
#include "oncrpc.h"
#include "simdevice.h"
#include "transports.h"

#include <vxi11_const.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace qvsim {

namespace {
using qvrpc::CXdrReader;
using qvrpc::CXdrWriter;
using namespace qvrpc::vxi11;

// The largest device_write a client is told to send; bigger messages come in
// several writes, the last of them with END (or none: see CMessageFramer).
constexpr std::uint32_t kMaxRecvSize = 1024 * 1024;
constexpr std::size_t kMaxRecordBytes = kMaxRecvSize + 4096;
constexpr std::size_t kMaxDeviceNameBytes = 256;
constexpr int kWaitStepMs = 20;
constexpr int kUdpPollMs = 50;

std::string DeviceErrorOnly(std::int32_t error)
{
    CXdrWriter out;
    out.I32(error);
    return out.Data();
}

class CCoreConnection {
public:
    CCoreConnection(CSimDevice &device, const std::atomic<bool> &stop) : m_device(device), m_stop(stop) {}
    ~CCoreConnection()
    {
        for (std::int32_t lid : m_links) {
            if (auto session = m_device.FindLink(lid))
                m_device.SessionClosed(*session);
            m_device.DestroyLink(lid);
        }
    }

    // Returns the results to send, or nullopt-like empty with drop = true.
    std::string Call(std::uint32_t procedure, CXdrReader &in, bool &garbage, bool &drop)
    {
        switch (procedure) {
        case 0: return "";
        case CREATE_LINK: return CreateLink(in, garbage);
        case DEVICE_WRITE: return Write(in, garbage, drop);
        case DEVICE_READ: return Read(in, garbage);
        case DEVICE_READSTB: return ReadStb(in, garbage);
        case DESTROY_LINK: return DestroyLink(in, garbage);
        case DEVICE_CLEAR: return Clear(in, garbage);
        case DEVICE_TRIGGER: case DEVICE_REMOTE: case DEVICE_LOCAL: case DEVICE_LOCK: case DEVICE_UNLOCK:
        case DEVICE_ENABLE_SRQ: case DESTROY_INTR_CHAN:
            return DeviceErrorOnly(ERR_NONE);
        case CREATE_INTR_CHAN: return DeviceErrorOnly(ERR_NOT_SUPPORTED);
        case DEVICE_DOCMD: {
            CXdrWriter out;
            out.I32(ERR_NOT_SUPPORTED);
            out.Opaque("");
            return out.Data();
        }
        default: garbage = true; return "";
        }
    }

private:
    std::string CreateLink(CXdrReader &in, bool &garbage)
    {
        std::int32_t clientId = 0;
        std::uint32_t lockDevice = 0, lockTimeout = 0;
        std::string_view name;
        if (!in.I32(clientId) || !in.U32(lockDevice) || !in.U32(lockTimeout) || !in.Opaque(name, kMaxDeviceNameBytes)) {
            garbage = true;
            return "";
        }
        const std::int32_t lid = m_device.CreateLink(std::make_shared<SSession>());
        m_links.push_back(lid);
        m_device.Events().Emit("link_created", {{"device", m_device.Name()}, {"lid", lid}, {"name", std::string(name)}});
        CXdrWriter out;
        out.I32(ERR_NONE);
        out.I32(lid);
        out.U32(m_device.VxiAbortPort());
        out.U32(kMaxRecvSize);
        return out.Data();
    }

    std::string Write(CXdrReader &in, bool &garbage, bool &drop)
    {
        std::int32_t lid = 0;
        std::uint32_t ioTimeout = 0, lockTimeout = 0, flags = 0;
        std::string_view data;
        if (!in.I32(lid) || !in.U32(ioTimeout) || !in.U32(lockTimeout) || !in.U32(flags) || !in.Opaque(data, kMaxRecordBytes)) {
            garbage = true;
            return "";
        }
        CXdrWriter out;
        const auto session = m_device.FindLink(lid);
        if (!session) {
            out.I32(ERR_INVALID_LINK);
            out.U32(0);
            return out.Data();
        }
        if (!m_device.Receive(*session, data.data(), data.size(), (flags & kFlagEnd) != 0)) {
            drop = true;
            return "";
        }
        out.I32(ERR_NONE);
        out.U32(static_cast<std::uint32_t>(data.size()));
        return out.Data();
    }

    std::string Read(CXdrReader &in, bool &garbage)
    {
        std::int32_t lid = 0;
        std::uint32_t requestSize = 0, ioTimeout = 0, lockTimeout = 0, flags = 0, termChar = 0;
        if (!in.I32(lid) || !in.U32(requestSize) || !in.U32(ioTimeout) || !in.U32(lockTimeout) || !in.U32(flags) ||
            !in.U32(termChar)) {
            garbage = true;
            return "";
        }
        CXdrWriter out;
        const auto session = m_device.FindLink(lid);
        if (!session || !WaitForAnswer(*session, ioTimeout)) {
            out.I32(session ? ERR_IO_TIMEOUT : ERR_INVALID_LINK);
            out.I32(0);
            out.Opaque("");
            return out.Data();
        }
        std::string data;
        std::int32_t reason = 0;
        if (session->endless) {
            // Never END, never a line feed: the answer goes on for ever.
            const std::string chunk = EndlessChunk();
            while (data.size() < requestSize)
                data += chunk;
            data.resize(requestSize);
            reason = kReasonRequestCount;
        } else {
            std::size_t take = std::min<std::size_t>(requestSize, session->output.size());
            if (flags & kFlagTermChar) {
                const std::size_t term = session->output.find(static_cast<char>(termChar & 0xFF));
                if (term != std::string::npos && term < take) {
                    take = term + 1;
                    reason |= kReasonTermChar;
                }
            }
            data = session->output.substr(0, take);
            session->output.erase(0, take);
            if (session->output.empty())
                reason |= kReasonEnd;
            else if (take == requestSize)
                reason |= kReasonRequestCount;
        }
        out.I32(ERR_NONE);
        out.I32(reason);
        out.Opaque(data);
        return out.Data();
    }

    bool WaitForAnswer(const SSession &session, std::uint32_t ioTimeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ioTimeoutMs);
        for (;;) {
            if (!session.output.empty() && std::chrono::steady_clock::now() >= session.readyAt)
                return true;
            if (m_stop || std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(kWaitStepMs));
        }
    }

    std::string ReadStb(CXdrReader &in, bool &garbage)
    {
        std::int32_t lid = 0;
        if (!in.I32(lid)) {
            garbage = true;
            return "";
        }
        CXdrWriter out;
        const auto session = m_device.FindLink(lid);
        out.I32(session ? ERR_NONE : ERR_INVALID_LINK);
        out.U32(session ? m_device.StatusByte(*session) : 0);
        return out.Data();
    }

    std::string Clear(CXdrReader &in, bool &garbage)
    {
        std::int32_t lid = 0;
        if (!in.I32(lid)) {
            garbage = true;
            return "";
        }
        const auto session = m_device.FindLink(lid);
        if (!session)
            return DeviceErrorOnly(ERR_INVALID_LINK);
        session->output.clear();
        session->endless = false;
        session->framer.Reset();
        return DeviceErrorOnly(ERR_NONE);
    }

    std::string DestroyLink(CXdrReader &in, bool &garbage)
    {
        std::int32_t lid = 0;
        if (!in.I32(lid)) {
            garbage = true;
            return "";
        }
        const auto session = m_device.FindLink(lid);
        if (session)
            m_device.SessionClosed(*session);
        m_links.erase(std::remove(m_links.begin(), m_links.end(), lid), m_links.end());
        return DeviceErrorOnly(m_device.DestroyLink(lid) ? ERR_NONE : ERR_INVALID_LINK);
    }

    CSimDevice &m_device;
    const std::atomic<bool> &m_stop;
    std::vector<std::int32_t> m_links;
};

std::string AnswerPortmap(CSimDevice &device, const rpc::SCall &call)
{
    if (call.program != qvrpc::kPortmapProgram)
        return rpc::ErrorReply(call.xid, qvrpc::PROG_UNAVAIL);
    if (call.version != qvrpc::kPortmapVersion)
        return rpc::ProgMismatchReply(call.xid, qvrpc::kPortmapVersion, qvrpc::kPortmapVersion);
    CXdrReader in(call.args);
    CXdrWriter out;
    if (call.procedure == qvrpc::kPortmapProcNull)
        return rpc::SuccessReply(call.xid, "");
    if (call.procedure != qvrpc::kPortmapProcGetPort)
        return rpc::ErrorReply(call.xid, qvrpc::PROC_UNAVAIL);
    std::uint32_t program = 0, version = 0, protocol = 0, port = 0;
    if (!in.U32(program) || !in.U32(version) || !in.U32(protocol) || !in.U32(port))
        return rpc::ErrorReply(call.xid, qvrpc::GARBAGE_ARGS);
    std::uint32_t answer = 0; // 0: not registered
    if (version == kVersion && protocol == qvrpc::kProtoTcp) {
        if (program == kCoreProgram)
            answer = device.VxiCorePort();
        else if (program == kAbortProgram)
            answer = device.VxiAbortPort();
    }
    out.U32(answer);
    return rpc::SuccessReply(call.xid, out.Data());
}

// Parses one record and builds the reply; false when nothing can be answered.
bool ParseOrReject(const std::string &record, rpc::SCall &call, std::string &reply)
{
    switch (rpc::ParseCall(record, call)) {
    case rpc::EParse::Call: return true;
    case rpc::EParse::WrongRpcVersion: reply = rpc::RpcVersionMismatchReply(call.xid); return false;
    case rpc::EParse::NotACall:
    case rpc::EParse::Garbage: reply.clear(); return false;
    }
    return false;
}
} // namespace

void ServeVxiCore(CSimDevice &device, int fd, const std::atomic<bool> &stop)
{
    device.ConnectionOpened("vxi11");
    {
    CCoreConnection connection(device, stop);
    std::string record;
    while (!stop && rpc::ReadRecord(fd, record, kMaxRecordBytes)) {
        rpc::SCall call;
        std::string reply;
        if (!ParseOrReject(record, call, reply)) {
            if (reply.empty() || !rpc::WriteRecord(fd, reply))
                break;
            continue;
        }
        if (call.program != kCoreProgram) {
            reply = rpc::ErrorReply(call.xid, qvrpc::PROG_UNAVAIL);
        } else if (call.version != kVersion) {
            reply = rpc::ProgMismatchReply(call.xid, kVersion, kVersion);
        } else {
            CXdrReader in(call.args);
            bool garbage = false;
            bool drop = false;
            const std::string results = connection.Call(call.procedure, in, garbage, drop);
            if (drop)
                break; // the device loses the connection part-way, as a real one might
            reply = garbage ? rpc::ErrorReply(call.xid, call.procedure <= DESTROY_INTR_CHAN ? qvrpc::GARBAGE_ARGS
                                                                                            : qvrpc::PROC_UNAVAIL)
                            : rpc::SuccessReply(call.xid, results);
        }
        if (!rpc::WriteRecord(fd, reply))
            break;
    }
    }
    device.ConnectionClosed("vxi11");
}

void ServeVxiAbort(CSimDevice &device, int fd, const std::atomic<bool> &stop)
{
    std::string record;
    while (!stop && rpc::ReadRecord(fd, record, kMaxRecordBytes)) {
        rpc::SCall call;
        std::string reply;
        if (ParseOrReject(record, call, reply)) {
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
        if (reply.empty() || !rpc::WriteRecord(fd, reply))
            break;
    }
}

void ServePortmapTcp(CSimDevice &device, int fd, const std::atomic<bool> &stop)
{
    std::string record;
    while (!stop && rpc::ReadRecord(fd, record, kMaxRecordBytes)) {
        rpc::SCall call;
        std::string reply;
        if (ParseOrReject(record, call, reply))
            reply = AnswerPortmap(device, call);
        if (reply.empty() || !rpc::WriteRecord(fd, reply))
            break;
    }
}

void ServePortmapUdp(CSimDevice &device, int fd, const std::atomic<bool> &stop)
{
    std::vector<char> buffer(64 * 1024);
    while (!stop) {
        if (!WaitReadable(fd, kUdpPollMs))
            continue;
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        const ssize_t n = recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr *>(&peer), &peerLength);
        if (n <= 0)
            continue;
        rpc::SCall call;
        std::string reply;
        const std::string datagram(buffer.data(), static_cast<std::size_t>(n));
        if (ParseOrReject(datagram, call, reply))
            reply = AnswerPortmap(device, call);
        if (!reply.empty())
            sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr *>(&peer), peerLength);
    }
}

} // namespace qvsim
