// The simulator's message framing and block parsing.
// Input: one settings byte (low nibble: how the stream is cut into writes;
// bit 4: a small message limit), then the byte stream a client sends.
// Checks: the cut does not change the messages (nor which are too large), every byte is accounted for,
// program units join back into their message, a parsed block lies inside its
// message, and the log form of a message stays short.
#include "check.h"

#include "blockparser.h"

#include <cstdint>
#include <string>
#include <vector>

using qvsim::CMessageFramer;
using qvsim::SProgramMessage;

namespace {

constexpr std::size_t kSmallLimit = 48;
constexpr std::size_t kMaxLogChars = 240;

std::vector<SProgramMessage> Drain(CMessageFramer &framer)
{
    std::vector<SProgramMessage> messages;
    SProgramMessage message;
    while (framer.Next(message))
        messages.push_back(message);
    return messages;
}

bool Same(const std::vector<SProgramMessage> &a, const std::vector<SProgramMessage> &b)
{
    if (a.size() != b.size())
        return false;
    // What is kept of a message that was too large depends on where the
    // writes ended; the device never reads it, it answers with an error.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].tooLarge != b[i].tooLarge || (!a[i].tooLarge && a[i].text != b[i].text))
            return false;
    return true;
}

void CheckBlocksAt(std::string_view text)
{
    for (std::size_t pos = text.find('#'); pos != std::string_view::npos; pos = text.find('#', pos + 1)) {
        const qvsim::SBlock block = qvsim::ParseBlock(text, pos);
        if (!block.ok) {
            FUZZ_CHECK(!block.error.empty());
            continue;
        }
        FUZZ_CHECK(block.dataOffset >= pos + 2 && block.dataOffset <= block.end);
        FUZZ_CHECK(block.end <= text.size());
        FUZZ_CHECK(block.end - block.dataOffset == block.length);
        const std::size_t digits = static_cast<std::size_t>(text[pos + 1] - '0');
        FUZZ_CHECK(digits == 0 ? block.end == text.size() : block.dataOffset == pos + 2 + digits);
    }
}

void CheckUnits(std::string_view text)
{
    const std::vector<std::string_view> units = qvsim::SplitProgramUnits(text);
    FUZZ_CHECK(!units.empty());
    std::string joined;
    for (std::size_t i = 0; i < units.size(); ++i) {
        FUZZ_CHECK(units[i].data() >= text.data() && units[i].data() + units[i].size() <= text.data() + text.size());
        joined += (i ? ";" : "");
        joined.append(units[i]);
    }
    FUZZ_CHECK(joined == text);
}

void CheckAbbreviation(std::string_view text)
{
    const std::string shortened = qvsim::AbbreviateBlocks(text);
    FUZZ_CHECK(shortened.size() <= kMaxLogChars + 3);
    if (text.find('#') == std::string_view::npos) {
        const std::string expected =
            text.size() <= kMaxLogChars ? std::string(text) : std::string(text.substr(0, kMaxLogChars)) + "...";
        FUZZ_CHECK(shortened == expected);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const unsigned cutSeed = data[0] & 0x0f;
    const std::size_t limit = (data[0] & 0x10) ? kSmallLimit : CMessageFramer::kDefaultMaxMessageBytes;
    const char *stream = reinterpret_cast<const char *>(data + 1);
    const std::size_t length = size - 1;

    CMessageFramer whole(limit);
    whole.Feed(stream, length, false);
    CMessageFramer cut(limit);
    std::uint32_t state = cutSeed * 2654435761u + 1;
    for (std::size_t pos = 0; pos < length;) {
        state = state * 1103515245u + 12345u;
        const std::size_t take = std::min<std::size_t>(1 + (state >> 16) % 7, length - pos);
        cut.Feed(stream + pos, take, false);
        pos += take;
    }
    FUZZ_CHECK(whole.PendingBytes() == cut.PendingBytes());
    FUZZ_CHECK(whole.PendingBlockLength() == cut.PendingBlockLength());
    FUZZ_CHECK(whole.PendingBlockReceived() <= whole.PendingBlockLength());

    std::vector<SProgramMessage> messages = Drain(whole);
    FUZZ_CHECK(Same(messages, Drain(cut)));

    // Every byte is in a message, its line feed, or the message still pending.
    std::uint64_t accounted = whole.PendingBytes();
    bool cutShort = false;
    for (const auto &message : messages) {
        accounted += message.text.size() + 1;
        cutShort = cutShort || message.tooLarge;
        FUZZ_CHECK(message.text.size() <= limit);
    }
    if (!cutShort)
        FUZZ_CHECK(accounted == length);

    // END closes what has begun, and only that.
    const std::uint64_t pending = whole.PendingBytes();
    whole.Feed(nullptr, 0, true);
    const std::vector<SProgramMessage> last = Drain(whole);
    FUZZ_CHECK(last.size() == (pending > 0 ? 1u : 0u));
    FUZZ_CHECK(whole.PendingBytes() == 0);
    messages.insert(messages.end(), last.begin(), last.end());

    for (const auto &message : messages) {
        CheckBlocksAt(message.text);
        CheckUnits(message.text);
        CheckAbbreviation(message.text);
    }
    // The parsers see raw text as well, not only what the framer lets through.
    const std::string_view raw(stream, length);
    CheckBlocksAt(raw);
    CheckUnits(raw);
    CheckAbbreviation(raw);
    return 0;
}
