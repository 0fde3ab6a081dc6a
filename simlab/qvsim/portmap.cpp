// The portmapper of one simulated LAN instrument (version 2, TCP and UDP):
// GETPORT gives the ports of its VXI-11 core and abort channels. In a test
// network it also answers calls broadcast to its network.
#include "netutil.h"
#include "oncrpc.h"
#include "simdevice.h"
#include "transports.h"

#include <vxi11_const.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <vector>

namespace qvsim {

namespace {
using qvrpc::CXdrReader;
using qvrpc::CXdrWriter;
using namespace qvrpc::vxi11;

constexpr int kUdpPollMs = 50;
// Portmapper calls are a few words.
constexpr std::size_t kMaxCallBytes = 64 * 1024;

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

} // namespace

void ServePortmapTcp(CSimDevice &device, int fd, const std::atomic<bool> &stop)
{
    std::string record;
    while (!stop && rpc::ReadRecord(fd, record, kMaxCallBytes)) {
        if (device.Silent())
            continue;
        rpc::SCall call;
        std::string reply;
        if (rpc::ParseOrReject(record, call, reply))
            reply = AnswerPortmap(device, call);
        if (reply.empty() || !rpc::WriteRecord(fd, reply))
            break;
    }
}

void ServePortmapUdp(CSimDevice &device, int fd, int replyFd, const std::atomic<bool> &stop)
{
    std::vector<char> buffer(64 * 1024);
    while (!stop) {
        if (!WaitReadable(fd, kUdpPollMs))
            continue;
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        const ssize_t n = recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr *>(&peer), &peerLength);
        if (n <= 0 || device.Silent())
            continue;
        if (fd != replyFd) {
            char from[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &peer.sin_addr, from, sizeof from);
            device.BroadcastCallSeen(from);
        }
        rpc::SCall call;
        std::string reply;
        const std::string datagram(buffer.data(), static_cast<std::size_t>(n));
        if (rpc::ParseOrReject(datagram, call, reply))
            reply = AnswerPortmap(device, call);
        if (!reply.empty())
            sendto(replyFd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr *>(&peer), peerLength);
    }
}

} // namespace qvsim
