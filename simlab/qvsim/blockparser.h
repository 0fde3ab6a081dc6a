// Message framing for SCPI devices: where a program message ends, and how
// the IEEE 488.2 definite-length arbitrary block inside it is laid out.
//
// Nothing here knows about devices or transports: the transports feed bytes
// (with the END flag where the transport has one), the device model takes
// complete messages and splits them into program units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace qvsim {

// One complete program message, without its terminating line feed.
struct SProgramMessage {
    std::string text;
    // The message was longer than the framer keeps; its text is cut short and
    // the device answers it with an error instead of executing it.
    bool tooLarge = false;
};

// Splits a byte stream into program messages. A message ends at a line feed
// that is not inside a quoted string or an arbitrary block, or at END
// (VXI-11's END flag, USBTMC's EOM bit). Real clients do not always set END
// after a large write (pyvisa-py sets it only on the last 1024 bytes or less),
// so the line feed after a complete block must end the message on its own.
class CMessageFramer {
public:
    static constexpr std::size_t kDefaultMaxMessageBytes = 256u * 1024u * 1024u;

    explicit CMessageFramer(std::size_t maxMessageBytes = kDefaultMaxMessageBytes);

    void Feed(const char *data, std::size_t len, bool end);
    bool Next(SProgramMessage &message);

    // Bytes of the message that has begun but is not complete yet.
    std::uint64_t PendingBytes() const { return m_pendingBytes; }
    // Declared data length of the block now being received, 0 when none.
    std::uint64_t PendingBlockLength() const { return m_blockLength; }
    // Data bytes of that block received so far.
    std::uint64_t PendingBlockReceived() const { return m_blockLength - m_blockRemaining; }
    // Drops the message that has begun (a dropped connection).
    void Reset();

private:
    enum class EState { Text, Quote, Hash, HeaderDigits, BlockData, Indefinite };

    void Append(const char *data, std::size_t len);
    void Complete();
    std::size_t FeedBlockData(const char *data, std::size_t len);
    void FeedOne(char c);

    std::size_t m_maxMessageBytes;
    EState m_state = EState::Text;
    char m_quote = 0;
    int m_headerDigitsLeft = 0;
    std::uint64_t m_headerValue = 0; // length digits read so far
    std::uint64_t m_blockLength = 0;
    std::uint64_t m_blockRemaining = 0;
    std::uint64_t m_pendingBytes = 0;
    SProgramMessage m_current;
    std::deque<SProgramMessage> m_complete;
};

// A definite-length arbitrary block found at a position of a message.
struct SBlock {
    bool ok = false;
    std::string error;          // why it is not a valid block, when !ok
    std::size_t dataOffset = 0; // where the data starts in the message
    std::uint64_t length = 0;   // declared data length
    std::size_t end = 0;        // first position after the data
};

// Parses "#<n><len><data>" starting at text[pos] (IEEE 488.2 7.7.6.2).
// "#0" (indefinite length) runs to the end of the message.
SBlock ParseBlock(std::string_view text, std::size_t pos);

// Splits a message into program units at semicolons that are outside quoted
// strings and blocks. The units keep their own white space.
std::vector<std::string_view> SplitProgramUnits(std::string_view message);

// Shortens a message for a log: every block becomes "#<n><len><N bytes>".
std::string AbbreviateBlocks(std::string_view message);

} // namespace qvsim
