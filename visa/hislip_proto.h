// HiSLIP (IVI-6.1, High-Speed LAN Instrument Protocol, version 1.1) on the
// wire: the message header and the meaning of its fields. Knows nothing of
// devices or sockets: the client and the simulator's server both build on it.
//
// A client opens two TCP connections to the same port (4880 unless the
// resource names another): the synchronous channel carries the messages of
// the instrument (Data, DataEND, Trigger, the end of a device clear), the
// asynchronous channel what must pass them (status byte, locks, device
// clear, the maximum message size).
//
// Every message is a 16-byte header, then the payload:
//
//   offset  size  field
//   0       2     prologue "HS"
//   2       1     message type (EMessage)
//   3       1     control code (per type: RMT-delivered, lock request,
//                 status byte, error code, ...)
//   4       4     message parameter, big-endian (MessageID, session id,
//                 protocol version and vendor id, lock time-out, ...)
//   8       8     payload length, big-endian
//
// The handshake: Initialize on the synchronous channel (parameter: our
// protocol version in the upper 16 bits, our vendor id in the lower 16;
// payload: the sub-address "hislip0"), InitializeResponse (the server's
// version and the session id; control bit 0: the server prefers overlapped
// mode), then AsyncInitialize on the asynchronous channel (the session id in
// the lower 16 bits) and AsyncInitializeResponse (the server's vendor id).
// A server that refuses answers Initialize with FatalError, its reason in
// the payload.
//
// MessageIDs number the messages the client sends on the synchronous
// channel: the first is 0xffffff00 and each next one is 2 more (mod 2^32).
// The server's answer (Data, DataEND) carries the MessageID of the message
// that asked for it. The client sets the RMT-delivered bit (control code bit
// 0) on the first Data, DataEND or Trigger after it has read an answer to its
// end, so the server knows the answer was taken (IEEE 488.2's "response
// message terminator delivered").
//
// Message parameters a message does not use are 0: decoders such as
// Wireshark's flag any other value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hislip {

constexpr std::uint16_t kDefaultPort = 4880;
constexpr std::size_t kHeaderBytes = 16;
// Version 1.1: major in the upper byte, minor in the lower.
constexpr std::uint16_t kProtocolVersion = 0x0101;
constexpr std::uint32_t kFirstMessageId = 0xffffff00u;
constexpr std::uint32_t kMessageIdStep = 2;

enum class EMessage : std::uint8_t {
    Initialize = 0,
    InitializeResponse = 1,
    FatalError = 2,
    Error = 3,
    AsyncLock = 4,
    AsyncLockResponse = 5,
    Data = 6,
    DataEnd = 7,
    DeviceClearComplete = 8,
    DeviceClearAcknowledge = 9,
    AsyncRemoteLocalControl = 10,
    AsyncRemoteLocalResponse = 11,
    Trigger = 12,
    Interrupted = 13,
    AsyncInterrupted = 14,
    AsyncMaximumMessageSize = 15,
    AsyncMaximumMessageSizeResponse = 16,
    AsyncInitialize = 17,
    AsyncInitializeResponse = 18,
    AsyncDeviceClear = 19,
    AsyncServiceRequest = 20,
    AsyncStatusQuery = 21,
    AsyncStatusResponse = 22,
    AsyncDeviceClearAcknowledge = 23,
    AsyncLockInfo = 24,
    AsyncLockInfoResponse = 25,
};

// Control code of FatalError: the connection is over.
enum EFatalError : std::uint8_t {
    FATAL_UNIDENTIFIED = 0,
    FATAL_BAD_HEADER = 1,          // poorly formed message header
    FATAL_CHANNELS_NOT_READY = 2,  // a message before both channels were established
    FATAL_INVALID_INIT = 3,        // invalid initialization sequence (also: a version the server refuses)
    FATAL_TOO_MANY_CLIENTS = 4,
    FATAL_DEVICE_DEFINED = 128,    // 128..255: the device's own
};

