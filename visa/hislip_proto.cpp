/*
 * Builds HiSLIP headers and the 8-byte size payload in big-endian order, and cuts a received byte
 * stream back into messages. EncodeHeader writes "HS", the type and control bytes, the 4-byte
 * parameter and the 8-byte payload length; Encode appends the payload after that header.
 * CDecoder::Feed resumes where the last call stopped: it gathers header bytes in m_headerBytes,
 * then payload bytes into m_message, or discards an oversized payload. It returns after each whole
 * message, so the caller handles one message before feeding the rest.
 */
#include "hislip_proto.h"

#include <algorithm>

namespace hislip {

namespace {
// Appends the low `bytes` bytes of value, most significant first: 0x0102 with bytes 4 gives 00 00
// 01 02.
void PutBigEndian(std::string &out, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// The caller must supply at least `bytes` readable bytes; no bounds are checked here.
std::uint64_t GetBigEndian(const unsigned char *in, int bytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | in[i];
    return value;
}

// Indexed by the type byte, so the order must follow EMessage's numbering from 0 to 25.
const char *const kNames[] = {
    "Initialize", "InitializeResponse", "FatalError", "Error", "AsyncLock", "AsyncLockResponse", "Data",
    "DataEND", "DeviceClearComplete", "DeviceClearAcknowledge", "AsyncRemoteLocalControl",
    "AsyncRemoteLocalResponse", "Trigger", "Interrupted", "AsyncInterrupted", "AsyncMaximumMessageSize",
    "AsyncMaximumMessageSizeResponse", "AsyncInitialize", "AsyncInitializeResponse", "AsyncDeviceClear",
    "AsyncServiceRequest", "AsyncStatusQuery", "AsyncStatusResponse", "AsyncDeviceClearAcknowledge",
    "AsyncLockInfo", "AsyncLockInfoResponse",
};
} // namespace

std::string EncodeHeader(EMessage type, std::uint8_t control, std::uint32_t parameter, std::uint64_t payloadLength)
{
    std::string out;
    out.reserve(kHeaderBytes);
    out += "HS";
    out += static_cast<char>(type);
    out += static_cast<char>(control);
    PutBigEndian(out, parameter, 4);
    PutBigEndian(out, payloadLength, 8);
    return out;
}

std::string Encode(EMessage type, std::uint8_t control, std::uint32_t parameter, std::string_view payload)
{
    std::string out = EncodeHeader(type, control, parameter, payload.size());
    out.append(payload.data(), payload.size());
    return out;
}

std::string EncodeSize(std::uint64_t size)
{
    std::string out;
    PutBigEndian(out, size, 8);
    return out;
}

bool DecodeSize(std::string_view payload, std::uint64_t &size)
{
    if (payload.size() != 8)
        return false;
    size = GetBigEndian(reinterpret_cast<const unsigned char *>(payload.data()), 8);
    return true;
}

// Example: version 0x0101 with vendor "TV" gives 0x01015456, the version in the upper 16 bits and
// one letter per lower byte.
std::uint32_t InitializeParameter(std::uint16_t version, const char vendor[2])
{
    return (std::uint32_t(version) << 16) | (std::uint32_t(static_cast<unsigned char>(vendor[0])) << 8) |
           static_cast<unsigned char>(vendor[1]);
}

std::uint32_t NextMessageId(std::uint32_t id) { return id + kMessageIdStep; }

// Example: id 0xffffff00 against 0x00000002 gives 0xfffffefe, negative as int32, so the id counts
// as older although it is numerically larger.
bool IsOlderMessageId(std::uint32_t id, std::uint32_t than)
{
    // Serial number arithmetic: the difference, read as signed, says which came first.
    return static_cast<std::int32_t>(id - than) < 0;
}

const char *MessageName(std::uint8_t type)
{
    if (type < sizeof kNames / sizeof kNames[0])
        return kNames[type];
    // Types 26 to 127 have no name here, while 128 to 255 belong to vendors.
    return type >= 128 ? "vendor-specific message" : "unknown message";
}

CDecoder::EResult CDecoder::Feed(const char *data, std::size_t len, std::size_t &used)
{
    used = 0;
    for (;;) {
        // After TooLarge, the payload bytes are counted off without being stored, then parsing
        // goes on with the next header.
        if (m_skipping) {
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(m_payloadLeft, len - used));
            used += take;
            m_payloadLeft -= take;
            if (m_payloadLeft > 0)
                return EResult::NeedMore;
            m_skipping = false;
            continue;
        }
        // A header split over several Feed calls is put together here; once all 16 bytes are in,
        // later calls go straight to the payload.
        if (m_headerHave < kHeaderBytes) {
            const std::size_t take = std::min(kHeaderBytes - m_headerHave, len - used);
            std::copy(data + used, data + used + take, m_headerBytes + m_headerHave);
            m_headerHave += take;
            used += take;
            if (m_headerHave < kHeaderBytes)
                return EResult::NeedMore;
            // The bytes already consumed are not given back, so decoding cannot pick up again
            // after this.
            if (m_headerBytes[0] != 'H' || m_headerBytes[1] != 'S') {
                m_headerHave = 0;
                return EResult::BadHeader;
            }
            SHeader &header = m_message.header;
            header.type = m_headerBytes[2];
            header.control = m_headerBytes[3];
            header.parameter = static_cast<std::uint32_t>(GetBigEndian(m_headerBytes + 4, 4));
            header.payloadLength = GetBigEndian(m_headerBytes + 8, 8);
            m_message.payload.clear();
            // Set before the limit check so that skipping knows how many bytes to discard.
            m_payloadLeft = header.payloadLength;
            if (header.payloadLength > m_maxPayload) {
                m_headerHave = 0;
                m_skipping = m_payloadLeft > 0;
                return EResult::TooLarge;
            }
            m_message.payload.reserve(static_cast<std::size_t>(header.payloadLength));
        }
        // A zero-length payload takes nothing and completes at once as Message.
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(m_payloadLeft, len - used));
        m_message.payload.append(data + used, take);
        used += take;
        m_payloadLeft -= take;
        if (m_payloadLeft > 0)
            return EResult::NeedMore;
        // Resets for the next header; the message stays in Current until the next header clears
        // its payload.
        m_headerHave = 0;
        return EResult::Message;
    }
}

} // namespace hislip
