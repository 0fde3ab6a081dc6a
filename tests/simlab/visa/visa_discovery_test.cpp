// Pure parts of the LAN discovery: which finds may send, the broadcast's
// datagrams, the resources mDNS services stand for, the order of the list.
// The discovery on real networks is tested in network namespaces
// (tests/simlab/netns).
#include "find_expr.h"
#include "lan_discovery.h"
#include "mdns_browse.h"
#include "vxi11_broadcast.h"

#include <oncrpc_const.h>
#include <xdr.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace qvvisa;

namespace {

// Each row says whether mayMatchPrefix lets that find expression send on the LAN; rows that may
// not send are then compiled with FindExpression and must match none of three TCPIP resource
// names, so a false answer is only given when no TCPIP resource could match.
TEST(LanDiscovery, OnlyFindsThatMayListTcpipResourcesSend) {
    const struct {
        const char *expr;
        bool maySend;
    } cases[] = {
        {"TCPIP[0-9]*::?*", true},   {"tcpip?*", true},          {"?*::INSTR", true},
        {"?*", true},                {"[T]CPIP?*", true},        {"(USB|TCPIP)?*", true},
        {"USB?*|TCPIP?*", true},     {"T*CPIP?*", true},         {"\\TCPIP?*", true},
        {"TCPIP0::198.18.1.10::inst0::INSTR", true},
        {"USB[0-9]*::?*INSTR", false}, {"USB?*", false},         {"ASRL?*", false},
        {"TCP", false},              {"TCPX?*", false},          {"", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(mayMatchPrefix(c.expr, "TCPIP"), c.maySend) << c.expr;
        if (c.maySend)
            continue;
        // Never wrong the other way: what may not send matches no TCPIP resource.
        FindExpression matcher;
        std::string why;
        // An expression that does not compile leaves no matcher to test, so only its
        // mayMatchPrefix answer is checked.
        if (matcher.compile(c.expr, why) != VI_SUCCESS)
            continue;
        // The bare "TCPIP" is included so that even the prefix alone must not match.
        for (const char *resource : {"TCPIP0::198.18.1.10::inst0::INSTR", "TCPIP::h::5025::SOCKET", "TCPIP"})
            EXPECT_FALSE(matcher.matches(resource)) << c.expr << " " << resource;
    }
}

TEST(LanDiscovery, GetPortCallAndReply) {
    const std::string call = buildVxi11GetPortCall(0x1234);
    qvrpc::CXdrReader in(call);
    std::uint32_t words[14] = {};
    for (auto &word : words)
        ASSERT_TRUE(in.U32(word));
    EXPECT_EQ(in.Remaining(), 0u);
    // The words follow the ONC RPC call layout: the xid, message type 0 (call), RPC version 2,
    // program 100000 (portmapper), version 2, procedure 3 (GETPORT), four zero words for the empty
    // credential and verifier, and then the mapping asked for: program 0x0607AF, version 1,
    // protocol 6 (TCP) and port 0.
    const std::uint32_t expected[14] = {0x1234, 0, 2, 100000, 2, 3, 0, 0, 0, 0, 0x0607AF, 1, 6, 0};
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(words[i], expected[i]) << "word " << i;

    // Builds a reply from seven words: the xid, the reply type, the reply status, an AUTH_NONE
    // verifier of length 0, the accept status and the port.
    const auto reply = [](std::uint32_t xid, std::uint32_t replyStat, std::uint32_t acceptStat, std::uint32_t port) {
        qvrpc::CXdrWriter out;
        for (std::uint32_t word : {xid, qvrpc::kMsgReply, replyStat, qvrpc::kAuthNone, 0u, acceptStat, port})
            out.U32(word);
        return out.Data();
    };
    EXPECT_EQ(vxi11PortFromReply(reply(0x1234, 0, 0, 1024), 0x1234), 1024u);
    EXPECT_EQ(vxi11PortFromReply(reply(0x1235, 0, 0, 1024), 0x1234), 0u) << "another call's reply";
    EXPECT_EQ(vxi11PortFromReply(reply(0x1234, 1, 0, 1024), 0x1234), 0u) << "denied";
    EXPECT_EQ(vxi11PortFromReply(reply(0x1234, 0, qvrpc::PROG_UNAVAIL, 1024), 0x1234), 0u);
    EXPECT_EQ(vxi11PortFromReply(reply(0x1234, 0, 0, 0), 0x1234), 0u) << "not registered";
    // 70000 is above 65535, so it is not accepted as a port.
    EXPECT_EQ(vxi11PortFromReply(reply(0x1234, 0, 0, 70000), 0x1234), 0u) << "no port";
    const std::string full = reply(0x1234, 0, 0, 1024);
    // Every prefix shorter than the whole reply must give 0, from the empty string up to one byte
    // short.
    for (std::size_t cut = 0; cut < full.size(); ++cut)
        EXPECT_EQ(vxi11PortFromReply(std::string_view(full).substr(0, cut), 0x1234), 0u) << "cut at " << cut;
}

TEST(LanDiscovery, ResourcesOfServices) {
    const struct {
        const char *type;
        std::uint16_t port;
        const char *resource;
    } cases[] = {
        {"_lxi._tcp", 80, "TCPIP0::198.18.1.10::inst0::INSTR"},
        {"_vxi-11._tcp", 111, "TCPIP0::198.18.1.10::inst0::INSTR"},
        {"_scpi-raw._tcp", 5025, "TCPIP0::198.18.1.10::5025::SOCKET"},
        {"_scpi-raw._tcp", 5555, "TCPIP0::198.18.1.10::5555::SOCKET"},
        {"_hislip._tcp", 4880, "TCPIP0::198.18.1.10::hislip0::INSTR"},
        {"_hislip._tcp", 4881, "TCPIP0::198.18.1.10::hislip0,4881::INSTR"},
        {"_http._tcp", 80, ""},
    };
    // Both the LXI and VXI-11 services give the inst0 resource, and port 80 or 111 does not appear
    // in it; HiSLIP's port appears after a comma only when it is not 4880; an unknown service type
    // gives an empty string.
    for (const auto &c : cases)
        EXPECT_EQ(resourceForService(c.type, "198.18.1.10", c.port), c.resource) << c.type << " " << c.port;
}

TEST(LanDiscovery, ListIsOrderedByAddressEachOnce) {
    std::vector<std::string> found = {
        "TCPIP0::198.18.2.9::inst0::INSTR",  "TCPIP0::198.18.1.10::5025::SOCKET",
        "TCPIP0::198.18.1.9::inst0::INSTR",  "TCPIP0::198.18.1.10::inst0::INSTR",
        "tcpip0::198.18.1.9::INST0::instr",  "TCPIP0::198.18.1.10::hislip0::INSTR",
    };
    sortDiscovered(found);
    const std::vector<std::string> expected = {
        "TCPIP0::198.18.1.9::inst0::INSTR",  "TCPIP0::198.18.1.10::5025::SOCKET",
        "TCPIP0::198.18.1.10::hislip0::INSTR", "TCPIP0::198.18.1.10::inst0::INSTR",
        "TCPIP0::198.18.2.9::inst0::INSTR",
    };
    EXPECT_EQ(found, expected);
}

TEST(LanDiscovery, WaitComesFromTheEnvironment) {
    const struct {
        const char *value;
        int ms;
    } cases[] = {{nullptr, 1000}, {"", 1000}, {"250", 250}, {"0", 0}, {"60000", 60000},
                 {"60001", 1000}, {"-5", 1000}, {"1s", 1000}, {"abc", 1000}};
    for (const auto &c : cases) {
        // The third argument 1 overwrites the previous case's value, so each row sees only its own
        // setting.
        if (c.value)
            ::setenv(kDiscoveryWaitEnv, c.value, 1);
        else
            ::unsetenv(kDiscoveryWaitEnv);
        // Values outside 0 to 60000, or not wholly digits ("1s", "-5", "abc"), give the default
        // passed in, here 1000.
        EXPECT_EQ(discoveryWaitMs(kDefaultDiscoveryWaitMs), c.ms) << (c.value ? c.value : "(unset)");
    }
    ::unsetenv(kDiscoveryWaitEnv);
    // With the variable unset, the default passed in is returned unchanged, so a default of 0
    // keeps discovery from waiting.
    EXPECT_EQ(discoveryWaitMs(0), 0) << "the lab's library: off unless asked";
}

} // namespace
