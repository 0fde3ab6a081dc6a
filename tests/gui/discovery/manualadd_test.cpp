// Adding a network device by hand, typed into the host-name box of the real
// window, against a simulated lab on 127.0.66.0/24.
#include "discoverylab.h"

#include "app/appcore.h"
#include "fakeclock.h"
#include "io/resolver.h"
#include "pump.h"
#include "ui/busyframe.h"

#include <map>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/stattext.h>
#include <wx/time.h>
#include <wx/utils.h>

using namespace std::chrono_literals;

namespace {

const char kLab[] = R"({"devices": [
  {"name": "lan-xld", "kind": "LAN", "address": "127.0.66.1",
   "model": "XLD-33", "serial": "660001", "firmware": "1.0.0"},
  {"name": "lan-slow", "kind": "LAN", "address": "127.0.66.2",
   "model": "XLD-33", "serial": "660002", "firmware": "1.0.0", "answer_delay_ms": 3500},
  {"name": "lan-other", "kind": "LAN", "address": "127.0.66.3",
   "maker": "Brightline Instruments", "model": "PM-100", "serial": "660003", "firmware": "4.2"}
]})";

// Names as a lab network would resolve them; addresses stand for themselves.
class CLabResolver : public IHostResolver {
public:
    wxString LookUpIPv4(const wxString &host) override
    {
        if (CHostNames::IsIP(host))
            return host;
        const auto found = forward.find(host);
        return found == forward.end() ? wxString() : found->second;
    }
    wxString LookUpName(const wxString &address) override
    {
        const auto found = reverse.find(address);
        return found == reverse.end() ? wxString() : found->second;
    }
    std::map<wxString, wxString> forward = {
        {"dev1.local", "127.0.66.1"}, {"bench-xld.lab", "127.0.66.1"}, {"COM7", "127.0.66.1"},
        {"bench", "127.0.66.9"}, {"bench.local", "127.0.66.1"}};
    std::map<wxString, wxString> reverse = {{"127.0.66.1", "bench-xld.lab"}, {"127.0.66.4", "INSTRUMENT-4.lab"}};
};

class ManualAddTest : public DiscoveryTest {
protected:
    void SetUp() override
    {
        DiscoveryTest::SetUp();
        StartLab(kLab);
        // The real clock, except that the one-second notice is read instead of waited for.
        clock.onSleep = [this](unsigned long ms) {
            if (ms != 1000)
                return false;
            for (wxWindow *window : wxTopLevelWindows)
                if (auto *frame = dynamic_cast<MiscInfoFrame *>(window); frame && frame->IsShown())
                    notices.push_back(frame->m_pText->GetLabel());
            return true;
        };
        SetClock(&clock);
        SetHostResolver(&resolver);
        OpenWindowAndAwaitFirstScan();
        ASSERT_TRUE(Listed().empty());
    }
    // Types the text and presses Enter, or clicks "Check and add"; the add
    // runs whole within the handling of either.
    void Add(const std::string &text, bool byEnter)
    {
        m_dlg->m_cbHostname->SetValue(wxEmptyString);
        TypeInto(m_dlg->m_cbHostname, text, byEnter);
        if (!byEnter)
            ClickOn(m_dlg->m_btnAdd);
    }

    void TearDown() override
    {
        DiscoveryTest::TearDown();
        SetHostResolver(nullptr);
    }

    testsupport::CFakeClock clock{testsupport::CFakeClock::Time::Real};
    std::vector<wxString> notices;
    CLabResolver resolver;
};

} // namespace

TEST_F(ManualAddTest, AReachableAddressIsListedUnderItAndSelected)
{
    resolver.reverse.clear();
    Add("127.0.66.1", true);
    const std::vector<ListedDevice> expected = {{"Network/LAN (127.0.66.1)",
        "Quendel&Vastrom,XLD-33,660001,1.0.0", CONN_RAW, "127.0.66.1", "127.0.66.1"}};
    EXPECT_EQ(Listed(), expected) << "the address has no reverse name: the device is listed under it";
    EXPECT_EQ(Selected(), "Network/LAN (127.0.66.1)");
    EXPECT_EQ(m_dlg->m_cbHostname->GetValue(), "127.0.66.1");
    EXPECT_NE(m_dlg->m_cbHostname->FindString("127.0.66.1"), wxNOT_FOUND) << "kept in the box's history";
    EXPECT_TRUE(notices.empty());

    // The same host once more: still one entry, and it is selected.
    Add(" 127.0.66.1 ", false);
    EXPECT_EQ(Listed(), expected);
    EXPECT_EQ(Selected(), "Network/LAN (127.0.66.1)");
    EXPECT_EQ(CommandsSeen("lan-xld", "*IDN?"), 2);
}

