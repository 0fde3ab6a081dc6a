// Host names, addresses and the reachability probe, with names resolved by a
// table and peers on 127.0.60.2x.
#include "base/logger.h"
#include "fakepeer.h"
#include "iofakes.h"
#include "scratch.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

class HostnamesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.ApplyIsolatedEnv();
        SetHostResolver(&resolver);
        SetClock(&clock);
        // Past any answer an earlier test left in the process-wide memo.
        clock.Advance(10000);
    }
    void TearDown() override
    {
        SetHostResolver(nullptr);
        SetClock(nullptr);
        CWylLogger::Close();
    }

    testsupport::ScratchDir dir;
    CTableResolver resolver;
    CFakeClock clock;
    wxEvtHandler owner;
};

} // namespace

TEST(IsIP, DottedFormOnly)
{
    const struct {
        const char *text;
        bool ip;
    } cases[] = {
        {"192.168.0.10", true},
        {"300.1.1.1", true}, // no range check
        {"999.1.1.1", true},
        {"1.2.3.", true},    // the trailing empty part does not count
        {"192.168.0", false},
        {"192.168..10", false},
        {"1...", false},     // empty parts before the trailing one
        {"1.2..", false},
        {".1.2.3", false},
        {"1.2.3.99999999999999999999999", false}, // no unsigned number
        {"a.b.c.d", false},
        {" 192.168.0.10", false},
        {"192.168.0.10 ", false},
        {"1.2.3.4.5", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CHostNames::IsIP(c.text), c.ip) << "'" << c.text << "'";
}

TEST_F(HostnamesTest, NameThatResolvesOnlyWithItsLocalSuffixKeepsTheSuffix)
{
    CFakePeer peer("127.0.60.21");
    ASSERT_TRUE(peer.Listening());
    resolver.names["dev1.local"] = "127.0.60.21";
    CTestIo coreIo(false, false);
    auto &core = coreIo.hostNames;

    wxString host = "dev1";
    EXPECT_EQ(core.GetIPFromHostname(host, true), "127.0.60.21");
    EXPECT_EQ(host, "dev1.local");
    EXPECT_EQ(coreIo.host.hooks, (std::vector<std::string>{"notice:Trying to reach host 'dev1' ...", "hide-notice",
                              "notice:Trying to reach host 'dev1.local' ...", "hide-notice"}));
}

TEST_F(HostnamesTest, LocalSuffixInAnyCaseIsNotAddedTwice)
{
    CTestIo coreIo(false, false);
    auto &core = coreIo.hostNames;
    wxString host = "Dev2.LoCaL";
    EXPECT_EQ(core.GetIPFromHostname(host, false), "");
    EXPECT_EQ(host, "");
    EXPECT_EQ(resolver.lookups, (std::vector<std::string>{"Dev2.LoCaL", "Dev2.LoCaL"}));
}

TEST_F(HostnamesTest, UnspecifiedAddressIsUnreachableWithoutAnAttempt)
{
    resolver.names["dev0"] = "0.0.0.0";
    resolver.names["dev0.local"] = "0.0.0.0";
    CTestIo coreIo(false, false);
    auto &core = coreIo.hostNames;
    wxString host = "dev0";
    EXPECT_EQ(core.GetIPFromHostname(host, false), "");
    EXPECT_EQ(host, "");
    // The probe would have looked the name up again.
    EXPECT_EQ(resolver.lookups, (std::vector<std::string>{"dev0", "dev0.local"}));
    EXPECT_FALSE(core.CanConnectToHost("dev0"));
}

TEST_F(HostnamesTest, HostThatResolvesButRefusesPort5025IsUnreachable)
{
    resolver.names["dev3"] = "127.0.60.23"; // nobody listens there
    CTestIo coreIo(false, false);
    auto &core = coreIo.hostNames;
    wxString host = "dev3";
    EXPECT_EQ(core.GetIPFromHostname(host, false), "");
    EXPECT_EQ(host, "");
}

TEST_F(HostnamesTest, ReachabilityIsAskedAtMostOnceIn2SecondsPerHost)
{
    CFakePeer peer("127.0.60.22");
    ASSERT_TRUE(peer.Listening());
    CTestIo coreIo(false, false);
    auto &core = coreIo.hostNames;

    // Every real attempt starts with a lookup.
    EXPECT_TRUE(core.CanConnectToHost("127.0.60.22"));
    clock.Advance(1000);
    EXPECT_FALSE(core.CanConnectToHost("127.0.60.99")) << "another host is really tried";
    EXPECT_EQ(resolver.lookups.size(), 2u);
    clock.Advance(999);
    EXPECT_TRUE(core.CanConnectToHost("127.0.60.22")) << "within 2 s the same host's answer holds";
    EXPECT_FALSE(core.CanConnectToHost("127.0.60.99"));
    EXPECT_EQ(resolver.lookups.size(), 2u);

    clock.Advance(1);
    EXPECT_TRUE(core.CanConnectToHost("127.0.60.22"));
    EXPECT_EQ(resolver.lookups.size(), 3u);

    clock.Advance(-60000); // the clock was set back: a real attempt, not the memo
    EXPECT_TRUE(core.CanConnectToHost("127.0.60.22"));
    EXPECT_EQ(resolver.lookups.size(), 4u);
}

// A plain name that resolves but refuses port 5025 must not veto its own
// ".local" form, tried at once after it.
TEST_F(HostnamesTest, LocalFormIsTriedAfterThePlainNameWasRefused)
{
    CFakePeer peer("127.0.60.26");
    ASSERT_TRUE(peer.Listening());
    resolver.names["dev6"] = "127.0.60.27"; // nobody listens there
    resolver.names["dev6.local"] = "127.0.60.26";
    CTestIo coreIo(false, false);
    auto &core = coreIo.hostNames;
    wxString host = "dev6";
    EXPECT_EQ(core.GetIPFromHostname(host, false), "127.0.60.26");
    EXPECT_EQ(host, "dev6.local");
}

TEST_F(HostnamesTest, ValueFormsTrimAndResolveThroughTheSeam)
{
    resolver.names["dev4"] = "127.0.60.24";
    CTestIo coreIo(false, false);
    auto &core = coreIo.hostNames;
    EXPECT_EQ(core.GetIPFromHostname(wxString("  dev4\t")), "127.0.60.24");
    EXPECT_EQ(core.GetIPFromHostname(wxString("dev5")), "");
    EXPECT_EQ(core.GetIPFromHostname(wxString("   ")), "");
    EXPECT_EQ(core.GetHostnameFromIP(" 127.0.60.24 "), "dev4");
    EXPECT_EQ(core.GetHostnameFromIP("127.0.60.25"), "");
    EXPECT_EQ(core.GetHostnameFromIP(""), "");
    EXPECT_EQ(resolver.lookups, (std::vector<std::string>{"dev4", "dev5"})) << "blank names are never looked up";
}
