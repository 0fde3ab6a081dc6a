// Message framing and the IEEE 488.2 definite-length block.
#include "blockparser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qvsim::CMessageFramer;
using qvsim::SProgramMessage;

namespace {

// Data that holds what breaks naive parsers: line feeds, zeros, '#', ';', quotes.
std::string NastyData(std::size_t length)
{
    // The eleven bytes include a '#' directly followed by the digit '9', so a scanner that takes
    // data for a header would read a nine-digit length; there are also line feeds, a NUL byte, ';'
    // and both quote marks.
    static const char kPattern[] = {'\n', '\0', '#', '9', ';', '"', 'A', '\r', '\n', '\'', 'z'};
    std::string data;
    // Taking the index modulo the pattern size repeats the pattern until exactly length bytes are
    // produced.
    for (std::size_t i = 0; i < length; ++i)
        data += kPattern[i % sizeof kPattern];
    return data;
}

// The header is '#', then the number of digits in the length, then the length, e.g. 10 bytes gives
// "#210" and 0 bytes gives "#10".
std::string Block(const std::string &data)
{
    const std::string length = std::to_string(data.size());
    return "#" + std::to_string(length.size()) + length + data;
}

// All chunks are fed before any Next call, so every finished message has to stay queued in the
// framer until it is drained.
std::vector<std::string> FeedInChunks(const std::string &stream, std::size_t chunk, bool endAtLast)
{
    CMessageFramer framer;
    for (std::size_t pos = 0; pos < stream.size(); pos += chunk) {
        const std::size_t take = std::min(chunk, stream.size() - pos);
        // END is set only on the chunk that reaches the end of the stream, and only when endAtLast
        // asks for it.
        framer.Feed(stream.data() + pos, take, endAtLast && pos + take == stream.size());
    }
    std::vector<std::string> messages;
    SProgramMessage message;
    while (framer.Next(message))
        messages.push_back(message.text);
    return messages;
}

struct SBlockCase {
    const char *name;
    std::size_t dataLength;
    const char *header; // expected "#<n><len>"
};

class BlockLengthTest : public ::testing::TestWithParam<SBlockCase> {};

// Lengths where the header changes shape: 0 ("#10"), 9 ("#19"), 10 ("#210"),
// and a large one; every chunk size from 1 to 10 bytes, as clients split writes.
TEST_P(BlockLengthTest, DownloadMessageIsOneMessageWhateverTheChunks)
{
    const SBlockCase &c = GetParam();
    const std::string data = NastyData(c.dataLength);
    const std::string unit = "*CLS;:SYST:FWUP " + Block(data);
    // This checks that the case table and the Block helper agree before framing is tested, e.g.
    // 3145735 has seven digits, giving "#73145735".
    ASSERT_EQ(Block(data).substr(0, std::string(c.header).size()), c.header);
    // The second command after the block's line feed shows that the framer resumes normal framing
    // once the block has ended.
    const std::string stream = unit + "\n*IDN?\n";
    for (std::size_t chunk = 1; chunk <= 10; ++chunk) {
        if (c.dataLength > 100000 && chunk < 10)
            continue; // the large case runs once, byte-wise feeding adds nothing there
        const auto messages = FeedInChunks(stream, chunk, false);
        ASSERT_EQ(messages.size(), 2u) << "chunk " << chunk;
        // The terminating line feed is not part of the message text.
        EXPECT_EQ(messages[0], unit) << "chunk " << chunk;
        EXPECT_EQ(messages[1], "*IDN?");

        // The prefix before the block holds no '#', so find() lands on the block header.
        const qvsim::SBlock block = qvsim::ParseBlock(messages[0], messages[0].find('#'));
        ASSERT_TRUE(block.ok) << block.error;
        EXPECT_EQ(block.length, c.dataLength);
        EXPECT_EQ(messages[0].substr(block.dataOffset, block.length), data);
        // An end equal to the message size means nothing follows the block data.
        EXPECT_EQ(block.end, messages[0].size());
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, BlockLengthTest,
                         ::testing::Values(SBlockCase{"empty", 0, "#10"}, SBlockCase{"nine", 9, "#19"},
                                           SBlockCase{"ten", 10, "#210"}, SBlockCase{"large", 3 * 1024 * 1024 + 7, "#73145735"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MessageFramer, LineFeedAfterACompleteBlockEndsTheMessageWithoutEnd)
{
    // pyvisa-py sends a large write without END: the line feed must do.
    CMessageFramer framer;
    const std::string message = ":SYST:FWUP " + Block(NastyData(5000));
    // With END false, a block that is complete on its own still leaves the message open.
    framer.Feed(message.data(), message.size(), false);
    SProgramMessage out;
    EXPECT_FALSE(framer.Next(out)) << "no line feed after the block yet";
    EXPECT_EQ(framer.PendingBlockLength(), 5000u);
    EXPECT_EQ(framer.PendingBlockReceived(), 5000u);
    framer.Feed("\n", 1, false);
    ASSERT_TRUE(framer.Next(out));
    EXPECT_EQ(out.text, message);
}

TEST(MessageFramer, EndClosesAMessageWithoutLineFeedAndACutBlock)
{
    CMessageFramer framer;
    framer.Feed("*IDN?", 5, true);
    // The header announces 10 bytes but only 3 follow; END closes the message anyway, and
    // ParseBlock then rejects it.
    const std::string cut = ":SYST:FWUP #210abc";
    framer.Feed(cut.data(), cut.size(), true);
    SProgramMessage out;
    ASSERT_TRUE(framer.Next(out));
    EXPECT_EQ(out.text, "*IDN?");
    ASSERT_TRUE(framer.Next(out));
    EXPECT_EQ(out.text, cut);
    EXPECT_FALSE(qvsim::ParseBlock(out.text, out.text.find('#')).ok);
}

TEST(MessageFramer, LineFeedInsideBlockDataDoesNotEndTheMessage)
{
    // "#15" claims the next five bytes, so the five line feeds are data; only the line feed after
    // ";B" ends the message.
    const auto messages = FeedInChunks("A #15\n\n\n\n\n;B\n", 3, false);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "A #15\n\n\n\n\n;B");
}

TEST(MessageFramer, TooLargeMessageIsFlaggedNotKept)
{
    // With a 16-byte limit the message is still delivered, flagged as too large, and its text is
    // cut to at most 16 bytes.
    CMessageFramer framer(16);
    const std::string message = "SYST:FWUP " + Block(NastyData(100)) + "\n";
    framer.Feed(message.data(), message.size(), false);
    SProgramMessage out;
    ASSERT_TRUE(framer.Next(out));
    EXPECT_TRUE(out.tooLarge);
    EXPECT_LE(out.text.size(), 16u);
}

TEST(ParseBlock, RejectsBrokenHeadersWithAReason)
{
    struct SCase {
        std::string text;
        const char *reason;
    };
    // The cases cover a missing or non-digit count, fewer length digits than announced, a
    // non-digit among the length digits, and data shorter than announced; each reason is matched
    // as a substring of the error.
    const std::vector<SCase> cases = {
        {"#", "digit count"}, {"#x12", "digit count"}, {"#3", "cut short"},
        {"#21", "cut short"}, {"#2x1ab", "non-digit"}, {"#15abc", "holds 3 of 5"},
    };
    for (const auto &c : cases) {
        const qvsim::SBlock block = qvsim::ParseBlock(c.text, 0);
        EXPECT_FALSE(block.ok) << c.text;
        EXPECT_NE(block.error.find(c.reason), std::string::npos) << c.text << ": " << block.error;
    }
}

TEST(ParseBlock, IndefiniteBlockRunsToTheEnd)
{
    // "#0" has no length, so the data runs to the end of the text, line feed included: "abc\ndef"
    // is 7 bytes.
    const qvsim::SBlock block = qvsim::ParseBlock("#0abc\ndef", 0);
    ASSERT_TRUE(block.ok);
    EXPECT_EQ(block.length, 7u);
}

TEST(SplitProgramUnits, SemicolonsInsideStringsAndBlocksDoNotSplit)
{
    // "#13" claims the three semicolons that follow, so the split happens only at the fourth one;
    // semicolons inside "..." and '...' do not split either.
    const std::string message = "*CLS;:SYST:FWUP #13;;;;X \"a;b\";'c;d'";
    const auto units = qvsim::SplitProgramUnits(message);
    ASSERT_EQ(units.size(), 4u);
    EXPECT_EQ(units[0], "*CLS");
    EXPECT_EQ(units[1], ":SYST:FWUP #13;;;");
    EXPECT_EQ(units[2], "X \"a;b\"");
    EXPECT_EQ(units[3], "'c;d'");
}

TEST(AbbreviateBlocks, ReplacesBlockDataByItsLength)
{
    const std::string message = "*CLS;:SYST:FWUP " + Block(NastyData(1048576));
    EXPECT_EQ(qvsim::AbbreviateBlocks(message), "*CLS;:SYST:FWUP #71048576<1048576 bytes>");
    EXPECT_EQ(qvsim::AbbreviateBlocks("*IDN?"), "*IDN?");
    // Text that holds no block is also shortened, here to under 300 characters.
    EXPECT_LT(qvsim::AbbreviateBlocks(std::string(100000, 'x')).size(), 300u);
}

} // namespace