// Control code of Error: the message was not carried out, the session goes on.
enum EError : std::uint8_t {
    ERROR_UNIDENTIFIED = 0,
    ERROR_UNKNOWN_TYPE = 1,
    ERROR_UNKNOWN_CONTROL = 2,
    ERROR_UNKNOWN_VENDOR_MESSAGE = 3,
    ERROR_TOO_LARGE = 4,
};

// AsyncLock: control code 1 asks for the lock (parameter: time-out in ms;
// payload empty for the exclusive lock, else the shared lock's name),
// 0 releases it (parameter: the MessageID of the last message sent).
constexpr std::uint8_t kLockRelease = 0;
constexpr std::uint8_t kLockRequest = 1;
// AsyncLockResponse to a request: 0 failure (time-out), 1 success, 3 error.
// To a release: 1 the exclusive lock was released, 2 a shared one, 3 error
// (no lock was held).
constexpr std::uint8_t kLockFailure = 0;
constexpr std::uint8_t kLockSuccess = 1;
constexpr std::uint8_t kLockReleasedExclusive = 1;
constexpr std::uint8_t kLockReleasedShared = 2;
constexpr std::uint8_t kLockError = 3;

// Control bit 0 of Data, DataEND, Trigger and AsyncStatusQuery.
constexpr std::uint8_t kRmtDelivered = 0x01;
// Control bit 0 of InitializeResponse and the device clear messages.
constexpr std::uint8_t kOverlapped = 0x01;

struct SHeader {
    std::uint8_t type = 0;
    std::uint8_t control = 0;
    std::uint32_t parameter = 0;
    std::uint64_t payloadLength = 0;

    EMessage Type() const { return static_cast<EMessage>(type); }
};

struct SMessage {
    SHeader header;
    std::string payload;

    EMessage Type() const { return header.Type(); }
};

// The 16 header bytes of a message; the payload follows it as is.
std::string EncodeHeader(EMessage type, std::uint8_t control, std::uint32_t parameter, std::uint64_t payloadLength);
std::string Encode(EMessage type, std::uint8_t control, std::uint32_t parameter, std::string_view payload = {});
// 8 bytes, big-endian: the payload of AsyncMaximumMessageSize and its response.
std::string EncodeSize(std::uint64_t size);
bool DecodeSize(std::string_view payload, std::uint64_t &size);

// The parameter of Initialize: our version and a two-letter vendor id.
std::uint32_t InitializeParameter(std::uint16_t version, const char vendor[2]);

std::uint32_t NextMessageId(std::uint32_t id);
// True when `id` was sent before `than` (MessageIDs wrap around).
bool IsOlderMessageId(std::uint32_t id, std::uint32_t than);

// A message type's name as IVI-6.1 writes it, for logs and errors.
const char *MessageName(std::uint8_t type);

// Cuts a byte stream into messages; fed any chunks, it yields the same
// messages. A payload above the limit is not kept: the decoder reports the
// header (TooLarge) and skips the payload, so the caller can answer with
// Error "message too large" and go on. A header without "HS" ends the
// stream (BadHeader): nothing after it can be trusted.
class CDecoder {
public:
    enum class EResult { NeedMore, Message, TooLarge, BadHeader };

    explicit CDecoder(std::uint64_t maxPayload) : m_maxPayload(maxPayload) {}
    void SetMaxPayload(std::uint64_t maxPayload) { m_maxPayload = maxPayload; }

    // Takes bytes of `data` (at most up to the end of the current message)
    // and says how many it took in `used`. Call again with the rest.
    EResult Feed(const char *data, std::size_t len, std::size_t &used);
    // The message (Message) or the header of the one skipped (TooLarge).
    SMessage &Current() { return m_message; }
    // Part of a message has been taken, the rest is awaited.
    bool MidMessage() const { return m_headerHave > 0 || m_skipping; }

private:
    std::uint64_t m_maxPayload;
    unsigned char m_headerBytes[kHeaderBytes] = {};
    std::size_t m_headerHave = 0;
    bool m_skipping = false;
    std::uint64_t m_payloadLeft = 0;
    SMessage m_message;
};

} // namespace hislip
