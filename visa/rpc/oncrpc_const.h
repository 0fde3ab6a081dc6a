// Wire constants of ONC RPC version 2 (RFC 5531), its record marking on TCP,
// and the portmapper version 2 (RFC 1833), shared by the simulator's servers
// and the VISA library's client so both sides always agree on the numbers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvrpc {

constexpr std::uint32_t kRpcVersion = 2;

// msg_type, reply_stat and reject_stat of an rpc_msg.
constexpr std::uint32_t kMsgCall = 0;
constexpr std::uint32_t kMsgReply = 1;
constexpr std::uint32_t kMsgAccepted = 0;
constexpr std::uint32_t kMsgDenied = 1;
constexpr std::uint32_t kRejectRpcMismatch = 0;

enum EAcceptStat : std::uint32_t {
    SUCCESS = 0,
    PROG_UNAVAIL = 1,
    PROG_MISMATCH = 2,
    PROC_UNAVAIL = 3,
    GARBAGE_ARGS = 4,
    SYSTEM_ERR = 5,
};

// Both sides only ever send AUTH_NONE; a peer's credentials are skipped, but
// never beyond the body limit opaque_auth has.
constexpr std::uint32_t kAuthNone = 0;
constexpr std::size_t kMaxAuthBytes = 400;

// Record marking: each fragment starts with a word holding its length, with
// the top bit set on the last fragment of a record.
constexpr std::uint32_t kLastFragment = 0x80000000u;
constexpr std::size_t kMaxFragmentBytes = 0x7FFFFFFFu;

constexpr std::uint32_t kPortmapProgram = 100000;
constexpr std::uint32_t kPortmapVersion = 2;
constexpr std::uint32_t kPortmapProcNull = 0;
constexpr std::uint32_t kPortmapProcGetPort = 3;
constexpr std::uint16_t kPortmapPort = 111;
// IP protocol numbers, as GETPORT asks for them.
constexpr std::uint32_t kProtoTcp = 6;
constexpr std::uint32_t kProtoUdp = 17;

} // namespace qvrpc
