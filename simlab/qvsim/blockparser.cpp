/*
 * Splits a byte stream into program messages with a per-character state machine, then offers
 * helpers that parse a definite-length block, split a message into program units and shorten it
 * for a log. Feed hands each byte to FeedOne, except in BlockData, where FeedBlockData takes a
 * whole run of data bytes at once. Append collects the text and counts the pending bytes. Complete
 * moves the finished message onto a queue that Next drains oldest first. SkipToken is shared by
 * the splitter and the abbreviator, so both step over strings and blocks in the same way.
 */
#include "blockparser.h"

#include <algorithm>

namespace qvsim {

namespace {
// The abbreviated text stops growing near this many characters, and "..." marks that something was
// left out.
constexpr std::size_t kMaxLoggedMessageChars = 240;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
} // namespace

CMessageFramer::CMessageFramer(std::size_t maxMessageBytes) : m_maxMessageBytes(maxMessageBytes) {}

// Clears the parse state and the message that has begun, but keeps the queue of completed
// messages, so Next still returns them; Complete relies on this.
void CMessageFramer::Reset()
{
    m_state = EState::Text;
    m_quote = 0;
    m_headerDigitsLeft = 0;
    m_headerValue = 0;
    m_blockLength = 0;
    m_blockRemaining = 0;
    m_pendingBytes = 0;
    m_current = SProgramMessage();
}

// Every byte is counted in m_pendingBytes, even once the message is tooLarge, so Feed's END check
// still sees it. After the cap is hit nothing more is kept. Example: with a cap of 10 and 8 bytes
// kept, appending 3 gives 11 > 10, so the message is marked tooLarge and stays at 8 bytes.
void CMessageFramer::Append(const char *data, std::size_t len)
{
    m_pendingBytes += len;
    if (m_current.tooLarge)
        return;
    if (m_current.text.size() + len > m_maxMessageBytes) {
        m_current.tooLarge = true;
        return;
    }
    m_current.text.append(data, len);
}

// The message is moved out before Reset, because Reset replaces m_current with an empty one.
void CMessageFramer::Complete()
{
    SProgramMessage done = std::move(m_current);
    Reset();
    m_complete.push_back(std::move(done));
}

// Takes no more than the block still lacks and returns the count, so the caller feeds the rest as
// text. Example: with 5 bytes remaining and 8 given, 5 are taken, the state returns to Text, and
// the other 3 are parsed normally, where a line feed ends the message.
std::size_t CMessageFramer::FeedBlockData(const char *data, std::size_t len)
{
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(len, m_blockRemaining));
    Append(data, take);
    m_blockRemaining -= take;
    if (m_blockRemaining == 0)
        m_state = EState::Text;
    return take;
}

void CMessageFramer::FeedOne(char c)
{
    switch (m_state) {
    case EState::Text:
    // An indefinite "#0" block runs until a line feed. In that state quotes and '#' lose their
    // meaning, because those checks need Text.
    case EState::Indefinite:
        if (c == '\n') {
            Complete();
            return;
        }
        Append(&c, 1);
        if (m_state == EState::Text && (c == '"' || c == '\'')) {
            m_quote = c;
            m_state = EState::Quote;
        } else if (m_state == EState::Text && c == '#') {
            m_state = EState::Hash;
        }
        return;
    case EState::Quote:
        // A line feed ends the message even inside an unclosed string, so a
        // client that forgot a quote cannot make the device wait forever.
        if (c == '\n') {
            Complete();
            return;
        }
        Append(&c, 1);
        if (c == m_quote)
            m_state = EState::Text;
        return;
    case EState::Hash:
        if (c == '0') {
            Append(&c, 1);
            m_state = EState::Indefinite;
        } else if (c >= '1' && c <= '9') {
            Append(&c, 1);
            // The digit after '#' says how many length digits follow. Example: "#3100" reads 3
            // digits, giving a length of 100, then 100 data bytes.
            m_headerDigitsLeft = c - '0';
            m_headerValue = 0;
            m_state = EState::HeaderDigits;
        } else {
            // "#H1F" and friends are numbers in other bases, not blocks.
            m_state = EState::Text;
            // The '#' is already kept; the character is fed again in Text state, so a line feed
            // still ends the message.
            FeedOne(c);
        }
        return;
    case EState::HeaderDigits:
        if (!IsDigit(c)) {
            // A broken header: leave it to the device to reject the unit.
            m_state = EState::Text;
            FeedOne(c);
            return;
        }
        Append(&c, 1);
        // There are at most nine digits, so the value stays below 10^9.
        m_headerValue = m_headerValue * 10 + static_cast<std::uint64_t>(c - '0');
        if (--m_headerDigitsLeft == 0) {
            m_blockLength = m_headerValue;
            m_blockRemaining = m_blockLength;
            // A declared length of 0 ("#10") has no data and goes straight back to text.
            m_state = m_blockLength > 0 ? EState::BlockData : EState::Text;
        }
        return;
    case EState::BlockData:
        FeedBlockData(&c, 1);
        return;
    }
}

