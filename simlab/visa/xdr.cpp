/*
 * Encodes and decodes XDR as big-endian 32-bit words and length-prefixed opaque data padded to 4
 * bytes. The writer appends to its own string. The reader walks a borrowed buffer with a position,
 * and every getter checks the bytes left before it reads.
 */
#include "xdr.h"

#include <cstring>

namespace qvvisa {

void XdrWriter::putUint(std::uint32_t v) {
    // Most significant byte first: 0x01020304 is written as 01 02 03 04.
    const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
    m_out.append(b, 4);
}

void XdrWriter::putOpaque(const void *data, std::size_t len) {
    putUint(static_cast<std::uint32_t>(len));
    m_out.append(static_cast<const char *>(data), len);
    // For len 5, xdrPadding gives 3 zero bytes, so the next item starts on a multiple of 4.
    m_out.append(xdrPadding(len), '\0');
}

bool XdrReader::getUint(std::uint32_t &v) {
    if (remaining() < 4)
        return false;
    const auto *p = reinterpret_cast<const unsigned char *>(m_data + m_pos);
    v = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
    m_pos += 4;
    return true;
}

bool XdrReader::getInt(std::int32_t &v) {
    std::uint32_t u;
    if (!getUint(u))
        return false;
    // The same bits are read as signed, so 0xFFFFFFFF gives -1.
    v = static_cast<std::int32_t>(u);
    return true;
}

bool XdrReader::getOpaque(std::string &out, std::size_t maxLen) {
    std::uint32_t len;
    // A length larger than maxLen or than the bytes left fails before anything is copied.
    if (!getUint(len) || len > maxLen || len > remaining())
        return false;
    out.assign(m_data + m_pos, len);
    m_pos += len;
    // The pad bytes are skipped unchecked. If the buffer ends inside them, this returns false,
    // though out already holds the data.
    return skip(xdrPadding(len));
}

bool XdrReader::skip(std::size_t n) {
    if (remaining() < n)
        return false;
    m_pos += n;
    return true;
}

} // namespace qvvisa
