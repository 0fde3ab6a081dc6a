// XDR encoding (RFC 4506) of the few types ONC RPC and VXI-11 use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qvvisa {

class XdrWriter {
public:
    void putUint(std::uint32_t v);
    void putInt(std::int32_t v) { putUint(static_cast<std::uint32_t>(v)); }
    void putBool(bool v) { putUint(v ? 1 : 0); }
    // Variable-length opaque data or string: length, bytes, zero padding to 4.
    void putOpaque(const void *data, std::size_t len);
    void putString(const std::string &s) { putOpaque(s.data(), s.size()); }
    const std::string &bytes() const { return m_out; }

private:
    std::string m_out;
};

// Reads from a buffer; every getter returns false once the data run out, so a
// short or garbled reply never reads past its end.
class XdrReader {
public:
    XdrReader(const char *data, std::size_t len) : m_data(data), m_len(len) {}
    explicit XdrReader(const std::string &s) : XdrReader(s.data(), s.size()) {}
    bool getUint(std::uint32_t &v);
    bool getInt(std::int32_t &v);
    bool getOpaque(std::string &out, std::size_t maxLen);
    bool skip(std::size_t n);
    std::size_t remaining() const { return m_len - m_pos; }

private:
    const char *m_data;
    std::size_t m_len;
    std::size_t m_pos = 0;
};

// Bytes of padding after `len` bytes of opaque data.
inline std::size_t xdrPadding(std::size_t len) { return (4 - len % 4) % 4; }

} // namespace qvvisa
