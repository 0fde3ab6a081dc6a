// ONC RPC (RFC 5531) and XDR (RFC 4506) as far as a VXI-11 instrument and its
// portmapper need them: AUTH_NULL replies, record marking on TCP. Nothing
// here knows about instruments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvsim::rpc {

constexpr std::uint32_t kPortmapProgram = 100000;
constexpr std::uint32_t kPortmapVersion = 2;
constexpr std::uint32_t kPortmapProcNull = 0;
constexpr std::uint32_t kPortmapProcGetPort = 3;
constexpr std::uint16_t kPortmapPort = 111;
constexpr std::uint32_t kProtoTcp = 6;
constexpr std::uint32_t kProtoUdp = 17;

enum EAcceptStat : std::uint32_t {
    SUCCESS = 0,
    PROG_UNAVAIL = 1,
    PROG_MISMATCH = 2,
    PROC_UNAVAIL = 3,
    GARBAGE_ARGS = 4,
};

class CXdrWriter {
public:
    void U32(std::uint32_t value);
    void I32(std::int32_t value) { U32(static_cast<std::uint32_t>(value)); }
    // Variable-length opaque data or string: length, bytes, padding to 4.
    void Opaque(std::string_view bytes);
    const std::string &Data() const { return m_data; }

private:
    std::string m_data;
};

class CXdrReader {
public:
    explicit CXdrReader(std::string_view data) : m_data(data) {}
    bool U32(std::uint32_t &value);
    bool I32(std::int32_t &value);
    // Fails when the declared length is above maxLength or beyond the data.
    bool Opaque(std::string_view &bytes, std::size_t maxLength);
    std::size_t Remaining() const { return m_data.size() - m_pos; }

private:
    std::string_view m_data;
    std::size_t m_pos = 0;
};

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

std::string SuccessReply(std::uint32_t xid, std::string_view results);
std::string ErrorReply(std::uint32_t xid, EAcceptStat stat);
std::string ProgMismatchReply(std::uint32_t xid, std::uint32_t low, std::uint32_t high);
std::string RpcVersionMismatchReply(std::uint32_t xid);

// Record marking on a stream: reads all fragments of one record. False at
// end of file, on error, or when the record grows beyond maxRecordBytes.
bool ReadRecord(int fd, std::string &record, std::size_t maxRecordBytes);
bool WriteRecord(int fd, std::string_view record);

} // namespace qvsim::rpc
