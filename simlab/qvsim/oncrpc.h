// ONC RPC (RFC 5531) on the server side, as far as a VXI-11 instrument and its
// portmapper need it: call parsing, AUTH_NONE replies, records on a socket.
// XDR and the wire constants are shared with the VISA library (simlab/common).
// Nothing here knows about instruments.
#pragma once

#include <oncrpc_const.h>
#include <xdr.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvsim::rpc {

struct SCall {
    std::uint32_t xid = 0;
    std::uint32_t program = 0;
    std::uint32_t version = 0;
    std::uint32_t procedure = 0;
    std::string_view args;
};

enum class EParse { Call, NotACall, Garbage, WrongRpcVersion };

// Parses a call message; credentials and verifier are skipped.
EParse ParseCall(std::string_view message, SCall &call);

// Parses one record; false when it is no call, with `reply` holding the
// rejection to send (empty when nothing can be answered).
bool ParseOrReject(const std::string &record, SCall &call, std::string &reply);

std::string SuccessReply(std::uint32_t xid, std::string_view results);
std::string ErrorReply(std::uint32_t xid, qvrpc::EAcceptStat stat);
std::string ProgMismatchReply(std::uint32_t xid, std::uint32_t low, std::uint32_t high);
std::string RpcVersionMismatchReply(std::uint32_t xid);

// Record marking on a stream: reads all fragments of one record. False at
// end of file, on error, or when the record grows beyond maxRecordBytes.
bool ReadRecord(int fd, std::string &record, std::size_t maxRecordBytes);
bool WriteRecord(int fd, std::string_view record);

} // namespace qvsim::rpc
