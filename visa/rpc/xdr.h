// XDR encoding (RFC 4506) of the few types ONC RPC and VXI-11 use, and the
// record marking of RPC on a stream. Knows nothing of sockets: reading and
// writing bytes is the caller's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qvrpc {

class CXdrWriter {
public:
    void U32(std::uint32_t value);
    void I32(std::int32_t value) { U32(static_cast<std::uint32_t>(value)); }
    void Bool(bool value) { U32(value ? 1 : 0); }
    // Variable-length opaque data or string: length, bytes, zero padding to 4.
    void Opaque(std::string_view bytes);
    const std::string &Data() const { return m_data; }

private:
    std::string m_data;
};

// Reads from a buffer the caller keeps alive. Every getter returns false, and
// consumes nothing, when the data run out or an opaque is longer than its cap,
// so a short or lying message never reads past its end.
class CXdrReader {
public:
    explicit CXdrReader(std::string_view data) : m_data(data) {}
    bool U32(std::uint32_t &value);
    bool I32(std::int32_t &value);
    // Fails when the declared length is above maxLength or, with its padding,
    // beyond the data. The view points into the reader's buffer.
    bool Opaque(std::string_view &bytes, std::size_t maxLength);
    bool Opaque(std::string &bytes, std::size_t maxLength);
    std::size_t Remaining() const { return m_data.size() - m_pos; }
    // What is left, e.g. a procedure's arguments after the call header.
    std::string_view Rest() const { return m_data.substr(m_pos); }

private:
    std::string_view m_data;
    std::size_t m_pos = 0;
};

// Bytes of padding after `length` bytes of opaque data.
inline std::size_t XdrPadding(std::size_t length) { return (4 - length % 4) % 4; }

// The record-marking word in front of a fragment of `length` bytes
// (at most kMaxFragmentBytes).
std::uint32_t FragmentMark(std::size_t length, bool last);

enum class ERecordRead { Complete, StreamFailed, TooLarge };

// Reads exactly `length` bytes into `data`; false when the stream failed
// (the caller keeps the reason, e.g. a time-out or end of file).
using ReadExactFn = std::function<bool(void *data, std::size_t length)>;

// Reads all fragments of one record into `record`. Stops with TooLarge, before
// reading the fragment, once the record would grow beyond maxRecordBytes.
ERecordRead ReadRecord(const ReadExactFn &readExact, std::string &record, std::size_t maxRecordBytes);

} // namespace qvrpc
