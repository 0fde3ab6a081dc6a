/*
 * Makes ONC RPC calls over a TCP stream with record marking and uses them to ask a host's
 * portmapper for a program's TCP port. call writes one record: the call header and the encoded
 * arguments, then an optional tail and its padding, which are sent separately. It then reads
 * records until one carries its transaction id. checkReplyHeader checks the accepted-reply header,
 * and call leaves only the procedure results in the caller's string. receiveRecord joins fragments
 * into one record, and each client numbers its calls from m_nextXid.
 */
#include "rpc_client.h"

namespace qvvisa {
namespace {

constexpr std::uint32_t kRpcVersion = 2;
constexpr std::uint32_t kMsgCall = 0;
constexpr std::uint32_t kMsgReply = 1;
constexpr std::uint32_t kReplyAccepted = 0;
constexpr std::uint32_t kAcceptSuccess = 0;
constexpr std::uint32_t kAuthNone = 0;
// This is the top bit of a record mark: it says the fragment is the last, and the low 31 bits give
// its length.
constexpr std::uint32_t kLastFragment = 0x80000000u;
constexpr std::uint32_t kPortmapGetPort = 3;
// No reply of ours is near this; a larger record means a confused peer.
constexpr std::size_t kMaxRecordSize = 64u * 1024 * 1024;
constexpr std::size_t kMaxVerifierSize = 400; // RFC 5531: opaque_auth body limit

IoResult fail(ViStatus status, std::string what) { return IoResult{status, std::move(what)}; }

// These are the texts for accept_stat values 1 to 4; any other value reads as a system error.
const char *acceptStatText(std::uint32_t stat) {
    switch (stat) {
    case 1: return "program unavailable";
    case 2: return "program version mismatch";
    case 3: return "procedure unavailable";
    case 4: return "garbage arguments";
    default: return "system error";
    }
}

} // namespace

IoResult RpcTcpClient::call(std::uint32_t procedure, const std::string &args, const void *tail,
                            std::size_t tailLen, const Deadline &deadline, std::string &results) {
    const std::uint32_t xid = m_nextXid++;
    XdrWriter head;
    const std::size_t pad = xdrPadding(tailLen);
    // Ten words follow the mark: xid, message type, RPC version, program, version, procedure and
    // two flavor/length pairs. The portmap query's 16 argument bytes with no tail give 56, so the
    // mark is 0x80000038.
    const std::size_t bodyLen = 10 * 4 + args.size() + tailLen + pad;
    head.putUint(kLastFragment | static_cast<std::uint32_t>(bodyLen));
    head.putUint(xid);
    head.putUint(kMsgCall);
    head.putUint(kRpcVersion);
    head.putUint(m_program);
    head.putUint(m_version);
    head.putUint(procedure);
    for (int i = 0; i < 2; ++i) { // credentials and verifier: AUTH_NONE, empty
        head.putUint(kAuthNone);
        head.putUint(0);
    }
    std::string out = head.bytes() + args;
    std::size_t sent = 0;
    IoResult r = sendAll(m_fd.get(), out.data(), out.size(), deadline, sent);
    if (r.status == VI_SUCCESS && tailLen > 0)
        r = sendAll(m_fd.get(), tail, tailLen, deadline, sent);
    static const char zeros[4] = {};
    if (r.status == VI_SUCCESS && pad > 0)
        r = sendAll(m_fd.get(), zeros, pad, deadline, sent);
    if (r.status != VI_SUCCESS)
        return r;

    // Replies to calls that timed out earlier may still arrive: skip them.
    for (;;) {
        r = receiveRecord(deadline, results);
        if (r.status != VI_SUCCESS)
            return r;
        XdrReader reply(results);
        std::uint32_t replyXid = 0;
        if (!reply.getUint(replyXid))
            return fail(VI_ERROR_IO, "short RPC reply");
        // A reply for another xid is dropped whole, and the next record is read into the same
        // string.
        if (replyXid != xid)
            continue;
        r = checkReplyHeader(reply, xid);
        if (r.status != VI_SUCCESS)
            return r;
        // Keeps only the bytes the reader has not consumed, which are the procedure's results.
        results.erase(0, results.size() - reply.remaining());
        return {};
    }
}

// Reads, in order, the message type, the reply state, the verifier flavor, a verifier body of at
// most kMaxVerifierSize bytes and the accept state; a short field and a wrong value both fail with
// VI_ERROR_IO.
IoResult RpcTcpClient::checkReplyHeader(XdrReader &reply, std::uint32_t) {
    std::uint32_t type = 0, replyStat = 0, flavor = 0, acceptStat = 0;
    std::string verifier;
    if (!reply.getUint(type) || type != kMsgReply || !reply.getUint(replyStat))
        return fail(VI_ERROR_IO, "malformed RPC reply");
    if (replyStat != kReplyAccepted)
        return fail(VI_ERROR_IO, "RPC call denied by the device");
    if (!reply.getUint(flavor) || !reply.getOpaque(verifier, kMaxVerifierSize) || !reply.getUint(acceptStat))
        return fail(VI_ERROR_IO, "malformed RPC reply");
    if (acceptStat != kAcceptSuccess)
        return fail(VI_ERROR_IO, std::string("RPC call failed: ") + acceptStatText(acceptStat));
    return {};
}

IoResult RpcTcpClient::receiveRecord(const Deadline &deadline, std::string &record) {
    record.clear();
    for (;;) {
        unsigned char mark[4];
        IoResult r = recvExact(m_fd.get(), mark, sizeof mark, deadline);
        if (r.status != VI_SUCCESS)
            return r;
        const std::uint32_t word =
            (std::uint32_t(mark[0]) << 24) | (std::uint32_t(mark[1]) << 16) | (std::uint32_t(mark[2]) << 8) | mark[3];
        // Example: mark bytes 80 00 00 10 give a last fragment of 16 bytes.
        const std::size_t len = word & ~kLastFragment;
        // The limit is checked on the running total before the resize, so many small fragments
        // cannot grow the record past it either.
        if (record.size() + len > kMaxRecordSize)
            return fail(VI_ERROR_IO, "RPC reply larger than " + std::to_string(kMaxRecordSize) + " bytes");
        const std::size_t at = record.size();
        record.resize(at + len);
        r = recvExact(m_fd.get(), &record[at], len, deadline);
        if (r.status != VI_SUCCESS)
            return r;
        if (word & kLastFragment)
            return {};
    }
}

IoResult portmapGetPort(const std::string &host, std::uint32_t program, std::uint32_t version,
                        const Deadline &deadline, std::uint16_t &port) {
    Fd fd;
    IoResult r = connectTcp(host, kPortmapperPort, deadline, fd);
    if (r.status != VI_SUCCESS) {
        r.error = "portmapper of " + host + ": " + r.error;
        return r;
    }
    RpcTcpClient client(std::move(fd), kPortmapperProgram, kPortmapperVersion);
    XdrWriter args;
    args.putUint(program);
    args.putUint(version);
    // GETPORT takes a mapping of program, version, protocol and port; the port is 0 in a query.
    args.putUint(kIpProtoTcp);
    args.putUint(0);
    std::string results;
    r = client.call(kPortmapGetPort, args.bytes(), nullptr, 0, deadline, results);
    if (r.status != VI_SUCCESS) {
        r.error = "portmapper of " + host + ": " + r.error;
        return r;
    }
    XdrReader reader(results);
    std::uint32_t value = 0;
    if (!reader.getUint(value) || value > 65535)
        return fail(VI_ERROR_IO, "portmapper of " + host + " gave a malformed answer");
    // The portmapper answers 0 for a program it does not know, and this is reported as a missing
    // resource.
    if (value == 0)
        return fail(VI_ERROR_RSRC_NFOUND, "no VXI-11 service registered on " + host);
    port = static_cast<std::uint16_t>(value);
    return {};
}

} // namespace qvvisa
