/*
 * Builds ONC RPC calls, sends each as one single-fragment record, and waits for the matching
 * reply. call writes the header and arguments, gathers the caller's tail and its padding into one
 * send, then reads records through receiveRecord until one carries its xid, checks it with
 * checkReplyHeader, and strips the header so results hold only the procedure's output.
 * portmapGetPort opens its own connection and uses an RpcTcpClient on it to ask the portmapper for
 * a program's TCP port. Failures come back as IoResult, a status with a text.
 */
#include "rpc_client.h"

namespace qvvisa {
namespace {

using qvrpc::CXdrReader;
using qvrpc::CXdrWriter;

// No reply of ours is near this; a larger record means a confused peer.
constexpr std::size_t kMaxRecordSize = 64u * 1024 * 1024;
// Header words of a call: xid, message type, RPC version, program, version,
// procedure, then flavour and empty body of credentials and of verifier.
constexpr std::size_t kCallHeaderWords = 10;

IoResult fail(ViStatus status, std::string what) { return IoResult{status, std::move(what)}; }

const char *acceptStatText(std::uint32_t stat) {
    switch (stat) {
    case qvrpc::PROG_UNAVAIL: return "program unavailable";
    case qvrpc::PROG_MISMATCH: return "program version mismatch";
    case qvrpc::PROC_UNAVAIL: return "procedure unavailable";
    case qvrpc::GARBAGE_ARGS: return "garbage arguments";
    // Covers SYSTEM_ERR and any value outside the known accept states.
    default: return "system error";
    }
}

} // namespace

IoResult RpcTcpClient::call(std::uint32_t procedure, const std::string &args, const void *tail,
                            std::size_t tailLen, const Deadline &deadline, std::string &results) {
    // A new xid per call, used below to pair each reply with its call.
    const std::uint32_t xid = m_nextXid++;
    CXdrWriter head;
    const std::size_t pad = qvrpc::XdrPadding(tailLen);
    // The header is ten words, 40 bytes; with 12 bytes of args and a 5-byte tail the padding is 3,
    // giving 60. The marking word is not counted.
    const std::size_t bodyLen = kCallHeaderWords * 4 + args.size() + tailLen + pad;
    // Checked before FragmentMark, whose mask would otherwise cut a larger length silently.
    if (bodyLen > qvrpc::kMaxFragmentBytes)
        return fail(VI_ERROR_IO, "RPC call of " + std::to_string(bodyLen) + " bytes does not fit one fragment");
    head.U32(qvrpc::FragmentMark(bodyLen, true));
    head.U32(xid);
    head.U32(qvrpc::kMsgCall);
    head.U32(qvrpc::kRpcVersion);
    head.U32(m_program);
    head.U32(m_version);
    head.U32(procedure);
    for (int i = 0; i < 2; ++i) { // credentials and verifier: AUTH_NONE, empty
        head.U32(qvrpc::kAuthNone);
        head.U32(0);
    }
    // The whole record in one write: the caller's bytes go out from where
    // they are, without a copy.
    std::string out = head.Data() + args;
    // Static, so the padding iovec points to memory that outlives the send; pad is at most 3.
    static const char zeros[4] = {};
    // The iovec fields are non-const pointers, hence the casts on tail and zeros.
    iovec parts[] = {{out.data(), out.size()}, {const_cast<void *>(tail), tailLen},
                     {const_cast<char *>(zeros), pad}};
    std::size_t sent = 0;
    IoResult r = sendAllGathered(m_fd.get(), parts, 3, deadline, sent);
    if (r.status != VI_SUCCESS)
        return r;

    // Replies to calls that timed out earlier may still arrive: skip them.
    for (;;) {
        // The same deadline covers every record read, so skipping stale replies cannot run past
        // it.
        r = receiveRecord(deadline, results);
        if (r.status != VI_SUCCESS)
            return r;
        CXdrReader reply(results);
        std::uint32_t replyXid = 0;
        if (!reply.U32(replyXid))
            return fail(VI_ERROR_IO, "short RPC reply");
        if (replyXid != xid)
            continue;
        r = checkReplyHeader(reply);
        if (r.status != VI_SUCCESS)
            return r;
        // After the header checks, Remaining is the size of the results; a 24-byte reply header
        // with no verifier body is cut from the front.
        results.erase(0, results.size() - reply.Remaining());
        return {};
    }
}

// Reads what follows the xid: type, reply status, verifier flavour and body (capped at
// kMaxAuthBytes), then the accept status. A denied reply becomes one error without reading its
// reason.
IoResult RpcTcpClient::checkReplyHeader(CXdrReader &reply) {
    std::uint32_t type = 0, replyStat = 0, flavor = 0, acceptStat = 0;
    std::string_view verifier;
    if (!reply.U32(type) || type != qvrpc::kMsgReply || !reply.U32(replyStat))
        return fail(VI_ERROR_IO, "malformed RPC reply");
    if (replyStat != qvrpc::kMsgAccepted)
        return fail(VI_ERROR_IO, "RPC call denied by the device");
    if (!reply.U32(flavor) || !reply.Opaque(verifier, qvrpc::kMaxAuthBytes) || !reply.U32(acceptStat))
        return fail(VI_ERROR_IO, "malformed RPC reply");
    if (acceptStat != qvrpc::SUCCESS)
        return fail(VI_ERROR_IO, std::string("RPC call failed: ") + acceptStatText(acceptStat));
    return {};
}

IoResult RpcTcpClient::receiveRecord(const Deadline &deadline, std::string &record) {
    IoResult streamResult;
    // Keeps the stream's own IoResult, so a time-out or lost connection is passed back unchanged
    // on StreamFailed.
    const auto readExact = [&](void *data, std::size_t len) {
        streamResult = recvExact(m_fd.get(), data, len, deadline);
        return streamResult.status == VI_SUCCESS;
    };
    switch (qvrpc::ReadRecord(readExact, record, kMaxRecordSize)) {
    case qvrpc::ERecordRead::Complete: return {};
    case qvrpc::ERecordRead::StreamFailed: return streamResult;
    case qvrpc::ERecordRead::TooLarge: break;
    }
    return fail(VI_ERROR_IO, "RPC reply larger than " + std::to_string(kMaxRecordSize) + " bytes");
}

// Connects to port 111 on each call and sends program, version, the TCP protocol number and a zero
// port. An answer above 65535 is malformed, and 0 means the program is not registered, reported as
// VI_ERROR_RSRC_NFOUND.
IoResult portmapGetPort(const std::string &host, std::uint32_t program, std::uint32_t version,
                        const Deadline &deadline, std::uint16_t &port) {
    Fd fd;
    IoResult r = connectTcp(host, qvrpc::kPortmapPort, deadline, fd);
    if (r.status != VI_SUCCESS) {
        r.error = "portmapper of " + host + ": " + r.error;
        return r;
    }
    RpcTcpClient client(std::move(fd), qvrpc::kPortmapProgram, qvrpc::kPortmapVersion);
    CXdrWriter args;
    args.U32(program);
    args.U32(version);
    args.U32(qvrpc::kProtoTcp);
    args.U32(0); // port: ignored in a GETPORT call
    std::string results;
    r = client.call(qvrpc::kPortmapProcGetPort, args.Data(), nullptr, 0, deadline, results);
    if (r.status != VI_SUCCESS) {
        r.error = "portmapper of " + host + ": " + r.error;
        return r;
    }
    CXdrReader reader(results);
    std::uint32_t value = 0;
    if (!reader.U32(value) || value > 65535)
        return fail(VI_ERROR_IO, "portmapper of " + host + " gave a malformed answer");
    if (value == 0)
        return fail(VI_ERROR_RSRC_NFOUND, "no VXI-11 service registered on " + host);
    port = static_cast<std::uint16_t>(value);
    return {};
}

} // namespace qvvisa
