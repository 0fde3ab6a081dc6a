/*
 * Handles ONC RPC over stream sockets: ParseCall reads a call header, and the reply builders write
 * accepted or denied reply headers. ParseOrReject decides whether a record is served, answered
 * with an RPC version mismatch, or dropped without reply. ReadRecord and WriteRecord handle record
 * marking, with fragment headers built by the qvrpc helpers.
 */
#include "oncrpc.h"

#include "netutil.h"

#include <algorithm>

namespace qvsim::rpc {

using qvrpc::CXdrReader;
using qvrpc::CXdrWriter;

namespace {
// The two words after the accepted marker are the verifier: the AUTH_NONE flavor, then a body
// length of 0.
void AcceptedHeader(CXdrWriter &out, std::uint32_t xid, qvrpc::EAcceptStat stat)
{
    out.U32(xid);
    out.U32(qvrpc::kMsgReply);
    out.U32(qvrpc::kMsgAccepted);
    out.U32(qvrpc::kAuthNone);
    out.U32(0);
    out.U32(stat);
}
} // namespace

// The credential and verifier are read only to skip them; flavor and body are overwritten and
// discarded. call.args is a view into message, so it is valid only while the caller's buffer
// lives.
EParse ParseCall(std::string_view message, SCall &call)
{
    CXdrReader in(message);
    std::uint32_t type = 0;
    std::uint32_t rpcVersion = 0;
    if (!in.U32(call.xid) || !in.U32(type))
        return EParse::Garbage;
    if (type != qvrpc::kMsgCall)
        return EParse::NotACall;
    if (!in.U32(rpcVersion))
        return EParse::Garbage;
    if (rpcVersion != qvrpc::kRpcVersion)
        return EParse::WrongRpcVersion;
    std::uint32_t flavor = 0;
    std::string_view body;
    if (!in.U32(call.program) || !in.U32(call.version) || !in.U32(call.procedure) || !in.U32(flavor) ||
        !in.Opaque(body, qvrpc::kMaxAuthBytes) || !in.U32(flavor) || !in.Opaque(body, qvrpc::kMaxAuthBytes))
        return EParse::Garbage;
    call.args = in.Rest();
    return EParse::Call;
}

std::string SuccessReply(std::uint32_t xid, std::string_view results)
{
    CXdrWriter out;
    AcceptedHeader(out, xid, qvrpc::SUCCESS);
    // results are appended as given, so the caller must already have XDR-encoded them.
    return out.Data() + std::string(results);
}

std::string ErrorReply(std::uint32_t xid, qvrpc::EAcceptStat stat)
{
    CXdrWriter out;
    AcceptedHeader(out, xid, stat);
    return out.Data();
}

// low and high are the lowest and highest program versions supported, sent after the PROG_MISMATCH
// status.
std::string ProgMismatchReply(std::uint32_t xid, std::uint32_t low, std::uint32_t high)
{
    CXdrWriter out;
    AcceptedHeader(out, xid, qvrpc::PROG_MISMATCH);
    out.U32(low);
    out.U32(high);
    return out.Data();
}

// A denied reply with RPC_MISMATCH, giving kRpcVersion as both the lowest and the highest
// supported version.
std::string RpcVersionMismatchReply(std::uint32_t xid)
{
    CXdrWriter out;
    out.U32(xid);
    out.U32(qvrpc::kMsgReply);
    out.U32(qvrpc::kMsgDenied);
    out.U32(qvrpc::kRejectRpcMismatch);
    out.U32(qvrpc::kRpcVersion);
    out.U32(qvrpc::kRpcVersion);
    return out.Data();
}

// An empty reply with false means send nothing: a record that is not a call, or garbage, gets no
// answer.
bool ParseOrReject(const std::string &record, SCall &call, std::string &reply)
{
    switch (ParseCall(record, call)) {
    case EParse::Call: return true;
    case EParse::WrongRpcVersion: reply = RpcVersionMismatchReply(call.xid); return false;
    case EParse::NotACall:
    case EParse::Garbage: reply.clear(); return false;
    }
    return false;
}

bool ReadRecord(int fd, std::string &record, std::size_t maxRecordBytes)
{
    const auto readExact = [fd](void *data, std::size_t length) { return ReadExact(fd, data, length); };
    // A read that ends in any state other than Complete, such as end of file or a record over
    // maxRecordBytes, counts as failure.
    return qvrpc::ReadRecord(readExact, record, maxRecordBytes) == qvrpc::ERecordRead::Complete;
}

bool WriteRecord(int fd, std::string_view record)
{
    // The do-while sends an empty record as a single empty last fragment. A longer record goes out
    // in pieces of at most kMaxFragmentBytes, and the last-fragment flag is set on the piece that
    // holds the rest.
    do {
        const std::size_t length = std::min(record.size(), qvrpc::kMaxFragmentBytes);
        CXdrWriter header;
        header.U32(qvrpc::FragmentMark(length, length == record.size()));
        // Mark and fragment go out in one write: two small writes would meet
        // Nagle's algorithm and the client's delayed acknowledgement (40 ms each).
        const std::string fragment = header.Data() + std::string(record.substr(0, length));
        if (!WriteAll(fd, fragment.data(), fragment.size()))
            return false;
        record.remove_prefix(length);
    } while (!record.empty());
    return true;
}

} // namespace qvsim::rpc