TEST_F(ManualAddTest, HostsThatGiveNoIdentityAreReportedAndNotListed)
{
    const struct {
        const char *typed;
        const char *noticeHost; // the host the notice names, or none
        const char *device;     // the lab device behind it, or none
        int questions;          // "*IDN?" it was sent
    } cases[] = {
        {"127.0.66.9", "127.0.66.9", "", 0},          // nothing listens there: straight to the identification
        {"127.0.66.4", "127.0.66.4", "", 0},          // its reverse name is a generic one: the address stands
        {"127.0.66.2", "127.0.66.2", "lan-slow", 1},  // answers only after 3.5 s
        {"127.0.66.3", "", "lan-other", 1},           // answers, but is of another maker: silently left out
        {"COM7", "COM7", "lan-xld", 0},               // a serial port is never asked
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        notices.clear();
        Add(c.typed, true);
        EXPECT_TRUE(Listed().empty());
        if (*c.noticeHost) {
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_EQ(notices[0], wxString::Format("\"%s\" not connected", c.noticeHost));
        } else {
            EXPECT_TRUE(notices.empty());
        }
        if (*c.device) {
            EXPECT_EQ(CommandsSeen(c.device, "*IDN?"), c.questions);
        }
        EXPECT_TRUE(m_dlg->m_btnAdd->IsEnabled()) << "the controls are enabled again";
    }
}

TEST_F(ManualAddTest, NamesAreListedAsTheyResolved)
{
    const char *identity = "Quendel&Vastrom,XLD-33,660001,1.0.0";
    const struct {
        const char *typed;
        const char *listed; // empty: nothing listed
        const char *host;   // what the box holds afterwards
    } cases[] = {
        // The plain name resolves but refuses port 5025; its ".local" form,
        // tried at once, is not vetoed by that answer.
        {"bench", "Network/LAN (bench.local)", "bench.local"},
        {"dev1", "Network/LAN (dev1.local)", "dev1.local"},         // only the ".local" form resolves
        {"127.0.66.1", "Network/LAN (bench-xld.lab)", "bench-xld.lab"}, // the reverse name stands for the address
        {"nowhere", "", "nowhere"},                                   // resolves in neither form: nothing at all
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        Add(c.typed, true);
        if (*c.listed) {
            EXPECT_EQ(Selected(), c.listed);
            const int index = m_dlg->m_chDevice->FindString(c.listed);
            ASSERT_NE(index, wxNOT_FOUND);
            const auto *record = dynamic_cast<CDeviceInfo *>(m_dlg->m_chDevice->GetClientObject(index));
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->m_strIdentity, identity);
            EXPECT_EQ(record->m_strAddress, "127.0.66.1");
            EXPECT_EQ(record->m_strPingHost, c.host);
            EXPECT_EQ(m_dlg->m_cbHostname->GetValue(), c.host);
        }
    }
    EXPECT_EQ(Listed().size(), 3u);
    EXPECT_TRUE(notices.empty());

    // The update is about the selected entry; its host is what is opened.
    wxString resource, firmware;
    EXPECT_NE(m_dlg->GetDeviceInCharge(resource, firmware), nullptr);
    EXPECT_EQ(resource, "bench-xld.lab");
    EXPECT_EQ(firmware, "") << "no entry of the firmware box is selected";
}

TEST_F(ManualAddTest, NoDeviceInChargeWithoutASelection)
{
    TypeInto(m_dlg->m_cbFirmware, "/tmp/XLD-x_1.1.0.qvu", false);
    wxString resource = "x", firmware = "y";
    EXPECT_EQ(m_dlg->GetDeviceInCharge(resource, firmware), nullptr);
    EXPECT_EQ(resource, "");
    EXPECT_EQ(firmware, "");
}
