#include "oncrpc.h"

#include "netutil.h"

namespace qvsim::rpc {

namespace {
constexpr std::uint32_t kMsgCall = 0;
constexpr std::uint32_t kMsgReply = 1;
constexpr std::uint32_t kMsgAccepted = 0;
constexpr std::uint32_t kMsgDenied = 1;
constexpr std::uint32_t kRpcMismatch = 0;
constexpr std::uint32_t kRpcVersion = 2;
constexpr std::uint32_t kAuthNull = 0;
constexpr std::size_t kMaxAuthBytes = 400; // RFC 5531: opaque_auth body<400>
constexpr std::uint32_t kLastFragment = 0x80000000u;
constexpr std::size_t kMaxFragmentBytes = 0x7FFFFFFFu;

void AcceptedHeader(CXdrWriter &out, std::uint32_t xid, EAcceptStat stat)
{
    out.U32(xid);
    out.U32(kMsgReply);
    out.U32(kMsgAccepted);
    out.U32(kAuthNull);
    out.U32(0);
    out.U32(stat);
}
} // namespace

void CXdrWriter::U32(std::uint32_t value)
{
    const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    m_data.append(bytes, 4);
}

void CXdrWriter::Opaque(std::string_view bytes)
{
    U32(static_cast<std::uint32_t>(bytes.size()));
    m_data.append(bytes);
    m_data.append((4 - bytes.size() % 4) % 4, '\0');
}

bool CXdrReader::U32(std::uint32_t &value)
{
    if (Remaining() < 4)
        return false;
    const auto *p = reinterpret_cast<const unsigned char *>(m_data.data() + m_pos);
    value = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
    m_pos += 4;
    return true;
}

bool CXdrReader::I32(std::int32_t &value)
{
    std::uint32_t raw = 0;
    if (!U32(raw))
        return false;
    value = static_cast<std::int32_t>(raw);
    return true;
}

bool CXdrReader::Opaque(std::string_view &bytes, std::size_t maxLength)
{
    std::uint32_t length = 0;
    if (!U32(length) || length > maxLength)
        return false;
    const std::size_t padded = (static_cast<std::size_t>(length) + 3) & ~std::size_t(3);
    if (Remaining() < padded)
        return false;
    bytes = m_data.substr(m_pos, length);
    m_pos += padded;
    return true;
}

EParse ParseCall(std::string_view message, SCall &call)
{
    CXdrReader in(message);
    std::uint32_t type = 0;
    std::uint32_t rpcVersion = 0;
    if (!in.U32(call.xid) || !in.U32(type))
        return EParse::Garbage;
    if (type != kMsgCall)
        return EParse::NotACall;
    if (!in.U32(rpcVersion))
        return EParse::Garbage;
    if (rpcVersion != kRpcVersion)
        return EParse::WrongRpcVersion;
    std::uint32_t flavor = 0;
    std::string_view body;
    if (!in.U32(call.program) || !in.U32(call.version) || !in.U32(call.procedure) || !in.U32(flavor) ||
        !in.Opaque(body, kMaxAuthBytes) || !in.U32(flavor) || !in.Opaque(body, kMaxAuthBytes))
        return EParse::Garbage;
    call.args = message.substr(message.size() - in.Remaining());
    return EParse::Call;
}

std::string SuccessReply(std::uint32_t xid, std::string_view results)
{
    CXdrWriter out;
    AcceptedHeader(out, xid, SUCCESS);
    return out.Data() + std::string(results);
}

std::string ErrorReply(std::uint32_t xid, EAcceptStat stat)
{
    CXdrWriter out;
    AcceptedHeader(out, xid, stat);
    return out.Data();
}

std::string ProgMismatchReply(std::uint32_t xid, std::uint32_t low, std::uint32_t high)
{
    CXdrWriter out;
    AcceptedHeader(out, xid, PROG_MISMATCH);
    out.U32(low);
    out.U32(high);
    return out.Data();
}

std::string RpcVersionMismatchReply(std::uint32_t xid)
{
    CXdrWriter out;
    out.U32(xid);
    out.U32(kMsgReply);
    out.U32(kMsgDenied);
    out.U32(kRpcMismatch);
    out.U32(kRpcVersion);
    out.U32(kRpcVersion);
    return out.Data();
}

bool ReadRecord(int fd, std::string &record, std::size_t maxRecordBytes)
{
    record.clear();
    for (;;) {
        unsigned char header[4];
        if (!ReadExact(fd, header, sizeof header))
            return false;
        const std::uint32_t mark = (std::uint32_t(header[0]) << 24) | (std::uint32_t(header[1]) << 16) |
                                   (std::uint32_t(header[2]) << 8) | header[3];
        const std::size_t length = mark & ~kLastFragment;
        if (record.size() + length > maxRecordBytes)
            return false;
        const std::size_t start = record.size();
        record.resize(start + length);
        if (length > 0 && !ReadExact(fd, record.data() + start, length))
            return false;
        if (mark & kLastFragment)
            return true;
    }
}

bool WriteRecord(int fd, std::string_view record)
{
    do {
        const std::size_t length = std::min(record.size(), kMaxFragmentBytes);
        std::uint32_t mark = static_cast<std::uint32_t>(length);
        if (length == record.size())
            mark |= kLastFragment;
        CXdrWriter header;
        header.U32(mark);
        if (!WriteAll(fd, header.Data().data(), 4) || !WriteAll(fd, record.data(), length))
            return false;
        record.remove_prefix(length);
    } while (!record.empty());
    return true;
}

} // namespace qvsim::rpc
