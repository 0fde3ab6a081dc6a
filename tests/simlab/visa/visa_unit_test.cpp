// Pure parts of the VISA library: find expressions, resource strings and the
// read loop. No simulator, no sockets. XDR is tested on its own, in tests/visa.
#include "find_expr.h"
#include "read_loop.h"
#include "resource_name.h"

#include <gtest/gtest.h>

#include <deque>

using namespace qvvisa;

namespace {

struct MatchCase {
    const char *expr;
    const char *resource;
    bool matches;
};

// The table pins down the match rules: matching ignores letter case, "?" is exactly one character,
// "[...]" is a set with ranges and "^" for negation, "(a|b)" is an alternation, "+" means one or
// more, a backslash makes the next character literal, and "$" is an ordinary character as well.
TEST(FindExpression, MatchesLikeVisa) {
    const MatchCase cases[] = {
        {"USB[0-9]*::?*INSTR", "USB0::0x3E71::0x0123::100002::INSTR", true},
        {"USB[0-9]*::?*INSTR", "USB::0x3E71::0x0123::100002::INSTR", true},
        {"USB[0-9]*::?*INSTR", "usb12::0x3e71::0x0123::100002::instr", true},
        {"USB[0-9]*::?*INSTR", "USB0::0x3E71::0x0123::100002::RAW", false},
        {"USB[0-9]*::?*INSTR", "TCPIP0::127.0.20.1::inst0::INSTR", false},
        {"USB[0-9]*::?*INSTR", "USB0::INSTR", true}, // "?*" is any run of characters, the empty one too
        {"TCPIP[0-9]*::?*", "TCPIP0::127.0.20.1::inst0::INSTR", true},
        {"TCPIP[0-9]*::?*", "TCPIP::host::5025::SOCKET", true},
        {"TCPIP[0-9]*::?*", "USB0::1::2::3::INSTR", false},
        {"?*INSTR", "TCPIP0::127.0.20.1::inst0::INSTR", true},
        {"?*", "anything", true},
        {"TCPIP0::127.0.20.1::inst0::INSTR", "TCPIP0::127.0.20.1::inst0::INSTR", true},
        {"TCPIP0::127.0.20.1::INST0::INSTR", "tcpip0::127.0.20.1::inst0::instr", true},
        {"TCPIP0::127.0.20.1::?*", "TCPIP0::127x0x20x1::inst0::INSTR", false}, // "." is a plain dot
        {"USB?::?*", "USB0::x", true},
        {"USB?::?*", "USB::x", false},
        {"USB[^0-9]::?*", "USBX::x", true},
        {"USB[^0-9]::?*", "USB0::x", false},
        {"(USB|TCPIP)[0-9]*::?*INSTR", "TCPIP3::h::INSTR", true},
        {"(USB|TCPIP)[0-9]*::?*INSTR", "GPIB0::1::INSTR", false},
        {"USB[0-9]+::?*", "USB::x", false},
        {"USB[0-9]+::?*", "USB10::x", true},
        {"USB\\[0\\]", "USB[0]", true},
        {"INSTR", "USB0::1::2::3::INSTR", false}, // the whole string must match
        {"a[b-d]e", "ACE", true},
        {"[]x]", "]", true},            // "]" first in a set is a member
        {"[a\\-z]", "-", true},         // an escaped "-" is no range
        {"[a\\-z]", "m", false},
        {"[^^]", "^", false},
        {"[[:]", ":", true},            // no character classes
        {"a.b$", "a.b$", true},
    };
    // Each case compiles a fresh FindExpression, and a failed compile ends the test before
    // matches() runs on it.
    for (const auto &c : cases) {
        FindExpression expr;
        std::string why;
        ASSERT_EQ(expr.compile(c.expr, why), VI_SUCCESS) << c.expr << ": " << why;
        EXPECT_EQ(expr.matches(c.resource), c.matches) << c.expr << " vs " << c.resource;
    }
}

// The bad expressions are: an empty one, a leading "*" or a "*" after "|" with nothing to repeat,
// an unclosed set or group, a trailing backslash, a braced attribute filter and a reversed range.
// Each must give VI_ERROR_INV_EXPR with a reason, and the failed expression must match nothing.
TEST(FindExpression, RejectsMalformedExpressions) {
    for (const char *bad : {"", "*USB", "USB[0-9", "USB\\", "(USB", "USB|*", "?*{VI_ATTR_MANF_ID==0x3E71}", "USB[9-0]"}) {
        FindExpression expr;
        std::string why;
        EXPECT_EQ(expr.compile(bad, why), VI_ERROR_INV_EXPR) << bad;
        EXPECT_FALSE(why.empty()) << bad;
        EXPECT_FALSE(expr.matches("USB0::1::2::3::INSTR")) << bad;
    }
}

// Repeats inside repeats once made the matcher try every way to split the
// string, which never ended on a resource string of normal length.
TEST(FindExpression, NestedRepeatsEndOnLongResources) {
    // The resource is 8 + 200 + 14 = 222 characters long and ends in "INSTR", so none of the
    // patterns, which all need a final "x", can match. The test finishes only if matches() comes
    // back with that answer.
    const std::string resource = "TCPIP0::" + std::string(200, 'h') + "::inst0::INSTR";
    for (const char *nested : {"(?*)*x", "?*?*?*?*?*?*?*?*?*x", "((TCPIP|h+)*:*)*x"}) {
        FindExpression expr;
        std::string why;
        ASSERT_EQ(expr.compile(nested, why), VI_SUCCESS) << nested << ": " << why;
        EXPECT_FALSE(expr.matches(resource)) << nested;
    }
}

// filterResources keeps the resources that match, in their input order, so the TCPIP entry between
// the two USB ones drops out.
TEST(FindExpression, FiltersInOrder) {
    FindExpression expr;
    std::string why;
    ASSERT_EQ(expr.compile("USB[0-9]*::?*INSTR", why), VI_SUCCESS);
    const std::vector<std::string> all = {"USB0::1::2::a::INSTR", "TCPIP0::h::INSTR", "USB::1::2::b::INSTR"};
    EXPECT_EQ(filterResources(expr, all), (std::vector<std::string>{all[0], all[2]}));
}

// These cases show the USB rules. A missing board number is 0. Vendor and product IDs are read as
// hex after "0x" or "0X" and as decimal otherwise, so 15985 equals 0x3E71 and 291 equals 0x123.
// "::INSTR" is optional, and a field after the serial is the interface number, which is -1 when
// there is none.
TEST(ResourceName, ParsesUsbForms) {
    struct Case {
        const char *text;
        unsigned board;
        std::uint32_t vid, pid;
        const char *serial;
        int intf;
    };
    const Case cases[] = {
        {"USB0::0x3E71::0x0123::100002::INSTR", 0, 0x3E71, 0x0123, "100002", -1},
        {"usb::0x3e71::291::100002", 0, 0x3E71, 291, "100002", -1},
        {"USB3::15985::0X0123::ab-7::2::INSTR", 3, 15985, 0x123, "ab-7", 2},
        {"USB::1::2::x::0", 0, 1, 2, "x", 0},
    };
    for (const auto &c : cases) {
        ResourceName r;
        std::string why;
        ASSERT_EQ(parseResourceName(c.text, r, why), VI_SUCCESS) << c.text << ": " << why;
        EXPECT_EQ(r.kind, ResourceKind::UsbInstr) << c.text;
        EXPECT_EQ(r.board, c.board) << c.text;
        EXPECT_EQ(r.vendorId, c.vid) << c.text;
        EXPECT_EQ(r.productId, c.pid) << c.text;
        EXPECT_EQ(r.serial, c.serial) << c.text;
        EXPECT_EQ(r.usbInterface, c.intf) << c.text;
    }
}

// These cases show the TCPIP rules. A missing device name becomes "inst0" with port 0. "gpib0,5"
// stays a VXI-11 device name. "::SOCKET" gives a TcpipSocket with an empty device name. A name
// starting with "hislip" gives a TcpipHislip, lower-cased, with port 4880 unless a port follows
// the comma.
TEST(ResourceName, ParsesTcpipForms) {
    struct Case {
        const char *text;
        ResourceKind kind;
        const char *host, *device;
        std::uint16_t port;
    };
    const Case cases[] = {
        {"TCPIP0::127.0.20.1::inst0::INSTR", ResourceKind::TcpipInstr, "127.0.20.1", "inst0", 0},
        {"TCPIP::127.0.20.1", ResourceKind::TcpipInstr, "127.0.20.1", "inst0", 0},
        {"tcpip::lab-host::INSTR", ResourceKind::TcpipInstr, "lab-host", "inst0", 0},
        {"TCPIP2::10.0.0.7::gpib0,5", ResourceKind::TcpipInstr, "10.0.0.7", "gpib0,5", 0},
        {"TCPIP0::127.0.20.1::5025::SOCKET", ResourceKind::TcpipSocket, "127.0.20.1", "", 5025},
        {"tcpip::h::1::socket", ResourceKind::TcpipSocket, "h", "", 1},
        {"TCPIP0::127.0.20.1::hislip0::INSTR", ResourceKind::TcpipHislip, "127.0.20.1", "hislip0", 4880},
        {"tcpip3::h::HiSLIP2,4881", ResourceKind::TcpipHislip, "h", "hislip2", 4881},
    };
    for (const auto &c : cases) {
        ResourceName r;
        std::string why;
        ASSERT_EQ(parseResourceName(c.text, r, why), VI_SUCCESS) << c.text << ": " << why;
        EXPECT_EQ(r.kind, c.kind) << c.text;
        EXPECT_EQ(r.host, c.host) << c.text;
        EXPECT_EQ(r.lanDeviceName, c.device) << c.text;
        EXPECT_EQ(r.port, c.port) << c.text;
    }
    // The lock key and VI_ATTR_RSRC_NAME: the HiSLIP port only when it is not 4880.
    for (const auto &[text, expanded] : {std::pair<const char *, const char *>{"tcpip::h::hislip0,4880", "TCPIP0::h::hislip0::INSTR"},
                                         {"tcpip3::h::HiSLIP2,4881", "TCPIP3::h::hislip2,4881::INSTR"}}) {
        ResourceName r;
        std::string why;
        ASSERT_EQ(parseResourceName(text, r, why), VI_SUCCESS) << text;
        // expandedName writes "TCPIP" in upper case with the board number (0 when it was left
        // out), the lower-cased HiSLIP name and "::INSTR".
        EXPECT_EQ(expandedName(r), expanded);
    }
}

TEST(ResourceName, RejectsBadForms) {
    // The host is made only of letters that are legal in a host name, so this 265-character string
    // fails on its length.
    const std::string tooLong = "TCPIP0::" + std::string(250, 'h') + "::INSTR";
    // The bad forms are: interfaces other than USB and TCPIP, USB names with too few or too many
    // fields, non-numeric or wider-than-16-bit IDs, an empty serial, the RAW class, a non-digit
    // board, an empty or spaced host, socket ports 0, 65536 or non-numeric, extra TCPIP fields,
    // HiSLIP names without a number or with a bad port, and non-text bytes.
    for (const std::string &bad :
         {tooLong, std::string(), std::string("GPIB0::5::INSTR"), std::string("COM1"), std::string("::::"),
          std::string("USB0::0x3E71::0x0123::INSTR"), std::string("USB0::0x3E71::xyz::1::INSTR"),
          std::string("USB0::0x13E71::0x0123::1::INSTR"), std::string("USB0::0x3E71::0x0123::::INSTR"),
          std::string("USB0::1::2::3::4::5::INSTR"), std::string("USB0::1::2::3::RAW"),
          std::string("USBX::1::2::3::INSTR"), std::string("TCPIP0::::INSTR"),
          std::string("TCPIP0::h::0::SOCKET"), std::string("TCPIP0::h::65536::SOCKET"),
          std::string("TCPIP0::h::port::SOCKET"), std::string("TCPIP0::h::a::b::INSTR"),
          std::string("TCPIP0::bad host::INSTR"), std::string("TCPIP0::h::hislip::INSTR"),
          std::string("TCPIP0::h::hislipx::INSTR"), std::string("TCPIP0::h::hislip0,::INSTR"),
          std::string("TCPIP0::h::hislip0,0::INSTR"), std::string("TCPIP0::h::hislip0,65536::INSTR"),
          std::string("TCPIP0::h::hislip0,port::INSTR"), std::string("TCPIP0::h::hislip0,1,2::INSTR"),
          std::string("\x01\x02garbage\xff")}) {
        ResourceName r;
        std::string why;
        EXPECT_EQ(parseResourceName(bad, r, why), VI_ERROR_INV_RSRC_NAME) << bad;
        EXPECT_FALSE(why.empty()) << bad;
    }
}

// sameUsbDevice compares vendor ID, product ID and serial by value, whatever notation or board
// number was used. The serial is compared without regard to letter case. No interface counts as
// interface 0, but interface 1 is a different device.
TEST(ResourceName, UsbDevicesMatchByNumberAndSerialCase) {
    // EXPECT is used rather than ASSERT because gtest's ASSERT macros can only be used in
    // functions that return void, and this lambda returns the parsed name.
    auto parse = [](const char *text) {
        ResourceName r;
        std::string why;
        EXPECT_EQ(parseResourceName(text, r, why), VI_SUCCESS) << text;
        return r;
    };
    const ResourceName onBus = parse("USB0::0x3E71::0x0123::ABC002::INSTR");
    EXPECT_TRUE(sameUsbDevice(parse("USB::0x3e71::291::abc002"), onBus));
    EXPECT_TRUE(sameUsbDevice(parse("USB1::15985::0x0123::ABC002::0::INSTR"), onBus));
    EXPECT_FALSE(sameUsbDevice(parse("USB0::0x3E71::0x0124::ABC002::INSTR"), onBus));
    EXPECT_FALSE(sameUsbDevice(parse("USB0::0x3E71::0x0123::ABC003::INSTR"), onBus));
    EXPECT_FALSE(sameUsbDevice(parse("USB0::0x3E71::0x0123::ABC002::1::INSTR"), onBus));
}

// A transport that hands out scripted pieces, so the read loop can be driven
// through every way an answer can be cut.
class ScriptedTransport : public Transport {
public:
    // The script is moved in whole. Each successful receive() takes one chunk off its front.
    explicit ScriptedTransport(std::deque<Chunk> script) : m_script(std::move(script)) {}
    // Every write reports all of its bytes as sent, so the read tests need no peer on the other
    // end.
    ViStatus write(const ViByte *, std::size_t len, bool, ViUInt32, std::size_t &written) override {
        written = len;
        return VI_SUCCESS;
    }
    // A chunk is handed out whole, even when it is longer than maxBytes, so readMessage itself
    // must keep the surplus in PendingInput. Once the script runs out, VI_ERROR_TMO stands in for
    // a device that has gone quiet.
    ViStatus receive(std::size_t maxBytes, const ReadOptions &, const Deadline &, Chunk &out) override {
        if (m_script.empty())
            return VI_ERROR_TMO;
        maxAsked.push_back(maxBytes);
        out = m_script.front();
        m_script.pop_front();
        return VI_SUCCESS;
    }
    // readStb is not supported, and clear() succeeds without doing anything. The read loop tests
    // use neither.
    ViStatus readStb(const Deadline &, ViUInt16 &) override { return VI_ERROR_NSUP_OPER; }
    ViStatus clear(const Deadline &) override { return VI_SUCCESS; }
    // maxAsked records the maxBytes of each receive() that delivered a chunk, so a test can check
    // what the loop asked for.
    std::vector<std::size_t> maxAsked;

private:
    std::deque<Chunk> m_script;
};

// Splits the message into pieces of pieceSize bytes, so "first\nsecond\n" with a size of 5 becomes
// "first", "\nseco" and "nd\n". Only the last piece can carry END, and the message must not be
// empty because back() is called on the result.
std::deque<Chunk> cut(const std::string &message, std::size_t pieceSize, bool endOnLast) {
    std::deque<Chunk> pieces;
    for (std::size_t at = 0; at < message.size(); at += pieceSize)
        pieces.push_back(Chunk{message.substr(at, pieceSize), false});
    pieces.back().end = endOnLast;
    return pieces;
}

struct ReadOutcome {
    ViStatus status;
    std::string data;
};

// Runs one readMessage into a buffer of count bytes and returns only the got bytes. The same
// `pending` must be passed to consecutive reads, so that bytes left over from one read start the
// next.
ReadOutcome readOnce(Transport &t, PendingInput &pending, std::size_t count, ReadOptions options = {}) {
    std::string buf(count, '\0');
    std::size_t got = 0;
    ViStatus status =
        readMessage(t, pending, options, reinterpret_cast<ViByte *>(&buf[0]), count, Deadline::afterMs(0), got);
    return {status, buf.substr(0, got)};
}

// The 36-byte answer is fed in pieces of 1 to 10 bytes with END on the last one. Every split must
// give back the full answer with VI_SUCCESS.
TEST(ReadLoop, EndsAtEndWhateverThePieceSize) {
    const std::string answer = "Quendel&Vastrom,XLD-33,100002,1.0.0\n";
    for (std::size_t piece = 1; piece <= 10; ++piece) {
        ScriptedTransport t(cut(answer, piece, true));
        PendingInput pending;
        ReadOutcome r = readOnce(t, pending, 256);
        EXPECT_EQ(r.status, VI_SUCCESS) << "piece " << piece;
        EXPECT_EQ(r.data, answer) << "piece " << piece;
    }
}

// With the term char enabled, the first read stops right after "first\n" even when that piece goes
// on into "second". With 4-byte pieces, "t\nse" ends the first read and "se" waits in pending for
// the second.
TEST(ReadLoop, EnabledTermCharEndsAReadAndKeepsTheRest) {
    const ReadOptions lineFeed{true, '\n'};
    for (std::size_t piece = 1; piece <= 10; ++piece) {
        ScriptedTransport t(cut("first\nsecond\n", piece, false));
        PendingInput pending;
        ReadOutcome one = readOnce(t, pending, 256, lineFeed);
        ReadOutcome two = readOnce(t, pending, 256, lineFeed);
        EXPECT_EQ(one.status, VI_SUCCESS_TERM_CHAR) << "piece " << piece;
        EXPECT_EQ(one.data, "first\n") << "piece " << piece;
        EXPECT_EQ(two.status, VI_SUCCESS_TERM_CHAR) << "piece " << piece;
        EXPECT_EQ(two.data, "second\n") << "piece " << piece;
    }
    // END on the term char's byte: END wins.
    ScriptedTransport t({Chunk{"x,y,", true}});
    PendingInput pending;
    // The first read stops at the first ',' with VI_SUCCESS_TERM_CHAR and leaves "y," pending. The
    // second read ends on the last ',', which also carries END, so its status is plain VI_SUCCESS.
    const ReadOutcome comma = readOnce(t, pending, 256, ReadOptions{true, ','});
    EXPECT_EQ(comma.status, VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(comma.data, "x,");
    EXPECT_EQ(readOnce(t, pending, 256, ReadOptions{true, ','}).status, VI_SUCCESS);
}

TEST(ReadLoop, LineFeedWithoutTermCharIsData) {
    // Over USB and VXI-11 the message goes on to END; over a socket to the time-out.
    ScriptedTransport t({Chunk{"a\nb", false}, Chunk{"c\n", true}});
    PendingInput pending;
    // The '\n' inside "a\nb" does not end the read, which goes on until the chunk that carries
    // END.
    EXPECT_EQ(readOnce(t, pending, 256).data, "a\nbc\n");
    ScriptedTransport socket({Chunk{"first\n", false}, Chunk{"second\n", false}});
    // Without END and with no term char, the read only ends when the script runs out, and the
    // time-out still hands back every byte received.
    const ReadOutcome r = readOnce(socket, pending, 256);
    EXPECT_EQ(r.status, VI_ERROR_TMO);
    EXPECT_EQ(r.data, "first\nsecond\n");
}

// A 10-byte chunk read into a 4-byte buffer gives "0123" with VI_SUCCESS_MAX_CNT and keeps
// "456789" pending. The next read takes "4567". The last read takes "89" from pending together
// with the END that arrived with the chunk.
TEST(ReadLoop, FullBufferGivesMaxCountAndTheNextReadGoesOn) {
    ScriptedTransport t({Chunk{"0123456789", true}});
    PendingInput pending;
    ReadOutcome one = readOnce(t, pending, 4);
    EXPECT_EQ(one.status, VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(one.data, "0123");
    EXPECT_EQ(readOnce(t, pending, 4).data, "4567");
    ReadOutcome last = readOnce(t, pending, 4);
    EXPECT_EQ(last.status, VI_SUCCESS); // END on the last byte wins over a full buffer
    EXPECT_EQ(last.data, "89");
}

// END falls on the very byte that fills the 4-byte buffer, so the read reports VI_SUCCESS rather
// than VI_SUCCESS_MAX_CNT.
TEST(ReadLoop, EndOnTheByteThatFillsTheBufferIsSuccess) {
    ScriptedTransport t({Chunk{"abcd", true}});
    PendingInput pending;
    EXPECT_EQ(readOnce(t, pending, 4).status, VI_SUCCESS);
}

TEST(ReadLoop, TimeOutKeepsTheBytesSoFar) {
    ScriptedTransport t({Chunk{"no line feed", false}});
    PendingInput pending;
    ReadOutcome r = readOnce(t, pending, 256);
    EXPECT_EQ(r.status, VI_ERROR_TMO);
    EXPECT_EQ(r.data, "no line feed");
}

// A zero-byte chunk that carries END still ends a read, with VI_SUCCESS and no data.
TEST(ReadLoop, EmptyMessageWithEnd) {
    ScriptedTransport t({Chunk{"", true}});
    PendingInput pending;
    ReadOutcome r = readOnce(t, pending, 256);
    EXPECT_EQ(r.status, VI_SUCCESS);
    EXPECT_EQ(r.data, "");
}

// After "ab" fills 2 of the 10 bytes, the next receive asks for 10 - 2 = 8. The loop always asks
// for no more than the room left in the buffer.
TEST(ReadLoop, AsksOnlyForWhatFitsTheBuffer) {
    ScriptedTransport t({Chunk{"ab", false}, Chunk{"cd", true}});
    PendingInput pending;
    readOnce(t, pending, 10);
    EXPECT_EQ(t.maxAsked, (std::vector<std::size_t>{10, 8}));
}

} // namespace