void CMessageFramer::Feed(const char *data, std::size_t len, bool end)
{
    std::size_t pos = 0;
    while (pos < len) {
        // Block data is consumed in runs, so any line feed inside it is kept as data.
        if (m_state == EState::BlockData)
            pos += FeedBlockData(data + pos, len - pos);
        else
            FeedOne(data[pos++]);
    }
    // END closes whatever has begun, also a block cut short: the device then
    // finds the block incomplete and says so.
    if (end && m_pendingBytes > 0)
        Complete();
}

bool CMessageFramer::Next(SProgramMessage &message)
{
    if (m_complete.empty())
        return false;
    message = std::move(m_complete.front());
    m_complete.pop_front();
    return true;
}

// Example: "#15abcde" at pos 0 gives 1 digit, length 5, dataOffset 3 and end 8.
SBlock ParseBlock(std::string_view text, std::size_t pos)
{
    SBlock block;
    if (pos >= text.size() || text[pos] != '#') {
        block.error = "block does not start with '#'";
        return block;
    }
    // A '#' not followed by a digit, such as a number in another base, is reported as no block.
    if (pos + 1 >= text.size() || !IsDigit(text[pos + 1])) {
        block.error = "block header lacks its digit count";
        return block;
    }
    const std::size_t digits = static_cast<std::size_t>(text[pos + 1] - '0');
    // "#0" always succeeds and takes everything to the end of the text.
    if (digits == 0) {
        block.ok = true;
        block.dataOffset = pos + 2;
        block.length = text.size() - block.dataOffset;
        block.end = text.size();
        return block;
    }
    if (pos + 2 + digits > text.size()) {
        block.error = "block header is cut short";
        return block;
    }
    std::uint64_t length = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const char c = text[pos + 2 + i];
        if (!IsDigit(c)) {
            block.error = "block length holds a non-digit";
            return block;
        }
        length = length * 10 + static_cast<std::uint64_t>(c - '0');
    }
    block.dataOffset = pos + 2 + digits;
    block.length = length;
    // The length is compared with the room left, not added to dataOffset, so a huge declared
    // length cannot overflow.
    if (length > text.size() - block.dataOffset) {
        block.error = "block holds " + std::to_string(text.size() - block.dataOffset) + " of " +
                      std::to_string(length) + " declared bytes";
        return block;
    }
    block.end = block.dataOffset + static_cast<std::size_t>(length);
    block.ok = true;
    return block;
}

namespace {
// Where the token that starts at pos ends: past a quoted string or a block.
std::size_t SkipToken(std::string_view text, std::size_t pos)
{
    const char c = text[pos];
    // An unclosed string runs to the end of the message.
    if (c == '"' || c == '\'') {
        const std::size_t close = text.find(c, pos + 1);
        return close == std::string_view::npos ? text.size() : close + 1;
    }
    if (c == '#' && pos + 1 < text.size() && IsDigit(text[pos + 1])) {
        const SBlock block = ParseBlock(text, pos);
        if (block.ok)
            return block.end;
        // A broken block only skips its '#', so the characters after it, semicolons included, are
        // scanned as ordinary text.
        if (text[pos + 1] != '0')
            return pos + 1;
        return text.size();
    }
    return pos + 1;
}
} // namespace

// Example: "A;B" gives "A" and "B". A trailing ";" leaves an empty last unit, and an empty message
// gives one empty unit.
std::vector<std::string_view> SplitProgramUnits(std::string_view message)
{
    std::vector<std::string_view> units;
    std::size_t start = 0;
    std::size_t pos = 0;
    while (pos < message.size()) {
        if (message[pos] == ';') {
            units.push_back(message.substr(start, pos - start));
            start = ++pos;
            continue;
        }
        pos = SkipToken(message, pos);
    }
    units.push_back(message.substr(start));
    return units;
}

std::string AbbreviateBlocks(std::string_view message)
{
    std::string out;
    std::size_t pos = 0;
    // The cap is checked before each token, so one long token can overshoot it; the resize below
    // cuts the text back.
    while (pos < message.size() && out.size() < kMaxLoggedMessageChars) {
        const std::size_t next = SkipToken(message, pos);
        // Only a block token spans more than one character after a '#'. Its header is kept and its
        // data becomes a count; example: "#3100" and 100 bytes become "#3100<100 bytes>".
        if (message[pos] == '#' && next > pos + 1) {
            const SBlock block = ParseBlock(message, pos);
            out.append(message.substr(pos, block.dataOffset - pos));
            out += "<" + std::to_string(next - block.dataOffset) + " bytes>";
        } else {
            out.append(message.substr(pos, next - pos));
        }
        pos = next;
    }
    if (out.size() > kMaxLoggedMessageChars) {
        out.resize(kMaxLoggedMessageChars);
        out += "...";
    } else if (pos < message.size()) {
        out += "...";
    }
    return out;
}

} // namespace qvsim
