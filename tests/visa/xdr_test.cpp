// XDR and RPC record marking as the simulator and the VISA library share
// them: round trips, and short, lying or oversized data that must fail
// without reading past the end.
#include <oncrpc_const.h>
#include <xdr.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace qvrpc;

namespace {

// Each value becomes one byte, so 0xFF gives a single byte and zeros stay in the string; the tests
// use this to spell out exact wire bytes.
std::string Bytes(std::initializer_list<unsigned> values)
{
    std::string out;
    for (unsigned v : values)
        out += static_cast<char>(v);
    return out;
}

TEST(Xdr, RoundTripsAndPads)
{
    CXdrWriter w;
    w.U32(0x01020304);
    w.I32(-2);
    w.Bool(true);
    w.Opaque("inst0");
    w.Opaque("");
    // Three 4-byte words, then "inst0" as a length word plus 5 bytes padded to 8, then the empty
    // opaque as a zero length word alone: 4+4+4+12+4 = 28.
    ASSERT_EQ(w.Data().size(), 4u + 4 + 4 + (4 + 8) + 4);
    // -2 appears as two's complement FF FF FF FE, high byte first, and true is written as the word
    // 1.
    EXPECT_EQ(w.Data().substr(0, 12), Bytes({1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 1}));
    // The length word 5 comes first, then "inst0", then three zero bytes that pad it to a multiple
    // of four.
    EXPECT_EQ(w.Data().substr(12, 12), Bytes({0, 0, 0, 5, 'i', 'n', 's', 't', '0', 0, 0, 0}));

    CXdrReader r(w.Data());
    std::uint32_t u = 0, flag = 0;
    std::int32_t i = 0;
    std::string copied;
    // Seeded with text so the check below shows that Opaque replaced it with an empty view.
    std::string_view empty = "not empty";
    ASSERT_TRUE(r.U32(u));
    ASSERT_TRUE(r.I32(i));
    // Bool was written as a plain word, so it is read back with U32.
    ASSERT_TRUE(r.U32(flag));
    ASSERT_TRUE(r.Opaque(copied, 5));
    ASSERT_TRUE(r.Opaque(empty, 0));
    EXPECT_EQ(u, 0x01020304u);
    EXPECT_EQ(i, -2);
    EXPECT_EQ(flag, 1u);
    EXPECT_EQ(copied, "inst0");
    EXPECT_EQ(empty, "");
    EXPECT_EQ(r.Remaining(), 0u);
}

TEST(Xdr, OpaqueIsPaddedToFourBytes)
{
    // Lengths 0 to 8 cover every remainder mod 4 twice; for example, length 5 gives 4+5+3 = 12
    // bytes.
    for (std::size_t length = 0; length <= 8; ++length) {
        CXdrWriter w;
        w.Opaque(std::string(length, 'x'));
        EXPECT_EQ(w.Data().size(), 4 + length + XdrPadding(length)) << length;
        EXPECT_EQ(w.Data().size() % 4, 0u) << length;
        // The search starts after the data and covers only the padding, so npos means every pad
        // byte is zero.
        EXPECT_EQ(w.Data().find_first_not_of('\0', 4 + length), std::string::npos) << "padding is zeros";
    }
}

TEST(Xdr, RestIsWhatFollowsTheReadPart)
{
    // The first word reads as 7, but Rest is only the unread "args" after it.
    const std::string data = Bytes({0, 0, 0, 7, 'a', 'r', 'g', 's'});
    CXdrReader r(data);
    std::uint32_t first = 0;
    ASSERT_TRUE(r.U32(first));
    EXPECT_EQ(r.Rest(), "args");
}

struct SBadRead {
    const char *name;
    std::string data;
    std::size_t maxLength; // 0: read a word, not an opaque
};

TEST(Xdr, ShortOrLyingDataNeverReadsPastTheEnd)
{
    // "without its padding" holds all 5 data bytes but not the 3 pad bytes and still must fail; in
    // "near 2^32" the cap allows any length, so only the check against the bytes present stops the
    // read.
    const SBadRead cases[] = {
        {"cut word", Bytes({0, 1}), 0},
        {"empty data", "", 0},
        {"opaque claims more than there is", Bytes({0, 0, 0, 0x10, 'a', 'b', 'c', 'd'}), 100},
        {"opaque above its cap", Bytes({0, 0, 0, 8, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}), 4},
        {"opaque without its padding", Bytes({0, 0, 0, 5, 'i', 'n', 's', 't', '0'}), 100},
        {"opaque length near 2^32", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c', 'd'}), ~std::size_t(0)},
        {"opaque length word cut", Bytes({0, 0, 0}), 100},
    };
    for (const SBadRead &c : cases) {
        CXdrReader r(c.data);
        if (c.maxLength == 0) {
            std::uint32_t u = 0;
            std::int32_t i = 0;
            EXPECT_FALSE(r.U32(u)) << c.name;
            EXPECT_FALSE(r.I32(i)) << c.name;
        } else {
            std::string_view view;
            // Seeded so the check below shows that a failed read leaves the string output
            // unchanged.
            std::string copy = "untouched";
            EXPECT_FALSE(r.Opaque(view, c.maxLength)) << c.name;
            EXPECT_FALSE(r.Opaque(copy, c.maxLength)) << c.name;
            EXPECT_EQ(copy, "untouched") << c.name;
        }
        // Both reads in a case start at the same place, because the first failure consumed
        // nothing.
        EXPECT_EQ(r.Remaining(), c.data.size()) << c.name << ": a failed read consumes nothing";
    }
}

TEST(Xdr, OpaqueExactlyAtItsCapIsAccepted)
{
    // The length 4 equals the cap of 4, so the cap is inclusive, and 4 bytes need no padding.
    const std::string data = Bytes({0, 0, 0, 4, 'a', 'b', 'c', 'd'});
    CXdrReader r(data);
    std::string_view view;
    ASSERT_TRUE(r.Opaque(view, 4));
    EXPECT_EQ(view, "abcd");
}

// A stream held in memory; reads fail once it runs dry, like a closed socket.
class CFakeStream {
public:
    explicit CFakeStream(std::string data) : m_data(std::move(data)) {}
    ReadExactFn Reader()
    {
        // The lambda captures this, so the stream must outlive the reader, and every reader shares
        // one position.
        return [this](void *out, std::size_t length) {
            // m_pos only grows after this check passes, so it never exceeds the size and the
            // subtraction cannot wrap; a short read consumes nothing.
            if (m_data.size() - m_pos < length)
                return false;
            std::memcpy(out, m_data.data() + m_pos, length);
            m_pos += length;
            return true;
        };
    }
    std::size_t Consumed() const { return m_pos; }

private:
    std::string m_data;
    std::size_t m_pos = 0;
};

// Gives the 4-byte big-endian mark word exactly as it appears on the stream.
std::string Mark(std::size_t length, bool last)
{
    CXdrWriter w;
    w.U32(FragmentMark(length, last));
    return w.Data();
}

TEST(RecordMarking, FragmentMarkCarriesLengthAndLastBit)
{
    // The high bit flags the last fragment and the low 31 bits hold the length, so
    // kMaxFragmentBytes fills them as 0x7FFFFFFF.
    EXPECT_EQ(FragmentMark(5, true), 0x80000005u);
    EXPECT_EQ(FragmentMark(5, false), 5u);
    EXPECT_EQ(FragmentMark(kMaxFragmentBytes, false), 0x7FFFFFFFu);
}

struct SRecordCase {
    const char *name;
    std::string stream;
    std::size_t maxRecordBytes;
    ERecordRead expected;
    std::string record; // when Complete
};

TEST(RecordMarking, ReadsWholeRecordsAndStopsOnBadOnes)
{
    // The limit counts the sum of all fragments: 3+2 = 5 fits a limit of 5, 3+3 = 6 does not. An
    // empty fragment may sit between others.
    const SRecordCase cases[] = {
        {"one fragment", Mark(5, true) + "hello", 100, ERecordRead::Complete, "hello"},
        {"three fragments", Mark(2, false) + "he" + Mark(0, false) + Mark(3, true) + "llo", 100,
         ERecordRead::Complete, "hello"},
        {"empty record", Mark(0, true), 100, ERecordRead::Complete, ""},
        {"exactly the limit", Mark(3, false) + "hel" + Mark(2, true) + "lo", 5, ERecordRead::Complete, "hello"},
        {"one byte over the limit", Mark(3, false) + "hel" + Mark(3, true) + "lo!", 5, ERecordRead::TooLarge, ""},
        {"huge fragment announced", Mark(kMaxFragmentBytes, true) + "x", 1 << 20, ERecordRead::TooLarge, ""},
        {"stream ends inside a fragment", Mark(5, true) + "hel", 100, ERecordRead::StreamFailed, ""},
        {"stream ends inside a mark", Mark(2, false) + "he" + std::string(2, '\0'), 100,
         ERecordRead::StreamFailed, ""},
        {"stream ends before the last fragment", Mark(2, false) + "he", 100, ERecordRead::StreamFailed, ""},
    };
    for (const SRecordCase &c : cases) {
        CFakeStream stream(c.stream);
        // Seeded so that on Complete the comparison shows the record was replaced, not appended
        // to.
        std::string record = "left over from before";
        EXPECT_EQ(ReadRecord(stream.Reader(), record, c.maxRecordBytes), c.expected) << c.name;
        if (c.expected == ERecordRead::Complete) {
            EXPECT_EQ(record, c.record) << c.name;
            EXPECT_EQ(stream.Consumed(), c.stream.size()) << c.name;
        }
    }
}

TEST(RecordMarking, OversizedFragmentIsRefusedBeforeItsDataIsRead)
{
    CFakeStream stream(Mark(1000, true) + std::string(1000, 'x'));
    std::string record;
    EXPECT_EQ(ReadRecord(stream.Reader(), record, 999), ERecordRead::TooLarge);
    // Only the 4-byte mark was read: the announced 1000 bytes exceed the 999 limit, so the data
    // stays unread.
    EXPECT_EQ(stream.Consumed(), 4u);
}

TEST(RecordMarking, ConsecutiveRecordsAreReadOneAtATime)
{
    // The second call goes on from where the first stopped, just after record "one".
    CFakeStream stream(Mark(3, true) + "one" + Mark(3, true) + "two");
    std::string record;
    ASSERT_EQ(ReadRecord(stream.Reader(), record, 100), ERecordRead::Complete);
    EXPECT_EQ(record, "one");
    ASSERT_EQ(ReadRecord(stream.Reader(), record, 100), ERecordRead::Complete);
    EXPECT_EQ(record, "two");
}

} // namespace
