// Adding a network device by hand, typed into the host-name box of the real
// window, against a simulated lab on 127.0.66.0/24.
#include "discoverylab.h"

#include "pump.h"
#include "ui/busyframe.h"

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

// The real clock, except that the one-second notice is read instead of waited for.
class CNoticeReadingClock : public IClock {
public:
    wxLongLong NowMillis() override { return wxGetLocalTimeMillis(); }
    void SleepMillis(unsigned long ms) override
    {
        if (ms != 1000) {
            wxMilliSleep(ms);
            return;
        }
        for (wxWindow *window : wxTopLevelWindows)
            if (auto *frame = dynamic_cast<MiscInfoFrame *>(window); frame && frame->IsShown())
                notices.push_back(frame->m_pText->GetLabel());
    }
    std::vector<wxString> notices;
};

class ManualAddTest : public DiscoveryTest {
protected:
    void SetUp() override
    {
        StartLab(kLab);
        SetClock(&clock);
        OpenWindowAndAwaitFirstScan();
        ASSERT_TRUE(Listed().empty());
    }
    // Types the text and presses Enter, or clicks "Check and add".
    void Add(const std::string &text, bool byEnter)
    {
        m_dlg->m_cbHostname->SetValue(wxEmptyString);
        TypeInto(m_dlg->m_cbHostname, text, byEnter);
        if (!byEnter)
            ClickOn(m_dlg->m_btnAdd);
        PumpEventsFor(200ms);
    }

    CNoticeReadingClock clock;
};

} // namespace

TEST_F(ManualAddTest, AReachableAddressIsListedUnderItAndSelected)
{
    Add("127.0.66.1", true);
    const std::vector<ListedDevice> expected = {{"Network/LAN (127.0.66.1)",
        "Quendel&Vastrom,XLD-33,660001,1.0.0", CONN_RAW, "127.0.66.1", "127.0.66.1"}};
    EXPECT_EQ(Listed(), expected) << "the address has no reverse name: the device is listed under it";
    EXPECT_EQ(Selected(), "Network/LAN (127.0.66.1)");
    EXPECT_EQ(m_dlg->m_cbHostname->GetValue(), "127.0.66.1");
    EXPECT_NE(m_dlg->m_cbHostname->FindString("127.0.66.1"), wxNOT_FOUND) << "kept in the box's history";
    EXPECT_TRUE(clock.notices.empty());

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
        const char *device; // the lab device behind it, or none
        bool notice;
    } cases[] = {
        {"127.0.66.9", "", true},       // nothing listens there: straight to the identification, which fails
        {"127.0.66.2", "lan-slow", true}, // answers only after 3.5 s
        {"127.0.66.3", "lan-other", false}, // answers, but is of another maker: silently left out
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        clock.notices.clear();
        Add(c.typed, true);
        EXPECT_TRUE(Listed().empty());
        if (c.notice) {
            ASSERT_EQ(clock.notices.size(), 1u);
            EXPECT_EQ(clock.notices[0], wxString::Format("\"%s\" not connected", c.typed));
        } else {
            EXPECT_TRUE(clock.notices.empty());
        }
        if (*c.device) {
            EXPECT_EQ(CommandsSeen(c.device, "*IDN?"), 1);
        }
        EXPECT_TRUE(m_dlg->m_btnAdd->IsEnabled()) << "the controls are enabled again";
    }
}
