/*
 * Encodes and decodes XDR words and opaques and reads record-marked RPC records. CXdrWriter
 * appends big-endian words to a growing string; CXdrReader walks a borrowed view with a position,
 * checking Remaining before each read. ReadRecord pulls each fragment through the caller's
 * readExact callback and appends it until the last-fragment bit.
 */
#include "xdr.h"

#include "oncrpc_const.h"

namespace qvrpc {

namespace {
std::uint32_t BigEndianWord(const unsigned char *p)
{
    // Most significant byte first: 00 00 01 02 gives 258. The caller must have four readable
    // bytes.
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
} // namespace

void CXdrWriter::U32(std::uint32_t value)
{
    // Each cast keeps the low eight bits of its shift, so 0x0607AF is written 00 06 07 AF.
    const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    m_data.append(bytes, 4);
}

void CXdrWriter::Opaque(std::string_view bytes)
{
    U32(static_cast<std::uint32_t>(bytes.size()));
    m_data.append(bytes);
    // Five bytes of data get three zero bytes, twelve bytes in all with the length word.
    m_data.append(XdrPadding(bytes.size()), '\0');
}

bool CXdrReader::U32(std::uint32_t &value)
{
    if (Remaining() < 4)
        return false;
    value = BigEndianWord(reinterpret_cast<const unsigned char *>(m_data.data() + m_pos));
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
    const std::size_t start = m_pos;
    std::uint32_t length = 0;
    if (!U32(length))
        return false;
    // The length is checked against the data before padding is added, so a
    // length near 2^32 cannot wrap around on a 32-bit size_t.
    if (length > maxLength || length > Remaining() || XdrPadding(length) > Remaining() - length) {
        // Rewinding past the length word keeps the promise that a failed read consumes nothing.
        m_pos = start;
        return false;
    }
    bytes = m_data.substr(m_pos, length);
    // Skips the padding as well, so the next read starts on a four-byte boundary.
    m_pos += length + XdrPadding(length);
    return true;
}

bool CXdrReader::Opaque(std::string &bytes, std::size_t maxLength)
{
    std::string_view view;
    if (!Opaque(view, maxLength))
        return false;
    // Copies out of the borrowed buffer, so the string outlives it.
    bytes.assign(view);
    return true;
}

std::uint32_t FragmentMark(std::size_t length, bool last)
{
    // Forty bytes as the last fragment give the word 0x80000028.
    return static_cast<std::uint32_t>(length & kMaxFragmentBytes) | (last ? kLastFragment : 0u);
}

ERecordRead ReadRecord(const ReadExactFn &readExact, std::string &record, std::size_t maxRecordBytes)
{
    record.clear();
    for (;;) {
        unsigned char header[4];
        if (!readExact(header, sizeof header))
            return ERecordRead::StreamFailed;
        const std::uint32_t mark = BigEndianWord(header);
        const std::size_t length = mark & ~kLastFragment;
        // record.size() never exceeds maxRecordBytes, so the subtraction cannot wrap. A partial
        // record stays in record when this or a read fails.
        if (length > maxRecordBytes - record.size())
            return ERecordRead::TooLarge;
        const std::size_t start = record.size();
        record.resize(start + length);
        // Zero-length fragments are legal and skip the read.
        if (length > 0 && !readExact(record.data() + start, length))
            return ERecordRead::StreamFailed;
        if (mark & kLastFragment)
            return ERecordRead::Complete;
    }
}

} // namespace qvrpc
