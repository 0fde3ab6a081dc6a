// Scans of the real window against a simulated lab on 127.0.65.0/24: what is
// listed, in which order, with which identity, and what stays out.
#include "discoverylab.h"

#include "base/ids.h"
#include "pump.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/uiaction.h>

using namespace std::chrono_literals;
using namespace testsupport;

namespace {

const char kQv[] = "Quendel&Vastrom";

// USB instruments of several families, one of the excluded product id 0x001B,
// one of another maker, one that answers only after 3.5 s; LAN instruments,
// two of them discoverable over VXI-11, one reached only by its raw socket.
const char kVisaLab[] = R"({"devices": [
  {"name": "usb-xld", "kind": "USB", "resource": "USB0::0x3E71::0x0123::650001::INSTR",
   "model": "XLD-33", "serial": "650001", "firmware": "1.0.0"},
  {"name": "usb-hvk", "kind": "USB", "resource": "USB0::0x3E71::0x0150::650002::INSTR",
   "model": "HVK-Z7", "serial": "650002", "firmware": "3.0.0"},
  {"name": "usb-001b", "kind": "USB", "resource": "USB0::0x3E71::0x001B::650003::INSTR",
   "model": "XLB-40", "serial": "650003", "firmware": "2.0.0"},
  {"name": "usb-other", "kind": "USB", "resource": "USB0::0x1AB1::0x0E11::650004::INSTR",
   "maker": "Brightline Instruments", "model": "PM-100", "serial": "650004", "firmware": "4.2"},
  {"name": "usb-slow", "kind": "USB", "resource": "USB0::0x3E71::0x0140::650005::INSTR",
   "model": "XLB-40", "serial": "650005", "firmware": "2.0.0", "answer_delay_ms": 3500},
  {"name": "lan-typed", "kind": "LAN", "address": "127.0.65.1", "discoverable": true,
   "model": "XLC2-18", "serial": "650006", "firmware": "1.0.0"},
  {"name": "lan-found", "kind": "LAN", "address": "127.0.65.2", "discoverable": true,
   "model": "XLD-33", "serial": "650007", "firmware": "1.0.0"},
  {"name": "lan-socket", "kind": "LAN", "address": "127.0.65.3",
   "model": "XLD-33", "serial": "650008", "firmware": "1.0.0"}
]})";

std::string Identity(const char *model, const char *serial, const char *firmware, const char *maker = kQv)
{
    return std::string(maker) + "," + model + "," + serial + "," + firmware;
}

class ScanTest : public DiscoveryTest {
protected:
    void SetUp() override
    {
        DiscoveryTest::SetUp();
        StartLab(kVisaLab);
        // The VISA library also lists what the bus folder names: a raw-socket
        // resource, and the first USB instrument once more in lower case.
        WriteFile(BusDir() + "/lan/TCPIP0::127.0.65.3::5025::SOCKET", "");
        std::filesystem::create_symlink(BusDir() + "/usb/USB0::0x3E71::0x0123::650001::INSTR",
            BusDir() + "/usb/usb0::0x3e71::0x0123::650001::instr");
    }
};

} // namespace

TEST_F(ScanTest, ListsSupportedDevicesOnceInScanOrder)
{
    OpenWindowAndAwaitFirstScan();
    ASSERT_TRUE(m_dlg->Libraries().IsVisaAvailable()) << "the stand-in VISA library did not load";
    ASSERT_TRUE(m_dlg->m_ckIncludeNet->IsShown());

    TypeInto(m_dlg->m_cbHostname, "127.0.65.1", false);
    ClickOn(m_dlg->m_ckIncludeNet);
    ASSERT_TRUE(m_dlg->m_ckIncludeNet->GetValue());
    m_dlg->m_statusLine.shown.clear();
    RescanByButton();

    const std::vector<ListedDevice> expected = {
        {"Network/LAN (127.0.65.1)", Identity("XLC2-18", "650006", "1.0.0"), CONN_RAW, "127.0.65.1", "127.0.65.1"},
        {"TCPIP0::127.0.65.1::inst0::INSTR", Identity("XLC2-18", "650006", "1.0.0"), CONN_VISA, "", ""},
        {"USB0::0x3E71::0x0123::650001::INSTR", Identity("XLD-33", "650001", "1.0.0"), CONN_VISA, "", ""},
        {"USB0::0x3E71::0x0140::650005::INSTR", Identity("XLB-40", "650005", "2.0.0"), CONN_VISA, "", ""},
        {"USB0::0x3E71::0x0150::650002::INSTR", Identity("HVK-Z7", "650002", "3.0.0"), CONN_VISA, "", ""},
        {"TCPIP0::127.0.65.2::inst0::INSTR", Identity("XLD-33", "650007", "1.0.0"), CONN_VISA, "", ""},
    };
    EXPECT_EQ(Listed(), expected);
    EXPECT_EQ(Selected(), "USB0::0x3E71::0x0123::650001::INSTR") << "selected by the start-up scan, and again now";

    // Refused and left-out devices were reported as found all the same.
    for (const char *resource : {"USB0::0x1AB1::0x0E11::650004::INSTR", "USB0::0x3E71::0x001B::650003::INSTR",
             "usb0::0x3e71::0x0123::650001::instr", "TCPIP0::127.0.65.3::5025::SOCKET"})
        EXPECT_TRUE(StatusShown(wxString("Found ") + resource)) << resource;
    // The excluded ones were never even asked.
    EXPECT_EQ(ConnectionsSeen("usb-001b"), 0);
    EXPECT_EQ(ConnectionsSeen("lan-socket"), 0);
    EXPECT_GE(CommandsSeen("usb-other", "*IDN?"), 1);

    // The box is left as the user ticked it; without it the next scan skips the network.
    EXPECT_TRUE(m_dlg->m_ckIncludeNet->GetValue());
    ClickOn(m_dlg->m_ckIncludeNet);
    RescanByButton();
    for (const ListedDevice &device : Listed())
        EXPECT_NE(device.text, "TCPIP0::127.0.65.2::inst0::INSTR");
}

TEST_F(ScanTest, SelectionFollowsThePreviousEntryThenTheRememberedOne)
{
    // The settings remember a device, in other letter case.
    OpenWindowAndAwaitFirstScan(
        [](CDiscoveryWindow &dlg) { dlg.Settings().SetDeviceSelected("usb0::0x3e71::0x0140::650005::instr"); });
    wxChoice *choice = m_dlg->m_chDevice;
    ASSERT_EQ(choice->GetCount(), 3u) << "the USB instruments of the lab";
    EXPECT_EQ(Selected(), "USB0::0x3E71::0x0140::650005::INSTR");

    // The user picks the next entry with the keyboard; a rescan keeps it.
    ASSERT_TRUE(testsupport::FocusOn(choice));
    wxUIActionSimulator().Char(WXK_DOWN);
    EXPECT_TRUE(PumpEventsUntil([&] { return Selected() != "USB0::0x3E71::0x0140::650005::INSTR"; }));
    ASSERT_EQ(Selected(), "USB0::0x3E71::0x0150::650002::INSTR");
    RescanByButton();
    EXPECT_EQ(Selected(), "USB0::0x3E71::0x0150::650002::INSTR");
}
